// PNG decoding from memory to 32-bit pixels, red first, rows top-down: libpng,
// with the common 8-bit RGBA image inflated whole by libdeflate.
//
// Each decode hands back a buffer of its own (width x height x 4 bytes, or a
// few more, from the memory manager), which the caller frees with
// PNG_FreeDecoded; two decodes never share pixels. Failures print "Not a PNG"
// or "ReadPNG :: a PNG error occured" on the debug console and give null with
// sizes -1.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Decodes the PNG. Images of 16 bits per channel are reduced to 8; grey and
// palette images become RGB; images without alpha get alpha 255. With a
// texture scale of 2 or more the image is halved while the scale, shifted
// right once per halving, stays at least 2 and both sides at least 2.
uint8_t* PNG_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t textureScale);
// Where PNG_DecodeRowsToRGBA hands the pixels: the size first (false stops the
// decode), then the rows top-down in bands, each row width x 4 bytes.
struct PNG_RowSink
{
    void* user;
    bool (*begin)(void* user, int32_t width, int32_t height);
    void (*rows)(void* user, const uint8_t* pixels, int32_t firstRow, int32_t rowCount);
};
// Decodes as PNG_DecodeToRGBA does (at full size), a band of rows at a time,
// so that no buffer of the whole image is needed. False on a failure, which is
// reported as PNG_DecodeToRGBA reports it; rows handed on before a damaged part
// was found have been handed on.
bool PNG_DecodeRowsToRGBA(const uint8_t* data, size_t size, const PNG_RowSink& sink);
// Decodes as PNG_DecodeToRGBA does (at full size), straight into storage that
// place gives for the image's size, and silently: this is the decoding ahead of
// use, on any thread. place is asked for at least bytes of storage, which may
// be more than the pixels' width x height x 4 (the decode then works in the
// rest); the pixels come out at its head, width x 4 bytes a row, rows end to
// end. Null stops the decode. It may be asked twice, the second time for the
// pixels alone, when the image's data turn out not to suit the first way of
// decoding it. False when the image cannot be decoded; the one who wants it
// then decodes it the usual way, which reports why. rowsDone, when given,
// counts the rows decoded so far, for another thread to see that the decode
// moves on.
using PNG_Placer = uint8_t* (*)(void* user, int32_t width, int32_t height, size_t bytes);
bool PNG_DecodeQuietlyInto(const uint8_t* data, size_t size, void* user, PNG_Placer place,
                           std::atomic<uint32_t>* rowsDone = nullptr);
// Frees a buffer from PNG_DecodeToRGBA (null is fine).
void PNG_FreeDecoded(uint8_t* pixels);
// Reads only the header; false (sizes -1) when it is not a readable PNG.
bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// Halves the image in place: each new pixel is the per-byte mean of the 2 x 2
// block at its place. The new size is written back (sides below 2 are left).
void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height);
