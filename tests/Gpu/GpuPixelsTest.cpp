// Pictures drawn by the software device, compared exactly with golden PNGs in
// tests/Gpu/golden/ (each scene is described beside the test that draws it),
// and the rasterisation rules checked pixel by pixel. The scenes with goldens
// are drawn on the OpenGL device too, compared with the same goldens within a
// tolerance.
#include "GpuScene.h"
#include "support/Golden.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace host;

namespace {

// How far the OpenGL device may stray from the software device's golden in any
// channel: texture filtering weights, vertex colour interpolation and blending
// are computed in the GL implementation's own precision, each rounding to 8 bits
// on its own terms (the software device rounds x / 255 to nearest once per step).
// Geometry is outside the tolerance: coverage must be the same pixel for pixel.
constexpr int kHardwareTolerance = 3;

::testing::AssertionResult MatchesGolden(GpuScene& scene, const char* name)
{
    std::vector<uint32_t> pixels = scene.Pixels();
    return Golden_Check(std::string(VELOCARA_SOURCE_DIR "/tests/Gpu/golden/") + name + ".png", VELOCARA_BINARY_DIR,
                        pixels.data(), scene.width, scene.height, scene.hardware ? kHardwareTolerance : 0);
}

class GpuGolden : public ::testing::TestWithParam<bool>
{
};

#define GPU_SCENE(s, w, h)                                                                                             \
    GpuScene s(w, h, GetParam());                                                                                      \
    if (s.skipped) GTEST_SKIP() << "no OpenGL device here: " << s.reason

// A 4 x 4 texture of sixteen different opaque colours.
std::vector<uint32_t> Checker()
{
    std::vector<uint32_t> t(16);
    for (int i = 0; i < 16; ++i) {
        uint32_t r = (i & 3) * 85, g = (i >> 2) * 85, b = 255 - (i & 1) * 200;
        t[i] = r | (g << 8) | (b << 16) | 0xFF000000u;
    }
    return t;
}

GpuBlendDesc BlendOf(GpuBlend src, GpuBlend dst, GpuBlend srcAlpha, GpuBlend dstAlpha)
{
    GpuBlendDesc b;
    b.enable = true;
    b.srcColour = src;
    b.dstColour = dst;
    b.srcAlpha = srcAlpha;
    b.dstAlpha = dstAlpha;
    return b;
}

// point_quad: the 4 x 4 colour texture drawn point-sampled as a 12 x 12 quad at (2, 2) on dark grey; each texel 3 x 3.
TEST_P(GpuGolden, PointSampledQuad)
{
    GPU_SCENE(s, 16, 16);
    s.Clear(0xFF202020);
    s.dev->SetTexture(0, s.Texture(4, 4, Checker()));
    s.Sampler(GpuFilter::Point);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(2, 2, 14, 14));
    EXPECT_TRUE(MatchesGolden(s, "point_quad"));
}

// linear_quad: the same texture and quad sampled bilinearly with clamped edges, tinted by a half-green vertex colour.
TEST_P(GpuGolden, LinearSampledQuad)
{
    GPU_SCENE(s, 16, 16);
    s.Clear(0xFF202020);
    s.dev->SetTexture(0, s.Texture(4, 4, Checker()));
    s.Sampler(GpuFilter::Linear);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(2, 2, 14, 14, 0xFFFF80FF));
    EXPECT_TRUE(MatchesGolden(s, "linear_quad"));
}

