// The hero's movement, frame by frame, against levels built in the test.
#include "Game/HeroFixture.h"

#include "Code/Code_Function.h"

#include <algorithm>
#include <cmath>

namespace herotest {
namespace {

using HeroMove = HeroLevel;

// The blocks are counted as soon as the hero exists, before a frame has run. The first step lets
// it settle, and the height taken after that is the one that must hold for five more.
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
    // No settling step here: the right key is held from the first frame, so the clock starts with
    // it.
    Floor(0, 200, 60);
    Hero(100, 185);
    // Each step adds 0.6 until the cap: five steps reach 3.0, and two more show that it stays
    // there.
    const double expect[] = {0.6, 1.2, 1.8, 2.4, 3.0, 3.0, 3.0};
    for (double e : expect) {
        Step({vk_right});
        EXPECT_NEAR(H("horspd"), e, 1e-9);
    }
    // Braking takes off the same 0.6 a step, so 3.0 needs five steps to reach exactly 0 without
    // swinging to the other side.
    const double brake[] = {2.4, 1.8, 1.2, 0.6, 0};
    for (double e : brake) {
        Step();
        EXPECT_NEAR(H("horspd"), e, 1e-9);
    }
    // Seven steps of walking and five of braking: once started, the clock also counts steps
    // without a key.
    EXPECT_EQ(H("stepssincestart"), 12);
}

TEST_F(HeroMove, AStandingJumpRisesThirtyOnePixelsOverTenSteps)
{
    Floor(0, 200, 60);
    Hero(100, 185);
    Step();
    const double y0 = H("y");
    Step({vk_space});
    // Gravity adds 0.6 a step. The speed is read after that addition, so a launch at -5.8 already
    // shows as -5.2 in the first step.
    const double speeds[] = {-5.2, -4.6, -4.0, -3.4, -2.8, -2.2, -1.6, -1.0, -0.4, 0.2};
    double top = H("y");
    EXPECT_NEAR(H("verspd"), speeds[0], 1e-9);
    for (int i = 1; i < 10; ++i) {
        Step();
        EXPECT_NEAR(H("verspd"), speeds[i], 1e-9) << "step " << i + 1;
        top = std::min(top, H("y"));
    }
    // The hero moves by the speed from before gravity is added: 5.8 + 5.2 + 4.6 + ... + 0.4, ten
    // terms with a mean of 3.1, make 31.
    EXPECT_NEAR(y0 - top, 31.0, 1e-4);
    EXPECT_EQ(H("jumpcount"), 1);
    EXPECT_EQ(H("afterjump"), 1);
    // The top is reached by now; twelve more steps are enough to fall the 31 px back to the floor.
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
    // afterjump returns to 0 on landing, so the second press comes two steps after that, well
    // within the six.
    while (H("afterjump") != 0)
        Step();
    Step();
    Step({vk_space});
    // The launch speed is -7.0, with the first step's gravity already in the value read.
    EXPECT_NEAR(H("verspd"), -7.0 + 0.6, 1e-9);
    double top = H("y");
    // The first step has risen 7.0; eleven more rise from 6.4 down to 0.4, which makes 44.4 in
    // all. Fourteen steps are sure to pass the top.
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
    // From 8, braking takes 0.6 and being over the cap takes another 1, which leaves 6.4.
    Step({vk_down});
    EXPECT_NEAR(H("horspd"), 6.4, 1e-9) << "braking and the cap";
    int steps = 0;
    // The bound keeps a hero that does not land from hanging the test.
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
        // Entering the room again clears away the first round's blocks and hero, so the second
        // round starts from the same layout.
        if (late == 6) {
            Goto(rm::rm_credits);
        }
        Floor(0, 200, 12);
        Make(0, 600, obj::o_platform);  // far below: something to land on at last
        Hero(100, 185);
        // Starting at the walking cap, the hero reaches the end of the floor at x = 120 in a few
        // steps.
        SetH("horspd", 3);
        SetH("lookdir", 1);
        // Walk right until the hero has left the ledge.
        int guard = 0;
        while (H("timefalling") < 1 && guard++ < 40)
            Step({vk_right});
        ASSERT_EQ(H("timefalling"), 1);
        // timefalling is 1 here and grows by one a step, so late - 1 idle steps bring it to late:
        // four for 5, five for 6.
        for (int i = 1; i < late; ++i)
            Step();
        ASSERT_EQ(H("timefalling"), late);
        Step({vk_space});
        // The two jumps differ in launch speed, so the vertical speed tells which one the key
        // press gave.
        if (late == 5)
            EXPECT_NEAR(H("verspd"), -5.2, 1e-9) << "a normal jump";
        else
            EXPECT_NEAR(H("verspd"), -4.4, 1e-9) << "the spin jump";
    }
}

