#include "Graphics_API/PNG_Main.h"

#include "Debug/Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>

namespace {

struct PngSource
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies the requested bytes from memory; asking past the end is a PNG error.
void PNG_ReadCallback(png_structp png, png_bytep out, png_size_t count)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > src->size - src->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

[[noreturn]] void PNG_OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNG_OnWarning(png_structp, png_const_charp) {}

bool IsPNG(const uint8_t* data, size_t size, bool report = true)
{
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        if (report) g_pDebugConsole->Output("Not a PNG\n");
        return false;
    }
    return true;
}

// Makes the read and info structures, both or neither.
bool OpenPNG(png_structp* png, png_infop* info)
{
    *png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNG_OnError, PNG_OnWarning);
    if (*png == nullptr) return false;
    *info = png_create_info_struct(*png);
    if (*info != nullptr) return true;
    png_destroy_read_struct(png, nullptr, nullptr);
    return false;
}

// Points each row of an image at its place in one block of pixels.
void PointRows(png_bytep* rows, uint8_t* pixels, size_t rowBytes, png_uint_32 height)
{
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + rowBytes * y;
}

// Reads the header and sets the transforms to 8-bit RGBA; the row size is
// checked. A libpng error jumps back to the caller's setjmp, so this holds no
// C++ objects either.
void ConfigureRGBA(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, bool headerOnly)
{
    png_set_sig_bytes(png, 8);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_IGNORE_ADLER32)
    // Every chunk's own CRC is still checked, which covers the compressed image
    // data as well: the stream's second checksum over the inflated bytes costs
    // a quarter of the decoding and finds nothing the first does not.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, kBitmapMaxSide, kBitmapMaxSide);
    png_read_info(png, info);

    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (!Bitmap_SizeAllowed(*width, *height)) png_error(png, "image too large");
    if (headerOnly) return;

    const int colourType = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_strip_16(png);
    png_set_expand(png);  // palette to RGB, small greys to 8 bits, the transparency chunk to alpha
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(*width) * 4) png_error(png, "unexpected row size");
}

// The whole decode lives in one function without C++ objects, because a libpng
// error jumps back into it.
uint8_t* ReadPNG(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool headerOnly)
{
    *width = *height = -1;
    if (!IsPNG(data, size)) return nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!OpenPNG(&png, &info)) return nullptr;
    PngSource source{data, size, 8};
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MemoryManager::Free(pixels);
        MemoryManager::Free(rows);
        g_pDebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return nullptr;
    }
    png_set_read_fn(png, &source, PNG_ReadCallback);
    png_uint_32 w = 0, h = 0;
    ConfigureRGBA(png, info, &w, &h, headerOnly);
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        *width = int32_t(w);
        *height = int32_t(h);
        return nullptr;
    }
    const size_t rowBytes = size_t(w) * 4;
    pixels = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * h, __FILE__, __LINE__, false));
    rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * h, __FILE__, __LINE__, false));
    PointRows(rows, pixels, rowBytes, h);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    MemoryManager::Free(rows);
    *width = int32_t(w);
    *height = int32_t(h);
    return pixels;
}

// Rows decoded per band: small enough to stay in the cache while they are
// handed on, large enough that handing them on costs little.
constexpr png_uint_32 kBandRows = 32;

// As ReadPNG, but the rows go to the sink a band at a time through one small
// buffer. An interlaced image fills its rows over several passes, so it is
// decoded whole and handed on as one band.
bool ReadPNGRows(const uint8_t* data, size_t size, const PNG_RowSink* sink)
{
    if (!IsPNG(data, size)) return false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!OpenPNG(&png, &info)) return false;
    PngSource source{data, size, 8};
    uint8_t* volatile band = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MemoryManager::Free(band);
        MemoryManager::Free(rows);
        g_pDebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_set_read_fn(png, &source, PNG_ReadCallback);
    png_uint_32 w = 0, h = 0;
    ConfigureRGBA(png, info, &w, &h, false);
    if (!sink->begin(sink->user, int32_t(w), int32_t(h))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const size_t rowBytes = size_t(w) * 4;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        band = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * h, __FILE__, __LINE__, false));
        rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * h, __FILE__, __LINE__, false));
        PointRows(rows, band, rowBytes, h);
        png_read_image(png, rows);
        sink->rows(sink->user, band, 0, int32_t(h));
    } else {
        const png_uint_32 bandRows = h < kBandRows ? h : kBandRows;
        band = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * bandRows, __FILE__, __LINE__, false));
        for (png_uint_32 y = 0; y < h; y += bandRows) {
            const png_uint_32 count = h - y < bandRows ? h - y : bandRows;
            for (png_uint_32 k = 0; k < count; ++k)
                png_read_row(png, band + rowBytes * k, nullptr);
            sink->rows(sink->user, band, int32_t(y), int32_t(count));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    MemoryManager::Free(band);
    MemoryManager::Free(rows);
    return true;
}

