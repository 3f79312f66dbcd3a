// The window's scale: the view at one or two times its size, centred on the
// display, or full screen, as the "Screen scale" setting chooses.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

const kit::Builtin window_set_fullscreen("window_set_fullscreen");
const kit::Builtin window_set_size("window_set_size");
const kit::Builtin window_set_position("window_set_position");
const kit::Builtin display_get_width("display_get_width");
const kit::Builtin display_get_height("display_get_height");

const kit::Var setting("setting");

using kit::Real;

constexpr double kWindowed1 = 3;   // "x1 (640x360)"
constexpr double kFullscreen = 5;  // the full-screen option

}  // namespace

RValue& tsl_Script_scr_scalechange(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_scalechange");
    kit::Return(result, 0);
    double c = kit::RealAt(setting.Global(), 3, 2) + kit::ArgReal(argc, args, 0);
    if (kit::Equal(c, kFullscreen)) {
        window_set_fullscreen.Do(self, other, {Real(1)});
        return result;
    }
    // A column outside the row's options (a hand-edited settings file) is
    // taken as the nearest windowed one, so the window never gets a size of
    // nothing or many times the display.
    if (c < kWindowed1 || c > kFullscreen) c = c < kWindowed1 ? kWindowed1 : kFullscreen - 1;
    window_set_fullscreen.Do(self, other, {Real(0)});
    const double factor = c - 2;
    const double w = kit::ScriptReal(tsl_Script___view_get, self, other, {Real(2), Real(0)}) * factor;
    const double h = kit::ScriptReal(tsl_Script___view_get, self, other, {Real(3), Real(0)}) * factor;
    window_set_size.Do(self, other, {Real(w), Real(h)});
    window_set_position.Do(self, other,
                           {Real(display_get_width.Real(self, other, {}) / 2 - w / 2),
                            Real(display_get_height.Real(self, other, {}) / 2 - h / 2)});
    return result;
}
