// The interaction family: keyboard, mouse, legacy joystick and io built-ins,
// and the file dialogs.
#include "Function/Function_Interaction.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Gesture.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"

#include "host/clock/Clock.h"
#include "host/gamepad/Joystick.h"
#include "host/window/Window.h"

#include <cstdio>
#include <string>

// Implements the game-callable input routines and file dialogs, and binds them to their script
// names. Keyboard tests read the per-frame flags in IO_State, mouse tests go through predicate
// functions that are passed in, and joystick routines ask the host afresh on every call. Simulated
// keys take the opposite way, posted as window events rather than written into IO_State. The
// clearing and waiting routines pump window messages first and then act on the shared input state,
// so that order matters. InitFunctions_Interaction must run before scripts can reach these
// routines by name, and it also fills the dialog caption declared here.
std::string Window_CaptionText;

namespace {

// The Windows virtual-key code of Num Lock, used for the simulated keystroke.
constexpr int kVkNumLock = 0x90;

bool Need(int argc, int n) { return Interaction_HaveArguments(argc, n); }

void Number(RValue& result, double v) { result = RValue_Real(v); }

// The flags must hold kIOKeys entries. The scan starts at 0, so the entries at 0 and 1 count too,
// although KeyTest gives those two numbers a special meaning.
bool AnyKey(const uint8_t* flags)
{
    for (int k = 0; k < kIOKeys; ++k)
        if (flags[k]) return true;
    return false;
}

// Key 0: no key has the flag; key 1: some key has it; 2..255: the key's flag.
void KeyTest(RValue& result, int argc, RValue* args, const uint8_t* flags)
{
    // Set first, so that a call with too few arguments or a key outside the table still answers 0.
    // With only key 65 flagged, 65 and 1 give 1, while 0, 66 and -5 give 0.
    Number(result, 0);
    if (!Need(argc, 1)) return;
    const int key = KTGetInt32(args, 0);
    if (key == 0)
        Number(result, AnyKey(flags) ? 0 : 1);
    else if (key == 1)
        Number(result, AnyKey(flags) ? 1 : 0);
    else if (key >= 2 && key < kIOKeys)
        Number(result, flags[key] ? 1 : 0);
}

void bi_keyboard_check(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    KeyTest(r, argc, args, IO_State.frame.keyDown);
}
void bi_keyboard_check_pressed(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    KeyTest(r, argc, args, IO_State.frame.keyPressed);
}
void bi_keyboard_check_released(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    KeyTest(r, argc, args, IO_State.frame.keyReleased);
}

// Asks the host window about the key instead of the frame's flags, so the special meanings of keys
// 0 and 1 in KeyTest are not applied here.
void bi_keyboard_check_direct(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 1)) Number(r, host::Window_KeyHeld(KTGetInt32(args, 0)) ? 1 : 0);
}

// The simulated key enters as a window event and leaves IO_State alone here; a script must not
// count on a frame flag changing in the same statement.
void PostKey(host::WindowEventType type, int key)
{
    host::WindowEvent e;
    e.type = type;
    e.key = key;
    host::Window_PostEvent(e);
}

void bi_keyboard_key_press(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) PostKey(host::WindowEventType::KeyDown, KTGetInt32(args, 0));
}
void bi_keyboard_key_release(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) PostKey(host::WindowEventType::KeyUp, KTGetInt32(args, 0));
}

void bi_keyboard_get_numlock(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    Number(r, host::Window_Host().NumLockOn() ? 1 : 0);
}
void bi_keyboard_set_numlock(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Need(argc, 1)) return;
    // The key is a toggle, so nothing is posted when the light already has the wanted state.
    // Otherwise a whole keystroke goes out, down before up, so that the key is not left held.
    if (KTGetBool(args, 0) == host::Window_Host().NumLockOn()) return;
    PostKey(host::WindowEventType::KeyDown, kVkNumLock);
    PostKey(host::WindowEventType::KeyUp, kVkNumLock);
}

