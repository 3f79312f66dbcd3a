// The fast 2D span routines against the general path: many random sprites and
// shapes drawn both ways must give the same pixels, bit for bit.
#include "GpuScene.h"

#include "host/gpu/GpuShade.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>

using namespace host;

namespace {

struct Rng
{
    uint32_t s = 2463534242u;
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() % 10001) / 10000.0f; }
};

// Draws one scene of the given kind; the same seed gives the same scene.
std::vector<uint32_t> Scene(int kind, bool fast, bool wide = true)
{
    GpuShade_EnableFastPaths(fast);
    GpuShade_EnableWideSpans(wide);
    GpuQueue_SetThreadPixels(0);  // drawn in bands, whose edges cut the shapes
    GpuScene s(97, 75);           // odd sizes: spans end at every offset of a four-pixel group
    s.Clear(0x80402010);
    Rng rng;
    std::vector<uint32_t> texels(8 * 4);
    for (uint32_t& t : texels)
        t = rng.Next();
    texels[0] = 0;            // transparent
    texels[1] |= 0xFF000000;  // opaque
    s.dev->SetTexture(0, s.Texture(8, 4, texels));
    s.Sampler(kind % 2 == 0 ? GpuFilter::Point : GpuFilter::Linear,
              kind / 2 % 2 == 0 ? GpuAddress::Clamp : GpuAddress::Wrap);
    GpuBlendDesc blend;
    blend.enable = kind >= 8 || kind / 4 % 2 == 0;
    blend.srcColour = blend.srcAlpha = GpuBlend::SrcAlpha;
    blend.dstColour = blend.dstAlpha = GpuBlend::InvSrcAlpha;
    s.Blend(blend);
    // Kinds 8 on: blended behind an alpha test, at 0 and at a reference that drops
    // some of the texels and of the tinted colour's pixels.
    GpuPixelConstants pixel{};
    pixel.alphaTestEnable = kind >= 8;
    pixel.alphaReference = kind >= 12 ? 0.0f : 0.3f;
    s.dev->SetConstants(GpuConstantSlot::PixelFog, &pixel, sizeof pixel);
    const uint32_t colours[3] = {0xFFFFFFFF, 0x80FF8040, 0xFFFFFFFF};
    for (int i = 0; i < 60; ++i) {
        float x = rng.Range(-10, 100), y = rng.Range(-10, 80);
        float w = rng.Range(0.5f, 40), h = rng.Range(0.5f, 30);
        float u0 = rng.Range(-1, 1), v0 = rng.Range(-1, 1), du = rng.Range(-2, 3), dv = rng.Range(-2, 3);
        uint32_t colour = colours[i % 3];
        if (i % 5 == 0) {
            // Rotated and sheared quads too.
            float a = rng.Range(0, 6.28f);
            float c = std::cos(a), sn = std::sin(a);
            auto at = [&](float px, float py) { return std::pair{x + px * c - py * sn, y + px * sn + py * c}; };
            auto [x0, y0] = at(0, 0);
            auto [x1, y1] = at(w, 0);
            auto [x2, y2] = at(0, h);
            auto [x3, y3] = at(w, h);
            const Vert24 tl{u0, v0, colour, x0, y0, 0}, tr{u0 + du, v0, colour, x1, y1, 0},
                bl{u0, v0 + dv, colour, x2, y2, 0}, br{u0 + du, v0 + dv, colour, x3, y3, 0};
            // As a strip, and as a list in the order sprites are drawn in (each quad's
            // shared corners repeated).
            if (i / 5 % 2 == 0)
                s.Draw(GpuTopology::TriangleStrip, GpuProgram::Textured, std::vector<Vert24>{tl, tr, bl, br});
            else
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, std::vector<Vert24>{tl, tr, br, br, bl, tl});
        } else if (i % 7 == 0) {
            s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(x, y, x + w, y + h, 0x90A0B0C0));
        } else {
            s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
                   GpuScene::Quad(x, y, x + w, y + h, colour, u0, v0, u0 + du, v0 + dv));
        }
    }
    // Sprites at their own size on whole pixels, whose rows read their texel rows
    // straight; a band of transparent columns in each.
    std::vector<uint32_t> sprite(32 * 16);
    for (size_t i = 0; i < sprite.size(); ++i)
        sprite[i] = i % 32 < 9 ? rng.Next() & 0x00FFFFFF : rng.Next();
    s.dev->SetTexture(0, s.Texture(32, 16, sprite));
    for (int i = 0; i < 12; ++i) {
        float x = static_cast<float>(static_cast<int>(rng.Next() % 120) - 20);
        float y = static_cast<float>(static_cast<int>(rng.Next() % 90) - 10);
        s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
               GpuScene::Quad(x, y, x + 32, y + 16, colours[i % 3], 0, 0, 1, 1));
    }
    std::vector<uint32_t> pixels = s.Pixels();
    pixel.alphaTestEnable = 0;
    s.dev->SetConstants(GpuConstantSlot::PixelFog, &pixel, sizeof pixel);
    GpuShade_EnableFastPaths(true);
    GpuShade_EnableWideSpans(true);
    GpuQueue_SetThreadPixels(kGpuThreadPixels);
    return pixels;
}

