// The rasteriser and the built-in pipelines: vertex transform, clipping,
// triangle, line and point rules, and the per-pixel shading, tests and blending.
//
// The arithmetic is fixed so that every path gives the same pixels: positions
// snap to 1/256 pixel, attributes are evaluated per pixel from planes in one
// order of float operations, colours are 8-bit integers from there on, and every
// division by 255 rounds to nearest. The span routines of GpuSpanFast.cpp repeat
// exactly these steps four pixels at a time.
#include "host/gpu/GpuShade.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// Asks for the cache lines of bytes at `at`, to be read soon. Spelled out for
// x86, where the compiler was seen to leave the built-in's out of the band loop.
void PrefetchBytes(const void* at, size_t bytes)
{
    const char* from = static_cast<const char*>(at);
    auto line = [](const char* p) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" ::"m"(*p));
#else
        __builtin_prefetch(p);
#endif
    };
    for (size_t offset = 0; offset < bytes; offset += 64)
        line(from + offset);
    line(from + bytes - 1);
}

constexpr float kGuard = 16.0f;  // clip-space guard band, in viewport half-sizes

struct ClipVertex
{
    float x, y, z, w;
    float a[kGpuAttrCount];
};

float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void MulRow(const float in[4], const float m[16], float out[4])
{
#if defined(__SSE2__)
    // The same sums in the same order, a column a lane.
    __m128 sum = _mm_mul_ps(_mm_set1_ps(in[0]), _mm_loadu_ps(m));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(in[1]), _mm_loadu_ps(m + 4)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(in[2]), _mm_loadu_ps(m + 8)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(in[3]), _mm_loadu_ps(m + 12)));
    _mm_storeu_ps(out, sum);
#else
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + in[3] * m[12 + c];
#endif
}

// The lit pipelines' vertex colour: the colour's channels scaled by the ambient,
// directional and point lights on the vertex's normal, alpha as it is. Kept out
// of line: the 2D draws never light, and their vertex stage is inlined.
__attribute__((noinline)) void LightVertex(const GpuPipelineState& s, const GpuVertexLayout& l, const uint8_t* v,
                                           const float pos[4], uint32_t colour, ClipVertex& out)
{
    float rgba[4] = {static_cast<float>(colour & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                     static_cast<float>((colour >> 16) & 0xFF), static_cast<float>(colour >> 24)};
    float normal[4] = {0, 0, 0, 0};
    if (l.normal >= 0)
        for (int i = 0; i < 3; ++i)
            normal[i] = ReadFloat(v + l.normal + 4 * i);
    float n[4], world[4];
    MulRow(normal, s.matrices.world, n);
    MulRow(pos, s.matrices.world, world);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; ++i)
            n[i] /= len;
    const GpuLightConstants& lights = s.lights;
    float light[3] = {lights.ambient[0], lights.ambient[1], lights.ambient[2]};
    for (const GpuLightRecord& d : lights.directional) {
        float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (!(dl > 0.0f)) continue;
        float k = std::max(0.0f, -(n[0] * d.x + n[1] * d.y + n[2] * d.z) / dl);
        light[0] += k * d.red;
        light[1] += k * d.green;
        light[2] += k * d.blue;
    }
    for (const GpuLightRecord& p : lights.point) {
        float lx = p.x - world[0], ly = p.y - world[1], lz = p.z - world[2];
        float dist = std::sqrt(lx * lx + ly * ly + lz * lz);
        if (!(dist > 0.0f) || !(p.w > 0.0f)) continue;
        float atten = std::max(0.0f, 1.0f - dist / p.w);
        float k = std::max(0.0f, (n[0] * lx + n[1] * ly + n[2] * lz) / dist) * atten;
        light[0] += k * p.red;
        light[1] += k * p.green;
        light[2] += k * p.blue;
    }
    for (int i = 0; i < 3; ++i)
        rgba[i] *= std::clamp(light[i], 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i)
        out.a[kGpuAttrR + i] = rgba[i];
}

// The vertex stage of the built-in pipelines. Inlined into the loops that run it
// for every vertex, so that its result is not passed back through memory.
__attribute__((always_inline)) inline ClipVertex TransformVertex(const GpuDrawContext& ctx, const GpuVertexLayout& l,
                                                                 const uint8_t* v)
{
    const GpuPipelineState& s = *ctx.state;
    float pos[4] = {0, 0, 0, 1};
    // Two or three components, as the draw's check allows.
    pos[0] = ReadFloat(v + l.position);
    pos[1] = ReadFloat(v + l.position + 4);
    if (l.positionComponents > 2) pos[2] = ReadFloat(v + l.position + 8);
    ClipVertex out{};
    float clip[4];
    MulRow(pos, s.matrices.worldViewProjection, clip);
    out.x = clip[0];
    out.y = clip[1];
    out.z = clip[2];
    out.w = clip[3];
    uint32_t colour = 0xFFFFFFFFu;
    if (l.colour >= 0) std::memcpy(&colour, v + l.colour, 4);
    if (!ctx.lit) {
        // The colour's four bytes widened and converted together: whole numbers
        // below 256, exact either way.
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(static_cast<int32_t>(colour));
        _mm_storeu_ps(out.a + kGpuAttrR, _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
        for (int i = 0; i < 4; ++i)
            out.a[kGpuAttrR + i] = static_cast<float>((colour >> (8 * i)) & 0xFF);
#endif
    } else {
        LightVertex(s, l, v, pos, colour, out);
    }
    if (l.texcoord >= 0) {
        out.a[kGpuAttrU] = ReadFloat(v + l.texcoord);
        out.a[kGpuAttrV] = ReadFloat(v + l.texcoord + 4);
    }
    if (ctx.fog) {
        float view[4];
        MulRow(pos, s.matrices.worldView, view);
        out.a[kGpuAttrFog] = (view[2] - s.switches.fogStart) * s.switches.fogScale;
    }
    return out;
}

// Signed distance of a vertex to one clip plane (inside when >= 0).
float PlaneDistance(const ClipVertex& v, int plane)
{
    switch (plane) {
    case 0:
        return v.z;  // near
    case 1:
        return v.w - v.z;  // far
    case 2:
        return kGuard * v.w + v.x;  // guard band left
    case 3:
        return kGuard * v.w - v.x;
    case 4:
        return kGuard * v.w + v.y;
    case 5:
        return kGuard * v.w - v.y;
    default:
        return v.w - 1e-6f;  // in front of the eye
    }
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    for (int i = 0; i < kGpuAttrCount; ++i)
        r.a[i] = a.a[i] + (b.a[i] - a.a[i]) * t;
    return r;
}

// The test of every plane of PlaneDistance at once.
bool Inside(const ClipVertex& v, bool depthClip)
{
    if (depthClip && !(v.z >= 0.0f && v.w - v.z >= 0.0f)) return false;
    const float guard = kGuard * v.w;
#if defined(__SSE2__)
    // The four guard-band sums at once; a comparison with a NaN fails as it
    // does one at a time.
    const __m128 sums = _mm_add_ps(_mm_set1_ps(guard), _mm_setr_ps(v.x, -v.x, v.y, -v.y));
    return _mm_movemask_ps(_mm_cmpge_ps(sums, _mm_setzero_ps())) == 0xF && v.w - 1e-6f >= 0.0f;
#else
    return guard + v.x >= 0.0f && guard - v.x >= 0.0f && guard + v.y >= 0.0f && guard - v.y >= 0.0f &&
           v.w - 1e-6f >= 0.0f;
#endif
}

// Clips a convex polygon against the planes; returns the vertex count left.
int ClipPolygon(ClipVertex* poly, int count, bool depthClip)
{
    ClipVertex buffer[16];
    ClipVertex* in = poly;
    ClipVertex* out = buffer;
    for (int p = 0; p < 7 && count > 0; ++p) {
        if (!depthClip && p < 2) continue;
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % count];
            float da = PlaneDistance(a, p), db = PlaneDistance(b, p);
            bool ia = da >= 0.0f, ib = db >= 0.0f;
            if (ia) out[n++] = a;
            if (ia != ib && n < 15) out[n++] = Lerp(a, b, da / (da - db));
        }
        count = n;
        std::swap(in, out);
    }
    if (in != poly) std::copy_n(in, count, poly);
    return count;
}

constexpr float kSnapExact = 1048576.0f;  // 2^20

// Rounds to nearest, ties to even, as lrint does in the default rounding mode; d lies
// well within 32 bits.
int32_t RoundToInt(double d)
{
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(d));
#else
    return static_cast<int32_t>(std::lrint(d));
#endif
}

// A screen coordinate snapped to 1/256 pixel.
int32_t Snap(float s)
{
    // Far beyond any target; keeps the edge arithmetic inside 64 bits.
    constexpr double kLimit = 1 << 29;
    // Below 2^20 in size (so not a NaN), s * 256 is exact in float as in double and
    // far inside the limit: the same whole number either way.
    if (std::fabs(s) < kSnapExact) return RoundToInt(static_cast<double>(s * 256.0f));
    return RoundToInt(std::clamp(std::isnan(s) ? 0.0 : s * 256.0, -kLimit, kLimit));
}

// Viewport transform and snapping to 1/256 pixel; inlined for the same reason as
// TransformVertex.
__attribute__((always_inline)) inline GpuScreenVertex ToScreen(const GpuDrawContext& ctx, const ClipVertex& c)
{
    const GpuViewport& vp = ctx.state->viewport;
    float invW = 1.0f / c.w;
    float sx = (c.x * invW + 1.0f) * 0.5f * vp.width + vp.x;
    float sy = (1.0f - c.y * invW) * 0.5f * vp.height + vp.y;
    GpuScreenVertex v;
    v.X = Snap(sx);
    v.Y = Snap(sy);
    v.fx = static_cast<float>(v.X) * (1.0f / 256.0f);
    v.fy = static_cast<float>(v.Y) * (1.0f / 256.0f);
    v.z = vp.minDepth + c.z * invW * (vp.maxDepth - vp.minDepth);
    v.invW = invW;
    if (ctx.perspective) {
        for (int i = 0; i < kGpuAttrCount; ++i)
            v.a[i] = c.a[i] * invW;
    } else {
        std::memcpy(v.a, c.a, sizeof v.a);
    }
    return v;
}

