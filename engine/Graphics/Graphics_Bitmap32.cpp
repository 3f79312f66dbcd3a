/*
 * Holds images as 32-bit pixels with alpha in the top byte, built from a fill, a gradient, a
 * TBitmap, raw pixels or part of another image. Allocate sets the size and m_valid; a constructor
 * that refuses its input returns before calling it, and the editing methods do nothing on an image
 * that is not valid. Background removal clears alpha by colour, BleedEdges then recolours the
 * transparent rim, and SmoothEdges, if asked for, comes last and lowers the alpha around it.
 * ToTBitmap copies the result out.
 */
#include "Graphics/Graphics_Bitmap32.h"

#include "Platform/TBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

bool Transparent(uint32_t p) { return p < 0x01000000u; }

// Mixes the three colour bytes of a and b, rounding to nearest; no alpha.
uint32_t Lerp(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
        // Midway between 0 and 255 is 127.5, which lround takes to 128, so black and white mix to
        // 0x808080.
        out |= uint32_t(std::lround(ca * (1.0 - t) + cb * t)) << shift;
    }
    return out;
}

int32_t AtLeastOne(int32_t v) { return v < 1 ? 1 : v; }

}  // namespace

// Checks nothing itself: the caller must already have a positive size that is allowed. Every pixel
// starts as 0, transparent black.
void CBitmap32::Allocate(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
    m_pixels.assign(size_t(width) * size_t(height), 0);
    m_valid = true;
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour)
{
    width = AtLeastOne(width);
    height = AtLeastOne(height);
    if (!Bitmap_SizeAllowed(width, height)) return;
    Allocate(width, height);
    std::fill(m_pixels.begin(), m_pixels.end(), kOpaque | (colour & 0xFFFFFFu));
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t first, uint32_t second, int32_t kind)
{
    const int32_t w = AtLeastOne(width), h = AtLeastOne(height);
    if (!Bitmap_SizeAllowed(w, h)) return;
    Allocate(w, h);
    const double g = std::min(w, h) / 2.0;
    auto set = [&](int32_t x, int32_t y, uint32_t c) { m_pixels[size_t(y) * size_t(w) + size_t(x)] = kOpaque | c; };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            double t = 0.0;
            switch (kind) {
            case 0:
                t = double(x) / w;
                break;
            case 1:
                t = double(y) / h;
                break;
            case 2:
                // The distance to the nearest edge over half the shorter side: 0 at the rim, and 2
                // / 2.5 = 0.8 at the centre of a 5 x 5 image.
                t = std::min({x, w - 1 - x, y, h - 1 - y}) / g;
                break;
            case 4:
                t = std::min(x, w - 1 - x) / (w / 2.0);
                break;
            case 5:
                t = std::min(y, h - 1 - y) / (h / 2.0);
                break;
            default:
                t = 0.0;
                break;
            }
            set(x, y, Lerp(first, second, t));
        }
    }
    // For kind 3 the loop above has filled the image with the first colour, which stays in the
    // corners that no ellipse covers.
    if (kind != 3) return;
    // Rings inward, each overwriting the last, coloured by how far in they lie.
    for (int32_t s = 0; s < g; ++s) {
        const uint32_t c = Lerp(first, second, s / g);
        // s stays below half the shorter side, so both radii are above 0 and the divisions below
        // are defined.
        const double rx = (w - 2.0 * s) / 2.0, ry = (h - 2.0 * s) / 2.0;
        for (int32_t y = s; y < h - s; ++y) {
            for (int32_t x = s; x < w - s; ++x) {
                const double dx = (x - w / 2.0) / rx, dy = (y - h / 2.0) / ry;
                if (dx * dx + dy * dy <= 1.0) set(x, y, c);
            }
        }
    }
}

