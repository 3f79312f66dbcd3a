// Moving blocks: activatable blocks that travel a pixel a step, turn at the
// turn markers just before they would touch one, and carry a hero that
// stands on them, hangs under them or clings to their sides.
#include "game/levels/Levels_Common.h"

#include "game/levels/Platmove.h"

namespace {

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var object_index("object_index");
const kit::Var sprite_index("sprite_index");
const kit::Var hdir("hdir");
const kit::Var vdir("vdir");
const kit::Var hspr("hspr");
const kit::Var vspr("vspr");
const kit::Var xflip("xflip");
const kit::Var yflip("yflip");
const kit::Var walldist("walldist");
const kit::Var stepssincestart("stepssincestart");

}  // namespace

namespace levels {

void SetPlatmove(CInstance* self, double h, double v, int hsprite, int vsprite)
{
    hdir.Set(self, h);
    vdir.Set(self, v);
    hspr.Set(self, hsprite);
    vspr.Set(self, vsprite);
}

}  // namespace levels

void tsl_Object_o_platmoveparent_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platmoveparent_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    levels::SetPlatmove(self, 1, 0, spr::spr_platmove, spr::spr_platmove);
}

void tsl_Object_o_platmoveparent_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_platmoveparent_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    if (levels::Paused()) return;
    const double reach = levels::NumberOf(walldist, obj::o_hero, 0);
    if (!kit::Less(levels::NumberOf(stepssincestart, obj::o_hero, 0), 1)) {
        double h = hdir.Real(self), v = vdir.Real(self);
        const double x = x_.Real(self), y = y_.Real(self);
        if (levels::Meets(self, other, x + h, y + v, obj::o_turnaround)) h = -h, v = -v;
        if (levels::Meets(self, other, x + h, y + v, obj::o_turnright)) {
            const double t = h;
            h = -v;
            v = t;
        }
        if (levels::Meets(self, other, x + h, y + v, obj::o_turnleft)) {
            const double t = h;
            h = v;
            v = -t;
        }
        hdir.Set(self, h);
        vdir.Set(self, v);
        // A rider moves with the block, before it, and without any test of
        // its own: the block's move is what keeps it in contact.
        if (levels::Meets(self, other, x, y - 0.6, obj::o_hero) || levels::Meets(self, other, x, y + 0.6, obj::o_hero) ||
            levels::Meets(self, other, x - reach, y, obj::o_hero) || levels::Meets(self, other, x + reach, y, obj::o_hero)) {
            x_.SetOn(obj::o_hero, x_.Of(obj::o_hero).Real() + h);
            y_.SetOn(obj::o_hero, y_.Of(obj::o_hero).Real() + v);
        }
        x_.Set(self, x + h);
        y_.Set(self, y + v);
    }
    // The final boss moves as a block does but keeps its own look.
    if (kit::Equal(object_index.Real(self), obj::o_finalboss)) return;
    const double h = hdir.Real(self), v = vdir.Real(self);
    if (kit::Equal(h, 0)) sprite_index.Set(self, vspr.Real(self));
    xflip.Set(self, kit::Less(h, 0) ? 1 : 0);
    if (kit::Equal(v, 0)) sprite_index.Set(self, hspr.Real(self));
    yflip.Set(self, kit::Less(v, 0) ? 1 : 0);
}
