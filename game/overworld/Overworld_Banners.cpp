// The banners the story shows in the middle of the screen: the arrival on a
// ship, a ship completed, a character unlocked. They draw in the draw-end pass
// relative to view 0 and advance their animation there, frame by frame.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <string>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin sprite_exists("sprite_exists");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");

const kit::Var anim("anim");
const kit::Var animinc("animinc");
const kit::Var count("count");
const kit::Var width("width");
const kit::Var title("title");
const kit::Var subtl("subtl");
const kit::Var d_("d");
const kit::Var di("di");
const kit::Var skinid("skinid");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var visible("visible");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var sprite_index("sprite_index");
const kit::Var target("target");
const kit::Var controlable("controlable");
const kit::Var shake("shake");
// This one, char, savex and savey are read or written as globals; the other variables here live on
// an instance.
const kit::Var charray("charray");
const kit::Var char_("char");
const kit::Var savex("savex");
const kit::Var savey("savey");

using kit::Real;

constexpr double kWhite = 16777215;
constexpr int kCentre = 1, kMiddle = 1, kTop = 0;
// Action numbers, used both to test a key and to look up its name for a prompt. A prompt and its
// test have to use the same constant.
constexpr int kConfirm = 7, kCancel = 8, kPause = 9;

// The centre of view 0 in room coordinates, the point from which the banners measure their
// positions.
struct View
{
    double cx, my;
};
View Middle(CInstance* self, CInstance* other)
{
    // Properties 0 and 1 are the view's position, 2 and 3 its size. A view at (100, 50) that is
    // 640 by 480 gives cx 420 and my 290.
    auto get = [&](int p) { return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(p), Real(0)}); };
    return {get(0) + get(2) / 2, get(1) + get(3) / 2};
}
double Background(CInstance* self, CInstance* other)
{
    return kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
}
void Pgram(CInstance* self, CInstance* other, double x, double y, double w, double h, double lw, double lf, double rw,
           double rf, double colour, double alpha)
{
    kit::CallScript(tsl_Script_draw_pgramn, self, other,
                    {Real(x), Real(y), Real(w), Real(h), Real(lw), Real(lf), Real(rw), Real(rf), Real(colour),
                     Real(alpha)});
}
// Draws with whatever font, colour, alpha and alignment are set at the time, so callers set those
// first. The hash signs of a text become line breaks, and the conversion works on a copy, so the
// caller's value stays as it was.
void Text(CInstance* self, CInstance* other, double x, double y, const RValue& text)
{
    kit::Value lines = kit::Call(string_hash_to_newline, self, other, {kit::Value::Copy(text).Arg()});
    draw_text.Do(self, other, {Real(x), Real(y), lines.Arg()});
}
bool Pressed(CInstance* self, CInstance* other, int action)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(1), Real(0)}));
}

// The fade of the arrival and ship-complete banners: in over 100 frames, a
// short hold, out over 48; the band widens while it fades in. True when the
// banner is gone.
bool Fade(CInstance* self, CInstance* other, double widthStep)
{
    // animinc doubles as the state: 0 waits, 0.01 fades in, -0.0001 holds and -0.02 fades out. The
    // hold lasts about ten frames, the time anim needs to sink from 1 to 0.999. Then anim jumps to
    // 0.95, and 48 steps of 0.02 take it below zero.
    double a = anim.Real(self) + animinc.Real(self);
    anim.Set(self, a);
    if (a >= 1 && kit::Equal(animinc.Real(self), 0.01)) animinc.Set(self, -0.0001);
    // Tests the value computed at the start of the call, so the frame that begins the hold, with a
    // at least 1, cannot end it too.
    if (a <= 0.999 && kit::Equal(animinc.Real(self), -0.0001)) {
        anim.Set(self, 0.95);
        animinc.Set(self, -0.02);
    }
    // animinc is read again here, so the frame that reaches 1 no longer widens the band. It grows
    // 99 times: from 200 to 299 with a step of 1, to 398 with a step of 2.
    if (kit::Equal(animinc.Real(self), 0.01)) width.Set(self, width.Real(self) + widthStep);
    // The comparison is strict because a waiting banner has anim at exactly 0 and must not be
    // destroyed before it has started.
    if (anim.Real(self) < 0) {
        instance_destroy.Do(self, other, {});
        return true;
    }
    return false;
}

// The name of the key bound to an action, in place of "%0" of a text.
kit::Value WithKey(CInstance* self, CInstance* other, const kit::Var& text, int action)
{
    // The binding is looked up on each call, so the prompt names the key that is assigned at that
    // moment.
    kit::Value key = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
    return kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                           {kit::Value::Copy(*text.Global()).Arg(), key.Arg()});
}