TEST(GpuPaths, FastSpansGiveTheGeneralPathsPixels)
{
    // Kinds: point or linear, clamped or wrapped, blended or not; then blended behind
    // an alpha test. The fast spans four pixels at a time, and eight where they can.
    for (int kind = 0; kind < 16; ++kind) {
        std::vector<uint32_t> general = Scene(kind, false);
        for (bool wide : {false, true}) {
            uint64_t before = GpuShade_FastTriangles();
            std::vector<uint32_t> fast = Scene(kind, true, wide);
            EXPECT_GT(GpuShade_FastTriangles() - before, 60u) << "scene kind " << kind << " did not take the fast spans";
            size_t differing = 0;
            for (size_t i = 0; i < general.size(); ++i)
                differing += general[i] != fast[i];
            EXPECT_EQ(differing, 0u) << "scene kind " << kind << (wide ? ", eight pixels at a time" : "");
        }
    }
}

// Sprites at their own size, 1 to 17 pixels wide, from starts at every offset of an
// eight-pixel group and against the target's right edge, over a target of varied
// pixels. Their texture's rows are of one alpha each (0, 255, 1, 254, the alpha test's
// reference and the one above it, a half), then of those alphas mixed.
struct SpriteRowsCase
{
    const char* name;
    bool blend;
    float reference;  // below 0: no alpha test
    uint32_t tint;
};

std::vector<uint32_t> SpriteRows(const SpriteRowsCase& c, bool fast, bool wide)
{
    GpuShade_EnableFastPaths(fast);
    GpuShade_EnableWideSpans(wide);
    constexpr int kWidth = 83, kHeight = 48;
    GpuScene s(kWidth, kHeight);
    Rng rng;
    std::vector<uint32_t> under(kWidth * kHeight);
    for (uint32_t& p : under)
        p = rng.Next();
    s.Sampler(GpuFilter::Point);
    s.Blend(GpuBlendDesc{});
    s.dev->SetTexture(0, s.Texture(kWidth, kHeight, under));
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, kWidth, kHeight));
    GpuBlendDesc blend;
    blend.enable = c.blend;
    blend.srcColour = blend.srcAlpha = GpuBlend::SrcAlpha;
    blend.dstColour = blend.dstAlpha = GpuBlend::InvSrcAlpha;
    s.Blend(blend);
    GpuPixelConstants pixel{};
    pixel.alphaTestEnable = c.reference >= 0;
    pixel.alphaReference = c.reference;
    s.dev->SetConstants(GpuConstantSlot::PixelFog, &pixel, sizeof pixel);
    const uint32_t ref = c.reference >= 0 ? static_cast<uint32_t>(std::floor(c.reference * 255.0f)) : 100;
    const uint32_t alphas[7] = {0, 255, 1, 254, ref, std::min(ref + 1, 255u), 128};
    constexpr int kRows = 10;
    for (int w = 1; w <= 17; ++w) {
        std::vector<uint32_t> texels(static_cast<size_t>(w) * kRows);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < w; ++x)
                texels[static_cast<size_t>(y * w + x)] =
                    (rng.Next() & 0x00FFFFFF) | alphas[y < 7 ? y : rng.Next() % 7] << 24;
        s.dev->SetTexture(0, s.Texture(w, kRows, texels));
        for (int start = 0; start < 11; ++start) {
            // Starts 0 .. 8 within a group, then flush with the right edge and cut by it.
            const int x = start < 9 ? (w * 8 + start) % 64 / 8 * 8 + start : kWidth - w + (start - 9) * (w / 2 + 1);
            const int y = (w * 7 + start * 3) % (kHeight - kRows);
            s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
                   GpuScene::Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                                  static_cast<float>(y + kRows), c.tint));
        }
    }
    std::vector<uint32_t> pixels = s.Pixels();
    pixel.alphaTestEnable = 0;
    s.dev->SetConstants(GpuConstantSlot::PixelFog, &pixel, sizeof pixel);
    GpuShade_EnableFastPaths(true);
    GpuShade_EnableWideSpans(true);
    return pixels;
}

