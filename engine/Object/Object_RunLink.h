// What the event code reads of the run state: the current room's instances and
// settings and whether a room change is pending.
#pragma once

class CInstance;

// First instance of the current room's active list (null without a room).
CInstance* Events_RoomFirstInstance();
// First instance of the current room's deactivated list.
CInstance* Events_RoomFirstDeactivated();
bool Events_HaveRoom();
bool Events_RoomPersistent();
int Events_RoomWidth();
int Events_RoomHeight();
bool Events_RoomChangePending();
bool Events_RoomNewerModel();
bool Events_RoomViewsEnabled();
bool Events_RoomViewVisible(int k);
// View k's rectangle and angle (older model).
void Events_RoomView(int k, float* x, float* y, float* w, float* h, float* angle);
// The corners of view k's camera in room coordinates (newer model); false
// when the view has no camera.
bool Events_ViewCameraCorners(int k, double corners[4][2]);

// Sets the frame's pending room change (tests of the event code use it).
void Events_SetNewRoomCode(int code);
