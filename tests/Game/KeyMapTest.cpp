// Key names, the name of an action's first key on a device, and the key
// remapping screen played with taps of the keyboard.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::Real;

// Game variables the tests name; bound when each test's game loads.
const kit::Var v_error("error");
const kit::Var v_inputdevice("inputdevice");
const kit::Var v_key("key");

constexpr int vk_enter = 13, vk_escape = 27, vk_backspace = 8, vk_left = 37, vk_up = 38, vk_down = 40,
              vk_r = 82, vk_z = 90, vk_f12 = 123;

class KeyMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
    }
    void TearDown() override { unsetenv("LC_ALL"); }
    CInstance* C() const { return GameInstance(obj::o_hevendor); }
    std::string Name(double code)
    {
        kit::Value v = kit::CallScript(tsl_Script_key_to_string, C(), C(), {Real(code)});
        return std::string(v.Text());
    }
    void Tap(int key)
    {
        g.Input(0).keysDown = {key};
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }
    std::vector<int> Row(int action) const
    {
        std::vector<int> row;
        const RValue* table = g.Global("key");
        for (int c = 0; c < GameHarness::RowLength(table, action); ++c)
            row.push_back(int(GameHarness::Cell(table, action, c)));
        return row;
    }
    std::string Error() const
    {
        kit::Value v = v_error.Get(GameInstance(obj::o_keymap));
        return std::string(v.Text());
    }
    double Screen(const char* name) const { return g.InstanceReal(obj::o_keymap, name); }
    // The screen opened from the main menu (F12 released there).
    void Open()
    {
        Tap(vk_f12);
        ASSERT_EQ(g.InstanceCount(obj::o_keymap), 1);
    }
    GameHarness g;
};

TEST_F(KeyMap, KeyNames)
{
    struct Case
    {
        double code;
        const char* name;
    };
    const Case cases[] = {
        {48, "0"}, {57, "9"}, {65, "A"}, {90, "Z"}, {63, "?"}, {91, "Command"}, {41, "Select"}, {-11, "Select"},
        {-1, "Stick Left"}, {-24, "Right Stick Press"}, {96, "Num-pad 0"}, {105, "Num-pad 9"}, {112, "F1"},
        {123, "F12"}, {143, "F32"}, {37, "\u2190 Left"}, {40, "\u2193 Down"}, {192, "`"}, {223, "` (AZERTY)"},
        {220, "\\"}, {27, "Esc"}, {244, "Kanji"}, {0, "#0"}, {255, "#255"}, {-25, "#-25"}, {-30, "#-30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(c.code), c.name) << c.code;
}

TEST_F(KeyMap, TheAssignedKeyIsTheFirstOnTheDevice)
{
    auto assigned = [&](int action, int device) {
        return kit::CallScript(tsl_Script_scr_assignedkey, C(), C(), {Real(action), Real(device)});
    };
    EXPECT_EQ(assigned(4, 0).Text(), "Space");
    EXPECT_EQ(assigned(4, 1).Text(), "Left Face Button");
    kit::Put(v_inputdevice.Global(), 1);
    EXPECT_EQ(assigned(9, -1).Text(), "Start");
    // Restart without a gamepad key, and an action past the table.
    kit::Put(kit::At(v_key.Global(), 6, 1), 0);
    const kit::Value none = assigned(6, 1);
    EXPECT_FALSE(none.IsString());
    EXPECT_EQ(none.Real(), 0);
    EXPECT_EQ(assigned(40, 0).Real(), 0);
}

TEST_F(KeyMap, EditingAddsAndRemovesKeysWithinTheClashGroups)
{
    Open();
    Tap(vk_enter);
    ASSERT_EQ(Screen("focus"), 1);
    ASSERT_EQ(Screen("cursor"), 0);
    // The left arrow is listed: it goes, and the rest closes up.
    Tap(vk_left);
    EXPECT_EQ(Row(0), (std::vector<int>{65, -1, -13, 0}));
    // Up is bound to "up", in the same group: refused, nothing changes.
    Tap(vk_up);
    EXPECT_EQ(Row(0), (std::vector<int>{65, -1, -13, 0}));
    EXPECT_NE(Error().find("'Up'"), std::string::npos) << Error();
    // Z is bound to jump and confirm, other groups: added after the gap.
    Tap(vk_z);
    EXPECT_EQ(Row(0), (std::vector<int>{65, -1, -13, 0, 90}));
    EXPECT_EQ(Error(), "");
    // F12 cannot be bound.
    Tap(vk_f12);
    EXPECT_NE(Error().find("F12"), std::string::npos) << Error();
    // The pause key finishes: the row is compacted and kept.
    Tap(vk_escape);
    EXPECT_EQ(Screen("focus"), 0);
    EXPECT_EQ(Row(0), (std::vector<int>{65, -1, -13, 90}));
    EXPECT_EQ(g.InstanceCount(obj::o_keymap), 1);
}

TEST_F(KeyMap, TheOnlyKeyStaysAndAnEleventhIsRefused)
{
    Open();
    for (int i = 0; i < 6; ++i)
        Tap(vk_down);
    ASSERT_EQ(Screen("cursor"), 6);
    kit::Put(kit::At(v_key.Global(), 6, 1), 0);  // restart: R alone
    Tap(vk_enter);
    Tap(vk_r);
    EXPECT_EQ(Row(6), (std::vector<int>{0, vk_r})) << "kept, moved to the end";
    EXPECT_NE(Error().find("Cannot unmap R"), std::string::npos) << Error();
    // Ten keys is the most an action holds.
    for (int k = 65; k < 74; ++k)
        Tap(k);
    EXPECT_EQ(Row(6).size(), 11u);
    Tap(75);
    EXPECT_EQ(Row(6).size(), 11u);
    EXPECT_NE(Error().find("Cannot map more than ten keys"), std::string::npos) << Error();
}

TEST_F(KeyMap, BrowsingWrapsResetsWithF12AndLeavingSavesAndReturnsToTheOptions)
{
    Open();
    Tap(vk_up);
    EXPECT_EQ(Screen("cursor"), 8);
    Tap(vk_down);
    EXPECT_EQ(Screen("cursor"), 0);
    kit::Put(kit::At(v_key.Global(), 0, 0), 66);
    Tap(vk_f12);
    EXPECT_EQ(Row(0), (std::vector<int>{37, 65, -1, -13})) << "the defaults again";
    Tap(vk_backspace);
    EXPECT_EQ(g.InstanceCount(obj::o_keymap), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_options), 1);
    EXPECT_NE(g.ReadSave("Velocara_Settings.ini").find("[Keybinding 0]"), std::string::npos);
}

}  // namespace
