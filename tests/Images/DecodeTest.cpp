// Image decoding from memory: PNG, JPEG, GIF and BMP, whole and broken.
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"
#include "tools/datawin/DataWin_Image.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <zlib.h>

#if defined(__SANITIZE_ADDRESS__)
// The address checker's runtime calls these on every allocation (its header
// comes with only some compilers).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onRelease)(const volatile void*));
// Both the allocation hooks and the body of the last test are compiled in only when this is set;
// without it that test reports itself as skipped.
#define DECODE_TEST_SEES_ALLOCATIONS 1
#endif

using datawin::Image;

namespace {

// Owns the buffer a decoder returned, with the size that goes with it. A failed decode leaves
// pixels null, so a test has to check pixels before it calls At, which neither tests the pointer
// nor bounds x and y.
struct Decoded
{
    // The deleter is a plain function pointer, so it has to be given here even while the pointer
    // is null. A decoder handed to Decode must therefore return memory that MemoryManager::Free
    // can release.
    std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, MemoryManager::Free};
    int32_t width = 0, height = 0;
    // Builds the value byte by byte with red lowest and alpha highest, so it does not depend on
    // the machine's byte order: the bytes 99 66 33 80 read as 0x80336699.
    uint32_t At(int32_t x, int32_t y) const
    {
        const uint8_t* p = pixels.get() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

using Decoder = uint8_t* (*)(const uint8_t*, size_t, int32_t*, int32_t*);

// Fixes the fifth argument, the scale, at 1, which keeps the picture's own size and gives the
// function the shape that Decoder asks for.
uint8_t* DecodePNG(const uint8_t* d, size_t n, int32_t* w, int32_t* h) { return PNG_DecodeToRGBA(d, n, w, h, 1); }

// BMP goes through TBitmap; the pixels are copied out so every decoder can be
// compared the same way.
uint8_t* DecodeBMP(const uint8_t* d, size_t n, int32_t* w, int32_t* h)
{
    // The bitmap is destroyed on return, so no pointer into its pixels may leave this function. A
    // file it rejects gives null before the output is allocated.
    TBitmap bitmap;
    if (!bitmap.LoadFromStream(d, n)) return nullptr;
    *w = bitmap.GetWidth();
    *h = bitmap.GetHeight();
    // Comes from MemoryManager because both Decoded and the broken file test release it with
    // MemoryManager::Free.
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(*w) * size_t(*h) * 4, __FILE__, __LINE__, true));
    const int step = bitmap.GetFormat() == kBitmap24 ? 3 : 4;
    for (int32_t y = 0; y < *h; ++y)
        for (int32_t x = 0; x < *w; ++x) {
            // Rows start Pitch() bytes apart, which can be more than width * step: five 24-bit
            // pixels take 15 bytes, and a BMP file pads such a row to 16. The output has no gaps,
            // so its index needs the width alone.
            const uint8_t* p = bitmap.Pixels() + size_t(y) * size_t(bitmap.Pitch()) + size_t(x) * size_t(step);
            uint8_t* o = out + (size_t(y) * size_t(*w) + size_t(x)) * 4;
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            // A 24-bit pixel has no alpha byte, and reading p[3] would pick up the next pixel's
            // first byte. Such pixels become opaque, which is why the 24-bit case is compared with
            // the opaque picture.
            o[3] = step == 4 ? p[3] : 0xFF;
        }
    return out;
}

// Takes ownership of the decoder's result at once, so the buffer is released even when an
// assertion leaves the test early.
Decoded Decode(Decoder decoder, const std::vector<uint8_t>& bytes)
{
    Decoded d;
    d.pixels.reset(decoder(bytes.data(), bytes.size(), &d.width, &d.height));
    return d;
}

// A 5 x 3 picture (odd width, so BMP rows need padding) with transparency.
Image Sample()
{
    Image image = datawin::PatternImage(5, 3);
    // Four different channel values (red 0x99, green 0x66, blue 0x33, alpha 0x80), so swapped
    // channels or colour multiplied by alpha would show.
    image.Set(1, 1, 0x80336699u);
    image.Set(4, 2, 0x00000000u);
    return image;
}

