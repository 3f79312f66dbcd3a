// The PATH chunk, kept until the path module reads its records.
#include "Path/Path_Load.h"

KeptChunk g_PathChunk;

void Path_Init() { g_PathChunk = KeptChunk(); }

bool Path_LoadChunk(ChunkReader& chunk) { return KeepAssetChunk(chunk, g_PathChunk); }