// As ReadPNGRows, with the rows decoded in place and nothing printed. Only
// libpng and the placer run here, so any thread may call it.
bool ReadPNGInto(const uint8_t* data, size_t size, void* user, PNG_Placer place, std::atomic<uint32_t>* rowsDone)
{
    if (!IsPNG(data, size, false)) return false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!OpenPNG(&png, &info)) return false;
    PngSource source{data, size, 8};
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, &source, PNG_ReadCallback);
    png_uint_32 w = 0, h = 0;
    ConfigureRGBA(png, info, &w, &h, false);
    uint8_t* pixels = place(user, int32_t(w), int32_t(h));
    if (pixels == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const size_t rowBytes = size_t(w) * 4;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
        if (rows == nullptr) png_error(png, "out of memory");
        PointRows(rows, pixels, rowBytes, h);
        // The passes one row at a time, as png_read_image would, so that the
        // count moves on.
        const int passes = png_set_interlace_handling(png);
        uint32_t done = 0;
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, rows[y], nullptr);
                if (rowsDone != nullptr) rowsDone->store(++done, std::memory_order_relaxed);
            }
        }
    } else {
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, pixels + rowBytes * y, nullptr);
            if (rowsDone != nullptr) rowsDone->store(y + 1, std::memory_order_relaxed);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return true;
}

}  // namespace

bool PNG_DecodeQuietlyInto(const uint8_t* data, size_t size, void* user, PNG_Placer place,
                           std::atomic<uint32_t>* rowsDone)
{
    return ReadPNGInto(data, size, user, place, rowsDone);
}

uint8_t* PNG_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t textureScale)
{
    int32_t w = -1, h = -1;
    uint8_t* pixels = ReadPNG(data, size, &w, &h, false);
    if (pixels != nullptr) {
        for (int32_t scale = textureScale; scale >= 2 && w >= 2 && h >= 2; scale >>= 1)
            PNG_HalveImage(pixels, &w, &h);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return pixels;
}

bool PNG_DecodeRowsToRGBA(const uint8_t* data, size_t size, const PNG_RowSink& sink)
{
    return ReadPNGRows(data, size, &sink);
}

void PNG_FreeDecoded(uint8_t* pixels) { MemoryManager::Free(pixels); }

bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    int32_t w = -1, h = -1;
    ReadPNG(data, size, &w, &h, true);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return w > 0;
}

void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height)
{
    const int32_t ow = *width, oh = *height;
    if (pixels == nullptr || ow < 2 || oh < 2) return;
    const int32_t nw = ow / 2, nh = oh / 2;
    const uint32_t stepX = uint32_t((uint64_t(ow) << 16) / uint32_t(nw));
    const uint32_t stepY = uint32_t((uint64_t(oh) << 16) / uint32_t(nh));
    // Each new pixel lies at or before the first old pixel it reads, so the
    // halving can run in place.
    for (int32_t y = 0; y < nh; ++y) {
        const size_t sy = size_t((uint64_t(y) * stepY) >> 16);
        for (int32_t x = 0; x < nw; ++x) {
            const size_t sx = size_t((uint64_t(x) * stepX) >> 16);
            const uint8_t* a = pixels + (sy * size_t(ow) + sx) * 4;
            const uint8_t* b = a + size_t(ow) * 4;
            uint8_t* out = pixels + (size_t(y) * size_t(nw) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
        }
    }
    *width = nw;
    *height = nh;
}