// Compares the four channels one at a time, each against the same tolerance. 0xFF3080C0 and
// 0xFF3285C0 differ by 2 in blue and 5 in green, so they are near at 6 but not at 4.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

}  // namespace

TEST(DecodeTest, LosslessFormatsGiveTheirPixelsRedFirst)
{
    const Image image = Sample();
    // The same colours with alpha forced to 255: what a format that stores no alpha is expected to
    // give back.
    Image opaque = image;
    for (int32_t y = 0; y < opaque.height; ++y)
        for (int32_t x = 0; x < opaque.width; ++x)
            opaque.Set(x, y, opaque.Get(x, y) | 0xFF000000u);
    // Columns of grey 0, 50, 100, 150 and 200. Multiplying by 0x010101 copies the level into three
    // channels without a carry because it stays below 256: 50 gives 0x323232.
    Image grey(5, 3);
    for (int32_t x = 0; x < 5; ++x)
        grey.FillRect(x, 0, 1, 3, 0xFF000000u | 0x010101u * uint32_t(x * 50));

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        Decoder decoder;
        Image expected;
    };
    // The expected picture depends on what the format can hold. Kinds that keep alpha are compared
    // with the sample itself, kinds that drop it with the opaque copy, and the grey kind with a
    // picture that is grey to begin with.
    const Case cases[] = {
        {"png rgba", datawin::EncodePNG(image), DecodePNG, image},
        {"png interlaced", datawin::EncodePNG(image, datawin::PngKind::Rgba8, true), DecodePNG, image},
        {"png rgb gets alpha 255", datawin::EncodePNG(image, datawin::PngKind::Rgb8), DecodePNG, opaque},
        {"png grey is opaque grey", datawin::EncodePNG(grey, datawin::PngKind::Grey8), DecodePNG, grey},
        {"png palette keeps per-entry alpha", datawin::EncodePNG(image, datawin::PngKind::Palette), DecodePNG, image},
        {"png 16 bits reduced to 8", datawin::EncodePNG(image, datawin::PngKind::Rgba16), DecodePNG, image},
        {"bmp 24 with padded rows", datawin::EncodeBMP(image, 24), DecodeBMP, opaque},
        {"bmp 32", datawin::EncodeBMP(image, 32), DecodeBMP, image},
        {"bmp 8 through the palette", datawin::EncodeBMP(image, 8), DecodeBMP, opaque},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.decoder, c.bytes);
        // These three assertions end the test on failure, since the loops below would otherwise
        // read through a null pointer or past the end of one of the pictures.
        ASSERT_NE(d.pixels, nullptr);
        ASSERT_EQ(d.width, c.expected.width);
        ASSERT_EQ(d.height, c.expected.height);
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                EXPECT_EQ(d.At(x, y), c.expected.Get(x, y)) << x << "," << y;
    }
}

