// The external-function table: one entry per successful definition, appended
// only, so ids stay valid for the life of the process.
#include "Extension/External.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"
#include "Runner/Runner_CommandLine.h"
#include "Support/Support_Data_Structures.h"
#include "host/dynlib/Dynlib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Loads native libraries, finds functions in them by exported name, and calls them with script
// values turned into reals and text pointers. DLL_Define opens a library, or reuses the handle an
// earlier entry holds, and appends an entry whose index becomes the id. DLL_Call looks the entry
// up by that id and converts the arguments by position. Entries of one library share one handle,
// so freeing closes it once; DLL_Free then nulls it in those entries, and their ids stay in range
// but calls through them give the real 0.
struct ExternalFunction
{
    std::string libraryPath;
    void* library = nullptr;
    std::string functionName;
    void* address = nullptr;
    int convention = 0;
    int argCount = 0;
    int argKinds[kExternalMaxArguments] = {};
    int resultKind = 0;
};

std::vector<ExternalFunction> g_Functions;

void PostEvent(int mapId, int eventKind) { Async_PostEvent(mapId, eventKind); }

// Called from library code. The lock is held from the lookup to the insertion, so the map cannot
// go away between the two under code that takes the same lock. A null value is stored as an empty
// text, while a null key or an unknown map id adds nothing.
bool AddText(int mapId, const char* key, const char* value)
{
    if (key == nullptr) return false;
    DS_LockGuard lock;
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr) return false;
    map->AddNamedValue(key, 0.0, value != nullptr ? value : "");
    return true;
}

using RegisterCallbacksFunction = void (*)(DLL_PostEvent, DLL_CreateMap, DLL_AddReal, DLL_AddText);

// The library's own loader finds the libraries it depends on through its
// run path; the process's current directory is left alone, since other
// threads resolve relative paths against it.
std::string ResolveLibraryPath(const char* name)
{
    std::string resolved;
    // The save area is asked first, so a library found there wins over one of the same name in the
    // bundle. A name found in neither is passed on unchanged, which leaves the search to the
    // system loader.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_ResolveWritePath(resolved, name);
        return resolved;
    }
    if (LoadSave_BundleFileExists(name)) {
        LoadSave_ResolveReadPath(resolved, name);
        return resolved;
    }
    return name;
}

}  // namespace

int DLL_Define(const char* libraryPath, const char* functionName, int /*declaredConvention*/, int argCount,
               const int* argFlags, bool resultIsString)
{
    if (libraryPath == nullptr) libraryPath = "";
    if (functionName == nullptr) functionName = "";
    if (argCount > kExternalMaxArguments) {
        g_pDebugConsole->Output(
            "ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", functionName,
            argCount);
        return -1;
    }
    if (argCount < 0) argCount = 0;
    // Up to four arguments may mix strings and reals; from five on, a single string flag refuses
    // the definition before any library is opened.
    if (argCount > 4) {
        for (int i = 0; i < argCount; ++i) {
            if (argFlags[i] == 1) {
                g_pDebugConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    functionName);
                return -1;
            }
        }
    }
    const std::string resolved = ResolveLibraryPath(libraryPath);

    void* library = nullptr;
    // The loop has no early exit, so the last match counts: after a free and a new definition, the
    // old entries hold null but the newer one holds the live handle.
    for (const ExternalFunction& entry : g_Functions)
        if (entry.libraryPath == resolved) library = entry.library;
    if (library == nullptr) {
        std::string error;
        // Cleared so that the code logged below cannot be left over from an earlier call.
        errno = 0;
        library = host::Dynlib_Open(resolved.c_str(), &error);
        if (library == nullptr) {
            g_pOutputConsole->Output("LoadLibraryA failed with error code %d\n", errno);
            g_pDebugConsole->Output("%s\n", error.c_str());
            return -1;
        }
    }

    ExternalFunction entry;
    entry.libraryPath = resolved;
    entry.library = library;
    entry.functionName = functionName;
    entry.address = host::Dynlib_Symbol(library, functionName);
    if (entry.address == nullptr) {
        int bytes = 0;
        // The decorated form carries the argument size, 4 bytes for a string and 8 for a real: a
        // function "f" taking one string and two reals is looked up as "_f@20".
        for (int i = 0; i < argCount; ++i) bytes += argFlags[i] == 1 ? 4 : 8;
        char decorated[1024];
        std::snprintf(decorated, sizeof decorated, "_%s@%d", functionName, bytes);
        entry.address = host::Dynlib_Symbol(library, decorated);
        entry.convention = 1;
    }
    // The entry is not counted; the library stays loaded.
    if (entry.address == nullptr) return -1;
    entry.argCount = argCount;
    for (int i = 0; i < argCount; ++i) entry.argKinds[i] = argFlags[i];
    entry.resultKind = resultIsString ? 1 : 0;
    g_Functions.push_back(entry);

    // Any name containing this text matches. The library gets its callbacks during the definition,
    // after the entry has joined the table.
    if (std::strstr(functionName, "RegisterCallbacks") != nullptr) {
        auto registerCallbacks = reinterpret_cast<RegisterCallbacksFunction>(entry.address);
        registerCallbacks(PostEvent, DS_MapCreateFromPairs, DS_MapAddRealPair, AddText);
    }
    return int(g_Functions.size()) - 1;
}

