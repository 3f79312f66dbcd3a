// The display and window built-ins, and the pointer built-ins of the devices.
#include "Function/Function_Display.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"
#include "Function/Function_Interaction.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "IO/IO_Main.h"

#include "host/clock/Clock.h"
#include "host/window/Window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Gives game scripts the functions that read and change the screen mode, the window, the frame
// pacing and the pointer. A built-in here converts its script arguments, passes them to the
// Display, Window, Pointer, IO or Timing layer, and writes an answer, if it has one, into the
// result value. Functions that take arguments normally ask Need first, so a call with too few of
// them changes nothing. The functions are local to this file and reach scripts only through the
// name tables in the two register functions at the end, which must run before a script can call
// them.
bool Need(int argc, int n) { return Interaction_HaveArguments(argc, n); }

// Integers, flags and colours all reach the script as reals, so the numeric built-ins share this
// one conversion.
void Number(RValue& r, double v) { r = RValue_Real(v); }

// The expression is evaluated anew at each script call, not at registration, so the answer follows
// the current state. The arguments are ignored.
#define GETTER(name, expr)                                                                                             \
    void name(RValue& r, CInstance*, CInstance*, int, RValue*) { Number(r, (expr)); }
// Expands to the same function as GETTER; the separate name marks answers that do not depend on
// any state.
#define CONSTANT(name, value) GETTER(name, value)

// ---- Display ----

GETTER(bi_display_get_width, Display_GetOutputWidth())
GETTER(bi_display_get_height, Display_GetOutputHeight())
GETTER(bi_display_get_colordepth, Display_GetColourDepth())
GETTER(bi_display_get_frequency, Display_GetFrequency())

// A mode change, successful or not, is followed by a display reset.
void ModeResult(RValue& r, bool ok)
{
    Number(r, ok ? 1 : 0);
    Graphics_ResetDisplay();
}

// The result starts at 0, so a call with too few arguments reads as a failed change. In that case
// ModeResult is not reached either, and the display is not reset. The colour depth, frequency and
// set-all functions below follow the same pattern.
void bi_display_set_size(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 2)) ModeResult(r, Display_SetSize(KTGetInt32(args, 0), KTGetInt32(args, 1)));
}
void bi_display_set_colordepth(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 1)) ModeResult(r, Display_SetColourDepth(KTGetInt32(args, 0)));
}
void bi_display_set_frequency(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 1)) ModeResult(r, Display_SetFrequency(KTGetInt32(args, 0)));
}
void bi_display_set_all(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    // All four values go into one Display_SetMode call, so there is one mode change and one reset,
    // where separate setters would cause several.
    if (Need(argc, 4))
        ModeResult(r,
                   Display_SetMode(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3)));
}
// Only asks whether the mode would work. It writes the answer itself and does not go through
// ModeResult, so a script can try many modes without a display reset for each.
void bi_display_test_all(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 4))
        Number(r, Display_TestMode(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3))
                      ? 1
                      : 0);
}

void bi_display_reset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Need(argc, 2)) return;
    // The mask holds one bit per level: with a mask of 6, levels 2 and 4 are kept, while level 8
    // shares no bit with it and becomes 0.
    const int level = KTGetInt32(args, 0);
    // A level the device does not support falls back to none.
    Display_SetAALevel((level & Graphics_GetSupportedAAMask()) != 0 ? level : 0);
    Renderer_PacingState.vsync = KTGetBool(args, 1);
    // Sets a countdown instead of calling Graphics_ResetDisplay as ModeResult does, so the reset
    // does not happen inside this script call. It comes last, when the new level and vsync are
    // already stored.
    Renderer_DisplayResetRequest.countdown = 1;
}

CONSTANT(bi_display_get_orientation, 0)
int CursorScreenX()
{
    // The host hands back both coordinates through references, while GETTER needs a single
    // expression, hence one small helper per axis.
    int x = 0, y = 0;
    host::Window_GetCursorScreenPos(x, y);
    return x;
}
int CursorScreenY()
{
    // A separate host query from the one for x, so a script that reads both may get values from
    // two different moments.
    int x = 0, y = 0;
    host::Window_GetCursorScreenPos(x, y);
    return y;
}
// Position on the whole screen, unlike window_mouse_get_x, which asks the window layer.
GETTER(bi_display_mouse_get_x, CursorScreenX())
GETTER(bi_display_mouse_get_y, CursorScreenY())

