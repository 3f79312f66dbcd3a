// Game shader programs: a pair of compiled program blobs from the game data
// (vertex and pixel), each with a reflection of its constant buffers,
// variables, samplers and input semantics. A parsed pair becomes a device
// shader with one CPU shadow per constant buffer, a uniform table and a sampler
// table; uniform writes touch only the shadows, which are uploaded when dirty.
//
// A device that compiles source programs (the OpenGL device) takes the GLSL ES
// texts of a shader instead: its compiler reports the uniforms and samplers, laid
// out in one constant block that stands for the buffer table. The software
// device runs no programs: creating them always fails, so every game shader
// takes the "not compatible" road there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ShaderBlobCBuffer
{
    std::string name;
    uint32_t slot = 0, size = 0;
};
struct ShaderBlobVariable
{
    std::string name;
    uint32_t buffer = 0, offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
};
struct ShaderBlobSampler
{
    std::string name;
    uint32_t slot = 0;
};
struct ShaderBlobInput
{
    std::string semantic;
    uint32_t index = 0;
};

// A parsed program blob.
struct ShaderBlob
{
    uint32_t kept = 0;  // the first word, not interpreted
    std::vector<ShaderBlobCBuffer> buffers;
    std::vector<ShaderBlobVariable> variables;
    std::vector<ShaderBlobSampler> samplers;
    std::vector<std::string> resources;
    std::vector<ShaderBlobInput> inputs;
    std::vector<uint8_t> bytecode;
};

// Parses a blob; false (with the reason) when any count, offset or name lies outside it.
bool ShaderBlob_Parse(const uint8_t* data, size_t size, ShaderBlob& out, std::string& error);
// Usage code of a semantic name (case ignored): 1 POSITION ... 12 FOG; other names 4.
int32_t Shader_UsageCode(const char* semantic);
// The semantic name of a usage code: 0 "INVALID", 1..12, 13 "DEPTH", 14 "SAMPLE".
const char* Shader_UsageName(int32_t code);

struct DeviceShaderBuffer
{
    uint32_t slot = 0, size = 0;
    int32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> shadow;
    bool dirty = true;
};
struct DeviceShaderUniform
{
    std::string name;
    int32_t buffer = 0;  // index in the combined buffer table
    uint32_t offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
};
struct DeviceShaderSampler
{
    std::string name;
    uint32_t slot = 0;
    int32_t stage = 0;
};

struct DeviceShader
{
    uint32_t vertexProgram = 0, pixelProgram = 0;  // device objects
    ShaderBlob vertexBlob, pixelBlob;
    int32_t flag = 0;  // kept with the shader
    int32_t type = 0;  // the asset's shader type: 1 transposes matrices
    std::vector<DeviceShaderBuffer> buffers;
    std::vector<DeviceShaderSampler> samplers;
    std::vector<DeviceShaderUniform> uniforms;
    std::vector<std::pair<int32_t, int32_t>> inputs;  // usage code, semantic index
    // A shader made from source: its texts, attributes and device program.
    bool fromSource = false;
    std::string vertexSource, pixelSource;
    std::vector<std::pair<std::string, int32_t>> attributes;  // name, vertex element (-1 none)
    uint32_t sourceProgram = 0;
};

struct ShaderState
{
    std::vector<DeviceShader*> shaders;
    int32_t current = -1;  // the device shader of the current shader asset, -1 for none
};
extern ShaderState Shader_State;

// Index >= 0, or -1 when the vertex program cannot be made, -2 for the pixel program.
int32_t DeviceShader_Create(const uint8_t* vertexBlob, size_t vertexSize, const uint8_t* pixelBlob, size_t pixelSize,
                            int32_t flag);
// From GLSL ES source on a device that compiles it: index >= 0, or -1 when the
// vertex program does not compile, -2 when the pixel program (or the pair) does not.
int32_t DeviceShader_CreateFromSource(const char* vertex, const char* pixel, const std::vector<const char*>& attributes,
                                      int32_t type);
// The vertex element an attribute name feeds: 0 position, 1 colour, 2 texture
// coordinates, 3 normal, -1 none.
int32_t DeviceShader_AttributeElement(const char* name);
int32_t DeviceShader_CreateDeviceObjects(DeviceShader* shader);
// The constant-buffer table with its shadows, and the sampler, uniform and input tables.
void DeviceShader_BuildTables(DeviceShader* shader);
void DeviceShader_RecreateAll();
void DeviceShader_ReleaseAll();
void DeviceShader_Destroy(DeviceShader* shader);
// Destroys every listed shader and empties the list (the shader table is emptied).
void DeviceShader_DestroyAll();
// Handles are indexes in the uniform table; -1 when not found.
int32_t DeviceShader_FindUniform(int32_t shader, const char* name);
int32_t DeviceShader_FindSampler(int32_t shader, const char* name);
bool DeviceShader_SetUniformF(int32_t handle, int32_t count, const float values[4]);
bool DeviceShader_SetUniformI(int32_t handle, int32_t count, const float values[4]);
bool DeviceShader_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool DeviceShader_SetUniformIArray(int32_t handle, int32_t count, const float* values);
bool DeviceShader_SetUniformMatrices(int32_t handle, int32_t count, const float* matrices);
void DeviceShader_WriteUniform(DeviceShader* shader, int32_t handle, const void* data, size_t bytes);
void DeviceShader_ApplyConstantBuffers(DeviceShader* shader);
// The device shader of an index, null when none.
DeviceShader* DeviceShader_Get(int32_t index);
