// The difficulty selection a level opens with: four buttons at the left of the
// view, a blinking cursor, confirm to restart the level on the chosen
// difficulty, cancel to leave it through a wipe.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <algorithm>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin room_restart("room_restart");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_set_halign("draw_set_halign");

const kit::Var cursor("cursor");
const kit::Var cursorblip("cursorblip");
const kit::Var sprite_height("sprite_height");
const kit::Var room("room");
const kit::Var visible("visible");
const kit::Var controlable("controlable");
const kit::Var camoffx("camoffx");
const kit::Var targetx("targetx");
const kit::Var x_("x");
const kit::Var room_width("room_width");
const kit::Var paused("paused");
const kit::Var difficulty("difficulty");
const kit::Var playmode("playmode");
const kit::Var replay("replay");
const kit::Var saveroom("saveroom");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var hiscore("hiscore");

using kit::Real;

constexpr int kConfirm = 7, kCancel = 8, kUp = 2, kDown = 3;
// While the selection is open in live play the camera moves left until the
// hero stands at least this far into the view and the spike wall (200 px
// behind the hero) 20 px less: right of the buttons and of the prompt to
// play, which reach 315 px in. A level run leftward (its hero starts in the
// room's right half) has its way under the buttons: there the hero stands
// near the view's right edge, so that more of the way shows beside them.
constexpr double kClearOfButtons = 340;
constexpr double kClearOfButtonsLeftward = 580;
constexpr double kReplayAside = 120;
constexpr int kPressed = 1, kReleased = 2;

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
bool Key(CInstance* self, CInstance* other, int action, int mode)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(mode), Real(0)}));
}
double ViewGet(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}
void Sound(CInstance* self, CInstance* other, int sound)
{
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(sound), Real(1), Real(1)});
}
// A cursor move also stops a replay shown behind the buttons.
void StopReplay(CInstance* self, CInstance* other)
{
    // The global holds the rows of the replay shown, or 0 for none.
    const RValue* shown = replay.Global();
    if (shown == nullptr || (shown->Kind() != RValueKind::Array && kit::Equal(RValue_ToReal(shown), 0))) return;
    kit::Put(replay.Global(), 0);
    instance_destroy.Do(self, other, {Real(obj::o_transition)});
}

// How far left of the hero's own aim the camera must look for the hero and
// the spike wall to stand clear of the buttons. The hero's aim without the
// offset is its target less the offset that was added to it.
double CameraAside(CInstance* self, CInstance* other)
{
    const int hero = obj::o_hero;
    // Before the hero's first step it has aimed nowhere yet.
    kit::Value target = targetx.Of(hero);
    if (target.Ptr()->Kind() != RValueKind::Number) return 0;
    const double aim = target.Real() - camoffx.Of(hero).Real();
    const double hx = x_.Of(hero).Real();
    const bool leftward = kit::Greater(hx, room_width.Real(self) / 2);
    double aside = (leftward ? kClearOfButtonsLeftward : kClearOfButtons) - (hx - aim);
    if (Exists(self, other, obj::o_spikewall))
        aside = std::max(aside, kClearOfButtons - 20 - (x_.Of(obj::o_spikewall).Real() - aim));
    return std::max(aside, 0.0);
}

const kit::Var* const kNames[4] = {&lang::l_diff0, &lang::l_diff1, &lang::l_diff2, &lang::l_diff3};
const kit::Var* const kDescriptions[4] = {&lang::l_diffdesc0, &lang::l_diffdesc1, &lang::l_diffdesc2,
                                          &lang::l_diffdesc3};

}  // namespace

void tsl_Object_o_diffselect_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_diffselect_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_diffselect_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_diffselect_Create_0");
    controlable.SetOn(obj::o_hero, 0);
    cursor.Set(self, 1);
    cursorblip.Set(self, 0);
    alarm_set.Do(self, other, {Real(0), Real(15)});
}

void tsl_Object_o_diffselect_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_diffselect_Alarm_0");
    cursorblip.Set(self, kit::Equal(cursorblip.Real(self), 1) ? 0 : 1);
    alarm_set.Do(self, other, {Real(0), Real(15)});
}

