// The hero's support scripts: the character's sprite set, settling against a
// block in 0.1 px steps, the jump, block contact and activation, and the
// after-images left behind by moving and vanishing things.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <string>

namespace {

const kit::Builtin place_meeting("place_meeting");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin random_range("random_range");
const kit::Builtin show_debug_message("show_debug_message");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_angle("image_angle");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
const kit::Var object_index("object_index");
const kit::Var alarm("alarm");

const kit::Var charray("charray");
const kit::Var difficulty("difficulty");
const kit::Var activatemode("activatemode");
const kit::Var easysize("easysize");

const kit::Var s_("s");
const kit::Var i_("i");
const kit::Var verspd("verspd");
const kit::Var horspd("horspd");
const kit::Var fallspd("fallspd");
const kit::Var afterjump("afterjump");
const kit::Var timesincelanding("timesincelanding");
const kit::Var nullhoronland("nullhoronland");
const kit::Var jumpcount("jumpcount");
const kit::Var dead("dead");
const kit::Var treplay("treplay");
const kit::Var walldist("walldist");
const kit::Var activecount("activecount");
const kit::Var platcount("platcount");
const kit::Var active("active");
const kit::Var vanishmax("vanishmax");
const kit::Var dw("dw");
const kit::Var dh("dh");
const kit::Var nosound("nosound");
const kit::Var lookdir("lookdir");

using kit::Real;

// Reads the global at the moment of the call, so a value that must stay the same through a loop is
// taken once before it, as scr_platcontact does with difficulty and easysize.
double G(const kit::Var& v) { return RValue_ToReal(v.Global()); }

// The result is the new instance's number. Callers hand it to SetOn to fill in the instance's
// variables after it was made.
int Create(CInstance* self, CInstance* other, double x, double y, int object)
{
    return int(kit::ScriptReal(tsl_Script_instance_create, self, other, {Real(x), Real(y), Real(object)}));
}

void Sound(CInstance* self, CInstance* other, int sound, double pitch, double gain)
{
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(sound), Real(pitch), Real(gain)});
}

void Stat(CInstance* self, CInstance* other, int n) { kit::CallScript(tsl_Script_scr_statup, self, other, {Real(n)}); }

bool Meets(CInstance* self, CInstance* other, double x, double y, int object)
{
    return kit::Truth(place_meeting.Real(self, other, {Real(x), Real(y), Real(object)}));
}

// alarm is an array variable, so element 0 is read through Variable_GetValue with its index. A
// result of -1 means the alarm is not running, which scr_platcontact uses to start a block's
// countdown once.
double Alarm0(CInstance* inst)
{
    RValue out;
    Variable_GetValue(inst, alarm.Id(), 0, &out);
    return kit::Value::Take(std::move(out)).Real();
}
void SetAlarm0(CInstance* inst, double steps)
{
    kit::Value v(steps);
    Variable_SetValue(inst, alarm.Id(), 0, v.Ptr());
}

}  // namespace

// Fills the sprite set s from row c of charray. The columns do not run in step with the slots:
// slot 4 takes column 5, slot 5 column 6 and slot 6 column 4, while slot 3 is the same sprite for
// each character. Slot 1 is not written here. The hero's events pick their sprites by these slot
// numbers, so a change here must be matched there.
RValue& tsl_Script_scr_loadchar(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_loadchar");
    kit::Return(result, 0);
    const int c = int(kit::ArgReal(argc, args, 0));
    const RValue* table = charray.Global();
    RValue* set = s_.On(self);
    kit::Put(kit::At(set, 0), kit::RealAt(table, c, 2));
    kit::Put(kit::At(set, 2), kit::RealAt(table, c, 3));
    kit::Put(kit::At(set, 3), double(spr::spr_hero_oneshot));
    kit::Put(kit::At(set, 4), kit::RealAt(table, c, 5));
    kit::Put(kit::At(set, 5), kit::RealAt(table, c, 6));
    kit::Put(kit::At(set, 6), kit::RealAt(table, c, 4));
    return result;
}

