// Floating decorations bob up and down in the background colour. The drift
// advances in the draw event, once per draw: a triangle wave of the speed
// between -floatiness and +floatiness.
#include "game/levels/Scenery_Common.h"

using scenery::kFloatiness;
using scenery::kGoFaster;
using scenery::kSpd;
using scenery::kSpdAdd;

void tsl_Object_o_decoparent_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decoparent_Create_0");
    kFloatiness.Set(self, 0.15);
    kSpdAdd.Set(self, 0.008);
    scenery::kImageAlpha.Set(self, 0.9);
    kGoFaster.Set(self, 1);
    const double f = kFloatiness.Real(self);
    kSpd.Set(self, scenery::kRandomRange.Real(self, other, {kit::Real(-f), kit::Real(f)}));
}

void tsl_Object_o_decoparent_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decoparent_Draw_0");
    using namespace scenery;
    DriftStep(self);
    TintedDrawRoundedY(self, other, kImageAlpha.Real(self));
}
