// Placeholder bodies of the progression's totals, which the
// overworld's issue builds: until then nothing counts as completed (eleven
// zeros for mode -1, 0 otherwise). It holds no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_totalbeaten(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_totalbeaten");
    if (!kit::Equal(kit::ArgReal(argc, args, 0), -1)) return kit::Return(result, 0);
    kit::Value totals;
    *totals.Ptr() = RValue_Undefined();
    for (int i = 10; i >= 0; --i)
        kit::Put(kit::At(totals.Ptr(), i), 0);
    return kit::Return(result, std::move(totals));
}

// Placeholders of a ship's totals and the story chapter:
// nothing finished, chapter 1.
RValue& tsl_Script_scr_shiptotaltime(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_shiptotaltime");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_chapternr(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_chapternr");
    return kit::Return(result, 1);
}
