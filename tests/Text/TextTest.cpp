// Text layout, drawing and measuring through the text built-ins.
#include "Code/RefArray.h"
#include "Function/Function_String.h"
#include "Graphics_API/Colour.h"
#include "Sprites/SpriteFixture.h"
#include "TextFixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

class Text : public TextTest
{
protected:
    void SetUp() override
    {
        width = 160;
        height = 120;
        TextTest::SetUp();
    }

    static void DrawText(double x, double y, const char* text)
    {
        FunctionsFixture::Call("draw_text", {RValue_Real(x), RValue_Real(y), FunctionsFixture::Str(text)});
    }
    static double Measure(const char* name, const char* text, std::initializer_list<double> more = {})
    {
        // The list owns the string by its bits (a copy would take a reference).
        std::vector<RValue> values(1);
        values.reserve(8);
        RValue s = FunctionsFixture::Str(text);
        std::memcpy(static_cast<void*>(&values[0]), &s, sizeof s);
        for (double d : more)
            values.push_back(RValue_Real(d));
        RValue r = FunctionsFixture::CallValues(name, values);
        const double d = r.val;
        RValue_Free(&r);
        return d;
    }
    std::vector<uint32_t> Drawn(const std::function<void()>& draw)
    {
        Graphics_Clear(kBackground, 1, 0, 3);
        draw();
        return FramePixels();
    }
};

}  // namespace

// The splitting rules, one case a row. The fixed font's glyphs advance 6
// ("W" 12), so a width of 30 holds five characters.
TEST_F(Text, SplittingTable)
{
    LoadFixedFont();
    CFontTS* font = Font_Get(0);
    ASSERT_NE(font, nullptr);
    struct Case
    {
        bool newer;
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, "a#b", -1, {"a", "b"}},
        {true, "a#b", -1, {"a#b"}},
        {false, "a\\#b", -1, {"a#b"}},
        {false, "a\r\nb", -1, {"a", "b"}},
        {false, "a\n\rb", -1, {"a", "b"}},
        {false, "a\nb", -1, {"a", "b"}},
        {false, "a\rb", -1, {"a", "b"}},
        {false, "a\n\nb", -1, {"a", "", "b"}},
        {false, "a\r\n\r\nb", -1, {"a", "", "b"}},
        {false, "ab\n", -1, {"ab"}},
        {false, "", -1, {}},
        {false, "aa bb cc", 30, {"aa bb", "cc"}},
        {false, "aa bb cc", 29, {"aa", "bb", "cc"}},
        {false, "aa    bb", 18, {"aa", "  bb"}},  // the continuation's spaces stay, unmeasured
        {false, "aa    bbb", 18, {"aa", "  bbb"}},
        {false, "abcdefgh ij", 30, {"abcdefgh", "ij"}},  // a long word stands alone, unbroken
        {false, "x abcdefgh", 30, {"x", "abcdefgh"}},
        {false, "ab\ncd", 100, {"ab", "cd"}},
        {false, "ab\rcd", 100, {"ab\rcd"}},  // wrapping breaks at line feeds only
        {false, "W ab", 10, {}},             // narrower than the first character: nothing
        {false, "ab W cd", 11, {"ab"}},      // "W" does not fit a line: it and the rest go
        {false, "ab W", 18, {"ab", "W"}},
        {false, "aa  ", 100, {"aa"}},
    };
    for (const Case& c : cases) {
        g_GameInfo.newerModel = c.newer;
        EXPECT_EQ(Lines(font, c.text, c.width), c.lines) << '"' << c.text << "\" at " << c.width;
    }
}

