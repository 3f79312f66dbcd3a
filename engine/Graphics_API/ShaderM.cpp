/*
 * Turns shader programs, given as compiled blobs or as source text, into records listed in
 * Shader_State, and keeps a CPU copy of their constants. The blob route parses both programs,
 * builds the buffer table and then the tables that index it; the source route fills the same
 * tables from what the device's compiler reports. Device objects can be released and made again
 * while the record, its blobs or texts and its shadows stay. Uniform setters work on the shader
 * that Shader_State.current selects and end in DeviceShader_WriteUniform, which marks a buffer
 * dirty for DeviceShader_ApplyConstantBuffers to upload.
 */
#include "Graphics_API/ShaderM.h"

#include "Debug/Console.h"
#include "Graphics_API/Graphics_DisplayM.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

// A shader's index is its position in this list. New shaders go at the end and a destroyed one
// leaves null behind, so indexes held elsewhere keep their meaning.
ShaderState Shader_State;

namespace {

// The position of a name is its usage code, so the order must not change. Shader_UsageCode
// searches only 1 to 12, while Shader_UsageName reaches all 15.
constexpr const char* kUsageNames[] = {"INVALID",     "POSITION",     "COLOR", "NORMAL",  "TEXCOORD",
                                       "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                       "TESSFACTOR",  "POSITIONT",    "FOG",   "DEPTH",   "SAMPLE"};

// Bounds-checked reads of a blob.
struct BlobReader
{
    const uint8_t* data;
    size_t size;
    std::string& error;

    // Puts the word together byte by byte, lowest first, so the blob needs no alignment: 34 00 00
    // 00 in hex gives 52. The 64-bit position keeps at + 4 from wrapping for any 32-bit offset. On
    // failure out is left as it was.
    bool U32(uint64_t at, uint32_t& out)
    {
        if (at + 4 > size) {
            error = "a field lies outside the blob";
            return false;
        }
        out = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
              uint32_t(data[at + 3]) << 24;
        return true;
    }

    bool Name(uint32_t at, std::string& out)
    {
        // Offset 0 falls in the header and stands for no name, which is a success with an empty
        // string.
        if (at == 0) {
            out.clear();
            return true;
        }
        if (at >= size) {
            error = "a name lies outside the blob";
            return false;
        }
        // The search for the closing zero stops at the end of the blob, so an unterminated name is
        // refused rather than read past.
        const void* end = std::memchr(data + at, 0, size - at);
        if (end == nullptr) {
            error = "a name runs past the end of the blob";
            return false;
        }
        out.assign(reinterpret_cast<const char*>(data + at), static_cast<const uint8_t*>(end) - (data + at));
        return true;
    }

    // count records of recordSize bytes at offset; reads word w of record i into out.
    bool Table(uint32_t offset, uint32_t count, uint32_t recordSize)
    {
        if (count == 0) return true;
        // The sum is made in 64 bits so that a huge count cannot wrap it back into range. Three
        // records of 20 bytes at offset 100 need a blob of at least 160 bytes.
        if (offset == 0 || uint64_t(offset) + uint64_t(count) * recordSize > size) {
            error = "a record table lies outside the blob";
            return false;
        }
        return true;
    }
};

DeviceShader* Get(int32_t index)
{
    const ShaderState& s = Shader_State;
    return index >= 0 && size_t(index) < s.shaders.size() ? s.shaders[size_t(index)] : nullptr;
}

// Lists the vertex buffers first and the pixel buffers after them, an order BuildTables relies on.
// Each shadow starts at zero, so running this again drops the values written before.
void BuildBufferTable(DeviceShader* sh)
{
    sh->buffers.clear();
    for (int32_t stage = 0; stage < 2; ++stage) {
        const ShaderBlob& blob = stage == 0 ? sh->vertexBlob : sh->pixelBlob;
        for (const ShaderBlobCBuffer& b : blob.buffers) {
            DeviceShaderBuffer buf;
            buf.slot = b.slot;
            buf.size = b.size;
            buf.stage = stage;
            buf.shadow.assign(b.size, 0);
            sh->buffers.push_back(std::move(buf));
        }
    }
}

// Needs the buffer table already built, since each variable is checked against the shadow it will
// be written to. The result depends only on the blobs, so uniform handles are the same after a
// release and a new creation.
void BuildTables(DeviceShader* sh)
{
    sh->samplers.clear();
    sh->uniforms.clear();
    sh->inputs.clear();
    const int32_t vertexBuffers = int32_t(sh->vertexBlob.buffers.size());
    for (int32_t stage = 0; stage < 2; ++stage) {
        const ShaderBlob& blob = stage == 0 ? sh->vertexBlob : sh->pixelBlob;
        for (const ShaderBlobSampler& s : blob.samplers)
            sh->samplers.push_back(DeviceShaderSampler{s.name, s.slot, stage});
        for (const ShaderBlobVariable& v : blob.variables) {
            if (v.buffer >= blob.buffers.size()) continue;
            // Blob buffer numbers count within one stage, the table runs across both. With 2
            // vertex buffers, buffer 1 of the pixel blob is entry 3.
            const int32_t index = int32_t(v.buffer) + (stage == 1 ? vertexBuffers : 0);
            // A variable that does not fit its buffer could never be written safely.
            if (uint64_t(v.offset) + v.size > sh->buffers[size_t(index)].shadow.size()) continue;
            sh->uniforms.push_back(
                DeviceShaderUniform{v.name, index, v.offset, v.size, v.type, v.columns, v.rows, v.elements});
        }
    }
    for (const ShaderBlobInput& in : sh->vertexBlob.inputs)
        sh->inputs.emplace_back(Shader_UsageCode(in.semantic.c_str()), int32_t(in.index));
}

// Drops the device objects and the tables made with them, but keeps the buffers, so written values
// outlive the device. Until the objects are made again, DeviceShader_FindUniform and
// DeviceShader_FindSampler give -1.
void ReleaseDevice(DeviceShader* sh)
{
    host::IGpuDevice& gpu = host::Gpu_Device();
    if (Display_HasDevice()) {
        if (sh->vertexProgram != 0) gpu.Release(sh->vertexProgram);
        if (sh->pixelProgram != 0) gpu.Release(sh->pixelProgram);
        if (sh->sourceProgram != 0) gpu.Release(sh->sourceProgram);
    }
    sh->vertexProgram = sh->pixelProgram = sh->sourceProgram = 0;
    sh->samplers.clear();
    sh->uniforms.clear();
    sh->inputs.clear();
}

int32_t FindIn(const std::vector<std::string>& names, const char* name)
{
    // A name also matches with an underscore before it, so "tint" finds "tint" or "_tint",
    // whichever comes first in the list.
    const std::string plain = name, under = std::string("_") + name;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == plain || names[i] == under) return int32_t(i);
    }
    return -1;
}

