// The controller o_hevendor: one persistent instance from game start to game
// end. Its Create event is the game's initialisation; its Begin Step runs the
// pause, the start-up room, the play time and the gamepad history; its alarms
// blink, pause late, end crossfades and take GIF frames; its Room Start
// dresses each room; F6 takes a screenshot and F1 with F2 restarts.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <string>

namespace {

const kit::Builtin ini_open("ini_open");
const kit::Builtin ini_read_string("ini_read_string");
const kit::Builtin ini_close("ini_close");
const kit::Builtin os_get_language("os_get_language");
const kit::Builtin window_set_caption("window_set_caption");
const kit::Builtin window_center("window_center");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin gamepad_is_connected("gamepad_is_connected");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin room_goto("room_goto");
const kit::Builtin room_restart("room_restart");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin alarm_get("alarm_get");
const kit::Builtin os_is_paused("os_is_paused");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin audio_master_gain("audio_master_gain");
const kit::Builtin audio_sound_get_gain("audio_sound_get_gain");
const kit::Builtin audio_stop_sound("audio_stop_sound");
const kit::Builtin window_set_position("window_set_position");
const kit::Builtin window_get_width("window_get_width");
const kit::Builtin window_get_height("window_get_height");
const kit::Builtin display_get_width("display_get_width");
const kit::Builtin display_get_height("display_get_height");
const kit::Builtin keyboard_check("keyboard_check");
const kit::Builtin keyboard_check_pressed("keyboard_check_pressed");
const kit::Builtin game_end("game_end");
const kit::Builtin game_restart("game_restart");
const kit::Builtin gamepad_get_device_count("gamepad_get_device_count");
const kit::Builtin gamepad_axis_value("gamepad_axis_value");
const kit::Builtin gamepad_button_value("gamepad_button_value");
const kit::Builtin gamepad_button_check("gamepad_button_check");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin part_particles_clear("part_particles_clear");
const kit::Builtin screen_save("screen_save");
const kit::Builtin show_debug_message("show_debug_message");
const kit::Builtin string_("string");

// Instance variables of the controller.
const kit::Var eschold("eschold");
const kit::Var paused("paused");
// Holds what paused was when the current key press began, or -1 when no press is under way. A
// release resumes the game only if this is 1.
const kit::Var waspaused("waspaused");
// Alternates between "|" and a space, driven by alarm 0.
const kit::Var append("append");
const kit::Var slowflash("slowflash");
// The value -4 means that no recording is running; pausing by key is possible only then.
const kit::Var gifID("gifID");
const kit::Var startupframes("startupframes");
const kit::Var pausemenuscreen("pausemenuscreen");
const kit::Var a_("a");
const kit::Var ltrigger("ltrigger");
const kit::Var rtrigger("rtrigger");
const kit::Var rstickh("rstickh");
const kit::Var rstickv("rstickv");
// Built-in variables.
const kit::Var room("room");
const kit::Var room_speed("room_speed");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var os_type("os_type");
const kit::Var keyboard_string("keyboard_string");
const kit::Var working_directory("working_directory");
const kit::Var current_hour("current_hour");
const kit::Var current_minute("current_minute");
const kit::Var current_second("current_second");
const kit::Var current_day("current_day");
const kit::Var current_month("current_month");
const kit::Var current_year("current_year");
// Others' variables.
const kit::Var target("target");
const kit::Var stepssincestart("stepssincestart");
const kit::Var tplaymode("tplaymode");
const kit::Var gamespeed("gamespeed");
const kit::Var setting("setting");

// Globals.
const kit::Var lang_("lang");
const kit::Var difficulty("difficulty");
const kit::Var easysize("easysize");
const kit::Var easydef("easydef");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var saveroom("saveroom");
const kit::Var char_("char");
const kit::Var prevroom("prevroom");
const kit::Var prevhigh("prevhigh");
const kit::Var activatemode("activatemode");
const kit::Var playmode("playmode");
const kit::Var replay("replay");
const kit::Var hispos("hispos");
const kit::Var messagestring("messagestring");
// Play time in seconds, added to by the Begin Step.
const kit::Var globaltime("globaltime");
const kit::Var slot("slot");
const kit::Var oldtrack1("oldtrack1");
const kit::Var oldtrack2("oldtrack2");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var lineanim("lineanim");
const kit::Var inputdevice("inputdevice");
const kit::Var padid("padid");
const kit::Var joy("joy");
const kit::Var lstickh("lstickh");
const kit::Var lstickv("lstickv");
// Gamepad history: column 0 is the state in this frame and column 1 the state in the frame before.
// A cell is 1 when pressed, 0 when not, and -1 while a press is ignored until it is let go.
const kit::Var jhis("jhis");
const kit::Var stats("stats");
const kit::Var fartmode("fartmode");
const kit::Var debugmode("debugmode");
const kit::Var permadeath("permadeath");
const kit::Var invincible("invincible");
const kit::Var demomode("demomode");

using kit::Real;
using kit::Str;

constexpr const char* kVersion = "1.2.0.0";

}  // namespace

