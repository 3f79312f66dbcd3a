// Backgrounds made at run time: from image files in the game's folder, from a
// colour or a gradient, copied, and drawn through the background built-ins.
#include "Background/Background_Main.h"
#include "DrawingFixture.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Runner/Main.h"
#include "tools/datawin/DataWin_Image.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class Backgrounds : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 64;
        height = 48;
        DrawingTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("velocara-bg-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        g_GameFile = (folder / "data.win").string();
        Runner_ForgetBundleDirectory();
        Background_FreeAll();
    }
    void TearDown() override
    {
        Background_FreeAll();
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        std::filesystem::remove_all(folder);
        DrawingTest::TearDown();
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::filesystem::path folder;
};

// An 8 x 6 picture: red left half, green right half, a blue bottom row.
datawin::Image Picture()
{
    datawin::Image image(8, 6, 0xFF0000FFu);
    image.FillRect(4, 0, 4, 6, 0xFF00FF00u);
    image.FillRect(0, 5, 8, 1, 0xFFFF0000u);
    return image;
}

}  // namespace

DRAWING_ON_BOTH_DEVICES(Backgrounds);

// background_forms.png: the picture from a PNG file drawn plain at (2, 2),
// scaled 2 at (14, 2), stretched to 20 x 6 at (34, 2), its right half at
// (2, 20), and a vertical gradient from yellow to magenta made at run time at
// (14, 20) turned 90 degrees about its corner at (40, 44).

TEST_P(BackgroundsOnDevices, FromFilesAndColoursThroughTheBuiltins)
{
    Write("picture.png", datawin::EncodePNG(Picture()));
    const int index = Background_AddFromFile("picture.png", false, false, true, false);
    ASSERT_EQ(index, 0);
    CBackground* b = Background_Get(index);
    EXPECT_EQ(b->GetWidth(), 8);
    EXPECT_EQ(b->GetHeight(), 6);
    EXPECT_GE(b->m_textureId, 0);
    EXPECT_STREQ(Background_GetName(index), "__newbackground0");

    Do("draw_background", {0, 2, 2});
    Do("draw_background_ext", {0, 14, 2, 2, 2, 0, 0xFFFFFF, 1});
    Do("draw_background_stretched", {0, 34, 2, 20, 6});
    Do("draw_background_part", {0, 4, 0, 4, 6, 2, 20});
    CBackground* gradient = Background_Get(Background_Add());
    gradient->CreateGradient(10, 16, 0x00FFFF, 0xFF00FF, 1, false);
    EXPECT_TRUE(gradient->Draw(14, 20));
    EXPECT_TRUE(gradient->DrawExt(40, 44, 1, 1, 90, 0xFFFFFF, 1));
    EXPECT_TRUE(Check("background_forms.png"));
    EXPECT_EQ(At(2, 2), 0xFF0000FFu);
    EXPECT_EQ(At(9, 7), 0xFFFF0000u);

    // A copy has a bitmap and a texture of its own.
    const int copy = Background_Duplicate(index);
    ASSERT_GE(copy, 0);
    EXPECT_NE(Background_Get(copy)->m_textureId, b->m_textureId);
    EXPECT_NE(Background_Get(copy)->m_pBitmap, b->m_pBitmap);
    Background_Delete(index);
    Graphics_Clear(kBackground, 1, 0, 3);
    Do("draw_background", {double(copy), 2, 2});
    EXPECT_EQ(At(7, 2), 0xFF00FF00u);
}

// A missing file adds no slot; a file no decoder takes adds a background
// without an image, which the game can replace later.
TEST_F(Backgrounds, MissingFilesAddNoSlotAndUndecodableOnesAnEmptyBackground)
{
    output.clear();
    EXPECT_EQ(Background_AddFromFile("missing.png", false, false, true, false), -1);
    EXPECT_EQ(Background_Count(), 0);
    Write("picture.bmp", datawin::EncodeBMP(Picture()));
    EXPECT_EQ(Background_AddFromFile("picture.bmp", false, false, true, false), 0);
    EXPECT_NE(output.find("Failed to decode background data in picture.bmp"), std::string::npos) << output;
    std::vector<uint8_t> broken = datawin::EncodePNG(Picture());
    broken.resize(broken.size() / 2);
    Write("broken.png", broken);
    EXPECT_EQ(Background_AddFromFile("broken.png", false, false, true, false), 1);
    for (int index : {0, 1}) {
        const CBackground* b = Background_Get(index);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_pBitmap, nullptr);
        EXPECT_EQ(b->m_textureId, -1);
        EXPECT_EQ(b->GetWidth(), 0);
    }
    // Replacing with such a file succeeds and leaves the slot without an image.
    Write("picture.png", datawin::EncodePNG(Picture()));
    ASSERT_EQ(Background_AddFromFile("picture.png", false, false, true, false), 2);
    EXPECT_TRUE(Background_Replace(2, "picture.bmp", false, false, true));
    EXPECT_EQ(Background_Get(2)->m_pBitmap, nullptr);
    EXPECT_EQ(Background_Count(), 3);

    // A picture over the maximum texture size is not decoded: a red
    // placeholder of the largest size allowed takes its place.
    Textures_State.maxTextureSize = 64;  // a device of small textures
    const int max = Graphics_GetMaxTextureSize();
    Write("wide.png", datawin::EncodePNG(datawin::Image(max + 1, 2, 0xFFFFFFFFu)));
    output.clear();
    const int wide = Background_AddFromFile("wide.png", false, false, true, false);
    ASSERT_GE(wide, 0);
    EXPECT_EQ(Background_Get(wide)->GetWidth(), max);
    EXPECT_EQ(Background_Get(wide)->GetHeight(), 2);
    EXPECT_EQ(Background_Get(wide)->m_pBitmap->Pixel(0, 0), 0xFF0000FFu);
    EXPECT_NE(output.find("exceeds maximum texture size of " + std::to_string(max)), std::string::npos) << output;
}

TEST_F(Backgrounds, AlphaFromAnotherNeedsBothBitmaps)
{
    CBackground own, shared;
    own.CreateFromColour(4, 4, 0xFFFFFF, true);
    output.clear();
    EXPECT_FALSE(own.SetAlphaFrom(shared));
    EXPECT_NE(output.find("Both bitmaps need to be duplicated first"), std::string::npos);
    CBackground mask;
    mask.CreateFromColour(4, 4, 0x808080, false);
    EXPECT_TRUE(own.SetAlphaFrom(mask));
    EXPECT_EQ(own.m_pBitmap->Pixel(1, 1) >> 24, 0x80u);
    // Transparent: the bottom-left colour goes.
    Write("picture.png", datawin::EncodePNG(Picture()));
    CBackground keyed;
    ASSERT_TRUE(keyed.LoadFromFile("picture.png", true, false, false, false));
    EXPECT_EQ(keyed.m_pBitmap->Pixel(0, 5) >> 24, 0u);
    EXPECT_EQ(keyed.m_pBitmap->Pixel(0, 0) >> 24, 0xFFu);
}
