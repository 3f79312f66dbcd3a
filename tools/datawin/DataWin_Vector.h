// Builder for vector sprites: the shape data (items, frames, run-length
// masks) as the engine's reader takes it, alone for a vector sprite file or
// behind the vector version word as the body of a kind-1 sprite record.
#pragma once

#include <cstdint>
#include <vector>

namespace datawin {

// A 3 x 3 matrix, row-major; the first two rows are a c tx / b d ty.
struct VectorMatrix
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct VectorFillStyle
{
    int32_t kind = 1;     // 1 solid, 2 gradient, 3 bitmap, other: empty
    uint32_t colour = 0;  // solid, 0xAABBGGRR
    int32_t gradientKind = 0;
    VectorMatrix matrix;
    std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio, colour
    int32_t bitmapFillKind = 0;
    int32_t bitmapId = 0;
};

struct VectorShapePart
{
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> fillPoints;  // x, y pairs, in twentieths of a pixel
    std::vector<int32_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<int32_t> lineTriangles;
    std::vector<int32_t> fillEdgePairs;
    std::vector<float> fillEdgePoints;
};

struct VectorShapeSubshape
{
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorShapePart> parts;
};

struct VectorShapeItem
{
    int32_t kind = 1;  // 1 shape, 2 bitmap
    int32_t id = 0;
    std::vector<VectorShapeSubshape> subshapes;
    int32_t bitmapType = 6, width = 0, height = 0;  // bitmaps (version 7 and earlier)
    std::vector<uint8_t> data, alpha, colourTable;
};

struct VectorPlacedObject
{
    int32_t item = 0, depth = 0, clipDepth = 0;
    bool shown = true;
    int32_t colourMul[4] = {256, 256, 256, 256};
    int32_t colourAdd[4] = {};
    VectorMatrix matrix;
};

struct VectorFrameRecord
{
    float left = 0, right = 0, top = 0, bottom = 0;  // twentieths
    std::vector<VectorPlacedObject> objects;
};

struct VectorShapeData
{
    int32_t version = 7;
    std::vector<VectorShapeItem> items;
    float left = 0, right = 0, top = 0, bottom = 0;  // twentieths
    std::vector<VectorFrameRecord> frames;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;  // run-length coded
};

// The shape data alone (a vector sprite file).
std::vector<uint8_t> VectorData(const VectorShapeData& d);
// The body of a kind-1 sprite record: the version word, then the data.
std::vector<uint8_t> VectorBody(const VectorShapeData& d);
// A solid square of side `side` twentieths at the origin as one part (two triangles).
VectorShapePart VectorSquarePart(float x, float y, float side, int32_t fillStyle);

}  // namespace datawin
