// A camera focus zone: its mask is the zone, its origin the point the
// camera frames while the hero is inside (the hero's camera looks for it).
// It is never drawn; it keeps the floating decoration's drift, switched off,
// and carries that drift over to background slots 4, 6 and 7.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Var y_("y");
const kit::Var floatiness("floatiness");
const kit::Var spdadd("spdadd");
const kit::Var gofaster("gofaster");
const kit::Var spd("spd");

using kit::Real;

// The legacy background property of a slot's vertical position.
constexpr double kBackgroundY = 4;

}  // namespace

void tsl_Object_o_camfocus_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_camfocus_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    floatiness.Set(self, 0);
    spdadd.Set(self, 0);
}

void tsl_Object_o_camfocus_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_camfocus_Draw_0");
    const double f = floatiness.Real(self);
    double s = spd.Real(self);
    if (kit::Truth(gofaster.Real(self)))
        s += spdadd.Real(self);
    else
        s -= spdadd.Real(self);
    if (kit::Greater(s, f)) {
        s = f;
        gofaster.Set(self, 0);
    }
    if (kit::Less(s, -f)) {
        s = -f;
        gofaster.Set(self, 1);
    }
    spd.Set(self, s);
    y_.Set(self, y_.Real(self) + s);
    for (double slot : {4.0, 6.0, 7.0}) {
        const double at = kit::ScriptReal(tsl_Script___background_get, self, other, {Real(kBackgroundY), Real(slot)});
        kit::CallScript(tsl_Script___background_set, self, other, {Real(kBackgroundY), Real(slot), Real(at + s)});
    }
}