TEST_F(Text, MeasuringThroughTheBuiltins)
{
    LoadFixedFont();
    Do("draw_set_font", {0});
    EXPECT_EQ(Measure("string_width", "abc"), 18);
    EXPECT_EQ(Measure("string_width", "abc\nabcde"), 30);
    EXPECT_EQ(Measure("string_width_ext", "aa bb cc", {-1, 30}), 30);
    EXPECT_EQ(Measure("string_width_ext", "aa bb cc", {-1, 29}), 12);
    EXPECT_EQ(Measure("string_width_ext", "aa bb cc", {-1, 17}), 12);
    EXPECT_EQ(Measure("string_height", "abc"), 10);
    EXPECT_EQ(Measure("string_height_ext", "abc", {25, -1}), 10);  // one line: the line height, whatever the sep
    EXPECT_EQ(Measure("string_height_ext", "a\nb\nc", {20, -1}), 50);
    EXPECT_EQ(Measure("string_height", ""), 0);
    EXPECT_EQ(Measure("string_width", "3"), 6);

    // An array is refused by the measuring built-ins, which then measure nothing.
    RValue array = RValue_Undefined();
    *RValue_ArrayElementForWrite(&array, 0) = RValue_Real(1);
    RValue copy = array;
    RValue r = FunctionsFixture::Call("string_width", {array});
    EXPECT_EQ(r.val, 0);
    EXPECT_NE(FunctionsFixture::TakeError().find("expecting a String (KTGS)"), std::string::npos);
    // The drawing built-ins draw its text form instead.
    FunctionsFixture::Call("draw_text", {RValue_Real(2), RValue_Real(2), copy});
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}

// text_layout.png (DejaVu Sans 10): "Left", "Centre" and "Right" aligned at
// x = 4, 80 and 156; a sentence wrapped at 70 pixels with a separation of 12;
// three lines at separation 16 aligned to the middle of y = 80 and to the
// bottom of y = 118, centred at x = 120.
TEST_F(Text, AlignmentWrappingAndSeparation)
{
    LoadDejaVu(10);
    Do("draw_set_font", {0});
    Do("draw_set_colour", {kWhite});
    DrawText(4, 2, "Left");
    Do("draw_set_halign", {1});
    DrawText(80, 2, "Centre");
    Do("draw_set_halign", {2});
    DrawText(156, 2, "Right");
    Do("draw_set_halign", {0});
    FunctionsFixture::Call("draw_text_ext",
                           {RValue_Real(4), RValue_Real(22), FunctionsFixture::Str("Text wrapped at a width"),
                            RValue_Real(12), RValue_Real(70)});
    Do("draw_set_halign", {1});
    Do("draw_set_valign", {1});
    FunctionsFixture::Call("draw_text_ext",
                           {RValue_Real(120), RValue_Real(50), FunctionsFixture::Str("one\ntwo\nthree"),
                            RValue_Real(16), RValue_Real(-1)});
    Do("draw_set_valign", {2});
    Do("draw_set_colour", {0x00FFFF});
    FunctionsFixture::Call("draw_text_ext",
                           {RValue_Real(40), RValue_Real(118), FunctionsFixture::Str("up\nfrom\nbottom"),
                            RValue_Real(12), RValue_Real(-1)});
    EXPECT_TRUE(Check("text_layout.png"));
}

TEST_F(Text, AlignmentArithmetic)
{
    LoadFixedFont();
    // The fixed font's cells are empty: draw its glyphs as solid blocks.
    Do("draw_set_font", {0});
    Do("draw_set_colour", {kWhite});
    // Middle alignment of three lines at separation 11 moves up by 33 / 2 = 16.
    auto middle = [] {
        Do("draw_set_valign", {1});
        FunctionsFixture::Call("draw_text_ext", {RValue_Real(10), RValue_Real(40), FunctionsFixture::Str("a\nb\nc"),
                                                 RValue_Real(11), RValue_Real(-1)});
        Do("draw_set_valign", {0});
    };
    auto top = [] {
        FunctionsFixture::Call("draw_text_ext", {RValue_Real(10), RValue_Real(24), FunctionsFixture::Str("a\nb\nc"),
                                                 RValue_Real(11), RValue_Real(-1)});
    };
    EXPECT_EQ(Drawn(middle), Drawn(top));
    // A separation of 20.9 is 20.
    auto sep209 = [] {
        FunctionsFixture::Call("draw_text_ext", {RValue_Real(10), RValue_Real(4), FunctionsFixture::Str("a\nb"),
                                                 RValue_Real(20.9), RValue_Real(-1)});
    };
    auto sep20 = [] {
        FunctionsFixture::Call("draw_text_ext", {RValue_Real(10), RValue_Real(4), FunctionsFixture::Str("a\nb"),
                                                 RValue_Real(20), RValue_Real(-1)});
    };
    EXPECT_EQ(Drawn(sep209), Drawn(sep20));
}

