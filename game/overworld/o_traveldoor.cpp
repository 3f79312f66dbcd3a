// The door family of the ship rooms: the shared root o_traveldoor (its
// defaults, its drawing, the bobbing arrow and the fading name label, and what
// a travel door does when used), the level door o_door with its completion
// mark, and the final door that centres its arrow.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <cmath>
#include <string>

namespace {

const kit::Builtin place_meeting("place_meeting");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin keyboard_check("keyboard_check");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_width_ext("string_width_ext");
const kit::Builtin sprite_get_xoffset("sprite_get_xoffset");
const kit::Builtin sprite_get_yoffset("sprite_get_yoffset");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin draw_self("draw_self");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_line_width("draw_line_width");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin draw_get_alpha("draw_get_alpha");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin alarm_set("alarm_set");

// The family's variables.
const kit::Var target("target");
const kit::Var targetx("targetx");
const kit::Var targety("targety");
const kit::Var camflickx("camflickx");
const kit::Var camflicky("camflicky");
const kit::Var passed("passed");
const kit::Var alph("alph");
const kit::Var overwritename("overwritename");
const kit::Var arrowy("arrowy");
const kit::Var arrowinc("arrowinc");
const kit::Var arrowoffset("arrowoffset");
const kit::Var lockflag("lockflag");
const kit::Var locked("locked");
const kit::Var flicker("flicker");
const kit::Var subspr("subspr");
// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var image_speed("image_speed");
const kit::Var image_index("image_index");
const kit::Var image_number("image_number");
const kit::Var sprite_index("sprite_index");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
// Globals and the variables of the controller and the hero.
const kit::Var hiscore("hiscore");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var saveroom("saveroom");
const kit::Var prevroom("prevroom");
const kit::Var difficulty("difficulty");
const kit::Var flag("flag");
const kit::Var key("key");
const kit::Var paused("paused");
const kit::Var controlable("controlable");
const kit::Var camoffx("camoffx");
const kit::Var camoffy("camoffy");

using kit::Real;

constexpr int kFaLeft = 0, kFaRight = 2, kFaTop = 0, kFaBottom = 2;

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
// Tests the overlap at the door's own position, so the arrow and label react to the same contact
// that the collision events do.
bool AtHero(CInstance* self, CInstance* other)
{
    return kit::Truth(place_meeting.Real(self, other, {x_.Get(self).Arg(), y_.Get(self).Arg(), Real(obj::o_hero)}));
}
bool CrouchPressed(CInstance* self, CInstance* other)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(5), Real(1), Real(0)}));
}
// A running wipe sets controlable to 0 from its frame 7.5, so this test also makes the doors deaf
// during the later part of a room change.
bool Usable()
{
    return !kit::Equal(paused.Of(obj::o_hevendor).Real(), 1) && kit::Truth(controlable.Of(obj::o_hero).Real());
}
double ViewGet(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}
// Drawing settings are global in GameMaker and would carry over to whatever is drawn next.
// Horizontal alignment is not covered here, so code that changes it must restore it itself.
void ResetDraw(CInstance* self, CInstance* other)
{
    draw_set_valign.Do(self, other, {Real(kFaTop)});
    draw_set_alpha.Do(self, other, {Real(1)});
    draw_set_colour.Do(self, other, {Real(0)});
}
// Starts the opening animation of a closed door.
void Open(CInstance* self, CInstance* other, double gain)
{
    // The speed doubles as the door's state: frame 0 with speed 0 is closed, and frame 0 with any
    // other speed has just begun to open, which is why callers test both before opening.
    image_speed.Set(self, 0.33);
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_door), Real(1), Real(gain)});
}

}  // namespace

void tsl_Object_o_traveldoor_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_traveldoor_PreCreate_0");
    Direct_EventInherited(self, other);
}

// Sets the defaults that the drawing and collision code relies on. Children that call this event
// must assign their own values after the call.
void tsl_Object_o_traveldoor_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_traveldoor_Create_0");
    target.Set(self, 3);
    // -9000 in both means no arrival point; Collision then records the current room in prevroom
    // instead.
    targetx.Set(self, -9000);
    targety.Set(self, -9000);
    image_speed.Set(self, 0);
    alph.Set(self, 0);
    overwritename.Set(self, kit::Value::Take(kit::Str("")));
    arrowy.Set(self, 0);
    arrowinc.Set(self, 1);
    arrowoffset.Set(self, 0);
    passed.Set(self, 0);
    camflickx.Set(self, 0);
    camflicky.Set(self, 0);
    // -1 means no lock. Any other value is an index into row 0 of the global flag array, and the
    // door stays shut while that entry is 0.
    lockflag.Set(self, -1);
}

