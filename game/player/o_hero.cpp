// The hero o_hero: the one instance the player steers. Its step moves it by
// its own speeds in 0.1 px searches against the blocks; its end step records
// or plays back the attempt, places the camera and notices completion; its
// draw event turns and draws it.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "game/player/Player_Hud.h"

#include "Object/Object_Event.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const kit::Builtin place_meeting("place_meeting");
const kit::Builtin instance_place("instance_place");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_number("instance_number");
const kit::Builtin instance_find("instance_find");
const kit::Builtin keyboard_check("keyboard_check");
const kit::Builtin room_restart("room_restart");
const kit::Builtin random_set_seed("random_set_seed");
const kit::Builtin show_debug_message("show_debug_message");
const kit::Builtin view_get_camera("view_get_camera");
const kit::Builtin camera_get_view_x("camera_get_view_x");
const kit::Builtin camera_get_view_y("camera_get_view_y");
const kit::Builtin camera_get_view_width("camera_get_view_width");
const kit::Builtin camera_get_view_height("camera_get_view_height");
const kit::Builtin camera_set_view_pos("camera_set_view_pos");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin asset_get_index("asset_get_index");
const kit::Builtin irandom_range("irandom_range");
const kit::Builtin choose("choose");
const kit::Builtin string_("string");
const kit::Builtin sprite_get_xoffset("sprite_get_xoffset");
const kit::Builtin sprite_get_yoffset("sprite_get_yoffset");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin audio_get_name("audio_get_name");
const kit::Builtin string_count("string_count");
const kit::Builtin gamepad_set_colour("gamepad_set_colour");

// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var xstart("xstart");
const kit::Var ystart("ystart");
const kit::Var room("room");
const kit::Var room_speed("room_speed");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var image_number("image_number");
const kit::Var object_index("object_index");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
const kit::Var alarm_("alarm");

// Globals.
const kit::Var char_("char");
// 0 is a live attempt and 2 a playback. The hero copies it to tplaymode when created, so a change
// made during the room reaches its input source with the next hero.
const kit::Var playmode("playmode");
// One row per clock value with five columns of 0 or 1, in the order of kRecorded. The hero works
// on its own copy, treplay, and hands it back here when the attempt is finished.
const kit::Var replay("replay");
// One row per clock value: x, y, horspd, verspd and lockhorspd. A debug playback compares itself
// with it.
const kit::Var hispos("hispos");
const kit::Var difficulty("difficulty");
// Best times in seconds by room and difficulty; -1 stands for no result yet.
const kit::Var hiscore("hiscore");
const kit::Var prevhigh("prevhigh");
const kit::Var debugmode("debugmode");
const kit::Var permadeath("permadeath");
const kit::Var easysize("easysize");
const kit::Var easydef("easydef");
const kit::Var setting("setting");
const kit::Var saveroom("saveroom");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var prevroom("prevroom");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var activatemode("activatemode");
const kit::Var joy("joy");
const kit::Var flag("flag");
const kit::Var padid("padid");
const kit::Var lineanim("lineanim");
const kit::Var messagestring("messagestring");
const kit::Var l_levelcomplete("l_levelcomplete");
const kit::Var l_newrecord("l_newrecord");
const kit::Var l_finishprompt("l_finishprompt");
const kit::Var l_recordprompt("l_recordprompt");

// The controller's.
const kit::Var paused("paused");
const kit::Var gifID("gifID");

// The hero's own.
const kit::Var walkspd("walkspd");
const kit::Var maxspd("maxspd");
const kit::Var jumphgt("jumphgt");
const kit::Var hgtadd("hgtadd");
// Taken off a speed above its limit in one step, for running above maxspd as well as for falling
// above fallmax.
const kit::Var slowspeed("slowspeed");
const kit::Var fallspd("fallspd");
const kit::Var fallmax("fallmax");
const kit::Var fallslide("fallslide");
const kit::Var wjvelx("wjvelx");
const kit::Var wjvely("wjvely");
const kit::Var walldist("walldist");
const kit::Var ljumpvelx("ljumpvelx");
const kit::Var ljumpvely("ljumpvely");
const kit::Var ljhorafterland("ljhorafterland");
const kit::Var sjvely("sjvely");
const kit::Var maxreplaylength("maxreplaylength");
const kit::Var horspd("horspd");
const kit::Var verspd("verspd");
const kit::Var lockhorspd("lockhorspd");
const kit::Var timesincelanding("timesincelanding");
const kit::Var timesinceslidel("timesinceslidel");
const kit::Var timesinceslider("timesinceslider");
const kit::Var jumpcount("jumpcount");
const kit::Var nullhoronland("nullhoronland");
const kit::Var afterjump("afterjump");
const kit::Var timefalling("timefalling");
const kit::Var sjable("sjable");
const kit::Var sjanim("sjanim");
const kit::Var dead("dead");
const kit::Var lastmoved("lastmoved");
const kit::Var controlable("controlable");
const kit::Var lookdir("lookdir");
const kit::Var s_("s");
const kit::Var platcount("platcount");
const kit::Var activecount("activecount");
// 0 while the attempt runs, 1 once it is completed, 2 when it also beat the best time.
const kit::Var complete("complete");
const kit::Var stepssincestart("stepssincestart");
const kit::Var tplaymode("tplaymode");
const kit::Var treplay("treplay");
// Row 0 holds this step's reading of the five recorded actions, row 1 the reading before it.
const kit::Var liveheld("liveheld");
const kit::Var checkedclock("checkedclock");
const kit::Var demo("demo");
const kit::Var pausebeforereplay("pausebeforereplay");
const kit::Var gamespeed("gamespeed");
const kit::Var timeranim("timeranim");
const kit::Var finishedinit("finishedinit");
const kit::Var flagsran("flagsran");
const kit::Var camoffx("camoffx");
const kit::Var camoffy("camoffy");
const kit::Var shake("shake");
const kit::Var real_bg_x("real_bg_x");
const kit::Var real_bg_y("real_bg_y");
const kit::Var drawh("drawh");
const kit::Var turnspd("turnspd");
const kit::Var hanim("hanim");
const kit::Var checkx("checkx");
const kit::Var checky("checky");
const kit::Var view("view");
const kit::Var targetx("targetx");
const kit::Var targety("targety");
const kit::Var i_("i");
const kit::Var target_("target");

using kit::Real;

// The value of lockhorspd while the hero is off the rails. Zero would not do, since a hero can
// come to rest on a rail with that speed.
constexpr double kNotOnRail = -9000;
// GameMaker colours keep red in the lowest byte, so 255 is pure red.
constexpr double kRed = 255;

const kit::Var demomode_("demomode");
double G(const kit::Var& v) { return RValue_ToReal(v.Global()); }
double R(const kit::Var& v, CInstance* self) { return v.Real(self); }
void W(const kit::Var& v, CInstance* self, double d) { v.Set(self, d); }

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
bool Meets(CInstance* self, CInstance* other, double x, double y, int object)
{
    return kit::Truth(place_meeting.Real(self, other, {Real(x), Real(y), Real(object)}));
}
int Create(CInstance* self, CInstance* other, double x, double y, int object)
{
    return int(kit::ScriptReal(tsl_Script_instance_create, self, other, {Real(x), Real(y), Real(object)}));
}
// A number of the first instance of an object; the fallback when there is
// none or the variable was never set.
double NumberOf(const kit::Var& v, int object, double fallback)
{
    kit::Value r = v.Of(object);
    const RValueKind k = (*r).Kind();
    return k == RValueKind::Number || k == RValueKind::Bool || k == RValueKind::Int32 || k == RValueKind::Int64
               ? r.Real()
               : fallback;
}
// Without an o_hevendor instance the fallback 0 applies and the game counts as running.
bool Paused() { return kit::Truth(NumberOf(paused, obj::o_hevendor, 0)); }
// A number of the hero's own; the fallback while it was never set.
double Own(const kit::Var& v, CInstance* self, double fallback)
{
    kit::Value r = v.Get(self);
    const RValueKind k = (*r).Kind();
    return k == RValueKind::Number || k == RValueKind::Bool || k == RValueKind::Int32 || k == RValueKind::Int64
               ? r.Real()
               : fallback;
}
// Slots as scr_loadchar fills them: 0 is the normal sprite, 2 the crouch, 3 the one-shot, 4 and 5
// the two parts of the completion animation, 6 the dead hero.
double Sprite(CInstance* self, int element)
{
    kit::Value set = s_.Get(self);
    return kit::RealAt(set.Ptr(), 0, element);
}
// An input action asked as the hero asks it: from its replay rows in playback.
bool Key(CInstance* self, CInstance* other, int action, int kind, double source)
{
    // kind 0 asks whether the action is held, kind 1 whether it is pressed. source 0 asks the live
    // input, 2 the playback.
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(kind), Real(source)}));
}
void Stat(CInstance* self, CInstance* other, int n) { kit::CallScript(tsl_Script_scr_statup, self, other, {Real(n)}); }
void Jump(CInstance* self, CInstance* other, double h, double v, const char* name, int mode = -1)
{
    // scr_jump tells its cases apart by the number of arguments, so without a mode the fourth one
    // must be left out altogether, not passed as -1.
    if (mode < 0)
        kit::CallScript(tsl_Script_scr_jump, self, other, {Real(h), Real(v), kit::Str(name)});
    else
        kit::CallScript(tsl_Script_scr_jump, self, other, {Real(h), Real(v), kit::Str(name), Real(mode)});
}
// True when every block of the room is active; a room without blocks is never complete.
bool AllActive(CInstance* self)
{
    // The test for more than zero blocks also keeps the division below from dividing by zero.
    const double count = R(platcount, self);
    return count > 0 && kit::Equal(R(activecount, self) / count, 1);
}
bool InOverworld(CInstance* self, CInstance* other) { return Exists(self, other, obj::o_overworld); }

// The recorded actions (left, right, jump, crouch, restart) in the order of
// the replay's columns.
constexpr int kRecorded[5] = {0, 1, 4, 5, 6};
// Translates an action into its replay column: jump, action 4, gives 2, while action 7 is not
// recorded and gives -1.
int RecordedColumn(int action)
{
    for (int c = 0; c < 5; ++c)
        if (kRecorded[c] == action) return c;
    return -1;
}
// In live play the hero reads its recorded actions once per step, at the
// start of its step event, and the step, the draw and the record all use
// that one reading. In a level a press is a held action that the record's
// previous row shows released, exactly as a playback reads it: a key held
// through a cleared keyboard (the wipe back to a checkpoint clears it) is no
// new press. The overworld keeps no record: there the previous reading serves.
void ReadHeld(CInstance* self, CInstance* other)
{
    RValue* now = liveheld.On(self);
    for (int c = 0; c < 5; ++c) {
        // On the first reading the row is still empty and 0 stands in for it. The old value must
        // move to row 1 before row 0 is overwritten, or the two rows would be alike and no press
        // would be seen in the overworld.
        const double before = kit::Length(now, 0) > c ? kit::RealAt(now, 0, c) : 0;
        kit::Put(kit::At(now, 1, c), before);
        kit::Put(kit::At(now, 0, c), Key(self, other, kRecorded[c], 0, 0) ? 1 : 0);
    }
}
bool LiveHeld(CInstance* self, int column, int row = 0)
{
    // Before the first step event there is no reading yet; a missing table or a short row counts
    // as not held.
    RValue* now = liveheld.On(self);
    return now != nullptr && kit::Length(now, row) > column && kit::Equal(kit::RealAt(now, row, column), 1);
}
bool LivePressed(CInstance* self, CInstance* other, int column)
{
    if (!LiveHeld(self, column)) return false;
    // The overworld keeps no record, and once the clock stops at the length
    // limit the record's previous row no longer moves: there the previous
    // reading serves, so a held key is pressed once.
    if (InOverworld(self, other) || !kit::Less(R(stepssincestart, self), R(maxreplaylength, self)))
        return !LiveHeld(self, column, 1);
    // The clock has already moved on when the step asks: with the clock at 8, row 7 is the one the
    // last end step wrote. At clock 0 the row is -1 and a held action counts as pressed.
    const int row = int(R(stepssincestart, self)) - 1;
    kit::Value rows = treplay.Get(self);
    return row < 0 || row >= kit::Height(rows.Ptr()) || !kit::Equal(kit::RealAt(rows.Ptr(), row, column), 1);
}
// An action asked by the hero: its step's reading in live play, its rows in
// playback.
bool Held(CInstance* self, CInstance* other, int action, double source)
{
    // The stored reading answers live questions about recorded actions. An action without a
    // column, or a playback, goes to scr_keycheck with the source.
    const int column = RecordedColumn(action);
    if (kit::Equal(source, 0) && column >= 0) return LiveHeld(self, column);
    return Key(self, other, action, 0, source);
}
bool Pressed(CInstance* self, CInstance* other, int action, double source)
{
    const int column = RecordedColumn(action);
    if (kit::Equal(source, 0) && column >= 0) return LivePressed(self, other, column);
    return Key(self, other, action, 1, source);
}
double SettingAt(int row) { return kit::RealAt(setting.Global(), row, 2); }
// The controller's alarm 11 restarts the replay for a capture about to start.
double ControllerAlarm(CInstance* self, CInstance* other, int n)
{
    // The With loop changes the two pointers it is given, so it works on copies. The first
    // controller answers; without one the result is -1, the same as an alarm at rest, and
    // CaptureIdle is then true.
    CInstance* c = self;
    CInstance* o = other;
    for (kit::With w(c, o, obj::o_hevendor); w.Next();) {
        RValue out;
        Variable_GetValue(c, alarm_.Id(), n, &out);
        return kit::Value::Take(std::move(out)).Real();
    }
    return -1;
}
bool CaptureIdle(CInstance* self, CInstance* other) { return kit::Equal(ControllerAlarm(self, other, 11), -1); }
void SetAlarm(CInstance* self, int n, double steps)
{
    kit::Value v(steps);
    Variable_SetValue(self, alarm_.Id(), n, v.Ptr());
}
// A running GIF capture ends with the replay it covers.
void EndCapture(CInstance* self, CInstance* other)
{
    // gifID is -4 while no capture runs, and a controller that has not set it reads as -4 as well,
    // so ending twice does nothing.
    CInstance* s = self;
    CInstance* o = other;
    for (kit::With w(s, o, obj::o_hevendor); w.Next();)
        if (!kit::Equal(Own(gifID, s, -4), -4)) kit::CallScript(tsl_Script_EndRecording, s, o, {});
}
// Device -1 makes scr_assignedkey look up the binding for the input device in use, so the prompts
// follow a change between keyboard and pad.
kit::Value KeyName(CInstance* self, CInstance* other, int action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}
// A value's text; empty when it is no text.
std::string_view Text(const kit::Value& v) { return v.IsString() ? v.Text() : std::string_view(); }

// The music of the area the saved room belongs to, and the block look of the
// last ship. Each check changes the tracks only when the right ones do not
// play yet, so walking between the rooms of one area keeps the music going.
void ChooseMusic(CInstance* self, CInstance* other)
{
    // The name comes from the saved room, not the current one, so a level keeps the music of the
    // area it was entered from.
    const std::string name(kit::Call(room_get_name, self, other, {Real(G(saveroom))}).Text());
    auto has = [&](const char* part) {
        return string_count.Real(self, other, {kit::Str(part), kit::Str(name)}) > 0;
    };
    // Names what a track global holds at present, with -1 in place of a missing global.
    auto playing = [&](const kit::Var& track) {
        const kit::Value h = track.Global() ? kit::Value::Copy(*track.Global()) : kit::Value(-1.0);
        return std::string(kit::Call(audio_get_name, self, other, {h.Arg()}).Text());
    };
    auto change = [&](int first, int second) {
        kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(first), Real(second)});
    };
    // A level track and its layer companion at the next index.
    auto level = [&](int track, const char* trackName) {
        // The second track is taken as track + 1, so a level track and its layer must stay
        // neighbours in the sound list.
        if (playing(track1) != trackName) change(track, track + 1);
    };
    if (has("Beginning")) {
        // track1 is a_silence1 in both of these cases, so track2 is the one that tells them apart.
        const bool silent =
            kit::Equal(kit::RealAt(flag.Global(), 0, 8), 1) && kit::Equal(kit::RealAt(flag.Global(), 0, 12), 0);
        if (silent && playing(track2) != "a_silence1")
            change(snd::a_silence1, snd::a_silence1);
        else if (!silent && playing(track2) != "a_new_s1overworld")
            change(snd::a_silence1, snd::a_new_s1overworld);
    }
    if (has("Rerevaded")) level(snd::a_s0level, "a_s0level");
    if (has("Dezori")) level(snd::a_s2level, "a_s2level");
    if (has("Dazezid")) level(snd::a_s3level, "a_s3level");
    // In the final boss room its own track replaces that of the last area, whatever else the saved
    // room's name contains.
    if (!kit::Equal(R(room, self), rm::FinalBoss)) {
        if (has("RaviDodOV")) level(snd::a_s4level, "a_s4level");
    } else
        level(snd::a_boss2, "a_boss2");
    // scr_platcontact's Activate reads this: with 1 an activated block shows frame 0, otherwise
    // frame 2.
    kit::Put(activatemode.Global(), has("RaviDodOV") ? 1 : 0);
}

}  // namespace

void tsl_Object_o_hero_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hero_PreCreate_0");
    Direct_EventInherited(self, other);
}

// Sets the movement constants, loads the character, clears or takes over the record and settles
// the hero on the ground. The blocks have to exist already, because they are counted here once.
// Speeds are in pixels per step.
void tsl_Object_o_hero_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Create_0");
    // What running adds per step, and what braking takes off. From rest the top speed of 3 is
    // reached in 5 steps of 0.6.
    W(walkspd, self, 0.6);
    W(maxspd, self, 3);
    // A launch speed, not a height. hgtadd is added per jumpcount, so a jump with a count of 1
    // starts at 5.8 + 1.2 = 7.
    W(jumphgt, self, 5.8);
    W(hgtadd, self, 1.2);
    W(slowspeed, self, 1);
    W(fallspd, self, 0.6);
    W(fallmax, self, 10);
    W(fallslide, self, 2.5);
    W(wjvelx, self, 4);
    // Stored positive and negated where it is used, like ljumpvely, whereas sjvely below already
    // carries its minus sign.
    W(wjvely, self, 6);
    W(walldist, self, 4);
    W(ljumpvelx, self, 8);
    W(ljumpvely, self, 3.6);
    W(ljhorafterland, self, 1.2);
    W(sjvely, self, -5);
    W(sjable, self, 1);
    trace.Line(2);
    // Has to run before the starting sprite is set, because Sprite reads the table s that this
    // script fills.
    kit::CallScript(tsl_Script_scr_loadchar, self, other, {Real(G(char_))});
    // The limit of the clock and the record in steps: 18000 steps at 30 a second are 600 seconds.
    W(maxreplaylength, self, 18000);
    W(sprite_index, self, Sprite(self, 0));
    trace.Line(3);
    W(horspd, self, 0);
    W(verspd, self, 0);
    W(lockhorspd, self, kNotOnRail);
    W(timesincelanding, self, 1);
    // Wall jumps are allowed for less than 5 steps after contact. 99 lies well beyond that, so a
    // new hero has no wall jump to use up.
    W(timesinceslidel, self, 99);
    W(timesinceslider, self, 99);
    W(jumpcount, self, 0);
    W(nullhoronland, self, 0);
    W(afterjump, self, 0);
    W(timefalling, self, 0);
    W(sjanim, self, 0);
    W(dead, self, 0);
    W(lastmoved, self, 0);
    trace.Line(4);
    // Compared with activecount to notice completion, so a block made after this point would not
    // be counted.
    W(platcount, self, instance_number.Real(self, other, {Real(obj::o_platform)}));
    W(activecount, self, 0);
    W(stepssincestart, self, 0);
    W(controlable, self, 1);
    W(lookdir, self, 1);
    W(turnspd, self, 0.75);
    W(drawh, self, R(maxspd, self));
    W(hanim, self, 1);
    W(image_speed, self, 0);
    W(gamespeed, self, 30);
    W(tplaymode, self, G(playmode));
    W(demo, self, 0);
    W(complete, self, 0);
    trace.Line(5);
    // A difficulty outside the table's columns has no best result to keep.
    const double mode = G(difficulty);
    // Keeps the best time from before this attempt, since the end step overwrites hiscore as soon
    // as a better one is made.
    if (!InOverworld(self, other) && !kit::Equal(R(tplaymode, self), 2) && !kit::Equal(mode, -1) && mode >= 0 &&
        mode <= 3)
        kit::Put(prevhigh.Global(), kit::RealAt(hiscore.Global(), int(R(room, self)), int(mode)));
    W(timeranim, self, 0);
    trace.Line(7);
    if (kit::Equal(R(tplaymode, self), 0)) {
        // A live attempt drops the old record and starts with one row of released keys. A playback
        // leaves both tables alone, as it needs them.
        kit::Put(replay.Global(), 0);
        kit::Put(hispos.Global(), 0);
        for (int c = 0; c < 5; ++c)
            kit::Put(kit::At(replay.Global(), 0, c), 0);
    }
    // With a fixed seed, an attempt and its playback draw the same numbers as long as they draw
    // them in the same order. Adding a random call to the hero's step therefore shifts the draws
    // that follow it.
    random_set_seed.Do(self, other, {Real(0)});
    // Has to follow the reset above, or a live attempt would start with the rows of the one
    // before.
    treplay.Set(self, kit::Value::Copy(*replay.Global()));
    trace.Line(10);
    // Settle onto the ground below the start, at most 10 px down.
    {
        // The loop ends at the first y that overlaps a block, and the 0.1 taken off further down
        // lifts the hero clear again. With the first overlap at y + 0.5 it comes to stand at y +
        // 0.4.
        const double limit = R(ystart, self) + 10;
        double y = R(y_, self);
        while (y < limit && !kit::Equal(y, limit)) {
            if (Meets(self, other, R(x_, self), y, obj::o_platform)) break;
            y += 0.1;
            W(y_, self, y);
        }
    }
    W(camoffx, self, 0);
    W(camoffy, self, 0);
    W(shake, self, 0);
    W(y_, self, R(y_, self) - 0.1);
    // The record's first row is where the hero stands once settled, where
    // a played-back hero stands before its clock starts.
    if (kit::Equal(R(tplaymode, self), 0)) {
        // Taken after the 0.1 lift, so the row holds the resting position and not the overlapping
        // one.
        kit::Put(kit::At(hispos.Global(), 0, 0), R(x_, self));
        kit::Put(kit::At(hispos.Global(), 0, 1), R(y_, self));
        kit::Put(kit::At(hispos.Global(), 0, 2), 0);
        kit::Put(kit::At(hispos.Global(), 0, 3), 0);
        kit::Put(kit::At(hispos.Global(), 0, 4), kNotOnRail);
    }
    trace.Line(13);
    if (kit::Truth(G(joy)))
        gamepad_set_colour.Do(self, other,
                              {*padid.Global(), kit::CallScript(tsl_Script___background_get_colour, self, other, {}).Arg()});
    trace.Line(14);
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    // While this is 0, the end step sets the checkpoint and puts the camera straight on its target
    // instead of scrolling to it.
    W(finishedinit, self, 0);
    W(flagsran, self, 0);
    W(real_bg_x, self, 0);
    W(real_bg_y, self, 0);
    // A playback spends one step with its clock at 0 before it runs.
    W(pausebeforereplay, self, 1);
    trace.Line(17);
    ChooseMusic(self, other);
    trace.Line(18);
    // Difficulty -1 means none has been chosen, so a level opens the selector. The check for an
    // existing one keeps a second from being made.
    if (!InOverworld(self, other) && !Exists(self, other, obj::o_diffselect) && kit::Equal(G(difficulty), -1))
        Create(self, other, R(x_, self), R(y_, self), obj::o_diffselect);
}

