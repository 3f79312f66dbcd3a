// The small objects of the ship rooms: the overworld marker that resets the
// play state for a hub, the character-swap station with its skin list, the
// map station that opens the pause menu on the ship maps, and the one-shot
// circle effect.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

namespace {

// Sets up the hub's play state and handles the small stations a player touches there. Both
// stations follow one path: Create fills the label and arrow variables, and the collision event
// acts on a key unless the game is paused or a transition exists. The skin station works on
// globals: charray lists the skins and char is the one worn, so a swap writes char and then aims a
// wipe at the current room. Its panel highlights tempchar, which is read once in Create, so the
// highlight follows when the station is created anew and not at the key press. The map station
// writes its pause state onto o_hevendor, the same place its guard reads it from.
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin array_height_2d("array_height_2d");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_sprite_part_ext("draw_sprite_part_ext");
const kit::Builtin sprite_get_width("sprite_get_width");
const kit::Builtin sprite_get_xoffset("sprite_get_xoffset");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin audio_master_gain("audio_master_gain");

// A kit::Var is only a name, so one handle serves several owners: Get and Set work on the given
// instance, Of and SetOn on an object or instance number, and Global on the global variable of
// that name.
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var target("target");
const kit::Var alph("alph");
const kit::Var overwritename("overwritename");
const kit::Var arrowy("arrowy");
const kit::Var arrowinc("arrowinc");
const kit::Var arrowoffset("arrowoffset");
const kit::Var passed("passed");
const kit::Var camflickx("camflickx");
const kit::Var camflicky("camflicky");
const kit::Var lockflag("lockflag");
const kit::Var tempchar("tempchar");
const kit::Var yoff("yoff");
const kit::Var playmode("playmode");
const kit::Var replay("replay");
const kit::Var difficulty("difficulty");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var lineanim("lineanim");
// The underscore is needed because char is a C++ keyword; the variable's own name has none.
const kit::Var char_("char");
// One row per skin, as read below: column 0 is 1 when the skin is unlocked, column 1 is its name
// and column 2 its sprite.
const kit::Var charray("charray");
const kit::Var setting("setting");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var paused("paused");
const kit::Var pausemenuscreen("pausemenuscreen");

using kit::Real;

constexpr int kFaLeft = 0;
// Used for the height of the icon's crop. The rows themselves are placed with a literal 14 in the
// Draw event, so the two must change together or neighbouring icons overlap or leave gaps.
constexpr double kRowHeight = 14;  // the character panel's row step

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
// The pause state belongs to o_hevendor, not to the station. Opening the pause menu sets this same
// variable, so a station still being touched does not act again while the menu is open.
bool Paused() { return kit::Equal(paused.Of(obj::o_hevendor).Real(), 1); }
double Global(const kit::Var& v) { return RValue_ToReal(v.Global()); }

// The family's variables of a station, with its own label.
void StationDefaults(CInstance* self, kit::Value name)
{
    alph.Set(self, 0);
    target.Set(self, 0);
    overwritename.Set(self, std::move(name));
    arrowy.Set(self, 0);
    arrowinc.Set(self, 1);
    arrowoffset.Set(self, 0);
}

}  // namespace

void tsl_Object_o_overworld_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overworld_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_overworld_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overworld_Create_0");
    // This writes to o_platform, not to the marker itself.
    image_index.SetOn(obj::o_platform, 1);
    trace.Line(2);
    // A hub starts in live play with no replay shown and on difficulty 1, whatever the last level
    // left in these globals.
    kit::Put(playmode.Global(), 0);
    kit::Put(replay.Global(), 0);
    kit::Put(difficulty.Global(), 1);
    trace.Line(4);
    kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                    {kit::Value::Copy(*track1.Global()).Arg(), kit::Value::Copy(*track2.Global()).Arg(), Real(1),
                     Real(1000)});
    kit::Put(lineanim.Global(), 0);
}

