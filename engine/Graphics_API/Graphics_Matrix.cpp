/*
 * Builds 4 x 4 matrices, sets the world, view and projection from them, and works out the
 * rectangle used for culling. Points are row vectors: they multiply from the left, the translation
 * sits in m[12] to m[14], and world x m applies m after what the world already does. Changes to
 * the world or view mark the cull rectangle stale, and Graphics_UpdateCullRect later rebuilds it
 * from the visible rectangle and the inverse world. Graphics_View holds the shared state: the
 * view, the recorded projection, both rectangles, the draw depth and the transform stack.
 */
#include "Graphics_API/Graphics_Matrix.h"

#include "Graphics_API/GPUState.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"

#include <algorithm>
#include <cmath>

// Shared with the screen grabbing code, which takes its readable area from viewW and viewH.
GraphicsViewState Graphics_View;

namespace {

struct Vec3
{
    float x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments sets the sign: x cross y is +z, y cross x is -z. Matrix_BuildLookAt
// depends on it.
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A zero vector comes back unchanged instead of being divided by zero, as when a camera's eye and
// target coincide.
Vec3 Normalise(Vec3 v)
{
    const float len = std::sqrt(Dot(v, v));
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// A default Matrix44 is the identity, so builders that need zeros on the diagonal clear it with
// this.
void Zero(Matrix44& out)
{
    for (float& f : out.m)
        f = 0.0f;
}

Matrix44 World()
{
    Matrix44 w;
    Graphics_GetMatrix(kMatrixWorld, w);
    return w;
}

// The transform functions below change the world through here, because the cull rectangle depends
// on its inverse and must go stale with it.
void SetWorld(const Matrix44& w)
{
    Graphics_SetMatrix(kMatrixWorld, w);
    Graphics_InvalidateCullRect();
}

// world = world x m
void AddToWorld(const Matrix44& m)
{
    // The product needs its own matrix; Matrix_Multiply cannot write over one of its inputs.
    const Matrix44 w = World();
    Matrix44 out;
    Matrix_Multiply(out, w, m);
    SetWorld(out);
}

// A camera on the line through (cx, cy), looking along z at the plane z = 0. Roll comes from the
// up vector: 0 gives (0, 1, 0), a quarter turn gives (1, 0, 0). eyeZ must not be 0, or there is no
// viewing direction.
void LookAt(Matrix44& view, float cx, float cy, float eyeZ, float radians)
{
    const float eye[3] = {cx, cy, eyeZ};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(radians), std::cos(radians), 0.0f};
    Matrix_BuildLookAt(view, eye, at, up);
}

void SetViewAndProjection(const Matrix44& view, const Matrix44& projection)
{
    Graphics_SetMatrix(kMatrixView, view);
    Graphics_InvalidateCullRect();
    Graphics_SetMatrix(kMatrixProjection, projection);
    Graphics_InvalidateCullRect();
}

// Call this with the same near and far values as the matrix being set, so the record and the
// projection agree.
void RecordProjection(bool ortho, float nearZ, float farZ)
{
    Graphics_View.projectionOrtho = ortho ? 1 : 0;
    Graphics_View.projectionNear = nearZ;
    Graphics_View.projectionFar = farZ;
}

}  // namespace

// out must be a different matrix from a and b, since entries are written while the inputs are
// still being read. The order matters: translation by 10 times scale 2 gives m[12] = 20, while
// scale 2 times that translation gives 10.
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[4 * r + c] = a.m[4 * r] * b.m[c] + a.m[4 * r + 1] * b.m[4 + c] + a.m[4 * r + 2] * b.m[8 + c] +
                               a.m[4 * r + 3] * b.m[12 + c];
        }
    }
}

