// The logged start-up steps, the prepare steps, the shutdown order and the
// relaunch of another game (or of the parent game) by the restart loop.
#pragma once

#include <string>

// One pass's start-up: every step's name goes to the start-up log before it runs.
// On failure the run state stays 0 and the exit code becomes 1.
void Runner_StartUp();
// "Do The Work": load the data, prepare every asset kind, start the game. The
// game counts as running (g_bGameRunning) from the moment its data is loaded.
bool Runner_LoadAndStart();
bool PrepareGame();
bool Runner_InitGraphics();

// After the main loop, in this order. The shutdown ends the game's running.
void Runner_StopIO();
void Runner_Shutdown();
void Runner_PrepareRelaunch();

// A game asks for another game to be run (the built-in that launches games):
// the game to launch, the game to return to afterwards (may be empty), and the
// save folder the launched game is to use.
void Runner_SetPendingLaunch(const std::string& gameFile, const std::string& returnFile, const std::string& saveFolder);
bool Runner_LaunchPending();
void Runner_ClearPendingLaunch();

// Set when this pass runs a game launched by another.
extern bool g_ChildGame;
// Set while the game must wait for a debugger (cleared when returning to a parent).
extern bool g_WaitForDebugger;
