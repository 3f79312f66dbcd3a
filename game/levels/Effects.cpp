// The short-lived effect objects: puffs, slide sparks, the double-jump ring,
// the activation burst and the after-images. Each removes itself, so a long
// attempt does not pile them up.
#include "game/levels/Levels_Common.h"

#include <cmath>

namespace {

// Each reference enters itself in the kit's list when it is constructed and stays there, so these
// must remain file-scope objects. The index is 0 until the load resolves the name, so no call may
// go through one before then.
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin part_system_create("part_system_create");
const kit::Builtin part_system_destroy("part_system_destroy");
const kit::Builtin part_particles_clear("part_particles_clear");
const kit::Builtin part_emitter_create("part_emitter_create");
const kit::Builtin part_emitter_region("part_emitter_region");
const kit::Builtin part_emitter_burst("part_emitter_burst");
const kit::Builtin part_emitter_stream("part_emitter_stream");
const kit::Builtin part_emitter_exists("part_emitter_exists");
const kit::Builtin part_emitter_destroy("part_emitter_destroy");

// Both kinds of variable are declared alike. Built-in ones such as x work only through Get, Set,
// Of and SetOn; Global() and On() return null for an id below VARIABLE_SLOT_BASE, so they suit
// only the game's own variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
const kit::Var image_angle("image_angle");
const kit::Var lookdir("lookdir");
const kit::Var life("life");
const kit::Var depth("depth");
const kit::Var image_speed("image_speed");
const kit::Var setting("setting");
const kit::Var emit("emit");
const kit::Var dw("dw");
const kit::Var dh("dh");
const kit::Var platcount("platcount");
const kit::Var activecount("activecount");
const kit::Var txt("txt");
const kit::Var mode("mode");
const kit::Var outline("outline");
const kit::Var l_platformsleft("l_platformsleft");
const kit::Var l_done("l_done");
const kit::Var emitter2("emitter2");
const kit::Var PartSys("PartSys");
const kit::Var emitter1("emitter1");
// Bname and Sname hold handles of particle systems shared by many instances. They are only read
// here, never destroyed, unlike PartSys, which each stream instance makes and destroys for itself.
const kit::Var Bname("Bname");
const kit::Var Sname("Sname");
// The particle types are globals too, read at the moment of a burst or stream, so they must be
// filled before the first effect is created.
const kit::Var particle1("particle1");
const kit::Var particle2("particle2");
const kit::Var particle3("particle3");
const kit::Var particle4("particle4");
const kit::Var particlejump("particlejump");
const kit::Var particlejumpl("particlejumpl");
const kit::Var particlejumpr("particlejumpr");

using kit::Real;

// Stored in an emitter variable before any emitter exists, so that the destroy code finds a number
// it can recognise rather than an unset variable.
constexpr double kNoEmitter = -4;
constexpr double kTimerAllOff = 7;  // the "Timer position" option that hides every popup
// Passed unchanged as the last two arguments of part_emitter_region, so the values must stay those
// the engine uses.
constexpr double kShapeRectangle = 0, kShapeEllipse = 1, kShapeLine = 3;
constexpr double kDistrLinear = 0, kDistrGaussian = 1;

// Guards the destroy code: a variable holding a string, an array or undefined counts as no handle
// at all. Every numeric kind passes, kNoEmitter included, so a caller has to deal with that value
// separately.
bool IsNumber(const kit::Value& v)
{
    const RValueKind k = (*v).Kind();
    return k == RValueKind::Number || k == RValueKind::Bool || k == RValueKind::Int32 || k == RValueKind::Int64;
}
// Hands out an owned copy, so the caller may keep it across calls that change the global. A
// variable with no slot on the global object gives -1 instead of a null pointer.
kit::Value Global(const kit::Var& v)
{
    const RValue* p = v.Global();
    return p ? kit::Value::Copy(*p) : kit::Value(-1.0);
}

// Relies on the object having an Alarm_0 event that destroys the instance; the alarm by itself
// removes nothing.
void Expire(CInstance* self, double steps) { levels::SetAlarm(self, 0, steps); }

// The "Visual effects" option (off is its first choice, stored as 3).
bool EffectsOff() { return kit::Equal(kit::RealAt(setting.Global(), 21, 2), 3); }


// The one-shot dust: one burst on the shared front system, then the
// instance waits 20 steps and goes; its particles live on in the system.
struct Burst
{
    // Added to y as they are, so a negative value lies above the instance. Equal values give a
    // region with no height.
    double top, bottom;  // offsets from y
    double shape;
    // A pointer to the reference, not the type's value: these tables are built before the game has
    // set its globals, so the value is looked up at each burst.
    const kit::Var* type;
    double count;
};
// Makes the emitter in the shared system, places it, fires once and starts the countdown. The
// region spans x - 4 to x + 4; with kEmit and y = 100 it is a flat line at 109 that releases 5
// particles.
void BurstCreate(CInstance* self, CInstance* other, const Burst& b)
{
    // Must come before the early exit below: BurstDestroy then sees kNoEmitter and leaves the
    // shared system alone.
    emit.Set(self, kNoEmitter);
    // A missing settings entry reads as 0, not 3, so effects are shown when the option is absent.
    if (EffectsOff()) {
        levels::Destroy(self, other);
        return;
    }
    // The local keeps its own value; each Arg() is a further copy that the built-in call releases,
    // so system can be passed again and again.
    const kit::Value system = Global(Bname);
    emit.Set(self, kit::Call(part_emitter_create, self, other, {system.Arg()}));
    const double x = x_.Real(self), y = y_.Real(self);
    part_emitter_region.Do(self, other,
                           {system.Arg(), emit.Get(self).Arg(), Real(x - 4), Real(x + 4), Real(y + b.top), Real(y + b.bottom),
                            Real(b.shape), Real(kDistrLinear)});
    part_emitter_burst.Do(self, other, {system.Arg(), emit.Get(self).Arg(), Global(*b.type).Arg(), Real(b.count)});
    // The first argument is the number of steps and the second the alarm, so Alarm_0 comes 20
    // steps from now and destroys the instance.
    kit::CallScript(tsl_Script_action_set_alarm, self, other, {Real(20), Real(0)});
}
// Destroys the emitter only, so particles already released stay in the shared system. With check
// set, the engine is first asked whether the emitter still exists; without it, a stored number
// other than kNoEmitter is taken as live.
void BurstDestroy(CInstance* self, CInstance* other, bool check)
{
    const kit::Value e = emit.Get(self);
    if (!IsNumber(e) || kit::Equal(e.Real(), kNoEmitter)) return;
    const kit::Value system = Global(Bname);
    if (check && !kit::Truth(part_emitter_exists.Real(self, other, {system.Arg(), e.Arg()}))) return;
    part_emitter_destroy.Do(self, other, {system.Arg(), e.Arg()});
}
const Burst kEmit{9, 9, kShapeLine, &particlejump, 5};
const Burst kSlideLeft{-9, 9, kShapeRectangle, &particlejumpl, 2};
const Burst kSlideRight{-9, 9, kShapeRectangle, &particlejumpr, 2};

// The scenery streams: a particle system of the instance's own with one
// emitter that releases particles every step for as long as the room lasts.
struct Stream
{
    // Half extents about the instance's position, unlike the offsets in Burst: dx = 100 gives a
    // region 200 wide.
    double dx, dy, shape, distribution;
    const kit::Var* type;
    double count;
};
// Each step needs the handle from the one before: the system, then its emitter, then the region,
// and the stream last so that particles start in the right place. The visual effects option is not
// consulted here.
void StreamCreate(CInstance* self, CInstance* other, const Stream& s)
{
    PartSys.Set(self, kit::Call(part_system_create, self, other, {}));
    const kit::Value system = PartSys.Get(self);
    emitter1.Set(self, kit::Call(part_emitter_create, self, other, {system.Arg()}));
    const double x = x_.Real(self), y = y_.Real(self);
    part_emitter_region.Do(self, other,
                           {system.Arg(), emitter1.Get(self).Arg(), Real(x - s.dx), Real(x + s.dx), Real(y - s.dy),
                            Real(y + s.dy), Real(s.shape), Real(s.distribution)});
    part_emitter_stream.Do(self, other, {system.Arg(), emitter1.Get(self).Arg(), Global(*s.type).Arg(), Real(s.count)});
}
// Takes the particles away along with the emitter, which a burst does not. The system goes last
// because the two calls before it still use its handle.
void StreamDestroy(CInstance* self, CInstance* other)
{
    const kit::Value system = PartSys.Get(self);
    if (!IsNumber(system)) return;
    part_particles_clear.Do(self, other, {system.Arg()});
    part_emitter_destroy.Do(self, other, {system.Arg(), emitter1.Get(self).Arg()});
    part_system_destroy.Do(self, other, {system.Arg()});
}
const Stream kSmoke{2, 25, kShapeEllipse, kDistrGaussian, &particle1, 3};
const Stream kOutlet{100, 0, kShapeLine, kDistrLinear, &particle3, 1};
const Stream kSteam{0, 0, kShapeLine, kDistrLinear, &particle4, 1};

}  // namespace