void bi_display_mouse_set(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // While the window is not active the call is dropped, so a script cannot pull the pointer away
    // from another program.
    if (!Need(argc, 2) || !Window_State.active) return;
    const int x = KTGetInt32(args, 0), y = KTGetInt32(args, 1);
    // Screen pixels: relative to the client area's corner.
    // Held at the ends of the int range: a far-out position must not wrap round.
    auto relative = [](int a, int b) { return int(std::clamp<int64_t>(int64_t(a) - b, INT_MIN, INT_MAX)); };
    // Window_SetMousePos wants window coordinates. With the window at x 100, a screen x of 350
    // becomes 250; an x of INT_MIN would become INT_MIN - 100 and is held at INT_MIN.
    Window_SetMousePos(relative(x, Window_GetX()), relative(y, Window_GetY()));
}

// Scripts see 0 for the sleeping method and 1 for whatever else is stored. The stored values
// differ from the script's numbers, so keep this mapping in step with the setter below.
GETTER(bi_display_get_timing_method, Renderer_PacingState.timingMethod == kTimingMethodSleep ? 0 : 1)

void bi_display_set_timing_method(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Need(argc, 1)) return;
    const int method = KTGetInt32(args, 0);
    // The inverse of the getter: script 0 stores kTimingMethodSleep and script 1 stores 0. Any
    // other number matches neither test and leaves the method as it was.
    if (method == 0) Renderer_PacingState.timingMethod = kTimingMethodSleep;
    if (method == 1) Renderer_PacingState.timingMethod = 0;
}

// The cast makes the answer an unsigned 32-bit number: a margin of -1 would be reported as
// 4294967295.
GETTER(bi_display_get_sleep_margin, static_cast<uint32_t>(Timing_GetSleepMargin()))

void bi_display_set_sleep_margin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) Timing_SetSleepMargin(KTGetInt32(args, 0));
}

// Shared by built-ins that have no effect here but still answer with a number. It looks at no
// arguments, so it can be registered for setters as well as getters.
CONSTANT(bi_zero, 0)

// ---- Window ----

GETTER(bi_window_get_width, Window_GetWidth())
GETTER(bi_window_get_height, Window_GetHeight())
GETTER(bi_window_get_x, Window_GetX())
GETTER(bi_window_get_y, Window_GetY())
GETTER(bi_window_get_fullscreen, Window_GetFullscreen() ? 1 : 0)
GETTER(bi_window_get_colour, Window_GetColour())
GETTER(bi_window_get_cursor, Window_GetCursor())
CONSTANT(bi_window_get_visible, 1)
GETTER(bi_window_mouse_get_x, Window_GetMouseX())
GETTER(bi_window_mouse_get_y, Window_GetMouseY())
GETTER(bi_window_views_mouse_get_x, Window_GetMouseRoomX(0))
GETTER(bi_window_views_mouse_get_y, Window_GetMouseRoomY(0))

void bi_window_set_size(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 2)) Window_SetSize(KTGetInt32(args, 0), KTGetInt32(args, 1));
}
void bi_window_set_position(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 2)) Window_SetPosition(KTGetInt32(args, 0), KTGetInt32(args, 1));
}
void bi_window_set_rectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Position and size travel together in one call, so the window is not first moved and then
    // resized in two steps.
    if (Need(argc, 4))
        Window_SetRectangle(KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3));
}
void bi_window_center(RValue&, CInstance*, CInstance*, int, RValue*) { Window_Center(); }

// One body serves the four size limits. The setter is a template argument, not a runtime one, so
// each instance keeps the plain built-in signature that the table needs.
template <void (*Set)(int)> void bi_window_limit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) Set(KTGetInt32(args, 0));
}

void bi_window_set_fullscreen(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) Window_SetFullscreen(KTGetBool(args, 0));
}

void bi_window_get_caption(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // A missing caption reaches the script as an empty text, so the result is a string in either
    // case.
    const char* caption = Window_GetCaption();
    RValue_SetString(&r, caption ? caption : "");
}

void bi_window_set_caption(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Need(argc, 1)) return;
    // Must come before the line that fills Window_CaptionText: that line reads the caption back
    // from Window_State, so the dialogs show what the window layer stored, not the raw argument.
    Window_SetCaption(KTGetString(args, 0));
    // The engine's own dialogs take the game's caption.
    Window_CaptionText = Window_State.caption;
}

void bi_window_set_colour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) Window_SetColour(KTGetUint32(args, 0));
}

void bi_window_set_cursor(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Need(argc, 1)) Window_SetCursor(KTGetInt32(args, 0));
}

void bi_window_mouse_set(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The coordinates are already relative to the window, so nothing is subtracted here and,
    // unlike in display_mouse_set, the window need not be active.
    if (Need(argc, 2)) Window_SetMousePos(KTGetInt32(args, 0), KTGetInt32(args, 1));
}

// The argument is the view's index; without it the answer stays 0.
void bi_window_view_mouse_get_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 1)) Number(r, Window_GetViewMouseX(KTGetInt32(args, 0)));
}
void bi_window_view_mouse_get_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    if (Need(argc, 1)) Number(r, Window_GetViewMouseY(KTGetInt32(args, 0)));
}

