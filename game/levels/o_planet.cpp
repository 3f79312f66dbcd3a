// A planet circling the sun at one degree per step, leaving after-images.
#include "game/levels/Orbit.h"

namespace {
const kit::Builtin dcos("dcos");
const kit::Builtin dsin("dsin");
}  // namespace

void tsl_Object_o_planet_Create_0(CInstance* self, CInstance* other)
{
    // Direction, distance and sun position aren't set in this event's own lines: OrbitSetUp
    // prepares the orbit that the step then advances.
    kit::TraceGuard trace("tsl_Object_o_planet_Create_0");
    scenery::OrbitSetUp(self, other, 1);
}

void tsl_Object_o_planet_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_planet_Step_0");
    using namespace scenery;
    // A pause returns before the angle advances, so the planet stands still and adds no
    // after-images.
    if (levels::Paused()) return;
    const double dir = kDirection.Real(self) + kSpd.Real(self);
    kDirection.Set(self, dir);
    const double r = Radius(self, other);
    const double sx = SunX(), sy = SunY();
    // The sine is subtracted because y grows downwards on screen, so a growing angle runs
    // counter-clockwise. With r 100, an angle of 90 puts the planet at the sun's x and 100 px
    // above it.
    kX.Set(self, sx + dcos.Real(self, other, {kit::Real(dir)}) * r);
    kY.Set(self, sy - dsin.Real(self, other, {kit::Real(dir)}) * r);
    // Called after x and y are stored, so the after-image gets the new position.
    kit::CallScript(tsl_Script_scr_createtrail, self, other,
                    {kit::Real(kX.Real(self)), kit::Real(kY.Real(self)), kit::Real(kSpriteIndex.Real(self)),
                     kit::Real(0), kit::Real(1)});
}

void tsl_Object_o_planet_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_planet_Draw_0");
    scenery::TintedDrawRoundedY(self, other, 0.5);
}
