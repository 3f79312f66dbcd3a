// The language chooser, used as a player uses it: from the title's Settings
// entry to its Language row, Dutch chosen, the game restarting in Dutch, and
// back to English the same way; moving wraps, and a back press returns to
// the settings once the chooser has opened.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Code/Code_Variable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int vk_enter = 13, vk_escape = 27, vk_left = 37, vk_up = 38, vk_down = 40;

class LanguageChooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        Title();
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    void Tap(int key)
    {
        g.Input(0).keysDown = {key};
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }
    void Title()
    {
        for (int i = 0; i < 600 && !(g.Room() == rm::rm_title && g.InstanceCount(obj::o_mainmenu) == 1); ++i)
            g.Frames(1);
        ASSERT_EQ(g.Room(), rm::rm_title);
        ASSERT_EQ(g.InstanceCount(obj::o_mainmenu), 1);
        g.Frames(10);
    }
    // Settings is two entries left of slot 1, where the menu starts; the
    // Language row is the settings' first.
    void OpenChooser(bool hold = false)
    {
        ASSERT_EQ(g.InstanceReal(obj::o_mainmenu, "cursor"), 1);
        Tap(vk_left);
        Tap(vk_left);
        Tap(vk_enter);
        ASSERT_EQ(g.InstanceCount(obj::o_options), 1);
        ASSERT_EQ(g.InstanceReal(obj::o_options, "cursor"), 0);
        if (hold) {
            // Confirm, then at once a back press in the chooser's first step.
            g.Input(0).keysDown = {vk_enter};
            g.Frames(1);
            g.Input(0).keysDown = {vk_escape};
            g.Frames(1);
            g.Input(0).keysDown = {};
            g.Frames(1);
        } else
            Tap(vk_enter);
        ASSERT_EQ(g.InstanceCount(obj::o_options), 0);
        ASSERT_EQ(g.InstanceCount(obj::o_language), 1);
    }
    double Cursor() { return g.InstanceReal(obj::o_language, "cursor"); }
    // Confirms the row under the cursor and waits for the restarted title.
    void Choose()
    {
        Tap(vk_enter);
        g.Frames(2);
        EXPECT_EQ(g.InstanceCount(obj::o_language), 0);
        Title();
    }

    GameHarness g;
};

TEST_F(LanguageChooser, DutchIsChosenAndTheGameRestartsInDutchThenBackToEnglish)
{
    OpenChooser();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(g.GlobalText("lang"), "def");
    EXPECT_EQ(Cursor(), 0) << "the saved choice, the system's language";
    // The chooser draws its marker with frame 5: one past the title's icons,
    // so it must be a frame of its own, not the quit door drawn again.
    EXPECT_GE(GameBuiltinReal("sprite_get_number", {RValue_Real(spr::spr_cursor)}), 6);
    Tap(vk_down);
    Tap(vk_down);
    ASSERT_EQ(Cursor(), 2);
    Choose();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(g.ReadSave("languageset.ini"), "[Language]\r\nid=\"nl\"\r\n");
    EXPECT_EQ(g.GlobalText("lang"), "nl");
    EXPECT_EQ(g.GlobalText("l_settings"), "Opties");
    EXPECT_EQ(g.Caption(), "Velocara! van @Quillane - v1.2.0.0");

    OpenChooser();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Cursor(), 2) << "on the saved choice";
    Tap(vk_up);
    ASSERT_EQ(Cursor(), 1);
    Choose();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(g.ReadSave("languageset.ini"), "[Language]\r\nid=\"en\"\r\n");
    EXPECT_EQ(g.GlobalText("l_settings"), "Settings");
    EXPECT_EQ(g.Caption(), "Velocara! by @Quillane - v1.2.0.0");
}

TEST_F(LanguageChooser, MovingWrapsAndBackReturnsToTheSettingsOnceOpened)
{
    // A back press before its opening animation reaches its third frame waits.
    OpenChooser(true);
    ASSERT_FALSE(HasFatalFailure());
    Tap(vk_up);
    EXPECT_EQ(Cursor(), 2) << "up on the first row";
    Tap(vk_down);
    EXPECT_EQ(Cursor(), 0) << "down on the last row";
    // One press leaves, however long the chooser has been open.
    for (int wait = 0; wait < 8; ++wait) {
        g.Frames(wait);
        Tap(vk_escape);
        EXPECT_EQ(g.InstanceCount(obj::o_language), 0) << "open " << wait << " steps longer";
        ASSERT_EQ(g.InstanceCount(obj::o_options), 1) << "the settings come back";
        Tap(vk_enter);
        g.Frames(2);
        ASSERT_EQ(g.InstanceCount(obj::o_language), 1);
    }
    Tap(vk_escape);
    EXPECT_TRUE(g.ReadSave("languageset.ini").empty()) << "nothing chosen, nothing written";
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace
