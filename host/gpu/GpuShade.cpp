// The general pixel path: interpolation, sampling with levels of detail, fog,
// alpha test, stencil and depth tests, and blending into the colour target.
#include "host/gpu/GpuShade.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// GpuShade_BeginTriangle reads this once per triangle and files the value in chosenFast, so
// switching it also stops an earlier choice from being reused.
std::atomic<bool> s_fastPaths{true};
std::atomic<uint64_t> s_fastTriangles{0};

// Out-of-range input is cut to 0 .. 255 and NaN gives 0. A tie goes to the even byte: 0.5 becomes
// 127.5 and then 128.
uint8_t FactorByte(float f) { return static_cast<uint8_t>(GpuRoundClamped(f * 255.0f, 0.0f, 255.0f)); }

// The incoming value stands on the left and the stored one on the right, so Less passes when the
// new depth is smaller. The stencil test follows the same order, with the masked reference as the
// incoming value.
bool Compare(GpuCompare func, uint32_t value, uint32_t stored)
{
    switch (func) {
    case GpuCompare::Never:
        return false;
    case GpuCompare::Less:
        return value < stored;
    case GpuCompare::Equal:
        return value == stored;
    case GpuCompare::LessEqual:
        return value <= stored;
    case GpuCompare::Greater:
        return value > stored;
    case GpuCompare::NotEqual:
        return value != stored;
    case GpuCompare::GreaterEqual:
        return value >= stored;
    default:
        return true;
    }
}

// Incr and Decr wrap through the cast (255 to 0, 0 to 255), while the Sat forms stop at the ends.
// The result covers all eight bits; the caller applies the write mask.
uint8_t StencilOp(GpuStencilOp op, uint8_t stored, uint8_t ref)
{
    switch (op) {
    case GpuStencilOp::Zero:
        return 0;
    case GpuStencilOp::Replace:
        return ref;
    case GpuStencilOp::IncrSat:
        return stored == 255 ? 255 : static_cast<uint8_t>(stored + 1);
    case GpuStencilOp::DecrSat:
        return stored == 0 ? 0 : static_cast<uint8_t>(stored - 1);
    case GpuStencilOp::Invert:
        return static_cast<uint8_t>(~stored);
    case GpuStencilOp::Incr:
        return static_cast<uint8_t>(stored + 1);
    case GpuStencilOp::Decr:
        return static_cast<uint8_t>(stored - 1);
    default:
        return stored;
    }
}

// A blend factor for one channel (c 0 .. 2 colour, 3 alpha).
uint32_t Factor(GpuBlend f, int c, const uint8_t* s, const uint8_t* d, const uint8_t* k)
{
    const bool alpha = c == 3;
    switch (f) {
    case GpuBlend::Zero:
        return 0;
    case GpuBlend::One:
        return 255;
    case GpuBlend::SrcColour:
        return s[c];
    case GpuBlend::InvSrcColour:
        return 255u - s[c];
    case GpuBlend::SrcAlpha:
        return s[3];
    case GpuBlend::InvSrcAlpha:
        return 255u - s[3];
    case GpuBlend::DestAlpha:
        return d[3];
    case GpuBlend::InvDestAlpha:
        return 255u - d[3];
    case GpuBlend::DestColour:
        return d[c];
    case GpuBlend::InvDestColour:
        return 255u - d[c];
    case GpuBlend::SrcAlphaSat:
        // The colour channels get the smaller of the source alpha and the room left in the
        // target's alpha: source 200 over stored 100 gives min(200, 155) = 155.
        return alpha ? 255u : std::min<uint32_t>(s[3], 255u - d[3]);
    case GpuBlend::BlendFactor:
        return k[c];
    case GpuBlend::InvBlendFactor:
        return 255u - k[c];
    default:
        return 0;
    }
}

// The colour forms of a factor act as their alpha forms on the alpha channel.
GpuBlend AlphaForm(GpuBlend f)
{
    switch (f) {
    case GpuBlend::SrcColour:
        return GpuBlend::SrcAlpha;
    case GpuBlend::InvSrcColour:
        return GpuBlend::InvSrcAlpha;
    case GpuBlend::DestColour:
        return GpuBlend::DestAlpha;
    case GpuBlend::InvDestColour:
        return GpuBlend::InvDestAlpha;
    // The constant factors need no alpha form, because Factor reads k[3] when asked for the alpha
    // channel.
    default:
        return f;
    }
}

