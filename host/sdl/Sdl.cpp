// The SDL2 library loaded on first use: the function pointers and their stubs.
#include "host/sdl/Sdl.h"

#include <atomic>
#include <mutex>

namespace host {

namespace {

std::atomic<bool> s_loaded{false};

// SDL starts and stops its subsystems without a lock of its own; a gamepad
// backend may start on a thread of its own while the main thread starts audio.
// The lock is recursive: a thread that ends the process from inside a call
// holding it (a library's fatal-error handler calling exit) runs the exit
// handlers, which quit subsystems too, and must not wait for itself.
std::recursive_mutex s_subsystems;
decltype(&::SDL_InitSubSystem) s_initSubSystem = nullptr;
decltype(&::SDL_QuitSubSystem) s_quitSubSystem = nullptr;

int InitSubSystemLocked(Uint32 flags)
{
    std::lock_guard<std::recursive_mutex> lock(s_subsystems);
    return s_initSubSystem(flags);
}

void QuitSubSystemLocked(Uint32 flags)
{
    std::lock_guard<std::recursive_mutex> lock(s_subsystems);
    s_quitSubSystem(flags);
}

}  // namespace

#define HOST_LAZY_LOADER Sdl_Load
HOST_SDL_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Sdl_Load()
{
    static const bool loaded = [] {
        void* library = lazy::Open("libSDL2-2.0.so.0");
        if (library == nullptr) return false;
        // Every function or none: the stubs stay in place when one is missing.
        struct
        {
            HOST_SDL_FUNCTIONS(HOST_LAZY_FIELD)
        } found;
        bool all = true;
        HOST_SDL_FUNCTIONS(HOST_LAZY_RESOLVE)
        if (!all) {
            lazy::Close(library);
            return false;
        }
        s_initSubSystem = found.SDL_InitSubSystem;
        s_quitSubSystem = found.SDL_QuitSubSystem;
        found.SDL_InitSubSystem = &InitSubSystemLocked;
        found.SDL_QuitSubSystem = &QuitSubSystemLocked;
        HOST_SDL_FUNCTIONS(HOST_LAZY_SET)
        s_loaded.store(true, std::memory_order_release);
        return true;
    }();
    return loaded;
}

bool Sdl_Loaded() { return s_loaded.load(std::memory_order_acquire); }

void Sdl_ThreadEnds()
{
    if (Sdl_Loaded()) SDL_TLSCleanup();
}

}  // namespace host
