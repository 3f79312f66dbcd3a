// Spikes that move sideways, starting to the left, by the moving hazards' rule.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Var image_speed("image_speed");
const kit::Var hdir("hdir");
const kit::Var vdir("vdir");

}  // namespace

void tsl_Object_o_spikelr_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_spikelr_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    hdir.Set(self, -0.75);
    vdir.Set(self, 0);
    image_speed.Set(self, 0);
}
