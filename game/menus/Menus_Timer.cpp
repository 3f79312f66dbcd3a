// The HUD's timer text: seconds as minutes:seconds with two decimals, hours
// in front when there are any (75.5 gives 1:15.50).
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const kit::Var varhourzero("varhourzero");

}  // namespace

RValue& tsl_Script_scr_numbertotimer(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_numbertotimer");
    double seconds = kit::ArgReal(argc, args, 0);
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Minutes and hours are taken out by division: the same parts as taking
    // away 60 at a time, without a loop that a huge time would never end.
    double minutes = std::floor(seconds / 60);
    seconds -= minutes * 60;
    if (seconds < 0) seconds = 0;
    const double hours = std::floor(minutes / 60);
    minutes -= hours * 60;
    char secs[64];
    std::snprintf(secs, sizeof secs, "%s%.2f", seconds < 10 ? "0" : "", seconds);
    const std::string hourzero = hours >= 1 && minutes < 10 ? "0" : "";
    varhourzero.Set(self, kit::Value::Take(kit::Str(hourzero)));
    char text[160];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%.0f:%s%.0f:%s", hours, hourzero.c_str(), minutes, secs);
    else
        std::snprintf(text, sizeof text, "%.0f:%s", minutes, secs);
    return kit::Return(result, kit::Value::Take(kit::Str(text)));
}