// Both products are added or subtracted before the one division by 255, so a channel is rounded
// once. Min and Max ignore the factors.
uint32_t BlendChannel(GpuBlendOp op, uint32_t s, uint32_t sf, uint32_t d, uint32_t df)
{
    switch (op) {
    case GpuBlendOp::Subtract: {
        // The products are at most 65025, so they fit a signed value and the difference can go
        // negative; it then ends at 0 instead of wrapping to a huge unsigned number.
        int32_t v = static_cast<int32_t>(s * sf) - static_cast<int32_t>(d * df);
        return v <= 0 ? 0 : GpuDiv255(static_cast<uint32_t>(v));
    }
    case GpuBlendOp::RevSubtract: {
        int32_t v = static_cast<int32_t>(d * df) - static_cast<int32_t>(s * sf);
        return v <= 0 ? 0 : GpuDiv255(static_cast<uint32_t>(v));
    }
    case GpuBlendOp::Min:
        return std::min(s, d);
    case GpuBlendOp::Max:
        return std::max(s, d);
    default:
        // Two full products add up to 130050, which divides to 510, hence the cut to 255. An
        // ordinary case: 200 * 128 + 100 * 127 = 38300 gives 150.
        return std::min<uint32_t>(255, GpuDiv255(s * sf + d * df));
    }
}

uint32_t Blend(const GpuDrawContext& ctx, uint32_t src, uint32_t dst)
{
    const GpuBlendDesc& b = ctx.state->blend;
    uint32_t out = src;
    if (b.enable) {
        uint8_t s[4], d[4];
        for (int c = 0; c < 4; ++c) {
            s[c] = static_cast<uint8_t>(src >> (8 * c));
            d[c] = static_cast<uint8_t>(dst >> (8 * c));
        }
        // The channels are ORed in one by one below, so the source colour put here for the
        // unblended case has to be cleared first.
        out = 0;
        for (int c = 0; c < 4; ++c) {
            bool alpha = c == 3;
            GpuBlend sfName = alpha ? AlphaForm(b.srcAlpha) : b.srcColour;
            GpuBlend dfName = alpha ? AlphaForm(b.dstAlpha) : b.dstColour;
            uint32_t sf = Factor(sfName, c, s, d, ctx.blendFactor);
            uint32_t df = Factor(dfName, c, s, d, ctx.blendFactor);
            out |= BlendChannel(alpha ? b.alphaOp : b.colourOp, s[c], sf, d[c], df) << (8 * c);
        }
    }
    // Channels whose write mask bit is clear keep the target's byte, with or without blending. A
    // mask of 7 gives keep = 0xFF000000, so only the stored alpha survives.
    uint32_t keep = 0;
    for (int c = 0; c < 4; ++c)
        if (!(b.writeMask & (1 << c))) keep |= 0xFFu << (8 * c);
    return (out & ~keep) | (dst & keep);
}

uint32_t ToColourByte(float v) { return static_cast<uint32_t>(GpuRoundClamped(v, 0.0f, 255.0f)); }

