// Pictures drawn the way the engine draws them (the 2D view, the GPU state
// cache, the vertex batch) onto the software device, compared exactly with
// golden images in tests/Graphics/golden; and the same scenes on the OpenGL
// device, compared with the same goldens within a tolerance.
#include "support/Golden.h"

#include "GraphicsFixture.h"

namespace {

class Golden : public GraphicsTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        hardware = GetParam();
        GraphicsTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Graphics_BeginFrame());
        WarmUpBatch();
        Graphics_Clear(0xFF402010u, 1.0f, 0, 3);
    }
    void TearDown() override
    {
        if (!IsSkipped()) Graphics_EndFrame(false);
        GraphicsTest::TearDown();
    }

    void Quad(DeviceTexture* texture, float x, float y, float w, float h, uint32_t colour)
    {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
        const float c[6][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}};
        for (int i = 0; i < 6; ++i)
            v[i] = VertexTextured{c[i][2], c[i][3], colour, x + c[i][0] * w, y + c[i][1] * h, 0};
    }

    void Rect(float x, float y, float w, float h, uint32_t colour)
    {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLESTRIP, nullptr, VF_COLOUR, 4));
        v[0] = VertexColour{x, y, 0, colour};
        v[1] = VertexColour{x + w, y, 0, colour};
        v[2] = VertexColour{x, y + h, 0, colour};
        v[3] = VertexColour{x + w, y + h, 0, colour};
    }

    ::testing::AssertionResult Check(const char* name)
    {
        const std::vector<uint32_t> pixels = FramePixels();
        return Golden_Check(std::string(VELOCARA_SOURCE_DIR "/tests/Graphics/golden/") + name, VELOCARA_BINARY_DIR,
                            pixels.data(), width, height, hardware ? kGraphicsHardwareTolerance : 0);
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Devices, Golden, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Software"; });

// sprites_and_fan.png: on dark blue, a 4 x 4 checker page drawn twice (point
// sampled at 2x, once tinted green) in one batch, and a yellow hexagon fan.
TEST_P(Golden, SpritesOfOnePageAndAFan)
{
    uint32_t checker[16];
    for (int i = 0; i < 16; ++i)
        checker[i] = ((i % 4 + i / 4) % 2) ? 0xFFFFFFFFu : 0xFF0000FFu;
    DeviceTexture* page = DeviceTexture_CreateFromPixels(checker, 4, 4, nullptr);
    const int64_t before = DrawCalls();
    Quad(page, 2, 2, 8, 8, 0xFFFFFFFFu);
    Quad(page, 12, 2, 8, 8, 0xFF00FF00u);
    VertexBuilder_Flush();
    EXPECT_EQ(DrawCalls() - before, 1);

    auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLEFAN, nullptr, VF_COLOUR, 8));
    const float ring[7][2] = {{16, 14}, {22, 17}, {22, 23}, {16, 26}, {10, 23}, {10, 17}, {16, 14}};
    v[0] = VertexColour{16, 20, 0, 0xFF00FFFFu};
    for (int i = 0; i < 7; ++i)
        v[i + 1] = VertexColour{ring[i][0], ring[i][1], 0, 0xFF00FFFFu};
    EXPECT_TRUE(Check("sprites_and_fan.png"));
    DeviceTexture_Free(page);
}

// blend_modes.png: four half-transparent squares (normal, add, max, subtract),
// each over a grey bar and the dark blue clear, left to right.
TEST_P(Golden, EachBlendModeOfTheEngine)
{
    Rect(0, 8, 32, 8, 0xFF808080u);
    for (int mode = 0; mode < 4; ++mode) {
        Graphics_SetBlendMode(mode);
        Rect(float(mode * 8), 4, 7, 16, 0x80C08040u);
    }
    Graphics_SetBlendMode(0);
    EXPECT_TRUE(Check("blend_modes.png"));
}

// alpha_test.png: a horizontal alpha ramp of 16 steps, white, of which the alpha
// test at reference 128 keeps only the right half; the bottom row without the test.
TEST_P(Golden, AlphaTestDropsPixelsAtOrBelowTheReference)
{
    Graphics_SetAlphaTest(true);
    Graphics_SetAlphaTestRef(128);
    for (int i = 0; i < 16; ++i)
        Rect(float(i * 2), 0, 2, 24, uint32_t(i * 17) << 24 | 0xFFFFFFu);
    Graphics_SetAlphaTest(false);
    for (int i = 0; i < 16; ++i)
        Rect(float(i * 2), 24, 2, 8, uint32_t(i * 17) << 24 | 0xFFFFFFu);
    EXPECT_TRUE(Check("alpha_test.png"));
}

// flushed_page.png: a page drawn, flushed from the device, and drawn again
// (made again from its pixels): two identical red-and-white quads.
TEST_P(Golden, AFlushedPageIsDrawnAgainFromItsPixels)
{
    uint32_t pixels[4] = {0xFF0000FFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF0000FFu};
    DeviceTexture* page = DeviceTexture_CreateFromPixels(pixels, 2, 2, nullptr);
    Quad(page, 4, 8, 8, 8, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    DeviceTexture_Flush(page);
    EXPECT_EQ(DeviceTexture_Handle(page), host::kGpuNone);
    Quad(page, 20, 8, 8, 8, 0xFFFFFFFFu);
    EXPECT_TRUE(Check("flushed_page.png"));
    DeviceTexture_Free(page);
}
