// The matrix, frustum and matrix-stack built-ins: matrices reach game code as
// one-row arrays of 16 numbers; the stack and the six frustum planes are this
// module's own state, everything else lives in the renderer.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RefArray.h"
#include "Function/Function_3D.h"
#include "Function/Function_Internal.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/VertexBuilderM.h"

#include <cmath>

namespace {

// Converts script arrays to 4x4 float matrices, computes with them and returns the results as
// arrays. Input passes through MatrixRow and ReadMatrix and output leaves through ResultFloats, so
// shape checks and conversion stay in one place. Points are row vectors, with translation in
// elements 12 to 14. frustum_build derives six planes from the renderer's current view and
// projection, and sphere tests read them until the next build, so it must run again after either
// matrix changes. The matrix stack is independent of the renderer: nothing here applies its top
// for drawing.
constexpr int32_t kMatrixStackSize = 51;

// Between calls, top stays within 0 to 50 and entries[top] is the current matrix, so the bottom
// entry plus 50 pushes fill the 51 slots. Entries above top are leftovers that a push overwrites.
struct MatrixStack
{
    Matrix44 entries[kMatrixStackSize];
    int32_t top = 0;
};
MatrixStack g_MatrixStack;

// a, b, c, d of each plane; all zero until the first frustum_build, so every
// sphere with a radius of 0 or more is inside.
float g_FrustumPlanes[6][4] = {};

// Handlers return straight after either report, before they have touched result or shared state.
void Fatal(const char* message) { Error_ReportRuntime(message, true); }
void Complain(const char* message) { Error_ReportRuntime(message, false); }

bool IsArray(const RValue* v) { return v->Kind() == RValueKind::Array && v->pRefArray != nullptr; }

// The first row of an array when it holds exactly 16 elements; null otherwise.
const RValue* MatrixRow(const RValue* v)
{
    // The array test comes first because the row count is read through pRefArray. Rows after the
    // first are ignored. The returned pointer still belongs to the array, so callers copy the
    // numbers out with ReadMatrix.
    if (!IsArray(v) || v->pRefArray->m_rowCount < 1) return nullptr;
    const RefArrayRow& row = v->pRefArray->m_pRows[0];
    if (row.m_length != 16 || row.m_pItems == nullptr) return nullptr;
    return row.m_pItems;
}

Matrix44 ReadMatrix(const RValue* row)
{
    Matrix44 m;
    for (int i = 0; i < 16; ++i) {
        const RValue& e = row[i];
        // Narrowing to float loses digits: 0.1 comes back to the script as about 0.10000000149.
        m[i] = float(e.Kind() == RValueKind::Number ? e.val : RValue_ToReal(&e));
    }
    return m;
}

void ResultFloats(RValue& result, const float* values, int32_t count)
{
    // What result held is released before its fields are overwritten.
    RValue_Free(&result);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    for (int32_t i = count - 1; i >= 0; --i) {  // the last first: the row grows once
        const RValue v = RValue_Real(double(values[i]));
        RValue_ArraySetElement(&result, &v, i);
    }
}

void ResultMatrix(RValue& result, const Matrix44& m) { ResultFloats(result, m.m, 16); }

// Takes radians and relies on Matrix44 starting as the identity, so four elements are enough. At a
// quarter turn s is 1 and c about 0, and the point (0, 1, 0) becomes (0, 0, -1).
Matrix44 RotationX(float t)
{
    Matrix44 m;
    const float c = float(std::cos(double(t))), s = float(std::sin(double(t)));
    m[5] = c, m[6] = -s, m[9] = s, m[10] = c;
    return m;
}

Matrix44 RotationY(float t)
{
    Matrix44 m;
    const float c = float(std::cos(double(t))), s = float(std::sin(double(t)));
    m[0] = c, m[2] = s, m[8] = -s, m[10] = c;
    return m;
}

// A quarter turn takes (1, 0, 0) to (0, -1, 0), which is counter-clockwise on a screen whose y
// axis points down.
Matrix44 RotationZ(float t)
{
    Matrix44 m;
    const float c = float(std::cos(double(t))), s = float(std::sin(double(t)));
    m[0] = c, m[1] = -s, m[4] = s, m[5] = c;
    return m;
}

BUILTIN(F_MatrixBuildIdentity) { ResultMatrix(result, Matrix44()); }

BUILTIN(F_MatrixBuild)
{
    if (argc != 9) return Fatal("Illegal argument count or type");
    float v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = KTGetFloat(args, i);
    const Matrix44 rx = RotationX(v[3] * kDegreesToRadians);
    const Matrix44 ry = RotationY(v[4] * kDegreesToRadians);
    const Matrix44 rz = RotationZ(v[5] * kDegreesToRadians);
    Matrix44 yx, r;
    // With row vectors the left factor acts first: a point turns about y, then x, then z.
    // Reordering the factors gives a different matrix once two angles are set.
    Matrix_Multiply(yx, ry, rx);
    Matrix_Multiply(r, yx, rz);
    for (int i = 0; i < 3; ++i) {
        // Scale multiplies columns, so it acts after the rotation. With a z angle of 90 and a
        // scale of (2, 1, 1), the point (0, 1, 0) turns to (1, 0, 0) and then becomes (2, 0, 0).
        for (int j = 0; j < 3; ++j)
            r[4 * i + j] *= v[6 + j];
        r[4 * i + 3] = 0.0f;
    }
    // Written after the scale loop, so the position is neither turned nor scaled.
    r[12] = v[0], r[13] = v[1], r[14] = v[2], r[15] = 1.0f;
    ResultMatrix(result, r);
}

BUILTIN(F_MatrixBuildLookAt)
{
    const float eye[3] = {KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2)};
    const float at[3] = {KTGetFloat(args, 3), KTGetFloat(args, 4), KTGetFloat(args, 5)};
    const float up[3] = {KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8)};
    Matrix44 m;
    Matrix_BuildLookAt(m, eye, at, up);
    ResultMatrix(result, m);
}