// Steps i towards verspd + fallspd until the probe meets the object. The
// search also ends once i has passed that end, so a speed that is not a
// whole number of steps cannot keep it going.
RValue& tsl_Script_scr_getout(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_getout");
    kit::Return(result, 0);
    // probe is added to the tested position and adjust to the final one. On landing the hero
    // passes step 0.1, probe 0.1 and adjust -0.1: if the floor is first met at y + 0.3, that
    // happens at i = 0.2, and y becomes y + 0.1, just clear of the floor.
    const double step = kit::ArgReal(argc, args, 0);
    const double probe = kit::ArgReal(argc, args, 1);
    const double adjust = kit::ArgReal(argc, args, 2);
    const int object = int(kit::ArgReal(argc, args, 3));
    // A zero step would leave i at 0 and the loop without progress, so y is left alone.
    if (kit::Equal(step, 0)) return result;
    double i = 0;
    i_.Set(self, i);
    for (;;) {
        // The range comes from the instance's own speeds, so a caller must clear verspd after this
        // call, not before it.
        const double end = verspd.Real(self) + fallspd.Real(self);
        if (kit::Equal(i, end)) break;
        // With step 0.1 and an end of 0.65, i goes from 0.6 to 0.7 and the search gives up here
        // with y unchanged.
        if ((step > 0 && kit::Greater(i, end)) || (step < 0 && kit::Less(i, end))) break;
        const double y = y_.Real(self);
        if (Meets(self, other, x_.Real(self), y + i + probe, object)) {
            y_.Set(self, y + i + adjust);
            break;
        }
        i += step;
        i_.Set(self, i);
    }
    return result;
}

// Arguments are the horizontal speed, the vertical speed, a name for the debug line and an
// optional mode. It also resets the landing state, so a caller that wants nullhoronland set must
// do so after the call.
RValue& tsl_Script_scr_jump(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_jump");
    kit::Return(result, 0);
    const double hspd = kit::ArgReal(argc, args, 0);
    const double vspd = kit::ArgReal(argc, args, 1);
    // A horizontal speed of 0 means "keep the present one", so a plain jump carries the run along.
    if (!kit::Equal(hspd, 0)) horspd.Set(self, hspd);
    verspd.Set(self, vspd);
    afterjump.Set(self, 1);
    timesincelanding.Set(self, 0);
    nullhoronland.Set(self, 0);
    trace.Line(4);
    Create(self, other, x_.Real(self), y_.Real(self), obj::o_emit);
    trace.Line(5);
    // A lambda, so a random number is drawn just when a sound is played. A mode 1 jump with
    // jumpcount 2 plays none and leaves the random sequence where it was.
    auto pitch = [&] { return random_range.Real(self, other, {Real(0.8), Real(1.2)}); };
    // The number of arguments selects this case: without a mode the jump breaks the chain, and the
    // launch speed picks the sound, the big one from -10 upwards in strength.
    if (argc < 4) {
        jumpcount.Set(self, 0);
        if (!kit::Greater(verspd.Real(self), -10))
            Sound(self, other, snd::snd_bigjump, pitch(), 0.3);
        else
            Sound(self, other, snd::snd_jump, pitch(), 0.2);
    } else if (kit::Equal(kit::ArgReal(argc, args, 3), 1)) {
        // The test for 1 must come before the test below 1. In the other order a first jump would
        // raise the count from 0 to 1 and then play the big sound as well.
        if (kit::Equal(jumpcount.Real(self), 1)) Sound(self, other, snd::snd_bigjump, pitch(), 0.3);
        if (kit::Less(jumpcount.Real(self), 1)) {
            jumpcount.Set(self, jumpcount.Real(self) + 1);
            Sound(self, other, snd::snd_jump, pitch(), 0.2);
        }
    } else {
        Sound(self, other, snd::snd_jump, pitch(), 0.2);
        jumpcount.Set(self, 0);
    }
    trace.Line(6);
    kit::Value name = kit::Value::Copy(kit::Arg(argc, args, 2));
    std::string line = "Jump: ";
    if (name.IsString()) line += std::string(name.Text());
    show_debug_message.Do(self, other, {kit::Str(line)});
    return result;
}