// The text of a cell of a two-dimensional array ("" when there is none).
std::string CellText(const RValue* array, int row, int col)
{
    // A null pointer, a value that is not an array and an array without storage all count as
    // having no such cell.
    if (array == nullptr || array->Kind() != RValueKind::Array || array->pRefArray == nullptr) return "";
    const auto* a = array->pRefArray;
    // The column is checked against the length of its own row, since the rows of a GameMaker array
    // can differ in length. The row has to be checked first, because its length is read from it.
    if (row < 0 || row >= a->m_rowCount || col < 0 || col >= a->m_pRows[row].m_length) return "";
    const char* s = RValue_StringPtr(&a->m_pRows[row].m_pItems[col]);
    // A std::string must not be built from a null pointer, so a cell without a string becomes
    // empty text.
    return s ? s : "";
}

}  // namespace

// ---- The arrival banner ----

void tsl_Object_o_worldentry_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldentry_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_worldentry_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_worldentry_Create_0");
    controlable.SetOn(obj::o_hero, 0);
    anim.Set(self, 0);
    // With no increment anim stays at 0 and the banner is invisible, until the Draw End event has
    // counted to 42.
    animinc.Set(self, 0);
    count.Set(self, 0);
    width.Set(self, 200);
    // Placeholders: this event runs inside the instance_create call, and the flag script writes
    // the real title and subtitle once that call returns.
    title.Set(self, kit::Value::Take(kit::Str("add title")));
    subtl.Set(self, kit::Value::Take(kit::Str("add subtitle")));
}

// Hidden while a dialogue box is open: not drawn, so its animation waits too.
void tsl_Object_o_worldentry_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldentry_Step_0");
    visible.Set(self, kit::Truth(instance_exists.Real(self, other, {Real(obj::o_dialog)})) ? 0 : 1);
}

// An empty Draw event replaces GameMaker's default drawing of the instance's sprite; the banner
// itself is drawn in the Draw End event.
void tsl_Object_o_worldentry_Draw_0(CInstance*, CInstance*) {}

void tsl_Object_o_worldentry_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldentry_Draw_73");
    const View v = Middle(self, other);
    count.Set(self, count.Real(self) + 1);
    // Tested for equality so that it happens once. A test for 42 or more would overwrite the
    // increments that Fade sets later for the hold and the fade-out.
    if (kit::Equal(count.Real(self), 42)) animinc.Set(self, 0.01);
    trace.Line(2);
    // Read before Fade moves it on, so the whole frame is drawn with one value. The band gets
    // twice the text's alpha: it is at full strength from 0.5 on, ahead of the text when fading
    // in, and it starts to fade after the text when going out.
    const double a = anim.Real(self);
    // The band is the background colour taken 80 percent of the way to black.
    Pgram(self, other, v.cx, v.my + 130, width.Real(self), 40, 50, -1, 50, -1,
          merge_colour.Real(self, other, {Real(Background(self, other)), Real(0), Real(0.8)}), a * 2);
    trace.Line(3);
    draw_set_halign.Do(self, other, {Real(kCentre)});
    draw_set_valign.Do(self, other, {Real(kMiddle)});
    draw_set_colour.Do(self, other, {Real(kWhite)});
    draw_set_alpha.Do(self, other, {Real(a)});
    draw_set_font.Do(self, other, {Real(0)});
    Text(self, other, v.cx, v.my + 120, *title.Get(self));
    draw_set_font.Do(self, other, {Real(3)});
    Text(self, other, v.cx, v.my + 142, *subtl.Get(self));
    draw_set_colour.Do(self, other, {Real(0)});
    trace.Line(6);
    // Comes after the drawing because it may destroy the instance. GameMaker still finishes the
    // running event, so the resets below take place in the last frame too. They matter because the
    // draw settings are shared with whatever is drawn next.
    Fade(self, other, 1);
    draw_set_alpha.Do(self, other, {Real(1)});
    draw_set_valign.Do(self, other, {Real(kTop)});
}

// ---- The ship-complete banner ----

void tsl_Object_o_worldcomplete_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldcomplete_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_worldcomplete_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldcomplete_Create_0");
    controlable.SetOn(obj::o_hero, 0);
    anim.Set(self, 0);
    animinc.Set(self, 0);
    count.Set(self, 0);
    width.Set(self, 200);
    // The icon must not animate: image_index holds the number of the ship's icon, set by the flag
    // script after creation.
    image_speed.Set(self, 0);
    // The hero is the default; the flag script replaces it with the object its dialogue should
    // come from.
    di.Set(self, obj::o_hero);
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_levelcomplete), Real(1)});
    alarm_set.Do(self, other, {Real(0), Real(1)});
}

// The camera shakes every second step until the banner starts.
void tsl_Object_o_worldcomplete_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldcomplete_Alarm_0");
    shake.SetOn(obj::o_hero, 5);
    // Sets itself again on each run, so the shaking goes on until the Step event stops the alarm
    // at count 42.
    alarm_set.Do(self, other, {Real(0), Real(2)});
}