BUILTIN(F_MatrixBuildProjectionOrtho)
{
    Matrix44 m;
    Matrix_BuildOrtho(m, KTGetFloat(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3));
    ResultMatrix(result, m);
}

BUILTIN(F_MatrixBuildProjectionPerspective)
{
    const float w = KTGetFloat(args, 0), h = KTGetFloat(args, 1);
    if (w == 0.0f || h == 0.0f)
        return Fatal("matrix_build_projection_perspective() - can't have width or height of zero");
    Matrix44 m;
    Matrix_BuildPerspective(m, w, h, KTGetFloat(args, 2), KTGetFloat(args, 3));
    ResultMatrix(result, m);
}

BUILTIN(F_MatrixBuildProjectionPerspectiveFov)
{
    const float fov = KTGetFloat(args, 0), aspect = KTGetFloat(args, 1);
    // Tested in degrees; the builder gets radians, so 60 arrives as about 1.0472.
    if (fov == 0.0f || aspect == 0.0f)
        return Fatal("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Matrix44 m;
    Matrix_BuildPerspectiveFov(m, fov * kDegreesToRadians, aspect, KTGetFloat(args, 2), KTGetFloat(args, 3));
    ResultMatrix(result, m);
}

BUILTIN(F_MatrixGet)
{
    const int32_t type = KTGetInt32(args, 0);
    if (type < 0 || type > 2) return Fatal("Illegal matrix type");
    Matrix44 m;
    Graphics_GetMatrix(type, m);
    ResultMatrix(result, m);
}

BUILTIN(F_MatrixSet)
{
    const int32_t type = KTGetInt32(args, 0);
    if (type < 0 || type > 2) return Fatal("Illegal matrix type");
    const RValue* row = MatrixRow(&args[1]);
    if (row == nullptr) return Fatal("Illegal matrix");
    // The matrix is read in full before the renderer changes, so a rejected call leaves the old
    // transform in place.
    const Matrix44 m = ReadMatrix(row);
    if (type == kMatrixWorld) Graphics_InvalidateCullRect();
    Graphics_SetMatrix(type, m);
}

BUILTIN(F_MatrixMultiply)
{
    if (argc != 2) return Error_Runtime("Illegal argument count expected 2 got %d", argc);
    if (!IsArray(&args[0]) || !IsArray(&args[1])) return Error_Runtime("Illegal argument type expected array");
    const RValue* a = MatrixRow(&args[0]);
    const RValue* b = MatrixRow(&args[1]);
    // Tested apart from the array check above so that an array of the wrong size gets its own
    // message.
    if (a == nullptr || b == nullptr) return Error_Runtime("Illegal matrix expected array with 16 elements");
    Matrix44 out;
    Matrix_Multiply(out, ReadMatrix(a), ReadMatrix(b));
    ResultMatrix(result, out);
}

// A first row shorter than 16 elements is reported as the siblings do, so
// nothing past the row is read.
BUILTIN(F_MatrixTransformVertex)
{
    if (!IsArray(&args[0])) return Fatal("Illegal argument type");
    const RValue* row = MatrixRow(&args[0]);
    if (row == nullptr) return Fatal("Illegal matrix");
    const Matrix44 m = ReadMatrix(row);
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2), z = KTGetFloat(args, 3);
    // Column 3 is not used and there is no divide by w, so a projection matrix gives undivided
    // coordinates.
    const float out[3] = {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                          x * m[2] + y * m[6] + z * m[10] + m[14]};
    ResultFloats(result, out, 3);
}

