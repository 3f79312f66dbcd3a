// The engine's 4 x 4 matrices, the 2D view set-up with its visible and cull
// rectangles, and the back ends of the older 3D built-ins (projections,
// world transforms and the transform stack).
//
// Matrix44 is row-major (element (r, c) at 4r + c); points are row vectors
// multiplied on the left (p' = p x M), so the translation sits in elements
// 12..14 and A x B applies A first. Projections are left-handed, depth 0 at the
// near plane and 1 at the far plane; angles are in degrees.
#pragma once

#include <cstdint>

struct Matrix44
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // identity
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

constexpr float kDegreesToRadians = 0.017453292f;

// out = a x b; out must be a different matrix from a and b.
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
// Inverts in place; false (m unchanged) when the determinant is exactly 0.
bool Matrix_Invert(Matrix44& m);
void Matrix_BuildIdentity(Matrix44& out);
void Matrix_BuildTranslation(Matrix44& out, float x, float y, float z);
void Matrix_BuildScale(Matrix44& out, float x, float y, float z);
void Matrix_BuildRotationX(Matrix44& out, float degrees);
void Matrix_BuildRotationY(Matrix44& out, float degrees);
void Matrix_BuildRotationZ(Matrix44& out, float degrees);
// Normalises the axis in place.
void Matrix_BuildAxisAngle(Matrix44& out, float axis[3], float degrees);
void Matrix_BuildLookAt(Matrix44& out, const float eye[3], const float at[3], const float up[3]);
// The identity for a zero width or height or equal near and far.
void Matrix_BuildOrtho(Matrix44& out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspective(Matrix44& out, float width, float height, float nearZ, float farZ);
// fov in radians; the identity for a zero fov or aspect or equal near and far.
void Matrix_BuildPerspectiveFov(Matrix44& out, float fov, float aspect, float nearZ, float farZ);

constexpr int kTransformStackSize = 51;

// The view and projection record (one global, Graphics_View).
struct GraphicsViewState
{
    float viewX = -1, viewY = -1, viewW = -1, viewH = -1, viewAngle = -1;          // last Graphics_SetView2D
    int32_t visibleLeft = 0, visibleTop = 0, visibleRight = 0, visibleBottom = 0;  // room units
    int32_t cullLeft = 0, cullTop = 0, cullRight = 0, cullBottom = 0;              // world-matrix units
    bool cullStale = true;
    uint8_t projectionOrtho = 1;  // kind of the last projection built: 1 orthographic, 0 perspective
    float projectionNear = 1.0f;
    float projectionFar = 32000.0f;
    uint8_t orthoProjection = 0;  // 1 after d3d_set_projection_ortho
    float drawDepth = 0.0f;
    Matrix44 transformStack[kTransformStackSize];
    int32_t transformTop = -1;
};
extern GraphicsViewState Graphics_View;

// Records the view, sets the visible rectangle and the view and projection matrices.
void Graphics_SetView2D(float x, float y, float width, float height, float angle);
void Graphics_SetViewRect(float x, float y, float width, float height, float angle);
void Graphics_InvalidateCullRect();
void Graphics_UpdateCullRect();

// d3d_start / d3d_end; always true.
bool Graphics_Set3DMode(bool on);
void Graphics_SetDrawDepth(float depth);

void D3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
                       float upZ);
void D3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
                          float upZ, float angle, float aspect, float nearZ, float farZ);
void D3D_SetProjectionOrtho(float x, float y, float width, float height, float angle);
void D3D_SetProjectionPerspective(float x, float y, float width, float height, float angle);

void D3D_TransformSetIdentity();
void D3D_TransformSetTranslation(float x, float y, float z);
void D3D_TransformSetScaling(float x, float y, float z);
void D3D_TransformSetRotationX(float degrees);
void D3D_TransformSetRotationY(float degrees);
void D3D_TransformSetRotationZ(float degrees);
void D3D_TransformSetRotationAxis(float x, float y, float z, float degrees);
void D3D_TransformAddTranslation(float x, float y, float z);
void D3D_TransformAddScaling(float x, float y, float z);
void D3D_TransformAddRotationX(float degrees);
void D3D_TransformAddRotationY(float degrees);
void D3D_TransformAddRotationZ(float degrees);
void D3D_TransformAddRotationAxis(float x, float y, float z, float degrees);
void D3D_TransformVertex(float& x, float& y, float& z);

bool D3D_TransformStackPush();
bool D3D_TransformStackPop();
bool D3D_TransformStackTop();
bool D3D_TransformStackDiscard();
bool D3D_TransformStackEmpty();
void D3D_TransformStackClear();
