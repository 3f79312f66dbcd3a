// Placeholder body of opening a dialogue box, which the dialogue's issue
// builds: until then no box opens (the result 0 says so). It holds no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_opendialog(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_opendialog");
    return kit::Return(result, 0);
}
