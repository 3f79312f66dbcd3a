// The physics services the rest of the engine calls: a room's world made,
// copied, stepped and deleted, an instance's body made and released, and the
// built-in physics variables read and written. The world itself is
// PhysicsWorld.h; the built-ins are Function/Function_Physics.cpp.
#pragma once

#include <cstdint>

class CInstance;
struct CRoom;
struct RValue;

// Destroys the instance's body (its joints first) in its world and clears the link.
void Physics_DestroyInstanceBody(CInstance* instance);
// Makes the instance's body from its object's physics settings in the room's world.
void Physics_CreateInstanceBody(CInstance* instance, CRoom* room);
// True when the room has a physics world.
bool Physics_RoomHasWorld(CRoom* room);
// The current room, for the body that an object change rebuilds.
CRoom* Physics_CurrentRoom();

// A room made from `source` (null: loaded from the game data) gets its world:
// a copy of the source's world when it has one, else a new one when the room's
// physics flag is set.
void Physics_RoomCreateWorld(CRoom* room, CRoom* source);
// Deletes the room's world (the room being cleared is the current room).
void Physics_RoomDeleteWorld(CRoom* room);
// The frame's motion phase for a room with a world: steps it; false when the
// room has none (the ordinary motion and collision passes run then).
bool Physics_UpdateRoom(CRoom* room, bool anyPath);

// Reads physics row `row` (the order of the built-in physics variables) of the
// instance's body into out; leaves out as it is when there is no body.
void Physics_GetInstanceProperty(CInstance* instance, int row, int arrayIndex, RValue* out);
// Writes physics row `row`; false when it cannot.
bool Physics_SetInstanceProperty(CInstance* instance, int row, int arrayIndex, double value);

// Registers the 98 physics built-ins in their order.
void InitFunctions_Physics();
// Frees the fixture templates and joint records that outlive rooms (process end, tests).
void Physics_Shutdown();