void tsl_Object_o_worldcomplete_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldcomplete_Step_0");
    // Counted in the Step event, unlike the arrival banner, which counts in its draw event and so
    // stands still while hidden.
    count.Set(self, count.Real(self) + 1);
    if (kit::Equal(count.Real(self), 42)) {
        // Without stopping the alarm, its next run would set the stronger shake of 30 back to 5.
        alarm_set.Do(self, other, {Real(0), Real(-1)});
        shake.SetOn(obj::o_hero, 30);
        animinc.Set(self, 0.01);
    }
    trace.Line(2);
    // The pause key skips the rest of the banner. Destroying it runs the Destroy event at once, so
    // the dialogue still opens, and the input is cleared after that.
    if (Pressed(self, other, kPause)) {
        instance_destroy.Do(self, other, {});
        kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    }
}

// Both ways out, the finished fade and the pause key, pass through here, so the dialogue follows
// in either case. It is placed 10 above the object in di and shows the text in d.
void tsl_Object_o_worldcomplete_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldcomplete_Destroy_0");
    controlable.SetOn(obj::o_hero, 1);
    const int at = int(di.Real(self));
    kit::CallScript(tsl_Script_scr_opendialog, self, other,
                    {x_.Of(at).Arg(), Real(y_.Of(at).Real() - 10), d_.Get(self).Arg()});
}

void tsl_Object_o_worldcomplete_Draw_0(CInstance*, CInstance*) {}

void tsl_Object_o_worldcomplete_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldcomplete_Draw_73");
    const View v = Middle(self, other);
    // Read before Fade changes it, so icon, band and text share one value within a frame. The band
    // again gets twice that value.
    const double a = anim.Real(self);
    // The panel behind the icon is black taken 60 percent of the way to the background colour.
    Pgram(self, other, v.cx, v.my - 30, 100, 100, 20, 1, 20, 1,
          merge_colour.Real(self, other, {Real(0), Real(Background(self, other)), Real(0.6)}), a);
    trace.Line(2);
    draw_set_alpha.Do(self, other, {Real(a)});
    draw_sprite.Do(self, other, {Real(spr::spr_mapicons), image_index.Get(self).Arg(), Real(v.cx), Real(v.my - 35)});
    trace.Line(3);
    Pgram(self, other, v.cx, v.my + 30, width.Real(self), 40, 50, -1, 50, -1, 0, a * 2);
    draw_set_halign.Do(self, other, {Real(kCentre)});
    draw_set_valign.Do(self, other, {Real(kMiddle)});
    draw_set_colour.Do(self, other, {Real(kWhite)});
    draw_set_font.Do(self, other, {Real(0)});
    draw_set_alpha.Do(self, other, {Real(a)});
    // The flag script passes 2 to 5 for the four ships, as both icon and reaction, so 5 is the
    // last ship and gets the final text.
    const bool last = kit::Equal(image_index.Real(self), 5);
    Text(self, other, v.cx, v.my + 25, *(last ? lang::l_finalcomplete : lang::l_shipcomplete).Global());
    trace.Line(6);
    Fade(self, other, 2);
    draw_set_alpha.Do(self, other, {Real(1)});
    // Every frame, and after the Destroy event in the last one: the dialogue
    // box it opened keeps the hero still until it closes.
    controlable.SetOn(obj::o_hero, 0);
}

// ---- The character-unlock banner ----

void tsl_Object_o_skinunlock_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_skinunlock_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_Create_0");
    controlable.SetOn(obj::o_hero, 0);
    anim.Set(self, 0);
    image_speed.Set(self, 0.2);
    // A delay of one step, because the character is not known yet while this event runs.
    alarm_set.Do(self, other, {Real(0), Real(1)});
    // A default that keeps the row index valid until SkinUnlock writes the real number.
    skinid.Set(self, 1);
}

// The step after creation, once the creator has set the character.
void tsl_Object_o_skinunlock_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_Alarm_0");
    // Each character is a row of charray. Column 5 is the appearing sprite and column 6 the
    // looping one; column 1 is the name, and column 0 is nonzero once the character is unlocked.
    sprite_index.Set(self, kit::RealAt(charray.Global(), int(skinid.Real(self)), 5));
}

// The appearing animation plays once, then the looping one repeats.
void tsl_Object_o_skinunlock_Other_7(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_Other_7");
    const int k = int(skinid.Real(self));
    // This event runs at each end of an animation. Once the sprite has been changed to column 6
    // the test fails, so the loop is left alone. The frame is set to 0 to start the loop from its
    // beginning.
    if (kit::Equal(sprite_index.Real(self), kit::RealAt(charray.Global(), k, 5))) {
        sprite_index.Set(self, kit::RealAt(charray.Global(), k, 6));
        image_index.Set(self, 0);
    }
}

