// The room change wipe o_transition, which every room change and restart of
// the game goes through: at the covered middle of its animation it saves,
// then changes the room, respawns the hero at its checkpoint or restarts the
// room; at its end control returns to the hero.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

namespace {

const kit::Builtin instance_number("instance_number");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin draw_sprite_stretched_ext("draw_sprite_stretched_ext");
const kit::Builtin room_goto("room_goto");
const kit::Builtin room_restart("room_restart");
const kit::Builtin window_set_cursor("window_set_cursor");

// Its own variables.
const kit::Var target("target");
// Counts consecutive draws in which key check 6 holds, and falls back to 0 on the first draw
// without it. A count of 8 or more at the middle of the wipe forces a room restart instead of a
// respawn.
const kit::Var rhold("rhold");
// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
// The globals it reads and writes.
const kit::Var playmode("playmode");
const kit::Var permadeath("permadeath");
const kit::Var demomode("demomode");
const kit::Var slot("slot");
const kit::Var difficulty("difficulty");
const kit::Var easysize("easysize");
const kit::Var easydef("easydef");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var flag("flag");
// The controller's and the hero's.
const kit::Var paused("paused");
const kit::Var controlable("controlable");
const kit::Var checkx("checkx");
const kit::Var checky("checky");
const kit::Var platcount("platcount");
const kit::Var activecount("activecount");
const kit::Var s_("s");
const kit::Var camoffx("camoffx");
const kit::Var camoffy("camoffy");
const kit::Var dead("dead");
const kit::Var verspd("verspd");
const kit::Var horspd("horspd");
const kit::Var lookdir("lookdir");
const kit::Var drawh("drawh");
const kit::Var jumpcount("jumpcount");
const kit::Var sjable("sjable");
const kit::Var timesinceslidel("timesinceslidel");
const kit::Var timesinceslider("timesinceslider");
const kit::Var lockhorspd("lockhorspd");
const kit::Var lastmoved("lastmoved");

using kit::Real;

constexpr int kCrDefault = 0;  // cr_default

// Asked before the hero's variables are touched by object index, since a wipe can also run in a
// room that has no hero.
bool HeroExists(CInstance* self, CInstance* other)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(obj::o_hero)}));
}
double Global(const kit::Var& v) { return RValue_ToReal(v.Global()); }
// Properties 0 to 3 serve here as the x, y, width and height of view 0.
double ViewGet(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}

// Puts the hero back at its last checkpoint, as it stood there.
void Respawn(CInstance* self, CInstance* other)
{
    const int hero = obj::o_hero;
    // The position goes first, because the view is centred further down on the x and y read back
    // from the hero.
    x_.SetOn(hero, checkx.Of(hero));
    y_.SetOn(hero, checky.Of(hero));
    dead.SetOn(hero, 0);
    {
        // RealAt reads through a pointer into this value, so it has to stay alive in a local until
        // the sprite index has been taken.
        kit::Value set = s_.Of(hero);
        sprite_index.SetOn(hero, kit::RealAt(set.Ptr(), 0, 0));
    }
    verspd.SetOn(hero, 0);
    horspd.SetOn(hero, 0);
    const double hx = x_.Of(hero).Real(), hy = y_.Of(hero).Real();
    // Centres the view on the hero, then adds the hero's camera offset. With hx 400, a view width
    // of 320 and an offset of 0, the left edge becomes 400 - 160 = 240.
    kit::CallScript(tsl_Script___view_set, self, other,
                    {Real(0), Real(0), Real(hx - ViewGet(self, other, 2) / 2 + camoffx.Of(hero).Real())});
    kit::CallScript(tsl_Script___view_set, self, other,
                    {Real(1), Real(0), Real(hy - ViewGet(self, other, 3) / 2 + camoffy.Of(hero).Real())});
    // Only the position comes from checkx and checky. The other movement fields get fixed values,
    // so any new field that must not carry over from before the respawn needs its own line here.
    lookdir.SetOn(hero, 1);
    drawh.SetOn(hero, 0.75);
    jumpcount.SetOn(hero, 0);
    sjable.SetOn(hero, 1);
    timesinceslidel.SetOn(hero, 99);
    timesinceslider.SetOn(hero, 99);
    lockhorspd.SetOn(hero, -9000);
    // No room is loaded on this path, so the controller's pause has to be lifted by hand; the
    // doors ignore the hero while it is 1.
    paused.SetOn(obj::o_hevendor, 0);
    lastmoved.SetOn(hero, 1);
}

}  // namespace

// Creates an instance of argument 0 at the caller's position and gives it argument 1 as its
// target. Argument 2 equal to 1 clears the input, and an optional argument 3 equal to 1 switches
// to the teleport sprite. The script returns 0, not the new instance.
RValue& tsl_Script_scr_createwithtarget(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_createwithtarget");
    kit::Return(result, 0);
    kit::Value made = kit::CallScript(tsl_Script_instance_create, self, other,
                                      {x_.Get(self).Arg(), y_.Get(self).Arg(), kit::Arg(argc, args, 0)});
    const int id = int(made.Real());
    // instance_create has already run the Create event, which sets target to -1, so the real
    // target must be written afterwards.
    target.SetOn(id, kit::Value::Copy(kit::Arg(argc, args, 1)));
    if (kit::Equal(kit::ArgReal(argc, args, 2), 1)) kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    // The doors pass only three arguments, so the count is checked before the fourth is read.
    if (argc > 3 && kit::Equal(kit::ArgReal(argc, args, 3), 1)) sprite_index.SetOn(id, spr::spr_wipe_teleport);
    return result;
}

