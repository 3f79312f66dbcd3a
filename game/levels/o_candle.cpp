// Candles flicker from a random frame, some of them backwards.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_candle_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_candle_Create_0");
    using namespace scenery;
    Inherited(self, other);
    const double pick = kChoose.Real(self, other, {kit::Real(0), kit::Real(1)});
    kImageSpeed.Set(self, kit::Equal(pick, 0) ? 0.2 : -0.2);
    kImageIndex.Set(self, kIrandom.Real(self, other, {kit::Real(kImageNumber.Real(self))}));
}
