// The SHDR chunk, kept until the renderer reads it.
#include "Graphics_API/Graphics_API_Load.h"

KeptChunk g_ShaderChunk;

bool Shader_LoadAll(ChunkReader& chunk) { return KeepAssetChunk(chunk, g_ShaderChunk); }
