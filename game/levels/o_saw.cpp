// The hazard family's root o_saw: it grows when told to, and its contact
// kills the hero once per life. The reset line restarts a hero that falls,
// and a lone one is drawn across the room it guards.
#include "game/levels/Levels_Common.h"

#include <algorithm>
#include <cmath>

namespace {

const kit::Var x_("x");
const kit::Var image_speed("image_speed");
const kit::Var y_("y");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
const kit::Var grow("grow");
const kit::Var target("target");
const kit::Var complete("complete");
const kit::Var platcount("platcount");
const kit::Var activecount("activecount");
const kit::Var dead("dead");
const kit::Var horspd("horspd");
const kit::Var verspd("verspd");
const kit::Var invincible("invincible");
const kit::Var permadeath("permadeath");
const kit::Var acrossroom("acrossroom");
const kit::Var room_width("room_width");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_blend("image_blend");
const kit::Var image_alpha("image_alpha");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");

using kit::Real;

double Sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

// Fifteen threes, not an exact third: a frame about every three steps.
constexpr double kHazardFrameSpeed = 0.333333333333333;

void tsl_Object_o_saw_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_saw_Create_0");
    image_speed.Set(self, kHazardFrameSpeed);
    grow.Set(self, 0);
}

void tsl_Object_o_resetline_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_resetline_Create_0");
    image_speed.Set(self, kHazardFrameSpeed);
}

void tsl_Object_o_saw_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_saw_Step_0");
    if (levels::Paused()) return;
    const double g = grow.Real(self);
    if (kit::Equal(g, 0)) return;
    const double cx = x_.Real(self) + sprite_width.Real(self) / 2;
    const double cy = y_.Real(self) + sprite_height.Real(self) / 2;
    image_xscale.Set(self, image_xscale.Real(self) + g);
    image_yscale.Set(self, image_yscale.Real(self) + g);
    if (kit::Greater(g, 0.005)) grow.Set(self, g - 0.0000333333333333333);
    x_.Set(self, cx - sprite_width.Real(self) / 2);
    y_.Set(self, cy - sprite_height.Real(self) / 2);
}

void tsl_Object_o_saw_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_saw_Collision_87");
    const int hero = obj::o_hero;
    if (!kit::Equal(complete.Of(hero).Real(), 0) ||
        kit::Equal(platcount.Of(hero).Real(), activecount.Of(hero).Real()) || !kit::Equal(dead.Of(hero).Real(), 0) ||
        kit::Truth(RValue_ToReal(invincible.Global())))
        return;
    // A wipe that is already under way is finishing the attempt (a level
    // change or a restart): a contact now would leave the hero dead with no
    // wipe left to bring it back.
    if (levels::Exists(self, other, obj::o_transition)) return;
    horspd.SetOn(hero, Sign(horspd.Of(hero).Real()) * -20);
    verspd.SetOn(hero, Sign(verspd.Of(hero).Real()) * -20);
    const int wipe = levels::Create(self, other, x_.Real(self), y_.Real(self), obj::o_transition);
    dead.SetOn(hero, 1);
    kit::CallScript(tsl_Script_scr_statup, self, other, {Real(10)});
    if (kit::Equal(RValue_ToReal(permadeath.Global()), 1)) target.SetOn(wipe, 1);
}

void tsl_Object_o_resetline_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_resetline_Step_0");
    if (!levels::Exists(self, other, obj::o_hero)) return;
    if (kit::Less(y_.Of(obj::o_hero).Real(), y_.Real(self))) return;
    if (levels::Exists(self, other, obj::o_transition)) return;
    const int wipe = levels::Create(self, other, x_.Real(self), y_.Real(self), obj::o_transition);
    kit::CallScript(tsl_Script_scr_statup, self, other, {Real(11)});
    if (kit::Equal(RValue_ToReal(permadeath.Global()), 1)) target.SetOn(wipe, 1);
}

// A fall restarts the hero wherever he is (the step reads his height alone).
// A line the map gives a span of its own (stretched, or a row of cells) draws
// over that span, as placed; a lone line at its picture's size marks that
// fall height, and is drawn across the whole view on its own grid. The view
// looks past the room's edges (a level's start shows the room's left edge in
// the view's middle), and a line stopping there read as the floor's end: so
// the end of a row at a room's edge runs on to the view's edge as well.
void tsl_Object_o_resetline_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_resetline_Draw_0");
    const double x = x_.Real(self), y = y_.Real(self), w = sprite_width.Real(self);
    const kit::Value sprite = sprite_index.Get(self), frame = image_index.Get(self);
    const double xs = image_xscale.Real(self), ys = image_yscale.Real(self);
    const double blend = image_blend.Real(self), alpha = image_alpha.Real(self);
    const auto draw = [&](double at, double scale) {
        draw_sprite_ext.Do(self, other,
                           {sprite.Arg(), frame.Arg(), Real(at), Real(y), Real(scale), Real(ys), Real(0), Real(blend),
                            Real(alpha)});
    };
    // How the line meets the room's edges is settled once, at its first draw:
    // 1 a lone line, 2 the left end of a row at the room's left edge, 4 the
    // right end of a row at its right edge.
    constexpr int kLone = 1, kRunsLeft = 2, kRunsRight = 4;
    double across = levels::Own(acrossroom, self, -1);
    if (kit::Equal(across, -1)) {
        int how = 0;
        if (w > 0) {
            const bool left = levels::Meets(self, other, x - w, y, obj::o_resetline);
            const bool right = levels::Meets(self, other, x + w * xs, y, obj::o_resetline);
            if (kit::Equal(xs, 1) && !left && !right)
                how = kLone;
            else {
                if (!left && x <= 0) how |= kRunsLeft;
                if (!right && x + w * xs >= room_width.Real(self)) how |= kRunsRight;
            }
        }
        across = how;
        acrossroom.Set(self, across);
    }
    const int how = int(across);
    if (how == 0) {
        draw(x, xs);
        return;
    }
    const double viewX = kit::ScriptReal(tsl_Script___view_get, self, other, {Real(0), Real(0)});
    const double viewW = kit::ScriptReal(tsl_Script___view_get, self, other, {Real(2), Real(0)});
    const double end = viewX + viewW;
    if (how == kLone) {
        for (double px = x + std::floor((viewX - x) / w) * w; px < end; px += w)
            draw(px, 1);
        return;
    }
    draw(x, xs);
    if ((how & kRunsLeft) != 0)
        for (double px = x - w; px + w > viewX; px -= w)
            draw(px, 1);
    if ((how & kRunsRight) != 0)
        for (double px = x + w * xs; px < end; px += w)
            draw(px, 1);
}
