// The remote-debugger link: its state, the per-frame service, the break loop
// that holds the game while the debugger has it paused, the message queue and
// console capture, the request dispatch and the command handlers, and what
// the interpreter asks of the link (stepping, breakpoint conditions, watches).
//
// The link is off unless the command line asks for it ("-debugger PORT",
// with "-debuggertoken TOKEN" or else a fresh random token that the start-up
// prints). It listens on the loopback address only, and serves a client only
// after it has shown the token (Debug_Server.h). Requests are run on the main
// thread, between frames or inside the break loop, never on the service thread.
#pragma once

#include "Debug/Debug_Wire.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CInstance;
class KTObjectBase;
class DebugServer;
class VMBuffer;
struct VMExecContext;
struct RValue;

struct StepRequest
{
    int32_t kind = -1;  // -1 none, 0 into, 1 over, 2 out
    int32_t startLine = -1;
    uint64_t startCode = 0;
    int32_t startDepth = 0;
};

struct DebugMessage
{
    uint32_t kind = 0;
    std::string text;
};

constexpr int kDebugMaxMessages = 4096;
constexpr int kDebugMaxSamples = 128;
constexpr size_t kDebugCaptureSize = 32768;

struct DebugLinkState
{
    DebugServer* server = nullptr;  // attached debug server (owned)
    std::string token;
    uint32_t session = 0;  // the served client, 0 none
    bool connected = false;
    bool paused = false;
    bool restartPending = false;
    bool breakpointsReceived = false;
    bool killRequested = false;
    bool frameWait = true;  // the frame loop sleeps to its frame rate
    StepRequest step;
    int64_t lastServiceTime = 0;  // µs (Timing_Time)
    int32_t selectedInstance = -1;
    bool previousLeftButton = false;
    bool hasErrorText = false;
    std::string errorText;
    std::vector<float> samples;  // newer data model
    float sampleSum = 0.0f;      // older data model
    int sampleCount = 0;
    std::vector<DebugMessage> messages;
    bool messageOverflow = false;
    bool captureAllocated = false;
    std::string capture;
    CInstance* debuggerInstance = nullptr;
    // Global ids whose names went out since the last game-structure packet.
    bool haveGlobalNameTable = false;
    std::vector<uint8_t> globalNameSent;
    // Code identities: entry k names buffer k (see Debug_CodeIdentity).
    std::vector<const VMBuffer*> codeBuffers;
    std::map<const VMBuffer*, uint32_t> codeBufferIndex;
    // Conditions of breakpoints, by the address they guard (the VM's slots point into them).
    std::map<uint32_t*, std::vector<uint8_t>> conditions;
    // Where a step stopped: a breakpoint on that instruction does not stop it again.
    const uint8_t* steppedAt = nullptr;
};
extern DebugLinkState Debug_Link;

// ---- Connection and service loop ----------------------------------------------

