// The controller's frame: the pause key's hold and the pause it starts or
// ends, the late pause on focus loss and what blocks it, the gamepad history
// and the device in use, the sound effects and the crossfade of the music
// layers, the blinkers, the window scale, and the function keys.
#include "Game/GameHarness.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Function/Function_OS.h"
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "host/clock/Clock.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using kit::Real;
using kit::Str;

// Returns the live slot of a global, so a kit::Put through it changes the running game. The name
// lookup gives a number offset by VARIABLE_SLOT_BASE, which has to come off before it can index
// the slots.
RValue* G(const char* name) { return kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE); }
// An instance variable by name (a kit::Var made here would be bound to nothing:
// names are bound when the game loads).
RValue* Own(CInstance* self, const char* name)
{
    return kit::Slot(reinterpret_cast<KTObjectBase*>(self), Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
}
std::string Text(const RValue* v)
{
    // A std::string must not be built from a null pointer, so a missing slot or a value without
    // text reads as empty. A test therefore cannot tell the two apart.
    const char* s = v ? RValue_StringPtr(v) : nullptr;
    return s ? s : "";
}

// A gamepad in slot 0 whose axis and button values the test sets exactly.
struct ScriptedPad
{
    bool connected = true;
    std::map<int, double> values;  // gp_* constant -> value
};
ScriptedPad g_pad;
void PadCount(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(1); }
void PadConnected(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    // Only slot 0 answers as connected, and unplugging the pad also zeroes its values in the two
    // routines below.
    r = RValue_Real(g_pad.connected && KTGetReal(args, 0) == 0 ? 1 : 0);
}
// Serves axes and buttons alike: their constants differ, so one map holds both. A constant the
// test has not set reads 0.
void PadValue(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    const auto it = g_pad.values.find(int(KTGetReal(args, 1)));
    r = RValue_Real(g_pad.connected && it != g_pad.values.end() ? it->second : 0);
}
void PadCheck(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    const auto it = g_pad.values.find(int(KTGetReal(args, 1)));
    // Pressed means strictly above 0.5, so a trigger at exactly 0.5 is not down.
    r = RValue_Real(g_pad.connected && it != g_pad.values.end() && it->second > 0.5 ? 1 : 0);
}

// Calls of chosen built-ins, logged before the engine's own routine runs.
struct Call
{
    std::string name;
    // A string argument is logged as 0, which keeps the positions in step with the real arguments.
    std::vector<double> args;
};
std::vector<Call> g_calls;
// Filled by Replace and emptied by TearDown. It is both the list of what to put back and the way a
// logged call reaches the engine.
std::map<std::string, BuiltinFunction> g_original;
// A routine is not told which built-in it was called as, so each logged name gets its own instance
// with the name compiled in.
template <const char* Name> void Logged(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Call c{Name, {}};
    for (int i = 0; i < argc; ++i)
        c.args.push_back(args[i].Kind() == RValueKind::String ? 0 : KTGetReal(args, i));
    g_calls.push_back(c);
    // Relies on Replace having stored the original first; for a name not in the map this would
    // call a null pointer.
    g_original[Name](r, self, other, argc, args);
}
// These are named arrays because a string literal cannot be a template argument.
constexpr char kPlay[] = "audio_play_sound";
constexpr char kGain[] = "audio_sound_gain";
constexpr char kMaster[] = "audio_master_gain";
constexpr char kPitch[] = "audio_sound_pitch";
constexpr char kSize[] = "window_set_size";
constexpr char kPosition[] = "window_set_position";
constexpr char kFullscreen[] = "window_set_fullscreen";

// Replaces a built-in's routine for one test; TearDown puts every original back.
void Replace(const std::string& name, BuiltinFunction routine)
{
    int index = -1;
    // A failed ASSERT returns from this helper only; the test is marked failed but goes on.
    ASSERT_TRUE(Function_Find(name.c_str(), &index));
    // Only the first replacement stores the routine. If a second one stored what it found, the
    // original would be lost, and a logging routine would end up calling itself without end.
    if (!g_original.count(name)) {
        const BuiltinFunctionRow* row = nullptr;
        BuiltinFunction original = nullptr;
        int argc = 0;
        Function_GetByIndex(index, &row, &original, &argc);
        g_original[name] = original;
    }
    Function_Replace(name.c_str(), routine);
}
template <const char* Name> void Log() { Replace(Name, &Logged<Name>); }
// Returns copies in the order of the calls, so a result stays usable after g_calls is cleared.
std::vector<Call> Calls(const std::string& name)
{
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// Letters use their upper-case character codes: X is 88 and A is 65.
constexpr int vk_escape = 27, vk_x = 88, vk_a = 65, vk_f1 = 112, vk_f2 = 113, vk_f6 = 117;

// Starts a game for each test and stops at the title room with the controller in hand. Tests then
// set globals and the controller's variables directly, hold keys or run frames, and compare the
// state or the logged built-in calls. The title never pauses, so the pause tests go through
// ToPlayRoom first, which also replaces the controller pointer.
class GameController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        // The screenshot's name is made from the local time, so the zone has to be fixed for the
        // test to know it.
        setenv("TZ", "UTC", 1);
        // The log and the pad are shared by the whole program and would otherwise carry over from
        // the test before.
        g_calls.clear();
        g_pad = ScriptedPad{};
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        controller = GameInstance(obj::o_hevendor);
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override
    {
        // The originals go back before the map is cleared, since the map holds the only copy of
        // them. An empty map makes the next test store them afresh.
        for (const auto& [name, routine] : g_original)
            Function_Replace(name.c_str(), routine);
        g_original.clear();
        unsetenv("LC_ALL");
        unsetenv("TZ");
    }

    void ToPlayRoom()
    {
        g.RaiseStoryFlags();
        GameBuiltin("room_goto", {Real(rm::Beginning_Barracks)}, controller);
        // The room changes only once frames run, so the check and the new pointer have to wait for
        // them.
        g.Frames(2);
        ASSERT_EQ(g.Room(), rm::Beginning_Barracks);
        // A persistent instance is carried into the new room as a new record.
        controller = GameInstance(obj::o_hevendor);
        // The barracks are an overworld room: there the pause waits until the
        // hero has been on the move for a moment.
        g.Frames(16);
    }
    // The keys stay down after this returns, so a later g.Frames goes on with the same hold.
    // Holding Escape for 1 frame and then running 8 more makes a hold of nine. An empty list lets
    // everything go.
    void Hold(std::vector<int> keys, int frames)
    {
        g.Input(0).keysDown = std::move(keys);
        g.Frames(frames);
    }
    double Paused() { return g.InstanceReal(obj::o_hevendor, "paused"); }
    // An alarm that is not running reads -1.
    double Alarm(int n) { return GameBuiltinReal("alarm_get", {Real(n)}, controller); }
    // The pause key is read through the input layer; until that layer reads
    // keys the pause key cannot be tested.
    bool InputLayerReadsKeys()
    {
        // The script has to be asked while the key is still down, so the answer is kept before the
        // release.
        Hold({vk_escape}, 1);
        const bool reads = kit::ScriptReal(tsl_Script_scr_keycheck, controller, controller,
                                           {Real(9), Real(0), Real(0)}) > 0.5;
        Hold({}, 2);
        // The trial press may itself have paused the game. The pause is cleared by hand so that
        // the test starts out playing.
        kit::Put(Own(controller, "paused"), 0);
        return reads;
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameController, TheRoomsOfTheStartUpAndTitleHaveNoPause)
{
    // Both ways to pause are tried at once, and the key is held past the ten frames that would
    // leave a play room.
    Kito_RequestPauseEvent();
    Hold({vk_escape}, 12);
    EXPECT_EQ(Paused(), 0);
    EXPECT_EQ(Alarm(2), -1);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
}

TEST_F(GameController, TheSystemsPauseReportPausesSevenFramesLaterAtHalfVolume)
{
    ToPlayRoom();
    Log<kMaster>();
    Kito_RequestPauseEvent();
    g.Frames(1);
    EXPECT_EQ(Alarm(2), 6) << "set to 7 in the Begin Step, counted down once since";
    // Takes the alarm from 6 down to 1, the last frame before it fires.
    g.Frames(5);
    EXPECT_EQ(Paused(), 0);
    g.Frames(1);
    EXPECT_EQ(Paused(), 1);
    ASSERT_FALSE(Calls(kMaster).empty());
    EXPECT_DOUBLE_EQ(Calls(kMaster).back().args[0], 0.5) << "100% volume halves to 0.5";

    // At 60% the late pause sets 0.3.
    kit::Put(kit::At(G("setting"), 5, 2), 6);
    // Running the alarm's event directly spares another wait of seven frames.
    tsl_Object_o_hevendor_Alarm_2(controller, controller);
    EXPECT_NEAR(Calls(kMaster).back().args[0], 0.3, 1e-12);
}

TEST_F(GameController, NoLatePauseDuringACaptureADialogueOrInOneHitMode)
{
    ToPlayRoom();
    struct Case
    {
        const char* what;
        // Puts the blocking state in place just before the pause is requested.
        std::function<void()> before;
    };
    const Case cases[] = {
        {"GIF frames running", [&] { GameBuiltin("alarm_set", {Real(10), Real(50)}, controller); }},
        {"GIF start pending", [&] { GameBuiltin("alarm_set", {Real(11), Real(50)}, controller); }},
        {"a pause already due", [&] { GameBuiltin("alarm_set", {Real(2), Real(50)}, controller); }},
        {"one-hit mode", [&] { kit::Put(G("permadeath"), 1); }},
        {"a dialogue",
         [&] {
             kit::CallScript(tsl_Script_instance_create, controller, controller,
                             {Real(0), Real(0), Real(obj::o_dialog)});
         }},
    };
    for (const Case& c : cases) {
        c.before();
        Kito_RequestPauseEvent();
        g.Frames(1);
        const double due = Alarm(2);
        // A newly set late pause would read 6 here. The case with a pause already due still has 49
        // of its 50, so anything above 40 shows that the alarm was not set again.
        EXPECT_TRUE(due == -1 || due > 40) << c.what;
        // Nine frames in all, two more than a late pause needs. The alarm set to 50 still has 41
        // left and cannot pause the game itself.
        g.Frames(8);
        EXPECT_EQ(Paused(), 0) << c.what;
        // Back to a state with nothing blocking.
        for (int n : {2, 10, 11})
            GameBuiltin("alarm_set", {Real(n), Real(-1)}, controller);
        kit::Put(G("permadeath"), 0);
        // Given an object, this destroys all its instances, and does nothing in the cases that
        // made no dialogue.
        GameBuiltin("instance_destroy", {Real(obj::o_dialog)}, controller);
        g.Frames(1);
    }
}

TEST_F(GameController, ThePauseKeyPausesOnItsFirstFrameAndLeavesOnItsTenth)
{
    ToPlayRoom();
    ASSERT_TRUE(InputLayerReadsKeys()) << "the input layer reads held keys";
    ASSERT_EQ(Paused(), 0);
    // The saved room differs from the title, so the target checked below shows which way out was
    // taken.
    kit::Put(G("saveroom"), rm::Beginning_BriefingRoom);
    Hold({vk_escape}, 1);
    EXPECT_EQ(Paused(), 1) << "frame 1";
    // Zero records that this hold began while playing, which decides what letting go will do.
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "waspaused"), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "pausemenuscreen"), 0);
    // Escape is still down from the Hold above, so these are frames 2 to 9 of one hold.
    g.Frames(8);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0) << "frame 9";
    g.Frames(1);
    ASSERT_EQ(g.InstanceCount(obj::o_transition), 1) << "frame 10";
    // From an overworld room the way out is the title; from a level it would
    // be the saved room.
    EXPECT_EQ(g.InstanceReal(obj::o_transition, "target"), rm::rm_title);
    EXPECT_EQ(Paused(), 1) << "until the wipe changes the room";
    // Gives the transition time to finish and change the room.
    Hold({}, 20);
    EXPECT_EQ(g.Room(), rm::rm_title);
    EXPECT_EQ(Paused(), 0);
}

