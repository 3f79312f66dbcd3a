// The display: start-up, the frame bracket and present, resizing, device loss
// and recovery, failure reports, pacing and the display mode.
#include "GraphicsFixture.h"

#include "Graphics/Graphics_Window.h"

#include "host/clock/Clock.h"

namespace {

using Display = GraphicsTest;

}  // namespace

TEST_F(Display, StartUpMakesTheDeviceTheFrameTargetAndTheView)
{
    const DisplayState& d = Display_State;
    EXPECT_TRUE(d.device);
    EXPECT_TRUE(d.deviceReady);
    EXPECT_EQ(d.backBufferWidth, 32);
    ASSERT_NE(Graphics_GetFrameTarget(), nullptr);
    EXPECT_EQ(Graphics_GetFrameTarget()->width, 32);
    ASSERT_TRUE(Graphics_BeginFrame());  // every stage gets the white texture
    EXPECT_NE(DeviceTexture_Handle(Graphics_GetWhiteTexture()), host::kGpuNone);
    Graphics_EndFrame(false);
    EXPECT_EQ(Graphics_GetMaxTextureSize(), 16384);
    EXPECT_EQ(Graphics_View.viewW, 32.0f);
    EXPECT_EQ(Graphics_GetSupportedAAMask(), 0);
    Display_SetAALevel(16);
    EXPECT_EQ(d.aaLevel, 0);  // not supported
    EXPECT_NE(output.find("DirectX11: Using warp device\n"), std::string::npos);
}

TEST_F(Display, FailuresAreReportedOnceAfterALoss)
{
    struct Case
    {
        int32_t hr;
        bool lossFirst;  // the device reports removal before the call
        int boxes;       // message boxes shown
        const char* console;
    };
    const Case cases[] = {
        {0, false, 0, ""},
        {kHResultFail, false, 1, ""},
        // The loss's own reason is removal: the text goes to the console only.
        {kDxgiErrorDeviceRemoved, true, 0, "Device lost - reason: 0x887a0005"},
    };
    for (const Case& c : cases) {
        Display_State.lossReported = false;
        Display_State.messageBoxes = 0;
        output.clear();
        if (c.lossFirst) host::Gpu_Device().LoseDevice(host::GpuResult::DeviceRemoved);
        testing::internal::CaptureStderr();
        Display_CheckHResult(c.hr, "GR_D3D_Device->CreateBuffer", "Files\\Graphics_API\\WinMetro\\VertexBuilderM", 12);
        Display_CheckHResult(kHResultFail, "again", "x", 1);  // silent after a reported loss
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Display_State.messageBoxes, c.boxes + (c.lossFirst ? 0 : 1)) << c.hr;
        EXPECT_NE(output.find(c.console), std::string::npos) << output;
        if (c.boxes > 0) {
            EXPECT_NE(err.find("Call: GR_D3D_Device->CreateBuffer at line 12 in file \\VertexBuilderM"),
                      std::string::npos)
                << err;
        }
    }
}

TEST_F(Display, AFullScreenStartUsesTheScreenAndRestoresTheWindowedSize)
{
    Graphics_TestReset();
    host::Window_Host().Create(host::WindowCreateParams{});
    ASSERT_TRUE(Graphics_Init(&host::Window_Host(), 40, 30, DISPLAY_FULLSCREEN));
    int sw = 0, sh = 0;
    host::Window_Host().GetScreenSize(sw, sh);
    EXPECT_EQ(Display_State.backBufferWidth, sw);
    EXPECT_EQ(Display_State.backBufferHeight, sh);
    EXPECT_TRUE(host::Window_Host().IsFullscreen());
    Display_SetFullscreenWanted(false);
    Graphics_ResetDisplay();
    EXPECT_EQ(Display_State.backBufferWidth, 40);
    EXPECT_EQ(Display_State.backBufferHeight, 30);
    EXPECT_FALSE(host::Window_Host().IsFullscreen());
}

