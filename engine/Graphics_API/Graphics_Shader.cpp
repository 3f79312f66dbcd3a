/*
 * Keeps the table of shader records and turns each record's program pair into a device program
 * with its uniform handles. A record is first added, then compiled in a separate step, and
 * afterwards found by index or name. The registry owns the records, while the current-shader state
 * only points at them, so both are emptied together.
 */
#include "Graphics_API/Graphics_Shader.h"

#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/ShaderM.h"

#include "host/gpu/Gpu.h"

#include <cstring>

ShaderRegistry Shader_Registry;
ShaderCurrentState Shader_Current;

// The order is fixed: entry i fills CShader::uniforms[i], and entry 0 is looked up as a sampler,
// the others as plain uniforms.
const char* const kShaderUniformNames[7] = {
    "ts_BaseTexture",   "ts_Matrices",      "ts_Lights_Direction", "ts_Lights_PosRange",
    "ts_Lights_Colour", "ts_AmbientColour", "ts_LightingEnabled",
};

// Copies pointers, not contents, so the texts and blocks must outlive the record. The two extra
// blocks follow the first four, in slots 4 and 5.
CShader::CShader(const char* const programTexts[8], const uint8_t* const firstBlocks[4], const int32_t lengths[4],
                 const uint8_t* const extraBlocks[2])
{
    for (int i = 0; i < 8; ++i)
        texts[i] = programTexts[i];
    for (int i = 0; i < 4; ++i) {
        blocks[i] = firstBlocks[i];
        blockLengths[i] = lengths[i];
    }
    blocks[4] = extraBlocks[0];
    blocks[5] = extraBlocks[1];
}

CShader* Shader_Add(const char* name, int32_t type, const char* const texts[8], const uint8_t* const blocks[4],
                    const int32_t lengths[4], const uint8_t* const extraBlocks[2], int32_t attributeCount,
                    const uint32_t* attributeOffsets, const uint8_t* image)
{
    ShaderRegistry& r = Shader_Registry;
    // Each record is allocated separately, so the pointer returned stays valid when the vector
    // grows.
    r.shaders.push_back(std::make_unique<CShader>(texts, blocks, lengths, extraBlocks));
    CShader* shader = r.shaders.back().get();
    shader->attributeCount = attributeCount > 0 ? attributeCount : 0;
    shader->attributeNames.assign(size_t(shader->attributeCount), nullptr);
    for (int32_t i = 0; i < shader->attributeCount; ++i) {
        const uint32_t offset = attributeOffsets[i];
        if (offset != 0) shader->attributeNames[size_t(i)] = reinterpret_cast<const char*>(image + offset);
    }
    // count still holds the old size here, which is the new record's position: the first gets
    // index 0 and count becomes 1.
    shader->index = r.count;
    r.count = int32_t(r.shaders.size());
    shader->name = name;
    shader->type = type;
    return shader;
}

namespace {

void KeepProgram(CShader* shader, int32_t program)
{
    shader->program = program;
    shader->uniforms[0] = DeviceShader_FindSampler(program, kShaderUniformNames[0]);
    for (int i = 1; i < 7; ++i)
        shader->uniforms[i] = DeviceShader_FindUniform(program, kShaderUniformNames[i]);
}

void RefuseProgram(CShader* shader, int32_t result)
{
    shader->program = -1;
    // Only -1 stands for the vertex program; any other negative result counts as the pixel
    // program.
    shader->errorKind = result == -1 ? 0 : 1;
    shader->error =
        result == -1 ? "Vertex shader not compatible with this device" : "Pixel shader not compatible with this device";
}

}  // namespace

bool Shader_Compile(CShader* shader)
{
    if (shader == nullptr) return false;
    // When the device takes source and both texts exist, the result is final: a failure does not
    // fall back to the compiled pair below.
    if (Display_HasDevice() && host::Gpu_Device().CompilesSourcePrograms() && shader->texts[0] != nullptr &&
        shader->texts[1] != nullptr) {
        const int32_t program =
            DeviceShader_CreateFromSource(shader->texts[0], shader->texts[1], shader->attributeNames, shader->type);
        if (program < 0) {
            RefuseProgram(shader, program);
            return false;
        }
        KeepProgram(shader, program);
        return true;
    }
    const char* vertex = shader->texts[6];
    const char* pixel = shader->texts[7];
    if (vertex != nullptr && pixel != nullptr) {
        // The two sizes start at 0 and Shader_Add does not set them, so they must be filled in
        // before this call.
        const int32_t program = DeviceShader_Create(reinterpret_cast<const uint8_t*>(vertex), shader->vertexSize,
                                                    reinterpret_cast<const uint8_t*>(pixel), shader->pixelSize, 0);
        if (program < 0) {
            RefuseProgram(shader, program);
            return false;
        }
        KeepProgram(shader, program);
        return true;
    }
    // One program alone is the compiler's error text for the other.
    if (vertex != nullptr) {
        shader->error = vertex;
        shader->errorKind = 0;
    } else if (pixel != nullptr) {
        shader->error = pixel;
        shader->errorKind = 1;
    }
    // With neither program present, the record is left without a new error text.
    return false;
}

void Shader_FreeAll()
{
    Shader_Registry = ShaderRegistry();
    // The pending and current pointers would otherwise refer to deleted records.
    Shader_Current = ShaderCurrentState();
    DeviceShader_DestroyAll();
}

CShader* Shader_Get(int32_t index)
{
    const ShaderRegistry& r = Shader_Registry;
    if (index < 0 || index >= r.count) return nullptr;
    return r.shaders[size_t(index)].get();
}

bool Shader_Exists(int32_t index) { return Shader_Get(index) != nullptr; }

int Shader_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    // The comparison is case-sensitive and the first match wins when names repeat; records without
    // a name are skipped, as strcmp needs two strings.
    for (const auto& shader : Shader_Registry.shaders)
        if (shader != nullptr && shader->name != nullptr && std::strcmp(shader->name, name) == 0) return shader->index;
    return -1;
}
