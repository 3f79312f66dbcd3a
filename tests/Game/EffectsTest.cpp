// What a player sees and hears around the hero in the sample game's own
// rooms: the area's music once a level door is gone through, the dust of
// jumps and landings, the debris and the "N more!" popup of the last blocks,
// the checkpoint notice, and the particle systems the controller sets up.
#include "Game/HeroFixture.h"

#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using herotest::HeroLevel;
using herotest::vk_down;
using herotest::vk_right;
using herotest::vk_space;
using kit::Real;

constexpr int vk_enter = 13;

class Effects : public HeroLevel
{
protected:
    std::string Text(double id, const char* name)
    {
        RValue r;
        if (!Variable_GetValueOfTarget(int(id), Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &r)) return "";
        const char* p = RValue_StringPtr(&r);
        const std::string t = p ? p : "";
        RValue_Free(&r);
        return t;
    }
    void Clear(const char* system)
    {
        RValue r = GameBuiltin("part_particles_clear", {Real(g.GlobalReal(system))}, Controller());
        RValue_Free(&r);
    }
    double Var(double id, const char* name) { return g.InstanceReal(int(id), name); }
    std::vector<double> All(int object)
    {
        std::vector<double> ids;
        const int n = g.InstanceCount(object);
        for (int i = 0; i < n; ++i) ids.push_back(GameBuiltinReal("instance_find", {Real(object), Real(i)}, Controller()));
        return ids;
    }
    // The texts of the popups standing now.
    std::vector<std::string> Popups()
    {
        std::vector<std::string> texts;
        for (double id : All(obj::o_worldtooltip)) texts.push_back(Text(id, "txt"));
        return texts;
    }
    double Particles(const char* system)
    {
        return GameBuiltinReal("part_particles_count", {Real(g.GlobalReal(system))}, Controller());
    }
    std::string Playing(const char* track)
    {
        RValue r = GameBuiltin("audio_get_name", {Real(g.GlobalReal(track))}, Controller());
        const char* p = RValue_StringPtr(&r);
        const std::string t = p ? p : "";
        RValue_Free(&r);
        return t;
    }
    void SetHero(const char* name, double v)
    {
        RValue r = GameBuiltin("variable_instance_set", {Real(g.InstanceReal(obj::o_hero, "id")), kit::Str(name), Real(v)});
        RValue_Free(&r);
    }
    void Setting(int row, double value) { kit::Put(kit::At(setting.Global(), row, 2), value); }
    // A level of the sample data entered at difficulty Contact.
    void Level(int room)
    {
        SetGlobal("difficulty", 1);
        Goto(room);
        ASSERT_EQ(g.InstanceCount(obj::o_hero), 1);
    }

    const kit::ScopedVar setting{"setting"};
};

// A player in a ship room walks up to a level door, opens it and goes in:
// the level plays that ship's level track and its layer, not the menu's.
TEST_F(Effects, ALevelEnteredThroughItsDoorPlaysItsShipsTracks)
{
    Goto(rm::Rerevaded_TopWing);
    g.Frames(30);
    const std::vector<double> doors = All(obj::o_door);
    ASSERT_FALSE(doors.empty());
    const double door = doors.front();
    const int level = int(Var(door, "target"));
    const double spr = Var(door, "sprite_index");
    SetHero("x", Var(door, "x") - GameBuiltinReal("sprite_get_xoffset", {Real(spr)}) + Var(door, "sprite_width") / 2);
    SetHero("y", Var(door, "y") - GameBuiltinReal("sprite_get_yoffset", {Real(spr)}) + Var(door, "sprite_height") - 10);
    Step();
    Step();
    Step({vk_down});
    Step();
    Step({vk_down});
    Step();
    for (int i = 0; i < 300 && g.Room() != level; ++i) Step();
    ASSERT_EQ(g.Room(), level);
    EXPECT_EQ(g.GlobalReal("saveroom"), rm::Rerevaded_TopWing);
    for (int i = 0; i < 30 && g.GlobalReal("difficulty") == -1; ++i) {
        Step({vk_enter});
        Step();
    }
    for (int i = 0; i < 60 && g.InstanceCount(obj::o_diffselect) > 0; ++i) Step();
    EXPECT_EQ(Playing("track1"), "a_s0level");
    EXPECT_EQ(Playing("track2"), "a_s0level_layer");
    EXPECT_EQ(g.GlobalReal("activatemode"), 0);
}

