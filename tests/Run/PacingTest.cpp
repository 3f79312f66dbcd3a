// The tick's wait, the precise sleep and the timing source, on a clock that never sleeps.
#include "Graphics_API/Graphics_Frame.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/TimingSource.h"
#include "Runner/Runner_Reset.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace {

struct Pacing : ::testing::Test
{
    Harness h;
    void SetUp() override
    {
        Engine_Reset();
        Renderer_PacingState = RendererPacing();
        Timing_SetSleepMargin(10);
        const int32_t room = Room_Add();
        RoomOrder_Set(&room, 1);
        h.Start();
    }
    void TearDown() override
    {
        Run_EndGame();
        Engine_Reset();
        g_GameTimer.SetFps(0.0);
        Renderer_PacingState = RendererPacing();
    }
    // The wait of one tick after `work` µs of frame work.
    int64_t WaitAfter(int64_t work)
    {
        h.SetFrameCost(work);
        h.RunFrames(1);
        return Run_TickState.wait;
    }
};

}  // namespace

TEST_F(Pacing, RoomSpeedGivesTheFrameWait)
{
    struct Case
    {
        int32_t speed;
        int64_t work;
        int64_t wait;
    };
    const Case cases[] = {
        {60, 4000, 12666},  // 16,666.67 in single precision, less the work, truncated
        {60, 0, 16666},    {30, 4000, 29333}, {30, 40000, 0},  // work longer than the frame: no wait
        {60, 16666, 0},    {1, 0, 1000000},                    // clamped to a second
    };
    for (const Case& c : cases) {
        Run_Room->m_speed = c.speed;
        const int64_t before = Timing_Time();
        EXPECT_EQ(WaitAfter(c.work), c.wait) << c.speed << " " << c.work;
        EXPECT_EQ(Run_TickState.targetSpeed, c.speed);
        // The virtual clock moved by the work and exactly the wait.
        EXPECT_EQ(Timing_Time() - before, c.work + c.wait) << c.speed << " " << c.work;
    }
}

TEST_F(Pacing, NonPositiveRoomSpeedIsRepairedToOne)
{
    for (int32_t speed : {0, -5}) {
        Run_Room->m_speed = speed;
        EXPECT_EQ(WaitAfter(4000), 996000);
        EXPECT_EQ(Run_Room->m_speed, 1);
        EXPECT_EQ(Run_TickState.targetSpeed, 1);
    }
}

TEST_F(Pacing, NoRoomPacesAtSixty)
{
    Run_EndGame();  // no current room
    EXPECT_EQ(WaitAfter(4000), 12666);
    EXPECT_EQ(Run_TickState.targetSpeed, 60);
}

TEST_F(Pacing, NewerModelPacesByGameSpeedAndNotWithoutOne)
{
    g_GameInfo.newerModel = true;
    g_GameTimer.SetFps(30.0);
    EXPECT_EQ(WaitAfter(4000), 29333);
    EXPECT_EQ(Run_TickState.targetSpeed, 30);

    // Measured timing (no fixed rate): the target is unknown and nothing waits.
    g_GameTimer.SetFps(0.0);
    EXPECT_EQ(WaitAfter(4000), 0);
    EXPECT_FALSE(Run_TickState.targetKnown);
    EXPECT_EQ(Run_TickState.targetSpeed, 60);

    // A rate below one frame a second gives no speed to wait for.
    g_GameTimer.SetFps(0.5);
    EXPECT_EQ(WaitAfter(4000), 0);
}

TEST_F(Pacing, VsyncPacingReplacesTheWaitWhenTheRefreshIsAMultiple)
{
    RendererPacing& p = Renderer_PacingState;
    p.vsyncPacingAllowed = true;
    p.vsync = true;
    Run_Room->m_speed = 60;

    p.refreshRate = 120.0;
    EXPECT_EQ(WaitAfter(4000), 0);
    EXPECT_EQ(p.presentInterval, 2);

    p.refreshRate = 144.0;  // q = 2.4: not close to a whole number
    EXPECT_EQ(WaitAfter(4000), 12666);
    EXPECT_EQ(p.presentInterval, 1);

    p.refreshRate = 59.95;  // within 0.1 of 1
    EXPECT_EQ(WaitAfter(4000), 0);

    p.refreshRate = 300.0;  // q = 5: too many blanks
    EXPECT_EQ(WaitAfter(4000), 12666);

    p.refreshRate = 120.0;
    p.timingMethod = kTimingMethodSleep;  // the sleep method always waits itself
    EXPECT_EQ(WaitAfter(4000), 12666);
}

