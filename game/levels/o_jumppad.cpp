// The jump pad: launches the hero at -15 on contact and switches on the
// block it stands on.
#include "game/levels/Levels_Common.h"

namespace {

// The pad rests on frame 0 with its animation stopped, and that frame doubles as its ready flag. A
// collision launches the hero, wakes an idle platform just below and starts the animation, whose
// later frames shut out further hits. Animation end puts the pad back on frame 0, and from
// difficulty 2 upwards also removes it.
const kit::Builtin instance_place("instance_place");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
const kit::Var controlable("controlable");
const kit::Var sjable("sjable");
const kit::Var sjanim("sjanim");
const kit::Var lookdir("lookdir");
const kit::Var nullhoronland("nullhoronland");
const kit::Var timefalling("timefalling");
const kit::Var active("active");
const kit::Var activecount("activecount");
const kit::Var dw("dw");
const kit::Var dh("dh");
const kit::Var activatemode("activatemode");
const kit::Var difficulty("difficulty");

const kit::Var nosound("nosound");

using kit::Real;

}  // namespace

void tsl_Object_o_jumppad_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_jumppad_Create_0");
    image_speed.Set(self, 0);
    nosound.Set(self, 0);
}

void tsl_Object_o_jumppad_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_jumppad_Collision_87");
    if (!kit::Equal(image_index.Real(self), 0)) return;
    CInstance* hero = other;
    // Only the jump depends on controlable; the hero's other changes below happen either way.
    if (kit::Equal(controlable.Real(hero), 1))
        kit::CallScript(tsl_Script_scr_jump, hero, self, {Real(0), Real(-15), kit::Str("BOING!")});
    kit::CallScript(tsl_Script_scr_statup, hero, self, {Real(6)});
    sjable.Set(hero, 0);
    const double look = lookdir.Real(hero);
    // The sign of lookdir times 7: facing left gives -7, right 7, and zero stays 0.
    sjanim.Set(hero, (look > 0 ? 1 : look < 0 ? -1 : 0) * 7);
    nullhoronland.Set(hero, 1);
    timefalling.Set(hero, -5);
    trace.Line(3);
    // Tests the pad's own mask 7 pixels lower without moving it; -4 is the engine's "no instance"
    // result.
    const double p = instance_place.Real(self, other, {Real(x_.Real(self)), Real(y_.Real(self) + 7), Real(obj::o_platform)});
    if (!kit::Equal(p, -4)) {
        const int block = int(p);
        // A platform whose active is already nonzero is skipped, so bouncing on it again does not
        // raise the hero's activecount twice.
        if (kit::Equal(active.Of(block).Real(), 0)) {
            active.SetOn(block, 3);
            image_index.SetOn(block, kit::Equal(RValue_ToReal(activatemode.Global()), 0) ? 2 : 0);
            activecount.SetOn(obj::o_hero, activecount.Of(obj::o_hero).Real() + 1);
            const double bw = sprite_width.Of(block).Real(), bh = sprite_height.Of(block).Real();
            // The burst starts half the block's size in from its x and y; a block 32 wide gives an
            // offset of 16 and a dw of 19.
            const int burst = levels::Create(self, other, x_.Of(block).Real() + bw / 2, y_.Of(block).Real() + bh / 2,
                                             obj::o_activateplatformpart);
            dw.SetOn(burst, bw / 2 + 3);
            dh.SetOn(burst, bh / 2 + 3);
            if (!kit::Less(RValue_ToReal(difficulty.Global()), 2)) {
                CInstance* s = self;
                CInstance* o = other;
                // The loop points s at the block, so the alarm lands there and not on the pad;
                // self and other stay untouched because s and o are copies.
                for (kit::With w(s, o, block); w.Next();)
                    levels::SetAlarm(s, 0, 1);
            }
        }
    }
    image_speed.Set(self, 1);
}

void tsl_Object_o_jumppad_Other_7(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_jumppad_Other_7");
    image_speed.Set(self, 0);
    image_index.Set(self, 0);
    if (!kit::Less(RValue_ToReal(difficulty.Global()), 2)) {
        kit::CallScript(tsl_Script_scr_turnoff, self, other, {});
        levels::Destroy(self, other);
    }
}
