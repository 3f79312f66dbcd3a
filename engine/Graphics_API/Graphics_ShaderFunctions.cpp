// The current shader (pending and applied) and the shader built-ins, with
// texture_set_stage and the texel sizes that shaders read.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RefArray.h"
#include "Function/Function_3D.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/ShaderM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Object/Object_Event.h"

#include <algorithm>
#include <vector>

namespace {

// A negative handle means there is nowhere to write, so the call does nothing. Callers can
// therefore pass the entries of CShader::uniforms without testing them first.
void WriteBuiltin(DeviceShader* sh, int32_t handle, const void* data, size_t bytes)
{
    if (handle >= 0) DeviceShader_WriteUniform(sh, handle, data, bytes);
}

// The shader of an argument; null after "Illegal shader handle".
CShader* ShaderArgument(const RValue* args, int index)
{
    CShader* shader = Shader_Get(KTGetInt32(args, index));
    if (shader == nullptr) Error_Runtime("Illegal shader handle");
    return shader;
}

// A shader that could not be compiled is reported when it is made current,
// as an error of that shader (its name and program kind, no current event).
// The event context is put back after, so later reports name their event.
void ReportCompileError(const CShader& shader)
{
    // A copy of the whole event state, but only the three fields set to -1 below are put back from
    // it. Changes the report makes to the other fields stay.
    const ObjectEventState saved = Object_EventState;
    const char* savedName = g_pCompilingShaderName;
    const bool savedFragment = g_bCompilingFragmentShader;
    Object_EventState.currentType = -1;
    Object_EventState.currentNumber = -1;
    Object_EventState.currentObject = -1;
    g_pCompilingShaderName = shader.name != nullptr ? shader.name : "";
    // An errorKind of 1 marks a failure in the fragment program. The other kinds are reported as
    // the vertex side.
    g_bCompilingFragmentShader = shader.errorKind == 1;
    Error_ReportRuntime(shader.error->c_str(), false);
    g_pCompilingShaderName = savedName;
    g_bCompilingFragmentShader = savedFragment;
    Object_EventState.currentType = saved.currentType;
    Object_EventState.currentNumber = saved.currentNumber;
    Object_EventState.currentObject = saved.currentObject;
}

// The uniform setters call this before they write, so that a value goes to the shader the game
// chose last and not to the one still applied from before. When nothing is pending it costs one
// test.
void ApplyPending()
{
    if (Shader_Current.changed) Shader_ApplyCurrent();
}

// The numbers of an array argument's first row; false (reported) when it is not
// an array or that row is empty.
bool ArrayNumbers(const RValue* v, std::vector<float>& out)
{
    if (v->Kind() != RValueKind::Array || v->pRefArray == nullptr) {
        Error_Runtime("Illegal argument type");
        return false;
    }
    const RefArray* a = v->pRefArray;
    if (a->m_rowCount < 1 || a->m_pRows[0].m_length < 1 || a->m_pRows[0].m_pItems == nullptr) {
        Error_Runtime("Illegal array count");
        return false;
    }
    // Only row 0 is read, so further rows of a two-dimensional array are ignored. Each element
    // goes through RValue_ToReal and is then narrowed to float: a row of three values gives out a
    // size of 3.
    const RefArrayRow& row = a->m_pRows[0];
    out.resize(size_t(row.m_length));
    for (int32_t i = 0; i < row.m_length; ++i)
        out[size_t(i)] = float(RValue_ToReal(&row.m_pItems[i]));
    return true;
}

// A texture id, or a texture-page entry's texture id; -1 when it names neither.
int32_t TextureIdOf(int32_t value)
{
    // The value -1 is handed back as it came, and the same -1 also stands for failure. A caller
    // that must tell "no texture" from "not a texture" has to look at the original value too, as
    // F_TextureSetStage does.
    if (value == -1 || Texture_Exists(value)) return value;
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    if (TextureHandle_Resolve(value, &entry, &id) && entry != nullptr) return entry->texture;
    return -1;
}

BUILTIN(F_ShaderSet) { Shader_Select(KTGetInt32(args, 0)); }

BUILTIN(F_ShaderGetName)
{
    const int32_t index = KTGetInt32(args, 0);
    const CShader* shader = Shader_Get(index);
    if (shader == nullptr) return Error_Runtime("Illegal shader index %d", index);
    RValue_Free(&result);
    RValue_MakeString(&result, shader->name != nullptr ? shader->name : "");
}

BUILTIN(F_ShaderReset) { Shader_Reset(); }

BUILTIN(F_ShaderCurrent)
{
    // Answers from the pending shader, not the applied one, so a script sees its latest choice
    // even while the change still waits to be applied. No shader gives -1.
    Result_Real(result, Shader_Current.pending != nullptr ? Shader_Current.pending->index : -1);
}

BUILTIN(F_ShaderGetUniform)
{
    // The result is set before the lookup, so an illegal handle still leaves -1 in it after the
    // error report.
    Result_Real(result, -1);
    const CShader* shader = ShaderArgument(args, 0);
    if (shader != nullptr) Result_Real(result, DeviceShader_FindUniform(shader->program, KTGetString(args, 1)));
}

BUILTIN(F_ShaderGetSamplerIndex)
{
    Result_Real(result, -1);
    const CShader* shader = ShaderArgument(args, 0);
    if (shader != nullptr) Result_Real(result, DeviceShader_FindSampler(shader->program, KTGetString(args, 1)));
}

template <bool Integers> void SetUniform(int argc, RValue* args)
{
    // Vertices already queued belong to draws made with the old uniform value, so they are flushed
    // before the value changes. The pending shader is applied next, since the write has to reach
    // its program.
    VertexBuilder_Flush();
    ApplyPending();
    float values[4] = {};
    // The first argument is the handle and the rest are components, held to the range 0 to 4. With
    // argc 3 the count is 2 and values[2] and values[3] stay zero; with argc 7 the count is 4 and
    // the extra arguments are ignored.
    const int32_t count = std::clamp(argc - 1, 0, 4);
    for (int32_t i = 0; i < count; ++i)
        values[i] = KTGetFloat(args, i + 1);
    const int32_t handle = KTGetInt32(args, 0);
    if (Integers)
        DeviceShader_SetUniformI(handle, count, values);
    else
        DeviceShader_SetUniformF(handle, count, values);
}

BUILTIN(F_ShaderSetUniformF) { SetUniform<false>(argc, args); }
BUILTIN(F_ShaderSetUniformI) { SetUniform<true>(argc, args); }

template <bool Integers> void SetUniformArray(RValue* args)
{
    std::vector<float> values;
    // The array is checked before the flush and the apply, so a bad argument leaves the vertex
    // batch and the current shader as they were.
    if (!ArrayNumbers(&args[1], values)) return;
    VertexBuilder_Flush();
    ApplyPending();
    const int32_t handle = KTGetInt32(args, 0);
    if (Integers)
        DeviceShader_SetUniformIArray(handle, int32_t(values.size()), values.data());
    else
        DeviceShader_SetUniformFArray(handle, int32_t(values.size()), values.data());
}

BUILTIN(F_ShaderSetUniformFArray) { SetUniformArray<false>(args); }
BUILTIN(F_ShaderSetUniformIArray) { SetUniformArray<true>(args); }

BUILTIN(F_ShaderSetUniformMatrix)
{
    VertexBuilder_Flush();
    ApplyPending();
    Matrix44 world;
    // The matrix is not an argument: the uniform receives the world matrix in force at the time of
    // the call.
    Graphics_GetMatrix(kMatrixWorld, world);
    DeviceShader_SetUniformMatrices(KTGetInt32(args, 0), 1, &world[0]);
}

BUILTIN(F_ShaderSetUniformMatrixArray)
{
    std::vector<float> values;
    if (!ArrayNumbers(&args[1], values)) return;
    // Whole matrices of 16 numbers are counted and a remainder is dropped. An array of 40 numbers
    // gives 2 matrices and its last 8 values go unused; one of 15 gives 0 and is reported as an
    // error.
    const int32_t matrices = int32_t(values.size() / 16);
    if (matrices == 0) return Error_Runtime("Illegal array count");
    VertexBuilder_Flush();
    ApplyPending();
    DeviceShader_SetUniformMatrices(KTGetInt32(args, 0), matrices, values.data());
}

BUILTIN(F_ShaderIsCompiled)
{
    Result_Real(result, 0);
    const CShader* shader = ShaderArgument(args, 0);
    // The stored error text doubles as the flag: a shader without one counts as compiled. An
    // illegal handle is reported and leaves the 0 set above.
    if (shader != nullptr) Result_Real(result, shader->error ? 0 : 1);
}

BUILTIN(F_ShadersAreSupported) { Result_Real(result, 1); }

BUILTIN(F_TextureSetStage)
{
    VertexBuilder_Flush();
    const int32_t stage = KTGetInt32(args, 0);
    const int32_t value = KTGetInt32(args, 1);
    const int32_t id = TextureIdOf(value);
    // A resolved id of -1 is accepted only when the script itself passed -1, which clears the
    // stage. Another value that names no texture returns here and leaves the stage's present
    // texture bound.
    if (stage < 0 || stage >= kTextureStages || (id == -1 && value != -1)) return;
    Graphics_SetStageTexture(stage, id == -1 ? nullptr : Texture_GetDeviceTexture(id));
}

template <bool Width> void TexelSize(RValue& result, RValue* args)
{
    // A size of 1 is the answer for a value that names no texture or has no table entry.
    Result_Real(result, 1);
    const int32_t id = TextureIdOf(KTGetInt32(args, 0));
    const TextureEntry* e = id >= 0 ? Texture_GetEntry(id) : nullptr;
    if (e != nullptr) Result_Real(result, Width ? e->texelWidth : e->texelHeight);
}

BUILTIN(F_TextureGetTexelWidth) { TexelSize<true>(result, args); }
BUILTIN(F_TextureGetTexelHeight) { TexelSize<false>(result, args); }

}  // namespace