// Inside for each of a quad's four corners and, when all are, ToScreen for each: the
// same operations on the four at once, a corner a lane.
bool QuadToScreen(const GpuDrawContext& ctx, const ClipVertex c[4], bool depthClip, GpuScreenVertex s[4])
{
#if defined(__SSE2__)
    __m128 x = _mm_loadu_ps(&c[0].x), y = _mm_loadu_ps(&c[1].x), z = _mm_loadu_ps(&c[2].x), w = _mm_loadu_ps(&c[3].x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 zero = _mm_setzero_ps();
    __m128 in = _mm_cmpge_ps(_mm_sub_ps(w, _mm_set1_ps(1e-6f)), zero);
    if (depthClip) in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(z, zero), _mm_cmpge_ps(_mm_sub_ps(w, z), zero)));
    const __m128 guard = _mm_mul_ps(_mm_set1_ps(kGuard), w);
    const __m128 sign = _mm_set1_ps(-0.0f);
    in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(_mm_add_ps(guard, x), zero),
                                   _mm_cmpge_ps(_mm_add_ps(guard, _mm_xor_ps(x, sign)), zero)));
    in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(_mm_add_ps(guard, y), zero),
                                   _mm_cmpge_ps(_mm_add_ps(guard, _mm_xor_ps(y, sign)), zero)));
    if (_mm_movemask_ps(in) != 0xF) return false;
    const GpuViewport& vp = ctx.state->viewport;
    const __m128 invW = _mm_div_ps(_mm_set1_ps(1.0f), w);
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 sx = _mm_add_ps(
        _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, invW), one), half), _mm_set1_ps(vp.width)), _mm_set1_ps(vp.x));
    const __m128 sy = _mm_add_ps(
        _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(y, invW)), half), _mm_set1_ps(vp.height)), _mm_set1_ps(vp.y));
    const __m128 depth =
        _mm_add_ps(_mm_set1_ps(vp.minDepth), _mm_mul_ps(_mm_mul_ps(z, invW), _mm_set1_ps(vp.maxDepth - vp.minDepth)));
    // Snap's arithmetic: a coordinate below 2^20 in size converts from s * 256 as it
    // is (the conversion rounds to nearest, ties to even, as RoundToInt does); any
    // other is left to Snap.
    const __m128 limit = _mm_set1_ps(kSnapExact), scale = _mm_set1_ps(256.0f);
    const int exact = _mm_movemask_ps(
        _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, sx), limit), _mm_cmplt_ps(_mm_andnot_ps(sign, sy), limit)));
    alignas(16) int32_t X[4], Y[4];
    alignas(16) float fx[4], fy[4], zs[4], ws[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(X), _mm_cvtps_epi32(_mm_mul_ps(sx, scale)));
    _mm_store_si128(reinterpret_cast<__m128i*>(Y), _mm_cvtps_epi32(_mm_mul_ps(sy, scale)));
    if (exact != 0xF) {
        alignas(16) float sxs[4], sys[4];
        _mm_store_ps(sxs, sx);
        _mm_store_ps(sys, sy);
        for (int k = 0; k < 4; ++k) {
            X[k] = Snap(sxs[k]);
            Y[k] = Snap(sys[k]);
        }
    }
    const __m128 step = _mm_set1_ps(1.0f / 256.0f);
    _mm_store_ps(fx, _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(X))), step));
    _mm_store_ps(fy, _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(Y))), step));
    _mm_store_ps(zs, depth);
    _mm_store_ps(ws, invW);
    for (int k = 0; k < 4; ++k) {
        GpuScreenVertex& v = s[k];
        v.X = X[k];
        v.Y = Y[k];
        v.fx = fx[k];
        v.fy = fy[k];
        v.z = zs[k];
        v.invW = ws[k];
        if (ctx.perspective) {
            for (int i = 0; i < kGpuAttrCount; ++i)
                v.a[i] = c[k].a[i] * ws[k];
        } else {
            std::memcpy(v.a, c[k].a, sizeof v.a);
        }
    }
    return true;
#else
    for (int k = 0; k < 4; ++k)
        if (!Inside(c[k], depthClip)) return false;
    for (int k = 0; k < 4; ++k)
        s[k] = ToScreen(ctx, c[k]);
    return true;
#endif
}

// Floor division of a signed 64-bit value by a positive one.
int64_t FloorDiv(int64_t n, int64_t d)
{
    int64_t q = n / d;
    if ((n % d != 0) && (n < 0)) --q;
    return q;
}

// One triangle edge's boundary along the rows, stepped exactly.
struct EdgeWalk
{
    int kind = 0;   // 0 horizontal, 1 left bound, 2 right bound
    int64_t t = 0;  // horizontal: the edge value of the row
    int64_t dt = 0;
    int64_t q = 0, r = 0, dq = 0, dr = 0, d = 1;  // floor(T / d) as quotient and remainder

    void Setup(const GpuScreenVertex& a, const GpuScreenVertex& b, int32_t row, bool topLeft)
    {
        int64_t dx = static_cast<int64_t>(b.X) - a.X, dy = static_cast<int64_t>(b.Y) - a.Y;
        int64_t py = static_cast<int64_t>(row) * 256 + 128;
        // E(x) = Erow - 256 dy x at the pixel centre (256 x + 128, py).
        int64_t erow = dx * (py - a.Y) - dy * (128 - a.X);
        int64_t bias = topLeft ? 0 : -1;
        int64_t T = erow + bias;
        int64_t S = 256 * dy;
        int64_t dT = dx * 256;
        if (S == 0) {
            kind = 0;
            t = T;
            dt = dT;
            return;
        }
        kind = S < 0 ? 1 : 2;
        d = S < 0 ? -S : S;
        q = FloorDiv(T, d);
        r = T - q * d;
        dq = FloorDiv(dT, d);
        dr = dT - dq * d;
    }
    void Step()
    {
        if (kind == 0) {
            t += dt;
            return;
        }
        q += dq;
        r += dr;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

#if defined(__SSE2__)
// The planes of the fast path, a vector of four planes at a time: lanes 0 to 6 the
// attributes', lane 7 the depth's. Affine planes are kept at the target's origin.
struct PlaneLanes
{
    alignas(16) float a0[8], dx[8], dy[8];
};

void ComputePlaneLanes(const GpuScreenVertex& v0, const GpuScreenVertex& v1, const GpuScreenVertex& v2,
                       bool perspective, PlaneLanes& out)
{
    float x10 = v1.fx - v0.fx, y10 = v1.fy - v0.fy, x20 = v2.fx - v0.fx, y20 = v2.fy - v0.fy;
    float area = x10 * y20 - x20 * y10;
    float inv = 1.0f / area;
    // The same operations in the same order, four planes a vector: the colour's, then
    // the texture coordinates', the fog's and the depth's.
    const __m128 vx10 = _mm_set1_ps(x10), vy10 = _mm_set1_ps(y10), vx20 = _mm_set1_ps(x20), vy20 = _mm_set1_ps(y20),
                 vinv = _mm_set1_ps(inv);
    // The second vector of a vertex, a[4], a[5], a[6] and z: a[3] .. a[6] read at once,
    // z put in a[3]'s lane and the lanes turned round.
    static_assert(kGpuAttrCount == 7, "a vertex's attributes are two vectors with its depth");
    auto upper = [](const GpuScreenVertex& v) {
        const __m128 zAndRest = _mm_move_ss(_mm_loadu_ps(v.a + 3), _mm_load_ss(&v.z));
        return _mm_shuffle_ps(zAndRest, zAndRest, _MM_SHUFFLE(0, 3, 2, 1));
    };
    const __m128 first[2][3] = {{_mm_loadu_ps(v0.a), _mm_loadu_ps(v1.a), _mm_loadu_ps(v2.a)},
                                {upper(v0), upper(v1), upper(v2)}};
    for (int h = 0; h < 2; ++h) {
        const __m128 d1 = _mm_sub_ps(first[h][1], first[h][0]), d2 = _mm_sub_ps(first[h][2], first[h][0]);
        const __m128 px = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, vy20), _mm_mul_ps(d2, vy10)), vinv);
        const __m128 py = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, vx10), _mm_mul_ps(d1, vx20)), vinv);
        __m128 base = first[h][0];
        if (!perspective)
            base = _mm_sub_ps(_mm_sub_ps(base, _mm_mul_ps(px, _mm_set1_ps(v0.fx))), _mm_mul_ps(py, _mm_set1_ps(v0.fy)));
        _mm_store_ps(out.a0 + 4 * h, base);
        _mm_store_ps(out.dx + 4 * h, px);
        _mm_store_ps(out.dy + 4 * h, py);
    }
}

// The attribute planes and the depth's lie end to end in a triangle, a0, dx, dy each:
// four lanes of the three vectors become twelve floats in a row by shuffles alone.
void LanesToTriangle(const PlaneLanes& lanes, GpuTriangle& tri)
{
    static_assert(offsetof(GpuTriangle, z) == offsetof(GpuTriangle, attr) + kGpuAttrCount * sizeof(GpuPlane) &&
                      sizeof(GpuPlane) == 3 * sizeof(float) && kGpuAttrCount == 7,
                  "the eight planes are 24 floats in a row");
    // Of four planes' a, d (dx) and y (dy): a0 d0 y0 a1 | d1 y1 a2 d2 | y2 a3 d3 y3.
    float* out = &tri.attr[0].a0;
    for (int h = 0; h < 2; ++h) {
        const __m128 a = _mm_load_ps(lanes.a0 + 4 * h), d = _mm_load_ps(lanes.dx + 4 * h),
                     y = _mm_load_ps(lanes.dy + 4 * h);
        const __m128 ad = _mm_unpacklo_ps(a, d);
        const __m128 ya = _mm_unpacklo_ps(y, a);
        const __m128 dy = _mm_unpacklo_ps(d, y);
        const __m128 adHigh = _mm_unpackhi_ps(a, d);
        const __m128 yaHigh = _mm_unpackhi_ps(y, a);
        const __m128 dyHigh = _mm_unpackhi_ps(d, y);
        _mm_storeu_ps(out + 12 * h, _mm_shuffle_ps(ad, ya, _MM_SHUFFLE(3, 0, 1, 0)));
        _mm_storeu_ps(out + 12 * h + 4, _mm_shuffle_ps(dy, adHigh, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps(out + 12 * h + 8, _mm_shuffle_ps(yaHigh, dyHigh, _MM_SHUFFLE(3, 2, 3, 0)));
    }
}

// Every float of the two equal as floats, as SamePlanes compares them.
bool SameLanes(const PlaneLanes& a, const PlaneLanes& b)
{
    __m128 same = _mm_cmpeq_ps(_mm_load_ps(a.a0), _mm_load_ps(b.a0));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_load_ps(a.a0 + 4), _mm_load_ps(b.a0 + 4)));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_load_ps(a.dx), _mm_load_ps(b.dx)));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_load_ps(a.dx + 4), _mm_load_ps(b.dx + 4)));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_load_ps(a.dy), _mm_load_ps(b.dy)));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_load_ps(a.dy + 4), _mm_load_ps(b.dy + 4)));
    return _mm_movemask_ps(same) == 0xF;
}
#endif