// The start-up step: attaches a debug server when the command line asks for one.
void Debug_InitRemoteInterface();
// Removes the server and puts the link back to its inactive state (game end, tests).
void Debug_Shutdown();
// The port the server listens on (0 when none is attached).
int Debug_ServerPort();
bool Debug_IsAttached();
void Debug_Tick();
// Holds the game until the debugger resumes or steps it; true when a step ended it.
bool Debug_BreakLoop();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
// Bracket a modal dialog while a debugger is connected: the "Debugger Thread"
// serves the link about every 16 ms while the main thread waits, and the
// profiler is paused meanwhile.
void Debug_StartDialogThread();
void Debug_StopDialogThread();
void Debug_SetPaused(bool paused);
void Debug_QueueMessage(uint32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether the engine's callers queue their messages: games of the newer data
// model whose header does not switch debugging off.
bool Debug_QueuesMessages();
void Debug_AppendOutput(const char* text);
void Debug_ArmBreakpoints();
void Debug_ClearAllBreakpoints();
void Debug_OnRestart();
void Debug_PickInstance();
// The text of a runtime error the report holds the game for; sent once.
void Debug_SetErrorText(const char* text);

// ---- Packets and commands ---------------------------------------------------------

// Runs one request (header included) and returns the reply to send (empty for
// none). False when the request is malformed: shorter than its counts promise,
// or a string or count that cannot be; its connection is then closed.
bool ProcessDebugPacket(const uint8_t* request, size_t length, std::vector<uint8_t>* reply);
void Debug_ReadCommand(uint32_t command, DebugWriter& reply, DebugReader& request);
// The data commands of a batch or a request: 8, 12, 13, 16, 17, 18 (others are logged).
void Debug_ReadDataCommand(uint32_t command, DebugWriter& reply, DebugReader& request);
void Debug_RequestRestart();
void Debug_RequestQuit();

// ---- Game structure ----------------------------------------------------------------

// The identity the debugger knows a bytecode buffer by: (k + 1) << 32 for the
// k-th buffer the link has named; an instruction's address is it plus the byte offset.
uint64_t Debug_CodeIdentity(const VMBuffer* buffer);
// The instruction word an address names, or null when it is not the start of
// an instruction of a live code buffer.
uint32_t* Debug_ResolveCodeAddress(uint64_t address);
void Debug_SendGameStructure(DebugWriter& reply);
void Debug_SendKTDebug(DebugWriter& reply);
bool Debug_MarkGlobalNameSent(int id);

// ---- Handles ----------------------------------------------------------------------------

// The handles a value record carries for arrays, pointers and objects: the
// link hands out no address, only a number of its own table, which names the
// target while it lives. The table forgets a target when the engine frees it
// (Debug_ForgetTarget), and a handle of a forgotten or overwritten entry, or
// one the link never gave, names nothing.
enum class DebugHandleKind : uint8_t
{
    None,
    Array,
    Pointer,
    Object,
};
uint64_t Debug_HandleOf(DebugHandleKind kind, void* target);
// The target of a handle of that kind, or null.
void* Debug_ResolveHandle(uint64_t handle, DebugHandleKind kind);
// True while the table holds any entry; the engine's free paths ask it first.
extern bool Debug_HandlesHeld;
void Debug_ForgetTarget(const void* target);
void Debug_ClearHandles();

// ---- Writers --------------------------------------------------------------------------

void Debug_WriteValue(DebugWriter& w, const RValue* value);
void Debug_WriteInstance(DebugWriter& w, CInstance* instance);
void Debug_WriteBreakState(DebugWriter& w, int32_t flags);
void Debug_WriteRunState(DebugWriter& w, int32_t flags);
void Debug_WriteGlobals(DebugWriter& w, bool on);
// The object's properties as the object runtime lists them, internal names included.
void Debug_WriteProperties(DebugWriter& w, KTObjectBase* object, bool on);

// ---- Breakpoints, stepping and evaluation ------------------------------------------

void Debug_SetBreakpoints(DebugReader& request);
void Debug_Step(int32_t kind);
void Debug_CmdWatches(DebugReader& request, DebugWriter& reply);
// Evaluates a compiled expression (its bytes as the debugger sends them) in
// the frame the game is stopped in; "Unable to evaluate" when it fails.
void Debug_EvaluateExpression(DebugReader& expression, RValue* result);
// For the interpreter's break instruction: true when a condition holds (or fails).
bool Debug_ConditionHolds(const uint8_t* condition, int32_t length);
// For the interpreter's debugging loop, before each instruction while a step
// is requested: true when the instruction is where the step ends.
bool Debug_StepStopsAt(VMExecContext* ctx);
// For the debugging loop every 20000 instructions: services the link from
// inside a long script (at most every 0.5 s, only while the game runs).
void Debug_ServiceFromScript();
// The debugging loop's break: holds the game at a step's end.
void Debug_BreakForStep(VMExecContext* ctx);
