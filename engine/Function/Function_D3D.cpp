// The legacy 3D built-ins of the older API: 3D mode and its switches, the
// camera, the world transform and its stack, immediate-mode primitives and
// the six textured shapes. Each converts its arguments and calls one renderer
// operation; nothing is kept here.
#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "Function/Function_3D.h"
#include "Function/Function_Internal.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/Graphics_Primitive3D.h"

#include <cmath>

namespace {

// Narrows to single precision, so coordinates lose digits beyond a float's: 16777217 becomes
// 16777216.
float F(RValue* args, int i) { return KTGetFloat(args, i); }
int32_t I(RValue* args, int i) { return KTGetInt32(args, i); }
bool B(RValue* args, int i) { return KTGetBool(args, i); }
// Colours pass through a signed 32-bit integer and are then reinterpreted modulo 2^32, so -1
// becomes 0xFFFFFFFF. Fog does not use this helper; it has its own rounding and range rule.
uint32_t C(RValue* args, int i) { return uint32_t(KTGetInt32(args, i)); }

// Mode and switches

BUILTIN(F_D3DStart) { Result_Real(result, Graphics_Set3DMode(true) ? 1 : 0); }
// Start and end share one renderer call and differ in the flag alone. Both hand its answer back as
// 1 or 0, while the switches below leave result untouched.
BUILTIN(F_D3DEnd) { Result_Real(result, Graphics_Set3DMode(false) ? 1 : 0); }
BUILTIN(F_D3DSetHidden) { Graphics_SetHidden(B(args, 0)); }
BUILTIN(F_D3DSetPerspective) { Graphics_SetPerspective(B(args, 0)); }
// Unlike its neighbours this takes a number, not a switch, so it must go through F; B would reduce
// the depth to true or false.
BUILTIN(F_D3DSetDepth) { Graphics_SetDrawDepth(F(args, 0)); }
BUILTIN(F_D3DSetShading) { Graphics_SetShading(B(args, 0)); }
BUILTIN(F_D3DSetCulling) { Graphics_SetCulling(B(args, 0)); }
BUILTIN(F_D3DSetZWriteEnable) { Graphics_SetZWriteEnable(B(args, 0)); }

BUILTIN(F_D3DSetFog)
{
    const bool on = B(args, 0);
    // The colour is rounded to the nearest integer, ties to even; a value
    // outside the 32-bit range gives 0.
    const double c = std::nearbyint(KTGetReal(args, 1));
    // The range spans both signed and unsigned 32-bit spellings of a colour, so -1 and 4294967295
    // both give 0xFFFFFFFF. The step through int64_t matters: converting a negative double
    // straight to an unsigned type is undefined in C++. NaN fails the comparisons and gives 0. The
    // test comes after rounding, so 4294967295.5 rounds to 4294967296 and also gives 0.
    const uint32_t colour = c >= -2147483648.0 && c <= 4294967295.0 ? uint32_t(int64_t(c)) : 0u;
    // The last two arguments go over as whole numbers, so a fractional fog distance does not reach
    // the renderer.
    Graphics_SetFog(on, colour, I(args, 2), I(args, 3));
}

// Camera

BUILTIN(F_D3DSetProjection)
{
    D3D_SetProjection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                      F(args, 8));
}

