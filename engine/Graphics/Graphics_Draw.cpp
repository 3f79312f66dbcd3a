/*
 * Turns requests for shapes into vertices of the shared batch. The public routines settle the
 * colours first, either the stored current colour or a given one joined with the current alpha,
 * and pass them to a few helpers that reserve vertices and fill them in place at the current draw
 * depth. Round shapes read a table of cosines and sines that has to match the current circle
 * precision. User primitives instead gather in Draw_State between begin and end, and are then
 * copied to the batch as a whole.
 */
#include "Graphics/Graphics_Draw.h"

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/TexturesM.h"

#include <algorithm>
#include <cmath>

// Starts with circleReady false, so the circle table is filled by Draw_Reset, by a precision
// change or by the first round shape, whichever comes first.
DrawState Draw_State;

namespace {

// Untextured shapes are drawn this far right and down of their coordinates.
constexpr float kOffset = 1.0f;

// Read afresh for each vertex: a vertex keeps the depth in force when it was written, and a later
// change of drawDepth touches only later vertices.
float Depth() { return Graphics_View.drawDepth; }

// The vertex struct and the VF_ format must agree, because the reserved memory is simply cast to
// the struct. Callers drop the shape when the result is null.
VertexColour* ReserveColour(int32_t kind, int32_t count)
{
    return static_cast<VertexColour*>(VertexBuilder_Reserve(kind, Graphics_GetWhiteTexture(), VF_COLOUR, count));
}

VertexTextured* ReserveTextured(int32_t kind, int32_t count)
{
    return static_cast<VertexTextured*>(VertexBuilder_Reserve(kind, Graphics_GetWhiteTexture(), VF_TEXTURED, count));
}

void Put(VertexColour& v, float x, float y, uint32_t colour)
{
    v.x = x;
    v.y = y;
    v.z = Depth();
    v.colour = colour;
}

// The texture is plain white, so one fixed texture coordinate serves the whole shape and the
// vertex colour alone decides what is seen.
void Put(VertexTextured& v, float x, float y, uint32_t colour)
{
    v.u = 0;
    v.v = 0;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = Depth();
}

// A colour given by game code takes the current alpha byte.
uint32_t WithDrawAlpha(uint32_t colour) { return Colour_CombineAlpha(colour, Draw_State.alpha); }

// Fills n + 1 entries. The last one, at 2 pi, lands back on the first point, so loops can read
// entry i + 1 without wrapping and line strips close by themselves. With n = 24 the step is 15
// degrees and entry 6 is about (0, 1). The arrays have room for n up to kMaxCirclePrecision.
void BuildCircle()
{
    const int32_t n = Draw_State.circlePrecision;
    for (int32_t i = 0; i <= n; ++i) {
        const float a = float(i) * 2.0f * 3.14159265f / float(n);
        Draw_State.circleCos[i] = std::cos(a);
        Draw_State.circleSin[i] = std::sin(a);
    }
    Draw_State.circleReady = true;
}

void EnsureCircle()
{
    if (!Draw_State.circleReady) BuildCircle();
}

// A whole-numbered far edge gains 0.01 so that it lights its last pixel.
float NudgeWhole(float v) { return std::floor(v) == v ? v + 0.01f : v; }

// The outline is a line strip of four vertices, the first corner repeated to close it; the filled
// form needs just three. Both take colours that already carry their alpha.
void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline)
{
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset, x3 += kOffset, y3 += kOffset;
    if (outline) {
        VertexTextured* v = ReserveTextured(PR_LINESTRIP, 4);
        if (v == nullptr) return;
        Put(v[0], x1, y1, c1);
        Put(v[1], x2, y2, c2);
        Put(v[2], x3, y3, c3);
        Put(v[3], x1, y1, c1);
        return;
    }
    VertexTextured* v = ReserveTextured(PR_TRIANGLELIST, 3);
    if (v == nullptr) return;
    Put(v[0], x1, y1, c1);
    Put(v[1], x2, y2, c2);
    Put(v[2], x3, y3, c3);
}

