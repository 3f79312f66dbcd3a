#include "Function/Function_Pending.h"

// No instance built-ins yet: nothing is destroyed.
void Instance_DestroyMatching(CInstance*, CInstance*, int, bool) {}

// No data structures exist yet, so they hold no objects.
void DS_GCCollectRoots(GC_ObjectList*) {}
void DS_GCMark(uint32_t*, int) {}
