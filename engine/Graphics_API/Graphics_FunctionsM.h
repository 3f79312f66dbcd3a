// Pixels between device textures and memory, and PNG files: reading a
// rectangle of a texture or of the frame (screenshots, surface saving and
// reading single pixels), writing pixels into a texture, grabbing part of a
// surface into a bitmap, and write_png_file, through which every PNG the
// engine saves goes.
//
// Pixel buffers are width x height 32-bit words, rows top-down, bytes red,
// green, blue, alpha. Parts of a requested rectangle outside the texture read
// as 0; a rectangle with nothing inside reads as an empty buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceTexture;
struct TexturePageEntry;
class TBitmap;

// The largest rectangle a read-back makes (each side, and in all): far past
// any surface the device can hold, short of a block that would only fail.
constexpr int32_t kReadBackMaxSide = 1 << 16;
constexpr int64_t kReadBackMaxPixels = int64_t(1) << 28;
// Whether a read-back of width x height pixels may be made at all; a larger
// one reads nothing, before anything is allocated.
bool Graphics_ReadBackSizeAllowed(int32_t width, int32_t height);
// The rectangle's pixels (outside the texture 0); empty when nothing can be read.
std::vector<uint32_t> Graphics_ReadTexturePixels(DeviceTexture* texture, int32_t x, int32_t y, int32_t width,
                                                 int32_t height);
std::vector<uint32_t> Texture_ReadPixels(int32_t textureId, int32_t x, int32_t y, int32_t width, int32_t height);
// A texture-page entry's whole image read back from its page: full width x
// full height at the page's scale (the page may hold a copy `scale` times
// smaller than the entry is drawn: crop width / width, at least 1), the trimmed
// area at its place and the rest 0. Empty when the page cannot be read.
struct EntryImage
{
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0, scale = 1;
};
EntryImage TexturePageEntry_ReadBack(const TexturePageEntry& entry);
// From the frame target, after drawing what is queued.
std::vector<uint32_t> Graphics_ReadScreenPixels(int32_t x, int32_t y, int32_t width, int32_t height);
void Graphics_WriteTexturePixels(const uint32_t* pixels, DeviceTexture* texture, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
// A new 32-bit bitmap of a block of the frame (the *_from_screen built-ins).
// The readable area is the size of the view rectangle last set (the frame's
// size before any): x and y below 0 become 0 and the block is cut to end
// inside the area. Null when nothing of it is left or nothing can be read.
TBitmap* Graphics_GrabScreenToBitmap(int32_t x, int32_t y, int32_t width, int32_t height);
// A new 32-bit bitmap of the surface's pixels; null without a device or
// surface, or for a rectangle Graphics_ReadBackSizeAllowed refuses.
TBitmap* Surface_GrabToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// Every pixel's alpha byte becomes 255.
void Pixels_SetOpaque(uint32_t* pixels, int32_t width, int32_t height);
// Swaps the first and third byte of each pixel.
void Pixels_SwapRedBlue(uint32_t* pixels, int32_t width, int32_t height);

// Writes width x height pixels as an RGBA PNG file. The name is resolved for
// writing by the save-area sandbox (names it refuses write nothing); the file
// is written to a temporary name and renamed. True on success.
bool write_png_file(const char* name, const uint32_t* pixels, int32_t width, int32_t height);
// The PNG file's bytes for the pixels; false (with the libpng step on the debug console) on failure.
bool PNG_Encode(const uint32_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& out);
