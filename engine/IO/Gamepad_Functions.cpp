// The gamepad built-ins, and the mapping database they fill at start-up.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Internal.h"

#include "host/fs/Fs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The mappings every run starts with; game files and the environment add to them.
const char kBuiltinMappings[] =
    "# Windows - DINPUT\n"
    "6d0418c2000000000000504944564944,Logitech RumblePad 2 USB,platform:Windows,x:b0,a:b1,b:b2,y:b3,back:b8,"
    "start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b6,rightshoulder:b5,"
    "righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,\n"
    "4c056802000000000000504944564944,PS3 Controller,a:b14,b:b13,back:b0,dpdown:b6,dpleft:b7,dpright:b5,dpup:b4,"
    "guide:b16,leftshoulder:b10,leftstick:b1,lefttrigger:b8,leftx:a0,lefty:a1,rightshoulder:b11,rightstick:b2,"
    "righttrigger:b9,rightx:a2,righty:a3,start:b3,x:b15,y:b12,platform:Windows,\n"
    "79000600000000000000504944564944,G-Shark GS-GP702,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftstick:b10,"
    "rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,"
    "lefty:a1,rightx:a2,righty:a4,lefttrigger:b6,righttrigger:b7,platform:Windows,\n";

void Real(RValue& r, double d) { r = RValue_Real(d); }

// The slot a built-in's first argument names, or null.
CGamepad* Slot(RValue* args, int* index = nullptr)
{
    // The index is handed out even when the lookup gives null; callers need it to translate codes
    // and to name the device in messages.
    const int i = KTGetInt32(args, 0);
    if (index != nullptr) *index = i;
    return Gamepad_Get(i);
}

// Answers for controllers only; joysticks can be in use while this returns 0.
BUILTIN(bi_gamepad_is_supported) { Real(result, XInput_Present() ? 1 : 0); }

// Reports the size of the slot table, not the number of pads plugged in: Gamepad_SetupSlots makes
// it 12 with joysticks enabled and 4 without.
BUILTIN(bi_gamepad_get_device_count) { Real(result, Gamepad_GetCount()); }

BUILTIN(bi_gamepad_is_connected)
{
    CGamepad* pad = Slot(args);
    Real(result, pad != nullptr && pad->IsConnected() ? 1 : 0);
}

BUILTIN(bi_gamepad_get_description)
{
    CGamepad* pad = Slot(args);
    // A null slot gives an empty text, the same answer as a slot whose description was cleared on
    // disconnect.
    RValue_SetString(&result, pad != nullptr ? pad->Description().c_str() : "");
}

BUILTIN(bi_gamepad_get_button_threshold)
{
    CGamepad* pad = Slot(args);
    // 0 stands for a null slot; a slot that was never configured reads 0.5.
    Real(result, pad != nullptr ? pad->threshold : 0.0);
}

BUILTIN(bi_gamepad_set_button_threshold)
{
    // The result is set first, so the early returns below still give the game a number.
    Real(result, 0);
    CGamepad* pad = Slot(args);
    if (pad == nullptr) return;
    const float v = KTGetFloat(args, 1);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
    // well. Both ends, 0 and 1, are accepted, and a refused value leaves the old threshold in
    // place.
    if (!(v >= 0.0f && v <= 1.0f)) {
        Error_Show("Button threshold is outside the accepted range", false);
        return;
    }
    pad->threshold = v;
}

BUILTIN(bi_gamepad_get_axis_deadzone)
{
    CGamepad* pad = Slot(args);
    Real(result, pad != nullptr ? pad->deadZone : 0.0);
}

BUILTIN(bi_gamepad_set_axis_deadzone)
{
    Real(result, 0);
    CGamepad* pad = Slot(args);
    if (pad == nullptr) return;
    const float v = KTGetFloat(args, 1);
    // Same inclusive range and NaN handling as the button threshold; a refused value keeps the
    // previous dead zone.
    if (!(v >= 0.0f && v <= 1.0f)) {
        Error_Show("Axis dead zone is outside the accepted range", false);
        return;
    }
    pad->deadZone = v;
}

