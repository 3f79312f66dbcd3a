// The checkpoint: touching it moves the hero's respawn point to it. Only
// Radius and Contact have checkpoints.
#include "game/levels/Levels_Common.h"

namespace {

// Create clears the active flag, and Step acts once, when the hero first reaches the instance: it
// stores a respawn position on the hero, swaps the sprite, plays a sound and raises a notice. From
// then on the nonzero flag stops Step from repeating this. The animation-end event freezes the
// swapped sprite on its last frame.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var active("active");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var checkx("checkx");
const kit::Var checky("checky");
const kit::Var image_number("image_number");
const kit::Var difficulty("difficulty");
const kit::Var txt("txt");
const kit::Var mode("mode");
const kit::Var outline("outline");
const kit::Var l_checkpoint("l_checkpoint");

using kit::Real;

}  // namespace

void tsl_Object_o_checkpoint_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_checkpoint_Create_0");
    active.Set(self, 0);
    // From difficulty 2 upwards the instance removes itself as soon as it is created.
    if (!kit::Less(RValue_ToReal(difficulty.Global()), 2)) levels::Destroy(self, other);
}

void tsl_Object_o_checkpoint_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_checkpoint_Step_0");
    if (!levels::Exists(self, other, obj::o_hero)) return;
    const double x = x_.Real(self), y = y_.Real(self);
    bool reached = levels::Meets(self, other, x, y, obj::o_hero);
    // In FinalBoss height alone is enough, whatever the hero's x: with y at 100, a hero y of 95 or
    // 105 counts, while 93 and 107 do not.
    if (!reached && kit::Equal(room.Real(self), rm::FinalBoss)) {
        const double hy = y_.Of(obj::o_hero).Real();
        reached = kit::Greater(hy, y - 7) && kit::Less(hy, y + 7);
    }
    // Contact during a transition leaves the flag at 0, so a later step can still activate it.
    if (!reached || !kit::Equal(active.Real(self), 0) || levels::Exists(self, other, obj::o_transition)) return;
    checkx.SetOn(obj::o_hero, x + 5);
    checky.SetOn(obj::o_hero, y + 5);
    active.Set(self, 1);
    sprite_index.Set(self, spr::spr_checkpoint_on);
    image_index.Set(self, 0);
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_checkpoint), Real(1), Real(0.25)});
    trace.Line(5);
    const int notice = levels::Create(self, other, x + 3, y + 3, obj::o_worldtooltip);
    txt.SetOn(notice, kit::Value::Copy(*l_checkpoint.Global()));
    mode.SetOn(notice, 2);
    outline.SetOn(notice, 1);
}

void tsl_Object_o_checkpoint_Other_7(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_checkpoint_Other_7");
    if (kit::Equal(sprite_index.Real(self), spr::spr_checkpoint_on)) {
        // Frames count from 0, so a sprite of 8 frames stops on 7.
        image_index.Set(self, image_number.Real(self) - 1);
        image_speed.Set(self, 0);
    }
}
