/*
 * Converts and blends colours packed with red in the low byte, green above it, blue in bits 16 to
 * 23 and, where used, alpha on top. HSV values run from 0 to 255 in all three fields, hue
 * included, and are clamped on the way in. The functions keep no state between calls. They differ
 * in how they round and in whether they clamp or wrap values out of range, so they are not
 * interchangeable.
 */
#include "Graphics_API/Colour.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFFu; }

int32_t ToByte(float x)
{
    // Rounds halves up: 0.5 gives 127.5 + 0.5 = 128.
    const int32_t v = int32_t(x * 255.0f + 0.5f);
    if (v > 254) return 255;
    return v < 0 ? 0 : v;
}

}  // namespace

void Colour_ToHSV(HSV* out, uint32_t colour)
{
    const float r = float(Channel(colour, 0)) / 255.0f;
    const float g = float(Channel(colour, 8)) / 255.0f;
    const float b = float(Channel(colour, 16)) / 255.0f;
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    const float value = max;
    // Black would divide 0 by 0. Greys get saturation 0 as well, which skips the hue step below,
    // where d would be 0.
    const float saturation = max == 0.0f ? 0.0f : (max - min) / max;
    float hue = 0.0f;
    if (saturation != 0.0f) {
        const float d = max - min;
        if (r == max)
            hue = (g - b) * 60.0f / d;
        else if (g == max)
            hue = (b - r) * 60.0f / d + 120.0f;
        else
            hue = (r - g) * 60.0f / d + 240.0f;
        // Reds leaning to blue come out negative: r 1, g 0, b 0.5 gives -30, which becomes 330.
        if (hue < 0.0f) hue += 360.0f;
    }
    // A full circle of 360 degrees is squeezed into 255, so green at 120 is stored as 85.
    out->hue = Clamp255(hue * 255.0f / 360.0f);
    out->saturation = Clamp255(saturation * 255.0f);
    out->value = Clamp255(value * 255.0f);
}

void HSV_Set(HSV* out, float hue, float saturation, float value)
{
    out->hue = Clamp255(hue);
    out->saturation = Clamp255(saturation);
    out->value = Clamp255(value);
}

uint32_t Colour_FromHSV(const HSV& hsv)
{
    const float s = hsv.saturation / 255.0f;
    const float v = hsv.value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        float h = hsv.hue * 360.0f / 255.0f;
        // Hue 255 is the full circle, red again. Left at 360 it would make sector 6, and the
        // default case would turn it into magenta.
        if (h == 360.0f) h = 0.0f;
        h /= 60.0f;
        // Six sectors of 60 degrees, with f the position inside one. Hue 85 is 120 degrees: sector
        // 2, f 0, so at full saturation and value only green is set.
        const int sector = int(h);
        const float f = h - float(sector);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
        }
    }
    return uint32_t(ToByte(b)) << 16 | uint32_t(ToByte(g)) << 8 | uint32_t(ToByte(r));
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount)
{
    // Particles merge every colour of every step: rounding to nearest, ties to
    // even, by adding and taking away 1.5 x 2^52 is what nearbyint does here
    // (the default rounding mode, channels far below 2^51) without a call.
    // Amounts that are not finite keep the library's answer.
    constexpr double kRound = 6755399441055744.0;
    const bool finite = std::isfinite(amount);
    uint32_t out = 0;
    // Just the three colour channels are mixed; the top byte of the result is 0 whatever the
    // inputs hold.
    for (int shift = 0; shift < 24; shift += 8) {
        const double mixed = double(Channel(a, shift)) * (1.0 - double(amount)) + double(Channel(b, shift)) * amount;
        const double rounded =
            finite && std::fabs(mixed) < 1.0e15 ? (mixed + kRound) - kRound : std::nearbyint(mixed);
        // An amount outside 0..1 wraps and does not saturate: from 0 to 200 with amount 2 gives
        // 400, stored as 144.
        out |= (uint32_t(int64_t(rounded)) & 0xFFu) << shift;
    }
    return out;
}

void Colour_SetBytes(uint8_t* out, uint8_t r, uint8_t g, uint8_t b)
{
    // Blue comes first in memory, the reverse of the packed order; Colour_FromBytes reads the same
    // layout back.
    out[0] = b;
    out[1] = g;
    out[2] = r;
}

uint32_t Colour_FromBytes(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]);
}

uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue)
{
    // Each channel is masked, not clamped: 256 becomes 0 and -1 becomes 255.
    return (uint32_t(red) & 0xFFu) | (uint32_t(green) & 0xFFu) << 8 | (uint32_t(blue) & 0xFFu) << 16;
}

uint32_t Colour_AlphaToByte(float alpha)
{
    // A non-number alpha counts as 0: converting it to an integer is undefined.
    if (!(alpha > 0.0f)) return 0;
    // Truncates, so 0.5 gives 127 where ToByte would give 128.
    return uint32_t(std::min(alpha, 1.0f) * 255.0f);
}

uint32_t Colour_ApplyAlpha(uint32_t colour, float alpha)
{
    const float scaled = alpha * 255.0f;
    uint32_t a;
    // Written as a negated test so that a NaN also ends as 0. The upper test then keeps large
    // values away from the integer cast.
    if (!(scaled >= 0.0f))
        a = 0;
    else if (scaled >= 256.0f)
        a = 255;
    else
        a = std::min(uint32_t(scaled), 255u);
    // The old alpha is replaced, not multiplied.
    return (colour & 0xFFFFFFu) | a << 24;
}

uint32_t Colour_CombineAlpha(uint32_t colour, uint32_t alphaByte) { return (alphaByte << 24) | (colour & 0xFFFFFFu); }

// Unlike Colour_Merge, halves go up: mixing 10 and 11 at 0.5 gives 11 here and 10 there.
uint32_t Colour_MergeRounded(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float mixed = float(Channel(a, shift)) * (1.0f - t) + float(Channel(b, shift)) * t;
        out |= (uint32_t(int32_t(std::floor(mixed + 0.5f))) & 0xFFu) << shift;
    }
    return out;
}
