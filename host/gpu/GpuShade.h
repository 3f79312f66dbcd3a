// The pixel side of the software device (internal to host/gpu): what a draw
// gathers before rasterising, the per-triangle planes, and the routines that
// shade, test and blend pixels. The general routines handle every state; the
// fast span routines handle the common 2D case and give the same pixels.
#pragma once

#include "host/gpu/GpuSoft.h"

#include <cstdint>
#include <vector>

namespace host {

// Interpolated attributes: colour in 0 .. 255, texture coordinates, fog amount.
enum
{
    kGpuAttrR,
    kGpuAttrG,
    kGpuAttrB,
    kGpuAttrA,
    kGpuAttrU,
    kGpuAttrV,
    kGpuAttrFog,
    kGpuAttrCount
};

struct GpuScreenVertex
{
    int32_t X = 0, Y = 0;         // snapped position, 1/256 pixel
    float fx = 0, fy = 0;         // the same as floats
    float z = 0;                  // depth 0 .. 1
    float invW = 1;               // 1 / w
    float a[kGpuAttrCount] = {};  // divided by w on the perspective paths
};

// value(px, py) = a0 + dy (py - y0) + dx (px - x0), evaluated in that order.
struct GpuPlane
{
    float a0 = 0, dx = 0, dy = 0;
};

struct GpuTriangle
{
    float x0 = 0, y0 = 0;
    GpuPlane attr[kGpuAttrCount];
    GpuPlane z;
    GpuPlane w;  // 1 / w, perspective paths only
};

// Which level(s) and filter a sample uses.
struct GpuMipChoice
{
    int level0 = 0;
    int level1 = 0;  // == level0 when no blend between levels
    int frac = 0;    // 0 .. 255 weight of level1
    GpuFilter filter = GpuFilter::Point;
};

// A primitive after the vertex stage, waiting to be rasterised: its kind and where the
// queue keeps what it is made of. The list of these is what every band walks, so it
// holds nothing more.
struct GpuPrim
{
    enum Kind : uint8_t
    {
        Triangle,
        Line,
        Point,
        Rect  // two triangles that halve an axis-aligned rectangle, set up once: the queue's rects[index]
    } kind = Triangle;
    uint32_t index = 0;  // a triangle's, a line's or a point's corners: the queue's corners[index]
};

// The corners of a triangle (a line uses two, a point one) after the vertex stage.
struct GpuPrimCorners
{
    GpuScreenVertex v[3];
};

// What a point-sampled span reads, eight pixels at a time (GpuSpanFast.cpp):
// the row's u and v, their slopes along it, and the texture level's addressing.
struct GpuWideSampler
{
    float rowU, rowV, dxU, dxV, scaleU, scaleV, x0;
    bool wrap;
    int32_t lastU, lastV, width;  // lastU / lastV: the wrap masks, or the clamps' highest texel
    const uint32_t* texels;
};

struct GpuDrawContext;
using GpuSpanFn = void (*)(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0, int32_t x1);
// Shades the rows [top, bottom) of a rectangle, each from left to right (exclusive).
using GpuRectFn = void (*)(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t top, int32_t bottom, int32_t left,
                           int32_t right);

struct GpuDrawContext
{
    const GpuPipelineState* state = nullptr;
    bool textured = false;
    bool perspective = false;
    bool lit = false;
    bool fog = false;
    bool frontFacing = true;
    GpuRect clip;  // pixels that may be written

    uint32_t* target = nullptr;  // colour target 0, or null
    uint32_t* depth = nullptr;   // D24 values, or null
    uint8_t* stencil = nullptr;
    int32_t pitch = 0;  // pixels per row of every target

    // Texture of stage 0 (null: reads as transparent black).
    const GpuTexture* texture = nullptr;
    int32_t alphaRef = -1;  // pixels with alpha <= it are discarded; -1 no test
    uint8_t fogColour[3] = {};
    uint8_t blendFactor[4] = {};
    bool depthTest = false;
    bool stencilTest = false;

