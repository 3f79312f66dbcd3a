// The 3D family: the GPU state built-ins (blending, alpha test, depth, culling,
// fog, colour write, texture sampling, the state stack and its map form) and
// the batch and texture flushes, over the renderer's GPU state cache; and,
// outside the newer-API mode, the legacy 3D, model and d3d_light_ rows.
#pragma once

#include <cstdint>

// Registers the family in its fixed order; the GPU state rows only in the
// newer-API mode, where the draw colour also starts as opaque white.
void InitFunctions_3D();

// The family's other modules, registered by InitFunctions_3D at their places:
// the matrix and frustum rows (Function_Matrix.cpp), the matrix stack rows of
// the newer-API mode (its registration resets the stack), and the light rows
// of the newer-API mode (Function_Light.cpp).
void Matrix_RegisterBuiltins();
void Matrix_RegisterStackBuiltins();
void Light_RegisterBuiltins();

// The light tables as game shaders receive them (ts_Lights_Direction,
// ts_Lights_PosRange, ts_Lights_Colour with each colour times its light's
// enabled factor, ts_AmbientColour, ts_LightingEnabled).
struct LightShaderTables
{
    float direction[8][4];
    float posRange[8][4];
    float colour[8][4];
    float ambient[4];
    int32_t lighting;
};
void Light_GetShaderTables(LightShaderTables& out);
// The light tables and the renderer's light block as at start-up: no light
// defined, ambient 0xFFFFFFFF, lighting off. A new game starts from these.
void Light_Reset();

// The older API's rows, registered outside the newer-API mode: the legacy 3D
// rows (Function_D3D.cpp), the model rows (Function_Model.cpp) and the light
// rows under their d3d_ names (Function_Light.cpp).
void D3D_RegisterBuiltins();
void Model_RegisterBuiltins();
void Light_RegisterLegacyBuiltins();
