// The font and background tables and their chunk records.
#include "RoomsFixture.h"

#include <cstring>

namespace {

bool LoadFonts(GameImage& image, const std::vector<datawin::Font>& fonts, uint8_t version)
{
    g_GameInfo.version = version;
    datawin::DataWin w;
    datawin::AddFonts(w, fonts, version);
    image.Build(w);
    return image.Load("FONT", Font_LoadChunk);
}

bool LoadBackgrounds(GameImage& image, const std::vector<datawin::Background>& backgrounds)
{
    datawin::DataWin w;
    datawin::AddBackgrounds(w, backgrounds);
    image.Build(w);
    return image.Load("BGND", Background_LoadChunk);
}

}  // namespace

TEST_F(RoomsTest, FontRecordsOfBothFormats)
{
    datawin::Font f;
    f.name = "fnt_main";
    f.fontName = "Dejavu Sans";
    f.size = 13.5f;  // written as float bits with the sign set
    // Read from the low end: 0x0020 is the first character, 32; the next byte, 0x01, is the
    // charset; the top byte, 0x03, loads as antialias 2, not 3.
    f.rangeWord = 0x03010020;
    f.last = 127;
    f.yOffset = 3;
    f.texWidth = 256;
    f.texHeight = 128;
    // The tallest glyph, 14, sits in the middle, so a loader that kept the first height (10) or
    // the last (11) would fail the maximum check.
    f.glyphs = {{32, 0, 0, 4, 10}, {65, 4, 0, 8, 14}, {66, 12, 0, 8, 11}};
    datawin::Font whole = f;
    whole.name = "fnt_whole";
    whole.size = 12.0f;
    ASSERT_TRUE(LoadFonts(image, {f, whole}, 17));
    ASSERT_EQ(Font_Count(), 2);
    CFontTS* a = Font_Get(0);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->m_size, 13.5f);
    EXPECT_EQ(a->m_first, 32);
    EXPECT_EQ(a->m_charset, 1);
    EXPECT_EQ(a->m_antialias, 2);
    EXPECT_EQ(a->m_last, 127);
    EXPECT_EQ(a->m_yOffset, 3);
    EXPECT_EQ(a->m_glyphCount, 3);
    EXPECT_EQ(a->m_maxGlyphHeight, 14);
    EXPECT_EQ(a->m_texWidth, 256);
    EXPECT_STREQ(a->m_pFontName, "Dejavu Sans");
    EXPECT_FLOAT_EQ(Font_Get(1)->m_size, 12.0f);
    EXPECT_EQ(Font_FindByName("fnt_whole"), 1);
    EXPECT_EQ(Font_FindByName("FNT_WHOLE"), -1);

    // The size word 0xC1500000 is -13.0 as float bits: size 13.
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(image.bytes, "FONT", &where));
    // The payload's second word is the offset of record 0, counted from the start of the image, so
    // it indexes image.bytes directly.
    const uint32_t rec = datawin::ReadU32(image.bytes, where.payload + 4);
    datawin::WriteU32(image.bytes, rec + 8, 0xC1500000);
    ASSERT_TRUE(image.Load("FONT", Font_LoadChunk));
    EXPECT_FLOAT_EQ(Font_Get(0)->m_size, 13.0f);

    // Format 16: no vertical offset, the glyph count at 0x28.
    f.size = 12.0f;
    // f.yOffset is still 3 here, but this format has no place for it, so it must load as 0.
    ASSERT_TRUE(LoadFonts(image, {f}, 16));
    EXPECT_EQ(Font_Get(0)->m_yOffset, 0);
    EXPECT_EQ(Font_Get(0)->m_glyphCount, 3);
    EXPECT_EQ(Font_Get(0)->m_maxGlyphHeight, 14);
}

