// The drawing state every drawing routine reads (the current colour with its
// alpha, the circle precision, the corner-id switch) and the untextured
// shapes: points, lines, rectangles, round rectangles, triangles, circles,
// ellipses, arrows, health bars and buttons, plus the user primitive that game
// code builds vertex by vertex. Shapes write straight into the vertex batch
// with the white texture; every coordinate a shape writes is moved by 1.0 in
// x and y (the primitive offset), except where a shape says otherwise.
#pragma once

#include "Graphics_API/VertexBuilderM.h"

#include <cstdint>

constexpr int32_t kMaxCirclePrecision = 64;
constexpr int32_t kUserPrimitiveVertices = 1001;

struct TexturePageEntry;

// The vertices game code adds between draw_primitive_begin and _end.
struct UserPrimitive
{
    int32_t kind = 0;
    int32_t count = 0;
    int32_t texture = -1;  // texture id, -1 for none
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 1, pageHeight = 1;  // the entry's page, in texels
    VertexTextured vertices[kUserPrimitiveVertices] = {};
};

struct DrawState
{
    float depth = 0.0f;
    uint32_t colour = 0xFF000000u;  // 0xAABBGGRR; the top byte is always the alpha byte
    uint32_t alpha = 255;           // 0..255
    int32_t circlePrecision = 24;
    float circleCos[kMaxCirclePrecision + 1] = {};  // unit circle at 2 pi i / precision
    float circleSin[kMaxCirclePrecision + 1] = {};
    bool circleReady = false;
    bool cornerIds = false;  // shader_enable_corner_id
    UserPrimitive primitive;
};
extern DrawState Draw_State;

// Puts the drawing state back to its start (precision 24, opaque black).
void Draw_Reset();
// At game end: the text state and the draw colour go back to their defaults.
void Draw_ResetState();

void Draw_SetColour(uint32_t colour);
void Draw_SetAlpha(float alpha);
float Draw_GetAlpha();
uint32_t Draw_GetColour();
// Four corner words for a textured quad: the colour with alpha, carrying the
// corner index 0..3 in the low bits of red and blue while corner ids are on.
// The array is static: the next call overwrites it.
const uint32_t* Draw_GetCornerColours(uint32_t colour, float alpha);
void Draw_SetCirclePrecision(int32_t n);
int32_t Draw_GetCirclePrecision();
// Flushes the batch, then clears colour, depth (1.0) and stencil (0).
void Draw_Clear(uint32_t colourWord);
void Draw_ClearAlpha(uint32_t colour, float alpha);

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                          bool outline);
// Colours here are whole vertex words (alpha on top).
void Draw_RoundRectGradient(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                            bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
// Colours here are whole vertex words (alpha on top).
void Draw_EllipseGradient(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_HealthBar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);

// User primitives. texture: a texture id, -1 for none, or a texture handle of
// a page entry; false (after the fatal "Illegal texture supplied.") otherwise.
bool Draw_PrimitiveBegin(int32_t kind, int32_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();
