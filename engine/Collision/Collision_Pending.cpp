// Without a collision tree there is nothing to refresh, add, remove or rebuild,
// and no collision event is found.
#include "Collision/Collision_Pending.h"

void CollisionTree_MarkDirty(CInstance*) {}
void CollisionTree_RemoveInstance(CInstance*) {}
bool CollisionTree_KeepsAllInstances() { return false; }
void CollisionTree_Rebuild(int) {}
void CollisionTree_AddInstance(CInstance*) {}
void CollisionTree_Delete() {}
void CollisionTree_Reset() {}

void Collision_ProcessEvents() {}
