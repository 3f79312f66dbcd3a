// Vector sprites: the reader of the shape data (bounds-checked: a damaged
// record is refused with the reason, never read past its end), the drawing of
// one frame through the vertex batch with stencil clipping and the optional
// anti-aliased fringe, the tiled form, the shape built-ins' back ends and the
// point test against a shape's triangles.
#include "Sprite/Sprite_Vector.h"

#include "Debug/Console.h"
#include "Function/Function_Game.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {

// Shape coordinates are stored in twentieths of a pixel: a stored 200 times 0.05 is 10 pixels. The
// reader scales the bounds by this at once, while the points stay in twentieths until a drawing
// transform scales them.
constexpr float kTwip = 0.05f;
// As many points as a 16-bit index can tell apart. The two scratch arrays of DrawVectorItem hold
// this many x, y pairs, so a point count has to be checked against it before the arrays are
// written.
constexpr size_t kScratchPoints = 65536;
constexpr int32_t kMaxShapeClips = 256;
constexpr int32_t kMaxSide = 16384;  // masks and decoded bitmaps
constexpr float kDegToRad = 3.1415927f / 180.0f;

// ---- Reading ---------------------------------------------------------------------------------

class Words
{
public:
    // The error text is held by reference and the bytes by pointer, so both must outlive the
    // reader. Failure is sticky: after the first one the reads give 0 or null and move nothing,
    // which lets callers read several fields in a row and check Ok once at the end.
    Words(const uint8_t* data, size_t size, std::string& error) : m_data(data), m_size(size), m_error(error) {}

    bool Ok() const { return m_ok; }
    size_t At() const { return m_at; }
    // Keeps the first reason, because later failures are usually just its consequences. The result
    // is false so that a caller can fail and return in one statement.
    bool Fail(const char* what)
    {
        if (m_ok) {
            char text[160];
            std::snprintf(text, sizeof text, "vector data damaged: %s at byte %zu", what, m_at);
            m_error = text;
        }
        m_ok = false;
        return false;
    }
    int32_t I32(const char* what)
    {
        if (!m_ok) return 0;
        // The position stays where it was on failure, so the message names the start of the word
        // that did not fit: with 10 bytes and position 8, 2 bytes are left and the read fails at
        // byte 8.
        if (m_size - m_at < 4 || m_at > m_size) return Fail(what), 0;
        int32_t v;
        // Copied rather than cast, since the data pointer need not be aligned for a 32-bit read.
        // The bytes are taken in the machine's own order.
        std::memcpy(&v, m_data + m_at, 4);
        m_at += 4;
        return v;
    }
    float F32(const char* what)
    {
        // A failed read yields zero bits, which is 0.0f, so the float is defined even after
        // damage.
        const int32_t bits = I32(what);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A count whose elements (each at least `bytes` long) must fit in what is left.
    int32_t Count(const char* what, size_t bytes)
    {
        const int32_t n = I32(what);
        if (!m_ok) return 0;
        // Bounds the memory a caller allocates from the count: 3 elements of 8 bytes need 24, so
        // with 20 left the count is refused. The product is formed in 64 bits because a large
        // count times its element size would overflow 32.
        if (n < 0 || uint64_t(n) * bytes > m_size - m_at) return Fail(what), 0;
        return n;
    }
    // length bytes, then padding to the next multiple of 4.
    const uint8_t* Bytes(int64_t length, const char* what)
    {
        if (!m_ok) return nullptr;
        // A length of 5 takes 8 bytes. A negative length wraps to a huge or tiny unsigned value
        // here, which is why the test below looks at the sign of the original as well. Missing
        // padding counts as missing data.
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        if (length < 0 || padded > m_size - m_at) return Fail(what), nullptr;
        const uint8_t* at = m_data + m_at;
        m_at += size_t(padded);
        return at;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    // Stays at or below m_size, because each advance follows a check against what is left; the
    // subtractions m_size - m_at rely on it.
    size_t m_at = 0;
    std::string& m_error;
    bool m_ok = true;
};

// Nine floats are stored row by row, the first row giving x and the second y. They are reordered
// into a, b, c, d, tx, ty, so x becomes x * m[0] + y * m[1] + m[2]. The third row has to be
// consumed to keep the position right, but is dropped.
VectorAffine ReadMatrix(Words& w)
{
    float m[9];
    for (float& f : m)
        f = w.F32("a matrix");
    return VectorAffine{m[0], m[3], m[1], m[4], m[2], m[5]};
}

// Reads count groups of per indices, 32 bits wide in the data and 16 in memory. An index outside 0
// to limit - 1 fails the whole record, so the drawing code can index the point arrays without
// looking at their length again, apart from its own scratch limit.
bool ReadIndices(Words& w, int32_t count, int32_t per, int32_t limit, std::vector<uint16_t>& out, const char* what)
{
    out.resize(size_t(count) * size_t(per));
    for (uint16_t& index : out) {
        const int32_t v = w.I32(what);
        if (!w.Ok()) return false;
        if (v < 0 || v >= limit) return w.Fail(what);
        index = uint16_t(v);
    }
    return true;
}

// Fills x, y pairs. After a failure the remaining values become 0 and the caller notices through
// Ok.
void ReadPoints(Words& w, int32_t count, std::vector<float>& out, const char* what)
{
    out.resize(size_t(count) * 2);
    for (float& f : out)
        f = w.F32(what);
}

bool ReadFill(Words& w, int32_t version, VectorFill& fill)
{
    fill.kind = w.I32("a fill style");
    switch (fill.kind) {
    case kVectorFillSolid:
        fill.colour = uint32_t(w.I32("a solid fill"));
        break;
    case kVectorFillGradient: {
        fill.gradientKind = w.I32("a gradient fill");
        // The word exists from version 8 on. Reading it for an older record would shift everything
        // that follows by 4 bytes.
        if (version >= 8) fill.entryIndex = w.I32("a gradient fill");
        fill.matrix = ReadMatrix(w);
        const int32_t stops = w.Count("the stop count of a gradient", 8);
        fill.stops.resize(size_t(stops));
        for (VectorStop& s : fill.stops) {
            // Clamped to the 0 to 255 range in which GradientColour looks up positions.
            s.ratio = std::clamp(w.I32("a gradient stop"), 0, 255);
            s.colour = uint32_t(w.I32("a gradient stop"));
        }
        break;
    }
    case kVectorFillBitmap:
        fill.bitmapFillKind = w.I32("a bitmap fill");
        fill.bitmapId = w.I32("a bitmap fill");
        fill.matrix = ReadMatrix(w);
        break;
    default:
        // An unknown kind is no error: nothing more is read for it, and DrawVectorItem later
        // passes over parts that use it.
        break;
    }
    // One check covers the reads above, as a failure anywhere in them sticks.
    return w.Ok();
}

// A part is a block of counts followed by the arrays in a fixed order. The counts are checked one
// by one against the bytes left, and the array readers check again as they go, since several
// counts that fit alone need not fit together.
bool ReadPart(Words& w, int32_t version, VectorPart& p)
{
    // The first word is consumed and not kept.
    w.I32("a part header");
    p.fillStyle = w.I32("a part header");
    p.lineStyle = w.I32("a part header");
    const int32_t fillPoints = w.Count("the fill point count of a part", 8);
    const int32_t fillPairs = w.Count("the fill index-pair count of a part", 8);
    const int32_t fillTriangles = w.Count("the fill triangle count of a part", 12);
    const int32_t linePoints = w.Count("the line point count of a part", 8);
    const int32_t lineTriangles = w.Count("the line triangle count of a part", 12);
    // Records below version 5 carry no fringe for fills and those below 6 none for lines. Their
    // counts stay 0, the matching arrays end up empty and drawPart stops before its fringe.
    int32_t fillEdgePairs = 0, fillEdgePoints = 0, lineEdgePairs = 0, lineEdgePoints = 0;
    if (version >= 5) {
        fillEdgePairs = w.Count("the fill edge pair count of a part", 8);
        fillEdgePoints = w.Count("the fill edge point count of a part", 8);
    }
    if (version >= 6) {
        lineEdgePairs = w.Count("the line edge pair count of a part", 8);
        lineEdgePoints = w.Count("the line edge point count of a part", 8);
    }
    // Stops before the arrays are sized from counts that may have failed.
    if (!w.Ok()) return false;
    ReadPoints(w, fillPoints, p.fillPoints, "the fill points");
    // Skipped, 8 bytes to a pair; the position still has to move past them.
    w.Bytes(int64_t(fillPairs) * 8, "the fill index pairs");
    // The result may be ignored here and below, because a failure makes the later reads do nothing
    // and the final Ok reports it.
    ReadIndices(w, fillTriangles, 3, fillPoints, p.fillTriangles, "a fill triangle index");
    ReadPoints(w, linePoints, p.linePoints, "the line points");
    ReadIndices(w, lineTriangles, 3, linePoints, p.lineTriangles, "a line triangle index");
    // One edge index picks both a shape point and its fringe offset, so it must be valid in the
    // shorter of the two arrays. With 10 points and 6 offsets, index 6 is refused.
    ReadIndices(w, fillEdgePairs, 2, std::min(fillPoints, fillEdgePoints), p.fillEdgePairs, "a fill edge index");
    ReadPoints(w, fillEdgePoints, p.fillEdgePoints, "the fill edge points");
    ReadIndices(w, lineEdgePairs, 2, std::min(linePoints, lineEdgePoints), p.lineEdgePairs, "a line edge index");
    ReadPoints(w, lineEdgePoints, p.lineEdgePoints, "the line edge points");
    return w.Ok();
}

// Pixels red first from a palette or raw bitmap; empty when the data are short.
std::vector<uint32_t> PalettePixels(const VectorItem& item, const uint8_t* data, int32_t dataLength,
                                    const uint8_t* table, int32_t tableLength)
{
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives a pitch of 8. The sizes are
    // 64-bit so that the products cannot overflow.
    const int64_t w = item.width, h = item.height, pitch = (w + 3) & ~int64_t(3);
    if (int64_t(dataLength) < pitch * h) return {};
    std::vector<uint32_t> out(size_t(w * h), 0);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int64_t index = data[y * pitch + x];
            // An index past the end of the palette leaves the pixel at 0, fully transparent. A
            // table of 8 bytes holds entries 0 and 1; index 2 would need 12 bytes.
            if (index * 4 + 4 > tableLength) continue;
            const uint8_t* c = table + index * 4;
            out[size_t(y * w + x)] = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
        }
    }
    return out;
}