void bi_keyboard_set_map(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 2)) IO_SetKeyMap(KTGetInt32(args, 0), KTGetInt32(args, 1));
}
void bi_keyboard_get_map(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 1)) Number(r, IO_GetKeyMap(KTGetInt32(args, 0)));
}
void bi_keyboard_unset_map(RValue&, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }

// The three mouse tests differ only in the predicate they pass. The device is fixed at 0, and
// IO_CheckButton deals with the special buttons 0 and -1.
void ButtonTest(RValue& r, int argc, RValue* args, bool (*test)(int, int))
{
    Number(r, 0);
    if (Need(argc, 1)) Number(r, IO_CheckButton(KTGetInt32(args, 0), 0, test) ? 1 : 0);
}
void bi_mouse_check_button(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ButtonTest(r, argc, args, IO_ButtonDown);
}
void bi_mouse_check_button_pressed(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ButtonTest(r, argc, args, IO_ButtonPressed);
}
void bi_mouse_check_button_released(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ButtonTest(r, argc, args, IO_ButtonReleased);
}
void bi_mouse_wheel_up(RValue& r, CInstance*, CInstance*, int, RValue*) { Number(r, IO_WheelUp(0) ? 1 : 0); }
void bi_mouse_wheel_down(RValue& r, CInstance*, CInstance*, int, RValue*) { Number(r, IO_WheelDown(0) ? 1 : 0); }

// The on-screen keyboard does not exist on this platform.
void bi_nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// ---- Legacy joysticks: the game's joystick 2 is id 1, anything else id 0 ----

int JoystickId(int argc, RValue* args) { return argc > 0 && KTGetInt32(args, 0) == 2 ? 1 : 0; }

void bi_joystick_exists(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickPosition p;
    Number(r, host::Joystick_GetPosition(JoystickId(argc, args), p) ? 1 : 0);
}

void bi_joystick_name(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickCaps caps;
    // The text belongs to the local caps, so it has to be handed over before the function returns.
    // A joystick that can't be read gives an empty name.
    RValue_SetString(&r, host::Joystick_GetCaps(JoystickId(argc, args), caps) ? caps.name.c_str() : "");
}

void bi_joystick_axes(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickCaps caps;
    Number(r, host::Joystick_GetCaps(JoystickId(argc, args), caps) ? caps.axes : 0);
}

void bi_joystick_buttons(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickCaps caps;
    Number(r, host::Joystick_GetCaps(JoystickId(argc, args), caps) ? caps.buttons : 0);
}

void bi_joystick_has_pov(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickCaps caps;
    // The answer is 0 both for a joystick without a hat and for one whose capabilities can't be
    // read.
    Number(r, host::Joystick_GetCaps(JoystickId(argc, args), caps) && caps.hasPov ? 1 : 0);
}

void bi_joystick_check_button(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (!Need(argc, 2)) return;
    const int button = KTGetInt32(args, 1);
    host::JoystickPosition p;
    // Buttons count from 1 but bits from 0: button 3 is bit 2, so a mask of binary 100 gives 1.
    // The range check keeps the shift between 0 and 31; a negative or larger shift would be
    // undefined. It comes before the host call, so an impossible button costs no poll.
    if (button < 1 || button > 32 || !host::Joystick_GetPosition(JoystickId(argc, args), p)) return;
    Number(r, (p.buttons >> (button - 1)) & 1);
}

// The result is a numeric keypad key code, 97 to 105 for keypad 1 to 9, laid out as the keypad is.
// An unreadable joystick gives 101, keypad 5, the same as a centred stick.
void bi_joystick_direction(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickPosition p;
    if (!host::Joystick_GetPosition(JoystickId(argc, args), p)) {
        Number(r, 101);
        return;
    }
    // Small y is up, hence the keypad's top row. Each axis is low up to 19999, centred from 20000
    // to 44000 and high above that. For example, x 32767 and y 0 give 98 + 6 = 104, keypad 8, and
    // both axes at 32767 give 98 + 3 = 101.
    const int row = p.y <= 19999 ? 6 : p.y <= 44000 ? 3 : 0;
    const int column = p.x <= 19999 ? 97 : p.x <= 44000 ? 98 : 99;
    Number(r, row + column);
}

