// Placeholder body of the play statistics, which the progression's issue
// builds: until then nothing is counted. It holds no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_statup(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_statup");
    return kit::Return(result, 0);
}