TEST(GpuPaths, FastSpriteRowsGiveTheGeneralPathsPixels)
{
    const SpriteRowsCase cases[] = {
        {"alpha blend", true, -1.0f, 0xFFFFFFFF},
        {"alpha blend, tinted", true, -1.0f, 0x80FF8040},
        {"alpha blend, opaque tint", true, -1.0f, 0xFF40C0E0},
        {"alpha test at 0", true, 0.0f, 0xFFFFFFFF},
        {"alpha test at 0.3", true, 0.3f, 0xFFFFFFFF},
        {"alpha test at 0.3, tinted", true, 0.3f, 0x80FF8040},
        {"alpha test at 0.3, opaque tint", true, 0.3f, 0xFF40C0E0},
        {"alpha test at 254", true, 254.0f / 255.0f, 0xFFFFFFFF},
        {"alpha test at 1, tinted", true, 1.0f / 255.0f, 0xC0FFFFFF},
        {"unblended", false, -1.0f, 0xFFFFFFFF},
        {"unblended, tinted", false, -1.0f, 0x80FF8040},
    };
    for (const SpriteRowsCase& c : cases) {
        const std::vector<uint32_t> general = SpriteRows(c, false, false);
        for (bool wide : {false, true}) {
            uint64_t before = GpuShade_FastTriangles();
            const std::vector<uint32_t> fast = SpriteRows(c, true, wide);
            EXPECT_GT(GpuShade_FastTriangles() - before, 180u) << c.name << " did not take the fast spans";
            size_t differing = 0;
            for (size_t i = 0; i < general.size(); ++i)
                differing += general[i] != fast[i];
            EXPECT_EQ(differing, 0u) << c.name << (wide ? ", eight pixels at a time" : ", four pixels at a time");
        }
    }
}

// A texture drawn over the whole of a target of its size as the only draw: where every
// pixel reads its own texel the device trades pixels instead of copying, and any other
// mapping (mirrored, flipped, moved by a texel or by just over half of one) must still be
// drawn. The fast paths, which may trade, give the general path's pixels. Odd sizes
// leave part of a four-column group past each edge.
TEST(GpuPaths, WholeTargetCopiesGiveTheGeneralPathsPixels)
{
    constexpr int kWidth = 7, kHeight = 5;
    const float du = 1.0f / kWidth, dv = 1.0f / kHeight;
    const struct
    {
        const char* name;
        float u0, v0, u1, v1;
    } cases[] = {
        {"one to one", 0, 0, 1, 1},
        {"mirrored", 1, 0, 0, 1},
        {"flipped", 0, 1, 1, 0},
        {"a texel to the right", du, 0, 1 + du, 1},
        {"a texel down", 0, dv, 1, 1 + dv},
        {"under half a texel to the right", 0.45f * du, 0, 1 + 0.45f * du, 1},
        {"over half a texel to the right", 0.55f * du, 0, 1 + 0.55f * du, 1},
        {"over half a texel up", 0, -0.55f * dv, 1, 1 - 0.55f * dv},
    };
    Rng rng;
    std::vector<uint32_t> texels(kWidth * kHeight);
    for (uint32_t& t : texels)
        t = rng.Next() | 0xFF000000u;
    for (const auto& c : cases) {
        std::vector<uint32_t> pixels[2];
        for (bool fast : {false, true}) {
            GpuShade_EnableFastPaths(fast);
            GpuScene s(kWidth, kHeight);
            s.Clear(0xFF000000);
            s.Sampler(GpuFilter::Point);
            s.Blend(GpuBlendDesc{});
            const GpuHandle source = s.Texture(kWidth, kHeight, texels);
            s.Pixels();
            s.dev->SetTexture(0, source);
            s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
                   GpuScene::Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF, c.u0, c.v0, c.u1, c.v1));
            pixels[fast] = s.Pixels();
        }
        GpuShade_EnableFastPaths(true);
        EXPECT_EQ(pixels[0], pixels[1]) << c.name;
        EXPECT_EQ(pixels[1] == texels, std::string(c.name) == "one to one" ||
                                           std::string(c.name) == "under half a texel to the right")
            << c.name;
    }
}

