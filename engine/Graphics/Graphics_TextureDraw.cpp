// Textured quads of whole textures and of texture-page entries, with the
// entries' trim arithmetic. Every quad is six vertices of a triangle list in
// the 24-byte format, written straight into the batch.
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/VertexBuilderM.h"

#include <algorithm>
#include <cmath>

namespace {

// A tiled draw of more tiles than this (a scale so small that the tiles are
// specks) is refused rather than left to run for minutes.
constexpr int64_t kMaxTiles = 1 << 20;

// Tile arithmetic keeps to positions well inside 32 bits; a position, scale or
// step beyond them (infinite, 1e300, no number) draws nothing.
constexpr double kLargestPlace = 1 << 29;
// A NaN fails both comparisons and so is refused together with the infinities. Within these bounds
// a value fits int32_t, and one more step can be added without overflow.
bool Placeable(double v) { return v > -kLargestPlace && v < kLargestPlace; }

struct Point
{
    float x, y;
};

// u0 and v0 belong to the top left corner, u1 and v1 to the bottom right, in texture coordinates
// rather than pixels.
struct UV
{
    float u0, v0, u1, v1;
};

uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    // The negated test also sends a NaN to 0, which must not reach the integer cast. Fractions are
    // cut off: an alpha of 0.5 gives 127.5 and so 127.
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : uint32_t(a);
}

// The colour (0x00BBGGRR) with the alpha byte on top.
uint32_t WithAlpha(uint32_t colour, float alpha) { return (colour & 0xFFFFFFu) | AlphaByte(alpha) << 24; }

// Used by the two simplest draws, Texture_Draw and TexturePageEntry_Draw; the other forms are
// given their alpha by the caller.
float DrawAlpha() { return float(Draw_State.colour >> 24) / 255.0f; }

void Put(VertexTextured& v, Point p, float u, float vv, uint32_t colour)
{
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = p.x;
    v.y = p.y;
    // The depth comes from the shared view state at the moment of writing, so it has to be set
    // before the draw call.
    v.z = Graphics_View.drawDepth;
}

VertexTextured* Reserve(DeviceTexture* texture, int32_t count)
{
    return static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, count));
}

// Order A: TL, TR, BR, BR, BL, TL.
bool QuadA(DeviceTexture* texture, Point tl, Point tr, Point br, Point bl, UV uv, const uint32_t c[4])
{
    // The corner colours in c run TL, TR, BR, BL, the order in which Corners fills its points. The
    // two triangles meet along the diagonal from TL to BR, which decides how differing corner
    // colours blend across the quad.
    VertexTextured* v = Reserve(texture, 6);
    if (v == nullptr) return false;
    Put(v[0], tl, uv.u0, uv.v0, c[0]);
    Put(v[1], tr, uv.u1, uv.v0, c[1]);
    Put(v[2], br, uv.u1, uv.v1, c[2]);
    Put(v[3], br, uv.u1, uv.v1, c[2]);
    Put(v[4], bl, uv.u0, uv.v1, c[3]);
    Put(v[5], tl, uv.u0, uv.v0, c[0]);
    return true;
}

// Order B: TL, TR, BL, TR, BR, BL.
bool QuadB(DeviceTexture* texture, Point tl, Point tr, Point br, Point bl, UV uv, const uint32_t c[4])
{
    // Takes the same corner and colour order as QuadA, but the triangles meet along the diagonal
    // from TR to BL.
    VertexTextured* v = Reserve(texture, 6);
    if (v == nullptr) return false;
    Put(v[0], tl, uv.u0, uv.v0, c[0]);
    Put(v[1], tr, uv.u1, uv.v0, c[1]);
    Put(v[2], bl, uv.u0, uv.v1, c[3]);
    Put(v[3], tr, uv.u1, uv.v0, c[1]);
    Put(v[4], br, uv.u1, uv.v1, c[2]);
    Put(v[5], bl, uv.u0, uv.v1, c[3]);
    return true;
}