// Decodes a bitmap item of an older version into a texture (-1 when none).
int32_t DecodeBitmap(const VectorData& vd, VectorItem& item, const uint8_t* data, int32_t dataLength,
                     const uint8_t* alpha, int32_t alphaLength, const uint8_t* table, int32_t tableLength)
{
    // For the types that take their size from the item instead of from a decoder. It keeps the
    // pixel count at 16384 x 16384 at most before anything is allocated.
    const bool sized = item.width > 0 && item.height > 0 && item.width <= kMaxSide && item.height <= kMaxSide;
    int32_t w = 0, h = 0;
    uint8_t* decoded = nullptr;
    std::vector<uint32_t> pixels;
    switch (item.bitmapType) {
    // The JPEG tables are stored once at the head of the record, so they are put in front of the
    // item's own bytes to give the decoder one stream.
    case 0: {
        std::vector<uint8_t> joined(vd.jpegTables);
        joined.insert(joined.end(), data, data + dataLength);
        decoded = JPEG_DecodeToRGBA(joined.data(), joined.size(), &w, &h);
        break;
    }
    case 1:
    case 2:
        decoded = JPEG_DecodeToRGBA(data, size_t(dataLength), &w, &h);
        // This type has its alpha in a second, zlib-packed block of one byte per pixel. The call
        // sets length to the bytes really unpacked, so a short plane changes just the first
        // pixels, and a plane that does not unpack leaves the alpha as the decoder gave it.
        if (decoded != nullptr && item.bitmapType == 2) {
            std::vector<uint8_t> plane(size_t(w) * size_t(h));
            uLongf length = uLongf(plane.size());
            if (uncompress(plane.data(), &length, alpha, uLong(alphaLength)) == Z_OK)
                for (size_t i = 0; i < length; ++i)
                    decoded[i * 4 + 3] = plane[i];
        }
        break;
    case 3: {
        // The PNG decoder's buffer has its own release function, so its pixels are copied and
        // released here rather than by the common path below.
        uint8_t* png = PNG_DecodeToRGBA(data, size_t(dataLength), &w, &h, 1);
        if (png != nullptr) {
            const auto* words = reinterpret_cast<const uint32_t*>(png);
            pixels.assign(words, words + size_t(w) * size_t(h));
            PNG_FreeDecoded(png);
        }
        break;
    }
    case 4:
        decoded = GIF_DecodeToRGBA(data, size_t(dataLength), &w, &h);
        break;
    case 5:
    case 8:
        if (sized) pixels = PalettePixels(item, data, dataLength, table, tableLength);
        // Set even when the size was refused; pixels is empty then and the function leaves with -1
        // before w and h are used.
        w = item.width, h = item.height;
        break;
    case 6:
    case 7:
    case 9:
        // Raw pixels, 4 bytes each. Data shorter than width x height x 4 leave pixels empty, which
        // ends in -1; surplus bytes are ignored.
        if (sized && int64_t(dataLength) >= int64_t(item.width) * item.height * 4) {
            pixels.resize(size_t(item.width) * size_t(item.height));
            std::memcpy(pixels.data(), data, pixels.size() * 4);
        }
        w = item.width, h = item.height;
        break;
    default:
        break;
    }
    // Common end for the JPEG and GIF decoders, whose buffer belongs to this function and goes
    // back to MemoryManager after the copy.
    if (decoded != nullptr) {
        const auto* words = reinterpret_cast<const uint32_t*>(decoded);
        pixels.assign(words, words + size_t(w) * size_t(h));
        MemoryManager::Free(decoded);
    }
    if (pixels.empty()) return -1;
    // The decoded size replaces the one in the record. DrawVectorItem divides by it to get texture
    // coordinates, so it must match the texture.
    item.width = w;
    item.height = h;
    return Texture_CreateFromPixels(w, h, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
}

// Reads one item. A kind that is neither shape nor bitmap consists of its two header words.
// Textures made here are owned by the item, and a caller that gives up must release them with
// VectorData_FreeTextures.
bool ReadItem(Words& w, VectorData& vd, VectorItem& item)
{
    item.kind = w.I32("an item");
    item.id = w.I32("an item");
    if (item.kind == kVectorItemShape) {
        for (int i = 0; i < 4; ++i)
            w.I32("the bounds of a shape");
        // The smallest subshape is its three counts, 12 bytes. In the same way 4 bytes is a fill
        // with nothing but its kind, and 32 bytes is a part header of eight words.
        const int32_t subshapes = w.Count("the subshape count of a shape", 12);
        item.subshapes.resize(size_t(subshapes));
        for (VectorSubshape& s : item.subshapes) {
            const int32_t fills = w.Count("the fill style count", 4);
            const int32_t lines = w.Count("the line style count", 4);
            const int32_t parts = w.Count("the part count", 32);
            s.fills.resize(size_t(fills));
            for (VectorFill& f : s.fills)
                if (!ReadFill(w, vd.version, f)) return false;
            s.lines.resize(size_t(lines));
            for (uint32_t& l : s.lines)
                l = uint32_t(w.I32("a line style"));
            s.parts.resize(size_t(parts));
            for (VectorPart& p : s.parts)
                if (!ReadPart(w, vd.version, p)) return false;
        }
    } else if (item.kind == kVectorItemBitmap) {
        item.bitmapType = w.I32("a bitmap item");
        item.width = w.I32("a bitmap item");
        item.height = w.I32("a bitmap item");
        // From version 8 a bitmap is an index into the sprite's page entries; earlier records
        // carry the picture itself, which is decoded on the spot.
        if (vd.version >= 8) {
            item.entryIndex = w.I32("a bitmap item");
        } else {
            // The lengths of the picture data, the alpha block and the palette, in that order.
            const int32_t d = w.I32("a bitmap item"), a = w.I32("a bitmap item"), c = w.I32("a bitmap item");
            if (!w.Ok()) return false;
            if (d < 0 || a < 0 || c < 0) return w.Fail("the lengths of a bitmap item");
            // The three blocks lie back to back with one padding after the last: lengths 5, 2 and
            // 0 take 8 bytes. The sum is formed in 64 bits, so three large lengths cannot wrap.
            const uint8_t* bytes = w.Bytes(int64_t(d) + a + c, "the bytes of a bitmap item");
            if (bytes == nullptr) return false;
            item.texture = DecodeBitmap(vd, item, bytes, d, bytes + d, a, bytes + d + a, c);
        }
    }
    return w.Ok();
}

// Rounds toward zero: (3, 4) gives 5 and (1, 1) gives 1.
int32_t CornerDistanceDown(float dx, float dy) { return int32_t(std::sqrt(dx * dx + dy * dy)); }

// ---- Drawing ---------------------------------------------------------------------------------

VectorAffine Multiply(const VectorAffine& p, const VectorAffine& q)
{
    // p applied first, then q.
    return VectorAffine{p.a * q.a + p.b * q.c,         p.a * q.b + p.b * q.d,         p.c * q.a + p.d * q.c,
                        p.c * q.b + p.d * q.d,         p.tx * q.a + p.ty * q.c + q.tx, p.tx * q.b + p.ty * q.d + q.ty};
}
VectorAffine Translation(float x, float y) { return VectorAffine{1, 0, 0, 1, x, y}; }
VectorAffine Scale(float x, float y) { return VectorAffine{x, 0, 0, y, 0, 0}; }
// Positive angles turn counterclockwise on a screen whose y grows downward: at 90 degrees the
// point (1, 0) goes to (0, -1).
VectorAffine Rotation(float degrees)
{
    const float r = degrees * kDegToRad, c = std::cos(r), s = std::sin(r);
    return VectorAffine{c, -s, s, c, 0, 0};
}
// The point is a row vector: a and c weigh into x, b and d into y. Multiply is written for the
// same convention, so its first argument acts first.
void Apply(const VectorAffine& m, float x, float y, float& ox, float& oy)
{
    ox = x * m.a + y * m.c + m.tx;
    oy = x * m.b + y * m.d + m.ty;
}

// A shape placed by the shape built-ins: scaled from twentieths, turned, moved.
VectorAffine ShapeTransform(float x, float y, float xscale, float yscale, float angle)
{
    // Scaling comes first so that it follows the shape's own axes, and moving last so that x and y
    // are not scaled or turned. A point at 200 with xscale 2, angle 0 and x 50 lands at 200 * 0.05
    // * 2 + 50 = 70.
    return Multiply(Multiply(Scale(kTwip * xscale, kTwip * yscale), Rotation(angle)), Translation(x, y));
}

// The six states a drawing with clips changes.
struct StencilStates
{
    // The initial values matter for the shape clips: StencilTestAgain puts back the saved colour
    // mask and depth writing, and until DrawShape is called with id -1 these defaults are what it
    // finds.
    uint32_t ref = 0, enable = 0, func = 8, pass = 1, colourMask = 15, depthWrite = 1;
    void Save()
    {
        ref = CGPUState::GetRenderState(RS_STENCILREF);
        enable = CGPUState::GetRenderState(RS_STENCILENABLE);
        func = CGPUState::GetRenderState(RS_STENCILFUNC);
        pass = CGPUState::GetRenderState(RS_STENCILPASS);
        colourMask = CGPUState::GetRenderState(RS_COLORWRITEENABLE);
        depthWrite = CGPUState::GetRenderState(RS_ZWRITEENABLE);
    }
    void Restore() const
    {
        CGPUState::SetRenderState(RS_STENCILREF, ref);
        CGPUState::SetRenderState(RS_STENCILENABLE, enable);
        CGPUState::SetRenderState(RS_STENCILFUNC, func);
        CGPUState::SetRenderState(RS_STENCILPASS, pass);
        CGPUState::SetRenderState(RS_COLORWRITEENABLE, colourMask);
        CGPUState::SetRenderState(RS_ZWRITEENABLE, depthWrite);
    }
};

// Prepares for drawing a clip shape: colour and depth writing go off, so its triangles leave their
// mark in the stencil alone. Callers pass 7 when a clip opens and 8 when it is taken away again,
// and follow the drawing with StencilTestAgain.
void StencilWriteOnly(uint32_t op)
{
    CGPUState::SetRenderState(RS_STENCILENABLE, 1);
    CGPUState::SetRenderState(RS_STENCILFUNC, 8);
    CGPUState::SetRenderState(RS_STENCILPASS, op);
    CGPUState::SetRenderState(RS_COLORWRITEENABLE, 0);
    CGPUState::SetRenderState(RS_ZWRITEENABLE, 0);
}

// Ends a clip drawing: the reference becomes the number of clips now open, so callers must push or
// erase first and pass the new size. The stencil enable is left on; the next visible item sets it
// according to whether a clip is open.
void StencilTestAgain(uint32_t active, const StencilStates& saved)
{
    CGPUState::SetRenderState(RS_STENCILFUNC, 3);
    CGPUState::SetRenderState(RS_STENCILPASS, 1);
    CGPUState::SetRenderState(RS_STENCILREF, active);
    CGPUState::SetRenderState(RS_COLORWRITEENABLE, saved.colourMask);
    CGPUState::SetRenderState(RS_ZWRITEENABLE, saved.depthWrite);
}

// The shape clip stack of draw_shape.
struct ShapeClip
{
    // The sprite that opened the clip, needed to draw the shape once more when the clip closes.
    // item points into that sprite's data, so FreeVectorData removes the entry before the data go.
    CSprite* sprite = nullptr;
    const VectorItem* item = nullptr;
    VectorAffine transform;
    int32_t depth = 0;
};
struct ShapeClipState
{
    std::vector<ShapeClip> stack;
    StencilStates saved;
};
// Shared by all sprites, so a clip opened with a shape of one sprite also cuts shapes that another
// draws.
ShapeClipState g_ShapeClips;

// Channel 0 is the lowest byte, red, and channel 3 the highest, alpha.
uint8_t Channel(uint32_t c, int i) { return uint8_t(c >> (8 * i)); }

// fill x draw colour (byte x byte / 256), then the object's colour transform.
uint32_t ShapeColour(uint32_t fill, uint32_t draw, const VectorObject* object)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Dividing by 256 instead of 255 makes white times white 254. With a multiplier of 128 and
        // an addend of 10 that 254 then becomes 10 + 254 * 128 / 256 = 137. The clamp keeps the
        // result within its byte for the shift below.
        int32_t c = int32_t(Channel(fill, i)) * int32_t(Channel(draw, i)) / 256;
        // The transform's words come from the data as they stand: worked in 64 bits.
        if (object != nullptr)
            c = int32_t(std::clamp<int64_t>(
                int64_t(object->colourAdd[i]) + int64_t(c) * int64_t(object->colourMul[i]) / 256, 0, 255));
        out |= uint32_t(c) << (8 * i);
    }
    return out;
}

