// The room wipe: it covers the screen, changes the room at its covered middle,
// plays its second half in the new room and then removes itself; without a
// target it restarts the room.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

const kit::Var room_speed("room_speed");

class GameTransition : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameTransition, AWipeWithATargetChangesTheRoomAtItsMiddleAndEndsInTheNewRoom)
{
    kit::CallScript(tsl_Script_scr_createwithtarget, controller, controller,
                    {Real(obj::o_transition), Real(rm::Beginning_Barracks), Real(1)});
    ASSERT_EQ(g.InstanceCount(obj::o_transition), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "target"), rm::Beginning_Barracks);
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "image_xscale"), 2);
    // The room changes at the wipe's ninth frame, when it covers the whole view.
    int frames = 0;
    while (g.Room() == rm::rm_title && frames < 20) {
        g.Frames(1);
        ++frames;
    }
    EXPECT_EQ(g.Room(), rm::Beginning_Barracks);
    EXPECT_GE(frames, 8);
    EXPECT_LE(frames, 10);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = g.Pixels(&w, &h);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[size_t(180) * size_t(w) + 320] & 0xFFFFFFu, 0x181410u);
    EXPECT_EQ(pixels[size_t(5) * size_t(w) + 5] & 0xFFFFFFu, 0x181410u);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1) << "the wipe goes on in the new room";
    g.Frames(10);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0) << "gone at the end of its animation";
    EXPECT_EQ(g.Room(), rm::Beginning_Barracks);
    EXPECT_EQ(g.GlobalReal("playmode"), 0);
    EXPECT_FALSE(g.Output().find("ERROR") != std::string::npos) << g.Output();
}

TEST_F(GameTransition, TheSlowdownSettingSlowsTheWipeAlikeAndItStillChangesTheRoom)
{
    // The slowdown setting lowers the room speed (40% to 100% of 30). The
    // wipe must go through its covered middle frame at each, one frame a step
    // as at full speed: a wipe that skipped it never changed the room, and
    // no door ever took the hero in.
    for (const double speed : {12.0, 18.0, 24.0, 30.0}) {
        SCOPED_TRACE(speed);
        GameBuiltin("room_goto", {Real(rm::rm_title)}, controller);
        g.Frames(2);
        controller = GameInstance(obj::o_hevendor);
        room_speed.Set(controller, speed);
        g.Frames(1);
        kit::CallScript(tsl_Script_scr_createwithtarget, controller, controller,
                        {Real(obj::o_transition), Real(rm::Beginning_Barracks), Real(1)});
        int frames = 0;
        while (g.Room() == rm::rm_title && frames < 40) {
            g.Frames(1);
            ++frames;
        }
        EXPECT_EQ(g.Room(), rm::Beginning_Barracks);
        EXPECT_GE(frames, 8);
        EXPECT_LE(frames, 10);
        g.Frames(12);
        EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
    }
}

TEST_F(GameTransition, AWipeWithoutATargetRestartsTheRoom)
{
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_transition)});
    ASSERT_EQ(g.InstanceReal(obj::o_transition, "target"), -1);
    ASSERT_EQ(g.InstanceReal(obj::o_transition, "depth"), -7);
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("easysize") - VARIABLE_SLOT_BASE), 20);
    g.Frames(12);
    EXPECT_EQ(g.Room(), rm::rm_title);
    EXPECT_EQ(g.GlobalReal("easysize"), 12) << "a full restart sets the Radius range back";
    g.Frames(12);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
}

}  // namespace
