// The sound test o_soundtest: the game's eight pieces of music in a list.
// Confirm starts a piece, or swaps its two layers when it already plays; a
// large icon of the playing piece turns behind the list, one way per layer.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// Plays the pieces of one fixed table, kTracks, whose order is also the order on screen. The
// cursor counts from 0, while nowplaying holds the position plus 1, or -1 when no piece from the
// list was chosen. Step changes the music and those variables, and Draw reads them to outline the
// title and turn the icon. Starting a piece sets alarm 0, and until it has run the list ignores
// Confirm, Up and Down. Destroy brings back the settings screen and the menu music.
const kit::Builtin audio_get_name("audio_get_name");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin choose("choose");
const kit::Builtin random_range("random_range");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_text("draw_text");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");

const kit::Var cursor("cursor");
const kit::Var sndswitch("sndswitch");
const kit::Var nowplaying("nowplaying");
const kit::Var playlist("playlist");
const kit::Var customorder("customorder");
const kit::Var inbtw("inbtw");
const kit::Var shiftx("shiftx");
const kit::Var starty("starty");
const kit::Var startx("startx");
const kit::Var nameloc("nameloc");
const kit::Var c_("c");
const kit::Var image_angle("image_angle");
const kit::Var alarm("alarm");
const kit::Var room_width("room_width");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var paused("paused");
const kit::Var l_back("l_back");
const kit::Var l_soundtest("l_soundtest");

using kit::Real;

constexpr double kWhite = 16777215, kGrey = 8421504;

// One line of the list. The first number is the piece's row in playlist, not its place on screen;
// the two layers are sound numbers, and the last four fields describe the icon drawn while it
// plays.
struct Track
{
    // A piece without a second version repeats the same sound in both layers, as rows 7, 6 and 8
    // do. Swapping then still flips the switch and the icon's direction.
    int row, layer1, layer2;
    const char* title;
    int sprite, frame;
    double scale, alpha;
};
// In display order.
const Track kTracks[] = {
    {7, 13, 13, "Velocara! (Title)", spr::spr_frame, 0, 1.5, 0.25},
    {6, 9, 9, "Repairman's Refinery (Beginning)", spr::spr_mapicons, 1, 5, 0.25},
    {4, 4, 5, "Miniature Machine (Rerevaded)", spr::spr_mapicons, 2, 5, 0.25},
    {1, 0, 1, "Tradition From Another World (Dezori)", spr::spr_mapicons, 3, 5, 0.25},
    {2, 2, 3, "Repurposed Rock (Dazezid)", spr::spr_mapicons, 4, 5, 0.25},
    {3, 6, 7, "Banknote's Black Hole (Ravi Dod OV)", spr::spr_mapicons, 5, 5, 0.25},
    {5, 11, 12, "The Last Resort (VS The CEO)", spr::spr_toggle, 1, 3, 0.4},
    {8, 10, 10, "Hands Put Together (Ending)", spr::spr_panel, 0, 1.5, 0.25},
};
// Taken from the table, so adding a piece extends the cursor wrap and the drawing with it.
constexpr int kTracksCount = sizeof kTracks / sizeof kTracks[0];
// Passed for both layers, on entering the screen and again when Cancel stops a piece.
constexpr int kIdleMusic = 8;

enum Action { Up = 2, Down = 3, Restart = 6, Confirm = 7, Cancel = 8, Pause = 9 };

bool Pressed(CInstance* self, CInstance* other, int action)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(1), Real(0)}));
}
kit::Value Global(const kit::Var& v)
{
    const RValue* p = v.Global();
    return p ? kit::Value::Copy(*p) : kit::Value(0.0);
}
// Gives -1 when the alarm is not running, which is the value Step tests for.
double Alarm0(CInstance* self)
{
    RValue out;
    Variable_GetValue(self, alarm.Id(), 0, &out);
    const double a = RValue_ToReal(&out);
    RValue_Free(&out);
    return a;
}
kit::Value KeyName(CInstance* self, CInstance* other, int action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}

}  // namespace

void tsl_Object_o_soundtest_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_soundtest_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_soundtest_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_soundtest_Create_0");
    cursor.Set(self, 0);
    sndswitch.Set(self, 0);
    nowplaying.Set(self, -1);
    for (const Track& t : kTracks) {
        // Indexed by the piece's own row and not by i, so the first entry of kTracks fills row 7
        // of playlist.
        kit::Put(kit::At(playlist.On(self), t.row, 0), t.layer1);
        kit::Put(kit::At(playlist.On(self), t.row, 1), t.layer2);
        kit::Put(kit::At(playlist.On(self), t.row, 2), t.title);
    }
    paused.SetOn(obj::o_hevendor, 0);
    // Maps a place on screen to a playlist row; here the order becomes 7, 6, 4, 1, 2, 3, 5, 8.
    for (int i = 0; i < kTracksCount; ++i) kit::Put(kit::At(customorder.On(self), i), kTracks[i].row);
    kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(kIdleMusic), Real(kIdleMusic)});
}

void tsl_Object_o_soundtest_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_soundtest_Step_0");
    const bool idle = kit::Equal(Alarm0(self), -1);
    int c = int(cursor.Real(self));
    // Bound before the cursor moves, so Confirm pressed together with Up or Down acts on the piece
    // that was selected when the step began. The wraps below keep c within the table.
    const Track& t = kTracks[c];
    trace.Line(1);
    if (Pressed(self, other, Confirm) && idle) {
        // Compares names and not numbers, because audio_get_name takes a sound as well as a
        // playing instance of it; the two would differ as numbers while the name is the same.
        const kit::Value wanted = kit::Call(audio_get_name, self, other, {Real(t.layer1)});
        const kit::Value playing = kit::Call(audio_get_name, self, other, {Global(track1).Arg()});
        if (wanted.Text() != playing.Text()) {
            sndswitch.Set(self, 0);
            // Stored one higher than the cursor, so Draw has to take 1 off again: cursor 2 is kept
            // as 3.
            nowplaying.Set(self, c + 1);
            kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(t.layer1), Real(t.layer2)});
            // Holds off Confirm and the cursor for 31 steps. A swap made in that time would be
            // undone when the alarm event sets the balance back to 0.
            Variable_SetValue(self, alarm.Id(), 0, kit::Value(31.0).Ptr());
            image_angle.Set(self, 0);
        } else {
            // Turns 0 into 1 and 1 into 0. The same number goes to the balance script and into
            // sndswitch, so the icon's direction stays in step with the layer asked for.
            const double swap = kit::Truth(sndswitch.Real(self)) ? 0 : 1;
            sndswitch.Set(self, swap);
            kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                            {Global(track1).Arg(), Global(track2).Arg(), Real(swap), Real(100)});
        }
    }
    trace.Line(2);
    if (Pressed(self, other, Up) && idle) {
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
        // Going up from 0 gives -1 and wraps to 7; there are no blank lines to step over in this
        // list.
        if (--c == -1) c = kTracksCount - 1;
        cursor.Set(self, c);
    }
    trace.Line(3);
    if (Pressed(self, other, Down) && idle) {
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
        if (++c == kTracksCount) c = 0;
        cursor.Set(self, c);
    }
    trace.Line(4);
    // Leaves at once, even while the alarm runs. The return keeps the Cancel and Restart code from
    // running for an instance already destroyed.
    if (Pressed(self, other, Pause)) {
        instance_destroy.Do(self, other, {});
        return;
    }
    trace.Line(5);
    // Does not close the screen, unlike on the settings screen: it drops the chosen piece and puts
    // the idle music back.
    if (Pressed(self, other, Cancel)) {
        sndswitch.Set(self, 0);
        nowplaying.Set(self, -1);
        kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(kIdleMusic), Real(kIdleMusic)});
    }
    trace.Line(6);
    if (Pressed(self, other, Restart)) {
        // Picks one of seven sounds at random, with a second argument between 0.8 and 1.2 where
        // the other calls that give one pass a plain 1.
        const double sound = choose.Real(self, other, {Real(21), Real(15), Real(14), Real(22), Real(23), Real(25), Real(17)});
        kit::CallScript(tsl_Script_scr_sound, self, other,
                        {Real(sound), Real(random_range.Real(self, other, {Real(0.8), Real(1.2)})), Real(1)});
    }
}