// Builds a quad around the line by stepping half the width to either side along the normal. For
// (0,0) to (10,0) with width 4, h is 2 and the normal is (0, 2), so the quad spans y from -2 to 2
// before the offset.
void LineWidth(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no normal and would divide by zero; infinite or NaN coordinates
    // are dropped here too.
    if (length == 0.0f || !std::isfinite(length)) return;
    const float h = width / 2.0f;
    const float nx = -dy * h / length, ny = dx * h / length;
    VertexColour* v = ReserveColour(PR_TRIANGLEFAN, 4);
    if (v == nullptr) return;
    Put(v[0], x1 + nx + kOffset, y1 + ny + kOffset, c1);
    Put(v[1], x2 + nx + kOffset, y2 + ny + kOffset, c2);
    Put(v[2], x2 - nx + kOffset, y2 - ny + kOffset, c2);
    Put(v[3], x1 - nx + kOffset, y1 - ny + kOffset, c1);
}

void Line(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    VertexColour* v = ReserveColour(PR_LINELIST, 2);
    if (v == nullptr) return;
    Put(v[0], x1 + kOffset, y1 + kOffset, c1);
    Put(v[1], x2 + kOffset, y2 + kOffset, c2);
}

void Point(float x, float y, uint32_t colour)
{
    VertexColour* v = ReserveColour(PR_POINTLIST, 1);
    if (v != nullptr) Put(v[0], x + kOffset, y + kOffset, colour);
}

void SortCorners(float& x1, float& y1, float& x2, float& y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
}

}  // namespace

// The fresh state has an empty circle table, so it is rebuilt at once for the default precision.
void Draw_Reset()
{
    Draw_State = DrawState{};
    BuildCircle();
}

void Draw_ResetState() { Text_Init(); }

void Draw_SetColour(uint32_t colour) { Draw_State.colour = Colour_CombineAlpha(colour, Draw_State.alpha); }

// The stored colour carries its own copy of the alpha byte, so both are updated together;
// otherwise shapes in the current colour would keep the old alpha.
void Draw_SetAlpha(float alpha)
{
    Draw_State.alpha = Colour_AlphaToByte(alpha);
    Draw_State.colour = Colour_CombineAlpha(Draw_State.colour, Draw_State.alpha);
}

float Draw_GetAlpha() { return float(Draw_State.alpha) / 255.0f; }
uint32_t Draw_GetColour() { return Draw_State.colour; }

// The index sits in bit 0 (red) and bit 16 (blue). Both bits are cleared first, then corner 1 sets
// the red bit, corner 2 the blue bit and corner 3 both. The cost is at most one step of red and
// blue. A caller that needs two sets must copy the first.
const uint32_t* Draw_GetCornerColours(uint32_t colour, float alpha)
{
    static uint32_t corners[4];
    const uint32_t base = Colour_ApplyAlpha(colour, alpha);
    if (!Draw_State.cornerIds) {
        corners[0] = corners[1] = corners[2] = corners[3] = base;
        return corners;
    }
    corners[0] = base & ~0x10001u;
    corners[1] = corners[0] + 1;
    corners[2] = corners[0] + 0x10000;
    corners[3] = base | 0x10001u;
    return corners;
}

void Draw_SetCirclePrecision(int32_t n)
{
    n = std::clamp(n, 4, kMaxCirclePrecision);
    // Rounded down to a multiple of 4 so that the round rectangle can cut the circle into four
    // equal quarters: 30 becomes 28, a quarter being 7 steps.
    Draw_State.circlePrecision = n / 4 * 4;
    BuildCircle();
}

int32_t Draw_GetCirclePrecision() { return Draw_State.circlePrecision; }

void Draw_Clear(uint32_t colourWord)
{
    // Shapes still waiting in the batch were asked for before the clear; left there, they would be
    // drawn on top of it.
    VertexBuilder_Flush();
    Graphics_Clear(colourWord, 1.0f, 0, 7);
}

void Draw_ClearAlpha(uint32_t colour, float alpha)
{
    Draw_Clear(Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)));
}

void Draw_Point(float x, float y) { Point(x, y, Draw_State.colour); }
void Draw_PointColour(float x, float y, uint32_t colour) { Point(x, y, WithDrawAlpha(colour)); }