TEST_F(Pacing, FirstTickOfEachSecondPublishesTheFramesOfTheLastOne)
{
    Run_Room->m_speed = 50;  // 20,000 µs frames: 50 start in each whole second
    h.RunFrames(120);
    EXPECT_EQ(Run_TickState.fps, 50);
}

TEST(Sleep, CoarseWaitStopsShortOfTheMarginThenSpins)
{
    TestClock clock;
    Clock_Install(&clock);
    Timing_Init();
    Timing_SetSleepMargin(10);

    struct Case
    {
        int64_t request;
        std::vector<int64_t> coarse;
        int64_t slept;
    };
    const Case cases[] = {
        {12000, {2000}, 12000},
        {9000, {}, 9000},  // inside the margin: spin only
        {0, {}, 0},
        {-5, {}, 0},
        {5000000, {2990000}, 3000000},  // capped at 3 s
    };
    for (const Case& c : cases) {
        clock.waits.clear();
        const int64_t start = Timing_Time();
        const int64_t end = Timing_Sleep(c.request);
        EXPECT_EQ(clock.waits, c.coarse) << c.request;
        EXPECT_EQ(Timing_Time() - start, c.slept) << c.request;
        if (c.request > 0) {
            EXPECT_EQ(end, Timing_Time());
        } else {
            EXPECT_EQ(end, 0);
        }
    }
    Clock_Install(nullptr);
    Timing_Init();
}

namespace {
// A clock that jumps back during the spin.
class BackwardsClock : public TestClock
{
public:
    void Relax(int64_t) override { Advance(-1000); }
};
}  // namespace

TEST(Sleep, ClockGoingBackEndsTheSpin)
{
    BackwardsClock clock;
    Clock_Install(&clock);
    Timing_Init();
    const int64_t start = Timing_Time();
    EXPECT_LT(Timing_Sleep(5000), start);
    Clock_Install(nullptr);
    Timing_Init();
}

TEST(Sleep, RealClockSleepsAtLeastTheRequest)
{
    Clock_Install(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
    // Inside the margin; a coarse wait that sleeps on to the spin; a margin
    // longer than a sleeping turn.
    for (const int64_t request : {3000, 14000, 30000}) {
        Timing_SetSleepMargin(request == 30000 ? 25 : 10);
        const int64_t start = Timing_Time();
        const int64_t end = Timing_Sleep(request);
        EXPECT_GE(end - start, request) << request;
        EXPECT_GE(Timing_Time() - start, request) << request;
    }
    Timing_SetSleepMargin(10);
}

TEST(TimingSource, FixedRateStepsExactlyAndMeasuredRateFollowsTheDelta)
{
    TestClock clock;
    Clock_Install(&clock);
    Timing_Init();
    CTimingSource t;
    EXPECT_DOUBLE_EQ(t.GetFps(), 30.0);  // nothing measured yet

    t.SetFps(60.0);
    const int64_t start = t.lastTime;
    clock.Advance(123456);  // the real clock does not matter with a fixed rate
    t.Update();
    t.Update();
    EXPECT_EQ(t.lastTime - start, 2 * 16666);
    EXPECT_EQ(t.accumulated, 2 * 16666);
    t.paused = 1;
    t.Update();
    EXPECT_EQ(t.accumulated, 2 * 16666);
    EXPECT_DOUBLE_EQ(t.GetFps(), 60.0);

    t.SetFps(0.0);
    EXPECT_EQ(t.paused, 0);
    EXPECT_EQ(t.accumulated, 0);
    clock.Advance(10);
    t.Update();  // first measured step from 0
    clock.Advance(20000);
    t.Update();
    EXPECT_EQ(t.lastDelta, 20000);
    EXPECT_DOUBLE_EQ(t.GetFps(), 50.0);
    Clock_Install(nullptr);
    Timing_Init();
}
