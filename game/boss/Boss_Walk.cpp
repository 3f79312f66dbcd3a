// The boss's walk: sideways along `dir` unless a block or the hero is 2 px
// ahead, stopping at the given horizontal distance from the hero; the arms
// follow and turn to the walking side.
#include "game/boss/Boss_Common.h"

namespace {
const kit::Builtin math_get_epsilon("math_get_epsilon");
}  // namespace

namespace boss {

// The arms' pose for a facing: frame, tilt and which arm is in front.
void PoseArms(CInstance* self, CInstance* other, double facing)
{
    CInstance* boss = self;
    const double first = kit::RealAt(kArm.On(boss), 0, 0);
    for (kit::With w(self, other, obj::o_finalbossarm); w.Next();) {
        const double frame = kit::Equal(facing, -1) ? 0 : 1;
        kImageIndex.Set(self, frame);
        kImageAngle.Set(self, kit::Equal(frame, 0) ? 30 : -30);
        const bool isFirst = kit::Equal(kId.Real(self), first);
        kDepth.Set(self, isFirst ? -R(kDir, boss) : R(kDir, boss));
    }
}

}  // namespace boss

RValue& tsl_Script_scr_finalbosswalk(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_finalbosswalk");
    using namespace boss;
    kit::Return(result, 0);
    const double speed = kit::ArgReal(argc, args, 0);
    const double distance = kit::ArgReal(argc, args, 1);
    if (kit::Equal(speed, 0)) return result;
    const double dir = R(kDir, self);
    const double x = kX.Real(self), y = kY.Real(self);
    if (Meets(self, other, x + dir * 2, y, obj::o_platform) || Meets(self, other, x + dir * 2, y, obj::o_hero))
        return result;
    const double d = std::abs(HeroX() - x + kSpriteWidth.Real(self) / 2);
    if (kit::Greater(d - distance, math_get_epsilon.Real(self, other, {}))) {
        kX.Set(self, x + dir * speed);
        const double bx = kX.Real(self);
        for (kit::With w(self, other, obj::o_finalbossarm); w.Next();)
            kX.Set(self, bx - R(kDefpos, self));
    }
    kXflip.Set(self, dir);
    PoseArms(self, other, dir);
    return result;
}
