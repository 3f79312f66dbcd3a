// The marker o_turnleft only occupies space that movers look ahead into:
// a moving block in front of it turns counter-clockwise; hazards ignore it.
#include "game/levels/Levels_Common.h"

void tsl_Object_o_turnleft_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_turnleft_PreCreate_0");
    Direct_EventInherited(self, other);
}
