// Placeholder body of the instant text box, which the dialogue's issue
// builds: until then no box opens (the result is 0, as for the empty text).
// It holds no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_instant_textbox(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_instant_textbox");
    return kit::Return(result, 0);
}