void tsl_Object_o_hevendor_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_PreCreate_0");
    Direct_EventInherited(self, other);
}

// Sets the starting state that the other events read without checking it first. The language comes
// before the caption, which needs its text, and the alarms started here keep themselves going.
void tsl_Object_o_hevendor_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Create_0");
    // The language: the stored choice, else the system's; English when neither is known.
    trace.Line(1);
    ini_open.Do(self, other, {Str("languageset.ini")});
    // A missing file or key gives "def", which matches neither language below and so leads to the
    // system's language.
    kit::Put(lang_.Global(), kit::Call(ini_read_string, self, other, {Str("Language"), Str("id"), Str("def")}));
    ini_close.Do(self, other, {});
    trace.Line(2);
    const kit::Value chosen = kit::Value::Copy(*lang_.Global());
    const char* load = "en";
    if (chosen.IsString() && chosen.Text() == "en")
        load = "en";
    else if (chosen.IsString() && chosen.Text() == "nl")
        load = "nl";
    else {
        // Only Dutch is recognised here; another system language, or an answer that is not a
        // string, ends in English.
        kit::Value system = kit::Call(os_get_language, self, other, {});
        load = system.IsString() && system.Text() == "nl" ? "nl" : "en";
    }
    kit::CallScript(tsl_Script_scr_loadlanguage, self, other, {Str(load)});
    trace.Line(3);
    eschold.Set(self, 0);
    trace.Line(4);
    // The title text is read from a language global, so the caption can only be built once the
    // language script has run.
    kit::Value caption = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                         {kit::Value::Copy(*lang::l_titlebar.Global()).Arg(), Str(kVersion)});
    window_set_caption.Do(self, other, {caption.Arg()});

    trace.Line(5);
    kit::Put(difficulty.Global(), 1);
    kit::Put(easysize.Global(), 12);
    // Takes its value from easysize, so both start at 12 and a change to the line above changes
    // both.
    kit::Put(easydef.Global(), kit::Value::Copy(*easysize.Global()));
    kit::Put(savex.Global(), 0);
    kit::Put(savey.Global(), 0);
    kit::Put(saveroom.Global(), 0);
    kit::Put(char_.Global(), 0);
    kit::Put(prevroom.Global(), -1);
    kit::Put(prevhigh.Global(), -1);
    kit::Put(activatemode.Global(), 0);
    trace.Line(6);
    kit::CallScript(tsl_Script_controller_init_flags, self, other, {});
    trace.Line(7);
    kit::CallScript(tsl_Script_scr_defaultmap, self, other, {});
    trace.Line(8);
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
    kit::Put(playmode.Global(), 0);
    kit::Put(replay.Global(), 0);
    kit::Put(hispos.Global(), 0);
    paused.Set(self, 0);
    waspaused.Set(self, -1);
    kit::Put(messagestring.Global(), "");
    kit::Put(globaltime.Global(), 0);
    kit::Put(slot.Global(), 1);
    // The Begin Step reads the two old handles in each frame and the sound scripts compare handles
    // with -1, so the four must hold a value before either runs.
    for (const kit::Var* track : {&oldtrack1, &oldtrack2, &track1, &track2})
        kit::Put(track->Global(), -1);
    trace.Line(9);
    kit::CallScript(tsl_Script_controller_init_settings, self, other, {});
    trace.Line(10);
    kit::CallScript(tsl_Script_controller_init_highscores, self, other, {});
    trace.Line(11);
    kit::CallScript(tsl_Script_controller_init_particles, self, other, {});
    trace.Line(12);
    append.Set(self, kit::Value::Take(Str("")));
    // Alarm 0 sets itself again each time it fires, so this one start keeps the blinking going.
    alarm_set.Do(self, other, {Real(0), Real(15)});
    slowflash.Set(self, 0);
    // Fires after one step and finds slowflash at 0, so the first flash comes almost at once.
    alarm_set.Do(self, other, {Real(3), Real(1)});
    kit::Put(lineanim.Global(), 0);
    trace.Line(13);
    kit::CallScript(tsl_Script_controller_init_metadata, self, other, {});
    trace.Line(14);
    kit::Put(inputdevice.Global(), 0);
    kit::Put(padid.Global(), 0);
    // A first answer for pad 0 only; the Begin Step works out padid and joy anew, and there the
    // input setting counts too.
    kit::Put(joy.Global(), kit::Call(gamepad_is_connected, self, other, {kit::Value::Copy(*padid.Global()).Arg()}));
    kit::Put(lstickh.Global(), 0);
    kit::Put(lstickv.Global(), 0);
    trace.Line(15);
    // The tables are written from their last cells back, so that each row is
    // made at its full length at once.
    for (int row = 35; row >= 0; --row) {
        kit::Put(kit::At(jhis.Global(), row, 1), 0);
        kit::Put(kit::At(jhis.Global(), row, 0), 0);
    }
    trace.Line(16);
    for (int i = 12; i >= 0; --i)
        kit::Put(kit::At(stats.Global(), i), 0);
    trace.Line(17);
    for (const kit::Var* mode : {&fartmode, &debugmode, &permadeath, &invincible, &demomode})
        kit::Put(mode->Global(), 0);
    trace.Line(18);
    kit::CallScript(tsl_Script_draw_set_alpha_test, self, other, {Real(1)});
    kit::CallScript(tsl_Script_draw_set_alpha_test_ref_value, self, other, {Real(1)});
    trace.Line(19);
    // Must match kNoone, which the pause and alarm 10 compare it with.
    gifID.Set(self, -4);
    startupframes.Set(self, 0);
}


