// Key names: the English text the game shows for a binding of the key table,
// and the name of an action's first binding on a device.
#include "Code/Code_TextBlock.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <array>
#include <cstddef>
#include <string>

namespace {

const kit::Builtin string_("string");

const kit::Var key("key");
const kit::Var inputdevice("inputdevice");

using kit::Real;

// The names of the pad's buttons, codes -1 to -24. The names, and those of the
// keys below, are kept in blocks of texts: a table of pointers to them would
// have every pointer written by the loader at each start.
constexpr auto kPadNames = MakeTextBlock([] {
    return std::to_array<const char*>({
        "Stick Left",       "Stick Right",        "Stick Up",          "Stick Down",        "Left Face Button",
        "Bottom Face Button", "Right Face Button", "Top Face Button",   "Left Shoulder",     "Right Shoulder",
        "Select",           "Start",              "D-Pad Left",        "D-Pad Bottom",      "D-Pad Right",
        "D-Pad Up",         "Left Trigger",       "Right Trigger",     "Right Stick Left",  "Right Stick Right",
        "Right Stick Up",   "Right Stick Bottom", "Left Stick Press",  "Right Stick Press",
    });
});
static_assert(kPadNames.size() == 24, "a name for each of the pad's 24 buttons");

// The keys with a name of their own, split by the compiler into their codes
// and the block of their names.
struct Named
{
    int code;
    const char* name;
};
constexpr auto kKeyList = [] {
    return std::to_array<Named>({
        {8, "Backspace"}, {9, "Tab"}, {12, "Clear"}, {13, "Enter"}, {16, "Shift"}, {17, "Ctrl"}, {18, "Alt"},
        {19, "Pause/ Break"}, {20, "CAPS"}, {21, "Hangul"}, {25, "Hanja"}, {27, "Esc"}, {28, "Conver-sion"},
        {29, "Non-con-version"}, {32, "Space"}, {33, "Page Up"}, {34, "Page Down"}, {35, "End"}, {36, "Home"},
        {37, "\u2190 Left"}, {38, "\u2191 Up"}, {39, "\u2192 Right"}, {40, "\u2193 Down"}, {41, "Select"},
        {42, "Print"}, {43, "Execute"}, {44, "Print Screen"}, {45, "Insert"}, {46, "Delete"}, {47, "Help"},
        {91, "Command"}, {93, "Right Window Key"}, {94, "Right Command"}, {95, "Sleep"}, {106, "Num-pad *"},
        {107, "Num-pad +"}, {109, "Num-pad -"}, {110, "Num-pad ."}, {111, "Num-pad /"}, {144, "Num Lock"},
        {145, "Scroll Lock"}, {160, "Shift (Left)"}, {161, "Shift (Right)"}, {162, "Ctrl (Left)"},
        {163, "Ctrl (Right)"}, {164, "Alt (Left)"}, {165, "Alt (Right)"}, {166, "Page Backward"},
        {167, "Page Foward"}, {168, "Refresh"}, {169, "Closing Paren"}, {170, "*"}, {171, "~ + *"},
        {172, "Home key"}, {173, "Audio Mute"}, {174, "Volume Decrease"}, {175, "Volume Increase"},
        {176, "Audio Next"}, {177, "Audio Previous"}, {178, "Audio Stop"}, {179, "Audio Play"}, {180, "Email"},
        {186, ";"}, {187, "="}, {188, ","}, {189, "-"}, {190, "."}, {191, "/"}, {192, "`"}, {219, "["},
        {220, "\\"}, {221, "]"}, {222, "'"}, {223, "` (AZERTY)"}, {225, "Alt GR"}, {226, "\\ (left)"},
        {233, "XF86 Forward"}, {234, "XF86 Back"}, {235, "Non-con-version JP"}, {240, "Alphanumeric"},
        {242, "Hiragana/Katakana"}, {243, "Half/full width"}, {244, "Kanji"},
    });
};
constexpr auto kKeyNames = MakeTextBlock([] { return NamesOfRows(kKeyList()); });
constexpr auto kKeyCodes = [] {
    constexpr auto rows = kKeyList();
    std::array<int, rows.size()> codes{};
    for (size_t i = 0; i < rows.size(); ++i)
        codes[i] = rows[i].code;
    return codes;
}();

// The name of a whole-numbered binding, or null for a code without one.
const char* Named(double code, std::string& scratch)
{
    if (code != double(int(code))) return nullptr;
    const int k = int(code);
    if (k >= 48 && k <= 90) {
        scratch.assign(1, char(k));
        return scratch.c_str();
    }
    if (k <= -1 && k >= -24) return kPadNames[-k - 1];
    if (k >= 96 && k <= 105) {
        scratch = "Num-pad " + std::to_string(k - 96);
        return scratch.c_str();
    }
    if (k >= 112 && k <= 143) {
        scratch = "F" + std::to_string(k - 111);
        return scratch.c_str();
    }
    for (size_t i = 0; i < kKeyCodes.size(); ++i)
        if (kKeyCodes[i] == k) return kKeyNames[i];
    return nullptr;
}

}  // namespace

RValue& tsl_Script_key_to_string(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_key_to_string");
    const double code = kit::ArgReal(argc, args, 0);
    std::string scratch;
    if (const char* name = Named(code, scratch)) return kit::Return(result, kit::Value::Take(kit::Str(name)));
    // Any other number shows as itself; the game's texts break the line at "#".
    kit::Value number = kit::Call(string_, self, other, {Real(code)});
    return kit::Return(result, kit::Value::Take(kit::Str("#" + std::string(number.Text()))));
}

RValue& tsl_Script_scr_assignedkey(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_assignedkey");
    const int action = int(kit::ArgReal(argc, args, 0));
    const double device = kit::ArgReal(argc, args, 1);
    const double d = kit::Equal(device, -1) ? RValue_ToReal(inputdevice.Global()) : device;
    const RValue* table = key.Global();
    const int count = kit::Length(table, action);
    for (int c = 0; c < count; ++c) {
        const double k = kit::RealAt(table, action, c);
        if ((kit::Equal(d, 0) && kit::Greater(k, 0)) || (kit::Equal(d, 1) && kit::Less(k, 0)))
            return kit::Return(result, kit::CallScript(tsl_Script_key_to_string, self, other, {Real(k)}));
    }
    return kit::Return(result, 0);
}
