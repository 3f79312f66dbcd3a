// The boss's shield in the last stage: it rides on the boss and breaks once
// every block above the height it was made at has been activated.
#include "game/boss/Boss_Common.h"

namespace {
const kit::Var a("a");
}  // namespace

void tsl_Object_o_finalbossshield_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossshield_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_finalbossshield_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossshield_Create_0");
    boss::kImageSpeed.Set(self, 0);
}

void tsl_Object_o_finalbossshield_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossshield_Step_0");
    using namespace boss;
    // Once the boss is beaten there is nothing to follow: the shield stays
    // where it last was instead of reading the destroyed boss.
    if (levels::Exists(self, other, obj::o_finalboss)) {
        kX.Set(self, kX.Of(obj::o_finalboss).Real());
        kY.Set(self, kY.Of(obj::o_finalboss).Real());
    }
    const double line = kYstart.Real(self);
    int left = 0;
    {
        CInstance* s = self;
        CInstance* o = other;
        for (kit::With w(s, o, obj::o_platform); w.Next();) {
            const double kind = kObjectIndex.Real(s);
            if (kit::Equal(kind, obj::o_overworldplat) || kit::Equal(kind, obj::o_finalboss)) continue;
            if (kit::Less(kY.Real(s), line) && !kit::Truth(R(kActive, s))) ++left;
        }
    }
    if (left != 0) return;
    levels::Destroy(self, other);
    const int dot = levels::Create(self, other, kX.Real(self), kY.Real(self), obj::o_dot);
    a.Set(self, dot);
    kSpriteIndex.SetOn(dot, kSpriteIndex.Get(self));
    kImageIndex.SetOn(dot, kImageIndex.Get(self));
    kImageAngle.SetOn(dot, kImageAngle.Get(self));
    kImageXscale.SetOn(dot, kImageXscale.Real(self) + 1);
    kImageYscale.SetOn(dot, kImageYscale.Real(self) + 1);
    kLookdir.SetOn(dot, 1);
}