// Level of detail from the texture-space derivatives (texels per pixel).
GpuMipChoice ChooseMip(const GpuDrawContext& ctx, float dudx, float dvdx, float dudy, float dvdy)
{
    GpuMipChoice m;
    const GpuTexture& t = *ctx.texture;
    const GpuSamplerDesc& s = ctx.state->sampler;
    const int last = static_cast<int>(t.levels.size()) - 1;
    float w = static_cast<float>(t.desc.width), h = static_cast<float>(t.desc.height);
    float ax = dudx * w, ay = dvdx * h, bx = dudy * w, by = dvdy * h;
    // This is the squared length of the longer of the two pixel steps, which saves a square root;
    // the 0.5 on the logarithm makes up for it. Four texels per pixel give rho 16, log2 4 and
    // level 2.
    float rho = std::max(ax * ax + ay * ay, bx * bx + by * by);
    // A slope of zero has no logarithm, so a very low level stands in for it; the bias and minLod
    // below still act on it.
    float lod = rho > 0.0f ? 0.5f * std::log2(rho) : -100.0f;
    if (std::isnan(lod)) lod = 0.0f;
    lod += s.mipLodBias;
    // maxLod is applied last, so it wins if the two limits cross.
    lod = std::max(lod, s.minLod);
    lod = std::min(lod, s.maxLod);
    // At or below zero the texture is magnified: the defaults of level 0 and no second level
    // stand, and only the filter is chosen.
    if (lod <= 0.0f) {
        m.filter = s.magFilter == GpuFilter::Point ? GpuFilter::Point : GpuFilter::Linear;
        return m;
    }
    m.filter = s.minFilter == GpuFilter::Point ? GpuFilter::Point : GpuFilter::Linear;
    if (s.mipFilter == GpuFilter::Point) {
        // Rounds to the nearest level, so 1.4 reads level 1 and 1.5 reads level 2. Equal levels
        // tell Sample to read just one.
        m.level0 = m.level1 = std::min(static_cast<int>(std::floor(lod + 0.5f)), last);
    } else {
        float whole = std::floor(lod);
        // The cap is applied while the value is still a float, so a level far past the chain is
        // not converted to int.
        int l0 = static_cast<int>(std::min(whole, static_cast<float>(last)));
        m.level0 = m.level1 = l0;
        // The last level has no smaller neighbour to blend with, so there frac stays 0. Otherwise
        // a level of 2.25 gives levels 2 and 3 with frac 64.
        if (l0 < last) {
            m.level1 = l0 + 1;
            m.frac = static_cast<int>((lod - whole) * 256.0f);
            m.frac = std::clamp(m.frac, 0, 255);
        }
    }
    return m;
}

uint32_t Sample(const GpuDrawContext& ctx, const GpuMipChoice& m, float u, float v)
{
    const GpuTexture& t = *ctx.texture;
    const GpuSamplerDesc& s = ctx.state->sampler;
    // The coordinates are scaled afresh by each level's own size, since the same u lands on
    // different texels in each.
    auto at = [&](int level) {
        const GpuLevel& l = t.levels[level];
        int32_t iu = GpuTexelFixed(u, static_cast<float>(l.width) * 256.0f);
        int32_t iv = GpuTexelFixed(v, static_cast<float>(l.height) * 256.0f);
        return GpuSampleLevel(t, s, level, m.filter, iu, iv);
    };
    uint32_t a = at(m.level0);
    if (m.level1 == m.level0 || m.frac == 0) return a;
    return GpuLerpColour(a, at(m.level1), static_cast<uint32_t>(m.frac));
}

// Multiplies channel by channel with 255 as one, so white leaves the other colour unchanged and
// 128 by 128 gives 64.
uint32_t Modulate(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8)
        out |= GpuDiv255(((a >> c) & 0xFF) * ((b >> c) & 0xFF)) << c;
    return out;
}

