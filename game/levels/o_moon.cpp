// A still picture far behind the scene.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_moon_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_moon_Create_0");
    scenery::Inherited(self, other);
    scenery::kImageSpeed.Set(self, 0);
}
