// The PATH chunk, kept until the path module reads its records.
#pragma once

#include "Runner/Runner_Reader.h"

extern KeptChunk g_PathChunk;

// Empties the path table before a load and at shutdown.
void Path_Init();
bool Path_LoadChunk(ChunkReader& chunk);
