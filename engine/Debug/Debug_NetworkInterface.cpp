// The debugger link's state and service loop, the message queue and console
// capture, and the request dispatch with the commands that are not data
// writers (status, pause, resume, restart, quit, batch).
#include "Debug/Debug_NetworkInterface.h"

#include "Buffer/IBuffer.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Debug/Debug_Server.h"
#include "Debug/Profiler.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"
#include "Room/Room_Class.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"

#include "host/clock/Clock.h"
#include "host/window/Window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

// The one state that the service loop, the commands, stepping and evaluation share. Poll changes
// it on the main thread or, while a modal dialog holds that thread, on the dialog thread.
DebugLinkState Debug_Link;

namespace {

void SendReply(std::vector<uint8_t>& reply)
{
    DebugLinkState& d = Debug_Link;
    // Commands such as resume leave the reply empty, and then nothing is sent.
    if (d.server != nullptr && d.session != 0 && !reply.empty()) d.server->Send(d.session, std::move(reply));
    reply.clear();
}

// The served client has gone (or was let go): no breakpoint stays, the game runs.
void EndSession()
{
    Debug_Link.session = 0;
    Debug_ClearHandles();
    // Breakpoints go before the pause is lifted, so the game does not resume with one still set.
    Debug_ClearAllBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

// What one service may run before the rest waits for the next frame, so that
// a client sending without pause cannot hold the game: the bytes of the
// requests it takes, and the time it spends on them.
constexpr size_t kPollBudgetBytes = 16 * 1024;
constexpr int64_t kPollBudgetUs = 3000;

// Takes what the service thread has received, waiting up to waitMs for it,
// and runs it within the budget; what is left waits for the next service.
void Poll(int waitMs)
{
    DebugLinkState& d = Debug_Link;
    if (d.server == nullptr) return;
    std::vector<DebugServerEvent> events = d.server->Take(waitMs, kPollBudgetBytes);
    const int64_t start = Clock_Real().Now();
    for (size_t i = 0; i < events.size(); ++i) {
        // Tested again for each event, because the pointer is null once Debug_Shutdown has run.
        if (d.server == nullptr) return;
        // The first event runs whatever the clock says, so each service gets something done. Time
        // is looked at only between events, so a single long request is never cut short.
        if (i > 0 && Clock_Real().Now() - start > kPollBudgetUs) {
            d.server->GiveBack(std::vector<DebugServerEvent>(std::make_move_iterator(events.begin() + long(i)),
                                                             std::make_move_iterator(events.end())));
            return;
        }
        DebugServerEvent& e = events[i];
        switch (e.kind) {
        case DebugServerEvent::Connected:
            if (d.session != 0) {
                // The service thread serves one client; a stale one is let go.
                d.server->Close(e.session);
                break;
            }
            d.session = e.session;
            Debug_SetConnected(true);
            break;
        case DebugServerEvent::Request: {
            // Drops what a refused client sent. It also drops the rest of a closed session's
            // requests, as EndSession has set the session to 0 by then.
            if (e.session != d.session) break;
            std::vector<uint8_t> reply;
            if (!ProcessDebugPacket(e.bytes.data(), e.bytes.size(), &reply)) {
                // Nothing more of this client is served, not even what it sent after.
                g_pDebugConsole->Output("Debugger request malformed: connection closed\n");
                // Closed before EndSession, which forgets the session number needed here.
                d.server->Close(d.session);
                EndSession();
                break;
            }
            SendReply(reply);
            break;
        }
        case DebugServerEvent::Disconnected:
            if (e.session != d.session) break;
            EndSession();
            break;
        }
    }
}

// The dialog thread serves the link while the main thread is held by a modal
// dialog; the main thread runs no game code meanwhile.
CThread* g_dialogThread = nullptr;

int DialogThreadMain(CThread* thread)
{
    // Each pass waits up to 16 ms for a request, so a stop is noticed after that wait and whatever
    // the pass runs.
    while (!thread->StopRequested())
        Poll(16);
    return 0;
}

void TakeFrameSample()
{
    DebugLinkState& d = Debug_Link;
    const float fps = float(Run_GetFpsReal());
    if (g_GameInfo.newerModel) {
        // A full list takes no more samples until a status request empties it. Older games keep
        // only a sum and a count, from which the mean is made.
        if (int(d.samples.size()) < kDebugMaxSamples) d.samples.push_back(fps);
    } else {
        d.sampleSum += fps;
        ++d.sampleCount;
    }
}

}  // namespace

// ---- Connection and service loop ----------------------------------------------

void Debug_InitRemoteInterface()
{
    DebugLinkState& d = Debug_Link;
    // A second call changes nothing, and a negative port means no link.
    if (d.server != nullptr || g_Switches.debuggerPort < 0) return;
    std::string token = g_Switches.debuggerToken;
    if (token.empty()) token = Debug_NewToken();
    auto* server = new DebugServer();
    std::string error;
    // On failure the link state is still untouched, so a later call can try again.
    if (token.empty() || !server->Start(g_Switches.debuggerPort, token, &error)) {
        g_pOutputConsole->Output("Debugger link not started: %s\n", token.empty() ? "no token" : error.c_str());
        delete server;
        return;
    }
    d.server = server;
    d.token = token;
    VM_State.debuggerConnected = true;
    g_pOutputConsole->Output("Debugger link listening on 127.0.0.1:%d\n", server->Port());
    // Printed only when it was made here, since whoever passed a token on the command line already
    // has it.
    if (g_Switches.debuggerToken.empty()) g_pOutputConsole->Output("Debugger token: %s\n", token.c_str());
}

void Debug_Shutdown()
{
    // Comes first because that thread polls the server deleted below.
    Debug_StopDialogThread();
    DebugLinkState& d = Debug_Link;
    if (d.server != nullptr) {
        VM_RestoreBreakpointWords();
        VM_ClearAllBreakpoints();
        d.server->Stop();
        delete d.server;
    }
    delete d.debuggerInstance;
    Debug_ClearHandles();
    // This flag lives outside the link state, so the reset below would not reach it.
    if (d.paused) g_GameState.debuggerPaused = false;
    d = DebugLinkState{};
    VM_State.debuggerConnected = false;
}

int Debug_ServerPort() { return Debug_Link.server != nullptr ? Debug_Link.server->Port() : 0; }

// Attached means that the link is open; a client need not be there, which is what
// Debug_IsConnected tells.
bool Debug_IsAttached() { return Debug_Link.server != nullptr; }

void Debug_Tick()
{
    DebugLinkState& d = Debug_Link;
    if (d.server == nullptr) return;
    // Also restarts the interval that Debug_ServiceFromScript measures.
    d.lastServiceTime = Timing_Time();
    // Requests see the bytecode free of break words; they are back before any script runs.
    VM_RestoreBreakpointWords();
    Poll(0);
    Debug_ArmBreakpoints();
    if (d.paused) Debug_PickInstance();
    if (!d.paused) TakeFrameSample();
    // A quit request waits until the client has gone. The shutdown comes last in the tick because
    // it resets the whole state.
    if (!d.connected && d.killRequested) {
        g_pOutputConsole->Output("Killing debug server\n");
        d.killRequested = false;
        Debug_Shutdown();
    }
}

bool Debug_BreakLoop()
{
    DebugLinkState& d = Debug_Link;
    // False means the game was resumed, is quitting or lost its client, or never stopped at all;
    // true means a step request ended the stop.
    if (d.server == nullptr || !d.connected) return false;
    VM_RestoreBreakpointWords();
    d.paused = true;
    g_GameState.debuggerPaused = true;
    bool stepped = false;
    for (;;) {
        Debug_PickInstance();
        d.lastServiceTime = Timing_Time();
        ProcessMessages();
        // The service thread wakes this wait as soon as a request arrives.
        Poll(16);
        // Tested before the pause flag, because Debug_Step clears that too and the step would
        // otherwise look like a plain resume.
        if (d.step.kind >= 0) {
            stepped = true;
            break;
        }
        if (!d.paused || g_QuitSeen != 0 || d.server == nullptr || !d.connected) break;
    }
    // A link lost during the stop must not leave the game paused with nobody to resume it.
    if (d.paused && (d.server == nullptr || !d.connected)) Debug_SetPaused(false);
    // The words taken out on entry go back on every way out of the loop.
    Debug_ArmBreakpoints();
    return stepped;
}

bool Debug_IsConnected() { return Debug_Link.connected; }

void Debug_StartDialogThread()
{
    // Paused even if no thread starts below. Debug_StopDialogThread resumes it just as early, so
    // the two calls belong in pairs.
    Profiler::SetPaused(true);
    if (g_dialogThread != nullptr || Debug_Link.server == nullptr) return;
    auto* thread = new CThread();
    if (!thread->Start(DialogThreadMain, nullptr, "Debugger Thread", 1)) {
        delete thread;
        return;
    }
    g_dialogThread = thread;
}

void Debug_StopDialogThread()
{
    Profiler::SetPaused(false);
    if (g_dialogThread == nullptr) return;
    g_dialogThread->RequestStop();
    // The thread reads its own object to see the stop request, so the object is deleted only after
    // it has ended.
    g_dialogThread->WaitForExit();
    delete g_dialogThread;
    g_dialogThread = nullptr;
}

void Debug_SetConnected(bool connected)
{
    DebugLinkState& d = Debug_Link;
    d.connected = connected;
    if (connected) {
        g_pOutputConsole->Output("Debugger connected\n");
        return;
    }
    g_pOutputConsole->Output("Debugger disconnected\n");
    // Both settings come from the client's status flags, so they return to their values without
    // one.
    d.frameWait = true;
    Profiler::SetEnabled(false);
}

void Debug_SetPaused(bool paused)
{
    DebugLinkState& d = Debug_Link;
    Profiler::SetPaused(paused);
    d.paused = paused;
    g_GameState.debuggerPaused = paused;
    // Forgets where the last step began, which is why Debug_Step does not go through here.
    d.step.startLine = -1;
    d.step.startCode = 0;
    if (!paused) host::Window_Host().BringToFront();
}

void Debug_QueueMessage(uint32_t kind, const char* format, ...)
{
    DebugLinkState& d = Debug_Link;
    // Once full, new messages are dropped and the overflow is noted; the next status reply of a
    // newer game clears both.
    if (int(d.messages.size()) >= kDebugMaxMessages) {
        d.messageOverflow = true;
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    d.messages.push_back(DebugMessage{kind, text});
}

bool Debug_QueuesMessages() { return g_GameInfo.newerModel && g_GameInfo.noDebug == 0; }

void Debug_AppendOutput(const char* text)
{
    DebugLinkState& d = Debug_Link;
    if (text == nullptr) return;
    d.captureAllocated = true;
    const size_t n = std::strlen(text);
    // Text that does not fit is dropped whole, though a shorter one after it may still go in.
    // CmdStatus empties the capture.
    if (d.capture.size() + n > kDebugCaptureSize - 2) return;
    d.capture += text;
}

void Debug_ArmBreakpoints()
{
    // During a restart the code stays free of break words until Debug_OnRestart.
    if (Debug_Link.restartPending) return;
    VM_ArmBreakpoints();
}

void Debug_ClearAllBreakpoints()
{
    VM_RestoreBreakpointWords();
    VM_ClearAllBreakpoints();
    // The VM was given pointers into these conditions, so its table is emptied first.
    Debug_Link.conditions.clear();
    Debug_Link.steppedAt = nullptr;
}

void Debug_OnRestart()
{
    DebugLinkState& d = Debug_Link;
    if (d.server == nullptr || !d.restartPending) return;
    // Must be cleared first, as Debug_ArmBreakpoints does nothing while it is set.
    d.restartPending = false;
    Debug_ArmBreakpoints();
}

void Debug_PickInstance()
{
    DebugLinkState& d = Debug_Link;
    // The live button (the window procedure's), since the frame copy stands still while paused.
    const bool down = IO_State.live.buttonDown[0] != 0;
    // Only a change of the button counts, so holding it down picks once and the release merely
    // gets noted.
    if (down == d.previousLeftButton) return;
    d.previousLeftButton = down;
    if (!down) return;
    // A press that hits nothing leaves -1. Otherwise the first active instance in list order that
    // covers the point is taken, even if others overlap it.
    d.selectedInstance = -1;
    CRoom* room = Run_GetCurrentRoom();
    if (room == nullptr) return;
    int roomX = 0, roomY = 0;
    Window_MapPointToRoom(IO_State.live.mouseX, IO_State.live.mouseY, roomX, roomY);
    const float x = float(roomX), y = float(roomY);
    for (CInstance* i = room->m_Active.head; i != nullptr; i = i->m_pNext) {
        if (!i->IsActive()) continue;
        if (i->CollisionPoint(x, y, true)) {
            d.selectedInstance = i->m_id;
            return;
        }
    }
}

void Debug_SetErrorText(const char* text)
{
    // Keeps null apart from an empty text, as both store an empty string.
    Debug_Link.hasErrorText = text != nullptr;
    Debug_Link.errorText = text != nullptr ? text : "";
}

// ---- Packets and commands ---------------------------------------------------------

namespace {

void WriteReplyHeader(DebugWriter& w, uint32_t command)
{
    w.U32(DebugPacketTag);
    // Length field at byte 4, filled in by FinishReply.
    w.U32(0);
    w.U32(command);
}

void FinishReply(DebugWriter& w) { w.Patch(4, uint32_t(w.Size())); }

void CmdStatus(DebugWriter& w, DebugReader& r)
{
    DebugLinkState& d = Debug_Link;
    const uint32_t echo = r.U32();
    const int32_t flags = r.S32();
    w.U32(d.paused ? 1 : 0);
    w.U32(echo);
    if (g_GameInfo.newerModel) {
        w.U32(uint32_t(d.samples.size()));
        for (float s : d.samples)
            w.F32(s);
        w.S32(Run_TickState.fps);
        // Each status reply carries only the samples taken since the one before; messages and
        // captured output are emptied in the same way.
        d.samples.clear();
    } else {
        // Without samples the answer is 0 and not a division by zero. The mean is cut to a whole
        // number: a sum of 119 over 2 samples gives 59.
        w.S32(d.sampleCount > 0 ? int32_t(d.sampleSum / float(d.sampleCount)) : 0);
        d.sampleSum = 0.0f;
        d.sampleCount = 0;
    }
    w.U32(uint32_t(MemoryManager::GetTotalLargeBytes()));
    w.U64(0);
    if (g_GameInfo.newerModel) {
        w.U16(uint16_t(d.messages.size()));
        for (const DebugMessage& m : d.messages) {
            w.U16(uint16_t(m.kind));
            w.String(m.text.c_str());
        }
        d.messages.clear();
        d.messageOverflow = false;
    }
    w.String(d.capture.c_str());
    d.capture.clear();
    Profiler::SetEnabled((flags & 1) != 0);
    // Bit 0 turns the profiler on and bit 1 turns the frame wait off, so flags of 1 mean profiling
    // with the wait.
    d.frameWait = (flags & 2) == 0;
    IBuffer profile;
    Profiler::Serialise(&profile);
    if (profile.UsedSize() > 0) w.Raw(profile.Data(), size_t(profile.UsedSize()));
}

}  // namespace

void Debug_ReadCommand(uint32_t command, DebugWriter& w, DebugReader& r)
{
    // Writes only a command's body; header and length are the caller's, so a batch can put several
    // bodies in one reply. Bad input is reported through the reader.
    switch (command) {
    case 1:
        CmdStatus(w, r);
        break;
    case 7: {
        const uint32_t n = r.U32();
        if (n > r.Remaining() / 4) {
            r.Fail();
            return;
        }
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t id = r.U32();
            w.U32(id);
            CInstance* inst = Instance_Find(int(id));
            // An id that no longer exists gets just this 0, with no instance data after it.
            w.U32(inst != nullptr ? 1 : 0);
            if (inst != nullptr) Debug_WriteInstance(w, inst);
        }
        break;
    }
    case 10:
        Debug_CmdWatches(r, w);
        break;
    case 11: {
        const int32_t flags = r.S32();
        // Tells the client which of the two layouts follows.
        w.U32(Debug_Link.paused ? 1 : 0);
        if (Debug_Link.paused) {
            w.U32(uint32_t(MemoryManager::GetTotalLargeBytes()));
            w.U64(0);
            Debug_WriteBreakState(w, flags);
        } else {
            Debug_WriteRunState(w, flags);
        }
        break;
    }
    case 15:
        w.U32(uint32_t(Debug_Link.selectedInstance));
        break;
    default:
        Debug_ReadDataCommand(command, w, r);
        break;
    }
}

// False means malformed, and Poll then drops the client. True with an empty reply is normal for
// commands that answer nothing.
bool ProcessDebugPacket(const uint8_t* request, size_t length, std::vector<uint8_t>* reply)
{
    reply->clear();
    if (length < kDebugRequestHeaderSize) return false;
    DebugReader r(request, length);
    // The command is the word at byte 12 of the request.
    r.Skip(12);
    const uint32_t command = r.U32();
    DebugWriter w;
    switch (command) {
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19: {
        WriteReplyHeader(w, command);
        if (command == 19) {
            const int32_t n = r.S32();
            // Each batched command needs at least its own 4-byte number. A 19 inside a batch is
            // not unpacked again, since Debug_ReadCommand has no case for it.
            if (n < 0 || size_t(n) > r.Remaining() / 4) return false;
            w.U32(uint32_t(n));
            for (int32_t i = 0; i < n && !r.Failed(); ++i) {
                const int32_t c = r.S32();
                w.U32(uint32_t(c));
                Debug_ReadCommand(uint32_t(c), w, r);
            }
        } else {
            Debug_ReadCommand(command, w, r);
        }
        // One failed read anywhere discards the whole reply, including batch parts already
        // written.
        if (r.Failed()) return false;
        FinishReply(w);
        break;
    }
    case 2:
        Debug_SendGameStructure(w);
        break;
    case 21:
        Debug_SendKTDebug(w);
        break;
    case 3:
        // Only flags are set here; this does not enter Debug_BreakLoop.
        Profiler::SetPaused(true);
        Debug_Link.paused = true;
        g_GameState.debuggerPaused = true;
        Debug_Link.step.startLine = -1;
        Debug_Link.step.startCode = 0;
        break;
    case 4:
        Debug_SetPaused(false);
        break;
    case 6: {
        const uint32_t kind = r.U32();
        // Tested before the step is taken, because Debug_Step would already have set the game
        // running.
        if (r.Failed()) return false;
        Debug_Step(int32_t(kind));
        break;
    }
    case 9:
        Debug_SetBreakpoints(r);
        // Entries before the bad one are already in place; they go when Poll ends the session.
        if (r.Failed()) return false;
        break;
    case 14:
        Debug_RequestRestart();
        break;
    case 15:
        WriteReplyHeader(w, 15);
        w.U32(uint32_t(Debug_Link.selectedInstance));
        FinishReply(w);
        break;
    case 20:
        Debug_RequestQuit();
        break;
    default:
        // An unknown command is logged and counts as handled, so the client stays connected.
        g_pOutputConsole->Output("ProcessDebugPacket called with unknown command %d\n", int(command));
        break;
    }
    reply->swap(w.Bytes());
    return true;
}

void Debug_RequestRestart()
{
    DebugLinkState& d = Debug_Link;
    // Set before the restart so that nothing arms breakpoints until Debug_OnRestart clears it.
    d.restartPending = true;
    VM_RestoreBreakpointWords();
    Run_RestartGame();
    // Lets Debug_BreakLoop end if the request came during a stop.
    if (d.paused) Debug_SetPaused(false);
}

void Debug_RequestQuit()
{
    g_pOutputConsole->Output("Got Debugger quit command\n");
    // Only noted here; Debug_Tick shuts the link down once no client is connected.
    Debug_Link.killRequested = true;
}
