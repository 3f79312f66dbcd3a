// The people standing in the rooms, all children of o_npcparent: the hero
// talks to one by standing on it and releasing crouch; it then speaks its
// line through the speech box and can be talked to again 45 steps after the
// box has closed. While the hero is near, a bobbing prompt shows above it and
// it turns to face the hero.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Dialogue.h"
#include "game/kit/Value.h"

#include <string>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin place_meeting("place_meeting");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin string_("string");

// The direction faced, 1 or -1. The draw event moves drawh toward it and uses drawh as the
// sprite's horizontal scale, so a turn takes several frames.
const kit::Var lookdir("lookdir");
const kit::Var drawh("drawh");
const kit::Var locklook("locklook");
// The prompt's bob counter, running from 0 to 20 and back by arrowinc, which is 1 or -1.
const kit::Var arrowy("arrowy");
const kit::Var arrowinc("arrowinc");
const kit::Var interactable("interactable");
const kit::Var d_("d");
const kit::Var df("df");
const kit::Var dt("dt");
// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var image_speed("image_speed");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var alarm("alarm");
// The controller's and the globals.
const kit::Var paused("paused");
const kit::Var flag("flag");

using kit::Real;

constexpr int kCrouch = 5;
constexpr int kReleased = 2;
constexpr int kRearmSteps = 45;

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
bool OnHero(CInstance* self, CInstance* other)
{
    return kit::Truth(place_meeting.Real(self, other, {x_.Get(self).Arg(), y_.Get(self).Arg(), Real(obj::o_hero)}));
}
// Reads element 0 of the instance's alarm array. An alarm that is not running reads -1, which
// Npc_Step relies on. The fetched RValue is freed here, after its number has been taken out.
double Alarm0(CInstance* self)
{
    RValue out;
    Variable_GetValue(self, alarm.Id(), 0, &out);
    const double v = RValue_ToReal(&out);
    RValue_Free(&out);
    return v;
}

}  // namespace

void tsl_Object_o_npcparent_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_npcparent_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_npcparent_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_npcparent_Create_0");
    lookdir.Set(self, 1);
    drawh.Set(self, 1);
    locklook.Set(self, 0);
    image_speed.Set(self, 0);
    arrowy.Set(self, 0);
    arrowinc.Set(self, 1);
    interactable.Set(self, 1);
    d_.Set(self, kit::Value::Take(kit::Str("This dude has no dialog yet. Sorry!")));
    // -1 means that no event flag belongs to this character, so Npc_Step always picks the plain
    // line until df is changed.
    df.Set(self, -1);
    kit::Value flagName = kit::Call(string_, self, other, {df.Get(self).Arg()});
    dt.Set(self, kit::Value::Take(kit::Str("You activated important event flag " + std::string(flagName.Text()) +
                                           ", and this dude doesn't even have special dialog to celebrate it!")));
}

void tsl_Object_o_npcparent_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_npcparent_Step_0");
    // The key test is passed as a function, so it runs only when Npc_Step asks for it, after the
    // hero has been found standing here.
    Npc_Step(self, other, [&] {
        return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(kCrouch), Real(kReleased), Real(0)}));
    });
}

// Opens the dialog when every condition holds, then handles the wait before the next talk. The
// interactable variable carries the state between the two: cleared on opening, it stays 0 until
// alarm 0 sets it again.
void Npc_Step(CInstance* self, CInstance* other, const std::function<bool()>& crouchReleased)
{
    if (OnHero(self, other) && crouchReleased() &&
        kit::Equal(paused.Of(obj::o_hevendor).Real(), 0) && kit::Truth(interactable.Real(self))) {
        const double which = df.Real(self);
        // The -1 test must come first, because it keeps -1 from being used as an index into the
        // flags. With df at 3, the special line is chosen when flag[0, 3] is not 0, otherwise the
        // plain one.
        const bool special = !kit::Equal(which, -1) && !kit::Equal(kit::RealAt(flag.Global(), 0, int(which)), 0);
        kit::Value line = special ? dt.Get(self) : d_.Get(self);
        kit::CallScript(tsl_Script_scr_opendialog, self, other,
                        {x_.Get(self).Arg(), Real(y_.Real(self) - 10), line.Arg()});
        interactable.Set(self, 0);
    }
    // The wait starts only once no o_dialog exists, so reading time does not count toward it. The
    // -1 test lets the alarm be set once: without it each step would put it back to 45 and it
    // would never run out.
    if (!kit::Truth(interactable.Real(self)) && !Exists(self, other, obj::o_dialog) && kit::Equal(Alarm0(self), -1)) {
        RValue steps = RValue_Real(kRearmSteps);
        Variable_SetValue(self, alarm.Id(), 0, &steps);
    }
}

