// The 3D pipelines (perspective, lights, fog, depth) and the depth, stencil and
// scissor tests, on the software device and on the OpenGL device (the golden
// within the tolerance that GpuPixelsTest.cpp explains).
#include "GpuScene.h"
#include "support/Golden.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace host;

namespace {

constexpr int kHardwareTolerance = 3;
// Point-sampled texels under perspective: where a pixel centre falls almost on a
// texel edge, the texel taken depends on how precisely each device interpolates
// the texture coordinates over w. Looked at side by side the floors are the same,
// with a dozen pixels along checker edges taking the neighbouring texel.
constexpr size_t kHardwareEdgeTexels = 16;

class Gpu3D : public ::testing::TestWithParam<bool>
{
};

#define GPU_SCENE(s, w, h)                                                                                             \
    GpuScene s(w, h, GetParam());                                                                                      \
    if (s.skipped) GTEST_SKIP() << "no OpenGL device here: " << s.reason

void Identity(float* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A left-handed perspective projection (depth 0 at the near plane), row vectors.
void Perspective(float* m, float fovY, float aspect, float zn, float zf)
{
    float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect, q = zf / (zf - zn);
    for (int i = 0; i < 16; ++i)
        m[i] = 0;
    m[0] = xs;
    m[5] = ys;
    m[10] = q;
    m[11] = 1;
    m[14] = -q * zn;
}

// lit_fog_3d: a 32 x 32 view of a checkered floor (y = -1, z 2 to 12) seen in perspective,
// lit from above by a half-white directional light over an ambient of 0.3, fading into grey
// fog from z 4 to 12, crossed at z 6 by an upright red wall that the depth test cuts at the floor.
TEST_P(Gpu3D, LitFoggedFloorInPerspective)
{
    GPU_SCENE(s, 32, 32);
    s.Clear(0xFF808080);
    GpuHandle depth = s.dev->CreateTexture({32, 32, 1, GpuFormat::D24S8, kGpuBindDepthStencil});
    s.dev->SetRenderTargets(&s.target, 1, depth);
    s.dev->ClearDepthStencil(depth, true, 1.0f, true, 0);
    GpuDepthStencilDesc ds;
    ds.depthFunc = GpuCompare::LessEqual;
    s.dev->SetDepthStencilState(s.dev->CreateDepthStencilState(ds), 0);

    GpuMatrixConstants m{};
    Identity(m.world);
    Identity(m.worldView);
    Perspective(m.worldViewProjection, 1.2f, 1.0f, 0.5f, 50.0f);
    s.dev->SetConstants(GpuConstantSlot::Matrices, &m, sizeof m);
    GpuSwitchConstants sw{1, 1, 4.0f, 1.0f / 8.0f};
    s.dev->SetConstants(GpuConstantSlot::Switches, &sw, sizeof sw);
    GpuLightConstants lights{};
    lights.ambient[0] = lights.ambient[1] = lights.ambient[2] = 0.3f;
    lights.ambient[3] = 1;
    for (GpuLightRecord& r : lights.directional)
        r = {0, 1, 0, 1, 0, 0, 0, 0};
    for (GpuLightRecord& r : lights.point)
        r = {0, 1, 0, 1, 0, 0, 0, 0};
    lights.directional[0] = {0, -1, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
    s.dev->SetConstants(GpuConstantSlot::Lights, &lights, sizeof lights);
    GpuPixelConstants pc{1, 0.5f, 0.5f, 0.5f, 0, 0, {0, 0}};
    s.dev->SetConstants(GpuConstantSlot::PixelFog, &pc, sizeof pc);

    std::vector<uint32_t> checker(4 * 4);
    for (int i = 0; i < 16; ++i)
        checker[i] = ((i + i / 4) % 2) ? 0xFFFFFFFF : 0xFF303030;
    s.dev->SetTexture(0, s.Texture(4, 4, checker));
    s.Sampler(GpuFilter::Point, GpuAddress::Wrap);
    const uint32_t w = 0xFFFFFFFF;
    s.Draw(GpuTopology::TriangleStrip, GpuProgram::Lit3D,
           std::vector<Vert36>{{-3, -1, 2, 0, 1, 0, w, 0, 0},
                               {3, -1, 2, 0, 1, 0, w, 3, 0},
                               {-3, -1, 12, 0, 1, 0, w, 0, 5},
                               {3, -1, 12, 0, 1, 0, w, 3, 5}});
    const uint32_t red = 0xFF2020E0;
    s.Draw(GpuTopology::TriangleStrip, GpuProgram::Lit3D,
           std::vector<Vert36>{{-1, 1, 6, 0, 0, -1, red, 0, 0},
                               {1, 1, 6, 0, 0, -1, red, 1, 0},
                               {-1, -2, 6, 0, 0, -1, red, 0, 1},
                               {1, -2, 6, 0, 0, -1, red, 1, 1}});
    std::vector<uint32_t> pixels = s.Pixels();
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Gpu/golden/lit_fog_3d.png", VELOCARA_BINARY_DIR, pixels.data(),
                             32, 32, s.hardware ? kHardwareTolerance : 0, s.hardware ? kHardwareEdgeTexels : 0));
}

// A quad at depth 0.5 over a depth buffer cleared to 0.5, for every comparison.
TEST_P(Gpu3D, DepthComparisons)
{
    struct Case
    {
        GpuCompare func;
        bool drawn;
    } cases[] = {{GpuCompare::Never, false},       {GpuCompare::Less, false},    {GpuCompare::Equal, true},
                 {GpuCompare::LessEqual, true},    {GpuCompare::Greater, false}, {GpuCompare::NotEqual, false},
                 {GpuCompare::GreaterEqual, true}, {GpuCompare::Always, true}};
    for (const Case& c : cases) {
        GPU_SCENE(s, 4, 4);
        s.Clear(0);
        GpuHandle depth = s.dev->CreateTexture({4, 4, 1, GpuFormat::D24S8, kGpuBindDepthStencil});
        s.dev->SetRenderTargets(&s.target, 1, depth);
        s.dev->ClearDepthStencil(depth, true, 0.5f, false, 0);
        GpuDepthStencilDesc ds;
        ds.depthFunc = c.func;
        s.dev->SetDepthStencilState(s.dev->CreateDepthStencilState(ds), 0);
        std::vector<Vert16> quad = GpuScene::Rect(0, 0, 4, 4, 0xFFFFFFFF);
        for (Vert16& v : quad)
            v.z = 0.5f;
        s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, quad);
        EXPECT_EQ(s.Pixels()[5] != 0, c.drawn) << "comparison " << static_cast<int>(c.func);
    }
}