// Sets the balance to 0 once a newly started piece has had its 31 steps, matching the 0 that Step
// put in sndswitch.
void tsl_Object_o_soundtest_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_soundtest_Alarm_0");
    kit::CallScript(tsl_Script_scr_audiobalance, self, other, {Global(track1).Arg(), Global(track2).Arg(), Real(0), Real(0)});
}

void tsl_Object_o_soundtest_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_soundtest_Draw_0");
    // Nothing here depends on the cursor, so the list stands still and the bar moves. Title i ends
    // at x = room width + 2 - 5 * i, which for the last one, i = 7, is room width - 33.
    const double gap = 27, shift = -5, sy = 126, sx = room_width.Real(self) + 12, nloc = -10;
    inbtw.Set(self, gap);
    shiftx.Set(self, shift);
    starty.Set(self, sy);
    startx.Set(self, sx);
    nameloc.Set(self, nloc);
    c_.Set(self, kGrey);
    const int c = int(cursor.Real(self));
    // The bar follows the cursor in steps of 27: for cursor 3 it runs from 126 + 81 + 3 = 210 to
    // 237.
    draw_rectangle_colour.Do(self, other,
                             {Real(0), Real(sy + gap * c + 3), room_width.Get(self).Arg(), Real(sy + gap * (c + 1) + 3),
                              Real(kGrey), Real(kGrey), Real(kGrey), Real(kGrey), Real(0)});
    trace.Line(3);
    const double now = nowplaying.Real(self);
    if (!kit::Equal(now, -1)) {
        // The angle advances with each draw and not in Step, 0.35 degrees at a time, so a full
        // turn takes about 1029 draws. Layer 0 turns anticlockwise and layer 1 clockwise.
        const double angle = image_angle.Real(self) + (kit::Truth(sndswitch.Real(self)) ? -0.35 : 0.35);
        image_angle.Set(self, angle);
        const int p = int(now) - 1;
        // Guards the table lookup against a nowplaying value outside 1 to 8.
        if (p >= 0 && p < kTracksCount) {
            const Track& t = kTracks[p];
            draw_sprite_ext.Do(self, other,
                               {Real(t.sprite), Real(t.frame), Real(150), Real(150), Real(t.scale), Real(t.scale),
                                Real(angle), Real(kWhite), Real(t.alpha)});
        }
    }
    trace.Line(4);
    draw_set_valign.Do(self, other, {Real(0)});
    for (int i = 0; i < kTracksCount; ++i) {
        draw_set_halign.Do(self, other, {Real(2)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
        const double x = sx + shift * i + nloc, y = sy + gap * i - 1;
        // With nothing chosen, now is -1 and the comparison is with -2, which no entry matches.
        // The outline goes first so that the title is drawn over it.
        if (i == int(now) - 1)
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(x), Real(y), kit::Str(kTracks[i].title), Real(kWhite)});
        draw_text.Do(self, other,
                     {Real(x), Real(y), kit::Call(string_hash_to_newline, self, other, {kit::Str(kTracks[i].title)}).Arg()});
    }
    trace.Line(5);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_halign.Do(self, other, {Real(0)});
    draw_set_valign.Do(self, other, {Real(2)});
    draw_set_colour.Do(self, other, {Real(kWhite)});
    const std::string hint = "[" + std::string(KeyName(self, other, Pause).Text()) + "] " +
                             std::string(Global(l_back).Text()) + "  [" + std::string(KeyName(self, other, Confirm).Text()) +
                             "] " + std::string(Global(l_soundtest).Text());
    draw_text.Do(self, other, {Real(10), Real(14), kit::Call(string_hash_to_newline, self, other, {kit::Str(hint)}).Arg()});
}

void tsl_Object_o_soundtest_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_soundtest_Destroy_0");
    // Done here and not in Step, so the return to the settings screen follows from the destruction
    // itself. The new instance starts with its cursor at 0.
    kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_options)});
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuback)});
    // Replaces whatever is playing, a chosen piece or the idle music, by the menu music in both
    // layers.
    kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(snd::a_menu), Real(snd::a_menu)});
}