TEST_F(GameController, AnEarlyReleaseStaysPausedAndASecondHoldResumes)
{
    ToPlayRoom();
    ASSERT_TRUE(InputLayerReadsKeys()) << "the input layer reads held keys";
    // Three frames are enough to pause but too few to leave.
    Hold({vk_escape}, 3);
    Hold({}, 2);
    EXPECT_EQ(Paused(), 1) << "the hold began while playing";
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "eschold"), 0);
    // A second hold of four frames also stays short of ten, so only its release can have an
    // effect.
    Hold({vk_escape}, 4);
    EXPECT_EQ(Paused(), 1);
    Hold({}, 1);
    EXPECT_EQ(Paused(), 0) << "the hold began while paused";
    // Cancel resumes too.
    Hold({vk_escape}, 1);
    Hold({}, 1);
    ASSERT_EQ(Paused(), 1);
    Hold({vk_x}, 1);
    EXPECT_EQ(Paused(), 0);
}

TEST_F(GameController, DemoModeLeavesOnTheTwentiethFrameAndACaptureOrOneHitModeNeverPauses)
{
    ToPlayRoom();
    ASSERT_TRUE(InputLayerReadsKeys()) << "the input layer reads held keys";
    kit::Put(G("demomode"), 1);
    // Ten frames would leave outside demo mode.
    Hold({vk_escape}, 10);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
    g.Frames(10);
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 1);
    // The transition is removed before it can change the room, because the rest of the test needs
    // the play room.
    GameBuiltin("instance_destroy", {Real(obj::o_transition)}, controller);
    Hold({}, 2);
    kit::Put(G("demomode"), 0);
    // Twenty frames of Escape are still behind the game. The input and the pause are both cleared
    // so that the next hold starts from a playing state.
    kit::CallScript(tsl_Script_scr_inputclear, controller, controller, {});
    kit::Put(Own(controller, "paused"), 0);
    // Any capture id blocks the pause; -4, GameMaker's value for none, lifts the block again
    // below.
    kit::Put(Own(controller, "gifID"), 3);
    Hold({vk_escape}, 12);
    EXPECT_EQ(Paused(), 0) << "no pause while a GIF is captured";
    EXPECT_EQ(g.InstanceCount(obj::o_transition), 0);
    Hold({}, 1);
    kit::Put(Own(controller, "gifID"), -4);
    kit::Put(G("permadeath"), 1);
    Hold({vk_escape}, 3);
    EXPECT_EQ(Paused(), 0);
    // In one-hit mode the hold is not even counted, so it cannot build up towards leaving.
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "eschold"), 0);
}