namespace {

constexpr double kNoone = -4;
constexpr double kPauseSound = 21;  // the sound the pause and resume play
constexpr int kVkAlt = 18, kVkF2 = 113, kVkF4 = 115, kVkAnyKey = 1;
// Applies to both directions of an axis, so a stick resting between -0.45 and 0.45 presses
// nothing.
constexpr double kStickDeadZone = 0.45;
constexpr double kTriggerThreshold = 0.5;
// Must match the 36 rows made in the Create event. The Gamepad function fills rows 0 to 23; its
// copy and its scan run over the whole table.
constexpr int kHistoryRows = 36;
// Gamepad constants of the engine.
constexpr int gp_face1 = 32769, gp_face2 = 32770, gp_face3 = 32771, gp_face4 = 32772;
constexpr int gp_shoulderl = 32773, gp_shoulderr = 32774, gp_shoulderlb = 32775, gp_shoulderrb = 32776;
constexpr int gp_select = 32777, gp_start = 32778, gp_stickl = 32779, gp_stickr = 32780;
constexpr int gp_padu = 32781, gp_padd = 32782, gp_padl = 32783, gp_padr = 32784;
constexpr int gp_axislh = 32785, gp_axislv = 32786, gp_axisrh = 32787, gp_axisrv = 32788;

// Converts without looking for a missing value, so it is meant for globals that the Create event
// has already set.
double Global(const kit::Var& v) { return RValue_ToReal(v.Global()); }
bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
// A result of -1 means that the alarm is not running.
double Alarm(CInstance* self, CInstance* other, int n) { return alarm_get.Real(self, other, {Real(n)}); }
// Same scale as the other volumes: option 8 gives 1.0 and option 6 gives 0.6. A paused game plays
// at half of this, so 0.3 for option 6.
double MasterGain() { return (kit::RealAt(setting.Global(), 5, 2) - 3) * 0.2; }
bool KeyHeld(CInstance* self, CInstance* other, int action)
{
    return kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(0), Real(0)}) > 0.5;
}
// Both ends count. The callers use it to match a whole number of frames with a little tolerance,
// such as 0.9 to 1.1 for 1.
bool Between(double v, double lo, double hi) { return v >= lo && v <= hi; }

// The game resumes: full volume, the pause sound a little higher, no input
// carried over.
void Resume(CInstance* self, CInstance* other)
{
    paused.Set(self, 0);
    // The gain is worked out from the setting again rather than doubled, so a volume changed
    // during the pause takes effect here.
    audio_master_gain.Do(self, other, {Real(MasterGain())});
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(kPauseSound), Real(1.2)});
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
}

