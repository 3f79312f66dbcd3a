// Surfaces on the software device, through the surface built-ins as game code
// calls them: ids, the target stack and its limits, resizing, pixels read back
// and saved as PNG files, and the screen capture built-ins.
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Surface.h"
#include "Functions/FunctionsFixture.h"
#include "Graphics/GraphicsFixture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Run/Run_Command.h"
#include "Runner/Main.h"
#include "Variable/Variable_Global.h"
#include "support/Golden.h"

#include <filesystem>

namespace {

using F = FunctionsFixture;

class Surfaces : public GraphicsTest
{
protected:
    void SetUp() override
    {
        width = 48;
        height = 32;
        GraphicsTest::SetUp();
        Function_Clear();
        F::ForgetErrors();
        Surface_RegisterBuiltins();
        Surface_Reset();
        ASSERT_TRUE(Graphics_BeginFrame());
        // One folder per test: ctest runs the tests of this fixture at once, and each clears its own.
        area = std::filesystem::temp_directory_path() /
               (std::string("velocara_surfaces_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(area);
        std::filesystem::create_directories(area);
        Runner_SetSaveDirectoryCache(area.string() + "/");
        // No game's folder: a name there would be written into the save area, and
        // an earlier game of this process leaves its folder (the harness's /tmp) behind.
        Variable_SetWorkingDirectoryFromPath("");
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStderr();
        Graphics_EndFrame(false);
        Surface_Reset();
        Texture_FreeAll();
        Function_Clear();
        Error_Reset();
        Runner_SetSaveDirectoryCache("");
        std::filesystem::remove_all(area);
        GraphicsTest::TearDown();
    }

    static double Real(const char* name, std::initializer_list<RValue> args) { return F::Real(name, args); }
    static RValue Num(double d) { return RValue_Real(d); }
    // A built-in without a result.
    static void Do(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = F::Call(name, args);
        RValue_Free(&r);
    }

    std::filesystem::path area;
};

TEST_F(Surfaces, IdsOnlyGrowAndTheTargetStackHasItsLimits)
{
    EXPECT_EQ(Real("surface_create", {Num(8), Num(8)}), 0.0);
    EXPECT_EQ(Real("surface_create", {Num(8), Num(8)}), 1.0);
    EXPECT_EQ(Real("surface_create", {Num(8), Num(8)}), 2.0);
    Do("surface_free", {Num(1)});
    EXPECT_EQ(Real("surface_exists", {Num(1)}), 0.0);
    EXPECT_EQ(Real("surface_create", {Num(4), Num(6)}), 3.0);
    EXPECT_EQ(Real("surface_get_height", {Num(3)}), 6.0);
    EXPECT_EQ(Real("surface_get_target_ext", {Num(4)}), -1.0);

    // Seventeen nested sets work (eight of them change the target); the next set reports the full stack.
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(Real("surface_set_target", {Num(i < 8 ? i % 2 * 2 : 2)}), 1.0) << i;
    EXPECT_EQ(Real("surface_set_target", {Num(0)}), 0.0);
    EXPECT_EQ(F::TakeError(),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // A surface on the stack is neither freed nor resized.
    Do("surface_free", {Num(2)});
    EXPECT_EQ(F::TakeError(), "Surface in use via surface_set_target(). It can not be freed until it has been removed "
                              "from the surface stack.");
    EXPECT_EQ(Real("surface_exists", {Num(2)}), 1.0);
    EXPECT_FALSE(Surface_Resize(2, 16, 16));
    F::TakeError();
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(Real("surface_reset_target", {}), 1.0) << i;
    EXPECT_EQ(Real("surface_get_target", {}), -1.0);
    EXPECT_EQ(Real("surface_reset_target", {}), 0.0);
    EXPECT_EQ(F::TakeError(), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    // Off the stack, a resize keeps the id.
    EXPECT_EQ(Real("surface_resize", {Num(2), Num(16), Num(10)}), 1.0);
    EXPECT_EQ(Real("surface_get_width", {Num(2)}), 16.0);
    RValue r = F::Call("surface_resize", {Num(2), Num(8193), Num(10)});
    RValue_Free(&r);
    EXPECT_EQ(F::TakeError(), "Invalid surface dimensions");
}

TEST_F(Surfaces, NineChangesOfTargetOverflowTheRenderTargetStack)
{
    for (int i = 0; i < 9; ++i)
        Real("surface_create", {Num(4), Num(4)});
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Real("surface_set_target", {Num(i % 2)}), 1.0) << i;
    EXPECT_EQ(Real("surface_set_target", {Num(2)}), 0.0);
    EXPECT_EQ(F::TakeError(),
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
}

TEST_F(Surfaces, PixelsReadBackClippedAndSavedAsPng)
{
    const double id = Real("surface_create", {Num(16), Num(16)});
    ASSERT_EQ(Real("surface_set_target", {Num(id)}), 1.0);
    Graphics_Clear(0x80FF0000u, 1.0f, 0, 1);  // blue, alpha 128
    ASSERT_EQ(Real("surface_reset_target", {}), 1.0);
    EXPECT_EQ(Real("surface_getpixel", {Num(id), Num(3), Num(3)}), double(0xFF0000u));
    EXPECT_EQ(Real("surface_getpixel_ext", {Num(id), Num(3), Num(3)}), double(0x80FF0000u));
    EXPECT_EQ(Real("surface_getpixel", {Num(77), Num(0), Num(0)}), 0.0);
    EXPECT_EQ(F::TakeError(), "Trying to use non-existing surface.");

    // A rectangle half outside: zeros where it is outside, the texture where it is inside.
    const std::vector<uint32_t> part = Texture_ReadPixels(Surface_GetTexture(int(id)), -10, -10, 20, 20);
    ASSERT_EQ(part.size(), 400u);
    EXPECT_EQ(part[0], 0u);
    EXPECT_EQ(part[9 * 20 + 9], 0u);
    EXPECT_EQ(part[10 * 20 + 10], 0x80FF0000u);
    EXPECT_EQ(part[19 * 20 + 19], 0x80FF0000u);
    EXPECT_TRUE(Texture_ReadPixels(Surface_GetTexture(int(id)), 16, 0, 4, 4).empty());

    // surface_save keeps the alpha; a 1 x 1 PNG reads back as that one pixel.
    Do("surface_save_part", {Num(id), F::Str("saved/one.png"), Num(2), Num(2), Num(1), Num(1)});
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(Golden_ReadPng((area / "saved/one.png").string(), pixels, w, h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pixels[0], 0x80FF0000u);
}

TEST_F(Surfaces, ReadBacksOfAbsurdSizesReadNothingAndWriteNoFile)
{
    const double id = Real("surface_create", {Num(16), Num(16)});
    const double big = 2.0e9, most = 2147483647.0, least = -2147483648.0;
    Do("surface_save_part", {Num(id), F::Str("huge.png"), Num(0), Num(0), Num(big), Num(big)});
    Do("surface_save_part", {Num(id), F::Str("wide.png"), Num(least), Num(0), Num(most), Num(1)});
    Do("screen_save_part", {F::Str("screen.png"), Num(least), Num(least), Num(least), Num(least)});
    Do("screen_save_part", {F::Str("far.png"), Num(most), Num(most), Num(most), Num(most)});
    EXPECT_EQ(Real("surface_getpixel", {Num(id), Num(most), Num(least)}), 0.0);
    for (const char* name : {"huge.png", "wide.png", "screen.png", "far.png"})
        EXPECT_FALSE(std::filesystem::exists(area / name)) << name;
    EXPECT_TRUE(Texture_ReadPixels(Surface_GetTexture(int(id)), 0, 0, 1 << 16, 1 << 16).empty());
    EXPECT_EQ(Surface_GrabToBitmap(int(id), int(least), 0, int(most), int(most)), nullptr);
    // The largest side that is allowed still reads: zeros past the surface.
    EXPECT_EQ(Texture_ReadPixels(Surface_GetTexture(int(id)), 0, 0, 1 << 16, 1).size(), size_t(1) << 16);
}

TEST_F(Surfaces, ScreenCaptureIsOpaqueAndClippedToTheWindow)
{
    Graphics_Clear(0x00336699u, 1.0f, 0, 1);  // transparent
    Do("screen_save", {F::Str("screen.png")});
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(Golden_ReadPng((area / "screen.png").string(), pixels, w, h));
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(pixels[5], 0xFF336699u);

    Do("screen_save_part", {F::Str("part.png"), Num(-10), Num(4), Num(50), Num(8)});
    ASSERT_TRUE(Golden_ReadPng((area / "part.png").string(), pixels, w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 8);

    // Wholly outside the window: no file.
    Do("screen_save_part", {F::Str("none.png"), Num(60), Num(0), Num(10), Num(10)});
    EXPECT_FALSE(std::filesystem::exists(area / "none.png"));
    // A name that climbs out of the save area is refused.
    Do("screen_save", {F::Str("/tmp/velocara_outside_the_save_area.png")});
    EXPECT_FALSE(std::filesystem::exists("/tmp/velocara_outside_the_save_area.png"));
}

TEST_F(Surfaces, TheScreenshotCommandSavesTheWholeBackBufferInItsOwnColours)
{
    Graphics_Clear(0x00336699u, 1.0f, 0, 1);
    EXPECT_TRUE(Command_SaveScreenshot("shots/frame.png"));
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(Golden_ReadPng((area / "shots/frame.png").string(), pixels, w, h));
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(pixels[0], 0xFF336699u);  // as screen_save reads it: red and blue in place
    EXPECT_EQ(std::filesystem::directory_iterator(area / "shots")->path().filename(), "frame.png");  // no temporary left

    EXPECT_FALSE(Command_SaveScreenshot(""));
    EXPECT_STREQ(Error_GetLastMessage(), "Trying to save screen to empty image file name.");
    EXPECT_FALSE(Command_SaveScreenshot("/tmp/velocara_shot_outside_the_save_area.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/velocara_shot_outside_the_save_area.png"));
}

}  // namespace

TEST_F(Surfaces, PixelsCopiedIntoABufferAndBack)
{
    Buffer_RegisterBuiltins();
    const double id = Real("surface_create", {Num(3), Num(2)});
    ASSERT_EQ(Real("surface_set_target", {Num(id)}), 1.0);
    Graphics_Clear(0xFF0000FFu, 1.0f, 0, 1);  // red, opaque
    ASSERT_EQ(Real("surface_reset_target", {}), 1.0);
    // Rows of 12 bytes, 4 apart, from offset 2: 2 + 2 x 16 - 4 = 30 bytes needed.
    const double buffer = Real("buffer_create", {Num(30), Num(0), Num(1)});
    Do("buffer_get_surface", {Num(buffer), Num(id), Num(0), Num(2), Num(4)});
    const uint8_t* bytes = Buffer_GetById(int(buffer))->Data();
    EXPECT_EQ(bytes[2], 0xFF);       // red of the first pixel
    EXPECT_EQ(bytes[2 + 3], 0xFF);   // its alpha
    EXPECT_EQ(bytes[2 + 12], 0x00);  // the gap stays untouched
    EXPECT_EQ(bytes[2 + 16], 0xFF);  // the second row
    // One byte short: nothing is copied.
    const double small = Real("buffer_create", {Num(29), Num(0), Num(1)});
    Do("buffer_get_surface", {Num(small), Num(id), Num(0), Num(2), Num(4)});
    EXPECT_EQ(Buffer_GetById(int(small))->Data()[2], 0x00);
    for (const double offset : {-1.0, 1e9})
        Do("buffer_get_surface", {Num(buffer), Num(id), Num(0), Num(offset), Num(0)});

    // Back: green pixels replace the surface's; too short a buffer changes nothing.
    const double green = Real("buffer_create", {Num(24), Num(0), Num(1)});
    for (int i = 0; i < 6; ++i)
        Do("buffer_poke", {Num(green), Num(i * 4), Num(5), Num(0xFF00FF00u)});
    Do("buffer_set_surface", {Num(green), Num(id), Num(0), Num(0), Num(0)});
    EXPECT_EQ(Real("surface_getpixel_ext", {Num(id), Num(2), Num(1)}), double(0xFF00FF00u));
    Do("buffer_set_surface", {Num(small), Num(id), Num(0), Num(8), Num(0)});
    EXPECT_EQ(Real("surface_getpixel_ext", {Num(id), Num(2), Num(1)}), double(0xFF00FF00u));

    F::ForgetErrors();
    Do("buffer_get_surface", {Num(buffer), Num(id + 50), Num(0), Num(0), Num(0)});
    EXPECT_NE(F::TakeError().find("surface does not exist"), std::string::npos);
    Do("buffer_set_surface", {Num(77), Num(id), Num(0), Num(0), Num(0)});
    EXPECT_NE(F::TakeError().find("Illegal Buffer Index 77"), std::string::npos);
    Buffer_Reset();
}
