// The input layer: an action is asked as held, pressed or released, from the
// live keyboard and gamepad or from a hero's recorded rows.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

const kit::Builtin keyboard_check("keyboard_check");
const kit::Builtin keyboard_check_pressed("keyboard_check_pressed");
const kit::Builtin keyboard_check_released("keyboard_check_released");
const kit::Builtin io_clear("io_clear");
const kit::Builtin gamepad_button_check("gamepad_button_check");

const kit::Var key("key");
const kit::Var jhis("jhis");
const kit::Var joy("joy");
const kit::Var pid("pid");
const kit::Var gbi("gbi");
const kit::Var btc("btc");
const kit::Var treplay("treplay");
const kit::Var stepssincestart("stepssincestart");

using kit::Real;

bool Key(const kit::Builtin& b, CInstance* self, CInstance* other, int code)
{
    return kit::Truth(b.Real(self, other, {Real(code)}));
}

// The replay column of an action, -1 for the actions a replay does not hold.
int ReplayColumn(int action)
{
    switch (action) {
    case 0: return 0;
    case 1: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return -1;
    }
}

double FromReplay(CInstance* self, int action, int kind)
{
    kit::Value rows = treplay.Get(self);
    const double clock = stepssincestart.Real(self);
    if (double(kit::Height(rows.Ptr())) <= clock || clock < 0) return 0;
    const int column = ReplayColumn(action);
    if (column < 0) return 0;
    const int row = int(clock);
    const double now = kit::RealAt(rows.Ptr(), row, column);
    if (kind == 0) return now;
    if (kind == 1) {
        // Row 0 has no row before it: a key held there counts as pressed, as
        // it would after a row of nothing held.
        const double before = row > 0 ? kit::RealAt(rows.Ptr(), row - 1, column) : 0;
        return kit::Equal(now, 1) && kit::Equal(before, 0) ? 1 : 0;
    }
    return 0;
}

}  // namespace

RValue& tsl_Script_scr_keycheck(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_keycheck");
    const int action = int(kit::ArgReal(argc, args, 0));
    const int kind = int(kit::ArgReal(argc, args, 1));
    const double source = kit::ArgReal(argc, args, 2);
    if (kit::Equal(source, 2)) return kit::Return(result, FromReplay(self, action, kind));
    if (!kit::Equal(source, 0)) return kit::Return(result, 0);
    const RValue* table = key.Global();
    const int count = kit::Length(table, action);
    const bool pad = kit::Truth(RValue_ToReal(joy.Global()));
    const RValue* history = jhis.Global();
    double answer = 0;
    for (int c = 0; c < count; ++c) {
        const int k = int(kit::RealAt(table, action, c));
        const int b = -k - 1;
        if (kind == 0) {
            if (k < 0) {
                if (pad && kit::Equal(kit::RealAt(history, b, 0), 1)) return kit::Return(result, 1);
            } else if (Key(keyboard_check, self, other, k)) {
                return kit::Return(result, 1);
            }
        } else if (kind == 1) {
            if (k >= 0) {
                const bool pressed = Key(keyboard_check_pressed, self, other, k);
                if (pressed) answer = 1;
                if (Key(keyboard_check, self, other, k) && !pressed) return kit::Return(result, 0);
            } else if (pad) {
                if (kit::Truth(kit::RealAt(history, b, 0))) {
                    if (kit::Truth(kit::RealAt(history, b, 1))) return kit::Return(result, 0);
                    answer = 1;
                }
            }
        } else if (kind == 2) {
            if (k >= 0) {
                if (Key(keyboard_check_released, self, other, k)) answer = 1;
                if (Key(keyboard_check, self, other, k)) return kit::Return(result, 0);
            } else if (pad) {
                const bool now = kit::Truth(kit::RealAt(history, b, 0));
                if (!now && kit::Truth(kit::RealAt(history, b, 1))) answer = 1;
                if (now) return kit::Return(result, 0);
            }
        }
    }
    return kit::Return(result, answer);
}

RValue& tsl_Script_scr_inputclear(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_inputclear");
    kit::Return(result, 0);
    io_clear.Do(self, other, {});
    for (int row = 0; row < 36; ++row) {
        kit::Put(kit::At(jhis.Global(), row, 0), -1);
        kit::Put(kit::At(jhis.Global(), row, 1), -1);
    }
    return result;
}

// One game button's history row from a gamepad button: down now when input
// from the pad is on and the button is down; a row in its release phase (-1)
// only goes back to 0 once the button is up.
RValue& tsl_Script_scr_gamepad_button(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_gamepad_button");
    kit::Return(result, 0);
    const double pad = kit::ArgReal(argc, args, 0), row = kit::ArgReal(argc, args, 1),
                 button = kit::ArgReal(argc, args, 2);
    pid.Set(self, pad);
    gbi.Set(self, row);
    btc.Set(self, button);
    trace.Line(2);
    const int r = int(row);
    if (r < 0) return result;
    const bool on = kit::Truth(RValue_ToReal(joy.Global()));
    const bool down = on && kit::Truth(gamepad_button_check.Real(self, other, {Real(pad), Real(button)}));
    if (!kit::Equal(kit::RealAt(jhis.Global(), r, 1), -1))
        kit::Put(kit::At(jhis.Global(), r, 0), down ? 1 : 0);
    else if (on && !down)
        kit::Put(kit::At(jhis.Global(), r, 0), 0);
    return result;
}