BUILTIN(bi_gamepad_button_count)
{
    CGamepad* pad = Slot(args);
    // A slot that exists but is disconnected also reports 0, because ButtonCount checks the
    // connection.
    Real(result, pad != nullptr ? pad->ButtonCount() : 0);
}

BUILTIN(bi_gamepad_axis_count)
{
    CGamepad* pad = Slot(args);
    Real(result, pad != nullptr ? pad->AxisCount() : 0);
}

BUILTIN(bi_gamepad_hat_count)
{
    CGamepad* pad = Slot(args);
    // With a null slot the result is left as it came in; only a real slot writes a count.
    if (pad != nullptr) Real(result, pad->HatCount());
}

// A button query: 0 for a bad device, else the slot's answer for the translated code.
template <typename F> void ButtonQuery(RValue& result, RValue* args, F query)
{
    // Runs before the slot is looked up, so the missing-controller warning appears even when the
    // device number is bad.
    XInput_WarnMissing();
    int index = 0;
    CGamepad* pad = Slot(args, &index);
    if (pad == nullptr) {
        Real(result, 0);
        return;
    }
    // Translation needs the slot number as well as the code, since the same constant means
    // different raw buttons: gp_face1 is 12 on a controller and 0 on a joystick.
    Real(result, query(*pad, Gamepad_TranslateButton(index, KTGetInt32(args, 1))));
}

BUILTIN(bi_gamepad_button_check)
{
    ButtonQuery(result, args, [](CGamepad& p, int c) { return p.ButtonDown(c) ? 1.0 : 0.0; });
}

BUILTIN(bi_gamepad_button_check_pressed)
{
    ButtonQuery(result, args, [](CGamepad& p, int c) { return p.ButtonPressed(c) ? 1.0 : 0.0; });
}

BUILTIN(bi_gamepad_button_check_released)
{
    ButtonQuery(result, args, [](CGamepad& p, int c) { return p.ButtonReleased(c) ? 1.0 : 0.0; });
}

BUILTIN(bi_gamepad_button_value)
{
    // The query returns a double in all four built-ins, so analogue values and yes/no answers
    // share one template.
    ButtonQuery(result, args, [](CGamepad& p, int c) { return double(p.ButtonValue(c)); });
}

BUILTIN(bi_gamepad_axis_value)
{
    XInput_WarnMissing();
    int index = 0;
    CGamepad* pad = Slot(args, &index);
    // The slot number decides the translation here too: gp_axislv becomes inverted axis 1 on a
    // controller and plain axis 1 on a joystick.
    Real(result, pad != nullptr ? pad->AxisValue(Gamepad_TranslateAxis(index, KTGetInt32(args, 1))) : 0.0);
}

BUILTIN(bi_gamepad_hat_value)
{
    XInput_WarnMissing();
    CGamepad* pad = Slot(args);
    // The hat number is used as given, with no translation by slot. The cast makes the number seen
    // by the game non-negative.
    if (pad != nullptr) Real(result, static_cast<uint32_t>(pad->HatValue(KTGetInt32(args, 1))));
}

BUILTIN(bi_gamepad_remove_mapping)
{
    if (CGamepad* pad = Slot(args)) pad->RemoveMapping();
}

BUILTIN(bi_gamepad_test_mapping)
{
    // Mapping() answers with a slot's own mapping before the one shared with the database, so a
    // test mapping held there takes precedence.
    if (CGamepad* pad = Slot(args)) pad->SetTestMapping(KTGetString(args, 1));
}

BUILTIN(bi_gamepad_get_mapping)
{
    // Problems are reported as text in place of the mapping: one message for a null slot, another
    // for a slot without a mapping. Scripts have to compare strings to tell them apart.
    CGamepad* pad = Slot(args);
    if (pad == nullptr) {
        RValue_SetString(&result, "device index out of range");
        return;
    }
    const GamepadMapping* mapping = pad->Mapping();
    RValue_SetString(&result, mapping != nullptr ? GamepadMapping_ToText(*mapping).c_str() : "no mapping");
}

