// The fast span routines for the common 2D case: an affine triangle of one
// colour, point or linear sampling of one level with clamped or power-of-two
// wrapped addressing, no fog, depth or stencil, and either no blending or the
// usual source-alpha blend (with or without an alpha test), all channels written.
//
// They do the general path's arithmetic four pixels at a time with SSE2 and give
// exactly its pixels (the tests compare both). Without SSE2 the general path runs.
#include "host/gpu/GpuShade.h"
#include "host/os/System.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define HOST_GPU_AVX2 1
#endif

namespace host {

#if defined(__SSE2__)

namespace {

enum class FastBlend
{
    Off,
    Alpha,
    // The alpha blend behind an alpha test: pixels whose alpha is at or below
    // the reference (1 .. 254) leave the target as it is.
    AlphaTested
};

// (t + (t >> 8)) >> 8 with t = x + 128, taken as the high half of t * 257; t stays
// within 16 bits for every x up to 255 * 255.
inline __m128i Div255(__m128i x)
{
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// a * b / 255 per channel of four pixels.
inline __m128i Modulate(__m128i a, __m128i b)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    return _mm_packus_epi16(lo, hi);
}

inline __m128i BlendAlpha(__m128i src, __m128i dst)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    auto half = [&](__m128i s, __m128i d) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a)));
        return Div255(x);
    };
    __m128i lo = half(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
    __m128i hi = half(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
    return _mm_packus_epi16(lo, hi);
}

// Weighted mean per channel of four pixel pairs, weights f (0 .. 255) on b.
inline __m128i Lerp(__m128i a, __m128i b, __m128i f)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i f16 = _mm_packs_epi32(f, f);         // f0 f1 f2 f3 f0 f1 f2 f3
    f16 = _mm_unpacklo_epi16(f16, f16);          // f0 f0 f1 f1 f2 f2 f3 f3
    __m128i flo = _mm_unpacklo_epi32(f16, f16);  // f0 x4, f1 x4
    __m128i fhi = _mm_unpackhi_epi32(f16, f16);  // f2 x4, f3 x4
    const __m128i w256 = _mm_set1_epi16(256);
    const __m128i round = _mm_set1_epi16(128);
    auto half = [&](__m128i x, __m128i y, __m128i w) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(x, _mm_sub_epi16(w256, w)), _mm_mullo_epi16(y, w));
        return _mm_srli_epi16(_mm_add_epi16(v, round), 8);
    };
    __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), flo);
    __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), fhi);
    return _mm_packus_epi16(lo, hi);
}

// min(max(v, lo), hi) for 32-bit lanes.
inline __m128i Clamp32(__m128i v, __m128i lo, __m128i hi)
{
    __m128i below = _mm_cmplt_epi32(v, lo);
    v = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, v));
    __m128i above = _mm_cmpgt_epi32(v, hi);
    return _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, v));
}

struct Addressing
{
    __m128i lo, hiU, hiV, maskU, maskV;
    bool wrap;
    __m128i width;  // as 16-bit pairs (w, 0) for _mm_madd_epi16
    const uint32_t* texels;
};

inline __m128i AddressU(const Addressing& a, __m128i x)
{
    return a.wrap ? _mm_and_si128(x, a.maskU) : Clamp32(x, a.lo, a.hiU);
}
inline __m128i AddressV(const Addressing& a, __m128i y)
{
    return a.wrap ? _mm_and_si128(y, a.maskV) : Clamp32(y, a.lo, a.hiV);
}

inline __m128i Gather(const Addressing& a, __m128i x, __m128i y)
{
    // y * width + x; both fit 16 bits, the product 32.
    __m128i index = _mm_add_epi32(_mm_madd_epi16(y, a.width), x);
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_set_epi32(static_cast<int32_t>(a.texels[i[3]]), static_cast<int32_t>(a.texels[i[2]]),
                         static_cast<int32_t>(a.texels[i[1]]), static_cast<int32_t>(a.texels[i[0]]));
}

// The same texels as Gather; four neighbours on one row come in one load.
inline __m128i GatherRun(const Addressing& a, __m128i x, __m128i y)
{
    const __m128i x0 = _mm_shuffle_epi32(x, 0), y0 = _mm_shuffle_epi32(y, 0);
    const __m128i run = _mm_add_epi32(x0, _mm_setr_epi32(0, 1, 2, 3));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(x, run), _mm_cmpeq_epi32(y, y0));
    if (_mm_movemask_epi8(same) != 0xFFFF) return Gather(a, x, y);
    const int32_t index = _mm_cvtsi128_si32(_mm_add_epi32(_mm_madd_epi16(y0, a.width), x0));
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.texels + index));
}

// The same texels as Gather for four x on one texel row starting at base.
inline __m128i GatherRow(const uint32_t* base, __m128i x)
{
    const __m128i x0 = _mm_shuffle_epi32(x, 0);
    const __m128i run = _mm_add_epi32(x0, _mm_setr_epi32(0, 1, 2, 3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, run)) == 0xFFFF)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + _mm_cvtsi128_si32(x0)));
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), x);
    return _mm_set_epi32(static_cast<int32_t>(base[i[3]]), static_cast<int32_t>(base[i[2]]),
                         static_cast<int32_t>(base[i[1]]), static_cast<int32_t>(base[i[0]]));
}

// The lanes of four shaded pixels that the alpha test drops (alpha at or below the
// reference).
inline __m128i TestedOut(const GpuDrawContext& ctx, __m128i src)
{
    return _mm_cmplt_epi32(_mm_srli_epi32(src, 24), _mm_set1_epi32(ctx.alphaRef + 1));
}

// Writes four shaded pixels at out, of which the first n belong to the span.
template <FastBlend Mode> inline void Put(const GpuDrawContext& ctx, uint32_t* out, int32_t x, int32_t n, __m128i src)
{
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    if (n == 4 || x + 4 <= ctx.pitch) {
        // A short group still reads and writes four pixels of its row, putting back
        // the ones past the span unchanged.
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        __m128i keep = _mm_cmpgt_epi32(steps, _mm_set1_epi32(n - 1));
        if constexpr (Mode != FastBlend::Off) {
            // Alpha 0 leaves the target as it is and alpha 255 replaces it: the blend gives
            // exactly that, so four such pixels skip it.
            const __m128i top = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
            const __m128i alpha = _mm_and_si128(src, top);
            // Pixels the alpha test drops are kept as the target has them.
            if constexpr (Mode == FastBlend::AlphaTested) keep = _mm_or_si128(keep, TestedOut(ctx, src));
            const __m128i clear = _mm_or_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), keep);
            if (_mm_movemask_epi8(clear) == 0xFFFF) return;
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, top)) != 0xFFFF) src = BlendAlpha(src, dst);
        }
        if (n < 4 || Mode == FastBlend::AlphaTested)
            src = _mm_or_si128(_mm_and_si128(keep, dst), _mm_andnot_si128(keep, src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), src);
    } else {
        // The last pixels of a row: through a copy, never into the next row.
        alignas(16) uint32_t tail[4] = {};
        for (int32_t i = 0; i < n; ++i)
            tail[i] = out[i];
        __m128i dst = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        if constexpr (Mode != FastBlend::Off) {
            const __m128i blended = BlendAlpha(src, dst);
            if constexpr (Mode == FastBlend::AlphaTested) {
                const __m128i dropped = TestedOut(ctx, src);
                src = _mm_or_si128(_mm_and_si128(dropped, dst), _mm_andnot_si128(dropped, blended));
            } else {
                src = blended;
            }
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(tail), src);
        for (int32_t i = 0; i < n; ++i)
            out[i] = tail[i];
    }
}