    GpuMipChoice mip;         // the current triangle's, on the affine paths
    uint32_t flatColour = 0;  // the current triangle's one colour, for the fast spans
    // What the fast point spans found of the current triangle's u along a row: while u
    // there is runU, pixel x of [runX0, runX1) reads texel x + runOffset when runOk.
    float runU = 0.0f;
    int32_t runX0 = 0, runX1 = 0, runOffset = 0;
    bool runOk = false;
    GpuSpanFn span = nullptr;
    GpuRectFn rect = nullptr;              // whole rectangles at once, when the span routine has such a form
    // The current triangle's sampler, when every row of it is drawn eight pixels at a time
    // (all but the row's u and v); set by its first such row, forgotten when the next starts.
    bool wideReady = false;
    GpuWideSampler wide{};
    // What the start of the last triangle chose, and the planes it chose by (its colour's
    // planes and its texture coordinates' slopes): a triangle whose are the same bit for
    // bit (the next sprite of a run of them) gets the same choice.
    bool chosen = false;
    bool chosenFast = false;  // whether the fast routines were on then
    float chosenBy[16] = {};
    GpuSpanFn chosenSpan = nullptr;
    GpuRectFn chosenRect = nullptr;
    GpuMipChoice chosenMip;
    uint32_t chosenColour = 0;
    GpuQueue* sink = nullptr;  // where the vertex stage puts its primitives
};

// Fills the context for a draw; false when nothing can be drawn.
bool GpuShade_Prepare(GpuDrawContext& ctx, const GpuPipelineState& state, GpuProgram program);
// Per-triangle work before its spans (level of detail, choice of span routine).
void GpuShade_BeginTriangle(GpuDrawContext& ctx, const GpuTriangle& tri);
// Shades one pixel of a line or point whose attributes are given.
void GpuShade_Pixel(GpuDrawContext& ctx, const GpuScreenVertex& v, int32_t x, int32_t y);
// The general span routine.
void GpuShade_Span(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0, int32_t x1);
// The fast span routine for the context, or null when its state needs the general one.
// Sets what the routine needs into the context.
GpuSpanFn GpuShade_FastSpan(GpuDrawContext& ctx, const GpuTriangle& tri);
// True when the fast point-sampled span reads, for every pixel (x, y) of a width x height
// target, texel (x, y) of the first level of ctx's texture (which is that size): the
// triangle's texture planes map the target onto the texture one to one.
bool GpuShade_MapsOneToOne(const GpuDrawContext& ctx, const GpuTriangle& tri, int32_t width, int32_t height);
// Turns the fast span routines off (tests compare both paths).
void GpuShade_EnableFastPaths(bool on);
// Turns the fast routines' eight-pixel forms off, where the processor has them, leaving
// their four-pixel forms (tests compare both widths).
void GpuShade_EnableWideSpans(bool on);
// Turns off drawing a rectangle's two halves as one rectangle (tests compare both ways).
void GpuRaster_EnableRects(bool on);
// How many triangle pairs have been queued as rectangles since the process started.
uint64_t GpuRaster_Rects();
// How many triangles the fast span routines have drawn since the process started.
uint64_t GpuShade_FastTriangles();

void GpuRaster_Line(GpuDrawContext& ctx, const GpuScreenVertex& a, const GpuScreenVertex& b, bool);

// Shared arithmetic of every path.
// x / 255 rounded to nearest (no ties exist). The vector code's shift form gives the
// same for every x up to 65535, which covers all it divides.
inline uint32_t GpuDiv255(uint32_t x) { return (x + 127) / 255; }

}  // namespace host

namespace host {

// Float to integer, rounding to nearest even, after cutting to lo .. hi; NaN gives lo.
// Written as the vector code does it (max, then min, then convert).
inline int32_t GpuRoundClamped(float f, float lo, float hi)
{
    f = f > lo ? f : lo;
    f = f < hi ? f : hi;
    return static_cast<int32_t>(__builtin_lrintf(f));
}

// A texture coordinate (0 .. 1 across the level) in 1/256 texels.
inline int32_t GpuTexelFixed(float u, float scale) { return GpuRoundClamped(u * scale, -1073741824.0f, 1073741824.0f); }

inline int32_t GpuAddress1(int32_t i, int32_t n, GpuAddress mode, bool& border)
{
    switch (mode) {
    case GpuAddress::Wrap: {
        int32_t r = i % n;
        return r < 0 ? r + n : r;
    }
    case GpuAddress::Mirror: {
        int64_t period = 2 * static_cast<int64_t>(n);
        int64_t r = i % period;
        if (r < 0) r += period;
        return static_cast<int32_t>(r >= n ? period - 1 - r : r);
    }
    case GpuAddress::Border:
        if (i < 0 || i >= n) border = true;
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    default:
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

inline uint32_t GpuBorderColour(const GpuSamplerDesc& s)
{
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= static_cast<uint32_t>(GpuRoundClamped(s.borderColour[c] * 255.0f, 0.0f, 255.0f)) << (8 * c);
    return out;
}

inline uint32_t GpuTexel(const GpuTexture& t, const GpuSamplerDesc& s, int level, int32_t x, int32_t y)
{
    const GpuLevel& l = t.levels[level];
    bool border = false;
    int32_t ax = GpuAddress1(x, l.width, s.addressU, border);
    int32_t ay = GpuAddress1(y, l.height, s.addressV, border);
    if (border) return GpuBorderColour(s);
    return t.rgba[l.offset + static_cast<size_t>(ay) * l.width + ax];
}

// Weighted mean of two colours, weight f (0 .. 256) on b, per channel.
inline uint32_t GpuLerpColour(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        uint32_t ca = (a >> c) & 0xFF, cb = (b >> c) & 0xFF;
        out |= ((ca * (256 - f) + cb * f + 128) >> 8) << c;
    }
    return out;
}

// One level's sample at fixed-point texel coordinates.
inline uint32_t GpuSampleLevel(const GpuTexture& t, const GpuSamplerDesc& s, int level, GpuFilter filter, int32_t iu,
                               int32_t iv)
{
    if (filter == GpuFilter::Point) return GpuTexel(t, s, level, iu >> 8, iv >> 8);
    iu -= 128;
    iv -= 128;
    int32_t x = iu >> 8, y = iv >> 8;
    uint32_t fu = static_cast<uint32_t>(iu & 255), fv = static_cast<uint32_t>(iv & 255);
    uint32_t top = GpuLerpColour(GpuTexel(t, s, level, x, y), GpuTexel(t, s, level, x + 1, y), fu);
    uint32_t bottom = GpuLerpColour(GpuTexel(t, s, level, x, y + 1), GpuTexel(t, s, level, x + 1, y + 1), fu);
    return GpuLerpColour(top, bottom, fv);
}

}  // namespace host
