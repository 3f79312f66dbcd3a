// The vertex batch that all drawing goes through. A drawer asks for room for n
// vertices of a primitive kind, a texture and a vertex format and writes them in
// place; requests that match the open batch (and find no pending GPU state)
// extend it, anything else draws the batch first. Flushed vertices go into a
// ring of device vertex buffers and are drawn with one call. Also the five
// matrix slots the built-in pipelines read and the clear of the bound targets.
#pragma once

#include "Graphics_API/Graphics_Matrix.h"

#include "host/gpu/Gpu.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct DeviceTexture;

// Primitive kinds.
enum : int32_t
{
    PR_POINTLIST = 1,
    PR_LINELIST = 2,
    PR_LINESTRIP = 3,
    PR_TRIANGLELIST = 4,
    PR_TRIANGLESTRIP = 5,
    PR_TRIANGLEFAN = 6,
};

// Built-in vertex formats, named by their stride; game formats have bit 24 set.
enum : int32_t
{
    VF_COLOUR = 16,    // x, y, z, colour
    VF_TEXTURED = 24,  // u, v, colour, x, y, z
    VF_3D = 36,        // x, y, z, nx, ny, nz, colour, u, v
    VF_GAME_BIT = 0x1000000,
};

struct VertexColour
{
    float x, y, z;
    uint32_t colour;
};
struct VertexTextured
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct Vertex3D
{
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexColour) == 16 && sizeof(VertexTextured) == 24 && sizeof(Vertex3D) == 36);

// Matrix slots.
enum : int32_t
{
    kMatrixView = 0,
    kMatrixProjection = 1,
    kMatrixWorld = 2,
    kMatrixWorldView = 3,
    kMatrixWorldViewProjection = 4,
};

constexpr int32_t kMaxBatchVertices = 0x4000;
constexpr uint32_t kRingBufferBytes = 0x90000;
// Ring buffers past which a frame reuses its own after the device finishes.
constexpr size_t kRingMostBuffers = 16;

// One device vertex buffer of the ring, or a frozen buffer of the vertex built-ins.
struct DeviceVertexBuffer
{
    uint32_t flags = 0;  // 2 dynamic
    host::GpuHandle buffer = host::kGpuNone;
    uint32_t generation = 0;
    int32_t format = 0;
    uint32_t stride = 0;
    uint32_t writeOffset = 0;  // bytes
    uint32_t capacity = 0;     // bytes
    uint64_t frame = 0;        // last frame it was written in

    // count vertices of the format; false when the device refuses.
    bool Create(int32_t formatValue, uint32_t vertexCount, uint32_t createFlags);
    // Copies min(bytes, capacity) bytes.
    void Upload(const void* data, uint32_t bytes);
    void Release();
    void Clear() { *this = DeviceVertexBuffer(); }
};

struct VertexBatchStats
{
    int64_t requests = 0;
    int64_t drawCalls = 0;      // in this frame
    int64_t verticesFrame = 0;  // flushed in this frame
    int64_t verticesMost = 0;   // in any frame
    int64_t largestBatch = 0;
    int64_t buffersCreated = 0;
    int64_t clears = 0;
    int64_t totalDrawCalls = 0;  // since start
};

struct VertexBuilderState
{
    int32_t kind = -1;  // -1: no open batch
    DeviceTexture* texture = nullptr;
    int32_t format = 0;
    uint32_t stride = 0;
    bool noAppend = true;
    int32_t count = 0;
    int32_t capacity = 0;  // vertices of the current stride
    std::vector<uint8_t> cpu;
    std::vector<DeviceVertexBuffer> ring;
    int32_t current = -1;  // index in ring
    uint64_t frame = 1;
    VertexBatchStats stats;
    Matrix44 matrices[5];
    bool ready = false;  // built-in pipelines exist
};
extern VertexBuilderState VertexBuilder_State;

void* VertexBuilder_Reserve(int32_t kind, DeviceTexture* texture, int32_t format, int32_t count);
void VertexBuilder_Unreserve(int32_t count);
// Reserves count vertices and copies exactly count x stride bytes from vertices.
bool VertexBuilder_Copy(int32_t kind, DeviceTexture* texture, int32_t format, const void* vertices, int32_t count);
void VertexBuilder_Flush();
int32_t VertexBuilder_GetMaxBatchVertices();
uint32_t VertexBuilder_GetRingBufferBytes();
void VertexBuilder_Draw(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, host::GpuHandle buffer);
void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, DeviceTexture* texture,
                              DeviceVertexBuffer* buffer);
void VertexBuilder_CreateDefaults();
void VertexBuilder_ReleaseAll();
void VertexBuilder_EndFrame();
int32_t VertexBuilder_InitHook();
// The batch drops a texture that is flushed or freed.
void VertexBuilder_ForgetTexture(DeviceTexture* texture);
// The stride of a format value; 1 (with a message) for an unknown game format.
uint32_t VertexBuilder_Stride(int32_t format);

int32_t Graphics_GetFogMode();
// flags: 1 colour, 2 depth and stencil.
void Graphics_Clear(uint32_t colour, float depth, uint32_t unused, uint32_t flags);
void Graphics_GetMatrix(int32_t slot, Matrix44& out);
void Graphics_SetMatrix(int32_t slot, const Matrix44& m);
void Graphics_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
