// The short-lived effect objects: puffs, slide sparks, the double-jump ring,
// the activation burst and the after-images. Each removes itself, so a long
// attempt does not pile them up.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Builtin draw_sprite_ext("draw_sprite_ext");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
const kit::Var image_angle("image_angle");
const kit::Var lookdir("lookdir");
const kit::Var life("life");

using kit::Real;

void Expire(CInstance* self, double steps) { levels::SetAlarm(self, 0, steps); }

// An after-image fades out over its draws, then goes.
void Fade(CInstance* self, CInstance* other, double draws, double alpha0)
{
    const double left = levels::Own(life, self, 0);
    const double n = kit::Equal(left, 0) ? draws : left;
    if (sprite_index.Real(self) >= 0)
        draw_sprite_ext.Do(self, other,
                           {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(x_.Real(self)),
                            Real(y_.Real(self)), Real(levels::Own(lookdir, self, 1) * image_xscale.Real(self)),
                            Real(image_yscale.Real(self)), Real(image_angle.Real(self)), Real(0xFFFFFF),
                            Real(alpha0 * n / draws)});
    if (n <= 1)
        levels::Destroy(self, other);
    else
        life.Set(self, n - 1);
}

}  // namespace

void tsl_Object_o_emit_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_emit_Create_0");
    Expire(self, 15);
}
void tsl_Object_o_emit_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_emit_Alarm_0");
    levels::Destroy(self, other);
}
void tsl_Object_o_wallslidepart_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_wallslidepart_Create_0");
    Expire(self, 10);
}
void tsl_Object_o_wallslidepart_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_wallslidepart_Alarm_0");
    levels::Destroy(self, other);
}
void tsl_Object_o_wallslidepartr_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_wallslidepartr_Create_0");
    Expire(self, 10);
}
void tsl_Object_o_wallslidepartr_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_wallslidepartr_Alarm_0");
    levels::Destroy(self, other);
}
void tsl_Object_o_circleeffect_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_circleeffect_Create_0");
    Expire(self, 20);
}
void tsl_Object_o_circleeffect_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_circleeffect_Alarm_0");
    levels::Destroy(self, other);
}
void tsl_Object_o_activateplatformpart_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Create_0");
    Expire(self, 10);
}
void tsl_Object_o_activateplatformpart_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Alarm_0");
    levels::Destroy(self, other);
}
void tsl_Object_o_activateplatformpart_Other_5(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Other_5");
    levels::Destroy(self, other);
}
void tsl_Object_o_dot_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Draw_0");
    Fade(self, other, 8, 0.4);
}
void tsl_Object_o_faded_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_faded_Draw_0");
    if (sprite_index.Real(self) >= 0)
        draw_sprite_ext.Do(self, other,
                           {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(x_.Real(self)),
                            Real(y_.Real(self)), Real(image_xscale.Real(self)), Real(image_yscale.Real(self)),
                            Real(image_angle.Real(self)), Real(0), Real(0.3)});
}