TEST_F(HeroMove, AWallJumpPushesOffAtFourAndSix)
{
    Floor(0, 300, 60);
    // Twenty blocks from y = 100 to 290 stand on the floor, so the wall stays beside the hero for
    // the whole fall.
    Column(200, 100, 20);
    Hero(193, 100);  // in the air, 4 px from the wall
    for (int i = 0; i < 7; ++i)
        Step();  // past the coyote time of a hero that starts in the air
    // 0 means that the wall is touched in this very step; without it the press below would not
    // test a wall jump.
    ASSERT_EQ(H("timesinceslider"), 0) << H("x");
    Step({vk_space});
    // Four across, away from the wall on the right, and six up, of which gravity has already taken
    // 0.6.
    EXPECT_NEAR(H("horspd"), -4, 1e-9);
    EXPECT_NEAR(H("verspd"), -5.4, 1e-9);
    EXPECT_NE(g.Output().find("Jump: WJ<"), std::string::npos);
    Step();
    EXPECT_NEAR(H("horspd"), -3, 1e-9) << "braked to -3.4, then the cap sheds 1 and stops at -3";
    EXPECT_NEAR(H("verspd"), -4.8, 1e-9);
}

TEST_F(HeroMove, ARailSlopeAddsFiveHundredthsAStep)
{
    Floor(0, 200, 60, obj::o_grindslope1);
    Hero(50, 185);
    // No key is held in this test: the speed comes from the rail itself.
    Step();
    EXPECT_NEAR(H("lockhorspd"), 0.6 + 0.05, 1e-9) << "onto the rail at the walking speed, then the slope";
    double before = H("lockhorspd");
    for (int i = 0; i < 4; ++i) {
        Step();
        // Compares with the step before, not with the start, so a single uneven step is caught.
        // After the four steps the speed is 0.85.
        EXPECT_NEAR(H("lockhorspd") - before, 0.05, 1e-9) << i;
        before = H("lockhorspd");
    }
}

// The rail is looked for 0.4 px under the hero's mask: a crouching mask that
// ended above the standing one would lose it every other step.
TEST_F(HeroMove, ACrouchingRiderKeepsItsRail)
{
    const struct {
        int run, crouch;
    } characters[] = {{spr::spr_hero_run, spr::spr_hero_crouch},
                      {spr::spr_char1_run, spr::spr_char1_crouch},
                      {spr::spr_char2_run, spr::spr_char2_crouch},
                      {spr::spr_char3_run, spr::spr_char3_crouch},
                      {spr::spr_char4_run, spr::spr_char4_crouch}};
    // The ride below uses one character; the others are covered by comparing the lower edges of
    // their two masks.
    for (const auto& c : characters)
        EXPECT_EQ(GameBuiltinReal("sprite_get_bbox_bottom", {kit::Real(c.crouch)}),
                  GameBuiltinReal("sprite_get_bbox_bottom", {kit::Real(c.run)}))
            << c.crouch;
    Floor(0, 200, 60, obj::o_grindrail);
    Hero(50, 185);
    Step({vk_right});
    // -9000 is the value lockhorspd has off the rail. The hero must be on it before it crouches,
    // or the loop below would show nothing.
    ASSERT_NE(H("lockhorspd"), -9000);
    for (int i = 0; i < 20; ++i) {
        Step({vk_right, vk_down});
        EXPECT_EQ(H("sprite_index"), spr::spr_hero_crouch) << i;
        EXPECT_NE(H("lockhorspd"), -9000) << "left the rail at step " << i;
    }
}

// The crouch mask is no wider than the standing one: crouching pressed
// against a wall neither pushes the hero out nor flickers it between the
// crouch and the standing pose.
TEST_F(HeroMove, CrouchingAgainstAWallStaysPut)
{
    Floor(0, 200, 60);
    Column(300, 150, 5);
    Hero(200, 185);
    // The wall is about 100 px away. At 3 px a step that takes some 35 steps, so after 90 the hero
    // has long been pressed against it.
    for (int i = 0; i < 90; ++i)
        Step({vk_right});
    // Compared exactly, without a tolerance: even a tenth of a pixel of pushing out counts as a
    // move.
    const double x = H("x");
    for (int i = 0; i < 30; ++i) {
        Step({vk_right, vk_down});
        EXPECT_EQ(H("sprite_index"), spr::spr_hero_crouch) << i;
        EXPECT_EQ(H("x"), x) << "moved at step " << i;
    }
}

