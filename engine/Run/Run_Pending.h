// Frame values the built-in variables read until the frame loop exists.
#pragma once

#include <cstdint>

// Microseconds between the start of the previous frame and this one.
int64_t Run_GetFrameDelta();
// The current room index, and a room change requested by code.
int Run_GetRoomIndex();
void Run_GotoRoom(int room);
// Frames counted in the last whole second, and 1,000,000 / the last frame's work time.
int Run_GetFps();
double Run_GetFpsReal();
// The newer speed model's game speed (frames per second).
double Run_GetGameSpeed();
void Run_SetGameSpeed(double fps);