// Writes the five event functions of one burst object; the object name is pasted into both the
// function names and the trace names. Alarm_0 and Other_5 only ask for the instance to be
// destroyed, and the emitter is released in Destroy_0 alone, so it has a single place of release.
#define BURST_EMITTER(object, table, check)                                                  \
    void tsl_Object_##object##_PreCreate_0(CInstance* self, CInstance* other)                \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_PreCreate_0");                         \
        Direct_EventInherited(self, other);                                                  \
    }                                                                                        \
    void tsl_Object_##object##_Create_0(CInstance* self, CInstance* other)                   \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Create_0");                            \
        BurstCreate(self, other, table);                                                     \
    }                                                                                        \
    void tsl_Object_##object##_Alarm_0(CInstance* self, CInstance* other)                    \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Alarm_0");                             \
        levels::Destroy(self, other);                                                        \
    }                                                                                        \
    void tsl_Object_##object##_Other_5(CInstance* self, CInstance* other)                    \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Other_5");                             \
        levels::Destroy(self, other);                                                        \
    }                                                                                        \
    void tsl_Object_##object##_Destroy_0(CInstance* self, CInstance* other)                  \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Destroy_0");                           \
        BurstDestroy(self, other, check);                                                    \
    }

// Only o_emit asks whether its emitter still exists before destroying it; the two slide objects go
// by the stored handle.
BURST_EMITTER(o_emit, kEmit, true)
BURST_EMITTER(o_wallslidepart, kSlideLeft, false)
BURST_EMITTER(o_wallslidepartr, kSlideRight, false)
#undef BURST_EMITTER

