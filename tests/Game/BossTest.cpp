// The final boss and its parts in a test arena built in the debug room: a
// floor of blocks, the boss with its two arms beside it, and the hero.
#include "Game/HeroFixture.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using herotest::HeroLevel;
using kit::Real;

class Boss : public HeroLevel
{
protected:
    static double V(int id, const char* name)
    {
        RValue out;
        if (!Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &out)) return 0;
        return kit::Value::Take(std::move(out)).Real();
    }
    static void Set(int id, const char* name, double d)
    {
        kit::Value v(d);
        Variable_SetValueOnTargets(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, v.Ptr());
    }
    // A floor at y 300 across the room, the boss standing on it at (bx, 230)
    // with its arms where the room places them, the hero at (hx, 285).
    void Arena(double bx, double hx)
    {
        Floor(0, 300, 64, obj::o_overworldplat);
        for (int i = 0; i < 30; ++i) {
            Make(0, 10 * i, obj::o_overworldplat);
            Make(630, 10 * i, obj::o_overworldplat);
        }
        arm0 = Make(bx + 5, 255, obj::o_finalbossarm);
        arm1 = Make(bx + 90, 255, obj::o_finalbossarm);
        boss = Make(bx, 230, obj::o_finalboss);
        // The arms take their offsets from the boss at their creation: placed
        // before it, they are given them as the room's creation order would.
        for (int a : {arm0, arm1}) {
            Set(a, "defpos", bx - V(a, "x"));
            Set(a, "defposy", 230 - V(a, "y"));
        }
        Hero(hx, 285);
    }
    int boss = -4, arm0 = -4, arm1 = -4;
};

TEST_F(Boss, TheAttacksStartInTurnAndTheWalkStopsWithinFiftyPixels)
{
    Arena(300, 100);
    EXPECT_EQ(V(boss, "state"), 1);
    EXPECT_EQ(V(boss, "phase"), 1);
    // The first attack comes at t = 30 at the latest.
    const double x0 = V(boss, "x");
    for (int i = 0; i < 30 && V(boss, "state") == 1; ++i)
        Step();
    EXPECT_LT(V(boss, "x"), x0) << "it walked toward the hero";
    EXPECT_EQ(V(boss, "state"), 10);
    const std::string out = g.Output();
    EXPECT_NE(out.find("Starting attack 1"), std::string::npos);
    // Let the fight run: the attacks follow 1, 2, 3.
    for (int i = 0; i < 900; ++i)
        Step();
    const std::string all = g.Output();
    const size_t a1 = all.find("Starting attack 1"), a2 = all.find("Starting attack 2"),
                 a3 = all.find("Starting attack 3");
    ASSERT_NE(a2, std::string::npos) << all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
    ASSERT_NE(a3, std::string::npos);
    EXPECT_LT(a1, a2);
    EXPECT_LT(a2, a3);
}

TEST_F(Boss, TheWalkStopsFiftyPixelsFromTheHero)
{
    Arena(300, 100);
    Set(boss, "dir", -1);
    // The walk itself, called as the boss's step calls it.
    CInstance* b = GameInstance(obj::o_finalboss);
    for (int i = 0; i < 100; ++i)
        kit::CallScript(tsl_Script_scr_finalbosswalk, b, b, {Real(2), Real(50)});
    const double measured = std::fabs(g.InstanceReal(obj::o_hero, "x") - V(boss, "x") + V(boss, "sprite_width") / 2);
    EXPECT_LE(measured, 50 + 1e-3);
    EXPECT_GT(measured, 48 - 1e-3);
    EXPECT_EQ(V(boss, "xflip"), -1);
    EXPECT_EQ(V(arm0, "image_index"), 0);
    EXPECT_EQ(V(arm0, "image_angle"), 30);
    EXPECT_NEAR(V(arm0, "x"), V(boss, "x") - V(arm0, "defpos"), 1e-3);
}