namespace {

// The pixels of a decode through each of the three ways in: whole, a band of
// rows at a time, and into storage the caller places. Empty when it failed.
struct ThreeWays
{
    // Pixels are in byte order, red first, four bytes each, without gaps between rows, so they can
    // be compared directly with the result of Bytes.
    std::vector<uint8_t> whole, bands, placed;
    uint32_t rowsDone = 0;
};

// Runs the decodes one after another on the same file. The first also supplies the width and
// height used to trim the third.
ThreeWays DecodeThreeWays(const std::vector<uint8_t>& png)
{
    ThreeWays out;
    int32_t w = 0, h = 0;
    if (uint8_t* p = PNG_DecodeToRGBA(png.data(), png.size(), &w, &h, 1)) {
        // Copied out so that the decoder's own buffer can go straight back through
        // PNG_FreeDecoded.
        out.whole.assign(p, p + size_t(w) * size_t(h) * 4);
        PNG_FreeDecoded(p);
    }
    struct Sink
    {
        std::vector<uint8_t> pixels;
        int32_t width = 0, nextRow = 0;
    } sink;
    // The callbacks capture nothing and reach the sink through the user pointer. The first sizes
    // the buffer and notes the width, and the second relies on both, so the size has to arrive
    // before any rows do.
    const PNG_RowSink rows{&sink,
                           [](void* user, int32_t width, int32_t height) {
                               auto* s = static_cast<Sink*>(user);
                               s->width = width;
                               s->pixels.resize(size_t(width) * size_t(height) * 4);
                               return true;
                           },
                           [](void* user, const uint8_t* pixels, int32_t first, int32_t count) {
                               auto* s = static_cast<Sink*>(user);
                               // After a band of 16 rows from row 0, the next one has to start at
                               // row 16. A band left out at the end would not be noticed here, but
                               // its rows would stay zero and fail the comparison of the pixels.
                               EXPECT_EQ(first, s->nextRow);  // in order, each once
                               s->nextRow = first + count;
                               std::memcpy(s->pixels.data() + size_t(first) * size_t(s->width) * 4, pixels,
                                           size_t(count) * size_t(s->width) * 4);
                           }};
    // Bands may already have been delivered when a decode fails, so the sink's pixels are taken
    // over only on success.
    if (PNG_DecodeRowsToRGBA(png.data(), png.size(), rows)) out.bands = sink.pixels;
    std::vector<uint8_t> placed;
    // The decoder counts finished rows here; after a successful decode the count is expected to
    // equal the image height.
    std::atomic<uint32_t> done{0};
    const auto place = [](void* user, int32_t width, int32_t height, size_t bytes) {
        auto* v = static_cast<std::vector<uint8_t>*>(user);
        // The decoder may ask for more room than the pixels need, so this is a lower bound, and
        // the surplus is cut off after the decode.
        EXPECT_GE(bytes, size_t(width) * size_t(height) * 4);
        // Whatever the storage held before must not show through.
        v->assign(bytes, 0xA5);
        return v->data();
    };
    // Needs the size found by the first decode: with a width of 0 there is nothing to trim to, and
    // placed stays empty.
    if (PNG_DecodeQuietlyInto(png.data(), png.size(), &placed, place, &done) && w > 0)
        out.placed.assign(placed.begin(), placed.begin() + long(size_t(w) * size_t(h) * 4));
    out.rowsDone = done.load();
    return out;
}

// Lays the pixels out as the decoders do, lowest byte first: 0x80336699 becomes 99 66 33 80.
std::vector<uint8_t> Bytes(const Image& image)
{
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(uint8_t(image.Get(x, y) >> shift));
    return bytes;
}

// A chunk put in just after the header, its CRC right or wrong.
std::vector<uint8_t> WithChunkAfterHeader(std::vector<uint8_t> png, const char* type, const std::string& body,
                                          bool rightCrc)
{
    std::vector<uint8_t> chunk;
    // The length field counts the body alone, not the type or the CRC. It is stored highest byte
    // first: a body of 10 bytes gives 00 00 00 0A, and the whole chunk takes 22 bytes.
    const uint32_t length = uint32_t(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(uint8_t(length >> shift));
    // Exactly four characters are taken, so type has to be at least that long.
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    // A PNG chunk's CRC covers the type and the body but not the length, hence the four bytes
    // skipped at the front.
    uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4)));
    // One flipped bit is enough to make the CRC wrong while the chunk's length and body stay well
    // formed.
    if (!rightCrc) crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(uint8_t(crc >> shift));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature 8, header chunk 25
    return png;
}

// The first image data chunk's CRC, spoiled.
std::vector<uint8_t> WithImageDataCrcBroken(std::vector<uint8_t> png)
{
    // The walk starts after the 8-byte signature. A chunk has 12 bytes besides its body (length,
    // type and CRC), so the condition keeps the reads of length and type inside the file.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            // The CRC follows 8 bytes of length and type and then the body. XOR with a nonzero
            // value is certain to change the byte, and the compressed data stay intact, so only
            // the CRC check can object.
            png[at + 8 + length] ^= 0x5A;
            break;
        }
        at += 12 + size_t(length);
    }
    return png;
}