void SetupPlanes(GpuTriangle& tri, const GpuScreenVertex& v0, const GpuScreenVertex& v1, const GpuScreenVertex& v2,
                 int count, bool perspective)
{
#if defined(__SSE2__)
    if (count == kGpuAttrCount) {
        PlaneLanes lanes;
        ComputePlaneLanes(v0, v1, v2, perspective, lanes);
        LanesToTriangle(lanes, tri);
        if (perspective) {
            float x10 = v1.fx - v0.fx, y10 = v1.fy - v0.fy, x20 = v2.fx - v0.fx, y20 = v2.fy - v0.fy;
            float inv = 1.0f / (x10 * y20 - x20 * y10);
            const float d1 = v1.invW - v0.invW, d2 = v2.invW - v0.invW;
            tri.w.dx = (d1 * y20 - d2 * y10) * inv;
            tri.w.dy = (d2 * x10 - d1 * x20) * inv;
            tri.w.a0 = v0.invW;
            tri.x0 = v0.fx;
            tri.y0 = v0.fy;
            return;
        }
        tri.x0 = 0.0f;
        tri.y0 = 0.0f;
        return;
    }
#endif
    float x10 = v1.fx - v0.fx, y10 = v1.fy - v0.fy, x20 = v2.fx - v0.fx, y20 = v2.fy - v0.fy;
    float area = x10 * y20 - x20 * y10;
    float inv = 1.0f / area;
    tri.x0 = v0.fx;
    tri.y0 = v0.fy;
    auto plane = [&](float a0, float a1, float a2, GpuPlane& p) {
        float d1 = a1 - a0, d2 = a2 - a0;
        p.dx = (d1 * y20 - d2 * y10) * inv;
        p.dy = (d2 * x10 - d1 * x20) * inv;
        p.a0 = a0;
    };
    for (int i = 0; i < count; ++i)
        plane(v0.a[i], v1.a[i], v2.a[i], tri.attr[i]);
    plane(v0.z, v1.z, v2.z, tri.z);
    if (perspective) {
        plane(v0.invW, v1.invW, v2.invW, tri.w);
        return;
    }
    // Affine planes are kept at the target's origin, so that neighbouring triangles of
    // one surface (a sprite's halves) get the very same planes.
    for (GpuPlane* p :
         {&tri.attr[0], &tri.attr[1], &tri.attr[2], &tri.attr[3], &tri.attr[4], &tri.attr[5], &tri.attr[6], &tri.z})
        p->a0 = p->a0 - p->dx * tri.x0 - p->dy * tri.y0;
    tri.x0 = 0.0f;
    tri.y0 = 0.0f;
}

// A triangle ready for its rows.
struct TriangleSetup
{
    GpuTriangle tri;
    EdgeWalk edges[3];
    int32_t y0 = 0, y1 = -1, xl = 0, xr = -1;

    // The next row's span [left, right], false when the row holds none.
    bool Row(int32_t& left, int32_t& right)
    {
        int64_t l = xl, r = xr;
        bool empty = false;
        for (EdgeWalk& e : edges) {
            if (e.kind == 0) {
                if (e.t < 0) empty = true;
            } else if (e.kind == 1) {
                l = std::max(l, -e.q);
            } else {
                r = std::min(r, e.q);
            }
            e.Step();
        }
        left = static_cast<int32_t>(l);
        right = static_cast<int32_t>(r);
        return !empty && l <= r;
    }
};

// Culls, orients and sets up a triangle; false when it lights nothing (or was drawn as
// wireframe lines here).
bool SetupTriangle(GpuDrawContext& ctx, GpuScreenVertex v0, GpuScreenVertex v1, GpuScreenVertex v2, TriangleSetup& out)
{
    const GpuRasterizerDesc& rs = ctx.state->rasterizer;
    int64_t area = (static_cast<int64_t>(v1.X) - v0.X) * (static_cast<int64_t>(v2.Y) - v0.Y) -
                   (static_cast<int64_t>(v1.Y) - v0.Y) * (static_cast<int64_t>(v2.X) - v0.X);
    if (area == 0) return false;
    // Positive area is clockwise on screen (y grows downwards).
    bool clockwise = area > 0;
    bool front = clockwise != rs.frontCounterClockwise;
    if ((rs.cull == GpuCull::Front && front) || (rs.cull == GpuCull::Back && !front)) return false;
    if (rs.fill == GpuFill::Wireframe) {
        GpuRaster_Line(ctx, v0, v1, false);
        GpuRaster_Line(ctx, v1, v2, false);
        GpuRaster_Line(ctx, v2, v0, false);
        return false;
    }
    ctx.frontFacing = front;
    if (!clockwise) std::swap(v1, v2);

    const GpuRect& clip = ctx.clip;
    int32_t minY = std::min({v0.Y, v1.Y, v2.Y}), maxY = std::max({v0.Y, v1.Y, v2.Y});
    int32_t minX = std::min({v0.X, v1.X, v2.X}), maxX = std::max({v0.X, v1.X, v2.X});
    out.y0 = std::max(clip.top, static_cast<int32_t>(FloorDiv(static_cast<int64_t>(minY) - 128, 256)));
    out.y1 = std::min(clip.bottom - 1, static_cast<int32_t>(FloorDiv(static_cast<int64_t>(maxY) - 128, 256)));
    out.xl = std::max(clip.left, static_cast<int32_t>(FloorDiv(static_cast<int64_t>(minX) - 128, 256)));
    out.xr = std::min(clip.right - 1, static_cast<int32_t>(FloorDiv(static_cast<int64_t>(maxX) - 128, 256)));
    if (out.y0 > out.y1 || out.xl > out.xr) return false;

    SetupPlanes(out.tri, v0, v1, v2, kGpuAttrCount, ctx.perspective);
    const GpuScreenVertex* vs[3] = {&v0, &v1, &v2};
    for (int e = 0; e < 3; ++e) {
        const GpuScreenVertex& a = *vs[e];
        const GpuScreenVertex& b = *vs[(e + 1) % 3];
        int32_t dx = b.X - a.X, dy = b.Y - a.Y;
        bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        out.edges[e].Setup(a, b, out.y0, topLeft);
    }
    return true;
}

void RasterRows(GpuDrawContext& ctx, TriangleSetup& t)
{
    GpuShade_BeginTriangle(ctx, t.tri);
    int32_t left, right;
    for (int32_t y = t.y0; y <= t.y1; ++y)
        if (t.Row(left, right)) ctx.span(ctx, t.tri, y, left, right + 1);
}

void RasterTriangle(GpuDrawContext& ctx, const GpuScreenVertex& v0, const GpuScreenVertex& v1,
                    const GpuScreenVertex& v2)
{
    TriangleSetup t;
    if (SetupTriangle(ctx, v0, v1, v2, t)) RasterRows(ctx, t);
}

// Two triangles whose planes are the same (a sprite's two halves) shade every pixel
// alike, so their rows are walked together and spans that meet are shaded as one.
// Each pixel still sees the first triangle before the second, as drawn one by one.
void RasterPair(GpuDrawContext& ctx, TriangleSetup& a, TriangleSetup& b)
{
    GpuShade_BeginTriangle(ctx, a.tri);
    const int32_t top = std::min(a.y0, b.y0), bottom = std::max(a.y1, b.y1);
    for (int32_t y = top; y <= bottom; ++y) {
        int32_t la = 0, ra = -1, lb = 0, rb = -1;
        bool hasA = y >= a.y0 && y <= a.y1 && a.Row(la, ra);
        bool hasB = y >= b.y0 && y <= b.y1 && b.Row(lb, rb);
        if (hasA && hasB && (ra + 1 == lb || rb + 1 == la)) {
            ctx.span(ctx, a.tri, y, std::min(la, lb), std::max(ra, rb) + 1);
            continue;
        }
        if (hasA) ctx.span(ctx, a.tri, y, la, ra + 1);
        if (hasB) ctx.span(ctx, a.tri, y, lb, rb + 1);
    }
}

// An axis-aligned rectangle (in 1/256 pixel) that two triangles are the halves of.
struct SplitRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// True when each triangle holds three corners of one axis-aligned rectangle and they
// lack opposite corners: then they share its diagonal, and by the fill rule every pixel of
// the rectangle lies in exactly one of them and no other pixel in either.
bool HalvesOfRect(const GpuPrimCorners& a, const GpuPrimCorners& b, SplitRect& r)
{
    r.left = r.right = a.v[0].X;
    r.top = r.bottom = a.v[0].Y;
    for (const GpuPrimCorners* p : {&a, &b}) {
        for (const GpuScreenVertex& v : p->v) {
            r.left = std::min(r.left, v.X);
            r.right = std::max(r.right, v.X);
            r.top = std::min(r.top, v.Y);
            r.bottom = std::max(r.bottom, v.Y);
        }
    }
    if (r.left == r.right || r.top == r.bottom) return false;
    unsigned held[2] = {0, 0};  // a bit per corner: top left, top right, bottom left, bottom right
    for (int t = 0; t < 2; ++t) {
        for (const GpuScreenVertex& v : (t == 0 ? a : b).v) {
            if ((v.X != r.left && v.X != r.right) || (v.Y != r.top && v.Y != r.bottom)) return false;
            held[t] |= 1u << ((v.X == r.right ? 1 : 0) + (v.Y == r.bottom ? 2 : 0));
        }
    }
    const unsigned missing = (~held[0] & 15u) | (~held[1] & 15u);
    auto three = [](unsigned m) { return m == 7u || m == 11u || m == 13u || m == 14u; };
    return three(held[0]) && three(held[1]) && (missing == 9u || missing == 6u);
}

// Two triangles that halve a rectangle, set up when they are queued: nothing of this
// depends on the band that draws it.
struct GpuRectPrim
{
    GpuTriangle tri;
    SplitRect rect;  // in 1/256 pixel
    bool front = true;
    // What the start of a triangle chose for it.
    GpuSpanFn span = nullptr;
    GpuRectFn rows = nullptr;
    GpuMipChoice mip;
    uint32_t flatColour = 0;
};

std::atomic<bool> s_rects{true};
std::atomic<uint64_t> s_rasterised{0};
std::atomic<uint64_t> s_rectCount{0};

// Planes equal in value: a zero's sign, which the set-up's products give either way
// round by the triangle's winding, shades nothing differently.
bool SamePlanes(const GpuTriangle& a, const GpuTriangle& b)
{
#if defined(__SSE2__)
    // Every float of the two, compared as floats, four at a time.
    static_assert(sizeof(GpuTriangle) == 29 * sizeof(float), "a triangle's planes are floats alone");
    const float* p = reinterpret_cast<const float*>(&a);
    const float* q = reinterpret_cast<const float*>(&b);
    __m128 same = _mm_cmpeq_ps(_mm_loadu_ps(p), _mm_loadu_ps(q));
    for (int i = 4; i < 28; i += 4)
        same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i)));
    return _mm_movemask_ps(same) == 0xF && p[28] == q[28];
