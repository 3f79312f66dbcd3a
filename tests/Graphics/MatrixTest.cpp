// Matrices (row vectors on the left, left-handed, degrees), the 2D view, the
// visible and cull rectangles, the draw depth and the transform stack.
#include "GraphicsFixture.h"
#include "Option/Option_Main.h"

#include <array>
#include <cmath>

namespace {

using Matrix = std::array<float, 16>;

// Elements are stored row by row, so row r, column c is m[r * 4 + c] and a translation sits in
// elements 12 to 14. Keeping that layout lets the tests write a matrix as a plain list.
Matrix44 Make(const Matrix& m)
{
    Matrix44 out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = m[size_t(i)];
    return out;
}

// p x M for a point (x, y, z, 1), divided by w.
std::array<float, 3> Transform(const Matrix44& m, float x, float y, float z)
{
    // A row vector times a matrix takes one column per output, hence the step of 4 between
    // factors. The point's own w is 1, so the last row is added unscaled.
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + m.m[12 + c];
    // The result must have a w other than 0. For the rotations, translations and orthographic
    // projections tested here w stays 1 and the division changes nothing.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// The tolerance is absolute, and EXPECT rather than ASSERT lets one run list every element that
// differs.
void ExpectNear(const Matrix44& a, const Matrix& b, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b[size_t(i)], 1e-5f) << what << " element " << i;
}

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TEST(Matrix, Builders)
{
    struct Case
    {
        const char* name;
        Matrix44 m;
        Matrix expected;
    };
    const float c = std::cos(30.0f * kDegreesToRadians), s = std::sin(30.0f * kDegreesToRadians);
    Matrix44 rx, ry, rz, ortho, persp, fov, zeroW, sameNear, zeroFov, axis;
    Matrix_BuildRotationX(rx, 30);
    Matrix_BuildRotationY(ry, 30);
    Matrix_BuildRotationZ(rz, 30);
    Matrix_BuildOrtho(ortho, 640, -480, 1, 32000);
    Matrix_BuildPerspective(persp, 2, 4, 1, 101);
    Matrix_BuildPerspectiveFov(fov, float(M_PI) / 2, 2, 1, 101);
    // From here three inputs would divide by zero (a width of 0, near equal to far, a field of
    // view of 0); the table expects the identity for each.
    Matrix_BuildOrtho(zeroW, 0, 480, 1, 32000);
    Matrix_BuildPerspective(sameNear, 640, 480, 5, 5);
    Matrix_BuildPerspectiveFov(zeroFov, 0, 1, 1, 10);
    // The length of 5 is deliberate: with a unit axis the check at the end could not show that the
    // builder normalises it.
    float zAxis[3] = {0, 0, 5};
    Matrix_BuildAxisAngle(axis, zAxis, 30);
    // For the same 30 degrees the axis builder gives the transpose of the plain z rotation, so the
    // signs of s differ between those rows. The depth terms map near to 0 and far to 1: in the
    // perspective row z = 1 gives (1.01 - 1.01) / 1 = 0, and z = 101 gives (102.01 - 1.01) / 101 =
    // 1.
    const Case cases[] = {
        {"rotation x", rx, {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1}},
        {"rotation y", ry, {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}},
        {"rotation z", rz, {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"axis z", axis, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"ortho", ortho, {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1.0f / 31999, 0, 0, 0, -1.0f / 31999, 1}},
        {"perspective", persp, {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}},
        {"perspective fov", fov, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}},
        {"ortho of zero width", zeroW, kIdentity},
        {"perspective with near = far", sameNear, kIdentity},
        {"fov of zero", zeroFov, kIdentity},
    };
    for (const Case& k : cases)
        ExpectNear(k.m, k.expected, k.name);
    EXPECT_NEAR(zAxis[2], 1.0f, 1e-6f);  // the axis is normalised in place
}

TEST(Matrix, MultiplyAppliesTheLeftOneFirstAndInvertUndoesIt)
{
    Matrix44 t, r, tr, rt;
    Matrix_BuildTranslation(t, 10, 0, 0);
    Matrix_BuildRotationZ(r, 90);
    Matrix_Multiply(tr, t, r);  // translate, then rotate
    Matrix_Multiply(rt, r, t);  // rotate, then translate
    // The origin tells the two orders apart: moved first it is at (10, 0) and the turn takes it to
    // (0, -10); turned first it stays put and then moves to (10, 0).
    const auto a = Transform(tr, 0, 0, 0), b = Transform(rt, 0, 0, 0);
    EXPECT_NEAR(a[0], 0, 1e-4f);
    EXPECT_NEAR(a[1], -10, 1e-4f);
    EXPECT_NEAR(b[0], 10, 1e-4f);
    EXPECT_NEAR(b[1], 0, 1e-4f);

    // Matrix_Invert overwrites its argument, so it gets a copy and tr is kept for the product.
    Matrix44 inv = tr, product;
    ASSERT_TRUE(Matrix_Invert(inv));
    Matrix_Multiply(product, tr, inv);
    ExpectNear(product, kIdentity, "m x inverse");

    // The second row is twice the first, which makes the determinant 0.
    const Matrix44 singular = Make({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    Matrix44 copy = singular;
    EXPECT_FALSE(Matrix_Invert(copy));
    ExpectNear(copy, Matrix{1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}, "singular left unchanged");
}

TEST(Matrix, LookAtPutsTheEyeAtTheOrigin)
{
    Matrix44 view;
    const float eye[3] = {5, 6, -10}, at[3] = {5, 6, 0}, up[3] = {0, 1, 0};
    Matrix_BuildLookAt(view, eye, at, up);
    // The second point is 1 to the right of the target and 10 ahead of the eye, so it must come
    // out at x = 1, z = 10.
    const auto p = Transform(view, 5, 6, -10), q = Transform(view, 6, 6, 0);
    EXPECT_NEAR(p[0], 0, 1e-5f);
    EXPECT_NEAR(p[2], 0, 1e-5f);
    EXPECT_NEAR(q[0], 1, 1e-5f);  // x stays x: left-handed, looking along +z
    EXPECT_NEAR(q[2], 10, 1e-5f);
}

using View = GraphicsTest;

TEST_F(View, View2DMapsRoomCornersToTheTargetCorners)
{
    Graphics_SetView2D(0, 0, 640, 480, 0);
    Matrix44 wvp;
    Graphics_GetMatrix(kMatrixWorldViewProjection, wvp);
    struct Case
    {
        float x, y, ndcX, ndcY;
    };
    // Room y grows downwards and clip y upwards, so the room's top edge at y = 0 maps to +1.
    const Case cases[] = {{0, 0, -1, 1}, {640, 480, 1, -1}, {320, 240, 0, 0}};
    for (const Case& c : cases) {
        const auto p = Transform(wvp, c.x, c.y, 0);
        EXPECT_NEAR(p[0], c.ndcX, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(p[1], c.ndcY, 1e-5f) << c.x << "," << c.y;
        EXPECT_GE(p[2], 0.0f);
        EXPECT_LE(p[2], 1.0f);
    }
    EXPECT_EQ(Graphics_View.projectionOrtho, 1);
}

TEST_F(View, VisibleRectangle)
{
    struct Case
    {
        float x, y, w, h, angle;
        int32_t left, top, right, bottom;
    };
    // The numbers fit a margin of 0.999 on every side before truncation: in the second row 10.5 -
    // 0.999 = 9.501 gives 9 and 110.5 + 0.999 = 111.499 gives 111. In the turned row the left edge
    // is 320 - 240 - 0.999 = 79.001, so 79.
    const Case cases[] = {
        {0, 0, 640, 480, 0, 0, 0, 640, 480},  // truncated toward zero: -0.999 becomes 0
        {10.5f, 20, 100, 50, 0, 9, 19, 111, 70},
        // 480 wide and 640 high around the same centre (cos 90 in single precision is not quite 0)
        {0, 0, 640, 480, 90, 79, -80, 560, 560},
    };
    for (const Case& c : cases) {
        Graphics_SetViewRect(c.x, c.y, c.w, c.h, c.angle);
        const GraphicsViewState& v = Graphics_View;
        EXPECT_EQ(v.visibleLeft, c.left) << c.angle;
        EXPECT_EQ(v.visibleTop, c.top) << c.angle;
        EXPECT_EQ(v.visibleRight, c.right) << c.angle;
        EXPECT_EQ(v.visibleBottom, c.bottom) << c.angle;
    }
}

TEST_F(View, CullRectangleFollowsTheWorldMatrixAndToleratesASingularOne)
{
    Graphics_SetView2D(0, 0, 100, 100, 0);
    D3D_TransformSetTranslation(10, 20, 0);  // drawing at (x, y) lands at (x + 10, y + 20)
    // Setting the world matrix only marks the rectangle stale. The update takes the visible 0 to
    // 100 back through the inverse matrix, giving -10 to 90 across and -20 to 80 down.
    Graphics_UpdateCullRect();
    const GraphicsViewState& v = Graphics_View;
    EXPECT_EQ(v.cullLeft, -10);
    EXPECT_EQ(v.cullTop, -20);
    EXPECT_EQ(v.cullRight, 90);
    EXPECT_EQ(v.cullBottom, 80);
    EXPECT_FALSE(v.cullStale);

    D3D_TransformSetScaling(0, 0, 0);  // singular: used as it is
    EXPECT_TRUE(v.cullStale);
    Graphics_UpdateCullRect();
    // Scaling by 0 sends both edges to 0, which also shows that the earlier -10 and 90 were not
    // kept.
    EXPECT_EQ(v.cullLeft, 0);
    EXPECT_EQ(v.cullRight, 0);
}

TEST_F(View, DrawDepthKeptOnlyIn3DOrTheNewerModel)
{
    struct Case
    {
        bool mode3D, newer;
        float depth, stored;
    };
    // Depths are limited to 16000 either way, and with neither condition met 200 is stored as 0.
    // The last row shows that the newer model alone is enough in 2D.
    const Case cases[] = {{true, false, 20000, 16000}, {false, false, 200, 0}, {false, true, -20000, -16000}};
    for (const Case& c : cases) {
        Graphics_Set3DMode(c.mode3D);
        g_GameInfo.newerModel = c.newer;
        Graphics_SetDrawDepth(c.depth);
        EXPECT_EQ(Graphics_View.drawDepth, c.stored);
    }
    // Graphics_TestReset does not touch g_GameInfo, so the flag would otherwise carry over into
    // later tests.
    g_GameInfo.newerModel = false;
    Graphics_Set3DMode(false);
}

TEST_F(View, ThreeDModeSwitchesPerspectiveAndTheDepthTest)
{
    EXPECT_TRUE(Graphics_Set3DMode(true));
    EXPECT_EQ(Graphics_Flags.perspective, 1);
    EXPECT_EQ(CGPUState::GetRenderState(RS_ZENABLE), 1u);
    // The same call that gives an orthographic projection in 2D must build a perspective one while
    // the perspective flag is set.
    Graphics_SetView2D(0, 0, 640, 480, 0);
    EXPECT_EQ(Graphics_View.projectionOrtho, 0);
    Graphics_Set3DMode(false);
    EXPECT_EQ(CGPUState::GetRenderState(RS_ZENABLE), 0u);
}

TEST_F(View, TransformStackHoldsFiftyOneMatrices)
{
    for (int i = 0; i < 51; ++i) {
        D3D_TransformSetTranslation(float(i), 0, 0);
        EXPECT_TRUE(D3D_TransformStackPush()) << i;
    }
    // The 99 is never stacked, so reading 50 back afterwards proves that the top matrix replaced
    // the world matrix.
    D3D_TransformSetTranslation(99, 0, 0);
    EXPECT_FALSE(D3D_TransformStackPush());  // the 52nd
    EXPECT_TRUE(D3D_TransformStackTop());
    Matrix44 world;
    Graphics_GetMatrix(kMatrixWorld, world);
    EXPECT_EQ(world.m[12], 50.0f);
    // Top leaves its entry in place, so 50 is still on the stack. Discard drops it without loading
    // it, and the pop then loads 49.
    EXPECT_TRUE(D3D_TransformStackDiscard());
    EXPECT_TRUE(D3D_TransformStackPop());
    Graphics_GetMatrix(kMatrixWorld, world);
    EXPECT_EQ(world.m[12], 49.0f);
    D3D_TransformStackClear();
    EXPECT_TRUE(D3D_TransformStackEmpty());
    EXPECT_FALSE(D3D_TransformStackPop());  // empty: the world matrix stays
    EXPECT_FALSE(D3D_TransformStackTop());
    EXPECT_FALSE(D3D_TransformStackDiscard());
    Graphics_GetMatrix(kMatrixWorld, world);
    EXPECT_EQ(world.m[12], 49.0f);
}

TEST_F(View, WorldTransformsComposeAndTransformVertex)
{
    D3D_TransformSetIdentity();
    D3D_TransformAddScaling(2, 2, 1);
    D3D_TransformAddTranslation(5, 0, 0);  // scale first, then move
    D3D_TransformAddRotationZ(0);
    float x = 1, y = 1, z = 0;
    // The vertex is changed in place: 1 * 2 + 5 = 7 for x and 1 * 2 = 2 for y. Moving before
    // scaling would give x = 12.
    D3D_TransformVertex(x, y, z);
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_FLOAT_EQ(y, 2);
    // The axis rotation (built with the negated angle) turns as the plain one does.
    for (void (*set)() : {+[] { D3D_TransformSetRotationAxis(0, 0, 1, 90); }, +[] { D3D_TransformSetRotationZ(90); }}) {
        set();
        // The previous pass overwrote the point, so each setter starts again from (1, 0, 0).
        x = 1, y = 0, z = 0;
        D3D_TransformVertex(x, y, z);
        EXPECT_NEAR(x, 0, 1e-5f);
        EXPECT_NEAR(y, -1, 1e-5f);
    }
}
