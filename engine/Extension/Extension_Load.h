// The EXTN chunk, kept until the extension module reads its records.
#pragma once

#include "Runner/Runner_Reader.h"

extern KeptChunk g_ExtensionChunk;

bool Extension_LoadChunk(ChunkReader& chunk);