// Turns one key into three actions by counting the frames it is held in eschold. The first frame
// pauses a running game; letting go resumes if the press began while paused; holding on leaves the
// room. For example, a first press pauses and its release changes nothing, because waspaused is 0.
// A second press released after 5 frames finds waspaused at 1 and resumes, while one held for 10
// frames starts the transition.
void PauseLogic(CInstance* self, CInstance* other)
{
    const int transition = obj::o_transition;
    // Action 8 resumes at once, without waiting for a release. Setting waspaused to -1 keeps the
    // release branch below from resuming a second time.
    if (kit::Truth(paused.Real(self)) && !Exists(self, other, transition) && KeyHeld(self, other, 8)) {
        Resume(self, other);
        eschold.Set(self, 0);
        waspaused.Set(self, -1);
    }
    const bool blocked = Exists(self, other, transition) || Exists(self, other, obj::o_worldcomplete) ||
                         Exists(self, other, obj::o_skinunlock) || Exists(self, other, obj::o_dialog);
    // With permadeath on, the press is never counted, so this key can neither pause nor leave the
    // room.
    if (!blocked && KeyHeld(self, other, 9) && !kit::Truth(Global(permadeath))) {
        eschold.Set(self, eschold.Real(self) + 1);
    } else {
        // Once a long hold has created the transition, the next frame ends up here with waspaused
        // possibly still 1. The test for the transition keeps the game from resuming while it is
        // being left.
        if (kit::Equal(waspaused.Real(self), 1) && !Exists(self, other, transition)) Resume(self, other);
        eschold.Set(self, 0);
        waspaused.Set(self, -1);
    }
    const double hold = eschold.Real(self);
    if (Between(hold, 0.9, 1.1)) {
        // Has to be stored before paused changes below. Otherwise the press that pauses would look
        // like one made during a pause, and its release would resume straight away.
        waspaused.Set(self, paused.Get(self));
        // Only rooms with o_overworld wait for the hero to pass 15 steps; elsewhere the pause
        // works at once. Testing for the hero first keeps stepssincestart from being read when
        // there is none.
        const bool heroReady = Exists(self, other, obj::o_hero) && stepssincestart.Of(obj::o_hero).Real() > 15;
        if (kit::Equal(paused.Real(self), 0) && kit::Equal(gifID.Real(self), kNoone) &&
            (heroReady || !Exists(self, other, obj::o_overworld))) {
            paused.Set(self, 1);
            audio_master_gain.Do(self, other, {Real(MasterGain() / 2)});
            pausemenuscreen.Set(self, 0);
            kit::CallScript(tsl_Script_scr_sound, self, other, {Real(kPauseSound), Real(1)});
            // Drops text typed before the pause, so that it starts with an empty keyboard buffer.
            keyboard_string.Set(self, kit::Value::Take(Str("")));
        }
    } else {
        const bool demo = kit::Truth(Global(demomode));
        // The hold must last 10 frames, or 20 in demo mode. Each range matches one frame of the
        // count, so a single long hold creates one transition.
        if (kit::Equal(paused.Real(self), 1) &&
            ((Between(hold, 9.9, 10.1) && !demo) || (Between(hold, 19.9, 20.1) && demo))) {
            audio_master_gain.Do(self, other, {Real(MasterGain())});
            kit::Value made = kit::CallScript(tsl_Script_instance_create, self, other,
                                              {x_.Get(self).Arg(), y_.Get(self).Arg(), Real(transition)});
            a_.Set(self, kit::Value::Copy(*made));
            // From the overworld the way leads to the title, from other rooms back to the saved
            // room. The target is set on the new instance alone, through the id that the script
            // returned.
            const double to = Exists(self, other, obj::o_overworld) ? double(rm::rm_title) : Global(saveroom);
            target.SetOn(int(made.Real()), to);
        }
    }
    // A dialog already blocks pausing by key above, so this clears a pause that came from
    // elsewhere, such as alarm 2.
    if (Exists(self, other, obj::o_dialog)) paused.Set(self, 0);
}

// One row of the history: active when its condition holds; a row in its
// release phase (-1 last frame) only goes back to 0 once released.
void HistoryRow(int row, bool joy, bool active, bool released)
{
    RValue* history = jhis.Global();
    // Column 1 must already hold the last frame's state. A row at -1 with the stick still at 0.8
    // stays at -1; once the stick falls back to 0.2 it becomes 0, and the next push counts as a
    // new press. With the gamepad off, a row at -1 stays there.
    if (!kit::Equal(kit::RealAt(history, row, 1), -1))
        kit::Put(kit::At(jhis.Global(), row, 0), joy && active ? 1 : 0);
    else if (joy && released)
        kit::Put(kit::At(jhis.Global(), row, 0), 0);
}

// Leaves the state of a button's row to the script, which is called even while the gamepad is off.
void ButtonRow(CInstance* self, CInstance* other, int row, int button)
{
    kit::CallScript(tsl_Script_scr_gamepad_button, self, other,
                    {kit::Value::Copy(*padid.Global()).Arg(), Real(row), Real(button)});
}

