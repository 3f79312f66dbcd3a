// The controller's Room Start: the backdrop scrolling of the title room, and
// in a level (a room with a hero) the background colour, the room speed of
// the slowdown setting and the pause screen back on its first page.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

RValue* G(const char* name) { return kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE); }
RValue* Own(CInstance* self, const char* name)
{
    return kit::Slot(reinterpret_cast<KTObjectBase*>(self), Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
}

class GameRoomStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        controller = GameInstance(obj::o_hevendor);
    }
    double Background(int property, int slot)
    {
        return kit::ScriptReal(tsl_Script___background_get, controller, controller, {Real(property), Real(slot)});
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameRoomStart, TheTitleRoomsBackdropsScroll)
{
    // The layer speeds are single precision.
    EXPECT_NEAR(Background(11, 4), 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(Background(11, 6), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(Background(11, 7), 0.5, 1e-6);
}

TEST_F(GameRoomStart, ALevelTakesItsColourAndSpeedFromTheSettings)
{
    // A room with no hero of its own.
    GameBuiltin("room_goto", {Real(rm::rm_credits)}, controller);
    g.Frames(2);
    SetAsideCredits();
    controller = GameInstance(obj::o_hevendor);
    kit::Put(Own(controller, "pausemenuscreen"), 2);
    // No hero: only the pause page is reset.
    const double speed = g.InstanceReal(obj::o_hevendor, "room_speed");
    kit::Put(kit::At(G("setting"), 8, 2), 3);
    tsl_Object_o_hevendor_Other_4(controller, controller);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "pausemenuscreen"), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "room_speed"), speed);

    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(100), Real(100), Real(obj::o_hero)});
    ASSERT_EQ(g.InstanceCount(obj::o_hero), 1);
    const struct
    {
        double slowdown;
        double speed;
    } cases[] = {{3, 12}, {4, 18}, {5, 24}, {6, 30}};
    for (const auto& c : cases) {
        kit::Put(kit::At(G("setting"), 8, 2), c.slowdown);
        tsl_Object_o_hevendor_Other_4(controller, controller);
        EXPECT_NEAR(g.InstanceReal(obj::o_hevendor, "room_speed"), c.speed, 1e-9) << c.slowdown;
    }
    kit::Put(kit::At(G("setting"), 2, 2), 5);
    tsl_Object_o_hevendor_Other_4(controller, controller);
    EXPECT_EQ(kit::ScriptReal(tsl_Script___background_get_colour, controller, controller, {}), 16777215)
        << "Always white";
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace
