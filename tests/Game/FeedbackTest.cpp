// The sign-up form: Enter appends the typed address after a "#" to its file in
// the save area, thanks the visitor and leaves through a wipe; Escape leaves
// without storing anything.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

constexpr int vk_enter = 13, vk_escape = 27;

class GameFeedback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        controller = GameInstance(obj::o_hevendor);
        kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("saveroom") - VARIABLE_SLOT_BASE),
                 rm::Beginning_Barracks);
    }
    void Open()
    {
        // The title's menu reads the same keys; the form is tested on its own.
        GameBuiltin("instance_destroy", {Real(obj::o_mainmenu)}, controller);
        kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_feedback)});
        ASSERT_EQ(g.InstanceCount(obj::o_feedback), 1);
    }
    void Tap(int key)
    {
        g.Input(0).keysDown = {key};
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameFeedback, EachSubmissionIsAppendedAfterAHashAndTheFormLeavesThroughAWipe)
{
    Open();
    Tap(vk_enter);
    EXPECT_EQ(g.ReadSave("LunderhallMails.txt"), "") << "nothing typed: nothing stored";
    g.Input(0).typed = "ada@example.com";
    g.Frames(1);
    Tap(vk_enter);
    EXPECT_EQ(g.ReadSave("LunderhallMails.txt"), "#ada@example.com");
    Tap(vk_enter);
    EXPECT_EQ(g.ReadSave("LunderhallMails.txt"), "#ada@example.com") << "one submission, one entry";
    g.Frames(60);
    EXPECT_EQ(g.InstanceCount(obj::o_feedback), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "target"), rm::Beginning_Barracks);
    g.Frames(12);
    EXPECT_EQ(g.Room(), rm::Beginning_Barracks);
    // A second visit adds to the same line.
    Open();
    g.Input(0).typed = "bo@example.com";
    g.Frames(1);
    Tap(vk_enter);
    EXPECT_EQ(g.ReadSave("LunderhallMails.txt"), "#ada@example.com#bo@example.com");
}

TEST_F(GameFeedback, EscapeLeavesWithoutStoring)
{
    Open();
    g.Input(0).typed = "cy@example.com";
    g.Frames(1);
    Tap(vk_escape);
    EXPECT_EQ(g.InstanceCount(obj::o_feedback), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
    EXPECT_EQ(g.ReadSave("LunderhallMails.txt"), "");
}

}  // namespace
