// The centre of an orbit scene: always its first frame, half transparent.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_sun_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_sun_Draw_0");
    using namespace scenery;
    TintedDraw(self, other, 0, kX.Real(self), Round(self, other, kY.Real(self)), 0.5);
    kImageSpeed.Set(self, 0);
}