#else
    auto same = [](const GpuPlane& p, const GpuPlane& q) { return p.a0 == q.a0 && p.dx == q.dx && p.dy == q.dy; };
    if (a.x0 != b.x0 || a.y0 != b.y0 || !same(a.z, b.z) || !same(a.w, b.w)) return false;
    for (int i = 0; i < kGpuAttrCount; ++i)
        if (!same(a.attr[i], b.attr[i])) return false;
    return true;
#endif
}

// Finds whether two triangles are a rectangle's halves that shade alike: each holds
// three of its corners (see HalvesOfRect), both face the same way and are drawn, and
// their planes are the same. Then every pixel of the rectangle lies in exactly one of
// them and is shaded as either would.
// PairIsRect's part after HalvesOfRect has found out.rect, for the halves whose
// corners are a[0..2] and b[0..2].
using CornerRefs = const GpuScreenVertex* const[3];
bool HalvesShadeAlike(GpuDrawContext& ctx, CornerRefs a, CornerRefs b, GpuRectPrim& out)
{
    const GpuRasterizerDesc& rs = ctx.state->rasterizer;
    bool clockwise[2];
#if defined(__SSE2__)
    // Compared as the vectors they are made as: written out plane by plane and read back
    // four floats at a time, they would wait on every write.
    PlaneLanes planes[2];
#else
    GpuTriangle planes[2];
#endif
    for (int t = 0; t < 2; ++t) {
        const GpuScreenVertex* const* v = t == 0 ? a : b;
        const GpuScreenVertex &v0 = *v[0], &v1 = *v[1], &v2 = *v[2];
        int64_t area = (static_cast<int64_t>(v1.X) - v0.X) * (static_cast<int64_t>(v2.Y) - v0.Y) -
                       (static_cast<int64_t>(v1.Y) - v0.Y) * (static_cast<int64_t>(v2.X) - v0.X);
        clockwise[t] = area > 0;
        // The same vertex order as SetupTriangle gives the planes.
        const GpuScreenVertex& second = clockwise[t] ? v1 : v2;
        const GpuScreenVertex& third = clockwise[t] ? v2 : v1;
#if defined(__SSE2__)
        ComputePlaneLanes(v0, second, third, false, planes[t]);
#else
        SetupPlanes(planes[t], v0, second, third, kGpuAttrCount, false);
#endif
    }
    if (clockwise[0] != clockwise[1]) return false;
    out.front = clockwise[0] != rs.frontCounterClockwise;
    if ((rs.cull == GpuCull::Front && out.front) || (rs.cull == GpuCull::Back && !out.front)) return false;
#if defined(__SSE2__)
    if (!SameLanes(planes[0], planes[1])) return false;
    out.tri.x0 = 0.0f;
    out.tri.y0 = 0.0f;
    out.tri.w = GpuPlane{};
    LanesToTriangle(planes[0], out.tri);
#else
    if (!SamePlanes(planes[0], planes[1])) return false;
    out.tri = planes[0];
#endif
    GpuShade_BeginTriangle(ctx, out.tri);
    out.span = ctx.span;
    out.rows = ctx.rect;
    out.mip = ctx.mip;
    out.flatColour = ctx.flatColour;
    return true;
}

bool PairIsRect(GpuDrawContext& ctx, const GpuPrimCorners& a, const GpuPrimCorners& b, GpuRectPrim& out)
{
    const GpuRasterizerDesc& rs = ctx.state->rasterizer;
    if (ctx.perspective || rs.fill == GpuFill::Wireframe || !HalvesOfRect(a, b, out.rect)) return false;
    const CornerRefs first = {&a.v[0], &a.v[1], &a.v[2]}, second = {&b.v[0], &b.v[1], &b.v[2]};
    return HalvesShadeAlike(ctx, first, second, out);
}

// HalvesOfRect for a quad's halves (s0, s1, s2) and (s2, s3, s0): they are a
// rectangle's exactly when the four corners go round one, side by side square
// to the target, and it has an area.
bool QuadIsRect(const GpuScreenVertex s[4], SplitRect& r)
{
    const bool across = s[0].Y == s[1].Y && s[1].X == s[2].X && s[2].Y == s[3].Y && s[3].X == s[0].X;
    const bool down = s[0].X == s[1].X && s[1].Y == s[2].Y && s[2].X == s[3].X && s[3].Y == s[0].Y;
    if (!across && !down) return false;
    r.left = std::min(s[0].X, s[2].X);
    r.right = std::max(s[0].X, s[2].X);
    r.top = std::min(s[0].Y, s[2].Y);
    r.bottom = std::max(s[0].Y, s[2].Y);
    return r.left != r.right && r.top != r.bottom;
}

// The pixels of a rectangle's two halves row by row: those whose centres lie on or
// right of its left side and on or below its top, and left of its right side and above
// its bottom.
void RasterRect(GpuDrawContext& ctx, const GpuRectPrim& p)
{
    const SplitRect& r = p.rect;
    auto ceil256 = [](int64_t n) { return -FloorDiv(-n, 256); };
    const int64_t left = std::max<int64_t>(ctx.clip.left, ceil256(static_cast<int64_t>(r.left) - 128));
    const int64_t right = std::min<int64_t>(ctx.clip.right, ceil256(static_cast<int64_t>(r.right) - 128));
    const int64_t top = std::max<int64_t>(ctx.clip.top, ceil256(static_cast<int64_t>(r.top) - 128));
    const int64_t bottom = std::min<int64_t>(ctx.clip.bottom, ceil256(static_cast<int64_t>(r.bottom) - 128));
    if (left >= right || top >= bottom) return;
    ctx.frontFacing = p.front;
    ctx.span = p.span;
    ctx.rect = p.rows;
    ctx.mip = p.mip;
    ctx.flatColour = p.flatColour;
    ctx.runX0 = ctx.runX1 = 0;
    ctx.wideReady = false;
    if (ctx.rect) {
        ctx.rect(ctx, p.tri, static_cast<int32_t>(top), static_cast<int32_t>(bottom), static_cast<int32_t>(left),
                 static_cast<int32_t>(right));
        return;
    }
    for (int64_t y = top; y < bottom; ++y)
        ctx.span(ctx, p.tri, static_cast<int32_t>(y), static_cast<int32_t>(left), static_cast<int32_t>(right));
}

}  // namespace

struct GpuQueuedDraw
{
    GpuDrawContext ctx;
    size_t first = 0, count = 0;  // its primitives in the queue
    uint32_t tag = kGpuNoTag;     // the device's name for the draw it came from
};

// A draw handed over whose vertex stage has not run yet: its vertices are copied
// (the buffer may be written again before the draw runs).
struct GpuRawDraw
{
    const GpuPipelineState* state = nullptr;
    GpuDraw draw;
    size_t bytes = 0;  // where its vertices start in the queue's copy
    uint32_t tag = kGpuNoTag;
};

struct GpuQueue
{
    std::deque<GpuPipelineState> states;
    // Draws whose vertex stage runs when the queue is first looked into or run: work
    // dropped before then (hidden by a clear) never runs it.
    std::vector<GpuRawDraw> raw;
    std::vector<uint8_t> rawBytes;
    size_t rawVertices = 0;
    std::vector<GpuQueuedDraw> draws;
    std::vector<GpuPrim> prims;
    std::vector<GpuPrimCorners> corners;
    std::vector<GpuRectPrim> rects;
    // The primitives' storage of the run before: the band threads have just read what a
    // run leaves, and writing the next run's primitives there would first take every
    // line back from their caches.
    std::vector<GpuPrim> otherPrims;
    std::vector<GpuPrimCorners> otherCorners;
    std::vector<GpuRectPrim> otherRects;
    // When the rows are split into bands: the primitives that may draw into each band's
    // rows, in queue order. A band walks its own list rather than every primitive, so a
    // thread reads little more than the primitives it draws.
    std::vector<std::vector<uint32_t>> bins;
    std::vector<int32_t> tops;  // the bands' first rows, and the row after the last band
    // The textures that the queued draws draw into, and those they read.
    std::vector<const GpuTexture*> written, read;
    uint64_t pixels = 0;  // about how many pixels the queued primitives cover

    // Band workers: each rasterises the queued primitives within its rows.
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    uint64_t job = 0;  // counts the runs handed out
    int bands = 1;
    int next = 0;      // the next band nobody has taken
    int finished = 0;  // bands done
    bool quit = false;
};

namespace {

// Queues a primitive with its corners.
void Queue(GpuQueue& q, GpuPrim::Kind kind, const GpuPrimCorners& corners)
{
    q.prims.push_back(GpuPrim{kind, static_cast<uint32_t>(q.corners.size())});
    q.corners.push_back(corners);
}

void Emit(GpuDrawContext& ctx, GpuPrim::Kind kind, const GpuScreenVertex& a, const GpuScreenVertex& b,
          const GpuScreenVertex& c)
{
    Queue(*ctx.sink, kind, GpuPrimCorners{{a, b, c}});
}

void DrawTriangle(GpuDrawContext& ctx, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c)
{
    bool depthClip = ctx.state->rasterizer.depthClip;
    if (Inside(a, depthClip) && Inside(b, depthClip) && Inside(c, depthClip)) {
        Emit(ctx, GpuPrim::Triangle, ToScreen(ctx, a), ToScreen(ctx, b), ToScreen(ctx, c));
        return;
    }
    ClipVertex poly[16] = {a, b, c};
    int n = ClipPolygon(poly, 3, depthClip);
    if (n < 3) return;
    GpuScreenVertex first = ToScreen(ctx, poly[0]);
    GpuScreenVertex prev = ToScreen(ctx, poly[1]);
    for (int i = 2; i < n; ++i) {
        GpuScreenVertex next = ToScreen(ctx, poly[i]);
        Emit(ctx, GpuPrim::Triangle, first, prev, next);
        prev = next;
    }
}

bool ClipSegment(ClipVertex& a, ClipVertex& b, bool depthClip)
{
    for (int p = 0; p < 7; ++p) {
        if (!depthClip && p < 2) continue;
        float da = PlaneDistance(a, p), db = PlaneDistance(b, p);
        bool ia = da >= 0.0f, ib = db >= 0.0f;
        if (!ia && !ib) return false;
        if (ia && ib) continue;
        ClipVertex m = Lerp(a, b, da / (da - db));
        if (ia)
            b = m;
        else
            a = m;
    }
    return true;
}

void DrawLine(GpuDrawContext& ctx, ClipVertex a, ClipVertex b)
{
    if (!ClipSegment(a, b, ctx.state->rasterizer.depthClip)) return;
    Emit(ctx, GpuPrim::Line, ToScreen(ctx, a), ToScreen(ctx, b), GpuScreenVertex{});
}

void DrawPoint(GpuDrawContext& ctx, const ClipVertex& c)
{
    if (!Inside(c, ctx.state->rasterizer.depthClip)) return;
    Emit(ctx, GpuPrim::Point, ToScreen(ctx, c), GpuScreenVertex{}, GpuScreenVertex{});
}

void RasterPoint(GpuDrawContext& ctx, const GpuScreenVertex& v)
{
    // The pixel whose centre lies in [x - 0.5, x + 0.5) on both axes.
    int64_t px = -FloorDiv(-(static_cast<int64_t>(v.X) - 256), 256);
    int64_t py = -FloorDiv(-(static_cast<int64_t>(v.Y) - 256), 256);
    if (px < ctx.clip.left || px >= ctx.clip.right || py < ctx.clip.top || py >= ctx.clip.bottom) return;
    GpuShade_Pixel(ctx, v, static_cast<int32_t>(px), static_cast<int32_t>(py));
}

}  // namespace

