// The key table: its default bindings and its compaction.
#include "game/player/Player_KeyMap.h"

#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>

namespace {

const kit::Var key("key");

}  // namespace

namespace keymap {

const std::initializer_list<int>& Defaults(int action)
{
    static const std::initializer_list<int> rows[kActions] = {
        {37, 65, -1, -13},                  // left
        {39, 68, -2, -15},                  // right
        {38, 87, -3, -16},                  // up
        {40, 83, -4, -14},                  // down
        {32, 90, 38, 87, -5, -7},           // jump
        {40, 83, 88, -4, -6, -8, -14},      // crouch
        {82, -11},                          // restart
        {32, 13, 90, -5, -7},               // confirm
        {88, 8, -6, -8},                    // cancel
        {27, 80, -12},                      // pause
    };
    static const std::initializer_list<int> none = {};
    return action >= 0 && action < kActions ? rows[action] : none;
}

bool ValidBinding(double code)
{
    // The range first: a huge number converted to int would not be one.
    return code >= -36 && code <= 255 && code == std::floor(code) && code != 0;
}

}  // namespace keymap

RValue& tsl_Script_scr_defaultmap(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_defaultmap");
    kit::Return(result, 0);
    kit::Put(key.Global(), 0);
    for (int action = 0; action < keymap::kActions; ++action) {
        int col = 0;
        for (int code : keymap::Defaults(action))
            kit::Put(kit::At(key.Global(), action, col++), code);
    }
    return result;
}

RValue& tsl_Script_scr_savemap(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_savemap");
    kit::Return(result, 0);
    // The table may be the global itself: keep a reference before clearing it.
    kit::Value table = kit::Value::Copy(kit::Arg(argc, args, 0));
    kit::Put(key.Global(), 0);
    kit::Value copy;
    RValue_Free(copy.Ptr());
    *copy.Ptr() = RValue_Undefined();
    const int rows = kit::Height(table.Ptr());
    for (int i = 0; i < rows; ++i) {
        int k = 0;
        const int length = kit::Length(table.Ptr(), i);
        for (int j = 0; j < length; ++j) {
            const double code = kit::RealAt(table.Ptr(), i, j);
            if (code != 0) kit::Put(kit::At(copy.Ptr(), i, k++), code);
        }
    }
    return kit::Return(result, std::move(copy));
}