TEST_F(GameController, ADialogueUnpausesAtOnce)
{
    ToPlayRoom();
    // The pause is set by hand and seen to last a frame on its own, so that its end can only be
    // the dialogue's doing.
    kit::Put(Own(controller, "paused"), 1);
    g.Frames(1);
    EXPECT_EQ(Paused(), 1);
    // A dialogue takes the controls from the hero, so one must be there.
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_hero)});
    kit::CallScript(tsl_Script_instance_create, controller, controller, {Real(0), Real(0), Real(obj::o_dialog)});
    g.Frames(1);
    EXPECT_EQ(Paused(), 0);
}

// Adds a pad whose readings are exact. The routines are swapped after the base SetUp, so the game
// starts with the engine's own, and the base TearDown puts them back because Replace has stored
// them.
class GameGamepad : public GameController
{
protected:
    void SetUp() override
    {
        GameController::SetUp();
        Replace("gamepad_get_device_count", &PadCount);
        Replace("gamepad_is_connected", &PadConnected);
        Replace("gamepad_axis_value", &PadValue);
        Replace("gamepad_button_value", &PadValue);
        Replace("gamepad_button_check", &PadCheck);
    }
    // A row is one button or one direction of a stick, and column 0 is the current frame.
    double Row(int row, int col) { return GameHarness::Cell(g.Global("jhis"), row, col); }
    // Marks a row as blocked: -1 in its two newest columns makes the game ignore the input until
    // it is let go.
    void Block(int row)
    {
        kit::Put(kit::At(G("jhis"), row, 0), -1);
        kit::Put(kit::At(G("jhis"), row, 1), -1);
    }
};

