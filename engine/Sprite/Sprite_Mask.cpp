// Collision masks and the precise tests of CSprite.
#include "Debug/Profiler.h"
#include "Graphics/Graphics_Texture.h"
#include "Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns sprite frames into collision masks of one byte per pixel, row by row, and answers precise
// hit tests by mapping room pixels back into a frame. Masks are filled from bitmap alpha, from
// packed stored bits, from run-length data or from a shape drawn in the bounding box. The code
// that fills m_masks also sets m_maskCount and m_masksBuilt, and FreeMasks resets the three
// together. A test first unpacks stored masks if none are built, then picks the frame's mask,
// places it in the room and samples it. A Placement points into m_masks, so the masks must not
// change during a test.
constexpr float kPi = 3.1415927f;

// Where a room point falls in a sprite frame placed at (x, y).
struct Placement
{
    float x = 0, y = 0, xscale = 1, yscale = 1;
    float c = 1, s = 0;
    int32_t originX = 0, originY = 0, width = 0, height = 0;
    const std::vector<uint8_t>* mask = nullptr;

    // Mask byte at a column and row given unrounded; -1 outside the frame.
    int Byte(float col, float row) const
    {
        // The range is checked before the conversion to integers, so -0.5 is rejected and not cut
        // to column 0. Written as a negated test, it also rejects NaN.
        if (!(col >= 0.0f && col < float(width) && row >= 0.0f && row < float(height))) return -1;
        const size_t i = size_t(int32_t(row)) * size_t(width) + size_t(int32_t(col));
        // Without a mask the whole frame counts as solid.
        if (mask == nullptr) return 1;
        return i < mask->size() ? (*mask)[i] : 0;
    }
};

// The angle is in degrees and is negated, so that c and s undo the sprite's rotation. At angle 90,
// c is about 0 and s is -1, so a room point 5 pixels above the position lands 5 columns right of
// the origin.
Placement Place(const CSprite& sprite, const std::vector<uint8_t>* mask, float x, float y, float xscale, float yscale,
                float angle)
{
    Placement p;
    p.x = x;
    p.y = y;
    p.xscale = xscale;
    p.yscale = yscale;
    const float theta = -angle * kPi / 180.0f;
    p.c = std::cos(theta);
    p.s = std::sin(theta);
    p.originX = sprite.m_originX;
    p.originY = sprite.m_originY;
    p.width = sprite.m_width;
    p.height = sprite.m_height;
    p.mask = mask;
    return p;
}

// The single-shape mapping: the room pixel's centre, floored into the frame.
int ShapeByte(const Placement& p, float px, float py, bool unrotated)
{
    // Adding half a pixel samples the centre. At x 10, scale 2 and origin 0, room pixels 10 and 11
    // give 0.25 and 0.75, both column 0, and pixel 12 gives 1.25, column 1. The scales must not be
    // 0; the callers check that.
    const float dx = px - (p.x - 0.5f), dy = py - (p.y - 0.5f);
    float col, row;
    if (unrotated) {
        col = dx / p.xscale + float(p.originX);
        row = dy / p.yscale + float(p.originY);
    } else {
        col = (dx * p.c + dy * p.s) / p.xscale + float(p.originX);
        row = (dy * p.c - dx * p.s) / p.yscale + float(p.originY);
    }
    return p.Byte(std::floor(col), std::floor(row));
}

// Edges are inclusive, so boxes that share a single pixel column overlap. The output is written
// even when the result is false, and is then inverted on at least one axis.
bool Overlap(SpriteRect a, SpriteRect b, SpriteRect* out)
{
    out->left = std::max(a.left, b.left);
    out->right = std::min(a.right, b.right);
    out->top = std::max(a.top, b.top);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left <= out->right && out->top <= out->bottom;
}

}  // namespace

// The packed stored masks are left alone, so a later precise test can unpack them again.
void CSprite::FreeMasks()
{
    m_masks.clear();
    m_maskCount = 0;
    m_masksBuilt = false;
}

// Old masks are dropped before the conditions are checked, so a sprite that does not qualify ends
// with none built. Tolerance 0 makes a pixel of any non-zero alpha solid, and a frame without a
// bitmap gets an empty mask.
void CSprite::BuildMasks()
{
    FreeMasks();
    if (!m_precise || !m_transparent || m_frameCount <= 0 || m_kind != kSpriteBitmap) return;
    // Frames drawn through entries the sprite does not own get no masks from bitmaps.
    if (!m_entries.empty() && !m_entriesOwned) return;
    m_masks.resize(size_t(m_frameCount));
    for (int32_t i = 0; i < m_frameCount; ++i) {
        const CBitmap32* bitmap = size_t(i) < m_bitmaps.size() ? &m_bitmaps[size_t(i)] : nullptr;
        BuildFrameMask(nullptr, m_masks[size_t(i)], bitmap, kMaskPrecise, 0);
    }
    m_maskCount = m_frameCount;
    m_masksBuilt = true;
}

