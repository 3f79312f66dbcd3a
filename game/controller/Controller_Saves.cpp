// The three save slots ("Velocara_Save_1.ini" to "_3"): where play resumes,
// the costume, the unlocked characters, the story flags, the best times and
// the statistics; a new game's state; and the label the main menu shows for a
// slot. A save file is the player's to edit, so every value read back is
// checked and a value the game cannot use falls back to the new-game value.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include <cmath>
#include <string>

namespace {

const kit::Builtin ini_open("ini_open");
const kit::Builtin ini_close("ini_close");
const kit::Builtin ini_write_string("ini_write_string");
const kit::Builtin ini_write_real("ini_write_real");
const kit::Builtin ini_read_real("ini_read_real");
const kit::Builtin room_exists("room_exists");
const kit::Builtin file_exists("file_exists");
const kit::Builtin show_debug_message("show_debug_message");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin string_("string");

const kit::Var saveroom("saveroom");
const kit::Var prevroom("prevroom");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var char_("char");
const kit::Var globaltime("globaltime");
const kit::Var charray("charray");
const kit::Var flag("flag");
const kit::Var hiscore("hiscore");
const kit::Var stats("stats");
// The calling menu's.
const kit::Var fileexists("fileexists");
const kit::Var txt("txt");

using kit::Real;
using kit::Str;

constexpr const char* kWarning =
    "This is the save data for Velocara! Don't change this unless you know what you're doing. Please.";
constexpr const char* kPlayer = "Player";
constexpr const char* kSkin = "Skin";
constexpr const char* kFlags = "Flags (Story Progression)";
constexpr const char* kHiscores = "Hiscores";
constexpr const char* kStats = "Stats";
constexpr int kCharacters = 5;
// The longest play time a save may hold: 9999 hours. Above it the timer text
// would be meaningless, and a huge value must not reach the text's arithmetic.
constexpr double kMaxPlayTime = 9999.0 * 3600.0;

std::string Text(CInstance* self, CInstance* other, double value)
{
    kit::Value s = kit::Call(string_, self, other, {Real(value)});
    return std::string(s.Text());
}

// The key of a counted entry: string() of a whole number is its digits, so the
// hundreds of keys a slot holds are written here rather than through the
// built-in.
std::string Key(int n) { return std::to_string(n); }

std::string FileName(CInstance* self, CInstance* other, const RValue& slot)
{
    kit::Value s = kit::Call(string_, self, other, {slot});
    return "Velocara_Save_" + std::string(s.Text()) + ".ini";
}

double Global(const kit::Var& v) { return RValue_ToReal(v.Global()); }

bool Whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// A room the game can resume in: one that exists and is not the start-up or title room.
bool ResumeRoom(CInstance* self, CInstance* other, double room)
{
    return Whole(room) && room > double(rm::rm_title) && kit::Truth(room_exists.Real(self, other, {Real(room)}));
}

class Reader
{
public:
    Reader(CInstance* self, CInstance* other) : m_self(self), m_other(other) {}
    double Read(const char* section, const std::string& key, double fallback) const
    {
        return ini_read_real.Real(m_self, m_other, {Str(section), Str(key), Real(fallback)});
    }
    // The value when the game can use it, else the fallback: the file then
    // held something no save of the game holds.
    double Usable(double value, bool usable, double fallback) const
    {
        if (!usable) m_damaged = true;
        return usable ? value : fallback;
    }
    bool Damaged() const { return m_damaged; }

private:
    CInstance* m_self;
    CInstance* m_other;
    mutable bool m_damaged = false;
};

void Write(CInstance* self, CInstance* other, const char* section, const std::string& key, double value)
{
    ini_write_real.Do(self, other, {Str(section), Str(key), Real(value)});
}

// Levels are the rows of the best-time table that do not hold -2.
bool LevelRow(int row) { return !kit::Equal(kit::RealAt(hiscore.Global(), row, 0), -2); }

}  // namespace

