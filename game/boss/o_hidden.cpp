// A cover over a secret area: only in the last chapter; before it, the area
// is a plain block of the same size. It fades while the hero is inside.
#include "game/boss/Boss_Common.h"

void tsl_Object_o_hidden_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hidden_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_hidden_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hidden_Create_0");
    if (!kit::Equal(kit::ScriptReal(tsl_Script_scr_chapternr, self, other, {}), 6)) levels::Destroy(self, other);
}

void tsl_Object_o_hidden_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hidden_Destroy_0");
    using namespace boss;
    const int block = levels::Create(self, other, kX.Real(self), kY.Real(self), obj::o_overworldplat2);
    kImageXscale.SetOn(block, kImageXscale.Real(self));
    kImageYscale.SetOn(block, kImageYscale.Real(self));
}

void tsl_Object_o_hidden_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hidden_Step_0");
    using namespace boss;
    const double x = kX.Real(self), y = kY.Real(self);
    if (Meets(self, other, x, y, obj::o_hero) && kit::Greater(kImageAlpha.Real(self), 0))
        kImageAlpha.Set(self, kImageAlpha.Real(self) - 0.1);
    if (!Meets(self, other, x, y, obj::o_hero) && kit::Less(kImageAlpha.Real(self), 1))
        kImageAlpha.Set(self, kImageAlpha.Real(self) + 0.1);
}