// Shades and writes one pixel; attributes already divided back by w.
void ShadeAndWrite(GpuDrawContext& ctx, const float* attr, float z, const GpuMipChoice& mip, int32_t x, int32_t y)
{
    uint32_t colour = ToColourByte(attr[kGpuAttrR]) | (ToColourByte(attr[kGpuAttrG]) << 8) |
                      (ToColourByte(attr[kGpuAttrB]) << 16) | (ToColourByte(attr[kGpuAttrA]) << 24);
    if (ctx.textured) {
        // A textured draw without a texture ends up with colour 0 and alpha 0, so any alpha
        // reference of 0 or more discards it.
        uint32_t texel = ctx.texture ? Sample(ctx, mip, attr[kGpuAttrU], attr[kGpuAttrV]) : 0;
        colour = Modulate(texel, colour);
    }
    if (ctx.fog) {
        // f is the weight of the fog colour, and alpha passes through untouched. With f = 51, a
        // channel of 200 and fog of 100 give (200 * 204 + 100 * 51) / 255 = 180.
        uint32_t f = static_cast<uint32_t>(GpuRoundClamped(attr[kGpuAttrFog] * 255.0f, 0.0f, 255.0f));
        uint32_t out = colour & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            uint32_t v = (colour >> (8 * c)) & 0xFF;
            out |= GpuDiv255(v * (255 - f) + ctx.fogColour[c] * f) << (8 * c);
        }
        colour = out;
    }
    // This comes before the stencil and depth tests, so a discarded pixel changes neither buffer.
    // With alphaRef at -1 every alpha passes.
    if (static_cast<int32_t>(colour >> 24) <= ctx.alphaRef) return;
    // One index serves colour, depth and stencil. The row is widened before the multiplication so
    // that the product is not formed in 32 bits.
    const size_t at = static_cast<size_t>(y) * ctx.pitch + x;
    const GpuDepthStencilDesc& ds = ctx.state->depthStencil;
    if (ctx.stencilTest || ctx.depthTest) {
        uint8_t ref = static_cast<uint8_t>(ctx.state->stencilRef);
        uint8_t stored = ctx.stencilTest ? ctx.stencil[at] : 0;
        auto applyStencil = [&](GpuStencilOp op) {
            uint8_t next = StencilOp(op, stored, ref);
            // Only the bits in the write mask change: stored 0xA5 and next 0xFF under mask 0x0F
            // give 0xAF.
            ctx.stencil[at] = static_cast<uint8_t>((stored & ~ds.stencilWriteMask) | (next & ds.stencilWriteMask));
        };
        if (ctx.stencilTest && !Compare(ds.stencilFunc, ref & ds.stencilReadMask, stored & ds.stencilReadMask)) {
            applyStencil(ds.stencilFail);
            return;
        }
        if (ctx.depthTest) {
            // 16777215 is the largest 24-bit value and is exact in a float. Depth is compared and
            // stored as this integer, so values that round alike count as equal.
            uint32_t zi = static_cast<uint32_t>(GpuRoundClamped(z * 16777215.0f, 0.0f, 16777215.0f));
            if (!Compare(ds.depthFunc, zi, ctx.depth[at])) {
                if (ctx.stencilTest) applyStencil(ds.stencilDepthFail);
                return;
            }
            // Depth is written only inside the depth test, so a draw with the test off leaves the
            // buffer alone even if depthWrite is set.
            if (ds.depthWrite) ctx.depth[at] = zi;
        }
        if (ctx.stencilTest) applyStencil(ds.stencilPass);
    }
    // With no colour target the depth and stencil results above still stand, which lets a draw
    // fill those alone.
    if (ctx.target) ctx.target[at] = Blend(ctx, colour, ctx.target[at]);
}

}  // namespace

void GpuShade_EnableFastPaths(bool on) { s_fastPaths = on; }

uint64_t GpuShade_FastTriangles() { return s_fastTriangles.load(); }

bool GpuShade_Prepare(GpuDrawContext& ctx, const GpuPipelineState& state, GpuProgram program)
{
    // The context keeps a pointer to the state, not a copy, so the state has to outlive every use
    // of the context.
    ctx.state = &state;
    ctx.textured = program != GpuProgram::Colour;
    ctx.perspective = program == GpuProgram::Unlit3D || program == GpuProgram::Lit3D;
    ctx.lit = program == GpuProgram::Lit3D && state.switches.lightingEnable != 0;
    ctx.fog = state.pixel.fogEnable != 0 && state.switches.fogEnable != 0;
    ctx.texture = state.texture;

    // The first colour target sets the size and the pitch, and the depth surface does so only when
    // there is none. Depth and stencil are indexed with that same pitch, so they need rows of the
    // same width.
    const GpuTexture* size = state.colourCount > 0 && state.colour[0] ? state.colour[0] : state.depth;
    if (size == nullptr) return false;
    ctx.target = state.colourCount > 0 && state.colour[0] ? state.colour[0]->rgba.data() : nullptr;
    ctx.pitch = size->desc.width;
    const GpuDepthStencilDesc& ds = state.depthStencil;
    // Without a depth surface these fields keep what the context already held, so both tests are
    // off only if it arrived with its defaults.
    if (state.depth) {
        ctx.depth = state.depth->rgba.data();
        ctx.stencil = state.depth->stencil.data();
        ctx.depthTest = ds.depthEnable;
        ctx.stencilTest = ds.stencilEnable;
    }
    // Pixels whose centres lie inside the viewport, the target and the scissor rectangle.
    const GpuViewport& vp = state.viewport;
    // Gives the first pixel whose centre lies at or after v: 10.5 gives 10, 10.6 gives 11. Used
    // for right and bottom too, it makes them exclusive, so viewports sharing an edge never share
    // a pixel.
    auto edge = [](float v) {
        return static_cast<int32_t>(GpuRoundClamped(std::ceil(v - 0.5f), -1073741824.0f, 1073741824.0f));
    };
    GpuRect clip{edge(vp.x), edge(vp.y), edge(vp.x + vp.width), edge(vp.y + vp.height)};
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, size->desc.width);
    clip.bottom = std::min(clip.bottom, size->desc.height);
    if (state.rasterizer.scissorEnable) {
        clip.left = std::max(clip.left, state.scissor.left);
        clip.top = std::max(clip.top, state.scissor.top);
        clip.right = std::min(clip.right, state.scissor.right);
        clip.bottom = std::min(clip.bottom, state.scissor.bottom);
    }
    if (clip.left >= clip.right || clip.top >= clip.bottom) return false;
    ctx.clip = clip;

    const GpuPixelConstants& p = state.pixel;
    ctx.alphaRef = -1;
    if (p.alphaTestEnable) {
        float ref = p.alphaReference * 255.0f;
        // Alpha is a whole number, so comparing with the floor gives the same verdict as the exact
        // reference: 0.5 becomes 127, which discards 127 and keeps 128. A negative reference ends
        // at -1 and NaN turns the test off.
        ctx.alphaRef = std::isnan(ref) ? -1 : static_cast<int32_t>(std::floor(std::clamp(ref, -1.0f, 255.0f)));
    }
    ctx.fogColour[0] = FactorByte(p.fogRed);
    ctx.fogColour[1] = FactorByte(p.fogGreen);
    ctx.fogColour[2] = FactorByte(p.fogBlue);
    for (int c = 0; c < 4; ++c)
        ctx.blendFactor[c] = FactorByte(state.blendFactor[c]);
    // The general routine is the starting point; GpuShade_BeginTriangle may put a fast one in its
    // place for each triangle.
    ctx.span = GpuShade_Span;
    return true;
}

