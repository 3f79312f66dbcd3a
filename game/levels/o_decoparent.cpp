// Floating decorations bob up and down in the background colour. The drift
// advances in the draw event, once per draw: a triangle wave of the speed
// between -floatiness and +floatiness.
#include "game/levels/Scenery_Common.h"

namespace {

const kit::Var floatiness("floatiness");
const kit::Var spdadd("spdadd");
const kit::Var gofaster("gofaster");
const kit::Var spd("spd");

}  // namespace

void tsl_Object_o_decoparent_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decoparent_Create_0");
    floatiness.Set(self, 0.15);
    spdadd.Set(self, 0.008);
    scenery::kImageAlpha.Set(self, 0.9);
    gofaster.Set(self, 1);
    const double f = floatiness.Real(self);
    spd.Set(self, scenery::kRandomRange.Real(self, other, {kit::Real(-f), kit::Real(f)}));
}

void tsl_Object_o_decoparent_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decoparent_Draw_0");
    using namespace scenery;
    const double f = floatiness.Real(self);
    double s = spd.Real(self);
    if (kit::Truth(gofaster.Real(self)))
        s += spdadd.Real(self);
    else
        s -= spdadd.Real(self);
    if (kit::Greater(s, f)) {
        s = f;
        gofaster.Set(self, 0);
    }
    if (kit::Less(s, -f)) {
        s = -f;
        gofaster.Set(self, 1);
    }
    spd.Set(self, s);
    kY.Set(self, kY.Real(self) + s);
    TintedDrawRoundedY(self, other, kImageAlpha.Real(self));
}
