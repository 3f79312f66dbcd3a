// Builder for vector sprite shape data.
#include "tools/datawin/DataWin_Vector.h"

#include <cstring>

namespace datawin {

namespace {

// Appends the low byte first whatever the host's byte order: 0x80000000 becomes 00 00 00 80.
void Word(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void I32(std::vector<uint8_t>& out, int32_t v) { Word(out, uint32_t(v)); }
void F32(std::vector<uint8_t>& out, float f)
{
    // Copies the bit pattern, as a cast to uint32_t would convert the value and lose the fraction.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Word(out, bits);
}
// Rounds up from the start of `out`, not from the last run of bytes, so it aligns correctly only
// if whatever precedes the buffer in the final data is itself a multiple of four.
void Pad(std::vector<uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}
void Matrix(std::vector<uint8_t>& out, const VectorMatrix& m)
{
    for (float f : m.m)
        F32(out, f);
}

}  // namespace

// Writes one flat stream without offsets, so a reader finds each part by the counts and kinds
// before it. Any change in order, or in a version test, shifts everything that follows. Everything
// is a 4-byte word except bitmap and mask bytes, which are padded.
std::vector<uint8_t> VectorData(const VectorShapeData& d)
{
    std::vector<uint8_t> out;
    I32(out, int32_t(0x80000000u));  // no JPEG tables, an explicit version
    I32(out, d.version);
    I32(out, int32_t(d.items.size()));
    for (const VectorShapeItem& item : d.items) {
        I32(out, item.kind);
        I32(out, item.id);
        // An item of a kind other than 1 or 2 is just its kind and id.
        if (item.kind == 1) {
            for (int i = 0; i < 4; ++i)
                I32(out, 0);
            I32(out, int32_t(item.subshapes.size()));
            for (const VectorShapeSubshape& s : item.subshapes) {
                // All three counts come first, then the three lists in the same order.
                I32(out, int32_t(s.fills.size()));
                I32(out, int32_t(s.lines.size()));
                I32(out, int32_t(s.parts.size()));
                for (const VectorFillStyle& f : s.fills) {
                    I32(out, f.kind);
                    // The length of a fill depends on its kind: solid takes 2 words, bitmap 12,
                    // other kinds 1. A gradient with two stops takes 16 words at version 7 and 17
                    // from version 8.
                    if (f.kind == 1) {
                        Word(out, f.colour);
                    } else if (f.kind == 2) {
                        I32(out, f.gradientKind);
                        if (d.version >= 8) I32(out, -1);
                        Matrix(out, f.matrix);
                        I32(out, int32_t(f.stops.size()));
                        for (const auto& [ratio, colour] : f.stops) {
                            I32(out, ratio);
                            Word(out, colour);
                        }
                    } else if (f.kind == 3) {
                        I32(out, f.bitmapFillKind);
                        I32(out, f.bitmapId);
                        Matrix(out, f.matrix);
                    }
                }
                for (uint32_t l : s.lines)
                    Word(out, l);
                for (const VectorShapePart& p : s.parts) {
                    I32(out, 0);
                    I32(out, p.fillStyle);
                    I32(out, p.lineStyle);
                    // Counts are in points and triangles while the arrays below are written
                    // element by element, so lengths must be multiples of 2 and 3.
                    // VectorSquarePart's 8 floats and 6 indexes give 4 points and 2 triangles.
                    I32(out, int32_t(p.fillPoints.size() / 2));
                    I32(out, 0);
                    I32(out, int32_t(p.fillTriangles.size() / 3));
                    I32(out, int32_t(p.linePoints.size() / 2));
                    I32(out, int32_t(p.lineTriangles.size() / 3));
                    // These counts and the edge arrays at the end of the part share the same
                    // version test and must change together. The part header is 8 words before
                    // version 5, 10 at version 5 and 12 from version 6.
                    if (d.version >= 5) {
                        I32(out, int32_t(p.fillEdgePairs.size() / 2));
                        I32(out, int32_t(p.fillEdgePoints.size() / 2));
                    }
                    if (d.version >= 6) {
                        I32(out, 0);
                        I32(out, 0);
                    }
                    for (float f : p.fillPoints)
                        F32(out, f);
                    for (int32_t i : p.fillTriangles)
                        I32(out, i);
                    for (float f : p.linePoints)
                        F32(out, f);
                    for (int32_t i : p.lineTriangles)
                        I32(out, i);
                    if (d.version >= 5) {
                        for (int32_t i : p.fillEdgePairs)
                            I32(out, i);
                        for (float f : p.fillEdgePoints)
                            F32(out, f);
                    }
                }
            }
        } else if (item.kind == 2) {
            I32(out, item.bitmapType);
            I32(out, item.width);
            I32(out, item.height);
            // From version 8 a bitmap carries no bytes here: data, alpha and colourTable are
            // ignored and a single -1 stands in their place.
            if (d.version >= 8) {
                I32(out, -1);
            } else {
                I32(out, int32_t(item.data.size()));
                I32(out, int32_t(item.alpha.size()));
                I32(out, int32_t(item.colourTable.size()));
                out.insert(out.end(), item.data.begin(), item.data.end());
                out.insert(out.end(), item.alpha.begin(), item.alpha.end());
                out.insert(out.end(), item.colourTable.begin(), item.colourTable.end());
                // One padding serves all three runs, which are packed back to back; lengths of 5,
                // 2 and 0 make 7 bytes and add one zero. The stored lengths exclude it.
                Pad(out);
            }
        }
    }
    I32(out, 0);
    // The frame and mask counts are written ahead of both lists, with the bounds between them; the
    // frame records follow, then the mask bytes.
    I32(out, int32_t(d.frames.size()));
    F32(out, d.left);
    F32(out, d.right);
    F32(out, d.top);
    F32(out, d.bottom);
    I32(out, int32_t(d.masks.size()));
    I32(out, d.maskWidth);
    I32(out, d.maskHeight);
    for (const VectorFrameRecord& f : d.frames) {
        I32(out, int32_t(f.objects.size()));
        F32(out, f.left);
        F32(out, f.right);
        F32(out, f.top);
        F32(out, f.bottom);
        for (const VectorPlacedObject& o : f.objects) {
            // Each placed object is a fixed 25 words: 4 here, 8 for the colour terms, 4 zeros and
            // 9 for the matrix.
            I32(out, o.shown ? 1 : 0);
            I32(out, o.item);
            I32(out, o.depth);
            I32(out, o.clipDepth);
            for (int32_t m : o.colourMul)
                I32(out, m);
            for (int32_t a : o.colourAdd)
                I32(out, a);
            for (int i = 0; i < 4; ++i)
                F32(out, 0);
            Matrix(out, o.matrix);
        }
    }
    for (const std::vector<uint8_t>& mask : d.masks) {
        // The length is the unpadded one, so a reader has to round it up to reach the next mask: 6
        // bytes are followed by two zeros.
        I32(out, int32_t(mask.size()));
        out.insert(out.end(), mask.begin(), mask.end());
        Pad(out);
    }
    return out;
}

// The version ends up in the result twice, here and as the second word of VectorData. The prefix
// is 4 or 8 bytes, so the padding done inside VectorData still holds.
std::vector<uint8_t> VectorBody(const VectorShapeData& d)
{
    std::vector<uint8_t> out;
    I32(out, d.version);
    if (d.version >= 8) I32(out, 0);  // no texture-page entries
    const std::vector<uint8_t> data = VectorData(d);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

VectorShapePart VectorSquarePart(float x, float y, float side, int32_t fillStyle)
{
    VectorShapePart p;
    p.fillStyle = fillStyle;
    // Corners run from (x, y) along the top edge, then down and back; the two triangles share the
    // diagonal from corner 0 to corner 2. With x and y 0 and side 200, corner 2 is (200, 200), 10
    // pixels each way. lineStyle stays -1 and the line and edge arrays stay empty.
    p.fillPoints = {x, y, x + side, y, x + side, y + side, x, y + side};
    p.fillTriangles = {0, 1, 2, 0, 2, 3};
    return p;
}

}  // namespace datawin