// blend_modes: five 8 x 8 cells over a background of vertical stripes (half-transparent white,
// opaque red, opaque dark blue, transparent black); in each a quad whose colour runs from
// transparent orange (left) to opaque cyan (right) is drawn with, left to right: normal, add,
// subtract, max, and normal colour with the alpha kept as one-plus-inverse-source-alpha.
TEST_P(GpuGolden, BlendModes)
{
    GPU_SCENE(s, 40, 8);
    s.Clear(0);
    const uint32_t stripes[4] = {0x80FFFFFF, 0xFF0000FF, 0xFF800000, 0x00000000};
    for (int x = 0; x < 40; x += 2) {
        s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
               GpuScene::Rect(static_cast<float>(x), 0, static_cast<float>(x + 2), 8, stripes[(x / 2) % 4]));
    }
    const GpuBlendDesc modes[5] = {
        BlendOf(GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha),
        BlendOf(GpuBlend::SrcAlpha, GpuBlend::One, GpuBlend::SrcAlpha, GpuBlend::One),
        BlendOf(GpuBlend::Zero, GpuBlend::InvSrcColour, GpuBlend::Zero, GpuBlend::InvSrcAlpha),
        BlendOf(GpuBlend::SrcAlpha, GpuBlend::InvSrcColour, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha),
        BlendOf(GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlend::One, GpuBlend::InvSrcAlpha),
    };
    for (int m = 0; m < 5; ++m) {
        s.Blend(modes[m]);
        float x0 = m * 8.0f, x1 = x0 + 8.0f;
        const uint32_t from = 0x000080FF, to = 0xFFFFFF00;
        s.Draw(
            GpuTopology::TriangleList, GpuProgram::Colour,
            std::vector<Vert16>{
                {x0, 0, 0, from}, {x1, 0, 0, to}, {x0, 8, 0, from}, {x1, 0, 0, to}, {x1, 8, 0, to}, {x0, 8, 0, from}});
    }
    EXPECT_TRUE(MatchesGolden(s, "blend_modes"));
}

// alpha_test: a 16 x 1 texture whose alpha rises from 0 to 255 across, stretched over a 16 x 8
// quad on blue with normal blending; the alpha test (reference 0.5) drops the left half.
TEST_P(GpuGolden, AlphaTest)
{
    GPU_SCENE(s, 16, 8);
    s.Clear(0xFFFF0000);
    std::vector<uint32_t> ramp(16);
    for (int i = 0; i < 16; ++i)
        ramp[i] = 0x0000FFFFu | (static_cast<uint32_t>(i * 17) << 24);
    s.dev->SetTexture(0, s.Texture(16, 1, ramp));
    s.Sampler(GpuFilter::Point);
    s.Blend(BlendOf(GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha));
    GpuPixelConstants pc{};
    pc.alphaTestEnable = 1;
    pc.alphaReference = 0.5f;
    s.dev->SetConstants(GpuConstantSlot::PixelFog, &pc, sizeof pc);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 16, 8));
    EXPECT_TRUE(MatchesGolden(s, "alpha_test"));
    // The cut is exact: alpha 119 (texel 7) is dropped, 136 (texel 8) is drawn.
    std::vector<uint32_t> p = s.Pixels();
    EXPECT_EQ(p[7], 0xFFFF0000u);
    EXPECT_NE(p[8], 0xFFFF0000u);
}

// partial_clear: a 16 x 16 target cleared to blue; the rectangle (2,2)-(8,8) cleared to red by
// the device; then a viewport of (8,8) 6 x 6 cleared to green by a drawn quad over the whole
// clip space, as the renderer clears a part of a surface.
TEST_P(GpuGolden, PartialClear)
{
    GPU_SCENE(s, 16, 16);
    s.Clear(0xFFFF0000);
    const float red[4] = {1, 0, 0, 1};
    GpuRect rect{2, 2, 8, 8};
    s.dev->ClearRenderTarget(s.target, red, &rect);
    s.dev->SetViewport({8, 8, 6, 6, 0, 1});
    GpuMatrixConstants identity{};
    for (float* m : {identity.world, identity.worldView, identity.worldViewProjection})
        m[0] = m[5] = m[10] = m[15] = 1;
    s.dev->SetConstants(GpuConstantSlot::Matrices, &identity, sizeof identity);
    s.Draw(GpuTopology::TriangleStrip, GpuProgram::Colour,
           std::vector<Vert16>{
               {-1, -1, 0, 0xFF00FF00}, {-1, 1, 0, 0xFF00FF00}, {1, -1, 0, 0xFF00FF00}, {1, 1, 0, 0xFF00FF00}});
    EXPECT_TRUE(MatchesGolden(s, "partial_clear"));
}

