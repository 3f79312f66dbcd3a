// The title screen's main menu: the row of entries, the save slots and their
// deletion, the hand-overs to the options and the key remapping screen, the
// settings tip and the typed codes of the hidden modes. Played headless with
// the keys held in each frame.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "support/Golden.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using kit::Real;

constexpr int vk_enter = 13, vk_escape = 27, vk_tab = 9, vk_left = 37, vk_right = 39, vk_r = 82, vk_f12 = 123;

class GameMainMenu : public ::testing::Test
{
protected:
    void Begin(std::initializer_list<int> slotFiles = {})
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        for (int n : slotFiles) g.WriteSave("Velocara_Save_" + std::to_string(n) + ".ini", "[Player]\nsaveroom=5\n");
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        ASSERT_EQ(g.InstanceCount(obj::o_mainmenu), 1);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    // One frame with these keys held, then one with none (a press and its release).
    void Tap(std::vector<int> keys)
    {
        g.Input(0).keysDown = std::move(keys);
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }
    void Hold(std::vector<int> keys, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            g.Input(0).keysDown = keys;
            g.Frames(1);
        }
    }
    // The input layer's actions, where the build has them.
    bool ActionsWork()
    {
        // The pause action, which the menu does not use.
        g.Input(0).keysDown = {vk_escape};
        g.Frames(1);
        CInstance* menu = GameInstance(obj::o_mainmenu);
        const bool held =
            kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, menu, menu, {Real(9), Real(0), Real(0)}));
        g.Input(0).keysDown = {};
        g.Frames(1);
        return held;
    }
    std::string Label(int i)
    {
        CInstance* menu = GameInstance(obj::o_mainmenu);
        const RValue* a = kit::Slot(reinterpret_cast<KTObjectBase*>(menu),
                                    Code_Variable_FindOrAddName("menu") - VARIABLE_SLOT_BASE);
        if (a == nullptr || a->Kind() != RValueKind::Array || a->pRefArray == nullptr) return "?";
        const char* s = RValue_StringPtr(&a->pRefArray->m_pRows[0].m_pItems[i]);
        return s ? s : "";
    }
    std::string SlotLabel(int n)
    {
        CInstance* menu = GameInstance(obj::o_mainmenu);
        kit::Value v = kit::CallScript(tsl_Script_scr_getsavename, menu, menu, {Real(n)});
        return std::string(v.Text());
    }
    bool SlotFile(int n) const
    {
        return std::filesystem::exists(g.SaveFolder() + "/Velocara_Save_" + std::to_string(n) + ".ini");
    }
    double Menu(const char* name) { return g.InstanceReal(obj::o_mainmenu, name); }

    GameHarness g;
};

TEST_F(GameMainMenu, CreateStartsOnTheFirstSlotWithTheFixedLabels)
{
    Begin();
    EXPECT_EQ(Menu("cursor"), 1) << "a game with no slot chosen yet starts on slot 1";
    EXPECT_EQ(g.GlobalReal("slot"), 1);
    EXPECT_EQ(Label(0), "Quit to Desktop");
    EXPECT_EQ(Label(1), SlotLabel(1));
    EXPECT_EQ(Label(2), "Savefile 2");
    EXPECT_EQ(Label(4), "Settings");
    EXPECT_EQ(Menu("deletecountdown"), 150);
    EXPECT_EQ(Menu("x"), 320);
    EXPECT_EQ(g.GlobalReal("permadeath"), 0);
}

TEST_F(GameMainMenu, TheTipFadesInOnlyWithoutASlotFile)
{
    Begin();
    EXPECT_EQ(Menu("alphinc"), 0.05);
    g.Frames(25);
    EXPECT_NEAR(Menu("alph"), 1, 1e-9) << "opaque after 20 drawn frames";
}

TEST_F(GameMainMenu, TheTipNeverShowsOnceASlotFileExists)
{
    Begin({2});
    EXPECT_EQ(Menu("alphinc"), 0);
    g.Frames(25);
    EXPECT_EQ(Menu("alph"), 0);
}

TEST_F(GameMainMenu, ReleasingF12OpensTheKeyRemappingScreenAndHidesTheMenu)
{
    Begin();
    Tap({vk_f12});
    EXPECT_EQ(g.InstanceCount(obj::o_keymap), 1);
    EXPECT_EQ(Menu("visible"), 0);
    // Hidden, the menu ignores a second release.
    Tap({vk_f12});
    EXPECT_EQ(g.InstanceCount(obj::o_keymap), 1);
}

TEST_F(GameMainMenu, TypedCodesMatchWholeInAnyCaseAndTabClears)
{
    Begin();
    const struct
    {
        const char* typed;
        bool tab;
        const char* global;
        double expected;
    } steps[] = {
        {"WONKY", false, "debugmode", 1},   // capitals work
        {"wonky", false, "debugmode", 0},   // a second time switches it off
        {"xbrastiv", false, "invincible", 0},  // a letter before the code spoils it...
        {"", true, "invincible", 0},        // ...until Tab clears the text
        {"brastiv", false, "invincible", 1},
        {"yurp", false, "demomode", 1},
        {"YuRp", false, "demomode", 0},
        {"quibberzam", false, "fartmode", 1},
    };
    for (const auto& s : steps) {
        if (s.tab) g.Input(0).keysTapped = {vk_tab};
        g.Input(0).typed = s.typed;
        g.Frames(1);
        EXPECT_EQ(g.GlobalReal(s.global), s.expected) << s.typed;
    }
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
}

