// The block o_platform and its sized children: the solid world of the hero,
// switched on by its contact and, in Vanish and Growth, gone a while after.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin irandom_range("irandom_range");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_roundrect_colour("draw_roundrect_colour");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
const kit::Var active("active");
const kit::Var alph("alph");
const kit::Var alphinc("alphinc");
const kit::Var shakiness("shakiness");
const kit::Var xflip("xflip");
const kit::Var yflip("yflip");
const kit::Var nosound("nosound");
const kit::Var vanishmax("vanishmax");
const kit::Var grow("grow");
const kit::Var activatemode("activatemode");
const kit::Var difficulty("difficulty");
const kit::Var easysize("easysize");

using kit::Real;

}  // namespace

void tsl_Object_o_platform_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platform_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_platform_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_platform_Create_0");
    active.Set(self, 0);
    image_speed.Set(self, 0);
    // The overlay starts invisible and rising. The draw event moves alph by 0.04 times alphinc, so
    // it takes about 25 draws to reach 1 for the first time.
    alph.Set(self, 0);
    alphinc.Set(self, 1);
    shakiness.Set(self, 0);
    xflip.Set(self, 0);
    yflip.Set(self, 0);
    // The draw event shows image_index as the body and the frame after it as the tinted overlay,
    // so in this mode the block uses frames 2 and 3 instead of 0 and 1.
    if (kit::Equal(RValue_ToReal(activatemode.Global()), 1)) image_index.Set(self, 2);
    nosound.Set(self, 0);
    vanishmax.Set(self, -1);
}

void tsl_Object_o_platform_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platform_Alarm_0");
    levels::Destroy(self, other);
}

void tsl_Object_o_platform_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platform_Destroy_0");
    // On difficulty 3 the block leaves lightning in its place. The thunder sprite covers 10 px per
    // unit of scale, so an unscaled block 30 px wide gives a scale of 3.
    if (kit::Equal(RValue_ToReal(difficulty.Global()), 3)) {
        const int t = levels::Create(self, other, x_.Real(self), y_.Real(self), obj::o_thunder);
        // The block's size in 10 px cells, times the block's own scale.
        image_xscale.SetOn(t, sprite_width.Real(self) / 10 * image_xscale.Real(self));
        image_yscale.SetOn(t, sprite_height.Real(self) / 10 * image_yscale.Real(self));
        // Set after the creation, because the saw family's create event starts grow at 0. The saw
        // step then enlarges the hazard around its centre by this much per step, and lets the rate
        // itself fall slowly.
        grow.SetOn(t, 0.01);
    }
    // Runs on every difficulty, not only where lightning is left behind.
    kit::CallScript(tsl_Script_scr_turnoff, self, other, {});
}

void tsl_Object_o_platform_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platform_Draw_0");
    const bool paused = levels::Paused();
    // The pulse lives in the draw event, so its pace follows the draws. A pause holds the present
    // value.
    if (!paused) alph.Set(self, alph.Real(self) + 0.04 * alphinc.Real(self));
    const double timer = levels::Alarm(self, 0);
    // An idle alarm reads -1. While one is running, the time left replaces the pulse: 30 steps
    // left of 60 gives 0.5, so the overlay fades out as the block nears its end.
    if (!kit::Equal(timer, -1)) {
        // A timer started without its length (a jump pad's) divides by the
        // -1 left from the start: for its one frame the overlay is not drawn.
        const double length = vanishmax.Real(self);
        if (!kit::Equal(length, 0)) alph.Set(self, timer / length);
    } else {
        // Without a timer, the overlay swings between about 0.2 and 1. Only the direction is
        // changed at the limits, so alph may pass them slightly. The first rise starts from 0,
        // below the lower limit, where alphinc is simply kept at 1.
        if (!kit::Less(alph.Real(self), 1) && !paused) alphinc.Set(self, -1);
        if (!kit::Greater(alph.Real(self), 0.2) && !paused) alphinc.Set(self, 1);
    }
    double dx = x_.Real(self), dy = y_.Real(self), sx = 1, sy = 1;
    // A scale of -1 mirrors the picture about its origin, so the origin moves to the opposite edge
    // to keep the same box. A block at x 100 and 30 px wide is drawn from 130 back to 100.
    if (kit::Truth(xflip.Real(self))) dx += sprite_width.Real(self), sx = -1;
    if (kit::Truth(yflip.Real(self))) dy += sprite_height.Real(self), sy = -1;
    const double shake = shakiness.Real(self);
    // The offsets are rolled once and used by both draws below, so the overlay stays on the body
    // while it shakes. With shakiness 0 they are 0.
    dx += irandom_range.Real(self, other, {Real(-shake), Real(shake)});
    dy += irandom_range.Real(self, other, {Real(-shake), Real(shake)});
    const double frame = image_index.Real(self);
    draw_sprite_ext.Do(self, other,
                       {Real(sprite_index.Real(self)), Real(frame), Real(dx), Real(dy), Real(sx), Real(sy), Real(0),
                        Real(-1), Real(1)});
    const double tint = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    double alpha = alph.Real(self);
    if (alpha < 0) alpha = 0;
    // The next frame is laid over the body in the background colour, with alph as its strength.
    draw_sprite_ext.Do(self, other,
                       {Real(sprite_index.Real(self)), Real(double(int(frame + 1))), Real(dx), Real(dy), Real(sx),
                        Real(sy), Real(0), Real(tint), Real(alpha)});
    // On difficulty 0, a block not yet active gets a faint black outline, except on the overworld.
    // It uses the plain position, so it doesn't shake. With easysize 10, a block at x 100 and 30
    // px wide is outlined from 92 to 136.
    if (kit::Equal(RValue_ToReal(difficulty.Global()), 0) && kit::Equal(active.Real(self), 0) &&
        !levels::Exists(self, other, obj::o_overworld)) {
        const double m = RValue_ToReal(easysize.Global());
        const double x = x_.Real(self), y = y_.Real(self);
        draw_set_alpha.Do(self, other, {Real(0.4)});
        draw_roundrect_colour.Do(self, other,
                                 {Real(x - m + 2), Real(y - m + 2), Real(x + sprite_width.Real(self) + m - 4),
                                  Real(y + sprite_height.Real(self) + m - 4), Real(0), Real(0), Real(1)});
        // The drawing alpha is shared state: left at 0.4, it would also fade whatever is drawn
        // afterwards.
        draw_set_alpha.Do(self, other, {Real(1)});
    }
}
