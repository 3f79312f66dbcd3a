// The SHDR chunk, kept until the renderer reads it.
#pragma once

#include "Runner/Runner_Reader.h"

extern KeptChunk g_ShaderChunk;

bool Shader_LoadAll(ChunkReader& chunk);