// Does nothing once masks are built, so the precise tests can call it each time and only the first
// call does the work.
void CSprite::UnpackStoredMasks()
{
    if (m_masksBuilt || m_storedMasks == nullptr || m_storedMaskCount <= 0) return;
    // Each row is padded to whole bytes, with the leftmost pixel in the highest bit. At width 10 a
    // row takes 2 bytes, and column 9 is bit 6 of the second.
    const size_t w = size_t(m_width), h = size_t(m_height), rowBytes = (w + 7) / 8;
    m_masks.assign(size_t(m_storedMaskCount), std::vector<uint8_t>(w * h, 0));
    const uint8_t* packed = m_storedMasks;
    for (auto& mask : m_masks) {
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                mask[y * w + x] = (packed[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        // Frames follow one another without a gap, so the data must hold count * height * rowBytes
        // bytes.
        packed += h * rowBytes;
    }
    m_maskCount = m_storedMaskCount;
    m_masksBuilt = true;
}

// Each byte is one run: the top bit says solid or empty and the low seven bits hold the length
// less one, so 0x83 is 4 solid pixels and 0x7F is 128 empty ones. Runs may cross row ends.
void CSprite::LoadRunLengthMasks(const uint8_t* const* data, const int32_t* lengths, int32_t count)
{
    FreeMasks();
    if (!m_precise || count <= 0 || data == nullptr || lengths == nullptr) return;
    const size_t pixels = size_t(std::max(m_width, 0)) * size_t(std::max(m_height, 0));
    // Pixels that the runs do not reach stay empty, and a null entry in data gives a wholly empty
    // mask that still counts as a frame.
    m_masks.assign(size_t(count), std::vector<uint8_t>(pixels, 0));
    for (int32_t m = 0; m < count; ++m) {
        size_t at = 0;
        for (int32_t i = 0; data[m] != nullptr && i < lengths[m] && at < pixels; ++i) {
            const uint8_t b = data[m][i];
            // A run that would pass the end of the frame stops there.
            const size_t run = std::min(size_t(b & 0x7F) + 1, pixels - at);
            std::fill_n(m_masks[size_t(m)].begin() + long(at), run, uint8_t(b >> 7));
            at += run;
        }
    }
    m_maskCount = count;
    m_masksBuilt = true;
}

// Writes one frame's mask at the sprite's size, whatever the size of the bitmap. The shapes are
// drawn inside m_bbox, so the box must be set before this is called.
void CSprite::BuildFrameMask(const std::vector<uint8_t>* previous, std::vector<uint8_t>& destination,
                             const CBitmap32* bitmap, int32_t kind, uint32_t tolerance) const
{
    const int32_t w = std::max(m_width, 0), h = std::max(m_height, 0);
    destination.assign(size_t(w) * size_t(h), 0);
    if (kind == kMaskPrecise) {
        if (bitmap != nullptr && bitmap->IsValid()) {
            // Only the area shared by bitmap and frame is read; the rest of a larger frame stays
            // empty.
            const int32_t bw = std::min(w, bitmap->GetWidth()), bh = std::min(h, bitmap->GetHeight());
            for (int32_t y = 0; y < bh; ++y)
                for (int32_t x = 0; x < bw; ++x)
                    destination[size_t(y) * size_t(w) + size_t(x)] = (bitmap->Pixel(x, y) & 0xFF000000u) > tolerance;
        }
    } else if (kind == kMaskRectangle || kind == kMaskEllipse || kind == kMaskDiamond) {
        const SpriteRect b = m_bbox;
        const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        // The extra half pixel lets the shape touch the box edge. For a box from 0 to 4 the centre
        // is 2 and the radius 2.5, so column 0 gives -0.8: solid on the middle row, but not in the
        // corner, where the ellipse sum is 1.28.
        const float rx = float(cx - b.left) + 0.5f, ry = float(cy - b.top) + 0.5f;
        // The box may reach past the frame; only the frame's pixels are set.
        for (int32_t y = std::max(b.top, 0); y <= std::min(b.bottom, h - 1); ++y) {
            for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, w - 1); ++x) {
                bool solid = true;
                if (kind != kMaskRectangle) {
                    if (!(rx > 0.0f && ry > 0.0f)) continue;
                    const float u = float(x - cx) / rx, v = float(y - cy) / ry;
                    solid = kind == kMaskEllipse ? u * u + v * v < 1.0f : std::fabs(u) + std::fabs(v) < 1.0f;
                }
                destination[size_t(y) * size_t(w) + size_t(x)] = solid;
            }
        }
    }
    // Solid pixels of the previous mask are added; none are cleared.
    if (previous != nullptr)
        for (size_t i = 0; i < destination.size() && i < previous->size(); ++i)
            if ((*previous)[i] == 1) destination[i] = 1;
}