// The music follows the ship the saved room belongs to; the boss room has its
// own; the last ship also turns the blocks' looks around.
TEST_F(Effects, EachShipHasItsMusicAndTheLastShipItsBlockLook)
{
    struct Case
    {
        int saved, room;
        const char* first;
        const char* second;
        double activatemode;
    };
    const Case cases[] = {
        {rm::Dezori_Kasagi, rm::Akari, "a_s2level", "a_s2level_layer", 0},
        {rm::Dazezid_Library, rm::Ferrum, "a_s3level", "a_s3level_layer", 0},
        {rm::RaviDodOV_OuterRing, rm::Ferrum, "a_s4level", "a_s4level_layer", 1},
        {rm::RaviDodOV_TheCore, rm::FinalBoss, "a_boss2", "a_boss2_layer", 1},
    };
    for (const Case& c : cases) {
        SetGlobal("saveroom", c.saved);
        Level(c.room);
        EXPECT_EQ(Playing("track1"), c.first) << c.saved;
        EXPECT_EQ(Playing("track2"), c.second) << c.saved;
        EXPECT_EQ(g.GlobalReal("activatemode"), c.activatemode) << c.saved;
        // A retry of the same level keeps the music that plays.
        const double voice = g.GlobalReal("track1");
        RValue r = GameBuiltin("room_restart", {}, Controller());
        RValue_Free(&r);
        g.Frames(2);
        EXPECT_EQ(g.GlobalReal("track1"), voice) << c.saved;
    }
}

TEST_F(Effects, AJumpAndALandingLeaveDustThatOutlivesItsEmitter)
{
    Level(rm::Ferrum);
    for (int i = 0; i < 20; ++i) Step();
    Clear("Bname");
    EXPECT_EQ(Particles("Bname"), 0);
    Step({vk_space});
    EXPECT_GT(g.InstanceCount(obj::o_emit), 0) << "the jump's dust";
    EXPECT_EQ(Particles("Bname"), 5);
    for (int i = 0; i < 60 && H("verspd") != 0; ++i) Step();
    Step();
    EXPECT_GT(Particles("Bname"), 0) << "the landing's dust";
    // Each emitter goes after 20 steps; its particles fly on for 15 to 20.
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_EQ(g.InstanceCount(obj::o_emit), 0);
}

TEST_F(Effects, BurstEmittersLiveTwentyStepsAndNoneWithTheEffectsOff)
{
    struct Case
    {
        int object;
        double particles;
    };
    for (const Case c : {Case{obj::o_emit, 5}, Case{obj::o_wallslidepart, 2}, Case{obj::o_wallslidepartr, 2}}) {
        Clear("Bname");
        const int id = Make(100, 100, c.object);
        EXPECT_EQ(Particles("Bname"), c.particles) << c.object;
        for (int i = 0; i < 19; ++i) g.Frames(1);
        EXPECT_EQ(g.InstanceCount(c.object), 1) << c.object;
        const double emitter = Var(id, "emit");
        g.Frames(1);
        EXPECT_EQ(g.InstanceCount(c.object), 0) << c.object;
        EXPECT_EQ(GameBuiltinReal("part_emitter_exists", {Real(g.GlobalReal("Bname")), Real(emitter)}, Controller()), 0);
    }
    Setting(21, 3);
    for (int object : {obj::o_emit, obj::o_wallslidepart, obj::o_wallslidepartr}) {
        const int id = Make(100, 100, object);
        EXPECT_FALSE(GameBuiltinReal("instance_exists", {Real(id)}, Controller())) << object;
    }
    EXPECT_EQ(Particles("Bname"), 0);
}

// Smoke, the outlet's drops and steam flow from a system of each emitter's
// own, whatever the effects option, and go with the emitter.
TEST_F(Effects, StreamEmittersFlowUntilTheRoomEnds)
{
    Setting(21, 3);
    struct Case
    {
        int object;
        double perStep;
    };
    for (const Case c : {Case{obj::o_enginesmokepart, 3}, Case{obj::o_stariioutlet, 1}, Case{obj::o_pipesteam, 1}}) {
        const int id = Make(200, 200, c.object);
        const double system = Var(id, "PartSys");
        g.Frames(5);
        EXPECT_GE(GameBuiltinReal("part_particles_count", {Real(system)}), 4 * c.perStep) << c.object;
        RValue r = GameBuiltin("instance_destroy", {Real(id)}, Controller());
        RValue_Free(&r);
        EXPECT_FALSE(GameBuiltinReal("part_system_exists", {Real(system)})) << c.object;
    }
}

