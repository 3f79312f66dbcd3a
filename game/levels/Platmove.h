// What the moving blocks' sized children share with their parent.
#pragma once

#include "game/levels/Levels_Common.h"

namespace levels {

// A moving block's start direction and its two looks.
void SetPlatmove(CInstance* self, double hdir, double vdir, int hspr, int vspr);

}  // namespace levels