// text_styles.png (DejaVu Sans 10): "Scaled" at 2 x 1.5, "Turned" at 30
// degrees, a red-to-blue gradient across "Gradient", UTF-8 beyond ASCII
// ("Grüße, Ωmega"), and "a" + a character the font lacks + "b", which draws
// the font's U+25AF rectangle in its place.
TEST_F(Text, ScaledTurnedGradientUtf8AndMissingGlyphs)
{
    LoadDejaVu(10, {0x03A9, 0x25AF});
    Do("draw_set_font", {0});
    Do("draw_set_colour", {kWhite});
    FunctionsFixture::Call("draw_text_transformed", {RValue_Real(4), RValue_Real(2), FunctionsFixture::Str("Scaled"),
                                                     RValue_Real(2), RValue_Real(1.5), RValue_Real(0)});
    FunctionsFixture::Call("draw_text_transformed", {RValue_Real(100), RValue_Real(40), FunctionsFixture::Str("Turned"),
                                                     RValue_Real(1), RValue_Real(1), RValue_Real(30)});
    FunctionsFixture::Call("draw_text_colour",
                           {RValue_Real(4), RValue_Real(34), FunctionsFixture::Str("Gradient"), RValue_Real(0x0000FF),
                            RValue_Real(0xFF0000), RValue_Real(0xFF0000), RValue_Real(0x0000FF), RValue_Real(1)});
    DrawText(4, 54,
             "Gr\xC3\xBC\xC3\x9F"
             "e, \xCE\xA9mega");
    DrawText(4, 74,
             "a\xE4\xB8\xAD"
             "b");
    FunctionsFixture::Call("draw_text_transformed_colour",
                           {RValue_Real(4), RValue_Real(94), FunctionsFixture::Str("Both"), RValue_Real(1.5),
                            RValue_Real(1.5), RValue_Real(0), RValue_Real(0x00FF00), RValue_Real(0x00FF00),
                            RValue_Real(0xFFFF00), RValue_Real(0xFFFF00), RValue_Real(1)});
    EXPECT_TRUE(Check("text_styles.png"));

    // A number draws as its text: two decimals, or none when whole.
    auto number = [] { FunctionsFixture::Call("draw_text", {RValue_Real(4), RValue_Real(4), RValue_Real(3.14159)}); };
    auto text = [] { DrawText(4, 4, "3.14"); };
    EXPECT_EQ(Drawn(number), Drawn(text));
    auto whole = [] { FunctionsFixture::Call("draw_text", {RValue_Real(4), RValue_Real(4), RValue_Real(42)}); };
    auto wholeText = [] { DrawText(4, 4, "42"); };
    EXPECT_EQ(Drawn(whole), Drawn(wholeText));
}

namespace {

// The vertices the batch collects while draw runs (it must not flush meanwhile).
std::vector<VertexTextured> Batched(const std::function<void()>& draw)
{
    VertexBuilder_Flush();
    const int64_t calls = VertexBuilder_State.stats.totalDrawCalls;
    draw();
    const VertexBuilderState& s = VertexBuilder_State;
    std::vector<VertexTextured> out;
    EXPECT_EQ(s.stats.totalDrawCalls, calls) << "the batch flushed while the text was drawn";
    if (s.kind == PR_TRIANGLELIST && s.format == VF_TEXTURED) {
        out.resize(size_t(s.count));
        std::memcpy(static_cast<void*>(out.data()), s.cpu.data(), out.size() * sizeof(VertexTextured));
    }
    VertexBuilder_Flush();
    return out;
}

::testing::AssertionResult SameVertices(const std::vector<VertexTextured>& a, const std::vector<VertexTextured>& b)
{
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vertices, not " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const VertexTextured &p = a[i], &q = b[i];
        if (p.u != q.u || p.v != q.v || p.colour != q.colour || p.x != q.x || p.y != q.y || p.z != q.z)
            return ::testing::AssertionFailure()
                   << "vertex " << i << ": (" << p.x << ", " << p.y << ", " << p.u << ", " << p.v << ", " << p.colour
                   << ") against (" << q.x << ", " << q.y << ", " << q.u << ", " << q.v << ", " << q.colour << ")";
    }
    return ::testing::AssertionSuccess();
}