void tsl_Object_o_charswap_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_charswap_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_charswap_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_charswap_Create_0");
    StationDefaults(self, kit::Value::Take(kit::Str(" ")));
    // Remembers the skin worn when the station was created. The swap changes the global and leaves
    // this copy alone, so the panel keeps the old row highlighted until the room is entered again.
    tempchar.Set(self, Global(char_));
    passed.Set(self, 0);
    camflickx.Set(self, 0);
    camflicky.Set(self, 0);
    lockflag.Set(self, -1);
}

// A release of Crouch puts on the next unlocked skin and enters the room again.
void tsl_Object_o_charswap_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_charswap_Collision_87");
    // The key is asked for last, so scr_keycheck is not called at all while the game is paused or
    // a transition exists. Mode 2 is the release; the map station uses mode 1, the press.
    if (Paused() || Exists(self, other, obj::o_transition) ||
        !kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(5), Real(2), Real(0)})))
        return;
    trace.Line(2);
    const int c0 = int(Global(char_));
    int c = c0;
    // Tries the skins after the current one, wrapping from 4 to 0, and stops at the first unlocked
    // one or back at the start. With char 3, skin 4 locked and skin 0 unlocked, c goes 4, then 5
    // becomes 0, and the loop ends on 0. The stop at c0 relies on char being within 0 to 4; the 5
    // here is fixed and does not follow the height of charray.
    do {
        c += 1;
        if (c >= 5) c = 0;
    } while (!kit::Equal(kit::RealAt(charray.Global(), c, 0), 1) && c != c0);
    kit::Put(char_.Global(), c);
    trace.Line(4);
    // Coming back to the start means that no other skin is unlocked. The player then gets a
    // message 10 px above the station instead of a wipe.
    if (c != c0) {
        kit::Value wipe = kit::CallScript(tsl_Script_instance_create, self, other,
                                          {x_.Get(self).Arg(), y_.Get(self).Arg(), Real(obj::o_transition)});
        // The station's own position is stored, not the position of the instance that touched it.
        kit::Put(savex.Global(), x_.Real(self));
        kit::Put(savey.Global(), y_.Real(self));
        // The creating script returns the new instance's number, which is used to set the target
        // on this one wipe. The target is the current room, so the wipe leads back here and the
        // station's Create runs with the new skin.
        target.SetOn(int(wipe.Real()), room.Real(self));
    } else {
        kit::CallScript(tsl_Script_scr_opendialog, self, other,
                        {x_.Get(self).Arg(), Real(y_.Real(self) - 10), kit::Value::Copy(*lang::l_chardisabled.Global()).Arg()});
    }
}

// Its animation loops.
void tsl_Object_o_charswap_Other_7(CInstance*, CInstance*)
{
    // Left empty on purpose of the loop: without a call to the inherited event, whatever the
    // family does at the end of an animation does not happen here.
    kit::TraceGuard trace("tsl_Object_o_charswap_Other_7");
}

void tsl_Object_o_charswap_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_charswap_Draw_0");
    Direct_EventInherited(self, other);
}