// Works in a fixed order: choose the pad, read its axes, move this frame's states into the
// last-frame column, write the new states, then look for fresh presses to decide which input
// device is in use.
void Gamepad(CInstance* self, CInstance* other)
{
    if (kit::Equal(os_type.Real(self), 0)) {
        // The lowest connected device number wins. If none is connected, padid keeps its value and
        // the check below finds it missing.
        for (int i = 0; i != int(gamepad_get_device_count.Real(self, other, {})); ++i) {
            if (kit::Truth(gamepad_is_connected.Real(self, other, {Real(i)}))) {
                kit::Put(padid.Global(), i);
                break;
            }
        }
    }
    // Being plugged in is not enough: option 4 of setting 13 must be chosen too, otherwise joy is
    // 0 and the rows written by HistoryRow cannot become pressed.
    const bool on = kit::Equal(kit::RealAt(setting.Global(), 13, 2), 4) &&
                    gamepad_is_connected.Real(self, other, {kit::Value::Copy(*padid.Global()).Arg()}) > 0.5;
    kit::Put(joy.Global(), on ? 1 : 0);
    const kit::Value pad = kit::Value::Copy(*padid.Global());
    // Zeros stand in for the left stick and the triggers, so a reading from before the pad was
    // lost cannot linger as a press.
    if (!on) {
        kit::Put(lstickh.Global(), 0);
        kit::Put(lstickv.Global(), 0);
        ltrigger.Set(self, 0);
        rtrigger.Set(self, 0);
    } else {
        kit::Put(lstickh.Global(), kit::Call(gamepad_axis_value, self, other, {pad.Arg(), Real(gp_axislh)}));
        kit::Put(lstickv.Global(), kit::Call(gamepad_axis_value, self, other, {pad.Arg(), Real(gp_axislv)}));
        rstickh.Set(self, kit::Call(gamepad_axis_value, self, other, {pad.Arg(), Real(gp_axisrh)}));
        rstickv.Set(self, kit::Call(gamepad_axis_value, self, other, {pad.Arg(), Real(gp_axisrv)}));
        ltrigger.Set(self, kit::Call(gamepad_button_value, self, other, {pad.Arg(), Real(gp_shoulderlb)}));
        rtrigger.Set(self, kit::Call(gamepad_button_value, self, other, {pad.Arg(), Real(gp_shoulderrb)}));
    }
    // Must run before the rows are written below. Later, both columns would hold the same state,
    // and neither a fresh press nor the -1 phase could be told apart.
    for (int row = 0; row < kHistoryRows; ++row)
        kit::Put(kit::At(jhis.Global(), row, 1), kit::RealAt(jhis.Global(), row, 0));
    const double lh = Global(lstickh), lv = Global(lstickv);
    // The right stick keeps its last reading while the gamepad is off; no row reads it then.
    const double rh = on ? rstickh.Real(self) : 0, rv = on ? rstickv.Real(self) : 0;
    const double lt = ltrigger.Real(self), rt = rtrigger.Real(self);
    const double dz = kStickDeadZone;
    // The two conditions are exact opposites, so a reading of exactly -0.45 counts as released. A
    // reading of -0.6 presses row 0 and leaves row 1 free.
    HistoryRow(0, on, lh < -dz, lh >= -dz);
    HistoryRow(1, on, lh > dz, lh <= dz);
    HistoryRow(2, on, lv < -dz, lv >= -dz);
    HistoryRow(3, on, lv > dz, lv <= dz);
    // The position decides the row: the first entry goes to row 4 and the last to row 15.
    // Reordering the table would move buttons to other rows, and the loop's limit of 12 must
    // follow its length.
    static constexpr int kButtons[] = {gp_face3, gp_face1, gp_face2,    gp_face4, gp_shoulderl, gp_shoulderr,
                                       gp_select, gp_start, gp_padl,    gp_padd,  gp_padr,      gp_padu};
    for (int i = 0; i < 12; ++i)
        ButtonRow(self, other, 4 + i, kButtons[i]);
    // A trigger needs to fall below the threshold to be let go: exactly at it
    // it is neither pressed nor released.
    HistoryRow(16, on, lt > kTriggerThreshold, lt < kTriggerThreshold);
    HistoryRow(17, on, rt > kTriggerThreshold, rt < kTriggerThreshold);
    // Rows 18 to 21 repeat the pattern of rows 0 to 3 for the right stick: the two horizontal
    // directions, then the two vertical ones.
    HistoryRow(18, on, rh < -dz, rh >= -dz);
    HistoryRow(19, on, rh > dz, rh <= dz);
    HistoryRow(20, on, rv < -dz, rv >= -dz);
    HistoryRow(21, on, rv > dz, rv <= dz);
    ButtonRow(self, other, 22, gp_stickl);
    ButtonRow(self, other, 23, gp_stickr);

    // The keyboard is tested first, so when a key and a gamepad button go down in the same frame,
    // the gamepad wins.
    if (kit::Truth(keyboard_check_pressed.Real(self, other, {Real(kVkAnyKey)}))) kit::Put(inputdevice.Global(), 0);
    for (int row = 0; row < kHistoryRows; ++row) {
        // Only a change from 0 to 1 counts. A button that is merely held does not take the input
        // back from a player who has begun to type.
        if (kit::Equal(kit::RealAt(jhis.Global(), row, 0), 1) && kit::Equal(kit::RealAt(jhis.Global(), row, 1), 0)) {
            kit::Put(inputdevice.Global(), 1);
            break;
        }
    }
}

