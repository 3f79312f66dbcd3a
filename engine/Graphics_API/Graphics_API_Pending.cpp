#include "Graphics_API/Graphics_API_Pending.h"

// No vertex formats of the game yet.
int32_t VertexFormat_Stride(int32_t) { return -1; }