// The step event: sixteen phases in a fixed order.
void tsl_Object_o_hero_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Step_0");
    // Later phases rely on earlier ones: the clock moves before presses are judged, jumps set the
    // speeds that phases 12 and 13 then use, and phase 15 applies gravity and landing to the moved
    // hero.
    const double src = R(tplaymode, self);
    // Comes before the early return below, so the reading is refreshed during a pause too and a
    // key held through it is not a new press in the overworld.
    if (kit::Equal(src, 0)) ReadHeld(self, other);
    auto held = [&](int action) { return Held(self, other, action, src); };
    auto pressed = [&](int action) { return Pressed(self, other, action, src); };
    const bool overworld = InOverworld(self, other);

    trace.Line(1);
    // Starts the completion animation once: the sprite becomes slot 4 at frame 0, and later steps
    // leave it running. The animation end event moves on to slot 5, which the outer test leaves
    // alone.
    if (AllActive(self) && !overworld && !kit::Equal(R(sprite_index, self), Sprite(self, 5))) {
        if (!kit::Equal(R(sprite_index, self), Sprite(self, 4))) {
            W(sprite_index, self, Sprite(self, 4));
            W(image_index, self, 0);
        }
        W(controlable, self, 0);
        W(image_speed, self, 0.2);
    }
    trace.Line(2);
    // A paused or uncontrollable hero neither moves nor advances its clock. The phase above has to
    // come first, since it is the one that takes control away.
    if (Paused() || Exists(self, other, obj::o_skinunlock) || !kit::Truth(R(controlable, self))) return;

    trace.Line(3);
    // Restart is left out: pressing it does not start the clock, which phase 5 relies on to tell a
    // fresh room from a running attempt.
    const bool moving = held(0) || held(1) || held(4) || held(5);
    const double clock = R(stepssincestart, self);
    // In a level the clock leaves 0 with the first movement key, or by itself in a playback, then
    // runs until the last block is active or the length limit is reached. In the overworld it
    // keeps running.
    const bool advance =
        ((moving || kit::Equal(src, 2)) && !Exists(self, other, obj::o_transition) && kit::Equal(clock, 0) &&
         kit::Equal(R(controlable, self), 1)) ||
        (kit::Greater(clock, 0) && !AllActive(self) && kit::Less(clock, R(maxreplaylength, self))) || overworld;
    if (advance) {
        // The waiting step of a playback: the first pass lowers pausebeforereplay from 1 to 0 and
        // leaves the clock at 0, the second sets the clock to 1.
        if (kit::Equal(src, 2) && kit::Greater(R(pausebeforereplay, self), 0))
            W(pausebeforereplay, self, R(pausebeforereplay, self) - 1);
        else
            W(stepssincestart, self, clock + 1);
    }

    trace.Line(4);
    // Counts the steps without movement keys. A hero that has not started, has finished or rides a
    // rail is not counted as idle.
    if (moving)
        W(lastmoved, self, 0);
    else if (!kit::Equal(R(stepssincestart, self), 0) && kit::Equal(R(complete, self), 0) &&
             kit::Equal(R(lockhorspd, self), kNotOnRail))
        W(lastmoved, self, R(lastmoved, self) + 1);

    trace.Line(5);
    if (pressed(6) && !overworld && !Exists(self, other, obj::o_transition) && !Paused() && !kit::Truth(G(permadeath))) {
        // Once the clock has run, restart goes through a transition and is counted as a statistic.
        // At clock 0 it clears the difficulty instead, so the new hero's create event opens the
        // selector again.
        if (!kit::Equal(R(stepssincestart, self), 0)) {
            Create(self, other, R(x_, self), R(y_, self), obj::o_transition);
            Stat(self, other, 12);
        } else {
            kit::Put(difficulty.Global(), -1);
            room_restart.Do(self, other, {});
        }
    }

    trace.Line(6);
    // The window for a chained jump: the count survives the first landed steps and is dropped at
    // the seventh. A later jump starts at 5.8 again. afterjump is 0 by then unless the hero has
    // just taken off.
    if (kit::Equal(R(timesincelanding, self), 7) && !kit::Truth(R(afterjump, self))) W(jumpcount, self, 0);
    if (kit::Greater(R(jumpcount, self), 2)) W(jumpcount, self, 2);

    trace.Line(7);
    const double s0 = Sprite(self, 0), s2 = Sprite(self, 2), s3 = Sprite(self, 3);
    // The ground is tested 0.3 px below, because landing leaves a small gap above the block.
    if (Meets(self, other, R(x_, self), R(y_, self) + 0.3, obj::o_platform) && held(5)) {
        // Crouching slows the hero to 0.6 in either direction, except over a grind rail, where the
        // speed is left alone.
        if (!Meets(self, other, R(x_, self), R(y_, self) + 0.3, obj::o_grindrail)) {
            if (!kit::Less(R(horspd, self), 0.6)) W(horspd, self, 0.6);
            if (!kit::Greater(R(horspd, self), -0.6)) W(horspd, self, -0.6);
        }
        if (kit::Equal(R(sprite_index, self), s0)) W(sprite_index, self, s2);
        // A jump out of a crouch is thus a first jump and gets no height from the chain.
        W(jumpcount, self, 0);
    } else if (kit::Equal(R(sprite_index, self), s2)) {
        // The normal sprite is put on before the test, because the overlap is judged with the
        // hero's current shape. If that shape hits a block, as under a low ceiling, the crouch
        // comes back. At clock 0 this is not checked.
        W(sprite_index, self, s0);
        if (Meets(self, other, R(x_, self), R(y_, self), obj::o_platform) &&
            !kit::Equal(R(stepssincestart, self), 0))
            W(sprite_index, self, s2);
    }

    trace.Line(8);
    {
        // Left and right together cancel out to 0 and count as no input, so the hero brakes.
        const double input = (held(1) ? 1 : 0) - (held(0) ? 1 : 0);
        const double walk = R(walkspd, self);
        double h = R(horspd, self);
        if (input != 0 && !kit::Equal(R(sprite_index, self), s3) && !Exists(self, other, obj::o_transition)) {
            h += walk * input;
            // Frame 0 is the standing picture, and the draw event animates from frame 1 on, so
            // setting 1 here is what starts the run.
            if (kit::Equal(R(sprite_index, self), s0) && kit::Equal(R(image_index, self), 0)) W(image_index, self, 1);
        } else {
            if (kit::Equal(R(sprite_index, self), s0)) W(image_index, self, 0);
            // Braking stops at zero instead of swinging to the other side: 1.0 becomes 0.4 and
            // then 0. After the first line h is no longer positive, and the second does not act on
            // a 0.
            if (kit::Greater(h, 0)) h = std::max(0.0, h - walk);
            if (kit::Less(h, 0)) h = std::min(0.0, h + walk);
        }
        const double top = R(maxspd, self), shed = R(slowspeed, self);
        // A speed above the limit is worn down, not cut off, so a long jump keeps its reach.
        // Without input a speed of 8 brakes to 7.4 and comes out here as 6.4; a result below the
        // limit is set to the limit.
        if (kit::Greater(h, top)) {
            h -= shed;
            if (kit::Less(h, top)) h = top;
        }
        if (kit::Less(h, -top)) {
            h += shed;
            if (kit::Greater(h, -top)) h = -top;
        }
        W(horspd, self, h);
    }

    trace.Line(9);
    // The cases are tried in order: ground, wall on the right, wall on the left, jump in mid-air.
    // One press thus gives one jump, and standing beside a wall gives a ground jump.
    if (pressed(4) && kit::Equal(R(dead, self), 0)) {
        const double x = R(x_, self), y = R(y_, self);
        // Negative is upwards. With a jumpcount of 0, 1 or 2 the speed is -5.8, -7.0 or -8.2.
        const double chained = -(R(jumphgt, self) + R(jumpcount, self) * R(hgtadd, self));
        const double wd = R(walldist, self);
        const double falling = R(timefalling, self);
        // A hero that walked off an edge may still jump from the ground while timefalling is below
        // 6. One that is in the air because of a jump has afterjump set and may not.
        if (Meets(self, other, x, y + 0.1, obj::o_platform) ||
            (kit::Less(falling, 6) && !kit::Truth(R(afterjump, self)))) {
            // timefalling is negative for a few steps after leaving a rail. The test against -1
            // then gives a normal jump even with crouch held.
            if (held(5) && kit::Greater(falling, -1)) {
                if (Meets(self, other, x, y + 0.4, obj::o_grindrail)) {
                    // On a rail horspd is 0 and the real speed is in lockhorspd, so that one is
                    // passed on. Without it the hero jumps with the horizontal speed it has.
                    if (!kit::Equal(R(lockhorspd, self), kNotOnRail))
                        Jump(self, other, R(lockhorspd, self), chained, "NJ (Crouched on grind rail, first frame)", 1);
                    else
                        Jump(self, other, 0, chained, "NJ (Crouched on grind rail)", 1);
                    Stat(self, other, 0);
                } else {
                    // The long jump is fast and flat: 8 px a step in the direction of view and 3.6
                    // upwards.
                    Jump(self, other, R(ljumpvelx, self) * R(lookdir, self), -R(ljumpvely, self), "LJ");
                    // Must follow Jump, because scr_jump clears the flag. It makes the next
                    // landing cut the speed down.
                    W(nullhoronland, self, 1);
                    Stat(self, other, 1);
                }
            } else {
                // jumpcount has to be read before Jump is called: with mode 1 the script raises 0
                // to 1, and a first jump would then count as a chained one here.
                if (kit::Equal(R(jumpcount, self), 1)) {
                    Create(self, other, x, y, obj::o_circleeffect);
                    Stat(self, other, 2);
                } else {
                    Stat(self, other, 0);
                }
                Jump(self, other, 0, chained, "NJ", 1);
            }
        } else if (Meets(self, other, x + wd, y, obj::o_platform) || kit::Less(R(timesinceslider, self), 5)) {
            // The wall is on the right, so the jump goes left. The counter allows it for a few
            // steps after the hero has lost touch with the wall.
            Jump(self, other, -R(wjvelx, self), -R(wjvely, self), "WJ<");
            Stat(self, other, 4);
            // Uses up the grace period, so that the same contact does not give a second jump.
            W(timesinceslider, self, 99);
        } else if (Meets(self, other, x - wd, y, obj::o_platform) || kit::Less(R(timesinceslidel, self), 5)) {
            Jump(self, other, R(wjvelx, self), -R(wjvely, self), "WJ>");
            Stat(self, other, 3);
            W(timesinceslidel, self, 99);
        } else if (kit::Truth(R(sjable, self)) && !kit::Equal(R(sprite_index, self), s3) &&
                   !kit::Less(falling, 1)) {
            // Available once per flight: sjable is cleared here and given back on landing. A
            // falling time below 1 is not enough.
            Jump(self, other, 0, R(sjvely, self), "SJ");
            W(sjable, self, 0);
            Stat(self, other, 5);
            const double look = R(lookdir, self);
            // Seven steps of spin with the sign of the view direction; the draw event counts them
            // down to 0.
            W(sjanim, self, (look > 0 ? 1 : look < 0 ? -1 : 0) * 7);
            W(nullhoronland, self, 1);
        }
    }

    trace.Line(10);
    // The boost fields do nothing while the clock is at 0, so the waiting step of a playback does
    // not add a push that the live attempt did not have.
    if (!kit::Less(R(stepssincestart, self), 1)) {
        const double x = R(x_, self), y = R(y_, self);
        const bool rail = !kit::Equal(R(lockhorspd, self), kNotOnRail);
        // The rail phase below sets horspd to 0, so a sideways push on a rail has to go to
        // lockhorspd.
        const kit::Var& along = rail ? lockhorspd : horspd;
        if (Meets(self, other, x, y, obj::o_boostparent)) W(along, self, R(along, self) + 1);
        if (Meets(self, other, x, y, obj::o_boostl)) W(along, self, R(along, self) - 1);
        if (Meets(self, other, x, y, obj::o_boostu)) W(verspd, self, R(verspd, self) - 1);
        if (Meets(self, other, x, y, obj::o_boostdown)) W(verspd, self, R(verspd, self) + 1);
    }

    trace.Line(11);
    if (Meets(self, other, R(x_, self), R(y_, self) + 0.4, obj::o_grindrail)) {
        // Getting on a rail: the running speed becomes the rail speed. A hero arriving without
        // speed is set going at 0.6 in its direction of view. Clearing nullhoronland saves a long
        // jump's speed from the cut on landing.
        if (kit::Equal(R(lockhorspd, self), kNotOnRail)) {
            W(nullhoronland, self, 0);
            const double h = R(horspd, self);
            W(lockhorspd, self, !kit::Equal(h, 0) ? h : R(walkspd, self) * R(lookdir, self));
        }
        // The rail moves the hero by itself here; a speed left in horspd would move it a second
        // time in phase 13.
        W(horspd, self, 0);
        const double input = (held(1) ? 1 : 0) - (held(0) ? 1 : 0);
        // The keys have a quarter of their usual effect on a rail, 0.15 a step.
        W(lockhorspd, self, R(lockhorspd, self) + input * R(walkspd, self) * 0.25);
        const double rail = R(lockhorspd, self);
        const double x = R(x_, self) + rail;
        W(x_, self, x);
        double y = R(y_, self);
        // Hold the hero on the rail's top: upward first, then downward.
        double i = -0.1;
        bool found = false;
        // Looks up to 20 px upwards for the edge of the rail: a position free of it with an
        // overlap 0.1 px lower. If the rail has risen by 0.5 px under the hero, y moves up by
        // about that much.
        while (!kit::Less(i, -20)) {
            if (!Meets(self, other, x, y + i, obj::o_grindrail) && Meets(self, other, x, y + i + 0.1, obj::o_grindrail)) {
                y += i;
                found = true;
                break;
            }
            i -= 0.1;
        }
        // Nothing was found above, so the rail falls away here and is followed for up to 10 px
        // down. If that fails too, y stays as it is.
        if (!found || !kit::Greater(i, -20)) {
            for (double j = 0.1; !kit::Greater(j, 10); j += 0.1) {
                if (Meets(self, other, x - rail, y + j, obj::o_grindrail) &&
                    Meets(self, other, x, y + j + 0.1, obj::o_grindrail)) {
                    y += j - 0.1;
                    break;
                }
            }
        }
        W(y_, self, y);
        // Crouching doubles the pull of a slope, from 0.05 to 0.1 a step.
        const double extra = held(5) ? 0.05 : 0;
        if (Meets(self, other, x, y + 0.3, obj::o_grindslope1)) W(lockhorspd, self, R(lockhorspd, self) + 0.05 + extra);
        if (Meets(self, other, x, y + 0.3, obj::o_grindslide2)) W(lockhorspd, self, R(lockhorspd, self) - 0.05 - extra);
        if (!kit::Less(std::fabs(R(lockhorspd, self)), 3)) Create(self, other, x, y, obj::o_emit);
    } else if (!kit::Equal(R(lockhorspd, self), kNotOnRail)) {
        // The rail has ended or the hero has jumped off it: the rail speed goes back to horspd, so
        // the ride carries over into the flight.
        W(horspd, self, R(lockhorspd, self));
        W(lockhorspd, self, kNotOnRail);
        // Opens a short period in which the hero can still jump as if from the ground; phase 15
        // counts it up and closes it.
        W(timefalling, self, -5);
    }

    trace.Line(12);
    {
        const double v = R(verspd, self);
        // The full step is taken if its end is free, otherwise y stays and phase 15 closes the gap
        // with scr_getout. Just the end point is tested, not the way there.
        if (!Meets(self, other, R(x_, self), R(y_, self) + v, obj::o_platform)) W(y_, self, R(y_, self) + v);
    }

    trace.Line(13);
    {
        const double h = R(horspd, self);
        const double x = R(x_, self), y = R(y_, self);
        if (!Meets(self, other, x + h, y, obj::o_platform)) {
            W(x_, self, x + h);
        } else if (!kit::Equal(h, 0)) {
            // The search stops at the first overlap, or once past the speed
            // without one (x and the speed then stay).
            const double dir = h > 0 ? 1 : -1;
            // The extra 0.1 lets the search reach the full speed: for a speed of 3 the distances
            // run from 0.1 to about 3.0.
            const double end = std::fabs(h) + 0.1;
            for (double i = 0.1; kit::Less(i, end); i += 0.1) {
                if (Meets(self, other, x + dir * i, y, obj::o_platform)) {
                    // Stops clear of the block: with the first overlap at 1.3 the hero moves 1.1.
                    // If it overlaps at 0.1 already, it is set back by 0.1.
                    W(x_, self, x + dir * (i - 0.2));
                    // The one-shot sprite takes no input and brakes by 0.6 a step in phase 8.
                    // Adding the same amount here keeps it pressing against the block: 3 is stored
                    // as 3.6 and is 3 again next step.
                    if (!kit::Equal(R(sprite_index, self), s3))
                        W(horspd, self, 0);
                    else
                        W(horspd, self, h + dir * R(walkspd, self));
                    break;
                }
            }
        }
    }

    trace.Line(14);
    // Uses timesincelanding as the last step left it, so a hero still in the air touches sides
    // here but activates no block from above.
    if (!overworld) kit::CallScript(tsl_Script_scr_platcontact, self, other, {});

    trace.Line(15);
    {
        // A hero whose head ends up inside a block above it (its stored
        // position can round to an overlap at a ledge's corner) would take
        // that block for a floor and creep up through it a tenth of a pixel a
        // step. When the nearer way out is down, it drops out at once; feet
        // sunk into a floor still climb out as before.
        const double x = R(x_, self), y = R(y_, self);
        if (Meets(self, other, x, y, obj::o_platform)) {
            for (double d = 0.1; !kit::Greater(d, 16); d += 0.1) {
                // Up is tried before down at the same distance, so a tie leaves the hero to climb
                // out. If down is free at 0.3 px and up is not, y grows by 0.3. Beyond 16 px
                // nothing is done.
                if (!Meets(self, other, x, y - d, obj::o_platform)) break;
                if (!Meets(self, other, x, y + d, obj::o_platform)) {
                    W(y_, self, y + d);
                    break;
                }
            }
        }
    }
    {
        const double x = R(x_, self);
        const double ahead = R(verspd, self) + R(fallspd, self);
        // A block overhead. With verspd -5 the hero looks 4.4 px up; if the first overlap is at y
        // - 2, scr_getout leaves it at y - 1.9.
        if (Meets(self, other, x, R(y_, self) + ahead, obj::o_platform) && !kit::Greater(ahead, 0)) {
            kit::CallScript(tsl_Script_scr_getout, self, other, {Real(-0.1), Real(0), Real(0.1), Real(obj::o_platform)});
            // Has to follow scr_getout, which takes its search range from verspd.
            W(verspd, self, 0);
        } else if (Meets(self, other, x, R(y_, self) + ahead, obj::o_platform)) {
            // This branch also runs while the hero simply stands: with verspd 0 the gravity of 0.6
            // still meets the floor, so timesincelanding counts the steps spent on the ground.
            W(afterjump, self, 0);
            W(timefalling, self, 0);
            kit::CallScript(tsl_Script_scr_getout, self, other, {Real(0.1), Real(0.1), Real(-0.1), Real(obj::o_platform)});
            W(timesincelanding, self, R(timesincelanding, self) + 1);
            // After a long or a mid-air jump the landing cuts the speed to 1.2, unless a grind
            // rail lies underneath. The flag is then cleared, so later steps on the ground run
            // normally.
            if (kit::Truth(R(nullhoronland, self))) {
                const double cut = R(ljhorafterland, self);
                const bool onRail = Meets(self, other, x, R(y_, self) + 0.4, obj::o_grindrail);
                if (kit::Greater(R(horspd, self), cut) && !onRail) W(horspd, self, cut);
                if (kit::Less(R(horspd, self), -cut) && !onRail) W(horspd, self, -cut);
                W(nullhoronland, self, 0);
            }
            // Cleared after the search for the same reason as under a ceiling. Otherwise gravity
            // would pile up while the hero stands.
            W(verspd, self, 0);
            if (kit::Equal(R(sjable, self), 0)) W(sjable, self, 1);
            // A second contact test, so the block landed on is activated in this very step, now
            // that timesincelanding is no longer 0.
            if (!overworld) kit::CallScript(tsl_Script_scr_platcontact, self, other, {});
            // Touching the ground ends the wall jumps still open on both sides.
            W(timesinceslider, self, 99);
            W(timesinceslidel, self, 99);
            if (kit::Equal(R(timesincelanding, self), 1)) Create(self, other, x, R(y_, self), obj::o_emit);
        } else {
            // Gravity. Above fallmax the speed drops by a full 1 and is not held at the limit: 9.6
            // becomes 10.2 and then 9.2, so a long fall swings around the limit.
            double v = R(verspd, self) + R(fallspd, self);
            if (kit::Greater(v, R(fallmax, self))) v -= R(slowspeed, self);
            W(verspd, self, v);
            double tf = R(timefalling, self) + 1;
            // Ends the period after a rail. Phase 11 sets -5, the counter then shows -4, -3 and -2
            // to the jump phase, and where -1 would follow it jumps to 100, far outside the ground
            // jump's window.
            if (kit::Equal(tf, -1)) tf = 100;
            W(timefalling, self, tf);
            const double y = R(y_, self), wd = R(walldist, self);
            const bool right = Meets(self, other, x + wd, y, obj::o_platform);
            // The left side is tested only when the right is free, so in a narrow shaft the right
            // wall counts.
            const bool left = !right && Meets(self, other, x - wd, y, obj::o_platform);
            if (right || left) {
                if (right) {
                    // The touched side is held at 0 while the other goes on counting. Once the
                    // hero lets go, the jump phase has until 5 to use the contact.
                    W(timesinceslider, self, 0);
                    W(timesinceslidel, self, R(timesinceslidel, self) + 1);
                    Create(self, other, x, y, obj::o_wallslidepartr);
                } else {
                    W(timesinceslidel, self, 0);
                    W(timesinceslider, self, R(timesinceslider, self) + 1);
                    Create(self, other, x, y, obj::o_wallslidepart);
                }
                // Sliding along a wall limits the fall to 2.5 px a step; holding crouch lets the
                // hero drop at full speed.
                if (!held(5) && kit::Greater(R(verspd, self), R(fallslide, self))) W(verspd, self, R(fallslide, self));
            } else {
                W(timesinceslidel, self, R(timesinceslidel, self) + 1);
                W(timesinceslider, self, R(timesinceslider, self) + 1);
            }
            W(timesincelanding, self, 0);
            // afterjump is 0 here for a hero that walked off an edge, and that breaks the jump
            // chain.
            if (kit::Equal(R(afterjump, self), 0)) W(jumpcount, self, 0);
        }
    }

    trace.Line(16);
    // In debug mode the letters I, J, K and L, codes 73 to 76, shift the camera by 10 px a step.
    // The offset stays until it is moved back or the hero is created anew.
    if (kit::Truth(G(debugmode))) {
        if (kit::Truth(keyboard_check.Real(self, other, {Real(73)}))) W(camoffy, self, R(camoffy, self) - 10);
        if (kit::Truth(keyboard_check.Real(self, other, {Real(74)}))) W(camoffx, self, R(camoffx, self) - 10);
        if (kit::Truth(keyboard_check.Real(self, other, {Real(75)}))) W(camoffy, self, R(camoffy, self) + 10);
        if (kit::Truth(keyboard_check.Real(self, other, {Real(76)}))) W(camoffx, self, R(camoffx, self) + 10);
    }
}