// Inverts in place from the cofactors and the determinant. A singular matrix is left untouched and
// gives false. For a scale of 2, 4, 1 the determinant is 8 and the diagonal becomes 4/8 = 0.5, 2/8
// = 0.25 and 8/8 = 1.
bool Matrix_Invert(Matrix44& mat)
{
    // m points into the matrix being replaced, so all sixteen cofactors go to inv before anything
    // is written back.
    const float* m = mat.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The first row times the first column of cofactors, which saves computing the determinant
    // separately. Only an exact zero counts as singular.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        mat.m[i] = inv[i] * r;
    return true;
}

void Matrix_BuildIdentity(Matrix44& out) { out = Matrix44(); }

// The offset goes in the last row because points are row vectors.
void Matrix_BuildTranslation(Matrix44& out, float x, float y, float z)
{
    out = Matrix44();
    out.m[12] = x;
    out.m[13] = y;
    out.m[14] = z;
}

void Matrix_BuildScale(Matrix44& out, float x, float y, float z)
{
    out = Matrix44();
    out.m[0] = x;
    out.m[5] = y;
    out.m[10] = z;
}

// Positive angles turn +y towards -z: at 90 degrees (0, 1, 0) becomes (0, 0, -1).
void Matrix_BuildRotationX(Matrix44& out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    out = Matrix44();
    out.m[5] = std::cos(a);
    out.m[6] = -std::sin(a);
    out.m[9] = std::sin(a);
    out.m[10] = std::cos(a);
}

// Positive angles turn +x towards +z: at 90 degrees (1, 0, 0) becomes (0, 0, 1).
void Matrix_BuildRotationY(Matrix44& out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    out = Matrix44();
    out.m[0] = std::cos(a);
    out.m[2] = std::sin(a);
    out.m[8] = -std::sin(a);
    out.m[10] = std::cos(a);
}

// Positive angles turn +x towards -y: at 90 degrees (1, 0) becomes (0, -1), which is
// counter-clockwise on a screen with y down.
void Matrix_BuildRotationZ(Matrix44& out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    out = Matrix44();
    out.m[0] = std::cos(a);
    out.m[1] = -std::sin(a);
    out.m[4] = std::sin(a);
    out.m[5] = std::cos(a);
}

// Turns the opposite way from the three builders above: about (0, 0, 1), 90 degrees takes (1, 0)
// to (0, 1). The callers below therefore pass the negated angle. The caller's axis array is
// overwritten with the unit vector.
void Matrix_BuildAxisAngle(Matrix44& out, float axis[3], float degrees)
{
    const Vec3 n = Normalise({axis[0], axis[1], axis[2]});
    axis[0] = n.x;
    axis[1] = n.y;
    axis[2] = n.z;
    const float a = degrees * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    const float x = n.x, y = n.y, z = n.z;
    const float rows[16] = {
        t * x * x + c,
        t * x * y + s * z,
        t * x * z - s * y,
        0,
        t * x * y - s * z,
        t * y * y + c,
        t * y * z + s * x,
        0,
        t * x * z + s * y,
        t * y * z - s * x,
        t * z * z + c,
        0,
        0,
        0,
        0,
        1,
    };
    for (int i = 0; i < 16; ++i)
        out.m[i] = rows[i];
}

// Left-handed: the view direction becomes +z. The axes are the columns, and the last row moves the
// eye to the origin. With the eye at (0, 0, -10) looking at the origin and up (0, 1, 0), the axes
// stay x, y, z and m[14] is 10, so the origin lies 10 in front. up must not be parallel to the
// view direction, or the side axis is zero.
void Matrix_BuildLookAt(Matrix44& out, const float eye[3], const float at[3], const float up[3])
{
    const Vec3 e = {eye[0], eye[1], eye[2]};
    const Vec3 f = Normalise(Sub({at[0], at[1], at[2]}, e));
    const Vec3 s = Normalise(Cross(Normalise({up[0], up[1], up[2]}), f));
    const Vec3 u = Normalise(Cross(f, s));
    const float rows[16] = {
        s.x, u.x, f.x, 0, s.y, u.y, f.y, 0, s.z, u.z, f.z, 0, -Dot(e, s), -Dot(e, u), -Dot(e, f), 1,
    };
    for (int i = 0; i < 16; ++i)
        out.m[i] = rows[i];
}