// Lines keep the diamond-exit rule: a pixel is drawn when the segment leaves
// the diamond |x - cx| + |y - cy| < 1/2 around its centre, so a segment's last
// pixel is left to the next one.
void GpuRaster_Line(GpuDrawContext& ctx, const GpuScreenVertex& a, const GpuScreenVertex& b, bool)
{
    int64_t dx = static_cast<int64_t>(b.X) - a.X, dy = static_cast<int64_t>(b.Y) - a.Y;
    if (dx == 0 && dy == 0) return;
    bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Work along the major axis in 1/256 units: s the major, t the minor coordinate.
    int64_t s0 = xMajor ? a.X : a.Y, t0 = xMajor ? a.Y : a.X;
    int64_t s1 = xMajor ? b.X : b.Y, t1 = xMajor ? b.Y : b.X;
    int64_t ds = s1 - s0, dt = t1 - t0;
    int dir = ds > 0 ? 1 : -1;
    auto insideDiamond = [](int64_t ps, int64_t pt, int64_t cs, int64_t ct) {
        int64_t es = ps - cs, et = pt - ct;
        return (es < 0 ? -es : es) + (et < 0 ? -et : et) < 128;
    };
    // Columns (along the major axis) whose centre the segment crosses, plus the start's own.
    int64_t first = FloorDiv(s0, 256), last = FloorDiv(s1, 256);
    for (int64_t c = first; dir > 0 ? c <= last : c >= last; c += dir) {
        int64_t cs = c * 256 + 128;
        bool crosses;
        if (dir > 0)
            crosses = s0 <= cs && cs < s1;
        else
            crosses = s1 < cs && cs <= s0;
        int64_t row;
        if (crosses) {
            // Row of the point where the segment meets the column's centre line, exactly.
            int64_t num = t0 * ds + dt * (cs - s0), den = ds * 256;
            if (den < 0) {
                num = -num;
                den = -den;
            }
            row = FloorDiv(num, den);
            if (insideDiamond(s1, t1, cs, row * 256 + 128)) continue;  // ends inside: never leaves
        } else {
            // The segment starts past the centre line: drawn when it starts inside the diamond and leaves it.
            row = FloorDiv(t0, 256);
            if (!insideDiamond(s0, t0, cs, row * 256 + 128) || insideDiamond(s1, t1, cs, row * 256 + 128)) continue;
        }
        int64_t px = xMajor ? c : row, py = xMajor ? row : c;
        if (px < ctx.clip.left || px >= ctx.clip.right || py < ctx.clip.top || py >= ctx.clip.bottom) continue;
        // Attributes at the pixel's centre projected onto the segment.
        double t = static_cast<double>(cs - s0) / static_cast<double>(ds);
        t = std::clamp(t, 0.0, 1.0);
        float ft = static_cast<float>(t);
        GpuScreenVertex v;
        v.X = static_cast<int32_t>(px * 256 + 128);
        v.Y = static_cast<int32_t>(py * 256 + 128);
        v.fx = static_cast<float>(px) + 0.5f;
        v.fy = static_cast<float>(py) + 0.5f;
        v.z = a.z + (b.z - a.z) * ft;
        v.invW = a.invW + (b.invW - a.invW) * ft;
        for (int i = 0; i < kGpuAttrCount; ++i)
            v.a[i] = a.a[i] + (b.a[i] - a.a[i]) * ft;
        GpuShade_Pixel(ctx, v, static_cast<int32_t>(px), static_cast<int32_t>(py));
    }
}

