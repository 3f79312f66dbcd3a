// Encoders of small generated images: PNG, JPEG, GIF and BMP files in memory,
// for texture pages, test fixtures (whole and broken) and fuzzing seeds.
#pragma once

#include <cstdint>
#include <vector>

namespace datawin {

// width x height pixels, each red, green, blue, alpha; rows top-down.
struct Image
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    Image() = default;
    Image(int32_t w, int32_t h, uint32_t fill = 0);  // fill: 0xAABBGGRR
    uint32_t Get(int32_t x, int32_t y) const;
    void Set(int32_t x, int32_t y, uint32_t pixel);
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel);
};

// A test pattern: every pixel a different colour, opaque.
Image PatternImage(int32_t width, int32_t height);

enum class PngKind
{
    Rgba8,
    Rgb8,
    Grey8,
    Palette,  // up to 256 distinct pixels; alpha through a transparency chunk
    Rgba16,
};
// Rows are filtered as the library chooses, or left unfiltered: texture pages,
// mostly runs of one colour, deflate about as small unfiltered and then decode
// in half the time. The others filter every row one way (for decoder tests).
enum class PngFilters
{
    Adaptive,
    None,
    Sub,
    Up,
    Average,
    Paeth,
};
// How hard deflate looks for matches. Fast (deflate's level 3, no lazy
// matching) is for texture pages, which the game decodes as it starts: on such
// pages its stream inflates three to four times faster than the default
// level's, for about 1.6 times the bytes (a few kilobytes a page).
enum class PngEffort
{
    Default,
    Fast,
};
std::vector<uint8_t> EncodePNG(const Image& image, PngKind kind = PngKind::Rgba8, bool interlaced = false,
                               PngFilters filters = PngFilters::Adaptive, PngEffort effort = PngEffort::Default);
// Grey stores the red byte only.
std::vector<uint8_t> EncodeJPEG(const Image& image, int quality = 95, bool grey = false);

// A GIF with a logical screen and one frame at (left, top) whose pixels are
// palette indexes; transparentIndex < 0 writes no graphics-control block.
struct GifFrame
{
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> palette;  // 0x00BBGGRR, at most 256
    std::vector<uint8_t> indexes;   // width x height
    int transparentIndex = -1;
    bool localMap = false;  // the palette as the frame's own map
    bool interlaced = false;
};
std::vector<uint8_t> EncodeGIF(const GifFrame& frame);

// An uncompressed BMP of 8, 24 or 32 bits (8: palette of the distinct
// colours), bottom-up rows padded to 4 bytes.
std::vector<uint8_t> EncodeBMP(const Image& image, int bits = 24);

}  // namespace datawin
