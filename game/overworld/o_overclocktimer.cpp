// The timer display of a ship: from the last chapter on, the ship's total
// completion time over its sprite, with the levels completed or, once all
// are, the three target times and a crown for each the total beats. Crouch at
// it opens the pause menu on its completion overview.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <string>

namespace {

// Shows a ship's completion on a display and opens the pause menu when used. The first Draw End
// event asks scr_shiptotaltime for the total and the number of levels beaten and stores both on
// the instance; later frames reuse them, while the penalty is asked for each time. Drawing works
// upwards from the object's position by the measured height of the clock text, so the font has to
// be set before measuring. The GameMaker drawing state is shared by all these calls, which makes
// the order of colour, font and alpha changes matter.
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin string_replace("string_replace");
const kit::Builtin string_height("string_height");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_("string");
const kit::Builtin array_length_2d("array_length_2d");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin draw_rectangle("draw_rectangle");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin audio_master_gain("audio_master_gain");

// The row of ss this display reports on, also passed to scr_shiptotaltime.
const kit::Var ship("ship");
const kit::Var initialized("initialized");
// The total time including penalties, as of the first draw; the crowns are judged by this value.
const kit::Var totalscore("totalscore");
// The number of the ship's levels beaten, also taken at the first draw.
const kit::Var t_("t");
const kit::Var alph("alph");
const kit::Var target("target");
const kit::Var overwritename("overwritename");
const kit::Var arrowy("arrowy");
const kit::Var arrowinc("arrowinc");
const kit::Var arrowoffset("arrowoffset");
const kit::Var passed("passed");
const kit::Var camflickx("camflickx");
const kit::Var camflicky("camflicky");
const kit::Var lockflag("lockflag");
const kit::Var image_speed("image_speed");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var paused("paused");
const kit::Var pausemenuscreen("pausemenuscreen");
const kit::Var setting("setting");
// One row per ship: columns 1 to 3 hold the target times and the level rooms start at column 4.
const kit::Var ss("ss");

using kit::Real;

constexpr int kCentre = 1, kMiddle = 1;

// The selector is passed on unchanged: 0 asks for the total time, 1 for the levels beaten and 2
// for the penalty in minutes.
double ShipTime(CInstance* self, CInstance* other, double which)
{
    return kit::ScriptReal(tsl_Script_scr_shiptotaltime, self, other, {ship.Get(self).Arg(), Real(which)});
}
kit::Value Timer(CInstance* self, CInstance* other, double seconds)
{
    return kit::CallScript(tsl_Script_scr_numbertotimer, self, other, {Real(seconds)});
}
// The final 0 asks draw_rectangle for a filled shape instead of an outline. It uses the colour and
// alpha set last.
void Fill(CInstance* self, CInstance* other, double x1, double y1, double x2, double y2)
{
    draw_rectangle.Do(self, other, {Real(x1), Real(y1), Real(x2), Real(y2), Real(0)});
}

}  // namespace

void tsl_Object_o_overclocktimer_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overclocktimer_PreCreate_0");
    Direct_EventInherited(self, other);
}

// The family's variables are set here, not by the inherited Create: the
// display sends the hero nowhere.
void tsl_Object_o_overclocktimer_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_overclocktimer_Create_0");
    alph.Set(self, 0);
    target.Set(self, 0);
    ship.Set(self, 0);
    overwritename.Set(self, kit::Value::Copy(*lang::l_completion.Global()));
    arrowy.Set(self, 0);
    arrowinc.Set(self, 1);
    arrowoffset.Set(self, 0);
    image_speed.Set(self, 0.5);
    // Marks the totals as not yet read. They are fetched at the first draw and not here, so a ship
    // number assigned after this event still counts.
    initialized.Set(self, 0);
    passed.Set(self, 0);
    camflickx.Set(self, 0);
    camflicky.Set(self, 0);
    lockflag.Set(self, -1);
}

void tsl_Object_o_overclocktimer_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overclocktimer_Collision_87");
    // The collision event repeats while the contact lasts, so this guard keeps an open menu or a
    // running transition from being disturbed.
    if (kit::Equal(paused.Of(obj::o_hevendor).Real(), 1) ||
        kit::Truth(instance_exists.Real(self, other, {Real(obj::o_transition)})))
        return;
    trace.Line(2);
    if (!kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(5), Real(1), Real(0)}))) return;
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
    paused.SetOn(obj::o_hevendor, 1);
    // Screen 1 here, against 2 for the map station; otherwise the two open the menu alike.
    pausemenuscreen.SetOn(obj::o_hevendor, 1);
    // Quieter while the pause menu is open: half the gain the settings give.
    const double master = (kit::RealAt(setting.Global(), 5, 2) - 3) * 0.2;
    // A setting of 6 gives (6 - 3) * 0.2 = 0.6, and the gain is set to 0.3.
    audio_master_gain.Do(self, other, {Real(master / 2)});
}

// The sprite loops instead of stopping on its last frame as the family's does.
void tsl_Object_o_overclocktimer_Other_7(CInstance*, CInstance*) {}