#if defined(HOST_GPU_AVX2)
// The alpha blend of eight texels onto eight target pixels; same arithmetic as
// BlendAlpha.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendAlphaWide(__m256i src, __m256i dst)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i by257 = _mm256_set1_epi16(257);
    // Each pixel's alpha byte into the four 16-bit channels of its unpacked form.
    const __m256i alphaLo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3,
                                             -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m256i alphaHi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11,
                                             -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const __m256i aLo = _mm256_shuffle_epi8(src, alphaLo), aHi = _mm256_shuffle_epi8(src, alphaHi);
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(src, zero), aLo),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero), _mm256_sub_epi16(full, aLo)));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(src, zero), aHi),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero), _mm256_sub_epi16(full, aHi)));
    lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, round), by257);
    hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, round), by257);
    return _mm256_packus_epi16(lo, hi);
}

// True when none of eight texels has any alpha: the blend leaves the target as it is.
__attribute__((target("avx2"), always_inline)) inline bool ClearWide(__m256i src)
{
    return _mm256_testz_si256(src, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))) != 0;
}

// True when all eight texels are opaque: the blend gives them as they are.
__attribute__((target("avx2"), always_inline)) inline bool OpaqueWide(__m256i src)
{
    return _mm256_testc_si256(src, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))) != 0;
}

// The lanes of the first n pixels of a group of eight (n below 8: a row's last pixels).
__attribute__((target("avx2"), always_inline)) inline __m256i TailMask(int32_t n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight texels multiplied by the tint per channel (a * b / 255, as Modulate); white
// leaves them as they are.
template <bool Tinted>
__attribute__((target("avx2"), always_inline)) inline __m256i TintWide(__m256i src, __m256i colour)
{
    if constexpr (!Tinted) {
        return src;
    } else {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i round = _mm256_set1_epi16(128), by257 = _mm256_set1_epi16(257);
        __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(colour, zero));
        __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(colour, zero));
        lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, round), by257);
        hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, round), by257);
        return _mm256_packus_epi16(lo, hi);
    }
}

// Eight shaded texels put onto the target pixels dst through the alpha blend, behind the
// alpha test when Mode says so (lanes whose alpha is at or below ref keep dst). Sets
// skip when all eight leave the target as it is.
template <FastBlend Mode>
__attribute__((target("avx2"), always_inline)) inline __m256i ShadeWide(__m256i src, __m256i ref, bool& skip,
                                                                         const int* out, __m256i mask, bool whole)
{
    skip = false;
    if constexpr (Mode == FastBlend::AlphaTested) {
        const __m256i pass = _mm256_cmpgt_epi32(_mm256_srli_epi32(src, 24), ref);
        if (_mm256_testz_si256(pass, pass)) {
            skip = true;
            return src;
        }
        // Opaque texels pass any reference the fast routines take (below 255).
        if (OpaqueWide(src)) return src;
        const __m256i dst = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                  : _mm256_maskload_epi32(out, mask);
        return _mm256_blendv_epi8(dst, BlendAlphaWide(src, dst), pass);
    } else {
        // Alpha 255 replaces the target and alpha 0 leaves it as it is: the blend gives
        // exactly that.
        if (OpaqueWide(src)) return src;
        if (ClearWide(src)) {
            skip = true;
            return src;
        }
        const __m256i dst = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                  : _mm256_maskload_epi32(out, mask);
        return BlendAlphaWide(src, dst);
    }
}

// Blends [x0, x1) of n target rows, pitch pixels apart from first, pixel x of row i
// reading texels[i][x] multiplied by colour, behind the alpha test at ref when Mode has
// one. A row's last pixels past a multiple of eight are read and written under a mask:
// nothing outside the span is touched.
template <FastBlend Mode, bool Tinted>
__attribute__((target("avx2"))) void BlendRowsWide(uint32_t* first, int32_t pitch, const uint32_t* const* texels,
                                                   int32_t n, int32_t x0, int32_t x1, uint32_t colour, int32_t ref)
{
    const int32_t whole = x0 + (x1 - x0) / 8 * 8;
    const __m256i mask = TailMask(x1 - whole);
    const __m256i tint = _mm256_set1_epi32(static_cast<int32_t>(colour));
    const __m256i refs = _mm256_set1_epi32(ref);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t* row = first + static_cast<size_t>(i) * static_cast<size_t>(pitch);
        const uint32_t* t = texels[i];
        bool skip;
        for (int32_t x = x0; x < whole; x += 8) {
            const __m256i texel = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
            // Texels of alpha 0 stay so through the tint, and are not drawn.
            if (Tinted && ClearWide(texel)) continue;
            const __m256i src = TintWide<Tinted>(texel, tint);
            int* out = reinterpret_cast<int*>(row + x);
            const __m256i shaded = ShadeWide<Mode>(src, refs, skip, out, mask, true);
            if (!skip) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), shaded);
        }
        if (whole < x1) {
            // Lanes past the span read as transparent black, which no mode draws.
            const __m256i texel = _mm256_maskload_epi32(reinterpret_cast<const int*>(t + whole), mask);
            if (Tinted && ClearWide(texel)) continue;
            const __m256i src = TintWide<Tinted>(texel, tint);
            int* out = reinterpret_cast<int*>(row + whole);
            const __m256i shaded = ShadeWide<Mode>(src, refs, skip, out, mask, false);
            if (!skip) _mm256_maskstore_epi32(out, mask, shaded);
        }
    }
}

using WideSampler = GpuWideSampler;

