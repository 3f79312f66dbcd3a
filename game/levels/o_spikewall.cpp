// The spike wall: a column of spikes that presses on from the left through
// blocks, kept 200 px behind the hero at the start and while a wipe runs,
// and stopped for good once every block is on.
#include "game/levels/Levels_Common.h"

namespace {

const kit::Builtin draw_sprite("draw_sprite");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var image_yscale("image_yscale");
const kit::Var hdir("hdir");
const kit::Var vdir("vdir");
const kit::Var unstopable("unstopable");
const kit::Var i_("i");
const kit::Var platcount("platcount");
const kit::Var activecount("activecount");

using kit::Real;

// Reads the hero's x, so callers first check that a hero exists. A hero at x 500 puts the wall at
// 300.
void BehindHero(CInstance* self)
{
    x_.Set(self, x_.Of(obj::o_hero).Real() - 200);
}

}  // namespace

void tsl_Object_o_spikewall_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_spikewall_Create_0");
    // The inherited event runs first, so that the values below replace any it sets for the same
    // fields.
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    hdir.Set(self, 1);
    vdir.Set(self, 0);
    image_speed.Set(self, 0);
    // The moving hazards' step then ignores blocks and faded copies, though a turnaround marker
    // would still reverse the wall.
    unstopable.Set(self, 1);
    image_yscale.Set(self, 50);
}

// Other_4 is the room start event, which places the wall relative to the hero on entering the
// room.
void tsl_Object_o_spikewall_Other_4(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_spikewall_Other_4");
    if (levels::Exists(self, other, obj::o_hero)) BehindHero(self);
}

void tsl_Object_o_spikewall_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_spikewall_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    if (!levels::Exists(self, other, obj::o_hero)) return;
    // Comes after the inherited move, so during a wipe the position behind the hero overrides any
    // travel. This also applies once the wall has stopped.
    if (levels::Exists(self, other, obj::o_transition)) BehindHero(self);
    // With vdir already 0, this ends all movement. Nothing in this step sets hdir back to 1.
    if (kit::Equal(platcount.Of(obj::o_hero).Real(), activecount.Of(obj::o_hero).Real())) hdir.Set(self, 0);
}

void tsl_Object_o_spikewall_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_spikewall_Draw_0");
    i_.Set(self, 0);
    // draw_sprite ignores the instance's scale, so the column is built from unscaled copies 10 px
    // apart. A scale of 50 gives offsets from 0 to 490.
    while (kit::Less(i_.Real(self), image_yscale.Real(self))) {
        draw_sprite.Do(self, other,
                       {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(x_.Real(self)),
                        Real(y_.Real(self) + i_.Real(self) * 10)});
        i_.Set(self, i_.Real(self) + 1);
    }
}
