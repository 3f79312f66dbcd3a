// A moving block of size 21 that first travels down.
#include "game/levels/Platmove.h"

void tsl_Object_o_platmove21d_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platmove21d_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    levels::SetPlatmove(self, 0, 1, spr::spr_platmove21h, spr::spr_platmove21v);
}