RValue& tsl_Script_scr_savegame(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_savegame");
    kit::Return(result, 0);
    trace.Line(1);
    ini_open.Do(self, other, {Str(FileName(self, other, kit::Arg(argc, args, 0)))});
    trace.Line(2);
    ini_write_string.Do(self, other, {Str("Velocara"), Str("Warning"), Str(kWarning)});
    ini_write_string.Do(self, other, {Str("Game"), Str("Version"), Str("1.2.0.0")});
    trace.Line(3);
    Write(self, other, kPlayer, "saveroom", Global(saveroom));
    Write(self, other, kPlayer, "prevroom", Global(prevroom));
    Write(self, other, kPlayer, "savex", Global(savex));
    Write(self, other, kPlayer, "savey", Global(savey));
    Write(self, other, kPlayer, "costume", Global(char_));
    Write(self, other, kPlayer, "globaltime", Global(globaltime));
    for (int c = 1; c < kCharacters; ++c)
        Write(self, other, kSkin, Key(c), kit::RealAt(charray.Global(), c, 0));
    trace.Line(4);
    const int flags = kit::Length(flag.Global(), 0);
    for (int i = 0; i < flags; ++i)
        Write(self, other, kFlags, Key(i), kit::RealAt(flag.Global(), 0, i));
    trace.Line(5);
    const int rows = kit::Height(hiscore.Global());
    for (int r = 0; r < rows; ++r) {
        if (!LevelRow(r)) continue;
        for (int d = 0; d <= 3; ++d)
            Write(self, other, kHiscores, Key(r) + "-" + Key(d), kit::RealAt(hiscore.Global(), r, d));
    }
    trace.Line(6);
    const int count = kit::Length(stats.Global(), 0);
    for (int i = 0; i < count; ++i)
        Write(self, other, kStats, "Stat " + Key(i), kit::RealAt(stats.Global(), 0, i));
    trace.Line(7);
    ini_close.Do(self, other, {});
    return result;
}

RValue& tsl_Script_scr_loadgame(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_loadgame");
    kit::Return(result, 0);
    trace.Line(1);
    const std::string file = FileName(self, other, kit::Arg(argc, args, 0));
    const bool stored = kit::Truth(file_exists.Real(self, other, {Str(file)}));
    ini_open.Do(self, other, {Str(file)});
    const Reader in(self, other);
    trace.Line(2);
    const double room = in.Read(kPlayer, "saveroom", rm::Beginning_Barracks);
    kit::Put(saveroom.Global(), in.Usable(room, ResumeRoom(self, other, room), rm::Beginning_Barracks));
    const double from = in.Read(kPlayer, "prevroom", -1);
    const bool fromRoom = Whole(from) && from >= 0 && kit::Truth(room_exists.Real(self, other, {Real(from)}));
    kit::Put(prevroom.Global(), in.Usable(from, from == -1 || fromRoom, -1.0));
    const double x = in.Read(kPlayer, "savex", 0);
    const double y = in.Read(kPlayer, "savey", 0);
    const bool placed = in.Usable(1, std::isfinite(x) && std::isfinite(y), 0) != 0;
    kit::Put(savex.Global(), placed ? x : 0.0);
    kit::Put(savey.Global(), placed ? y : 0.0);
    const double costume = in.Read(kPlayer, "costume", 0);
    kit::Put(char_.Global(), in.Usable(costume, Whole(costume) && costume >= 0 && costume < kCharacters, 0.0));
    const double time = in.Read(kPlayer, "globaltime", 0);
    const bool timeUsable = std::isfinite(time) && time >= 0 && time <= kMaxPlayTime;
    kit::Put(globaltime.Global(), in.Usable(time, timeUsable, std::isfinite(time) && time > 0 ? kMaxPlayTime : 0.0));
    trace.Line(3);
    for (int c = 1; c < kCharacters; ++c)
        kit::Put(kit::At(charray.Global(), c, 0), kit::Truth(in.Read(kSkin, Key(c), 0)) ? 1 : 0);
    trace.Line(4);
    const int flags = kit::Length(flag.Global(), 0);
    for (int i = 0; i < flags; ++i)
        kit::Put(kit::At(flag.Global(), i), kit::Truth(in.Read(kFlags, Key(i), 0)) ? 1 : 0);
    trace.Line(5);
    const int rows = kit::Height(hiscore.Global());
    for (int r = 0; r < rows; ++r) {
        if (!LevelRow(r)) continue;
        for (int d = 0; d <= 3; ++d) {
            // A best time is a time or -1; anything else (-2 would turn the
            // level into a room that is never saved again) is not finished.
            const double t = in.Read(kHiscores, Key(r) + "-" + Key(d), -1);
            kit::Put(kit::At(hiscore.Global(), r, d), in.Usable(t, t == -1 || (std::isfinite(t) && t >= 0), -1.0));
        }
    }
    trace.Line(6);
    const int count = kit::Length(stats.Global(), 0);
    for (int i = 0; i < count; ++i) {
        const double v = in.Read(kStats, "Stat " + Key(i), 0);
        kit::Put(kit::At(stats.Global(), i), in.Usable(v, std::isfinite(v) && v >= 0, 0.0));
    }
    trace.Line(7);
    ini_close.Do(self, other, {});
    // One line for the whole file: the player may have edited it, or it was damaged.
    if (stored && in.Damaged())
        show_debug_message.Do(
            self, other,
            {Str("WARNING: " + file + " holds values the game cannot use: they are back to their defaults")});
    return result;
}

