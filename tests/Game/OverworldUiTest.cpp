// The overworld's own screens: the difficulty selection a level opens with,
// the story's three banners, the ship's timer display and the world's
// tooltips, driven by held keys as a player drives them.
#include "Game/GameHarness.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "support/Golden.h"

#include "Code/Code_Variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::Real;

constexpr int vk_space = 32, vk_x = 88, vk_up = 38, vk_down = 40, vk_escape = 27;

// Names the tests read, resolved with the game's own when it starts.
const kit::Var title("title");
const kit::Var subtl("subtl");
const kit::Var d_("d");
const kit::Var txt("txt");

RValue* Global(const char* name)
{
    return kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
}

class OverworldScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        g.RaiseStoryFlags();
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    CInstance* Controller() const { return GameInstance(obj::o_hevendor); }
    void Goto(int room)
    {
        GameBuiltin("room_goto", {Real(room)}, Controller());
        g.Frames(1);
        ASSERT_EQ(g.Room(), room);
    }
    int Make(double x, double y, int object)
    {
        return int(kit::ScriptReal(tsl_Script_instance_create, Controller(), Controller(),
                                   {Real(x), Real(y), Real(object)}));
    }
    // A key pressed for one step, then released for one.
    void Tap(int key)
    {
        g.Input(0).keysDown = {key};
        g.Frames(1);
        g.Input(0).keysDown = {};
        g.Frames(1);
    }
    double Var(int id, const char* name) const
    {
        RValue out;
        Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &out);
        const double v = RValue_ToReal(&out);
        RValue_Free(&out);
        return v;
    }
    void SetVar(int id, const char* name, double v) const
    {
        RValue value = RValue_Real(v);
        Variable_SetValueOnTargets(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &value);
    }
    bool Exists(int id) const { return GameBuiltinReal("instance_exists", {Real(id)}) > 0.5; }

    GameHarness g;
};

TEST_F(OverworldScreens, ALevelOpensWithTheSelectionAndConfirmRestartsItOnTheChosenDifficulty)
{
    kit::Put(Global("difficulty"), -1);
    Goto(rm::Ferrum);
    g.Frames(2);
    ASSERT_EQ(g.InstanceCount(obj::o_diffselect), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_diffselect, "cursor"), 1) << "the cursor starts on Contact";
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "controlable"), 0) << "the hero waits for the choice";
    // Up twice wraps from Radius to Growth; down wraps back to Radius.
    const double expected[] = {0, 3};
    for (double c : expected) {
        Tap(vk_up);
        EXPECT_EQ(g.InstanceReal(obj::o_diffselect, "cursor"), c);
    }
    Tap(vk_down);
    EXPECT_EQ(g.InstanceReal(obj::o_diffselect, "cursor"), 0);
    Tap(vk_down);
    Tap(vk_down);
    // Confirm takes effect on its release: the level starts again, on Vanish.
    Tap(vk_space);
    g.Frames(2);
    EXPECT_EQ(g.GlobalReal("difficulty"), 2);
    EXPECT_EQ(g.Room(), rm::Ferrum);
    EXPECT_EQ(g.InstanceCount(obj::o_diffselect), 0) << "not asked again after the restart";
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "controlable"), 1);
}

// The buttons and the prompt to play cover the view's left 315 px: the camera
// moves aside so that they cover only what lies behind the level's start,
// not the hero, nor the spike wall pinned 200 px behind it (in Ferrum it
// stood in the middle of the buttons); in a level run leftward the way
// ahead shows beside them.
TEST_F(OverworldScreens, TheSelectionLeavesTheHeroAndTheSpikeWallClearOfItsButtons)
{
    struct Case
    {
        int room;
        double heroAtLeast;
        bool wall;
    };
    // The final boss's room frames its start with a focus zone, which put
    // the hero itself under the buttons.
    for (const Case& c : {Case{rm::Ferrum, 340, true}, Case{rm::Argon, 340, false}, Case{rm::Gladio, 580, false},
                          Case{rm::FinalBoss, 340, false}}) {
        SCOPED_TRACE(c.room);
        kit::Put(Global("difficulty"), -1);
        Goto(c.room);
        g.Frames(40);
        ASSERT_EQ(g.InstanceCount(obj::o_diffselect), 1);
        const double cam = GameBuiltinReal("view_get_camera", {Real(0)});
        const double vx = GameBuiltinReal("camera_get_view_x", {Real(cam)});
        EXPECT_GE(g.InstanceReal(obj::o_hero, "x") - vx, c.heroAtLeast);
        ASSERT_EQ(g.InstanceCount(obj::o_spikewall), c.wall ? 1 : 0);
        if (c.wall) {
            EXPECT_GE(g.InstanceReal(obj::o_spikewall, "x") - vx, 320);
        }
    }
}

// difficulty_select.png: a level (Argon) opening with its selection, a best time on
// Contact; hud_timer.png: the top of the view once Contact is chosen, the
// timer's digits, the difference and the best time all on the timer's plate.
TEST_F(OverworldScreens, TheSelectionAndTheLevelTimerAsDrawn)
{
    kit::Put(Global("difficulty"), -1);
    kit::Put(kit::At(Global("hiscore"), rm::Argon, 1), 12.5);
    Goto(rm::Argon);
    g.Frames(30);
    ASSERT_EQ(g.InstanceCount(obj::o_diffselect), 1);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = g.ScaledPixels(&w, &h);
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/difficulty_select.png", VELOCARA_BINARY_DIR,
                             pixels.data(), w, h));
    Tap(vk_space);
    g.Frames(40);
    ASSERT_EQ(g.GlobalReal("difficulty"), 1);
    pixels = g.ScaledPixels(&w, &h);
    const int cw = 200, ch = 40, x0 = (w - cw) / 2;
    std::vector<uint32_t> crop(size_t(cw) * ch);
    for (int yy = 0; yy < ch; ++yy)
        for (int xx = 0; xx < cw; ++xx)
            crop[size_t(yy) * cw + xx] = pixels[size_t(yy) * size_t(w) + size_t(x0 + xx)];
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/hud_timer.png", VELOCARA_BINARY_DIR, crop.data(),
                             cw, ch));
}

