#pragma once

#include "Base/Globals.h"  // g_ExitCode: returned by the entry point

#include "host/window/Window.h"

#include <cstdint>
#include <string>
#include <vector>

// The entry point and its restart loop; returns the process exit code.
int TessarineMain(int argc, char** argv);

// Process-wide state of the entry point.
extern std::string g_GameFile;     // full path of the game data file; empty when none is known
extern std::string g_CommandLine;  // the command line of the next pass after a relaunch
extern bool g_RestartRequest;      // set by the relaunch step; read at the end of a pass
extern bool g_FirstPass;           // true until the first pass ends (ktg_player_restarted)
extern uint8_t g_RunState;         // 1 while the main loop runs (set by Run_Start)
extern uint8_t g_QuitSeen;         // a quit was taken from the message queue

// Pointer-device slots: a flags word whose top bit marks an active point, then x and y.
struct PointerSlot
{
    uint32_t flags;
    int32_t x;
    int32_t y;
};
constexpr int kPointerSlots = 128;
extern PointerSlot g_PointerLive[kPointerSlots];
extern PointerSlot g_PointerFrame[kPointerSlots];

// Drains the message queue; does nothing on any thread but the main one. A quit
// sets the run state to 0 and returns at once, leaving later messages queued.
void ProcessMessages();
// The engine's handler for the messages ProcessMessages takes (the window
// procedure). Without one, input messages are dropped.
using WindowMessageHandler = void (*)(const host::WindowEvent& event);
void Runner_SetMessageHandler(WindowMessageHandler handler);
// The main window's procedure, the handler from the start.
void WindowProc(const host::WindowEvent& event);
// Posts the quit message (fatal errors).
void Window_PostQuit();
bool Runner_IsMainThread();
// Makes the calling thread the main thread (the entry point does this first).
void Runner_MarkMainThread();

// Folders: each computed once and cached.
const char* GetBundleDirectory();      // the game file's folder with a trailing "/"
const char* GetSaveDirectory();        // the save area prefix, "" until the game has a name
const char* GetExecutablePath();       // the running executable
std::string GetExecutableDirectory();  // its folder with a trailing "/"
void Runner_SetSaveDirectoryCache(const std::string& folder);
void Runner_ForgetBundleDirectory();

// The main window ("Create Window") over the window stand-in, and its end.
void Window_Create(int width, int height);
void Window_Destroy();

void InitCommonControlsAndGdiPlus();
void GdiPlus_Shutdown();

// "Splash!": shows "splash.png" from the bundle for five frames (not when headless).
void Runner_ShowSplash();
bool Splash_Available();
void Splash_Show(int step);

// Moves every plain file of folder whose name holds "@" into the folders its
// name spells ("a@b@c" becomes a/b/c). Names that would leave the folder are refused.
void UnpackAtNamedFiles(const std::string& folder);
// Returns true when the file was moved.
bool MoveFileToAtPath(const std::string& folder, const std::string& name);

// Ends the process at once with the code, after flushing what the consoles and
// standard streams still hold. Used where a run stops without the shutdown.
[[noreturn]] void Runner_ExitProcess(int code);

// Crash hooks of headless runs: a fault prints what is known and exits with 1.
void Runner_InstallHeadlessCrashHooks();

// One pass of the restart loop in parts, for the in-process test harness.
// Runner_StartInProcess prepares the process as the entry point does (null
// window, main thread) and runs the pass's start-up with these arguments
// (args[0] plays the program path); it returns true when the main loop may run.
bool Runner_StartInProcess(const std::vector<std::string>& args);
// True once a game was started in process: it runs as a headless one does,
// with no window and no sound hardware.
bool Runner_InProcess();
// One iteration of the main loop; returns false once the run state is 0.
bool Runner_TickInProcess();
// The game-end pass, shutdown and relaunch preparation; returns the exit code.
// When g_RestartRequest is then set, Runner_ContinueInProcess runs the next pass.
int Runner_StopInProcess();
bool Runner_ContinueInProcess();