TEST_F(GameMainMenu, TheOneHitCodeStartsAThrowawayGameOnce)
{
    Begin();
    g.Input(0).typed = "plinkar";
    g.Frames(1);
    EXPECT_EQ(g.GlobalReal("permadeath"), 1);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
    g.Input(0).typed = "plinkar";
    g.Frames(1);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1) << "already on: the code only clears the text";
    EXPECT_EQ(g.GlobalText("keyboard_string"), "");
}

TEST_F(GameMainMenu, TheTitleScreenAsDrawn)
{
    Begin();
    g.Frames(25);
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    // main_menu.png: the title sign, the row of five icons with the selected slot
    // enlarged, and the settings tip at full strength with its leader line.
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/main_menu.png", VELOCARA_BINARY_DIR,
                             pixels.data(), w, h));
}

// The rest reads the input layer's actions.
TEST_F(GameMainMenu, TheCursorWrapsAndMovingOntoASlotRelabelsIt)
{
    Begin();
    ASSERT_TRUE(ActionsWork()) << "the input layer reads held keys";
    const struct
    {
        int key;
        double cursor;
        double slot;
    } steps[] = {
        {vk_right, 2, 2}, {vk_right, 3, 3}, {vk_right, 4, 3}, {vk_right, 0, 3},
        {vk_left, 4, 3},  {vk_left, 3, 3},  {vk_left, 2, 2},  {vk_left, 1, 1},
        {vk_left, 0, 1},  {vk_left, 4, 1},
    };
    for (const auto& s : steps) {
        Tap({s.key});
        EXPECT_EQ(Menu("cursor"), s.cursor);
        EXPECT_EQ(g.GlobalReal("slot"), s.slot) << "Quit and Settings leave the slot alone";
        const int c = int(s.cursor);
        if (c >= 1 && c <= 3) {
            EXPECT_EQ(Label(c), SlotLabel(c));
        }
    }
}

// The remapping screen paints the room white behind its rows (grey while a row
// is edited); leaving it gives the title back its own colour, or the white
// quit and settings icons of the menu vanish into a white room.
TEST_F(GameMainMenu, LeavingTheKeyRemappingScreenGivesTheTitleItsColourBack)
{
    Begin();
    ASSERT_TRUE(ActionsWork()) << "the input layer reads held keys";
    CInstance* menu = GameInstance(obj::o_mainmenu);
    const double title = kit::ScriptReal(tsl_Script___background_get_colour, menu, menu, {});
    ASSERT_NE(title, 16777215);
    Tap({vk_f12});
    ASSERT_EQ(g.InstanceCount(obj::o_keymap), 1);
    g.Frames(2);
    EXPECT_EQ(kit::ScriptReal(tsl_Script___background_get_colour, menu, menu, {}), 16777215);
    Tap({vk_escape});
    ASSERT_EQ(g.InstanceCount(obj::o_keymap), 0);
    g.Frames(2);
    EXPECT_EQ(kit::ScriptReal(tsl_Script___background_get_colour, menu, menu, {}), title);
}

TEST_F(GameMainMenu, ConfirmOnASlotWipesIntoItsSavedRoom)
{
    Begin();
    ASSERT_TRUE(ActionsWork()) << "the input layer reads held keys";
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("saveroom") - VARIABLE_SLOT_BASE), rm::Beginning_Barracks);
    Tap({vk_enter});
    ASSERT_EQ(g.InstanceCount(obj::o_transition), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "target"), rm::Beginning_Barracks);
    g.Frames(12);
    EXPECT_EQ(g.Room(), rm::Beginning_Barracks);
}

TEST_F(GameMainMenu, ConfirmOnQuitEndsTheGame)
{
    Begin();
    ASSERT_TRUE(ActionsWork()) << "the input layer reads held keys";
    Tap({vk_left});
    ASSERT_EQ(Menu("cursor"), 0);
    g.Input(0).keysDown = {vk_enter};
    g.Frames(3);
    EXPECT_EQ(g.Stop(), 0);
}

TEST_F(GameMainMenu, HoldingRestartThenConfirmFor150StepsDeletesTheSlotFile)
{
    Begin({1});
    ASSERT_TRUE(ActionsWork()) << "the input layer reads held keys";
    ASSERT_TRUE(SlotFile(1));
    Hold({vk_r}, 2);
    EXPECT_NE(Label(1).find("Delete save file 1"), std::string::npos) << Label(1);
    Hold({vk_r, vk_enter}, 149);
    EXPECT_TRUE(SlotFile(1)) << "not before the 150th step";
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0) << "confirm with restart held never starts the game";
    Hold({vk_r, vk_enter}, 1);
    EXPECT_FALSE(SlotFile(1));
    EXPECT_EQ(Label(1), "Deleted save file 1.");
}

}  // namespace
