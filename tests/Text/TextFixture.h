// Fonts and text on the software device: a game-data font rasterised from
// DejaVu Sans by the FONT builder of tools/datawin, put on a texture of its
// own and loaded through the FONT chunk reader, and a fixed-width font of
// made-up glyphs for the layout rules. Golden images are in tests/Text/golden.
#pragma once

#include "Drawing/DrawingFixture.h"
#include "Runner/Main.h"
#include "tools/datawin/DataWin_Font.h"
#include "tools/datawin/DataWin_Texture.h"

#include <string>
#include <vector>

inline const std::string kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

class TextTest : public DrawingTest
{
protected:
    TextTest() { goldenFolder = "/tests/Text/golden/"; }
    void TearDown() override
    {
        Font_Init();
        Font_SetTexturePageSize(1024);
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        DrawingTest::TearDown();
    }

    // Loads the fonts of a FONT chunk built from the records.
    void LoadFonts(const std::vector<datawin::Font>& fonts, datawin::DataWin& w)
    {
        g_GameInfo.version = 17;
        datawin::AddFonts(w, fonts, 17);
        bytes = w.Build();
        datawin::ChunkLocation where;
        ASSERT_TRUE(datawin::FindChunk(bytes, "FONT", &where));
        ASSERT_TRUE(Font_LoadChunk(bytes.data() + where.payload, where.length, bytes.data(), uint32_t(bytes.size())));
    }

    // DejaVu Sans at the size, for characters 32..255 and the extras, as font
    // 0 on a texture of its own.
    void LoadDejaVu(float size, std::vector<uint32_t> extra = {})
    {
        datawin::Font font;
        datawin::Image sheet;
        std::string error;
        ASSERT_TRUE(
            datawin::RasteriseFont(kDejaVuFolder + "DejaVuSans.ttf", size, 32, 255, font, sheet, &error, 1024, extra))
            << error;
        const int32_t page = Texture_CreateFromPixels(sheet.width, sheet.height, sheet.rgba.data(), sheet.rgba.size());
        ASSERT_GE(page, 0);
        datawin::DataWin w;
        const auto marks = datawin::AddTexturePageEntries(
            w, {datawin::WholeEntry(int16_t(page), 0, 0, int16_t(sheet.width), int16_t(sheet.height))});
        font.name = "fnt_dejavu";
        font.fontName = "DejaVu Sans";
        font.entry = marks[0];
        LoadFonts({font}, w);
    }

    // Font 0: characters 32..126, each 10 pixels tall and 6 wide, advancing 6
    // (the wrap tests count in sixes); "W" advances 12.
    void LoadFixedFont()
    {
        datawin::Font font;
        font.name = "fnt_fixed";
        for (uint16_t c = 32; c < 127; ++c)
            font.glyphs.push_back({c, 0, 0, 6, 10, int16_t(c == 'W' ? 12 : 6), 0});
        datawin::DataWin w;
        LoadFonts({font}, w);
    }

    std::vector<uint8_t> bytes;
};

// The lines of a split, as UTF-8.
inline std::vector<std::string> Lines(CFontTS* font, const char* text, int32_t width)
{
    TextLineList list;
    Text_SplitLines(font, text, width, list);
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        std::string s;
        for (const uint32_t* c = list.Line(i); *c != 0; ++c)
            Utf8_Append(s, int(*c));
        out.push_back(s);
    }
    return out;
}
