// A turning cog (counter-clockwise).
#include "game/levels/Cogs.h"

// Small cogs start at a random sixth turn past the placed angle.
void tsl_Object_o_smallcog_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_smallcog_Create_0");
    scenery::Inherited(self, other);
    const double n = scenery::kIrandomRange.Real(self, other, {kit::Real(0), kit::Real(5)});
    scenery::Turn(self, 60 * n);
}

void tsl_Object_o_smallcog_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_smallcog_Step_0");
    scenery::Turn(self, 1);
}