BUILTIN(bi_gamepad_get_guid)
{
    CGamepad* pad = Slot(args);
    // Three answers are possible: the GUID, "none" for a slot without one, or the out-of-range
    // message for a null slot.
    RValue_SetString(&result, pad != nullptr ? pad->GUIDText().c_str() : "device index out of range");
}

BUILTIN(bi_gamepad_set_vibration)
{
    XInput_WarnMissing();
    Real(result, 0);
    // Only stores the strengths. They reach a controller when Gamepad_Update next polls it;
    // joystick polling does not forward them.
    if (CGamepad* pad = Slot(args)) pad->SetVibration(KTGetFloat(args, 1), KTGetFloat(args, 2));
}

BUILTIN(bi_gamepad_add_hardware_mapping_from_string)
{
    const char* text = KTGetString(args, 0);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // Finds the end of the first line, stopping at either kind of line break or at the terminator.
    const char* end = text;
    while (end != nullptr && *end != '\0' && *end != '\r' && *end != '\n')
        ++end;
    // One mapping: the first line's worth.
    if (text == nullptr || GamepadMapping_Parse(text) == nullptr) {
        // The parse above is just a test whose result is dropped; text that fails it is reported
        // and leaves the database untouched.
        g_pOutputConsole->Output("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
        return;
    }
    // Passing the length of the first line keeps later lines out of the database: for a
    // 60-character line followed by more text, only those 60 characters are added.
    GamepadMapping_AddFromText(text, std::min(length, static_cast<size_t>(end - text)));
}

// Returns how many mappings were added, unlike the string version, which sets no result.
BUILTIN(bi_gamepad_add_hardware_mapping_from_file) { Real(result, GamepadMapping_AddFromFile(KTGetString(args, 0))); }

BUILTIN(bi_gamepad_get_hardware_mappings) { RValue_SetString(&result, GamepadMapping_AllText().c_str()); }

BUILTIN(bi_gamepad_set_color)
{
    XInput_WarnMissing();
    Real(result, 0);
    if (Slot(args) == nullptr) return;
    // Keeps the low 24 bits of the colour and sets bit 24 above them, so -1 becomes 0x1ffffff and
    // 0 becomes 0x1000000.
    const uint32_t colour = (static_cast<uint32_t>(KTGetInt32(args, 1)) & 0xFFFFFFu) | 0x1000000u;
    g_pStartupLog->Output("setting pad color to 0x%x\n", colour);
}

BUILTIN(bi_gamepad_set_option)
{
    XInput_WarnMissing();
    // False is the default answer; it stands for a null slot and for an option the slot refuses.
    result = RValue_Bool(false);
    int index = 0;
    CGamepad* pad = Slot(args, &index);
    if (pad == nullptr) return;
    const char* name = KTGetString(args, 1);
    // The value is passed on as the script's own RValue, without converting it to a number or text
    // first.
    if (pad->SetOption(name, args[2])) {
        result = RValue_Bool(true);
        return;
    }
    g_pOutputConsole->Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", index);
}

BUILTIN(bi_gamepad_get_option)
{
    XInput_WarnMissing();
    int index = 0;
    CGamepad* pad = Slot(args, &index);
    // Neither a null slot nor an unknown option writes a result; only the unknown option is
    // logged.
    if (pad == nullptr) return;
    const char* name = KTGetString(args, 1);
    if (GamepadOption* option = pad->FindOption(name)) {
        result = option->value;
        return;
    }
    g_pOutputConsole->Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", index);
}

}  // namespace

