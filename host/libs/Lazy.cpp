// Opening the libraries that are loaded on first use.
#include "host/libs/Lazy.h"

#include <dlfcn.h>

namespace host::lazy {

void* Open(const char* soname) { return dlopen(soname, RTLD_LAZY | RTLD_LOCAL); }

void* OpenOwnNamesFirst(const char* soname)
{
    if constexpr (!kOwnNamesFirst) return Open(soname);
    return dlopen(soname, RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND);
}

void Close(void* library)
{
    if (library != nullptr) dlclose(library);
}

void* Find(void* library, const char* name) { return dlsym(library, name); }

}  // namespace host::lazy