// A target cleared whole and then drawn from shows its clear colour; one
// drawn into after its clear keeps the clear colour around what was drawn;
// a draw still waiting to be drawn sees its texture as it was when it was
// asked for, though the texture is cleared again before anything is drawn.
TEST(GpuPixels, ClearedTargetsAreDrawnFromAndInto)
{
    GpuScene s(4, 4);
    s.Clear(0xFF00FF00);
    GpuTextureDesc desc{2, 2, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget};
    GpuHandle source = s.dev->CreateTexture(desc);
    const float red[4] = {1, 0, 0, 1};
    s.dev->ClearRenderTarget(source, red);
    s.dev->SetTexture(0, source);
    s.Sampler(GpuFilter::Point);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 2, 4));
    const float blue[4] = {0, 0, 1, 1};
    s.dev->ClearRenderTarget(source, blue);
    const std::vector<uint32_t> pixels = s.Pixels();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[size_t(y * 4 + x)], x < 2 ? 0xFF0000FFu : 0xFF00FF00u) << x << "," << y;
}

// A whole-target clear is written only when something needs it: a first opaque
// rectangle over all of the target hides it, a depth clear waits for a draw that tests
// depth. Each first draw gives the same pixels whether the clear was written before it
// (a read-back writes it) or left pending, and so does a depth test after draws that
// did not test.
TEST(GpuPixels, PendingClearsGiveTheWrittenClearsPixels)
{
    const GpuBlendDesc alpha =
        BlendOf(GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha);
    struct Case
    {
        const char* name;
        bool blend;
        bool textured;
        float x0, y0, x1, y1;
        uint32_t colour;
        bool alphaTest;
    } cases[] = {
        {"opaque colour over all, blended", true, false, 0, 0, 8, 6, 0xFF3060C0, false},
        {"translucent colour over all", true, false, 0, 0, 8, 6, 0x803060C0, false},
        {"opaque colour past the edges", true, false, -3, -2, 11, 9, 0xFF3060C0, false},
        {"opaque colour a pixel short", true, false, 0, 0, 8, 5, 0xFF3060C0, false},
        {"opaque colour over all, blended behind an alpha test", true, false, 0, 0, 8, 6, 0xFF3060C0, true},
        {"opaque colour over all, unblended behind an alpha test", false, false, 0, 0, 8, 6, 0xFF3060C0, true},
        {"translucent colour over all, behind an alpha test it passes", true, false, 0, 0, 8, 6, 0x903060C0, true},
        {"texture over all, unblended", false, true, 0, 0, 8, 6, 0xFFFFFFFF, false},
        {"texture over all, alpha-tested", false, true, 0, 0, 8, 6, 0xFFFFFFFF, true},
        {"texture over all, blended", true, true, 0, 0, 8, 6, 0xFFFFFFFF, false},
    };
    std::vector<uint32_t> texels = Checker();
    texels[5] &= 0x00FFFFFFu;  // one clear texel
    for (const Case& c : cases) {
        std::vector<uint32_t> result[2];
        for (int written = 0; written < 2; ++written) {
            GpuScene s(8, 6);
            s.Blend(c.blend ? alpha : GpuBlendDesc{});
            s.dev->SetTexture(0, s.Texture(4, 4, texels));
            s.Sampler(GpuFilter::Point);
            GpuPixelConstants pixel{};
            pixel.alphaTestEnable = c.alphaTest ? 1 : 0;
            pixel.alphaReference = 0.5f;
            s.dev->SetConstants(GpuConstantSlot::PixelFog, &pixel, sizeof pixel);
            s.Clear(0xFF00FF00);
            if (written) s.Pixels();
            if (c.textured)
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(c.x0, c.y0, c.x1, c.y1));
            else
                s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(c.x0, c.y0, c.x1, c.y1, c.colour));
            result[written] = s.Pixels();
        }
        EXPECT_EQ(result[0], result[1]) << c.name;
        EXPECT_NE(result[0][0], 0xFF00FF00u) << c.name;
        EXPECT_EQ(result[0][47] == 0xFF00FF00u, std::string(c.name) == "opaque colour a pixel short") << c.name;
    }

    // Depth cleared to 0.5 and left pending through a draw that does not test it; the
    // next draw, at 0.25 (nearer) on the left and 0.75 on the right, is kept to the left.
    GpuScene s(4, 4);
    s.Clear(0xFF000000);
    GpuHandle depth = s.dev->CreateTexture({4, 4, 1, GpuFormat::D24S8, kGpuBindDepthStencil});
    s.dev->SetRenderTargets(&s.target, 1, depth);
    s.dev->ClearDepthStencil(depth, true, 0.25f, true, 0);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 4, 4, 0xFF0000FF));
    s.dev->Finish();
    s.dev->ClearDepthStencil(depth, true, 0.5f, false, 0);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 4, 4, 0xFF00FF00));
    s.dev->Finish();
    s.dev->SetDepthStencilState(s.dev->CreateDepthStencilState(GpuDepthStencilDesc{}), 0);
    const std::vector<Vert16> quad = {{0, 0, 0.25f, 0xFFFFFFFF}, {2, 0, 0.25f, 0xFFFFFFFF}, {0, 4, 0.25f, 0xFFFFFFFF},
            {2, 0, 0.25f, 0xFFFFFFFF}, {2, 4, 0.25f, 0xFFFFFFFF}, {0, 4, 0.25f, 0xFFFFFFFF},
            {2, 0, 0.75f, 0xFFFFFFFF}, {4, 0, 0.75f, 0xFFFFFFFF}, {2, 4, 0.75f, 0xFFFFFFFF},
            {4, 0, 0.75f, 0xFFFFFFFF}, {4, 4, 0.75f, 0xFFFFFFFF}, {2, 4, 0.75f, 0xFFFFFFFF}};
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, quad);
    const std::vector<uint32_t> pixels = s.Pixels();
    EXPECT_EQ(pixels[4], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[7], 0xFF00FF00u);
}