// The stencil marks where a first shape was drawn (replace with 7); a second shape is kept to
// those pixels (equal to 7) and to the scissor rectangle; depth writes are off throughout.
TEST_P(Gpu3D, StencilAndScissorKeepDrawingInside)
{
    GPU_SCENE(s, 8, 1);
    s.Clear(0);
    GpuHandle depth = s.dev->CreateTexture({8, 1, 1, GpuFormat::D24S8, kGpuBindDepthStencil});
    s.dev->SetRenderTargets(&s.target, 1, depth);
    s.dev->ClearDepthStencil(depth, true, 1.0f, true, 0);
    GpuDepthStencilDesc mark;
    mark.depthWrite = false;
    mark.stencilEnable = true;
    mark.stencilPass = GpuStencilOp::Replace;
    s.dev->SetDepthStencilState(s.dev->CreateDepthStencilState(mark), 7);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 5, 1, 0xFF0000FF));
    GpuDepthStencilDesc keep = mark;
    keep.stencilFunc = GpuCompare::Equal;
    keep.stencilPass = GpuStencilOp::IncrSat;
    s.dev->SetDepthStencilState(s.dev->CreateDepthStencilState(keep), 7);
    GpuRasterizerDesc raster;
    raster.cull = GpuCull::None;
    raster.scissorEnable = true;
    s.dev->SetRasterizerState(s.dev->CreateRasterizerState(raster));
    s.dev->SetScissor({1, 0, 8, 1});
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 8, 1, 0xFF00FF00));
    EXPECT_EQ(s.Pixels(), (std::vector<uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0, 0, 0}));
}

// Culling follows the winding on screen: clockwise is the front face.
TEST_P(Gpu3D, CullModes)
{
    struct Case
    {
        GpuCull cull;
        bool frontCounterClockwise;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{GpuCull::None, false, true, true},
                 {GpuCull::Back, false, true, false},
                 {GpuCull::Front, false, false, true},
                 {GpuCull::Back, true, false, true}};
    for (const Case& c : cases) {
        GPU_SCENE(s, 4, 4);
        GpuRasterizerDesc raster;
        raster.cull = c.cull;
        raster.frontCounterClockwise = c.frontCounterClockwise;
        s.dev->SetRasterizerState(s.dev->CreateRasterizerState(raster));
        const uint32_t w = 0xFFFFFFFF;
        for (bool clockwise : {true, false}) {
            s.Clear(0);
            std::vector<Vert16> tri = {{0, 0, 0, w}, {4, 0, 0, w}, {0, 4, 0, w}};  // clockwise with y down
            if (!clockwise) std::swap(tri[1], tri[2]);
            s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, tri);
            EXPECT_EQ(s.Pixels()[0] != 0, clockwise ? c.clockwiseDrawn : c.counterDrawn)
                << "cull " << static_cast<int>(c.cull) << (clockwise ? " clockwise" : " counter-clockwise");
        }
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Devices, Gpu3D, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Software"; });
