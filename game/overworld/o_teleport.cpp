// The teleporters: members of the door family that send the hero at the first
// press, exist only while their story flag is raised, and in the warp room of
// the first two chapters give off a hint effect.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <string>

namespace {

// These objects resolve built-in functions by name, and the ones below resolve variables by name,
// so each string must match the name used in the game data exactly.
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin draw_self("draw_self");
const kit::Builtin alarm_set("alarm_set");

const kit::Var target("target");
const kit::Var targetx("targetx");
const kit::Var targety("targety");
const kit::Var passed("passed");
const kit::Var overwritename("overwritename");
const kit::Var arrowoffset("arrowoffset");
const kit::Var lockflag("lockflag");
const kit::Var camflicky("camflicky");
const kit::Var unlockflag("unlockflag");
const kit::Var interactable("interactable");
const kit::Var image_speed("image_speed");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var flag("flag");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var saveroom("saveroom");
const kit::Var prevroom("prevroom");
const kit::Var paused("paused");
const kit::Var controlable("controlable");

using kit::Real;

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}

}  // namespace

void tsl_Object_o_teleport_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_PreCreate_0");
    Direct_EventInherited(self, other);
}

// The inherited event runs first, so the values set after it win over the parent's defaults. The
// teleporter starts out refusing presses, and alarm 0 lifts that after 45 steps.
void tsl_Object_o_teleport_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_Create_0");
    Direct_EventInherited(self, other);
    trace.Line(2);
    // Index into row 0 of the global flag array, read by Draw. With this default the teleporter
    // stays only while flag[0][0] holds 1.
    unlockflag.Set(self, 0);
    image_speed.Set(self, 0.5);
    // The family's Draw End places the arrow at x + 7 + arrowoffset, so -7 puts it exactly at x.
    arrowoffset.Set(self, -7);
    interactable.Set(self, 0);
    alarm_set.Do(self, other, {Real(0), Real(45)});
    lockflag.Set(self, -1);
    camflicky.Set(self, 0);
    trace.Line(3);
    // Alarm 1 re-arms itself, so this one test decides whether the repeating effect begins here at
    // all.
    if (kit::ScriptReal(tsl_Script_scr_chapternr, self, other, {}) <= 2 &&
        kit::Equal(room.Real(self), rm::Beginning_WarpRoom))
        alarm_set.Do(self, other, {Real(1), Real(30)});
}

// Ends the delay begun in Create. From now on Collision accepts the press and Draw uses the
// inherited drawing instead of a bare draw_self.
void tsl_Object_o_teleport_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_Alarm_0");
    interactable.Set(self, 1);
}

// Creates the effect 5 pixels below the origin and sets itself again: armed at 30 by Create, it
// fires at about steps 30, 90, 150 and so on.
void tsl_Object_o_teleport_Alarm_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_Alarm_1");
    kit::CallScript(tsl_Script_instance_create, self, other,
                    {x_.Get(self).Arg(), Real(y_.Real(self) + 5), Real(obj::o_circleeffect)});
    alarm_set.Do(self, other, {Real(1), Real(60)});
}

void tsl_Object_o_teleport_Collision_87(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_Collision_87");
    // All five conditions must let the press through. The test for o_transition keeps a second
    // press from starting another wipe while one is running, and the key is asked last, so it is
    // checked only when the teleporter could act.
    if (kit::Equal(paused.Of(obj::o_hevendor).Real(), 1) || !kit::Truth(controlable.Of(obj::o_hero).Real()) ||
        Exists(self, other, obj::o_transition) || !kit::Truth(interactable.Real(self)) ||
        !kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(5), Real(1), Real(0)})))
        return;
    trace.Line(2);
    // -9000 in both coordinates means that no arrival point was given; one differing value is
    // enough to use the pair. With targetx 120 and targety 80, those two become savex and savey.
    if (!kit::Equal(targetx.Real(self), -9000) || !kit::Equal(targety.Real(self), -9000)) {
        kit::Put(savex.Global(), targetx.Real(self));
        kit::Put(savey.Global(), targety.Real(self));
    } else {
        kit::Put(prevroom.Global(), room.Real(self));
    }
    trace.Line(3);
    // The destination is stored before the wipe exists, because the wipe calls scr_savegame
    // halfway through.
    kit::Put(saveroom.Global(), target.Real(self));
    passed.Set(self, 1);
    // The third argument clears the input, and the fourth, which the doors leave out, selects the
    // teleport wipe sprite.
    kit::CallScript(tsl_Script_scr_createwithtarget, self, other,
                    {Real(obj::o_transition), target.Get(self).Arg(), Real(1), Real(1)});
}

// Its animation loops: no stop on the last frame.
void tsl_Object_o_teleport_Other_7(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_Other_7");
}

void tsl_Object_o_teleport_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_teleport_Draw_0");
    // The flag is tested on each draw, so lowering it while the room is running removes the
    // teleporter too. instance_destroy does not end the running event, hence the return.
    if (!kit::Equal(kit::RealAt(flag.Global(), 0, int(unlockflag.Real(self))), 1)) {
        instance_destroy.Do(self, other, {});
        return;
    }
    trace.Line(2);
    kit::Value name = kit::Call(room_get_name, self, other, {target.Get(self).Arg()});
    std::string ship(name.Text());
    // Keeps the part before the first underscore, where the travel door keeps the part after it:
    // Beginning_WarpRoom gives Beginning. A name without an underscore gives an empty string.
    const size_t cut = ship.find('_');
    ship = cut == std::string::npos ? std::string() : ship.substr(0, cut);
    // Draw comes before Draw End in a frame, so the label is already filled when the family's Draw
    // End checks whether it has to derive one from the room name.
    overwritename.Set(self, kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                            {kit::Value::Copy(*lang::l_tothe.Global()).Arg(), kit::Str(ship)}));
    trace.Line(3);
    if (kit::Truth(interactable.Real(self)))
        Direct_EventInherited(self, other);
    else
        draw_self.Do(self, other, {});
}
