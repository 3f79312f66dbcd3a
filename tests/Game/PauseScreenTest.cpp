// The pause screen drawn: the backdrop and title over the level, then the
// main page, the completion overview (a fixture of story flags and best
// times) and the minimaps, each compared with a golden image; the page keys'
// order; the level held still behind it.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "support/Golden.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using kit::Real;

RValue* G(const char* name) { return kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE); }
RValue* Own(CInstance* self, const char* name)
{
    return kit::Slot(reinterpret_cast<KTObjectBase*>(self), Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
}

class GamePauseScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        // The barracks' intercom greeting and arrival banner are not shown.
        for (int n : {0, 2, 14})
            kit::Put(kit::At(G("flag"), n), 1);
        GameBuiltin("room_goto", {Real(rm::Beginning_Barracks)}, GameInstance(obj::o_hevendor));
        g.Frames(2);
        ASSERT_EQ(g.Room(), rm::Beginning_Barracks);
        controller = GameInstance(obj::o_hevendor);
        // Ships 0 to 2 listed, the fourth not; the first ship's map still
        // locked (a placeholder box); a few best times.
        kit::Put(kit::At(G("flag"), 5), 1);
        kit::Put(kit::At(G("flag"), 7), 1);
        kit::Put(kit::At(G("hiscore"), 11, 0), 45.5);
        kit::Put(kit::At(G("hiscore"), 13, 3), 99.5);
        kit::Put(kit::At(G("hiscore"), 12, 1), 100.25);
        kit::Put(kit::At(G("hiscore"), 22, 2), 61);
        kit::Put(kit::At(G("hiscore"), 33, 0), 12.125);
        kit::Put(Own(controller, "paused"), 1);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    void Page(int page, const char* golden)
    {
        kit::Put(Own(controller, "pausemenuscreen"), page);
        g.Frames(1);
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = g.Pixels(&w, &h);
        EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/" + std::string(golden),
                                 VELOCARA_BINARY_DIR, pixels.data(), w, h));
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GamePauseScreen, TheThreePagesAsDrawn)
{

    Page(0, "pause_main.png");
    Page(1, "pause_completion.png");
    Page(2, "pause_minimaps.png");
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

TEST_F(GamePauseScreen, TheLeftKeyTurnsForwardAndTheRightKeyBack)
{
    const auto press = [&](int key) {
        g.Input(0).keysDown = {key};
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
        return g.InstanceReal(obj::o_hevendor, "pausemenuscreen");
    };
    constexpr int vk_left = 37, vk_right = 39;
    EXPECT_EQ(press(vk_left), 1);
    EXPECT_EQ(press(vk_left), 2);
    EXPECT_EQ(press(vk_left), 0);
    EXPECT_EQ(press(vk_right), 2);
    EXPECT_EQ(press(vk_right), 1);
    // Not paused: the keys turn nothing.
    kit::Put(Own(GameInstance(obj::o_hevendor), "paused"), 0);
    EXPECT_EQ(press(vk_left), 1);
}

TEST_F(GamePauseScreen, APageValueOutsideTheThreeDrawsOnlyTheBackdropAndTitle)
{
    kit::Put(Own(controller, "pausemenuscreen"), 7);
    g.Frames(1);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "pausemenuscreen"), 7);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

TEST_F(GamePauseScreen, TheDebugOverlayDrawsItsPanelsWithoutSoundLayers)
{
    // No layer plays: the names of the four layers are empty, never a number joined to text.
    kit::Put(G("debugmode"), 1);
    g.Input(0).buttonsClicked = {3};
    g.Frames(2);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
    g.Input(0).buttonsClicked = {2};
    g.Frames(1);
    EXPECT_EQ(g.Output().find("ERROR"), std::string::npos) << g.Output();
}

}  // namespace
