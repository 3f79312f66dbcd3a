// No physics world exists yet: no body is ever made, so none is destroyed.
#include "Physics/Physics_Pending.h"

void Physics_DestroyInstanceBody(CInstance*) {}
void Physics_CreateInstanceBody(CInstance*, CRoom*) {}
bool Physics_RoomHasWorld(CRoom*) { return false; }
CRoom* Physics_CurrentRoom() { return nullptr; }
void Physics_GetInstanceProperty(CInstance*, int, int, RValue*) {}
bool Physics_SetInstanceProperty(CInstance*, int, int, double) { return false; }
