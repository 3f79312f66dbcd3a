// Cogs turn one degree per step, one way or the other, pause or not; the
// angle is never wrapped.
#pragma once

#include "game/levels/Scenery_Common.h"

namespace scenery {
inline void Turn(CInstance* self, double by) { kImageAngle.Set(self, kImageAngle.Real(self) + by); }
}  // namespace scenery