// One unturned line as the general part draw places each glyph: its cell one
// pixel around the glyph, the gradient merged at each glyph edge.
void GeneralLine(CFontTS* font, float x, float y, const uint32_t* line, const uint32_t c[4], float alpha)
{
    const int32_t lineWidth = font->TextWidth(line);
    const float xs = font->m_scaleX, ys = font->m_scaleY, top = y - float(font->m_yOffset) * ys;
    auto along = [&](float d) { return lineWidth > 0 ? d / float(lineWidth) : 0.0f; };
    float pen = x, d = 0;
    for (; *line != 0; ++line) {
        const FontGlyph* g = font->FindGlyph(*line);
        if (g == nullptr) continue;
        const float a = float(g->shift) * xs;
        TexturePageEntry_DrawGeneral(const_cast<TexturePageEntry*>(font->m_pTPE), float(g->x - 1), float(g->y - 1),
                                     float(g->width + 2), float(g->height + 2), pen + float(g->offset) * xs - 1,
                                     top - 1, xs, ys, 0, Colour_Merge(c[0], c[1], along(d)),
                                     Colour_Merge(c[0], c[1], along(d + a)), Colour_Merge(c[3], c[2], along(d + a)),
                                     Colour_Merge(c[3], c[2], along(d)), alpha);
        pen += a;
        d += a;
    }
}

// The whole text laid out as the text module lays out lines.
void GeneralText(float x, float y, const char* text, int32_t sep, int32_t width, const uint32_t c[4], float alpha)
{
    CFontTS* font = Text_ActiveFont();
    TextLineList list;
    Text_SplitLines(font, text, width, list);
    if (sep < 0) sep = font->GetLineHeight();
    if (Text_State.valign == 1) y -= float(list.Count() * sep / 2);
    if (Text_State.valign == 2) y -= float(list.Count() * sep);
    for (int32_t i = 0; i < list.Count(); ++i) {
        const int32_t w = font->TextWidth(list.Line(i));
        const float lx = Text_State.halign == 1 ? x - float(w / 2) : Text_State.halign == 2 ? x - float(w) : x;
        GeneralLine(font, lx, y + float(i * sep), list.Line(i), c, alpha);
    }
}

}  // namespace

