// The light built-ins: eight lights, an ambient colour and the lighting switch.
// The tables here are what game shaders receive; every definition is also
// written to the renderer's light block for its own lit pipeline.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RefArray.h"
#include "Function/Function_3D.h"
#include "Function/Function_Internal.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/StateManagerM.h"

#include <cmath>

namespace {

// 1/255 in single precision, which turns a colour byte of 0 to 255 into 0.0 to 1.0.
constexpr float kByteToUnit = 0.003921569f;

// The type decides which vector describes a light: 0 uses direction, 1 uses position. A
// default-constructed copy has lights of type 0, disabled and black, with lighting off.
struct LightTables
{
    // Kept as 0.0 or 1.0 rather than a bool because Light_GetShaderTables multiplies the colour by
    // it.
    float enabled[8] = {};
    int32_t type[8] = {};
    float direction[8][4] = {};
    float position[8][4] = {};
    float colour[8][4] = {};
    uint32_t ambient = 0xFFFFFFFFu;
    bool lighting = false;
};
LightTables g_Lights;

// On false the error has already been reported, so callers simply return, leaving the tables and
// the renderer untouched.
bool IndexInRange(int32_t index)
{
    if (index >= 0 && index <= 7) return true;
    Error_ReportRuntime("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}

// The lowest byte goes to component 0 and the highest to component 3: 0xFF0000FF becomes (1, 0, 0,
// 1).
void SetColour(int32_t index, uint32_t colour)
{
    for (int k = 0; k < 4; ++k)
        g_Lights.colour[index][k] = float((colour >> (8 * k)) & 0xFF) * kByteToUnit;
}

BUILTIN(F_LightDefineDirection)
{
    const int32_t index = KTGetInt32(args, 0);
    if (!IndexInRange(index)) return;
    const float dx = KTGetFloat(args, 1), dy = KTGetFloat(args, 2), dz = KTGetFloat(args, 3);
    const float squares = dx * dx + dy * dy + dz * dz;
    const float reciprocal = 1.0f / float(std::sqrt(double(squares)));  // a zero length gives non-numbers
    const float nx = dx * reciprocal, ny = dy * reciprocal, nz = dz * reciprocal;
    // The top byte is forced to 255, so the fourth colour component is full whatever the script
    // passed.
    const uint32_t colour = uint32_t(KTGetInt32(args, 4)) | 0xFF000000u;
    float* d = g_Lights.direction[index];
    // The table holds the reversed unit vector while the renderer gets the unreversed one. A
    // direction of (0, 0, -2) has reciprocal 0.5, is sent on as (0, 0, -1) and is stored as (0, 0,
    // 1, 1).
    d[0] = -nx, d[1] = -ny, d[2] = -nz, d[3] = 1.0f;
    // Cleared because Light_GetShaderTables copies both vectors whatever the type, so an earlier
    // point definition would otherwise still reach the shaders.
    for (float& p : g_Lights.position[index])
        p = 0.0f;
    SetColour(index, colour);
    g_Lights.type[index] = 0;
    StateManager_SetDirectionalLight(index, nx, ny, nz, colour);
}

BUILTIN(F_LightDefinePoint)
{
    const int32_t index = KTGetInt32(args, 0);
    if (!IndexInRange(index)) return;
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2), z = KTGetFloat(args, 3);
    const float range = KTGetFloat(args, 4);
    const uint32_t colour = uint32_t(KTGetInt32(args, 5)) | 0xFF000000u;
    for (float& d : g_Lights.direction[index])
        d = 0.0f;
    float* p = g_Lights.position[index];
    // The range travels in the fourth component, which the shader tables pass on as part of
    // posRange.
    p[0] = x, p[1] = y, p[2] = z, p[3] = range;
    g_Lights.type[index] = 1;
    SetColour(index, colour);
    StateManager_SetPointLight(index, x, y, z, range, colour);
}

// Only the switch changes. The definition is kept, so a light can be disabled and enabled again
// without being defined anew.
BUILTIN(F_LightEnable)
{
    const int32_t index = KTGetInt32(args, 0);
    if (!IndexInRange(index)) return;
    const bool on = KTGetBool(args, 1);
    g_Lights.enabled[index] = on ? 1.0f : 0.0f;
    StateManager_EnableLight(index, on);
}

BUILTIN(F_LightDefineAmbient)
{
    g_Lights.ambient = uint32_t(KTGetInt32(args, 0));
    StateManager_SetAmbientLight(g_Lights.ambient);
}

BUILTIN(F_SetLighting)
{
    g_Lights.lighting = KTGetBool(args, 0);
    Graphics_SetLighting(g_Lights.lighting);
}

BUILTIN(F_GetLighting) { Result_Real(result, g_Lights.lighting ? 1 : 0); }

BUILTIN(F_LightGetAmbient) { Result_Real(result, double(g_Lights.ambient)); }

BUILTIN(F_LightGet)
{
    if (argc != 1)
        return Error_ReportRuntime("draw_light_get() - wrong number of arguments - should take light index", false);
    // The range is tested here instead of through IndexInRange so that the message names this
    // built-in.
    const int32_t index = KTGetInt32(args, 0);
    if (index < 0 || index > 7) return Error_ReportRuntime("draw_light_get() - light index out of range", false);
    // The vector is returned as stored, so a directional light reports its reversed, normalised
    // direction and not the script's arguments.
    const float* p = g_Lights.type[index] == 1 ? g_Lights.position[index] : g_Lights.direction[index];
    uint32_t colour = 0;
    for (int k = 0; k < 4; ++k)
        colour |= uint32_t(uint8_t(g_Lights.colour[index][k] * 255.0f)) << (8 * k);
    const double values[7] = {double(g_Lights.enabled[index]),
                              double(g_Lights.type[index]),
                              double(p[0]),
                              double(p[1]),
                              double(p[2]),
                              double(p[3]),
                              double(colour)};
    // The old content is released before the kind and the array pointer are overwritten, since
    // afterwards nothing here would refer to it.
    RValue_Free(&result);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // Written from the last element down, so the first write already names the highest index.
    for (int32_t i = 6; i >= 0; --i) {
        const RValue v = RValue_Real(values[i]);
        RValue_ArraySetElement(&result, &v, i);
    }
}

}  // namespace

void Light_GetShaderTables(LightShaderTables& out)
{
    const LightTables& l = g_Lights;
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) {
            // A disabled light is delivered as black, because its colour is multiplied by 0. Its
            // vectors are still copied.
            out.direction[i][k] = l.direction[i][k];
            out.posRange[i][k] = l.position[i][k];
            out.colour[i][k] = l.colour[i][k] * l.enabled[i];
        }
    }
    for (int k = 0; k < 4; ++k)
        out.ambient[k] = float((l.ambient >> (8 * k)) & 0xFF) / 255.0f;
    out.lighting = l.lighting ? 1 : 0;
}