namespace {

std::string Str(CInstance* self, CInstance* other, double d)
{
    kit::Value v = kit::Call(string_, self, other, {Real(d)});
    return std::string(v.Text());
}

// On the overworld the hero comes back at the door of the room it left: the
// middle of the door, 10 px above its bottom. Only the first such door
// counts; once it has matched, the room left is forgotten, and a door that
// leads nowhere (-1) must not match that in turn.
void ArriveAtDoor(CInstance* self, CInstance* other)
{
    // In the first part a match sets prevroom to -1, which is also what keeps the second part from
    // replacing the door's position.
    if (!kit::Equal(G(prevroom), -1)) {
        CInstance* s = self;
        CInstance* o = other;
        for (kit::With w(s, o, obj::o_traveldoor); w.Next();) {
            // Plain o_door instances are passed over, as are doors leading to another room than
            // the one just left.
            if (kit::Equal(R(object_index, s), obj::o_door) || !kit::Equal(R(target_, s), G(prevroom))) continue;
            const double spr = R(sprite_index, s);
            const double dx = R(x_, s), dy = R(y_, s);
            // Taking off the sprite's offset gives the door's left edge. A door at x 100 with
            // offset 16 and width 32 starts at 84, and its middle is 100.
            kit::Put(savex.Global(), dx - sprite_get_xoffset.Real(s, o, {Real(spr)}) + R(sprite_width, s) / 2);
            kit::Put(savey.Global(), dy - sprite_get_yoffset.Real(s, o, {Real(spr)}) + R(sprite_height, s) - 10);
            kit::Put(prevroom.Global(), -1);
            show_debug_message.Do(s, o,
                                  {kit::Str("Autodetected at which door to spawn. x: " + Str(s, o, dx) +
                                            " y:" + Str(s, o, dy))});
            break;
        }
    }
    // No door leads to the room left, so the hero's present position is saved as the place to
    // appear.
    if (!kit::Equal(G(prevroom), -1)) {
        kit::Put(savex.Global(), R(x_, self));
        kit::Put(savey.Global(), R(y_, self));
        kit::Put(prevroom.Global(), -1);
    }
    W(checkx, self, G(savex));
    W(checky, self, G(savey));
}

double Camera(CInstance* self, CInstance* other)
{
    return view_get_camera.Real(self, other, {Real(0)});
}

// Where the camera aims this step: the focus zone the hero stands in, or the
// hero itself, 5 px above its origin.
void AimCamera(CInstance* self, CInstance* other, double cam)
{
    const double vw = camera_get_view_width.Real(self, other, {Real(cam)});
    const double vh = camera_get_view_height.Real(self, other, {Real(cam)});
    const double hx = R(x_, self), hy = R(y_, self);
    const double found = instance_place.Real(self, other, {Real(hx), Real(hy), Real(obj::o_camfocus)});
    // instance_place gives -4, GameMaker's noone, when the hero stands in no focus zone.
    if (!kit::Equal(found, -4)) {
        const double count = instance_number.Real(self, other, {Real(obj::o_camfocus)});
        // Goes through the zones by number without stopping at a match, so where zones overlap the
        // last one found sets the target. The upper bound ends the loop even if the count is not
        // met.
        for (int i = 0; !kit::Equal(i, count) && i < 100000; ++i) {
            const double area = instance_find.Real(self, other, {Real(obj::o_camfocus), Real(i)});
            if (kit::Truth(place_meeting.Real(self, other, {Real(hx), Real(hy), Real(area)}))) {
                const double ax = x_.Of(int(area)).Real(), ay = y_.Of(int(area)).Real();
                // The view centres on the zone and leans towards the hero by a seventh of the
                // distance. With the zone at 700, the hero at 630 and a view 400 wide, the left
                // edge is 700 - 200 - 10 = 490.
                W(targetx, self, std::floor(ax - vw / 2 - (ax - hx) / 7));
                W(targety, self, std::floor(ay - vh / 2 - (ay - hy) / 7));
            }
        }
    } else {
        W(targetx, self, std::floor(hx - vw / 2));
        W(targety, self, std::floor(hy - vh / 2 - 5));
    }
}

double ShakeBy(CInstance* self, CInstance* other, double strength)
{
    // One value from each side of zero is drawn and one of them chosen, so the shake does not come
    // out near zero: strength 6 gives -6 to -3 or 3 to 6.
    const double a = irandom_range.Real(self, other, {Real(std::trunc(-strength)), Real(std::trunc(-strength * 0.5))});
    const double b = irandom_range.Real(self, other, {Real(std::trunc(strength * 0.5)), Real(std::trunc(strength))});
    return choose.Real(self, other, {Real(a), Real(b)});
}

// One axis of the camera: 16 px towards the target, or onto it when close.
double Follow(double at, double target)
{
    // From 100 towards 160 the view goes to 116; towards 110 it goes straight there. A distance of
    // 16 or less is closed in one step, so the view does not swing around its target.
    const double d = at - target;
    if (kit::Greater(std::fabs(d) - 16, 0.00001)) return kit::Less(d, 16) ? at + 16 : at - 16;
    return target;
}


}  // namespace

