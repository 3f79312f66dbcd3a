// The story flags: raising one flag with its reaction (a dialogue, an arrival
// banner, a ship-complete banner), the list of triggers the hero runs once per
// room visit, the skin unlocks after a fully beaten ship, and the chapter the
// flags add up to.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include <string>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin room_get_name("room_get_name");

const kit::Var flag("flag");
const kit::Var ss("ss");
const kit::Var hiscore("hiscore");
const kit::Var charray("charray");
const kit::Var flagsran("flagsran");
const kit::Var room("room");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var sprite_width("sprite_width");
const kit::Var gotoroom("gotoroom");
const kit::Var title("title");
const kit::Var subtl("subtl");
const kit::Var image_index("image_index");
const kit::Var d_("d");
const kit::Var di("di");
const kit::Var skinid("skinid");

using kit::Real;

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
// The flags lie in row 0 of a two-dimensional array, with the flag number as the column.
double FlagAt(int n) { return kit::RealAt(flag.Global(), 0, n); }
double ViewGet(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}
int Create(CInstance* self, CInstance* other, double x, double y, int object)
{
    return int(kit::ScriptReal(tsl_Script_instance_create, self, other, {Real(x), Real(y), Real(object)}));
}

// The number of levels of ship s beaten on any difficulty, and how many it has.
double Beaten(CInstance* self, CInstance* other, int ship)
{
    return kit::ScriptReal(tsl_Script_scr_shiptotaltime, self, other, {Real(ship), Real(1)});
}
// Four entries of a ship's row are not levels: a row of 14 entries means 10 levels.
double Levels(int ship) { return kit::Length(ss.Global(), ship) - 4; }

bool CheckFlag(CInstance* self, CInstance* other, int n, int trigger, int source, const kit::Var& text, int reaction)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_checkflag, self, other,
                                      {Real(n), Real(trigger), Real(source), kit::Value::Copy(*text.Global()).Arg(), Real(reaction)}));
}

// Unlocks skin k once, with its banner at the hero.
void SkinUnlock(CInstance* self, CInstance* other, int k)
{
    // A nonzero column 0 means the skin is already unlocked. It is set before the banner is
    // created, so later visits stop here.
    if (!kit::Equal(kit::RealAt(charray.Global(), k, 0), 0)) return;
    kit::Put(kit::At(charray.Global(), k, 0), 1);
    const int id = Create(self, other, x_.Real(self), y_.Real(self), obj::o_skinunlock);
    // Replaces the default set by the banner's Create event. It has to happen in this same step,
    // since the banner's alarm picks the sprite from skinid in the next one.
    skinid.SetOn(id, k);
}

}  // namespace