// True means that there is a current shader and the handle is in its table.
// DeviceShader_WriteUniform may still turn the data down, with a message on the console.
bool SetOnCurrent(int32_t handle, const void* data, size_t bytes)
{
    DeviceShader* sh = Get(Shader_State.current);
    if (handle < 0 || sh == nullptr || size_t(handle) >= sh->uniforms.size()) return false;
    DeviceShader_WriteUniform(sh, handle, data, bytes);
    return true;
}

}  // namespace

// The header is 13 words: the kept word, five counts, the bytecode size, five table offsets and
// the bytecode offset. All tables are checked against the blob's size before a record is read.
// Names and bytecode are copied into out, so data may go afterwards; after a failure out may be
// partly filled.
bool ShaderBlob_Parse(const uint8_t* data, size_t size, ShaderBlob& out, std::string& error)
{
    out = ShaderBlob();
    if (data == nullptr || size < 52) {
        error = "the blob is shorter than its header";
        return false;
    }
    BlobReader r{data, size, error};
    uint32_t h[13];
    for (int i = 0; i < 13; ++i)
        r.U32(uint64_t(i) * 4, h[i]);
    out.kept = h[0];
    const uint32_t nBuffers = h[1], nVariables = h[2], nSamplers = h[3], nResources = h[4], nInputs = h[5];
    const uint32_t codeSize = h[6];
    if (!r.Table(h[7], nBuffers, 20) || !r.Table(h[8], nVariables, 32) || !r.Table(h[9], nSamplers, 12) ||
        !r.Table(h[10], nResources, 12) || !r.Table(h[11], nInputs, 20))
        return false;
    if (codeSize > 0 && (h[12] == 0 || uint64_t(h[12]) + codeSize > size)) {
        error = "the bytecode lies outside the blob";
        return false;
    }
    for (uint32_t i = 0; i < nBuffers; ++i) {
        const uint64_t at = h[7] + uint64_t(i) * 20;
        uint32_t name, slot, size32;
        ShaderBlobCBuffer b;
        // Of the five words in a buffer record, the ones at bytes 8 and 12 are passed over.
        if (!r.U32(at, name) || !r.U32(at + 4, slot) || !r.U32(at + 16, size32) || !r.Name(name, b.name)) return false;
        b.slot = slot;
        b.size = size32;
        // Exactly 65536 is still accepted. The limit also bounds the shadow that BuildBufferTable
        // allocates from this size.
        if (b.size > 65536) {
            error = "a constant buffer is larger than 64 KB";
            return false;
        }
        out.buffers.push_back(std::move(b));
    }
    for (uint32_t i = 0; i < nVariables; ++i) {
        const uint64_t at = h[8] + uint64_t(i) * 32;
        // The results of these reads can be ignored because Table has already found all 32 bytes
        // of each record inside the blob.
        uint32_t w[8];
        for (int k = 0; k < 8; ++k)
            r.U32(at + uint64_t(k) * 4, w[k]);
        ShaderBlobVariable v;
        if (!r.Name(w[0], v.name)) return false;
        v.buffer = w[1];
        v.offset = w[2];
        v.size = w[3];
        v.type = w[4];
        v.columns = w[5];
        v.rows = w[6];
        v.elements = w[7];
        out.variables.push_back(std::move(v));
    }
    for (uint32_t i = 0; i < nSamplers; ++i) {
        const uint64_t at = h[9] + uint64_t(i) * 12;
        uint32_t name = 0, slot = 0;
        ShaderBlobSampler s;
        if (!r.U32(at, name) || !r.U32(at + 4, slot) || !r.Name(name, s.name)) return false;
        s.slot = slot;
        out.samplers.push_back(std::move(s));
    }
    for (uint32_t i = 0; i < nResources; ++i) {
        uint32_t name = 0;
        std::string text;
        if (!r.U32(h[10] + uint64_t(i) * 12, name) || !r.Name(name, text)) return false;
        out.resources.push_back(std::move(text));
    }
    for (uint32_t i = 0; i < nInputs; ++i) {
        const uint64_t at = h[11] + uint64_t(i) * 20;
        uint32_t name = 0, index = 0;
        ShaderBlobInput in;
        if (!r.U32(at, name) || !r.U32(at + 4, index) || !r.Name(name, in.semantic)) return false;
        in.index = index;
        out.inputs.push_back(std::move(in));
    }
    if (codeSize > 0) out.bytecode.assign(data + h[12], data + h[12] + codeSize);
    return true;
}