constexpr int gp_face1 = 32769, gp_shoulderlb = 32775, gp_axislh = 32785, gp_axisrv = 32788;

TEST_F(GameGamepad, TheStickDeadZoneAndTheTriggerThresholdDecideTheRows)
{
    struct Case
    {
        int constant;
        double value;
        int row;
        double expected;
    };
    // Both limits are strict: a stick counts beyond 0.45 and a trigger beyond 0.5, so the limits
    // themselves read 0. Each axis fills two rows by its sign: the right stick's -0.5 goes to row
    // 20 and its 0.5 to row 21.
    const Case cases[] = {
        {gp_axislh, -0.45, 0, 0}, {gp_axislh, -0.46, 0, 1}, {gp_axislh, 0.45, 1, 0},
        {gp_axislh, 0.451, 1, 1}, {gp_axisrv, 0.5, 21, 1},  {gp_axisrv, -0.5, 20, 1},
        {gp_shoulderlb, 0.5, 16, 0}, {gp_shoulderlb, 0.51, 16, 1}, {gp_face1, 1, 5, 1},
    };
    for (const Case& c : cases) {
        g_pad.values = {{c.constant, c.value}};
        g.Frames(1);
        EXPECT_EQ(Row(c.row, 0), c.expected) << c.constant << " at " << c.value;
        // Everything is let go between cases, so each press starts from a row at 0.
        g_pad.values.clear();
        g.Frames(1);
        EXPECT_EQ(Row(c.row, 0), 0);
    }
    EXPECT_EQ(g.GlobalReal("joy"), 1);
}

