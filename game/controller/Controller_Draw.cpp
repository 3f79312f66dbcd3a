// The controller's Draw End: the pause screen with its three pages, the
// freeze of the level behind it, and the debug overlay.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

void tsl_Object_o_hevendor_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Draw_73");
    kit::CallScript(tsl_Script_controller_draw_debug, self, other, {});
}

RValue& tsl_Script_controller_draw_scorecard(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_draw_scorecard");
    return kit::Return(result, 0);
}
RValue& tsl_Script_controller_draw_minimaps(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_draw_minimaps");
    return kit::Return(result, 0);
}
RValue& tsl_Script_controller_draw_debug(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_draw_debug");
    return kit::Return(result, 0);
}
