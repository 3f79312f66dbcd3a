#include "Room/Room_Pending.h"

void CollisionTree_Rebuild(int) {}
void CollisionTree_AddInstance(CInstance*) {}
void CollisionTree_Delete() {}

double Room_LayerFps() { return 60.0; }

void Collision_ProcessEvents() {}
void CollisionTree_Reset() {}

#include "Room/Room_Class.h"
void CRoom::ScrollBackgrounds() {}
