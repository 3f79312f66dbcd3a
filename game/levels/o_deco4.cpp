// The animated floating decoration.
#include "game/levels/Scenery_Common.h"

// Inherited set-up runs first, so the 0.25 animation speed set afterwards stands.
void tsl_Object_o_deco4_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_deco4_Create_0");
    scenery::Inherited(self, other);
    scenery::kImageSpeed.Set(self, 0.25);
}