void Draw_Line(float x1, float y1, float x2, float y2) { Line(x1, y1, x2, y2, Draw_State.colour, Draw_State.colour); }

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2)
{
    Line(x1, y1, x2, y2, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    LineWidth(x1, y1, x2, y2, width, Draw_State.colour, Draw_State.colour);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2)
{
    LineWidth(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

// The head is a filled triangle with its tip at the end point. For (0,0) to (100,0) with size 30,
// dx is 30 and dy is 0, so the base corners are (70, 10) and (70, -10): the head is two thirds as
// wide as it is long.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (length == 0.0f || !std::isfinite(length)) return;
    Draw_Line(x1, y1, x2, y2);
    // The head is never longer than the line itself.
    const float s = std::min(size, length);
    const float dx = (x2 - x1) * s / length, dy = (y2 - y1) * s / length;
    const uint32_t c = Draw_State.colour;
    Triangle(x2 - dx - dy / 3, y2 - dy + dx / 3, x2, y2, x2 - dx + dy / 3, y2 - dy - dx / 3, c, c, c, false);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    SortCorners(x1, y1, x2, y2);
    const uint32_t c = Draw_State.colour;
    if (outline) {
        const float l = x1 + kOffset, t = y1 + kOffset, r = x2 + kOffset, b = y2 + kOffset;
        if (VertexTextured* v = ReserveTextured(PR_LINESTRIP, 5)) {
            Put(v[0], l, t, c);
            Put(v[1], r, t, c);
            Put(v[2], r, b, c);
            Put(v[3], l, b, c);
            Put(v[4], l, t, c);
        }
        // The strip's last pixel is left out by the line rule: the corners are
        // lit by points of their own.
        if (VertexTextured* v = ReserveTextured(PR_POINTLIST, 4)) {
            Put(v[0], l, t, c);
            Put(v[1], r, t, c);
            Put(v[2], r, b, c);
            Put(v[3], l, b, c);
        }
        return;
    }
    VertexTextured* v = ReserveTextured(PR_TRIANGLELIST, 6);
    if (v == nullptr) return;
    // Only the far edges are moved, because both corners are inclusive: x from 0 to 9 gives a quad
    // from 0 to 10, ten pixels wide.
    const float r = x2 + kOffset, b = y2 + kOffset;
    Put(v[0], x1, y1, c);
    Put(v[1], r, y1, c);
    Put(v[2], r, b, c);
    Put(v[3], r, b, c);
    Put(v[4], x1, b, c);
    Put(v[5], x1, y1, c);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline)
{
    x2 += kOffset;
    y2 += kOffset;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 = NudgeWhole(x2);
    y2 = NudgeWhole(y2);
    // Five vertices serve both forms: the repeated first corner closes the line strip, and in the
    // fan it only adds a triangle without area.
    VertexTextured* v = ReserveTextured(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, 5);
    if (v == nullptr) return;
    Put(v[0], x1, y1, WithDrawAlpha(c1));
    Put(v[1], x2, y1, WithDrawAlpha(c2));
    Put(v[2], x2, y2, WithDrawAlpha(c3));
    Put(v[3], x1, y2, WithDrawAlpha(c4));
    Put(v[4], x1, y1, WithDrawAlpha(c1));
}

// The corners are sorted before the nudge, so that it falls on the right and bottom edges
// whichever way round the caller gave them. A right edge of 100 becomes 100.01, while 100.5 stays
// as it is.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    SortCorners(x1, y1, x2, y2);
    Draw_RoundRectGradient(x1, y1, NudgeWhole(x2), NudgeWhole(y2), rx, ry, Draw_State.colour, Draw_State.colour,
                           outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                          bool outline)
{
    SortCorners(x1, y1, x2, y2);
    Draw_RoundRectGradient(x1, y1, NudgeWhole(x2), NudgeWhole(y2), rx, ry, WithDrawAlpha(centre), WithDrawAlpha(edge),
                           outline);
}

// rx and ry are full diameters of the corner ellipses, limited to the size of the rectangle. With
// a width of 100 and rx of 20, ax is 10 and the arc centres lie 40 either side of the middle, so
// the arcs reach exactly 50. At rx equal to the width the centres meet.
void Draw_RoundRectGradient(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                            bool outline)
{
    EnsureCircle();
    const int32_t p = Draw_State.circlePrecision;
    const float cx = ((x1 + kOffset) + (x2 + kOffset)) / 2, cy = ((y1 + kOffset) + (y2 + kOffset)) / 2;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    rx = std::min(rx, w);
    ry = std::min(ry, h);
    const float ax = rx / 2, ay = ry / 2;
    const float ox = w / 2 - ax, oy = h / 2 - ay;
    // One centre vertex, four arcs of p / 4 + 1 points and one closing vertex make p + 6; for p =
    // 24 that is 1 + 28 + 1 = 30. A change to the arc loop must keep this sum.
    VertexTextured* v = ReserveTextured(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, p + 6);
    if (v == nullptr) return;
    Put(v[0], cx, cy, centre);
    int32_t n = 1;
    // Quarter arcs clockwise from the right edge (y grows downwards).
    const float arcX[4] = {cx + ox, cx - ox, cx - ox, cx + ox};
    const float arcY[4] = {cy + oy, cy + oy, cy - oy, cy - oy};
    for (int32_t q = 0; q < 4; ++q)
        for (int32_t i = q * p / 4; i <= (q + 1) * p / 4; ++i)
            Put(v[n++], arcX[q] + Draw_State.circleCos[i] * ax, arcY[q] + Draw_State.circleSin[i] * ay, edge);
    // Joins the last arc to the first with a straight edge.
    v[n] = v[1];
    // A line strip must not start at the centre, so the first vertex becomes a copy of the first
    // arc point.
    if (outline) v[0] = v[1];
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = Draw_State.colour;
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void Draw_Circle(float x, float y, float r, bool outline)
{
    Draw_EllipseGradient(x - r, y - r, x + r, y + r, Draw_State.colour, Draw_State.colour, outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline)
{
    Draw_EllipseGradient(x - r, y - r, x + r, y + r, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    Draw_EllipseGradient(x1, y1, x2, y2, Draw_State.colour, Draw_State.colour, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    Draw_EllipseGradient(x1, y1, x2, y2, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

// Takes the corners in either order, since only their middle and absolute distance are used. The
// outline needs p + 1 points to come back to its start; the filled form is p separate triangles
// sharing the centre, which lets the colour run from centre to edge.
void Draw_EllipseGradient(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    EnsureCircle();
    const int32_t p = Draw_State.circlePrecision;
    const float cx = ((x1 + kOffset) + (x2 + kOffset)) / 2, cy = ((y1 + kOffset) + (y2 + kOffset)) / 2;
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    const float* cs = Draw_State.circleCos;
    const float* sn = Draw_State.circleSin;
    if (outline) {
        VertexColour* v = ReserveColour(PR_LINESTRIP, p + 1);
        if (v == nullptr) return;
        for (int32_t i = 0; i <= p; ++i)
            Put(v[i], cs[i] * rx + cx, sn[i] * ry + cy, edge);
        return;
    }
    VertexColour* v = ReserveColour(PR_TRIANGLELIST, 3 * p);
    if (v == nullptr) return;
    for (int32_t i = 0; i < p; ++i) {
        Put(v[3 * i], cx, cy, centre);
        Put(v[3 * i + 1], cs[i] * rx + cx, sn[i] * ry + cy, edge);
        Put(v[3 * i + 2], cs[i + 1] * rx + cx, sn[i + 1] * ry + cy, edge);
    }
}

// The bar shrinks towards one side: the left by default, the right for direction 1, the top for 2
// and the bottom for 3. With x from 0 to 200 and an amount of 25, t is 50, so the bar covers 0 to
// 50 by default and 150 to 200 for direction 1.
void Draw_HealthBar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    // Written as a negation so that NaN, which passes through the clamp, also ends here. An empty
    // bar leaves just the background, if that was asked for.
    if (!(amount > 0.0f)) return;
    const float t = amount / 100.0f * (x2 - x1), u = amount / 100.0f * (y2 - y1);
    switch (direction) {
    case 1:
        x1 = x2 - t;
        break;
    case 2:
        y2 = y1 + u;
        break;
    case 3:
        y1 = y2 - u;
        break;
    default:
        x2 = x1 + t;
        break;
    }
    // The colour runs in two halves that meet at midColour: 25 lies halfway between minColour and
    // midColour, 75 halfway between midColour and maxColour.
    const uint32_t colour = amount > 50.0f ? Colour_MergeRounded(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                           : Colour_MergeRounded(minColour, midColour, amount / 50.0f);
    Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// Two triangles split the button along a diagonal into a light and a dark half, swapped when it is
// pressed. The face, inset by 2 and in the current colour, goes on top and leaves only a rim of
// them, so it must be drawn last.
void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    const uint32_t light = WithDrawAlpha(up ? 0xFFFFFFu : 0x808080u);
    const uint32_t dark = WithDrawAlpha(up ? 0x808080u : 0xFFFFFFu);
    Triangle(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Triangle(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

// Starts from a clean primitive, so after a failure the vertices still collect but are drawn
// without a texture. For a handle the page entry is kept, and AddVertex reads it for every vertex,
// so it must stay alive until the last one is added.
bool Draw_PrimitiveBegin(int32_t kind, int32_t texture)
{
    UserPrimitive& p = Draw_State.primitive;
    p.count = 0;
    p.kind = kind;
    p.texture = -1;
    p.entry = nullptr;
    p.pageWidth = p.pageHeight = 1;
    if (texture == -1 || Texture_Exists(texture)) {
        p.texture = texture;
        return true;
    }
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    if (texture < 16385 || !TextureHandle_Resolve(texture, &entry, &id) || entry == nullptr) {
        Error_ReportRuntime("Illegal texture supplied.", true);
        return false;
    }
    p.entry = entry;
    p.texture = entry->texture;
    if (const TextureEntry* page = Texture_GetEntry(entry->texture)) {
        // The page stores the size of one texel, so its inverse is the page size: 1/256 gives 256
        // texels.
        p.pageWidth = 1.0f / page->texelWidth;
        p.pageHeight = 1.0f / page->texelHeight;
    }
    return true;
}

namespace {

void AddVertex(float x, float y, float u, float v, uint32_t colour)
{
    UserPrimitive& p = Draw_State.primitive;
    // Vertices beyond the array's capacity are dropped without a message.
    if (p.count >= kUserPrimitiveVertices) return;
    if (p.entry != nullptr) {
        // Game code gives 0 to 1 across the entry, which is only a part of its page. With a crop
        // width of 64 at x 128 on a page of 256, u = 0.5 becomes (32 + 128) / 256 = 0.625.
        u = (float(p.entry->cropWidth) * u + float(p.entry->x)) / p.pageWidth;
        v = (float(p.entry->cropHeight) * v + float(p.entry->y)) / p.pageHeight;
    }
    VertexTextured& out = p.vertices[p.count++];
    out.u = u;
    out.v = v;
    out.colour = colour;
    out.x = x;
    out.y = y;
    out.z = Depth();
}

}  // namespace

void Draw_Vertex(float x, float y) { AddVertex(x, y, 0, 0, Draw_State.colour); }

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    AddVertex(x, y, 0, 0, Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)));
}

void Draw_VertexTexture(float x, float y, float u, float v) { AddVertex(x, y, u, v, Draw_State.colour); }

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    AddVertex(x, y, u, v, Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)));
}

// Works out how many primitives the vertices form and sends nothing when there is not even one: a
// fan of two vertices gives 0. The vertices stay in Draw_State until the next Draw_PrimitiveBegin.
void Draw_PrimitiveEnd()
{
    const UserPrimitive& p = Draw_State.primitive;
    int32_t primitives = 0;
    switch (p.kind) {
    case PR_POINTLIST:
        primitives = p.count;
        break;
    case PR_LINELIST:
        primitives = p.count / 2;
        break;
    case PR_LINESTRIP:
        primitives = p.count - 1;
        break;
    case PR_TRIANGLELIST:
        primitives = p.count / 3;
        break;
    case PR_TRIANGLESTRIP:
    case PR_TRIANGLEFAN:
        primitives = p.count - 2;
        break;
    default:
        return;
    }
    if (primitives < 1) return;
    DeviceTexture* texture = p.texture >= 0 ? Texture_GetDeviceTexture(p.texture) : nullptr;
    if (texture == nullptr) texture = Graphics_GetWhiteTexture();
    VertexBuilder_Copy(p.kind, texture, VF_TEXTURED, p.vertices, p.count);
}
