// The SHDR chunk's loader: empties the shader table, then reads each record
// into it and compiles it. A damaged record fails the chunk.
#pragma once

#include "Runner/Runner_Reader.h"

bool Shader_LoadAll(ChunkReader& chunk);