// The saved room's name, which tells the ship of the rooms played.
std::string SavedRoomName(CInstance* self, CInstance* other)
{
    kit::Value name = kit::Call(room_get_name, self, other, {kit::Value::Copy(*saveroom.Global()).Arg()});
    // The text is copied into a string of its own, because the value it comes from ends with this
    // function.
    return std::string(name.Text());
}
// Finds the part anywhere in the text and respects case.
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void BackgroundSet(CInstance* self, CInstance* other, int property, int slot, double value)
{
    kit::CallScript(tsl_Script___background_set, self, other, {Real(property), Real(slot), Real(value)});
}
// Property numbers understood by the background script, not slots: BackgroundSet takes the
// property first and the slot second.
constexpr int kVisible = 0, kIndex = 2, kHSpeed = 11, kVSpeed = 12;
constexpr int kOverworldBackdrop = 229;

// Moves three layers at different speeds to give depth: with sign 1, slot 4 moves at 0.67, slot 6
// at 0.33 and slot 7 at 0.5 per step. A sign of -1 reverses all three.
void Scroll(CInstance* self, CInstance* other, int property, double sign)
{
    BackgroundSet(self, other, property, 4, sign * 2.0 / 3.0);
    BackgroundSet(self, other, property, 6, sign * 1.0 / 3.0);
    BackgroundSet(self, other, property, 7, sign * 1.0 / 2.0);
}

// Numbers are not padded, so a minute of 5 becomes "5" and not "05".
std::string Text(CInstance* self, CInstance* other, const kit::Var& v)
{
    kit::Value s = kit::Call(string_, self, other, {v.Get(self).Arg()});
    return std::string(s.Text());
}

}  // namespace

// Handles the late pause and the pause key first, then the start-up room, the play time and the
// fading music. The gamepad comes last, so the earlier steps still find jhis as the previous frame
// left it.
void tsl_Object_o_hevendor_Step_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Step_1");
    trace.Line(1);
    const double here = room.Real(self);
    // Rooms 0, 1 and 2 are not played in, so neither the pause key nor a loss of focus can pause
    // them.
    const bool playRoom = !kit::Equal(here, 2) && !kit::Equal(here, 0) && !kit::Equal(here, 1);
    trace.Line(2);
    // Asks for a pause when the game has lost focus. The test of alarm 2 keeps a running countdown
    // from being restarted in each frame, and alarms 10 and 11 stand for a GIF being taken or
    // about to start.
    if (os_is_paused.Real(self, other, {}) > 0.5 && kit::Equal(paused.Real(self), 0) &&
        kit::Equal(Alarm(self, other, 2), -1) && kit::Equal(Alarm(self, other, 10), -1) &&
        kit::Equal(Alarm(self, other, 11), -1) && !Exists(self, other, obj::o_dialog) &&
        !Exists(self, other, obj::o_worldcomplete) && !Exists(self, other, obj::o_skinunlock) && playRoom &&
        !kit::Truth(Global(permadeath))) {
        alarm_set.Do(self, other, {Real(2), Real(7)});
        kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    }
    trace.Line(3);
    if (playRoom) PauseLogic(self, other);
    trace.Line(4);
    // The start-up room counts its own frames: the window is sized on the
    // first, centred and left for the title room on the second.
    if (kit::Equal(here, 0)) {
        const double frames = startupframes.Real(self) + 1;
        startupframes.Set(self, frames);
        // An offset of 0 applies the stored scale without moving on to another option.
        if (kit::Equal(frames, 1)) {
            kit::CallScript(tsl_Script_scr_scalechange, self, other, {Real(0)});
            window_set_position.Do(
                self, other,
                {Real(display_get_width.Real(self, other, {}) / 2 - window_get_width.Real(self, other, {})),
                 Real(display_get_height.Real(self, other, {}) / 2 - window_get_height.Real(self, other, {}))});
        } else if (frames >= 2) {
            // Waits for the second frame, after the resize made in the first one.
            window_center.Do(self, other, {});
            // The title's Room Start looks up the name of the saved room, so a real room replaces
            // the 0 from the Create event before the move.
            kit::Put(saveroom.Global(), rm::Beginning_Barracks);
            room_goto.Do(self, other, {Real(rm::rm_title)});
        }
    }
    trace.Line(5);
    if (kit::Truth(keyboard_check.Real(self, other, {Real(kVkAlt)})) &&
        kit::Truth(keyboard_check.Real(self, other, {Real(kVkF4)})))
        game_end.Do(self, other, {});
    trace.Line(6);
    // Time stands still during a pause, without a hero, and while the hero's tplaymode is 2.
    if (Exists(self, other, obj::o_hero) && kit::Equal(paused.Real(self), 0) &&
        !kit::Equal(tplaymode.Of(obj::o_hero).Real(), 2)) {
        double speed = gamespeed.Of(obj::o_hero).Real();
        // Guards the division below: a speed of zero or less counts as 30.
        if (!(speed > 0)) speed = 30;
        // Adds the length of one step in seconds: at speed 30 the factor is 1 and 1/30 s is added,
        // at speed 60 it is 0.5 and 1/60 s is added.
        kit::Put(globaltime.Global(), Global(globaltime) + 0.0333333333333333 * (30 / speed));
    }
    trace.Line(7);
    // Ends an outgoing layer as soon as its fade is practically silent. Alarm 1 does the same
    // after a fixed time, so whichever comes first stops it.
    for (const kit::Var* old : {&oldtrack1, &oldtrack2}) {
        const kit::Value gain = kit::Call(audio_sound_get_gain, self, other, {*old->Global()});
        if (kit::Compare(*gain, 0.01) <= 0) {
            audio_stop_sound.Do(self, other, {*old->Global()});
            kit::Put(old->Global(), -1);
        }
    }
    trace.Line(8);
    Gamepad(self, other);
}