// How wide an anti-aliased fringe is in shape units under the transform.
float EdgeWidth(const VectorAffine& t)
{
    // Projects the shape's origin and its two unit steps to target pixels and measures how long
    // the steps come out, so view, projection and sprite scale all count.
    Matrix44 wvp;
    Graphics_GetMatrix(kMatrixWorldViewProjection, wvp);
    const RenderTargetLevel& level = Textures_State.targets[Textures_State.level];
    // The size comes from the render target in use, or from the frame target when no level has a
    // colour target set.
    const DeviceTexture* target = level.colour[0] != nullptr ? level.colour[0] : Graphics_GetFrameTarget();
    const float tw = target != nullptr ? float(target->width) : 1.0f;
    const float th = target != nullptr ? float(target->height) : 1.0f;
    auto project = [&](float x, float y, float& px, float& py) {
        float wx, wy;
        Apply(t, x, y, wx, wy);
        const float cx = wx * wvp[0] + wy * wvp[4] + wvp[12], cy = wx * wvp[1] + wy * wvp[5] + wvp[13];
        float w = wx * wvp[3] + wy * wvp[7] + wvp[15];
        if (w == 0) w = 1;
        // Clip space is 2 units wide across the target, hence the half. The origin's offset is
        // left out, as only differences between projected points are used.
        px = cx / w * tw / 2;
        py = cy / w * th / 2;
    };
    float x0, y0, x1, y1, x2, y2;
    project(0, 0, x0, y0);
    project(1, 0, x1, y1);
    project(0, 1, x2, y2);
    const float longer = std::max(std::hypot(x1 - x0, y1 - y0), std::hypot(x2 - x0, y2 - y0));
    // Written as a negation so that a NaN length also ends here. A width of 0 turns the fringe off
    // in drawPart.
    if (!(longer > 0)) return 0;
    // The longer step decides, which keeps the fringe narrow under uneven scaling. With a level of
    // 1 and a unit that covers 0.05 pixel, the width is 1 / 0.025 = 40 units, that is 2 pixels.
    return Draw_Switches.vectorAntialiasLevel / (longer / 2);
}