// The axis is a template argument, so that each instance has the plain built-in signature and can
// stand in the registration table.
template <uint32_t host::JoystickPosition::*Axis>
void bi_joystick_axis(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickPosition p;
    if (!host::Joystick_GetPosition(JoystickId(argc, args), p)) {
        Number(r, 0);
        return;
    }
    // Maps the unsigned reading to about -1 to 1: 0 gives -1, 32767 gives 0 and 65534 gives 1. A
    // reading of 65535 lands slightly above 1, so callers can't take 1 as a strict limit. The 0
    // returned on failure looks the same as a centred axis.
    Number(r, static_cast<double>(p.*Axis) / 32767.0 - 1.0);
}

void bi_joystick_pov(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    host::JoystickPosition p;
    // The reading is in hundredths of a degree: 9000 gives 90. A value such as 65535 comes to 655,
    // beyond a full circle, and is answered with -1, as is a joystick that can't be read. Since 0
    // is a real direction, it can't stand for "none".
    if (!host::Joystick_GetPosition(JoystickId(argc, args), p) || p.pov / 100 > 360) {
        Number(r, -1);
        return;
    }
    Number(r, p.pov / 100.0);
}

// ---- Clearing and pumping ----

void bi_keyboard_clear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Need(argc, 1)) return;
    // Pending messages are taken in before the clear. Done the other way round, a press still in
    // the queue would be applied afterwards and undo it.
    ProcessMessages();
    IO_ClearKey(KTGetInt32(args, 0));
}

void bi_mouse_clear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Need(argc, 1)) return;
    ProcessMessages();
    const int button = KTGetInt32(args, 0);
    // -1 means every button and is expanded here; other numbers go to IO_ClearButton as they are.
    if (button == -1) {
        for (int b = 1; b <= kIOButtons; ++b)
            IO_ClearButton(b, 0);
    } else {
        IO_ClearButton(button, 0);
    }
}

void bi_io_clear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Pumped first for the same reason as in bi_keyboard_clear.
    ProcessMessages();
    IO_Clear();
}

void bi_io_handle(RValue&, CInstance*, CInstance*, int, RValue*) { ProcessMessages(); }

void bi_device_mouse_dbclick_enable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Registered with no arguments; the switch is read when one is given.
    if (argc > 0) IO_State.doubleClick = KTGetBool(args, 0);
}

// Waits pump the messages; a quit, or a window that can deliver nothing,
// ends them rather than waiting for ever.
template <typename Done> void WaitFor(Done&& done)
{
    for (;;) {
        ProcessMessages();
        // The condition is tested after pumping and before sleeping, so input found in the first
        // round ends the wait without a pause. The caller can't tell from the return whether input
        // came or the wait was cut short.
        if (done() || g_QuitSeen || g_RunState == 0 || host::Window_Host().IsNull()) return;
        Timing_Sleep(50000);
    }
}

void bi_keyboard_wait(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Forgets the last recorded key, which would otherwise satisfy the condition at once.
    IO_SetLastKey(0);
    WaitFor([] { return IO_State.live.lastKey != 0; });
}

void bi_mouse_wait(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The last button is kept both per device in the frame state and in the live state. Both are
    // reset, but the wait watches the live one, which has to be zero for the loop to begin
    // waiting.
    IO_State.frame.lastButton[0] = 0;
    IO_State.live.lastButton = 0;
    WaitFor([] { return IO_State.live.lastButton != 0; });
}

// ---- File dialogs ----

const char* OptionalText(int argc, RValue* args, int index)
{
    return argc > index ? KTGetString(args, index) : nullptr;
}