void Light_Reset()
{
    // The tables and the renderer's lights are reset together; resetting one alone would let the
    // two lighting paths disagree.
    g_Lights = LightTables();
    StateManager_ResetLights();
}

void Light_RegisterBuiltins()
{
    FUNCTION_REGISTER("draw_light_define_ambient", F_LightDefineAmbient, 1);
    FUNCTION_REGISTER("draw_light_define_direction", F_LightDefineDirection, 5);
    FUNCTION_REGISTER("draw_light_define_point", F_LightDefinePoint, 6);
    FUNCTION_REGISTER("draw_light_enable", F_LightEnable, 2);
    FUNCTION_REGISTER("draw_set_lighting", F_SetLighting, 1);
    FUNCTION_REGISTER("draw_get_lighting", F_GetLighting, 0);
    FUNCTION_REGISTER("draw_light_get_ambient", F_LightGetAmbient, 0);
    FUNCTION_REGISTER("draw_light_get", F_LightGet, 1);
}

// The older names bind to the same functions and so share the same tables with the names above.
void Light_RegisterLegacyBuiltins()
{
    FUNCTION_REGISTER("d3d_light_define_ambient", F_LightDefineAmbient, 1);
    FUNCTION_REGISTER("d3d_light_define_direction", F_LightDefineDirection, 5);
    FUNCTION_REGISTER("d3d_light_define_point", F_LightDefinePoint, 6);
    FUNCTION_REGISTER("d3d_light_enable", F_LightEnable, 2);
    FUNCTION_REGISTER("d3d_set_lighting", F_SetLighting, 1);
}