TEST_F(GameGamepad, ABlockedRowWaitsForItsRelease)
{
    // A trigger exactly at 0.5 is neither pressed nor let go.
    g_pad.values = {{gp_shoulderlb, 1}, {gp_axislh, 1}};
    g.Frames(1);
    Block(16);
    Block(1);
    g.Frames(2);
    EXPECT_EQ(Row(16, 0), -1) << "still held";
    EXPECT_EQ(Row(1, 0), -1);
    // Set back to the keyboard, so a 1 here later can only come from a new pad press.
    kit::Put(G("inputdevice"), 0);
    g_pad.values = {{gp_shoulderlb, 0.5}, {gp_axislh, 0.45}};
    g.Frames(1);
    EXPECT_EQ(Row(16, 0), -1) << "0.5 does not release a trigger";
    EXPECT_EQ(Row(1, 0), 0) << "0.45 releases a stick";
    EXPECT_EQ(g.GlobalReal("inputdevice"), 0) << "a released row is no new press";
    // Just under the limit is a release. The row returns to 0, and only then can the next pull
    // count as a press.
    g_pad.values = {{gp_shoulderlb, 0.49}};
    g.Frames(1);
    EXPECT_EQ(Row(16, 0), 0);
    g_pad.values = {{gp_shoulderlb, 1}};
    g.Frames(1);
    EXPECT_EQ(Row(16, 0), 1);
    EXPECT_EQ(g.GlobalReal("inputdevice"), 1);
}

TEST_F(GameGamepad, WithTheGamepadSwitchedOffEveryRowIsZeroButBlockedOnes)
{
    // Column 3 of this setting turns the gamepad off while the pad itself stays connected with
    // three inputs held.
    kit::Put(kit::At(G("setting"), 13, 2), 3);
    g_pad.values = {{gp_face1, 1}, {gp_axislh, -1}, {gp_shoulderlb, 1}};
    Block(7);
    g.Frames(2);
    EXPECT_EQ(g.GlobalReal("joy"), 0);
    EXPECT_EQ(g.GlobalReal("lstickh"), 0);
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "ltrigger"), 0);
    for (int row = 0; row < 36; ++row)
        EXPECT_EQ(Row(row, 0), row == 7 ? -1 : 0) << row;
}