// Axis-aligned quads in every form the rectangle path takes (either diagonal, either
// winding, lists and strips, the batch's six vertices with or without a triangle
// before, fractional and sub-pixel sizes, sprites at their own size cut by the
// target's edges and a scissor, culling, colour and textured, blended or not), drawn
// as rectangles and as triangles.
std::vector<uint32_t> QuadScene(bool rects, int threads)
{
    GpuRaster_EnableRects(rects);
    GpuQueue_SetMaxThreads(threads);
    GpuQueue_SetThreadPixels(0);
    GpuScene s(101, 77);
    s.Clear(0x80402010);
    Rng rng;
    std::vector<uint32_t> sprite(32 * 16);
    for (size_t i = 0; i < sprite.size(); ++i)
        sprite[i] = i % 32 < 5 ? rng.Next() & 0x00FFFFFF : rng.Next();
    s.dev->SetTexture(0, s.Texture(32, 16, sprite));
    const uint32_t colours[3] = {0xFFFFFFFF, 0x80FF8040, 0xFFFFFFFF};
    for (int pass = 0; pass < 8; ++pass) {
        s.Sampler(pass % 2 == 0 ? GpuFilter::Point : GpuFilter::Linear,
                  pass / 2 % 2 ? GpuAddress::Wrap : GpuAddress::Clamp);
        GpuBlendDesc blend;
        blend.enable = pass != 3;
        blend.srcColour = blend.srcAlpha = GpuBlend::SrcAlpha;
        blend.dstColour = blend.dstAlpha = GpuBlend::InvSrcAlpha;
        s.Blend(blend);
        GpuRasterizerDesc raster;
        raster.cull = pass == 5 ? GpuCull::Back : GpuCull::None;
        raster.scissorEnable = pass == 6;
        s.dev->SetRasterizerState(s.dev->CreateRasterizerState(raster));
        s.dev->SetScissor({7, 5, 90, 61});
        for (int i = 0; i < 40; ++i) {
            const bool whole = i % 2 == 0;
            float x0 = whole ? static_cast<float>(static_cast<int>(rng.Next() % 130) - 20) : rng.Range(-10, 100);
            float y0 = whole ? static_cast<float>(static_cast<int>(rng.Next() % 100) - 20) : rng.Range(-10, 80);
            float w = whole ? 32.0f : rng.Range(0.2f, 40), h = whole ? 16.0f : rng.Range(0.2f, 30);
            float x1 = x0 + w, y1 = y0 + h;
            float u0 = whole ? 0 : rng.Range(-1, 1), v0 = whole ? 0 : rng.Range(-1, 1);
            float u1 = whole ? 1 : u0 + rng.Range(-2, 3), v1 = whole ? 1 : v0 + rng.Range(-2, 3);
            uint32_t c = colours[i % 3];
            Vert24 tl{u0, v0, c, x0, y0, 0}, tr{u1, v0, c, x1, y0, 0}, bl{u0, v1, c, x0, y1, 0},
                br{u1, v1, c, x1, y1, 0};
            switch (i % 7) {
            case 0:  // the sprite form
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, std::vector<Vert24>{tl, tr, bl, tr, br, bl});
                break;
            case 1:  // the other diagonal
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, std::vector<Vert24>{tl, tr, br, tl, br, bl});
                break;
            case 2:  // counter-clockwise
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, std::vector<Vert24>{tl, bl, tr, tr, bl, br});
                break;
            case 3:
                s.Draw(GpuTopology::TriangleStrip, GpuProgram::Textured, std::vector<Vert24>{tl, tr, bl, br});
                break;
            case 5:  // the batch's form, whose halves share two corners byte for byte, either winding
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
                       i % 2 ? std::vector<Vert24>{tl, tr, br, br, bl, tl}
                             : std::vector<Vert24>{tl, bl, br, br, tr, tl});
                break;
            case 6:  // the same after a lone triangle, which its first half is tried with
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
                       std::vector<Vert24>{tl, tr, bl, tl, tr, br, br, bl, tl});
                break;
            default:
                s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
                       GpuScene::Rect(x0, y0, x1, y1, 0x90A0B0C0 + static_cast<uint32_t>(i)));
                break;
            }
        }
    }
    std::vector<uint32_t> pixels = s.Pixels();
    GpuRaster_EnableRects(true);
    GpuQueue_SetMaxThreads(4);
    GpuQueue_SetThreadPixels(kGpuThreadPixels);
    return pixels;
}

