// The shape data of a vector sprite, as its reader leaves it: items (filled
// shapes already cut into triangles, and bitmaps), frames that place items
// with a transform, a colour transform and optional clipping, and the
// animation's bounds. Coordinates are in twentieths of a pixel. Private to the
// sprite folder; CSprite owns one of these while it is a vector sprite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 2 x 3 affine transform in the row-vector form: x' = x a + y c + tx, y' = x b + y d + ty.
struct VectorAffine
{
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

enum : int32_t
{
    kVectorFillSolid = 1,
    kVectorFillGradient = 2,
    kVectorFillBitmap = 3,
    kVectorItemShape = 1,
    kVectorItemBitmap = 2,
};

struct VectorStop
{
    int32_t ratio = 0;    // 0..255
    uint32_t colour = 0;  // 0xAABBGGRR
};

struct VectorFill
{
    int32_t kind = 0;     // 0 (or any other) an empty fill
    uint32_t colour = 0;  // solid: 0xAABBGGRR
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t entryIndex = -1;
    VectorAffine matrix;  // a c tx / b d ty of the stored 3 x 3
    std::vector<VectorStop> stops;
    int32_t texture = -1;  // the gradient's texture id
    int32_t bitmapFillKind = 0;
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;  // index of the first earlier item with that id
};

// One piece of a subshape ready for drawing. Indices are 16-bit, as the
// drawing keeps them.
struct VectorPart
{
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> fillPoints;  // x, y pairs
    std::vector<uint16_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillEdgePairs;
    std::vector<float> fillEdgePoints;  // one offset per fill point
    std::vector<uint16_t> lineEdgePairs;
    std::vector<float> lineEdgePoints;
};

struct VectorSubshape
{
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lines;  // line style colours
    std::vector<VectorPart> parts;
};

struct VectorItem
{
    int32_t kind = 0;
    int32_t id = 0;
    std::vector<VectorSubshape> subshapes;  // shapes
    // Bitmaps.
    int32_t bitmapType = 0;
    int32_t width = 0, height = 0;
    int32_t entryIndex = -1;  // version 8 and later: its texture-page entry
    int32_t texture = -1;     // earlier versions: the texture decoded at once
};

struct VectorObject
{
    bool shown = true;
    int32_t item = -1;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t colourMul[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t colourAdd[4] = {};
    float extra[4] = {};
    VectorAffine matrix;
};

struct VectorFrame
{
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
    std::vector<VectorObject> objects;
};

struct VectorData
{
    int32_t version = 4;
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItem> items;
    std::vector<VectorFrame> frames;
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
};

// Frees the textures the data made (gradients and decoded bitmaps).
void VectorData_FreeTextures(VectorData& data);
