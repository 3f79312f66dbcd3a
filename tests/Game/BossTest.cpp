// The final boss and its parts in a test arena built in the debug room: a
// floor of blocks, the boss with its two arms beside it, and the hero.
#include "Game/HeroFixture.h"

#include <cmath>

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

TEST_F(Boss, TheHiddenCoverIsABlockBeforeTheLastChapter)
{
    // The fixture raises every story flag; the last chapter's flag goes down.
    kit::Put(kit::At(kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE), 12), 0);
    const int cover = Make(100, 100, obj::o_hidden);
    (void)cover;
    EXPECT_EQ(g.InstanceCount(obj::o_hidden), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_overworldplat2), 1);
}

}  // namespace
