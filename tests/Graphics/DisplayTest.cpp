// The display: start-up, the frame bracket and present, resizing, device loss
// and recovery, failure reports, pacing and the display mode.
#include "GraphicsFixture.h"

#include "host/clock/Clock.h"

namespace {

class Display : public GraphicsTest
{
protected:
    // Draws one frame: the frame target cleared to a colour, then presented.
    void Frame(uint32_t colour)
    {
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_Clear(colour, 1.0f, 0, 1);
        ASSERT_TRUE(Graphics_EndFrame(true));
    }

    std::vector<uint32_t> BackBuffer()
    {
        return Pixels(host::Gpu_Device().BackBuffer(), Display_State.backBufferWidth, Display_State.backBufferHeight);
    }
};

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

TEST_F(Display, APresentedFrameReachesTheBackBuffer)
{
    Frame(0xFF0000FFu);  // red
    for (uint32_t p : BackBuffer())
        ASSERT_EQ(p, 0xFF0000FFu);
    Frame(0xFF00FF00u);
    for (uint32_t p : BackBuffer())
        ASSERT_EQ(p, 0xFF00FF00u);
    // A second begin inside a frame changes nothing; an end without a begin only presents.
    EXPECT_TRUE(Graphics_BeginFrame());
    EXPECT_TRUE(Graphics_BeginFrame());
    EXPECT_EQ(Renderer_PacingState.frameBegun, 1);
    EXPECT_TRUE(Graphics_EndFrame(true));
    EXPECT_TRUE(Graphics_EndFrame(true));
}

TEST_F(Display, APartialClearLeavesTheRestOfTheTarget)
{
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
    Graphics_SetViewport(8, 8, 8, 8);
    Graphics_Clear(0xFFFFFFFFu, 1.0f, 0, 1);
    Graphics_SetViewport(0, 0, 32, 32);
    const std::vector<uint32_t> pixels = FramePixels();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
            ASSERT_EQ(pixels[size_t(y) * 32 + size_t(x)], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
    Graphics_EndFrame(false);
}

TEST_F(Display, ADeviceLostAtPresentIsMadeAgainAndTexturesComeBack)
{
    std::vector<uint32_t> pixels(4 * 4, 0xFF336699u);
    DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels.data(), 4, 4, nullptr);
    Graphics_SetStageTexture(2, t);
    const uint32_t generation = host::Gpu_Device().Generation();
    ASSERT_TRUE(Graphics_BeginFrame());
    host::Gpu_Device().LoseDevice(host::GpuResult::DeviceRemoved);
    ASSERT_TRUE(Graphics_EndFrame(true));
    EXPECT_NE(host::Gpu_Device().Generation(), generation);
    EXPECT_TRUE(Display_State.device);
    EXPECT_EQ(DeviceTexture_Handle(t), host::kGpuNone);  // the old objects went with the device
    Frame(0xFFFFFFFFu);
    for (uint32_t p : BackBuffer())
        ASSERT_EQ(p, 0xFFFFFFFFu);
    Graphics_SetStageTexture(2, t);  // made again from its pixels
    ASSERT_NE(DeviceTexture_Handle(t), host::kGpuNone);
    EXPECT_EQ(Pixels(DeviceTexture_Handle(t), 4, 4), pixels);
    DeviceTexture_Free(t);
}

TEST_F(Display, FailuresAreReportedOnceAfterALoss)
{
    struct Case {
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
        if (c.lossFirst)
            host::Gpu_Device().LoseDevice(host::GpuResult::DeviceRemoved);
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

TEST_F(Display, AResetAppliesThePendingSize)
{
    Renderer_DisplayResetRequest.width = 48;
    Renderer_DisplayResetRequest.height = 24;
    EXPECT_TRUE(Graphics_ResetDisplay());
    const DisplayState& d = Display_State;
    EXPECT_EQ(d.backBufferWidth, 48);
    EXPECT_EQ(d.backBufferHeight, 24);
    EXPECT_EQ(Graphics_GetFrameTarget()->width, 48);
    EXPECT_EQ(Renderer_DisplayResetRequest.width, -1);
    int w = 0, h = 0;
    host::Window_Host().GetClientSize(w, h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 24);
    Frame(0xFF123456u);
    for (uint32_t p : BackBuffer())
        ASSERT_EQ(p, 0xFF123456u);

    // The screen size is kept within the window; the same size again changes nothing.
    Graphics_SetScreenSize(100, 10);
    int32_t sw, sh;
    Graphics_GetScreenSize(sw, sh);
    EXPECT_EQ(sw, 48);
    EXPECT_EQ(sh, 10);
    Graphics_View.viewW = -5;
    Graphics_SetScreenSize(48, 10);
    EXPECT_EQ(Graphics_View.viewW, -5.0f);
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

TEST_F(Display, ModeChangesReportFailure)
{
    EXPECT_FALSE(Display_SetMode(800, 600, 60, 32));
    EXPECT_FALSE(Display_TestMode(800, 600, 60, 32));
    EXPECT_FALSE(Display_SetSize(800, 600));
    EXPECT_FALSE(Display_SetColourDepth(16));
    EXPECT_FALSE(Display_SetFrequency(60));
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