void GpuShade_BeginTriangle(GpuDrawContext& ctx, const GpuTriangle& tri)
{
    // An empty run and a cleared flag keep the fast spans from using texel offsets or sampler
    // slopes left by the previous triangle.
    ctx.runX0 = ctx.runX1 = 0;
    ctx.wideReady = false;
    const GpuPlane& u = tri.attr[kGpuAttrU];
    const GpuPlane& v = tri.attr[kGpuAttrV];
    // What the choice depends on: the colour's planes and the slopes of u and v,
    // compared bit for bit with those of the last choice.
    static_assert(sizeof(GpuPlane) == 3 * sizeof(float));
    // Twelve floats are read from here: the planes of R, G, B and A, which lie side by side in the
    // attribute order. Reordering those attributes or adding a field to GpuPlane would break this.
    const float* colour = &tri.attr[kGpuAttrR].a0;
#if defined(__SSE2__)
    const __m128i by[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + 4)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + 8)),
                           _mm_castps_si128(_mm_setr_ps(u.dx, v.dx, u.dy, v.dy))};
    // The lanes are compared as integers, so 0 and -0 differ while a NaN matches the same NaN; a
    // mismatch merely costs a fresh choice.
    auto sameAsChosen = [&] {
        const __m128i* chosen = reinterpret_cast<const __m128i*>(ctx.chosenBy);
        __m128i same = _mm_cmpeq_epi32(by[0], _mm_loadu_si128(chosen));
        for (int i = 1; i < 4; ++i)
            same = _mm_and_si128(same, _mm_cmpeq_epi32(by[i], _mm_loadu_si128(chosen + i)));
        return _mm_movemask_epi8(same) == 0xFFFF;
    };
    auto keep = [&] {
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ctx.chosenBy) + i, by[i]);
    };
#else
    float by[16];
    std::memcpy(by, colour, 12 * sizeof(float));
    by[12] = u.dx;
    by[13] = v.dx;
    by[14] = u.dy;
    by[15] = v.dy;
    auto sameAsChosen = [&] { return std::memcmp(by, ctx.chosenBy, sizeof by) == 0; };
    auto keep = [&] { std::memcpy(ctx.chosenBy, by, sizeof by); };
