/*
 * Collects vertices one at a time into a fixed buffer and passes them to the vertex batch, or to
 * the model recorder when one is set; the solid shapes are built on the same path. The order is
 * begin, vertices, end: begin settles the texture, the vertices map their coordinates through it,
 * and a full buffer is submitted on the way. All of it works on the one global Primitive3D_State,
 * so primitives cannot nest, and a new begin drops whatever was collected but not ended.
 */
#include "Graphics_API/Graphics_Primitive3D.h"

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/GraphicsRecorder.h"
#include "Graphics_API/TexturesM.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Primitive3DState Primitive3D_State;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
// Fewer than 3 steps would enclose no area. The upper bound sizes the arrays in Ring and keeps the
// longest strip of a shape at 2 x 129 = 258 vertices, so no shape is ever split.
constexpr int32_t kMinSteps = 3, kMaxSteps = 128;

// Clears the mark bit: 0xFFFFFFFF is stored as 0xFFFFFFFE, one step less in the lowest channel.
uint32_t DrawColourMarked() { return Draw_State.colour & ~1u; }
uint32_t OwnColourMarked(uint32_t colour, float alpha)
{
    return Colour_CombineAlpha(colour | 1u, Colour_AlphaToByte(alpha));
}

void Add(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t colour, bool drawColour)
{
    Primitive3DState& p = Primitive3D_State;
    if (p.kind < PR_POINTLIST || p.kind > PR_TRIANGLEFAN) {
        // No primitive under way (or one of an unknown kind): keep the vertices
        // inside the buffer; nothing will be drawn of them.
        if (p.count >= p.limit) p.count = 0;
    } else if (p.count >= p.limit) {
        // The split waits for the vertex that no longer fits, so a strip of exactly 1000 goes out
        // whole at the end call. It lowers count, so it has to come before the store below.
        Graphics_PrimitiveSplit();
    }
    if (p.entry != nullptr) {
        // Maps coordinates within the entry to coordinates within its page. With an entry 64 wide
        // at x = 128 on a page 256 wide, u = 0.5 becomes (64 x 0.5 + 128) / 256 = 0.625.
        u = (float(p.entry->cropWidth) * u + float(p.entry->x)) / p.pageWidth;
        v = (float(p.entry->cropHeight) * v + float(p.entry->y)) / p.pageHeight;
    }
    // A begin does not clear this flag, so it covers every primitive since it was last reset, not
    // just the present one.
    if (drawColour) p.tookDrawColour = true;
    p.vertices[p.count++] = Vertex3D{x, y, z, nx, ny, nz, colour, u, v};
}

// The shapes' common frame: flush, repeat on, draw, flush, repeat as it was.
struct ShapeScope
{
    bool repeat;
    ShapeScope() : repeat(Graphics_GetTextureRepeat())
    {
        VertexBuilder_Flush();
        Graphics_SetTextureRepeat(true);
    }
    ~ShapeScope()
    {
        // The flush must come before the setting goes back, or the queued shape would be drawn
        // with the caller's repeat setting. Being in the destructor, both steps also happen on the
        // shapes' early returns.
        VertexBuilder_Flush();
        Graphics_SetTextureRepeat(repeat);
    }
};

void Corner(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Add(x, y, z, nx, ny, nz, u, v, DrawColourMarked(), true);
}

// The unit circle at k x 2 pi / steps for k = 0..steps.
struct Ring
{
    int32_t steps;
    float c[kMaxSteps + 1], s[kMaxSteps + 1];
    explicit Ring(int32_t requested) : steps(std::clamp(requested, kMinSteps, kMaxSteps))
    {
        // k = steps is included: it is the first point again, which closes strips and fans and
        // lets the seam have a u of its own. With 4 steps, k = 1 is about (0, 1) and k = 4 about
        // (1, 0), like k = 0.
        for (int32_t k = 0; k <= steps; ++k) {
            const float a = float(k) * kTwoPi / float(steps);
            c[k] = std::cos(a);
            s[k] = std::sin(a);
        }
    }
};