// The general point-sampled span eight pixels at a time: each pixel's texel found by the
// same lane arithmetic as Span's four-pixel groups (u and v from the row's planes, scaled,
// cut and addressed), read by one gather, and written or alpha-blended as Put does. Lanes
// past the span are neither read from the texture nor written.
template <FastBlend Mode, bool Tinted>
__attribute__((target("avx2"))) void PointSpanWide(uint32_t* row, const WideSampler& w, int32_t x0, int32_t x1,
                                                   uint32_t colour, int32_t ref)
{
    const __m256i tint = _mm256_set1_epi32(static_cast<int32_t>(colour));
    const __m256i refs = _mm256_set1_epi32(ref);
    const __m256 lo = _mm256_set1_ps(-1073741824.0f), hi = _mm256_set1_ps(1073741824.0f);
    const __m256 half = _mm256_set1_ps(0.5f), x0f = _mm256_set1_ps(w.x0);
    const __m256 rowU = _mm256_set1_ps(w.rowU), rowV = _mm256_set1_ps(w.rowV);
    const __m256 dxU = _mm256_set1_ps(w.dxU), dxV = _mm256_set1_ps(w.dxV);
    const __m256 scaleU = _mm256_set1_ps(w.scaleU), scaleV = _mm256_set1_ps(w.scaleV);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lastU = _mm256_set1_epi32(w.lastU), lastV = _mm256_set1_epi32(w.lastV);
    const __m256i width = _mm256_set1_epi32(w.width);
    const int* texels = reinterpret_cast<const int*>(w.texels);
    for (int32_t x = x0; x < x1; x += 8) {
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
        const __m256 px = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), half), x0f);
        const __m256 u = _mm256_add_ps(rowU, _mm256_mul_ps(dxU, px));
        const __m256 v = _mm256_add_ps(rowV, _mm256_mul_ps(dxV, px));
        __m256i ax = _mm256_srai_epi32(
            _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(u, scaleU), lo), hi)), 8);
        __m256i ay = _mm256_srai_epi32(
            _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, scaleV), lo), hi)), 8);
        if (w.wrap) {
            ax = _mm256_and_si256(ax, lastU);
            ay = _mm256_and_si256(ay, lastV);
        } else {
            ax = _mm256_min_epi32(_mm256_max_epi32(ax, zero), lastU);
            ay = _mm256_min_epi32(_mm256_max_epi32(ay, zero), lastV);
        }
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(ay, width), ax);
        const int32_t n = x1 - x < 8 ? x1 - x : 8;
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), steps);
        __m256i src = TintWide<Tinted>(_mm256_mask_i32gather_epi32(zero, texels, index, inside, 4), tint);
        int* out = reinterpret_cast<int*>(row + x);
        if constexpr (Mode != FastBlend::Off) {
            bool skip;
            src = ShadeWide<Mode>(src, refs, skip, out, inside, n == 8);
            if (skip) continue;
        }
        if (n == 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), src);
        else
            _mm256_maskstore_epi32(out, inside, src);
    }
}

// Set before main: the processor is asked once, here.
const bool s_hasWide = Os_CpuHasAvx2();
// Whether the eight-pixel routines run: where the processor has them, unless turned off.
bool s_wide = s_hasWide;

// PointSpanWide for the context's colour and alpha test.
template <FastBlend Mode>
void PointSpan(const GpuDrawContext& ctx, uint32_t* row, const WideSampler& w, int32_t x0, int32_t x1)
{
    const int32_t ref = Mode == FastBlend::AlphaTested ? ctx.alphaRef : 0;
    if (ctx.flatColour == 0xFFFFFFFFu)
        PointSpanWide<Mode, false>(row, w, x0, x1, ctx.flatColour, ref);
    else
        PointSpanWide<Mode, true>(row, w, x0, x1, ctx.flatColour, ref);
}

// (dst * weight + share) / 255 per channel of eight pixels, the division as Div255's.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendShareWide(__m256i dst, __m256i share,
                                                                              __m256i weight)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i by257 = _mm256_set1_epi16(257);
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero), weight), share);
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero), weight), share);
    return _mm256_packus_epi16(_mm256_mulhi_epu16(lo, by257), _mm256_mulhi_epu16(hi, by257));
}

// Sets [x0, x1) of a row to one colour, 32 bytes a store; the last pixels past a
// multiple of eight under a mask.
__attribute__((target("avx2"))) void FillWide(uint32_t* row, int32_t x0, int32_t x1, uint32_t colour)
{
    const __m256i v = _mm256_set1_epi32(static_cast<int32_t>(colour));
    int32_t x = x0;
    for (; x + 32 <= x1; x += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 8), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 16), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 24), v);
    }
    for (; x + 8 <= x1; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), v);
    if (x < x1) {
        const __m256i mask = TailMask(x1 - x);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(row + x), mask, v);
    }
}

// The alpha blend of one colour onto [x0, x1) of a row, eight pixels at a time, by
// BlendAlpha's arithmetic; the last pixels past a multiple of eight under a mask.
__attribute__((target("avx2"))) void BlendColourWide(uint32_t* row, int32_t x0, int32_t x1, uint32_t colour)
{
    const __m256i zero = _mm256_setzero_si256();
    const int16_t a = static_cast<int16_t>(colour >> 24);
    // Per 16-bit channel of an unpacked pixel: the colour's share with the rounding
    // term added, and the target's weight.
    const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int32_t>(colour)), zero);
    const __m256i share = _mm256_add_epi16(_mm256_mullo_epi16(s16, _mm256_set1_epi16(a)), _mm256_set1_epi16(128));
    const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(255 - a));
    int32_t x = x0;
    for (; x + 8 <= x1; x += 8) {
        __m256i* out = reinterpret_cast<__m256i*>(row + x);
        _mm256_storeu_si256(out, BlendShareWide(_mm256_loadu_si256(out), share, weight));
    }
    if (x < x1) {
        const __m256i mask = TailMask(x1 - x);
        int* out = reinterpret_cast<int*>(row + x);
        _mm256_maskstore_epi32(out, mask, BlendShareWide(_mm256_maskload_epi32(out, mask), share, weight));
    }
}

// BlendRowsWide for the context's colour and alpha test.
template <FastBlend Mode>
void BlendRows(const GpuDrawContext& ctx, uint32_t* first, const uint32_t* const* texels, int32_t n, int32_t x0,
               int32_t x1)
{
    const int32_t ref = Mode == FastBlend::AlphaTested ? ctx.alphaRef : 0;
    if (ctx.flatColour == 0xFFFFFFFFu)
        BlendRowsWide<Mode, false>(first, ctx.pitch, texels, n, x0, x1, ctx.flatColour, ref);
    else
        BlendRowsWide<Mode, true>(first, ctx.pitch, texels, n, x0, x1, ctx.flatColour, ref);
}
#endif

// Shades [x0, x1) of a row whose pixel x reads texels[x].
template <FastBlend Mode>
void CopyRun(const GpuDrawContext& ctx, uint32_t* row, const uint32_t* texels, int32_t x0, int32_t x1)
{
    const __m128i colour = _mm_set1_epi32(static_cast<int32_t>(ctx.flatColour));
    const bool white = ctx.flatColour == 0xFFFFFFFFu;
    if (Mode == FastBlend::Off && white) {
        // The texels as they are.
        std::copy(texels + x0, texels + x1, row + x0);
        return;
    }
#if defined(HOST_GPU_AVX2)
    if constexpr (Mode != FastBlend::Off) {
        if (s_wide) {
            BlendRows<Mode>(ctx, row, &texels, 1, x0, x1);
            return;
        }
    }
#endif
    int32_t x = x0;
    auto copy = [&](auto plain) {
        const __m128i top = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
        for (; x + 4 <= x1; x += 4) {
            __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + x));
            if constexpr (!decltype(plain)::value) src = Modulate(src, colour);
            __m128i* out = reinterpret_cast<__m128i*>(row + x);
            if constexpr (Mode == FastBlend::Alpha) {
                // Four pixels of alpha 0 leave the target as it is.
                const __m128i alpha = _mm_and_si128(src, top);
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) continue;
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, top)) != 0xFFFF) src = BlendAlpha(src, _mm_loadu_si128(out));
            } else if constexpr (Mode == FastBlend::AlphaTested) {
                Put<Mode>(ctx, row + x, x, 4, src);
                continue;
            }
            _mm_storeu_si128(out, src);
        }
    };
    if (white)
        copy(std::true_type{});
    else
        copy(std::false_type{});
    if (x < x1) {
        // Never read past the span's last texel.
        alignas(16) uint32_t part[4] = {};
        for (int32_t i = 0; i < x1 - x; ++i)
            part[i] = texels[x + i];
        __m128i src = _mm_load_si128(reinterpret_cast<const __m128i*>(part));
        if (!white) src = Modulate(src, colour);
        Put<Mode>(ctx, row + x, x, x1 - x, src);
    }
}

