// A moving block of size 22 that first travels down.
#include "game/levels/Platmove.h"

void tsl_Object_o_platmove22d_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platmove22d_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    levels::SetPlatmove(self, 0, 1, spr::spr_platmove22h, spr::spr_platmove22v);
}