TEST_F(HeroMove, TheCameraSnapsOnceThenFollowsSixteenPixelsAStep)
{
    Floor(0, 200, 64);
    Hero(320, 185);
    Step();
    const double cam = GameBuiltinReal("view_get_camera", {kit::Real(0)});
    auto camX = [&] { return GameBuiltinReal("camera_get_view_x", {kit::Real(cam)}); };
    auto camY = [&] { return GameBuiltinReal("camera_get_view_y", {kit::Real(cam)}); };
    // The view is 640 by 360, so half of it is taken off to centre the hero; the height has 5 px
    // more taken off.
    EXPECT_EQ(camX(), std::floor(H("x") - 320)) << "the first placement snaps";
    EXPECT_EQ(camY(), std::floor(H("y") - 180 - 5));
    const double start = camX();
    // The hero is moved by hand, so the camera's target jumps 100 px at once and its own pace
    // shows.
    SetH("x", H("x") + 100);
    // Six steps of 16 make 96, and the seventh covers the 4 px left: the camera stops on its
    // target and does not overshoot.
    const double steps[] = {16, 32, 48, 64, 80, 96, 100};
    for (double d : steps) {
        Step();
        EXPECT_EQ(camX(), start + d);
    }
}

TEST_F(HeroMove, FallingReachesTheTerminalCycle)
{
    // Far out of reach: the 26 steps of this test fall less than 260 px.
    Make(0, 5000, obj::o_platform);
    Hero(100, 100);
    // Above 10 the speed loses 1. From 9.6, adding 0.6 gives 10.2, so 9.2; then 9.8; then 10.4, so
    // 9.4; then exactly 10.0, which is kept; then 10.6, so 9.6 again.
    const double cycle[] = {9.2, 9.8, 9.4, 10.0, 9.6};
    // Sixteen times 0.6 is 9.6, the last value of the cycle, so the loop below starts at its first
    // entry.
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

// Difficulty 1 is the contact mode, where blocks switch on when touched. The wall stands on the
// floor in the hero's way, so it can be met from the side but not walked over.
TEST_F(HeroContact, WalkingIntoAWallSwitchesItOnFromTheSide)
{
    SetGlobal("difficulty", 1);
    Floor(0, 200, 30);
    const int wall = Make(200, 190, obj::o_platform);
    Hero(100, 185);
    for (int i = 0; i < 60; ++i)
        Step({vk_right});
    EXPECT_EQ(Active(wall), 2);
    // The wall is one of the twelve, which leaves eleven floor blocks; those beyond the wall must
    // stay off.
    EXPECT_EQ(H("activecount"), 12) << "the wall and the floor blocks walked over";
    EXPECT_NEAR(H("horspd"), 0, 1e-9);
}

}  // namespace
}  // namespace herotest

