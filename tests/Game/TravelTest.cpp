// Going between the ship rooms as a player does: crouch at the warp room's
// teleport, the wipe, the arrival beside the door back; two crouches at that
// travel door, the wipe, and the arrival beside the teleport again. And the
// two stations a room may hold: the character swap and the map.
#include "Game/HeroFixture.h"

#include "Code/Code_Variable.h"

#include <cmath>

#include <string>
#include <vector>

namespace {

using herotest::HeroLevel;
using kit::Real;

constexpr int vk_x = 88;  // crouch

class Travel : public HeroLevel
{
protected:
    double Var(double id, const char* name) { return g.InstanceReal(int(id), name); }
    void SetHero(const char* name, double v)
    {
        RValue r = GameBuiltin("variable_instance_set", {Real(H("id")), kit::Str(name), Real(v)}, Controller());
        RValue_Free(&r);
    }
    // The first instance of the object whose target is the room; -1 when none.
    double LeadingTo(int object, int room)
    {
        const int n = g.InstanceCount(object);
        for (int i = 0; i < n; ++i) {
            const double id = GameBuiltinReal("instance_find", {Real(object), Real(i)}, Controller());
            if (Var(id, "target") == room) return id;
        }
        return -1;
    }
    // The hero stood in the middle of the instance's sprite, on its floor.
    void StandAt(double id)
    {
        const double spr = Var(id, "sprite_index");
        SetHero("x", Var(id, "x") - GameBuiltinReal("sprite_get_xoffset", {Real(spr)}, Controller()) +
                         Var(id, "sprite_width") / 2);
        SetHero("y", Var(id, "y") - GameBuiltinReal("sprite_get_yoffset", {Real(spr)}, Controller()) +
                         Var(id, "sprite_height") - 10);
        Step();
        Step();
    }
    void Crouch()
    {
        Step({vk_x});
        Step();
    }
    bool Until(int room, int limit = 300)
    {
        for (int i = 0; i < limit && g.Room() != room; ++i) Step();
        for (int i = 0; i < 60 && g.InstanceCount(obj::o_transition) > 0; ++i) Step();
        return g.Room() == room && g.InstanceCount(obj::o_hero) == 1;
    }
    // The hero's distance from the middle of the instance's sprite.
    double From(double id)
    {
        const double spr = Var(id, "sprite_index");
        return std::abs(H("x") - (Var(id, "x") - GameBuiltinReal("sprite_get_xoffset", {Real(spr)}, Controller()) +
                                  Var(id, "sprite_width") / 2));
    }
};

TEST_F(Travel, ThroughTheTeleportAndBackThroughTheTravelDoor)
{
    Goto(rm::Beginning_WarpRoom);
    for (int i = 0; i < 50; ++i) Step();  // a teleport takes the hero after 45 steps
    const double teleport = LeadingTo(obj::o_teleport, rm::Rerevaded_ControlRoom);
    ASSERT_GE(teleport, 0);
    StandAt(teleport);
    Step({vk_x});
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1) << "one crouch starts the wipe";
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Rerevaded_ControlRoom);
    Step();
    ASSERT_TRUE(Until(rm::Rerevaded_ControlRoom));
    const double back = LeadingTo(obj::o_traveldoor, rm::Beginning_WarpRoom);
    ASSERT_GE(back, 0);
    EXPECT_EQ(g.GlobalReal("prevroom"), -1) << "used up by the arrival";
    EXPECT_LT(From(back), 1) << "the hero arrives at the door that leads back";

    StandAt(back);
    Crouch();
    EXPECT_NE(Var(back, "image_index"), 0) << "the first crouch opens the door";
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
    for (int i = 0; i < 30; ++i) Step();
    Crouch();
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Beginning_WarpRoom);
    ASSERT_TRUE(Until(rm::Beginning_WarpRoom));
    const double again = LeadingTo(obj::o_teleport, rm::Rerevaded_ControlRoom);
    ASSERT_GE(again, 0);
    EXPECT_LT(From(again), 1) << "back beside the teleport that leads there";
}

TEST_F(Travel, TheCharacterSwapAndTheMapStation)
{
    Goto(rm::Rerevaded_ControlRoom);
    for (int i = 0; i < 20; ++i) Step();
    // Every character unlocked; the swap goes to the next one on crouch release.
    for (int c = 0; c < 5; ++c)
        kit::Put(kit::At(kit::GlobalSlot(Code_Variable_FindOrAddName("charray") - VARIABLE_SLOT_BASE), c, 0), 1);
    SetGlobal("char", 0);
    const double swap = Make(H("x") - 8, H("y") - 20, obj::o_charswap);
    Step({vk_x});
    EXPECT_EQ(g.GlobalReal("char"), 0) << "held crouch does nothing";
    Step();
    EXPECT_EQ(g.GlobalReal("char"), 1);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1) << "the room starts again with the new character";
    EXPECT_EQ(g.GlobalReal("savex"), Var(swap, "x"));
    for (int i = 0; i < 120 && g.InstanceCount(obj::o_transition) > 0; ++i) Step();

    Make(H("x") - 8, H("y") - 20, obj::o_openmap);
    for (int i = 0; i < 5; ++i) Step();
    Step({vk_x});
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "paused"), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "pausemenuscreen"), 2) << "the pause screen on its map page";
}

}  // namespace

namespace {

// The swap station's panel lists the five characters down and to the right,
// 14 px a row; each icon stands to the left of its name. The figures are
// taller than a row, so a whole one covered the names of the rows beside it.
TEST_F(Travel, TheSwapPanelsIconsStayClearOfTheNamesBesideThem)
{
    Goto(rm::Beginning_WarpRoom);
    RValue* charray = kit::GlobalSlot(Code_Variable_FindOrAddName("charray") - VARIABLE_SLOT_BASE);
    for (int c = 0; c < 5; ++c)
        kit::Put(kit::At(charray, c, 0), c < 2 ? 1 : 0);
    SetGlobal("char", 0);
    const double swap = GameBuiltinReal("instance_find", {Real(obj::o_charswap), Real(0)}, Controller());
    ASSERT_GE(swap, 0);
    StandAt(swap);
    for (int i = 0; i < 40; ++i) Step();
    ASSERT_GT(Var(swap, "alph"), 0.99) << "the panel has faded in";
    const double vx = kit::ScriptReal(tsl_Script___view_get, Controller(), Controller(), {Real(0), Real(0)});
    const double vy = kit::ScriptReal(tsl_Script___view_get, Controller(), Controller(), {Real(1), Real(0)});
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    const auto black = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < w && py < h && (pixels[size_t(py) * size_t(w) + size_t(px)] & 0xFFFFFFu) == 0;
    };
    const auto count = [&](double x0, double y0, int width, int height) {
        int n = 0;
        for (int py = int(y0); py < int(y0) + height; ++py)
            for (int px = int(x0); px < int(x0) + width; ++px)
                n += black(px, py);
        return n;
    };
    // Rows 2 to 4 are locked: white "???" beside a black silhouette.
    for (int i = 2; i < 5; ++i) {
        const double tx = Var(swap, "x") + 6 * i - 45 - vx, ty = Var(swap, "y") + 14 * i - 106 - vy;
        EXPECT_EQ(count(tx, ty, 16, 14), 0) << "row " << i << ": an icon covers the name";
        EXPECT_GT(count(tx - 16, ty, 16, 14), 20) << "row " << i << ": its silhouette stands beside it";
    }
}

}  // namespace
