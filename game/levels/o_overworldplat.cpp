// Floor and wall blocks that are active from the start and never vanish. In
// a level each one adds itself to the hero's activated count a step after its
// creation, so the blocks still to do are only the ordinary ones.
#include "game/levels/Levels_Common.h"

namespace {
const kit::Builtin draw_self("draw_self");
const kit::Var active("active");
const kit::Var activecount("activecount");
}  // namespace

void tsl_Object_o_overworldplat_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overworldplat_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    active.Set(self, 1);
    levels::SetAlarm(self, 1, 1);
}

void tsl_Object_o_overworldplat_Alarm_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overworldplat_Alarm_1");
    if (levels::Exists(self, other, obj::o_overworld)) return;
    if (!levels::Exists(self, other, obj::o_hero)) return;
    activecount.SetOn(obj::o_hero, levels::NumberOf(activecount, obj::o_hero, 0) + 1);
}

// Empty: an active floor block is never destroyed by a vanish timer.
void tsl_Object_o_overworldplat_Alarm_0(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_overworldplat_Alarm_0");
}

void tsl_Object_o_overworldplat_Step_0(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_overworldplat_Step_0");
}

void tsl_Object_o_overworldplat_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_overworldplat_Draw_0");
    draw_self.Do(self, other, {});
}
