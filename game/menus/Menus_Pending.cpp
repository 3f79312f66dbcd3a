// Placeholder bodies of the menus' drawing helpers, which the menus' issue builds:
// until then a best time prints with two decimals ("-" where there is none) and
// the outlines and panels draw nothing. They hold no state.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cstdio>

RValue& tsl_Script_str_score(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_str_score");
    const double v = kit::ArgReal(argc, args, 0);
    if (kit::Equal(v, -1)) return kit::Return(result, kit::Value::Take(kit::Str("-")));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return kit::Return(result, kit::Value::Take(kit::Str(text)));
}

RValue& tsl_Script_scr_drawtxtoutline(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_drawtxtoutline");
    return kit::Return(result, 0);
}

RValue& tsl_Script_draw_pgramn(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_draw_pgramn");
    return kit::Return(result, 0);
}