// Sets the bounding box first and builds the masks after it, because the shape kinds read the box.
// Mode 0 fits the box to the frames' pixels, 1 takes the whole frame and 2 takes the given
// rectangle; another mode keeps the present box. It works whether or not m_precise is set.
void CSprite::CreateCollisionMask(bool separate, int32_t mode, SpriteRect rect, int32_t kind, uint32_t tolerance)
{
    if (m_kind != kSpriteBitmap) return;
    FreeMasks();
    if (!m_entries.empty() && !m_entriesOwned) return;
    const int32_t frames = std::max(m_frameCount, 0);
    m_masks.assign(size_t(frames), {});
    if (mode == 0) {
        // The box starts inverted so that the first frame with pixels sets its edges. Frames
        // spanning columns 2 to 5 and 4 to 8 give 2 to 8.
        SpriteRect box{m_width - 1, m_height - 1, 0, 0};
        bool any = false;
        for (int32_t i = 0; i < frames && size_t(i) < m_bitmaps.size(); ++i) {
            const CBitmap32& frame = m_bitmaps[size_t(i)];
            bool found = false;
            const BitmapBounds b = frame.GetBoundsAbove(tolerance, &found);
            if (found) {
                any = true;
                box.left = std::min(box.left, b.left);
                box.top = std::min(box.top, b.top);
                box.right = std::max(box.right, b.right);
                box.bottom = std::max(box.bottom, b.bottom);
            }
            if (!m_entriesOwned || size_t(i) >= m_entries.size()) continue;
            // The frame's own entry is trimmed to its visible pixels.
            TexturePageEntry& e = *m_entries[size_t(i)];
            bool visible = false;
            // The entry is trimmed with 0 and not with the caller's tolerance, so faint pixels
            // left out of the collision box stay inside the entry.
            const BitmapBounds v = frame.GetBoundsAbove(0, &visible);
            if (visible) {
                e.x = e.trimX = int16_t(v.left);
                e.y = e.trimY = int16_t(v.top);
                // Bounds are inclusive, so columns 3 to 7 make a width of 5.
                e.width = e.cropWidth = int16_t(v.right - v.left + 1);
                e.height = e.cropHeight = int16_t(v.bottom - v.top + 1);
            } else {
                // A frame with no visible pixels keeps a 1 by 1 crop, so its size never becomes
                // zero.
                e.trimX = e.trimY = 0;
                e.cropWidth = e.cropHeight = 1;
            }
        }
        m_bbox = any ? box : SpriteRect{};
    } else if (mode == 1) {
        m_bbox = SpriteRect{0, 0, m_width - 1, m_height - 1};
    } else if (mode == 2) {
        // At width 32, -3 becomes 0 and 40 becomes 31. The outer max keeps the result at 0 even
        // when the frame is empty and hi is -1.
        auto clampTo = [](int32_t v, int32_t hi) { return std::max(0, std::min(v, hi)); };
        m_bbox = SpriteRect{clampTo(rect.left, m_width - 1), clampTo(rect.top, m_height - 1),
                            clampTo(rect.right, m_width - 1), clampTo(rect.bottom, m_height - 1)};
    }
    for (int32_t i = 0; i < frames; ++i) {
        const CBitmap32* bitmap = size_t(i) < m_bitmaps.size() ? &m_bitmaps[size_t(i)] : nullptr;
        // Without separate masks every frame also holds the first frame's solid pixels.
        const std::vector<uint8_t>* previous = separate || i == 0 ? nullptr : &m_masks[0];
        // Frame 0 is built first, and m_masks already has its full size, so the pointer to its
        // mask stays valid through the loop.
        BuildFrameMask(previous, m_masks[size_t(i)], bitmap, kind, tolerance);
    }
    m_maskCount = frames;
    m_masksBuilt = true;
}

void CSprite::SetPrecise(bool on)
{
    if (on == m_precise) return;
    m_precise = on;
    // Switching off drops the masks, since BuildMasks frees before it checks m_precise. Switching
    // on builds from alpha, which replaces masks made earlier with a shape or a tolerance.
    if (m_kind == kSpriteBitmap) BuildMasks();
}

