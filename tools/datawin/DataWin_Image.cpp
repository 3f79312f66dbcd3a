/*
 * Holds an RGBA image in memory and encodes images as PNG, JPEG, GIF and BMP into byte vectors.
 * Pixels are stored in rows from the top, four bytes each, and pass through Get and Set as one
 * word with red in the lowest byte. The PNG, JPEG and GIF encoders hand their library a sink in
 * memory, while the BMP is put together byte by byte. PNG and JPEG errors jump back into the
 * encoder, which frees its library state and returns an empty vector; the GIF encoder returns one
 * when the library cannot open its output.
 */
#include "tools/datawin/DataWin_Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <map>
#include <png.h>

namespace datawin {

// The sides are widened before they are multiplied, so a large image does not overflow 32 bits.
// Neither side may be negative.
Image::Image(int32_t w, int32_t h, uint32_t fill) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4)
{
    FillRect(0, 0, w, h, fill);
}

// There is no bounds check: x and y must lie inside the image. Opaque black, 0xFF000000, is stored
// as the bytes 0, 0, 0, 255.
uint32_t Image::Get(int32_t x, int32_t y) const
{
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Image::Set(int32_t x, int32_t y, uint32_t pixel)
{
    uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    for (int c = 0; c < 4; ++c)
        p[c] = uint8_t(pixel >> (8 * c));
}

// The rectangle is clipped to the image, so it may lie partly or wholly outside; a width or height
// of 0 or less fills nothing.
void Image::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel)
{
    for (int32_t yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
        for (int32_t xx = std::max(0, x); xx < std::min(width, x + w); ++xx)
            Set(xx, yy, pixel);
}

// An opaque image that depends only on the coordinates, so every call with the same size gives the
// same pixels. At (1, 0) red is 37, green 7 and blue 106.
Image PatternImage(int32_t width, int32_t height)
{
    Image image(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.Set(x, y,
                      0xFF000000u | uint32_t((x * 37 + y * 11) & 0xFF) | uint32_t((y * 53 + 7) & 0xFF) << 8 |
                          uint32_t((x * 5 + y * 29 + 101) & 0xFF) << 16);
    return image;
}

namespace {

// libpng delivers the file in pieces, so each is appended to the vector that was handed over with
// png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> EncodePNG(const Image& image, PngKind kind, bool interlaced, PngFilters filters, PngEffort effort)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports an error by jumping here, so this has to be set
    // before the calls that write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    if (filters != PngFilters::Adaptive) {
        // In the order of PngFilters.
        constexpr int kOneFilter[] = {
            0, PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
        png_set_filter(png, PNG_FILTER_TYPE_BASE, kOneFilter[size_t(filters)]);
    }
    if (effort == PngEffort::Fast) png_set_compression_level(png, 3);
    const int w = image.width, h = image.height;
    int colourType = PNG_COLOR_TYPE_RGBA, depth = 8, channels = 4;
    // Rows are packed without padding. Here channels is the number of bytes a pixel takes, not of
    // colour components, which is why 16-bit RGBA sets it to 8.
    std::vector<uint8_t> rows;
    switch (kind) {
    case PngKind::Rgba8:
        rows = image.rgba;
        break;
    case PngKind::Rgb8:
        colourType = PNG_COLOR_TYPE_RGB;
        channels = 3;
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            rows.insert(rows.end(), &image.rgba[i], &image.rgba[i] + 3);
        break;
    // Grey is the red byte alone, not a weighted mix, so the image should already be grey.
    case PngKind::Grey8:
        colourType = PNG_COLOR_TYPE_GRAY;
        channels = 1;
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            rows.push_back(image.rgba[i]);
        break;
    case PngKind::Rgba16:
        depth = 16;
        channels = 8;
        for (uint8_t v : image.rgba) {
            // Writing the byte twice keeps the full range: 0x80 becomes 0x8080 and 0xFF becomes
            // 0xFFFF.
            rows.push_back(v);  // v * 257, big-endian
            rows.push_back(v);
        }
        break;
    case PngKind::Palette: {
        colourType = PNG_COLOR_TYPE_PALETTE;
        channels = 1;
        // Entries are numbered in order of first appearance. Alpha is part of the key, so one
        // colour with two alphas takes two entries. The indexes have 8 bits, so the image may hold
        // at most 256 different pixels.
        std::map<uint32_t, uint8_t> index;
        std::vector<png_color> palette;
        std::vector<png_byte> alpha;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t p = image.Get(x, y);
                auto it = index.find(p);
                if (it == index.end()) {
                    it = index.emplace(p, uint8_t(palette.size())).first;
                    palette.push_back(png_color{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
                    alpha.push_back(uint8_t(p >> 24));
                }
                rows.push_back(it->second);
            }
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        // PNG keeps the palette's alpha in a table of its own; it is as long as the palette, so
        // every entry has its alpha.
        png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
        break;
    }
    }
    // This comes after the switch, which chooses the colour type and depth, and before
    // png_write_info, which writes them out.
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> pointers(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        pointers[size_t(y)] = rows.data() + size_t(y) * size_t(w) * size_t(channels);
    // png_write_image makes the Adam7 passes itself, so it gets the same full rows whether or not
    // the file is interlaced.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// mgr must stay the first member: libjpeg knows only a pointer to it, and JpegEncodeExit casts
// that back to the whole struct to reach jump.
struct JpegEncodeError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// Takes the place of libjpeg's own handler, which ends the process. It must not return to the
// library.
[[noreturn]] void JpegEncodeExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegEncodeError*>(cinfo->err)->jump, 1);
}

}  // namespace

std::vector<uint8_t> EncodeJPEG(const Image& image, int quality, bool grey)
{
    jpeg_compress_struct cinfo;
    JpegEncodeError error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegEncodeExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the buffer and leaves it to the caller, so it outlives
    // jpeg_destroy_compress and is freed here on both ways out.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. The quality comes
    // afterwards, as the defaults would replace it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    // jpeg_write_scanlines moves next_scanline on, which is what ends the loop. The row has room
    // for three bytes a pixel; grey uses the first third. Alpha is dropped.
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* in = &image.rgba[size_t(cinfo.next_scanline) * size_t(image.width) * 4];
        for (int x = 0; x < image.width; ++x) {
            if (grey) {
                row[size_t(x)] = in[x * 4];
            } else {
                std::memcpy(&row[size_t(x) * 3], in + x * 4, 3);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

namespace {

// The library takes any count other than length as a failed write.
int GifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

std::vector<uint8_t> EncodeGIF(const GifFrame& frame)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr) return {};
    // A colour map must have a power of two entries: 5 colours need 3 bits and a map of 8. Colours
    // past the 256th are left out.
    int bits = 1;
    while ((1u << bits) < frame.palette.size() && bits < 8)
        ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    for (size_t i = 0; i < frame.palette.size() && i < 256; ++i) {
        const uint32_t c = frame.palette[i];
        map->Colors[i] = GifColorType{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    }
    // The transparency extension belongs to GIF89a, so the version is chosen before the screen
    // descriptor writes the header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, frame.screenWidth, frame.screenHeight, bits, 0, frame.localMap ? nullptr : map);
    if (frame.transparentIndex >= 0) {
        // The leading 1 is the transparency flag. The block applies to the image that follows, so
        // it goes before the image descriptor.
        const GifByteType gcb[4] = {1, 0, 0, GifByteType(frame.transparentIndex)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                     frame.localMap ? map : nullptr);
    std::vector<GifPixelType> line(size_t(frame.width));
    // Copies the row first, because EGifPutLine wants a writable one. indexes must hold width *
    // height values, from the top row down.
    auto put = [&](int y) {
        std::memcpy(line.data(), &frame.indexes[size_t(y) * size_t(frame.width)], line.size());
        EGifPutLine(gif, line.data(), frame.width);
    };
    if (frame.interlaced) {
        // The library does not reorder the rows of an interlaced image, so they are put in pass
        // order: for a height of 10 that is 0, 8, then 4, then 2, 6, then the odd rows.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < frame.height; y += step[pass])
                put(y);
    } else {
        for (int y = 0; y < frame.height; ++y)
            put(y);
    }
    EGifCloseFile(gif, &error);
    // The library keeps its own copy of the map, so this one is freed here whether it was used as
    // the screen's or the image's.
    GifFreeMapObject(map);
    return out;
}

namespace {

// BMP fields are little-endian whatever the machine: 0x1234 is written as 34 12.
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, uint16_t(x));
    Put16(v, uint16_t(x >> 16));
}

}  // namespace

std::vector<uint8_t> EncodeBMP(const Image& image, int bits)
{
    const int w = image.width, h = image.height;
    std::vector<uint32_t> palette;
    std::map<uint32_t, uint8_t> index;
    // The palette ignores alpha. A 257th colour gets no entry, and the lookup further down then
    // gives it index 0, the first colour.
    if (bits == 8) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = image.Get(x, y) & 0xFFFFFFu;
                if (index.count(p) == 0 && palette.size() < 256) {
                    index[p] = uint8_t(palette.size());
                    palette.push_back(p);
                }
            }
    }
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits take 9 bytes and a stride of 12.
    // The 54 is the 14-byte file header and the 40-byte info header; the palette follows them.
    const uint32_t stride = ((uint32_t(w) * uint32_t(bits) + 31) / 32) * 4;
    const uint32_t pixelOffset = 54 + uint32_t(palette.size()) * 4;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, pixelOffset + stride * uint32_t(h));
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, 40);
    Put32(out, uint32_t(w));
    Put32(out, uint32_t(h));
    Put16(out, 1);
    Put16(out, uint16_t(bits));
    Put32(out, 0);
    Put32(out, stride * uint32_t(h));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, uint32_t(palette.size()));
    Put32(out, 0);
    for (uint32_t c : palette)
        Put32(out, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));  // blue first
    // A positive height in the header means that the bottom row is stored first.
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            const uint32_t p = image.Get(x, y);
            if (bits == 8) {
                out.push_back(index[p & 0xFFFFFFu]);
                continue;
            }
            out.push_back(uint8_t(p >> 16));
            out.push_back(uint8_t(p >> 8));
            out.push_back(uint8_t(p));
            if (bits == 32) out.push_back(uint8_t(p >> 24));
        }
        // Fills the row with zeros up to the stride; at 32 bits there is nothing to fill.
        out.resize(start + stride, 0);
    }
    return out;
}

}  // namespace datawin