TEST_F(OverworldScreens, CancellingTheSelectionLeavesTheLevelThroughAWipe)
{
    kit::Put(Global("difficulty"), -1);
    kit::Put(Global("saveroom"), rm::Rerevaded_TopWing);
    Goto(rm::Ferrum);
    g.Frames(2);
    ASSERT_EQ(g.InstanceCount(obj::o_diffselect), 1);
    Tap(vk_x);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "target"), rm::Rerevaded_TopWing);
}

TEST_F(OverworldScreens, TheArrivalBannerFadesInHoldsAndGoesWaitingForAnOpenDialogue)
{
    Goto(rm::Rerevaded_ControlRoom);
    const int banner = Make(0, 0, obj::o_worldentry);
    CInstance* b = GameInstance(obj::o_worldentry);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(title.Get(b).Text(), "add title");
    EXPECT_EQ(subtl.Get(b).Text(), "add subtitle");
    EXPECT_EQ(g.InstanceReal(obj::o_hero, "controlable"), 0);
    // Drawn invisible for 41 frames, then fading in.
    g.Frames(41);
    EXPECT_EQ(Var(banner, "animinc"), 0);
    g.Frames(1);
    EXPECT_DOUBLE_EQ(Var(banner, "animinc"), 0.01);
    // A dialogue box stops the count where it is.
    g.Frames(30);
    kit::CallScript(tsl_Script_scr_opendialog, Controller(), Controller(), {Real(100), Real(100), kit::Str("hello")});
    g.Frames(2);
    const double held = Var(banner, "anim");
    g.Frames(20);
    EXPECT_DOUBLE_EQ(Var(banner, "anim"), held);
    GameBuiltin("instance_destroy", {Real(obj::o_dialog)});
    // The rest of the curve, then gone.
    g.Frames(200);
    EXPECT_FALSE(Exists(banner));
}

TEST_F(OverworldScreens, TheShipCompleteBannerShakesAndPauseSkipsItToItsDialogue)
{
    Goto(rm::Rerevaded_ControlRoom);
    const int banner = Make(0, 0, obj::o_worldcomplete);
    d_.SetOn(banner, kit::Value::Take(kit::Str("well done")));
    g.Frames(3);
    Tap(vk_escape);
    EXPECT_FALSE(Exists(banner));
    EXPECT_EQ(g.InstanceCount(obj::o_dialog), 1) << "its dialogue opens at once";
}

TEST_F(OverworldScreens, TheUnlockBannerTakesAChoiceOnlyOnceGrown)
{
    Goto(rm::Rerevaded_ControlRoom);
    const int banner = Make(200, 200, obj::o_skinunlock);
    SetVar(banner, "skinid", 2);
    g.Frames(2);
    EXPECT_EQ(Var(banner, "sprite_index"), kit::RealAt(Global("charray"), 2, 5)) << "the appearing animation";
    Tap(vk_space);
    EXPECT_TRUE(Exists(banner)) << "too early: not yet grown";
    g.Frames(20);
    Tap(vk_x);
    EXPECT_FALSE(Exists(banner));
    EXPECT_EQ(g.GlobalReal("char"), 2) << "cancel plays the new character at once";
    EXPECT_EQ(g.GlobalReal("savex"), 200);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
}

TEST_F(OverworldScreens, CrouchAtTheTimerDisplayOpensTheCompletionOverview)
{
    Goto(rm::Dezori_Nuki);
    ASSERT_EQ(g.InstanceCount(obj::o_overclocktimer), 1);
    const double x = g.InstanceReal(obj::o_overclocktimer, "x"), y = g.InstanceReal(obj::o_overclocktimer, "y");
    SetVar(obj::o_hero, "x", x + 10);
    SetVar(obj::o_hero, "y", y + 10);
    g.Frames(2);
    EXPECT_EQ(g.InstanceReal(obj::o_overclocktimer, "ship"), 1) << "the Dezori's display";
    EXPECT_EQ(g.InstanceReal(obj::o_overclocktimer, "initialized"), 1);
    Tap(vk_down);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "paused"), 1);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "pausemenuscreen"), 1);
}

TEST_F(OverworldScreens, TooltipsFadeByTheirMode)
{
    Goto(rm::Rerevaded_ControlRoom);
    const double hx = g.InstanceReal(obj::o_hero, "x"), hy = g.InstanceReal(obj::o_hero, "y");
    // A notice: shown in full for eleven frames, gone in the seventeenth.
    const int notice = Make(hx, hy - 200, obj::o_worldtooltip);
    SetVar(notice, "mode", 2);
    txt.SetOn(notice, kit::Value::Take(kit::Str("saved")));
    g.Frames(16);
    EXPECT_TRUE(Exists(notice));
    g.Frames(2);
    EXPECT_FALSE(Exists(notice));
    // A hint: fades in near the hero, out when the hero is far.
    const int hint = Make(hx, hy, obj::o_worldtooltip);
    txt.SetOn(hint, kit::Value::Take(kit::Str("[%0] to jump")));
    SetVar(hint, "function", 4);
    g.Frames(8);
    EXPECT_DOUBLE_EQ(Var(hint, "image_alpha"), 1);
    SetVar(hint, "x", hx + 5000);
    g.Frames(8);
    EXPECT_DOUBLE_EQ(Var(hint, "image_alpha"), 0);
}

}  // namespace
