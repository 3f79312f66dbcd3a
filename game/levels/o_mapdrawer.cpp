// Shows one ship's map at its place; the blink phase `append` makes the
// marker of the save room flash, switching every 15 steps.
#include "game/levels/Scenery_Common.h"

namespace {
const kit::Var shipid("shipid");
const kit::Var append("append");
}  // namespace

void tsl_Object_o_mapdrawer_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_mapdrawer_Create_0");
    shipid.Set(self, 0);
    append.Set(self, kit::Value::Take(kit::Str(" ")));
    levels::SetAlarm(self, 0, 15);
}

void tsl_Object_o_mapdrawer_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_mapdrawer_Alarm_0");
    const bool bar = append.Get(self).Text() == "|";
    append.Set(self, kit::Value::Take(kit::Str(bar ? " " : "|")));
    levels::SetAlarm(self, 0, 15);
}

void tsl_Object_o_mapdrawer_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mapdrawer_Draw_0");
    kit::CallScript(tsl_Script_draw_map, self, other,
                    {kit::Real(scenery::kX.Real(self)), kit::Real(scenery::kY.Real(self)), kit::Real(shipid.Real(self))});
}