void tsl_Object_o_emit_Other_3(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_emit_Other_3");
    levels::Destroy(self, other);
}

// As the burst macro, but with no Alarm_0: a stream has no countdown and runs until Other_5 or
// some other destroy ends it.
#define STREAM_EMITTER(object, table)                                                        \
    void tsl_Object_##object##_PreCreate_0(CInstance* self, CInstance* other)                \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_PreCreate_0");                         \
        Direct_EventInherited(self, other);                                                  \
    }                                                                                        \
    void tsl_Object_##object##_Create_0(CInstance* self, CInstance* other)                   \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Create_0");                            \
        StreamCreate(self, other, table);                                                    \
    }                                                                                        \
    void tsl_Object_##object##_Other_5(CInstance* self, CInstance* other)                    \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Other_5");                             \
        levels::Destroy(self, other);                                                        \
    }                                                                                        \
    void tsl_Object_##object##_Destroy_0(CInstance* self, CInstance* other)                  \
    {                                                                                        \
        kit::TraceGuard trace("tsl_Object_" #object "_Destroy_0");                           \
        StreamDestroy(self, other);                                                          \
    }

STREAM_EMITTER(o_enginesmokepart, kSmoke)
STREAM_EMITTER(o_stariioutlet, kOutlet)
STREAM_EMITTER(o_pipesteam, kSteam)
#undef STREAM_EMITTER

void tsl_Object_o_circleeffect_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_circleeffect_Create_0");
    // The matching Alarm_0 below ends the instance after 20 steps.
    Expire(self, 20);
}
void tsl_Object_o_circleeffect_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_circleeffect_Alarm_0");
    levels::Destroy(self, other);
}
// The activation burst over a block just switched on: block debris flies
// from the block's area in the step after, and near the end of a level a
// popup tells how many blocks are left.
void tsl_Object_o_activateplatformpart_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_PreCreate_0");
    Direct_EventInherited(self, other);
}
void tsl_Object_o_activateplatformpart_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Create_0");
    // Alarm_1 replaces this a step later; until then Destroy_0 may run with no emitter made.
    emitter2.Set(self, kNoEmitter);
    // The burst waits a step because it needs dw and dh, which this event does not set: whoever
    // creates the instance has until then to fill them in.
    levels::SetAlarm(self, 1, 1);
    levels::SetAlarm(self, 0, 10);
    trace.Line(2);
    const double plats = levels::NumberOf(platcount, obj::o_hero, 0);
    const double active = levels::NumberOf(activecount, obj::o_hero, 0);
    // True with five or fewer blocks left, and also at exactly ten. With 20 blocks, the popup
    // comes at 10 active, not at 11 to 14, then at each count from 15 to 20.
    const bool near = active > plats - 6 || kit::Equal(active, plats - 10);
    if (near && !kit::Equal(kit::RealAt(setting.Global(), 0, 2), kTimerAllOff)) {
        const int popup = levels::Create(self, other, x_.Real(self), y_.Real(self), obj::o_worldtooltip);
        kit::Value text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                          {Global(l_platformsleft).Arg(), Real(plats - active)});
        // With none left, the finished text replaces the joined one, so a popup never shows a
        // count of 0.
        if (kit::Equal(active, plats)) text = Global(l_done);
        // Writes to the one instance just created, through its id. The text is moved out here and
        // must not be used afterwards.
        txt.SetOn(popup, std::move(text));
        mode.SetOn(popup, 2);
        outline.SetOn(popup, 1);
    }
}
void tsl_Object_o_activateplatformpart_Alarm_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Alarm_1");
    const kit::Value system = Global(Sname);
    // Made before the option is tested, so even with effects off emitter2 holds a real handle that
    // Destroy_0 has to release.
    emitter2.Set(self, kit::Call(part_emitter_create, self, other, {system.Arg()}));
    if (EffectsOff()) {
        levels::Destroy(self, other);
        return;
    }
    // dw and dh are half sizes: 16 and 8 would spread the ten particles over an area 32 by 16
    // centred on the instance.
    const double x = x_.Real(self), y = y_.Real(self), w = dw.Real(self), h = dh.Real(self);
    part_emitter_region.Do(self, other,
                           {system.Arg(), emitter2.Get(self).Arg(), Real(x - w), Real(x + w), Real(y - h), Real(y + h),
                            Real(kShapeRectangle), Real(kDistrLinear)});
    part_emitter_burst.Do(self, other, {system.Arg(), emitter2.Get(self).Arg(), Global(particle2).Arg(), Real(10)});
}
void tsl_Object_o_activateplatformpart_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Alarm_0");
    levels::Destroy(self, other);
}
void tsl_Object_o_activateplatformpart_Other_5(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Other_5");
    levels::Destroy(self, other);
}
void tsl_Object_o_activateplatformpart_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_activateplatformpart_Destroy_0");
    const kit::Value e = emitter2.Get(self);
    // kNoEmitter passes this test, as it is a number, so it is the part_emitter_exists call below
    // that decides whether there is anything to destroy.
    if (!IsNumber(e)) return;
    const kit::Value system = Global(Sname);
    if (kit::Truth(part_emitter_exists.Real(self, other, {system.Arg(), e.Arg()})))
        part_emitter_destroy.Do(self, other, {system.Arg(), e.Arg()});
}
// The hero's trail: a black copy shown in its 3rd, 5th and 7th draw, fainter
// each time and sinking behind newer copies, gone after its 8th or at a pause.
void tsl_Object_o_dot_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Create_0");
    // Counts draws, not steps: Draw_0 takes one off each time, whether or not it shows anything.
    life.Set(self, 8);
    // Stops the animation so the copy keeps the frame it was given.
    image_speed.Set(self, 0);
}
void tsl_Object_o_dot_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Step_0");
    if (levels::Paused()) levels::Destroy(self, other);
}
void tsl_Object_o_dot_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dot_Draw_0");
    const double left = life.Real(self);
    // The first draw sees 8, so 6, 4 and 2 are the third, fifth and seventh. Skipping the draws
    // between makes the trail flicker. With effects off nothing is shown, but the countdown below
    // still runs and removes the instance.
    if (!EffectsOff() && (kit::Equal(left, 2) || kit::Equal(left, 4) || kit::Equal(left, 6)))
        draw_sprite_ext.Do(self, other,
                           {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(std::floor(x_.Real(self))),
                            Real(std::floor(y_.Real(self))), Real(lookdir.Real(self) * image_xscale.Real(self)),
                            Real(image_yscale.Real(self)), Real(image_angle.Real(self)), Real(0), Real(left / 14)});
    // A greater depth is drawn further back, so older copies sink behind newer ones.
    depth.Set(self, depth.Real(self) + 1);
    life.Set(self, left - 1);
    // Uses the value already read: when left is 1, at the eighth draw, the result is 0 and the
    // instance goes.
    if (left - 1 <= 0) levels::Destroy(self, other);
}
// The faint copy a switched-off object leaves where it was, for the rest of the room.
void tsl_Object_o_faded_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_faded_Create_0");
    // Used only as a fixed opacity here: neither of this object's events counts it down, so the
    // copy does not fade further.
    life.Set(self, 3);
    image_speed.Set(self, 0);
}
void tsl_Object_o_faded_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_faded_Draw_0");
    // Black at 3 / 14, about 0.21 opacity, on every draw and whatever the effects option says.
    // Unlike o_dot, the position is not rounded and the angle is always 0, so image_angle has no
    // influence.
    draw_sprite_ext.Do(self, other,
                       {Real(sprite_index.Real(self)), Real(image_index.Real(self)), Real(x_.Real(self)),
                        Real(y_.Real(self)), Real(lookdir.Real(self) * image_xscale.Real(self)),
                        Real(image_yscale.Real(self)), Real(0), Real(0), Real(life.Real(self) / 14)});
}