TEST_F(Boss, AnArmAimsInFiveDegreeStepsFiresAtSixtyAndDocks)
{
    Arena(300, 100);
    // Hold the boss: only the arm acts.
    Set(boss, "state", 99);
    Set(arm0, "image_index", 1);
    Set(arm0, "image_angle", 0);
    Set(arm0, "state", 10);
    Set(arm0, "timeinstate", 0);
    double last = 0;
    for (int t = 1; t <= 10; ++t) {
        Step();
        const double a = V(arm0, "image_angle");
        if (std::fabs(a - last) > 1e-6) {
            EXPECT_NEAR(std::fabs(a - last), 5, 1e-6) << t;
        }
        last = a;
    }
    EXPECT_NE(last, 0);
    while (V(arm0, "timeinstate") < 60)
        Step();
    EXPECT_NEAR(V(arm0, "speed"), 15, 1e-6);
    EXPECT_EQ(V(arm0, "state"), 10);
    // It flies until a wall (from t = 64) or t = 120, then comes home.
    int steps = 0;
    while (V(arm0, "state") == 10 && steps < 100) {
        Step();
        ++steps;
    }
    EXPECT_EQ(V(arm0, "state"), 11);
    EXPECT_LE(steps, 60);
    EXPECT_EQ(V(arm0, "speed"), 0);
    steps = 0;
    while (V(arm0, "state") == 11 && steps < 400) {
        Step();
        ++steps;
    }
    EXPECT_EQ(V(arm0, "state"), 1);
    EXPECT_NEAR(V(arm0, "x"), V(boss, "x") - V(arm0, "defpos"), 1e-3);
    EXPECT_NEAR(V(arm0, "y"), V(boss, "y") - V(arm0, "defposy"), 1e-3);
}

TEST_F(Boss, AnArmWithNoWallStopsAtOneHundredTwenty)
{
    Arena(300, 100);
    Set(boss, "state", 99);
    Set(arm0, "image_index", 1);
    Set(arm0, "state", 10);
    Set(arm0, "timeinstate", 0);
    for (int i = 0; i < 60; ++i)
        Step();
    // Aimed straight up, away from every wall.
    Set(arm0, "direction", 90);
    Set(arm0, "y", 5000);
    Set(arm0, "x", 5000);
    while (V(arm0, "state") == 10)
        Step();
    EXPECT_EQ(V(arm0, "timeinstate"), 0);
    EXPECT_EQ(V(arm0, "state"), 11);
}

TEST_F(Boss, APhaseOneHitFreezesExplodesAndReplacesTheArms)
{
    Arena(300, 100);
    for (int i = 0; i < 3; ++i)
        Step();
    Set(boss, "active", 1);
    Step();
    EXPECT_EQ(V(boss, "state"), 3);
    EXPECT_EQ(g.InstanceReal(obj::o_finalboss, "room_speed"), 3);
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossarm), 0);
    Step();
    EXPECT_EQ(g.InstanceReal(obj::o_finalboss, "room_speed"), 30);
    for (int i = 0; i < 40 && V(boss, "state") == 3; ++i)
        Step();
    EXPECT_EQ(V(boss, "state"), 4);
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossarm), 2);
    EXPECT_EQ(V(boss, "nextattack"), -999);
}

TEST_F(Boss, TheRespawnWipeResetsTheBossWhenItsFrameCrossesTheMiddle)
{
    Arena(300, 100);
    for (int i = 0; i < 20; ++i)
        Step();
    Set(boss, "x", 250);
    Set(boss, "state", 30);
    // A wipe at speed 0.25 that never stands on 8 exactly.
    const int wipe = Make(0, 0, obj::o_transition);
    Set(wipe, "image_speed", 0);
    Set(wipe, "image_index", 7.9);
    Step();
    EXPECT_EQ(V(boss, "x"), 250);
    Set(wipe, "image_index", 8.15);
    Step();
    EXPECT_EQ(V(boss, "x"), 300);
    EXPECT_EQ(V(boss, "state"), 1);
    EXPECT_EQ(V(boss, "image_index"), 2);
    Set(wipe, "image_index", 8.4);
    Set(boss, "x", 260);
    Step();
    EXPECT_EQ(V(boss, "x"), 260) << "once per crossing";
}

