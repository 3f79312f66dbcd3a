// The final boss: a block that walks, attacks with its arms, jumps, dashes
// along walls, and is hurt like any block is activated. Its Step runs the
// state blocks in a fixed order, so a state that hands over to a later one
// lets that one run in the same step.
#include "game/boss/Boss_Common.h"

#include <cmath>

namespace boss {
// Runs the boss as a numbered state machine kept in `state` and `timeinstate`, which the blocks
// called from Step read and mostly change through Enter. State 0 turns to the hero, 1 walks and
// picks an attack, and 10, 20, 30 or 40 to 42 carry it out and lead back to 0 or 1. A hit leads to
// 3, the fall, and then to 4 in phase 1 or to 7, a wait for the hero, in phase 2. The arms are
// instances of their own, found through `arm` and moved from here.
void PoseArms(CInstance* self, CInstance* other, double facing);
}  // namespace boss

namespace {

using namespace boss;
using kit::Real;

const kit::Builtin layer_get_id("layer_get_id");
const kit::Builtin layer_background_get_id("layer_background_get_id");
const kit::Builtin layer_hspeed("layer_hspeed");
const kit::Builtin layer_background_get_alpha("layer_background_get_alpha");
const kit::Builtin layer_background_alpha("layer_background_alpha");
const kit::Builtin random_set_seed("random_set_seed");

const kit::Var phase("phase");
const kit::Var nextattack("nextattack");
// The two arm ids in firing order, filled by ArmVolley at its time 1 and read again when each arm
// is sent and while the boss waits for them.
const kit::Var firearms("firearms");
const kit::Var shield("shield");
const kit::Var flailmovedir("flailmovedir");
// -1 or 1, the side of the nearer wall, fixed when state 40 begins; states 41 and 42 take their
// directions from it.
const kit::Var a4jumpdir("a4jumpdir");
const kit::Var lay4("lay4");
const kit::Var lay6("lay6");
const kit::Var lay7("lay7");
const kit::Var bg4("bg4");
const kit::Var bg6("bg6");
const kit::Var bg7("bg7");
const kit::Var back1alph("back1alph");
const kit::Var back2alph("back2alph");
const kit::Var back3alph("back3alph");
// The wipe's frame in the last step, or -1 when there was no wipe, so that a wipe first seen past
// frame 8 still counts as crossing it.
const kit::Var wipeframe("wipeframe");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var alarm("alarm");
const kit::Var sjable("sjable");
const kit::Var sjanim("sjanim");
const kit::Var nullhoronland("nullhoronland");
const kit::Var timefalling("timefalling");
const kit::Var lookdir("lookdir");
const kit::Var l_f21("l_f21");

// In this room Create starts the boss in phase 2, behind a shield and waiting in state 7.
constexpr int kFinalRoom = 49;

// Half the width is added because x is taken as the sprite's left edge; distances to the hero are
// measured from this centre.
double Cx(CInstance* self) { return kX.Real(self) + kSpriteWidth.Real(self) / 2; }
double State(CInstance* self) { return R(kState, self); }
bool In(CInstance* self, double s) { return kit::Equal(State(self), s); }
double T(CInstance* self) { return R(kTimeinstate, self); }
// Step advances the timer before it runs the state blocks. A state whose block comes later in Step
// therefore runs at time 0 in the step that enters it, while one whose block has already passed
// first runs at time 1.
void Enter(CInstance* self, double s)
{
    kState.Set(self, s);
    kTimeinstate.Set(self, 0);
}
int ArmAt(CInstance* self, int i) { return int(kit::RealAt(kArm.On(self), 0, i)); }

// Every arm at its home point, or only its height.
void ArmsHome(CInstance* self, CInstance* other, bool xToo, double drop = 0)
{
    // The boss's place is read before the loop, since inside it self is the arm. The home offsets
    // are subtracted, so a positive drop puts an arm lower.
    const double bx = kX.Real(self), by = kY.Real(self);
    for (kit::With w(self, other, obj::o_finalbossarm); w.Next();) {
        if (xToo) kX.Set(self, bx - R(kDefpos, self));
        kY.Set(self, by - R(kDefposy, self) + drop);
    }
}

// Pushes the boss out of the floor and wall blocks one pixel at a time along
// (dx, dy). Bounded by the room's size: a boss pushed into a ceiling or past
// the room's edge stops there instead of looping for ever.
void PushOut(CInstance* self, CInstance* other, double dx, double dy)
{
    const double limit = std::max(kRoomWidth.Real(self), kRoomHeight.Real(self));
    // The place is tested again after each pixel, so the boss ends on the first clear one, and a
    // boss that overlaps nothing is not moved.
    for (double n = 0; n <= limit && Meets(self, other, kX.Real(self), kY.Real(self), obj::o_overworldplat); ++n) {
        kX.Set(self, kX.Real(self) + dx);
        kY.Set(self, kY.Real(self) + dy);
    }
}

// Fades one star background up and down by adding a signed step to its alpha. The alpha must start
// inside the band or within one step of it: from further out the sign would flip at each call and
// the alpha would never get back in.
void Twinkle(CInstance* self, CInstance* other, const kit::Var& element, const kit::Var& step)
{
    const double el = R(element, self);
    double st = R(step, self);
    const double a = layer_background_get_alpha.Real(self, other, {Real(el)}) + st;
    // The value past the limit is still applied and only the next step turns round: alpha 0.32
    // with step -0.05 gives 0.27, then 0.32 again.
    if (!(kit::Less(0.3, a) && kit::Less(a, 1))) step.Set(self, st = -st);
    layer_background_alpha.Do(self, other, {Real(el), Real(a)});
}

void ResetFight(CInstance* self, CInstance* other)
{
    kX.Set(self, kXstart.Real(self));
    kY.Set(self, kYstart.Real(self));
    kYflip.Set(self, -1);
    kShakiness.Set(self, 0);
    kTimeinstate.Set(self, 0);
    // In states 3 and 4 the state is kept and only its timer starts over, so a hit already taken
    // is still played to its end in phase 1.
    if (!In(self, 3) && !In(self, 4)) {
        kState.Set(self, 1);
        kActive.Set(self, 0);
        kImageIndex.Set(self, 2);
    }
    const double bx = kX.Real(self), by = kY.Real(self);
    for (kit::With w(self, other, obj::o_finalbossarm); w.Next();) {
        kState.Set(self, 1);
        kTimeinstate.Set(self, 0);
        kX.Set(self, bx - R(kDefpos, self));
        kY.Set(self, by - R(kDefposy, self));
        kSpeed.Set(self, 0);
        kDirection.Set(self, 0);
        kImageAngle.Set(self, 0);
        kShakiness.Set(self, 0);
    }
    // Phase 2 waits in state 7 whatever the state was, at the height that fits the hero's
    // checkpoint. Both tests run in turn: a checky of 1200 sets 810 first and then 1365, while one
    // below 400 keeps the starting height.
    if (kit::Equal(R(phase, self), 2)) {
        kState.Set(self, 7);
        const double cy = levels::NumberOf(kCheckY, obj::o_hero, 0);
        if (!kit::Less(cy, 400)) {
            kY.Set(self, 810);
            ArmsHome(self, other, false);
        }
        if (!kit::Less(cy, 1000)) {
            kY.Set(self, 1365);
            ArmsHome(self, other, false);
        }
    }
}

void FaceHero(CInstance* self, CInstance* other)
{
    // A hero exactly in line with the centre counts as being on the left.
    const double d = HeroX() > Cx(self) && !kit::Equal(HeroX(), Cx(self)) ? 1 : -1;
    kXflip.Set(self, d);
    PoseArms(self, other, d);
    // Walk comes later in Step, so it already runs in this step at time 0 unless HitTest takes a
    // hit in between.
    if (kit::Equal(T(self), 10)) {
        Enter(self, 1);
        kit::Value line = l_f21.Global() ? kit::Value::Copy(*l_f21.Global()) : kit::Value(0.0);
        kit::CallScript(tsl_Script_scr_checkflag, self, other,
                        {Real(21), Real(49), Real(obj::o_finalboss), line.Arg(), Real(-1)});
    }
}

void Walk(CInstance* self, CInstance* other)
{
    const double cx = Cx(self), hx = HeroX();
    kDir.Set(self, kit::Greater(hx, cx) ? 1 : -1);
    kit::CallScript(tsl_Script_scr_finalbosswalk, self, other, {Real(2), Real(50)});
    const double ncx = Cx(self);
    const bool near = kit::Less(ncx - 50, hx) && kit::Less(hx, ncx + 50);
    // The timer gains one a step and so meets 30 exactly, which bounds the walk; a hero within 50
    // px of the centre ends it sooner.
    if (!kit::Equal(T(self), 30) && !near) return;
    // The attacks take turns, and the last one is stored negated: -1 leads to 2, which is stored
    // as -2 and leads to 3. A value that matches none of the lines, such as the -999 of a fresh
    // start, leaves n at 1.
    const double last = R(nextattack, self);
    int n = 1;
    if (kit::Equal(last, -3)) n = 1;
    if (kit::Equal(last, -2)) n = 3;
    if (kit::Equal(last, -1)) n = 2;
    // A hero close to the centre line and lower than the boss's y overrides the turn. As -n is
    // stored afterwards, the rotation goes on from attack 2.
    if (kit::Less(ncx - 40, hx) && kit::Less(hx, ncx + 40) && kit::Greater(HeroY(), kY.Real(self))) n = 2;
    nextattack.Set(self, -n);
    kShowDebugMessage.Do(self, other, {kit::Str("Starting attack " + std::to_string(n))});
    if (n == 1) Enter(self, 10);
    if (n == 2) Enter(self, kit::Equal(R(phase, self), 1) ? 20 : 40);
    if (n == 3) Enter(self, 30);
}

void ArmVolley(CInstance* self)
{
    const double t = T(self);
    if (kit::Equal(t, 1)) {
        // Hurt makes arm 0 on the left and arm 1 on the right, so the arm on the hero's side goes
        // first.
        const bool left = !kit::Greater(HeroX(), Cx(self));
        RValue* fa = firearms.On(self);
        kit::Put(fa, kit::Value());
        kit::Put(kit::At(fa, 0), double(ArmAt(self, left ? 0 : 1)));
        kit::Put(kit::At(fa, 1), double(ArmAt(self, left ? 1 : 0)));
        kImageIndex.SetOn(int(kit::RealAt(fa, 0, 0)), kit::Equal(R(kDir, self), -1) ? 0 : 1);
    }
    for (int i = 0; i < 2; ++i)
        if (kit::Equal(t, i == 0 ? 2 : 8)) {
            const int a = int(kit::RealAt(firearms.On(self), 0, i));
            kState.SetOn(a, 10);
            kTimeinstate.SetOn(a, 0);
        }
    // The wait starts only after the second arm has been sent at 8; before that an arm may still
    // stand in state 1 and the volley would look finished too early. Both arms must be back in
    // state 1 to end it.
    if (!kit::Less(t, 9)) {
        RValue* fa = firearms.On(self);
        bool done = true;
        for (int i = 0; i < kit::Length(fa, 0); ++i)
            if (!kit::Equal(levels::NumberOf(kState, int(kit::RealAt(fa, 0, i)), 1), 1)) {
                done = false;
                break;
            }
        if (done) {
            Enter(self, 1);
            // GroundPound hands over to the volley with yflip at 1 in phase 2, so it is turned
            // back here.
            kYflip.Set(self, -1);
        }
    }
}

void Flail(CInstance* self, CInstance* other)
{
    const double t = T(self);
    const bool recovering = In(self, 4);
    // State 4 shares this block but stays in place: with speed 0 the walk script returns before it
    // moves the boss or poses the arms.
    if (kit::Equal(t, 0) || kit::Equal(t, 1)) flailmovedir.Set(self, recovering ? 0 : 1);
    const int a0 = ArmAt(self, 0), a1 = ArmAt(self, 1);
    if (kit::Less(t, 30)) {
        kImageAngle.SetOn(a0, kImageAngle.Of(a0).Real() + 1);
        kImageAngle.SetOn(a1, kImageAngle.Of(a1).Real() - 1);
        kit::CallScript(tsl_Script_scr_finalbosswalk, self, other, {Real(R(flailmovedir, self)), Real(0)});
    }
    // Steps 36 to 67 are 32 turns of 20 degrees, opposite for the two arms. In state 4, where the
    // walk script does not pose them again, that adds up to 640 degrees.
    if (kit::Greater(t, 35) && !kit::Greater(t, 67)) {
        kImageAngle.SetOn(a0, kImageAngle.Of(a0).Real() + 20);
        levels::Create(self, other, kX.Of(a0).Real(), kY.Of(a0).Real(), obj::o_wallslidepart);
        kImageAngle.SetOn(a1, kImageAngle.Of(a1).Real() - 20);
        levels::Create(self, other, kX.Of(a1).Real(), kY.Of(a1).Real(), obj::o_wallslidepartr);
        kit::CallScript(tsl_Script_scr_finalbosswalk, self, other, {Real(R(flailmovedir, self) * 3), Real(0)});
        for (kit::With w(self, other, obj::o_finalbossarm); w.Next();)
            AfterImage(self, other, kImageXscale.Real(self));
    }
    if (kit::Greater(t, 68)) {
        // The hit left `active` set. It is cleared before state 4 ends, or HitTest would take the
        // same hit again in state 0.
        if (recovering) {
            kImageIndex.Set(self, 2);
            kActive.Set(self, 0);
        }
        ArmsHome(self, other, false);
        Enter(self, 0);
    }
}

void GroundPound(CInstance* self, CInstance* other)
{
    const double t = T(self);
    // ArmsHome places the arms afresh from the boss each step, so this is an absolute offset that
    // does not add up; steps that set nothing put the arms at home.
    double drop = 0;
    // Four flips, an even number, leave the boss facing the way it did before the wind-up.
    if (kit::Equal(t, 1) || kit::Equal(t, 6) || kit::Equal(t, 11) || kit::Equal(t, 16))
        kXflip.Set(self, -R(kXflip, self));
    if (kit::Equal(t, 21)) {
        kYflip.Set(self, 1);
        const double cx = Cx(self), hx = HeroX();
        double dir = 0;
        // The first match wins: a hero within 50 px is met by a jump straight up, then a boss
        // whose centre is within 220 px of a room side heads inwards, and only then does the
        // hero's side decide. A hero 50 to 99 px away also gets a jump straight up.
        if (kit::Less(std::abs(hx - cx), 50))
            dir = 0;
        else if (!kit::Less(cx, kRoomWidth.Real(self) - 220))
            dir = -5;
        else if (!kit::Greater(cx, 220))
            dir = 5;
        else if (!kit::Less(hx - cx, 100))
            dir = 5;
        else if (!kit::Greater(hx - cx, -100))
            dir = -5;
        kDir.Set(self, dir);
    }
    if (kit::Greater(t, 21) && !kit::Greater(t, 43)) {
        // The arms lag behind the rise: at step 43 this is 22 / 24 * 40, about 36.7 px, just short
        // of the 40 held from step 44 on.
        drop = (t - 21) / 24 * 40;
        const double dir = R(kDir, self);
        // Steps 22 to 43 are 22 moves of 5 px, so a clear jump rises 110 px. The fall in steps 65
        // to 75 is 11 moves of 10 px, the same 110, and tests for no block, so the two ranges have
        // to change together.
        if (!Meets(self, other, kX.Real(self) + dir, kY.Real(self) - 5, obj::o_overworldplat)) {
            kY.Set(self, kY.Real(self) - 5);
            kX.Set(self, kX.Real(self) + dir);
        }
        kImageAngle.SetOn(ArmAt(self, 0), 0);
        kImageAngle.SetOn(ArmAt(self, 1), 0);
    }
    if (!kit::Less(t, 44) && !kit::Greater(t, 49)) drop = 40;
    if (!kit::Less(t, 50) && !kit::Greater(t, 64)) {
        kShakiness.Set(self, 6);
        drop = 40;
    }
    if (!kit::Less(t, 65) && !kit::Greater(t, 75)) {
        drop = 40;
        kY.Set(self, kY.Real(self) + 10);
        kShakiness.Set(self, 0);
    }
    if (kit::Equal(t, 76)) {
        kShake.SetOn(obj::o_hero, 20);
        for (kit::With w(self, other, obj::o_hero); w.Next();) {
            // Inside the loop self is the hero. The impact throws it only if it has control and
            // would touch a block 10 px further down; a hero higher in the air is spared.
            if (kit::Equal(R(kControlable, self), 1) &&
                Meets(self, other, kX.Real(self), kY.Real(self) + 10, obj::o_platform)) {
                kit::CallScript(tsl_Script_scr_jump, self, other, {Real(0), Real(-15), kit::Str("BOING!")});
                kit::CallScript(tsl_Script_scr_statup, self, other, {Real(6)});
                sjable.Set(self, 0);
                const double ld = R(lookdir, self);
                sjanim.Set(self, (ld > 0 ? 1 : ld < 0 ? -1 : 0) * 7);
                nullhoronland.Set(self, 1);
                timefalling.Set(self, -5);
                Sound(self, other, snd::snd_impact, RandomPitch(self, other), 0.175);
            }
        }
        drop = 40;
    }
    if (!kit::Less(t, 77) && !kit::Greater(t, 88)) {
        drop = 30;
        // Phase 2 cuts the recovery short and goes on with the volley. ArmVolley has already had
        // its turn in this step, so it starts at time 1 in the next, with the arms left 30 px low
        // by the ArmsHome call below.
        if (kit::Equal(R(phase, self), 2)) {
            Enter(self, 10);
            kYflip.Set(self, 1);
        }
    }
    if (!kit::Less(t, 89) && !kit::Greater(t, 104)) drop = (79 - t) * 2.5;
    if (kit::Equal(t, 105)) {
        kYflip.Set(self, 1);
        Enter(self, 0);
    }
    ArmsHome(self, other, true, drop);
}

void WallDash(CInstance* self, CInstance* other)
{
    if (In(self, 40)) {
        const double t = T(self);
        // This setup is reached because Walk enters state 40 earlier in the same step, while the
        // time is still 0. The side comes from x against the room's middle: in a room 640 wide, x
        // 200 gives -120 and so -1, the left.
        if (kit::Equal(t, 0)) {
            const double side = kX.Real(self) - kRoomWidth.Real(self) / 2;
            a4jumpdir.Set(self, kit::Less(side, 0) ? -1 : 1);
            kShakiness.Set(self, 3);
            kXflip.Set(self, -R(a4jumpdir, self));
        }
        const double jd = R(a4jumpdir, self);
        if (!kit::Less(t, 20)) {
            kX.Set(self, kX.Real(self) + 5 * jd);
            kY.Set(self, kY.Real(self) - 5);
        }
        if (Meets(self, other, kX.Real(self), kY.Real(self), obj::o_overworldplat)) {
            // The boss has to be clear of this wall before the dash: state 41 moves 10 px and then
            // takes any overlap as having reached the far side.
            PushOut(self, other, -jd, 0);
            Enter(self, 41);
        }
    }
    if (In(self, 41)) {
        const double t = T(self), jd = R(a4jumpdir, self);
        kXflip.Set(self, -jd);
        if (kit::Equal(t, 25)) Sound(self, other, snd::snd_launch, RandomPitch(self, other), 0.25);
        if (kit::Less(t, 25)) kShakiness.Set(self, 3);
        if (!kit::Less(t, 25)) {
            kX.Set(self, kX.Real(self) - 10 * jd);
            if (Meets(self, other, kX.Real(self), kY.Real(self), obj::o_overworldplat)) {
                Enter(self, 42);
                kShakiness.Set(self, 0);
                kShake.SetOn(obj::o_hero, 20);
            }
        }
    }
    if (In(self, 42)) {
        const double t = T(self), jd = R(a4jumpdir, self);
        // The boss bounces off the far wall by 5 px at time 0 and half a pixel less each step,
        // down to 0 at time 10, while the fall gains half a pixel a step.
        kX.Set(self, kX.Real(self) + jd * std::max(0.0, 5 - t / 2));
        kY.Set(self, kY.Real(self) + 0.5 * t);
        kXflip.Set(self, -jd);
        if (Meets(self, other, kX.Real(self), kY.Real(self), obj::o_overworldplat)) {
            PushOut(self, other, 0, -1);
            kY.Set(self, kY.Real(self) - 10);
            Enter(self, 0);
        }
    }
    // The state is read again because the blocks above may have changed it; the arms follow only
    // while one of the three still holds.
    if (In(self, 40) || In(self, 41) || In(self, 42)) ArmsHome(self, other, true);
}

// The line above which a phase-2 hit clears the room. A boss at exactly 450
// counts with the upper band (370), as one just above it would: the line is
// always set.
double ClearingLine(double y)
{
    // Later tests override earlier ones: y 450 keeps 370, 451 gives 940 and 1001 gives 1530. As y
    // grows downwards, a lower boss clears more of the room.
    double line = 370;
    if (kit::Greater(y, 450)) line = 940;
    if (kit::Greater(y, 1000)) line = 1530;
    return line;
}

bool HitTest(CInstance* self, CInstance* other)
{
    // `active` stays set during the fall and the phase-1 recovery, so states 3 and 4 are ruled out
    // by number; otherwise one hit would count again in each step.
    if (kit::Equal(R(kActive, self), 0) || In(self, 3) || In(self, 4)) return false;
    Enter(self, 3);
    // Three steps a second hold the picture for about a third of a second: Step leaves right after
    // the hit, and Hurt sets the speed back when it first runs.
    kRoomSpeed.Set(self, 3);
    Sound(self, other, snd::snd_bosshit, 1.1, 0.2);
    kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                    {kit::Value::Copy(*track1.Global()).Arg(), kit::Value::Copy(*track2.Global()).Arg(), Real(1),
                     Real(1000)});
    // From here until Hurt makes a new pair on landing, the ids in `arm` name destroyed instances.
    for (kit::With w(self, other, obj::o_finalbossarm); w.Next();)
        levels::Destroy(self, other);
    if (kit::Equal(R(phase, self), 2)) {
        CInstance* boss = self;
        const double y = kY.Real(self);
        const double line = ClearingLine(y);
        const double right = kRoomWidth.Real(self) - 35;
        for (kit::With w(self, other, obj::o_platform); w.Next();) {
            // self is the looped block here, so the boss is recognised by the pointer saved above
            // and does not destroy itself with the blocks.
            if (self == boss) continue;
            const double bx = kX.Real(self);
            // Blocks with x up to 10, or within 35 px of the room's right edge, stay standing even
            // above the line.
            if (kit::Greater(bx, 10) && kit::Less(bx, right) && !kit::Greater(kY.Real(self), line)) {
                kNosound.Set(self, 1);
                levels::Destroy(self, other);
            }
        }
        for (kit::With w(self, other, obj::o_saw); w.Next();)
            if (!kit::Greater(kY.Real(self), line - 10)) levels::Destroy(self, other);
        // In the lowest band this is the last hit: o_finalbossdefeated takes the boss's place, and
        // the true result makes Step leave before it uses the destroyed boss again.
        if (kit::Greater(y, 1000)) {
            levels::Create(self, other, kX.Real(self) + 50, kY.Real(self) + 50, obj::o_finalbossdefeated);
            levels::Destroy(self, other);
        }
    }
    return true;
}

