// The window stand-in's selection and the message queue shared by its backends.
#include "host/window/Window.h"

#include "host/window/WindowBackends.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace host {

namespace {

std::unique_ptr<IHostWindow> s_window;
std::mutex s_queueMutex;
std::deque<WindowEvent> s_queue;
std::atomic<bool> s_quitPosted{false};
volatile std::sig_atomic_t s_quitSignalled = 0;
std::atomic<DisplayLostHandler> s_displayLost{nullptr};
std::atomic<uint8_t> s_postedKeys[256];

// A posted key event holds or frees its key; the generic Shift, Ctrl and Alt
// keys also hold their left or right key.
void TrackPostedKey(const WindowEvent& event)
{
    if (event.type != WindowEventType::KeyDown && event.type != WindowEventType::KeyUp) return;
    if (event.key < 0 || event.key > 255) return;
    const uint8_t down = event.type == WindowEventType::KeyDown ? 1 : 0;
    s_postedKeys[event.key] = down;
    const int side = event.extended ? 1 : 0;
    if (event.key == 0x10) s_postedKeys[0xA0 + side] = down;
    if (event.key == 0x11) s_postedKeys[0xA2 + side] = down;
    if (event.key == 0x12) s_postedKeys[0xA4 + side] = down;
}

void OnQuitSignal(int) { Window_PostQuitFromSignal(); }

}  // namespace

bool Window_DisplayNamed()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool Window_SelectSdl()
{
    if (s_window) s_window->Destroy();
    s_window.reset();
    s_window = MakeSdlWindow();
    if (!s_window) s_window = MakeNullWindow();
    return !s_window->IsNull();
}

bool Window_Select(bool forceNull)
{
    if (s_window) s_window->Destroy();
    s_window.reset();
    if (!forceNull && Window_DisplayNamed()) s_window = MakeSdlWindow();
    if (!s_window) s_window = MakeNullWindow();
    return !s_window->IsNull();
}

IHostWindow& Window_Host()
{
    if (!s_window) Window_Select(false);
    return *s_window;
}

void Window_PostQuitMessage() { s_quitPosted = true; }

void Window_PostQuitFromSignal() { s_quitSignalled = 1; }

void Window_PostEvent(const WindowEvent& event)
{
    if (event.type == WindowEventType::Quit) {
        Window_PostQuitMessage();
        return;
    }
    std::lock_guard<std::mutex> lock(s_queueMutex);
    s_queue.push_back(event);
}

bool Window_TakeEvent(WindowEvent& event)
{
    if (s_quitSignalled || s_quitPosted.exchange(false)) {
        s_quitSignalled = 0;
        event = WindowEvent{};
        event.type = WindowEventType::Quit;
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        if (!s_queue.empty()) {
            event = s_queue.front();
            s_queue.pop_front();
            TrackPostedKey(event);
            return true;
        }
    }
    return s_window && s_window->PollNativeEvent(event);
}

void Window_ClearQueue()
{
    std::lock_guard<std::mutex> lock(s_queueMutex);
    s_queue.clear();
    s_quitPosted = false;
    for (auto& key : s_postedKeys)
        key = 0;
}

bool Window_KeyHeld(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255) return false;
    return s_postedKeys[virtualKey] != 0 || (s_window && s_window->IsKeyHeld(virtualKey));
}

void Window_GetCursorScreenPos(int& x, int& y)
{
    x = y = 0;
    if (s_window) s_window->GetCursorScreenPos(x, y);
}

void Window_InstallQuitSignals()
{
    // Installed already (the program does so before anything else, and the
    // entry point again for its other callers): the handlers stand while the
    // interrupt's is still ours.
    struct sigaction installed = {};
    if (sigaction(SIGINT, nullptr, &installed) == 0 && installed.sa_handler == OnQuitSignal) return;
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed terminal ends the run as a terminate request does, with the
    // shutdown; a SIGHUP ignored by whoever started us (nohup) stays ignored.
    struct sigaction current = {};
    if (sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
    // A launcher may have started us with these blocked: one sent before this
    // point is still pending then, and arrives at the handler now.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &quit, nullptr);
}

void Window_SetDisplayLostHandler(DisplayLostHandler handler) { s_displayLost = handler; }

void Window_DisplayLost()
{
    static const char kMessage[] = "The connection to the display was lost: the game ends.\n";
    if (write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
        // Nothing more to do about a closed error stream.
    }
    // Once only: the handler runs on the first thread whose call broke.
    static std::atomic<bool> entered{false};
    if (entered.exchange(true)) {
        // Another thread is saving and ends the process when it is done.
        for (;;)
            pause();
    }
    if (DisplayLostHandler handler = s_displayLost.load()) handler();
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace host