// A null or unknown name counts as TEXCOORD. DEPTH and SAMPLE lie outside the searched codes and
// so give 4 too.
int32_t Shader_UsageCode(const char* semantic)
{
    if (semantic == nullptr) return 4;
    for (int32_t code = 1; code <= 12; ++code) {
        if (strcasecmp(semantic, kUsageNames[code]) == 0) return code;
    }
    return 4;
}

const char* Shader_UsageName(int32_t code) { return code >= 0 && code <= 14 ? kUsageNames[code] : "INVALID"; }

int32_t DeviceShader_Create(const uint8_t* vertexBlob, size_t vertexSize, const uint8_t* pixelBlob, size_t pixelSize,
                            int32_t flag)
{
    DeviceShader* sh = new DeviceShader();
    sh->flag = flag;
    std::string error;
    if (!ShaderBlob_Parse(vertexBlob, vertexSize, sh->vertexBlob, error)) {
        g_pDebugConsole->Output("Vertex shader blob is damaged: %s\n", error.c_str());
        delete sh;
        return -1;
    }
    if (!ShaderBlob_Parse(pixelBlob, pixelSize, sh->pixelBlob, error)) {
        g_pDebugConsole->Output("Pixel shader blob is damaged: %s\n", error.c_str());
        delete sh;
        return -2;
    }
    // Must come before the device objects are made, as BuildTables then looks up each variable's
    // shadow in this table.
    BuildBufferTable(sh);
    const int32_t result = DeviceShader_CreateDeviceObjects(sh);
    if (result < 0) {
        // The shader is not listed yet, so this only releases what was made and deletes the
        // record.
        DeviceShader_Destroy(sh);
        return result;
    }
    Shader_State.shaders.push_back(sh);
    return int32_t(Shader_State.shaders.size() - 1);
}

