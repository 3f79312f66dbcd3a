// Native libraries that game code names: loading, looking up exports and
// calling them with a signature known only at run time.
#pragma once

#include <string>

namespace host {

// The library at path (a path without a "/" goes through the system's usual
// search), or null with the loader's message in *error.
void* Dynlib_Open(const char* path, std::string* error);
// The export of that name, or null.
void* Dynlib_Symbol(void* library, const char* name);
void Dynlib_Close(void* library);

// One call of a C function at address: count arguments, argument i being
// texts[i] when isText[i] is set and reals[i] otherwise; the result is a
// double or a C text. False (nothing called) when the call layer is missing
// or the signature cannot be prepared.
struct DynlibResult
{
    double real = 0.0;
    const char* text = nullptr;
};
bool Dynlib_Call(void* address, int count, const int* isText, const double* reals, const char* const* texts,
                 bool resultIsText, DynlibResult* result);

}  // namespace host
