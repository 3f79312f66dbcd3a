// Placeholder bodies of the input layer's scripts, which the hero's issue
// builds: until then no action reads as pressed and clearing the input does
// nothing. They hold no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_keycheck(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_keycheck");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_inputclear(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_inputclear");
    return kit::Return(result, 0);
}

// The name of the key bound to an action: the empty text until the key table's
// names are built.
RValue& tsl_Script_scr_assignedkey(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_assignedkey");
    return kit::Return(result, kit::Value::Take(kit::Str("")));
}