// What a fill samples: its device texture and how a shape point maps to texture coordinates.
struct FillSampling
{
    // Null means the fill cannot be drawn, and drawPart then skips it.
    DeviceTexture* texture = nullptr;
    bool mapped = false;  // false: every vertex takes (u0, v0)
    float u0 = 0, v0 = 0;
    VectorAffine uv;  // shape point to texture coordinates
};

}  // namespace

// ---- CSprite: reading ---------------------------------------------------------------------------

void VectorData_FreeTextures(VectorData& data)
{
    for (VectorItem& item : data.items) {
        // A handle of -1 stands for no texture. Resetting it makes a second call harmless. Bitmaps
        // own a texture through the item, gradients through the fill.
        if (item.texture >= 0) Texture_Free(item.texture);
        item.texture = -1;
        for (VectorSubshape& s : item.subshapes)
            for (VectorFill& f : s.fills) {
                if (f.texture >= 0) Texture_Free(f.texture);
                f.texture = -1;
            }
    }
}

// Has to run before the shape data are replaced or dropped. Open clips of this sprite leave the
// stack first, because they hold pointers to items that disappear with m_vector; they are not
// drawn out of the stencil.
void CSprite::FreeVectorData()
{
    if (m_vector == nullptr) return;
    std::erase_if(g_ShapeClips.stack, [this](const ShapeClip& c) { return c.sprite == this; });
    VectorData_FreeTextures(*m_vector);
    m_vector.reset();
}