#endif
    // Loaded once, so the comparison, the choice and the filed value agree even if another thread
    // flips the switch meanwhile.
    const bool fastPaths = s_fastPaths.load(std::memory_order_relaxed);
    // Only the planes and the switch are compared, not the texture, sampler or other state. The
    // remembered choice therefore holds only while the context's state stays the same.
    if (ctx.chosen && ctx.chosenFast == fastPaths && !ctx.perspective && sameAsChosen()) {
        ctx.span = ctx.chosenSpan;
        ctx.rect = ctx.chosenRect;
        ctx.mip = ctx.chosenMip;
        ctx.flatColour = ctx.chosenColour;
        if (ctx.span != GpuShade_Span) s_fastTriangles.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ctx.span = GpuShade_Span;
    ctx.rect = nullptr;
    // Without perspective the slopes of u and v are constant, so one level choice serves the whole
    // triangle. With perspective GpuShade_Span chooses again at each pixel.
    if (!ctx.perspective && ctx.textured && ctx.texture) ctx.mip = ChooseMip(ctx, u.dx, v.dx, u.dy, v.dy);
    if (!ctx.perspective && fastPaths) {
        if (GpuSpanFn fast = GpuShade_FastSpan(ctx, tri)) {
            ctx.span = fast;
            s_fastTriangles.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // A perspective triangle is marked as no choice at all, so the next triangle cannot reuse what
    // is filed below.
    ctx.chosen = !ctx.perspective;
    ctx.chosenFast = fastPaths;
    keep();
    // Filed only after GpuShade_FastSpan has run, because it may set context fields that a reused
    // choice has to bring back.
    ctx.chosenSpan = ctx.span;
    ctx.chosenRect = ctx.rect;
    ctx.chosenMip = ctx.mip;
    ctx.chosenColour = ctx.flatColour;
}

void GpuShade_Span(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0, int32_t x1)
{
    // Samples are taken at pixel centres, measured from the triangle's own origin, where each
    // plane's value is a0.
    const float py = static_cast<float>(y) + 0.5f - tri.y0;
    float row[kGpuAttrCount];
    for (int i = 0; i < kGpuAttrCount; ++i)
        row[i] = tri.attr[i].a0 + tri.attr[i].dy * py;
    const float rowZ = tri.z.a0 + tri.z.dy * py;
    const float rowW = tri.w.a0 + tri.w.dy * py;
    float attr[kGpuAttrCount];
    for (int32_t x = x0; x < x1; ++x) {
        // Worked out from x each time rather than stepped, so rounding does not build up along the
        // row and a pixel's value does not depend on where its span starts.
        const float px = static_cast<float>(x) + 0.5f - tri.x0;
        for (int i = 0; i < kGpuAttrCount; ++i)
            attr[i] = row[i] + tri.attr[i].dx * px;
        const float z = rowZ + tri.z.dx * px;
        GpuMipChoice mip = ctx.mip;
        if (ctx.perspective) {
            const float w = rowW + tri.w.dx * px;
            // The w plane holds 1 / w, so its inverse is w itself, and multiplying by it undoes
            // the division stored in the attributes. With 0.5 in the plane, a stored 0.25 becomes
            // 0.5. Depth is not multiplied, as it is linear across the screen.
            const float inv = 1.0f / w;
            for (int i = 0; i < kGpuAttrCount; ++i)
                attr[i] *= inv;
            if (ctx.textured && ctx.texture) {
                // Derivatives of u = A / W: (dA - u dW) / W.
                const GpuPlane& pu = tri.attr[kGpuAttrU];
                const GpuPlane& pv = tri.attr[kGpuAttrV];
                float u = attr[kGpuAttrU], v = attr[kGpuAttrV];
                // u and v have to be the values already multiplied back, as the formula takes the
                // finished coordinate and not A.
                mip = ChooseMip(ctx, (pu.dx - u * tri.w.dx) * inv, (pv.dx - v * tri.w.dx) * inv,
                                (pu.dy - u * tri.w.dy) * inv, (pv.dy - v * tri.w.dy) * inv);
            }
        }
        ShadeAndWrite(ctx, attr, z, mip, x, y);
    }
}

// Neither this nor ShadeAndWrite checks x and y against the clip rectangle, so the caller must
// pass only pixels inside it.
void GpuShade_Pixel(GpuDrawContext& ctx, const GpuScreenVertex& v, int32_t x, int32_t y)
{
    float attr[kGpuAttrCount];
    for (int i = 0; i < kGpuAttrCount; ++i)
        attr[i] = ctx.perspective ? v.a[i] / v.invW : v.a[i];
    // Lines and points have no area to measure a level of detail over: the top level.
    GpuMipChoice mip;
    if (ctx.texture) {
        const GpuSamplerDesc& s = ctx.state->sampler;
        mip.filter = s.magFilter == GpuFilter::Point ? GpuFilter::Point : GpuFilter::Linear;
    }
    ShadeAndWrite(ctx, attr, v.z, mip, x, y);
}

}  // namespace host
