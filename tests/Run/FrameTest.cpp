// The frame's phases, the room changes the tick acts on, and the time bars.
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Debug/DebugOverlay.h"
#include "Function/Function_Graphics.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Runner/Runner_Reset.h"
#include "support/Harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Phases = std::vector<std::string>;

// The tests run frames through the harness while a tap records the name of each phase, then
// compare the record with these lists. kTickStart opens a tick that is not held by the debugger,
// and kFrame is a full frame in order. A room request or a pause shows up as a shorter frame with
// a different tail.
const Phases kTickStart = {"TimingWait", "SoundTick", "BeginFrame"};
const Phases kFrame = {"Garbage Collector",
                       "ApplyGPUState",
                       "QueuedLoad",
                       "IO&Kito",
                       "Update",
                       "Instances",
                       "Layers",
                       "BeginStep",
                       "Network",
                       "Alarms",
                       "Keyboard",
                       "Joystick",
                       "Mouse",
                       "Step",
                       "Motion",
                       "Other",
                       "Async",
                       "Collision",
                       "EndStep",
                       "Particles",
                       "Draw",
                       "Scroll"};

Phases Concat(std::initializer_list<Phases> parts)
{
    Phases all;
    for (const Phases& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Phases up to and including `last` of the frame.
Phases FrameUpTo(const std::string& last)
{
    // `last` must be one of the names in kFrame: the iterator is moved one past the match without
    // a check for end().
    auto it = std::find(kFrame.begin(), kFrame.end(), last);
    return Phases(kFrame.begin(), it + 1);
}

struct FrameFixture : ::testing::Test
{
    Harness h;
    // Sets NewRoomCode when the named phase starts, as a built-in called from
    // that phase's events would.
    static inline std::string requestAt;
    // These are static because the tap is a plain function without a fixture object, so SetUp has
    // to reset what an earlier test left in them.
    static inline int32_t requestCode = -1;

    void SetUp() override
    {
        requestAt.clear();
        Engine_Reset();
        h.Start();
        // Installed after the start, so the phases recorded belong to frames only.
        Run_SetPhaseTap(&FrameFixture::Tap, nullptr);
        h.ClearCaptured();
    }
    void TearDown() override { Engine_Reset(); }
    static void Tap(const char* phase, void*)
    {
        recorded.push_back(phase);
        // The request is made when the phase begins, before its work, so a cut after that phase
        // shows the phase itself still completes.
        if (phase == requestAt) NewRoomCode = requestCode;
    }
    static inline Phases recorded;
    Phases RunOne()
    {
        // Cleared for each call, so the result holds the phases of one tick.
        recorded.clear();
        h.RunFrames(1);
        return recorded;
    }
};

}  // namespace

TEST_F(FrameFixture, PhasesRunInOrderAndTheFramePresents)
{
    const int32_t before = Run_Counters.frameCounter;
    EXPECT_EQ(RunOne(), Concat({kTickStart, kFrame, {"VirtualKeys", "EndFrame+Present"}}));
    EXPECT_EQ(Run_Counters.frameCounter, before + 1);
}

TEST_F(FrameFixture, TimeBarsOfOneTickAreTheFramesBars)
{
    TimeBar_Reset();
    RunOne();
    std::vector<std::string> names;
    for (int i = 0; i < TimeBar_Count(); ++i)
        names.emplace_back(TimeBar_Get(i)->name);
    // Only some phases open a time bar, and Total, opened by the reset, comes before them.
    EXPECT_EQ(names, (Phases{"Total", "TimingWait", "Garbage Collector", "IO&Kito", "Update", "Draw", "Scroll"}));
    // Starts at 1 because Total spans the whole frame and is closed by the overlay, which the last
    // test covers.
    for (int i = 1; i < TimeBar_Count(); ++i)
        EXPECT_GE(TimeBar_Get(i)->end, TimeBar_Get(i)->start) << names[size_t(i)] << " left open";
}

TEST_F(FrameFixture, RoomRequestDuringAnEventPhaseCutsTheFrameAndSwitchesInTheSameTick)
{
    // Each event phase: a room_goto there stops the frame right after it.
    for (const char* phase : {"BeginStep", "Network", "Alarms", "Keyboard", "Joystick", "Mouse", "Step", "Motion",
                              "Other", "Async", "Collision", "EndStep"}) {
        requestAt = phase;
        requestCode = 3;
        const int32_t counter = Run_Counters.frameCounter;
        const Phases got = RunOne();
        // The phases after the requesting one are missing, and EndFrame comes without Present: the
        // cut frame is not shown. From the second pass on the game is already in room 3, and the
        // request still ends and starts it.
        const Phases want = Concat(
            {kTickStart, FrameUpTo(phase), {"VirtualKeys", "EndFrame", "SwitchRoom", "Run_EndRoom", "Run_StartRoom"}});
        EXPECT_EQ(got, want) << phase;
        EXPECT_EQ(Run_GetRoomIndex(), 3) << phase;
        EXPECT_EQ(NewRoomCode, kRoomChangeNone) << phase;
        // A cut frame does not count.
        EXPECT_EQ(Run_Counters.frameCounter, counter) << phase;
    }
}

TEST_F(FrameFixture, RoomRequestWhileDrawingStillCompletesTheFrame)
{
    requestAt = "Draw";
    requestCode = 2;
    const int32_t counter = Run_Counters.frameCounter;
    // Drawing comes after the event phases, so Scroll still runs and the frame counts. It is not
    // presented, because a room switch is pending.
    EXPECT_EQ(RunOne(),
              Concat({kTickStart, kFrame, {"VirtualKeys", "EndFrame", "SwitchRoom", "Run_EndRoom", "Run_StartRoom"}}));
    EXPECT_EQ(Run_Counters.frameCounter, counter + 1);
    EXPECT_EQ(Run_GetRoomIndex(), 2);
}

TEST_F(FrameFixture, GameLevelCodesAreActedOnAfterPresenting)
{
    // A negative code is not a room index, so the frame is still presented.
    struct Case
    {
        int32_t code;
        // The phases expected after the frame has been presented.
        Phases after;
        uint8_t runState;
    };
    const Case cases[] = {
        {kRoomChangeEndGame, {"EndGameRequest"}, 0},
        {kRoomChangeQuit, {"QuitRequest"}, 0},
        {kRoomChangeRestart, {"Run_EndGame", "Run_EndRoom", "Run_StartGame"}, 1},
        {kRoomChangeLoadGame, {"Run_LoadGame"}, 1},
    };
    for (const Case& c : cases) {
        // The end and quit cases leave the run state at 0, which would stop the loop for the cases
        // after them; a left-over code would also cut the next frame early.
        Run_SetRunState(1);
        NewRoomCode = kRoomChangeNone;
        requestAt = "Step";
        requestCode = c.code;
        const Phases got = RunOne();
        EXPECT_EQ(got, Concat({kTickStart, FrameUpTo("Step"), {"VirtualKeys", "EndFrame+Present"}, c.after})) << c.code;
        EXPECT_EQ(Run_GetRunState(), c.runState) << c.code;
        if (c.runState == 1) {
            EXPECT_EQ(NewRoomCode, kRoomChangeNone) << c.code;
        }
    }
}

TEST_F(FrameFixture, EndAndQuitReportSixtyAndStopTheLoop)
{
    NewRoomCode = kRoomChangeEndGame;  // set before the frame: no phase runs past the first event phase
    recorded.clear();
    // Run_Tick is called directly to see its return value, which RunFrames does not pass on.
    EXPECT_EQ(Run_Tick(), 60);
    EXPECT_EQ(Run_GetRunState(), 0);
    EXPECT_EQ(h.RunFrames(5), 0);  // the harness stops with the loop
}

TEST_F(FrameFixture, LaunchRequestQuitsAfterTheFrame)
{
    Run_Host.launchPending = true;
    const Phases got = RunOne();
    EXPECT_EQ(got.back(), "QuitRequest");
    EXPECT_EQ(Run_GetRunState(), 0);
}

TEST_F(FrameFixture, UnknownNegativeCodeIsDroppedWithAMessage)
{
    requestAt = "Step";
    requestCode = -7;
    const int32_t room = Run_GetRoomIndex();
    const Phases got = RunOne();
    // SwitchRoom is entered but neither Run_EndRoom nor Run_StartRoom follows, so the current room
    // is left untouched.
    EXPECT_EQ(got.back(), "SwitchRoom");
    EXPECT_EQ(NewRoomCode, kRoomChangeNone);
    EXPECT_EQ(Run_GetRoomIndex(), room);
    EXPECT_NE(h.Output().find("no such room"), std::string::npos);
}

TEST_F(FrameFixture, InactiveWindowWithPauseOptionRunsNoEventsButPresents)
{
    g_Options.flags |= OPT_PAUSE_INACTIVE;
    Run_Host.windowActive = false;
    // The frame stops before Update but is still ended and presented, so the window keeps its
    // picture.
    EXPECT_EQ(RunOne(), Concat({kTickStart, FrameUpTo("IO&Kito"), {"Paused", "VirtualKeys", "EndFrame+Present"}}));
    Run_Host.windowActive = true;
    // The option is still set here; the active window alone brings the full frame back.
    EXPECT_EQ(RunOne(), Concat({kTickStart, kFrame, {"VirtualKeys", "EndFrame+Present"}}));
}

TEST_F(FrameFixture, DebuggerPauseRunsNoFrame)
{
    g_GameState.debuggerPaused = true;
    // The tick ends before BeginFrame, so nothing is drawn or presented while sound goes on being
    // served.
    EXPECT_EQ(RunOne(), (Phases{"TimingWait", "SoundTick"}));
    g_GameState.debuggerPaused = false;
}

// draw_enable_drawevent reaches the frame: off, it neither draws the room nor presents.
TEST_F(FrameFixture, DrawEventsSwitchedOffSkipPresenting)
{
    Function_Clear();
    // Only the drawing family is registered, and the index looked up below holds until the table
    // is cleared at the end of the test.
    InitFunctions_GraphicsDraw();
    int index = -1;
    ASSERT_TRUE(Function_Find("draw_enable_drawevent", &index));
    auto enable = [&](bool on) {
        RValue arg = RValue_Real(on ? 1 : 0), result = RValue_Undefined();
        RValue* args[] = {&arg};
        // Called through the gateway with no instances, as the built-in only needs its one
        // argument.
        VM_CallBuiltin(nullptr, nullptr, result, 1, index, args);
    };
    enable(false);
    Phases got = RunOne();
    EXPECT_EQ(got.back(), "EndFrame");
    EXPECT_FALSE(g_GameState.drawingEnabled);
    enable(true);
    got = RunOne();
    EXPECT_EQ(got.back(), "EndFrame+Present");
    Function_Clear();
}

namespace {

// Three rooms in the order 0, 1, 2 with distinct speeds.
struct RoomFixture : ::testing::Test
{
    Harness h;
    void SetUp() override
    {
        Engine_Reset();
        int32_t order[3];
        for (int k = 0; k < 3; ++k) {
            order[k] = Room_Add();
            // Speeds 20, 30 and 40 let a test tell from Run_Room->m_speed which room was copied.
            Room_Get(order[k])->m_speed = 20 + 10 * k;
        }
        RoomOrder_Set(order, 3);
        // The rooms and their order must be in place first, because starting enters the first room
        // of the order.
        h.Start();
    }
    void TearDown() override
    {
        Run_EndGame();
        Engine_Reset();
    }
};

}  // namespace

TEST_F(RoomFixture, GameStartsInTheFirstRoomOfTheOrder)
{
    ASSERT_NE(Run_Room, nullptr);
    EXPECT_EQ(Run_GetRoomIndex(), 0);
    EXPECT_NE(Run_Room, Room_Get(0));  // a working copy, not the asset
    EXPECT_EQ(Run_Room->m_speed, 20);
}

TEST_F(RoomFixture, RoomIndexSwitchesToAFreshWorkingCopy)
{
    NewRoomCode = 2;
    h.RunFrames(1);
    EXPECT_EQ(NewRoomCode, kRoomChangeNone);
    EXPECT_EQ(Run_GetRoomIndex(), 2);
    EXPECT_EQ(Run_GetPreviousRoomIndex(), 0);
    ASSERT_NE(Run_Room, nullptr);
    EXPECT_EQ(Run_Room->m_speed, 40);
    h.RunFrames(1);
    // The switch comes at the end of a tick, after that tick was paced by the old room, so it
    // takes a second frame to see the new speed.
    EXPECT_EQ(Run_TickState.targetSpeed, 40);  // the new room paces the next tick
}

TEST_F(RoomFixture, PersistentRoomIsResumedNotRebuilt)
{
    // Set on the working copy, not on the asset: the flag of the running room decides whether it
    // is kept.
    Run_Room->m_persistent = true;
    CRoom* first = Run_Room;
    NewRoomCode = 1;
    h.RunFrames(1);
    EXPECT_NE(Run_Room, first);
    NewRoomCode = 0;
    h.RunFrames(1);
    // Comparing addresses shows that the same object came back, not an equal copy built again.
    EXPECT_EQ(Run_Room, first);  // the kept copy, as it was left
}

TEST_F(RoomFixture, RestartGoesBackToTheFirstRoom)
{
    NewRoomCode = 2;
    h.RunFrames(1);
    NewRoomCode = kRoomChangeRestart;
    h.RunFrames(1);
    EXPECT_EQ(Run_GetRoomIndex(), 0);
    EXPECT_EQ(Run_GetRunState(), 1);
    // Restarting also sets the frame counter back to 0.
    EXPECT_EQ(Run_Counters.frameCounter, 0);
}

TEST_F(RoomFixture, MissingRoomLeavesNoCurrentRoom)
{
    NewRoomCode = 9;
    h.RunFrames(1);
    // A missing index of 0 or more is still a room change: the old room ends and none replaces it.
    // An unknown negative code, by contrast, leaves the room as it was.
    EXPECT_EQ(Run_Room, nullptr);
    EXPECT_NE(h.Output().find("Room 9 does not exist"), std::string::npos);
    h.RunFrames(2);  // frames still run without a room
    // Without a room there is no speed to follow, so pacing falls back to 60.
    EXPECT_EQ(Run_TickState.targetSpeed, 60);
}

TEST(TimeBars, FrameKeepsTheFirst1024Marks)
{
    TimeBar_Reset();
    // Total takes mark 0, which leaves 1023 of the 1024 for this loop: i from 0 to 1022 is kept,
    // and the remaining 77 are dropped without overwriting earlier marks.
    for (int i = 0; i < 1100; ++i)
        TimeBar_Begin(0xFF00FF00u, i < 1023 ? "kept" : "dropped");
    EXPECT_EQ(TimeBar_Count(), kTimeBarMaxMarks);
    EXPECT_STREQ(TimeBar_Get(0)->name, "Total");
    for (int i = 1; i < TimeBar_Count(); ++i)
        ASSERT_STREQ(TimeBar_Get(i)->name, "kept");
    EXPECT_EQ(TimeBar_Get(kTimeBarMaxMarks), nullptr);
}

TEST(TimeBars, OverlayFrameClosesTotalAndCountsTheRate)
{
    TestClock clock;
    Clock_Install(&clock);
    Timing_Init();
    for (int i = 0; i < 105; ++i) {
        TimeBar_Reset();
        // The clock counts microseconds: 20000 a frame is 50 frames a second, and the last three
        // frames at 10000 make it 100. The minimum stays at 50, while the current rate and the
        // maximum rise to 100.
        clock.Advance(i < 102 ? 20000 : 10000);
        DebugOverlay_Frame();
    }
    // The clock is a local object, so it is uninstalled before it goes out of scope, and the
    // timing is set up again without it.
    Clock_Install(nullptr);
    Timing_Init();
    const DebugOverlayStats& s = DebugOverlay_Stats();
    EXPECT_DOUBLE_EQ(s.current, 100.0);
    EXPECT_DOUBLE_EQ(s.minimum, 50.0);
    EXPECT_DOUBLE_EQ(s.maximum, 100.0);
    EXPECT_FALSE(TimeBar_FrameStarted());
}