// Reads the whole record into a fresh VectorData and changes the sprite's members after the last
// check, so a refused record leaves the former shape in place. On failure the result is false and
// error holds the reason.
bool CSprite::ReadVectorData(const uint8_t* data, size_t size, int32_t originX, int32_t originY, std::string& error)
{
    if (data == nullptr || size == 0) {
        error = "no vector data";
        return false;
    }
    auto vd = std::make_unique<VectorData>();
    Words w(data, size, error);
    const int32_t header = w.I32("the header");
    int32_t tables = header;
    // The top bit tells that a version word follows; the other 31 bits are the length of the JPEG
    // tables. A header of 0x80000010 means 16 bytes of tables after the version. Without the bit
    // the header is the length itself and the version keeps its default.
    if (header < 0) {
        tables = header & 0x7FFFFFFF;
        vd->version = w.I32("the version");
    }
    if (const uint8_t* t = w.Bytes(tables, "the JPEG tables")) vd->jpegTables.assign(t, t + tables);
    const int32_t items = w.Count("the item count", 8);
    vd->items.resize(size_t(items));
    bool ok = w.Ok();
    for (VectorItem& item : vd->items)
        if (!(ok = ReadItem(w, *vd, item))) break;
    if (ok) {
        // Bitmap fills find the first earlier item with their bitmap id.
        for (size_t i = 0; i < vd->items.size(); ++i)
            for (VectorSubshape& s : vd->items[i].subshapes)
                for (VectorFill& f : s.fills) {
                    // Looks at items before this one and stops at the first match, so with
                    // duplicate ids the earliest wins and a bitmap stored after the shape is not
                    // found.
                    if (f.kind == kVectorFillBitmap)
                        for (size_t j = 0; j < i && f.bitmapItem < 0; ++j)
                            if (vd->items[j].id == f.bitmapId) f.bitmapItem = int32_t(j);
                    if (f.kind == kVectorFillGradient) BuildGradientTexture(f);
                }
    }
    // The animation.
    w.I32("the animation header");
    // The smallest frame is an object count and four bounds, 20 bytes.
    const int32_t frames = w.Count("the frame count", 20);
    vd->left = w.F32("the animation bounds") * kTwip;
    vd->right = w.F32("the animation bounds") * kTwip;
    vd->top = w.F32("the animation bounds") * kTwip;
    vd->bottom = w.F32("the animation bounds") * kTwip;
    const int32_t masks = w.Count("the mask count", 4);
    const int32_t maskWidth = w.I32("the mask size"), maskHeight = w.I32("the mask size");
    // The size counts when there are masks at all. Together they may take 2^28 pixels: 16 masks of
    // 4096 x 4096 just fit.
    if (w.Ok() && masks > 0 &&
        (maskWidth <= 0 || maskHeight <= 0 || maskWidth > kMaxSide || maskHeight > kMaxSide ||
         uint64_t(masks) * uint64_t(maskWidth) * uint64_t(maskHeight) > (uint64_t(1) << 28)))
        w.Fail("the mask size");
    // After a failure the list stays empty, so the loop below does nothing.
    vd->frames.resize(w.Ok() ? size_t(frames) : 0);
    for (VectorFrame& f : vd->frames) {
        const int32_t objects = w.Count("the object count of a frame", 100);
        f.left = w.F32("the bounds of a frame") * kTwip;
        f.right = w.F32("the bounds of a frame") * kTwip;
        f.top = w.F32("the bounds of a frame") * kTwip;
        f.bottom = w.F32("the bounds of a frame") * kTwip;
        f.objects.resize(w.Ok() ? size_t(objects) : 0);
        for (VectorObject& o : f.objects) {
            o.shown = w.I32("a placed object") != 0;
            o.item = w.I32("a placed object");
            o.depth = w.I32("a placed object");
            o.clipDepth = w.I32("a placed object");
            for (int32_t& m : o.colourMul)
                m = w.I32("a colour transform");
            for (int32_t& a : o.colourAdd)
                a = w.I32("a colour transform");
            for (float& e : o.extra)
                e = w.F32("a placed object") * kTwip;
            o.matrix = ReadMatrix(w);
        }
        // Leaves at the first damaged frame; the common failure exit below handles it.
        if (!w.Ok()) break;
    }
    // These pointers lead into the caller's bytes, so the masks must be unpacked before this
    // function returns.
    std::vector<const uint8_t*> maskData(w.Ok() ? size_t(masks) : 0);
    std::vector<int32_t> maskLengths(maskData.size());
    for (size_t m = 0; m < maskData.size(); ++m) {
        maskLengths[m] = w.I32("a mask length");
        maskData[m] = w.Bytes(maskLengths[m], "the bytes of a mask");
    }
    // The one failure exit after the reading. Bitmap and gradient textures may exist already, and
    // they are released by their handles before the structure is dropped.
    if (!w.Ok()) {
        VectorData_FreeTextures(*vd);
        return false;
    }

    // The sprite takes the shape data.
    FreeVectorData();
    m_kind = kSpriteVector;
    m_vector = std::move(vd);
    const VectorData& v = *m_vector;
    if (masks > 0) {
        m_width = maskWidth;
        m_height = maskHeight;
        // Flags are forced when the shape comes from a file; a sprite built from the game's data
        // keeps the collision settings it already has.
        if (!m_vectorFromData) m_precise = true;
        LoadRunLengthMasks(maskData.data(), maskLengths.data(), masks);
    } else {
        // Bounds that are no number count as 0.
        const auto whole = [](float f) { return int32_t(std::clamp(f == f ? f : 0.0f, -1e9f, 1e9f)); };
        // Without masks the size is what lies right of and below 0: a right bound of 120.7 gives a
        // width of 120, a negative one gives 0.
        m_width = std::clamp(whole(v.right), 0, kMaxSide);
        m_height = std::clamp(whole(v.bottom), 0, kMaxSide);
        if (!m_vectorFromData) m_precise = false;
    }
    // NaN becomes 0 and large values stop at 1e9, because converting a float outside the int32_t
    // range is undefined.
    auto clampInt = [](float f) { return int32_t(std::clamp(f == f ? f : 0.0f, -1e9f, 1e9f)); };
    // The box and origin are taken from the record for a file's sprite and for a precise one; a
    // sprite from the game's data that is not precise keeps its own.
    if (!m_vectorFromData || m_precise) {
        if (!m_vectorFromData) {
            m_bboxMode = 0;
            m_preload = true;
        }
        m_bbox = SpriteRect{clampInt(v.left), clampInt(v.top), clampInt(v.right), clampInt(v.bottom)};
        m_originX = originX;
        m_originY = originY;
    }
    m_frameCount = int32_t(v.frames.size());
    m_transparent = true;
    const float ox = float(m_originX), oy = float(m_originY);
    const float l = float(m_bbox.left), r = float(m_bbox.right), t = float(m_bbox.top), b = float(m_bbox.bottom);
    // The distance from the origin to the farthest corner of the box, which holds whichever way
    // the sprite is turned. A box of 0, 0, 30, 40 with its origin at 0, 0 gives 50. It is worked
    // out last because it needs the final box and origin.
    m_cullRadius = std::max({CornerDistanceDown(l - ox, t - oy), CornerDistanceDown(r - ox, t - oy),
                             CornerDistanceDown(l - ox, b - oy), CornerDistanceDown(r - ox, b - oy)});
    return true;
}

bool CSprite::LoadVectorFile(const char* name, int32_t originX, int32_t originY)
{
    std::vector<uint8_t> bytes;
    // The save area is tried first, so a file there takes precedence over one of the same name in
    // the bundle.
    if (name == nullptr || !(LoadSave_ReadSaveFile(name, bytes) || LoadSave_ReadBundleFile(name, bytes))) return false;
    std::string error;
    // Must be cleared before the reading, which decides by this flag whether to set the box, the
    // origin and the collision settings.
    m_vectorFromData = false;
    if (!ReadVectorData(bytes.data(), bytes.size(), originX, originY, error)) {
        g_pDebugConsole->Output("sprite_add: %s: %s\n", name, error.c_str());
        return false;
    }
    // The file's bytes go with this call: keep nothing pointing into them.
    m_vectorData = nullptr;
    return true;
}

// Searches in stored order, so the first item wins when ids repeat. The pointer is good until
// FreeVectorData.
const VectorItem* CSprite::FindVectorItem(int32_t id) const
{
    if (m_vector == nullptr) return nullptr;
    for (const VectorItem& item : m_vector->items)
        if (item.id == id) return &item;
    return nullptr;
}

uint32_t CSprite::GradientColour(const VectorFill& fill, int32_t position)
{
    const std::vector<VectorStop>& s = fill.stops;
    if (s.empty()) return 0;
    position = std::clamp(position, 0, 255);
    // Before the first stop its colour holds unchanged; past the last stop that one's colour does.
    // No stops at all give 0.
    if (position < s.front().ratio) return s.front().colour;
    size_t i = 0;
    // Finds the first stop at or after the position, so the position lies between stops i - 1 and
    // i. It relies on the stops being in rising order.
    while (i < s.size() && s[i].ratio < position)
        ++i;
    if (i >= s.size()) return s.back().colour;
    if (i == 0) return s[0].colour;
    const int32_t r0 = s[i - 1].ratio, r1 = s[i].ratio;
    // The weight of the later stop in 256ths. Between stops at 0 and 255, position 128 gives 128 *
    // 256 / 255 = 128, and a channel running from 0 to 200 becomes 128 * 200 / 256 = 100.
    const int32_t weight = r1 == r0 ? 0 : ((position - r0) * 256) / (r1 - r0);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // The two shares are rounded down separately, so a channel that is 255 at both stops can
        // come out as 254 between them.
        const int32_t b =
            (weight * Channel(s[i].colour, k)) / 256 + (Channel(s[i - 1].colour, k) * (256 - weight)) / 256;
        out |= uint32_t(std::clamp(b, 0, 255)) << (8 * k);
    }
    return out;
}

