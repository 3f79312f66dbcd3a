// The beaten boss's body: flung up and toward the room's middle, spinning,
// it bounces off walls and lands with a crash that counts every block of the
// room as activated for the hero.
#include "game/boss/Boss_Common.h"

namespace {
// Carries a body through one flight, from launch to rest. Create sets the sideways, upward and
// turning speeds, and Step applies them until a platform lies in the way of the next vertical
// move. A ydir of 0 is the sign that it has landed; from then on Step holds the hero's shake at 0.
const kit::Var xdir("xdir");
const kit::Var ydir("ydir");
const kit::Var rotate("rotate");
const kit::Var alive("alive");
}  // namespace

void tsl_Object_o_finalbossdefeated_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossdefeated_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_finalbossdefeated_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossdefeated_Create_0");
    using namespace boss;
    kRoomSpeed.Set(self, 3);
    xdir.Set(self, kit::Less(kX.Real(self), kRoomWidth.Real(self) / 2) ? 5 : -5);
    // Growing by 0.4 a step from -9.9, ydir goes from -0.3 to 0.1 and skips 0. A start of -10
    // would reach 0 at the top, and Step would take that for the landing.
    ydir.Set(self, -9.9);
    rotate.Set(self, 1.5);
    alive.Set(self, 0);
    kImageSpeed.Set(self, 0);
}

void tsl_Object_o_finalbossdefeated_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalbossdefeated_Step_0");
    using namespace boss;
    using kit::Real;
    // alive is 0 only in the first step, so the room speed of 3 from Create gives way to the
    // slowdown speed once.
    if (kit::Equal(R(alive, self), 0)) kRoomSpeed.Set(self, SlowdownSpeed());
    kImageAngle.Set(self, kImageAngle.Real(self) + R(rotate, self));
    kX.Set(self, kX.Real(self) + R(xdir, self));
    if (Meets(self, other, kX.Real(self) + R(xdir, self), kY.Real(self), obj::o_platform))
        xdir.Set(self, -R(xdir, self));
    if (!kit::Equal(R(ydir, self), 0)) {
        kY.Set(self, kY.Real(self) + R(ydir, self));
        ydir.Set(self, R(ydir, self) + 0.4);
        if (Meets(self, other, kX.Real(self), kY.Real(self) + R(ydir, self), obj::o_platform)) {
            xdir.Set(self, 0);
            ydir.Set(self, 0);
            rotate.Set(self, 0);
            kShake.SetOn(obj::o_hero, 10);
            kY.Set(self, kY.Real(self) + 20);
            Sound(self, other, snd::snd_impact, RandomPitch(self, other), 0.225);
            for (int i = 0; i < 20; ++i) {
                const double ex = kX.Real(self) + kIrandomRange.Real(self, other, {Real(-70), Real(70)});
                const double ey = kY.Real(self) + kIrandomRange.Real(self, other, {Real(-70), Real(70)});
                levels::Create(self, other, ex, ey, obj::o_emit);
            }
            CInstance* s = self;
            CInstance* o = other;
            // With moves s and o on to the hero, so copies are used and self stays the body.
            for (kit::With w(s, o, obj::o_hero); w.Next();)
                kActivecount.Set(s, R(kPlatcount, s));
        }
    } else {
        kShake.SetOn(obj::o_hero, 0);
    }
    alive.Set(self, R(alive, self) + 1);
}