void CSprite::SetBoundingBox(SpriteRect rect)
{
    // The rectangle is ignored unless the mode is 2; it is stored unclamped and the masks are not
    // rebuilt.
    if (m_bboxMode == 2) m_bbox = rect;
}

void CSprite::SetBoundingBoxMode(uint32_t mode)
{
    // The mode is unsigned, so a negative value passed in arrives as a large number and is ignored
    // too.
    if (mode > 2 || int32_t(mode) == m_bboxMode) return;
    m_bboxMode = int32_t(mode);
    ComputeBoundingBox();
}

// Frames wrap in both directions: with 4 masks, frame 5 uses mask 1 and frame -1 uses mask 3. The
// pointer is valid until the masks are freed or rebuilt.
const std::vector<uint8_t>* CSprite::MaskFor(int32_t frame) const
{
    if (!m_masksBuilt || m_maskCount <= 0 || m_masks.empty()) return nullptr;
    int32_t f = frame % m_maskCount;
    if (f < 0) f += m_maskCount;
    return size_t(f) < m_masks.size() ? &m_masks[size_t(f)] : nullptr;
}

// Walks the room pixels common to both boxes and stops at the first one solid in both sprites. A
// sprite without a mask counts as solid over its whole placed frame.
bool CSprite::PreciseCollision(int32_t frame1, SpriteRect box1, int32_t x1, int32_t y1, float xscale1, float yscale1,
                               float angle1, CSprite* other, int32_t frame2, SpriteRect box2, int32_t x2, int32_t y2,
                               float xscale2, float yscale2, float angle2)
{
    ProfileScope section(kProfileStage, kStagePreciseCollision);
    if (other == nullptr || m_frameCount <= 0 || other->m_frameCount <= 0) return false;
    // The mapping divides by the scales, so a zero scale must leave here.
    if (xscale1 == 0.0f || yscale1 == 0.0f || xscale2 == 0.0f || yscale2 == 0.0f) return false;
    // Both sprites are unpacked before MaskFor takes pointers into their masks. When other is this
    // same sprite, the second call returns at once.
    UnpackStoredMasks();
    other->UnpackStoredMasks();
    SpriteRect area;
    if (!Overlap(box1, box2, &area)) return false;

    const bool unit = xscale1 == 1.0f && yscale1 == 1.0f && xscale2 == 1.0f && yscale2 == 1.0f;
    const bool unrotated = angle1 == 0.0f && angle2 == 0.0f;
    // Positions are lowered by one on each axis whose scale is negative.
    Placement p[2] = {
        Place(*this, MaskFor(frame1), float(x1 - (xscale1 < 0)), float(y1 - (yscale1 < 0)), xscale1, yscale1, angle1),
        Place(*other, other->MaskFor(frame2), float(x2 - (xscale2 < 0)), float(y2 - (yscale2 < 0)), xscale2, yscale2,
              angle2)};
    const int32_t xs[2] = {x1, x2}, ys[2] = {y1, y2};
    auto solid = [&](int k, int32_t x, int32_t y) {
        const Placement& q = p[k];
        // With no scaling or rotation the column is a plain integer offset.
        if (unit && unrotated) return q.Byte(float(x - xs[k] + q.originX), float(y - ys[k] + q.originY)) > 0;
        // No half pixel is added here, unlike in ShapeByte; the lowered position makes up for
        // mirroring. At x 10 and xscale -1, q.x is 9, so with origin 0 room pixel 9 is column 0
        // and pixel 8 is column 1.
        const float dx = float(x) - q.x, dy = float(y) - q.y;
        if (unrotated) return q.Byte(dx / q.xscale + float(q.originX), dy / q.yscale + float(q.originY)) > 0;
        return q.Byte((dx * q.c + dy * q.s) / q.xscale + float(q.originX),
                      (dy * q.c - dx * q.s) / q.yscale + float(q.originY)) > 0;
    };
    for (int32_t x = area.left; x <= area.right; ++x)
        for (int32_t y = area.top; y <= area.bottom; ++y)
            if (solid(0, x, y) && solid(1, x, y)) return true;
    return false;
}