// Corners at offsets (L..R, T..B) about a pivot, turned by the angle when it
// is at least the threshold.
void Corners(float px, float py, float l, float t, float r, float b, float angle, float threshold, Point out[4])
{
    // A small angle takes the plain path, which keeps the edges exactly parallel to the axes and
    // skips the sine and cosine. The angle is in radians.
    if (std::fabs(angle) < threshold) {
        out[0] = {px + l, py + t};
        out[1] = {px + r, py + t};
        out[2] = {px + r, py + b};
        out[3] = {px + l, py + b};
        return;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    // y grows downward, so a positive angle turns counter-clockwise on the screen: at a quarter
    // turn the offset (10, 0) becomes about (0, -10), straight up from the pivot.
    auto turn = [&](float dx, float dy) { return Point{px + dx * c + dy * s, py - dx * s + dy * c}; };
    out[0] = turn(l, t);
    out[1] = turn(r, t);
    out[2] = turn(r, b);
    out[3] = turn(l, b);
}

void Same(uint32_t colour, uint32_t out[4]) { out[0] = out[1] = out[2] = out[3] = colour; }

// The entry's page when it is a live texture.
TextureEntry* PageOf(TexturePageEntry* entry)
{
    if (entry == nullptr) return nullptr;
    TextureEntry* page = Texture_GetEntry(entry->texture);
    // Both a page without a table entry and one without a device texture give null, so the callers
    // need a single test before they use page->texture.
    return page != nullptr && page->texture != nullptr ? page : nullptr;
}

UV EntryArea(const TexturePageEntry& e, const TextureEntry& page)
{
    // The texel size turns page pixels into texture coordinates: an entry at x 64 with width 32,
    // on a page whose texelWidth is 1/256, runs from 0.25 to 0.375.
    return UV{float(e.x) * page.texelWidth, float(e.y) * page.texelHeight, float(e.x + e.width) * page.texelWidth,
              float(e.y + e.height) * page.texelHeight};
}

// A crop size of 0 is drawn as 1 (and kept as 1).
void FixCrop(TexturePageEntry& e)
{
    // This writes into the entry itself, which lies in the loaded game data, so the change lasts.
    // It has to come before the crop is used: TexturePageEntry_DrawPart divides by both sizes.
    if (e.cropWidth == 0) e.cropWidth = 1;
    if (e.cropHeight == 0) e.cropHeight = 1;
}

TextureEntry* LiveTexture(int32_t id)
{
    TextureEntry* t = Texture_GetEntry(id);
    return t != nullptr && t->texture != nullptr ? t : nullptr;
}

UV WholeTexture(const TextureEntry& t)
{
    // The far corner is computed from the stored size and texel size instead of being taken as 1.
    return UV{0, 0, float(t.width) * t.texelWidth, float(t.height) * t.texelHeight};
}

// The trim shift of the part forms: a part that starts in the trimmed-away
// margin moves its drawing position on by the margin it loses.
void ShiftForTrim(const TexturePageEntry& e, float& left, float& top, float& width, float& height, float& x, float& y,
                  float xs, float ys, float c, float s)
{
    // On entry left and top count from the untrimmed image, on return from the trimmed area. With
    // trimX 4, a part at left 0 of width 10 loses 4 columns: width becomes 6, left stays 0 and at
    // angle 0 x moves on by 4 * xs. A part at left 10 just becomes left 6.
    if (float(e.trimX) > left) {
        const float d = float(e.trimX) - left;
        width -= d;
        // The shift is cut to whole pixels: 3 lost columns at scale 0.5 move x by 1, not 1.5.
        x += std::trunc(d * c * xs);
        y -= std::trunc(d * s * ys);
        left = 0;
    } else {
        left -= float(e.trimX);
    }
    if (float(e.trimY) > top) {
        const float d = float(e.trimY) - top;
        height -= d;
        x += std::trunc(d * s * xs);
        y += std::trunc(d * c * ys);
        top = 0;
    } else {
        top -= float(e.trimY);
    }
    // Cuts the part at the far edge of the crop: with a crop of 20, a part at left 15 of width 10
    // keeps 5. The result can be 0 or negative when nothing is left, so callers test the size
    // before drawing.
    width = std::min(width, float(e.cropWidth) - left);
    height = std::min(height, float(e.cropHeight) - top);
}

}  // namespace

