// Reading pixels back through draw_getpixel and draw_getpixel_ext, drawing a
// path with draw_path, and the texture of a font, through the built-ins as
// game code calls them.
#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "DrawingFixture.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Runner/Main.h"

#include <string>

namespace {

class Readback : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 48;
        height = 32;
        DrawingTest::SetUp();
        g_GameState.viewCurrent = 0;
    }
    void TearDown() override
    {
        Path_Init();
        DrawingTest::TearDown();
    }
};

}  // namespace

DRAWING_ON_BOTH_DEVICES(Readback);


TEST_F(Readback, PixelsReadBackWithAndWithoutAlpha)
{
    Do("draw_set_colour", {0xFFFFFF});
    Do("draw_rectangle", {0, 0, 9, 9, 0});
    Do("draw_set_colour", {0x336699});
    Do("draw_set_alpha", {0.5});
    Do("draw_rectangle", {20, 0, 29, 9, 0});
    Do("draw_set_alpha", {1});
    const struct
    {
        double x, y;
        double ext, plain;
    } cases[] = {
        {4, 4, 4294967295.0, 0xFFFFFF},  // opaque white: every bit set with alpha, never the alpha byte without
        {4.4, 4.6, 4294967295.0, 0xFFFFFF},
        {40, 20, double(kBackground), double(kBackground & 0xFFFFFFu)},
        {-5, 3, 0, 0},     // outside the frame
        {1e9, -1e9, 0, 0}, // far outside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Real("draw_getpixel_ext", {c.x, c.y}), c.ext) << c.x << "," << c.y;
        EXPECT_EQ(Real("draw_getpixel", {c.x, c.y}), c.plain) << c.x << "," << c.y;
    }
    // The half-transparent rectangle: the blend is what was drawn, and the
    // plain form still has no alpha byte.
    const double blended = Real("draw_getpixel_ext", {24, 4});
    EXPECT_EQ(uint32_t(blended), At(24, 4));
    EXPECT_EQ(Real("draw_getpixel", {24, 4}), double(At(24, 4) & 0xFFFFFFu));
}

// draw_path.png: a closed square path drawn at its own points (white) and
// moved so that it starts at (26, 6) (same square, to the right).
TEST_P(ReadbackOnDevices, PathsDrawAtTheirPointsOrMoved)
{
    Path_Init();
    const int index = Path_Add();
    CPath* path = Path_Get(index);
    ASSERT_NE(path, nullptr);
    path->SetKind(0);
    path->AddPoint(4, 6, 100);
    path->AddPoint(18, 6, 100);
    path->AddPoint(18, 20, 100);
    path->AddPoint(4, 20, 100);
    path->SetClosed(true);
    Do("draw_set_colour", {0xFFFFFF});
    Do("draw_path", {double(index), 99, 99, 1});
    Do("draw_path", {double(index), 26, 6, 0});
    EXPECT_TRUE(Check("draw_path.png"));
    EXPECT_EQ(At(4, 6), 0xFFFFFFFFu);
    EXPECT_EQ(At(26, 6), 0xFFFFFFFFu);

    Do("draw_path", {double(index + 7), 0, 0, 0});
    EXPECT_NE(FunctionsFixture::TakeError().find("Trying to drawn non-existing path."), std::string::npos);
}

TEST_F(Readback, FontTextureAndUVs)
{
    g_GameFile = "/usr/share/fonts/truetype/dejavu/data.win";
    Runner_ForgetBundleDirectory();
    const int index = Font_Add("DejaVuSans.ttf", 10, false, false, 32, 126);
    ASSERT_GE(index, 0);
    RValue texture = FunctionsFixture::Call("font_get_texture", {RValue_Real(index)});
    EXPECT_EQ(texture.Kind(), RValueKind::Ptr);
    RValue_Free(&texture);
    // A font made at run time draws from a texture of its own, not a page:
    // the whole texture, four values.
    RValue uvs = FunctionsFixture::Call("font_get_uvs", {RValue_Real(index), RValue_Real(0)});
    ASSERT_EQ(uvs.Kind(), RValueKind::Array);
    const double expected[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        RValue e;
        ASSERT_TRUE(RValue_GetElement(&e, &uvs, i));
        EXPECT_EQ(RValue_ToReal(&e), expected[i]) << i;
    }
    RValue past;
    EXPECT_FALSE(RValue_GetElement(&past, &uvs, 4));
    RValue_Free(&uvs);

    FunctionsFixture::ForgetErrors();
    RValue missing = FunctionsFixture::Call("font_get_texture", {RValue_Real(index + 40)});
    EXPECT_NE(FunctionsFixture::TakeError().find("trying to get texture from non-existing font"), std::string::npos);
    RValue_Free(&missing);
    g_GameFile.clear();
    Runner_ForgetBundleDirectory();
}