// Maps a box centred on the view axis to -1..1 across and 0..1 in depth: with width 640, x = 320
// lands on 1, nearZ on 0 and farZ on 1. A negative height flips y.
void Matrix_BuildOrtho(Matrix44& out, float width, float height, float nearZ, float farZ)
{
    // The identity is what remains when the sizes would cause a division by zero.
    out = Matrix44();
    if (width == 0.0f || height == 0.0f || nearZ == farZ) return;
    Zero(out);
    out.m[0] = 2.0f / width;
    out.m[5] = 2.0f / height;
    out.m[10] = 1.0f / (farZ - nearZ);
    out.m[14] = nearZ / (nearZ - farZ);
    out.m[15] = 1.0f;
}

// width and height are measured at the near plane. Depth after the division by w is 0 at nearZ and
// 1 at farZ.
void Matrix_BuildPerspective(Matrix44& out, float width, float height, float nearZ, float farZ)
{
    out = Matrix44();
    if (width == 0.0f || height == 0.0f || nearZ == farZ) return;
    Zero(out);
    out.m[0] = 2.0f * nearZ / width;
    out.m[5] = 2.0f * nearZ / height;
    out.m[10] = farZ / (farZ - nearZ);
    // Copies z into w, so the later division shrinks distant points. This needs m[15] to be 0,
    // which is why the identity is cleared first.
    out.m[11] = 1.0f;
    out.m[14] = -nearZ * farZ / (farZ - nearZ);
}

// fov is the vertical angle in radians and aspect is width over height. For a right angle y is 1,
// and with aspect 2 m[0] is 0.5.
void Matrix_BuildPerspectiveFov(Matrix44& out, float fov, float aspect, float nearZ, float farZ)
{
    out = Matrix44();
    if (fov == 0.0f || aspect == 0.0f || nearZ == farZ) return;
    const float y = 1.0f / std::tan(fov / 2.0f);
    Zero(out);
    out.m[0] = y / aspect;
    out.m[5] = y;
    out.m[10] = farZ / (farZ - nearZ);
    out.m[11] = 1.0f;
    out.m[14] = -nearZ * farZ / (farZ - nearZ);
}

// 2D views and culling

void Graphics_SetView2D(float x, float y, float width, float height, float angle)
{
    GraphicsViewState& v = Graphics_View;
    v.viewX = x;
    v.viewY = y;
    v.viewW = width;
    v.viewH = height;
    v.viewAngle = angle;
    Graphics_SetViewRect(x, y, width, height, angle);

    const float cx = x + width / 2.0f, cy = y + height / 2.0f;
    // The camera rolls by the negated angle, while Graphics_SetViewRect takes it as given; its box
    // is the same for either sign.
    const float a = angle * -kDegreesToRadians;
    Matrix44 view, projection;
    const GraphicsStateFlags& f = Graphics_Flags;
    if (f.mode3D && f.perspective) {
        // The near plane is 1 wide at distance 1, so at distance width, where z = 0 lies, exactly
        // width x height is visible. For 640 x 480 it is 1 x 0.75 at the near plane and 640 x 480
        // at z = 0. Changing the eye distance alone would rescale everything drawn at depth 0.
        LookAt(view, cx, cy, -width, a);
        Matrix_BuildPerspective(projection, 1.0f, height / width, 1.0f, 32000.0f);
        RecordProjection(false, 1.0f, 32000.0f);
    } else {
        // From -16000 the depth range 1 to 32000 covers z from -15999 to 16000, in line with the
        // limits in Graphics_SetDrawDepth.
        LookAt(view, cx, cy, -16000.0f, a);
        // The negative height turns room coordinates (y down) into screen space.
        Matrix_BuildOrtho(projection, width, f.mode3D ? height : -height, 1.0f, 32000.0f);
        RecordProjection(true, 1.0f, 32000.0f);
    }
    Graphics_SetMatrices(nullptr, &view, &projection);
    Graphics_InvalidateCullRect();
}