void Hurt(CInstance* self, CInstance* other)
{
    const double t = T(self);
    if (kit::Equal(t, 1)) {
        for (int i = 0; i < 30; ++i) {
            const double ex = kX.Real(self) + kIrandomRange.Real(self, other, {Real(-60), Real(160)});
            const double ey = kY.Real(self) + kIrandomRange.Real(self, other, {Real(-60), Real(160)});
            levels::Create(self, other, ex, ey, obj::o_emit);
        }
        Sound(self, other, snd::snd_explosion, 1, 0.25);
        // Ends the slow moment HitTest began, with the speed the setting asks for.
        kRoomSpeed.Set(self, SlowdownSpeed());
        kShakiness.Set(self, 0);
    }
    const double x = kX.Real(self), y = kY.Real(self);
    // The boss falls 10 px a step until a floor block is one pixel below it. A rail there counts
    // as no floor, so the boss drops through it.
    if (!Meets(self, other, x, y + 1, obj::o_overworldplat) || Meets(self, other, x, y + 1, obj::o_grindrail)) {
        kY.Set(self, y + 10);
        kShakiness.Set(self, 0);
        return;
    }
    // A fall of 10 px can end inside the floor, so the boss is lifted to the first clear pixel and
    // then 10 px more.
    PushOut(self, other, 0, -1);
    kY.Set(self, kY.Real(self) - 10);
    flailmovedir.Set(self, 0);
    kActivecount.SetOn(obj::o_hero, levels::NumberOf(kActivecount, obj::o_hero, 0) - 1);
    kShakiness.Set(self, 0);
    RValue* arms = kArm.On(self);
    for (int i = 0; i < 2; ++i) {
        const int a = levels::Create(self, other, kX.Real(self) + (i == 0 ? 5 : 90), kY.Real(self) + 35,
                                     obj::o_finalbossarm);
        // The new ids replace those of the destroyed arms, which is what lets ArmAt find the new
        // pair.
        kit::Put(kit::At(arms, i), double(a));
        kDepth.SetOn(a, -1);
        if (i == 0) kImageIndex.SetOn(a, 1);
        kY.SetOn(a, kY.Of(a).Real() - 10);
    }
    kYflip.Set(self, -1);
    nextattack.Set(self, -999);
    if (kit::Equal(R(phase, self), 1)) {
        // Flail comes after Hurt in Step, so the recovery starts in this same step at time 0.
        Enter(self, 4);
    } else {
        kImageIndex.Set(self, 2);
        // Phase 2 skips state 4, where phase 1 clears this, so it is done here.
        kActive.Set(self, 0);
        const int s = levels::Create(self, other, kX.Real(self), kY.Real(self), obj::o_finalbossshield);
        shield.Set(self, s);
        kImageXscale.SetOn(s, 10);
        kImageYscale.SetOn(s, 9);
        Enter(self, 7);
    }
}