TEST_F(RoomsTest, FontTableGrowsByFiveAndLookupsAnswerBadIndexes)
{
    std::vector<datawin::Font> fonts(5);
    for (int i = 0; i < 5; ++i)
        fonts[i].name = "f" + std::to_string(i);
    // An empty entry still takes up its index: slot 3 answers as missing while the table keeps
    // five places.
    fonts[3].empty = true;
    ASSERT_TRUE(LoadFonts(image, fonts, 17));
    EXPECT_EQ(Font_Capacity(), 5);
    EXPECT_FALSE(Font_Exists(3));
    EXPECT_STREQ(Font_GetName(3), "<undefined>");
    // The new font goes to the end, index 5, and not into the hole at 3. All five places are
    // taken, so the capacity grows to 10 first.
    EXPECT_EQ(Font_Add("some.ttf", 12, false, false, 32, 127), 5);
    EXPECT_EQ(Font_Capacity(), 10);
    EXPECT_STREQ(Font_GetName(5), "__newfont5");
    // These take indexes 6 to 10. The last is the eleventh font, one more than ten places hold,
    // hence capacity 15.
    for (int i = 0; i < 5; ++i)
        Font_AddSpriteExt(0, "AB", true, 1);
    EXPECT_EQ(Font_Count(), 11);
    EXPECT_EQ(Font_Capacity(), 15);
    EXPECT_TRUE(Font_ReplaceSpriteExt(5, 1, "xyz", false, 0));
    EXPECT_STREQ(Font_Get(5)->m_pCharacters, "xyz");
    EXPECT_STREQ(Font_GetName(5), "__newfont5");
    // With 11 slots the last valid index is 10, so 11 is the first one past the end.
    EXPECT_FALSE(Font_ReplaceSpriteExt(11, 1, "x", false, 0));
    EXPECT_TRUE(Font_Delete(5));
    EXPECT_FALSE(Font_Delete(5));
    EXPECT_EQ(Font_Get(5), nullptr);
    EXPECT_EQ(Font_Get(-1), nullptr);
    EXPECT_EQ(Font_FindByName("__newfont5"), -1);
}

TEST_F(RoomsTest, MalformedFontRecordsFailTheChunk)
{
    datawin::Font f;
    f.name = "f";
    f.glyphs = {{65}};
    ASSERT_TRUE(LoadFonts(image, {f}, 17));
    // Each case starts again from this copy; otherwise an earlier patch would still be there and
    // could cause the failure by itself.
    const std::vector<uint8_t> good = image.bytes;
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(image.bytes, "FONT", &where));
    const uint32_t rec = datawin::ReadU32(image.bytes, where.payload + 4);
    // In format 17 the glyph count is at 0x2C, after the vertical offset, and the first case makes
    // it far larger than the data. The other values lie near the top of the 32-bit range, where
    // adding a read size can wrap: 0xFFFFFFFE + 4 gives 2, which a plain end check would accept.
    const uint32_t cases[][2] = {
        {rec + 0x2C, 0x20000000}, {rec + 0x30, 0xFFFFFFF0}, {rec + 0x04, 0xFFFFFF00}, {rec + 0x1C, 0xFFFFFFFE}};
    for (const auto& c : cases) {
        image.bytes = good;
        datawin::WriteU32(image.bytes, c[0], c[1]);
        EXPECT_FALSE(image.Load("FONT", Font_LoadChunk)) << std::hex << c[0];
    }
}