// Leaves the result untouched, where bi_zero would write a 0. Used for names that scripts may
// still call but that do nothing here.
void bi_nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// ---- Pointer devices ----

int Device(int argc, RValue* args) { return Need(argc, 1) ? KTGetInt32(args, 0) : -1; }

// Without an argument Device yields -1, so the lookup is made for device -1 and does not quietly
// fall back to device 0. The y and raw variants below share this.
void bi_device_mouse_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, Window_GetMouseRoomX(Device(argc, args)));
}
void bi_device_mouse_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, Window_GetMouseRoomY(Device(argc, args)));
}
// Goes to the pointer layer directly, so the value is not converted to room coordinates as in
// bi_device_mouse_x.
void bi_device_mouse_raw_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, Pointer_GetRawX(Device(argc, args)));
}
void bi_device_mouse_raw_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, Pointer_GetRawY(Device(argc, args)));
}

// A device outside 0..9 leaves the result undefined.
template <bool Y> void bi_device_mouse_to_gui(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    const int device = Device(argc, args);
    // Also catches the -1 that Device gives for a missing argument, before the number is used to
    // look up a position.
    if (device < 0 || device >= kIODevices) return;
    float gx = 0.0f, gy = 0.0f;
    // The mapping takes and gives a whole point, so both axes are computed and Y picks one of them
    // afterwards.
    Window_MapPointToGUI(static_cast<float>(IO_GetMouseX(device)), static_cast<float>(IO_GetMouseY(device)), gx, gy);
    // Rounds down, not towards zero: -0.5 becomes -1, so positions just left of or above the GUI
    // do not land on pixel 0.
    Number(r, std::floor(Y ? gy : gx));
}

// One body for held, pressed and released; the IO test to run is chosen by the template argument
// in the table.
template <bool (*Test)(int, int)> void bi_device_button(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Number(r, 0);
    // Scripts pass the device first and the button second, while the tests take the button first,
    // so the two are swapped here.
    if (Need(argc, 2)) Number(r, Test(KTGetInt32(args, 1), KTGetInt32(args, 0)) ? 1 : 0);
}

// Reads four arguments without asking Need. It relies on being registered through
// Function_PaddedThunk with a count of 4; keep that wrapper in the table.
void bi_window_get_visible_rects(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    std::vector<double> values;
    Window_GetVisibleRects(KTGetReal(args, 0), KTGetReal(args, 1), KTGetReal(args, 2), KTGetReal(args, 3), values);
    // The result must be an array with its storage in place before the loop, because
    // RValue_ArraySetElement writes into it.
    r.kind = static_cast<uint32_t>(RValueKind::Array);
    r.flags = 0;
    r.pRefArray = RefArray_Create(&r);
    // The last element first, so the row is sized once.
    for (size_t i = values.size(); i-- > 0;) {
        // The index counts down to 0 without wrapping below it, as the test is made before the
        // decrement: eight values are written as 7 to 0. With no values the loop is skipped and
        // the script gets an empty array.
        const RValue v = RValue_Real(values[i]);
        RValue_ArraySetElement(&r, &v, int32_t(i));
    }
}

using Row = BuiltinSpec;

}  // namespace