// Steps from chunk to chunk by their lengths rather than searching for the name, so the same four
// letters inside compressed data are not counted.
int CountChunks(const std::vector<uint8_t>& png, const char* type)
{
    int n = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
        n += std::memcmp(&png[at + 4], type, 4) == 0 ? 1 : 0;
        at += 12 + size_t(length);
    }
    return n;
}

}  // namespace

// RGBA images decode to their pixels through every way in, whatever filter
// their rows use, over several image data chunks, with chunks the decoder
// has no use for among them; a broken image data chunk fails every way.
TEST(DecodeTest, RgbaRowsComeOutAlikeEveryWay)
{
    // Odd sides, alpha of every kind, and enough poorly packing pixels that
    // the image data span several chunks.
    Image image = datawin::PatternImage(97, 61);
    // A fixed seed gives the same picture on every run. The arithmetic is unsigned, so its
    // overflow wraps in a defined way.
    uint32_t noise = 12345;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The shift binds before the XOR, so one byte of noise lands in bits 8 to 15 and
            // disturbs green alone.
            uint32_t pixel = image.Get(x, y) ^ ((noise >> 16) & 0xFFu) << 8;
            // Pixels on every seventh diagonal get an alpha of their own: at x = 7, y = 0 it is
            // 259 & 0xFF, which is 3.
            if ((x + y) % 7 == 0) pixel = (pixel & 0x00FFFFFFu) | uint32_t((x * 37 + y) & 0xFF) << 24;
            image.Set(x, y, pixel);
        }
    // A block of fully transparent black, so the rows also hold long runs of equal bytes amid the
    // noise.
    image.FillRect(10, 10, 30, 5, 0x00000000u);
    const std::vector<uint8_t> expected = Bytes(image);
    using datawin::PngFilters;
    const std::vector<uint8_t> adaptive = datawin::EncodePNG(image);
    // Without this check the test could pass on a picture that packs into a single chunk and never
    // try data that run on from one chunk to the next.
    ASSERT_GT(CountChunks(adaptive, "IDAT"), 1);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> png;
    };
    // The text is built with an explicit length of 10 because it holds a zero byte, which would
    // otherwise end it after "Title". The last case still expects the full picture: a wrong CRC is
    // tolerated in a chunk that the pixels do not depend on.
    const Case cases[] = {
        {"filters chosen per row", adaptive},
        {"unfiltered", datawin::EncodePNG(image, datawin::PngKind::Rgba8, false, PngFilters::None)},
        {"sub", datawin::EncodePNG(image, datawin::PngKind::Rgba8, false, PngFilters::Sub)},
        {"up", datawin::EncodePNG(image, datawin::PngKind::Rgba8, false, PngFilters::Up)},
        {"average", datawin::EncodePNG(image, datawin::PngKind::Rgba8, false, PngFilters::Average)},
        {"paeth", datawin::EncodePNG(image, datawin::PngKind::Rgba8, false, PngFilters::Paeth)},
        {"a text chunk", WithChunkAfterHeader(adaptive, "tEXt", std::string("Title\0page", 10), true)},
        {"a text chunk whose CRC is wrong", WithChunkAfterHeader(adaptive, "tEXt", "Title", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreeWays d = DecodeThreeWays(c.png);
        EXPECT_EQ(d.whole, expected);
        EXPECT_EQ(d.bands, expected);
        EXPECT_EQ(d.placed, expected);
        EXPECT_EQ(d.rowsDone, uint32_t(image.height));
    }
    // This file differs from the first case in one CRC byte, so failure here together with success
    // there comes down to the check of that CRC.
    const ThreeWays broken = DecodeThreeWays(WithImageDataCrcBroken(adaptive));
    EXPECT_TRUE(broken.whole.empty());
    EXPECT_TRUE(broken.bands.empty());
    EXPECT_TRUE(broken.placed.empty());
}

TEST(DecodeTest, BmpStoredTopDownKeepsItsRowOrder)
{
    std::vector<uint8_t> bytes = datawin::EncodeBMP(Sample(), 32);
    // Negative height: the same rows, stored top row first.
    const int32_t h = 3, stride = 20;
    // A copy of the rows is needed because the loop writes over the very bytes it would otherwise
    // still have to read. They start at 54, after a 14-byte file header and a 40-byte info header.
    const std::vector<uint8_t> rows(bytes.begin() + 54, bytes.end());
    // Reverses the rows: for y = 0 the source offset is (3 - 1 - 0) * 20 = 40, the last stored
    // row. A row is 5 pixels of 4 bytes, so it needs no padding.
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(rows.begin() + (h - 1 - y) * stride, stride, bytes.begin() + 54 + y * stride);
    const int32_t negative = -h;
    std::memcpy(&bytes[22], &negative, 4);
    const Decoded d = Decode(DecodeBMP, bytes);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.At(1, 1), 0x80336699u);
    // Row 1 is the middle one and stays put when three rows are flipped, so this corner is the
    // pixel that depends on the order.
    EXPECT_EQ(d.At(0, 0), Sample().Get(0, 0));
}