void tsl_Object_o_transition_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_transition_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_transition_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_transition_Create_0");
    // -1 means that there is no room to go to. Unless scr_createwithtarget replaces it, the middle
    // of the wipe respawns the hero or restarts the current room.
    target.Set(self, -1);
    rhold.Set(self, 0);
    // Only the first of two overlapping wipes is heard.
    if (kit::Equal(instance_number.Real(self, other, {Real(obj::o_transition)}), 1))
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_transition), Real(1)});
    image_xscale.Set(self, 2);
    image_yscale.Set(self, 2);
}

// Its drawing is all in Draw End: the ordinary draw of the sprite is left out.
void tsl_Object_o_transition_Draw_0(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_transition_Draw_0");
}

void tsl_Object_o_transition_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_transition_Draw_73");
    const bool replaying = kit::Equal(Global(playmode), 2);
    trace.Line(1);
    // During a replay a wipe without a target stays invisible, though its middle step still runs.
    // A wipe to another room is drawn as usual.
    if (!(replaying && kit::Equal(target.Real(self), -1)))
        draw_sprite_stretched_ext.Do(self, other,
                                     {sprite_index.Get(self).Arg(), image_index.Get(self).Arg(),
                                      Real(ViewGet(self, other, 0)), Real(ViewGet(self, other, 1)),
                                      Real(ViewGet(self, other, 2)), Real(ViewGet(self, other, 3)), Real(-1), Real(1)});
    trace.Line(2);
    if (kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(6), Real(0)})) && !replaying)
        rhold.Set(self, rhold.Real(self) + 1);
    else
        rhold.Set(self, 0);
    trace.Line(3);
    const double frame = image_index.Real(self);
    // image_index is fractional, so a small window stands in for a test against 9. The animation
    // has to land in it exactly once: half a frame per step gives 8.5, 9, 9.5 and one hit, while
    // steps of 0.1 would run the block more than once and a step across the window would skip it.
    if (frame >= 8.9 && frame <= 9.1) {
        // The save comes before the branch below, so a respawn or restart writes the slot just as
        // a room change does. Permadeath and demo mode skip it.
        if (!kit::Truth(Global(permadeath)) && !kit::Truth(Global(demomode)))
            kit::CallScript(tsl_Script_scr_savegame, self, other, {kit::Value::Copy(*slot.Global()).Arg()});
        if (kit::Equal(room.Real(self), rm::FinalBoss))
            kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                            {kit::Value::Copy(*track1.Global()).Arg(), kit::Value::Copy(*track2.Global()).Arg(),
                             Real(1), Real(1000)});
        const double to = target.Real(self);
        if (!kit::Equal(to, -1)) {
            // Leaving for another room drops the growth that easysize gained from retries.
            kit::Put(easysize.Global(), kit::Value::Copy(*easydef.Global()));
            paused.SetOn(obj::o_hevendor, 0);
            kit::Put(playmode.Global(), 0);
            // In demo mode with flag[0][4] set, a trip to the warp room ends at the title instead.
            const bool demoDone = kit::Truth(Global(demomode)) && kit::Truth(kit::RealAt(flag.Global(), 0, 4));
            if (kit::Equal(to, rm::Beginning_WarpRoom) && demoDone)
                room_goto.Do(self, other, {Real(rm::rm_title)});
            else
                room_goto.Do(self, other, {Real(to)});
            // room_goto only schedules the change, so this line and the control lock at the end of
            // the event still run.
            window_set_cursor.Do(self, other, {Real(kCrDefault)});
        } else {
            // On difficulty 0 each respawn adds 2: starting from an easydef of 10, two respawns
            // give 14. A restart below sets it back to easydef, so the growth lasts only from
            // respawn to respawn.
            if (kit::Equal(Global(difficulty), 0)) kit::Put(easysize.Global(), Global(easysize) + 2);
            const int hero = obj::o_hero;
            const bool hero_ = HeroExists(self, other);
            // A respawn needs a hero, both checkpoint coordinates different from -4, platcount
            // different from activecount, and the key held for fewer than 8 draws. If one of these
            // fails, the room restarts. hero_ comes first so that the hero's variables are not
            // read without an instance.
            if (hero_ && !kit::Equal(checkx.Of(hero).Real(), -4) && !kit::Equal(checky.Of(hero).Real(), -4) &&
                !kit::Equal(platcount.Of(hero).Real(), activecount.Of(hero).Real()) && rhold.Real(self) < 8) {
                Respawn(self, other);
            } else {
                kit::Put(easysize.Global(), kit::Value::Copy(*easydef.Global()));
                kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
                room_restart.Do(self, other, {});
            }
        }
    }
    trace.Line(4);
    // Repeated on each draw until the wipe ends, so a hero that appears after frame 7.5 is locked
    // as well.
    if (frame >= 7.5 && HeroExists(self, other)) controlable.SetOn(obj::o_hero, 0);
}

// At the end of the animation the hero gets control back, presses made during the wipe are
// dropped, and the wipe removes itself, which triggers the Destroy event below.
void tsl_Object_o_transition_Other_7(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_transition_Other_7");
    if (HeroExists(self, other)) controlable.SetOn(obj::o_hero, 1);
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    instance_destroy.Do(self, other, {});
}

// Also covers a wipe removed before its animation ends, which would otherwise leave the hero
// locked by Draw End. While a dialog exists this event leaves controlable alone.
void tsl_Object_o_transition_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_transition_Destroy_0");
    if (HeroExists(self, other) && !kit::Truth(instance_exists.Real(self, other, {Real(obj::o_dialog)})))
        controlable.SetOn(obj::o_hero, 1);
}
