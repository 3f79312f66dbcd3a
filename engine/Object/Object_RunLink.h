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

// Temporary until the frame's NewRoomCode lands: sets the pending room change.
void Events_SetNewRoomCode(int code);