void FileDialog(RValue& r, int argc, RValue* args, bool save, bool ext)
{
    // The empty string is the answer for a short call and for a dialog that returns no path; only
    // a chosen path replaces it.
    RValue_SetString(&r, "");
    if (!Need(argc, ext ? 4 : 2)) return;
    const char* filter = KTGetString(args, 0);
    const char* name = KTGetString(args, 1);
    // The short forms pass null for folder and title, even if the script gave extra arguments.
    const char* folder = ext ? OptionalText(argc, args, 2) : nullptr;
    const char* title = ext ? OptionalText(argc, args, 3) : nullptr;
    const std::optional<std::string> path = save ? Dialog_GetSaveFilename(filter, name, folder, title)
                                                 : Dialog_GetOpenFilename(filter, name, folder, title);
    if (path) RValue_SetString(&r, path->c_str());
    // Runs after a cancelled dialog too, so that input recorded around the dialog does not carry
    // on into the game.
    IO_Clear();
}

void bi_get_open_filename(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    FileDialog(r, argc, args, false, false);
}
void bi_get_save_filename(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    FileDialog(r, argc, args, true, false);
}
void bi_get_open_filename_ext(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    FileDialog(r, argc, args, false, true);
}
void bi_get_save_filename_ext(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    FileDialog(r, argc, args, true, true);
}

}  // namespace

bool Interaction_HaveArguments(int argc, int n)
{
    if (argc >= n) return true;
    // Built-ins read their arguments by position: a call with too few of them
    // is reported, and the built-in does nothing, instead of reading past the
    // values passed.
    char text[160];
    // The length limit cuts an overlong message instead of overrunning the buffer.
    std::snprintf(text, sizeof text, "%s: expected %d argument%s, got %d", KT_CurrentBuiltinName(), n,
                  n == 1 ? "" : "s", argc);
    Error_ReportRuntime(text, false);
    return false;
}

// One scan serves both special buttons, and it stops calling the predicate after the first hit.
// With only button 2 flagged, -1 and 2 are true, while 0 and 1 are false. Any other number outside
// the range is false without the predicate being called.
bool IO_CheckButton(int button, int device, bool (*test)(int, int))
{
    if (button == 0 || button == -1) {
        bool any = false;
        for (int b = 1; b <= kIOButtons; ++b)
            any = any || test(b, device);
        return button == 0 ? !any : any;
    }
    return button >= 1 && button <= kIOButtons && test(button, device);
}

bool IO_CheckButtonHeld(int button, int device) { return IO_CheckButton(button, device, IO_ButtonDown); }
bool IO_CheckButtonPressed(int button, int device) { return IO_CheckButton(button, device, IO_ButtonPressed); }
bool IO_CheckButtonReleased(int button, int device) { return IO_CheckButton(button, device, IO_ButtonReleased); }

// Gives keys 0 and 1 the same meaning as KeyTest does over the held flags, but takes a plain int,
// so there are no arguments to check or report. The range check comes first, so IO_KeyDown sees
// only keys from 2 to kIOKeys - 1.
bool Direct_KeyboardCheck(int key)
{
    if (key < 0 || key >= kIOKeys) return false;
    if (key == 0) return !AnyKey(IO_State.frame.keyDown);
    if (key == 1) return AnyKey(IO_State.frame.keyDown);
    return IO_KeyDown(key);
}