TEST_F(Effects, TheControllersParticleSystemsAndTypes)
{
    EXPECT_EQ(GameBuiltinReal("part_system_exists", {Real(g.GlobalReal("Sname"))}), 1);
    EXPECT_EQ(GameBuiltinReal("part_system_exists", {Real(g.GlobalReal("Bname"))}), 1);
    std::set<double> types;
    for (const char* t : {"particle1", "particle2", "particle3", "particle4", "particlejump", "particlejumpl", "particlejumpr"}) {
        EXPECT_EQ(GameBuiltinReal("part_type_exists", {Real(g.GlobalReal(t))}), 1) << t;
        types.insert(g.GlobalReal(t));
    }
    EXPECT_EQ(types.size(), 7u);
}

// The last blocks of a level played to its end: ten left, then five to one,
// each pops up its count over the block, and the last "DONE!"; each burst
// throws block debris into the back system.
TEST_F(Effects, TheLastBlocksOfALevelPopUpHowManyAreLeft)
{
    Level(rm::Ferrum);
    const auto steps = LevelRecording("Ferrum");
    ASSERT_FALSE(steps.empty());
    // Each popup's text, in the order they appear.
    std::vector<std::string> seen;
    std::set<double> known;
    double debris = 0;
    for (const auto& held : steps) {
        Step(held);
        for (double id : All(obj::o_worldtooltip))
            if (known.insert(id).second) seen.push_back(Text(id, "txt"));
        debris = std::max(debris, Particles("Sname"));
        if (H("complete") != 0) break;
    }
    ASSERT_NE(H("complete"), 0);
    // Ten left, then five to one (of as many as the level has), then none.
    const int blocks = int(H("platcount"));
    std::vector<std::string> expected;
    for (int left : {10, 5, 4, 3, 2, 1})
        if (left < blocks) expected.push_back(std::to_string(left) + " more!");
    expected.push_back("DONE!");
    EXPECT_EQ(seen, expected);
    EXPECT_GT(debris, 0);
}

TEST_F(Effects, NoPopupWithTheTimerAllOffAndNoDebrisWithTheEffectsOff)
{
    Setting(0, 7);
    Setting(21, 3);
    Floor(0, 200, 3);
    Hero(5, 185);
    for (int i = 0; i < 40 && H("complete") == 0; ++i) {
        Step({vk_right});
        EXPECT_EQ(g.InstanceCount(obj::o_worldtooltip), 0);
    }
    EXPECT_EQ(H("complete"), 1);
    EXPECT_EQ(Particles("Sname"), 0);
}

TEST_F(Effects, TouchingACheckpointPopsUpTheNoticeAndHoldsItsLastFrame)
{
    Level(rm::Akari);
    for (int i = 0; i < 10; ++i) Step();
    const std::vector<double> checkpoints = All(obj::o_checkpoint);
    ASSERT_FALSE(checkpoints.empty());
    const double cp = checkpoints.front();
    const double cx = Var(cp, "x"), cy = Var(cp, "y");
    EXPECT_EQ(g.InstanceCount(obj::o_worldtooltip), 0);
    SetHero("x", cx + 5);
    SetHero("y", cy + 5);
    SetHero("verspd", 0);
    Step();
    ASSERT_EQ(Var(cp, "active"), 1);
    EXPECT_EQ(H("checkx"), cx + 5);
    EXPECT_EQ(H("checky"), cy + 5);
    const std::vector<double> notices = All(obj::o_worldtooltip);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Text(notices[0], "txt"), "Checkpoint!");
    EXPECT_EQ(Var(notices[0], "mode"), 2);
    EXPECT_EQ(Var(notices[0], "outline"), 1);
    EXPECT_EQ(Var(notices[0], "x"), cx + 3);
    EXPECT_EQ(Var(notices[0], "y"), cy + 3);
    // A second touch changes nothing; the animation ends on its last frame.
    for (int i = 0; i < 40; ++i) Step();
    EXPECT_EQ(g.InstanceCount(obj::o_worldtooltip), 0) << "the notice fades by itself";
    EXPECT_EQ(Var(cp, "sprite_index"), spr::spr_checkpoint_on);
    EXPECT_EQ(Var(cp, "image_speed"), 0);
    EXPECT_EQ(Var(cp, "image_index"), GameBuiltinReal("sprite_get_number", {Real(spr::spr_checkpoint_on)}) - 1);
}

}  // namespace

