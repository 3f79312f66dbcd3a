// Entry points of the frame's neighbours in this folder that are not built yet:
// saved games and the room commands.
#pragma once

#include "Run/Run.h"
#include "Run/Run_GameSave.h"

// A room change requested by code (room_goto).
void Run_GotoRoom(int room);
