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

// The save slots and the soundtrack changes, which the saves issue builds:
// until then loading and resetting change nothing, a slot's label is the empty
// text and the music is not switched.
RValue& tsl_Script_scr_loadgame(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_loadgame");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_newsave(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_newsave");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_getsavename(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_getsavename");
    return kit::Return(result, kit::Value::Take(kit::Str("")));
}

RValue& tsl_Script_scr_changesoundtrackset(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_changesoundtrackset");
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_scalechange(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_scalechange");
    return kit::Return(result, 0);
}
