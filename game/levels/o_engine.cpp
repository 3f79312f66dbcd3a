// The engine prop: its parent's create only.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_engine_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_engine_Create_0");
    scenery::Inherited(self, other);
}