void Shader_SetPending(CShader* shader)
{
    ShaderCurrentState& s = Shader_Current;
    if (shader == s.pending) return;
    s.pending = shader;
    // Compared with the applied shader, not the previous pending one. With A applied, choosing B
    // sets changed; choosing A again before an apply clears it, and no work is done.
    s.changed = shader != s.current;
}

void Shader_Select(int32_t index)
{
    CShader* shader = nullptr;
    if (index != -1) {
        shader = Shader_Get(index);
        // An unknown index returns before the pending shader is touched, so the shader in use
        // stays selected. Only -1 means "no shader".
        if (shader == nullptr) return Error_ReportRuntime("Illegal shader handle", false);
    }
    Shader_SetPending(shader);
    ApplyPending();
}

void Shader_Reset()
{
    // Flushes even when no shader is set. The flush inside Shader_ApplyCurrent would be reached
    // only if the selection had changed.
    VertexBuilder_Flush();
    Shader_SetPending(nullptr);
    ApplyPending();
}

void Shader_WriteMatrices()
{
    const CShader* shader = Shader_Current.current;
    // Leaves before fetching the matrices when the program has no place for them.
    if (shader == nullptr || shader->uniforms[1] < 0) return;
    DeviceShader* sh = DeviceShader_Get(shader->program);
    if (sh == nullptr) return;
    // Five matrices packed one after another, 80 floats in all, and written in one call. The
    // matrix of slot 2, for example, begins at element 32.
    float matrices[5 * 16];
    for (int32_t slot = 0; slot < 5; ++slot) {
        Matrix44 m;
        Graphics_GetMatrix(slot, m);
        std::copy(&m[0], &m[0] + 16, matrices + 16 * slot);
    }
    WriteBuiltin(sh, shader->uniforms[1], matrices, sizeof matrices);
}

