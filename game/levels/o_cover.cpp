// Covers hide parts of the picture behind plain background: the sprite is
// drawn in the room's background colour with blending off, so every pixel of
// its quad replaces what lies beneath. Objects that inherit this draw (and are
// not o_cover themselves) keep ordinary blending.
#include "game/levels/Scenery_Common.h"

namespace {

void CoverDraw(CInstance* self, CInstance* other)
{
    using namespace scenery;
    kDrawSpriteExt.Do(self, other,
                      {kit::Real(kSpriteIndex.Real(self)), kit::Real(kImageIndex.Real(self)), kit::Real(kX.Real(self)),
                       kit::Real(kY.Real(self)), kit::Real(kImageXscale.Real(self)),
                       kit::Real(kImageYscale.Real(self)), kit::Real(kImageAngle.Real(self)),
                       kit::Real(BackgroundColour(self, other)), kit::Real(1)});
}
void AlphaBlend(CInstance* self, CInstance* other, bool on)
{
    kit::CallScript(tsl_Script_draw_enable_alphablend, self, other, {kit::Real(on ? 1 : 0)});
}

}  // namespace

void tsl_Object_o_cover_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_cover_Create_0");
    scenery::kImageSpeed.Set(self, 0);
}

void tsl_Object_o_cover_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_cover_Draw_0");
    const bool own = kit::Equal(scenery::kObjectIndex.Real(self), obj::o_cover);
    if (own) AlphaBlend(self, other, false);
    CoverDraw(self, other);
    if (own) AlphaBlend(self, other, true);
}

void tsl_Object_o_darkcover_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_darkcover_Create_0");
    scenery::kImageSpeed.Set(self, 0);
}

// o_darkercover has no events of its own and draws through this one.
void tsl_Object_o_darkcover_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_darkcover_Draw_0");
    AlphaBlend(self, other, false);
    CoverDraw(self, other);
    AlphaBlend(self, other, true);
}
