// The call layer is libffi, loaded on the first external call: most games never
// make one, and the program loader then has one library less to map.
#include "host/dynlib/Dynlib.h"

#include <dlfcn.h>
#include <ffi.h>

namespace host {

// Opens shared libraries, finds their symbols and calls them with a signature known only at run
// time. Dynlib_Open gives the handle that Dynlib_Symbol searches, and the address found goes to
// Dynlib_Call, which describes doubles and text pointers to libffi and stores the result as one or
// the other. The library must stay open while its addresses, or text it returned from its own
// memory, are in use.
void* Dynlib_Open(const char* path, std::string* error)
{
    if (path == nullptr || *path == '\0') {
        if (error) *error = "no library name";
        return nullptr;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error) {
        const char* message = dlerror();
        *error = message ? message : "unknown error";
    }
    return library;
}

void* Dynlib_Symbol(void* library, const char* name)
{
    // With glibc a null handle makes dlsym search the program's global symbols, so it is turned
    // away before it can find an unrelated function.
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void Dynlib_Close(void* library)
{
    if (library != nullptr) dlclose(library);
}

namespace {

struct Ffi
{
    decltype(&ffi_prep_cif) prepCif = nullptr;
    decltype(&ffi_call) call = nullptr;
    ffi_type* typeDouble = nullptr;
    ffi_type* typePointer = nullptr;
    bool ok = false;
};

const Ffi& LoadFfi()
{
    // The static runs its loader once, even when several threads call together, and keeps a
    // failure too: a missing libffi is not looked for again. The handle is not closed, since the
    // pointers lead into the library.
    static const Ffi ffi = [] {
        Ffi f;
        void* library = dlopen("libffi.so.8", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return f;
        f.prepCif = reinterpret_cast<decltype(&ffi_prep_cif)>(dlsym(library, "ffi_prep_cif"));
        f.call = reinterpret_cast<decltype(&ffi_call)>(dlsym(library, "ffi_call"));
        f.typeDouble = static_cast<ffi_type*>(dlsym(library, "ffi_type_double"));
        f.typePointer = static_cast<ffi_type*>(dlsym(library, "ffi_type_pointer"));
        f.ok = f.prepCif && f.call && f.typeDouble && f.typePointer;
        return f;
    }();
    return ffi;
}

}  // namespace

bool Dynlib_Call(void* address, int count, const int* isText, const double* reals, const char* const* texts,
                 bool resultIsText, DynlibResult* result)
{
    constexpr int kMaxArguments = 16;
    if (address == nullptr || count < 0 || count > kMaxArguments || result == nullptr) return false;
    const Ffi& ffi = LoadFfi();
    if (!ffi.ok) return false;

    ffi_type* types[kMaxArguments];
    void* values[kMaxArguments];
    // libffi reads each argument through a pointer to its value.
    double realCopies[kMaxArguments];
    const char* textCopies[kMaxArguments];
    for (int i = 0; i < count; ++i) {
        // The three arrays share one index: with isText {0, 1} the call gets reals[0] and then
        // texts[1], and reals[1] is not read.
        if (isText[i]) {
            textCopies[i] = texts[i];
            types[i] = ffi.typePointer;
            values[i] = &textCopies[i];
        } else {
            realCopies[i] = reals[i];
            types[i] = ffi.typeDouble;
            values[i] = &realCopies[i];
        }
    }
    ffi_cif cif;
    ffi_type* returnType = resultIsText ? ffi.typePointer : ffi.typeDouble;
    if (ffi.prepCif(&cif, FFI_DEFAULT_ABI, unsigned(count), returnType, types) != FFI_OK) return false;
    if (resultIsText) {
        // A pointer result fills a full register-sized slot.
        ffi_arg slot = 0;
        ffi.call(&cif, FFI_FN(address), &slot, values);
        result->text = reinterpret_cast<const char*>(static_cast<uintptr_t>(slot));
    } else {
        double real = 0.0;
        ffi.call(&cif, FFI_FN(address), &real, values);
        result->real = real;
    }
    return true;
}

}  // namespace host
