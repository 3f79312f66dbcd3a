// The portal splash screens: the still logo's fade and hand-over to the title
// room, and the animated logo's single hold near frame 85.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

// Brings the game to the title room, from where each test creates its splash object by script. One
// test lets frames run; the other calls the object's events directly.
class GameSplash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        controller = GameInstance(obj::o_hevendor);
    }
    // The alarm variable is an array, so it is read with index 0. The RValue is freed only after
    // its number has been taken out.
    double Alarm0(int object)
    {
        CInstance* i = GameInstance(object);
        RValue out;
        Variable_GetValue(i, Code_Variable_FindOrAddName("alarm"), 0, &out);
        const double a = RValue_ToReal(&out);
        RValue_Free(&out);
        return a;
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameSplash, TheStillLogoShowsFor90StepsThenTheTitleRoomWithANewGamesRoom)
{
    // Leaves the title room first, otherwise the hand-over to it could not be seen.
    RValue r = GameBuiltin("room_goto", {Real(rm::Museum)});
    RValue_Free(&r);
    g.Frames(2);
    ASSERT_EQ(g.Room(), rm::Museum);
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_lumenpad)});
    EXPECT_EQ(Alarm0(obj::o_lumenpad), 90);
    // 88 steps stay just short of the alarm's 90; the 3 after them make 91 and carry the game past
    // it.
    g.Frames(88);
    EXPECT_EQ(g.Room(), rm::Museum);
    g.Frames(3);
    EXPECT_EQ(g.Room(), rm::rm_title);
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Beginning_Barracks);
}

TEST_F(GameSplash, TheAnimatedLogoHoldsOnceNearFrame85)
{
    kit::CallScript(tsl_Script_instance_create, controller, controller,
                    {Real(0), Real(0), Real(obj::o_vexallogoanim)});
    EXPECT_EQ(g.InstanceReal(obj::o_vexallogoanim, "image_speed"), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_vexallogoanim, "room_speed"), 25);
    CInstance* logo = GameInstance(obj::o_vexallogoanim);
    // Puts the animation just before frame 85 by hand instead of playing up to it.
    RValue frame = RValue_Real(84.95);
    Variable_SetValue(logo, Code_Variable_FindOrAddName("image_index"), ARRAY_INDEX_NONE, &frame);
    RValue still = RValue_Real(0);
    Variable_SetValue(logo, Code_Variable_FindOrAddName("image_speed"), ARRAY_INDEX_NONE, &still);
    // Called directly, so exactly one step event runs and no frame passes that would count the
    // alarm down or advance the picture.
    tsl_Object_o_vexallogoanim_Step_0(logo, logo);
    EXPECT_EQ(g.InstanceReal(obj::o_vexallogoanim, "image_speed"), 0);
    // At the room speed of 25 steps a second, 30 steps hold the picture for 1.2 seconds.
    EXPECT_EQ(Alarm0(obj::o_vexallogoanim), 30);
    // Alarm 0 moves the animation on past the window, so it does not stop again.
    tsl_Object_o_vexallogoanim_Alarm_0(logo, logo);
    EXPECT_EQ(g.InstanceReal(obj::o_vexallogoanim, "image_speed"), 1);
    // One whole frame further: 84.95 + 1 = 85.95.
    EXPECT_NEAR(g.InstanceReal(obj::o_vexallogoanim, "image_index"), 85.95, 1e-4);
}

}  // namespace