void CBitmap32::FromBitmap(const IBitmap& bitmap, bool keepAlpha)
{
    const auto* t = dynamic_cast<const TBitmap*>(&bitmap);
    if (t == nullptr || t->Pixels() == nullptr) return;
    const int32_t format = t->GetFormat();
    if (format != kBitmap24 && format != kBitmap32) return;
    // A 24-bit pixel has only three bytes, and row[3] is read below when alpha is kept, so such a
    // source has to be refused.
    if (keepAlpha && format != kBitmap32) return;
    const int32_t w = t->GetWidth(), h = t->GetHeight();
    if (!Bitmap_SizeAllowed(w, h)) return;
    // The block must hold every row at the bitmap's pitch.
    if (size_t(t->Pitch()) * size_t(h) > t->BlockSize()) return;
    Allocate(w, h);
    const int step = format == kBitmap24 ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = t->Pixels() + size_t(t->Pitch()) * size_t(y);
        uint32_t* out = m_pixels.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x, row += step) {
            const uint32_t alpha = keepAlpha ? uint32_t(row[3]) << 24 : kOpaque;
            out[x] = alpha | uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
        }
    }
}

CBitmap32::CBitmap32(const IBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha)
{
    FromBitmap(bitmap, keepAlpha);
    if (!m_valid || !removeBackground) return;
    RemoveBackground();
    if (smooth) SmoothEdges();
}

CBitmap32::CBitmap32(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr || !Bitmap_SizeAllowed(width, height)) return;
    Allocate(width, height);
    // The source rows must be packed, width * 4 bytes each, with the pixels in the memory order of
    // uint32_t.
    std::memcpy(m_pixels.data(), pixels, m_pixels.size() * 4);
}

CBitmap32::CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!source.m_valid || x < 0 || y < 0 || width < 1 || height < 1) return;
    // The region is not clipped: one that sticks out of the source gives an image that is not
    // valid. Adding in 64 bits keeps x + width from overflowing when x is large.
    if (int64_t(x) + width > source.m_width || int64_t(y) + height > source.m_height) return;
    Allocate(width, height);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(&m_pixels[size_t(row) * size_t(width)], &source.m_pixels[size_t(y + row) * source.m_width + x],
                    size_t(width) * 4);
}

TBitmap* CBitmap32::ToTBitmap() const
{
    if (!m_valid) return nullptr;
    auto* out = TBitmap_Create();
    out->SetFormat(kBitmap32);
    out->SetWidth(m_width);
    out->SetHeight(m_height);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* base = out->Lock(0, &row, &pitch);
    // Copied as one block, which counts on 32-bit rows having no padding.
    if (base != nullptr) std::memcpy(base, m_pixels.data(), m_pixels.size() * 4);
    return out;
}

void CBitmap32::RemoveBackground()
{
    if (!m_valid) return;
    // The bottom left pixel gives the background colour. Every pixel of that colour loses its
    // alpha, also inside the picture, but keeps its colour bits until BleedEdges replaces them.
    const uint32_t key = Pixel(0, m_height - 1) & 0xFFFFFFu;
    for (uint32_t& p : m_pixels)
        if ((p & 0xFFFFFFu) == key) p &= 0xFFFFFFu;
    BleedEdges();
}

void CBitmap32::BleedEdges()
{
    if (!m_valid) return;
    // A pixel given a colour stays transparent, so no pixel this pass changes
    // is ever taken as a neighbour: the rows are walked by pointer, a huge
    // image (a GIF's screen of 8203 x 4098) at the speed of its memory.
    const int32_t w = m_width, h = m_height;
    uint32_t* const pixels = m_pixels.data();
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* const row = pixels + size_t(y) * size_t(w);
        const uint32_t* const up = y > 0 ? row - w : nullptr;
        const uint32_t* const down = y + 1 < h ? row + w : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = row[x];
            // Colour moves in by one pixel only: a transparent pixel with no visible neighbour on
            // its four sides keeps what it had, and diagonals do not count.
            if (!Transparent(p)) continue;
            // Left, right, above, below: the first that is not transparent.
            uint32_t n = 0;
            if (x > 0 && !Transparent(row[x - 1]))
                n = row[x - 1];
            else if (x + 1 < w && !Transparent(row[x + 1]))
                n = row[x + 1];
            else if (up != nullptr && !Transparent(up[x]))
                n = up[x];
            else if (down != nullptr && !Transparent(down[x]))
                n = down[x];
            else
                continue;
            p = n & 0xFFFFFFu;
        }
    }
}