bool Texture_Draw(int32_t id, float x, float y)
{
    TextureEntry* t = LiveTexture(id);
    if (t == nullptr) return false;
    uint32_t c[4];
    // Only the alpha of the draw colour is applied; its colour part is replaced by white.
    Same(WithAlpha(0xFFFFFF, DrawAlpha()), c);
    const float r = x + float(t->width), b = y + float(t->height);
    return QuadA(t->texture, {x, y}, {r, y}, {r, b}, {x, b}, WholeTexture(*t), c);
}

bool TexturePageEntry_Draw(TexturePageEntry* entry, float x, float y)
{
    TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    FixCrop(*entry);
    uint32_t c[4];
    Same(WithAlpha(0xFFFFFF, DrawAlpha()), c);
    // x and y place the untrimmed image, so the stored area starts further in: with trimX 3 and x
    // 100 its left edge is at 103.
    const float l = x + float(entry->trimX), t = y + float(entry->trimY);
    const float r = l + float(entry->cropWidth), b = t + float(entry->cropHeight);
    return QuadA(page->texture, {l, t}, {r, t}, {r, b}, {l, b}, EntryArea(*entry, *page), c);
}

bool Texture_DrawExt(int32_t id, float ox, float oy, float x, float y, float xs, float ys, float angle, uint32_t colour,
                     float alpha)
{
    TextureEntry* t = LiveTexture(id);
    if (t == nullptr) return false;
    // A texture without a size is treated as 8 by 8. The texel size is set to match, 1/8, so that
    // WholeTexture still spans 0 to 1. The values are written to the table entry and so hold for
    // later draws too.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = 8;
        t->texelWidth = t->texelHeight = 0.125f;
    }
    // The origin is scaled with the image: ox 16 at scale 2 puts the left edge 32 pixels left of
    // the pivot. A negative scale swaps the sides and so mirrors the picture.
    const float l = -ox * xs, top = -oy * ys, r = l + float(t->width) * xs, b = top + float(t->height) * ys;
    Point p[4];
    Corners(x, y, l, top, r, b, angle, 0.001f, p);
    uint32_t c[4];
    Same(WithAlpha(colour, alpha), c);
    return QuadA(t->texture, p[0], p[1], p[2], p[3], WholeTexture(*t), c);
}

bool TexturePageEntry_DrawExt(TexturePageEntry* entry, float ox, float oy, float x, float y, float xs, float ys,
                              float angle, uint32_t colour, float alpha)
{
    TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    FixCrop(*entry);
    // The origin refers to the untrimmed image, so the trim is taken off it first: ox 16 with
    // trimX 4 leaves 12 pixels to the left of the pivot at scale 1.
    const float l = -(ox - float(entry->trimX)) * xs, t = -(oy - float(entry->trimY)) * ys;
    const float r = l + float(entry->cropWidth) * xs, b = t + float(entry->cropHeight) * ys;
    Point p[4];
    Corners(x, y, l, t, r, b, angle, 0.001f, p);
    uint32_t c[4];
    Same(WithAlpha(colour, alpha), c);
    return QuadA(page->texture, p[0], p[1], p[2], p[3], EntryArea(*entry, *page), c);
}

bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xs,
                      float ys, float angle, uint32_t colour, float alpha)
{
    TextureEntry* t = LiveTexture(id);
    if (t == nullptr) return false;
    Point p[4];
    // The pivot is the part's own top left corner, as the part forms take no origin. The part is
    // not clipped to the texture here.
    Corners(x, y, 0, 0, width * xs, height * ys, angle, 0.001f, p);
    const UV uv{left * t->texelWidth, top * t->texelHeight, (left + width) * t->texelWidth,
                (top + height) * t->texelHeight};
    uint32_t c[4];
    Same(WithAlpha(colour, alpha), c);
    return QuadA(t->texture, p[0], p[1], p[2], p[3], uv, c);
}

bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    FixCrop(*entry);
    uint32_t c[4];
    Same(WithAlpha(colour, alpha), c);
    const float cs = std::cos(angle), sn = std::sin(angle);
    // This changes the local copies of the part and position, so it has to come before the corners
    // and texture coordinates are computed from them.
    ShiftForTrim(*entry, left, top, width, height, x, y, xs, ys, cs, sn);
    // A part with nothing to show counts as drawn; false is kept for a page that is not live or a
    // batch that gives no room.
    if (width <= 0 || height <= 0) return true;
    Point p[4];
    Corners(x, y, 0, 0, width * xs, height * ys, angle, 0.001f, p);
    // The stored area may differ in size from the crop, so crop pixels are scaled to page pixels:
    // with width 50 and crop 100 the ratio is 0.5, and crop column 20 reads 10 pixels into the
    // area.
    const float rx = float(entry->width) / float(entry->cropWidth),
                ry = float(entry->height) / float(entry->cropHeight);
    const float u0 = (float(entry->x) + rx * left) * page->texelWidth;
    const float v0 = (float(entry->y) + ry * top) * page->texelHeight;
    const UV uv{u0, v0, u0 + rx * width * page->texelWidth, v0 + ry * height * page->texelHeight};
    return QuadB(page->texture, p[0], p[1], p[2], p[3], uv, c);
}

bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xs,
                         float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    TextureEntry* t = LiveTexture(id);
    if (t == nullptr) return false;
    Point p[4];
    // The threshold is ten times smaller than in the Ext and Part forms: an angle of 0.0005 is
    // turned here but drawn straight there.
    Corners(x, y, 0, 0, width * xs, height * ys, angle, 0.0001f, p);
    const UV uv{left * t->texelWidth, top * t->texelHeight, (left + width) * t->texelWidth,
                (top + height) * t->texelHeight};
    const uint32_t c[4] = {WithAlpha(c1, alpha), WithAlpha(c2, alpha), WithAlpha(c3, alpha), WithAlpha(c4, alpha)};
    return QuadA(t->texture, p[0], p[1], p[2], p[3], uv, c);
}

namespace {

// The general part draw of an entry whose crop is fixed, with the angle's
// cosine and sine; c carries the alpha byte.
bool EntryPart(const TexturePageEntry& e, const TextureEntry& page, float left, float top, float width, float height,
               float x, float y, float xs, float ys, float angle, float cs, float sn, const uint32_t c[4])
{
    // cs and sn must belong to the same angle: the trim shift uses them, while Corners works out
    // its own from the angle.
    ShiftForTrim(e, left, top, width, height, x, y, xs, ys, cs, sn);
    if (width <= 0 || height <= 0) return true;
    const float w = width * xs, h = height * ys;
    Point p[4];
    Corners(x, y, 0, 0, w, h, angle, 0.0001f, p);
    // One crop pixel is read as one page pixel here, without the size ratio that
    // TexturePageEntry_DrawPart applies.
    const UV uv{(float(e.x) + left) * page.texelWidth, (float(e.y) + top) * page.texelHeight,
                (float(e.x) + left + width) * page.texelWidth, (float(e.y) + top + height) * page.texelHeight};
    return QuadA(page.texture, p[0], p[1], p[2], p[3], uv, c);
}

}  // namespace

bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                  float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, float alpha)
{
    TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    FixCrop(*entry);
    const uint32_t c[4] = {WithAlpha(c1, alpha), WithAlpha(c2, alpha), WithAlpha(c3, alpha), WithAlpha(c4, alpha)};
    return EntryPart(*entry, *page, left, top, width, height, x, y, xs, ys, angle, std::cos(angle), std::sin(angle), c);
}

// Looks up the page and shifts the alpha into place once for a run of Draw calls. The entry and
// page are kept as pointers, so both must stay in place until the last Draw. After a failed Begin
// the page is null and Draw returns false.
bool EntryPartDrawer::Begin(TexturePageEntry* entry, float alpha)
{
    m_entry = entry;
    m_page = PageOf(entry);
    if (m_page == nullptr) return false;
    m_alpha = AlphaByte(alpha) << 24;
    return true;
}

