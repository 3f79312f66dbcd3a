// Placeholder bodies of the map drawing and the chapter number, which the
// progression's issue builds: until then no map is drawn and the story is in
// chapter 1. They hold no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_draw_map(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_draw_map");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_chapternr(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_chapternr");
    return kit::Return(result, 1);
}

// Story flags are the progression's: until it is built no flag is set and
// nothing is said.
RValue& tsl_Script_scr_checkflag(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_checkflag");
    return kit::Return(result, 0);
}
