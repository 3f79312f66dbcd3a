// An arm of the final boss: a saw that hangs at its home point beside the
// boss; sent out, it aims at the hero in 5-degree steps, fires itself at t=60,
// stops at a wall or at t=120, then flies home and docks.
#include "game/boss/Boss_Common.h"

#include <algorithm>

namespace {

using namespace boss;
using kit::Real;

// Moves and draws an arm that flies out at the hero and comes back to a point that travels with
// the boss. Create stores the offset from the boss, and HomeX and HomeY turn it back into a
// position. Step advances the timer and hands it to Attack in state 10 and to Return in state 11;
// Attack ends by choosing 11, and Return ends through Dock, which goes back to 1. Return and the
// line drawn to the home point read the boss's position, so Step and Draw check first that the
// boss exists.
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_line_width("draw_line_width");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin round_("round");

const kit::Var tempspd("tempspd");
const kit::Var prevdist("prevdist");
const kit::Var grow("grow");

// Marks tempspd as holding no speed. The speeds set here are 0, 15 or 5 to 20, so none of them can
// be taken for it.
constexpr double kParked = -9000;

// Home keeps the offset measured at creation. With the boss at 400 and the arm made at 340, defpos
// is 60; once the boss is at 450, home is 450 - 60 = 390.
double HomeX(CInstance* self) { return kX.Of(obj::o_finalboss).Real() - R(kDefpos, self); }
double HomeY(CInstance* self) { return kY.Of(obj::o_finalboss).Real() - R(kDefposy, self); }
double Distance(CInstance* self, CInstance* other, double x, double y)
{
    return kDistanceToPoint.Real(self, other, {Real(x), Real(y)});
}
bool BossExists(CInstance* self, CInstance* other) { return levels::Exists(self, other, obj::o_finalboss); }

// The timer keeps its count here. Attack matches t = 40 and t = 60 by equality, so a new state 10
// must start it from below those values.
void Dock(CInstance* self)
{
    kSpeed.Set(self, 0);
    kImageAngle.Set(self, 0);
    kX.Set(self, HomeX(self));
    kY.Set(self, HomeY(self));
    kState.Set(self, 1);
}

void Attack(CInstance* self, CInstance* other, double t)
{
    const bool flipped = kit::Equal(kImageIndex.Real(self), 0);
    // Counted from 1, 37 steps of 5 degrees make 185, enough for the widest gap of 180.
    if (!kit::Greater(t, 37)) {
        const double aim = kPointDirection.Real(self, other, {Real(kX.Real(self)), Real(kY.Real(self)),
                                                              Real(HeroX()), Real(HeroY() + 5)}) +
                           (flipped ? 180 : 0);
        const double angle = kImageAngle.Real(self);
        double d = angle - aim;
        // Brings the gap to the short way round. With the angle at 0 and the aim at 350, d is
        // -350, then 10, and the arm turns to -5 instead of climbing towards 350.
        if (!kit::Less(d, 180)) d -= 360;
        if (!kit::Greater(d, -180)) d += 360;
        if (kit::Less(-5, d) && kit::Less(d, 5)) kImageAngle.Set(self, aim);
        if (kit::Greater(d, 5)) kImageAngle.Set(self, angle - 5);
        if (kit::Less(d, -5)) kImageAngle.Set(self, angle + 5);
        kShakiness.Set(self, 3);
    }
    if (kit::Equal(t, 40)) kShakiness.Set(self, 0);
    if (kit::Equal(t, 60)) {
        // With image 0 this second 180 completes the full turn begun in aim, so the arm flies at
        // the hero and not away.
        kDirection.Set(self, kImageAngle.Real(self) + (flipped ? 180 : 0));
        kSpeed.Set(self, 15);
        levels::Create(self, other, kX.Real(self), kY.Real(self) + 10, obj::o_emit);
        Sound(self, other, snd::snd_launch, RandomPitch(self, other), 0.25);
        return;
    }
    if (!kit::Less(t, 39)) {
        AfterImage(self, other, kImageXscale.Real(self));
        // Walls count only from t = 64. At 15 pixels a step the arm has then covered about 60, so
        // a block touched at launch does not end the flight at once.
        const bool wall = !kit::Less(t, 64) && Meets(self, other, kX.Real(self), kY.Real(self), obj::o_overworldplat);
        if (wall || !kit::Less(t, 120)) {
            kSpeed.Set(self, 0);
            kShake.SetOn(obj::o_hero, 20);
            Sound(self, other, snd::snd_impact, RandomPitch(self, other), 0.175);
            kState.Set(self, 11);
            kTimeinstate.Set(self, 0);
        }
    }
}

void Return(CInstance* self, CInstance* other, double t)
{
    if (kit::Equal(t, 3)) kShake.SetOn(obj::o_hero, 0);
    if (!kit::Less(t, 30) && !kit::Greater(t, 60)) kShakiness.Set(self, 3);
    if (kit::Equal(t, 60)) {
        // Attack leaves the direction as it was, so a half turn sends the arm back along its path.
        // The speed is a tenth of the distance, held between 5 and 20: 150 pixels give 15, 30 give
        // 5 and 400 give 20.
        kDirection.Set(self, kDirection.Real(self) - 180);
        const double d = Distance(self, other, HomeX(self), kYstart.Real(self)) / 10;
        kSpeed.Set(self, std::clamp(d, 5.0, 20.0));
        prevdist.Set(self, Distance(self, other, HomeX(self), HomeY(self)));
    }
    if (kit::Less(t, 60)) return;
    kShakiness.Set(self, 0);
    const double hx = HomeX(self), hy = HomeY(self);
    const double x = kX.Real(self), y = kY.Real(self);
    if (kit::Less(hx - 20, x) && kit::Less(x, hx + 20) && kit::Less(hy - 20, y) && kit::Less(y, hy + 20)) {
        Dock(self);
        return;
    }
    const double now = Distance(self, other, hx, hy);
    // The way back can miss the box around home when the boss has moved. The distance then shrinks
    // up to the closest point and grows after it, and the first growth docks the arm before it
    // flies on past.
    if (!kit::Less(R(prevdist, self), now))
        prevdist.Set(self, now);
    else
        Dock(self);
}

}  // namespace