void ShieldedWait(CInstance* self, CInstance* other)
{
    const double focus = kInstancePlace.Real(self, other, {Real(kX.Real(self)), Real(kY.Real(self) - 100),
                                                            Real(obj::o_camfocus)});
    // instance_place gives a negative value when it finds nothing, so the boss goes on waiting if
    // no marker touches it as placed 100 px higher.
    if (focus < 0) return;
    // The marker's own zone, tested from its place, holds the hero.
    bool arrived = false;
    for (kit::With w(self, other, int(focus)); w.Next();)
        arrived = Meets(self, other, kX.Real(self), kY.Real(self), obj::o_hero);
    if (!arrived) return;
    // FaceHero has already had its turn in this step, so the boss starts turning in the next one.
    Enter(self, 0);
    kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                    {kit::Value::Copy(*track1.Global()).Arg(), kit::Value::Copy(*track2.Global()).Arg(), Real(0),
                     Real(1000)});
}

}  // namespace

void tsl_Object_o_finalboss_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalboss_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_finalboss_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalboss_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    kImageSpeed.Set(self, 0);
    kShakiness.Set(self, 0);
    Enter(self, 1);
    RValue* arms = kArm.On(self);
    // The arms are looked up, not made, so both must exist by now; their order in the array is the
    // one instance_find gives.
    for (int i = 0; i < 2; ++i)
        kit::Put(kit::At(arms, i), kInstanceFind.Real(self, other, {Real(obj::o_finalbossarm), Real(i)}));
    nextattack.Set(self, -999);
    // With a fixed seed the engine's random functions follow the same sequence from here each
    // time.
    random_set_seed.Do(self, other, {Real(0)});
    kDir.Set(self, -1);
    phase.Set(self, 1);
    wipeframe.Set(self, -1);
    if (kit::Equal(kRoom.Real(self), kFinalRoom)) {
        phase.Set(self, 2);
        const int s = levels::Create(self, other, kX.Real(self) - 50, kY.Real(self) - 50, obj::o_finalbossshield);
        shield.Set(self, s);
        kImageXscale.SetOn(s, 10);
        kImageYscale.SetOn(s, 9);
        // Enter has already zeroed the timer above, so only the state is replaced.
        kState.Set(self, 7);
    }
    const struct { const kit::Var& lay; const kit::Var& bg; const char* name; double speed; } stars[] = {
        {lay4, bg4, "Compatibility_Foreground_4_b_stars3", 2},
        {lay6, bg6, "Compatibility_Background_6_b_stars1", 0.666666},
        {lay7, bg7, "Compatibility_Background_7_b_stars2", 1.333333},
    };
    for (const auto& s : stars) {
        // The layer's id is stored first, since the background lookup on the next line reads it
        // back.
        s.lay.Set(self, layer_get_id.Real(self, other, {kit::Str(s.name)}));
        s.bg.Set(self, layer_background_get_id.Real(self, other, {Real(R(s.lay, self))}));
    }
    layer_hspeed.Do(self, other, {Real(R(lay4, self)), Real(2)});
    layer_hspeed.Do(self, other, {Real(R(lay7, self)), Real(1.333333)});
    layer_hspeed.Do(self, other, {Real(R(lay6, self)), Real(0.666666)});
    // Three different steps, all downwards at first, make the backgrounds fade at different rates.
    back1alph.Set(self, -0.05);
    back2alph.Set(self, -0.03);
    back3alph.Set(self, -0.01);
}