// Draws a flat disc at height z as a fan around its centre; false when the texture was refused. It
// runs a whole begin and end of its own, so it must not be called while another primitive is being
// collected.
bool Cap(const Ring& r, int32_t tex, float cx, float cy, float rx, float ry, float z, float nz, float v, bool down)
{
    if (!Graphics_PrimitiveBegin(PR_TRIANGLEFAN, tex)) return false;
    Corner(cx, cy, z, 0, 0, nz, 0, v);
    for (int32_t i = 0; i <= r.steps; ++i) {
        // Walking the rim backwards reverses the winding, so that the lower cap faces the other
        // way from the upper one.
        const int32_t k = down ? r.steps - i : i;
        Corner(cx + r.c[k] * rx, cy + r.s[k] * ry, z, 0, 0, nz, 0, v);
    }
    Graphics_PrimitiveEnd();
    return true;
}

}  // namespace

// Also forgets the recorder and the draw-colour flag. The recorder is only pointed to, so it is
// not deleted here.
void Primitive3D_Reset() { Primitive3D_State = Primitive3DState(); }

bool Graphics_PrimitiveBegin(int32_t kind, int32_t texture)
{
    Primitive3DState& p = Primitive3D_State;
    p.count = 0;
    p.kind = kind;
    p.texture = -1;
    p.entry = nullptr;
    p.pageWidth = p.pageHeight = 1;
    // 999 is a multiple of 3, so a split never cuts a triangle of a list; 1000 is even, which does
    // the same for line lists.
    p.limit = kind == PR_TRIANGLELIST ? kPrimitive3DVertices - 1 : kPrimitive3DVertices;
    // Plain ids are tried first; -1 is kept as it is and becomes the white texture at the end
    // call.
    if (texture == -1 || Texture_Exists(texture)) {
        p.texture = texture;
        return true;
    }
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    if (texture < 16385 || !TextureHandle_Resolve(texture, &entry, &id) || entry == nullptr) {
        // With kind 0 the vertex calls that follow still run, but the end call submits nothing.
        p.kind = 0;
        Error_ReportRuntime("Illegal texture supplied.", true);
        return false;
    }
    p.entry = entry;
    p.texture = entry->texture;
    if (const TextureEntry* page = Texture_GetEntry(entry->texture)) {
        // Turns the size of one texel into the page size: 1/256 gives 256. Without a page record
        // both stay 1, and the division in Add changes nothing.
        p.pageWidth = 1.0f / page->texelWidth;
        p.pageHeight = 1.0f / page->texelHeight;
    }
    return true;
}

void Graphics_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, 0, 0, DrawColourMarked(), true); }

void Graphics_VertexColour(float x, float y, float z, uint32_t colour, float alpha)
{
    Add(x, y, z, 0, 0, 0, 0, 0, OwnColourMarked(colour, alpha), false);
}

void Graphics_VertexTexture(float x, float y, float z, float u, float v)
{
    Add(x, y, z, 0, 0, 0, u, v, DrawColourMarked(), true);
}

void Graphics_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    Add(x, y, z, 0, 0, 0, u, v, OwnColourMarked(colour, alpha), false);
}

void Graphics_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    Add(x, y, z, nx, ny, nz, 0, 0, DrawColourMarked(), true);
}

void Graphics_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha)
{
    Add(x, y, z, nx, ny, nz, 0, 0, OwnColourMarked(colour, alpha), false);
}

void Graphics_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Add(x, y, z, nx, ny, nz, u, v, DrawColourMarked(), true);
}

void Graphics_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        uint32_t colour, float alpha)
{
    Add(x, y, z, nx, ny, nz, u, v, OwnColourMarked(colour, alpha), false);
}

