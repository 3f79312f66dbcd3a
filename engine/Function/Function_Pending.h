// Instance built-in services used before the instance built-ins exist; the
// built-in family replaces these definitions when it lands.
#pragma once

class CInstance;

// Destroys the instances that id selects (instance id or object index),
// performing their destroy and clean-up events when asked.
void Instance_DestroyMatching(CInstance* self, CInstance* other, int id, bool performEvents);

#include <cstdint>

struct GC_ObjectList;

// Appends every object held by a ds_map, ds_list, stack, queue, grid or priority queue.
void DS_GCCollectRoots(GC_ObjectList* list);
// Marks every object held by the data structures.
void DS_GCMark(uint32_t* bitmap, int bitCount);