TEST(DecodeTest, JpegDecodesNearTheOriginal)
{
    // The two colours meet at x = 8, on the edge of an 8 x 8 JPEG block, and the pixels checked
    // lie away from that edge. JPEG is lossy even at quality 100, hence the tolerance.
    Image flat(16, 8, 0xFF3080C0u);
    flat.FillRect(8, 0, 8, 8, 0xFF20E040u);
    Decoded colour = Decode(JPEG_DecodeToRGBA, datawin::EncodeJPEG(flat, 100));
    ASSERT_NE(colour.pixels, nullptr);
    EXPECT_EQ(colour.width, 16);
    EXPECT_EQ(colour.height, 8);
    EXPECT_TRUE(Near(colour.At(2, 2), 0xFF3080C0u, 6));
    EXPECT_TRUE(Near(colour.At(13, 5), 0xFF20E040u, 6));
    // The source has 0x77 in red alone, yet grey 0x777777 is expected: the encoder stores the red
    // value as the grey level, and the decoder has to copy it to all three channels.
    Decoded grey = Decode(JPEG_DecodeToRGBA, datawin::EncodeJPEG(Image(8, 8, 0xFF000077u), 100, true));
    ASSERT_NE(grey.pixels, nullptr);
    EXPECT_TRUE(Near(grey.At(3, 3), 0xFF777777u, 2));
}

TEST(DecodeTest, GifFramesSitAtTheirPlaceOnTheScreen)
{
    // The frame covers x 2 to 4 and y 1 to 2 of a 6 x 5 screen. Its indexes run row by row, so the
    // pixel at (2, 2) takes the fourth one, which is 3.
    datawin::GifFrame f;
    f.screenWidth = 6;
    f.screenHeight = 5;
    f.left = 2;
    f.top = 1;
    f.width = 3;
    f.height = 2;
    f.palette = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
    f.indexes = {0, 1, 2, 3, 2, 1};

    struct Case
    {
        const char* name;
        int transparent;
        bool local, interlaced;
    };
    for (const Case c :
         {Case{"global map, no control block", -1, false, false}, Case{"transparent index 2", 2, false, false},
          Case{"local map", -1, true, false}, Case{"interlaced", -1, false, true}}) {
        SCOPED_TRACE(c.name);
        // The same frame object serves all the cases, so all three settings are written each time
        // and none carries over.
        f.transparentIndex = c.transparent;
        f.localMap = c.local;
        f.interlaced = c.interlaced;
        const Decoded d = Decode(GIF_DecodeToRGBA, datawin::EncodeGIF(f));
        ASSERT_NE(d.pixels, nullptr);
        ASSERT_EQ(d.width, 6);
        ASSERT_EQ(d.height, 5);
        EXPECT_EQ(d.At(0, 0), 0u);  // outside the frame
        EXPECT_EQ(d.At(2, 1), 0xFF0000FFu);
        EXPECT_EQ(d.At(3, 1), 0xFF00FF00u);
        // A transparent pixel keeps its palette colour and loses only its alpha, unlike the area
        // outside the frame, which is zero throughout.
        EXPECT_EQ(d.At(4, 1), c.transparent == 2 ? 0x00FF0000u : 0xFFFF0000u);
        EXPECT_EQ(d.At(2, 2), 0xFFFFFFFFu);
        EXPECT_EQ(d.At(5, 2), 0u);
    }
}

TEST(DecodeTest, EachDecodeReturnsItsOwnPixels)
{
    const auto red = datawin::EncodePNG(Image(2, 2, 0xFF0000FFu));
    const auto blue = datawin::EncodePNG(Image(3, 1, 0xFFFF0000u));
    // Both results stay alive together, and a is read only after b has been decoded, so a decoder
    // that reused one buffer would be caught.
    const Decoded a = Decode(DecodePNG, red);
    const Decoded b = Decode(DecodePNG, blue);
    ASSERT_NE(a.pixels, nullptr);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_NE(a.pixels.get(), b.pixels.get());
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(a.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(b.At(2, 0), 0xFFFF0000u);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(PNG_GetSize(blue.data(), blue.size(), &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
}

TEST(DecodeTest, TextureScaleHalvesPngs)
{
    Image image(4, 2, 0xFF000000u);
    image.Set(0, 0, 0xFF0000FFu);  // the 2 x 2 block's mean: a quarter of the red
    struct Case
    {
        int32_t w, h, scale, outW, outH;
    };
    // The expected sizes fit a scale that is halved until neither side falls to zero: 8 x 4 at 8
    // would be 1 x 0, so 4 is used and gives 2 x 1, while 1 x 8 is not reduced at all. Odd sides
    // round down, 3 at scale 2 giving 1.
    for (const Case c :
         {Case{3, 3, 2, 1, 1}, Case{1, 8, 4, 1, 8}, Case{8, 8, 4, 2, 2}, Case{8, 8, 1, 8, 8}, Case{8, 4, 8, 2, 1}}) {
        const auto bytes = datawin::EncodePNG(Image(c.w, c.h, 0xFF112233u));
        int32_t w = 0, h = 0;
        uint8_t* p = PNG_DecodeToRGBA(bytes.data(), bytes.size(), &w, &h, c.scale);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " scale " << c.scale;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " scale " << c.scale;
        PNG_FreeDecoded(p);
    }
    const auto bytes = datawin::EncodePNG(image);
    int32_t w = 0, h = 0;
    uint8_t* p = PNG_DecodeToRGBA(bytes.data(), bytes.size(), &w, &h, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The mean of 255 and three zeros is 63.75, cut down to 63 (0x3F). Alpha is 255 in all four
    // pixels and stays so.
    EXPECT_EQ(p[0], 0x3F);
    EXPECT_EQ(p[3], 0xFF);
    PNG_FreeDecoded(p);
}

// Broken files of every format give null (BMP: false), never a crash.
TEST(DecodeTest, BrokenFilesAreErrors)
{
    const Image image = datawin::PatternImage(24, 16);
    const auto png = datawin::EncodePNG(image);
    const auto jpeg = datawin::EncodeJPEG(image);
    datawin::GifFrame frame;
    frame.screenWidth = frame.width = 24;
    frame.screenHeight = frame.height = 16;
    frame.palette = {0x000000, 0xFFFFFF};
    frame.indexes.assign(24 * 16, 1);
    const auto gif = datawin::EncodeGIF(frame);
    const auto bmp = datawin::EncodeBMP(image, 24);

    // Works on its own copy, so the whole file can be used again. n must not exceed the size, or
    // resize would add zeros instead of cutting.
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    auto patch = [](std::vector<uint8_t> v, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), v.begin() + long(at));
        return v;
    };
    // Writes lowest byte first, as BMP fields are stored: 17 becomes 11 00 00 00. PNG and JPEG
    // sizes are highest byte first, so those are patched byte by byte.
    auto patch32 = [&](const std::vector<uint8_t>& v, size_t at, uint32_t x) {
        return patch(v, at, {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    };
    // PNG IHDR: width at 16, height at 20 (big-endian); the IDAT follows.
    std::vector<uint8_t> pngHuge = patch(png, 16, {0x00, 0x01, 0x00, 0x00});
    // JPEG: the frame header's height and width follow its 0xFFC0 marker.
    size_t sof = 0;
    // Inside scan data a 0xFF byte is followed by a stuffed zero, so compressed pixels cannot
    // imitate the marker. After it come two bytes of length and one of precision, which puts the
    // height at sof + 5 and the width at sof + 7.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) sof = i;
    // Offset 0 holds the start marker, so a zero here means that no frame header was found.
    ASSERT_GT(sof, 0u);

    struct Case
    {
        std::string name;
        Decoder decoder;
        std::vector<uint8_t> bytes;
    };
    // Some offsets come from the formats. The PNG header's CRC starts at 8 + 8 + 13 = 29. A GIF
    // has 13 bytes before its colour map, and two colours take 6 more, so cutting at 19 leaves no
    // frame. In the BMP, 10 is the pixel offset, 14 the header size, 18 the width, 22 the height,
    // 28 the bit depth and 30 the compression. The lowest height is the one 32-bit value that
    // cannot be negated.
    const std::vector<Case> cases = {
        {"png empty", DecodePNG, {}},
        {"png signature only", DecodePNG, cut(png, 8)},
        {"png cut in the header", DecodePNG, cut(png, 20)},
        {"png cut in the pixels", DecodePNG, cut(png, png.size() / 2)},
        {"png cut before its end chunk", DecodePNG, cut(png, png.size() - 20)},
        {"png header checksum broken", DecodePNG, patch(png, 29, {0xDE, 0xAD})},
        {"png size too large", DecodePNG, pngHuge},
        {"png signature wrong", DecodePNG, patch(png, 1, {'J'})},
        {"jpeg empty", JPEG_DecodeToRGBA, {}},
        {"jpeg start marker only", JPEG_DecodeToRGBA, cut(jpeg, 2)},
        {"jpeg cut in the tables", JPEG_DecodeToRGBA, cut(jpeg, sof + 4)},
        {"jpeg cut in the scan", JPEG_DecodeToRGBA, cut(jpeg, jpeg.size() - 40)},
        {"jpeg without its end marker", JPEG_DecodeToRGBA, cut(jpeg, jpeg.size() - 2)},
        {"jpeg zero height", JPEG_DecodeToRGBA, patch(jpeg, sof + 5, {0, 0})},
        {"jpeg 65500 x 65500", JPEG_DecodeToRGBA, patch(jpeg, sof + 5, {0xFF, 0xDC, 0xFF, 0xDC})},
        {"jpeg not a jpeg", JPEG_DecodeToRGBA, png},
        {"gif empty", GIF_DecodeToRGBA, {}},
        {"gif header only", GIF_DecodeToRGBA, cut(gif, 6)},
        {"gif cut in the screen", GIF_DecodeToRGBA, cut(gif, 10)},
        {"gif cut in the frame", GIF_DecodeToRGBA, cut(gif, gif.size() / 2)},
        {"gif without a frame", GIF_DecodeToRGBA, cut(gif, 13 + 6)},
        {"gif zero screen", GIF_DecodeToRGBA, patch(gif, 6, {0, 0})},
        {"gif not a gif", GIF_DecodeToRGBA, bmp},
        {"bmp empty", DecodeBMP, {}},
        {"bmp signature only", DecodeBMP, cut(bmp, 2)},
        {"bmp cut in the header", DecodeBMP, cut(bmp, 40)},
        {"bmp cut in the rows", DecodeBMP, cut(bmp, bmp.size() - 1)},
        {"bmp pixel offset past the end", DecodeBMP, patch32(bmp, 10, 0x7FFFFFF0)},
        {"bmp pixel offset inside the header", DecodeBMP, patch32(bmp, 10, 20)},
        {"bmp header size past the end", DecodeBMP, patch32(bmp, 14, 0xFFFFFFF0)},
        {"bmp header size too small", DecodeBMP, patch32(bmp, 14, 12)},
        {"bmp negative width", DecodeBMP, patch32(bmp, 18, 0xFFFFFFFF)},
        {"bmp height past the rows", DecodeBMP, patch32(bmp, 22, 17)},
        {"bmp lowest height", DecodeBMP, patch32(bmp, 22, 0x80000000)},
        {"bmp 7 bits", DecodeBMP, patch(bmp, 28, {7})},
        {"bmp run-length compressed", DecodeBMP, patch32(bmp, 30, 1)},
    };
    for (const Case& c : cases) {
        int32_t w = 7, h = 7;
        uint8_t* p = c.decoder(c.bytes.data(), c.bytes.size(), &w, &h);
        EXPECT_EQ(p, nullptr) << c.name;
        // Releases the buffer of a decode that succeeded against expectation, since the check
        // above does not stop the loop.
        MemoryManager::Free(p);
    }
}

namespace {

#if defined(DECODE_TEST_SEES_ALLOCATIONS)
// The hooks stay installed after the test, so this flag confines the measurement to the decodes.
std::atomic<bool> s_watching{false};
std::atomic<size_t> s_largestBlock{0};

// Runs inside allocations, on whichever thread makes them, so it uses atomics and must not
// allocate anything itself.
void OnAllocation(const volatile void*, size_t size)
{
    if (!s_watching.load(std::memory_order_relaxed)) return;
    size_t seen = s_largestBlock.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange reloads seen with the current value, so
    // the loop ends once the size is stored or a block at least as large is already recorded.
    while (size > seen && !s_largestBlock.compare_exchange_weak(seen, size)) {
    }
}
void OnRelease(const volatile void*) {}
#endif

}  // namespace

// A few bytes after the header declaring a 2 GB text chunk (the file ends
// there): every way of decoding fails without taking anything near that size.
// libpng only warns about a chunk over its limit, then allocates it whole.
TEST(DecodeTest, ChunkDeclaringGigabytesTakesNoGigabytes)
{
#if !defined(DECODE_TEST_SEES_ALLOCATIONS)
    GTEST_SKIP() << "only the address checker's runtime shows each allocation";
#else
    // Static, so repeating the test in one process does not install the hooks a second time.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease) != 0;
    ASSERT_TRUE(installed);
    std::vector<uint8_t> png = datawin::EncodePNG(datawin::PatternImage(6, 2));
    // Length 0x79790025, type tEXt, then a few bytes of its body and no more.
    const std::vector<uint8_t> huge = {0x79, 0x79, 0x00, 0x25, 't', 'E', 'X', 't', 'd', 'a', 't', 'e', ':', 0};
    // Keeps the signature and the header chunk. The declared length is about 2.04 billion, still
    // below the format's limit of 2^31 - 1, so the length field is valid in itself.
    png.resize(33);
    png.insert(png.end(), huge.begin(), huge.end());

    // Reset and switched on only after the file has been built, so the encoder's allocations do
    // not count.
    s_largestBlock = 0;
    s_watching = true;
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeToRGBA(png.data(), png.size(), &w, &h, 1);
    // Accepts any size and ignores the rows, so a refusal can only come from the decoder.
    const PNG_RowSink sink{nullptr, [](void*, int32_t, int32_t) { return true; },
                           [](void*, const uint8_t*, int32_t, int32_t) {}};
    const bool rows = PNG_DecodeRowsToRGBA(png.data(), png.size(), sink);
    std::vector<uint8_t> storage;
    const bool quiet =
        PNG_DecodeQuietlyInto(png.data(), png.size(), &storage, [](void* user, int32_t, int32_t, size_t bytes) {
            auto* v = static_cast<std::vector<uint8_t>*>(user);
            v->resize(bytes);
            return v->data();
        });
    s_watching = false;

    EXPECT_EQ(pixels, nullptr);
    MemoryManager::Free(pixels);
    EXPECT_FALSE(rows);
    EXPECT_FALSE(quiet);
    // 64 MiB leaves room for the decoders' ordinary working memory and is still about a thirtieth
    // of the declared length.
    EXPECT_LT(s_largestBlock.load(), size_t(64) << 20);
#endif
}
