// The credits: the scroll, the epilogue that only room 2 shows, and the ways out
// (back to the options in the title room, a wipe to the warp room in room 2).
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "support/Golden.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

constexpr int vk_escape = 27, vk_down = 40;

class GameCredits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        actions = ActionsWork();
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    bool ActionsWork()
    {
        g.Input(0).keysDown = {vk_escape};
        g.Frames(1);
        CInstance* o = GameInstance(obj::o_hevendor);
        const bool held = kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, o, o, {Real(9), Real(0), Real(0)}));
        g.Input(0).keysDown = {};
        g.Frames(1);
        return held;
    }
    // As the options menu opens them: the main menu is hidden meanwhile.
    void Open()
    {
        if (CInstance* menu = GameInstance(obj::o_mainmenu)) {
            RValue hidden = RValue_Real(0);
            Variable_SetValue(menu, Code_Variable_FindOrAddName("visible"), ARRAY_INDEX_NONE, &hidden);
        }
        CInstance* o = GameInstance(obj::o_hevendor);
        kit::CallScript(tsl_Script_instance_create, o, o, {Real(0), Real(0), Real(obj::o_credits)});
        ASSERT_EQ(g.InstanceCount(obj::o_credits), 1);
    }
    void GoToRoom(int room)
    {
        RValue r = GameBuiltin("room_goto", {Real(room)});
        RValue_Free(&r);
        g.Frames(2);
        ASSERT_EQ(g.Room(), room);
    }
    double Credits(const char* name) { return g.InstanceReal(obj::o_credits, name); }

    GameHarness g;
    bool actions = false;
};

TEST_F(GameCredits, TheColumnScrollsSlowlyAndEndsAtTheEpilogueMarkerOutsideRoom2)
{
    Open();
    EXPECT_EQ(Credits("y"), 300);
    g.Frames(1);
    EXPECT_NEAR(Credits("y"), 300 - 0.6, 1e-4);
    const double titleLength = Credits("length");
    EXPECT_GT(titleLength, 300 + 270);
    // In room 2, where the ending leads, the room rolls its own credits, and
    // the final time follows: three lines more in the column.
    GoToRoom(rm::rm_credits);
    ASSERT_EQ(g.InstanceCount(obj::o_credits), 1);
    g.Frames(1);
    EXPECT_GT(Credits("length"), titleLength + 3 * 10);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

TEST_F(GameCredits, EndingInTheTitleRoomReopensTheOptions)
{
    Open();
    g.Frames(2);
    CInstance* credits = GameInstance(obj::o_credits);
    RValue r = GameBuiltin("instance_destroy", {}, credits);
    RValue_Free(&r);
    g.Frames(1);
    EXPECT_EQ(g.InstanceCount(obj::o_credits), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_options), 1);
}

TEST_F(GameCredits, EndingInRoom2WipesToTheWarpRoom)
{
    GoToRoom(rm::rm_credits);
    ASSERT_EQ(g.InstanceCount(obj::o_credits), 1) << "the room's own credits";
    g.Frames(2);
    CInstance* credits = GameInstance(obj::o_credits);
    RValue r = GameBuiltin("instance_destroy", {}, credits);
    RValue_Free(&r);
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Beginning_WarpRoom);
    EXPECT_EQ(g.GlobalReal("savex"), 185);
    EXPECT_EQ(g.GlobalReal("savey"), 265);
    ASSERT_EQ(g.InstanceCount(obj::o_transition), 1);
    g.Frames(12);
    EXPECT_EQ(g.Room(), rm::Beginning_WarpRoom);
    EXPECT_EQ(g.InstanceCount(obj::o_options), 0);
}

TEST_F(GameCredits, TheCreditsAsDrawn)
{
    Open();
    g.Frames(40);
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    // credits.png: the hint at the top left, the top picture and the first lines
    // of the column centred below it, outlined in grey.
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/credits.png", VELOCARA_BINARY_DIR,
                             pixels.data(), w, h));
}

TEST_F(GameCredits, HoldingDownFastForwardsAndPauseSkips)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    Open();
    g.Frames(1);
    const double y0 = Credits("y");
    g.Input(0).keysDown = {vk_down};
    g.Frames(1);
    EXPECT_NEAR(Credits("y"), y0 - 3.5, 1e-4);
    g.Input(0).keysDown = {};
    g.Frames(1);
    EXPECT_NEAR(Credits("y"), y0 - 4.1, 1e-4);
    g.Input(0).keysDown = {vk_escape};
    g.Frames(1);
    EXPECT_EQ(g.InstanceCount(obj::o_credits), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_options), 1);
}

}  // namespace