// An opening animation stops on its last frame.
void tsl_Object_o_traveldoor_Other_7(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_traveldoor_Other_7");
    image_speed.Set(self, 0);
    // Frames count from 0, so a sprite of 5 frames rests on frame 4. A frame other than 0 is what
    // the collision events take for an open door.
    image_index.Set(self, image_number.Real(self) - 1);
}

void tsl_Object_o_traveldoor_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_traveldoor_Draw_0");
    draw_self.Do(self, other, {});
    ResetDraw(self, other);
}

// Works in Draw End, so the arrow and label lie over what the ordinary Draw events put down. It
// also advances state once per frame: the arrow's bob, the camera shift after use, the label text
// and its fade.
void tsl_Object_o_traveldoor_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_traveldoor_Draw_73");
    ResetDraw(self, other);
    const double x = x_.Real(self), y = y_.Real(self);
    const bool dialog = Exists(self, other, obj::o_dialog);
    const bool atHero = AtHero(self, other);
    trace.Line(2);
    // arrowy runs from 0 to 20 and is divided by 4, so the arrow bobs over 5 pixels, from y - 17
    // to y - 12.
    if (atHero && !dialog)
        draw_sprite_ext.Do(self, other,
                           {Real(spr::spr_speechtail), Real(1), Real(x + 7 + arrowoffset.Real(self)),
                            Real(y - 17 + arrowy.Real(self) / 4), Real(1), Real(1), Real(0), Real(0), Real(1)});
    trace.Line(3);
    // The turning points are tested for equality, which works because arrowy moves in whole steps
    // of 1. A step that missed 20 or 0 would let the arrow drift away. One full bob takes 40
    // draws.
    arrowy.Set(self, arrowy.Real(self) + arrowinc.Real(self));
    if (kit::Equal(arrowy.Real(self), 20)) arrowinc.Set(self, -1);
    if (kit::Equal(arrowy.Real(self), 0)) arrowinc.Set(self, 1);
    trace.Line(4);
    // After use the hero's camera offset grows on each draw, not once: camflicky 1 shifts it by 15
    // pixels per draw, or 75 after five draws.
    if (kit::Equal(passed.Real(self), 1)) {
        camoffx.SetOn(obj::o_hero, camoffx.Of(obj::o_hero).Real() + camflickx.Real(self) * 15);
        camoffy.SetOn(obj::o_hero, camoffy.Of(obj::o_hero).Real() + camflicky.Real(self) * 15);
    }
    trace.Line(5);
    const double lock = lockflag.Real(self);
    // The text comparison makes this happen once. Without it the input would be cleared on every
    // draw while the door is locked, and the hero could hardly be steered.
    if (!kit::Equal(lock, -1) && kit::Equal(kit::RealAt(flag.Global(), 0, int(lock)), 0) &&
        overwritename.Get(self).Text() != "???") {
        overwritename.Set(self, kit::Value::Take(kit::Str("???")));
        kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    }
    trace.Line(6);
    // Builds the label from the target room's name on the first draw that finds none, and keeps it
    // in overwritename for later frames. Beginning_WarpRoom gives WarpRoom; a name without an
    // underscore is used whole.
    if (overwritename.Get(self).Text().empty()) {
        kit::Value name = kit::Call(room_get_name, self, other, {target.Get(self).Arg()});
        std::string text(name.Text());
        const size_t cut = text.find('_');
        if (cut != std::string::npos) text = text.substr(cut + 1);
        overwritename.Set(self, kit::CallScript(tsl_Script_scr_autosplit, self, other, {kit::Str(text)}));
    }
    trace.Line(7);
    if (!dialog) {
        kit::Value text = kit::Value::Copy(*overwritename.On(self));
        // Widest line before the text wraps: a view 640 wide allows about 290 pixels.
        const double w = ViewGet(self, other, 2) / 2.2;
        // Chooses the side on which the label unfolds. A door at least 30 pixels right of the
        // view's middle gets -1 and a label running left, so that it has room. With the view at 0
        // and 640 wide, that starts at x 350. All horizontal offsets below are multiplied by s.
        const double s = x - ViewGet(self, other, 0) >= ViewGet(self, other, 2) / 2 + 30 ? -1 : 1;
        const double ox = sprite_width.Real(self) - 10;
        double a = alph.Real(self);
        // The fade moves 0.1 per draw, so it takes about ten draws either way, and fmin and fmax
        // stop it at 1 and 0. An open dialog skips this block and freezes the fade where it is.
        if (atHero)
            a = a < 1 ? std::fmin(a + 0.1, 1) : a;
        else
            a = a > 0 ? std::fmax(a - 0.1, 0) : a;
        alph.Set(self, a);
        draw_set_alpha.Do(self, other, {Real(a)});
        const double back = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
        // A colour halfway between black and the background, used for the pointer and the
        // underline; the text itself takes the plain background colour further down.
        draw_set_colour.Do(self, other, {Real(merge_colour.Real(self, other, {Real(0), Real(back), Real(0.5)}))});
        // A label of one space is a way to show no label at all, since the lines and text are both
        // skipped.
        if (draw_get_alpha.Real(self, other, {}) > 0 && text.Text() != " ") {
            draw_line_width.Do(self, other,
                               {Real(x + ox + 10 * s), Real(y - 10), Real(x + ox + 21 * s), Real(y - 21), Real(2)});
            draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
            draw_set_valign.Do(self, other, {Real(kFaBottom)});
            // Text on the left side is right-aligned, so that it ends near the door and grows away
            // from it.
            draw_set_halign.Do(self, other, {Real(s > 0 ? kFaLeft : kFaRight)});
            // Hash marks become line breaks before measuring, so tw is the width of the widest
            // line and not of the raw string.
            kit::Value lines = kit::Call(string_hash_to_newline, self, other, {text.Arg()});
            const double tw = string_width_ext.Real(self, other, {lines.Arg(), Real(-1), Real(w)});
            // The underline grows with the fade. With s 1, tw 100 and a 0.5 it runs from x + ox +
            // 20 to x + ox + 73, and at full alpha to x + ox + 123.
            draw_line_width.Do(self, other, {Real(x + ox + 20 * s), Real(y - 20),
                                             Real(x + ox + (23 + tw * a) * s), Real(y - 20), Real(3)});
            // The outline goes down before the text so that the text covers its inner part, and it
            // gets a quarter of the alpha.
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(x + ox + 22 * s), Real(y - 15), text.Arg(), Real(0), Real(w), Real(a / 4)});
            draw_set_colour.Do(self, other, {Real(back)});
            draw_text_ext.Do(self, other, {Real(x + ox + 22 * s), Real(y - 15), lines.Arg(), Real(-1), Real(w)});
        }
    }
    trace.Line(8);
    ResetDraw(self, other);
    // ResetDraw leaves the horizontal alignment alone, and a right-aligned label would otherwise
    // shift text drawn later.
    draw_set_halign.Do(self, other, {Real(kFaLeft)});
}

