// The package registry: preparation binds every declared function to its
// library, and game code reaches the functions by name and by id.
#include "Extension/Extension_Main.h"

#include "Base/Common.h"
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Extension/External.h"
#include "Runner/Main.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Holds the loaded packages and turns their declared functions into ids that game code can call.
// Extension_Prepare fills two tables indexed by function id, and Extension_CallFunction goes
// through them to DLL_Call. The packages must be loaded before Extension_Prepare, and that must
// run before the init functions, which may call extension functions themselves. Extension_Reset
// frees the packages and empties the tables.
struct Registry
{
    // Owned here and freed by Extension_Reset; entries may be null, so every walk has to test for
    // it.
    std::vector<CExtensionPackage*> packages;
    int highestId = 0;
    std::vector<int> libraryFunction;  // by id: the external-function id, or -1
    std::vector<int> binding;          // by id: 0 bound, -1 no function has that id
};

Registry g_Registry;

// Ids index two tables; an id past this bound in a damaged data file would
// make them huge, so such a function is left unbound.
constexpr int kMaxFunctionId = 1 << 20;

// A file name of a package names a file beside the game: one that leaves the
// game's folder (an absolute path or a ".." step) is refused, so the data file
// cannot make the game load an arbitrary library.
bool StaysInGameFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    size_t start = 0;
    // Checks the name one path step at a time: "lib/../x.dll" splits into "lib", ".." and "x.dll"
    // and is refused, while "a..b/x.dll" passes. Both kinds of slash separate steps.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Runs the init or final function named by each file, in package order, and stops at the first
// script that fails or name that cannot be found. A script of that name is preferred over an
// extension function.
bool RunPackageFunctions(bool init)
{
    for (CExtensionPackage* package : g_Registry.packages) {
        if (package == nullptr) continue;
        for (const CExtensionFile& file : package->files) {
            const std::string& name = init ? file.initName : file.finalName;
            if (name.empty()) continue;
            // The script needs an instance to run on, so a temporary one serves as both self and
            // other.
            auto* temp = new CInstance(0.0f, 0.0f, 0, -1, false);
            RValue result = RValue_Real(0.0);
            const int script = Script_FindByName(name.c_str());
            bool ok = true;
            if (script >= 0) {
                if (!Script_Execute(script, temp, temp, 0, &result, nullptr)) {
                    char text[1024];
                    std::snprintf(text, sizeof text, "In script %s:\n", name.c_str());
                    Error_Show(text, true);
                    ok = false;
                }
            } else if (const CExtensionFunction* fn = package->FindFunction(name.c_str())) {
                Extension_CallFunction(fn->id, 0, nullptr, &result);
            } else {
                char text[1024];
                std::snprintf(text, sizeof text,
                              init ? "Could not locate initialization function %s"
                                   : "Could not locate finalization function %s",
                              name.c_str());
                Error_Show(text, true);
                ok = false;
            }
            // Freed before the result is tested, so the failing path releases them too.
            RValue_Free(&result);
            delete temp;
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

// Returns the first match in file order. The hasName test keeps a function without a name from
// matching an empty search string.
const CExtensionFunction* CExtensionPackage::FindFunction(const char* wanted) const
{
    if (wanted == nullptr) return nullptr;
    for (const CExtensionFile& file : files)
        for (const CExtensionFunction& fn : file.functions)
            if (fn.hasName && fn.name == wanted) return &fn;
    return nullptr;
}

std::vector<CExtensionPackage*>& Extension_Packages() { return g_Registry.packages; }

bool Extension_Prepare()
{
    Registry& r = g_Registry;
    // A dropped package leaves a null entry instead of being erased, so the other packages keep
    // their indexes.
    for (CExtensionPackage*& package : r.packages) {
        if (package != nullptr && package->hasName && package->name == "KitoGames") {
            delete package;
            package = nullptr;
        }
    }
    // Starting from 0 gives the tables at least one entry, and negative ids cannot lower it.
    r.highestId = 0;
    for (CExtensionPackage* package : r.packages) {
        if (package == nullptr) continue;
        for (const CExtensionFile& file : package->files)
            for (const CExtensionFunction& fn : file.functions)
                if (fn.id <= kMaxFunctionId) r.highestId = std::max(r.highestId, fn.id);
    }
    // One entry per id up to the highest: ids 3 and 7 give eight entries, of which the other six
    // stay -1.
    r.libraryFunction.assign(size_t(r.highestId) + 1, -1);
    r.binding.assign(size_t(r.highestId) + 1, -1);
    const std::string folder = GetBundleDirectory() ? GetBundleDirectory() : "";
    for (CExtensionPackage* package : r.packages) {
        if (package == nullptr) continue;
        for (const CExtensionFile& file : package->files) {
            const bool allowed = StaysInGameFolder(file.fileName);
            if (!allowed && !file.functions.empty())
                g_pDebugConsole->Output("Extension library \"%s\" is outside the game's folder: not loaded\n",
                                        file.fileName.c_str());
            const std::string path = folder + file.fileName;
            for (const CExtensionFunction& fn : file.functions) {
                if (fn.id < 0) continue;
                if (fn.id > kMaxFunctionId) {
                    g_pDebugConsole->Output("Extension function %s has the id %d, past the highest allowed\n",
                                            fn.name.c_str(), fn.id);
                    continue;
                }
                int flags[17] = {};
                // The last of the 17 entries is not filled here and stays zero.
                for (int i = 0; i < 16; ++i) flags[i] = fn.argTypes[i] == 1 ? 1 : 0;
                const int convention = fn.kind == 12 ? 0 : 1;
                const int defined =
                    allowed ? DLL_Define(path.c_str(), fn.externalName.c_str(), convention, fn.argCount, flags,
                                         fn.returnType == 1)
                            : -1;
                // Stays -1 for a refused library. If two functions share an id, the later one
                // replaces the earlier.
                r.libraryFunction[size_t(fn.id)] = defined;
                // Says only that some function has this id; whether its library could be used is
                // told by libraryFunction.
                r.binding[size_t(fn.id)] = 0;
            }
        }
    }
    return true;
}

bool Extension_RunInitFunctions() { return RunPackageFunctions(true); }
bool Extension_RunFinalFunctions() { return RunPackageFunctions(false); }

// A match with a negative id cannot be called, so the search moves on to the next package.
int Extension_FindFunction(const char* name)
{
    if (name == nullptr) return -1;
    for (CExtensionPackage* package : g_Registry.packages) {
        if (package == nullptr) continue;
        const CExtensionFunction* fn = package->FindFunction(name);
        if (fn != nullptr && fn->id >= 0) return fn->id;
    }
    return -1;
}

// False means that no function has this id, and result is then left untouched. True means only
// that the call was passed to DLL_Call.
bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result)
{
    const Registry& r = g_Registry;
    if (id < 0 || size_t(id) >= r.binding.size()) return false;
    if (r.binding[size_t(id)] != 0) return false;
    DLL_Call(r.libraryFunction[size_t(id)], argc, args, result);
    return true;
}

// The tables go together with the packages, so each id is unknown again until Extension_Prepare
// has run.
void Extension_Reset()
{
    for (CExtensionPackage* package : g_Registry.packages) delete package;
    g_Registry = Registry();
}
