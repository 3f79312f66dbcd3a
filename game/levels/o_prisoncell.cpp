// The prison cell is gone in the last chapter.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_prisoncell_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_prisoncell_Create_0");
    scenery::Inherited(self, other);
    if (kit::Equal(kit::ScriptReal(tsl_Script_scr_chapternr, self, other, {}), 6)) levels::Destroy(self, other);
}
