// Physics services instances call until the physics world exists.
#pragma once

class CInstance;
struct CRoom;

// Destroys the instance's body (its joints first) in the current room's world and clears it.
void Physics_DestroyInstanceBody(CInstance* instance);
// Makes the instance's body from its object's physics settings in the room's world.
void Physics_CreateInstanceBody(CInstance* instance, CRoom* room);
// True when the room has a physics world.
bool Physics_RoomHasWorld(CRoom* room);
// The current room, for the body that an object change rebuilds.
CRoom* Physics_CurrentRoom();

struct RValue;
// Reads physics row `row` (the order of the built-in physics variables) of the
// instance's body into out; leaves out as it is when there is no body.
void Physics_GetInstanceProperty(CInstance* instance, int row, int arrayIndex, RValue* out);
// Writes physics row `row`; false when it cannot.
bool Physics_SetInstanceProperty(CInstance* instance, int row, int arrayIndex, double value);
