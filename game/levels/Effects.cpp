// The short-lived effect objects: puffs, slide sparks, the double-jump ring,
// the activation burst and the after-images. Each removes itself, so a long
// attempt does not pile them up.
#include "game/levels/Levels_Common.h"

#include <cmath>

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
const kit::Var depth("depth");
const kit::Var image_speed("image_speed");
const kit::Var setting("setting");

using kit::Real;

void Expire(CInstance* self, double steps) { levels::SetAlarm(self, 0, steps); }

// The "Visual effects" option (off is its first choice, stored as 3).
bool EffectsOff() { return kit::Equal(kit::RealAt(setting.Global(), 21, 2), 3); }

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
// The hero's trail: a black copy shown in its 3rd, 5th and 7th draw, fainter
// each time and sinking behind newer copies, gone after its 8th or at a pause.
void tsl_Object_o_dot_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Create_0");
    life.Set(self, 8);
    image_speed.Set(self, 0);
}
void tsl_Object_o_dot_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Step_0");
    if (levels::Paused()) levels::Destroy(self, other);
}
void tsl_Object_o_dot_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Draw_0");
    const double left = life.Real(self);
    if (!EffectsOff() && (kit::Equal(left, 2) || kit::Equal(left, 4) || kit::Equal(left, 6)))
        draw_sprite_ext.Do(self, other,
                           {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(std::floor(x_.Real(self))),
                            Real(std::floor(y_.Real(self))), Real(lookdir.Real(self) * image_xscale.Real(self)),
                            Real(image_yscale.Real(self)), Real(image_angle.Real(self)), Real(0), Real(left / 14)});
    depth.Set(self, depth.Real(self) + 1);
    life.Set(self, left - 1);
    if (left - 1 <= 0) levels::Destroy(self, other);
}
// The faint copy a switched-off object leaves where it was, for the rest of the room.
void tsl_Object_o_faded_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_faded_Create_0");
    life.Set(self, 3);
    image_speed.Set(self, 0);
}
void tsl_Object_o_faded_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_faded_Draw_0");
    draw_sprite_ext.Do(self, other,
                       {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(x_.Real(self)),
                        Real(y_.Real(self)), Real(lookdir.Real(self) * image_xscale.Real(self)),
                        Real(image_yscale.Real(self)), Real(0), Real(0), Real(life.Real(self) / 14)});
}