// Coloured text on a game-data font goes through a drawer prepared once per
// line: it must batch exactly the vertices, and so light exactly the pixels,
// that the general part draw gives each glyph, for every layout and colouring.
TEST_F(Text, UnturnedLinesDrawWhatTheGeneralPartDrawDraws)
{
    LoadDejaVu(10, {0x25AF});
    WarmUpBatch();
    Do("draw_set_font", {0});
    CFontTS* font = Font_Get(0);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->m_pTPE, nullptr);
    auto* entry = const_cast<TexturePageEntry*>(font->m_pTPE);
    const TexturePageEntry whole = *entry;
    struct Case
    {
        const char* text;
        double x, y, sep, width;
        int halign, valign;
        uint32_t c[4];
        double alpha;
        float xscale, yscale;  // the font's own scale
        int16_t trim;          // pixels the sheet's entry has trimmed away left and top
    };
    const uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kYellow = 0x00FFFF;
    const Case cases[] = {
        {"Outline", 80, 20, -1, -1, 1, 0, {kWhite, kWhite, kWhite, kWhite}, 1, 1, 1, 0},
        {"Two#lines\nand three", 10, 10, 14, -1, 0, 0, {kRed, kBlue, kBlue, kRed}, 0.5, 1, 1, 0},
        {"words wrapped at a width", 150, 110, -1, 50, 2, 2, {kGreen, kGreen, kYellow, kYellow}, 0.25, 1, 1, 0},
        {"a\xE4\xB8\xAD b", 40, 60, 20, -1, 1, 1, {kRed, kRed, kGreen, kBlue}, 1, 1, 1, 0},
        {"Scaled", 20, 30, -1, -1, 0, 0, {kWhite, kYellow, kWhite, kYellow}, 0.8, 2, 1.5f, 0},
        {"Trimmed sheet", 5, 80, -1, -1, 0, 0, {kBlue, kBlue, kBlue, kBlue}, 1, 1, 1, 3},
        {"   ", 5, 5, -1, -1, 0, 0, {kWhite, kWhite, kWhite, kWhite}, 1, 1, 1, 0},
        {"Faint", 30, 40, -1, -1, 0, 0, {kWhite, kWhite, kWhite, kWhite}, 0, 1, 1, 0},
        // Glyph edges far enough along that a one-colour line measures itself
        // to merge the colour, left aligned, where the line is not measured
        // for its place.
        {"Far along", 5, 70, -1, -1, 0, 0, {kGreen, kGreen, kGreen, kGreen}, 1, 16777216.0f, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Do("draw_set_halign", {double(k.halign)});
        Do("draw_set_valign", {double(k.valign)});
        font->m_scaleX = k.xscale;
        font->m_scaleY = k.yscale;
        *entry = whole;
        entry->trimX = entry->trimY = k.trim;
        entry->cropWidth = int16_t(whole.cropWidth - k.trim);
        entry->cropHeight = int16_t(whole.cropHeight - k.trim);
        auto gateway = [&] {
            FunctionsFixture::Call("draw_text_ext_colour",
                                   {RValue_Real(k.x), RValue_Real(k.y), FunctionsFixture::Str(k.text), RValue_Real(k.sep),
                                    RValue_Real(k.width), RValue_Real(k.c[0]), RValue_Real(k.c[1]),
                                    RValue_Real(k.c[2]), RValue_Real(k.c[3]), RValue_Real(k.alpha)});
        };
        auto general = [&] {
            GeneralText(float(k.x), float(k.y), k.text, int32_t(k.sep), int32_t(k.width), k.c, float(k.alpha));
        };
        EXPECT_TRUE(SameVertices(Batched(gateway), Batched(general)));
        EXPECT_EQ(Drawn(gateway), Drawn(general));
    }
    *entry = whole;
    font->m_scaleX = font->m_scaleY = 1;

    // A turned line at angle -0 takes the general draw, at +0 the drawer: the
    // same quads, scaled or not.
    for (const double scale : {1.0, 1.5}) {
        auto turned = [&](double angle) {
            return [=] {
                FunctionsFixture::Call("draw_text_transformed_colour",
                                       {RValue_Real(12), RValue_Real(20), FunctionsFixture::Str("Zero turn\nbelow"),
                                        RValue_Real(scale), RValue_Real(scale * 1.25), RValue_Real(angle),
                                        RValue_Real(kRed), RValue_Real(kGreen), RValue_Real(kBlue),
                                        RValue_Real(kYellow), RValue_Real(0.75)});
            };
        };
        EXPECT_TRUE(SameVertices(Batched(turned(0.0)), Batched(turned(-0.0))));
        EXPECT_EQ(Drawn(turned(0.0)), Drawn(turned(-0.0)));
    }
}

// Glyph rows are remembered as looked up; the answer is the search's, also for
// a table out of order or with a character twice, and is forgotten when the
// font gets another table.
TEST_F(Text, RememberedGlyphRowsAnswerAsTheSearch)
{
    datawin::Font font;
    font.name = "fnt_unsorted";
    for (uint16_t c : {uint16_t(65), uint16_t(66), uint16_t(66), uint16_t(40), uint16_t(90), uint16_t(200),
                       uint16_t(97), uint16_t(9647), uint16_t(300)})
        font.glyphs.push_back({c, 0, 0, 4, 6, int16_t(c % 7 + 1), 0});
    datawin::DataWin w;
    LoadFonts({font}, w);
    CFontTS* f = Font_Get(0);
    ASSERT_NE(f, nullptr);
    auto search = [&](uint32_t character) -> const FontGlyph* {
        for (const uint32_t wanted : {character, 9647u}) {
            int32_t lo = 0, hi = f->m_glyphCount - 1;
            while (lo <= hi) {
                const int32_t mid = (lo + hi) / 2;
                if (f->m_ppGlyphs[mid]->character == wanted) return f->m_ppGlyphs[mid];
                if (f->m_ppGlyphs[mid]->character < wanted)
                    lo = mid + 1;
                else
                    hi = mid - 1;
            }
        }
        return nullptr;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t c : {0u, 40u, 65u, 66u, 90u, 97u, 200u, 255u, 256u, 300u, 9647u, 0x10041u})
            EXPECT_EQ(f->FindGlyph(c), search(c)) << "character " << c << ", pass " << pass;

    // Made again from a sprite that does not exist, the font has no glyphs at
    // all, and no row it remembered is used.
    f->CreateFromSprite(12345, "AB", false, 0);
    ASSERT_EQ(f->m_glyphCount, 0);
    for (uint32_t c : {65u, 66u, 9647u})
        EXPECT_EQ(f->FindGlyph(c), nullptr) << "character " << c;
}

