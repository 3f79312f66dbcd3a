// A moving block of size 22 that first travels right.
#include "game/levels/Platmove.h"

void tsl_Object_o_platmove22r_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platmove22r_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    levels::SetPlatmove(self, 1, 0, spr::spr_platmove22h, spr::spr_platmove22v);
}