TEST_F(GameGamepad, APadPressBeatsAKeyPressInTheSameFrame)
{
    g.Input(0).keysDown = {vk_a};
    g.Frames(1);
    EXPECT_EQ(g.GlobalReal("inputdevice"), 0);
    g_pad.values = {{gp_face1, 1}};
    g.Frames(1);
    EXPECT_EQ(g.GlobalReal("inputdevice"), 1);
    // Both are let go for a frame, so that the key below is a new press and not a hold going on.
    g_pad.values.clear();
    g.Input(0).keysDown = {};
    g.Frames(1);
    g.Input(0).keysDown = {vk_a};
    g.Frames(1);
    EXPECT_EQ(g.GlobalReal("inputdevice"), 0) << "a key alone";
    g.Input(0).keysDown = {};
    g.Frames(1);
    g.Input(0).keysDown = {vk_a};
    g_pad.values = {{gp_face1, 1}};
    g.Frames(1);
    EXPECT_EQ(g.GlobalReal("inputdevice"), 1) << "both in one frame";
}

TEST_F(GameController, EffectsPlayAtTheEffectsVolumeAndNotAtAllAtZero)
{
    Log<kPlay>();
    Log<kGain>();
    Log<kPitch>();
    // Pitch and volume are left out: the pitch stays untouched and the volume counts as 1.
    kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(snd::snd_jump)});
    ASSERT_EQ(Calls(kPlay).size(), 1u);
    EXPECT_EQ(Calls(kPlay)[0].args[0], snd::snd_jump);
    EXPECT_EQ(Calls(kPitch).size(), 0u) << "no pitch without a second argument";
    EXPECT_DOUBLE_EQ(Calls(kGain).back().args[1], 1.0);
    kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(snd::snd_jump), Real(1.5), Real(0.25)});
    EXPECT_EQ(Calls(kPitch).back().args[1], 1.5);
    EXPECT_DOUBLE_EQ(Calls(kGain).back().args[1], 0.25);
    // The setting holds a column, not a percentage: 6 is 60%, while 3 further down is 0%.
    kit::Put(kit::At(G("setting"), 6, 2), 6);
    kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(snd::snd_jump)});
    EXPECT_NEAR(Calls(kGain).back().args[1], 0.6, 1e-12);

    // Cleared so that the emptiness check covers the play, gain and pitch calls together.
    g_calls.clear();
    kit::Put(kit::At(G("setting"), 6, 2), 3);
    kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(snd::snd_jump), Real(2), Real(1)});
    EXPECT_TRUE(g_calls.empty()) << "0% effects start nothing";

    // The novelty mode: 16 always plays as 20; others as one of 32 to 36.
    kit::Put(kit::At(G("setting"), 6, 2), 8);
    kit::Put(G("fartmode"), 1);
    // Which of the five sounds is played varies, so the range is checked over ten tries.
    for (int i = 0; i < 10; ++i) {
        kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(16)});
        EXPECT_EQ(Calls(kPlay).back().args[0], 20);
        kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(20)});
        EXPECT_GE(Calls(kPlay).back().args[0], 32);
        EXPECT_LE(Calls(kPlay).back().args[0], 36);
    }
}

TEST_F(GameController, TheOlderAudioPathSetsTheGainOfTheVoiceItStarted)
{
    Log<kGain>();
    // An answer of 0 sends the script down its older audio path.
    Replace("audio_system", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(0); });
    kit::Put(kit::At(G("setting"), 6, 2), 7);
    kit::CallScript(tsl_Script_scr_sound, controller, controller, {Real(snd::snd_jump), Real(1), Real(0.5)});
    ASSERT_EQ(Calls(kGain).size(), 1u);
    // The gain must go to the voice that playing returned, not to a fixed number.
    EXPECT_NE(Calls(kGain)[0].args[0], 0) << "not sound asset 0";
    // Column 7 is 80%, and 0.8 times the volume argument of 0.5 is 0.4.
    EXPECT_NEAR(Calls(kGain)[0].args[1], 0.4, 1e-12);
}