// Takes thirteen floats, indexes 0 to 12, passed in script order. The first nine are not a call to
// the shorter form: the two projections are separate renderer operations.
BUILTIN(F_D3DSetProjectionExt)
{
    D3D_SetProjectionExt(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                         F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}

// The orthographic and perspective forms take the same five floats in the same order, so they
// differ just in the operation called.
BUILTIN(F_D3DSetProjectionOrtho) { D3D_SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }

BUILTIN(F_D3DSetProjectionPerspective)
{
    D3D_SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

// World transform

BUILTIN(F_TransformSetIdentity) { D3D_TransformSetIdentity(); }
// The set and add families mirror each other in argument layout. What separates them is which
// D3D_Transform operation is called, so a new transform needs a function and a row in both
// families.
BUILTIN(F_TransformSetTranslation) { D3D_TransformSetTranslation(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_TransformSetScaling) { D3D_TransformSetScaling(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_TransformSetRotationX) { D3D_TransformSetRotationX(F(args, 0)); }
BUILTIN(F_TransformSetRotationY) { D3D_TransformSetRotationY(F(args, 0)); }
BUILTIN(F_TransformSetRotationZ) { D3D_TransformSetRotationZ(F(args, 0)); }
// Four floats in script order, without normalising or checking the axis here.
BUILTIN(F_TransformSetRotationAxis)
{
    D3D_TransformSetRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN(F_TransformAddTranslation) { D3D_TransformAddTranslation(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_TransformAddScaling) { D3D_TransformAddScaling(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_TransformAddRotationX) { D3D_TransformAddRotationX(F(args, 0)); }
BUILTIN(F_TransformAddRotationY) { D3D_TransformAddRotationY(F(args, 0)); }
BUILTIN(F_TransformAddRotationZ) { D3D_TransformAddRotationZ(F(args, 0)); }
BUILTIN(F_TransformAddRotationAxis)
{
    D3D_TransformAddRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

// Answers a new three-element array holding x, y and z after D3D_TransformVertex has worked on
// them. The arguments are copied into locals first, so nothing below depends on args any more.
BUILTIN(F_TransformVertex)
{
    float x = F(args, 0), y = F(args, 1), z = F(args, 2);
    D3D_TransformVertex(x, y, z);
    // Whatever result held is released before its kind and pointer are overwritten; afterwards the
    // old content could no longer be found to free it.
    RValue_Free(&result);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    // The kind is set before the array is made, as array_create does, and result's address is
    // passed along, so result must stay in place during the call.
    result.pRefArray = RefArray_Create(&result);
    const float values[3] = {x, y, z};
    // Filling from index 2 down makes the first write size the row to three elements; the writes
    // at 1 and 0 then land in existing space instead of growing it step by step.
    for (int32_t i = 2; i >= 0; --i) {
        // The floats are widened to double, which does not bring back lost digits: a coordinate of
        // 0.1 that the transform leaves alone comes back as about 0.100000001.
        const RValue v = RValue_Real(double(values[i]));
        RValue_ArraySetElement(&result, &v, i);
    }
}

BUILTIN(F_TransformStackClear) { D3D_TransformStackClear(); }
// The stack functions other than clear turn the renderer's bool into 1 or 0. No depth is tracked
// here, so full or empty stacks are the renderer's to handle.
BUILTIN(F_TransformStackEmpty) { Result_Real(result, D3D_TransformStackEmpty() ? 1 : 0); }
BUILTIN(F_TransformStackPush) { Result_Real(result, D3D_TransformStackPush() ? 1 : 0); }
BUILTIN(F_TransformStackPop) { Result_Real(result, D3D_TransformStackPop() ? 1 : 0); }
BUILTIN(F_TransformStackTop) { Result_Real(result, D3D_TransformStackTop() ? 1 : 0); }
BUILTIN(F_TransformStackDiscard) { Result_Real(result, D3D_TransformStackDiscard() ? 1 : 0); }

// Primitives

BUILTIN(F_PrimitiveBegin) { Graphics_PrimitiveBegin(I(args, 0), -1); }
BUILTIN(F_PrimitiveBeginTexture) { Graphics_PrimitiveBegin(I(args, 0), KTGetPtrOrInt(args, 1)); }
BUILTIN(F_PrimitiveEnd) { Graphics_PrimitiveEnd(); }
// The vertex forms keep one argument order: position, then normal, texture coordinates and colour,
// with the parts a form lacks closed up. The colour therefore shifts: index 3 with position alone,
// 5 after texture coordinates, 6 after a normal, 8 after both. It needs C, not F, since a float
// cannot hold every 32-bit colour.
BUILTIN(F_Vertex) { Graphics_Vertex(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_VertexColour) { Graphics_VertexColour(F(args, 0), F(args, 1), F(args, 2), C(args, 3), F(args, 4)); }
BUILTIN(F_VertexTexture) { Graphics_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
BUILTIN(F_VertexTextureColour)
{
    Graphics_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), F(args, 6));
}
BUILTIN(F_VertexNormal)
{
    Graphics_VertexNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
BUILTIN(F_VertexNormalColour)
{
    Graphics_VertexNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                                F(args, 7));
}
BUILTIN(F_VertexNormalTexture)
{
    Graphics_VertexNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                 F(args, 7));
}
// The fullest form: position 0 to 2, normal 3 to 5, texture coordinates 6 and 7, colour 8 and a
// last float at 9.
BUILTIN(F_VertexNormalTextureColour)
{
    Graphics_VertexNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                       F(args, 6), F(args, 7), C(args, 8), F(args, 9));
}

// Shapes

BUILTIN(F_DrawBlock)
{
    // The six shapes share this opening layout: six floats, the texture at index 6 as a pointer or
    // integer, then two more floats. Wall and floor take exactly these nine.
    Graphics_DrawBlock(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), KTGetPtrOrInt(args, 6),
                       F(args, 7), F(args, 8));
}
BUILTIN(F_DrawCylinder)
{
    // After the shared nine come a switch at index 9 and a whole number at index 10; the cone has
    // the same tail.
    Graphics_DrawCylinder(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                          KTGetPtrOrInt(args, 6), F(args, 7), F(args, 8), B(args, 9), I(args, 10));
}
BUILTIN(F_DrawCone)
{
    Graphics_DrawCone(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), KTGetPtrOrInt(args, 6),
                      F(args, 7), F(args, 8), B(args, 9), I(args, 10));
}
BUILTIN(F_DrawEllipsoid)
{
    // There is no switch here, so the whole number sits at index 9, not 10 as in the cylinder and
    // cone. Copying a call between these shapes needs that index changed.
    Graphics_DrawEllipsoid(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                           KTGetPtrOrInt(args, 6), F(args, 7), F(args, 8), I(args, 9));
}
BUILTIN(F_DrawWall)
{
    Graphics_DrawWall(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), KTGetPtrOrInt(args, 6),
                      F(args, 7), F(args, 8));
}
BUILTIN(F_DrawFloor)
{
    Graphics_DrawFloor(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), KTGetPtrOrInt(args, 6),
                       F(args, 7), F(args, 8));
}

}  // namespace

// Ties script names to the file-local functions above. As the last value, each row gives the
// argument count, which must match the indexes read: the extended projection reads up to 12 and
// registers 13.
void D3D_RegisterBuiltins()
{
    FUNCTION_REGISTER("d3d_start", F_D3DStart, 0);
    FUNCTION_REGISTER("d3d_end", F_D3DEnd, 0);
    FUNCTION_REGISTER("d3d_set_hidden", F_D3DSetHidden, 1);
    FUNCTION_REGISTER("d3d_set_perspective", F_D3DSetPerspective, 1);
    FUNCTION_REGISTER("d3d_set_depth", F_D3DSetDepth, 1);
    FUNCTION_REGISTER("d3d_set_shading", F_D3DSetShading, 1);
    FUNCTION_REGISTER("d3d_set_culling", F_D3DSetCulling, 1);
    FUNCTION_REGISTER("d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1);
    FUNCTION_REGISTER("d3d_set_fog", F_D3DSetFog, 4);
    FUNCTION_REGISTER("d3d_set_projection", F_D3DSetProjection, 9);
    FUNCTION_REGISTER("d3d_set_projection_ext", F_D3DSetProjectionExt, 13);
    FUNCTION_REGISTER("d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5);
    FUNCTION_REGISTER("d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5);
    FUNCTION_REGISTER("d3d_transform_set_identity", F_TransformSetIdentity, 0);
    FUNCTION_REGISTER("d3d_transform_set_translation", F_TransformSetTranslation, 3);
    FUNCTION_REGISTER("d3d_transform_set_scaling", F_TransformSetScaling, 3);
    FUNCTION_REGISTER("d3d_transform_set_rotation_x", F_TransformSetRotationX, 1);
    FUNCTION_REGISTER("d3d_transform_set_rotation_y", F_TransformSetRotationY, 1);
    FUNCTION_REGISTER("d3d_transform_set_rotation_z", F_TransformSetRotationZ, 1);
    FUNCTION_REGISTER("d3d_transform_set_rotation_axis", F_TransformSetRotationAxis, 4);
    FUNCTION_REGISTER("d3d_transform_add_translation", F_TransformAddTranslation, 3);
    FUNCTION_REGISTER("d3d_transform_add_scaling", F_TransformAddScaling, 3);
    FUNCTION_REGISTER("d3d_transform_add_rotation_x", F_TransformAddRotationX, 1);
    FUNCTION_REGISTER("d3d_transform_add_rotation_y", F_TransformAddRotationY, 1);
    FUNCTION_REGISTER("d3d_transform_add_rotation_z", F_TransformAddRotationZ, 1);
    FUNCTION_REGISTER("d3d_transform_add_rotation_axis", F_TransformAddRotationAxis, 4);
    FUNCTION_REGISTER("d3d_transform_vertex", F_TransformVertex, 3);
    FUNCTION_REGISTER("d3d_transform_stack_clear", F_TransformStackClear, 0);
    FUNCTION_REGISTER("d3d_transform_stack_empty", F_TransformStackEmpty, 0);
    FUNCTION_REGISTER("d3d_transform_stack_push", F_TransformStackPush, 0);
    FUNCTION_REGISTER("d3d_transform_stack_pop", F_TransformStackPop, 0);
    FUNCTION_REGISTER("d3d_transform_stack_top", F_TransformStackTop, 0);
    FUNCTION_REGISTER("d3d_transform_stack_discard", F_TransformStackDiscard, 0);
    FUNCTION_REGISTER("d3d_primitive_begin", F_PrimitiveBegin, 1);
    FUNCTION_REGISTER("d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2);
    FUNCTION_REGISTER("d3d_primitive_end", F_PrimitiveEnd, 0);
    FUNCTION_REGISTER("d3d_vertex", F_Vertex, 3);
    FUNCTION_REGISTER("d3d_vertex_colour", F_VertexColour, 5);
    // The two spellings of colour are separate rows on one function, so a changed argument count
    // has to be changed in both.
    FUNCTION_REGISTER("d3d_vertex_color", F_VertexColour, 5);
    FUNCTION_REGISTER("d3d_vertex_texture", F_VertexTexture, 5);
    FUNCTION_REGISTER("d3d_vertex_texture_colour", F_VertexTextureColour, 7);
    FUNCTION_REGISTER("d3d_vertex_texture_color", F_VertexTextureColour, 7);
    FUNCTION_REGISTER("d3d_vertex_normal", F_VertexNormal, 6);
    FUNCTION_REGISTER("d3d_vertex_normal_colour", F_VertexNormalColour, 8);
    FUNCTION_REGISTER("d3d_vertex_normal_color", F_VertexNormalColour, 8);
    FUNCTION_REGISTER("d3d_vertex_normal_texture", F_VertexNormalTexture, 8);
    FUNCTION_REGISTER("d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10);
    FUNCTION_REGISTER("d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10);
    FUNCTION_REGISTER("d3d_draw_block", F_DrawBlock, 9);
    FUNCTION_REGISTER("d3d_draw_cylinder", F_DrawCylinder, 11);
    FUNCTION_REGISTER("d3d_draw_cone", F_DrawCone, 11);
    // One fewer than the cylinder and cone, for the missing switch.
    FUNCTION_REGISTER("d3d_draw_ellipsoid", F_DrawEllipsoid, 10);
    FUNCTION_REGISTER("d3d_draw_wall", F_DrawWall, 9);
    FUNCTION_REGISTER("d3d_draw_floor", F_DrawFloor, 9);
}