namespace {

// Switches one block on (the block is self, the hero is named by object).
void Activate(CInstance* block, CInstance* other, double value, int statistic, double pitch)
{
    // value records how the block was reached: 1 from above, 2 from the side, 3 by the area test
    // of difficulty 0. scr_platcontact chooses its later tests by it.
    active.Set(block, value);
    image_index.Set(block, kit::Equal(G(activatemode), 0) ? 2 : 0);
    // The hero compares this count with platcount to notice completion, so a block must be counted
    // once. The callers check that it is not active yet.
    activecount.SetOn(obj::o_hero, activecount.Of(obj::o_hero).Real() + 1);
    Stat(block, other, statistic);
    const double w = sprite_width.Real(block), h = sprite_height.Real(block);
    // The burst sits at the block's middle, taking x and y as its top left corner, and reaches 3
    // px past its edges: a width of 32 gives an offset of 16 and dw 19.
    const int burst = Create(block, other, x_.Real(block) + w / 2, y_.Real(block) + h / 2, obj::o_activateplatformpart);
    dw.SetOn(burst, w / 2 + 3);
    dh.SetOn(burst, h / 2 + 3);
    Sound(block, other, snd::snd_activate, pitch, 1);
}

// Holds back o_finalboss while an o_finalbossshield exists; other blocks pass without asking for
// the shield.
bool ShieldAllows(CInstance* block, CInstance* other)
{
    return !kit::Equal(object_index.Real(block), obj::o_finalboss) ||
           !kit::Truth(instance_exists.Real(block, other, {Real(obj::o_finalbossshield)}));
}

}  // namespace

// Tests the blocks against the hero, activates those it touches and starts the countdown of those
// it has left. The hero's step calls it after moving and again on landing, once timesincelanding
// has been raised.
RValue& tsl_Script_scr_platcontact(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_platcontact");
    kit::Return(result, 0);
    const double mode = G(difficulty);
    // Steps until a touched block's alarm 0 fires. The value is used from difficulty 2 on.
    const double vanish = kit::Equal(mode, 3) ? 40 : 25;
    if (kit::Truth(instance_exists.Real(self, other, {Real(obj::o_transition)}))) return result;
    {
        // A living hero whose treplay is the plain number 0 has no record, as after its room end
        // event, and then touches nothing. The kind is checked first so that an array is not read
        // as a number.
        kit::Value rows = treplay.Get(self);
        if (kit::Equal(dead.Of(obj::o_hero).Real(), 0) && (*rows).Kind() != RValueKind::Array &&
            kit::Equal(rows.Real(), 0))
            return result;
    }
    // Both counts are read before the loop, so blocks activated in one call share a pitch. With 5
    // of 10 blocks active it is 0.6 + 0.8 * 5 / 10 = 1.0.
    const double count = platcount.Of(obj::o_hero).Real();
    const double done = activecount.Of(obj::o_hero).Real();
    // A room without blocks has nothing to pitch by.
    const double pitch = 0.6 + (count > 0 ? 0.8 * done / count : 0);
    const double hx = x_.Of(obj::o_hero).Real(), hy = y_.Of(obj::o_hero).Real();
    const double reach = walldist.Of(obj::o_hero).Real() + 0.1;
    const double landed = timesincelanding.Of(obj::o_hero).Real();
    const double margin = G(easysize);
    trace.Line(4);
    // The loop makes self the block in turn, which is why the hero's values are fetched
    // beforehand.
    for (kit::With w(self, other, obj::o_platform); w.Next();) {
        CInstance* block = self;
        const double bx = x_.Real(block), by = y_.Real(block);
        const double bw = sprite_width.Real(block), bh = sprite_height.Real(block);
        // Difficulty 0 needs no contact: the hero's origin has to lie inside the block widened by
        // easysize, with 5 px more above. A block at x 100, 32 wide, with a margin of 4 takes it
        // between 96 and 136.
        if (kit::Equal(mode, 0) && kit::Equal(active.Real(block), 0) && kit::Less(bx - margin, hx) &&
            kit::Less(hx, bx + margin + bw) && kit::Less(by - margin - 5, hy) && kit::Less(hy, by + margin + bh))
            Activate(block, other, 3, 9, pitch);
        // Read again because the area test may just have set it to 3, which rules out the contact
        // tests below.
        double a = active.Real(block);
        bool side = false;
        // The block is shifted sideways, not the hero, and tested for overlap with it. State 2
        // passes too: a hero still touching the side sets side and so holds off the countdown.
        if (!kit::Equal(a, 1) && !kit::Equal(a, 3) &&
            (Meets(block, other, bx - reach, by, obj::o_hero) || Meets(block, other, bx + reach, by, obj::o_hero)) &&
            ShieldAllows(block, other)) {
            if (!kit::Equal(a, 2)) Activate(block, other, 2, 8, pitch);
            side = true;
        }
        a = active.Real(block);
        // The hero has let go of a side-activated block. The -1 test keeps a running countdown
        // from being started afresh.
        if (!side && kit::Equal(a, 2) && !kit::Less(mode, 2) && kit::Equal(Alarm0(block), -1)) {
            SetAlarm0(block, vanish);
            vanishmax.Set(block, vanish);
        }
        if (!kit::Equal(a, 2) && !kit::Equal(a, 3) && Meets(block, other, bx, by - 1, obj::o_hero) &&
            ShieldAllows(block, other)) {
            // landed is 0 while the hero is in the air, so brushing past the top does not activate
            // the block. The continue skips the countdown below as long as the hero stands there.
            if (!kit::Equal(landed, 0) && !kit::Equal(a, 1)) Activate(block, other, 1, 7, pitch);
            continue;
        }
        if (kit::Equal(a, 1) && !kit::Less(mode, 2) && kit::Equal(Alarm0(block), -1)) {
            SetAlarm0(block, vanish);
            vanishmax.Set(block, vanish);
        }
    }
    return result;
}