void tsl_Object_o_hero_Step_2(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Step_2");
    // Runs after the step has moved the hero, so the record gets the final position of the step.
    // The camera position is read before it is changed, as the background shift below needs the
    // difference.
    const double cam = Camera(self, other);
    W(view, self, cam);
    const double camx = camera_get_view_x.Real(self, other, {Real(cam)});
    const double camy = camera_get_view_y.Real(self, other, {Real(cam)});
    const bool overworld = InOverworld(self, other);
    const bool paused_ = Paused();

    trace.Line(2);
    // finishedinit is set in the camera phase, which a pause skips. A first step that ends early
    // therefore runs this part again.
    if (kit::Equal(R(finishedinit, self), 0)) {
        // -4 marks that there is no checkpoint. Difficulties below 2 use the start of the room
        // instead.
        W(checkx, self, -4);
        W(checky, self, -4);
        if (kit::Less(G(difficulty), 2)) {
            W(checkx, self, R(xstart, self));
            W(checky, self, R(ystart, self));
        }
        if (overworld) ArriveAtDoor(self, other);
        // With focus areas in the room the view is placed at once, so a first
        // step ended early (the game paused) already shows the right part.
        if (kit::Equal(R(demo, self), 0) && Exists(self, other, obj::o_camfocus)) {
            const double vw = camera_get_view_width.Real(self, other, {Real(cam)});
            const double vh = camera_get_view_height.Real(self, other, {Real(cam)});
            const double hx = R(x_, self), hy = R(y_, self);
            const double area = instance_place.Real(self, other, {Real(hx), Real(hy), Real(obj::o_camfocus)});
            double vx = hx - vw / 2, vy = hy - vh / 2;
            // The same aim as in AimCamera for a hero inside a zone, with the view centred on the
            // hero otherwise.
            if (area >= 0) {
                const double ax = x_.Of(int(area)).Real(), ay = y_.Of(int(area)).Real();
                vx = std::floor(ax - vw / 2 - (ax - hx) / 7);
                vy = std::floor(ay - vh / 2 - (ay - hy) / 7);
            }
            camera_set_view_pos.Do(self, other, {Real(cam), Real(vx), Real(vy)});
        }
        const double sx = G(savex), sy = G(savey);
        // A saved coordinate of 0 counts as nothing saved, and the hero then keeps the place the
        // room gave it.
        if (overworld && !kit::Equal(sx, 0) && !kit::Equal(sy, 0) && kit::Equal(R(demo, self), 0)) {
            W(x_, self, sx);
            W(y_, self, sy);
        }
    }

    trace.Line(3);
    const int clock = int(R(stepssincestart, self));
    // complete is still 0 in the step that finishes the room, because it is set further down, so
    // that step is recorded too.
    if (kit::Equal(R(tplaymode, self), 0) && !paused_ && kit::Equal(R(complete, self), 0) && !overworld) {
        kit::Value rows = treplay.Get(self);
        // The record stops growing at the length limit. Further steps leave its rows as they are.
        if (!kit::Greater(double(kit::Height(rows.Ptr())), R(maxreplaylength, self))) {
            RValue* table = treplay.On(self);
            for (int c = 0; c < 5; ++c)
                kit::Put(kit::At(table, clock, c), LiveHeld(self, c) ? 1 : 0);
            // The position is kept as the clock first reaches each value: while
            // the clock stands (a wipe holds the hero) the hero still moves,
            // and the playback checks it at that same first step.
            RValue* record = hispos.Global();
            // The create event has already written row 0, so the first row added here belongs to
            // clock 1.
            if (clock >= kit::Height(record)) {
            kit::Put(kit::At(record, clock, 0), R(x_, self));
            kit::Put(kit::At(record, clock, 1), R(y_, self));
            kit::Put(kit::At(record, clock, 2), R(horspd, self));
            kit::Put(kit::At(record, clock, 3), R(verspd, self));
            kit::Put(kit::At(record, clock, 4), R(lockhorspd, self));
            }
        }
    }

    trace.Line(4);
    if (kit::Equal(G(playmode), 2)) {
        // The room speed in steps a second, from setting row 8: a value of 3 gives 0.4 * 30 = 12,
        // a value of 6 gives 30.
        const double base = ((SettingAt(8) - 3) * 0.2 + 0.4) * 30;
        double speed = base;
        const bool selector = Exists(self, other, obj::o_diffselect);
        const bool capturing = !kit::Equal(NumberOf(gifID, obj::o_hevendor, -4), -4);
        // These keys are asked with source 0, the live input, since the hero's own actions come
        // from the record here. Left halves the speed; right or a capture doubles it and wins,
        // being tested later.
        if (Key(self, other, 0, 0, 0) && !selector && !paused_) speed = base * 0.5;
        if ((Key(self, other, 1, 0, 0) && !paused_) || capturing) speed = base * 2;
        if (speed > 0 && !kit::Equal(R(room_speed, self), speed)) W(room_speed, self, speed);
        // Action 7 leaves the replay: the play mode goes back to live and a transition leads to
        // the saved room.
        if (Key(self, other, 7, 1, 0) && !selector && !paused_) {
            kit::Put(playmode.Global(), 0);
            const int t = Create(self, other, 0, 0, obj::o_transition);
            target_.SetOn(t, kit::Value::Copy(*saveroom.Global()));
        }
        // Cancel ends a running capture, or starts one that restarts the
        // replay three steps later so that it covers the replay from its start.
        if (Key(self, other, 8, 1, 0) && !paused_ && !selector && CaptureIdle(self, other) && !kit::Less(SettingAt(15), 4)) {
            CInstance* s = self;
            CInstance* o = other;
            for (kit::With w(s, o, obj::o_hevendor); w.Next();) {
                if (!kit::Equal(Own(gifID, s, -4), -4)) {
                    kit::CallScript(tsl_Script_EndRecording, s, o, {});
                } else {
                    // While this alarm counts, CaptureIdle is false, which keeps another press of
                    // the capture or restart key from being acted on.
                    SetAlarm(s, 11, 3);
                    kit::CallScript(tsl_Script_scr_inputclear, s, o, {});
                }
            }
        }
        // Action 6 starts a new live attempt in the same room. It is refused during a capture or
        // while one is about to start.
        if (Key(self, other, 6, 1, 0) && !selector && !capturing && CaptureIdle(self, other) && !paused_) {
            if (kit::Equal(R(room, self), rm::FinalBoss))
                kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                                {kit::Value::Copy(*track1.Global()).Arg(), kit::Value::Copy(*track2.Global()).Arg(),
                                 Real(0), Real(1000)});
            kit::Put(playmode.Global(), 0);
            kit::Put(lineanim.Global(), 0);
            room_restart.Do(self, other, {});
        }
        kit::Value rows = treplay.Get(self);
        const double height = kit::Height(rows.Ptr());
        // The replay shows 50 steps beyond its last row, then starts over, since playmode is still
        // 2. Near the length limit the clock would not get that far, so there it ends one step
        // before the limit.
        if (!kit::Less(R(stepssincestart, self), height + 50) ||
            kit::Equal(R(stepssincestart, self), R(maxreplaylength, self) - 1)) {
            kit::Put(easysize.Global(), kit::Value::Copy(*easydef.Global()));
            EndCapture(self, other);
            room_restart.Do(self, other, {});
        }
    }

    trace.Line(5);
    if (kit::Equal(G(playmode), 2) && !paused_ && kit::Truth(G(debugmode))) {
        const RValue* record = hispos.Global();
        // Row 0 is compared with nothing: a played-back hero spends its
        // waiting step there, which the live attempt never had.
        const bool fresh = !kit::Equal(Own(checkedclock, self, -1), clock);
        W(checkedclock, self, clock);
        // The last row is left out of the comparison.
        if (kit::Height(record) - 1 > clock && clock >= 1 && fresh) {
            const double dx = R(x_, self) - kit::RealAt(record, clock, 0);
            const double dy = R(y_, self) - kit::RealAt(record, clock, 1);
            const double dh = R(horspd, self) - kit::RealAt(record, clock, 2);
            const double dv = R(verspd, self) - kit::RealAt(record, clock, 3);
            const double dl = R(lockhorspd, self) - kit::RealAt(record, clock, 4);
            if (!kit::Equal(dx, 0) || !kit::Equal(dy, 0) || !kit::Equal(dh, 0) || !kit::Equal(dv, 0) ||
                !kit::Equal(dl, 0)) {
                const std::string line = Str(self, other, clock) + " DESYNC xd " + Str(self, other, dx) + " yd " +
                                         Str(self, other, dy) + " hspd " + Str(self, other, dh) + " vspd " +
                                         Str(self, other, dv) + " lhspd " + Str(self, other, dl);
                show_debug_message.Do(self, other, {kit::Str(line)});
            }
        }
    }

    trace.Line(6);
    // Nothing below runs for a demo or during a pause: the camera stands and no completion is
    // noticed. A demo starts over two rows before its end, with the hero put back at the start of
    // the room.
    if (kit::Equal(R(demo, self), 1) || paused_) {
        kit::Value rows = treplay.Get(self);
        if (kit::Equal(R(stepssincestart, self), kit::Height(rows.Ptr()) - 2)) {
            W(x_, self, R(xstart, self));
            W(y_, self, R(ystart, self));
            W(horspd, self, 0);
            W(verspd, self, 0);
            W(lookdir, self, 1);
            W(stepssincestart, self, 0);
        }
        return;
    }

    trace.Line(7);
    AimCamera(self, other, cam);
    if (kit::Greater(R(shake, self), 0)) {
        // The shake needs setting row 21 at 4, but the strength is cleared either way, so it lasts
        // one step unless it is raised again.
        if (kit::Equal(SettingAt(21), 4)) {
            const double strength = R(shake, self);
            W(targetx, self, R(targetx, self) + ShakeBy(self, other, strength));
            W(targety, self, R(targety, self) + ShakeBy(self, other, strength));
        }
        W(shake, self, 0);
    }
    W(targetx, self, R(targetx, self) + R(camoffx, self));
    W(targety, self, R(targety, self) + R(camoffy, self));
    double nx = R(targetx, self), ny = R(targety, self);
    // In the first full step the view is put on the target at once; from then on it follows by at
    // most 16 px a step on each axis.
    if (!kit::Equal(R(finishedinit, self), 0)) {
        nx = Follow(camx, nx);
        ny = Follow(camy, ny);
    } else {
        W(finishedinit, self, 1);
    }
    // The engine's round: halves go to the even neighbour.
    nx = std::nearbyint(nx);
    ny = std::nearbyint(ny);
    camera_set_view_pos.Do(self, other, {Real(cam), Real(nx), Real(ny)});
    // The background moves by half of what the view moved: a view going from 100 to 116 shifts it
    // by 8.
    W(real_bg_x, self, R(real_bg_x, self) + (nx - camx) / 2);
    W(real_bg_y, self, R(real_bg_y, self) + (ny - camy) / 2);

    trace.Line(8);
    // The prompts the replay shows under its headline, with the player's own keys.
    kit::Value text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                      {kit::Value::Copy(*l_finishprompt.Global()).Arg(), KeyName(self, other, 7).Arg(),
                                       KeyName(self, other, 6).Arg()});
    // The capture prompt is added under the same setting that allows a capture. Text turns a
    // result that is no text into an empty string.
    if (!kit::Less(SettingAt(15), 4)) {
        const kit::Value record = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                                  {kit::Value::Copy(*l_recordprompt.Global()).Arg(),
                                                   KeyName(self, other, 8).Arg()});
        text = kit::Value::Take(kit::Str(std::string(Text(text)) + "\r\n" + std::string(Text(record))));
    }

    trace.Line(9);
    const double mode = G(difficulty);
    // complete has to be 0, so this runs once per attempt. Playbacks set no times, and the
    // difficulty must be a column of hiscore, 0 to 3.
    if (kit::Equal(R(platcount, self), R(activecount, self)) && R(platcount, self) > 0 &&
        kit::Equal(R(complete, self), 0) && !overworld && kit::Equal(R(dead, self), 0) &&
        !kit::Equal(R(tplaymode, self), 2) && mode >= 0 && mode <= 3) {
        const int r = int(R(room, self)), m = int(mode);
        const double best = kit::RealAt(hiscore.Global(), r, m);
        const double steps = R(stepssincestart, self);
        // Seconds at the room's current speed.
        const double time = steps / R(room_speed, self);
        // An attempt that reached the length limit is not celebrated: the event ends here, and
        // complete stays 0.
        if (kit::Equal(steps, R(maxreplaylength, self) - 1)) {
            if (kit::Equal(best, -1)) kit::Put(kit::At(hiscore.Global(), r, m), R(maxreplaylength, self) - 1);
            return;
        }
        auto message = [&](const kit::Var& head) {
            const std::string line = std::string(Text(kit::Value::Copy(*head.Global()))) + "\r\n" + std::string(Text(text));
            kit::Put(messagestring.Global(), kit::Value::Take(kit::Str(line)));
        };
        // A first completion is no record: with best at -1 the time is not below it, so the other
        // branch stores the time and shows the plain message.
        if (kit::Less(time, best)) {
            kit::Put(kit::At(hiscore.Global(), r, m), time);
            W(complete, self, 2);
            message(l_newrecord);
        } else {
            if (kit::Equal(best, -1)) kit::Put(kit::At(hiscore.Global(), r, m), time);
            W(complete, self, 1);
            message(l_levelcomplete);
        }
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_levelcomplete), Real(1)});
    }

    trace.Line(10);
    // The story flags this room visit raises, once the game runs for real.
    if (!kit::Truth(RValue_ToReal(demomode_.Global()))) kit::CallScript(tsl_Script_hero_handle_flags, self, other, {});
}