TEST(GpuPaths, RectanglesGiveTheTrianglesPixels)
{
    const std::vector<uint32_t> triangles = QuadScene(false, 1);
    for (int threads : {1, 4}) {
        uint64_t before = GpuRaster_Rects();
        std::vector<uint32_t> rects = QuadScene(true, threads);
        EXPECT_GT(GpuRaster_Rects() - before, 250u) << "the quads were not drawn as rectangles";
        size_t differing = 0;
        for (size_t i = 0; i < triangles.size(); ++i)
            differing += triangles[i] != rects[i];
        EXPECT_EQ(differing, 0u) << threads << " threads";
    }
}

// Many draws queued before one run, of every kind of primitive (turned quads whose
// halves are drawn as a pair or alone, strips, solid and wireframe triangles, lines and
// points, near and across the bands' edges, some under a scissor), blended so that a
// pixel drawn twice or by the wrong band's turn shows. Drawn on one thread and in bands.
std::vector<uint32_t> MixedScene(int threads)
{
    GpuQueue_SetMaxThreads(threads);
    GpuQueue_SetThreadPixels(0);
    GpuScene s(83, 71);
    s.Clear(0xFF203040);
    s.BlendSourceAlpha();
    s.dev->SetScissor({5, 9, 70, 50});
    Rng rng;
    auto colour = [&] { return (rng.Next() & 0x00FFFFFF) | 0x70000000; };
    auto point = [&] { return std::pair{rng.Range(-8, 90), rng.Range(-8, 78)}; };
    for (int i = 0; i < 120; ++i) {
        GpuRasterizerDesc raster;
        raster.cull = GpuCull::None;
        raster.fill = i % 11 == 3 ? GpuFill::Wireframe : GpuFill::Solid;
        raster.scissorEnable = i % 4 == 1;
        s.dev->SetRasterizerState(s.dev->CreateRasterizerState(raster));
        std::vector<Vert16> v;
        GpuTopology topology = GpuTopology::TriangleList;
        switch (i % 5) {
        case 0: {  // a turned quad in the sprite order: two halves of one plane
            auto [x, y] = point();
            const float a = rng.Range(0, 6.28f), w = rng.Range(1, 30), h = rng.Range(1, 30);
            const float c = std::cos(a), sn = std::sin(a);
            const uint32_t k = colour();
            auto at = [&](float px, float py) { return Vert16{x + px * c - py * sn, y + px * sn + py * c, 0, k}; };
            v = {at(0, 0), at(w, 0), at(w, h), at(w, h), at(0, h), at(0, 0)};
            break;
        }
        case 1:  // triangles of their own colours, each drawn alone
            for (int t = 0; t < 6; ++t) {
                auto [x, y] = point();
                v.push_back({x, y, 0, colour()});
            }
            break;
        case 2:
            topology = GpuTopology::TriangleStrip;
            for (int t = 0; t < 5; ++t) {
                auto [x, y] = point();
                v.push_back({x, y, 0, colour()});
            }
            break;
        case 3:
            topology = i % 2 ? GpuTopology::LineList : GpuTopology::LineStrip;
            for (int t = 0; t < 4; ++t) {
                auto [x, y] = point();
                v.push_back({x, y, 0, colour()});
            }
            break;
        default:
            topology = GpuTopology::PointList;
            for (int t = 0; t < 8; ++t) {
                auto [x, y] = point();
                v.push_back({x, y, 0, colour()});
            }
            break;
        }
        s.Draw(topology, GpuProgram::Colour, v);
    }
    std::vector<uint32_t> pixels = s.Pixels();
    GpuQueue_SetMaxThreads(4);
    GpuQueue_SetThreadPixels(kGpuThreadPixels);
    return pixels;
}