// Starts both stages afresh from the parsed blobs, with every shadow back at zero.
// DeviceShader_CreateDeviceObjects leaves the shadows alone instead, to keep their values.
void DeviceShader_BuildTables(DeviceShader* sh)
{
    if (sh == nullptr) return;
    BuildBufferTable(sh);
    BuildTables(sh);
}

int32_t DeviceShader_AttributeElement(const char* name)
{
    if (name == nullptr) return -1;
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The tests look for a part of the name and the first hit wins, so "in_TextureCoord" gives 2
    // and a name holding both "position" and "normal" gives 0.
    if (lower.find("position") != std::string::npos) return 0;
    if (lower.find("colour") != std::string::npos || lower.find("color") != std::string::npos) return 1;
    if (lower.find("texturecoord") != std::string::npos || lower.find("texcoord") != std::string::npos) return 2;
    if (lower.find("normal") != std::string::npos) return 3;
    return -1;
}

int32_t DeviceShader_CreateFromSource(const char* vertex, const char* pixel, const std::vector<const char*>& attributes,
                                      int32_t type)
{
    if (vertex == nullptr || pixel == nullptr) return vertex == nullptr ? -1 : -2;
    DeviceShader* sh = new DeviceShader();
    sh->fromSource = true;
    sh->type = type;
    // The texts are kept in the record so that the program can be compiled again on a new device
    // without the caller.
    sh->vertexSource = vertex;
    sh->pixelSource = pixel;
    for (const char* name : attributes)
        if (name != nullptr) sh->attributes.emplace_back(name, DeviceShader_AttributeElement(name));
    const int32_t result = DeviceShader_CreateDeviceObjects(sh);
    if (result < 0) {
        DeviceShader_Destroy(sh);
        return result;
    }
    Shader_State.shaders.push_back(sh);
    return int32_t(Shader_State.shaders.size() - 1);
}

DeviceShader* DeviceShader_Get(int32_t index) { return Get(index); }

namespace {

int32_t CreateFromSourceObjects(DeviceShader* sh)
{
    host::IGpuDevice& gpu = host::Gpu_Device();
    // A device without a compiler gives the same -1 as a vertex program that does not compile, but
    // prints nothing.
    if (!gpu.CompilesSourcePrograms()) return -1;
    host::GpuSourceProgram source;
    source.vertex = sh->vertexSource.c_str();
    source.pixel = sh->pixelSource.c_str();
    source.attributes = sh->attributes;
    // Matrices of a GLSL ES shader are written transposed (see DeviceShader_WriteUniform).
    source.transposedMatrices = sh->type == 1;
    host::GpuProgramInfo info;
    sh->sourceProgram = gpu.CreateSourceProgram(source, info);
    if (sh->sourceProgram == host::kGpuNone) {
        g_pDebugConsole->Output("%s shader does not compile:\n%s\n", info.failedStage == 0 ? "Vertex" : "Pixel",
                                info.log.c_str());
        return info.failedStage == 0 ? -1 : -2;
    }
    // One block holds every uniform; values written before a device loss are kept.
    if (sh->buffers.size() != 1 || sh->buffers[0].size != info.constantBytes) {
        // Reached on the first creation or when the block's size has changed; old values would not
        // fit the new layout, so the shadow starts at zero.
        sh->buffers.clear();
        DeviceShaderBuffer b;
        b.size = info.constantBytes;
        b.shadow.assign(info.constantBytes, 0);
        sh->buffers.push_back(std::move(b));
    }
    // A new program has none of the values yet, so even a kept shadow has to be uploaded again.
    sh->buffers[0].dirty = true;
    sh->uniforms.clear();
    for (const host::GpuProgramUniform& u : info.uniforms)
        sh->uniforms.push_back(DeviceShaderUniform{u.name, 0, u.offset, u.size, u.type, u.columns, u.rows, u.elements});
    sh->samplers.clear();
    for (const host::GpuProgramSampler& s : info.samplers)
        sh->samplers.push_back(DeviceShaderSampler{s.name, s.slot, 1});
    sh->inputs.clear();
    for (const auto& [name, element] : sh->attributes) {
        // Turns a vertex element into a usage code: position 0 to 1, colour 1 to 2, texture
        // coordinates 2 to 4, normal 3 to 3. Attributes that feed no element are left out.
        static const int32_t kUsage[4] = {1, 2, 4, 3};
        if (element >= 0) sh->inputs.emplace_back(kUsage[element], 0);
    }
    return 0;
}

}  // namespace