void tsl_Object_o_skinunlock_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_Step_0");
    // Keys count only when the banner has fully opened, after about 20 steps of 0.05. This keeps a
    // key pressed at the moment it appears from closing it unseen.
    const bool grown = kit::Equal(anim.Real(self), 1);
    if (Pressed(self, other, kConfirm) && grown) instance_destroy.Do(self, other, {});
    trace.Line(2);
    if (Pressed(self, other, kCancel) && grown) {
        // The cancel key means playing as the new character: its number and the banner's position
        // are stored in globals. SkinUnlock created the banner at the hero's place, so that is the
        // position saved.
        kit::Put(char_.Global(), skinid.Real(self));
        kit::Put(savex.Global(), x_.Real(self));
        kit::Put(savey.Global(), y_.Real(self));
        const int t = int(kit::ScriptReal(tsl_Script_instance_create, self, other,
                                          {x_.Get(self).Arg(), y_.Get(self).Arg(), Real(obj::o_transition)}));
        // The target is the current room, so the transition leads back to where the hero already
        // is.
        target.SetOn(t, room.Real(self));
        instance_destroy.Do(self, other, {});
    }
    trace.Line(3);
    double a = anim.Real(self) + 0.05;
    // Clamped to exactly 1, the value that the key test above compares with.
    if (a > 1) a = 1;
    anim.Set(self, a);
}

// Runs whichever key closed the banner, so the hero gets control back in both cases.
void tsl_Object_o_skinunlock_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_Destroy_0");
    controlable.SetOn(obj::o_hero, 1);
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
}

void tsl_Object_o_skinunlock_Draw_0(CInstance*, CInstance*) {}

void tsl_Object_o_skinunlock_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_skinunlock_Draw_73");
    const View v = Middle(self, other);
    const double a = anim.Real(self);
    const int k = int(skinid.Real(self));
    draw_set_font.Do(self, other, {Real(0)});
    draw_set_halign.Do(self, other, {Real(kCentre)});
    draw_set_valign.Do(self, other, {Real(kMiddle)});
    draw_set_colour.Do(self, other, {Real(kWhite)});
    draw_set_alpha.Do(self, other, {Real(a)});
    trace.Line(2);
    // A missing name gives an empty string, and the line then holds just a space and the unlock
    // text.
    std::string name = CellText(charray.Global(), k, 1);
    name += " ";
    name += kit::Value::Copy(*lang::l_charunlock.Global()).Text();
    const kit::Value line = kit::Value::Take(kit::Str(name));
    // The line slides down 50 as the banner opens: from 175 above the middle at a = 0, through 150
    // at 0.5, to 125 at 1.
    const double ny = v.my - 175 + 50 * a;
    // The outline goes first so that the white text lies on top of it.
    kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(v.cx), Real(ny), line.Arg(), Real(0)});
    Text(self, other, v.cx, ny, *line);
    trace.Line(3);
    // Three panels from back to front, each 10 smaller than the one before, so the outer two
    // remain visible as a border. Only the width is scaled by a, so they open sideways at full
    // height.
    Pgram(self, other, v.cx, v.my, 120 * a, 120, 40, 1, 40, -1, kWhite, 0.5);
    Pgram(self, other, v.cx, v.my, 110 * a, 110, 40, 1, 40, -1, 0, 0.75);
    Pgram(self, other, v.cx, v.my, 100 * a, 100, 40, 1, 40, -1, kWhite, 1);
    trace.Line(4);
    // The character's sprite is chosen in the step after creation; the draw
    // of the creation step has none yet and leaves the frame empty.
    if (kit::Truth(sprite_exists.Real(self, other, {sprite_index.Get(self).Arg()})))
        draw_sprite_ext.Do(self, other,
                           {sprite_index.Get(self).Arg(), image_index.Get(self).Arg(), Real(v.cx), Real(v.my - 5),
                            Real(3), Real(3), Real(0), Real(kWhite), Real(a)});
    trace.Line(5);
    Pgram(self, other, v.cx, v.my + 90, 270, 40, 40, -1, 40, 1, 0, a);
    draw_set_font.Do(self, other, {Real(4)});
    draw_set_alpha.Do(self, other, {Real(a)});
    // The key named here must be the one the Step event tests: cancel plays the character, confirm
    // closes the banner.
    Text(self, other, v.cx, v.my + 80, *WithKey(self, other, lang::l_charplay, kCancel));
    draw_set_font.Do(self, other, {Real(3)});
    Text(self, other, v.cx, v.my + 100, *WithKey(self, other, lang::l_charnext, kConfirm));
    draw_set_alpha.Do(self, other, {Real(1)});
}