// Rows drawn into a second target, which is then drawn upside down onto the first, and
// the first back onto the second: each draw reads rows that another band of the draw
// before it wrote.
std::vector<uint32_t> ReadBackScene(int threads)
{
    GpuQueue_SetMaxThreads(threads);
    GpuQueue_SetThreadPixels(0);
    GpuScene s(64, 48);
    s.Clear(0xFF000000);
    GpuTextureDesc desc{64, 48, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget};
    const GpuHandle other = s.dev->CreateTexture(desc);
    s.Sampler(GpuFilter::Point);
    s.dev->SetRenderTargets(&other, 1, kGpuNone);
    for (int y = 0; y < 48; y += 3)
        s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
               GpuScene::Rect(0, static_cast<float>(y), 64, static_cast<float>(y + 3), 0xFF000000u | (y * 0x050301u)));
    s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
    s.dev->SetTexture(0, other);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 64, 48, 0xFFFFFFFF, 0, 1, 1, 0));
    s.dev->SetRenderTargets(&other, 1, kGpuNone);
    s.dev->SetTexture(0, s.target);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 64, 48, 0xFFFFFFFF, 1, 0, 0, 1));
    s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
    s.dev->SetTexture(0, other);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 12, 64, 36, 0xFFFFFFFF, 0, 1, 1, 0));
    std::vector<uint32_t> pixels = s.Pixels();
    GpuQueue_SetMaxThreads(4);
    GpuQueue_SetThreadPixels(kGpuThreadPixels);
    return pixels;
}

TEST(GpuPaths, BandsGiveOneThreadsPixels)
{
    for (auto scene : {MixedScene, ReadBackScene}) {
        const std::vector<uint32_t> one = scene(1);
        for (int threads : {2, 3, 4}) {
            const std::vector<uint32_t> banded = scene(threads);
            size_t differing = 0;
            for (size_t i = 0; i < one.size(); ++i)
                differing += one[i] != banded[i];
            EXPECT_EQ(differing, 0u) << threads << " threads" << (scene == ReadBackScene ? ", read back" : "");
        }
    }
}

}  // namespace

// Corners a million pixels and more off the target (through a viewport wide enough that
// they lie inside the guard band, so they are snapped as they are rather than clipped)
// against corners on the same lines a few hundred pixels off: within the target the
// wedges are the same, so every pixel must be too. Positions below 2^20 pixels and those
// above are snapped by different arithmetic.
TEST(GpuPaths, FarCornersSnapAsNearOnes)
{
    constexpr float kViewport = 262144.0f;  // 2^18: its guard band reaches past 2^21 pixels
    // Far corners stay inside the guard band: up to 17 x 2^17 pixels right and down of
    // the viewport's origin, 15 x 2^17 left and up.
    auto wedges = [&](bool farOff) {
        const float right = farOff ? 2097152.0f : 256.0f, left = farOff ? 1572864.0f : 256.0f;
        GpuScene s(97, 75);
        s.dev->SetViewport({0, 0, kViewport, kViewport, 0, 1});
        s.SetPixelProjection(kViewport, kViewport);
        s.Clear(0xFF000000);
        // A wedge from (5, 5) between the line of slope 1/2 and the line straight down,
        // and one from (92, 70) back up and to the left; their far sides miss the target.
        const uint32_t a = 0xFF3366CC, b = 0xFF00FF00;
        s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
               std::vector<Vert16>{{5, 5, 0, a}, {5 + right, 5 + right / 2, 0, a}, {5, 5 + right, 0, a}});
        s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
               std::vector<Vert16>{{92, 70, 0, b}, {92 - left / 2, 70 - left, 0, b}, {92 - left, 70 - left / 4, 0, b}});
        return s.Pixels();
    };
    const std::vector<uint32_t> near = wedges(false), far = wedges(true);
    ASSERT_EQ(near.size(), far.size());
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < near.size(); ++i) {
        differing += near[i] != far[i];
        lit += near[i] != 0xFF000000u;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, near.size() / 4) << "the wedges cover too little to show anything";
    EXPECT_LT(lit, near.size()) << "the wedges cover everything";
}

