#include "Path/Path_Pending.h"

// No path table yet: no name is known.
int Path_FindByName(const char*) { return -1; }