// The box is not used, so the point is looked up directly.
bool CSprite::PrecisePoint(int32_t frame, SpriteRect, float x, float y, float xscale, float yscale, float angle,
                           int32_t px, int32_t py)
{
    UnpackStoredMasks();
    // Without masks the answer is yes, and this comes before the scale check, so such a sprite
    // answers yes even at scale 0.
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0 || xscale == 0.0f || yscale == 0.0f) return false;
    const Placement p = Place(*this, MaskFor(frame), x, y, xscale, yscale, angle);
    if (p.mask == nullptr) return true;
    // Outside the frame the byte is -1, so comparing with 1 rejects both that and an empty pixel.
    return ShapeByte(p, float(px), float(py), std::fabs(angle) < 0.0001f) == 1;
}

bool CSprite::PreciseRectangle(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                               SpriteRect rect)
{
    UnpackStoredMasks();
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0 || xscale == 0.0f || yscale == 0.0f) return false;
    const Placement p = Place(*this, MaskFor(frame), x, y, xscale, yscale, angle);
    if (p.mask == nullptr) return true;
    SpriteRect area;
    // The scan covers only pixels inside both rectangles, edges included.
    if (!Overlap(box, rect, &area)) return false;
    const bool unrotated = std::fabs(angle) < 0.0001f;
    for (int32_t px = area.left; px <= area.right; ++px)
        for (int32_t py = area.top; py <= area.bottom; ++py)
            if (ShapeByte(p, float(px), float(py), unrotated) == 1) return true;
    return false;
}

bool CSprite::PreciseEllipse(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                             SpriteRect rect)
{
    UnpackStoredMasks();
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0 || xscale == 0.0f || yscale == 0.0f) return false;
    const Placement p = Place(*this, MaskFor(frame), x, y, xscale, yscale, angle);
    if (p.mask == nullptr) return true;
    SpriteRect area;
    if (!Overlap(box, rect, &area)) return false;
    const int32_t cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    // For a rectangle from 0 to 10 the centre and radius are both 5. The point (0, 5) sums to
    // exactly 1 and is tested, while the corner (0, 0) sums to 2 and is skipped.
    const int32_t rx = (rect.right - rect.left) / 2, ry = (rect.bottom - rect.top) / 2;
    // A radius of 0 (an ellipse one or two pixels across) admits its centre line only.
    auto term = [](int32_t d, int32_t r) {
        if (r == 0) return d == 0 ? 0.0f : 2.0f;
        const float u = float(d) / float(r);
        return u * u;
    };
    const bool unrotated = std::fabs(angle) < 0.0001f;
    const bool unit = xscale == 1.0f && yscale == 1.0f && unrotated;
    // The unscaled path drops the fraction of the position: 10.7 counts as 10.
    const auto ix = int32_t(x), iy = int32_t(y);
    for (int32_t px = area.left; px <= area.right; ++px) {
        for (int32_t py = area.top; py <= area.bottom; ++py) {
            if (term(px - cx, rx) + term(py - cy, ry) > 1.0f) continue;
            const int b = unit ? p.Byte(float(px - ix + m_originX), float(py - iy + m_originY))
                               : ShapeByte(p, float(px), float(py), unrotated);
            if (b == 1) return true;
        }
    }
    return false;
}

bool CSprite::PreciseLine(int32_t frame, SpriteRect box, float x, float y, float xscale, float yscale, float angle,
                          int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Horizontal, vertical and single-point lines are handled as thin rectangles, which also keeps
    // both slope divisions below away from zero.
    if (x1 == x2 || y1 == y2)
        return PreciseRectangle(frame, box, x, y, xscale, yscale, angle,
                                SpriteRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    UnpackStoredMasks();
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0 || xscale == 0.0f || yscale == 0.0f) return false;
    const Placement p = Place(*this, MaskFor(frame), x, y, xscale, yscale, angle);
    if (p.mask == nullptr) return true;
    // Steps along the longer axis, so the other coordinate moves at most one pixel per step and no
    // part of the line is skipped.
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(x2 - x1) / float(y2 - y1);
        // Each point is computed from y1, so starting at the box's top does not shift the line.
        // From (0, 0) to (2, 8) the slope is 0.25 and row 4 samples x 1. The box limits the rows
        // only; ShapeByte rejects columns outside the frame.
        for (int32_t py = std::max(y1, box.top); py <= std::min(y2, box.bottom); ++py)
            if (ShapeByte(p, float(x1) + float(py - y1) * slope, float(py), false) == 1) return true;
    } else {
        // Both ends are swapped together, so the line stays the same and the loop can count
        // upwards.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(y2 - y1) / float(x2 - x1);
        for (int32_t px = std::max(x1, box.left); px <= std::min(x2, box.right); ++px)
            if (ShapeByte(p, float(px), float(y1) + float(px - x1) * slope, false) == 1) return true;
    }
    return false;
}