void tsl_Object_o_hevendor_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Alarm_0");
    const kit::Value phase = append.Get(self);
    // Whatever is not "|" becomes "|", so the empty string from the Create event turns into the
    // visible phase first.
    append.Set(self, kit::Value::Take(Str(phase.IsString() && phase.Text() == "|" ? " " : "|")));
    alarm_set.Do(self, self, {Real(0), Real(15)});
}

// Ends a crossfade 120 steps after the last change of soundtrack. A further change during the fade
// sets the alarm to 120 again, so it does not cut off the newer outgoing pair early.
void tsl_Object_o_hevendor_Alarm_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Alarm_1");
    audio_stop_sound.Do(self, other, {*oldtrack1.Global()});
    kit::Put(oldtrack1.Global(), -1);
    audio_stop_sound.Do(self, other, {*oldtrack2.Global()});
    kit::Put(oldtrack2.Global(), -1);
}

// Carries out the pause that the Begin Step asked for 7 steps earlier, without a sound. As paused
// is then 1, the next short press of the pause key resumes the game.
void tsl_Object_o_hevendor_Alarm_2(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Alarm_2");
    paused.Set(self, 1);
    audio_master_gain.Do(self, other, {Real(MasterGain() / 2)});
}

// Keeps slowflash at 1 for 10 steps and at 0 for 40, a cycle of 50 steps.
void tsl_Object_o_hevendor_Alarm_3(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Alarm_3");
    if (kit::Truth(slowflash.Real(self))) {
        slowflash.Set(self, 0);
        alarm_set.Do(self, other, {Real(3), Real(40)});
    } else {
        slowflash.Set(self, 1);
        alarm_set.Do(self, other, {Real(3), Real(10)});
    }
}

void tsl_Object_o_hevendor_Alarm_10(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Alarm_10");
    // Leaving without setting the alarm again is what ends the chain of frames once the recording
    // is over.
    if (kit::Equal(gifID.Real(self), kNoone)) return;
    kit::CallScript(tsl_Script_AddFrame, self, other, {});
    // Takes the next frame three steps later, so at 30 steps a second about ten frames are added
    // per second.
    alarm_set.Do(self, other, {Real(10), Real(3)});
}

void tsl_Object_o_hevendor_Alarm_11(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Alarm_11");
    // The restart takes effect only after this event, so the lines below still run. The controller
    // is persistent, and alarm 10 therefore carries over into the restarted room.
    room_restart.Do(self, other, {});
    kit::CallScript(tsl_Script_StartRecording, self, other, {});
    alarm_set.Do(self, other, {Real(10), Real(2)});
}