void CSprite::BuildGradientTexture(VectorFill& fill)
{
    std::vector<uint32_t> texels;
    int32_t w = 256, h = 1;
    // Kind 1 is radial and needs a square; the other kinds vary along u alone and use a single row
    // of 256 texels.
    if (fill.gradientKind == 1) {
        w = h = 64;
        texels.resize(64 * 64);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                // The distance from texel (31, 31), with 31 texels making the full 255. Corners
                // lie beyond that, (63, 63) at about 372, and GradientColour clamps them to the
                // last position.
                const float d = std::sqrt(float((x - 31) * (x - 31) + (y - 31) * (y - 31))) / 31.0f * 255.0f;
                texels[size_t(y * 64 + x)] = GradientColour(fill, int32_t(d));
            }
    } else {
        texels.resize(256);
        for (int32_t i = 0; i < 256; ++i)
            texels[size_t(i)] = GradientColour(fill, i);
    }
    fill.texture = Texture_CreateFromPixels(w, h, reinterpret_cast<const uint8_t*>(texels.data()), texels.size() * 4);
}

// ---- CSprite: drawing ----------------------------------------------------------------------------

void CSprite::DrawVectorItem(const VectorItem& item, const VectorAffine& t, const VectorObject* object,
                             uint32_t colour, uint32_t colour2, bool antialias)
{
    // Items that are not shapes draw nothing. object supplies the colour transform and may be
    // null, which leaves the colours untransformed.
    if (item.kind != kVectorItemShape || m_vector == nullptr) return;
    const float depth = Graphics_View.drawDepth;
    const float edge = antialias ? EdgeWidth(t) : 0.0f;
    // Leaves room in both loops of drawPart. With a batch of 6000 vertices this is 1000: 1000
    // triangles take 3000 vertices, and 500 fringe pairs of 6 also take 3000.
    const int32_t maxTriangles = VertexBuilder_GetMaxBatchVertices() / 6;
    // Static, so the memory is kept between calls. Contents are valid for the part being drawn,
    // and the function must not be entered again while it runs.
    static std::vector<float> inner, outer;  // the scratch points, transformed
    inner.resize(kScratchPoints * 2);
    outer.resize(kScratchPoints * 2);

    auto sampling = [&](const VectorFill* fill) {
        FillSampling s;
        s.texture = Graphics_GetWhiteTexture();
        if (fill == nullptr || fill->kind == kVectorFillSolid) {
            // A solid fill gets its colour from the vertices, so one texel serves the whole part:
            // the first texel of the sprite's first page entry if there is one, otherwise the
            // white texture at (0, 0).
            if (TexturePageEntry* e = m_entries.empty() ? nullptr : m_entries[0]) {
                if (const TextureEntry* page = Texture_GetEntry(e->texture)) {
                    s.texture = page->texture;
                    s.u0 = float(e->x) * page->texelWidth;
                    s.v0 = float(e->y) * page->texelHeight;
                }
            }
            return s;
        }
        if (fill->kind == kVectorFillGradient) {
            s.texture = Texture_GetDeviceTexture(fill->texture);
            s.mapped = true;
            const float k = 1.0f / 32768.0f;
            // The fill's matrix takes shape points to gradient space, where 0 lands at the middle
            // of the texture and -16384 and 16384 at its edges: 16384 / 32768 + 0.5 = 1.
            s.uv = Multiply(fill->matrix, VectorAffine{k, 0, 0, k, 0.5f, 0.5f});
            // Set again for each gradient, since a bitmap fill drawn before may have left another
            // mode. DrawVectorFrame restores the caller's modes at the end.
            CGPUState::SetSamplerState(0, SS_ADDRESSU, 1);
            CGPUState::SetSamplerState(0, SS_ADDRESSV, 1);
            return s;
        }
        const VectorItem* bitmap = fill->bitmapItem >= 0 ? &m_vector->items[size_t(fill->bitmapItem)] : nullptr;
        if (bitmap == nullptr) return FillSampling{};
        // At least 1, so that the scale below does not divide by zero.
        float w = float(std::max(bitmap->width, 1)), h = float(std::max(bitmap->height, 1));
        VectorAffine toPage{1, 0, 0, 1, 0, 0};
        if (bitmap->texture >= 0) {
            s.texture = Texture_GetDeviceTexture(bitmap->texture);
        } else if (bitmap->entryIndex >= 0 && size_t(bitmap->entryIndex) < m_entries.size() &&
                   m_entries[size_t(bitmap->entryIndex)] != nullptr) {
            const TexturePageEntry* e = m_entries[size_t(bitmap->entryIndex)];
            const TextureEntry* page = Texture_GetEntry(e->texture);
            if (page == nullptr) return FillSampling{};
            s.texture = page->texture;
            // Squeezes the bitmap's 0 to 1 range into the entry's rectangle on its page. For an
            // entry at x 100 with width 64, u 0.5 becomes (32 + 100) * texelWidth.
            toPage = VectorAffine{float(e->width) * page->texelWidth, 0, 0, float(e->height) * page->texelHeight,
                                  float(e->x) * page->texelWidth, float(e->y) * page->texelHeight};
        } else {
            return FillSampling{};
        }
        s.mapped = true;
        // From shape point to bitmap pixels, then to 0 to 1, then to the page. The order matters,
        // as Multiply applies its first argument first.
        s.uv = Multiply(Multiply(fill->matrix, Scale(1.0f / w, 1.0f / h)), toPage);
        const uint32_t mode = fill->bitmapFillKind == 0 || fill->bitmapFillKind == 2 ? 0 : 1;
        CGPUState::SetSamplerState(0, SS_ADDRESSU, mode);
        CGPUState::SetSamplerState(0, SS_ADDRESSV, mode);
        return s;
    };

    // One part's triangles (and fringe) with one style.
    auto drawPart = [&](const std::vector<float>& points, const std::vector<uint16_t>& triangles,
                        const std::vector<uint16_t>& pairs, const std::vector<float>& offsets, const VectorFill* fill,
                        uint32_t styleColour, uint32_t drawColour, bool fills) {
        size_t count = points.size() / 2;
        // A fill with too many points is left out as a whole, with a message, while a line loses
        // just the triangles that reach the dropped points.
        if (count > kScratchPoints) {
            if (fills) {
                g_pDebugConsole->Output("SWF subshape has too many verts!!\n");
                return;
            }
            count = kScratchPoints;  // line points past the scratch are dropped
        }
        // Called before anything is reserved, because it also sets the sampler modes the triangles
        // need.
        const FillSampling s = sampling(fill);
        if (s.texture == nullptr) return;
        for (size_t i = 0; i < count; ++i)
            Apply(t, points[2 * i], points[2 * i + 1], inner[2 * i], inner[2 * i + 1]);
        const uint32_t in = ShapeColour(styleColour, drawColour, object);
        auto put = [&](VertexTextured* v, size_t index, bool outerPoint, uint32_t c) {
            const float* p = outerPoint ? &outer[2 * index] : &inner[2 * index];
            float u = s.u0, vv = s.v0;
            // Coordinates come from the untransformed shape point. Fringe vertices use the point
            // they grow from, so the fringe repeats the texels along the edge.
            if (s.mapped) Apply(s.uv, points[2 * index], points[2 * index + 1], u, vv);
            *v = VertexTextured{u, vv, c, p[0], p[1], depth};
        };
        // The triangles, at most a batch's worth per reservation.
        const size_t triangleCount = triangles.size() / 3;
        for (size_t first = 0; first < triangleCount; first += size_t(maxTriangles)) {
            const size_t n = std::min(triangleCount - first, size_t(maxTriangles));
            size_t kept = 0;
            auto* v = static_cast<VertexTextured*>(
                VertexBuilder_Reserve(PR_TRIANGLELIST, s.texture, VF_TEXTURED, int32_t(n * 3)));
            if (v == nullptr) return;
            for (size_t k = 0; k < n; ++k) {
                const uint16_t* tri = &triangles[(first + k) * 3];
                // A skipped triangle does not move v, so the vertices written stay together and
                // the unused ones lie at the end.
                if (tri[0] >= count || tri[1] >= count || tri[2] >= count) continue;
                for (int j = 0; j < 3; ++j)
                    put(v++, tri[j], false, in);
                ++kept;
            }
            // Hands back what was not written: of 10 triangles reserved with 2 skipped, 30
            // vertices were taken and 6 return.
            VertexBuilder_Unreserve(int32_t((n - kept) * 3));
        }
        if (edge <= 0 || pairs.empty()) return;
        // An outer point is its inner point plus an offset, so both have to exist.
        const size_t offsetCount = std::min(offsets.size() / 2, count);
        if (offsets.size() / 2 > kScratchPoints) {
            if (fills) {
                g_pDebugConsole->Output("SWF subshape has too many aa verts!!\n");
                return;
            }
        }
        for (size_t i = 0; i < offsetCount; ++i) {
            const float ox = offsets[2 * i] * edge, oy = offsets[2 * i + 1] * edge;
            // The offset is a direction in shape units, so it goes through the turning and scaling
            // part of the transform without the translation.
            outer[2 * i] = inner[2 * i] + ox * t.a + oy * t.c;
            outer[2 * i + 1] = inner[2 * i + 1] + ox * t.b + oy * t.d;
        }
        // The same colour with the draw colour's alpha set to 0, before the object's transform.
        // Blending from the inner to the outer points fades the edge out.
        const uint32_t out = ShapeColour(styleColour, drawColour & 0x00FFFFFFu, object);
        const size_t pairCount = pairs.size() / 2;
        for (size_t first = 0; first < pairCount; first += size_t(maxTriangles / 2)) {
            const size_t n = std::min(pairCount - first, size_t(maxTriangles / 2));
            size_t kept = 0;
            auto* v = static_cast<VertexTextured*>(
                VertexBuilder_Reserve(PR_TRIANGLELIST, s.texture, VF_TEXTURED, int32_t(n * 6)));
            if (v == nullptr) return;
            for (size_t k = 0; k < n; ++k) {
                const size_t a = pairs[(first + k) * 2], b = pairs[(first + k) * 2 + 1];
                if (a >= offsetCount || b >= offsetCount) continue;
                // Two triangles make the strip along one edge: inner a, inner b, outer a, and then
                // outer a, inner b, outer b.
                put(v++, a, false, in);
                put(v++, b, false, in);
                put(v++, a, true, out);
                put(v++, a, true, out);
                put(v++, b, false, in);
                put(v++, b, true, out);
                ++kept;
            }
            VertexBuilder_Unreserve(int32_t((n - kept) * 6));
        }
    };

    // Parts go in stored order, and within a part the fill comes before the line, so an outline
    // lies over its own fill.
    for (const VectorSubshape& sub : item.subshapes) {
        for (const VectorPart& p : sub.parts) {
            if (p.fillStyle >= 0 && size_t(p.fillStyle) < sub.fills.size() && !p.fillTriangles.empty()) {
                const VectorFill& fill = sub.fills[size_t(p.fillStyle)];
                // Gradients and bitmaps bring their colours in the texture and use white here,
                // leaving just the draw colour and the object's transform to tint them. Unknown
                // kinds are skipped.
                if (fill.kind >= kVectorFillSolid && fill.kind <= kVectorFillBitmap)
                    drawPart(p.fillPoints, p.fillTriangles, p.fillEdgePairs, p.fillEdgePoints, &fill,
                             fill.kind == kVectorFillSolid ? fill.colour : 0xFFFFFFFFu, colour, true);
            }
            if (p.lineStyle >= 0 && size_t(p.lineStyle) < sub.lines.size() && !p.lineTriangles.empty())
                drawPart(p.linePoints, p.lineTriangles, p.lineEdgePairs, p.lineEdgePoints, nullptr,
                         sub.lines[size_t(p.lineStyle)], colour2, false);
        }
    }
}

