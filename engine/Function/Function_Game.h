// The game family: the instance, collision, motion, motion-planning, room and
// game built-ins and the shape tests, and the direct entry points that
// compiled game code calls instead of going through the gateway.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Registers the family's built-ins; instance_create exists only outside the newer mode.
void InitFunctions_Game();

// instance_exists for compiled code: the target has a live instance.
bool Direct_InstanceExistsObject(CInstance* self, CInstance* other, int target);
bool Direct_InstanceExistsId(CInstance* self, CInstance* other, int target);
// instance_destroy for compiled code: [target [, perform events]].
void Direct_InstanceDestroy(CInstance* self, CInstance* other, int argc, RValue* args);
// Destroys every live instance of the target (self, other, an object or an
// id), performing the destroy and clean-up events when asked, else only the
// clean-up event.
void Instance_DestroyMatching(CInstance* self, CInstance* other, int target, bool performEvents);

// game_end: with an argument its integer value becomes the exit code; then,
// unless the game-end pass runs already, the game-end code runs and the game
// is asked to end.
void Run_EndGameWithCode(int argc, RValue* args);
void Direct_GameRestart();

// The barycentric point-in-triangle test of point_in_triangle (single precision).
bool Math_PointInTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy);