void tsl_Object_o_hero_Other_7(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Other_7");
    // GameMaker runs this event when the sprite's animation ends. The sprite is read once at the
    // start, so changing slot 4 to slot 5 below does not also trigger the branch for slot 5.
    const double sprite = R(sprite_index, self);
    if (kit::Equal(sprite, Sprite(self, 3))) {
        // The one-shot has played, so the hero returns to its normal sprite, which the draw event
        // animates itself; hence the image speed of 0.
        W(sprite_index, self, Sprite(self, 0));
        W(image_speed, self, 0);
    }
    if (kit::Equal(sprite, Sprite(self, 5))) {
        if (!kit::Equal(R(room, self), rm::FinalBoss)) {
            // The completed attempt becomes its own replay: the rows are handed to the global, and
            // the restarted room creates a hero that plays them back.
            kit::Put(playmode.Global(), 2);
            kit::Put(replay.Global(), treplay.Get(self));
            kit::Put(easysize.Global(), kit::Value::Copy(*easydef.Global()));
            EndCapture(self, other);
            room_restart.Do(self, other, {});
        } else {
            // The final boss room shows no replay and goes straight back to the saved room.
            kit::Put(playmode.Global(), 0);
            const int t = Create(self, other, 0, 0, obj::o_transition);
            target_.SetOn(t, kit::Value::Copy(*saveroom.Global()));
        }
    }
    if (kit::Equal(sprite, Sprite(self, 4))) {
        W(sprite_index, self, Sprite(self, 5));
        W(image_index, self, 0);
    }
}