namespace {

// Byte for byte; the 24-byte textured vertex of every sprite and glyph without a
// call.
bool SameVertex(const uint8_t* a, const uint8_t* b, uint32_t stride)
{
    if (stride == 24) {
        uint64_t x[3], y[3];
        std::memcpy(x, a, sizeof x);
        std::memcpy(y, b, sizeof y);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
    }
    return std::memcmp(a, b, stride) == 0;
}

// A triangle list's vertex stage, its triangles queued as they come. A quad's two
// triangles (top left, top right, bottom right; bottom right, bottom left, top left)
// share two corners byte for byte: its four corners are transformed once each, as equal
// bytes give equal results. Two triangles in a row that halve a rectangle (a quad's,
// when it lies square to the target) are queued as that rectangle at once.
void RecordTriangleList(GpuQueue& q, GpuDrawContext& ctx, const GpuVertexLayout& layout, const uint8_t* vertices,
                        uint32_t n, bool rects)
{
    const bool depthClip = ctx.state->rasterizer.depthClip;
    const bool wireframe = ctx.state->rasterizer.fill == GpuFill::Wireframe;
    const uint32_t stride = layout.stride;
    // A triangle held back until the next shows whether the two halve a rectangle.
    GpuPrimCorners held;
    bool holding = false;
    uint64_t found = 0;
    auto release = [&] {
        if (holding) Queue(q, GpuPrim::Triangle, held);
        holding = false;
    };
    auto queue = [&](const GpuScreenVertex& a, const GpuScreenVertex& b, const GpuScreenVertex& c) {
        const GpuPrimCorners tri{{a, b, c}};
        if (holding) {
            GpuRectPrim& rect = q.rects.emplace_back();
            if (PairIsRect(ctx, held, tri, rect)) {
                q.prims.push_back(GpuPrim{GpuPrim::Rect, static_cast<uint32_t>(q.rects.size() - 1)});
                holding = false;
                ++found;
                return;
            }
            q.rects.pop_back();
            Queue(q, GpuPrim::Triangle, held);
        }
        if (rects) {
            held = tri;
            holding = true;
        } else {
            Queue(q, GpuPrim::Triangle, tri);
        }
    };
    auto vertex = [&](uint32_t i) { return TransformVertex(ctx, layout, vertices + static_cast<size_t>(i) * stride); };
    uint32_t i = 0;
    while (i + 2 < n) {
        const uint8_t* v = vertices + static_cast<size_t>(i) * stride;
        if (i + 5 < n && SameVertex(v + 3 * stride, v + 2 * stride, stride) && SameVertex(v + 5 * stride, v, stride)) {
            const ClipVertex c[4] = {vertex(i), vertex(i + 1), vertex(i + 2), vertex(i + 4)};
            GpuScreenVertex s[4];
            if (QuadToScreen(ctx, c, depthClip, s)) {
                // With no triangle held back, the quad's halves are paired with
                // each other first: a quad square to the target is found at once.
                if (rects && !holding && !wireframe) {
                    GpuRectPrim& rect = q.rects.emplace_back();
                    const CornerRefs first = {&s[0], &s[1], &s[2]}, second = {&s[2], &s[3], &s[0]};
                    if (QuadIsRect(s, rect.rect) && HalvesShadeAlike(ctx, first, second, rect)) {
                        q.prims.push_back(GpuPrim{GpuPrim::Rect, static_cast<uint32_t>(q.rects.size() - 1)});
                        ++found;
                        i += 6;
                        continue;
                    }
                    q.rects.pop_back();
                }
                queue(s[0], s[1], s[2]);
                queue(s[2], s[3], s[0]);
            } else {
                release();
                DrawTriangle(ctx, c[0], c[1], c[2]);
                DrawTriangle(ctx, c[2], c[3], c[0]);
            }
            i += 6;
            continue;
        }
        const ClipVertex a = vertex(i), b = vertex(i + 1), c = vertex(i + 2);
        if (Inside(a, depthClip) && Inside(b, depthClip) && Inside(c, depthClip)) {
            queue(ToScreen(ctx, a), ToScreen(ctx, b), ToScreen(ctx, c));
        } else {
            release();
            DrawTriangle(ctx, a, b, c);
        }
        i += 3;
    }
    release();
    s_rectCount.fetch_add(found, std::memory_order_relaxed);
}


void RasterPrim(GpuDrawContext& ctx, const GpuQueue& q, const GpuPrim& p)
{
    if (p.kind == GpuPrim::Rect) {
        RasterRect(ctx, q.rects[p.index]);
        return;
    }
    const GpuScreenVertex* v = q.corners[p.index].v;
    switch (p.kind) {
    case GpuPrim::Triangle:
        RasterTriangle(ctx, v[0], v[1], v[2]);
        break;
    case GpuPrim::Line:
        GpuRaster_Line(ctx, v[0], v[1], true);
        break;
    default:
        RasterPoint(ctx, v[0]);
        break;
    }
}

// The lowest and highest 1/256 pixel row that a primitive's corners (or its rectangle)
// reach.
void PrimExtent(const GpuQueue& q, const GpuPrim& p, int64_t& top, int64_t& bottom)
{
    if (p.kind == GpuPrim::Rect) {
        const SplitRect& r = q.rects[p.index].rect;
        top = r.top;
        bottom = r.bottom;
        return;
    }
    const GpuScreenVertex* v = q.corners[p.index].v;
    const int used = p.kind == GpuPrim::Triangle ? 3 : p.kind == GpuPrim::Line ? 2 : 1;
    top = bottom = v[0].Y;
    for (int i = 1; i < used; ++i) {
        top = std::min<int64_t>(top, v[i].Y);
        bottom = std::max<int64_t>(bottom, v[i].Y);
    }
}

// About how many pixels a primitive covers within the clip: a rectangle's or a line's
// own, half a triangle's bounding box.
uint64_t Coverage(const GpuQueue& q, const GpuPrim& p, const GpuRect& clip)
{
    int64_t left, top, right, bottom;  // 1/256 pixel
    switch (p.kind) {
    case GpuPrim::Point:
        return 1;
    case GpuPrim::Line: {
        const GpuScreenVertex* v = q.corners[p.index].v;
        int64_t dx = std::abs(static_cast<int64_t>(v[1].X) - v[0].X);
        int64_t dy = std::abs(static_cast<int64_t>(v[1].Y) - v[0].Y);
        return static_cast<uint64_t>(std::max(dx, dy) / 256 + 1);
    }
    case GpuPrim::Rect: {
        const SplitRect& r = q.rects[p.index].rect;
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
        break;
    }
    default: {
        const GpuScreenVertex* v = q.corners[p.index].v;
        left = std::min({v[0].X, v[1].X, v[2].X});
        right = std::max({v[0].X, v[1].X, v[2].X});
        top = std::min({v[0].Y, v[1].Y, v[2].Y});
        bottom = std::max({v[0].Y, v[1].Y, v[2].Y});
        break;
    }
    }
    const int64_t w = std::min<int64_t>(right / 256 + 1, clip.right) - std::max<int64_t>(left / 256, clip.left);
    const int64_t h = std::min<int64_t>(bottom / 256 + 1, clip.bottom) - std::max<int64_t>(top / 256, clip.top);
    if (w <= 0 || h <= 0) return 0;
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    return p.kind == GpuPrim::Rect ? area : area / 2 + 1;
}

// Sorts the queued primitives into the bands whose rows they may draw into: every pixel a
// primitive draws lies within a row of its corners' (or its rectangle's) span widened by
// one, so one left out of a band draws nothing there. The bands split the rows that any
// draw may write into the same way for every draw, so a pixel is drawn by one thread
// only, draw after draw in the order they were queued.
void Bin(GpuQueue& q, int bands)
{
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (const GpuQueuedDraw& d : q.draws) {
        if (d.ctx.clip.top >= d.ctx.clip.bottom) continue;
        top = std::min(top, d.ctx.clip.top);
        bottom = std::max(bottom, d.ctx.clip.bottom);
    }
    if (top > bottom) top = bottom = 0;
    std::vector<int32_t>& tops = q.tops;
    tops.resize(static_cast<size_t>(bands) + 1);
    for (int b = 0; b <= bands; ++b)
        tops[static_cast<size_t>(b)] = top + static_cast<int32_t>(static_cast<int64_t>(bottom - top) * b / bands);
    q.bins.resize(static_cast<size_t>(bands));
    for (std::vector<uint32_t>& bin : q.bins)
        bin.clear();
    const double perRow = bottom > top ? static_cast<double>(bands) / (static_cast<double>(bottom) - top) : 0.0;
    for (const GpuQueuedDraw& d : q.draws) {
        const GpuRect& full = d.ctx.clip;
        for (size_t i = d.first; i < d.first + d.count; ++i) {
            int64_t high, low;
            PrimExtent(q, q.prims[i], high, low);
            const int64_t first = std::max<int64_t>(FloorDiv(high, 256) - 1, full.top);
            const int64_t last = std::min<int64_t>(FloorDiv(low, 256) + 1, static_cast<int64_t>(full.bottom) - 1);
            if (first > last) continue;
            // The band of the first row: a guess from the rows' share, then set right.
            int b = std::clamp(static_cast<int>(static_cast<double>(first - top) * perRow), 0, bands - 1);
            while (b > 0 && tops[static_cast<size_t>(b)] > first)
                --b;
            while (tops[static_cast<size_t>(b) + 1] <= first)
                ++b;
            for (; b < bands && tops[static_cast<size_t>(b)] <= last; ++b)
                q.bins[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
        }
    }
}

constexpr size_t kPrefetchAhead = 6;

void Prefetch(const GpuQueue& q, const GpuPrim& p)
{
    if (p.kind == GpuPrim::Rect)
        PrefetchBytes(&q.rects[p.index], sizeof(GpuRectPrim));
    else
        PrefetchBytes(&q.corners[p.index], sizeof(GpuPrimCorners));
}

// Draws one draw's primitives, the queue's at(0) .. at(count - 1) in that order, within
// the context's clip.
template <typename At> void DrawPrims(GpuQueue& q, GpuDrawContext& ctx, size_t count, At at)
{
    // The set-up of the triangle after one drawn alone, kept for its own turn.
    TriangleSetup setups[2];
    int next = 0;
    size_t kept = SIZE_MAX;
    bool keptHas = false;
    for (size_t k = 0; k < count; ++k) {
        // What a primitive a few ahead is made of is asked for now. The thread that
        // queued it wrote it moments ago, so it lies in that thread's cache: fetched one
        // by one as they come, the waits add up to more than the drawing of small sprites.
        if (k + kPrefetchAhead < count) Prefetch(q, q.prims[at(k + kPrefetchAhead)]);
        const size_t i = at(k);
        const GpuPrim& p = q.prims[i];
        // A triangle followed by the queue's next, also a triangle, may be half of a pair.
        if (p.kind == GpuPrim::Triangle && !ctx.perspective && k + 1 < count && at(k + 1) == i + 1 &&
            q.prims[i + 1].kind == GpuPrim::Triangle) {
            const GpuScreenVertex* pv = q.corners[p.index].v;
            const GpuScreenVertex* nv = q.corners[q.prims[i + 1].index].v;
            TriangleSetup& a = setups[next];
            TriangleSetup& b = setups[next ^ 1];
            const bool hasA = kept == i ? keptHas : SetupTriangle(ctx, pv[0], pv[1], pv[2], a);
            if (!hasA) continue;
            const bool hasB = SetupTriangle(ctx, nv[0], nv[1], nv[2], b);
            if (hasB && SamePlanes(a.tri, b.tri)) {
                RasterPair(ctx, a, b);
                ++k;
                continue;
            }
            // Not a pair: the first alone; the second starts the next look, set up already.
            RasterRows(ctx, a);
            kept = i + 1;
            keptHas = hasB;
            next ^= 1;
            continue;
        }
        RasterPrim(ctx, q, p);
    }
}

void RunBand(GpuQueue& q, int band, int bands)
{
    size_t cursor = 0;  // in the band's list, when the rows are split
    for (const GpuQueuedDraw& d : q.draws) {
        if (bands == 1) {
            GpuDrawContext ctx = d.ctx;
            if (ctx.clip.top < ctx.clip.bottom) DrawPrims(q, ctx, d.count, [&](size_t k) { return d.first + k; });
            continue;
        }
        const std::vector<uint32_t>& bin = q.bins[static_cast<size_t>(band)];
        const size_t from = cursor, end = d.first + d.count;
        while (cursor < bin.size() && bin[cursor] < end)
            ++cursor;
        if (cursor == from) continue;
        GpuDrawContext ctx = d.ctx;
        ctx.clip.top = std::max(ctx.clip.top, q.tops[static_cast<size_t>(band)]);
        ctx.clip.bottom = std::min(ctx.clip.bottom, q.tops[static_cast<size_t>(band) + 1]);
        if (ctx.clip.top < ctx.clip.bottom)
            DrawPrims(q, ctx, cursor - from, [&](size_t k) { return size_t{bin[from + k]}; });
    }
}

// Takes bands of the current run until none is left; called and returns with the lock
// held. Whoever is free takes the next band, so a thread that is slow to wake leaves its
// share to the others instead of holding up the frame.
void TakeBands(GpuQueue& q, std::unique_lock<std::mutex>& lock)
{
    while (q.next < q.bands) {
        const int band = q.next++, bands = q.bands;
        lock.unlock();
        RunBand(q, band, bands);
        lock.lock();
        if (++q.finished == q.bands) q.done.notify_all();
    }
}

void Worker(GpuQueue* q)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(q->mutex);
    for (;;) {
        q->wake.wait(lock, [&] { return q->quit || q->job != seen; });
        if (q->quit) return;
        seen = q->job;
        TakeBands(*q, lock);
    }
}

std::atomic<int> s_maxThreads{4};
constexpr int kBandsPerThread = 4;
std::atomic<uint64_t> s_threadPixels{kGpuThreadPixels};

// How many threads draw: a few, never more than the machine has.
int MaxThreads()
{
    unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, static_cast<unsigned>(std::max(1, s_maxThreads.load()))));
}

void Forget(GpuQueue& q)
{
    q.draws.clear();
    q.prims.clear();
    q.corners.clear();
    q.rects.clear();
    std::swap(q.prims, q.otherPrims);
    std::swap(q.corners, q.otherCorners);
    std::swap(q.rects, q.otherRects);
    q.states.clear();
    q.written.clear();
    q.read.clear();
    q.pixels = 0;
    q.raw.clear();
    q.rawBytes.clear();
    q.rawVertices = 0;
}

}  // namespace

void GpuQueueDeleter::operator()(GpuQueue* q) const
{
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->quit = true;
    }
    q->wake.notify_all();
    for (std::thread& t : q->threads)
        t.join();
    delete q;
}

void GpuRaster_EnableRects(bool on) { s_rects = on; }

uint64_t GpuQueue_Rasterised() { return s_rasterised.load(); }

uint64_t GpuRaster_Rects() { return s_rectCount.load(); }

void GpuQueue_SetMaxThreads(int threads) { s_maxThreads = std::clamp(threads, 1, 64); }

void GpuQueue_SetThreadPixels(uint64_t pixels) { s_threadPixels = pixels; }

GpuQueuePtr GpuQueue_Create() { return GpuQueuePtr(new GpuQueue); }

size_t GpuQueue_Size(const GpuQueue& q) { return q.prims.size() + q.rawVertices; }

bool GpuQueue_Full(const GpuQueue& q)
{
    return GpuQueue_Size(q) >= kGpuQueuePrims || q.draws.size() + q.raw.size() >= kGpuQueueDraws;
}

bool GpuQueue_MustRunBefore(const GpuQueue& q, const GpuPipelineState& state)
{
    auto in = [](const std::vector<const GpuTexture*>& list, const GpuTexture* texture) {
        return texture != nullptr && std::find(list.begin(), list.end(), texture) != list.end();
    };
    if (in(q.written, state.texture) || in(q.read, state.depth)) return true;
    for (uint32_t i = 0; i < state.colourCount; ++i)
        if (in(q.read, state.colour[i])) return true;
    return false;
}

void GpuQueue_Record(GpuQueue& q, const GpuPipelineState& state, const GpuDraw& draw, const uint8_t* vertices,
                     uint32_t tag)
{
    const GpuPipelineState& kept = q.states.emplace_back(state);
    const size_t bytes = static_cast<size_t>(draw.vertexCount) * draw.layout.stride;
    q.raw.push_back(GpuRawDraw{&kept, draw, q.rawBytes.size(), tag});
    q.rawBytes.insert(q.rawBytes.end(), vertices, vertices + bytes);
    q.rawVertices += draw.vertexCount;
    auto note = [](std::vector<const GpuTexture*>& list, const GpuTexture* texture) {
        if (texture != nullptr && std::find(list.begin(), list.end(), texture) == list.end()) list.push_back(texture);
    };
    for (uint32_t i = 0; i < kept.colourCount; ++i)
        note(q.written, kept.colour[i]);
    // A depth-stencil target that the draw neither tests nor so writes is not touched.
    if (kept.depthStencil.depthEnable || kept.depthStencil.stencilEnable) note(q.written, kept.depth);
    note(q.read, kept.texture);
}