// Registers the script functions, then fills the mapping database in order of rising priority, and
// last looks for controllers. GamepadMapping_Find takes the first match and new entries go to the
// head, so a later source overrides an earlier one for the same GUID.
void Gamepad_RegisterBuiltins()
{
    // The last argument is the number of script arguments, which has to cover the highest args
    // index the built-in reads.
    FUNCTION_REGISTER("gamepad_is_supported", bi_gamepad_is_supported, 0);
    FUNCTION_REGISTER("gamepad_get_device_count", bi_gamepad_get_device_count, 0);
    FUNCTION_REGISTER("gamepad_is_connected", bi_gamepad_is_connected, 1);
    FUNCTION_REGISTER("gamepad_get_description", bi_gamepad_get_description, 1);
    FUNCTION_REGISTER("gamepad_get_button_threshold", bi_gamepad_get_button_threshold, 1);
    FUNCTION_REGISTER("gamepad_set_button_threshold", bi_gamepad_set_button_threshold, 2);
    FUNCTION_REGISTER("gamepad_get_axis_deadzone", bi_gamepad_get_axis_deadzone, 1);
    FUNCTION_REGISTER("gamepad_set_axis_deadzone", bi_gamepad_set_axis_deadzone, 2);
    FUNCTION_REGISTER("gamepad_button_count", bi_gamepad_button_count, 1);
    FUNCTION_REGISTER("gamepad_axis_count", bi_gamepad_axis_count, 1);
    FUNCTION_REGISTER("gamepad_hat_count", bi_gamepad_hat_count, 1);
    FUNCTION_REGISTER("gamepad_button_check", bi_gamepad_button_check, 2);
    FUNCTION_REGISTER("gamepad_button_check_pressed", bi_gamepad_button_check_pressed, 2);
    FUNCTION_REGISTER("gamepad_button_check_released", bi_gamepad_button_check_released, 2);
    FUNCTION_REGISTER("gamepad_button_value", bi_gamepad_button_value, 2);
    FUNCTION_REGISTER("gamepad_axis_value", bi_gamepad_axis_value, 2);
    FUNCTION_REGISTER("gamepad_hat_value", bi_gamepad_hat_value, 2);
    FUNCTION_REGISTER("gamepad_remove_mapping", bi_gamepad_remove_mapping, 1);
    FUNCTION_REGISTER("gamepad_test_mapping", bi_gamepad_test_mapping, 2);
    FUNCTION_REGISTER("gamepad_get_mapping", bi_gamepad_get_mapping, 1);
    FUNCTION_REGISTER("gamepad_get_guid", bi_gamepad_get_guid, 1);
    FUNCTION_REGISTER("gamepad_set_vibration", bi_gamepad_set_vibration, 3);
    FUNCTION_REGISTER("gamepad_add_hardware_mapping_from_string", bi_gamepad_add_hardware_mapping_from_string, 1);
    FUNCTION_REGISTER("gamepad_add_hardware_mapping_from_file", bi_gamepad_add_hardware_mapping_from_file, 1);
    FUNCTION_REGISTER("gamepad_get_hardware_mappings", bi_gamepad_get_hardware_mappings, 0);
    FUNCTION_REGISTER("gamepad_set_color", bi_gamepad_set_color, 2);
    // Both spellings lead to the same built-in.
    FUNCTION_REGISTER("gamepad_set_colour", bi_gamepad_set_color, 2);
    FUNCTION_REGISTER("gamepad_set_option", bi_gamepad_set_option, 3);
    FUNCTION_REGISTER("gamepad_get_option", bi_gamepad_get_option, 2);

    // The built-in mappings are read when a pad first looks for its mapping.
    GamepadMapping_ResetToBuiltinText(kBuiltinMappings, sizeof kBuiltinMappings - 1);
    // Must follow the reset, which empties the database and would discard the file's entries.
    // Placed ahead of the built-in ones, they win when both describe the same device.
    GamepadMapping_AddFromFile("gamecontrollerdb.txt");
    const std::string fromEnvironment = host::Fs_Host().Environment("SDL_GAMECONTROLLERCONFIG");
    if (!fromEnvironment.empty()) {
        // GamepadMapping_Parse reads one mapping, so only the first line of the variable counts;
        // text that does not parse is ignored. The pointer becomes shared because slots hold on to
        // database entries too.
        if (std::shared_ptr<GamepadMapping> mapping = GamepadMapping_Parse(fromEnvironment.c_str())) {
            mapping->inDatabase = 1;
            // Inserted at the very front, so the environment's mapping beats both the file and the
            // built-in text.
            Gamepad_State.database.insert(Gamepad_State.database.begin(), std::move(mapping));
        }
    }
    // Sets the flag that polling and rescanning test. It has to happen before Gamepad_SetupSlots,
    // whose controller scan does nothing while the flag is false.
    XInput_Load();
}
