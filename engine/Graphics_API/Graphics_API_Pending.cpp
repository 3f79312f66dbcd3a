#include "Graphics_API/Graphics_API_Pending.h"

// No shader table yet: no name is known.
int Shader_FindByName(const char*) { return -1; }
// No vertex formats of the game yet.
int32_t VertexFormat_Stride(int32_t) { return -1; }
