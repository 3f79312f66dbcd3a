// Alarm lights start at a random frame, about half of them mirrored.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_alarm_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_alarm_Create_0");
    using namespace scenery;
    Inherited(self, other);
    kImageSpeed.Set(self, 1);
    if (kit::Equal(kIrandom.Real(self, other, {kit::Real(1)}), 0)) kImageXscale.Set(self, -1);
    kImageIndex.Set(self, kIrandom.Real(self, other, {kit::Real(kImageNumber.Real(self))}));
}
