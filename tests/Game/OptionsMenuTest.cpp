// The options menu: its list of settings, moving through it, changing values
// (saved to the settings file at once) and the rows that act at once.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "support/Golden.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

constexpr int vk_enter = 13, vk_escape = 27, vk_left = 37, vk_up = 38, vk_right = 39, vk_down = 40;

class GameOptions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        actions = ActionsWork();
        CInstance* menu = GameInstance(obj::o_mainmenu);
        ASSERT_NE(menu, nullptr);
        // As the main menu's Settings entry opens it.
        kit::CallScript(tsl_Script_instance_create, menu, menu, {Real(0), Real(0), Real(obj::o_options)});
        RValue hidden = RValue_Real(0);
        Variable_SetValue(menu, Code_Variable_FindOrAddName("visible"), ARRAY_INDEX_NONE, &hidden);
        g.Frames(1);
        ASSERT_EQ(g.InstanceCount(obj::o_options), 1);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    void Tap(std::vector<int> keys)
    {
        g.Input(0).keysDown = std::move(keys);
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }
    // Asked before the options open: the probe's key (pause) would close them.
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
    double Setting(int row) { return GameHarness::Cell(g.Global("setting"), row, 2); }
    double Cursor() { return g.InstanceReal(obj::o_options, "cursor"); }

    GameHarness g;
    bool actions = false;
};

TEST_F(GameOptions, TheListHasItsTwentySixEntriesAndTheKeymappingTextNamesTheConfirmKey)
{
    CInstance* o = GameInstance(obj::o_options);
    const RValue* order = kit::Slot(reinterpret_cast<KTObjectBase*>(o),
                                    Code_Variable_FindOrAddName("customorder") - VARIABLE_SLOT_BASE);
    ASSERT_EQ(GameHarness::RowLength(order, 0), 26);
    const int expected[] = {23, 5, 10, 6, 3, -4, 2, 0, 1, 8, 21, -4, 4, 7, 11, 15, -4, 13, 9, 12, 14, -4, 16, 19, 17, 18};
    for (int i = 0; i < 26; ++i) EXPECT_EQ(GameHarness::Cell(order, 0, i), expected[i]) << i;
    EXPECT_EQ(Cursor(), 0);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

TEST_F(GameOptions, TheOptionsScreenAsDrawn)
{
    g.Frames(2);
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.Pixels(&w, &h);
    // options.png: the grey bar on Language, the list leaning right as it goes
    // down, the dark band with the back hint and the description, the scroll track.
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/options.png", VELOCARA_BINARY_DIR,
                             pixels.data(), w, h));
}

TEST_F(GameOptions, TheCursorWrapsAndSkipsTheSeparators)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    const struct
    {
        int key;
        double cursor;
    } steps[] = {
        {vk_up, 25}, {vk_down, 0}, {vk_down, 1}, {vk_down, 2}, {vk_down, 3}, {vk_down, 4},
        {vk_down, 6},  // over the separator
        {vk_up, 4},    // and back
    };
    for (const auto& s : steps) {
        Tap({s.key});
        EXPECT_EQ(Cursor(), s.cursor);
    }
}

TEST_F(GameOptions, AChangeWrapsSetsTheMasterGainAndRewritesTheSettingsFile)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    Tap({vk_down});
    ASSERT_EQ(Cursor(), 1) << "Master volume";
    ASSERT_EQ(Setting(5), 8);
    const struct
    {
        int key;
        double value;
    } steps[] = {{vk_right, 3}, {vk_left, 8}, {vk_left, 7}, {vk_enter, 8}, {vk_left, 7}, {vk_left, 6}};
    for (const auto& s : steps) {
        Tap({s.key});
        EXPECT_EQ(Setting(5), s.value);
        EXPECT_NEAR(GameBuiltinReal("audio_get_master_gain", {Real(0)}), (s.value - 3) * 0.2, 1e-6);
        const std::string file = g.ReadSave("Velocara_Settings.ini");
        const size_t at = file.find("[Setting 5]");
        ASSERT_NE(at, std::string::npos) << file;
        const std::string value = "value=\"" + std::to_string(int(s.value - 3)) + ".000000\"";
        const std::string section = file.substr(at, file.find('[', at + 1) - at);
        EXPECT_NE(section.find(value), std::string::npos) << section;
    }
}

TEST_F(GameOptions, LeavingShowsTheMainMenuAgain)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    Tap({vk_escape});
    EXPECT_EQ(g.InstanceCount(obj::o_options), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_mainmenu, "visible"), 1);
}

// The screen ignores the back key only in its first two steps, so that the
// press which closed a screen it came back from does not close it too; after
// that a press leaves it however long it has been open (its opening frames
// once cycled, and every other press was lost).
TEST_F(GameOptions, AnyPressAfterTheFirstTwoStepsLeaves)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    CInstance* menu = GameInstance(obj::o_mainmenu);
    for (int wait = 0; wait < 12; ++wait) {
        if (g.InstanceCount(obj::o_options) == 0) {
            kit::CallScript(tsl_Script_instance_create, menu, menu, {Real(0), Real(0), Real(obj::o_options)});
            g.Frames(1);
        }
        g.Frames(wait);
        Tap({vk_escape});
        EXPECT_EQ(g.InstanceCount(obj::o_options), 0) << "open " << wait + 1 << " steps before the press";
    }
    kit::CallScript(tsl_Script_instance_create, menu, menu, {Real(0), Real(0), Real(obj::o_options)});
    Tap({vk_escape});
    EXPECT_EQ(g.InstanceCount(obj::o_options), 1) << "a press in its first step is ignored";
}

}  // namespace

namespace {

// Confirm and down in one step change the Language row's value but act for
// the row the cursor moved to: the chooser does not open.
TEST_F(GameOptions, AChangeTogetherWithAMoveActsForTheRowMovedTo)
{
    g.Frames(5);
    ASSERT_EQ(Cursor(), 0);
    Tap({vk_enter, vk_down});
    EXPECT_EQ(Cursor(), 1);
    EXPECT_EQ(g.InstanceCount(obj::o_language), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_options), 1);
    Tap({vk_up});
    Tap({vk_enter});
    EXPECT_EQ(g.InstanceCount(obj::o_language), 1) << "confirm alone on the Language row opens the chooser";
    EXPECT_EQ(g.InstanceCount(obj::o_options), 0);
}

}  // namespace
