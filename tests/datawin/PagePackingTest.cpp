// How the assets' art is laid out on texture pages: shelves on pages of a
// bounded height, a new page when the next shelf does not fit, and a picture
// taller than a page on a page of its own.
#include "Graphics_API/PNG_Main.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Assets.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

using namespace datawin;

namespace {

// The assets laid out and written, with where the page list and the page entries lie.
struct Laid
{
    std::vector<uint8_t> file;
    ChunkLocation txtr, tpag;
    bool found = false;
};

Laid Lay(const AssetSet& set)
{
    DataWin w;
    AddAssets(w, set);
    Laid laid;
    laid.file = w.Build();
    laid.found = FindChunk(laid.file, "TXTR", &laid.txtr) && FindChunk(laid.file, "TPAG", &laid.tpag);
    return laid;
}

// Page entry i's fields: x, y, width, height, ..., and last the page.
std::array<uint16_t, 11> Entry(const Laid& laid, uint32_t i)
{
    std::array<uint16_t, 11> fields{};
    std::memcpy(fields.data(), laid.file.data() + ReadU32(laid.file, laid.tpag.payload + 4 + 4 * i), sizeof fields);
    return fields;
}

}  // namespace

TEST(PagePacking, ArtSpillsOntoFurtherPagesWhereItLands)
{
    AssetSet set;
    struct Art
    {
        int32_t width, height;
        uint32_t fill;
        int page, x, y;  // where it is expected
    };
    const Art art[] = {
        {500, 300, 0xFF0000FFu, 0, 0, 0},
        {500, 300, 0xFF00FF00u, 1, 0, 0},    // 301 + 300 rows do not fit under the first
        {100, 600, 0xFFFF0000u, 2, 0, 0},    // taller than a page: a page of its own
        {10, 10, 0xFF00FFFFu, 2, 101, 0},    // beside it on the same shelf
        {450, 20, 0xFFFFFF00u, 3, 0, 0},     // too wide for the shelf; the next starts below the tall one
    };
    for (const Art& a : art) {
        SpriteAsset s;
        s.name = "spr_" + std::to_string(set.sprites.size());
        s.width = a.width;
        s.height = a.height;
        s.frames[0].fill = a.fill;
        set.sprites.push_back(s);
    }
    const Laid laid = Lay(set);
    ASSERT_TRUE(laid.found);
    const std::vector<uint8_t>& f = laid.file;
    const uint32_t pageCount = ReadU32(f, laid.txtr.payload);
    ASSERT_EQ(pageCount, 4u);
    std::vector<std::vector<uint32_t>> pages;
    std::vector<int32_t> widths, heights;
    for (uint32_t i = 0; i < pageCount; ++i) {
        const uint32_t record = ReadU32(f, laid.txtr.payload + 4 + 4 * i);
        const uint32_t data = ReadU32(f, record + 8);
        int32_t pw = 0, ph = 0;
        uint8_t* pixels = PNG_DecodeToRGBA(f.data() + data, f.size() - data, &pw, &ph, 1);
        ASSERT_NE(pixels, nullptr) << i;
        widths.push_back(pw);
        heights.push_back(ph);
        pages.emplace_back(reinterpret_cast<uint32_t*>(pixels),
                           reinterpret_cast<uint32_t*>(pixels) + size_t(pw) * size_t(ph));
        PNG_FreeDecoded(pixels);
    }
    // Each page's sides are the powers of two that hold what is on it.
    EXPECT_EQ(widths, (std::vector<int32_t>{512, 512, 128, 512}));
    EXPECT_EQ(heights, (std::vector<int32_t>{512, 512, 1024, 32}));

    ASSERT_EQ(ReadU32(f, laid.tpag.payload), std::size(art));
    for (size_t i = 0; i < std::size(art); ++i) {
        const std::array<uint16_t, 11> fields = Entry(laid, uint32_t(i));
        EXPECT_EQ(fields[10], art[i].page) << i;
        EXPECT_EQ(fields[0], art[i].x) << i;
        EXPECT_EQ(fields[1], art[i].y) << i;
        // The picture is drawn where its entry says, corner to corner.
        const std::vector<uint32_t>& page = pages[size_t(art[i].page)];
        const size_t stride = size_t(widths[size_t(art[i].page)]);
        const size_t corner = size_t(art[i].y) * stride + size_t(art[i].x);
        const size_t far = size_t(art[i].y + art[i].height - 1) * stride + size_t(art[i].x + art[i].width - 1);
        EXPECT_EQ(page[corner], art[i].fill) << i;
        EXPECT_EQ(page[far], art[i].fill) << i;
    }
}

// A font's sheet ends below its last row of glyphs: small fonts share a page
// (stacked on its shelves) rather than each taking a square one, mostly empty.
TEST(PagePacking, FontSheetsEndBelowTheirGlyphsAndShareAPage)
{
    AssetSet set;
    for (const float size : {9.0f, 12.0f}) {
        FontAsset font;
        font.name = "fnt_" + std::to_string(int(size));
        font.file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        font.size = size;
        set.fonts.push_back(font);
    }
    const Laid laid = Lay(set);
    ASSERT_TRUE(laid.found);
    ASSERT_EQ(ReadU32(laid.file, laid.txtr.payload), 1u);
    ASSERT_EQ(ReadU32(laid.file, laid.tpag.payload), 2u);
    const std::array<uint16_t, 11> first = Entry(laid, 0), second = Entry(laid, 1);
    EXPECT_EQ(first[10], 0);
    EXPECT_EQ(second[10], 0);
    // Rows of glyphs, not squares: each sheet is wider than it is tall.
    EXPECT_LT(first[3], first[2]);
    EXPECT_LT(second[3], second[2]);
}