// Draws in the Draw End event, after the ordinary Draw events, so the panel lies over the room's
// instances.
void tsl_Object_o_charswap_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_charswap_Draw_73");
    Direct_EventInherited(self, other);
    const double x = x_.Real(self), y = y_.Real(self), a = alph.Real(self);
    trace.Line(2);
    kit::CallScript(tsl_Script_draw_pgramn, self, other,
                    {Real(x), Real(y - 67), Real(110), Real(75), Real(10), Real(-1), Real(10), Real(1),
                     Real(8421504), Real(a)});
    trace.Line(3);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_halign.Do(self, other, {Real(kFaLeft)});
    const double xoff = -45;
    yoff.Set(self, -106);
    const double yo = -106;
    // The panel's backing is drawn with the same alpha before this point. Fully faded out, the
    // station skips the rows and their table lookups.
    if (!(a > 0)) return;
    trace.Line(4);
    // The row count comes from the table, so a skin added to charray is listed without a change
    // here, though the swap loop has its own limit.
    const int rows = int(array_height_2d.Real(self, other, {kit::Value::Copy(*charray.Global()).Arg()}));
    for (int i = 0; i < rows; ++i) {
        double tc = 16777215, ic = 0;
        // Set again for each row because the highlighted row switches to the title font.
        draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
        // A locked skin keeps this text and the blend colour 0, which turns its icon into a black
        // silhouette. An unlocked row without a name entry shows the question marks too, but with
        // a normally coloured icon.
        kit::Value name = kit::Value::Take(kit::Str("???"));
        if (kit::Equal(kit::RealAt(charray.Global(), i, 0), 1)) {
            RValue* n = kit::At(charray.Global(), i, 1);
            if (n != nullptr) name = kit::Value::Copy(*n);
            ic = -1;
        }
        // Each row stands 14 px lower and 6 px further right than the one before, which slants the
        // list. Row 2 starts at x - 33 and y - 78.
        const double tx = x + 6 * i + xoff, ty = y + 14 * i + yo;
        // The highlighted name is drawn twice: first with an outline in the title font, then by
        // the common call below in colour 0 on top. Both use the same position and font, so they
        // line up.
        if (kit::Equal(tempchar.Real(self), i)) {
            draw_set_font.Do(self, other, {Real(fnt::fnt_title)});
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(tx), Real(ty), name.Arg(), Real(16777215), Real(-1), Real(a)});
            tc = 0;
        }
        kit::Value lines = kit::Call(string_hash_to_newline, self, other, {name.Arg()});
        draw_text_colour.Do(self, other,
                            {Real(tx), Real(ty), lines.Arg(), Real(tc), Real(tc), Real(tc), Real(tc), Real(a)});
        // The icon is the head and shoulders of the character's standing
        // figure, the top rows of its sprite, a row high and standing on the
        // row's foot line 14 px under the name's top, centred 8 px left of the
        // name. The whole figure is twice a row's height and covered the
        // names of the rows above and below it.
        const double sprite = kit::RealAt(charray.Global(), i, 2);
        const double width = sprite_get_width.Real(self, other, {Real(sprite)});
        // Drawing part of a sprite ignores its origin, so the offset is taken off by hand. With an
        // origin 12 px in, row 0 is drawn from x - 65, which puts the origin at x - 53, 8 px left
        // of the name at x - 45.
        const double left = sprite_get_xoffset.Real(self, other, {Real(sprite)});
        draw_sprite_part_ext.Do(self, other,
                                {Real(sprite), Real(0), Real(0), Real(0), Real(width), Real(kRowHeight),
                                 Real(x + 6 * i - 53 - left), Real(ty), Real(1), Real(1), Real(ic), Real(a)});
    }
}

void tsl_Object_o_openmap_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_openmap_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_openmap_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_openmap_Create_0");
    StationDefaults(self, kit::Value::Copy(*lang::l_openminimap.Global()));
    image_speed.Set(self, 0.5);
    passed.Set(self, 0);
    camflickx.Set(self, 0);
    camflicky.Set(self, 0);
    lockflag.Set(self, -1);
}

// A press of Crouch pauses the game on the ship maps, the music at half volume.
void tsl_Object_o_openmap_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_openmap_Collision_87");
    if (Paused() || Exists(self, other, obj::o_transition) ||
        !kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(5), Real(1), Real(0)})))
        return;
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
    // Both values go onto o_hevendor: the first pauses the game, the second picks the menu's
    // screen. The timer display opens the same menu with screen 1.
    paused.SetOn(obj::o_hevendor, 1);
    pausemenuscreen.SetOn(obj::o_hevendor, 2);
    // The setting counts from 3 as silence in steps of 0.2, and the result is halved. A setting of
    // 8 gives 5 * 0.2 = 1, so the gain becomes 0.5; a setting of 3 gives 0.
    audio_master_gain.Do(self, other, {Real((kit::RealAt(setting.Global(), 5, 2) - 3) * 0.2 / 2)});
}

void tsl_Object_o_openmap_Other_7(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_openmap_Other_7");
}

void tsl_Object_o_circleeffect_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_circleeffect_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_circleeffect_Other_7(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_circleeffect_Other_7");
    // Runs when the animation ends, so the effect plays through once and then removes itself.
    instance_destroy.Do(self, other, {});
}