// Prepares the backdrop, then, in rooms with a hero, the colours, tiles, particles, speed and
// opening text. The texts and the overworld's scrolling follow the saved room rather than the one
// just entered.
void tsl_Object_o_hevendor_Other_4(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Other_4");
    const std::string saved = SavedRoomName(self, other);
    const double here = room.Real(self);
    trace.Line(1);
    if (Exists(self, other, obj::o_overworld) || Exists(self, other, obj::o_feedback)) {
        BackgroundSet(self, other, kIndex, 4, kOverworldBackdrop);
        BackgroundSet(self, other, kVisible, 4, 1);
        // The part of the name found first decides: vertical scrolling for Dezori, reversed
        // horizontal for Dazezid, and forward horizontal for the rest.
        if (Has(saved, "Dezori"))
            Scroll(self, other, kVSpeed, 1);
        else if (Has(saved, "Dazezid"))
            Scroll(self, other, kHSpeed, -1);
        else
            Scroll(self, other, kHSpeed, 1);
    } else if (kit::Equal(here, 1) || kit::Equal(here, 2)) {
        trace.Line(2);
        Scroll(self, other, kHSpeed, 1);
    }
    const bool hero = Exists(self, other, obj::o_hero);
    trace.Line(3);
    if (hero) {
        // Options 4 to 6 make the background plainer in steps; with another value the room keeps
        // its own look.
        const double look = kit::RealAt(setting.Global(), 2, 2);
        if (kit::Equal(look, 4)) {
            // Mixes the room's colour half and half with white, so a colour channel of 55 becomes
            // 155.
            const double colour = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
            kit::CallScript(tsl_Script___background_set_colour, self, other,
                            {kit::Call(merge_colour, self, other, {Real(colour), Real(16777215), Real(0.5)}).Arg()});
        } else if (kit::Equal(look, 5)) {
            kit::CallScript(tsl_Script___background_set_colour, self, other, {Real(16777215)});
        } else if (kit::Equal(look, 6)) {
            // Hides the background slots 0 to 7 but leaves the background colour alone.
            for (int slot = 0; slot <= 7; ++slot)
                BackgroundSet(self, other, kVisible, slot, 0);
        }
        kit::Value tiles = kit::CallScript(tsl_Script_tile_get_ids, self, other, {});
        const int count = kit::Length(tiles.Ptr(), 0);
        for (int i = 0; i < count; ++i) {
            // Read after the look has been applied, so the tiles follow the changed background.
            // They are tinted with that colour mixed 40 percent towards black: a channel of 200
            // becomes 120.
            const double colour = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
            kit::CallScript(tsl_Script_tile_set_blend, self, other,
                            {Real(kit::RealAt(tiles.Ptr(), 0, i)),
                             kit::Call(merge_colour, self, other, {Real(colour), Real(0), Real(0.4)}).Arg()});
        }
        // Clears both systems so that particles from the previous room do not show in this one.
        part_particles_clear.Do(self, other, {Real(0)});
        part_particles_clear.Do(self, other, {Real(1)});
        // Option 6 gives (0.6 + 0.4) * 30 = 30 steps a second, option 3 gives 12 and option 8
        // gives 42. Alarms count steps, so their real length changes with this setting.
        room_speed.Set(self, ((kit::RealAt(setting.Global(), 8, 2) - 3) * 0.2 + 0.4) * 30);
        trace.Line(4);
        const auto box = [&](const kit::Var& text) {
            kit::CallScript(tsl_Script_instant_textbox, self, other, {kit::Value::Copy(*text.Global()).Arg()});
        };
        // These tests are independent of each other, so a name containing two of the parts would
        // open two boxes.
        if (Has(saved, "Rerevaded")) box(lang::l_desc_arr);
        if (Has(saved, "Dezori")) box(lang::l_desc_sta);
        if (Has(saved, "Dazezid")) box(lang::l_desc_met);
        if (Has(saved, "Beginning")) box(lang::l_desc_beg);
        // Here the current room matters too: the two final boss rooms get their own text in place
        // of the general one.
        if (Has(saved, "RaviDodOV"))
            box(kit::Equal(here, rm::FinalBoss) || kit::Equal(here, rm::FinalBossOld) ? lang::l_desc_boss
                                                                                       : lang::l_desc_sfh);
        if (Has(saved, "DebugRoom"))
            kit::CallScript(tsl_Script_instant_textbox, self, other,
                            {Str("###[b]Velocara![b/]##[12]A minimalistic precision platformer by @Quillane."
                                 "#Follow its development log on the maker's web page.[/12]")});
    }
    trace.Line(5);
    // Stands outside the hero test, so each room starts with the pause menu on its first screen.
    pausemenuscreen.Set(self, 0);
}

// Names the picture after the moment it is taken: hour, minute and second come first, then day,
// month and year. Five minutes and seven seconds past nine begins with 9_5_7.
void tsl_Object_o_hevendor_KeyPress_117(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_KeyPress_117");
    const std::string name = "Velocara-" + Text(self, other, current_hour) + "_" + Text(self, other, current_minute) +
                             "_" + Text(self, other, current_second) + "_" + Text(self, other, current_day) + "_" +
                             Text(self, other, current_month) + "_" + Text(self, other, current_year) + ".png";
    screen_save.Do(self, other, {Str(name)});
    show_debug_message.Do(self, other, {working_directory.Get(self).Arg()});
}

void tsl_Object_o_hevendor_KeyPress_112(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_KeyPress_112");
    // The event belongs to F1, so F2 must already be down when F1 is pressed.
    if (!kit::Truth(keyboard_check.Real(self, other, {Real(kVkF2)}))) return;
    // The Create event sets these four handles to -1 without stopping anything, so the tracks have
    // to be stopped while their handles are still known.
    for (const kit::Var* track : {&oldtrack1, &oldtrack2, &track1, &track2}) {
        audio_stop_sound.Do(self, other, {*track->Global()});
        kit::Put(track->Global(), -1);
    }
    game_restart.Do(self, other, {});
}