TEST_F(Boss, PhaseTwoHitsClearTheBandAboveAndAHitBelowOneThousandMakesTheBody)
{
    Arena(300, 100);
    Set(boss, "phase", 2);
    // A block high up and one in the band the hit clears; an edge block stays.
    const int high = Make(200, 100, obj::o_platform);
    const int edge = Make(5, 100, obj::o_platform);
    Set(boss, "y", 450);  // exactly on the band's edge: the line is still set
    Set(boss, "active", 1);
    Step();
    EXPECT_EQ(V(boss, "state"), 3);
    EXPECT_EQ(GameBuiltinReal("instance_exists", {Real(high)}), 0);
    EXPECT_EQ(GameBuiltinReal("instance_exists", {Real(edge)}), 1);
    // The defeating hit.
    Set(boss, "state", 7);
    Set(boss, "y", 1010);
    Set(boss, "active", 1);
    Step();
    EXPECT_EQ(g.InstanceCount(obj::o_finalboss), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossdefeated), 1);
}

TEST_F(Boss, TheShieldBreaksWhenTheBlocksAboveAreActiveAndOutlivesTheBoss)
{
    Arena(300, 100);
    const int high = Make(200, 100, obj::o_platform);
    const int shield = Make(300, 230, obj::o_finalbossshield);
    Step();
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 1);
    EXPECT_EQ(V(shield, "x"), V(boss, "x"));
    // The boss goes (the last hit); the shield stays where it was.
    RValue r = GameBuiltin("instance_destroy", {Real(boss)});
    RValue_Free(&r);
    Step();
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 1);
    EXPECT_EQ(g.Output().find("Unable to find any instance"), std::string::npos);
    Set(high, "active", 1);
    Step();
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 0);
}

TEST_F(Boss, TheBodyFliesLandsAndCompletesTheHerosCount)
{
    Floor(0, 300, 64, obj::o_overworldplat);
    Hero(100, 285);
    Step();
    const int body = Make(200, 200, obj::o_finalbossdefeated);
    EXPECT_EQ(V(body, "xdir"), 5);
    EXPECT_NEAR(V(body, "ydir"), -9.9, 1e-6);
    int steps = 0;
    while (V(body, "ydir") != 0 && steps < 200) {
        Step();
        ++steps;
    }
    ASSERT_LT(steps, 200);
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "activecount"), g.InstanceReal(obj::o_hero, "platcount"));
}

// Pushed out of a wall block that reaches far past the room (here a block
// stretched over four hundred thousand pixels), the boss gives up after as
// many pixels as the room is wide or high instead of looping on.
TEST_F(Boss, PushingTheBossOutOfAWallStopsAtTheRoomsSize)
{
    struct Case
    {
        double state, t, xscale, yscale, bx, by;
    };
    const Case cases[] = {
        {40, -1, 4e4, 1, -2e5, 230},  // rising to a wall (from its first step): pushed sideways
        {42, 5, 1, 4e4, 320, -2e5},   // dropping onto a floor: pushed up
        {3, 5, 1, 4e4, 320, -2e5},    // landing after a hit: pushed up
    };
    // New wall blocks count as lit for the hero: blocks out of reach keep its
    // level from ending.
    Floor(500, 20, 5);
    Arena(300, 100);
    for (int i = 0; i < 3; ++i)
        Step();
    const double limit = std::max(V(boss, "room_width"), V(boss, "room_height"));
    for (const Case& c : cases) {
        Set(boss, "x", 300);
        Set(boss, "y", 230);
        Set(boss, "state", c.state);
        Set(boss, "timeinstate", c.t);
        const int wall = Make(c.bx, c.by, obj::o_overworldplat);
        Set(wall, "image_xscale", c.xscale);
        Set(wall, "image_yscale", c.yscale);
        Step();
        const double moved = std::fabs(V(boss, "x") - 300) + std::fabs(V(boss, "y") - 230);
        EXPECT_LE(moved, limit + 30) << c.state;
        EXPECT_GT(moved, limit - 30) << c.state;
        RValue r = GameBuiltin("instance_destroy", {Real(wall)});
        RValue_Free(&r);
    }
}

