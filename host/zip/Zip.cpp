// The zip library loaded on first use: the function pointers and their stubs.
#include "host/zip/Zip.h"

#include <dlfcn.h>
#include <type_traits>

namespace host {

namespace {

// What a pointer leads to until the library is loaded: load it, then call the
// real function; a zero value when it cannot load.
template <typename F> struct Stub;
template <typename R, typename... A> struct Stub<R (*)(A...)>
{
    template <R (**Slot)(A...)> static R Call(A... args)
    {
        if (!Zip_Load()) {
            if constexpr (!std::is_void_v<R>)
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

#define HOST_ZIP_DEFINE(name) decltype(&::name) name = &Stub<decltype(&::name)>::Call<&name>;
HOST_ZIP_FUNCTIONS(HOST_ZIP_DEFINE)
#undef HOST_ZIP_DEFINE

bool Zip_Load()
{
    static const bool loaded = [] {
        void* library = dlopen("libzip.so.4", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) return false;
        // Every function or none: the stubs stay in place when one is missing.
        struct
        {
#define HOST_ZIP_FIELD(name) decltype(&::name) name = nullptr;
            HOST_ZIP_FUNCTIONS(HOST_ZIP_FIELD)
#undef HOST_ZIP_FIELD
        } found;
        bool all = true;
#define HOST_ZIP_RESOLVE(name) all = Resolve(library, #name, found.name) && all;
        HOST_ZIP_FUNCTIONS(HOST_ZIP_RESOLVE)
#undef HOST_ZIP_RESOLVE
        if (!all) {
            dlclose(library);
            return false;
        }
#define HOST_ZIP_SET(name) host::name = found.name;
        HOST_ZIP_FUNCTIONS(HOST_ZIP_SET)
#undef HOST_ZIP_SET
        return true;
    }();
    return loaded;
}

}  // namespace host