// The texel row of a point-sampled row along which v does not change, worked out as the
// vector code does for every pixel (a lane of it, one at a time).
inline const uint32_t* TexelRow(const GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0)
{
    const GpuTexture& t = *ctx.texture;
    const GpuLevel& level = t.levels[ctx.mip.level0];
    const GpuPlane& pv = tri.attr[kGpuAttrV];
    const float py = static_cast<float>(y) + 0.5f - tri.y0;
    const __m128 px =
        _mm_sub_ss(_mm_add_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), x0), _mm_set_ss(0.5f)), _mm_set_ss(tri.x0));
    const __m128 v = _mm_add_ss(_mm_set_ss(pv.a0 + pv.dy * py), _mm_mul_ss(_mm_set_ss(pv.dx), px));
    const __m128 scaled = _mm_mul_ss(v, _mm_set_ss(static_cast<float>(level.height) * 256.0f));
    int32_t ty =
        _mm_cvtss_si32(_mm_min_ss(_mm_max_ss(scaled, _mm_set_ss(-1073741824.0f)), _mm_set_ss(1073741824.0f))) >> 8;
    if (ctx.state->sampler.addressU == GpuAddress::Wrap)
        ty &= level.height - 1;
    else
        ty = ty < 0 ? 0 : (ty > level.height - 1 ? level.height - 1 : ty);
    return t.rgba.data() + level.offset + static_cast<size_t>(ty) * static_cast<size_t>(level.width);
}

// TexelRow plus the run's offset for the four rows from y, as the same lane arithmetic;
// bit i of the answer tells whether u along row y + i is the runU that ctx holds.
inline uint32_t TexelRows4(const GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0,
                           const uint32_t** rows)
{
    const GpuTexture& t = *ctx.texture;
    const GpuLevel& level = t.levels[ctx.mip.level0];
    const GpuPlane& pu = tri.attr[kGpuAttrU];
    const GpuPlane& pv = tri.attr[kGpuAttrV];
    const __m128 py = _mm_sub_ps(
        _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(y), _mm_setr_epi32(0, 1, 2, 3))), _mm_set1_ps(0.5f)),
        _mm_set1_ps(tri.y0));
    const __m128 u = _mm_add_ps(_mm_set1_ps(pu.a0), _mm_mul_ps(_mm_set1_ps(pu.dy), py));
    const int same = _mm_movemask_ps(_mm_cmpeq_ps(u, _mm_set1_ps(ctx.runU)));
    const __m128 px =
        _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(x0)), _mm_set1_ps(0.5f)), _mm_set1_ps(tri.x0));
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_set1_ps(pv.a0), _mm_mul_ps(_mm_set1_ps(pv.dy), py)),
                                _mm_mul_ps(_mm_set1_ps(pv.dx), px));
    const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(static_cast<float>(level.height) * 256.0f));
    __m128i ty = _mm_srai_epi32(
        _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-1073741824.0f)), _mm_set1_ps(1073741824.0f))), 8);
    const __m128i last = _mm_set1_epi32(level.height - 1);
    if (ctx.state->sampler.addressU == GpuAddress::Wrap)
        ty = _mm_and_si128(ty, last);
    else
        ty = Clamp32(ty, _mm_setzero_si128(), last);
    // Texel row starts, the run's offset taken in: ty * width fits 32 bits.
    const __m128i at = _mm_add_epi32(_mm_madd_epi16(ty, _mm_set1_epi32(level.width)), _mm_set1_epi32(ctx.runOffset));
    const uint32_t* base = t.rgba.data() + level.offset;
    rows[0] = base + _mm_cvtsi128_si32(at);
    rows[1] = base + _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1));
    rows[2] = base + _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 2));
    rows[3] = base + _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 3));
    return static_cast<uint32_t>(same);
}

#if defined(HOST_GPU_AVX2)
// TexelRows4 for the eight rows from y, by the same lane arithmetic.
__attribute__((target("avx2"))) uint32_t TexelRows8(const GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y,
                                                    int32_t x0, const uint32_t** rows)
{
    const GpuTexture& t = *ctx.texture;
    const GpuLevel& level = t.levels[ctx.mip.level0];
    const GpuPlane& pu = tri.attr[kGpuAttrU];
    const GpuPlane& pv = tri.attr[kGpuAttrV];
    const __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(y), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 py =
        _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(ys), _mm256_set1_ps(0.5f)), _mm256_set1_ps(tri.y0));
    const __m256 u = _mm256_add_ps(_mm256_set1_ps(pu.a0), _mm256_mul_ps(_mm256_set1_ps(pu.dy), py));
    const int same = _mm256_movemask_ps(_mm256_cmp_ps(u, _mm256_set1_ps(ctx.runU), _CMP_EQ_OQ));
    const __m256 px = _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0)), _mm256_set1_ps(0.5f)),
                                    _mm256_set1_ps(tri.x0));
    const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(pv.a0), _mm256_mul_ps(_mm256_set1_ps(pv.dy), py)),
                                   _mm256_mul_ps(_mm256_set1_ps(pv.dx), px));
    const __m256 scaled = _mm256_mul_ps(v, _mm256_set1_ps(static_cast<float>(level.height) * 256.0f));
    __m256i ty = _mm256_srai_epi32(
        _mm256_cvtps_epi32(
            _mm256_min_ps(_mm256_max_ps(scaled, _mm256_set1_ps(-1073741824.0f)), _mm256_set1_ps(1073741824.0f))),
        8);
    const __m256i last = _mm256_set1_epi32(level.height - 1);
    if (ctx.state->sampler.addressU == GpuAddress::Wrap)
        ty = _mm256_and_si256(ty, last);
    else
        ty = _mm256_min_epi32(_mm256_max_epi32(ty, _mm256_setzero_si256()), last);
    const __m256i at =
        _mm256_add_epi32(_mm256_madd_epi16(ty, _mm256_set1_epi32(level.width)), _mm256_set1_epi32(ctx.runOffset));
    // The eight row starts as pointers.
    const uintptr_t start = reinterpret_cast<uintptr_t>(t.rgba.data() + level.offset);
    const __m256i base = _mm256_set1_epi64x(static_cast<long long>(start));
    const __m256i bytesLo = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(at)), 2);
    const __m256i bytesHi = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(at, 1)), 2);
    const __m256i lo = _mm256_add_epi64(base, bytesLo), hi = _mm256_add_epi64(base, bytesHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + 4), hi);
    return static_cast<uint32_t>(same);
}

