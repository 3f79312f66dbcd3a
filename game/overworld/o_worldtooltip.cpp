// A text in the world: a hint that fades in near the hero (mode 0), a sign
// always shown (mode 1), or a notice that fades away by itself (mode 2). Its
// text can name the keys the player has bound, so a hint shows the player's
// own controls.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <algorithm>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin distance_to_object("distance_to_object");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");

const kit::Var txt("txt");
const kit::Var function("function");
const kit::Var subfunction("subfunction");
const kit::Var mode("mode");
const kit::Var outline("outline");
const kit::Var color("color");
const kit::Var image_alpha("image_alpha");
const kit::Var x_("x");
const kit::Var y_("y");

using kit::Real;

// Opacity changes by 0.2 per draw, so a hint needs five draws to go from 0 to 1. A notice starts
// at 3.2 and is capped at 1 when drawn, so it stays solid for eleven draws before it visibly
// fades.
constexpr double kFade = 0.2, kNear = 80, kNoticeStart = 3.2;

// Asks for the name of the key bound to an action, by the same action numbers the key table uses,
// such as 6 for restart.
kit::Value KeyName(CInstance* self, CInstance* other, double action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}

}  // namespace

void tsl_Object_o_worldtooltip_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldtooltip_PreCreate_0");
    Direct_EventInherited(self, other);
}

// Sets the defaults a creator may override: no key names, hint mode, no outline, white text. The
// text itself gets no default here, so it must be given before the first draw reads it.
void tsl_Object_o_worldtooltip_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldtooltip_Create_0");
    function.Set(self, -1);
    subfunction.Set(self, -1);
    mode.Set(self, 0);
    outline.Set(self, 0);
    color.Set(self, 16777215);
    // Alarm 0 runs one step later, which leaves the creator time to change the mode before the
    // starting opacity is picked from it.
    alarm_set.Do(self, other, {Real(0), Real(1)});
}

// The starting opacity, once the creator has set the mode.
void tsl_Object_o_worldtooltip_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_worldtooltip_Alarm_0");
    const double m = mode.Real(self);
    if (kit::Equal(m, 0)) image_alpha.Set(self, 0);
    else if (kit::Equal(m, 1)) image_alpha.Set(self, 1);
    else if (kit::Equal(m, 2)) image_alpha.Set(self, kNoticeStart);
}

// Moves the opacity one step according to the mode, puts the key names into the text, then draws
// the optional outline and the text over it. Fading happens here, so its speed follows the number
// of draws.
void tsl_Object_o_worldtooltip_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_worldtooltip_Draw_0");
    const double m = mode.Real(self);
    double a = image_alpha.Real(self);
    if (kit::Equal(m, 0)) {
        const bool hero = kit::Truth(instance_exists.Real(self, other, {Real(obj::o_hero)}));
        // Without a hero the distance is set far beyond 80, so the hint fades out through the same
        // branch as for a distant hero.
        const double distance = hero ? distance_to_object.Real(self, other, {Real(obj::o_hero)}) : 1000000;
        const bool dialog = kit::Truth(instance_exists.Real(self, other, {Real(obj::o_dialog)}));
        // A distance of exactly 80 still counts as near. An open dialog hides the hint however
        // close the hero stands.
        if (distance > kNear || dialog) {
            a -= kFade;
            if (a < 0) a = 0;
        } else {
            a += kFade;
            if (a > 1) a = 1;
        }
        image_alpha.Set(self, a);
    } else if (kit::Equal(m, 1)) {
        // Written on each draw, so a sign returns to full opacity even if something else changed
        // it.
        a = 1;
        image_alpha.Set(self, a);
    } else if (kit::Equal(m, 2)) {
        a -= kFade;
        image_alpha.Set(self, a);
        // The rounding left by sixteen steps of 0.2 is not below zero.
        if (kit::Less(a, 0)) instance_destroy.Do(self, other, {});
    }
    trace.Line(4);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_halign.Do(self, other, {Real(1)});
    trace.Line(5);
    kit::Value text = txt.Get(self);
    const double f = function.Real(self), sf = subfunction.Real(self);
    // A second action is looked at first and brings both names in, so it needs a valid first
    // action too. With 6 and 9 the text gets the restart and pause keys; with 6 and -1 only the
    // restart key.
    if (!kit::Equal(sf, -1)) {
        text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                               {text.Arg(), KeyName(self, other, f).Arg(), KeyName(self, other, sf).Arg()});
    } else if (!kit::Equal(f, -1)) {
        text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                               {text.Arg(), KeyName(self, other, f).Arg()});
    }
    trace.Line(6);
    // The stored opacity may exceed 1 while a notice waits: after its first step it is 3.0 and is
    // drawn as 1.
    const double shown = std::min(1.0, image_alpha.Real(self));
    const double x = x_.Real(self), y = y_.Real(self);
    // The outline goes first so that the text covers its inside. It receives the text before "#"
    // marks become line breaks; the converted copy is made below for the fill alone.
    if (kit::Equal(outline.Real(self), 1))
        kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                        {Real(x), Real(y), text.Arg(), Real(0), Real(-1), Real(shown)});
    kit::Value lines = kit::Call(string_hash_to_newline, self, other, {text.Arg()});
    const double c = color.Real(self);
    draw_text_colour.Do(self, other,
                        {Real(x), Real(y), lines.Arg(), Real(c), Real(c), Real(c), Real(c), Real(shown)});
}
