// The settings file "Velocara_Settings.ini": the chosen option of every
// setting with two or more options, and the key table. It is a file the
// player can edit, so what it holds is checked before the game uses it.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "game/player/Player_KeyMap.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

const kit::Builtin ini_open("ini_open");
const kit::Builtin ini_close("ini_close");
const kit::Builtin ini_write_string("ini_write_string");
const kit::Builtin ini_write_real("ini_write_real");
const kit::Builtin ini_read_real("ini_read_real");
const kit::Builtin ini_key_exists("ini_key_exists");
const kit::Builtin ini_section_delete("ini_section_delete");
const kit::Builtin file_exists("file_exists");
const kit::Builtin show_debug_message("show_debug_message");

const kit::Var setting("setting");
const kit::Var key("key");

constexpr const char* kFile = "Velocara_Settings.ini";
constexpr const char* kWarning =
    "This is setting data for Velocara! Don't change this unless you know what you're doing. If you delete it, the "
    "game will restore the default settings upon launch.";

// The default a key binding is read with: not a code any binding takes, so a
// file the game wrote never holds it (an edited one may, and is still read right).
constexpr double kNotStored = 0.5;

using kit::Real;
using kit::Str;

// "Setting 3", "Keybinding 0", "2": indexes written as plain decimal numbers,
// as the engine's string() writes whole numbers.
std::string Named(const char* prefix, int index) { return prefix + std::to_string(index); }

}  // namespace

RValue& tsl_Script_scr_savesettings(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_savesettings");
    kit::Return(result, 0);
    ini_open.Do(self, other, {Str(kFile)});
    ini_write_string.Do(self, other, {Str("Velocara"), Str("Warning"), Str(kWarning)});
    ini_write_string.Do(self, other, {Str("Game"), Str("Version"), Str("1.2.0.0")});
    // Texts passed to many calls are made once and handed to each as a copy.
    const kit::Value nameKey = kit::Value::Take(Str("name"));
    const kit::Value valueKey = kit::Value::Take(Str("value"));
    const RValue* table = setting.Global();
    for (int row = 0; row < kit::Height(table); ++row) {
        if (kit::Length(table, row) < 5) continue;
        const kit::Value section = kit::Value::Take(Str(Named("Setting ", row)));
        const RValue& name = table->pRefArray->m_pRows[row].m_pItems[0];
        ini_write_string.Do(self, other, {section.Arg(), nameKey.Arg(), name});
        ini_write_real.Do(self, other, {section.Arg(), valueKey.Arg(), Real(kit::RealAt(table, row, 2) - 3)});
    }
    const RValue* keys = key.Global();
    for (int action = 0; action < kit::Height(keys); ++action) {
        const kit::Value section = kit::Value::Take(Str(Named("Keybinding ", action)));
        ini_section_delete.Do(self, other, {section.Arg()});
        for (int pos = 0; pos < kit::Length(keys, action); ++pos)
            ini_write_real.Do(self, other,
                              {section.Arg(), Str(Named("", pos)), Real(kit::RealAt(keys, action, pos))});
    }
    ini_close.Do(self, other, {});
    return result;
}

RValue& tsl_Script_scr_loadsettings(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_loadsettings");
    kit::Return(result, 0);
    if (!kit::Truth(file_exists.Real(self, other, {Str(kFile)}))) {
        kit::CallScript(tsl_Script_scr_savesettings, self, other, {});
        return result;
    }
    ini_open.Do(self, other, {Str(kFile)});
    bool damaged = false;
    // A text passed to many calls is made once and handed to each as a copy
    // (a reference), rather than made and released for every call.
    const kit::Value value = kit::Value::Take(Str("value"));
    // A global's cell stays where it is made: each is looked up once.
    RValue* const table = setting.Global();
    for (int row = 0; row < kit::Height(table); ++row) {
        const int length = kit::Length(table, row);
        if (length < 5) continue;
        const double current = kit::RealAt(table, row, 2) - 3;
        const double stored = ini_read_real.Real(
            self, other, {Str(Named("Setting ", row)), value.Arg(), Real(current)});
        // Only an option the row has is taken; anything else keeps the default
        // (the range is looked at first: a huge number made an int is none).
        if (stored >= 0 && stored <= length - 4 && stored == std::floor(stored))
            kit::Put(kit::At(table, row, 2), stored + 3);
        else
            damaged = true;
    }
    RValue* const bindings = key.Global();
    kit::Put(bindings, 0);
    bool any = false;
    // Every section names its keys "0", "1" and on: each name is made once,
    // when a section first reaches it, and handed to the calls as a copy.
    std::vector<kit::Value> names;
    for (int action = 0; action <= 10; ++action) {
        const kit::Value section = kit::Value::Take(Str(Named("Keybinding ", action)));
        for (int pos = 0;; ++pos) {
            if (pos == int(names.size())) names.push_back(kit::Value::Take(Str(Named("", pos))));
            const kit::Value& name = names[size_t(pos)];
            // A stored key reads as its own number, so the default comes back
            // only for a missing key or one that holds that very number: the
            // file is asked whether the key exists only then.
            double code = ini_read_real.Real(self, other, {section.Arg(), name.Arg(), Real(kNotStored)});
            if (code == kNotStored && !kit::Truth(ini_key_exists.Real(self, other, {section.Arg(), name.Arg()})))
                break;
            // A code the input layer cannot take is dropped (the packing removes 0).
            if (!keymap::ValidBinding(code)) {
                code = 0;
                damaged = true;
            }
            kit::Put(kit::At(bindings, action, pos), code);
            any = true;
        }
    }
    if (!any) {
        kit::CallScript(tsl_Script_scr_defaultmap, self, other, {});
        show_debug_message.Do(self, other, {Str("Keymap fallback")});
    }
    ini_close.Do(self, other, {});
    // One line for the whole file: the player may have edited it, or it was damaged.
    if (damaged)
        show_debug_message.Do(self, other,
                              {Str(std::string("WARNING: ") + kFile +
                                   " holds settings the game cannot use: they are back to their defaults")});
    kit::Put(key.Global(),
             kit::CallScript(tsl_Script_scr_savemap, self, other, {kit::Value::Copy(*key.Global()).Arg()}));
    // An action left without any binding could never be done (a menu that
    // cannot be confirmed or left): it gets its default keys back.
    RValue* keys = key.Global();
    for (int action = 0; action < keymap::kActions; ++action) {
        if (kit::Length(keys, action) > 0) continue;
        int col = 0;
        for (int code : keymap::Defaults(action))
            kit::Put(kit::At(key.Global(), action, col++), code);
        keys = key.Global();
    }
    return result;
}