// The texel columns of eight pixels from x, by the same lane arithmetic as Span's.
struct WideColumns
{
    __m256 lo, hi, half, x0f, rowU, dxU, scaleU;
    __m256i steps, lastU;
    bool wrap;

    __attribute__((target("avx2"))) explicit WideColumns(const WideSampler& w)
        : lo(_mm256_set1_ps(-1073741824.0f)), hi(_mm256_set1_ps(1073741824.0f)), half(_mm256_set1_ps(0.5f)),
          x0f(_mm256_set1_ps(w.x0)), rowU(_mm256_set1_ps(w.rowU)), dxU(_mm256_set1_ps(w.dxU)),
          scaleU(_mm256_set1_ps(w.scaleU)), steps(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
          lastU(_mm256_set1_epi32(w.lastU)), wrap(w.wrap)
    {
    }

    __attribute__((target("avx2"))) __m256i At(int32_t x) const
    {
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
        const __m256 px = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), half), x0f);
        const __m256 u = _mm256_add_ps(rowU, _mm256_mul_ps(dxU, px));
        const __m256i ax = _mm256_srai_epi32(
            _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(u, scaleU), lo), hi)), 8);
        return wrap ? _mm256_and_si256(ax, lastU) : _mm256_min_epi32(_mm256_max_epi32(ax, _mm256_setzero_si256()), lastU);
    }
};

// Whether every pixel of [x0, x1) reads texel column x + offset.
__attribute__((target("avx2"))) bool StraightWide(const WideSampler& w, int32_t x0, int32_t x1, int32_t offset)
{
    const WideColumns columns(w);
    __m256i bad = _mm256_setzero_si256();
    for (int32_t x = x0; x < x1; x += 8) {
        const __m256i want = _mm256_add_epi32(_mm256_set1_epi32(x + offset), columns.steps);
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - x), columns.steps);
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_cmpeq_epi32(columns.At(x), want), inside));
    }
    return _mm256_testz_si256(bad, bad) != 0;
}

// The texel column of every pixel of [x0, x1) of a row whose u is rowU, by the same lane
// arithmetic as Span's, kept for the rows after it: the rows of an enlarged picture all
// read the same columns. Each thread keeps the last map it made, found again by every
// value it was made from.
struct ColumnMap
{
    float rowU = 0.0f, dxU = 0.0f, scaleU = 0.0f, x0f = 0.0f;
    bool wrap = false;
    int32_t lastU = -1, x0 = 0, x1 = 0;
    std::vector<int32_t> columns;  // of pixel x0 + i
    // Whether pixel pairs read one texel and each pair the next texel over: column i is
    // columns[0] + (i + phase) / 2.
    bool doubled = false;
    int32_t phase = 0;
};

__attribute__((target("avx2"))) const ColumnMap& ColumnsOf(const WideSampler& w, int32_t x0, int32_t x1)
{
    thread_local ColumnMap map;
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    if (bits(map.rowU) == bits(w.rowU) && bits(map.dxU) == bits(w.dxU) && bits(map.scaleU) == bits(w.scaleU) &&
        bits(map.x0f) == bits(w.x0) && map.wrap == w.wrap && map.lastU == w.lastU && map.x0 == x0 && map.x1 == x1)
        return map;
    map.rowU = w.rowU;
    map.dxU = w.dxU;
    map.scaleU = w.scaleU;
    map.x0f = w.x0;
    map.wrap = w.wrap;
    map.lastU = w.lastU;
    map.x0 = x0;
    map.x1 = x1;
    const int32_t n = x1 - x0;
    map.columns.resize(static_cast<size_t>(n + 8));
    const WideColumns columns(w);
    for (int32_t x = x0; x < x1; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(map.columns.data() + (x - x0)), columns.At(x));
    map.doubled = false;
    for (int32_t phase = 0; phase < 2 && !map.doubled && n > 0; ++phase) {
        bool ok = true;
        for (int32_t i = 0; i < n && ok; ++i)
            ok = map.columns[static_cast<size_t>(i)] == map.columns[0] + (i + phase) / 2;
        map.doubled = ok;
        map.phase = phase;
    }
    return map;
}

// Writes [x0, x1) of an unblended, untinted row from its texel row by a column map: the
// texels as they are, with no gather (on some processors one costs as much as eight
// loads). A doubled map takes four texels for eight pixels.
__attribute__((target("avx2"))) void MappedRow(uint32_t* row, const uint32_t* texels, const ColumnMap& map,
                                               int32_t x0, int32_t x1)
{
    const int32_t* columns = map.columns.data();
    uint32_t* out = row + x0;
    const int32_t n = x1 - x0;
    int32_t i = 0;
    if (map.doubled) {
        if (map.phase == 1 && n > 0) {
            out[0] = texels[columns[0]];
            i = 1;
        }
        // Pixels i and i + 1 read texel columns[i] from here on; eight pixels end on a
        // column within the map, so no texel past the row's last is read.
        const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        for (; i + 8 <= n; i += 8) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + columns[i]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four), pairs));
        }
    }
    for (; i < n; ++i)
        out[i] = texels[columns[i]];
}
#endif