void InitFunctions_Interaction()
{
    Window_CaptionText = "Made with Tessarine: Pilkor";
    using Row = BuiltinSpec;
    // The number in a row is the argument count, and the routine states its own need separately
    // through Need. A change to one must be matched in the other.
    static const Row kFileDialogRows[] = {
        {"get_open_filename", bi_get_open_filename, 2},
        {"get_save_filename", bi_get_save_filename, 2},
        {"get_open_filename_ext", bi_get_open_filename_ext, 4},
        {"get_save_filename_ext", bi_get_save_filename_ext, 4},
    };
    static const Row kRows[] = {
        {"keyboard_get_numlock", bi_keyboard_get_numlock, 0},
        {"keyboard_set_numlock", bi_keyboard_set_numlock, 1},
        {"keyboard_key_press", bi_keyboard_key_press, 1},
        {"keyboard_key_release", bi_keyboard_key_release, 1},
        {"keyboard_set_map", bi_keyboard_set_map, 2},
        {"keyboard_get_map", bi_keyboard_get_map, 1},
        {"keyboard_unset_map", bi_keyboard_unset_map, 0},
        {"keyboard_check", bi_keyboard_check, 1},
        {"keyboard_check_pressed", bi_keyboard_check_pressed, 1},
        {"keyboard_check_released", bi_keyboard_check_released, 1},
        {"keyboard_check_direct", bi_keyboard_check_direct, 1},
        {"mouse_check_button", bi_mouse_check_button, 1},
        {"mouse_check_button_pressed", bi_mouse_check_button_pressed, 1},
        {"mouse_check_button_released", bi_mouse_check_button_released, 1},
        {"mouse_wheel_up", bi_mouse_wheel_up, 0},
        {"mouse_wheel_down", bi_mouse_wheel_down, 0},
    };
    // These names stay callable but do nothing: bi_nothing does not write its result, so the
    // caller's initial value stands.
    static const Row kNewerRows[] = {
        {"keyboard_virtual_show", bi_nothing, 4},
        {"keyboard_virtual_hide", bi_nothing, 0},
        {"keyboard_virtual_status", bi_nothing, 0},
        {"keyboard_virtual_height", bi_nothing, 0},
    };
    // The joystick position rows are instances of one template, differing only in the member they
    // read. The browser and gpio names share the empty routine.
    static const Row kLaterRows[] = {
        {"joystick_exists", bi_joystick_exists, 1},
        {"joystick_direction", bi_joystick_direction, 1},
        {"joystick_name", bi_joystick_name, 1},
        {"joystick_axes", bi_joystick_axes, 1},
        {"joystick_buttons", bi_joystick_buttons, 1},
        {"joystick_has_pov", bi_joystick_has_pov, 1},
        {"joystick_check_button", bi_joystick_check_button, 2},
        {"joystick_xpos", bi_joystick_axis<&host::JoystickPosition::x>, 1},
        {"joystick_ypos", bi_joystick_axis<&host::JoystickPosition::y>, 1},
        {"joystick_zpos", bi_joystick_axis<&host::JoystickPosition::z>, 1},
        {"joystick_rpos", bi_joystick_axis<&host::JoystickPosition::r>, 1},
        {"joystick_upos", bi_joystick_axis<&host::JoystickPosition::u>, 1},
        {"joystick_vpos", bi_joystick_axis<&host::JoystickPosition::v>, 1},
        {"joystick_pov", bi_joystick_pov, 1},
        {"keyboard_clear", bi_keyboard_clear, 1},
        {"mouse_clear", bi_mouse_clear, 1},
        {"io_clear", bi_io_clear, 0},
        {"io_handle", bi_io_handle, 0},
        {"device_mouse_dbclick_enable", bi_device_mouse_dbclick_enable, 0},
        {"keyboard_wait", bi_keyboard_wait, 0},
        {"mouse_wait", bi_mouse_wait, 0},
        {"browser_input_capture", bi_nothing, 1},
        {"gpio_set", bi_nothing, 2},
        {"gpio_clear", bi_nothing, 1},
        {"gpio_get", bi_nothing, 1},
        {"gpio_set_mode", bi_nothing, 2},
        {"F_GPIO_Set_Function", bi_nothing, 2},
    };
    Dialog_RegisterBuiltins();
    Function_RegisterRows(kFileDialogRows);
    Dialog_RegisterDirectoryBuiltins();
    Function_RegisterRows(kRows);
    // The model flag is read here, so g_GameInfo must be filled in before this function runs.
    // Without the flag, the virtual keyboard names and the gesture built-ins are not registered,
    // and kLaterRows follows kRows directly.
    if (g_GameInfo.newerModel) Function_RegisterRows(kNewerRows);
    Function_RegisterRows(kLaterRows);
    if (g_GameInfo.newerModel) Gesture_RegisterBuiltins();
}
