// A turning cog (clockwise).
#include "game/levels/Cogs.h"

void tsl_Object_o_coglarge_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_coglarge_Step_0");
    scenery::Turn(self, -1);
}