TEST_F(GameController, ANewSoundtrackSetCrossfadesAndTheOldLayersStopWithin120Frames)
{
    Log<kGain>();
    // The title's menu may already be playing its music: that becomes the old layer.
    const double menu1 = g.GlobalReal("track1");
    kit::CallScript(tsl_Script_scr_changesoundtrackset, controller, controller,
                    {Real(snd::a_s2level), Real(snd::a_s2level_layer)});
    const double first1 = g.GlobalReal("track1"), first2 = g.GlobalReal("track2");
    EXPECT_GE(first1, 0);
    EXPECT_EQ(g.GlobalReal("oldtrack1"), menu1);
    // The second layer fades in to the music volume (60% by default) over 2000 ms.
    const Call in = Calls(kGain).back();
    // The logged arguments are the voice, the gain to reach and the time in milliseconds.
    EXPECT_EQ(in.args[0], first2);
    EXPECT_NEAR(in.args[1], 0.6, 1e-12);
    EXPECT_EQ(in.args[2], 2000);

    // From here the log holds only the second change, so a fade of the first layer must belong to
    // it.
    g_calls.clear();
    kit::CallScript(tsl_Script_scr_changesoundtrackset, controller, controller,
                    {Real(snd::a_s0level), Real(snd::a_s0level_layer)});
    EXPECT_EQ(g.GlobalReal("oldtrack1"), first1);
    EXPECT_EQ(g.GlobalReal("oldtrack2"), first2);
    bool fadesOut = false;
    for (const Call& c : Calls(kGain))
        if (c.args[0] == first1 && c.args[1] == 0 && c.args[2] == 2000) fadesOut = true;
    EXPECT_TRUE(fadesOut);
    // Still the full 120, because no frame has run since the script set it.
    EXPECT_EQ(Alarm(1), 120);
    // Stopped by the gain check once faded, or by alarm 1 at the latest.
    g.Frames(121);
    EXPECT_EQ(g.GlobalReal("oldtrack1"), -1);
    EXPECT_EQ(g.GlobalReal("oldtrack2"), -1);
    // The variable at -1 only says that the voice was forgotten; this asks the engine whether it
    // has really stopped.
    EXPECT_EQ(GameBuiltinReal("audio_is_playing", {Real(first1)}), 0);

    // Alarm 1 stops the old layers whatever their gain.
    const double loud = GameBuiltinReal("audio_play_sound", {Real(snd::a_credits), Real(0), Real(1)});
    // A voice at full gain is planted as an old layer, so the gain check would not stop it and
    // only the alarm can.
    kit::Put(G("oldtrack2"), loud);
    tsl_Object_o_hevendor_Alarm_1(controller, controller);
    EXPECT_EQ(g.GlobalReal("oldtrack2"), -1);
    EXPECT_EQ(GameBuiltinReal("audio_is_playing", {Real(loud)}), 0);

    // A layer already down to 0.01 is stopped by the next Begin Step.
    const double current = g.GlobalReal("track1");
    kit::Put(G("oldtrack1"), current);
    // A time of 0 applies the gain at once, so the next frame already finds it under the limit.
    GameBuiltin("audio_sound_gain", {Real(current), Real(0.005), Real(0)});
    g.Frames(1);
    EXPECT_EQ(g.GlobalReal("oldtrack1"), -1);

    // Balance 0.5 puts both layers at half the music volume.
    g_calls.clear();
    kit::CallScript(tsl_Script_scr_audiobalance, controller, controller,
                    {Real(g.GlobalReal("track1")), Real(g.GlobalReal("track2")), Real(0.5), Real(250)});
    const std::vector<Call> fades = Calls(kGain);
    // Each layer makes two gain calls, and the second of each pair, at 1 and 3, is the fade to its
    // target: 0.6 times 0.5 is 0.3. The count is asserted because those places are read next.
    ASSERT_EQ(fades.size(), 4u);
    EXPECT_NEAR(fades[1].args[1], 0.3, 1e-12);
    EXPECT_NEAR(fades[3].args[1], 0.3, 1e-12);
    EXPECT_EQ(fades[3].args[2], 250);
}

TEST_F(GameController, TheBlinkersRunFromTheFirstFrame)
{
    // Three frames have run: the phase is still the empty text.
    EXPECT_EQ(Text(Own(controller, "append")), "");
    std::vector<std::string> phases;
    std::vector<double> slow;
    for (int i = 0; i < 100; ++i) {
        g.Frames(1);
        phases.push_back(Text(Own(controller, "append")));
        slow.push_back(g.InstanceReal(obj::o_hevendor, "slowflash"));
    }
    // Frames 4 to 103: "" up to frame 15, then "|" and " " for 15 frames each.
    for (int i = 0; i < 100; ++i) {
        // SetUp has already run three frames, so the first sample is frame 4.
        const int frame = i + 4;
        // Whole-number division numbers the blocks of 15: frames 16 to 30 give 0 and the bar, 31
        // to 45 give 1 and the space, and 46 gives 2 and the bar again.
        const char* expected = frame < 16 ? "" : ((frame - 16) / 15) % 2 == 0 ? "|" : " ";
        EXPECT_EQ(phases[size_t(i)], expected) << frame;
    }
    int on = 0;
    for (double v : slow)
        on += v > 0.5;
    // A hundred frames are two full periods of 50, so the count is 20 wherever in the period the
    // sampling began.
    EXPECT_EQ(on, 20) << "10 frames of every 50";
}