void tsl_Object_o_diffselect_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_diffselect_Step_0");
    // A selection has no place in a hub room.
    if (Exists(self, other, obj::o_overworld)) instance_destroy.Do(self, other, {});
    trace.Line(2);
    if (Exists(self, other, obj::o_transition) && !kit::Truth(visible.Of(obj::o_transition).Real())) return;
    if (kit::Equal(paused.Of(obj::o_hevendor).Real(), 1)) return;
    trace.Line(3);
    // The camera moves aside: behind a replay to the right, so the run is seen
    // ahead of the buttons; in live play to the left, so that the buttons
    // cover only what lies behind the level's start, not the hero or the
    // spike wall.
    if (kit::Equal(RValue_ToReal(playmode.Global()), 0)) {
        controlable.SetOn(obj::o_hero, 0);
        const double aside = -CameraAside(self, other);
        if (!kit::Equal(camoffx.Of(obj::o_hero).Real(), aside)) camoffx.SetOn(obj::o_hero, aside);
    } else if (!kit::Equal(camoffx.Of(obj::o_hero).Real(), kReplayAside)) {
        camoffx.SetOn(obj::o_hero, kReplayAside);
    }
    trace.Line(4);
    if (Key(self, other, kConfirm, kReleased)) {
        kit::Put(difficulty.Global(), cursor.Real(self));
        kit::Put(playmode.Global(), 0);
        Sound(self, other, snd::snd_menuselect);
        if (!kit::Equal(room.Real(self), rm::FinalBoss))
            kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                            {kit::Value::Copy(*track1.Global()).Arg(), kit::Value::Copy(*track2.Global()).Arg(),
                             Real(0), Real(1000)});
        instance_destroy.Do(self, other, {});
        room_restart.Do(self, other, {});
        return;
    }
    trace.Line(5);
    if (Key(self, other, kCancel, kReleased))
        kit::CallScript(tsl_Script_scr_createwithtarget, self, other,
                        {Real(obj::o_transition), kit::Value::Copy(*saveroom.Global()).Arg(), Real(0)});
    if (Key(self, other, kUp, kPressed)) {
        double c = cursor.Real(self) - 1;
        kit::Put(playmode.Global(), 0);
        Sound(self, other, snd::snd_menumove);
        if (kit::Equal(c, -1)) c = 3;
        cursor.Set(self, c);
        cursorblip.Set(self, 0);
        alarm_set.Do(self, other, {Real(0), Real(15)});
        StopReplay(self, other);
    }
    if (Key(self, other, kDown, kPressed)) {
        double c = cursor.Real(self) + 1;
        kit::Put(playmode.Global(), 0);
        Sound(self, other, snd::snd_menumove);
        if (kit::Equal(c, 4)) c = 0;
        cursor.Set(self, c);
        StopReplay(self, other);
    }
}

void tsl_Object_o_diffselect_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_diffselect_Draw_0");
    const double back = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    const double dim = merge_colour.Real(self, other, {Real(back), Real(0), Real(0.6)});
    const double vx = ViewGet(self, other, 0), vy = ViewGet(self, other, 1), vh = ViewGet(self, other, 3);
    const double h = sprite_height.Real(self);
    const int at = int(cursor.Real(self));
    const int room_ = int(room.Real(self));
    trace.Line(3);
    for (int d = 0; d < 4; ++d) {
        kit::Value best = kit::CallScript(tsl_Script_str_score, self, other,
                                          {Real(kit::RealAt(hiscore.Global(), room_, d))});
        const bool chosen = d == at;
        const double x = vx - 50 + (chosen ? cursorblip.Real(self) * 3 : 0);
        const double y = vy + vh / 2 + 50 + (d - 2) * h;
        kit::CallScript(tsl_Script_scr_drawdiffbtn, self, other,
                        {Real(chosen ? back : dim), Real(x), Real(y), kit::Value::Copy(*kNames[d]->Global()).Arg(),
                         kit::Value::Copy(*kDescriptions[d]->Global()).Arg(), best.Arg(), Real(250), Real(0), Real(d),
                         Real(chosen ? 0 : 1)});
    }
    trace.Line(4);
    draw_set_alpha.Do(self, other, {Real(1)});
    draw_set_halign.Do(self, other, {Real(0)});
}

void tsl_Object_o_diffselect_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_diffselect_Destroy_0");
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    controlable.SetOn(obj::o_hero, 1);
}
