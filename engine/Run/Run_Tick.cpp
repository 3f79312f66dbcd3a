// The tick: pacing, frame-rate count, one frame between begin and end of the
// renderer's frame, then the pending room change.
#include "Debug/DebugOverlay.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/Profiler.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Internal.h"
#include "Run/TimingSource.h"
#include "Sound/Sound_Main.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cmath>

RunTickState Run_TickState;

namespace {

// The wait in µs for `speed` frames a second after `elapsed` µs of work:
// single precision, truncated, then clamped to 0..1 s.
int64_t FrameWait(int32_t speed, int64_t elapsed)
{
    // At speed 60 with 4000 µs of work, 16666.67 - 4000 gives a wait of 12666 µs. A speed of zero
    // or less means no wait and avoids the division.
    if (speed <= 0) return 0;
    const float w = 1000000.0f / float(speed) - float(elapsed);
    int64_t wait = w > 0.0f ? int64_t(w) : 0;
    return std::min<int64_t>(wait, 1000000);
}

int64_t ReportedRate()
{
    if (Run_GetRunState() == 0 || !Run_HasRoom()) return 60;
    if (g_GameInfo.newerModel) return int64_t(g_GameTimer.GetFps());
    return Run_RoomSpeedRepaired();
}

}  // namespace

int64_t Run_Tick()
{
    RunTickState& t = Run_TickState;
    Profiler::BeginFrame();
    MemoryManager::IncrementFrame();

    const int64_t now = Timing_Time();
    t.now = now;
    // If the clock went backwards, the frame counts as just started, so the elapsed time is 0 and
    // not negative.
    if (now < t.frameStart) t.frameStart = now;

    int32_t speed = 60;
    bool known = true;
    // Without a fixed rate the target is unknown: speed stays 60 for the renderer's pacing, but no
    // sleep is worked out from it.
    if (g_GameInfo.newerModel) {
        g_GameTimer.Update();
        if (g_GameTimer.fixedRate > 0.0)
            speed = int32_t(g_GameTimer.GetFps());
        else
            known = false;
    } else if (Run_HasRoom()) {
        speed = Run_RoomSpeedRepaired();
    }
    t.targetSpeed = speed;
    t.targetKnown = known;

    t.wallClock = Clock_WallSeconds();
    t.elapsed = now - t.frameStart;
    // The profiler's own time in the last frame is not the game's.
    if (g_bProfilingActive) t.elapsed -= int64_t(std::min<uint64_t>(g_ProfilerPreviousOverhead, uint64_t(std::max<int64_t>(t.elapsed, 0))));

    int64_t wait = 0;
    // The debugger can ask for frames without the timing sleep.
    if (known && Debug_Link.frameWait) wait = FrameWait(speed, t.elapsed);

    RendererPacing& pacing = Renderer_PacingState;
    pacing.targetFps = speed;
    if (pacing.vsyncPacingAllowed && pacing.timingMethod != kTimingMethodSleep && !pacing.frameWaitInUse) {
        pacing.presentInterval = pacing.vsync ? 1 : 0;
        if (known && speed > 0) {
            // Looks for a whole number of display refreshes per frame. At 60 Hz and speed 30, q =
            // 2 and n = 2, so the present interval does the pacing and the sleep is dropped. At
            // 144 Hz and speed 60, q = 2.4 is 0.4 away from 2, so the sleep stays.
            const double q = pacing.refreshRate / double(speed);
            const double n = std::ceil(q - 0.5);  // nearest, halves down
            const double d = std::fabs(q - n);
            if (d < 0.1 && n < 5.0) {
                wait = 0;
                pacing.presentInterval = std::max(pacing.presentInterval, int32_t(n));
            }
        }
    }
    t.wait = wait;

    TimeBar_Begin(0xFF804040u, "TimingWait");
    Run_Tap("TimingWait");
    {
        ProfileScope section(kProfileStage, kStageRoomSpeedSync);
        Timing_SleepMicroseconds(wait);
    }
    TimeBar_End();

    if (Run_GetRunState() == 0) {
        Profiler::EndFrame();
        return 60;
    }

    // Read again after the sleep, so the next tick's elapsed time covers this frame's work but not
    // its wait.
    t.frameStart = Timing_Time();
    if (t.frameStart < t.secondStart) t.secondStart = t.frameStart;
    // Compares whole clock seconds, not a span: going from 1999900 to 2000100 µs closes the count
    // although only 200 µs passed.
    if (t.frameStart / 1000000 > t.secondStart / 1000000) {
        t.fps = t.frameCount;
        t.frameCount = 0;
        t.secondStart = t.frameStart;
    }
    ++t.frameCount;

    Run_Tap("SoundTick");
    {
        ProfileScope section(kProfileStage, kStageSoundTick);
        SoundTick();
    }

    // A debugger pause skips the frame and any room change, while pacing, sound and the debugger's
    // own tick go on.
    if (!g_GameState.debuggerPaused) {
        RendererDisplayReset& reset = Renderer_DisplayResetRequest;
        // Takes one step per tick: a countdown of 3 restores the window size on two ticks and
        // resets the display on the third.
        if (reset.countdown > 1) {
            Display_RestoreWindowSize();
            --reset.countdown;
        } else if (reset.countdown == 1) {
            Graphics_ResetDisplay();
            reset.countdown = 0;
        }

        Run_Tap("BeginFrame");
        {
            ProfileScope section(kProfileStage, kStageStartFrame);
            Graphics_BeginFrame();
        }
        // Kept in a local so that the step's begin and end stay paired even if profiling is
        // switched during the frame.
        const bool profiled = g_bProfilingActive;
        if (profiled) Profiler::BeginStep();
        Run_Frame();
        if (profiled) Profiler::EndStep();

        Run_Tap("VirtualKeys");
        VirtualKey_Draw();

        // A frame that leaves a room code of 0 or more is ended without being presented.
        const bool present = NewRoomCode < 0 && g_GameState.drawingEnabled;
        Run_Tap(present ? "EndFrame+Present" : "EndFrame");
        {
            ProfileScope section(kProfileStage, kStageEndFrame);
            Graphics_EndFrame(present);
        }

        // A pending launch overrides whatever room change the frame asked for.
        if (Run_Host.launchPending) NewRoomCode = kRoomChangeQuit;

        const int32_t code = NewRoomCode;
        if (code == kRoomChangeEndGame || code == kRoomChangeQuit) {
            Run_Tap(code == kRoomChangeEndGame ? "EndGameRequest" : "QuitRequest");
            Run_SetRunState(0);
            return 60;
        }
        if (code == kRoomChangeRestart) {
            Run_EndGame();
            Gamepad_AnnounceAll();
            Debug_OnRestart();
            if (Debug_QueuesMessages()) Debug_QueueMessage(2, "Game restarted");
            Run_StartGame();
        } else if (code == kRoomChangeLoadGame) {
            Run_LoadGame();
        } else if (code != kRoomChangeNone) {
            SwitchRoom(code);
        }
    }

    Profiler::EndFrame();
    Debug_Tick();
    // Asked after the room change, so an older-model game reports the speed of the room it is in
    // now.
    return ReportedRate();
}
