// The vertex layouts game code describes: begun, given elements in order and
// ended, each gets an id with bit 24 set, which tells it from the built-in
// formats of the vertex batch. Vertex buffers, the batch and the device
// layouts look formats up by that id.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>
#include <vector>

// Element types.
enum : int32_t
{
    VFT_FLOAT1 = 1,
    VFT_FLOAT2 = 2,
    VFT_FLOAT3 = 3,
    VFT_FLOAT4 = 4,
    VFT_COLOUR = 5,
    VFT_UBYTE4 = 6,
};

// Usages.
enum : int32_t
{
    VFU_POSITION = 1,
    VFU_COLOUR = 2,
    VFU_NORMAL = 3,
    VFU_TEXCOORD = 4,
};

struct VertexFormatElement
{
    int32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;
};

// One entry of the device input list: the usage and how many earlier elements share it.
struct VertexInputElement
{
    int32_t usage = 0;
    int32_t semanticIndex = 0;
    int32_t type = 0;
    int32_t offset = 0;
};

struct CVertexFormat
{
    int32_t id = 0;
    std::vector<VertexFormatElement> elements;
    std::vector<VertexInputElement> inputElements;
    uint32_t elementMask = 0;
    uint32_t byteSize = 0;
    uint32_t usageMask = 0;

    void AddElement(int32_t type, int32_t usage, uint32_t bit);
    int32_t ElementCount() const { return int32_t(elements.size()); }
};

// Bytes of an element type; 0 for an unknown one.
uint32_t VertexFormat_TypeSize(int32_t type);
CVertexFormat* VertexFormat_Find(int32_t id);
// The byte size of a vertex format made by the game, -1 when there is none.
int32_t VertexFormat_Stride(int32_t id);
void VertexFormat_BuildInputElements(CVertexFormat& format);
void VertexFormat_FreeInputElements(CVertexFormat& format);
// Where the built-in pipelines find position, colour, texture coordinates and
// normal in a game format's vertex (the first element of each usage whose type
// they can read); false for an unknown id.
bool VertexFormat_Layout(int32_t id, host::GpuVertexLayout& layout);
// Game end and restart: every format goes; ids are never reused.
void VertexFormat_DeleteAll();
void VertexFormat_RegisterBuiltins();