void Shader_ApplyCurrent()
{
    ShaderCurrentState& s = Shader_Current;
    // The flush comes before the switch, so that vertices queued under the old shader are drawn
    // with it.
    VertexBuilder_Flush();
    s.current = s.pending;
    s.changed = false;
    CShader* shader = s.current;
    Shader_State.current = shader != nullptr ? shader->program : -1;
    if (shader == nullptr) {
        s.baseTextureSlot = 0;
        return;
    }
    // The report does not end the apply: the shader stays current, and the uniform writes below
    // are left out only if its program has no device shader.
    if (shader->error) ReportCompileError(*shader);
    // A shader without a base texture sampler has a negative entry here, which becomes slot 0, the
    // same slot as with no shader.
    s.baseTextureSlot = std::max(shader->uniforms[0], 0);
    DeviceShader* sh = DeviceShader_Get(shader->program);
    if (sh == nullptr) return;
    Shader_WriteMatrices();
    // The lights are copied once, at the time of the apply. WriteBuiltin passes over each table
    // that the program has no uniform for.
    LightShaderTables lights;
    Light_GetShaderTables(lights);
    WriteBuiltin(sh, shader->uniforms[2], lights.direction, sizeof lights.direction);
    WriteBuiltin(sh, shader->uniforms[3], lights.posRange, sizeof lights.posRange);
    WriteBuiltin(sh, shader->uniforms[4], lights.colour, sizeof lights.colour);
    WriteBuiltin(sh, shader->uniforms[5], lights.ambient, sizeof lights.ambient);
    WriteBuiltin(sh, shader->uniforms[6], &lights.lighting, sizeof lights.lighting);
}

void Shader_RegisterBuiltins()
{
    FUNCTION_REGISTER("shader_set", F_ShaderSet, 1);
    FUNCTION_REGISTER("shader_get_name", F_ShaderGetName, 1);
    FUNCTION_REGISTER("shader_reset", F_ShaderReset, 1);
    FUNCTION_REGISTER("shader_current", F_ShaderCurrent, 0);
    FUNCTION_REGISTER("shader_get_uniform", F_ShaderGetUniform, 2);
    FUNCTION_REGISTER("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2);
    // Registered for any number of arguments because SetUniform takes its component count from
    // argc.
    FUNCTION_REGISTER_ANY("shader_set_uniform_f", F_ShaderSetUniformF);
    FUNCTION_REGISTER_ANY("shader_set_uniform_i", F_ShaderSetUniformI);
    FUNCTION_REGISTER("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2);
    FUNCTION_REGISTER("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2);
    FUNCTION_REGISTER("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1);
    FUNCTION_REGISTER("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2);
    FUNCTION_REGISTER("shader_is_compiled", F_ShaderIsCompiled, 1);
    FUNCTION_REGISTER("shaders_are_supported", F_ShadersAreSupported, 0);
    FUNCTION_REGISTER("texture_set_stage", F_TextureSetStage, 2);
    FUNCTION_REGISTER("texture_get_texel_width", F_TextureGetTexelWidth, 1);
    FUNCTION_REGISTER("texture_get_texel_height", F_TextureGetTexelHeight, 1);
}
