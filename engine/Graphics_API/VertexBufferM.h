// The meshes game code builds: a vertex buffer is begun with a game vertex
// format, written element by element, ended and submitted with a primitive
// kind and a texture. An unfrozen buffer is copied into the vertex batch on
// every submit; a frozen one lives in a device buffer and is drawn directly.
#pragma once

#include "Graphics_API/VertexBuilderM.h"

#include <cstdint>
#include <vector>

struct CVertexFormat;

struct CVertexBuffer
{
    std::vector<uint8_t> data;  // emptied once frozen
    uint32_t capacity = 0;      // bytes
    int32_t vertexStart = 0;
    int32_t writeOffset = 0;  // bytes: the start of the vertex being built
    int32_t elementIndex = 0;
    int32_t elementCount = 0;
    uint32_t writtenMask = 0;  // element bits of the vertex being built
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t buildingFormat = -1;  // between begin and end
    int32_t format = -1;          // of the finished contents
    CVertexFormat* buildingRecord = nullptr;
    DeviceVertexBuffer device;

    // Makes room for one more vertex of the building format.
    void EnsureRoom();
    // Uploads the written vertices to a device buffer and drops the CPU copy;
    // false when the device refuses.
    bool Freeze();
    void Destroy();
};

int32_t VertexBuffer_Create(uint32_t capacity);
// Null for an id outside the table or a free slot.
CVertexBuffer* VertexBuffer_Get(int32_t id);
void VertexBuffer_Begin(int32_t id, int32_t format);
void VertexBuffer_End(int32_t id);
// Device loss and shutdown: frozen buffers get a new device buffer at their next submit.
void VertexBuffer_ReleaseAllDevice();
// Game end and restart.
void VertexBuffer_DeleteAll();
void VertexBuffer_RegisterBuiltins();
// Release mode swaps the element writers for ones that skip the format checks;
// submit and freeze keep their checks in both modes.
void VertexBuffer_SelectWriters(bool checked);