// The boss room itself: three arenas stacked, the boss shielded on the top one.
class BossRoom : public Boss
{
protected:
    void SetUp() override
    {
        Boss::SetUp();
        SetGlobal("difficulty", 1);
        Goto(rm::FinalBoss);
        boss = int(g.InstanceReal(obj::o_finalboss, "id"));
    }
    int Blocks(double top, double bottom, bool middleOnly)
    {
        int n = 0;
        const int count = int(GameBuiltinReal("instance_number", {Real(obj::o_platform)}));
        for (int i = 0; i < count; ++i) {
            const int b = int(GameBuiltinReal("instance_find", {Real(obj::o_platform), Real(i)}));
            const double x = V(b, "x"), y = V(b, "y");
            if (b == boss || y < top || y > bottom) continue;
            if (middleOnly && (x <= 10 || x >= 640 - 35)) continue;
            ++n;
        }
        return n;
    }
    // Steps until the boss stands in the state, at most `limit` steps.
    void StepUntilState(double state, int limit)
    {
        for (int i = 0; i < limit && V(boss, "state") != state; ++i)
            Step();
        ASSERT_EQ(V(boss, "state"), state);
    }
};

TEST_F(BossRoom, TheShieldedBossWaitsForTheHeroThenAttacksInTurnAndDashesWallToWall)
{
    EXPECT_EQ(V(boss, "phase"), 2);
    EXPECT_EQ(V(boss, "state"), 7);
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 1);
    for (int i = 0; i < 30; ++i)
        Step();
    EXPECT_EQ(V(boss, "state"), 7) << "the hero is still up on its ledge";
    // Down on the arena's floor the hero is close: the fight starts. The
    // shield holds (the ledges above are unlit), so only the attacks act.
    SetGlobal("invincible", 1);
    SetH("x", 100);
    SetH("y", 350);
    std::set<int> seen;
    for (int i = 0; i < 2000 && g.Output().find("Starting attack 3") == std::string::npos; ++i) {
        Step();
        seen.insert(int(V(boss, "state")));
    }
    const std::string out = g.Output();
    const size_t a1 = out.find("Starting attack 1"), a2 = out.find("Starting attack 2"),
                 a3 = out.find("Starting attack 3");
    ASSERT_NE(a3, std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_LT(a1, a2);
    EXPECT_LT(a2, a3);
    // The dash rose to a wall, crossed the arena and dropped back onto its floor.
    for (int s : {0, 1, 10, 40, 41, 42})
        EXPECT_TRUE(seen.count(s)) << s;
    EXPECT_NEAR(V(boss, "y"), 290, 0.5);
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 1);
}

// The room's own route: the hero comes down into the top arena, and the boss
// faces it, speaks its line and walks before the hero can first hit it.
TEST_F(BossRoom, TheFightBeginsWithTheBossesLineBeforeTheFirstHit)
{
    RValue* flag = kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE);
    kit::Put(kit::At(flag, 21), 0);
    const auto steps = LevelRecording("FinalBoss");
    ASSERT_FALSE(steps.empty());
    bool spoke = false, hit = false;
    for (size_t i = 0; i < steps.size() && !spoke && !hit; ++i) {
        Step(steps[i]);
        hit = V(boss, "state") == 3;
        spoke = kit::RealAt(flag, 0, 21) == 1;
    }
    ASSERT_TRUE(spoke) << (hit ? "hit before its line" : "never spoke");
    EXPECT_EQ(V(boss, "state"), 1);
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 1);
}

// A respawn in the second stage sends the boss back to its shielded wait, at
// the floor of the arena the hero's checkpoint lies in.
TEST_F(BossRoom, ARespawnPutsTheBossBackShieldedOnTheFloorOfTheHerosCheckpoint)
{
    struct Case
    {
        double checky, y;
    };
    const Case cases[] = {{300, 290}, {400, 810}, {999, 810}, {1000, 1365}, {1100, 1365}};
    const int arm = int(GameBuiltinReal("instance_find", {Real(obj::o_finalbossarm), Real(0)}));
    for (const Case& c : cases) {
        Set(boss, "state", 1);
        Set(boss, "x", 200);
        Set(int(g.InstanceReal(obj::o_hero, "id")), "checky", c.checky);
        const int wipe = Make(0, 0, obj::o_transition);
        Set(wipe, "image_speed", 0);
        Set(wipe, "image_index", 7.9);
        Step();
        Set(wipe, "image_index", 8.15);
        Step();
        EXPECT_EQ(V(boss, "state"), 7) << c.checky;
        EXPECT_EQ(V(boss, "x"), 270) << c.checky;
        EXPECT_EQ(V(boss, "y"), c.y) << c.checky;
        EXPECT_EQ(V(arm, "y"), c.y - V(arm, "defposy")) << c.checky;
        RValue r = GameBuiltin("instance_destroy", {Real(wipe)});
        RValue_Free(&r);
        Step();
    }
}