BUILTIN(F_FrustumBuild)
{
    Matrix44 view, projection, m;
    // The world matrix is left out, so the planes, and the spheres tested against them, are in
    // world space.
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixProjection, projection);
    Matrix_Multiply(m, view, projection);
    auto column = [&m](int j, float c[4]) { c[0] = m[j], c[1] = m[4 + j], c[2] = m[8 + j], c[3] = m[12 + j]; };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0), column(1, c1), column(2, c2), column(3, c3);
    for (int k = 0; k < 4; ++k) {
        // A point's clip coordinate j is its dot product with column j. Each plane is one clip
        // condition rearranged to be 0 or more inside: w + x, w - x, w - y, w + y, z and w - z.
        // Depth therefore runs from 0 to w, not from -w.
        g_FrustumPlanes[0][k] = c3[k] + c0[k];
        g_FrustumPlanes[1][k] = c3[k] - c0[k];
        g_FrustumPlanes[2][k] = c3[k] - c1[k];
        g_FrustumPlanes[3][k] = c3[k] + c1[k];
        g_FrustumPlanes[4][k] = c2[k];
        g_FrustumPlanes[5][k] = c3[k] - c2[k];
    }
    for (float* p : g_FrustumPlanes) {
        // Dividing all four numbers by the length of the normal turns the plane value into a true
        // distance, comparable with a radius: (0, 0, 2, -4) becomes (0, 0, 1, -2).
        const float squares = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        const float length = float(std::sqrt(double(squares)));
        for (int k = 0; k < 4; ++k)
            p[k] /= length;
    }
    Result_Real(result, 0);
}

BUILTIN(F_FrustumTestSphere)
{
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1), z = KTGetFloat(args, 2), r = KTGetFloat(args, 3);
    for (const float* p : g_FrustumPlanes) {
        // Adding r lets a sphere that straddles the plane count as inside. For the plane (0, 0, 1,
        // -2) and a centre at z = 1, a radius of 1.5 gives 0.5 and passes, while 0.5 gives -0.5
        // and fails.
        const float distance = p[0] * x + p[1] * y + p[2] * z + p[3] + r;
        if (distance < 0.0f) return Result_Real(result, 0);  // a NaN is not outside
    }
    Result_Real(result, 1);
}

