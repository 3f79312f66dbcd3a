// Shared libraries loaded on first use rather than by the program loader.
// Every library the executable names is mapped and relocated before main
// runs, whether or not the game ever decodes a JPEG or parses JSON; the
// libraries that only some built-ins need are loaded when one of them first
// runs.
//
// Each function the engine calls is a pointer in namespace host with the
// function's own name (callers write host::json_tokener_new(...)). Until the
// library is loaded every pointer leads to a stub that loads it first; when
// the library cannot be loaded the stub returns a zero value (an empty text for
// a function that returns a text). That zero is not
// always a failure to the caller (0 is success for many of these functions), so
// each user checks the library's Load() once before its first call and fails
// cleanly when it is false.
//
// A header for one library lists its functions, X(name), and declares them:
//
//   #define HOST_JSON_FUNCTIONS(X) X(json_tokener_new) X(json_tokener_free) ...
//   namespace host {
//   HOST_JSON_FUNCTIONS(HOST_LAZY_DECLARE)
//   bool Json_Load();
//   }
//
// and its source defines them and the loader:
//
//   namespace host {
//   #define HOST_LAZY_LOADER Json_Load
//   HOST_JSON_FUNCTIONS(HOST_LAZY_DEFINE)
//   bool Json_Load()
//   {
//       static const bool loaded = HOST_LAZY_LOAD("libjson-c.so.5", HOST_JSON_FUNCTIONS);
//       return loaded;
//   }
//   }
#pragma once

#include "host/os/Sanitizers.h"

#include <type_traits>

namespace host::lazy {

// dlopen of the library (its run-time name, e.g. "libjpeg.so.62"); null when
// it cannot be loaded.
void* Open(const char* soname);
// The same, for a library that shares the names of its functions with another
// one: its calls into itself reach its own functions even where the other is
// already in the program's global scope (which would otherwise be searched
// first, and lead them into functions that take other structures).
void* OpenOwnNamesFirst(const char* soname);
// False in the sanitizer builds: their runtimes stop the process at a library
// bound to itself first, so there OpenOwnNamesFirst opens as Open does.
inline constexpr bool kOwnNamesFirst = !kSanitizerBuild;
void Close(void* library);
// The function `name` in the library, or null.
void* Find(void* library, const char* name);

template <typename F> struct Stub;
template <typename R, typename... A> struct Stub<R (*)(A...)>
{
    template <bool (*Load)(), R (**Slot)(A...)> static R Call(A... args)
    {
        if (!Load()) {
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

}  // namespace host::lazy

#define HOST_LAZY_DECLARE(name) extern decltype(&::name) name;

// Defines the pointers of a list whose loader is `load`: LIST(HOST_LAZY_DEFINE)
// inside namespace host, after `#define HOST_LAZY_LOADER load`.
#define HOST_LAZY_DEFINE(name)                                                                                         \
    decltype(&::name) name = &::host::lazy::Stub<decltype(&::name)>::Call<&HOST_LAZY_LOADER, &name>;

#define HOST_LAZY_FIELD(name) decltype(&::name) name = nullptr;
#define HOST_LAZY_RESOLVE(name)                                                                                        \
    all = (found.name = reinterpret_cast<decltype(found.name)>(::host::lazy::Find(library, #name))) != nullptr && all;
#define HOST_LAZY_SET(name) ::host::name = found.name;

// An expression: loads the library and every function of LIST, all or none;
// true when all are there (the stubs stay in place otherwise).
#define HOST_LAZY_LOAD(soname, LIST) HOST_LAZY_LOAD_WITH(::host::lazy::Open, soname, LIST)
// The same, the library opened by `open` (::host::lazy::OpenOwnNamesFirst).
#define HOST_LAZY_LOAD_WITH(open, soname, LIST)                                                                        \
    [] {                                                                                                               \
        void* library = open(soname);                                                                                  \
        if (library == nullptr) return false;                                                                          \
        struct                                                                                                         \
        {                                                                                                              \
            LIST(HOST_LAZY_FIELD)                                                                                      \
        } found;                                                                                                       \
        bool all = true;                                                                                               \
        LIST(HOST_LAZY_RESOLVE)                                                                                        \
        if (!all) {                                                                                                    \
            ::host::lazy::Close(library);                                                                              \
            return false;                                                                                              \
        }                                                                                                              \
        LIST(HOST_LAZY_SET)                                                                                            \
        return true;                                                                                                   \
    }()
