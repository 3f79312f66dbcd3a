// Renderer services other modules call before their own modules exist: the
// game's vertex formats (replaced by the vertex formats).
#pragma once

#include <cstdint>

// The byte size of a vertex format made by the game, -1 when there is none.
int32_t VertexFormat_Stride(int32_t id);