template <bool Textured, GpuFilter Filter, FastBlend Mode>
void Span(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0, int32_t x1)
{
    uint32_t* row = ctx.target + static_cast<size_t>(y) * ctx.pitch;
    if constexpr (Textured && Filter == GpuFilter::Point) {
        // A further row of a triangle whose columns are known to run straight.
        const GpuPlane& pu = tri.attr[kGpuAttrU];
        if (ctx.runOk && tri.attr[kGpuAttrV].dx == 0.0f && x0 >= ctx.runX0 && x1 <= ctx.runX1 &&
            ctx.runU == pu.a0 + pu.dy * (static_cast<float>(y) + 0.5f - tri.y0)) {
            const uint32_t* texels = TexelRow(ctx, tri, y, x0) + ctx.runOffset;
            CopyRun<Mode>(ctx, row, texels, x0, x1);
            return;
        }
    }
#if defined(HOST_GPU_AVX2)
    if constexpr (Textured && Filter == GpuFilter::Point) {
        // A further row of a triangle drawn eight pixels at a time: only u and v along
        // the row are its own.
        if (ctx.wideReady) {
            const float py = static_cast<float>(y) + 0.5f - tri.y0;
            WideSampler w = ctx.wide;
            w.rowU = tri.attr[kGpuAttrU].a0 + tri.attr[kGpuAttrU].dy * py;
            w.rowV = tri.attr[kGpuAttrV].a0 + tri.attr[kGpuAttrV].dy * py;
            PointSpan<Mode>(ctx, row, w, x0, x1);
            return;
        }
    }
#endif
    if constexpr (!Textured) {
        // One colour written over the span: with no blending, or an opaque one through
        // the alpha blend (which then gives the colour itself), the span is a fill.
        if (Mode == FastBlend::Off || (ctx.flatColour >> 24) == 0xFF) {
#if defined(HOST_GPU_AVX2)
            if (s_wide) {
                FillWide(row, x0, x1, ctx.flatColour);
                return;
            }
#endif
            std::fill(row + x0, row + x1, ctx.flatColour);
            return;
        }
        // A colour the alpha test drops draws nothing.
        if (Mode == FastBlend::AlphaTested && static_cast<int32_t>(ctx.flatColour >> 24) <= ctx.alphaRef) return;
#if defined(HOST_GPU_AVX2)
        if constexpr (Mode != FastBlend::Off) {
            // Nor does a transparent one; any other is blended.
            if ((ctx.flatColour >> 24) == 0) return;
            if (s_wide) {
                BlendColourWide(row, x0, x1, ctx.flatColour);
                return;
            }
        }
#endif
    }
    const __m128i colour = _mm_set1_epi32(static_cast<int32_t>(ctx.flatColour));
    const bool white = ctx.flatColour == 0xFFFFFFFFu;
    Addressing addr{};
    __m128 rowU{}, rowV{}, dxU{}, dxV{}, scaleU{}, scaleV{}, x0f{};
    float rowU1 = 0.0f;
    if constexpr (Textured) {
        const GpuTexture& t = *ctx.texture;
        const GpuLevel& level = t.levels[ctx.mip.level0];
        const GpuSamplerDesc& s = ctx.state->sampler;
        addr.wrap = s.addressU == GpuAddress::Wrap;
        addr.lo = _mm_setzero_si128();
        addr.hiU = _mm_set1_epi32(level.width - 1);
        addr.hiV = _mm_set1_epi32(level.height - 1);
        addr.maskU = addr.hiU;
        addr.maskV = addr.hiV;
        addr.width = _mm_set1_epi32(level.width);
        addr.texels = t.rgba.data() + level.offset;
        const float py = static_cast<float>(y) + 0.5f - tri.y0;
        const GpuPlane& pu = tri.attr[kGpuAttrU];
        const GpuPlane& pv = tri.attr[kGpuAttrV];
        rowU1 = pu.a0 + pu.dy * py;
        rowU = _mm_set1_ps(rowU1);
        rowV = _mm_set1_ps(pv.a0 + pv.dy * py);
        dxU = _mm_set1_ps(pu.dx);
        dxV = _mm_set1_ps(pv.dx);
        scaleU = _mm_set1_ps(static_cast<float>(level.width) * 256.0f);
        scaleV = _mm_set1_ps(static_cast<float>(level.height) * 256.0f);
        x0f = _mm_set1_ps(tri.x0);
    }
    const __m128 lo = _mm_set1_ps(-1073741824.0f), hi = _mm_set1_ps(1073741824.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    // The texel column of four pixels from x.
    auto columns = [&](int32_t x) {
        __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), steps);
        __m128 px = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), half), x0f);
        __m128 u = _mm_add_ps(rowU, _mm_mul_ps(dxU, px));
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(u, scaleU), lo), hi));
    };
    // A row along which v does not change (dv/dx is zero) reads one texel row: v + 0 x
    // is v for every pixel, so it is worked out once.
    const uint32_t* texelRow = nullptr;
    if constexpr (Textured && Filter == GpuFilter::Point) {
        if (tri.attr[kGpuAttrV].dx == 0.0f) {
            __m128 px = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_set1_epi32(x0)), half), x0f);
            __m128 v = _mm_add_ps(rowV, _mm_mul_ps(dxV, px));
            __m128i iv = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, scaleV), lo), hi));
            __m128i ay = AddressV(addr, _mm_srai_epi32(iv, 8));
            texelRow = addr.texels + _mm_cvtsi128_si32(_mm_madd_epi16(ay, addr.width));
        }
        // Where each pixel reads the texel after its left neighbour's (a sprite drawn at its
        // size), the span copies its texel row straight. Rows of the triangle with the same
        // u see the same columns, so what the first one finds is kept for the others.
        if (texelRow) {
#if defined(HOST_GPU_AVX2)
            // The row's u planes, for the eight-pixel column arithmetic.
            const auto wideRow = [&] {
                WideSampler w{};
                w.rowU = rowU1;
                w.dxU = _mm_cvtss_f32(dxU);
                w.scaleU = _mm_cvtss_f32(scaleU);
                w.x0 = _mm_cvtss_f32(x0f);
                w.wrap = addr.wrap;
                w.lastU = _mm_cvtsi128_si32(addr.hiU);
                return w;
            };
#endif
            const bool known = ctx.runU == rowU1 && x0 >= ctx.runX0 && x1 <= ctx.runX1;
            if (!known) {
                const int32_t offset = _mm_cvtsi128_si32(AddressU(addr, _mm_srai_epi32(columns(x0), 8))) - x0;
                bool ok = false;
#if defined(HOST_GPU_AVX2)
                if (s_wide)
                    ok = StraightWide(wideRow(), x0, x1, offset);
                else
#endif
                {
                    __m128i bad = _mm_setzero_si128();
                    for (int32_t x = x0; x < x1; x += 4) {
                        __m128i ax = AddressU(addr, _mm_srai_epi32(columns(x), 8));
                        __m128i want = _mm_add_epi32(_mm_set1_epi32(x + offset), steps);
                        __m128i inside = _mm_cmpgt_epi32(_mm_set1_epi32(x1 - x), steps);
                        bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi32(ax, want), inside));
                    }
                    ok = _mm_movemask_epi8(bad) == 0;
                }
                ctx.runU = rowU1;
                ctx.runX0 = x0;
                ctx.runX1 = x1;
                ctx.runOffset = offset;
                ctx.runOk = ok;
            }
            if (ctx.runOk) {
                CopyRun<Mode>(ctx, row, texelRow + ctx.runOffset, x0, x1);
                return;
            }
#if defined(HOST_GPU_AVX2)
            // Unblended and untinted, each pixel is its texel: the row is written by the
            // columns of its u, found once for all the rows that share it.
            if (Mode == FastBlend::Off && white && s_wide) {
                MappedRow(row, texelRow, ColumnsOf(wideRow(), x0, x1), x0, x1);
                return;
            }
#endif
        }
    }
#if defined(HOST_GPU_AVX2)
    if constexpr (Textured && Filter == GpuFilter::Point) {
        if (s_wide) {
            // The very values the four-pixel groups use.
            const WideSampler w{_mm_cvtss_f32(rowU),
                                _mm_cvtss_f32(rowV),
                                _mm_cvtss_f32(dxU),
                                _mm_cvtss_f32(dxV),
                                _mm_cvtss_f32(scaleU),
                                _mm_cvtss_f32(scaleV),
                                _mm_cvtss_f32(x0f),
                                addr.wrap,
                                _mm_cvtsi128_si32(addr.hiU),
                                _mm_cvtsi128_si32(addr.hiV),
                                _mm_cvtsi128_si32(addr.width),
                                addr.texels};
            // Every row of a triangle along which v changes comes here with the same
            // sampler but for its u and v.
            if (tri.attr[kGpuAttrV].dx != 0.0f) {
                ctx.wide = w;
                ctx.wideReady = true;
            }
            PointSpan<Mode>(ctx, row, w, x0, x1);
            return;
        }
    }