void ResetStack()
{
    g_MatrixStack.top = 0;
    g_MatrixStack.entries[0] = Matrix44();
}

BUILTIN(F_MatrixStackPush)
{
    MatrixStack& s = g_MatrixStack;
    if (s.top >= kMatrixStackSize - 1) return Fatal("matrix_stack_push() - stack is full");
    if (argc < 1) {
        // A push without an argument duplicates the top, so the copy can be replaced and later
        // popped.
        s.entries[s.top + 1] = s.entries[s.top];
        ++s.top;
        return;
    }
    if (!IsArray(&args[0])) return Complain("matrix_stack_push() - argument must be matrix");
    const RValue* row = MatrixRow(&args[0]);
    if (row == nullptr) return Fatal("matrix_stack_multiply() - matrix not valid");
    // The new matrix is the left factor, so it acts before the transforms already stacked. The
    // product goes to the free slot, and top moves once it is complete.
    Matrix_Multiply(s.entries[s.top + 1], ReadMatrix(row), s.entries[s.top]);
    ++s.top;
}

BUILTIN(F_MatrixStackPop)
{
    // Popping the bottom entry takes top to -1, and the reset then restores a single identity
    // matrix, so top is valid again on return.
    if (--g_MatrixStack.top < 0) ResetStack();
}

BUILTIN(F_MatrixStackSet)
{
    if (argc != 1 || !IsArray(&args[0])) return Complain("matrix_stack_set() - expects matrix");
    const RValue* row = MatrixRow(&args[0]);
    if (row == nullptr) return Fatal("matrix_stack_set() - Illegal matrix");
    // Replaces the top without multiplying and leaves the depth unchanged.
    g_MatrixStack.entries[g_MatrixStack.top] = ReadMatrix(row);
}

BUILTIN(F_MatrixStackClear) { ResetStack(); }

BUILTIN(F_MatrixStackTop) { ResultMatrix(result, g_MatrixStack.entries[g_MatrixStack.top]); }

// Empty means depth 0; the bottom entry still exists and may hold a matrix other than the identity
// after matrix_stack_set.
BUILTIN(F_MatrixStackIsEmpty) { Result_Real(result, g_MatrixStack.top == 0 ? 1 : 0); }

}  // namespace

void Matrix_RegisterBuiltins()
{
    FUNCTION_REGISTER("matrix_get", F_MatrixGet, 1);
    FUNCTION_REGISTER("matrix_set", F_MatrixSet, 2);
    FUNCTION_REGISTER("matrix_build_identity", F_MatrixBuildIdentity, 0);
    FUNCTION_REGISTER("matrix_build", F_MatrixBuild, 9);
    FUNCTION_REGISTER("matrix_build_lookat", F_MatrixBuildLookAt, 9);
    FUNCTION_REGISTER("matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4);
    FUNCTION_REGISTER("matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4);
    FUNCTION_REGISTER("matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4);
    FUNCTION_REGISTER("matrix_multiply", F_MatrixMultiply, 2);
    FUNCTION_REGISTER("matrix_transform_vertex", F_MatrixTransformVertex, 4);
    FUNCTION_REGISTER("frustum_build", F_FrustumBuild, 0);
    FUNCTION_REGISTER("frustum_test_sphere", F_FrustumTestSphere, 4);
}

void Matrix_RegisterStackBuiltins()
{
    // Registering again also drops any matrices left from earlier use.
    ResetStack();
    FUNCTION_REGISTER("matrix_stack_push", F_MatrixStackPush, 0);
    FUNCTION_REGISTER("matrix_stack_pop", F_MatrixStackPop, 0);
    FUNCTION_REGISTER("matrix_stack_set", F_MatrixStackSet, 1);
    FUNCTION_REGISTER("matrix_stack_clear", F_MatrixStackClear, 0);
    FUNCTION_REGISTER("matrix_stack_top", F_MatrixStackTop, 0);
    FUNCTION_REGISTER("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0);
}