RValue& tsl_Script_scr_createtrail(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_createtrail");
    kit::Return(result, 0);
    const int dot = Create(self, other, kit::ArgReal(argc, args, 0), kit::ArgReal(argc, args, 1), obj::o_dot);
    sprite_index.SetOn(dot, kit::ArgReal(argc, args, 2));
    image_index.SetOn(dot, kit::ArgReal(argc, args, 3));
    // The hero's draw event passes its horizontal drawing scale here, so the value may be a
    // fraction such as 0.5 during a turn.
    lookdir.SetOn(dot, kit::ArgReal(argc, args, 4));
    return result;
}

RValue& tsl_Script_scr_turnoff(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_turnoff");
    kit::Return(result, 0);
    {
        kit::Value quiet = nosound.Get(self);
        // An object that never set the flag switches off silently.
        const RValueKind k = (*quiet).Kind();
        // The kind is checked before Real is asked, so a value that is no number counts as silent
        // too.
        const bool number = k == RValueKind::Number || k == RValueKind::Bool || k == RValueKind::Int32 ||
                            k == RValueKind::Int64;
        if (number && kit::Equal(quiet.Real(), 0))
            Sound(self, other, snd::snd_turnoff, random_range.Real(self, other, {Real(0.8), Real(1.2)}), 1);
    }
    // Both after-images take over the look of the vanishing instance, including its own scale and
    // angle, so lookdir is simply 1.
    for (int object : {int(obj::o_dot), int(obj::o_faded)}) {
        const int made = Create(self, other, x_.Real(self), y_.Real(self), object);
        sprite_index.SetOn(made, sprite_index.Get(self));
        image_index.SetOn(made, image_index.Get(self));
        image_angle.SetOn(made, image_angle.Get(self));
        image_xscale.SetOn(made, image_xscale.Get(self));
        image_yscale.SetOn(made, image_yscale.Get(self));
        lookdir.SetOn(made, 1);
    }
    return result;
}
