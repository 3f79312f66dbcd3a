// What the scenery objects share: the room's background colour as their tint
// and the tinted sprite draw most of them use.
#pragma once

#include "game/levels/Levels_Common.h"

namespace scenery {

inline const kit::Builtin kDrawSpriteExt("draw_sprite_ext");
inline const kit::Builtin kRound("round");
inline const kit::Builtin kIrandom("irandom");
inline const kit::Builtin kIrandomRange("irandom_range");
inline const kit::Builtin kRandomRange("random_range");
inline const kit::Builtin kChoose("choose");
inline const kit::Var kX("x");
inline const kit::Var kY("y");
inline const kit::Var kSpriteIndex("sprite_index");
inline const kit::Var kImageIndex("image_index");
inline const kit::Var kImageSpeed("image_speed");
inline const kit::Var kImageAngle("image_angle");
inline const kit::Var kImageAlpha("image_alpha");
inline const kit::Var kImageXscale("image_xscale");
inline const kit::Var kImageYscale("image_yscale");
inline const kit::Var kImageNumber("image_number");
inline const kit::Var kObjectIndex("object_index");

// Fetched anew on every draw: a room may change its colour while it runs.
inline const kit::Var kFloatiness("floatiness");
inline const kit::Var kSpdAdd("spdadd");
inline const kit::Var kGoFaster("gofaster");
inline const kit::Var kSpd("spd");

// One step of a floating decoration's drift: a triangle wave of its speed
// between -floatiness and +floatiness, added to its y. The step taken.
inline double DriftStep(CInstance* self)
{
    const double f = kFloatiness.Real(self);
    double s = kSpd.Real(self);
    if (kit::Truth(kGoFaster.Real(self)))
        s += kSpdAdd.Real(self);
    else
        s -= kSpdAdd.Real(self);
    if (kit::Greater(s, f)) {
        s = f;
        kGoFaster.Set(self, 0);
    }
    if (kit::Less(s, -f)) {
        s = -f;
        kGoFaster.Set(self, 1);
    }
    kSpd.Set(self, s);
    kY.Set(self, kY.Real(self) + s);
    return s;
}

inline double BackgroundColour(CInstance* self, CInstance* other)
{
    return kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
}
inline double Round(CInstance* self, CInstance* other, double v)
{
    return kRound.Real(self, other, {kit::Real(v)});
}
// The instance's sprite and a frame at (x, y), unscaled and unrotated, in the
// background colour.
inline void TintedDraw(CInstance* self, CInstance* other, double frame, double x, double y, double alpha)
{
    if (kSpriteIndex.Real(self) < 0) return;  // placed without a sprite: nothing to show
    kDrawSpriteExt.Do(self, other,
                      {kit::Real(kSpriteIndex.Real(self)), kit::Real(frame), kit::Real(x), kit::Real(y), kit::Real(1),
                       kit::Real(1), kit::Real(0), kit::Real(BackgroundColour(self, other)), kit::Real(alpha)});
}
// The common case: the current frame, y on a whole pixel.
inline void TintedDrawRoundedY(CInstance* self, CInstance* other, double alpha)
{
    TintedDraw(self, other, kImageIndex.Real(self), kX.Real(self), Round(self, other, kY.Real(self)), alpha);
}
inline void Inherited(CInstance* self, CInstance* other)
{
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
}

}  // namespace scenery