namespace {

TEST_F(Effects, SawsAndTheResetLineAnimateAFrameAboutEveryThreeSteps)
{
    for (int object : {obj::o_saw, obj::o_resetline}) {
        const int id = Make(300, 300, object);
        EXPECT_NEAR(Var(id, "image_speed"), 0.333333333333333, 1e-6) << object;
    }
}

}  // namespace

namespace {

// With the capture option on, cancel during the replay asks the controller
// to restart the replay and capture it; cancel again ends the capture.
TEST_F(Effects, CancelInAReplayStartsAndEndsItsCapture)
{
    Setting(15, 4);
    Level(rm::Ferrum);
    for (const auto& held : LevelRecording("Ferrum")) Step(held);
    for (int i = 0; i < 400 && g.GlobalReal("playmode") != 2; ++i) Step();
    ASSERT_EQ(g.GlobalReal("playmode"), 2);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "gifID"), -4);
    Step({88});  // X: cancel
    EXPECT_GE(GameBuiltinReal("alarm_get", {Real(11)}, Controller()), 1);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_GE(g.InstanceReal(obj::o_hevendor, "gifID"), 0) << g.Output();
    EXPECT_EQ(g.GlobalReal("playmode"), 2) << "the replay plays on, from its start";
    Step({88});
    Step();
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "gifID"), -4);
    EXPECT_NE(g.Output().find("Finished recording GIF"), std::string::npos);
}

}  // namespace

namespace {

// The red copies the hero draws, recorded in place of draw_sprite_ext.
int g_red = 0;
BuiltinFunction g_drawSpriteExt = nullptr;
void RecordSprite(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc >= 9 && RValue_ToReal(&args[7]) == 255 && RValue_ToReal(&args[8]) == 0.75) ++g_red;
    g_drawSpriteExt(r, self, other, argc, args);
}

// In a debug replay the hero drawn off the live run's path shows a red copy
// where the live run had it; on the path, none.
TEST_F(Effects, ADebugReplayOffItsPathShowsTheRedGhost)
{
    Level(rm::Ferrum);
    for (const auto& held : LevelRecording("Ferrum")) Step(held);
    for (int i = 0; i < 400 && g.GlobalReal("playmode") != 2; ++i) Step();
    ASSERT_EQ(g.GlobalReal("playmode"), 2);
    SetGlobal("debugmode", 1);
    for (int i = 0; i < 30; ++i) Step();
    int index = -1;
    ASSERT_TRUE(Function_Find("draw_sprite_ext", &index));
    const BuiltinFunctionRow* row = nullptr;
    int argc = 0;
    Function_GetByIndex(index, &row, &g_drawSpriteExt, &argc);
    Function_Replace("draw_sprite_ext", RecordSprite);
    g_red = 0;
    Step();
    const int onPath = g_red;
    SetHero("x", H("x") + 20);
    g_red = 0;
    Step();
    const int offPath = g_red;
    Function_Replace("draw_sprite_ext", g_drawSpriteExt);
    EXPECT_EQ(onPath, 0);
    EXPECT_EQ(offPath, 1);
}

}  // namespace

namespace {

// A hero whose first step ends early (the game paused) in a focus area
// already has the view placed by it: a seventh of the way towards the hero.
TEST_F(Effects, TheFirstStepPlacesTheViewByTheFocusAreaEvenWhenPaused)
{
    Floor(0, 300, 60);
    const int area = Make(300, 200, obj::o_camfocus);
    ASSERT_GE(area, 0);
    kit::Value one(1.0);
    Variable_SetValueOnTargets(obj::o_hevendor, Code_Variable_FindOrAddName("paused"), ARRAY_INDEX_NONE, one.Ptr());
    Hero(307, 205);
    g.Frames(1);
    ASSERT_EQ(H("finishedinit"), 0) << "the first step ended early";
    const double cam = GameBuiltinReal("view_get_camera", {Real(0)}, Controller());
    const double vw = GameBuiltinReal("camera_get_view_width", {Real(cam)}, Controller());
    const double vh = GameBuiltinReal("camera_get_view_height", {Real(cam)}, Controller());
    EXPECT_EQ(GameBuiltinReal("camera_get_view_x", {Real(cam)}, Controller()), std::floor(300 - vw / 2 - (300 - H("x")) / 7));
    EXPECT_EQ(GameBuiltinReal("camera_get_view_y", {Real(cam)}, Controller()), std::floor(200 - vh / 2 - (200 - H("y")) / 7));
}

}  // namespace
