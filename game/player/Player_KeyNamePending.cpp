// Placeholder body of the input layer's key names, which the hero's issue
// builds: until then no action names a key (the number 0). It holds no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_assignedkey(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_assignedkey");
    return kit::Return(result, 0);
}
