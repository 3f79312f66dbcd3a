// Frames drawn and presented: what reaches the back buffer through the frame
// target, partial clears, and the picture after a device loss and a resize.
#include "GraphicsFixture.h"

namespace {

class Frames : public GraphicsTest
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

TEST_F(Frames, APresentedFrameReachesTheBackBuffer)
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

TEST_F(Frames, APartialClearLeavesTheRestOfTheTarget)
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

TEST_F(Frames, ADeviceLostAtPresentIsMadeAgainAndTexturesComeBack)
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

TEST_F(Frames, AResetAppliesThePendingSize)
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