// Leaves count and the vertices as they are, since Graphics_PrimitiveSplit reads them after this
// call to carry the last ones over.
void Graphics_PrimitiveEnd()
{
    const Primitive3DState& p = Primitive3D_State;
    if (p.kind < PR_POINTLIST || p.kind > PR_TRIANGLEFAN || p.count <= 0) return;
    if (p.recorder != nullptr) {
        // The recorder is given no texture, only vertices whose coordinates are already mapped to
        // the page.
        p.recorder->AddPrimitive(p.kind, p.count, p.vertices);
        return;
    }
    DeviceTexture* texture = p.texture >= 0 ? Texture_GetDeviceTexture(p.texture) : nullptr;
    if (texture == nullptr) texture = Graphics_GetWhiteTexture();
    VertexBuilder_Copy(p.kind, texture, VF_3D, p.vertices, p.count);
}

void Graphics_PrimitiveSplit()
{
    Primitive3DState& p = Primitive3D_State;
    Graphics_PrimitiveEnd();
    const int32_t n = p.count;
    Vertex3D* v = p.vertices;
    switch (p.kind) {
    case PR_LINESTRIP:
        if (n >= 1) v[0] = v[n - 1];
        p.count = n >= 1 ? 1 : 0;
        break;
    case PR_TRIANGLESTRIP:
        if (n < 2) break;
        // The winding alternates along a strip, so the new piece must start at the same parity.
        // After an even count, such as a full 1000, the last two vertices are enough.
        if (n % 2 == 0) {
            v[0] = v[n - 2];
            v[1] = v[n - 1];
            p.count = 2;
        } else {
            // An odd piece: the next triangle's winding needs one step more.
            const Vertex3D a = v[n - 2], b = v[n - 1];
            // Doubling a vertex adds a triangle without area that takes up the even place. After 5
            // vertices the piece restarts as 3, 3, 4, and the next vertex forms 3, 4, 5 in an odd
            // place, as it would have been.
            v[0] = a;
            v[1] = a;
            v[2] = b;
            p.count = 3;
        }
        break;
    case PR_TRIANGLEFAN:
        // The hub stays in slot 0 and the last rim vertex moves next to it, so the next vertex
        // continues the fan without a gap.
        if (n >= 2) v[1] = v[n - 1];
        p.count = std::min(n, 2);
        break;
    // Points and separate lines or triangles share no vertices between elements, so nothing is
    // carried over.
    default:
        p.count = 0;
        break;
    }
}