// Takes the flag number, the trigger, the source object, the text and the reaction. Returns 1 only
// when this call raised the flag, and 0 when it was already up or the trigger does not hold.
RValue& tsl_Script_scr_checkflag(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_checkflag");
    kit::Return(result, 0);
    const int n = int(kit::ArgReal(argc, args, 0));
    const double trigger = kit::ArgReal(argc, args, 1);
    const int source = int(kit::ArgReal(argc, args, 2));
    const int reaction = int(kit::ArgReal(argc, args, 4));
    trace.Line(1);
    if (kit::Truth(FlagAt(n))) return result;
    trace.Line(2);
    const bool overworld = Exists(self, other, obj::o_overworld);
    // A trigger is a room, or -1 for anywhere the overworld object exists, or -2 for anywhere it
    // does not.
    const bool holds = kit::Equal(room.Real(self), trigger) || (kit::Equal(trigger, -1) && overworld) ||
                       (kit::Equal(trigger, -2) && !overworld);
    if (!holds) return result;
    trace.Line(3);
    // GameMaker's one-index form means row 0, the same cell that FlagAt reads.
    kit::Put(kit::At(flag.Global(), n), 1);
    trace.Line(4);
    // The reactions: -1 opens a dialogue, -2 shows the arrival banner, -3 opens a dialogue with a
    // room change attached, and 0 or more shows the ship-complete banner. Any other negative
    // number just raises the flag.
    if (reaction == -1) {
        // Half the width is cut to a whole number: a source at x 100 and 33 wide gives 100 + 16 -
        // 5 = 111.
        const double sx = x_.Of(source).Real() + double(int64_t(sprite_width.Of(source).Real() / 2)) - 5;
        const double sy = y_.Of(source).Real() - 10;
        kit::CallScript(tsl_Script_scr_opendialog, self, other, {Real(sx), Real(sy), kit::Arg(argc, args, 3)});
    } else if (reaction == -3) {
        kit::Value box = kit::CallScript(
            tsl_Script_scr_opendialog, self, other,
            {x_.Of(source).Arg(), Real(y_.Of(source).Real() - 10), kit::Arg(argc, args, 3)});
        // No box opened (one is already showing): no room change is attached.
        if (box.Real() > 0) gotoroom.SetOn(int(box.Real()), 2);
        kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(10), Real(10)});
    } else if (reaction == -2) {
        // The view's corner is just a place to create it; the banner draws itself relative to the
        // view.
        const int id = Create(self, other, ViewGet(self, other, 0), ViewGet(self, other, 1), obj::o_worldentry);
        kit::Value name = kit::Call(room_get_name, self, other, {room.Get(self).Arg()});
        std::string ship(name.Text());
        // The ship is the part of the room's name before the first underscore, so Dezori_Gakuzuka
        // gives Dezori. A name without an underscore gives an empty ship name.
        const size_t cut = ship.find('_');
        ship = cut == std::string::npos ? std::string() : ship.substr(0, cut);
        kit::Value shown = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                           {kit::Value::Copy(*lang::l_shiptitle.Global()).Arg(), kit::Str(ship)});
        title.SetOn(id, std::move(shown));
        subtl.SetOn(id, kit::Value::Copy(kit::Arg(argc, args, 3)));
    } else if (reaction >= 0) {
        const int id = Create(self, other, ViewGet(self, other, 0), ViewGet(self, other, 1), obj::o_worldcomplete);
        // The reaction number is also the icon's frame. The text and the source are kept on the
        // banner for the dialogue its Destroy event opens.
        image_index.SetOn(id, reaction);
        d_.SetOn(id, kit::Value::Copy(kit::Arg(argc, args, 3)));
        di.SetOn(id, source);
    }
    return kit::Return(result, 1);
}