RValue& tsl_Script_scr_newsave(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_newsave");
    kit::Return(result, 0);
    kit::Put(saveroom.Global(), rm::Beginning_Barracks);
    kit::Put(prevroom.Global(), -1);
    kit::Put(savex.Global(), 0);
    kit::Put(savey.Global(), 0);
    kit::Put(char_.Global(), 0);
    kit::Put(globaltime.Global(), 0);
    for (int c = 1; c < kCharacters; ++c)
        kit::Put(kit::At(charray.Global(), c, 0), 0);
    const int flags = kit::Length(flag.Global(), 0);
    for (int i = 0; i < flags; ++i)
        kit::Put(kit::At(flag.Global(), i), 0);
    const int rows = kit::Height(hiscore.Global());
    for (int r = 0; r < rows; ++r) {
        if (!LevelRow(r)) continue;
        for (int d = 0; d <= 3; ++d)
            kit::Put(kit::At(hiscore.Global(), r, d), -1);
    }
    return result;
}

RValue& tsl_Script_scr_autosplit(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_autosplit");
    const char* given = RValue_StringPtr(&kit::Arg(argc, args, 0));
    std::string s = given ? given : "";
    // A blank before every character from the second on that upper-casing
    // leaves as it is (capitals, digits, punctuation), blanks excepted. Bytes
    // of characters beyond ASCII belong to no case here and are left alone.
    for (size_t i = 1; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 || c == ' ' || (c >= 'a' && c <= 'z')) continue;
        s.insert(i, 1, ' ');
        ++i;
    }
    return kit::Return(result, kit::Value::Take(Str(s)));
}

RValue& tsl_Script_scr_getsavename(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_getsavename");
    const RValue& slot = kit::Arg(argc, args, 0);
    trace.Line(1);
    kit::Value totals = kit::CallScript(tsl_Script_scr_totalbeaten, self, other, {Real(-1)});
    trace.Line(2);
    kit::Value text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                      {kit::Value::Copy(*lang::l_file.Global()).Arg(), slot});
    std::string label(text.Text());
    kit::Value key = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(7), Real(-1)});
    trace.Line(3);
    kit::Value exists = kit::Value::Copy(*fileexists.On(self));
    const int index = int(RValue_ToReal(&slot));
    if (kit::Truth(kit::RealAt(exists.Ptr(), 0, index))) {
        kit::Value name = kit::Call(room_get_name, self, other, {kit::Value::Copy(*saveroom.Global()).Arg()});
        const std::string room(name.Text());
        const size_t cut = room.find('_');
        const std::string ship = cut == std::string::npos ? std::string() : room.substr(0, cut);
        const std::string rest = cut == std::string::npos ? room : room.substr(cut + 1);
        kit::Value place = kit::CallScript(tsl_Script_scr_autosplit, self, other, {Str(rest)});
        kit::Value timer = kit::CallScript(tsl_Script_scr_numbertotimer, self, other,
                                           {kit::Value::Copy(*globaltime.Global()).Arg()});
        kit::Value resume = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                            {kit::Value::Copy(*lang::l_loadgame.Global()).Arg(), key.Arg()});
        label += "#" + std::string(timer.Text()) + " - " + Text(self, other, kit::RealAt(totals.Ptr(), 0, 8)) +
                 "/" + Text(self, other, kit::RealAt(totals.Ptr(), 0, 10)) + "#" + ship + " - " +
                 std::string(place.Text()) + "#" + std::string(resume.Text());
    } else {
        trace.Line(4);
        kit::Value fresh = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                           {kit::Value::Copy(*lang::l_newgame.Global()).Arg(), key.Arg()});
        label += "#" + std::string(fresh.Text());
    }
    trace.Line(5);
    txt.Set(self, kit::Value::Take(Str(label)));
    return kit::Return(result, kit::Value::Take(Str(label)));
}