void Graphics_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v)
{
    ShapeScope scope;
    if (!Graphics_PrimitiveBegin(PR_TRIANGLELIST, tex)) return;
    // Each face: corners A, B, C, C, D, A with the face normal.
    auto face = [](const float (&p)[4][3], float nx, float ny, float nz, const float (&uv)[4][2]) {
        const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int i : order)
            Corner(p[i][0], p[i][1], p[i][2], nx, ny, nz, uv[i][0], uv[i][1]);
    };
    const float uv[4][2] = {{0, 0}, {0, v}, {h, v}, {h, 0}};
    face({{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}, 0, 0, -1, uv);
    // This face lists its corners in the opposite turn to the first, so it needs its own
    // coordinates to give each (x, y) corner the same u and v.
    face({{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}, 0, 0, 1, {{0, 0}, {h, 0}, {h, v}, {0, v}});
    face({{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}, 0, 1, 0, uv);
    face({{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}, 1, 0, 0, uv);
    face({{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}, 0, -1, 0, uv);
    face({{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}, -1, 0, 0, uv);
    Graphics_PrimitiveEnd();
}

void Graphics_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v,
                           bool closed, int32_t steps)
{
    ShapeScope scope;
    const Ring r(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    // A refused texture stops here, before the side asks for it and reports the error again.
    if (closed && !Cap(r, tex, cx, cy, rx, ry, z2, 1, v, false)) return;
    if (!Graphics_PrimitiveBegin(PR_TRIANGLESTRIP, tex)) return;
    for (int32_t k = 0; k <= r.steps; ++k) {
        // With h = 2 and 4 steps, u runs 0, 0.5, 1, 1.5, 2 around the side.
        const float px = cx + r.c[k] * rx, py = cy + r.s[k] * ry, u = float(k) * h / float(r.steps);
        Corner(px, py, z2, r.c[k], r.s[k], 0, u, v);
        Corner(px, py, z1, r.c[k], r.s[k], 0, u, 0);
    }
    Graphics_PrimitiveEnd();
    if (closed) Cap(r, tex, cx, cy, rx, ry, z1, -1, 0, true);
}

void Graphics_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v,
                       bool closed, int32_t steps)
{
    ShapeScope scope;
    const Ring r(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    if (!Graphics_PrimitiveBegin(PR_TRIANGLESTRIP, tex)) return;
    for (int32_t k = 0; k <= r.steps; ++k) {
        const float u = float(k) * h / float(r.steps);
        // The tip is repeated for each step so that every copy can carry its own u.
        Corner(cx, cy, z2, 0, 0, 1, u, v);
        Corner(cx + r.c[k] * rx, cy + r.s[k] * ry, z1, r.c[k], r.s[k], 0, u, 0);
    }
    Graphics_PrimitiveEnd();
    if (closed) Cap(r, tex, cx, cy, rx, ry, z1, -1, 0, true);
}

void Graphics_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v,
                            int32_t steps)
{
    ShapeScope scope;
    const Ring r(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    // Half as many bands as steps, rounded up: 24 steps give 12 bands, 5 give 3.
    const int32_t bands = (r.steps + 1) / 2;
    for (int32_t j = 0; j < bands; ++j) {
        if (!Graphics_PrimitiveBegin(PR_TRIANGLESTRIP, tex)) return;
        // b is worked out by the same formula as the next band's a, so neighbouring strips meet in
        // identical positions. Band 0 starts at the z2 pole, where sin is 0 and the whole ring
        // falls on one point.
        const float a = float(j) * kPi / float(bands), b = float(j + 1) * kPi / float(bands);
        const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
        for (int32_t k = 0; k <= r.steps; ++k) {
            const float u = float(k) * h / float(r.steps);
            Corner(cx + rx * sa * r.c[k], cy + ry * sa * r.s[k], cz + rz * ca, r.c[k] * sa, r.s[k] * sa, ca, u,
                   float(j) * v / float(bands));
            Corner(cx + rx * sb * r.c[k], cy + ry * sb * r.s[k], cz + rz * cb, r.c[k] * sb, r.s[k] * sb, cb, u,
                   float(j + 1) * v / float(bands));
        }
        Graphics_PrimitiveEnd();
    }
}

void Graphics_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v)
{
    ShapeScope scope;
    const float length = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    // Without a horizontal extent there is no normal, and the division below would be by zero.
    if (length == 0) return;
    // The direction turned a quarter in the xy plane: a wall from (0, 0) to (10, 0) gets the
    // normal (0, -1).
    const float nx = (y2 - y1) / length, ny = -(x2 - x1) / length;
    if (!Graphics_PrimitiveBegin(PR_TRIANGLEFAN, tex)) return;
    Corner(x1, y1, z1, nx, ny, 0, 0, 0);
    Corner(x2, y2, z1, nx, ny, 0, h, 0);
    Corner(x2, y2, z2, nx, ny, 0, h, v);
    Corner(x1, y1, z2, nx, ny, 0, 0, v);
    Graphics_PrimitiveEnd();
}

void Graphics_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t tex, float h, float v)
{
    ShapeScope scope;
    const float length = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
    if (length == 0) return;
    // The floor may slope along x but is level along y. From x 0 to 3 and z 0 to 4 the length is 5
    // and the normal (-0.8, 0, 0.6).
    const float nx = -(z2 - z1) / length, nz = (x2 - x1) / length;
    if (!Graphics_PrimitiveBegin(PR_TRIANGLEFAN, tex)) return;
    Corner(x1, y1, z1, nx, 0, nz, 0, 0);
    Corner(x1, y2, z1, nx, 0, nz, 0, v);
    Corner(x2, y2, z2, nx, 0, nz, h, v);
    Corner(x2, y1, z2, nx, 0, nz, h, 0);
    Graphics_PrimitiveEnd();
}