TEST_F(Text, DeletedFontFallsBackToTheBuiltinFont)
{
    LoadDejaVu(10);
    auto builtin = [] {
        Do("draw_set_font", {-1});
        Do("draw_set_colour", {kWhite});
        DrawText(4, 4, "Fallback");
    };
    const std::vector<uint32_t> expected = Drawn(builtin);
    EXPECT_GT(std::count(expected.begin(), expected.end(), 0xFFFFFFFFu), 20);
    auto deleted = [] {
        Do("draw_set_font", {0});
        Font_Delete(0);
        Do("draw_set_colour", {kWhite});
        DrawText(4, 4, "Fallback");
    };
    EXPECT_EQ(Drawn(deleted), expected);
    EXPECT_EQ(Real("draw_get_font", {}), 0);  // the index is kept; the font is not
    Do("draw_set_font", {0});
    EXPECT_EQ(Real("draw_get_font", {}), -1);
}

// text_file_font.png: DejaVu Sans 10 added from its file, "File font: Ωk" in
// white. A cache of only a few cells, which recycles cells within the frame,
// draws a line the same as a roomy one.
TEST_F(Text, FileFontAndItsGlyphCache)
{
    g_GameFile = kDejaVuFolder + "data.win";
    Runner_ForgetBundleDirectory();
    const int index = Font_Add("DejaVuSans.ttf", 10, false, false, 32, 126);
    CFontTS* font = Font_Get(index);
    ASSERT_NE(font, nullptr);
    // Every character of the face below 65536, whatever the range, and the
    // extra space first.
    EXPECT_GT(font->m_glyphCount, 3000);
    EXPECT_EQ(font->m_ppGlyphs[0]->character, 32);
    EXPECT_EQ(font->m_ppGlyphs[1]->character, 32);
    EXPECT_NE(font->FindGlyph(0x03A9), nullptr);
    EXPECT_NE(output.find("Font character (0021)"), std::string::npos);

    Do("draw_set_font", {double(index)});
    Do("draw_set_colour", {kWhite});
    DrawText(4, 4, "File font: \xCE\xA9k");
    EXPECT_TRUE(Check("text_file_font.png"));

    // A cache of a few cells draws a line of more distinct glyphs the same,
    // flushing the batch before each cell used in this frame is overwritten.
    const char* line = "abcdefghijklmnopqrstuvwxyz";
    const std::vector<uint32_t> roomy = Drawn([&] { DrawText(4, 40, line); });
    Font_SetTexturePageSize(64);
    const int small = Font_Add("DejaVuSans.ttf", 10, false, false, 32, 126);
    ASSERT_LT(Font_Get(small)->m_cache.slotCount, 26);
    Do("draw_set_font", {double(small)});
    const std::vector<uint32_t> tight = Drawn([&] { DrawText(4, 40, line); });
    EXPECT_GT(Font_Get(small)->m_cache.flushes, 0);
    EXPECT_EQ(tight, roomy);
}

