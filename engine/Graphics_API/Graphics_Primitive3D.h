// The older 3D drawing interface: one primitive at a time collected vertex by
// vertex (position, normal, colour, texture coordinates) and handed to the
// vertex batch in the 36-byte format, or to the model recorder while a model
// is being built; and the solid shapes (block, cylinder, cone, ellipsoid, wall,
// floor) made of such primitives.
//
// A vertex that takes the draw colour stores it with bit 0 cleared; a vertex
// given its own colour stores it with bit 0 set. The model recorder recolours
// the first kind when the draw colour changes and never touches the second.
#pragma once

#include "Graphics_API/VertexBuilderM.h"

#include <cstdint>

struct TexturePageEntry;
class GraphicsRecorder;

constexpr int32_t kPrimitive3DVertices = 1000;

struct Primitive3DState
{
    int32_t kind = 0;
    int32_t texture = -1;  // texture id, -1 for none
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 1, pageHeight = 1;  // the entry's page, in texels
    int32_t count = 0;
    int32_t limit = kPrimitive3DVertices;  // 999 for triangle lists
    bool tookDrawColour = false;           // since the recorder was last made active
    GraphicsRecorder* recorder = nullptr;  // the model being recorded, or none
    Vertex3D vertices[kPrimitive3DVertices] = {};
};
extern Primitive3DState Primitive3D_State;

// texture: a texture id, -1 for none, or the handle of a texture-page entry;
// anything else raises the fatal "Illegal texture supplied." and false (the
// primitive then collects nothing).
bool Graphics_PrimitiveBegin(int32_t kind, int32_t texture);
void Graphics_Vertex(float x, float y, float z);
void Graphics_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void Graphics_VertexTexture(float x, float y, float z, float u, float v);
void Graphics_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void Graphics_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void Graphics_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void Graphics_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void Graphics_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        uint32_t colour, float alpha);
// Queues (or records) what was collected; kinds outside 1..6 do nothing.
void Graphics_PrimitiveEnd();
// Submits what was collected and starts again so that the primitive continues.
void Graphics_PrimitiveSplit();

// The shapes; tex is a texture id, a page entry's handle or -1, h and v how
// often the texture repeats across each face.
void Graphics_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v);
void Graphics_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v,
                           bool closed, int32_t steps);
void Graphics_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v,
                       bool closed, int32_t steps);
void Graphics_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v,
                            int32_t steps);
void Graphics_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v);
void Graphics_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v);

void Primitive3D_Reset();
