// The SDL2 library loaded on first use: the function pointers and their stubs.
#include "host/sdl/Sdl.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace host {

namespace {

std::atomic<bool> s_loaded{false};

// SDL starts and stops its subsystems without a lock of its own; a gamepad
// backend may start on a thread of its own while the main thread starts audio.
std::mutex s_subsystems;
decltype(&::SDL_InitSubSystem) s_initSubSystem = nullptr;
decltype(&::SDL_QuitSubSystem) s_quitSubSystem = nullptr;

int InitSubSystemLocked(Uint32 flags)
{
    std::lock_guard<std::mutex> lock(s_subsystems);
    return s_initSubSystem(flags);
}

void QuitSubSystemLocked(Uint32 flags)
{
    std::lock_guard<std::mutex> lock(s_subsystems);
    s_quitSubSystem(flags);
}

// What a pointer leads to until the library is loaded: load it, then call the
// real function; a zero value (an empty text for a text) when it cannot load.
template <typename F> struct Stub;
template <typename R, typename... A> struct Stub<R (*)(A...)>
{
    template <R (**Slot)(A...)> static R Call(A... args)
    {
        if (!Sdl_Load()) {
            if constexpr (std::is_same_v<R, const char*>)
                return "";
            else if constexpr (!std::is_void_v<R>)
                return R{};
            else
                return;
        }
        return (*Slot)(args...);
    }
};

template <typename F> bool Resolve(void* library, const char* name, F& out)
{
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return false;
    out = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

#define HOST_SDL_DEFINE(name) decltype(&::name) name = &Stub<decltype(&::name)>::Call<&name>;
HOST_SDL_FUNCTIONS(HOST_SDL_DEFINE)
#undef HOST_SDL_DEFINE

bool Sdl_Load()
{
    static const bool loaded = [] {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) return false;
        // Every function or none: the stubs stay in place when one is missing.
        struct
        {
#define HOST_SDL_FIELD(name) decltype(&::name) name = nullptr;
            HOST_SDL_FUNCTIONS(HOST_SDL_FIELD)
#undef HOST_SDL_FIELD
        } found;
        bool all = true;
#define HOST_SDL_RESOLVE(name) all = Resolve(library, #name, found.name) && all;
        HOST_SDL_FUNCTIONS(HOST_SDL_RESOLVE)
#undef HOST_SDL_RESOLVE
        if (!all) {
            dlclose(library);
            return false;
        }
        s_initSubSystem = found.SDL_InitSubSystem;
        s_quitSubSystem = found.SDL_QuitSubSystem;
        found.SDL_InitSubSystem = &InitSubSystemLocked;
        found.SDL_QuitSubSystem = &QuitSubSystemLocked;
#define HOST_SDL_SET(name) host::name = found.name;
        HOST_SDL_FUNCTIONS(HOST_SDL_SET)
#undef HOST_SDL_SET
        s_loaded.store(true, std::memory_order_release);
        return true;
    }();
    return loaded;
}

bool Sdl_Loaded() { return s_loaded.load(std::memory_order_acquire); }

}  // namespace host