void tsl_Object_o_overclocktimer_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overclocktimer_Draw_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_overclocktimer_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overclocktimer_Draw_73");
    Direct_EventInherited(self, other);
    trace.Line(2);
    // The totals are not refreshed afterwards: a level beaten later shows up once the display has
    // been created again.
    if (!kit::Truth(initialized.Real(self))) {
        initialized.Set(self, 1);
        totalscore.Set(self, ShipTime(self, other, 0));
        t_.Set(self, ShipTime(self, other, 1));
    }
    trace.Line(3);
    // Before chapter 6 nothing of the timer is drawn, but the totals above have been read and the
    // call at the end still runs.
    if (kit::ScriptReal(tsl_Script_scr_chapternr, self, other, {}) >= 6) {
        const double x = x_.Real(self), y = y_.Real(self);
        const double total = totalscore.Real(self);
        kit::Value clock = Timer(self, other, total);
        // The colon blinks with the arrow's bob.
        if (kit::Equal(arrowinc.Real(self), -1))
            clock = kit::Call(string_replace, self, other, {clock.Arg(), kit::Str(":"), kit::Str(" ")});
        draw_set_font.Do(self, other, {Real(0)});
        draw_set_halign.Do(self, other, {Real(kCentre)});
        draw_set_valign.Do(self, other, {Real(kMiddle)});
        kit::Value lines = kit::Call(string_hash_to_newline, self, other, {clock.Arg()});
        // Measured with font 0, the one the clock is drawn in later. The boxes and texts below
        // take their height from it.
        const double h = string_height.Real(self, other, {lines.Arg()});
        trace.Line(7);
        const double back = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
        draw_set_colour.Do(self, other, {Real(back)});
        // The upper box, 60 px wide and 36 px high, is the backing for the level count or the
        // target times.
        Fill(self, other, x - 10, y - h - 50, x + 50, y - h - 14);
        draw_set_colour.Do(self, other, {Real(0)});
        draw_set_font.Do(self, other, {Real(3)});
        trace.Line(9);
        const RValue* table = ss.Global();
        const double levels =
            array_length_2d.Real(self, other, {kit::Value::Copy(*table).Arg(), ship.Get(self).Arg()}) - 4;
        if (!kit::Equal(t_.Real(self), levels)) {
            kit::Value text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                              {kit::Value::Copy(*lang::l_completionamount.Global()).Arg(),
                                               t_.Get(self).Arg(), Real(levels)});
            // Wraps at 60 px, the width of the box, with 12 px between lines.
            draw_text_ext.Do(self, other, {Real(x + 21), Real(y - h - 36), text.Arg(), Real(12), Real(60)});
        } else {
            const int row = int(ship.Real(self));
            std::string targets;
            // Joins the three target times with #, which string_hash_to_newline then turns into
            // line breaks. The width of -1 in the draw call turns wrapping off.
            for (int col = 1; col <= 3; ++col) {
                targets += std::string(Timer(self, other, kit::RealAt(table, row, col)).Text());
                targets += "#";
            }
            kit::Value text = kit::Call(string_hash_to_newline, self, other, {kit::Str(targets)});
            draw_text_ext.Do(self, other, {Real(x + 29), Real(y - h - 36), text.Arg(), Real(11), Real(-1)});
            // A total that beats a target by less than the comparison's
            // tolerance earns no crown.
            const double rows[3] = {y - h - 43, y - h - 32, y - h - 21};
            // Each target is tested on its own. With a total of 300 and targets of 400, 320 and
            // 280, the first two get a crown.
            for (int col = 1; col <= 3; ++col)
                if (kit::Less(total, kit::RealAt(table, row, col)))
                    draw_sprite.Do(self, other, {Real(spr::spr_ships), Real(3), Real(x - 5), Real(rows[col - 1])});
        }
        trace.Line(11);
        // Back to the clock's font, since the upper box switched to font 3 and the clock text is
        // still to be drawn.
        draw_set_font.Do(self, other, {Real(0)});
        Fill(self, other, x - 52, y - h - 16, x + 52, y - h - 15);
        draw_set_colour.Do(self, other, {Real(back)});
        // Only the clock's backing is translucent. The alpha goes back to 1 before the lower rule
        // and the texts, which would otherwise be faint too.
        draw_set_alpha.Do(self, other, {Real(0.8)});
        Fill(self, other, x - 52, y - h - 14, x + 52, y - 14);
        draw_set_colour.Do(self, other, {Real(0)});
        draw_set_alpha.Do(self, other, {Real(1)});
        Fill(self, other, x - 52, y - 13, x + 52, y - 12);
        trace.Line(15);
        // Not zero when a level's hardest beaten difficulty is below 3, as those times were
        // raised.
        const double penalty = ShipTime(self, other, 2);
        if (!kit::Equal(penalty, 0)) {
            draw_text.Do(self, other, {Real(x + 2), Real(y - h / 2 - 9), lines.Arg()});
            draw_set_font.Do(self, other, {Real(3)});
            kit::Value p = kit::Call(string_, self, other, {Real(penalty)});
            const std::string text = "+" + std::string(p.Text()) + " " +
                                     std::string(kit::Value::Copy(*lang::l_minpenalty.Global()).Text());
            draw_text.Do(self, other, {Real(x), Real(y - h / 2 - 25), kit::Str(text)});
        } else {
            draw_text.Do(self, other, {Real(x + 2), Real(y - h / 2 - 12), lines.Arg()});
        }
    }
    trace.Line(18);
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
}