void Graphics_SetViewRect(float x, float y, float width, float height, float angle)
{
    GraphicsViewState& v = Graphics_View;
    // Without rotation the edges are widened by just under a pixel before the fraction is cut, so
    // partly visible pixels count: left 10.5 gives 9, and right 650.5 gives 651.
    if (std::fabs(angle) < 0.001f) {
        v.visibleLeft = int32_t(x - 0.999f);
        v.visibleTop = int32_t(y - 0.999f);
        v.visibleRight = int32_t(x + width + 0.999f);
        v.visibleBottom = int32_t(y + height + 0.999f);
        return;
    }
    const float a = angle * kDegreesToRadians;
    // The upright box around the rotated view, about the same centre. A 640 x 480 view turned 90
    // degrees needs 480 x 640, so left is about x + 80 and top about y - 80.
    const float c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    const float ew = c * width + s * height, eh = s * width + c * height;
    v.visibleLeft = int32_t((width - ew) / 2.0f + x);
    v.visibleRight = int32_t((width + ew) / 2.0f + x);
    v.visibleTop = int32_t((height - eh) / 2.0f + y);
    v.visibleBottom = int32_t((height + eh) / 2.0f + y);
}

// Only marks it; several matrix changes in a row then cost one recomputation in
// Graphics_UpdateCullRect.
void Graphics_InvalidateCullRect() { Graphics_View.cullStale = true; }

// Takes the visible rectangle back through the world matrix, so bounds can be compared before they
// are transformed. With the world moved by 100 in x, visible columns 0 to 640 become -100 to 540.
// Call it before reading the cull edges; it returns at once when they are current.
void Graphics_UpdateCullRect()
{
    GraphicsViewState& v = Graphics_View;
    if (!v.cullStale) return;
    Matrix44 m = World();
    Matrix_Invert(m);  // a singular world matrix is used as it is
    const float corners[4][2] = {{float(v.visibleLeft), float(v.visibleTop)},
                                 {float(v.visibleRight), float(v.visibleTop)},
                                 {float(v.visibleRight), float(v.visibleBottom)},
                                 {float(v.visibleLeft), float(v.visibleBottom)}};
    // A view placed or scaled by game code past what an int can hold (or a
    // singular matrix giving infinities) culls as the widest rectangle there
    // is, instead of converting an out-of-range float.
    const auto toInt = [](float f) -> int32_t {
        // NaN is the one value not equal to itself. The upper limit below is 2^31 because
        // INT32_MAX has no exact float.
        if (!(f == f)) return 0;
        if (f <= -2147483648.0f) return INT32_MIN;
        if (f >= 2147483648.0f) return INT32_MAX;
        return int32_t(f);
    };
    // The corners are taken at z = 0. All four are needed, since a rotated world can put any of
    // them at an extreme. The first corner sets every edge, replacing the old values, and the
    // others widen them.
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        const int32_t px = toInt(x * m.m[0] + y * m.m[4] + m.m[12]);
        const int32_t py = toInt(x * m.m[1] + y * m.m[5] + m.m[13]);
        if (i == 0 || px < v.cullLeft) v.cullLeft = px;
        if (i == 0 || px > v.cullRight) v.cullRight = px;
        if (i == 0 || py < v.cullTop) v.cullTop = py;
        if (i == 0 || py > v.cullBottom) v.cullBottom = py;
    }
    v.cullStale = false;
}

// 3D mode and depth

bool Graphics_Set3DMode(bool on)
{
    // Acts only on a change, so repeating the current mode does not reset perspective or hidden
    // settings made since. Returns true either way.
    if ((Graphics_Flags.mode3D != 0) != on) {
        // What is queued was built for the old mode and must be drawn before the flags change.
        VertexBuilder_Flush();
        Graphics_Flags.mode3D = on ? 1 : 0;
        Graphics_SetPerspective(on);
        Graphics_SetHidden(on);
    }
    return true;
}

