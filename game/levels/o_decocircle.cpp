// A slow body circling the sun at a tenth of a degree per step. Each step puts
// it on the sun's centre and sets its speed to the radius; the engine's motion
// then carries it back onto the orbit at the advanced angle.
#include "game/levels/Orbit.h"

namespace {
const kit::Var speed("speed");
}  // namespace

void tsl_Object_o_decocircle_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decocircle_Create_0");
    scenery::OrbitSetUp(self, other, 0.1);
    scenery::kImageIndex.Set(self, scenery::kIrandom.Real(self, other, {kit::Real(2)}));
}

void tsl_Object_o_decocircle_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decocircle_Step_0");
    using namespace scenery;
    // The engine's motion would go on carrying the circle off its orbit
    // during a pause: it holds still instead, as the planet does.
    if (levels::Paused()) {
        speed.Set(self, 0);
        return;
    }
    kDirection.Set(self, kDirection.Real(self) + kSpd.Real(self));
    const double r = Radius(self, other);
    kX.Set(self, SunX());
    kY.Set(self, SunY());
    speed.Set(self, r);
}

void tsl_Object_o_decocircle_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_decocircle_Draw_0");
    using namespace scenery;
    TintedDraw(self, other, kImageIndex.Real(self), Round(self, other, kX.Real(self)),
               Round(self, other, kY.Real(self)), 0.5);
}
