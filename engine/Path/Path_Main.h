// The path table: the paths of the game data (PATH chunk) and those made while
// the game runs. The slot index is the path's asset index; a deleted path
// leaves its slot empty and indexes are never reused by Path_Add.
#pragma once

#include <cstdint>

class ChunkReader;
class CPath;

// Empties the table before a load and at shutdown.
void Path_Init();
// Reads the PATH chunk; false (with the reader's message) when it is damaged.
bool Path_LoadChunk(ChunkReader& chunk);
int Path_Add();
// -1 for an index outside the table or an empty slot.
int Path_Duplicate(int index);
bool Path_Assign(int target, int source);
bool Path_Delete(int index);
// Null outside the table or for an empty slot.
CPath* Path_Get(int index);
bool Path_Exists(int index);
// "<undefined>" when the path does not exist.
const char* Path_GetName(int index);
// The index of the first path with exactly that name, or -1.
int Path_FindByName(const char* name);
int Path_Count();
int Path_CountUsed();
void Path_FreeAll();