TEST_F(GameController, TheWindowTakesItsScaleFromTheSettings)
{
    Log<kSize>();
    Log<kPosition>();
    Log<kFullscreen>();
    const double dw = GameBuiltinReal("display_get_width", {}), dh = GameBuiltinReal("display_get_height", {});
    kit::CallScript(tsl_Script_scr_scalechange, controller, controller, {Real(0)});
    ASSERT_EQ(Calls(kSize).size(), 1u);
    EXPECT_EQ(Calls(kSize)[0].args, (std::vector<double>{1280, 720}));
    // Half the window is taken from the middle of the display, which centres it: 1920 by 1080
    // would give 320 and 180.
    EXPECT_EQ(Calls(kPosition)[0].args, (std::vector<double>{dw / 2 - 640, dh / 2 - 360}));
    EXPECT_EQ(Calls(kFullscreen)[0].args[0], 0);
    g_calls.clear();
    // Column 5 is full screen, where no window size is set at all.
    kit::Put(kit::At(G("setting"), 3, 2), 5);
    kit::CallScript(tsl_Script_scr_scalechange, controller, controller, {Real(0)});
    EXPECT_EQ(Calls(kFullscreen).size(), 1u);
    EXPECT_EQ(Calls(kFullscreen)[0].args[0], 1);
    EXPECT_TRUE(Calls(kSize).empty());
    // A column the row does not have (a hand-edited settings file) is windowed, never 0 by 0.
    g_calls.clear();
    kit::Put(kit::At(G("setting"), 3, 2), 1);
    kit::CallScript(tsl_Script_scr_scalechange, controller, controller, {Real(0)});
    EXPECT_EQ(Calls(kSize)[0].args, (std::vector<double>{640, 360}));
}

TEST_F(GameController, F6SavesAScreenshotNamedAfterTheClock)
{
    // 14:05:09 on 3 July 2019, UTC.
    g.Engine().Clock().SetWallTime(int64_t(1562162709) * 1000000);
    g.Input(0).keysDown = {vk_f6};
    g.Frames(1);
    g.Input(0).keysDown = {};
    g.Frames(1);
    // The parts are hour, minute, second, day, month and year, without leading zeros: 14:05:09
    // becomes 14_5_9.
    EXPECT_TRUE(std::filesystem::exists(g.SaveFolder() + "/Velocara-14_5_9_3_7_2019.png")) << g.Output();
}

TEST_F(GameController, F1WithF2HeldStopsTheMusicAndRestartsTheGame)
{
    kit::CallScript(tsl_Script_scr_changesoundtrackset, controller, controller,
                    {Real(snd::a_menu), Real(snd::a_menu)});
    // Kept now, because after the restart track1 may hold a different voice.
    const double playing = g.GlobalReal("track1");
    // A marker that only a restart sets back to 0.
    kit::Put(G("globaltime"), 50);
    Hold({vk_f1}, 1);
    Hold({}, 1);
    EXPECT_EQ(g.GlobalReal("globaltime"), 50) << "F1 alone does nothing";
    // F2 goes down a frame ahead, so F1 is pressed while it is already held.
    Hold({vk_f2}, 1);
    Hold({vk_f2, vk_f1}, 1);
    Hold({}, 4);
    EXPECT_EQ(g.GlobalReal("globaltime"), 0) << "the game started again";
    // The restarted title may start its own music, but the old voice is gone.
    EXPECT_EQ(GameBuiltinReal("audio_is_playing", {Real(playing)}), 0);
}

}  // namespace