void CSprite::DrawVectorFrame(int32_t frame, float originX, float originY, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha)
{
    if (m_vector == nullptr || m_vector->items.empty() || m_vector->frames.empty()) return;
    // Gradient and bitmap fills change the address modes and clips change the stencil states, so
    // both are saved here and put back at the end.
    const uint32_t addressU = CGPUState::GetSamplerState(0, SS_ADDRESSU);
    const uint32_t addressV = CGPUState::GetSamplerState(0, SS_ADDRESSV);
    StencilStates saved;
    saved.Save();
    const int32_t count = int32_t(m_vector->frames.size());
    int32_t f = frame % count;
    // The remainder keeps the sign of frame: with 4 frames, -1 stays -1 and becomes 3, while 5 has
    // already become 1.
    if (f < 0) f += count;
    const VectorFrame& fr = m_vector->frames[size_t(f)];
    const uint32_t drawColour = Colour_ApplyAlpha(colour, alpha);
    // The origin is given in pixels and turned into shape units, so it can be taken off before
    // scaling and turning. An origin of 10 moves the shape by -200 units; the point at 200 then
    // sits at 0 and ends up exactly at x.
    const VectorAffine t = Multiply(Multiply(Multiply(Translation(-originX / kTwip, -originY / kTwip),
                                                      Scale(kTwip * xscale, kTwip * yscale)),
                                             Rotation(angle)),
                                    Translation(x, y));
    struct Clip
    {
        const VectorItem* item;
        VectorAffine transform;
        int32_t depth;
    };
    std::vector<Clip> clips;
    // An object opens one clip at most, so this is enough for the whole frame.
    clips.reserve(fr.objects.size());
    auto unclip = [&](size_t i) {
        StencilWriteOnly(8);
        // Draws the clip's shape a second time with its stored transform, to take back the marks
        // it left. It must cover the same pixels as at opening, so both drawings go without the
        // fringe.
        DrawVectorItem(*clips[i].item, clips[i].transform, nullptr, drawColour, drawColour, false);
        clips.erase(clips.begin() + long(i));
        StencilTestAgain(uint32_t(clips.size()), saved);
    };
    const bool aa = Draw_Switches.vectorAntialias;
    for (const VectorObject& o : fr.objects) {
        // A clip reaches objects up to and including its depth: one with clip depth 5 still cuts
        // depth 5 and is closed by depth 6. Erasing moves the next clip into place i, so i
        // advances only when nothing was removed. This runs before the visibility test, so hidden
        // objects close clips too.
        for (size_t i = 0; i < clips.size();)
            if (clips[i].depth < o.depth)
                unclip(i);
            else
                ++i;
        if (!o.shown || o.item < 0 || size_t(o.item) >= m_vector->items.size()) continue;
        const VectorItem& item = m_vector->items[size_t(o.item)];
        // The object's own matrix acts first, in shape units, and then the frame's placement.
        const VectorAffine m = Multiply(o.matrix, t);
        if (o.clipDepth > 0) {
            // Pushed before the drawing so that the size passed to StencilTestAgain already counts
            // the new clip.
            clips.push_back(Clip{&item, m, o.clipDepth});
            StencilWriteOnly(7);
            DrawVectorItem(item, m, &o, drawColour, drawColour, false);
            StencilTestAgain(uint32_t(clips.size()), saved);
        } else {
            CGPUState::SetRenderState(RS_STENCILENABLE, clips.empty() ? 0 : 1);
            DrawVectorItem(item, m, &o, drawColour, drawColour, aa);
        }
    }
    // Clips still open at the end are drawn out again, newest first, so the frame's marks do not
    // stay in the stencil for later drawings.
    while (!clips.empty())
        unclip(clips.size() - 1);
    CGPUState::SetSamplerState(0, SS_ADDRESSU, addressU);
    CGPUState::SetSamplerState(0, SS_ADDRESSV, addressV);
    saved.Restore();
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool across, bool down,
                              float left, float top, float width, float height, uint32_t colour, float alpha)
{
    // A zero scale would make the tile size 0, which the code below divides by.
    if (xscale == 0 || yscale == 0 || m_vector == nullptr) return;
    const float a = std::fabs(xscale) * float(m_width), c = std::fabs(yscale) * float(m_height);
    if (!(a > 0) || !(c > 0)) return;
    // The distance from a tile's left edge to its origin. A negative scale mirrors the tile, so
    // the origin is measured from the other side: width 100, origin 10 and scale -1 give -10 + 100
    // = 90.
    float sox = float(m_originX) * xscale, soy = float(m_originY) * yscale;
    if (xscale < 0) sox += a;
    if (yscale < 0) soy += c;
    if (!across) left = 0;
    if (!down) top = 0;
    float ox = x - left - sox, oy = y - top - soy;
    // Brings the first tile's offset into 0 to a, then one tile back unless it is 0, so the tiles
    // start at or before the left edge. With a tile of 32, an offset of 70 becomes 6 and then -26.
    ox -= std::floor(ox / a) * a;
    oy -= std::floor(oy / c) * c;
    if (ox > 0) ox -= a;
    if (oy > 0) oy -= c;
    // One tile more than fits, to make up for the first one starting early: a width of 100 with
    // tiles of 32 gives 4 + 1 = 5 columns, which from -26 reach to 134.
    const double columns = across ? std::ceil(double(width) / a) + 1 : 1;
    const double rows = down ? std::ceil(double(height) / c) + 1 : 1;
    // A tile far smaller than a pixel over a large area would only spin: such
    // a request draws nothing.
    if (!(columns >= 1) || !(rows >= 1) || columns * rows > double(1 << 20)) return;
    for (int32_t j = 0; j < int32_t(rows); ++j)
        for (int32_t i = 0; i < int32_t(columns); ++i) {
            // The origin offset is added back, because DrawVectorFrame places the origin and not
            // the tile's edge.
            const float tx = across ? left + ox + float(i) * a + sox : x;
            const float ty = down ? top + oy + float(j) * c + soy : y;
            DrawVectorFrame(frame, float(m_originX), float(m_originY), tx, ty, xscale, yscale, 0, colour, alpha);
        }
}