// Serves both the first creation and the one after a device loss. It overwrites the handles
// without releasing them, so objects from before must have gone through ReleaseDevice first.
int32_t DeviceShader_CreateDeviceObjects(DeviceShader* sh)
{
    if (sh == nullptr || !Display_HasDevice()) return -1;
    if (sh->fromSource) return CreateFromSourceObjects(sh);
    host::IGpuDevice& gpu = host::Gpu_Device();
    sh->vertexProgram = gpu.CreateShader(sh->vertexBlob.bytecode.data(), sh->vertexBlob.bytecode.size());
    if (sh->vertexProgram == host::kGpuNone) return -1;
    sh->pixelProgram = gpu.CreateShader(sh->pixelBlob.bytecode.data(), sh->pixelBlob.bytecode.size());
    if (sh->pixelProgram == host::kGpuNone) {
        // The vertex program was already made and would otherwise stay on the device with no pair.
        ReleaseDevice(sh);
        return -2;
    }
    for (DeviceShaderBuffer& b : sh->buffers)
        b.dirty = true;
    BuildTables(sh);
    return 0;
}

void DeviceShader_RecreateAll()
{
    for (DeviceShader* sh : Shader_State.shaders) {
        // A shader that fails here keeps its record and index but ends with no handles and empty
        // tables, so lookups in it find nothing.
        if (DeviceShader_CreateDeviceObjects(sh) < 0) ReleaseDevice(sh);
    }
}

void DeviceShader_ReleaseAll()
{
    for (DeviceShader* sh : Shader_State.shaders)
        ReleaseDevice(sh);
}

void DeviceShader_Destroy(DeviceShader* sh)
{
    if (sh == nullptr) return;
    ReleaseDevice(sh);
    auto& list = Shader_State.shaders;
    const auto it = std::find(list.begin(), list.end(), sh);
    // The slot is emptied rather than erased, because erasing would shift the indexes of all later
    // shaders. If this one was current, Get now gives null and the setters return false.
    if (it != list.end()) *it = nullptr;
    delete sh;
}

void DeviceShader_DestroyAll()
{
    std::vector<DeviceShader*> list;
    list.swap(Shader_State.shaders);
    for (DeviceShader* sh : list) {
        if (sh == nullptr) continue;
        ReleaseDevice(sh);
        delete sh;
    }
    Shader_State = ShaderState();
}

int32_t DeviceShader_FindUniform(int32_t shader, const char* name)
{
    const DeviceShader* sh = Get(shader);
    if (sh == nullptr || name == nullptr) return -1;
    std::vector<std::string> names;
    for (const DeviceShaderUniform& u : sh->uniforms)
        names.push_back(u.name);
    return FindIn(names, name);
}

// Gives the texture slot, not a position in the sampler table. The name matches as it is or behind
// "sampler__"; the underscore form used for uniforms is not tried.
int32_t DeviceShader_FindSampler(int32_t shader, const char* name)
{
    const DeviceShader* sh = Get(shader);
    if (sh == nullptr || name == nullptr) return -1;
    const std::string plain = name, prefixed = std::string("sampler__") + name;
    for (const DeviceShaderSampler& s : sh->samplers) {
        if (s.name == plain || s.name == prefixed) return int32_t(s.slot);
    }
    return -1;
}

bool DeviceShader_SetUniformF(int32_t handle, int32_t count, const float values[4])
{
    count = std::clamp(count, 0, 4);
    return SetOnCurrent(handle, values, size_t(count) * 4);
}

// The values arrive as floats and are cut toward zero, so 2.9 is stored as the integer 2. At most
// four are taken.
bool DeviceShader_SetUniformI(int32_t handle, int32_t count, const float values[4])
{
    count = std::clamp(count, 0, 4);
    int32_t ints[4] = {};
    for (int32_t i = 0; i < count; ++i)
        ints[i] = int32_t(values[i]);
    return SetOnCurrent(handle, ints, size_t(count) * 4);
}