// Each hit clears the arena above a line below the boss; it falls to the next
// floor and comes to rest at the height the respawn would put it back at. The
// last one leaves the body, whose landing counts the room as done.
TEST_F(BossRoom, HitsClearTheArenasAndTheLastLeavesTheBodyThatEndsTheFight)
{
    // The hero waits on the bottom floor, in no arena.
    SetH("x", 100);
    SetH("y", 1590);
    Step();
    const int edge = int(GameBuiltinReal("instance_position", {Real(5), Real(365), Real(obj::o_overworldplat)}));
    ASSERT_GT(edge, 0);
    for (double rest : {810.0, 1365.0}) {
        const double line = rest < 1000 ? 370 : 940;
        ASSERT_GT(Blocks(0, line, true), 0);
        Set(boss, "active", 1);
        Step();
        EXPECT_EQ(V(boss, "state"), 3);
        EXPECT_EQ(Blocks(0, line, true), 0) << line;
        StepUntilState(7, 200);
        EXPECT_EQ(V(boss, "y"), rest);
        EXPECT_EQ(V(boss, "active"), 0);
        EXPECT_EQ(g.InstanceCount(obj::o_finalbossarm), 2);
        // A new shield, held up by the unlit ledges of this arena.
        EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 1);
    }
    EXPECT_EQ(GameBuiltinReal("instance_exists", {Real(edge)}), 1) << "the wall's stub stays";
    Set(boss, "active", 1);
    Step();
    EXPECT_EQ(g.InstanceCount(obj::o_finalboss), 0);
    EXPECT_EQ(Blocks(0, 1530, true), 0);
    ASSERT_EQ(g.InstanceCount(obj::o_finalbossdefeated), 1);
    EXPECT_LT(H("activecount"), H("platcount"));
    const int body = int(g.InstanceReal(obj::o_finalbossdefeated, "id"));
    for (int i = 0; i < 200 && V(body, "ydir") != 0; ++i)
        Step();
    EXPECT_EQ(V(body, "ydir"), 0);
    EXPECT_GT(V(body, "y"), 1530);
    EXPECT_EQ(H("activecount"), H("platcount"));
    // The last shield outlived the boss and broke once its arena was cleared.
    EXPECT_EQ(g.InstanceCount(obj::o_finalbossshield), 0);
    EXPECT_EQ(g.Output().find("Unable to find any instance"), std::string::npos);
}

TEST_F(Boss, TheHiddenCoverIsABlockBeforeTheLastChapter)
{
    // The fixture raises every story flag; the last chapter's flag goes down.
    kit::Put(kit::At(kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE), 12), 0);
    const int cover = Make(100, 100, obj::o_hidden);
    (void)cover;
    EXPECT_EQ(g.InstanceCount(obj::o_hidden), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_overworldplat2), 1);
}

// In the last chapter (the fixture raises every story flag) the cover stays
// and fades while the hero is inside it, a tenth per step each way.
TEST_F(Boss, TheHiddenCoverFadesWhileTheHeroIsInsideInTheLastChapter)
{
    Floor(0, 300, 64, obj::o_overworldplat);
    Hero(100, 285);
    const int cover = Make(60, 250, obj::o_hidden);
    Set(cover, "image_xscale", 10);
    Set(cover, "image_yscale", 5);
    EXPECT_EQ(g.InstanceCount(obj::o_overworldplat2), 0);
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_NEAR(V(cover, "image_alpha"), 0.6, 1e-6);
    Set(cover, "x", 400);
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_NEAR(V(cover, "image_alpha"), 1, 1e-6);
    Set(cover, "x", 60);
    for (int i = 0; i < 12; ++i)
        Step();
    EXPECT_NEAR(V(cover, "image_alpha"), 0, 1e-6);
}

}  // namespace