RValue& tsl_Script_hero_handle_flags(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_hero_handle_flags");
    kit::Return(result, 0);
    if (!kit::Equal(flagsran.Real(self), 0)) return result;
    // Set before the checks, so the early return below also ends this visit's run; triggers it
    // skips wait for the next visit.
    flagsran.Set(self, 1);
    using namespace lang;
    trace.Line(1);
    CheckFlag(self, other, 0, rm::Beginning_Barracks, obj::o_npcintercom, l_f0, -1);
    trace.Line(2);
    // The instructor's first briefing has the room visit to itself.
    if (CheckFlag(self, other, 1, rm::Beginning_WarpRoom, obj::o_npcparent, l_f1, -1)) return result;
    trace.Line(3);
    // Held back while the difficulty selection exists; the flag stays down and is tried again on a
    // later visit.
    if (!Exists(self, other, obj::o_diffselect)) CheckFlag(self, other, 2, -2, obj::o_hero, l_f2, -1);
    CheckFlag(self, other, 3, rm::Rerevaded_ControlRoom, obj::o_npcparent, l_f3, -1);
    trace.Line(5);
    // The ship counts as complete with up to two levels left, for example 8 of 10, while the skin
    // two lines down needs them all.
    if (Beaten(self, other, 0) >= Levels(0) - 2) CheckFlag(self, other, 4, -1, obj::o_hero, l_f4, 2);
    // Read after the check above, so a flag 4 raised a moment ago already counts.
    if (kit::Equal(FlagAt(4), 1)) CheckFlag(self, other, 19, rm::Beginning_WarpRoom, obj::o_npcparent, l_f19, -1);
    if (Beaten(self, other, 0) >= Levels(0) && Exists(self, other, obj::o_overworld)) SkinUnlock(self, other, 1);
    trace.Line(8);
    CheckFlag(self, other, 5, rm::Dezori_Nuki, obj::o_npccalm, l_f5, -1);
    if (Beaten(self, other, 1) >= Levels(1) - 2) CheckFlag(self, other, 6, -1, obj::o_hero, l_f6, 3);
    if (kit::Equal(FlagAt(6), 1)) CheckFlag(self, other, 20, rm::Beginning_WarpRoom, obj::o_npcparent, l_f20, -1);
    if (Beaten(self, other, 1) >= Levels(1) && Exists(self, other, obj::o_overworld)) SkinUnlock(self, other, 2);
    trace.Line(12);
    CheckFlag(self, other, 7, rm::Dazezid_PanoramaDeck, obj::o_npcsnob, l_f7, -1);
    // This ship and the next allow three unbeaten levels instead of two.
    if (Beaten(self, other, 2) >= Levels(2) - 3) CheckFlag(self, other, 8, -1, obj::o_hero, l_f8, 4);
    if (kit::Equal(FlagAt(8), 1)) CheckFlag(self, other, 9, rm::Beginning_WarpRoom, obj::o_npcintercom, l_f9, -1);
    if (Beaten(self, other, 2) >= Levels(2) && Exists(self, other, obj::o_overworld)) SkinUnlock(self, other, 3);
    trace.Line(16);
    CheckFlag(self, other, 10, rm::RaviDodOV_OuterRing, obj::o_npcparent, l_f10, -1);
    if (Beaten(self, other, 3) >= Levels(3) - 3) CheckFlag(self, other, 11, -1, obj::o_hero, l_f11, 5);
    const double here = room.Real(self);
    // The skin is not unlocked in the two rooms where flags 12 and 13 have their dialogues.
    // Nothing is marked there, so it comes on a visit to another overworld room.
    if (Beaten(self, other, 3) >= Levels(3) && Exists(self, other, obj::o_overworld) &&
        !kit::Equal(here, rm::RaviDodOV_TheCore) && !kit::Equal(here, rm::Beginning_WarpRoom))
        SkinUnlock(self, other, 4);
    trace.Line(19);
    // Stands before the check that raises flag 12, so this dialogue can follow only on a later
    // visit.
    if (kit::Equal(FlagAt(12), 1))
        CheckFlag(self, other, 13, rm::Beginning_WarpRoom, obj::o_npcparent, l_d_instructch6, -1);
    trace.Line(20);
    bool finished = false;
    // Looks for an entry other than -1 in columns 3 down to 0 and stops at the first: with -1 in
    // column 3 and 500 in column 2 it ends at 2. One such entry is enough.
    for (int d = 3; d >= 0 && !finished; --d)
        finished = !kit::Equal(kit::RealAt(hiscore.Global(), rm::FinalBoss, d), -1);
    if (finished) CheckFlag(self, other, 12, rm::RaviDodOV_TheCore, obj::o_ceo, l_f12, -3);
    trace.Line(21);
    // One arrival banner for each of five rooms, shown on the first visit because each has its own
    // flag.
    CheckFlag(self, other, 14, rm::Beginning_Barracks, obj::o_hero, l_banner_beg, -2);
    CheckFlag(self, other, 15, rm::Rerevaded_ControlRoom, obj::o_hero, l_banner_arr, -2);
    CheckFlag(self, other, 16, rm::Dezori_Gakuzuka, obj::o_hero, l_banner_sta, -2);
    CheckFlag(self, other, 17, rm::Dazezid_PanoramaDeck, obj::o_hero, l_banner_met, -2);
    CheckFlag(self, other, 18, rm::RaviDodOV_OuterRing, obj::o_hero, l_banner_sfh, -2);
    return result;
}

RValue& tsl_Script_scr_chapternr(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_chapternr");
    double chapter = 1;
    // Tested from the latest flag down, so the furthest one decides: with flags 3 and 4 up the
    // chapter is 3. Earlier flags need not be set, and with none of these five up it is 1.
    if (kit::Equal(FlagAt(12), 1))
        chapter = 6;
    else if (kit::Equal(FlagAt(8), 1))
        chapter = 5;
    else if (kit::Equal(FlagAt(6), 1))
        chapter = 4;
    else if (kit::Equal(FlagAt(4), 1))
        chapter = 3;
    else if (kit::Equal(FlagAt(3), 1))
        chapter = 2;
    return kit::Return(result, chapter);
}