// Sprites taller than the batch of rows the rectangle routine looks at ahead, their u
// sheared down them by amounts small enough that stretches of rows keep the first row's
// u and others do not: the stretches and the rows between them, within a batch and
// across batches, give the general path's pixels.
std::vector<uint32_t> TallSprites(bool fast, bool wide)
{
    GpuShade_EnableFastPaths(fast);
    GpuShade_EnableWideSpans(wide);
    GpuScene s(45, 170);
    s.Clear(0xFF102030);
    Rng rng;
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t& t : texels)
        t = (rng.Next() & 0x00FFFFFF) | (rng.Next() % 3 == 0 ? 0u : rng.Next() % 2 ? 0xFF000000u : 0x80000000u);
    s.dev->SetTexture(0, s.Texture(16, 16, texels));
    s.Sampler(GpuFilter::Point, GpuAddress::Wrap);
    s.BlendSourceAlpha();
    // From u = 1, where a float's step is 2^-23: the smallest shears move u down the rows
    // by a step every few rows.
    const float shears[] = {0.0f, 1e-6f, 2e-6f, 5e-6f, 0.02f};
    const int heights[] = {63, 64, 65, 129, 160};
    int k = 0;
    for (float shear : shears) {
        for (int h : heights) {
            const float x = static_cast<float>(k % 3 * 13), y = static_cast<float>(k % 4 * 3);
            const float u0 = 1.0f, u1 = 2.0f, v0 = 0.0f, v1 = 1.0f;
            const uint32_t colour = k % 2 ? 0xFFFFFFFF : 0xC080FFFF;
            const Vert24 tl{u0, v0, colour, x, y, 0}, tr{u1, v0, colour, x + 16, y, 0},
                bl{u0 + shear, v1, colour, x, y + static_cast<float>(h), 0},
                br{u1 + shear, v1, colour, x + 16, y + static_cast<float>(h), 0};
            s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, std::vector<Vert24>{tl, tr, br, br, bl, tl});
            ++k;
        }
    }
    std::vector<uint32_t> pixels = s.Pixels();
    GpuShade_EnableFastPaths(true);
    GpuShade_EnableWideSpans(true);
    return pixels;
}

TEST(GpuPaths, TallSpritesGiveTheGeneralPathsPixels)
{
    const std::vector<uint32_t> general = TallSprites(false, false);
    for (bool wide : {false, true}) {
        const uint64_t before = GpuRaster_Rects();
        const std::vector<uint32_t> fast = TallSprites(true, wide);
        EXPECT_GE(GpuRaster_Rects() - before, 5u) << "the unsheared sprites were not drawn as rectangles";
        size_t differing = 0;
        for (size_t i = 0; i < general.size(); ++i)
            differing += general[i] != fast[i];
        EXPECT_EQ(differing, 0u) << (wide ? "eight pixels at a time" : "four pixels at a time");
    }
}

// Quads in the batch's form, whose four corners are tested against the guard band and
// taken to the screen together, against the same halves drawn each as a triangle of its
// own, whose corners go one by one: on the target, across its edges, with corners far
// enough off to be snapped the long way, and past the guard band, where they are clipped.
std::vector<uint32_t> FarQuads(bool asQuads)
{
    constexpr float kViewport = 262144.0f;
    GpuScene s(97, 75);
    s.dev->SetViewport({0, 0, kViewport, kViewport, 0, 1});
    s.SetPixelProjection(kViewport, kViewport);
    s.Clear(0xFF203040);
    s.BlendSourceAlpha();
    Rng rng;
    // Within the target; up to 2^21 pixels off and past, where snapping clamps (inside the
    // guard band to the right and down, past it to the left and up); and past it all round.
    const float reaches[] = {0.0f, 2150000.0f, 3000000.0f};
    for (int i = 0; i < 90; ++i) {
        const float reach = reaches[i % 3];
        auto corner = [&](float x, float y) {
            const bool far = rng.Next() % 3 == 0;
            return std::pair{far ? x + rng.Range(-reach, reach) : x, far ? y + rng.Range(-reach, reach) : y};
        };
        const float x = rng.Range(-10, 100), y = rng.Range(-10, 80), w = rng.Range(1, 40), h = rng.Range(1, 30);
        const uint32_t colour = (rng.Next() & 0x00FFFFFF) | 0x70000000;
        const auto [x0, y0] = corner(x, y);
        const auto [x1, y1] = corner(x + w, y);
        const auto [x2, y2] = corner(x + w, y + h);
        const auto [x3, y3] = corner(x, y + h);
        const Vert16 tl{x0, y0, 0, colour}, tr{x1, y1, 0, colour}, br{x2, y2, 0, colour}, bl{x3, y3, 0, colour};
        if (asQuads) {
            s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, std::vector<Vert16>{tl, tr, br, br, bl, tl});
        } else {
            s.Draw(GpuTopology::TriangleStrip, GpuProgram::Colour, std::vector<Vert16>{tl, tr, br});
            s.Draw(GpuTopology::TriangleStrip, GpuProgram::Colour, std::vector<Vert16>{br, bl, tl});
        }
    }
    return s.Pixels();
}