// A travel door opens like a level door, then takes the hero to its room:
// to its arrival point, or in front of the door that leads back.
void tsl_Object_o_traveldoor_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_traveldoor_Collision_87");
    if (!Usable() || !CrouchPressed(self, other)) return;
    trace.Line(2);
    const double lock = lockflag.Real(self);
    // A locked door answers with a dialog and returns before the animation can start. The input is
    // cleared afterwards, so the same press is not read again by later checks.
    if (!kit::Equal(lock, -1) && kit::Equal(kit::RealAt(flag.Global(), 0, int(lock)), 0)) {
        kit::CallScript(tsl_Script_scr_opendialog, self, other,
                        {x_.Get(self).Arg(), Real(y_.Real(self) - 10), kit::Value::Copy(*lang::l_finaldoorwontopen.Global()).Arg()});
        kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
        return;
    }
    trace.Line(3);
    // The first press meets frame 0 and only opens the door; a later one finds another frame and
    // travels, even if the opening is still running. A press on frame 0 with the speed already set
    // does nothing.
    if (!kit::Equal(image_index.Real(self), 0)) {
        if (!kit::Equal(targetx.Real(self), -9000) || !kit::Equal(targety.Real(self), -9000)) {
            kit::Put(savex.Global(), targetx.Real(self));
            kit::Put(savey.Global(), targety.Real(self));
        } else {
            // Without an arrival point, the room being left is recorded, and zeros replace
            // coordinates that an earlier trip may have stored.
            kit::Put(prevroom.Global(), room.Real(self));
            kit::Put(savex.Global(), 0);
            kit::Put(savey.Global(), 0);
        }
        // The destination becomes the saved room before the wipe reaches its middle, where
        // scr_savegame is called.
        kit::Put(saveroom.Global(), target.Real(self));
        kit::CallScript(tsl_Script_scr_createwithtarget, self, other,
                        {Real(obj::o_transition), target.Get(self).Arg(), Real(1)});
        passed.Set(self, 1);
    } else if (kit::Equal(image_speed.Real(self), 0)) {
        Open(self, other, 0.3);
    }
}

void tsl_Object_o_door_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_door_PreCreate_0");
    Direct_EventInherited(self, other);
}