// Outside 3D mode, games without the newer model draw at depth 0 whatever they ask for. Otherwise
// the depth is held to the range the orthographic view covers.
void Graphics_SetDrawDepth(float depth)
{
    if (g_GameInfo.newerModel || Graphics_Flags.mode3D)
        Graphics_View.drawDepth = std::clamp(depth, -16000.0f, 16000.0f);
    else
        Graphics_View.drawDepth = 0.0f;
}

// Projections

void D3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
                       float upZ)
{
    // Despite the name only the view matrix changes; the projection and its recorded near and far
    // values stay.
    const float eye[3] = {fromX, fromY, fromZ}, at[3] = {toX, toY, toZ}, up[3] = {upX, upY, upZ};
    Matrix44 view;
    Matrix_BuildLookAt(view, eye, at, up);
    Graphics_SetMatrix(kMatrixView, view);
    Graphics_InvalidateCullRect();
}

void D3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
                          float upZ, float angle, float aspect, float nearZ, float farZ)
{
    const float eye[3] = {fromX, fromY, fromZ}, at[3] = {toX, toY, toZ}, up[3] = {upX, upY, upZ};
    Matrix44 view, projection;
    Matrix_BuildLookAt(view, eye, at, up);
    // angle arrives in degrees, while the builder takes radians.
    Matrix_BuildPerspectiveFov(projection, angle * kDegreesToRadians, aspect, nearZ, farZ);
    RecordProjection(false, nearZ, farZ);
    // Kept apart from projectionOrtho: Graphics_SetView2D updates that one through
    // RecordProjection but leaves this one alone.
    Graphics_View.orthoProjection = 0;
    SetViewAndProjection(view, projection);
}

// Uses the flipped height in 3D mode too, unlike Graphics_SetView2D. The visible rectangle is not
// touched, so culling still follows the last Graphics_SetViewRect.
void D3D_SetProjectionOrtho(float x, float y, float width, float height, float angle)
{
    Matrix44 view, projection;
    LookAt(view, x + width / 2.0f, y + height / 2.0f, -16000.0f, angle * -float(M_PI) / 180.0f);
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
    RecordProjection(true, 1.0f, 32000.0f);
    Graphics_View.orthoProjection = 1;
    SetViewAndProjection(view, projection);
}

// Perspective whatever the mode flags say. The eye stands width away, so the plane z = 0 shows
// exactly width x height, as in Graphics_SetView2D.
void D3D_SetProjectionPerspective(float x, float y, float width, float height, float angle)
{
    Matrix44 view, projection;
    LookAt(view, x + width / 2.0f, y + height / 2.0f, -width, angle * -kDegreesToRadians);
    Matrix_BuildPerspective(projection, 1.0f, height / width, 1.0f, 32000.0f);
    RecordProjection(false, 1.0f, 32000.0f);
    Graphics_View.orthoProjection = 0;
    SetViewAndProjection(view, projection);
}

// World transforms

void D3D_TransformSetIdentity() { SetWorld(Matrix44()); }

// The Set functions replace the world matrix; the Add functions further down build on it.
void D3D_TransformSetTranslation(float x, float y, float z)
{
    Matrix44 m;
    Matrix_BuildTranslation(m, x, y, z);
    SetWorld(m);
}

void D3D_TransformSetScaling(float x, float y, float z)
{
    Matrix44 m;
    Matrix_BuildScale(m, x, y, z);
    SetWorld(m);
}

void D3D_TransformSetRotationX(float degrees)
{
    Matrix44 m;
    Matrix_BuildRotationX(m, degrees);
    SetWorld(m);
}

void D3D_TransformSetRotationY(float degrees)
{
    Matrix44 m;
    Matrix_BuildRotationY(m, degrees);
    SetWorld(m);
}

void D3D_TransformSetRotationZ(float degrees)
{
    Matrix44 m;
    Matrix_BuildRotationZ(m, degrees);
    SetWorld(m);
}

