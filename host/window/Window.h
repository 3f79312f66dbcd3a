// The window stand-in: one top-level window and the thread's message queue.
//
// Two implementations sit behind IHostWindow: an SDL2 one for machines with a
// display, and a null one (no window, no events of its own, always focused)
// for tests, "-headless" runs and machines without a display. Whatever the
// backend, quit requests (closing the window, SIGINT, SIGTERM, a posted quit)
// and injected events come out of the same queue, in order, through
// Window_TakeEvent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class WindowEventType : uint8_t
{
    Quit,        // the WM_QUIT equivalent: the main loop must stop
    Close,       // the user asked to close the window
    KeyDown,     // key: Windows virtual-key code, repeat, extended
    KeyUp,       // key, extended, modifiers
    Char,        // character: one UTF-16 unit of typed text
    MouseMove,   // x, y (client coordinates)
    ButtonDown,  // button (1 left, 2 right, 3 middle), x, y
    ButtonUp,    // button, x, y
    Wheel,       // wheel (> 0 up, < 0 down), x, y, modifiers
    FocusGained,
    FocusLost,
    Resized,        // width, height: the new client size
    SizeMoveEnd,    // a user drag of the border ended: width, height
    DeviceChanged,  // a game controller came or went
};

// Modifier bits as the engine's input reads them.
enum : uint32_t
{
    kModShift = 1,
    kModAlt = 2,
    kModCtrl = 4
};

struct WindowEvent
{
    WindowEventType type = WindowEventType::Quit;
    int32_t key = 0;  // virtual-key code (VK_*), 0 when the key has none
    bool repeat = false;
    bool extended = false;   // right Alt/Ctrl, keypad Enter and the like
    uint32_t modifiers = 0;  // kMod* bits
    uint32_t character = 0;
    int32_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct WindowCreateParams
{
    int width = 640;
    int height = 480;
    bool borderless = false;
    bool resizable = false;
    bool fullscreen = false;
    // Made so that an OpenGL context can draw in it (falls back to a plain window).
    bool openGl = false;
    std::string caption;
};

// A monitor's rectangle on the desktop; right and bottom are exclusive.
struct MonitorRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

class IHostWindow
{
public:
    virtual ~IHostWindow() = default;

    virtual bool IsNull() const = 0;
    // Makes the window (replacing any earlier one); false when it cannot be made.
    virtual bool Create(const WindowCreateParams& params) = 0;
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string GetCaption() const = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual void GetScreenSize(int& width, int& height) const = 0;
    // The desktop rectangle of every monitor, in the system's order.
    virtual std::vector<MonitorRect> GetMonitorRects() const = 0;
    virtual bool HasFocus() const = 0;
    virtual void SetFullscreen(bool on) = 0;
    virtual bool IsFullscreen() const = 0;
    virtual void ShowCursor(bool shown) = 0;
    virtual void BringToFront() = 0;
    // Cursor shapes by the engine's cursor-table index: 0 arrow, 1 none, 2 cross,
    // 3 I-beam, 4 NE-SW, 5 N-S, 6 NW-SE, 7 W-E, 8 up arrow, 9 wait, 10 hand,
    // 11 no, 12 arrow with wait, 13 help, 14 size-all.
    virtual void SetCursorShape(int index) = 0;
    // Client-size limits of user resizing; 0 or below leaves that limit free.
    virtual void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) = 0;
    // The client area's top-left corner in screen coordinates.
    virtual void GetClientPosition(int& x, int& y) const = 0;
    virtual void SetClientPosition(int x, int y) = 0;
    // Moves the system cursor to a client point.
    virtual void WarpMouse(int x, int y) = 0;
    // While captured, the window keeps receiving the mouse outside its area.
    virtual void CaptureMouse(bool on) = 0;
    // The system cursor in screen coordinates.
    virtual void GetCursorScreenPos(int& x, int& y) const = 0;
    // Whether the system reports the virtual key held now (160..165 tell the sides apart).
    virtual bool IsKeyHeld(int virtualKey) const = 0;
    virtual bool NumLockOn() const = 0;
    virtual bool SetClipboardText(const std::string& text) = 0;
    virtual std::string GetClipboardText() = 0;

    // The backend's own next event, if any (Window_TakeEvent merges these with the queue).
    virtual bool PollNativeEvent(WindowEvent& event) = 0;
    // The SDL_Window* for the presenter; null for the null window.
    virtual void* NativeHandle() = 0;
    // Counts the times the window lost what it showed (shown, exposed, restored,
    // resized): a presenter that leaves a frame the same as the last one unshown
    // shows it again when this has moved.
    virtual uint32_t RepaintCount() const { return 0; }
};

// The process's window stand-in. On first use it is chosen as Window_Select(false) would.
IHostWindow& Window_Host();
// Chooses the backend: the null window when forceNull is set ("-headless", tests),
// when neither DISPLAY nor WAYLAND_DISPLAY is set, or when SDL video cannot start;
// otherwise SDL2. Returns true when the SDL2 backend was chosen. A window that exists
// is destroyed first.
bool Window_Select(bool forceNull);
// Chooses SDL2 whatever the environment names (SDL's offscreen video driver
// needs no display); the null window when SDL video cannot start.
bool Window_SelectSdl();
// Whether the environment names a display at all.
bool Window_DisplayNamed();

// The message queue. Posting is safe from any thread; Window_PostQuitFromSignal is
// safe inside a signal handler.
void Window_PostQuitMessage();
void Window_PostQuitFromSignal();
void Window_PostEvent(const WindowEvent& event);
// Takes the next event: a pending quit first, then posted events, then the backend's.
bool Window_TakeEvent(WindowEvent& event);
// The key state the system reports, with the keys of posted (simulated) key
// events: a posted key-down holds the key until its key-up is taken.
bool Window_KeyHeld(int virtualKey);
void Window_GetCursorScreenPos(int& x, int& y);
// Forgets queued events and a pending quit (a new pass of the restart loop starts clean).
void Window_ClearQueue();
// SIGINT, SIGTERM and SIGHUP post a quit instead of killing the process; they
// are unblocked, so one that came while a launcher kept them blocked arrives
// now. Safe before any static object is made (the program calls it first).
void Window_InstallQuitSignals();

// When the connection to the display is lost for good (the X server went
// away), the windowing library cannot go on, nor may anything talk to the
// display again, exit handlers included: the handler saves what must not be
// lost (it must not touch the window), then the process ends at once with exit
// code 1. Installed by the program; none by default.
using DisplayLostHandler = void (*)();
void Window_SetDisplayLostHandler(DisplayLostHandler handler);
// Runs the handler, flushes the standard streams and ends the process with
// exit code 1 (used by the backends when the display connection breaks).
[[noreturn]] void Window_DisplayLost();

// The one table from SDL key codes to Windows virtual-key codes; 0 for keys without one.
int32_t Window_VirtualKeyFromSdl(int32_t sdlKeycode);

}  // namespace host
