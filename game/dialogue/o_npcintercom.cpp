// The intercom o_npcintercom: a character that speaks like every other but
// never turns toward the hero.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

const kit::Var locklook("locklook");

}  // namespace

void tsl_Object_o_npcintercom_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_npcintercom_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_npcintercom_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_npcintercom_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    locklook.Set(self, 1);
}