TEST_F(RoomsTest, BackgroundsAndTileSets)
{
    datawin::Background plain;
    plain.name = "bg_sky";
    plain.width = 320;
    plain.height = 200;
    plain.smooth = true;
    datawin::Background set;
    set.name = "ts_ground";
    set.tilesetFormat = 2;
    set.tileWidth = 16;
    set.tileHeight = 8;
    set.framesPerTile = 2;
    set.tileCount = 3;
    set.frameTime = 250000;
    // One entry per frame of each tile: 3 tiles times 2 frames makes 6, so index 5 is the last.
    set.tileTable = {0, 1, 2, 3, 4, 5};
    // Only the name and the format differ from the set above, so the format alone decides that
    // this one loads as no tile set.
    datawin::Background old = set;
    old.name = "ts_old";
    old.tilesetFormat = 1;
    datawin::Background empty;
    empty.empty = true;
    ASSERT_TRUE(LoadBackgrounds(image, {plain, set, old, empty}));
    ASSERT_EQ(Background_Count(), 4);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 320);
    EXPECT_EQ(Background_Get(0)->GetHeight(), 200);
    EXPECT_TRUE(Background_Get(0)->m_smooth);
    const CBackground* ts = Background_Get(1);
    EXPECT_TRUE(ts->m_isTileset);
    EXPECT_EQ(ts->m_tileHeight, 8);
    EXPECT_EQ(ts->m_framesPerTile, 2);
    EXPECT_EQ(ts->m_frameTime, 250000);
    ASSERT_NE(ts->m_pTileTable, nullptr);
    EXPECT_EQ(ts->m_pTileTable[5], 5u);
    EXPECT_FALSE(Background_Get(2)->m_isTileset);
    EXPECT_FALSE(Background_Exists(3));
    EXPECT_STREQ(Background_GetName(3), "<undefined>");
    EXPECT_EQ(Background_FindByName("ts_old"), 2);

    // Assign: the source must exist and the destination lie in the table.
    EXPECT_FALSE(Background_Assign(5, 0));
    // The destination comes first. Slot 3 lies in the table but is empty, so it fails as a source,
    // yet the next call accepts it as a destination.
    EXPECT_FALSE(Background_Assign(1, 3));
    EXPECT_TRUE(Background_Assign(3, 0));
    EXPECT_EQ(Background_Get(3)->GetWidth(), 320);
    // A duplicate is appended and named after its new index instead of taking the source's name.
    EXPECT_EQ(Background_Duplicate(1), 4);
    EXPECT_STREQ(Background_GetName(4), "__newbackground4");
    EXPECT_EQ(Background_Get(4)->m_framesPerTile, 2);
    EXPECT_EQ(Background_Duplicate(9), -1);
    EXPECT_EQ(Background_Add(), 5);
    EXPECT_TRUE(Background_Delete(5));
    EXPECT_FALSE(Background_Delete(5));
    // Deleting empties slot 5 without shrinking the table, so the count stays at 6.
    EXPECT_EQ(Background_Count(), 6);

    // The older model reads no tile-set fields.
    g_GameInfo.newerModel = false;
    // The same bytes are loaded again, so only the model flag can account for the different
    // result.
    ASSERT_TRUE(image.Load("BGND", Background_LoadChunk));
    EXPECT_FALSE(Background_Get(1)->m_isTileset);
}

TEST_F(RoomsTest, TileTablesOutsideTheDataFailTheChunk)
{
    datawin::Background set;
    set.name = "ts";
    set.tilesetFormat = 2;
    set.tileCount = 1;
    set.framesPerTile = 1;
    set.tileTable = {0};
    ASSERT_TRUE(LoadBackgrounds(image, {set}));
    const std::vector<uint8_t> good = image.bytes;
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(image.bytes, "BGND", &where));
    const uint32_t rec = datawin::ReadU32(image.bytes, where.payload + 4);
    // Words 0x2C and 0x30 size the tile table, and both are 1 in the good image. With 0x10000 in
    // one, the table needs 65536 four-byte entries, 262144 bytes. 0x7FFFFFFF times 4 overflows 32
    // bits, and 0xFFFFFFFF is -1 when read as signed.
    const uint32_t cases[][2] = {
        {rec + 0x30, 0x7FFFFFFF}, {rec + 0x2C, 0x10000}, {rec + 0x30, 0xFFFFFFFF}, {rec + 0x10, 0xFFFFFFF8}};
    for (const auto& c : cases) {
        image.bytes = good;
        datawin::WriteU32(image.bytes, c[0], c[1]);
        EXPECT_FALSE(image.Load("BGND", Background_LoadChunk)) << std::hex << c[0];
    }
}

TEST_F(RoomsTest, StretchedLegacyBackgroundScalesToTheRoom)
{
    datawin::Background bg;
    bg.name = "bg";
    bg.width = 320;
    bg.height = 240;
    datawin::Background narrow;
    narrow.name = "zero";
    GameImage bgImage;
    // The backgrounds must be in their table before the rooms load, because the stretch scale is
    // worked out from their sizes.
    ASSERT_TRUE(LoadBackgrounds(bgImage, {bg, narrow}));
    datawin::Room r = NamedRoom("stretch");
    r.backgrounds[0].index = 0;
    r.backgrounds[0].stretch = true;
    r.backgrounds[1].index = 1;  // width 0: the scale stays 1
    r.backgrounds[1].stretch = true;
    ASSERT_TRUE(LoadRooms({r}));
    EXPECT_FLOAT_EQ(Room_Get(0)->m_pBackgrounds[0]->xscale, 2.0f);
    EXPECT_FLOAT_EQ(Room_Get(0)->m_pBackgrounds[0]->yscale, 2.0f);
    EXPECT_FLOAT_EQ(Room_Get(0)->m_pBackgrounds[1]->xscale, 1.0f);
}