void tsl_Object_o_finalboss_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalboss_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    // Done before the freeze test below, so the stars go on twinkling while the boss stands still.
    Twinkle(self, other, bg4, back1alph);
    Twinkle(self, other, bg7, back2alph);
    Twinkle(self, other, bg6, back3alph);
    // -1 stops an alarm; coming after the inherited step, this also stops an alarm 0 started
    // there.
    levels::SetAlarm(self, 0, -1);
    // The respawn reset comes when the wipe passes its covered middle (frame
    // 8). Its frame is tested for the crossing, since at most image speeds it
    // never stands on 8 exactly, and the test comes before the freeze, since
    // the wipe takes the hero's control from frame 7.5 on.
    const bool wiping = levels::Exists(self, other, obj::o_transition);
    if (wiping) {
        const double frame = kImageIndex.Of(obj::o_transition).Real();
        const double before = R(wipeframe, self);
        wipeframe.Set(self, frame);
        // Frames 7.6 and then 8.2 reset the fight once: in the next step `before` is 8.2 and the
        // test fails.
        if (kit::Less(before, 8) && !kit::Less(frame, 8)) {
            ResetFight(self, other);
            return;
        }
    } else {
        wipeframe.Set(self, -1);
    }
    if (!PlayRuns()) return;
    // One per running step, which the states' tests for an exact time rely on; during a wipe the
    // count holds.
    if (!wiping) kTimeinstate.Set(self, T(self) + 1);
    if (In(self, 0)) FaceHero(self, other);
    if (HitTest(self, other)) return;
    if (In(self, 3)) Hurt(self, other);
    if (In(self, 1)) Walk(self, other);
    if (In(self, 10)) ArmVolley(self);
    if (In(self, 20) || In(self, 4)) Flail(self, other);
    if (In(self, 30)) GroundPound(self, other);
    // Called without a state test, since it checks its three states itself and lets one hand over
    // to the next within a step.
    WallDash(self, other);
    if (In(self, 7)) ShieldedWait(self, other);
}

void tsl_Object_o_finalboss_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalboss_Draw_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
}

void tsl_Object_o_finalboss_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_finalboss_Destroy_0");
    // Unlike Create, Step and Draw, this event does not call action_inherited itself.
    kit::CallScript(tsl_Script_scr_turnoff, self, other, {});
}
