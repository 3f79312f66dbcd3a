// The hero's movement, frame by frame, against levels built in the test.
#include "Game/HeroFixture.h"

#include <cmath>

namespace herotest {
namespace {

using HeroMove = HeroLevel;

TEST_F(HeroMove, SettlesOnTheFloorAndStandsStill)
{
    Floor(0, 200, 60);
    Hero(100, 185);
    EXPECT_NEAR(H("platcount"), 60, 0);
    Step();
    const double y0 = H("y");
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_NEAR(H("y"), y0, 1e-9);
    EXPECT_EQ(H("verspd"), 0);
    EXPECT_EQ(H("stepssincestart"), 0) << "the clock waits for the first action";
}

TEST_F(HeroMove, WalkingSpeedsUpToTheCapAndBrakes)
{
    Floor(0, 200, 60);
    Hero(100, 185);
    const double expect[] = {0.6, 1.2, 1.8, 2.4, 3.0, 3.0, 3.0};
    for (double e : expect) {
        Step({vk_right});
        EXPECT_NEAR(H("horspd"), e, 1e-9);
    }
    const double brake[] = {2.4, 1.8, 1.2, 0.6, 0};
    for (double e : brake) {
        Step();
        EXPECT_NEAR(H("horspd"), e, 1e-9);
    }
    EXPECT_EQ(H("stepssincestart"), 12);
}

TEST_F(HeroMove, AStandingJumpRisesThirtyOnePixelsOverTenSteps)
{
    Floor(0, 200, 60);
    Hero(100, 185);
    Step();
    const double y0 = H("y");
    Step({vk_space});
    const double speeds[] = {-5.2, -4.6, -4.0, -3.4, -2.8, -2.2, -1.6, -1.0, -0.4, 0.2};
    double top = H("y");
    EXPECT_NEAR(H("verspd"), speeds[0], 1e-9);
    for (int i = 1; i < 10; ++i) {
        Step();
        EXPECT_NEAR(H("verspd"), speeds[i], 1e-9) << "step " << i + 1;
        top = std::min(top, H("y"));
    }
    EXPECT_NEAR(y0 - top, 31.0, 1e-4);
    EXPECT_EQ(H("jumpcount"), 1);
    EXPECT_EQ(H("afterjump"), 1);
    for (int i = 0; i < 12; ++i)
        Step();
    EXPECT_NEAR(H("y"), y0, 1e-6) << "lands where it started";
    EXPECT_EQ(H("afterjump"), 0);
    EXPECT_NE(g.Output().find("Jump: NJ"), std::string::npos);
}

TEST_F(HeroMove, ADoubleJumpWithinSixStepsOfLandingGoesHigher)
{
    Floor(0, 200, 60);
    Hero(100, 185);
    Step();
    const double y0 = H("y");
    Step({vk_space});
    while (H("afterjump") != 0)
        Step();
    Step();
    Step({vk_space});
    EXPECT_NEAR(H("verspd"), -7.0 + 0.6, 1e-9);
    double top = H("y");
    for (int i = 0; i < 14; ++i) {
        Step();
        top = std::min(top, H("y"));
    }
    EXPECT_NEAR(y0 - top, 44.4, 1e-4);
}

TEST_F(HeroMove, TheLongJumpTakesEightAcrossAndSheds)
{
    Floor(0, 200, 60);
    Hero(100, 185);
    Step({vk_down, vk_space});
    EXPECT_NEAR(H("horspd"), 8, 1e-9);
    EXPECT_NEAR(H("verspd"), -3.0, 1e-9);
    EXPECT_EQ(H("nullhoronland"), 1);
    Step({vk_down});
    EXPECT_NEAR(H("horspd"), 6.4, 1e-9) << "braking and the cap";
    int steps = 0;
    while (H("afterjump") != 0 && steps < 40) {
        Step();
        ++steps;
    }
    EXPECT_LE(std::fabs(H("horspd")), 1.2 + 1e-9) << "the landing cuts the speed";
}

TEST_F(HeroMove, CoyoteTimeAllowsAGroundJumpFiveStepsOffALedgeButNotSix)
{
    for (int late : {5, 6}) {
        SCOPED_TRACE(late);
        if (late == 6) {
            Goto(rm::rm_credits);
        }
        Floor(0, 200, 12);
        Make(0, 600, obj::o_platform);  // far below: something to land on at last
        Hero(100, 185);
        SetH("horspd", 3);
        SetH("lookdir", 1);
        // Walk right until the hero has left the ledge.
        int guard = 0;
        while (H("timefalling") < 1 && guard++ < 40)
            Step({vk_right});
        ASSERT_EQ(H("timefalling"), 1);
        for (int i = 1; i < late; ++i)
            Step();
        ASSERT_EQ(H("timefalling"), late);
        Step({vk_space});
        if (late == 5)
            EXPECT_NEAR(H("verspd"), -5.2, 1e-9) << "a normal jump";
        else
            EXPECT_NEAR(H("verspd"), -4.4, 1e-9) << "the spin jump";
    }
}

TEST_F(HeroMove, AWallJumpPushesOffAtFourAndSix)
{
    Floor(0, 300, 60);
    Column(200, 100, 20);
    Hero(193, 100);  // in the air, 4 px from the wall
    for (int i = 0; i < 7; ++i)
        Step();  // past the coyote time of a hero that starts in the air
    ASSERT_EQ(H("timesinceslider"), 0) << H("x");
    Step({vk_space});
    EXPECT_NEAR(H("horspd"), -4, 1e-9);
    EXPECT_NEAR(H("verspd"), -5.4, 1e-9);
    EXPECT_NE(g.Output().find("Jump: WJ<"), std::string::npos);
    Step();
    EXPECT_NEAR(H("horspd"), -3, 1e-9) << "braked to -3.4, then the cap sheds 1 and stops at -3";
    EXPECT_NEAR(H("verspd"), -4.8, 1e-9);
}

TEST_F(HeroMove, FallingReachesTheTerminalCycle)
{
    Make(0, 5000, obj::o_platform);
    Hero(100, 100);
    const double cycle[] = {9.2, 9.8, 9.4, 10.0, 9.6};
    for (int i = 0; i < 16; ++i)
        Step();
    EXPECT_NEAR(H("verspd"), 9.6, 1e-6);
    for (int k = 0; k < 10; ++k) {
        Step();
        EXPECT_NEAR(H("verspd"), cycle[k % 5], 1e-6) << k;
    }
}

}  // namespace
}  // namespace herotest

namespace herotest {
namespace {

using HeroContact = HeroLevel;

TEST_F(HeroContact, WalkingIntoAWallSwitchesItOnFromTheSide)
{
    SetGlobal("difficulty", 1);
    Floor(0, 200, 30);
    const int wall = Make(200, 190, obj::o_platform);
    Hero(100, 185);
    for (int i = 0; i < 60; ++i)
        Step({vk_right});
    EXPECT_EQ(Active(wall), 2);
    EXPECT_EQ(H("activecount"), 12) << "the wall and the floor blocks walked over";
    EXPECT_NEAR(H("horspd"), 0, 1e-9);
}

}  // namespace
}  // namespace herotest
