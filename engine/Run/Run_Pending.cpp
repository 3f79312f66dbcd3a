// No frame has run yet.
#include "Run/Run_Pending.h"

int64_t Run_GetFrameDelta() { return 0; }

// No frame loop yet: no room is current, no frame has been counted and the
// game speed is the header's.
int Run_GetRoomIndex() { return -1; }
void Run_GotoRoom(int) {}
int Run_GetFps() { return 0; }
double Run_GetFpsReal() { return 0.0; }
namespace
{
double s_GameSpeed = 60.0;
}
double Run_GetGameSpeed() { return s_GameSpeed; }
void Run_SetGameSpeed(double fps) { s_GameSpeed = fps; }
