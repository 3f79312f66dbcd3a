// The logo shows its lit frame for one step now and then, with a spark burst
// somewhere on it.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_starfixlogo_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_starfixlogo_Step_0");
    using namespace scenery;
    Inherited(self, other);
    const double frame = kImageIndex.Real(self);
    if (kit::Equal(frame, 1)) {
        kImageIndex.Set(self, 0);
        return;
    }
    if (kit::Equal(frame, 0) && kit::Equal(kIrandom.Real(self, other, {kit::Real(50)}), 1)) {
        kImageIndex.Set(self, 1);
        const double dx = kIrandomRange.Real(self, other, {kit::Real(-40), kit::Real(40)});
        const double dy = kIrandomRange.Real(self, other, {kit::Real(-30), kit::Real(30)});
        levels::Create(self, other, kX.Real(self) + dx, kY.Real(self) + dy, obj::o_emit);
    }
}