namespace {

// The vertex stage of one draw: its primitives queued, in screen space.
void RunVertexStage(GpuQueue& q, const GpuPipelineState& kept, const GpuDraw& draw, const uint8_t* vertices,
                    uint32_t tag)
{
    GpuDrawContext ctx;
    if (!GpuShade_Prepare(ctx, kept, draw.program)) return;
    const size_t first = q.prims.size();
    ctx.sink = &q;
    const GpuVertexLayout& l = draw.layout;
    const uint32_t n = draw.vertexCount;
    auto vertex = [&](uint32_t i) { return TransformVertex(ctx, l, vertices + static_cast<size_t>(i) * l.stride); };
    const bool rects = !ctx.perspective && s_rects.load(std::memory_order_relaxed);
    bool paired = false;  // rectangles already found
    switch (draw.topology) {
    case GpuTopology::TriangleList:
        RecordTriangleList(q, ctx, l, vertices, n, rects);
        paired = true;
        break;
    case GpuTopology::TriangleStrip:
        if (n >= 3) {
            ClipVertex a = vertex(0), b = vertex(1);
            for (uint32_t i = 2; i < n; ++i) {
                ClipVertex c = vertex(i);
                // Every other triangle is reversed so that all keep the strip's winding.
                if (i % 2 == 0)
                    DrawTriangle(ctx, a, b, c);
                else
                    DrawTriangle(ctx, b, a, c);
                a = b;
                b = c;
            }
        }
        break;
    case GpuTopology::LineList:
        for (uint32_t i = 0; i + 1 < n; i += 2)
            DrawLine(ctx, vertex(i), vertex(i + 1));
        break;
    case GpuTopology::LineStrip:
        if (n >= 2) {
            ClipVertex a = vertex(0);
            for (uint32_t i = 1; i < n; ++i) {
                ClipVertex b = vertex(i);
                DrawLine(ctx, a, b);
                a = b;
            }
        }
        break;
    case GpuTopology::PointList:
    default:
        for (uint32_t i = 0; i < n; ++i)
            DrawPoint(ctx, vertex(i));
        break;
    }
    // Rectangles found once here rather than by every band. What is not one is drawn
    // triangle by triangle, which gives the same pixels.
    if (rects && !paired) {
        size_t out = first;
        for (size_t i = first; i < q.prims.size(); ++i) {
            if (i + 1 < q.prims.size() && q.prims[i].kind == GpuPrim::Triangle &&
                q.prims[i + 1].kind == GpuPrim::Triangle) {
                GpuRectPrim rect;
                if (PairIsRect(ctx, q.corners[q.prims[i].index], q.corners[q.prims[i + 1].index], rect)) {
                    q.prims[out++] = GpuPrim{GpuPrim::Rect, static_cast<uint32_t>(q.rects.size())};
                    q.rects.push_back(rect);
                    s_rectCount.fetch_add(1, std::memory_order_relaxed);
                    ++i;
                    continue;
                }
            }
            if (out != i) q.prims[out] = q.prims[i];
            ++out;
        }
        q.prims.resize(out);
    }
    if (q.prims.size() == first) return;
    for (size_t i = first; i < q.prims.size(); ++i)
        q.pixels += Coverage(q, q.prims[i], ctx.clip);
    ctx.sink = nullptr;
    q.draws.push_back(GpuQueuedDraw{ctx, first, q.prims.size() - first, tag});
}

}  // namespace

void GpuQueue_RunVertexStage(GpuQueue& q)
{
    for (const GpuRawDraw& r : q.raw)
        RunVertexStage(q, *r.state, r.draw, q.rawBytes.data() + r.bytes, r.tag);
    q.raw.clear();
    q.rawBytes.clear();
    q.rawVertices = 0;
}

namespace {

// True when the rectangle's pixels are every pixel of a width x height target.
bool CoversTarget(const GpuDrawContext& ctx, const SplitRect& r, int32_t width, int32_t height)
{
    auto ceil256 = [](int64_t n) { return -FloorDiv(-n, 256); };
    if (ctx.clip.left != 0 || ctx.clip.top != 0 || ctx.clip.right != width || ctx.clip.bottom != height) return false;
    return ceil256(static_cast<int64_t>(r.left) - 128) <= 0 && ceil256(static_cast<int64_t>(r.top) - 128) <= 0 &&
           ceil256(static_cast<int64_t>(r.right) - 128) >= width &&
           ceil256(static_cast<int64_t>(r.bottom) - 128) >= height;
}

// Whether the queue's first primitive hides every pixel of its draw's one colour target:
// a rectangle over all of it whose pixels do not depend on what was there (no blending,
// or an opaque colour through the usual alpha blend), with no test that could leave a
// pixel unwritten: an alpha test drops none of an opaque colour's pixels.
bool FirstHidesTarget(const GpuQueue& q)
{
    if (q.draws.empty()) return false;
    const GpuQueuedDraw& d = q.draws.front();
    if (d.count == 0 || q.prims[d.first].kind != GpuPrim::Rect) return false;
    const GpuDrawContext& ctx = d.ctx;
    const GpuPipelineState& s = *ctx.state;
    if (s.colourCount != 1 || s.colour[0] == nullptr) return false;
    if (ctx.depthTest || ctx.stencilTest || s.blend.writeMask != kGpuWriteAll) return false;
    const GpuRectPrim& p = q.rects[q.prims[d.first].index];
    // The fast span fills with an opaque colour, blended or not, behind any alpha test it
    // takes (whose reference is below 255).
    const bool opaqueFill = !ctx.textured && p.span != GpuShade_Span && (p.flatColour >> 24) == 0xFF;
    if (ctx.alphaRef >= 0 && !opaqueFill) return false;
    if (s.blend.enable) {
        if (!opaqueFill) return false;
        const GpuBlendDesc& b = s.blend;
        if (b.srcColour != GpuBlend::SrcAlpha || b.dstColour != GpuBlend::InvSrcAlpha ||
            b.srcAlpha != GpuBlend::SrcAlpha || b.dstAlpha != GpuBlend::InvSrcAlpha || b.colourOp != GpuBlendOp::Add ||
            b.alphaOp != GpuBlendOp::Add)
            return false;
    }
    return CoversTarget(ctx, p.rect, s.colour[0]->desc.width, s.colour[0]->desc.height);
}

// Forgets the pending clear of the first draw's target when the queue's first primitive
// hides it entirely. Such a rectangle writes the whole target, which is told so before
// its first whole write.
void DropClearHiddenByFirst(GpuQueue& q)
{
    if (q.draws.empty()) return;
    GpuTexture* target = q.draws.front().ctx.state->colour[0];
    if (target == nullptr || (!target->clearPending && target->writtenWhole) || !FirstHidesTarget(q)) return;
    GpuTexture_BeforeWholeWrite(target);
    target->clearPending = false;
    target->clearFromRow = 0;
}

}  // namespace

GpuTexture* GpuQueue_WholeCopyOnto(GpuQueue& q, const GpuTexture* target)
{
    if (q.draws.size() + q.raw.size() != 1 || target == nullptr) return nullptr;
    GpuQueue_RunVertexStage(q);
    if (q.draws.size() != 1) return nullptr;
    const GpuQueuedDraw& d = q.draws.front();
    if (d.count != 1 || q.prims[d.first].kind != GpuPrim::Rect) return nullptr;
    const GpuDrawContext& ctx = d.ctx;
    const GpuPipelineState& s = *ctx.state;
    if (s.colourCount != 1 || s.colour[0] != target || s.depth != nullptr || s.blend.enable || !ctx.textured ||
        ctx.texture == nullptr || ctx.texture == target)
        return nullptr;
    const GpuRectPrim& p = q.rects[q.prims[d.first].index];
    // The fast span, chosen with no blending: no test, fog or write mask; an untinted texel
    // is written as it is.
    if (p.span == GpuShade_Span || p.flatColour != 0xFFFFFFFFu) return nullptr;
    const int32_t width = target->desc.width, height = target->desc.height;
    if (!CoversTarget(ctx, p.rect, width, height)) return nullptr;
    GpuDrawContext mapped = ctx;
    mapped.mip = p.mip;
    return GpuShade_MapsOneToOne(mapped, p.tri, width, height) ? s.texture : nullptr;
}

void GpuQueue_Run(GpuQueue& q)
{
    GpuQueue_RunVertexStage(q);
    if (q.draws.empty()) return;
    s_rasterised.fetch_add(q.prims.size(), std::memory_order_relaxed);
    // The targets' pixel blocks may have changed hands since the draws were queued (a
    // copy made by trading blocks, run in between): each draw writes where its targets'
    // pixels are now.
    for (GpuQueuedDraw& d : q.draws) {
        const GpuPipelineState& s = *d.ctx.state;
        d.ctx.target = s.colourCount > 0 && s.colour[0] ? s.colour[0]->rgba.data() : nullptr;
        if (s.depth) {
            d.ctx.depth = s.depth->rgba.data();
            d.ctx.stencil = s.depth->stencil.data();
        }
    }
    DropClearHiddenByFirst(q);
    // What the draws land on and read must hold its pixels first. A depth-stencil
    // target that no draw tests (nor so writes) keeps its clear pending.
    for (const GpuQueuedDraw& d : q.draws) {
        const GpuPipelineState& s = *d.ctx.state;
        for (uint32_t i = 0; i < s.colourCount; ++i)
            GpuTexture_Settle(s.colour[i]);
        if (d.ctx.depthTest || d.ctx.stencilTest) GpuTexture_Settle(s.depth);
        GpuTexture_Settle(s.texture);
    }
    // Waking threads and waiting for the last of them costs about as much as drawing
    // some hundred thousand pixels on the quickest paths, far more on a busy machine:
    // they are woken only for work that many times larger.
    const int threads = q.pixels >= s_threadPixels.load(std::memory_order_relaxed) ? MaxThreads() : 1;
    if (threads == 1) {
        RunBand(q, 0, 1);
    } else {
        // Several bands a thread, taken by whoever is free: a thread that loses its core
        // halfway through a band holds up the frame by less, and the others share out
        // the rest.
        const int bands = threads * kBandsPerThread;
        Bin(q, bands);
        std::unique_lock<std::mutex> lock(q.mutex);
        while (static_cast<int>(q.threads.size()) < threads - 1)
            q.threads.emplace_back(Worker, &q);
        q.bands = bands;
        q.next = 0;
        q.finished = 0;
        ++q.job;
        q.wake.notify_all();
        TakeBands(q, lock);
        q.done.wait(lock, [&] { return q.finished == q.bands; });
    }
    Forget(q);
}

