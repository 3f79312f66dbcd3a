#include "Sound/Sound_Pending.h"

// No older sound table yet: no name is known.
int Sound_FindByName(const char*) { return -1; }