void CBitmap32::SmoothEdges()
{
    if (!m_valid) return;
    const int32_t w = m_width, h = m_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (!Transparent(Pixel(x, y))) continue;
            for (int32_t yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                for (int32_t xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    uint32_t& n = m_pixels[size_t(yy) * size_t(w) + size_t(xx)];
                    // Each transparent pixel takes 32 from the alpha of those around it, so an
                    // opaque pixel touching three of them goes from 255 to 159. The test stops
                    // below 32: a pixel that starts at 255 ends no lower than 31 and is not taken
                    // for transparent later in the pass.
                    if (n > 0x1FFFFFFFu) n -= 0x20000000u;
                }
            }
        }
    }
}

void CBitmap32::SetAlphaFrom(const CBitmap32& other)
{
    if (!m_valid || !other.m_valid) return;
    // Only the area both images share, from the top left corner, is changed; pixels outside it
    // keep their alpha.
    const int32_t w = std::min(m_width, other.m_width), h = std::min(m_height, other.m_height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t o = other.Pixel(x, y);
            const uint32_t mean = ((o & 0xFF) + ((o >> 8) & 0xFF) + ((o >> 16) & 0xFF)) / 3;
            uint32_t& p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
            // The other image can lower alpha but not raise it. 0xFF8000 has a mean of (255 + 128
            // + 0) / 3 = 127, so an alpha of 200 becomes 127 while 50 stays.
            const uint32_t alpha = std::min(p >> 24, mean);
            p = (p & 0xFFFFFFu) | alpha << 24;
        }
    }
}

void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!m_valid || (width == m_width && height == m_height)) return;
    if (!Bitmap_SizeAllowed(width, height)) return;
    // Built apart, because Pixel goes on reading the old image at its old size until the swap.
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        // Takes the nearest source row, rounding down: going from 2 rows to 4 reads rows 0, 0, 1,
        // 1. The product is 64-bit so that it cannot overflow.
        const int32_t sy = int32_t(int64_t(y) * m_height / height);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = int32_t(int64_t(x) * m_width / width);
            out[size_t(y) * size_t(width) + size_t(x)] = Pixel(sx, sy);
        }
    }
    m_pixels.swap(out);
    m_width = width;
    m_height = height;
}

BitmapBounds CBitmap32::GetBoundsAbove(uint32_t tolerance, bool* found) const
{
    // Starts inside out, so that the first row with a hit sets all four sides through min and max.
    BitmapBounds b{m_width - 1, m_height - 1, 0, 0};
    bool any = false;
    if (m_valid) {
        // Each row once, from its left end to its first pixel above the
        // tolerance and from its right end to its last: one pass at most.
        const int32_t w = m_width;
        // The tolerance is compared with alpha still in the top byte: 0x10000000 lets through
        // alpha 17 and up, 0 lets through 1 and up.
        const auto above = [tolerance](uint32_t p) { return (p & 0xFF000000u) > tolerance; };
        for (int32_t y = 0; y < m_height; ++y) {
            const uint32_t* const row = m_pixels.data() + size_t(y) * size_t(w);
            int32_t first = 0;
            while (first < w && !above(row[first]))
                ++first;
            if (first == w) continue;
            int32_t last = w - 1;
            // Needs no lower bound, as it stops at the pixel first has found at the latest.
            while (!above(row[last]))
                --last;
            any = true;
            b.left = std::min(b.left, first);
            b.top = std::min(b.top, y);
            b.right = std::max(b.right, last);
            b.bottom = std::max(b.bottom, y);
        }
    }
    if (found != nullptr) *found = any;
    return any ? b : BitmapBounds{};
}

BitmapBounds CBitmap32::GetOpaqueBounds() const
{
    if (!m_valid) return BitmapBounds{};
    bool found = false;
    const BitmapBounds b = GetBoundsAbove(0, &found);
    // An image with no visible pixel gives a box that is inside out, 9, 9, 0, 0 for a size of 10 x
    // 10.
    return found ? b : BitmapBounds{m_width - 1, m_height - 1, 0, 0};
}
