// Entry points of the frame's neighbours in this folder that are not built yet:
// saved games and the room commands.
#pragma once

#include "Run/Run.h"

// Applies a game_load queued by the game; false when nothing was loaded.
bool Game_ProcessQueuedLoad();
bool Game_LoadFromFile(const char* name);
// The file named when game_load was called (null when none).
const char* Game_PendingLoadFileName();
// A room change requested by code (room_goto).
void Run_GotoRoom(int room);
