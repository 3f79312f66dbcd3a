// The sound test: its list, starting a piece (with the 31-step lock that
// follows), swapping the layers of the piece that plays, and leaving.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <gtest/gtest.h>

namespace {

using kit::Real;

constexpr int vk_enter = 13, vk_escape = 27, vk_down = 40;

// Opens the sound test by creating its object directly instead of walking through the menus. The
// tests then press keys with Tap and read the object's variables back.
class GameSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        // Probes whether a held key reaches the game's actions: Escape is held for one frame, then
        // the key script is asked about action 9. The result goes into actions, which the tests
        // that press keys require before they start.
        g.Input(0).keysDown = {vk_escape};
        g.Frames(1);
        CInstance* o = GameInstance(obj::o_hevendor);
        actions = kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, o, o, {Real(9), Real(0), Real(0)}));
        // Released for a frame, so no test begins with Escape still down.
        g.Input(0).keysDown = {};
        g.Frames(1);
        if (CInstance* menu = GameInstance(obj::o_mainmenu)) {
            RValue hidden = RValue_Real(0);
            Variable_SetValue(menu, Code_Variable_FindOrAddName("visible"), ARRAY_INDEX_NONE, &hidden);
        }
        kit::CallScript(tsl_Script_instance_create, o, o, {Real(0), Real(0), Real(obj::o_soundtest)});
        ASSERT_EQ(g.InstanceCount(obj::o_soundtest), 1);
    }
    void TearDown() override { unsetenv("LC_ALL"); }
    // Takes two frames, one with the key down and one with it up, so the next Tap of the same key
    // is a new press. Tests that count steps have to include both.
    void Tap(int key)
    {
        g.Input(0).keysDown = {key};
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }
    double Test(const char* name) { return g.InstanceReal(obj::o_soundtest, name); }

    GameHarness g;
    bool actions = false;
};

TEST_F(GameSoundTest, TheListInDisplayOrderAndNothingPlaying)
{
    CInstance* t = GameInstance(obj::o_soundtest);
    // Reaches the array variables of the instance, which Test cannot return because it gives a
    // single number.
    auto slot = [&](const char* name) {
        return kit::Slot(reinterpret_cast<KTObjectBase*>(t), Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
    };
    const int order[] = {7, 6, 4, 1, 2, 3, 5, 8};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GameHarness::Cell(slot("customorder"), 0, i), order[i]);
    EXPECT_EQ(GameHarness::Cell(slot("playlist"), 4, 0), 4);
    EXPECT_EQ(GameHarness::Cell(slot("playlist"), 4, 1), 5);
    EXPECT_EQ(Test("nowplaying"), -1);
    EXPECT_EQ(Test("cursor"), 0);
    g.Frames(3);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

TEST_F(GameSoundTest, ANewPieceLocksTheListFor31Steps)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    Tap(vk_down);
    ASSERT_EQ(Test("cursor"), 1);
    Tap(vk_enter);
    EXPECT_EQ(Test("nowplaying"), 2);
    EXPECT_EQ(Test("sndswitch"), 0);
    Tap(vk_down);
    EXPECT_EQ(Test("cursor"), 1) << "locked";
    // Since the piece started, one frame has passed releasing Enter and two in the locked Tap.
    // These 30 make 33, past the 31 steps of the lock.
    g.Frames(30);
    Tap(vk_down);
    EXPECT_EQ(Test("cursor"), 2);
}

TEST_F(GameSoundTest, ConfirmOnThePlayingPieceSwapsItsLayers)
{
    ASSERT_TRUE(actions) << "the input layer reads held keys";
    // The title music is on the first layer, as the title screen leaves it.
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("track1") - VARIABLE_SLOT_BASE), snd::a_menu);
    // The cursor is still on the first row, whose piece track1 now names, so Enter swaps layers
    // instead of starting it. No lock follows, which is why the second Enter works at once.
    Tap(vk_enter);
    EXPECT_EQ(Test("sndswitch"), 1);
    Tap(vk_enter);
    EXPECT_EQ(Test("sndswitch"), 0);
    EXPECT_EQ(Test("nowplaying"), -1) << "swapping starts nothing";
    Tap(vk_escape);
    EXPECT_EQ(g.InstanceCount(obj::o_soundtest), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_options), 1);
}

}  // namespace
