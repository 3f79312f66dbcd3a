// No skeleton state is ever made yet.
#include "Animation/Animation_Pending.h"

void Skeleton_Free(void*) {}
void* Skeleton_Copy(const void*) { return nullptr; }
