// Without a collision tree there is nothing to refresh or remove.
#include "Collision/Collision_Pending.h"

void CollisionTree_MarkDirty(CInstance*) {}
void CollisionTree_RemoveInstance(CInstance*) {}
bool CollisionTree_KeepsAllInstances() { return false; }
