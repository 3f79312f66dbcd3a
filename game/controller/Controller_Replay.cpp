// Replays as text: one character per recorded step, the five recorded
// actions as the inverted bits of a value 0 to 31 written as a digit or a
// letter a to v, two equal letters merged into one capital. The text goes to
// the clipboard and comes back from it, so the decoder takes any text.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <string>
#include <string_view>

namespace {

const kit::Builtin clipboard_set_text("clipboard_set_text");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin room_restart("room_restart");

const kit::Var replay("replay");
const kit::Var playmode("playmode");
const kit::Var difficulty("difficulty");
const kit::Var prevhigh("prevhigh");
const kit::Var easysize("easysize");
const kit::Var easydef("easydef");
const kit::Var messagestring("messagestring");
// The hero's.
const kit::Var gamespeed("gamespeed");
const kit::Var complete("complete");
const kit::Var tplaymode("tplaymode");
const kit::Var treplay("treplay");
const kit::Var demo("demo");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var xstart("xstart");
const kit::Var ystart("ystart");

constexpr int kColumns = 5;
// The hero's steps per second when it is created.
constexpr double kHeroGameSpeed = 30;

// The text with every capital letter written out as two small ones.
std::string Expand(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            out.push_back(char(c - 'A' + 'a'));
            out.push_back(char(c - 'A' + 'a'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The code points of UTF-8 text; a stray continuation byte counts as a character of its own.
template <typename F> void ForEachCharacter(std::string_view text, F&& f)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = 1;
        uint32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1F;
        }
        if (i + size_t(length) > text.size()) length = 1, code = lead;
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        f(code);
        i += size_t(length);
    }
}

size_t CharacterCount(std::string_view text)
{
    size_t n = 0;
    ForEachCharacter(text, [&](uint32_t) { ++n; });
    return n;
}

std::string TextOf(const RValue& v)
{
    const char* s = RValue_StringPtr(&v);
    if (s != nullptr) return s;
    return std::string();
}

}  // namespace

RValue& tsl_Script_scr_replaytostring(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_replaytostring");
    kit::Return(result, 0);
    const RValue& table = kit::Arg(argc, args, 0);
    std::string text;
    char previous = '[';
    const int rows = kit::Height(&table);
    for (int r = 0; r < rows; ++r) {
        // A missing cell (a row shorter than five, as the replay of the empty
        // text has) is an action not held; a cell counts as held by the
        // engine's truth test, so every row stays within the alphabet.
        int held = 0;
        for (int c = 0; c < kColumns; ++c)
            if (kit::Truth(kit::RealAt(&table, r, c))) held += 1 << c;
        const int v = 31 - held;
        if (v <= 9) {
            text.push_back(char('0' + v));
        } else {
            const char letter = char(87 + v);
            if (letter == previous && previous >= 'a' && previous <= 'z') {
                text.back() = char(letter - 'a' + 'A');
            } else {
                text.push_back(letter);
            }
        }
        previous = text.back();
    }
    clipboard_set_text.Do(self, other, {kit::Str(text)});
    return result;
}

RValue& tsl_Script_scr_stringtoreplay(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_stringtoreplay");
    kit::Value table;
    *table.Ptr() = RValue_Undefined();
    kit::Put(kit::At(table.Ptr(), 0, 0), 0);
    const std::string text = Expand(TextOf(kit::Arg(argc, args, 0)));
    int row = 0;
    ForEachCharacter(text, [&](uint32_t code) {
        if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
        const int64_t v = code <= 57 ? int64_t(code) - 48 : int64_t(code) - 97 + 10;
        int64_t s = 31 - v;
        static constexpr int kWeights[] = {16, 8, 4, 2, 1};
        static constexpr int kColumnOf[] = {4, 3, 2, 1, 0};
        for (int k = 0; k < kColumns; ++k) {
            if (s < kWeights[k]) {
                kit::Put(kit::At(table.Ptr(), row, kColumnOf[k]), 0);
            } else {
                kit::Put(kit::At(table.Ptr(), row, kColumnOf[k]), 1);
                s -= kWeights[k];
            }
        }
        ++row;
    });
    return kit::Return(result, std::move(table));
}

RValue& tsl_Script_scr_stringreplaylength(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_stringreplaylength");
    const double steps = double(CharacterCount(Expand(TextOf(kit::Arg(argc, args, 0))))) - 1;
    const double rate = kit::ArgReal(argc, args, 1);
    // No rate gives no length rather than a division by zero.
    return kit::Return(result, rate == 0 ? 0 : steps / rate);
}

RValue& tsl_Script_scr_startreplay(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_startreplay");
    kit::Return(result, 0);
    trace.Line(1);
    kit::Put(difficulty.Global(), kit::Value::Copy(kit::Arg(argc, args, 0)));
    trace.Line(2);
    kit::Put(replay.Global(), 0);
    const RValue& given = kit::Arg(argc, args, 1);
    if (given.Kind() == RValueKind::Array)
        kit::Put(replay.Global(), kit::Value::Copy(given));
    else
        kit::Put(replay.Global(), kit::CallScript(tsl_Script_scr_stringtoreplay, self, other, {given}));
    trace.Line(3);
    // Without a hero (or with a hero that has no speed yet) the length is
    // measured at the speed every hero starts with, not divided by zero.
    double speed = kHeroGameSpeed;
    if (kit::Truth(instance_exists.Real(self, other, {kit::Real(obj::o_hero)}))) {
        const double heroSpeed = gamespeed.Of(obj::o_hero).Real();
        if (heroSpeed > 0) speed = heroSpeed;
    }
    kit::Put(prevhigh.Global(), (kit::Height(replay.Global()) + 1) / speed);
    trace.Line(4);
    kit::Put(playmode.Global(), 2);
    trace.Line(5);
    complete.Set(self, 1);
    trace.Line(6);
    kit::Put(easysize.Global(), kit::Value::Copy(*easydef.Global()));
    trace.Line(7);
    kit::Put(messagestring.Global(), kit::Value::Copy(kit::Arg(argc, args, 2)));
    trace.Line(8);
    room_restart.Do(self, other, {});
    return result;
}

RValue& tsl_Script_scr_activatedemo(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_activatedemo");
    kit::Return(result, 0);
    tplaymode.Set(self, 2);
    treplay.Set(self, kit::CallScript(tsl_Script_scr_stringtoreplay, self, other, {kit::Arg(argc, args, 0)}));
    demo.Set(self, 1);
    x_.Set(self, xstart.Get(self));
    y_.Set(self, ystart.Get(self));
    return result;
}
