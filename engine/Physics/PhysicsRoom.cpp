// The physics queries about rooms that need no world code: the executable
// answers them without loading the physics module.
#include "Physics/Physics.h"

#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

bool Physics_RoomHasWorld(CRoom* room) { return room != nullptr && room->m_pPhysicsWorldObj != nullptr; }
CRoom* Physics_CurrentRoom() { return Run_Room; }
