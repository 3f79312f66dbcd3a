// The marker o_turnaround only occupies space that movers look ahead into:
// moving blocks and moving hazards reverse in front of it.
#include "game/levels/Levels_Common.h"

void tsl_Object_o_turnaround_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_turnaround_PreCreate_0");
    Direct_EventInherited(self, other);
}
