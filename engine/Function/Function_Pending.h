// Built-in family services used before those families exist; each family
// replaces these definitions when it lands.
#pragma once

class CInstance;
struct RValue;

// Destroys the instances that id selects (instance id or object index),
// performing their destroy and clean-up events when asked.
void Instance_DestroyMatching(CInstance* self, CInstance* other, int id, bool performEvents);

#include <cstdint>

struct GC_ObjectList;

// Appends every object held by a ds_map, ds_list, stack, queue, grid or priority queue.
void DS_GCCollectRoots(GC_ObjectList* list);
// Marks every object held by the data structures.
void DS_GCMark(uint32_t* bitmap, int bitCount);
// Shutdown: destroys every data structure.
void DS_DestroyAll();

// Adds the operating-system constants (after the other built-in constants).
void OS_RegisterConstants(bool newModel);

// game_end: with an argument its integer value becomes the exit code; runs the
// game-end code and asks for the game's end.
void Run_EndGameWithCode(int argc, RValue* args);