void tsl_Object_o_hero_Other_5(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Other_5");
    // The room end event drops the rows. scr_platcontact recognises this plain 0 and leaves the
    // blocks alone.
    W(treplay, self, 0);
}

void tsl_Object_o_hero_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Draw_0");
    // A pause stops turning, animation and spin, but the hero is still drawn.
    const bool paused_ = Paused();
    const double src = R(tplaymode, self);
    trace.Line(2);
    // In a debug replay, a red copy where the live run had the hero at this
    // step, whenever the replay has left that path.
    if (kit::Equal(G(playmode), 2) && kit::Truth(G(debugmode))) {
        const RValue* record = hispos.Global();
        const int clock = int(R(stepssincestart, self));
        if (kit::Height(record) - 1 > R(stepssincestart, self)) {
            const double gx = kit::RealAt(record, clock, 0), gy = kit::RealAt(record, clock, 1);
            if (!kit::Equal(R(x_, self), gx) || !kit::Equal(R(y_, self), gy))
                draw_sprite_ext.Do(self, other,
                                   {Real(R(sprite_index, self)), Real(R(image_index, self)), Real(gx), Real(gy), Real(1),
                                    Real(1), Real(0), Real(kRed), Real(0.75)});
        }
    }
    // Set before drawing in each frame, so it wins over a sprite chosen by the step event.
    if (kit::Equal(R(dead, self), 1)) W(sprite_index, self, Sprite(self, 6));
    trace.Line(4);
    const bool left = Held(self, other, 0, src), right = Held(self, other, 1, src);
    if (left && !right && !paused_) W(lookdir, self, -1);
    if (!left && right && !paused_) W(lookdir, self, 1);
    if (!paused_) {
        // drawh travels between -3 and 3 by 0.75, so a full turn takes 8 frames. turnspd must
        // divide maxspd evenly, because the end is found by equality.
        const double top = R(maxspd, self);
        if (kit::Equal(R(lookdir, self), -1) && !kit::Equal(R(drawh, self), -top))
            W(drawh, self, R(drawh, self) - R(turnspd, self));
        if (kit::Equal(R(lookdir, self), 1) && !kit::Equal(R(drawh, self), top))
            W(drawh, self, R(drawh, self) + R(turnspd, self));
    }
    trace.Line(6);
    const double s0 = Sprite(self, 0);
    if (!paused_ && kit::Equal(R(complete, self), 0)) {
        const double frame = R(image_index, self);
        // In the air the run is held at frame 1.
        if (!kit::Less(frame, 1) && kit::Equal(R(timesincelanding, self), 0) && kit::Equal(R(sprite_index, self), s0)) {
            W(image_index, self, 1);
        } else if (!kit::Less(frame, 1) && kit::Equal(R(sprite_index, self), s0)) {
            // Half a frame a step, returning to 1 and not to the standing frame 0. Half steps from
            // 1 meet the whole image_number exactly, which the equality below depends on.
            W(image_index, self, frame + 0.5);
            if (kit::Equal(R(image_index, self), R(image_number, self))) W(image_index, self, 1);
        }
    }
    trace.Line(8);
    const double cam = Camera(self, other);
    W(view, self, cam);
    const double viewLeft = camera_get_view_x.Real(self, other, {Real(cam)});
    const double viewTop = camera_get_view_y.Real(self, other, {Real(cam)});
    const double colour = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    // Drawing at whole pixels; the hero's real position keeps its fractions.
    const double px = std::floor(R(x_, self)), py = std::floor(R(y_, self));
    trace.Line(7);
    // The state indicator: a double jump ready (square) or the spin jump used
    // (dot), and a line on the open side while a wall jump is still possible.
    // Its three-frame sprite is looked up by name: a game data without it
    // shows no indicator.
    const double indicator = kit::Equal(SettingAt(7), 4) ? asset_get_index.Real(self, other, {kit::Str("spr_stateindicator")}) : -1;
    if (kit::Equal(SettingAt(7), 4) && indicator >= 0) {
        auto mark = [&](int frame, double x) {
            draw_sprite.Do(self, other, {Real(indicator), Real(frame), Real(x), Real(py - 7)});
        };
        if (kit::Equal(R(jumpcount, self), 1))
            mark(0, px);
        else if (!kit::Truth(R(sjable, self)))
            mark(1, px);
        // The mark is on the side the jump leads to: contact with a right wall shows it on the
        // left.
        if (R(timesinceslider, self) < 4) mark(2, px - 4);
        if (R(timesinceslidel, self) < 4) mark(2, px + 4);
    }
    const double spin = R(sjanim, self);
    // From 1 facing right through 0 to -1 facing left, so the sprite narrows and widens again as
    // it turns.
    double scale = R(drawh, self) / R(maxspd, self);
    if (!kit::Equal(spin, 0)) {
        static const double table[15] = {-0.5, 0, 0.5, 1, 0.5, 0, -0.5, 1, 0.5, 0, -0.5, -1, -0.5, 0, 0.5};
        const int k = int(std::lround(spin));
        // The spin runs from 7 or -7 towards 0 and indexes the table at spin + 7. A spin to the
        // right reads entries 14 down to 8: 0.5, 0, -0.5, -1, -0.5, 0, 0.5. A value outside the
        // table gives 1.
        W(hanim, self, k >= -7 && k <= 7 ? table[k + 7] : 1);
        scale = R(hanim, self);
    }
    // Like everything else in a room, the hero is drawn in the room's colour.
    draw_sprite_ext.Do(self, other,
                       {sprite_index.Get(self).Arg(), image_index.Get(self).Arg(), Real(px), Real(py), Real(scale),
                        Real(1), Real(0), Real(colour), Real(1)});
    // Moves one towards zero from either side. The local spin keeps its old value, so the last
    // frame of the spin still leaves a trail below.
    if (!kit::Equal(spin, 0) && !paused_) W(sjanim, self, spin - (spin > 0 ? 1 : -1));
    trace.Line(9);
    const double sprite = R(sprite_index, self);
    // The completion animation leaves no after-images, except while a spin is still running out.
    // The trail gets the scale just drawn, so it matches the hero's turn.
    if (!kit::Equal(spin, 0) || (!kit::Equal(sprite, Sprite(self, 4)) && !kit::Equal(sprite, Sprite(self, 5))))
        kit::CallScript(tsl_Script_scr_createtrail, self, other,
                        {Real(R(x_, self)), Real(R(y_, self)), Real(sprite), image_index.Get(self).Arg(),
                         Real(scale)});
    // Drawn last, so the display lies over the hero and its marks.
    hero::DrawHud(self, other, viewLeft, viewTop, colour);
}