// Texels written over a pending clear: an update of all of the target (or more, cut to
// it) shows only what it wrote, one of part of it shows the clear around that part.
TEST(GpuPixels, UpdatesOverAPendingClearKeepTheClearElsewhere)
{
    const struct
    {
        const char* name;
        GpuRect region;
    } cases[] = {
        {"all of it", {0, 0, 4, 3}},
        {"past every edge", {-2, -1, 6, 5}},
        {"the middle", {1, 1, 3, 2}},
        {"all but the last column", {0, 0, 3, 3}},
    };
    const uint32_t blue = 0xFFFF0000;
    for (const auto& c : cases) {
        GpuScene s(4, 3);
        s.Clear(blue);
        const int32_t w = c.region.right - c.region.left, h = c.region.bottom - c.region.top;
        std::vector<uint32_t> texels(static_cast<size_t>(w * h));
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305u);
        ASSERT_TRUE(s.dev->UpdateTexture(s.target, 0, &c.region, texels.data(), static_cast<uint32_t>(w * 4)));
        const std::vector<uint32_t> pixels = s.Pixels();
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const bool inside =
                    x >= c.region.left && x < c.region.right && y >= c.region.top && y < c.region.bottom;
                const uint32_t want =
                    inside ? texels[static_cast<size_t>((y - c.region.top) * w + (x - c.region.left))] : blue;
                EXPECT_EQ(pixels[static_cast<size_t>(y * 4 + x)], want) << c.name << " at " << x << "," << y;
            }
    }
}