void tsl_Object_o_finalbossarm_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossarm_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_finalbossarm_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossarm_Create_0");
    kState.Set(self, 1);
    kTimeinstate.Set(self, 0);
    kShakiness.Set(self, 0);
    tempspd.Set(self, kParked);
    // An arm placed in a room without its boss keeps no offset.
    const bool boss = BossExists(self, other);
    kDefpos.Set(self, boss ? kX.Of(obj::o_finalboss).Real() - kX.Real(self) : 0);
    kDefposy.Set(self, boss ? kY.Of(obj::o_finalboss).Real() - kY.Real(self) : 0);
    grow.Set(self, 0);
    kImageSpeed.Set(self, 0);
    kImageXscale.Set(self, 0.1);
    kImageYscale.Set(self, 0.1);
}

void tsl_Object_o_finalbossarm_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossarm_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    if (kit::Less(kImageXscale.Real(self), 1)) kImageXscale.Set(self, kImageXscale.Real(self) + 0.05);
    if (kit::Less(kImageYscale.Real(self), 1)) kImageYscale.Set(self, kImageYscale.Real(self) + 0.05);
    const bool runs = PlayRuns();
    if (runs) kTimeinstate.Set(self, R(kTimeinstate, self) + 1);
    const bool parked = !kit::Equal(R(tempspd, self), kParked);
    // The speed is saved once, on the first stopped step. Later stopped steps find parked true, so
    // the 0 written here does not replace the saved speed.
    if (!runs && !parked) {
        tempspd.Set(self, kSpeed.Real(self));
        kSpeed.Set(self, 0);
    }
    if (runs && parked) {
        kSpeed.Set(self, R(tempspd, self));
        tempspd.Set(self, kParked);
    }
    if (!runs || !BossExists(self, other)) return;
    const double t = R(kTimeinstate, self);
    if (kit::Equal(R(kState, self), 10)) {
        Attack(self, other, t);
        return;
    }
    if (kit::Equal(R(kState, self), 11)) Return(self, other, t);
}

void tsl_Object_o_finalbossarm_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossarm_Draw_0");
    const double s = R(kShakiness, self);
    // One offset per axis serves both the line and the sprite, so the line stays fixed to the
    // shaking arm.
    const double jx = kIrandomRange.Real(self, other, {Real(-s), Real(s)});
    const double jy = kIrandomRange.Real(self, other, {Real(-s), Real(s)});
    const double st = R(kState, self);
    if ((kit::Equal(st, 10) || kit::Equal(st, 11)) && BossExists(self, other)) {
        draw_set_colour.Do(self, other, {Real(8421504)});
        draw_set_alpha.Do(self, other, {Real(0.5)});
        draw_line_width.Do(self, other, {Real(kX.Real(self) + jx), Real(kY.Real(self) + jy), Real(HomeX(self)),
                                         Real(HomeY(self)), Real(4)});
        // Colour and alpha stay in force for later drawing, so they are set again after the line.
        draw_set_colour.Do(self, other, {Real(0)});
        draw_set_alpha.Do(self, other, {Real(1)});
    }
    if (kSpriteIndex.Real(self) < 0) return;
    draw_sprite_ext.Do(self, other,
                       {Real(kSpriteIndex.Real(self)), Real(kImageIndex.Real(self)), Real(kX.Real(self) + jx),
                        Real(kY.Real(self) + jy), Real(kImageXscale.Real(self)), Real(kImageYscale.Real(self)),
                        Real(round_.Real(self, other, {Real(kImageAngle.Real(self))})), Real(0xFFFFFF), Real(1)});
}

void tsl_Object_o_finalbossarm_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossarm_Destroy_0");
    AfterImage(self, other, kImageXscale.Real(self));
}