bool EntryPartDrawer::Draw(float left, float top, float width, float height, float x, float y, float xs, float ys,
                           uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) const
{
    // cos 0 and sin 0 are exactly 1 and 0: the general draw's arithmetic
    // without the library calls.
    if (m_page == nullptr || m_page->texture == nullptr) return false;
    FixCrop(*m_entry);
    const uint32_t c[4] = {(c1 & 0xFFFFFFu) | m_alpha, (c2 & 0xFFFFFFu) | m_alpha, (c3 & 0xFFFFFFu) | m_alpha,
                           (c4 & 0xFFFFFFu) | m_alpha};
    return EntryPart(*m_entry, *m_page, left, top, width, height, x, y, xs, ys, 0.0f, 1.0f, 0.0f, c);
}

// The four points are the corners TL, TR, BR, BL. The stored area is stretched between them; trim
// and crop play no part.
bool TexturePageEntry_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha)
{
    TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    uint32_t c[4];
    Same(WithAlpha(colour, alpha), c);
    return QuadA(page->texture, {x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}, EntryArea(*entry, *page), c);
}

bool Texture_DrawTiled(int32_t id, float ox, float oy, float x, float y, float xs, float ys, bool across, bool down,
                       float left, float top, float width, float height, uint32_t colour, float alpha)
{
    TextureEntry* t = LiveTexture(id);
    if (t == nullptr) return false;
    // Tiles advance by whole pixels but keep their exact size: 15 pixels at scale 1.5 give a step
    // of 22 and a quad 22.5 wide, so neighbours overlap by half a pixel.
    const double stepX = std::trunc(double(float(t->width) * xs)), stepY = std::trunc(double(float(t->height) * ys));
    if (!Placeable(stepX) || !Placeable(stepY)) return false;
    const auto sx = int32_t(stepX), sy = int32_t(stepY);
    // A step of 0 would never move the loops on, so a scale that is zero, negative or makes a tile
    // smaller than one pixel draws nothing.
    if (sx <= 0 || sy <= 0) return false;
    const float l = -ox * xs, tp = -oy * ys, r = float(t->width) * xs + l, b = float(t->height) * ys + tp;
    for (float v : {x, y, left, top, width, height, l, tp, r, b})
        if (!Placeable(v)) return false;
    auto start = [](float pos, int32_t step, bool tiled, float regionStart) {
        int32_t c = int32_t(std::trunc(pos));
        if (!tiled) return c;
        // The remainder keeps the sign of the position, so a positive one is moved back a step.
        // Position 70 with step 32 leaves 6 and starts at -26, which covers the region start 0.
        const int32_t rem = c % step;
        c = rem > 0 ? rem - step : rem;
        // The last tile start at or before the region, found at once.
        if (float(c + step) < regionStart)
            c += int32_t(std::floor((double(regionStart) - double(c + step)) / step)) * step;
        // The jump ends at most about one step short and this loop makes up the rest. For a region
        // starting at 100, the start goes from -26 to 38 by the jump and to 70 here; that tile
        // ends at 102.
        while (float(c + step) < regionStart)
            c += step;
        return c;
    };
    // The 2 added to each count allows for tiles cut by the region's edges. The limit is tested
    // before anything is written to the batch.
    if ((int64_t(width) / sx + 2) * (int64_t(height) / sy + 2) > kMaxTiles) return false;
    const uint32_t colourWord = WithAlpha(colour, alpha);
    const UV uv = WholeTexture(*t);
    for (int32_t cy = start(y, sy, down, top); float(cy) < top + height; cy += sy) {
        for (int32_t cx = start(x, sx, across, left); float(cx) < left + width; cx += sx) {
            // Each tile is a fan of its own with 4 vertices. When the batch gives no room, the
            // tiles already written stay in it.
            auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLEFAN, t->texture, VF_TEXTURED, 4));
            if (v == nullptr) return false;
            Put(v[0], {float(cx) + l, float(cy) + tp}, uv.u0, uv.v0, colourWord);
            Put(v[1], {float(cx) + r, float(cy) + tp}, uv.u1, uv.v0, colourWord);
            Put(v[2], {float(cx) + r, float(cy) + b}, uv.u1, uv.v1, colourWord);
            Put(v[3], {float(cx) + l, float(cy) + b}, uv.u0, uv.v1, colourWord);
            if (!across) break;
        }
        if (!down) break;
    }
    return true;
}

bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float ox, float oy, float x, float y, float xs, float ys,
                                bool across, bool down, uint32_t colour, float alpha)
{
    TextureEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    // Negative scales end here too. A NaN passes this test but is caught by the next one, because
    // the step it gives is not greater than 0.
    if (xs < 0.0001f || ys < 0.0001f) return false;
    (void)ox;
    (void)oy;
    FixCrop(*entry);
    // The step is the untrimmed size, so trimmed margins show as gaps between the tiles.
    const float sx = float(entry->fullWidth) * xs, sy = float(entry->fullHeight) * ys;
    if (!(sx > 0.0f) || !(sy > 0.0f)) return false;  // a full size of 0 has no tile step
    const GraphicsViewState& view = Graphics_View;
    // Gives the first tile position through from and returns the length to cover, a whole number
    // of steps. For a view from 0 to 100, step 32 and position 70, it starts at -26 and returns 6
    // steps, 192, reaching 166. An axis that is not tiled gets one step at its own position.
    auto span = [](float lo, float hi, float step, float pos, bool tiled, float* from) {
        if (!tiled) {
            *from = pos;
            return step;
        }
        *from = std::fmod(pos - lo, step) + lo - step;
        return std::floor(((hi - lo) + (step - 1.0f)) / step + 2.0f) * step;
    };
    float startX = 0, startY = 0;
    const float spanX = span(float(view.visibleLeft), float(view.visibleRight), sx, x, across, &startX);
    const float spanY = span(float(view.visibleTop), float(view.visibleBottom), sy, y, down, &startY);
    const double across64 = double(spanX) / sx, down64 = double(spanY) / sy;
    // The counts are tested in a positive form, so that a NaN is refused as well. With each count
    // bounded first, the casts are valid and the product below cannot overflow.
    if (!Placeable(startX) || !Placeable(startY) || !(across64 >= 0 && across64 <= double(kMaxTiles)) ||
        !(down64 >= 0 && down64 <= double(kMaxTiles)))
        return false;
    const auto columns = int64_t(across64), rows = int64_t(down64);
    if (columns * rows > kMaxTiles) return false;
    uint32_t c[4];
    Same(WithAlpha(colour, alpha), c);
    const UV uv = EntryArea(*entry, *page);
    for (int64_t row = 0; row < rows; ++row) {
        // Each position is computed from the row number rather than by adding up steps, so
        // rounding errors do not grow across the view.
        const float ty = startY + float(row) * sy + float(entry->trimY) * ys;
        for (int64_t col = 0; col < columns; ++col) {
            const float tx = startX + float(col) * sx + float(entry->trimX) * xs;
            const float r = tx + float(entry->cropWidth) * xs, b = ty + float(entry->cropHeight) * ys;
            // Order C: BL, TL, TR, TR, BR, BL.
            VertexTextured* v = Reserve(page->texture, 6);
            if (v == nullptr) return false;
            // The colour indices follow the vertex order here, not the corner order of QuadA; this
            // makes no difference because Same has set all four alike.
            Put(v[0], {tx, b}, uv.u0, uv.v1, c[0]);
            Put(v[1], {tx, ty}, uv.u0, uv.v0, c[1]);
            Put(v[2], {r, ty}, uv.u1, uv.v0, c[2]);
            Put(v[3], {r, ty}, uv.u1, uv.v0, c[2]);
            Put(v[4], {r, b}, uv.u1, uv.v1, c[3]);
            Put(v[5], {tx, b}, uv.u0, uv.v1, c[0]);
        }
    }
    return true;
}