// Ends the wait begun in Npc_Step. With interactable back at 1, the step stops arming the alarm
// and the prompt may show again.
void tsl_Object_o_npcparent_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_npcparent_Alarm_0");
    interactable.Set(self, 1);
}

void tsl_Object_o_npcparent_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_npcparent_Draw_0");
    const double x = x_.Real(self), y = y_.Real(self);
    // With locklook set, lookdir keeps its value. Otherwise it changes only when the hero is at
    // least 20 pixels to one side: for x = 100, a hero at 120 gives 1, one at 80 gives -1, and one
    // at 90 leaves it alone, so the sprite does not flicker while they overlap.
    if (!kit::Truth(locklook.Real(self))) {
        const double heroX = x_.Of(obj::o_hero).Real();
        if (heroX >= x + 20) lookdir.Set(self, 1);
        if (heroX <= x - 20) lookdir.Set(self, -1);
    }
    const double look = lookdir.Real(self);
    // A full turn from 1 to -1 takes ten draws of 0.2 and narrows the sprite to nothing midway.
    // The limit has to be met by a whole number of steps: with 0.3 the scale would go from -0.8 to
    // -1.1 and keep moving away.
    if (kit::Equal(look, -1) && !kit::Equal(drawh.Real(self), -1)) drawh.Set(self, drawh.Real(self) - 0.2);
    if (kit::Equal(look, 1) && !kit::Equal(drawh.Real(self), 1)) drawh.Set(self, drawh.Real(self) + 0.2);
    const double background = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    if (OnHero(self, other) && !Exists(self, other, obj::o_dialog) && kit::Truth(interactable.Real(self)))
        draw_sprite_ext.Do(self, other, {Real(spr::spr_speechtail), Real(1), Real(x), Real(y - 14 + arrowy.Real(self) / 4),
                                         Real(1), Real(1), Real(0), Real(0xFFFFFF), Real(1)});
    // The counter advances on every draw, even while the prompt is hidden. Divided by 4 it shifts
    // the prompt from 14 to 9 pixels above y, and a full cycle takes 40 draws.
    arrowy.Set(self, arrowy.Real(self) + arrowinc.Real(self));
    if (kit::Equal(arrowy.Real(self), 20)) arrowinc.Set(self, -1);
    if (kit::Equal(arrowy.Real(self), 0)) arrowinc.Set(self, 1);
    // Drawn after the prompt, so the character covers it where they overlap. The room's background
    // colour is passed as the blend colour, tinting the sprite.
    draw_sprite_ext.Do(self, other, {sprite_index.Get(self).Arg(), image_index.Get(self).Arg(), Real(x), Real(y),
                                     drawh.Get(self).Arg(), Real(1), Real(0), Real(background), Real(1)});
}

// The characters placed in rooms inherit every handler; each of them has only
// its own pre-create, which performs the inherited one.
#define NPC_PRECREATE(object)                                       \
    void tsl_Object_##object##_PreCreate_0(CInstance* self, CInstance* other) \
    {                                                               \
        kit::TraceGuard trace("tsl_Object_" #object "_PreCreate_0"); \
        Direct_EventInherited(self, other);                         \
    }
NPC_PRECREATE(o_person)
NPC_PRECREATE(o_npccalm)
NPC_PRECREATE(o_npc3)
NPC_PRECREATE(o_npcnose)
NPC_PRECREATE(o_npctounge)
NPC_PRECREATE(o_npccute)
NPC_PRECREATE(o_ceo)
NPC_PRECREATE(o_npcsnob)
NPC_PRECREATE(o_ninjanpc)
#undef NPC_PRECREATE