// The angle is negated because Matrix_BuildAxisAngle turns the other way; about (0, 0, 1) this
// then matches D3D_TransformSetRotationZ.
void D3D_TransformSetRotationAxis(float x, float y, float z, float degrees)
{
    float axis[3] = {x, y, z};
    Matrix44 m;
    Matrix_BuildAxisAngle(m, axis, -degrees);
    SetWorld(m);
}

// Applied after what the world already does: with scale 2 set first, adding 100 takes x = 5 to
// 110. Translating first and then adding the scale gives 210.
void D3D_TransformAddTranslation(float x, float y, float z)
{
    Matrix44 m;
    Matrix_BuildTranslation(m, x, y, z);
    AddToWorld(m);
}

// Also scales a translation already in the world: an offset of 100 becomes 200 with x = 2.
void D3D_TransformAddScaling(float x, float y, float z)
{
    Matrix44 m;
    Matrix_BuildScale(m, x, y, z);
    AddToWorld(m);
}

void D3D_TransformAddRotationX(float degrees)
{
    Matrix44 m;
    Matrix_BuildRotationX(m, degrees);
    AddToWorld(m);
}

void D3D_TransformAddRotationY(float degrees)
{
    Matrix44 m;
    Matrix_BuildRotationY(m, degrees);
    AddToWorld(m);
}

// Turns about the origin, not about an offset already added: after a translation to (100, 0), 90
// degrees moves the object to (0, -100). To spin it in place, rotate first and translate
// afterwards.
void D3D_TransformAddRotationZ(float degrees)
{
    Matrix44 m;
    Matrix_BuildRotationZ(m, degrees);
    AddToWorld(m);
}

// Negated for the same reason as in D3D_TransformSetRotationAxis.
void D3D_TransformAddRotationAxis(float x, float y, float z, float degrees)
{
    float axis[3] = {x, y, z};
    Matrix44 m;
    Matrix_BuildAxisAngle(m, axis, -degrees);
    AddToWorld(m);
}

void D3D_TransformVertex(float& x, float& y, float& z)
{
    const Matrix44 m = World();
    // The arguments are both input and output, so the originals are kept; y and z still need the
    // old x after it is overwritten.
    const float px = x, py = y, pz = z;
    x = px * m.m[0] + py * m.m[4] + pz * m.m[8] + m.m[12];
    y = px * m.m[1] + py * m.m[5] + pz * m.m[9] + m.m[13];
    z = px * m.m[2] + py * m.m[6] + pz * m.m[10] + m.m[14];
}

// The transform stack

bool D3D_TransformStackPush()
{
    GraphicsViewState& v = Graphics_View;
    // transformTop is the index of the last saved matrix, -1 when empty, so the stack is full at
    // kTransformStackSize - 1. A refused push saves nothing, and its matching pop would take an
    // older entry.
    if (v.transformTop >= kTransformStackSize - 1) return false;
    ++v.transformTop;
    v.transformStack[v.transformTop] = World();
    return true;
}

// Restores the last saved world and drops it. On an empty stack the world stays as it is and the
// result is false.
bool D3D_TransformStackPop()
{
    GraphicsViewState& v = Graphics_View;
    if (v.transformTop < 0) return false;
    SetWorld(v.transformStack[v.transformTop]);
    --v.transformTop;
    return true;
}

// Restores the saved world but keeps the entry, so several parts can start from the same base
// transform.
bool D3D_TransformStackTop()
{
    GraphicsViewState& v = Graphics_View;
    if (v.transformTop < 0) return false;
    SetWorld(v.transformStack[v.transformTop]);
    return true;
}

// Drops the last entry without touching the current world.
bool D3D_TransformStackDiscard()
{
    GraphicsViewState& v = Graphics_View;
    if (v.transformTop < 0) return false;
    --v.transformTop;
    return true;
}

bool D3D_TransformStackEmpty() { return Graphics_View.transformTop < 0; }
// Only the index is reset; the world matrix stays as it is.
void D3D_TransformStackClear() { Graphics_View.transformTop = -1; }
