// The clock and score texts that the HUD, the difficulty selection, the
// completion statistics, the save-slot names and the credits show.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>
#include <string>

namespace {

const kit::Builtin string_format("string_format");
const kit::Builtin string_("string");

const kit::Var varhourzero("varhourzero");

using kit::Real;

std::string Text(const kit::Value& v) { return std::string(v.Text()); }

}  // namespace

RValue& tsl_Script_scr_numbertotimer(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_numbertotimer");
    double s = kit::ArgReal(argc, args, 0), m = 0, h = 0;
    // Whole minutes and hours are taken off by division, not one at a time:
    // a huge duration must not keep the step busy (the result is the same).
    if (!kit::Less(s, 60)) {
        double whole = std::floor(s / 60);
        s -= whole * 60;
        if (kit::Less(s, 0)) {
            s += 60;
            whole -= 1;
        }
        while (!kit::Less(s, 60)) {
            s -= 60;
            whole += 1;
        }
        m = whole;
    }
    if (!kit::Less(m, 60)) {
        h = std::floor(m / 60);
        m -= h * 60;
    }
    trace.Line(4);
    // The seconds' zero follows the seconds as printed (rounded to hundredths),
    // so 9.999 reads 0:10.00 and not 0:010.00.
    const char* secondzero = kit::Less(std::round(s * 100) / 100, 10) ? "0" : "";
    const char* hourzero = !kit::Less(h, 1) && kit::Less(m, 10) ? "0" : "";
    varhourzero.Set(self, kit::Value::Take(kit::Str(hourzero)));
    // Strictly below 0: a remainder a hair under 0 must not print as -0.00.
    if (s < 0) s = 0;
    trace.Line(7);
    const std::string seconds = Text(kit::Call(string_format, self, other, {Real(s), Real(-1), Real(2)}));
    const std::string minutes = Text(kit::Call(string_, self, other, {Real(m)}));
    std::string out;
    if (!kit::Equal(h, 0))
        out = Text(kit::Call(string_, self, other, {Real(h)})) + ":" + hourzero + minutes + ":" + secondzero + seconds;
    else
        out = minutes + ":" + secondzero + seconds;
    return kit::Return(result, kit::Value::Take(kit::Str(out)));
}

RValue& tsl_Script_str_score(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_str_score");
    const double value = kit::ArgReal(argc, args, 0);
    if (kit::Equal(value, -1)) return kit::Return(result, kit::Value::Take(kit::Str("-")));
    const double decimals = argc > 1 ? kit::ArgReal(argc, args, 1) : 2;
    return kit::Return(result, kit::Call(string_format, self, other, {Real(value), Real(-1), Real(decimals)}));
}