#endif
    for (int32_t x = x0; x < x1; x += 4) {
        __m128i src = colour;
        if constexpr (Textured) {
            __m128i iu = columns(x);
            if (Filter == GpuFilter::Point && texelRow) {
                src = GatherRow(texelRow, AddressU(addr, _mm_srai_epi32(iu, 8)));
            } else {
                __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), steps);
                __m128 px = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), half), x0f);
                __m128 v = _mm_add_ps(rowV, _mm_mul_ps(dxV, px));
                __m128i iv = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, scaleV), lo), hi));
                if constexpr (Filter == GpuFilter::Point) {
                    src = GatherRun(addr, AddressU(addr, _mm_srai_epi32(iu, 8)), AddressV(addr, _mm_srai_epi32(iv, 8)));
                } else {
                    const __m128i c128 = _mm_set1_epi32(128), c255 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
                    iu = _mm_sub_epi32(iu, c128);
                    iv = _mm_sub_epi32(iv, c128);
                    __m128i tx = _mm_srai_epi32(iu, 8), ty = _mm_srai_epi32(iv, 8);
                    __m128i fu = _mm_and_si128(iu, c255), fv = _mm_and_si128(iv, c255);
                    __m128i ax0 = AddressU(addr, tx), ax1 = AddressU(addr, _mm_add_epi32(tx, one));
                    __m128i ay0 = AddressV(addr, ty), ay1 = AddressV(addr, _mm_add_epi32(ty, one));
                    __m128i top = Lerp(Gather(addr, ax0, ay0), Gather(addr, ax1, ay0), fu);
                    __m128i bottom = Lerp(Gather(addr, ax0, ay1), Gather(addr, ax1, ay1), fu);
                    src = Lerp(top, bottom, fv);
                }
            }
            if (!white) src = Modulate(src, colour);
        }
        Put<Mode>(ctx, row + x, x, x1 - x < 4 ? x1 - x : 4, src);
    }
}

#if defined(HOST_GPU_AVX2)
// Finds, as the span routine does on a rectangle's top row y, whether the columns of
// [x0, x1) read their texel row straight, and keeps the answer in ctx as it does, without
// drawing the row. Only where the eight-pixel routines run.
bool FindRun(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t y, int32_t x0, int32_t x1)
{
    const GpuLevel& level = ctx.texture->levels[ctx.mip.level0];
    const GpuPlane& pu = tri.attr[kGpuAttrU];
    const float py = static_cast<float>(y) + 0.5f - tri.y0;
    WideSampler w{};
    w.rowU = pu.a0 + pu.dy * py;
    w.dxU = pu.dx;
    w.scaleU = static_cast<float>(level.width) * 256.0f;
    w.x0 = tri.x0;
    w.wrap = ctx.state->sampler.addressU == GpuAddress::Wrap;
    w.lastU = level.width - 1;
    // The column of x0, by Span's lane arithmetic.
    const __m128 px = _mm_sub_ss(_mm_add_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), x0), _mm_set_ss(0.5f)), _mm_set_ss(w.x0));
    const __m128 u = _mm_add_ss(_mm_set_ss(w.rowU), _mm_mul_ss(_mm_set_ss(w.dxU), px));
    const __m128 scaled = _mm_mul_ss(u, _mm_set_ss(w.scaleU));
    int32_t column =
        _mm_cvtss_si32(_mm_min_ss(_mm_max_ss(scaled, _mm_set_ss(-1073741824.0f)), _mm_set_ss(1073741824.0f))) >> 8;
    column = w.wrap ? column & w.lastU : (column < 0 ? 0 : (column > w.lastU ? w.lastU : column));
    const int32_t offset = column - x0;
    ctx.runU = w.rowU;
    ctx.runX0 = x0;
    ctx.runX1 = x1;
    ctx.runOffset = offset;
    ctx.runOk = StraightWide(w, x0, x1, offset);
    return ctx.runOk;
}
#endif

// A point-sampled rectangle: its first row finds whether its columns read their texel
// row straight; while u along a row stays what that row saw, each further row is a
// straight run of its own texel row.
template <FastBlend Mode>
void PointRect(GpuDrawContext& ctx, const GpuTriangle& tri, int32_t top, int32_t bottom, int32_t x0, int32_t x1)
{
    // The first row the batches below draw.
    int32_t first = top + 1;
#if defined(HOST_GPU_AVX2)
    // Blended rows eight pixels at a time: when the top row runs straight it is drawn
    // with the others, in one pass over the rows.
    if (Mode != FastBlend::Off && s_wide && tri.attr[kGpuAttrV].dx == 0.0f && FindRun(ctx, tri, top, x0, x1))
        first = top;
    else
#endif
        Span<true, GpuFilter::Point, Mode>(ctx, tri, top, x0, x1);
    const bool straight = ctx.runOk && tri.attr[kGpuAttrV].dx == 0.0f && x0 >= ctx.runX0 && x1 <= ctx.runX1;
    if constexpr (Mode == FastBlend::Off) {
        if (!straight && tri.attr[kGpuAttrV].dx == 0.0f && tri.attr[kGpuAttrU].dy == 0.0f) {
            // An enlarged picture: every row reads the same columns (u does not change
            // down the rectangle), of its one texel row (v does not change along it).
            // Unblended, a row that reads the texel row of the row above gives that
            // row's pixels again, so it is copied.
            const uint32_t* above = TexelRow(ctx, tri, top, x0);
            for (int32_t y = top + 1; y < bottom; ++y) {
                const uint32_t* texels = TexelRow(ctx, tri, y, x0);
                uint32_t* row = ctx.target + static_cast<size_t>(y) * ctx.pitch;
                if (texels == above)
                    std::copy(row - ctx.pitch + x0, row - ctx.pitch + x1, row + x0);
                else
                    Span<true, GpuFilter::Point, Mode>(ctx, tri, y, x0, x1);
                above = texels;
            }
            return;
        }
    }
    // The rows of a batch are looked at first, four at a time: whether u along each is
    // what the first row saw, and its texel row. Then the rows that run straight are
    // drawn a stretch at a time, any other by the span routine.
    // Bit i of runs tells whether row y + i of the batch runs straight; the stretch of
    // such rows from a row is the count of ones from its bit.
    constexpr int32_t kBatch = 64;
    const uint32_t* texels[kBatch];
    for (int32_t y = first; y < bottom; y += kBatch) {
        const int32_t n = std::min(kBatch, bottom - y);
        uint64_t runs = 0;
        if (straight) {
#if defined(HOST_GPU_AVX2)
            if (s_wide) {
                for (int32_t i = 0; i < n; i += 8)
                    runs |= static_cast<uint64_t>(TexelRows8(ctx, tri, y + i, x0, texels + i)) << i;
            } else
#endif
            {
                for (int32_t i = 0; i < n; i += 4)
                    runs |= static_cast<uint64_t>(TexelRows4(ctx, tri, y + i, x0, texels + i)) << i;
            }
            // Rows past the batch's last were looked at too; they are not its own.
            if (n < kBatch) runs &= (uint64_t{1} << n) - 1;
        }
        for (int32_t i = 0; i < n;) {
            if (((runs >> i) & 1) == 0) {
                Span<true, GpuFilter::Point, Mode>(ctx, tri, y + i, x0, x1);
                ++i;
                continue;
            }
            const int32_t end = i + std::countr_one(runs >> i);
            uint32_t* first = ctx.target + static_cast<size_t>(y + i) * ctx.pitch;
#if defined(HOST_GPU_AVX2)
            if constexpr (Mode != FastBlend::Off) {
                if (s_wide) {
                    BlendRows<Mode>(ctx, first, texels + i, end - i, x0, x1);
                    i = end;
                    continue;
                }
            }
#endif
            for (int32_t k = i; k < end; ++k)
                CopyRun<Mode>(ctx, first + static_cast<size_t>(k - i) * ctx.pitch, texels[k], x0, x1);
            i = end;
        }
    }
}

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