TEST(GpuPaths, QuadCornersGiveTheTrianglesPixels)
{
    const std::vector<uint32_t> triangles = FarQuads(false), quads = FarQuads(true);
    ASSERT_EQ(triangles.size(), quads.size());
    size_t differing = 0, untouched = 0;
    for (size_t i = 0; i < triangles.size(); ++i) {
        differing += triangles[i] != quads[i];
        untouched += triangles[i] == 0xFF203040u;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_LT(untouched, triangles.size() / 2) << "the quads cover too little to show anything";
}

// Unblended, untinted pictures drawn larger (or smaller) than their texels, as a room's
// surface is drawn onto the frame: twice the size with pixel pairs on either phase of a
// texel, three and one and a half times, mirrored, past the texture's edges (clamped and
// wrapped), cut by the target's edges, and spans ending at every offset of an
// eight-pixel group. The columns found once for all rows give the general path's pixels.
std::vector<uint32_t> Enlarged(bool fast, bool wide)
{
    GpuShade_EnableFastPaths(fast);
    GpuShade_EnableWideSpans(wide);
    GpuQueue_SetThreadPixels(0);  // drawn in bands: each band's rows find the columns again
    GpuScene s(131, 97);
    s.Clear(0xFF203040);
    s.Blend(GpuBlendDesc{});
    Rng rng;
    for (bool wrap : {false, true}) {
        const int tw = wrap ? 16 : 13, th = wrap ? 8 : 7;
        std::vector<uint32_t> texels(static_cast<size_t>(tw * th));
        for (uint32_t& t : texels)
            t = rng.Next();
        s.dev->SetTexture(0, s.Texture(tw, th, texels));
        s.Sampler(GpuFilter::Point, wrap ? GpuAddress::Wrap : GpuAddress::Clamp);
        const float pw = 1.0f / static_cast<float>(tw);
        const struct
        {
            float scale, u0, u1;
        } maps[] = {
            {2.0f, 0.0f, 1.0f},           {2.0f, 0.5f * pw, 1.0f + 0.5f * pw},
            {3.0f, 0.0f, 1.0f},           {1.5f, 0.0f, 1.0f},
            {2.0f, 1.0f, 0.0f},           {2.0f, -0.5f, 1.5f},
            {2.0f, 0.25f * pw, 1.0f},     {0.5f, 0.0f, 1.0f},
        };
        int k = 0;
        for (const auto& m : maps) {
            for (int cut = 0; cut < 3; ++cut) {
                const float w = m.scale * static_cast<float>(tw) * std::fabs(m.u1 - m.u0) - static_cast<float>(cut);
                const float h = m.scale * static_cast<float>(th);
                // Within the target, starting left of it, and running past its right edge.
                const float x = cut == 0 ? static_cast<float>(k % 9) : cut == 1 ? -7.0f : 131.0f - w / 2;
                const float y = static_cast<float>((k * 11) % 60) - (cut == 2 ? 5.0f : 0.0f);
                s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
                       GpuScene::Quad(x, y, x + w, y + h, 0xFFFFFFFF, m.u0, 0.0f, m.u1, 1.0f));
                ++k;
            }
        }
    }
    std::vector<uint32_t> pixels = s.Pixels();
    GpuShade_EnableFastPaths(true);
    GpuShade_EnableWideSpans(true);
    GpuQueue_SetThreadPixels(kGpuThreadPixels);
    return pixels;
}

TEST(GpuPaths, EnlargedPicturesGiveTheGeneralPathsPixels)
{
    const std::vector<uint32_t> general = Enlarged(false, false);
    for (bool wide : {false, true}) {
        const std::vector<uint32_t> fast = Enlarged(true, wide);
        size_t differing = 0, untouched = 0;
        for (size_t i = 0; i < general.size(); ++i) {
            differing += general[i] != fast[i];
            untouched += general[i] == 0xFF203040u;
        }
        EXPECT_EQ(differing, 0u) << (wide ? "eight pixels at a time" : "four pixels at a time");
        EXPECT_LT(untouched, general.size() * 3 / 4) << "the pictures cover too little to show anything";
    }
}
