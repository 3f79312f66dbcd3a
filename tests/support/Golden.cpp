// Golden image comparison and the PNG reading and writing it needs.
#include "support/Golden.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <png.h>

namespace {

// Both users declare it ahead of setjmp, so a libpng jump never passes over its destructor and
// each return closes the stream.
struct File
{
    std::FILE* f = nullptr;
    ~File()
    {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Encodes into path plus ".tmp" and renames that file only after the whole image is written and
// flushed, so an encoding error leaves an image already at path as it was. Null pixels or a size
// of zero or less give false before a file is opened.
bool Golden_WritePng(const std::string& path, const uint32_t* pixels, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    const std::string temp = path + ".tmp";
    // Volatile because it is set after setjmp and read after a possible longjmp; a plain local
    // would have an indeterminate value there.
    volatile bool ok = false;
    {
        File file;
        file.f = std::fopen(temp.c_str(), "wb");
        if (file.f == nullptr) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        // Declared before the jump point: a libpng error jumps back over the block below.
        std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
        // setjmp gives 0 on the first pass. A libpng error comes back here with another value and
        // skips the body, leaving ok false for the clean-up below.
        if (png && info && setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file.f);
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint32_t p = pixels[static_cast<size_t>(y) * width + x];
                    for (int c = 0; c < 4; ++c)
                        row[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(p >> (8 * c));
                }
                png_write_row(png, row.data());
            }
            png_write_end(png, nullptr);
            ok = true;
        }
        png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
        // Buffered bytes may fail to reach the disk only now, and File drops the result of fclose,
        // so the flush is what turns ok false on a full disk.
        ok = ok && std::fflush(file.f) == 0;
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, path, ec);
    if (!ok || ec) std::filesystem::remove(temp, ec);
    return ok && !ec;
}

// Writes pixels, width and height only after the rows are decoded, so a false result leaves the
// caller's values as they were.
bool Golden_ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height)
{
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (file.f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    // Declared before the jump point: a libpng error jumps back over the block below.
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file.f);
        png_read_info(png, info);
        // The transforms bring the file's layout to four 8-bit channels: palettes and low-depth
        // grey are expanded, 16-bit samples cut to 8, and alpha 0xFF added where there is none.
        // png_read_update_info must follow them, since the row size checked below is the one after
        // conversion.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        // The row pointers are spaced w * 4 bytes apart, so the transforms must really have given
        // four bytes a pixel. The limit of 16384 a side keeps each pixel buffer within 1 GiB.
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384 && png_get_rowbytes(png, info) == w * 4) {
            bytes.resize(static_cast<size_t>(w) * h * 4);
            rows.resize(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = bytes.data() + static_cast<size_t>(y) * w * 4;
            png_read_image(png, rows.data());
            pixels.resize(static_cast<size_t>(w) * h);
            // The bytes 10 20 30 FF (hex) become 0xFF302010. Alpha is cast first because 0xFF
            // shifted by 24 does not fit a signed int.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                            (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            ok = true;
        }
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    return ok;
}

::testing::AssertionResult Golden_Check(const std::string& goldenPath, const std::string& outDir,
                                        const uint32_t* pixels, int width, int height, int tolerance,
                                        size_t allowedPixels)
{
    const char* update = std::getenv("VELOCARA_UPDATE_GOLDEN");
    if (tolerance == 0 && update && std::string(update) == "1") {
        if (Golden_WritePng(goldenPath, pixels, width, height)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "cannot write " << goldenPath;
    }
    std::vector<uint32_t> golden;
    int gw = 0, gh = 0;
    bool read = Golden_ReadPng(goldenPath, golden, gw, gh);
    size_t differing = 0;
    // Starts all red, and matching pixels are painted over. When the golden is missing or of
    // another size nothing is compared, and the image stays red throughout.
    std::vector<uint32_t> diff(static_cast<size_t>(width) * height, 0xFF0000FFu);
    if (read && gw == width && gh == height) {
        for (size_t i = 0; i < diff.size(); ++i) {
            // Exact equality settles it at once; otherwise near turns true only when channel 3 is
            // reached and passes. With a tolerance of 2, 100 against 102 goes on to the next
            // channel, while 100 against 103 ends the loop with near false.
            bool near = golden[i] == pixels[i];
            for (int c = 0; !near && c < 4; ++c) {
                const int a = int((golden[i] >> (8 * c)) & 0xFF), b = int((pixels[i] >> (8 * c)) & 0xFF);
                if (std::abs(a - b) > tolerance) break;
                near = c == 3;
            }
            if (near) {
                uint32_t g = golden[i];
                uint32_t dim = ((g & 0xFF) / 4) | ((((g >> 8) & 0xFF) / 4) << 8) | ((((g >> 16) & 0xFF) / 4) << 16);
                diff[i] = dim | 0xFF000000u;
            } else {
                ++differing;
            }
        }
        if (differing <= allowedPixels) return ::testing::AssertionSuccess();
    }
    const std::string stem = std::filesystem::path(goldenPath).stem().string() + (tolerance > 0 ? ".near" : "");
    const std::string actual = outDir + "/" + stem + ".actual.png";
    const std::string diffPath = outDir + "/" + stem + ".diff.png";
    Golden_WritePng(actual, pixels, width, height);
    Golden_WritePng(diffPath, diff.data(), width, height);
    auto failure = ::testing::AssertionFailure();
    if (!read)
        failure << "cannot read golden " << goldenPath;
    else if (gw != width || gh != height)
        failure << goldenPath << " is " << gw << "x" << gh << ", the image " << width << "x" << height;
    else
        failure << differing << " pixels differ from " << goldenPath
                << (tolerance > 0 ? " by more than " + std::to_string(tolerance) : std::string());
    return failure << "; see " << actual << " and " << diffPath;
}
