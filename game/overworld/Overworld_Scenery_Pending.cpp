// Placeholder body of the story-flag check, which the progression's issue
// builds: until then no flag is set and nothing is said. It holds no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_checkflag(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_checkflag");
    return kit::Return(result, 0);
}
