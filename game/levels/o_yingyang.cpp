// The turning sign: a steady animation.
#include "game/levels/Scenery_Common.h"

// Sets the image speed to 0.5 when the instance is created and passes each step on to the
// inherited event.
void tsl_Object_o_yingyang_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_yingyang_Create_0");
    scenery::kImageSpeed.Set(self, 0.5);
}

void tsl_Object_o_yingyang_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_yingyang_Step_0");
    scenery::Inherited(self, other);
}