// The count is in floats and is not limited here, so the caller's array must hold that many. What
// exceeds the uniform is cut off or refused by DeviceShader_WriteUniform.
bool DeviceShader_SetUniformFArray(int32_t handle, int32_t count, const float* values)
{
    if (values == nullptr || count < 0) return false;
    return SetOnCurrent(handle, values, size_t(count) * 4);
}

bool DeviceShader_SetUniformIArray(int32_t handle, int32_t count, const float* values)
{
    if (values == nullptr || count < 0) return false;
    std::vector<int32_t> ints(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        ints[size_t(i)] = int32_t(values[i]);
    return SetOnCurrent(handle, ints.data(), size_t(count) * 4);
}

bool DeviceShader_SetUniformMatrices(int32_t handle, int32_t count, const float* matrices)
{
    if (matrices == nullptr || count < 0) return false;
    return SetOnCurrent(handle, matrices, size_t(count) * 64);
}

// Copies into the shadow in one of three ways: vector arrays spread over registers, 4 x 4 matrices
// of a type 1 shader transposed, everything else byte for byte. Nothing reaches the device here.
void DeviceShader_WriteUniform(DeviceShader* sh, int32_t handle, const void* data, size_t n)
{
    if (sh == nullptr || handle < 0 || size_t(handle) >= sh->uniforms.size() || data == nullptr) return;
    const DeviceShaderUniform& u = sh->uniforms[size_t(handle)];
    DeviceShaderBuffer& buf = sh->buffers[size_t(u.buffer)];
    uint8_t* place = buf.shadow.data() + u.offset;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // Each element of a vector array takes a 16-byte register.
        const size_t len = size_t(u.columns) * 4;
        const size_t count = len == 0 ? 0 : n / len;
        if (count == 0) {
            g_pOutputConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element must end inside the uniform: (count - 1) x 16 + len may not exceed its
        // size, written with the 16 moved across to avoid a negative number. Four 3-float elements
        // in 60 bytes pass, as 76 is not below 76; five need 92 and are refused.
        if (uint64_t(u.size) + 16 < count * 16 + len) {
            g_pOutputConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (size_t i = 0; i < count; ++i)
            std::memcpy(place + 16 * i, src + len * i, len);
        // Bytes short of a whole element go to the start of the next register if they fit. For
        // 3-float elements, 20 bytes give one element and 8 bytes at offset 16.
        const size_t rest = n - count * len;
        if (rest > 0 && 16 * count + rest <= u.size) std::memcpy(place + 16 * count, src + count * len, rest);
    } else if (sh->type == 1 && u.columns == 4 && u.rows == 4 && u.type == 5) {
        // Only whole matrices are written, and no more than the uniform holds; surplus data is
        // dropped silently.
        const size_t matrices = std::min<size_t>(n / 64, u.size / 64);
        for (size_t m = 0; m < matrices; ++m) {
            float in[16], out[16];
            std::memcpy(in, src + 64 * m, 64);
            // Rows become columns, so the float at position 1 goes to position 4. The copy through
            // in and out also spares the source any alignment.
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c)
                    out[4 * c + r] = in[4 * r + c];
            }
            std::memcpy(place + 64 * m, out, 64);
        }
    } else {
        std::memcpy(place, src, std::min<size_t>(n, u.size));
    }
    // The early returns above skip this, so refused data cause no upload.
    buf.dirty = true;
}

// Only a program made from source has a device block; compiled program pairs never run here.
void DeviceShader_ApplyConstantBuffers(DeviceShader* sh)
{
    if (sh == nullptr) return;
    if (sh->sourceProgram != 0 && Display_HasDevice()) {
        // The whole shadow is sent, however small the change was, and clean buffers are passed
        // over.
        for (DeviceShaderBuffer& b : sh->buffers) {
            if (b.dirty) host::Gpu_Device().SetProgramConstants(sh->sourceProgram, b.shadow.data(), b.shadow.size());
            b.dirty = false;
        }
        return;
    }
    for (DeviceShaderBuffer& b : sh->buffers)
        b.dirty = false;
}