TEST_F(Text, FileFontFailuresLeaveAnEmptyFont)
{
    output.clear();
    const int missing = Font_Add("no-such-font.ttf", 10, false, false, 32, 126);
    EXPECT_NE(output.find("FreeType :: unable to find font file no-such-font.ttf"), std::string::npos);
    EXPECT_EQ(Font_Get(missing)->m_glyphCount, 0);
    // Names that leave the game's folders are not read.
    g_GameFile = "/tmp/velocara-no-game/data.win";
    Runner_ForgetBundleDirectory();
    const int outside = Font_Add("../../usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10, false, false, 32, 126);
    EXPECT_EQ(Font_Get(outside)->m_glyphCount, 0);
    const int absolute = Font_Add((kDejaVuFolder + "DejaVuSans.ttf").c_str(), 10, false, false, 32, 126);
    EXPECT_EQ(Font_Get(absolute)->m_glyphCount, 0);
    // A size of 0 (FreeType's smallest) and a glyph-cache page size of 0
    // divide by nothing.
    g_GameFile = kDejaVuFolder + "data.win";
    Runner_ForgetBundleDirectory();
    Font_SetTexturePageSize(0);
    const int zero = Font_Add("DejaVuSans.ttf", 0, false, false, 32, 126);
    EXPECT_GE(Font_Get(zero)->m_cache.slotCount, 1);
    Do("draw_set_font", {double(zero)});
    Do("draw_set_colour", {kWhite});
    DrawText(4, 4, "zero");
    EXPECT_LE(Measure("string_width", "zero"), 8);
    Graphics_Clear(kBackground, 1, 0, 3);
    // Drawing with an empty font draws nothing.
    Do("draw_set_font", {double(missing)});
    DrawText(4, 4, "nothing");
    EXPECT_EQ(Count(0xFFFFFFFFu), 0);
}

TEST_F(Text, SpriteFonts)
{
    // Three frames of 4 x 8, trimmed by 1, 0 and 2 on the left with crop
    // widths 2, 4 and 1.
    const uint32_t white[16 * 8] = {};
    ASSERT_EQ(Texture_CreateFromPixels(16, 8, reinterpret_cast<const uint8_t*>(white), sizeof white), 0);
    datawin::DataWin w;
    const auto marks = datawin::AddTexturePageEntries(w, {datawin::PageEntry{0, 0, 2, 8, 1, 0, 2, 8, 4, 8, 0},
                                                          datawin::PageEntry{4, 0, 4, 8, 0, 0, 4, 8, 4, 8, 0},
                                                          datawin::PageEntry{8, 0, 1, 8, 2, 0, 1, 8, 4, 8, 0}});
    datawin::AddSprites(w, {SpriteRecord("spr_font", 4, 8, marks)}, true);
    g_GameInfo.newerModel = true;
    bytes = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(bytes, "SPRT", &where));
    ChunkReader chunk(bytes.data(), uint32_t(bytes.size()), "SPRT", where.payload, where.length);
    ASSERT_TRUE(Sprite_LoadChunk(chunk)) << chunk.Error();

    // Proportional, no space in the map: a space is added as wide as the widest glyph.
    const int a = Font_AddSpriteExt(0, "ABCDE", true, 1);
    CFontTS* font = Font_Get(a);
    ASSERT_EQ(font->m_glyphCount, 4);  // three frames: A, B, C and the space
    EXPECT_EQ(font->FindGlyph('A')->shift, 3);
    EXPECT_EQ(font->FindGlyph('A')->offset, -1);
    EXPECT_EQ(font->FindGlyph('B')->shift, 5);
    EXPECT_EQ(font->FindGlyph('C')->shift, 2);
    EXPECT_EQ(font->FindGlyph(' ')->shift, 5);
    EXPECT_EQ(font->FindGlyph('D'), nullptr);
    EXPECT_EQ(font->m_maxGlyphHeight, 8);
    // With a space in the map the space is an ordinary frame glyph.
    const int b = Font_AddSpriteExt(0, "A B", false, 2);
    EXPECT_EQ(Font_Get(b)->m_glyphCount, 3);
    EXPECT_EQ(Font_Get(b)->FindGlyph(' ')->width, 1);  // frame 1
    EXPECT_EQ(Font_Get(b)->FindGlyph(' ')->shift, 6);
    // A sprite that does not exist gives an empty font.
    EXPECT_EQ(Font_Get(Font_AddSpriteExt(4, "AB", true, 0))->m_glyphCount, 0);
    Do("draw_set_font", {double(a)});
    EXPECT_EQ(Measure("string_width", "AB C"), 15);
    Sprite_FreeAll();
}

// A line far longer than a frame ever draws (300 000 characters, 43 MB of
// vertices) keeps only a few vertex buffers however much it draws, and what
// shows is what its first characters draw alone: the buffers are reused
// within the frame only once the device has drawn what they held.
TEST_F(Text, AVeryLongTextKeepsOnlyAFewVertexBuffers)
{
    LoadDejaVu(10);
    Do("draw_set_font", {0});
    std::string longText;
    for (int i = 0; i < 300000; ++i)
        longText += char('a' + i % 26);
    const std::vector<uint32_t> expected = Drawn([&] { DrawText(2, 2, longText.substr(0, 40).c_str()); });
    const std::vector<uint32_t> drawn = Drawn([&] { DrawText(2, 2, longText.c_str()); });
    EXPECT_GE(VertexBuilder_State.stats.verticesFrame, 1800000);
    EXPECT_LE(VertexBuilder_State.ring.size(), kRingMostBuffers + 1);
    EXPECT_TRUE(drawn == expected) << "the first characters differ";
}
