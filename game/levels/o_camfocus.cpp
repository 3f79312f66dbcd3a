// A camera focus zone: its mask is the zone, its origin the point the
// camera frames while the hero is inside (the hero's camera looks for it).
// It is never drawn; it keeps the floating decoration's drift, switched off,
// and carries that drift over to background slots 4, 6 and 7.
#include "game/levels/Levels_Common.h"
#include "game/levels/Scenery_Common.h"

namespace {

using scenery::kFloatiness;
using scenery::kSpdAdd;

using kit::Real;

// The legacy background property of a slot's vertical position.
constexpr double kBackgroundY = 4;

}  // namespace

void tsl_Object_o_camfocus_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_camfocus_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    kFloatiness.Set(self, 0);
    kSpdAdd.Set(self, 0);
}

void tsl_Object_o_camfocus_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_camfocus_Draw_0");
    const double s = scenery::DriftStep(self);
    // With the drift switched off the slots would move by nothing. A room
    // lays out its view with many zones, and each slot is looked up by its
    // layer's name, so a zone that stands still leaves them alone.
    if (!(s < 0) && !(s > 0)) return;
    for (double slot : {4.0, 6.0, 7.0}) {
        const double at = kit::ScriptReal(tsl_Script___background_get, self, other, {Real(kBackgroundY), Real(slot)});
        kit::CallScript(tsl_Script___background_set, self, other, {Real(kBackgroundY), Real(slot), Real(at + s)});
    }
}