// A frame drawn into a target and copied unchanged onto the whole back buffer is
// presented without the copy (the two trade pixels): both still read as their own
// pixels afterwards, whether the frame target is drawn on again, read, copied, or
// cleared and drawn anew, and the back buffer keeps the frame until the next one.
TEST(GpuPixels, PresentedCopiesKeepBothTargetsPixels)
{
    GpuScene s(8, 6);
    ASSERT_TRUE(s.dev->CreateSwapChain(8, 6));
    GpuHandle back = s.dev->BackBuffer();
    s.Sampler(GpuFilter::Point);
    auto readBack = [&](GpuHandle t) {
        std::vector<uint32_t> out(48);
        EXPECT_TRUE(s.dev->ReadTexture(t, 0, {0, 0, 8, 6}, out.data(), 32));
        return out;
    };
    auto present = [&] {
        s.dev->SetRenderTargets(&back, 1, kGpuNone);
        s.dev->SetTexture(0, s.target);
        s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 8, 6));
        EXPECT_EQ(s.dev->Present(0), GpuResult::Ok);
        s.dev->SetTexture(0, kGpuNone);
        s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
    };
    const uint32_t red = 0xFF0000FF, blue = 0xFFFF0000, green = 0xFF00FF00, grey = 0xFF808080;
    auto expect = [](int right, uint32_t inside, uint32_t outside) {
        std::vector<uint32_t> out(48, outside);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < right; ++x)
                out[size_t(y * 8 + x)] = inside;
        return out;
    };

    s.Clear(red);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 2, 6, blue));
    present();
    EXPECT_EQ(readBack(back), expect(2, blue, red));
    // Drawn on again without a clear: the frame target still holds its frame.
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 4, 6, green));
    EXPECT_EQ(readBack(s.target), expect(4, green, red));
    EXPECT_EQ(readBack(back), expect(2, blue, red));

    present();
    EXPECT_EQ(readBack(back), expect(4, green, red));
    // Cleared whole and drawn anew: the new frame.
    s.Clear(grey);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 1, 6, blue));
    EXPECT_EQ(readBack(back), expect(4, green, red));
    present();
    EXPECT_EQ(readBack(back), expect(1, blue, grey));

    // Copied from before anything else: the frame target's pixels.
    present();
    GpuHandle copy = s.dev->CreateTexture({8, 6, 1, GpuFormat::RGBA8, kGpuBindShaderResource});
    ASSERT_TRUE(s.dev->CopyTexture(copy, 0, 0, s.target, nullptr));
    EXPECT_EQ(readBack(copy), expect(1, blue, grey));
    // The back buffer cleared in part, then presented as it is.
    const float black[4] = {0, 0, 0, 1};
    GpuRect left{0, 0, 1, 6};
    s.dev->ClearRenderTarget(back, black, &left);
    EXPECT_EQ(readBack(s.target), expect(1, blue, grey));
    EXPECT_EQ(readBack(back), expect(1, 0xFF000000u, grey));

    // A chain: a surface copied whole onto the frame target, which is then presented.
    // All three show the surface's picture, and the surface drawn on again keeps it.
    GpuHandle surface = s.dev->CreateTexture({8, 6, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget});
    const float greenClear[4] = {0, 1, 0, 1};
    s.dev->SetRenderTargets(&surface, 1, kGpuNone);
    s.dev->ClearRenderTarget(surface, greenClear);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 3, 6, blue));
    s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
    s.Clear(grey);
    s.dev->SetTexture(0, surface);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 8, 6));
    present();
    EXPECT_EQ(readBack(back), expect(3, blue, green));
    s.dev->SetRenderTargets(&surface, 1, kGpuNone);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 5, 6, red));
    EXPECT_EQ(readBack(surface), expect(5, red, green));
    EXPECT_EQ(readBack(s.target), expect(3, blue, green));
    EXPECT_EQ(readBack(back), expect(3, blue, green));
}

// lines_points: on black, white lines: horizontal (1.5,1.5)-(9.5,1.5), vertical (1.5,3)-(1.5,11),
// a diagonal (3,3)-(11,11), a shallow one drawn right to left (15,4)-(4,7), a steep one
// (14,8)-(12,15), and a yellow three-segment strip (5,13)-(9,13)-(9,9)-(13,9.5); red points at
// (13.5,1.5), (15,1) and (14.25,2.75).
TEST_P(GpuGolden, LinesAndPoints)
{
    GPU_SCENE(s, 16, 16);
    s.Clear(0xFF000000);
    const uint32_t w = 0xFFFFFFFF, y = 0xFF00FFFF, r = 0xFF0000FF;
    s.Draw(GpuTopology::LineList, GpuProgram::Colour,
           std::vector<Vert16>{{1.5f, 1.5f, 0, w},
                               {9.5f, 1.5f, 0, w},
                               {1.5f, 3, 0, w},
                               {1.5f, 11, 0, w},
                               {3, 3, 0, w},
                               {11, 11, 0, w},
                               {15, 4, 0, w},
                               {4, 7, 0, w},
                               {14, 8, 0, w},
                               {12, 15, 0, w}});
    s.Draw(GpuTopology::LineStrip, GpuProgram::Colour,
           std::vector<Vert16>{{5, 13, 0, y}, {9, 13, 0, y}, {9, 9, 0, y}, {13, 9.5f, 0, y}});
    s.Draw(GpuTopology::PointList, GpuProgram::Colour,
           std::vector<Vert16>{{13.5f, 1.5f, 0, r}, {15, 1, 0, r}, {14.25f, 2.75f, 0, r}});
    EXPECT_TRUE(MatchesGolden(s, "lines_points"));
}

