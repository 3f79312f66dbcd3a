// Placeholder bodies of the controller's sound and save scripts, which later
// issues build: until then they play and save nothing. They hold no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

RValue& tsl_Script_scr_sound(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_sound");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_audiobalance(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_audiobalance");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_savegame(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_savegame");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_changesoundtrackset(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_changesoundtrackset");
    return kit::Return(result, 0);
}

// Until the controller's issue builds it, a name is shown as it is spelled.
RValue& tsl_Script_scr_autosplit(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_autosplit");
    return kit::Return(result, kit::Value::Copy(kit::Arg(argc, args, 0)));
}
