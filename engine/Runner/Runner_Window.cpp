// The main window's procedure: window messages turned into the engine's input
// state, display-reset requests, focus changes and the quit.
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Game.h"
#include "Function/Function_OS.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Run/Run.h"
#include "Runner/Main.h"
#include "Runner/Runner_Startup.h"

#include "host/gamepad/Joystick.h"
#include "host/window/Window.h"

namespace {

// These values match the Windows virtual-key codes, which the host layer delivers in e.key.
constexpr int kVkReturn = 0x0D;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;
constexpr int kVkF4 = 0x73;

// Alt and Ctrl are reported twice: as the generic key, then as the side's key.
template <typename Report> void ReportKey(const host::WindowEvent& e, Report&& report)
{
    report(e.key);
    // The extended flag picks the right-hand key: Alt gives 0x12 and then 0xA5 with it, or 0xA4
    // without it. Key-down and key-up both pass through here, so a release clears the same pair of
    // codes that its press set.
    if (e.key == kVkMenu) report(e.extended ? 0xA5 : 0xA4);
    if (e.key == kVkControl) report(e.extended ? 0xA3 : 0xA2);
}

// Only records the request; nothing is reset here. Each call overwrites the size and starts the
// countdown again at 10, so the last of several quick requests wins.
void RequestDisplayReset(int width, int height)
{
    RendererDisplayReset& r = Renderer_DisplayResetRequest;
    r.reset = true;
    r.width = width;
    r.height = height;
    r.countdown = 10;
}

void OnKeyDown(const host::WindowEvent& e)
{
    const bool alt = (e.modifiers & host::kModAlt) != 0;
    if (alt && e.key == kVkF4) {
        // Alt+F4 closes the window, except in a game launched by another,
        // which ends and sees F4 as a key.
        if (!g_ChildGame) {
            Window_PostQuit();
            return;
        }
        Run_EndGameWithCode(0, nullptr);
    }
    // There is no return after the toggle, so Enter still reaches the input state as a key.
    if (alt && e.key == kVkReturn && Options_Get(OPT_ALT_ENTER_FULLSCREEN))
        Window_SetFullscreen(!Window_GetFullscreen());
    ReportKey(e, [&](int key) { IO_OnKeyDown(key, static_cast<int>(e.modifiers), e.repeat); });
}

void OnActivate(bool active)
{
    WindowState& w = Window_State;
    // Runs on gaining and on losing the focus. A key released while another window has the focus
    // sends no key-up here and would otherwise stay held.
    IO_ClearKeyboard();
    IO_ClearDevice(0);
    w.focus = active;
    w.active = active;
    Run_Host.windowActive = active;
    if (!active) {
        Window_MarkFocusLost();
        // Losing the focus is this system's pause of the application.
        Kito_RequestPauseEvent();
    }
    if (active && Display_State.fullscreenWanted && !Display_State.fullscreenActive) {
        g_pDebugConsole->Output("Trying to reset display as we're not in fullscreen\n");
        // Only the countdown restarts; the reset flag and the size stay as the last request left
        // them.
        Renderer_DisplayResetRequest.countdown = 10;
    }
}

void OnButtonDown(const host::WindowEvent& e)
{
    // The count is the number of buttons held. Two buttons pressed together take it from 0 to 2
    // but capture the mouse once, and the capture lasts until the second release, so a release
    // outside the window still arrives.
    if (IO_State.captureCount++ == 0) host::Window_Host().CaptureMouse(true);
    IO_OnButtonDown(e.button, e.x, e.y);
}

void OnButtonUp(const host::WindowEvent& e)
{
    // A release whose press was not seen here would take the count to -1. Putting it back to 0
    // lets the next press capture again.
    if (--IO_State.captureCount <= 0) {
        IO_State.captureCount = 0;
        host::Window_Host().CaptureMouse(false);
    }
    IO_OnButtonUp(e.button, e.x, e.y);
}

void OnResized(const host::WindowEvent& e)
{
    WindowState& w = Window_State;
    // Swallows a single size message and then disarms itself.
    if (w.ignoreFirstSize) {
        w.ignoreFirstSize = false;
        return;
    }
    // During a drag the reset waits for SizeMoveEnd, so the display is not reset at every
    // intermediate size.
    if (w.sizing || Display_State.fullscreenWanted) return;
    // A size with a zero side is passed on as -1 by -1, never as an empty display.
    if (e.width == 0 || e.height == 0)
        RequestDisplayReset(-1, -1);
    else
        RequestDisplayReset(e.width, e.height);
}

}  // namespace

void WindowProc(const host::WindowEvent& e)
{
    using T = host::WindowEventType;
    switch (e.type) {
    case T::Quit:
    case T::Close:
        break;
    case T::KeyDown:
        OnKeyDown(e);
        break;
    case T::KeyUp:
        ReportKey(e, [&](int key) { IO_OnKeyUp(key, static_cast<int>(e.modifiers)); });
        break;
    case T::Char:
        IO_OnChar(e.character);
        break;
    case T::MouseMove:
        IO_OnMouseMove(e.x, e.y);
        break;
    case T::ButtonDown:
        OnButtonDown(e);
        break;
    case T::ButtonUp:
        OnButtonUp(e);
        break;
    case T::Wheel: {
        bool handled = false;
        if (e.wheel < 0) IO_OnWheelDown(static_cast<int>(e.modifiers), e.x, e.y, &handled);
        if (e.wheel > 0) IO_OnWheelUp(static_cast<int>(e.modifiers), e.x, e.y, &handled);
        break;
    }
    case T::FocusGained:
        OnActivate(true);
        break;
    case T::FocusLost:
        OnActivate(false);
        break;
    case T::Resized:
        OnResized(e);
        break;
    case T::SizeMoveEnd:
        Window_State.sizing = false;
        // Does not go through OnResized, so neither of its early returns applies. Each side is
        // raised to at least 1: 0 by 480 becomes 1 by 480.
        RequestDisplayReset(e.width < 1 ? 1 : e.width, e.height < 1 ? 1 : e.height);
        break;
    case T::DeviceChanged:
        host::Joystick_Rescan();
        IO_JoystickRescan();
        XInput_Rescan();
        DInput_Rescan();
        break;
    }
}
