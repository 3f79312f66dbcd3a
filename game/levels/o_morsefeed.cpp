// Drawn slightly see-through in the background colour, as placed but unscaled.
#include "game/levels/Scenery_Common.h"

void tsl_Object_o_morsefeed_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_morsefeed_Draw_0");
    scenery::TintedDrawRoundedY(self, other, 0.9);
}
