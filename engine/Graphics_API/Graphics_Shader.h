// The shader table: one CShader record per shader of the game data file's
// SHDR chunk, in the chunk's order (empty slots of the chunk add none). Texts
// and blocks point into the game data image, which outlives the records; the
// attribute-name array is the record's own.
//
// The software device cannot run the compiled program pairs that the game
// data carries, so compiling a record there leaves its compiled program index
// at -1 with the reason as its error text. A device that compiles source (the
// OpenGL device) compiles the record's GLSL ES pair instead (the first two
// program texts).
//
// One shader at a time is current for drawing: the game picks the pending one
// (shader_set, shader_reset); applying it flushes the batch and loads the
// engine's ts_ uniforms (matrices and lights) into it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CShader
{
public:
    CShader(const char* const texts[8], const uint8_t* const blocks[4], const int32_t lengths[4],
            const uint8_t* const extraBlocks[2]);

    int32_t index = -1;
    const char* name = nullptr;
    int32_t type = 1;
    const char* texts[8] = {};  // the seventh and eighth: the vertex and pixel programs
    const uint8_t* blocks[6] = {};
    int32_t blockLengths[4] = {};
    std::optional<std::string> error;  // none when compiling succeeded
    uint8_t errorKind = 0;             // 0 the vertex program was refused, 1 the pixel program
    int32_t attributeCount = 0;
    std::vector<const char*> attributeNames;  // a null entry is an attribute without a name
    int32_t program = -1;                     // compiled program index; -1 when it cannot be used
    int32_t uniforms[7] = {-1, -1, -1, -1, -1, -1, -1};

    // Where the vertex and pixel programs end: the end of the game data image
    // (the record gives no size), so a program is never read past it.
    size_t vertexSize = 0;
    size_t pixelSize = 0;
};

// The names the uniform handles are looked up by, in the order of CShader::uniforms.
extern const char* const kShaderUniformNames[7];

struct ShaderRegistry
{
    int32_t count = 0;
    std::vector<std::unique_ptr<CShader>> shaders;
};
extern ShaderRegistry Shader_Registry;

// Appends a record. attributeOffsets holds attributeCount file offsets of
// names in the image (0: an attribute without a name), already checked.
CShader* Shader_Add(const char* name, int32_t type, const char* const texts[8], const uint8_t* const blocks[4],
                    const int32_t lengths[4], const uint8_t* const extraBlocks[2], int32_t attributeCount,
                    const uint32_t* attributeOffsets, const uint8_t* image);
// Compiles the record's program pair; false (with the error text set when
// there is one) when the shader cannot be used.
bool Shader_Compile(CShader* shader);
// Deletes every record and empties the table.
void Shader_FreeAll();

// The current-shader state.
struct ShaderCurrentState
{
    CShader* pending = nullptr;
    CShader* current = nullptr;
    bool changed = false;
    int32_t baseTextureSlot = 0;
};
extern ShaderCurrentState Shader_Current;

void Shader_SetPending(CShader* shader);
// -1 selects none; an index outside the table reports "Illegal shader handle".
void Shader_Select(int32_t index);
// shader_reset: what is queued is drawn, then no user shader is current.
void Shader_Reset();
void Shader_ApplyCurrent();
// Hands the renderer's five matrices to the current user shader (nothing
// without one); the matrix setters call it, so that a shader chosen before a
// camera or a matrix changed draws with the new ones.
void Shader_WriteMatrices();
// Registers the shader_* built-ins, texture_set_stage and the texel sizes.
void Shader_RegisterBuiltins();

CShader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
int Shader_FindByName(const char* name);
