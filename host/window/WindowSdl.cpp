// The window on a real display, through SDL2 video and events.
#include "host/sdl/Sdl.h"
#include "host/window/WindowBackends.h"

#include <dlfcn.h>
#include <string>

namespace host {

namespace {

// Runs the game's window on SDL2: it creates and changes the window, answers questions about
// screen, keys and cursor, and turns SDL's events into WindowEvents. MakeSdlWindow starts SDL
// video, hooks the loss of an X11 display and hands out an SdlWindow, whose destructor shuts video
// down again. Events are pulled one at a time: PollNativeEvent reads SDL's queue, Translate
// converts or drops each event, and typed text passes through a small buffer that is emptied
// before SDL is asked again. The window may be absent between Destroy and Create, so the methods
// that need it check for it first.
uint32_t CurrentModifiers()
{
    SDL_Keymod mod = SDL_GetModState();
    uint32_t bits = 0;
    if (mod & KMOD_SHIFT) bits |= kModShift;
    if (mod & KMOD_ALT) bits |= kModAlt;
    if (mod & KMOD_CTRL) bits |= kModCtrl;
    return bits;
}

// Keys that Windows flags as extended (bit 24 of the key message).
bool IsExtendedKey(SDL_Keycode key)
{
    // SDL has a separate key code for each of these keys, while the virtual key alone can be
    // ambiguous: Enter and keypad Enter both become 0x0D, and only this flag tells them apart in
    // the event.
    switch (key) {
    case SDLK_RALT:
    case SDLK_RCTRL:
    case SDLK_KP_ENTER:
    case SDLK_INSERT:
    case SDLK_DELETE:
    case SDLK_HOME:
    case SDLK_END:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_KP_DIVIDE:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_PRINTSCREEN:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_APPLICATION:
        return true;
    default:
        return false;
    }
}

// SDL counts middle as 2 and right as 3; WindowEvent has them the other way round, so the number
// cannot be passed through.
int32_t ButtonNumber(uint8_t sdlButton)
{
    if (sdlButton == SDL_BUTTON_RIGHT) return 2;
    if (sdlButton == SDL_BUTTON_MIDDLE) return 3;
    return 1;
}

class SdlWindow final : public IHostWindow
{
public:
    // The window and the cursors go first because they belong to the video subsystem, which is
    // shut down last. That last call balances the SDL_InitSubSystem in MakeSdlWindow.
    ~SdlWindow() override
    {
        Destroy();
        for (SDL_Cursor*& c : m_cursors) {
            if (c) SDL_FreeCursor(c);
            c = nullptr;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool IsNull() const override { return false; }

    bool Create(const WindowCreateParams& params) override
    {
        // An earlier window is gone even if making the new one fails, and a handle taken from
        // NativeHandle before this call is no longer valid.
        Destroy();
        // A new window shows nothing yet, so the count moves to make a presenter draw again even
        // if its frame is unchanged.
        ++m_repaints;
        Uint32 flags = SDL_WINDOW_SHOWN;
        if (params.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (params.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (params.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // A zero or negative size is raised to 1, so 0 by 480 asks for a window of 1 by 480.
        const int w = params.width > 0 ? params.width : 1, h = params.height > 0 ? params.height : 1;
        m_window = nullptr;
        if (params.openGl) {
            // The hardware device draws with OpenGL ES 3.0.
            SDL_GL_ResetAttributes();
            // SDL reads these attributes when it creates the window, so they must be set before
            // SDL_CreateWindow.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
            m_window = SDL_CreateWindow(params.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        flags | SDL_WINDOW_OPENGL);
        }
        // Reached with no window either because OpenGL was not asked for or because the OpenGL
        // window could not be made; both then get a plain one.
        if (m_window == nullptr)
            m_window =
                SDL_CreateWindow(params.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (m_window == nullptr) return false;
        m_caption = params.caption;
        LoadCursors();
        // SDL sends text events only while text input is on; without this the game would get key
        // events but no Char events. Destroy turns it off again.
        SDL_StartTextInput();
        return true;
    }

    // Clearing the pointer makes a second call do nothing, which matters because Create and the
    // destructor both call this whether or not a window exists. The cursors are kept for the next
    // window.
    void Destroy() override
    {
        if (m_window != nullptr) {
            SDL_StopTextInput();
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
    }

    bool Exists() const override { return m_window != nullptr; }

    void SetCaption(const std::string& caption) override
    {
        m_caption = caption;
        if (m_window) SDL_SetWindowTitle(m_window, caption.c_str());
    }
    std::string GetCaption() const override { return m_caption; }

    void GetClientSize(int& width, int& height) const override
    {
        width = height = 0;
        if (m_window) SDL_GetWindowSize(m_window, &width, &height);
    }
    void SetClientSize(int width, int height) override
    {
        if (m_window) SDL_SetWindowSize(m_window, width, height);
    }
    void GetScreenSize(int& width, int& height) const override
    {
        SDL_DisplayMode mode;
        // Without a window the first display is used, and so it is when SDL cannot tell which
        // display the window is on and returns a negative index.
        int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            // The same size the null window reports, so callers get a usable size even when SDL
            // knows no desktop mode.
            width = 1920;
            height = 1080;
        }
    }
    std::vector<MonitorRect> GetMonitorRects() const override
    {
        std::vector<MonitorRect> out;
        const int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i) {
            SDL_Rect r;
            // SDL gives a place and a size, MonitorRect wants exclusive edges: a 1920 by 1080
            // monitor standing to the right of another one that size becomes left 1920, top 0,
            // right 3840, bottom 1080. A display whose bounds cannot be read is left out, so an
            // index in the result may differ from SDL's.
            if (SDL_GetDisplayBounds(i, &r) == 0) out.push_back(MonitorRect{r.x, r.y, r.x + r.w, r.y + r.h});
        }
        return out;
    }
    bool HasFocus() const override { return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0; }
    void SetFullscreen(bool on) override
    {
        if (m_window) SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    bool IsFullscreen() const override
    {
        // The desktop full-screen flag also contains the bit of plain full screen, so this
        // non-zero test is true for either mode.
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    }
    void ShowCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
    void BringToFront() override
    {
        if (m_window) {
            SDL_ShowWindow(m_window);
            SDL_RaiseWindow(m_window);
        }
    }
    void SetCursorShape(int index) override
    {
        if (index < 0 || index >= kCursorCount) return;
        // Index 1 is the "no cursor" entry and has no SDL cursor; it hides the pointer instead.
        // Any other valid index shows the pointer again, even after ShowCursor(false).
        if (index == 1) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        if (m_cursors[index]) SDL_SetCursor(m_cursors[index]);
        SDL_ShowCursor(SDL_ENABLE);
    }
    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override
    {
        if (!m_window) return;
        SDL_SetWindowMinimumSize(m_window, minWidth > 0 ? minWidth : 0, minHeight > 0 ? minHeight : 0);
        // SDL takes 0 as "no maximum" only for both sides together.
        const int big = 1 << 16;
        // A limit on one side only still works: a maximum of 800 by 0 is passed on as 800 by
        // 65536.
        SDL_SetWindowMaximumSize(m_window, maxWidth > 0 ? maxWidth : big, maxHeight > 0 ? maxHeight : big);
    }
    void GetClientPosition(int& x, int& y) const override
    {
        x = y = 0;
        if (m_window) SDL_GetWindowPosition(m_window, &x, &y);
    }
    void SetClientPosition(int x, int y) override
    {
        if (m_window) SDL_SetWindowPosition(m_window, x, y);
    }
    void WarpMouse(int x, int y) override
    {
        if (m_window) SDL_WarpMouseInWindow(m_window, x, y);
    }
    void CaptureMouse(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
    void GetCursorScreenPos(int& x, int& y) const override { SDL_GetGlobalMouseState(&x, &y); }
    // Keys that tell left from right are read directly by scancode, since the key table has no
    // rows for them. Other keys go back through the table and count as held if any of their SDL
    // keys is down, so 0x10 answers for either Shift.
    bool IsKeyHeld(int vk) const override
    {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        // SDL gives scancode 0 for a key the current layout does not have; the lower bound makes
        // that count as not held, and the upper one keeps the read inside SDL's array.
        auto held = [&](SDL_Scancode sc) { return sc > 0 && sc < count && state[sc] != 0; };
        switch (vk) {
        case 0xA0:
            return held(SDL_SCANCODE_LSHIFT);
        case 0xA1:
            return held(SDL_SCANCODE_RSHIFT);
        case 0xA2:
            return held(SDL_SCANCODE_LCTRL);
        case 0xA3:
            return held(SDL_SCANCODE_RCTRL);
        case 0xA4:
            return held(SDL_SCANCODE_LALT);
        case 0xA5:
            return held(SDL_SCANCODE_RALT);
        default:
            break;
        }
        // Eight slots are enough: no virtual key has more than three rows in the table. A longer
        // group would be cut off silently.
        int32_t keys[8];
        const int n = Window_SdlKeycodesOf(vk, keys, 8);
        for (int i = 0; i < n; ++i)
            if (held(SDL_GetScancodeFromKey(keys[i]))) return true;
        return false;
    }
    bool NumLockOn() const override { return (SDL_GetModState() & KMOD_NUM) != 0; }
    bool SetClipboardText(const std::string& text) override { return SDL_SetClipboardText(text.c_str()) == 0; }
    std::string GetClipboardText() override
    {
        char* text = SDL_GetClipboardText();
        // The text is copied before SDL's buffer is freed, and null becomes an empty string
        // because std::string cannot be built from null.
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }

    bool PollNativeEvent(WindowEvent& out) override
    {
        // Typed text arrives as UTF-8 and leaves as UTF-16 units, one event each.
        if (m_pendingUnits > 0) {
            // Waiting units go out before SDL is polled again, because decoding another text event
            // resets the buffer and would lose them. This also keeps the typed order.
            out = WindowEvent{};
            out.type = WindowEventType::Char;
            out.character = m_units[m_nextUnit++];
            --m_pendingUnits;
            return true;
        }
        SDL_Event ev;
        // One call may use up several SDL events, since those that Translate drops are skipped
        // until one counts or the queue is empty. On false, out may have been reset to its
        // defaults, whose type is Quit, so it means something only when true is returned.
        while (SDL_PollEvent(&ev)) {
            if (Translate(ev, out)) return true;
        }
        return false;
    }

    void* NativeHandle() override { return m_window; }
    uint32_t RepaintCount() const override { return m_repaints; }

private:
    void LoadCursors()
    {
        // Rows follow the engine's cursor index. SDL2 has no up-arrow or help cursor, so 8 and 13
        // use the plain arrow; -1 marks the entry for which nothing is created. Slots already
        // filled are skipped, so a second Create reuses the cursors.
        static const int kShapes[kCursorCount] = {
            SDL_SYSTEM_CURSOR_ARROW,     -1,
            SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
            SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
            SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
            SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_WAIT,
            SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
            SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
            SDL_SYSTEM_CURSOR_SIZEALL,
        };
        for (int i = 0; i < kCursorCount; ++i)
            if (!m_cursors[i] && kShapes[i] >= 0)
                m_cursors[i] = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(kShapes[i]));
    }

    bool Translate(const SDL_Event& ev, WindowEvent& out)
    {
        out = WindowEvent{};
        switch (ev.type) {
        case SDL_QUIT:
            // This becomes Close and not Quit: the user's wish to close is passed on, and the main
            // loop is not told to stop here.
            out.type = WindowEventType::Close;
            return true;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out.type = WindowEventType::Close;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                out.type = WindowEventType::FocusGained;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out.type = WindowEventType::FocusLost;
                return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // SDL sends this event for size changes by the user and by the program alike, so
                // both are reported and both ask for a repaint.
                ++m_repaints;
                out.type = WindowEventType::Resized;
                out.width = ev.window.data1;
                out.height = ev.window.data2;
                return true;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                // The game gets no event for these; only the count moves, and a presenter notices
                // it through RepaintCount.
                ++m_repaints;
                return false;
            default:
                return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.type = ev.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
            out.key = Window_VirtualKeyFromSdl(ev.key.keysym.sym);
            out.repeat = ev.key.repeat != 0;
            out.extended = IsExtendedKey(ev.key.keysym.sym);
            out.modifiers = CurrentModifiers();
            return out.key != 0;
        case SDL_TEXTINPUT: {
            DecodeText(ev.text.text);
            // Empty text gives no units, and reading m_units then would pass on a stale one.
            // Otherwise the first unit goes out now and the rest on the following polls.
            if (m_pendingUnits == 0) return false;
            out.type = WindowEventType::Char;
            out.character = m_units[m_nextUnit++];
            --m_pendingUnits;
            return true;
        }
        case SDL_MOUSEMOTION:
            out.type = WindowEventType::MouseMove;
            out.x = ev.motion.x;
            out.y = ev.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.type = ev.type == SDL_MOUSEBUTTONDOWN ? WindowEventType::ButtonDown : WindowEventType::ButtonUp;
            out.button = ButtonNumber(ev.button.button);
            out.x = ev.button.x;
            out.y = ev.button.y;
            return true;
        case SDL_MOUSEWHEEL: {
            int dy = ev.wheel.y;
            // With flipped scrolling SDL reports the opposite sign; turning it back keeps above
            // zero meaning up. A purely sideways scroll has dy 0 and is dropped.
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            if (dy == 0) return false;
            out.type = WindowEventType::Wheel;
            out.wheel = dy;
            SDL_GetMouseState(&out.x, &out.y);
            out.modifiers = CurrentModifiers();
            return true;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            out.type = WindowEventType::DeviceChanged;
            return true;
        default:
            return false;
        }
    }

    // UTF-8 to UTF-16 units; malformed bytes become U+FFFD.
    void DecodeText(const char* text)
    {
        m_pendingUnits = 0;
        m_nextUnit = 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        // A character may need two units, so decoding stops unless two slots are free; text beyond
        // that is cut off at a whole character.
        while (*p && m_pendingUnits + 2 <= kMaxUnits) {
            uint32_t cp = 0xFFFD;
            int extra = 0;
            if (*p < 0x80) {
                cp = *p;
            } else if ((*p & 0xE0) == 0xC0) {
                cp = *p & 0x1F;
                extra = 1;
            } else if ((*p & 0xF0) == 0xE0) {
                cp = *p & 0x0F;
                extra = 2;
            } else if ((*p & 0xF8) == 0xF0) {
                cp = *p & 0x07;
                extra = 3;
            }
            ++p;
            for (int i = 0; i < extra; ++i) {
                // The byte that breaks a sequence is not consumed, so it is read again as the
                // start of the next character. The closing zero fails this test too, which keeps a
                // cut-off sequence from reading past the end.
                if ((*p & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    break;
                }
                cp = (cp << 6) | (*p & 0x3F);
                ++p;
            }
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                // Characters above 0xFFFF become a surrogate pair. The bytes F0 9F 98 80 give
                // 0x1F600; less 0x10000 that is 0xF600, whose upper bits 0x3D make 0xD83D and
                // whose lower ten bits 0x200 make 0xDE00.
                cp -= 0x10000;
                m_units[m_pendingUnits++] = 0xD800 + (cp >> 10);
                m_units[m_pendingUnits++] = 0xDC00 + (cp & 0x3FF);
            } else {
                // Four bytes can encode values beyond 0x10FFFF, which UTF-16 cannot hold; those
                // become U+FFFD as well.
                m_units[m_pendingUnits++] = cp > 0xFFFF ? 0xFFFD : cp;
            }
        }
    }

    static constexpr int kMaxUnits = 64;
    static constexpr int kCursorCount = 15;
    SDL_Cursor* m_cursors[kCursorCount] = {};
    SDL_Window* m_window = nullptr;
    uint32_t m_repaints = 0;
    std::string m_caption;
    uint32_t m_units[kMaxUnits] = {};
    int m_pendingUnits = 0;
    int m_nextUnit = 0;
};

}  // namespace

namespace {

// Xlib's own handler for a broken display connection calls exit(): the exit
// handlers then talk to the dead display (destroying the window) and wait
// there for ever, or for a lock the broken call still holds. The program's own
// handler ends the process itself instead. Xlib is loaded by SDL's X11 video
// driver; with any other driver it is not there and nothing is installed.
int OnDisplayConnectionBroken(void*) { Window_DisplayLost(); }

void HandleBrokenDisplayConnection()
{
    // RTLD_NOLOAD only finds a library that is already in the process, so this must run after SDL
    // video has started and its driver has loaded Xlib.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using IoErrorHandler = int (*)(void*);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    if (auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler")))
        set(&OnDisplayConnectionBroken);
    // The library stays loaded while SDL uses it; this handle only drops the count taken here.
    dlclose(xlib);
}

}  // namespace

std::unique_ptr<IHostWindow> MakeSdlWindow()
{
    // Null from here or from the video start makes the callers fall back to the null window. The
    // signal hint has to be set before SDL starts, and the display hook after it.
    if (!Sdl_Load()) return nullptr;
    // Interrupts are the message queue's business, not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    HandleBrokenDisplayConnection();
    return std::make_unique<SdlWindow>();
}

}  // namespace host