// The screen-scale setting leaves full screen, sizes the window and centres it
// in one step, before the display reset has taken the window out of full
// screen: the place must still hold once it has left, not the place it had
// before full screen.
TEST_F(Display, APlaceAskedForOnLeavingFullScreenHoldsAfterTheReset)
{
    Graphics_TestReset();
    host::IHostWindow& window = host::Window_Host();
    window.Create(host::WindowCreateParams{});
    ASSERT_TRUE(Graphics_Init(&window, 640, 360, 0));
    Window_SetPosition(320, 180);
    Window_SetFullscreen(true);
    Graphics_ResetDisplay();
    ASSERT_TRUE(window.IsFullscreen());

    Window_SetFullscreen(false);
    Window_SetSize(1280, 720);
    Window_SetPosition(0, 0);
    Graphics_ResetDisplay();
    EXPECT_FALSE(window.IsFullscreen());
    int x = -1, y = -1, w = 0, h = 0;
    window.GetClientPosition(x, y);
    window.GetClientSize(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // In a window a place is taken at once, and a later reset leaves it.
    Window_SetPosition(40, 30);
    window.GetClientPosition(x, y);
    EXPECT_EQ(x, 40);
    Graphics_ResetDisplay();
    window.GetClientPosition(x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
}

TEST_F(Display, PacingFallsBackToSleepWhenTheDisplayCannotReportItsBlank)
{
    TestClock clock;
    Clock_Install(&clock);
    Timing_Init();
    RendererPacing& p = Renderer_PacingState;
    p.presentInterval = 1;
    p.targetFps = 60;
    p.refreshRate = 60.0;
    const int64_t start = Timing_Time();
    EXPECT_FALSE(Display_WaitForFrame());
    // It slept until about nine tenths of a refresh before the deadline.
    EXPECT_EQ(Timing_Time() - start, 16666 - 15000);
    EXPECT_TRUE(p.frameWaitInUse);
    EXPECT_NE(output.find("Vsync timing not supported in this output configuration - reverting to sleep-based "
                          "timing\n"),
              std::string::npos);
    // A late frame does not wait; the drift takes at most one refresh period of the lateness.
    clock.Advance(100000);
    EXPECT_TRUE(Display_WaitForFrame());
    EXPECT_EQ(p.drift, -16666);
    // No blanks per frame: no wait.
    p.presentInterval = 0;
    const int64_t before = Timing_Time();
    EXPECT_TRUE(Display_WaitForFrame());
    EXPECT_EQ(Timing_Time(), before);
    Clock_Install(nullptr);
    Timing_Init();
}

// The desktop's mode is never changed: a request for another mode fails, one
// for the mode the display has (the fields above 0 compared) succeeds.
TEST_F(Display, ModeChangesSucceedOnlyForTheModeTheDisplayHas)
{
    host::GpuDisplayMode now;
    ASSERT_TRUE(host::Gpu_Device().GetDisplayMode(now));
    EXPECT_FALSE(Display_SetMode(now.width + 1, now.height, 0, 0));
    EXPECT_FALSE(Display_TestMode(now.width, now.height, now.refreshRate + 1, 0));
    EXPECT_FALSE(Display_SetSize(now.width, now.height + 1));
    EXPECT_FALSE(Display_SetColourDepth(now.bitsPerPixel == 32 ? 16 : 32));
    EXPECT_FALSE(Display_SetFrequency(now.refreshRate + 1));
    EXPECT_TRUE(Display_TestMode(now.width, now.height, now.refreshRate, now.bitsPerPixel));
    EXPECT_TRUE(Display_SetMode(now.width, now.height, 0, 0));
    EXPECT_TRUE(Display_SetSize(now.width, now.height));
    EXPECT_TRUE(Display_SetColourDepth(now.bitsPerPixel));
    EXPECT_TRUE(Display_SetFrequency(now.refreshRate));
    EXPECT_EQ(Display_GetColourDepth(), 32);
    EXPECT_GT(Display_GetFrequency(), 0);
    EXPECT_TRUE(Display_ShadersSupported());
}

TEST_F(Display, WithoutADeviceEveryOperationDoesNothing)
{
    Graphics_Shutdown();
    EXPECT_FALSE(Display_HasDevice());
    EXPECT_FALSE(Graphics_BeginFrame());
    EXPECT_FALSE(Graphics_EndFrame(true));
    Graphics_Clear(0xFFFFFFFFu, 1.0f, 0, 3);
    Graphics_SetViewport(0, 0, 4, 4);
    VertexBuilder_Reserve(PR_TRIANGLELIST, nullptr, VF_COLOUR, 3);
    VertexBuilder_Flush();
    Graphics_SetStageTexture(0, nullptr);
    Graphics_RestoreStates();
    SUCCEED();
}