template <bool Textured, GpuFilter Filter> GpuSpanFn Pick(FastBlend mode)
{
    switch (mode) {
    case FastBlend::Off:
        return Span<Textured, Filter, FastBlend::Off>;
    case FastBlend::Alpha:
        return Span<Textured, Filter, FastBlend::Alpha>;
    default:
        return Span<Textured, Filter, FastBlend::AlphaTested>;
    }
}

}  // namespace

GpuSpanFn GpuShade_FastSpan(GpuDrawContext& ctx, const GpuTriangle& tri)
{
    const GpuPipelineState& s = *ctx.state;
    if (ctx.perspective || ctx.fog || ctx.depthTest || ctx.stencilTest || !ctx.target) return nullptr;
    const GpuBlendDesc& b = s.blend;
    if (b.writeMask != kGpuWriteAll) return nullptr;
    FastBlend mode = FastBlend::Off;
    if (b.enable) {
        bool alphaBlend = b.srcColour == GpuBlend::SrcAlpha && b.dstColour == GpuBlend::InvSrcAlpha &&
                          b.srcAlpha == GpuBlend::SrcAlpha && b.dstAlpha == GpuBlend::InvSrcAlpha &&
                          b.colourOp == GpuBlendOp::Add && b.alphaOp == GpuBlendOp::Add;
        if (!alphaBlend) return nullptr;
        mode = FastBlend::Alpha;
    }
    // An alpha test at 0 drops only the pixels the blend leaves as they are; one
    // that drops every pixel, or drops pixels an unblended draw would write, is
    // left to the general path.
    if (ctx.alphaRef >= 0) {
        if (mode == FastBlend::Off || ctx.alphaRef >= 255) return nullptr;
        if (ctx.alphaRef > 0) mode = FastBlend::AlphaTested;
    }
    // One colour over the whole triangle.
    uint32_t colour = 0;
    for (int c = 0; c < 4; ++c) {
        const GpuPlane& p = tri.attr[kGpuAttrR + c];
        if (p.dx != 0.0f || p.dy != 0.0f) return nullptr;
        colour |= static_cast<uint32_t>(GpuRoundClamped(p.a0, 0.0f, 255.0f)) << (8 * c);
    }
    ctx.flatColour = colour;
    if (!ctx.textured) return Pick<false, GpuFilter::Point>(mode);
    if (!ctx.texture || (ctx.mip.level1 != ctx.mip.level0 && ctx.mip.frac != 0)) return nullptr;
    const GpuLevel& level = ctx.texture->levels[ctx.mip.level0];
    if (level.width > 32767 || level.height > 32767) return nullptr;
    const GpuAddress u = s.sampler.addressU, v = s.sampler.addressV;
    bool clamp = u == GpuAddress::Clamp && v == GpuAddress::Clamp;
    bool wrap =
        u == GpuAddress::Wrap && v == GpuAddress::Wrap && IsPowerOfTwo(level.width) && IsPowerOfTwo(level.height);
    if (!clamp && !wrap) return nullptr;
    if (ctx.mip.filter == GpuFilter::Point) {
        ctx.rect = mode == FastBlend::Off     ? PointRect<FastBlend::Off>
                   : mode == FastBlend::Alpha ? PointRect<FastBlend::Alpha>
                                              : PointRect<FastBlend::AlphaTested>;
        return Pick<true, GpuFilter::Point>(mode);
    }
    return Pick<true, GpuFilter::Linear>(mode);
}

void GpuShade_EnableWideSpans(bool on)
{
#if defined(HOST_GPU_AVX2)
    s_wide = on && s_hasWide;
#else
    (void)on;
#endif
}

bool GpuShade_MapsOneToOne(const GpuDrawContext& ctx, const GpuTriangle& tri, int32_t width, int32_t height)
{
    if (ctx.texture == nullptr || ctx.texture->levels.empty()) return false;
    const GpuLevel& level = ctx.texture->levels[0];
    if (level.width != width || level.height != height || ctx.mip.level0 != 0 || ctx.mip.filter != GpuFilter::Point ||
        (ctx.mip.level1 != ctx.mip.level0 && ctx.mip.frac != 0))
        return false;
    const GpuPlane& pu = tri.attr[kGpuAttrU];
    const GpuPlane& pv = tri.attr[kGpuAttrV];
    // u along x alone and v along y alone: then a pixel's column depends on x only and
    // its row on y only, each found as the span's lanes find them.
    if (pu.dy != 0.0f || pv.dx != 0.0f) return false;
    const bool wrap = ctx.state->sampler.addressU == GpuAddress::Wrap;
    // Whether texel i is what pixel i reads, for every i below size, four at a time.
    auto oneToOne = [&](float a0, float d, float at0, int32_t size) {
        const __m128 a = _mm_set1_ps(a0), slope = _mm_set1_ps(d), at = _mm_set1_ps(at0), half = _mm_set1_ps(0.5f);
        const __m128 scale = _mm_set1_ps(static_cast<float>(size) * 256.0f);
        const __m128 lo = _mm_set1_ps(-1073741824.0f), hi = _mm_set1_ps(1073741824.0f);
        const __m128i steps = _mm_setr_epi32(0, 1, 2, 3), last = _mm_set1_epi32(size - 1);
        for (int32_t i = 0; i < size; i += 4) {
            const __m128i is = _mm_add_epi32(_mm_set1_epi32(i), steps);
            const __m128 p = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(is), half), at);
            const __m128 value = _mm_add_ps(a, _mm_mul_ps(slope, p));
            __m128i t = _mm_srai_epi32(_mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(value, scale), lo), hi)), 8);
            t = wrap ? _mm_and_si128(t, last) : Clamp32(t, _mm_setzero_si128(), last);
            const __m128i inside = _mm_cmpgt_epi32(_mm_set1_epi32(size - i), steps);
            if (_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi32(t, is), inside)) != 0) return false;
        }
        return true;
    };
    // The row's u (a0 + dy * py) is a0 itself with dy zero, and so is the column's v.
    return oneToOne(pu.a0 + pu.dy * 0.0f, pu.dx, tri.x0, width) && oneToOne(pv.a0 + pv.dx * 0.0f, pv.dy, tri.y0, height);
}

#else

GpuSpanFn GpuShade_FastSpan(GpuDrawContext&, const GpuTriangle&) { return nullptr; }
void GpuShade_EnableWideSpans(bool) {}
bool GpuShade_MapsOneToOne(const GpuDrawContext&, const GpuTriangle&, int32_t, int32_t) { return false; }

#endif

}  // namespace host