// A row holds the script name, the function and its argument count. The colour and color spellings
// share one function, so a change to it reaches both.
void Display_RegisterBuiltins()
{
    using Rows = BuiltinTable<decltype([] {
        return std::to_array<Row>({
            {"display_get_width", bi_display_get_width, 0},
            {"display_get_height", bi_display_get_height, 0},
            {"display_get_colordepth", bi_display_get_colordepth, 0},
            {"display_get_frequency", bi_display_get_frequency, 0},
            {"display_get_orientation", bi_display_get_orientation, 0},
            {"display_set_size", bi_display_set_size, 2},
            {"display_set_colordepth", bi_display_set_colordepth, 1},
            {"display_set_frequency", bi_display_set_frequency, 1},
            {"display_set_all", bi_display_set_all, 4},
            {"display_test_all", bi_display_test_all, 4},
            {"display_reset", bi_display_reset, 2},
            {"display_mouse_get_x", bi_display_mouse_get_x, 0},
            {"display_mouse_get_y", bi_display_mouse_get_y, 0},
            {"display_mouse_set", bi_display_mouse_set, 2},
            {"display_get_timing_method", bi_display_get_timing_method, 0},
            {"display_set_timing_method", bi_display_set_timing_method, 1},
            {"display_get_sleep_margin", bi_display_get_sleep_margin, 0},
            {"display_set_sleep_margin", bi_display_set_sleep_margin, 1},
            {"display_set_ui_visibility", bi_zero, 1},
            {"display_get_windows_alternate_sync", bi_zero, 0},
            {"display_set_windows_alternate_sync", bi_zero, 1},
            {"display_get_windows_vertex_buffer_method", bi_zero, 0},
            {"display_set_windows_vertex_buffer_method", bi_zero, 1},
            {"window_get_width", bi_window_get_width, 0},
            {"window_get_height", bi_window_get_height, 0},
            {"window_get_x", bi_window_get_x, 0},
            {"window_get_y", bi_window_get_y, 0},
            {"window_set_size", bi_window_set_size, 2},
            {"window_set_position", bi_window_set_position, 2},
            {"window_set_rectangle", bi_window_set_rectangle, 4},
            {"window_center", bi_window_center, 0},
            {"window_set_min_width", bi_window_limit<Window_SetMinWidth>, 1},
            {"window_set_min_height", bi_window_limit<Window_SetMinHeight>, 1},
            {"window_set_max_width", bi_window_limit<Window_SetMaxWidth>, 1},
            {"window_set_max_height", bi_window_limit<Window_SetMaxHeight>, 1},
            {"window_get_fullscreen", bi_window_get_fullscreen, 0},
            {"window_set_fullscreen", bi_window_set_fullscreen, 1},
            {"window_get_caption", bi_window_get_caption, 0},
            {"window_set_caption", bi_window_set_caption, 1},
            {"window_get_colour", bi_window_get_colour, 0},
            {"window_get_color", bi_window_get_colour, 0},
            {"window_set_colour", bi_window_set_colour, 1},
            {"window_set_color", bi_window_set_colour, 1},
            {"window_get_cursor", bi_window_get_cursor, 0},
            {"window_set_cursor", bi_window_set_cursor, 1},
            {"window_get_visible", bi_window_get_visible, 0},
            {"window_mouse_get_x", bi_window_mouse_get_x, 0},
            {"window_mouse_get_y", bi_window_mouse_get_y, 0},
            {"window_mouse_set", bi_window_mouse_set, 2},
            {"window_view_mouse_get_x", bi_window_view_mouse_get_x, 1},
            {"window_view_mouse_get_y", bi_window_view_mouse_get_y, 1},
            {"window_views_mouse_get_x", bi_window_views_mouse_get_x, 0},
            {"window_views_mouse_get_y", bi_window_views_mouse_get_y, 0},
            {"window_get_visible_rects", Function_PaddedThunk<bi_window_get_visible_rects, 4>, 4},
            {"window_default", bi_nothing, 0},
            {"window_get_showborder", bi_zero, 0},
            {"window_get_showicons", bi_zero, 0},
            {"window_get_sizeable", bi_zero, 0},
            {"window_get_stayontop", bi_zero, 0},
            {"window_set_showborder", bi_nothing, 1},
            {"window_set_showicons", bi_nothing, 1},
            {"window_set_sizeable", bi_nothing, 1},
            {"window_set_stayontop", bi_nothing, 1},
            {"window_set_visible", bi_nothing, 1},
            {"window_view_mouse_set", bi_nothing, 3},
            {"window_views_mouse_set", bi_nothing, 2},
        });
    })>;
    // The table above is only a type; the names are bound by this call.
    Rows::Register();
}

// The Kito_ rows point to the same functions as the device_mouse_ rows, so both families behave
// alike.
void Pointer_RegisterBuiltins()
{
    using Rows = BuiltinTable<decltype([] {
        return std::to_array<Row>({
            {"device_mouse_x", bi_device_mouse_x, 1},
            {"device_mouse_y", bi_device_mouse_y, 1},
            {"device_mouse_raw_x", bi_device_mouse_raw_x, 1},
            {"device_mouse_raw_y", bi_device_mouse_raw_y, 1},
            {"device_mouse_x_to_gui", bi_device_mouse_to_gui<false>, 1},
            {"device_mouse_y_to_gui", bi_device_mouse_to_gui<true>, 1},
            {"device_mouse_check_button", bi_device_button<IO_CheckButtonHeld>, 2},
            {"device_mouse_check_button_pressed", bi_device_button<IO_CheckButtonPressed>, 2},
            {"device_mouse_check_button_released", bi_device_button<IO_CheckButtonReleased>, 2},
            {"Kito_MouseX", bi_device_mouse_x, 1},
            {"Kito_MouseY", bi_device_mouse_y, 1},
            {"Kito_MouseXRaw", bi_device_mouse_raw_x, 1},
            {"Kito_MouseYRaw", bi_device_mouse_raw_y, 1},
            {"Kito_MouseCheckButton", bi_device_button<IO_CheckButtonHeld>, 2},
            {"Kito_MouseCheckButtonPressed", bi_device_button<IO_CheckButtonPressed>, 2},
            {"Kito_MouseCheckButtonReleased", bi_device_button<IO_CheckButtonReleased>, 2},
        });
    })>;
    // As in Display_RegisterBuiltins, nothing is bound until this runs.
    Rows::Register();
}
