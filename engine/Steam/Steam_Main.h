// The store glue: whether the store is used, loading and starting its client
// library, the per-frame pump and the shutdown, and the store built-ins.
#pragma once

#include <string>

// True from a successful start until the shutdown; every store built-in tests it.
extern bool g_bSteamInitialised;

// Decides from the header's store app id, loads and starts the library.
void Steam_Init();
// Loads the library and resolves its entry points; false (reason kept) on failure.
bool LoadSteamLib();
void UnloadSteamLib();
// Once per frame: the library's callbacks, while the store runs.
void Steam_Update();
void Steam_Shutdown();
// Runs Steam_Init, then registers the store built-ins.
void Steam_RegisterBuiltins();

// The reason of the last failed start ("" for none), and a return to the
// state before any start (tests; the process otherwise keeps a failed start).
const std::string& Steam_FailureReason();
void Steam_Reset();