namespace {

template <typename T> void PutBytes(std::vector<uint8_t>& out, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// The pixels a primitive may write: the box of its corners (or of its rectangle)
// widened by two pixels, within the clip; empty when it writes none.
GpuRect PrimBox(const GpuQueue& q, const GpuPrim& p, const GpuRect& clip)
{
    int64_t left, top, right, bottom;
    if (p.kind == GpuPrim::Rect) {
        const SplitRect& r = q.rects[p.index].rect;
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
    } else {
        const GpuScreenVertex* v = q.corners[p.index].v;
        const int used = p.kind == GpuPrim::Triangle ? 3 : p.kind == GpuPrim::Line ? 2 : 1;
        left = right = v[0].X;
        top = bottom = v[0].Y;
        for (int i = 1; i < used; ++i) {
            left = std::min<int64_t>(left, v[i].X);
            right = std::max<int64_t>(right, v[i].X);
            top = std::min<int64_t>(top, v[i].Y);
            bottom = std::max<int64_t>(bottom, v[i].Y);
        }
    }
    GpuRect box;
    box.left = static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(left, 256) - 2, clip.left, clip.right));
    box.top = static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(top, 256) - 2, clip.top, clip.bottom));
    box.right = static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(right, 256) + 3, clip.left, clip.right));
    box.bottom = static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(bottom, 256) + 3, clip.top, clip.bottom));
    if (box.left >= box.right || box.top >= box.bottom) box = GpuRect{};
    return box;
}

}  // namespace

bool GpuQueue_Describe(GpuQueue& q, std::vector<GpuPrimEntry>& out, std::vector<uint8_t>& bytes)
{
    GpuQueue_RunVertexStage(q);
    for (const GpuQueuedDraw& d : q.draws) {
        if (d.tag == kGpuNoTag) return false;
        for (size_t i = d.first; i < d.first + d.count; ++i) {
            const GpuPrim& p = q.prims[i];
            GpuPrimEntry entry;
            entry.tag = d.tag;
            entry.at = static_cast<uint32_t>(bytes.size());
            entry.box = PrimBox(q, p, d.ctx.clip);
            bytes.push_back(static_cast<uint8_t>(p.kind));
            if (p.kind == GpuPrim::Rect) {
                // Field by field: the record's padding holds no defined bytes.
                const GpuRectPrim& r = q.rects[p.index];
                PutBytes(bytes, r.tri);
                PutBytes(bytes, r.rect);
                bytes.push_back(r.front ? 1 : 0);
                PutBytes(bytes, r.span);
                PutBytes(bytes, r.rows);
                PutBytes(bytes, r.mip.level0);
                PutBytes(bytes, r.mip.level1);
                PutBytes(bytes, r.mip.frac);
                bytes.push_back(static_cast<uint8_t>(r.mip.filter));
                PutBytes(bytes, r.flatColour);
            } else {
                PutBytes(bytes, q.corners[p.index]);
            }
            entry.size = static_cast<uint32_t>(bytes.size() - entry.at);
            out.push_back(entry);
        }
    }
    return true;
}

bool GpuQueue_ReadsInPlace(GpuQueue& q, const GpuTexture* texture)
{
    GpuQueue_RunVertexStage(q);
    for (const GpuQueuedDraw& d : q.draws) {
        const GpuPipelineState& s = *d.ctx.state;
        if (s.texture != texture) continue;
        if (d.ctx.perspective || s.sampler.addressU != GpuAddress::Clamp || s.sampler.addressV != GpuAddress::Clamp)
            return false;
        for (size_t i = d.first; i < d.first + d.count; ++i) {
            const GpuPrim& p = q.prims[i];
            if (p.kind != GpuPrim::Rect) return false;
            const GpuRectPrim& r = q.rects[p.index];
            const GpuMipChoice& mip = r.mip;
            if (mip.level0 != 0 || mip.filter != GpuFilter::Point || (mip.level1 != mip.level0 && mip.frac != 0))
                return false;
            if (r.tri.attr[kGpuAttrU].dy != 0.0f || r.tri.attr[kGpuAttrV].dx != 0.0f) return false;
        }
    }
    return true;
}

void GpuQueue_ReachOf(GpuQueue& q, const GpuTexture* texture, const GpuRect& texels, std::vector<GpuRect>& out)
{
    if (texture == nullptr || texture->levels.empty()) return;
    const GpuLevel& level = texture->levels[0];
    // The pixels along one axis whose sample, a0 + d (p + 0.5 - at) in texture units,
    // falls in texels [from, to) of size: clamped, the first and last take all beyond.
    auto span = [](const GpuPlane& plane, float at, int32_t from, int32_t to, int32_t size, int32_t lo, int32_t hi,
                   int32_t& first, int32_t& end) {
        if (plane.dx == 0.0f && plane.dy == 0.0f) {
            first = lo;
            end = hi;
            return;
        }
        const float slope = plane.dx != 0.0f ? plane.dx : plane.dy;
        auto where = [&](int32_t texel) {
            const double u = static_cast<double>(texel) / size;
            return static_cast<double>(at) + (u - plane.a0) / slope - 0.5;
        };
        double a = from <= 0 ? -1e9 : where(from), b = to >= size ? 1e9 : where(to);
        if (a > b) std::swap(a, b);
        first = static_cast<int32_t>(std::clamp(std::floor(a) - 2.0, static_cast<double>(lo), static_cast<double>(hi)));
        end = static_cast<int32_t>(std::clamp(std::ceil(b) + 3.0, static_cast<double>(lo), static_cast<double>(hi)));
    };
    for (const GpuQueuedDraw& d : q.draws) {
        if (d.ctx.state->texture != texture) continue;
        for (size_t i = d.first; i < d.first + d.count; ++i) {
            const GpuPrim& p = q.prims[i];
            const GpuRect box = PrimBox(q, p, d.ctx.clip);
            if (box.left >= box.right) continue;
            if (p.kind != GpuPrim::Rect) {
                out.push_back(box);
                continue;
            }
            const GpuTriangle& tri = q.rects[p.index].tri;
            GpuRect reach;
            span(tri.attr[kGpuAttrU], tri.x0, texels.left, texels.right, level.width, box.left, box.right, reach.left,
                 reach.right);
            span(tri.attr[kGpuAttrV], tri.y0, texels.top, texels.bottom, level.height, box.top, box.bottom, reach.top,
                 reach.bottom);
            if (reach.left < reach.right && reach.top < reach.bottom) out.push_back(reach);
        }
    }
}

void GpuQueue_RunWithin(GpuQueue& q, GpuTexture* into, const std::vector<GpuRect>& areas)
{
    GpuQueue_RunVertexStage(q);
    // The areas are disjoint: each pixel sees the draws in order whether they are drawn
    // area by area or draw by draw, and a primitive's box is found once for all areas.
    std::vector<GpuRect> boxes;
    std::vector<uint32_t> picked;
    for (const GpuQueuedDraw& d : q.draws) {
        if (d.ctx.clip.left >= d.ctx.clip.right || d.ctx.clip.top >= d.ctx.clip.bottom) continue;
        boxes.clear();
        for (size_t i = d.first; i < d.first + d.count; ++i)
            boxes.push_back(PrimBox(q, q.prims[i], d.ctx.clip));
        bool settled = false;
        for (const GpuRect& area : areas) {
            GpuDrawContext ctx = d.ctx;
            ctx.clip.left = std::max(ctx.clip.left, area.left);
            ctx.clip.top = std::max(ctx.clip.top, area.top);
            ctx.clip.right = std::min(ctx.clip.right, area.right);
            ctx.clip.bottom = std::min(ctx.clip.bottom, area.bottom);
            if (ctx.clip.left >= ctx.clip.right || ctx.clip.top >= ctx.clip.bottom) continue;
            picked.clear();
            for (size_t k = 0; k < boxes.size(); ++k) {
                const GpuRect& box = boxes[k];
                if (box.left < ctx.clip.right && box.right > ctx.clip.left && box.top < ctx.clip.bottom &&
                    box.bottom > ctx.clip.top)
                    picked.push_back(static_cast<uint32_t>(d.first + k));
            }
            if (picked.empty()) continue;
            if (!settled) GpuTexture_Settle(ctx.state->texture);
            settled = true;
            ctx.target = into->rgba.data();
            s_rasterised.fetch_add(picked.size(), std::memory_order_relaxed);
            DrawPrims(q, ctx, picked.size(), [&](size_t k) { return size_t{picked[k]}; });
        }
    }
}

GpuTexture* GpuQueue_HidesWholeTarget(GpuQueue& q)
{
    GpuQueue_RunVertexStage(q);
    return FirstHidesTarget(q) ? q.draws.front().ctx.state->colour[0] : nullptr;
}

GpuTexture* GpuQueue_OnlyTarget(const GpuQueue& q)
{
    if (q.draws.size() + q.raw.size() != 1) return nullptr;
    const GpuPipelineState& s = q.raw.empty() ? *q.draws.front().ctx.state : *q.raw.front().state;
    return s.colourCount == 1 ? s.colour[0] : nullptr;
}

bool GpuQueue_Uses(const GpuQueue& q, const GpuTexture* texture)
{
    for (const GpuPipelineState& s : q.states) {
        if (s.texture == texture || s.depth == texture) return true;
        for (uint32_t i = 0; i < s.colourCount; ++i)
            if (s.colour[i] == texture) return true;
    }
    return false;
}

bool GpuQueue_Touches(const GpuQueue& q, const GpuTexture* texture)
{
    return texture != nullptr && (std::find(q.written.begin(), q.written.end(), texture) != q.written.end() ||
                                  std::find(q.read.begin(), q.read.end(), texture) != q.read.end());
}

const std::vector<const GpuTexture*>& GpuQueue_Written(const GpuQueue& q) { return q.written; }

const std::vector<const GpuTexture*>& GpuQueue_Read(const GpuQueue& q) { return q.read; }

size_t GpuQueue_Draws(const GpuQueue& q) { return q.draws.size() + q.raw.size(); }

void GpuQueue_Drop(GpuQueue& q) { Forget(q); }

void GpuQueue_SwapDraws(GpuQueue& a, GpuQueue& b)
{
    // The draws' states live in a deque, whose elements stay where they are when two
    // deques swap: each draw's context still points at its own state.
    a.states.swap(b.states);
    a.draws.swap(b.draws);
    a.prims.swap(b.prims);
    a.corners.swap(b.corners);
    a.rects.swap(b.rects);
    a.written.swap(b.written);
    a.read.swap(b.read);
    std::swap(a.pixels, b.pixels);
    a.raw.swap(b.raw);
    a.rawBytes.swap(b.rawBytes);
    std::swap(a.rawVertices, b.rawVertices);
}

bool GpuQueue_DropHiddenBy(GpuQueue& q, const GpuTexture* target)
{
    for (const GpuPipelineState& s : q.states) {
        if (s.depth != nullptr || s.texture == target) return false;
        for (uint32_t i = 0; i < s.colourCount; ++i)
            if (s.colour[i] != nullptr && s.colour[i] != target) return false;
    }
    Forget(q);
    return true;
}

}  // namespace host
