// The grind rail: the hero rides it by its own step; the rail only goes away
// in Vanish and Growth, 13 steps after the hero has left it.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var toggle("toggle");
const kit::Var difficulty("difficulty");

}  // namespace

void tsl_Object_o_grindrail_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_grindrail_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    toggle.Set(self, 0);
}

void tsl_Object_o_grindrail_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_grindrail_Step_0");
    const bool running = !kit::Equal(levels::Alarm(self, 11), -1);
    if (levels::Meets(self, other, x_.Real(self), y_.Real(self) - 2, obj::o_hero)) {
        if (!running && !kit::Less(RValue_ToReal(difficulty.Global()), 2)) toggle.Set(self, 1);
    } else if (kit::Equal(toggle.Real(self), 1) && !running) {
        levels::SetAlarm(self, 11, 13);
    }
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
}

void tsl_Object_o_grindrail_Alarm_11(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_grindrail_Alarm_11");
    levels::Destroy(self, other);
}

// A rail switches off as a block does, but leaves no lightning in Growth.
void tsl_Object_o_grindrail_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_grindrail_Destroy_0");
    kit::CallScript(tsl_Script_scr_turnoff, self, other, {});
}