// Sets everything itself instead of calling the inherited Create, so a default added to the root
// has to be repeated here if the drawing code reads it. targetx and targety are not needed,
// because this door's own Collision does not use them.
void tsl_Object_o_door_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_door_Create_0");
    target.Set(self, 12);
    image_speed.Set(self, 0);
    alph.Set(self, 0);
    locked.Set(self, 0);
    overwritename.Set(self, kit::Value::Take(kit::Str("")));
    arrowy.Set(self, 0);
    arrowinc.Set(self, 1);
    arrowoffset.Set(self, 0);
    passed.Set(self, 0);
    camflickx.Set(self, 0);
    camflicky.Set(self, 0);
    flicker.Set(self, 0);
    alarm_set.Do(self, other, {Real(10), Real(30)});
    lockflag.Set(self, -1);
}

// Toggles flicker between 0 and 1 and re-arms itself, so a full blink of the mark takes 60 steps.
void tsl_Object_o_door_Alarm_10(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_door_Alarm_10");
    flicker.Set(self, kit::Equal(flicker.Real(self), 0) ? 1 : 0);
    alarm_set.Do(self, other, {Real(10), Real(30)});
}

// The first press opens the door, any later one enters the level: the door
// is the return point and the level asks for a difficulty.
void tsl_Object_o_door_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_door_Collision_87");
    if (!Usable()) return;
    const bool isLocked = kit::Truth(locked.Real(self));
    trace.Line(2);
    if (CrouchPressed(self, other) && !isLocked) {
        if (!kit::Equal(image_index.Real(self), 0)) {
            // The wipe acts only in its later Draw End events, so the globals written after this
            // call are still in place when it saves.
            kit::CallScript(tsl_Script_scr_createwithtarget, self, other,
                            {Real(obj::o_transition), target.Get(self).Arg(), Real(1)});
            kit::Put(difficulty.Global(), -1);
            const double spr = sprite_index.Real(self);
            // Takes the sprite's top left corner from the origin offsets, then its middle across
            // and a point 10 pixels above its bottom. With x 100, an x offset of 16 and a width of
            // 32, savex is 100 - 16 + 16 = 100.
            kit::Put(savex.Global(), x_.Real(self) - sprite_get_xoffset.Real(self, other, {Real(spr)}) +
                                         sprite_width.Real(self) / 2);
            kit::Put(savey.Global(), y_.Real(self) - sprite_get_yoffset.Real(self, other, {Real(spr)}) +
                                         sprite_height.Real(self) - 10);
            // Stores the room the door stands in, where the travel door stores its target, so the
            // return leads back here and not into the level.
            kit::Put(saveroom.Global(), room.Real(self));
        } else if (kit::Equal(image_speed.Real(self), 0)) {
            Open(self, other, 0.4);
        }
    } else if (isLocked) {
        trace.Line(3);
        // Holding the key sets the fade to 0.5 on each step of contact, and Draw End then adds
        // 0.1, so the label of a locked door hovers at 0.6 instead of reaching 1.
        if (kit::Truth(keyboard_check.Real(self, other, {Real(kit::RealAt(key.Global(), 5, 0))}))) alph.Set(self, 0.5);
    }
}

void tsl_Object_o_door_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_door_Draw_0");
    double a = 1;
    const int t = int(target.Real(self));
    int mark = 0;
    // Searches row t of hiscore from column 3 down and stops at the first entry that is not -1, so
    // the highest one counts. Entries in columns 0 and 2 give mark 3; a row of only -1 gives 0.
    for (int d = 3; d >= 0 && mark == 0; --d)
        if (!kit::Equal(kit::RealAt(hiscore.Global(), t, d), -1)) mark = d + 1;
    subspr.Set(self, mark);
    // A level without a score blinks between alpha 0.2 and 1 as flicker changes; a completed one
    // stays at full alpha.
    if (mark == 0 && kit::Equal(flicker.Real(self), 0)) a = 0.2;
    trace.Line(3);
    draw_set_alpha.Do(self, other, {Real(a)});
    // The middle of the door is rounded up to a whole pixel: x 100 and width 33 give 116.5, drawn
    // at 117. The mark comes before the inherited Draw, so the door covers it where they overlap.
    draw_sprite_ext.Do(self, other,
                       {Real(spr::spr_ships), Real(mark), Real(std::ceil(x_.Real(self) + sprite_width.Real(self) / 2)),
                        Real(y_.Real(self) - 13), Real(1), Real(1), Real(0), Real(0xFFFFFF), Real(a)});
    draw_set_alpha.Do(self, other, {Real(1)});
    trace.Line(4);
    Direct_EventInherited(self, other);
}

void tsl_Object_o_finaldoor_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finaldoor_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_finaldoor_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finaldoor_Create_0");
    Direct_EventInherited(self, other);
    // Must follow the inherited Create, which sets its own arrowoffset. Draw End adds 7, so the
    // arrow lands at x + width / 2: a width of 64 gives an offset of 25 and the arrow at x + 32.
    arrowoffset.Set(self, sprite_width.Real(self) / 2 - 7);
}