// The pixel rules by coordinates: which pixels a line or a point lights.
TEST(GpuPixels, LineAndPointRules)
{
    struct Case
    {
        const char* what;
        GpuTopology topology;
        std::vector<Vert16> verts;
        std::set<std::pair<int, int>> lit;
    } cases[] = {
        // The last pixel of a segment is left to the next one.
        {"horizontal through centres",
         GpuTopology::LineList,
         {{0.5f, 0.5f, 0, 0}, {4.5f, 0.5f, 0, 0}},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"the same drawn backwards",
         GpuTopology::LineList,
         {{4.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}},
         {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
        {"on a row boundary: the row below",
         GpuTopology::LineList,
         {{0, 1, 0, 0}, {3, 1, 0, 0}},
         {{0, 1}, {1, 1}, {2, 1}}},
        {"vertical", GpuTopology::LineList, {{2.5f, 0, 0, 0}, {2.5f, 3, 0, 0}}, {{2, 0}, {2, 1}, {2, 2}}},
        {"diagonal", GpuTopology::LineList, {{0, 0, 0, 0}, {3, 3, 0, 0}}, {{0, 0}, {1, 1}, {2, 2}}},
        {"shorter than a pixel, inside one diamond",
         GpuTopology::LineList,
         {{1.4f, 1.5f, 0, 0}, {1.6f, 1.5f, 0, 0}},
         {}},
        {"starting inside a diamond and leaving it",
         GpuTopology::LineList,
         {{1.6f, 1.5f, 0, 0}, {3.0f, 1.5f, 0, 0}},
         {{1, 1}, {2, 1}}},
        {"strip joins light each pixel once",
         GpuTopology::LineStrip,
         {{0.5f, 0.5f, 0, 0}, {2.5f, 0.5f, 0, 0}, {2.5f, 2.5f, 0, 0}},
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
        {"point on a centre", GpuTopology::PointList, {{1.5f, 2.5f, 0, 0}}, {{1, 2}}},
        {"point on a corner takes the pixel up and left", GpuTopology::PointList, {{2, 2, 0, 0}}, {{1, 1}}},
        {"point off a centre", GpuTopology::PointList, {{2.9f, 0.1f, 0, 0}}, {{2, 0}}},
    };
    for (auto& c : cases) {
        GpuScene s(6, 4);
        s.Clear(0);
        for (auto& v : c.verts)
            v.colour = 0xFFFFFFFF;
        s.Draw(c.topology, GpuProgram::Colour, c.verts);
        std::set<std::pair<int, int>> lit;
        std::vector<uint32_t> p = s.Pixels();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                if (p[y * 6 + x] != 0) lit.insert({x, y});
        EXPECT_EQ(lit, c.lit) << c.what;
    }
}

// top_left: two triangles sharing a diagonal, and a fan of four around a centre at a
// fractional position, each drawn with add blending of (100,100,100): a pixel lit twice
// would show 200, a missed one black.
TEST_P(GpuGolden, TopLeftRuleSharesEdgesExactly)
{
    GPU_SCENE(s, 16, 16);
    s.Clear(0xFF000000);
    s.Blend(BlendOf(GpuBlend::One, GpuBlend::One, GpuBlend::One, GpuBlend::Zero));
    const uint32_t c = 0xFF646464;
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
           std::vector<Vert16>{{1, 1, 0, c}, {7, 1, 0, c}, {1, 7, 0, c}, {7, 1, 0, c}, {7, 7, 0, c}, {1, 7, 0, c}});
    const float cx = 11.3f, cy = 11.7f;
    const float ring[5][2] = {{8.5f, 8}, {15, 9.25f}, {14.5f, 15}, {8, 14.5f}, {8.5f, 8}};
    std::vector<Vert16> fan;
    for (int i = 0; i < 4; ++i) {
        fan.push_back({cx, cy, 0, c});
        fan.push_back({ring[i][0], ring[i][1], 0, c});
        fan.push_back({ring[i + 1][0], ring[i + 1][1], 0, c});
    }
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, fan);
    EXPECT_TRUE(MatchesGolden(s, "top_left"));
    std::vector<uint32_t> p = s.Pixels();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint32_t v = p[y * 16 + x] & 0xFF;
            EXPECT_TRUE(v == 0 || v == 100) << x << "," << y << " is " << v;
            // The square covers exactly the pixels whose centres lie in [1, 7).
            if (x < 8 && y < 8) {
                EXPECT_EQ(v == 100, x >= 1 && x < 7 && y >= 1 && y < 7) << x << "," << y;
            }
        }
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Devices, GpuGolden, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Software"; });