namespace herotest {
namespace {

using kit::Real;
using HeroEdges = HeroLevel;

// Game variables the tests name; bound when each test's game loads.
const kit::Var v_treplay("treplay");
const kit::Var v_room_speed("room_speed");
const kit::Var v_setting("setting");
const kit::Var v_hiscore("hiscore");

// Draw texts of the heads-up display, recorded in place of draw_text.
std::vector<std::string> g_texts;
// The routine that draw_text had before the test, kept so that it can be put back.
BuiltinFunction g_drawText = nullptr;
void RecordText(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // The text is the third argument, after the position. A call without a text is still recorded,
    // as an empty entry.
    const char* s = argc > 2 ? RValue_StringPtr(&args[2]) : nullptr;
    g_texts.push_back(s ? s : "");
    r = RValue_Real(0);
}

TEST_F(HeroEdges, AReplayRowZeroHeldCountsAsPressedAndRowOneComparesWithIt)
{
    Floor(0, 200, 10);
    Hero(50, 185);
    CInstance* hero = GameInstance(obj::o_hero);
    RValue* rows = v_treplay.On(hero);
    // Overwrites the variable with a plain number first, so nothing of an earlier array is left
    // among the rows built below.
    kit::Put(rows, 0);
    // Row 0 holds column 4 alone; row 1 holds columns 3 and 4. Action 5 is answered from column 3
    // and action 6 from column 4.
    for (int c = 0; c < 5; ++c) {
        kit::Put(kit::At(rows, 0, c), c == 4 ? 1 : 0);
        kit::Put(kit::At(rows, 1, c), c >= 3 ? 1 : 0);
    }
    auto ask = [&](int action, int kind) {
        return kit::ScriptReal(tsl_Script_scr_keycheck, hero, hero, {Real(action), Real(kind), Real(2)});
    };
    // The step count picks the row, so setting it by hand moves through the record without running
    // frames.
    SetH("stepssincestart", 0);
    EXPECT_EQ(ask(6, 1), 1) << "restart held in row 0, nothing before it";
    EXPECT_EQ(ask(5, 1), 0);
    SetH("stepssincestart", 1);
    EXPECT_EQ(ask(5, 1), 1);
    EXPECT_EQ(ask(6, 1), 0) << "still held from row 0";
    EXPECT_EQ(ask(6, 2), 0);
    // The record has rows 0 and 1, so step 2 lies past its end and must read as no key held.
    SetH("stepssincestart", 2);
    EXPECT_EQ(ask(5, 0), 0) << "past the record";
}

TEST_F(HeroEdges, ARoomWithoutBlocksIsNeverCompleteAndANegativeDifficultyKeepsNoTime)
{
    SetGlobal("difficulty", -2);
    Make(0, 5000, obj::o_boostparent);  // something, but no block
    Hero(100, 100);
    for (int i = 0; i < 5; ++i)
        Step({vk_right});
    // Blocks present and blocks switched on are both 0 here; that equality must not pass for a
    // finished level.
    EXPECT_EQ(H("platcount"), 0);
    EXPECT_EQ(H("complete"), 0);
    Goto(rm::rm_credits);
    Floor(0, 200, 2);
    Hero(5, 185);
    // Both blocks get switched on, so a missing finish comes from the difficulty and not from a
    // block left over.
    for (int i = 0; i < 20 && H("complete") == 0; ++i)
        Step({vk_right});
    EXPECT_EQ(H("activecount"), 2);
    EXPECT_EQ(H("complete"), 0) << "no column of the best times to write";
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

TEST_F(HeroEdges, TheBestTimeIsInSecondsAtTheRoomsSpeedAndTheReplayTextHasThePrompts)
{
    SetGlobal("difficulty", 1);
    Floor(0, 200, 3);
    Hero(5, 185);
    // The best times have a row for each room and a column for each difficulty; -1 stands for no
    // time yet.
    kit::Put(kit::At(v_hiscore.Global(), rm::rm_credits, 1), -1);  // a room without a time yet
    // An unusual speed shows that the time is worked out from it: 30 steps at 15 a second must be
    // stored as 2.
    v_room_speed.Set(GameInstance(obj::o_hero), 15);
    for (int i = 0; i < 40 && H("complete") == 0; ++i)
        Step({vk_right});
    ASSERT_EQ(H("complete"), 1) << H("activecount") << "/" << H("platcount") << " x " << H("x") << " y " << H("y");
    EXPECT_NEAR(GameHarness::Cell(g.Global("hiscore"), rm::rm_credits, 1), H("stepssincestart") / 15, 1e-9);
    // The headline, then the finish prompt with the confirm and restart keys.
    EXPECT_EQ(g.GlobalText("messagestring"), "Level complete!\r\n[Space] Continue \r\n[R] Restart");
}

TEST_F(HeroEdges, WithTheCaptureOptionOnTheReplayTextAlsoOffersTheRecording)
{
    SetGlobal("difficulty", 1);
    // Switches the capture option on, which adds the [X] line to the text expected below.
    kit::Put(kit::At(v_setting.Global(), 15, 2), 4);
    Floor(0, 200, 3);
    Hero(5, 185);
    // At most 40 steps are run, far less than 100 seconds, so the old time is beaten. That gives
    // complete = 2, where a first time gives 1.
    kit::Put(kit::At(v_hiscore.Global(), rm::rm_credits, 1), 100);  // an old best beaten
    for (int i = 0; i < 40 && H("complete") == 0; ++i)
        Step({vk_right});
    ASSERT_EQ(H("complete"), 2);
    EXPECT_EQ(g.GlobalText("messagestring"), "NEW RECORD!\r\n[Space] Continue \r\n[R] Restart\r\n[X] Record (advanced)");
}

TEST_F(HeroEdges, SpeedsThatAreNoMultipleOfATenthStillStopAtAWallAndTheGround)
{
    // The searches step a tenth at a time: they must end once past the
    // speed, not only on meeting it exactly.
    Floor(0, 300, 60);
    Column(200, 200, 10);
    Hero(195, 285);
    Step();
    const double ground = H("y");
    // In tenths the search goes from 2.1 to 2.2 and never equals 2.15, so a test for equality
    // would run on past the wall.
    SetH("horspd", 2.75);  // 2.15 after braking
    Step();
    EXPECT_LT(H("x"), 200);
    EXPECT_EQ(H("horspd"), 0) << "stopped by the wall at " << H("x") << " from " << ground;
    SetH("verspd", 7.33);
    // Lifted by 3 px, less than the speed, so the ground is reached within the one step that
    // follows.
    SetH("y", H("y") - 3);
    Step();
    EXPECT_EQ(H("verspd"), 0) << "landed";
    // The landing is found in steps of a tenth, so the height may differ from the settled one by
    // about that much.
    EXPECT_NEAR(H("y"), ground, 0.15);
}

TEST_F(HeroEdges, AHazardTouchedWhileAWipeRunsDoesNotKill)
{
    SetGlobal("difficulty", 1);
    Floor(0, 200, 20);
    // A block out of the hero's reach keeps the level from being completed during the step.
    Make(500, 0, obj::o_platform);
    Make(0, 0, obj::o_transition);
    Make(100, 180, obj::o_saw);
    Hero(100, 185);
    Step();
    EXPECT_EQ(H("dead"), 0);
    // Still the one wipe made above: touching the saw has not started another.
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
}

TEST_F(HeroEdges, AVanishedBlockInGrowthLeavesLightningOfItsOwnSize)
{
    SetGlobal("difficulty", 3);
    Floor(0, 300, 5);
    Hero(20, 285);
    const int block = Make(100, 100, obj::o_platform);
    // Doubles the width of the 10 px block before it is destroyed, so that its size and its scale
    // both enter the result.
    kit::Value two(2);
    Variable_SetValueOnTargets(block, Code_Variable_FindOrAddName("image_xscale"), ARRAY_INDEX_NONE, two.Ptr());
    RValue r = GameBuiltin("instance_destroy", {Real(block)});
    RValue_Free(&r);
    ASSERT_EQ(g.InstanceCount(obj::o_thunder), 1);
    // 20 px are two block widths, and two times the scale of 2 is 4. The height is left alone and
    // stays 1.
    EXPECT_EQ(g.InstanceReal(obj::o_thunder, "image_xscale"), 4) << "20 px wide, times its own scale 2";
    EXPECT_EQ(g.InstanceReal(obj::o_thunder, "image_yscale"), 1);
    // A rail is no block to the lightning: it only switches off.
    const int rail = Make(200, 100, obj::o_grindrail);
    r = GameBuiltin("instance_destroy", {Real(rail)});
    RValue_Free(&r);
    EXPECT_EQ(g.InstanceCount(obj::o_thunder), 1);
}

TEST_F(HeroEdges, TheDemoFadeMakesOneWipeAndTheKeyDisplayShowsDown)
{
    Floor(0, 200, 20);
    Hero(100, 185);
    Step();
    int index = -1;
    ASSERT_TRUE(Function_Find("draw_text", &index));
    const BuiltinFunctionRow* row = nullptr;
    int argc = 0;
    // The original routine is fetched before the replacement; afterwards the table would give back
    // RecordText.
    Function_GetByIndex(index, &row, &g_drawText, &argc);
    Function_Replace("draw_text", RecordText);
    // Switches the key display on, so that the held keys are drawn as texts the recorder can see.
    kit::Put(kit::At(v_setting.Global(), 4, 2), 4);
    g_texts.clear();
    Step({88});  // X: crouch, which is not the down action
    EXPECT_EQ(std::find(g_texts.begin(), g_texts.end(), "C"), g_texts.end());
    g_texts.clear();
    Step({vk_down});
    // Put back before the result is checked and the demo part runs; the recorded texts stay in
    // g_texts.
    Function_Replace("draw_text", g_drawText);
    EXPECT_NE(std::find(g_texts.begin(), g_texts.end(), "C"), g_texts.end());
    SetGlobal("demomode", 1);
    for (int i = 0; i < 3; ++i) {
        // Set again before each of the three steps, so the fade is due each time and a wipe
        // started per step would be counted as three.
        SetH("lastmoved", 3950);
        Step();
    }
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
}

TEST_F(HeroEdges, OnTheOverworldTheHeroArrivesAtTheFirstDoorOfTheRoomItLeft)
{
    Floor(0, 300, 60);
    Make(0, 0, obj::o_overworld);
    const int door = Make(400, 200, obj::o_traveldoor);
    // Made after the matching door and aimed at -1, the value prevroom is reset to once a door is
    // found. A search that went on after its match would take this door as well and move the hero
    // to x = 100.
    const int other = Make(100, 200, obj::o_traveldoor);
    const int target = Code_Variable_FindOrAddName("target");
    kit::Value ferrum(rm::Ferrum), nowhere(-1);
    Variable_SetValueOnTargets(door, target, ARRAY_INDEX_NONE, ferrum.Ptr());
    Variable_SetValueOnTargets(other, target, ARRAY_INDEX_NONE, nowhere.Ptr());
    SetGlobal("prevroom", rm::Ferrum);
    Hero(300, 285);
    Step();
    ASSERT_EQ(g.InstanceCount(obj::o_overworld), 1);
    ASSERT_EQ(g.InstanceCount(obj::o_hero), 1) << g.Room();
    EXPECT_EQ(H("finishedinit"), 1);
    const double w = GameBuiltinReal("sprite_get_width", {Real(spr::spr_traveldoor)});
    // The arrival point is the middle of the door: its left edge at 400 plus half the sprite's
    // width.
    EXPECT_EQ(g.GlobalReal("savex"), 400 + w / 2) << "the door that leads nowhere must not match after it";
    EXPECT_EQ(g.GlobalReal("prevroom"), -1);
    EXPECT_NE(g.Output().find("Autodetected at which door to spawn. x: 400 y:200"), std::string::npos);
}

}  // namespace
}  // namespace herotest

namespace herotest {
namespace {

using HeroUnstuck = HeroLevel;

// Rising on an updraft while running into the corner under a ledge must not
// leave the hero inside the ledge, where it would take the ledge's underside
// for a floor and creep up through it a tenth of a pixel a step.
TEST_F(HeroUnstuck, AnUpdraftUnderALedgeLeavesTheHeroBelowIt)
{
    // The floor ends at x = 90, the updraft fills x = 100 to 140, and the ledge begins at 160 with
    // its top at 180. Running right thus lifts the hero into the corner under the ledge.
    Floor(10, 300, 8);
    for (int col = 10; col <= 13; ++col)
        for (int row = 22; row <= 29; ++row)
            Make(col * 10, row * 10, obj::o_boostu);
    Floor(160, 180, 5);
    Hero(30, 285);
    bool inside = false;
    // Stops at the first overlap, so the failure message gives the place where the hero got in and
    // not where it ended up.
    for (int step = 0; step < 120 && !inside; ++step) {
        Step({vk_right});
        const double y = H("y");
        // Asks about the hero's own position with the hero as self, since place_meeting tests the
        // mask of the calling instance.
        inside = GameBuiltinReal("place_meeting", {kit::Real(H("x")), kit::Real(y), kit::Real(obj::o_platform)},
                                 GameInstance(obj::o_hero)) > 0.5;
    }
    EXPECT_FALSE(inside) << "stuck at " << H("x") << "," << H("y");
}

}  // namespace
}  // namespace herotest

namespace herotest {
namespace {

// Once the run clock stops at its limit, a jump key held down still jumps
// once: no double jump in the air and no new jump on landing.
TEST_F(HeroEdges, AtTheClocksLimitAHeldJumpJumpsOnce)
{
    SetGlobal("difficulty", 1);
    Floor(0, 200, 60);
    Make(590, 0, obj::o_platform);  // a block left, so the level goes on
    Hero(100, 185);
    Step();
    // Puts the clock at its limit at once; reaching it by play would take 18000 steps.
    SetH("stepssincestart", 18000);
    int jumps = 0;
    double before = 0;
    // Ninety steps leave time for several jumps, as a standing jump is over in little more than
    // twenty.
    for (int i = 0; i < 90; ++i) {
        Step({vk_space});
        const double v = H("verspd");
        // Counts changes from not rising to rising. A jump on landing or after the top of the
        // first one makes such a change; the steps within one rise do not.
        if (v < 0 && !(before < 0)) ++jumps;
        before = v;
    }
    EXPECT_EQ(H("stepssincestart"), 18000);
    EXPECT_EQ(jumps, 1);
}

}  // namespace
}  // namespace herotest
