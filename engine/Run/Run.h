// The frame loop: the tick with its pacing, the frame with its phases, and the
// start and end of rooms and of the game.
#pragma once

#include <cstdint>
#include <string>

struct CRoom;
class CInstance;

// ---- The pending room change -------------------------------------------------
// -1 none; 0 or more: go to that room; then the codes below.
extern int32_t NewRoomCode;
constexpr int32_t kRoomChangeNone = -1;
constexpr int32_t kRoomChangeEndGame = -100;
constexpr int32_t kRoomChangeRestart = -200;
constexpr int32_t kRoomChangeLoadGame = -300;
constexpr int32_t kRoomChangeQuit = -400;

// ---- Run state (1 while the main loop runs, 0 when the game has stopped) --------
uint8_t Run_GetRunState();
void Run_SetRunState(uint8_t state);

// ---- The tick ----------------------------------------------------------------
struct RunTickState
{
    int64_t frameStart = 0;    // µs
    int64_t now = 0;           // µs
    int64_t elapsed = 0;       // µs
    int64_t wait = 0;          // µs, the wait of the last tick
    int32_t targetSpeed = 60;  // published for the built-ins
    bool targetKnown = true;
    int64_t wallClock = 0;    // seconds, the calendar clock at the last tick
    int64_t secondStart = 0;  // µs, start of the counting second
    int32_t frameCount = 0;   // frames started in the counting second
    int32_t fps = 0;          // frames of the last whole second (`fps`)
};
extern RunTickState Run_TickState;

// One pass of the main loop's work: wait, run a frame, present, act on the room
// change. Returns the frame rate to report.
int64_t Run_Tick();

// ---- The frame -----------------------------------------------------------------
void Run_Frame();
void Run_ProcessDeferred();

// ---- Rooms and the game ----------------------------------------------------------
void Run_Start();
void Run_BeginMainLoop();
void Run_StartGame();
void Run_StartRoom(int32_t index, bool startingGame);
void SwitchRoom(int32_t index);
void Run_EndRoom(bool endingGame);
void Run_EndGame();
void Run_LoadGame();

bool Run_UpdateMotion(bool paths);
void Run_AdvanceAnimation(CInstance* instance);

void Run_ProcessDepthChanges();
void Run_ProcessObjectChanges();
void Run_ProcessParticleDestroys();
// Moves the particle systems whose depth changed to the layer of that depth.
void Run_ProcessParticleDepthChanges();
void Run_ClearPendingLists();
void Run_ForgetInstance(CInstance* instance);
void Run_FreeCarriedInstances();

// Particle systems to destroy between phases (instances queue their changes
// on the instance module's pending lists).
void Run_QueueParticleDestroy(int32_t system);

// ---- Run state of the frame --------------------------------------------------------
// The current room is Run_Room (the room module keeps it).
CRoom* Run_GetCurrentRoom();
int Run_GetRoomIndex();
int Run_GetPreviousRoomIndex();
// Values the built-in variables read.
int64_t Run_GetFrameDelta();  // µs between the starts of the last two frames
int Run_GetFps();             // frames started in the last whole second
double Run_GetFpsReal();      // 1,000,000 / the last drawn frame's time
double Run_GetGameSpeed();    // the timing source's rate (newer model)
void Run_SetGameSpeed(double fps);

// Counters of the frame loop.
struct RunCounters
{
    int64_t frameDelta = 0;        // µs between the last two frames
    int32_t frameCounter = 0;      // frames run since the game started
    int64_t motionStep = 0;        // motion steps taken
    uint8_t guiResizePending = 0;  // a draw-GUI-resize event is due next frame
};
extern RunCounters Run_Counters;
// draw_enable_drawevent and the debugger's pause are g_GameState.drawingEnabled
// and g_GameState.debuggerPaused.

struct RunEventContext
{
    int32_t type = -1;
    int32_t subtype = -1;
    int32_t object = -1;
};
extern RunEventContext Run_EventContext;

// ---- Settings the frame reads that other modules own ----------------------------
// Temporary stand-in until the window, the debugger link and the relaunch step
// land: they (and tests) set these.
struct RunHostStandIn
{
    bool windowActive = true;      // the main window is the active window
    bool waitForDebugger = false;  // the game must wait for a debugger
    bool launchPending = false;    // another game waits to be launched
};
extern RunHostStandIn Run_Host;

// Frees the carried instances and the pending lists and puts the frame loop's
// state back to that of a fresh process (not running, no room change asked).
void Run_Reset();

// ---- Observation -------------------------------------------------------------------
// Reports every phase and room-change step as it starts (tests and the
// in-process harness watch the order through it).
using RunPhaseTap = void (*)(const char* phase, void* user);
void Run_SetPhaseTap(RunPhaseTap tap, void* user);
