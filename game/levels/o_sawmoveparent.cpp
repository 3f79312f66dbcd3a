// Moving hazards: once the attempt is under way they travel in a straight
// line and turn back one step before a block, a faded block's copy or a
// turnaround marker. Their deadliness is the saw's, inherited.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var image_speed("image_speed");
const kit::Var image_index("image_index");
const kit::Var hdir("hdir");
const kit::Var vdir("vdir");
const kit::Var unstopable("unstopable");
const kit::Var stepssincestart("stepssincestart");

}  // namespace

void tsl_Object_o_sawmoveparent_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_sawmoveparent_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    hdir.Set(self, 0);
    vdir.Set(self, 0.75);
    image_speed.Set(self, 0);
    unstopable.Set(self, 0);
}

void tsl_Object_o_sawmoveparent_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_sawmoveparent_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    if (levels::Paused()) return;
    if (kit::Less(levels::NumberOf(stepssincestart, obj::o_hero, 0), 1)) return;
    const double h = hdir.Real(self), v = vdir.Real(self);
    const double x = x_.Real(self) + h, y = y_.Real(self) + v;
    x_.Set(self, x);
    y_.Set(self, y);
    const bool block = levels::Meets(self, other, x + h, y + v, obj::o_platform) ||
                       levels::Meets(self, other, x + h, y + v, obj::o_faded);
    if ((block && !kit::Truth(unstopable.Real(self))) || levels::Meets(self, other, x + h, y + v, obj::o_turnaround)) {
        hdir.Set(self, -h);
        vdir.Set(self, -v);
        image_index.Set(self, image_index.Real(self) + 1);
    }
}