void CSprite::DrawShape(int32_t id, int32_t depth, int32_t clipDepth, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, uint32_t colour2, float alpha)
{
    ShapeClipState& sc = g_ShapeClips;
    auto unclip = [&](size_t i) {
        StencilWriteOnly(8);
        // Copied before the entry is erased, as the drawing below still needs it. The clip may
        // belong to another sprite, so it is drawn through its own. The colours can be 0 because
        // colour writing is off.
        const ShapeClip c = sc.stack[i];
        sc.stack.erase(sc.stack.begin() + long(i));
        if (c.sprite != nullptr) c.sprite->DrawVectorItem(*c.item, c.transform, nullptr, 0, 0, false);
        StencilTestAgain(uint32_t(sc.stack.size()), sc.saved);
    };
    // Two ids are commands: -1 saves the states before a run of shapes, and -2 closes the clips
    // still open and puts those states back. Shapes belong between the two calls.
    if (id == -1) {
        sc.saved.Save();
        return;
    }
    if (id == -2) {
        while (!sc.stack.empty())
            unclip(sc.stack.size() - 1);
        sc.saved.Restore();
        return;
    }
    const VectorItem* item = FindVectorItem(id);
    // An unknown id returns before the depth test, so it leaves the open clips alone.
    if (item == nullptr) return;
    // The same depth rule as in DrawVectorFrame, applied across calls: shapes have to come in
    // rising depth for the clips to cover what they should.
    for (size_t i = 0; i < sc.stack.size();)
        if (sc.stack[i].depth < depth)
            unclip(i);
        else
            ++i;
    const VectorAffine t = ShapeTransform(x, y, xscale, yscale, angle);
    const uint32_t c1 = Colour_ApplyAlpha(colour, alpha), c2 = Colour_ApplyAlpha(colour2, alpha);
    if (clipDepth > 0) {
        // Tested before the push. A clip over the limit is reported and not opened, so later
        // shapes are cut by the earlier clips alone.
        if (int32_t(sc.stack.size()) >= kMaxShapeClips) {
            g_pDebugConsole->Output("draw_shape: more than %d clipping shapes\n", kMaxShapeClips);
            return;
        }
        sc.stack.push_back(ShapeClip{this, item, t, clipDepth});
        StencilWriteOnly(7);
        DrawVectorItem(*item, t, nullptr, c1, c2, false);
        StencilTestAgain(uint32_t(sc.stack.size()), sc.saved);
        return;
    }
    // The stencil test is on while a clip is open, whichever sprite opened it.
    CGPUState::SetRenderState(RS_STENCILENABLE, sc.stack.empty() ? 0 : 1);
    DrawVectorItem(*item, t, nullptr, c1, c2, Draw_Switches.vectorAntialias);
}

bool CSprite::CollisionShape(int32_t id, float x, float y, float angle, float xscale, float yscale, float px, float py)
{
    const VectorItem* item = FindVectorItem(id);
    if (item == nullptr || item->kind != kVectorItemShape) return false;
    // The same placement as DrawShape, so the same arguments test the shape where it is drawn. The
    // point px, py is in the coordinates of x and y.
    const VectorAffine t = ShapeTransform(x, y, xscale, yscale, angle);
    std::vector<float> points;
    for (const VectorSubshape& sub : item->subshapes)
        for (const VectorPart& p : sub.parts) {
            // Fills count, lines do not: a point on an outline outside the filled area is no hit.
            if (p.fillStyle < 0 || p.fillTriangles.empty()) continue;
            const size_t count = std::min(p.fillPoints.size() / 2, kScratchPoints);
            points.resize(count * 2);
            for (size_t i = 0; i < count; ++i)
                Apply(t, p.fillPoints[2 * i], p.fillPoints[2 * i + 1], points[2 * i], points[2 * i + 1]);
            for (size_t k = 0; k + 2 < p.fillTriangles.size(); k += 3) {
                const uint16_t a = p.fillTriangles[k], b = p.fillTriangles[k + 1], c = p.fillTriangles[k + 2];
                // Skips triangles that reach past the transformed points, matching the scratch
                // limit used here.
                if (a >= count || b >= count || c >= count) continue;
                if (Math_PointInTriangle(px, py, points[2 * a], points[2 * a + 1], points[2 * b], points[2 * b + 1],
                                         points[2 * c], points[2 * c + 1]))
                    return true;
            }
        }
    return false;
}
