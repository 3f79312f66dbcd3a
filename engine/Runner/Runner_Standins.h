// TEMPORARY stand-ins for functions of modules that other engineers are still
// writing. The definitions in Runner_Standins.cpp are weak, so the real ones
// replace them at link time; each line goes as soon as its module's header
// lands, and the call sites include that header instead.
#pragma once

#include <cstdint>

// Frame tick and room changes (engine/Run).
int64_t Run_Tick();
void Run_Start();
void Run_EndGame();
void Run_ClearPendingLists();
void Run_FreeCarriedInstances();
// Clock (host/clock).
void Timing_Init();
// Game data file (engine/Runner/Runner_Form): false when the start-up must end.
bool RunnerLoadGame();
void GameData_ReadHeaderChunks(uint8_t* data, int64_t length);
bool LoadGameData();
void GameData_Free();
uint8_t* GameData_Block();
int64_t GameData_Length();
// Header and options (engine/Option).
void Game_ResetState();
void Game_FreeState();
int Game_WindowWidth();
int Game_WindowHeight();
// Preparation of the asset kinds.
bool Code_Constant_Prepare();
bool Script_Prepare();
bool TimeLine_Prepare();
bool Object_Prepare();
bool Room_Prepare();
void Crc32_InitTable();
// The header's game name ("" when none).
const char* Game_GetName();