void DLL_Call(int id, int argCount, const RValue* args, RValue* result)
{
    RValue_Free(result);
    *result = RValue_Real(0.0);
    if (id < 0 || id >= int(g_Functions.size())) return;
    const ExternalFunction& entry = g_Functions[size_t(id)];
    if (argCount != entry.argCount || entry.library == nullptr) return;

    // Zeroed, so an argument of an unhandled kind is passed as 0.0 or a null text.
    double reals[kExternalMaxArguments + 1] = {};
    const char* texts[kExternalMaxArguments + 1] = {};
    int isText[kExternalMaxArguments + 1] = {};
    for (int i = 0; i < argCount; ++i) {
        const RValue& arg = args[i];
        switch (arg.Kind()) {
        case RValueKind::Number:
        case RValueKind::Int32:
        case RValueKind::Int64:
        case RValueKind::Bool:
            reals[i] = KTGetReal(args, i);
            break;
        case RValueKind::Ptr:
            texts[i] = static_cast<const char*>(arg.ptr);
            break;
        case RValueKind::String:
            texts[i] = RValue_StringPtr(&arg);
            break;
        default:
            break;
        }
        // The declared kind chooses which array is read, not the value's own kind: a number given
        // for a string parameter arrives as a null text.
        isText[i] = entry.argKinds[i] != 0 ? 1 : 0;
    }
    if (g_Switches.extTrace) return;

    host::DynlibResult out;
    if (!host::Dynlib_Call(entry.address, argCount, isText, reals, texts, entry.resultKind == 1, &out)) return;
    if (entry.resultKind == 1) {
        // A null text still yields a result of string kind, so a string function does not return a
        // real.
        if (out.text != nullptr)
            RValue_SetString(result, out.text);
        else
            result->kind = static_cast<uint32_t>(RValueKind::String);
    } else {
        result->val = out.real;
    }
}

void DLL_Free(const char* libraryPath)
{
    if (libraryPath == nullptr) return;
    void* freed = nullptr;
    for (ExternalFunction& entry : g_Functions) {
        if (entry.libraryPath != libraryPath || entry.library == nullptr) continue;
        if (freed == nullptr) {
            freed = entry.library;
            host::Dynlib_Close(freed);
        }
        entry.library = nullptr;
    }
}

void DLL_Reset()
{
    // Remembers handles already closed, since several entries may hold the same one. Ids start
    // again from 0 afterwards.
    std::vector<void*> closed;
    for (ExternalFunction& entry : g_Functions) {
        if (entry.library == nullptr) continue;
        bool seen = false;
        for (void* c : closed) seen = seen || c == entry.library;
        if (!seen) {
            closed.push_back(entry.library);
            host::Dynlib_Close(entry.library);
        }
    }
    g_Functions.clear();
}

int DLL_Count() { return int(g_Functions.size()); }

int DLL_Convention(int id)
{
    if (id < 0 || id >= int(g_Functions.size())) return -1;
    return g_Functions[size_t(id)].convention;
}
