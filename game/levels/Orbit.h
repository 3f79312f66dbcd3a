// The orbit set-up the planet and the deco circle share: their angle seen from
// the sun (the first o_sun, read through the object; a room without one stops
// the game with the engine's missing-instance error).
#pragma once

#include "game/levels/Scenery_Common.h"

#include "Code/Code_Error.h"
#include "Variable/Variable_Target.h"

namespace scenery {

inline const kit::Builtin kPointDirection("point_direction");
inline const kit::Builtin kPointDistance("point_distance");
inline const kit::Var kDirection("direction");

// A read of the sun's position; with no sun in the room the game stops, as any
// read of an absent object's variable does.
inline double SunCoord(const kit::Var& v)
{
    kit::Value r = v.Of(obj::o_sun);
    if (g_VariableNoInstanceFound)
        Error_Runtime("Unable to find any instance for object index '%d' name '%s'", int(obj::o_sun), "o_sun");
    return r.Real();
}
inline double SunX() { return SunCoord(kX); }
inline double SunY() { return SunCoord(kY); }

inline void OrbitSetUp(CInstance* self, CInstance* other, double speed)
{
    Inherited(self, other);
    const double sx = SunX(), sy = SunY();
    kDirection.Set(self, kPointDirection.Real(self, other, {kit::Real(sx), kit::Real(sy), kit::Real(kX.Real(self)),
                                                            kit::Real(kY.Real(self))}));
    kSpd.Set(self, speed);
    kImageSpeed.Set(self, 0);
}
// The distance from the instance to the sun as they stand now.
inline double Radius(CInstance* self, CInstance* other)
{
    return kPointDistance.Real(self, other,
                               {kit::Real(kX.Real(self)), kit::Real(kY.Real(self)), kit::Real(SunX()), kit::Real(SunY())});
}

}  // namespace scenery
