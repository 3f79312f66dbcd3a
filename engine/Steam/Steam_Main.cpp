// Start-up and shutdown of the store glue. The store starts only for a game
// that carries a store app id and finds the store's client library; otherwise
// the game runs on with the store off and every store built-in answers as for
// a store that is not there.
#include "Steam/Steam_Main.h"

#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"
#include "Steam/Steam_Library.h"
#include "host/clock/Clock.h"
#include "host/fs/Fs.h"
#include "host/store/Store.h"

#include <cstdint>
#include <cstdio>
#include <functional>

// True only between a complete Steam_Init and the next Steam_Shutdown or Steam_Reset. A failed
// start leaves it false.
bool g_bSteamInitialised = false;

namespace {

using BoolFn = bool (*)();
using VoidFn = void (*)();
using HandleFn = int32_t (*)();
using ClientFn = ISteamClient* (*)();
using RegisterCallbackFn = void (*)(CCallbackBase*, int);
using UnregisterCallbackFn = void (*)(CCallbackBase*);
using CallResultFn = void (*)(CCallbackBase*, SteamAPICall_t);

// Functions looked up by name in the opened library. A null pointer means not resolved or already
// unloaded, and the register functions below rely on that to do nothing while the store is off.
struct EntryPoints
{
    BoolFn init = nullptr;  // resolved, never called
    BoolFn initSafe = nullptr;
    ClientFn client = nullptr;
    VoidFn runCallbacks = nullptr;
    VoidFn shutdown = nullptr;
    HandleFn getUser = nullptr;
    HandleFn getPipe = nullptr;
    RegisterCallbackFn registerCallback = nullptr;
    UnregisterCallbackFn unregisterCallback = nullptr;
    CallResultFn registerCallResult = nullptr;
    CallResultFn unregisterCallResult = nullptr;
};

// Everything the glue remembers sits in one object, so that Steam_Reset can return to the starting
// state by assigning a fresh one.
struct StoreState
{
    // Blocks further attempts after a failed start. UnloadSteamLib leaves it set; only Steam_Reset
    // clears it.
    bool startFailed = false;
    bool useStore = false;
    // Kept when the library is unloaded, so Steam_FailureReason can still explain a failed start
    // afterwards.
    std::string reason;
    void* library = nullptr;
    EntryPoints api;
    // Indexed by SteamInterfaceSlot. The objects belong to the library, so the pointers are
    // cleared when it is closed and never deleted here.
    void* interfaces[kSteamInterfaceCount] = {};
};

StoreState g_Store;

// dlsym gives no error code of its own; the loader's "not found" code stands in.
constexpr int kSymbolNotFound = 127;

// T is deduced from the slot, and the symbol is cast to it unchecked: the function types above
// must match the library's real signatures, as neither compiler nor loader can notice a
// difference.
template <typename T>
bool Resolve(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(host::Store_Symbol(g_Store.library, name));
    if (slot != nullptr) return true;
    g_pDebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, kSymbolNotFound);
    return false;
}

// The library's warnings are its own text: printed as they stand, never used
// as a format.
void WarningHook(int, const char* text)
{
    if (text != nullptr) g_pDebugConsole->Output("%s", text);
}

// Fills the slots in table order and stops at the first refusal. If entry 6 is refused, slots 0 to
// 5 are usable while 6 to 19 stay null, so the later remote storage, screenshot and UGC interfaces
// are absent too. Start-up continues regardless, which is why users of a slot must expect null.
void MakeInterfaces()
{
    ISteamClient* client = g_Store.api.client();
    if (client == nullptr) return;
    const HSteamUser user = g_Store.api.getUser();
    const HSteamPipe pipe = g_Store.api.getPipe();
    for (int i = 0; i < kSteamInterfaceCount; ++i) {
        g_Store.interfaces[i] = client->GetISteamGenericInterface(user, pipe, kSteamInterfaceVersions[i]);
        if (g_Store.interfaces[i] == nullptr) break;  // the rest is not asked for
    }
}

}  // namespace

// Refers to the glue's own string, which Steam_Reset empties; copy the text to keep it longer.
const std::string& Steam_FailureReason() { return g_Store.reason; }

// Null covers a slot out of range, a refused interface and a store that is off. The caller casts
// the result to the class for that slot and must not keep it beyond Steam_Shutdown or Steam_Reset.
void* Steam_Interface(int slot)
{
    if (slot < 0 || slot >= kSteamInterfaceCount) return nullptr;
    return g_Store.interfaces[slot];
}

// A registration made while the library is not loaded is dropped, not queued, so it has to be made
// again after a successful start.
void Steam_RegisterCallback(CCallbackBase* holder, int number)
{
    if (g_Store.api.registerCallback != nullptr) g_Store.api.registerCallback(holder, number);
}

// Once the library is unloaded the entry point is null, so a late call does nothing rather than
// jump into closed code.
void Steam_UnregisterCallback(CCallbackBase* holder)
{
    if (g_Store.api.unregisterCallback != nullptr) g_Store.api.unregisterCallback(holder);
}

void Steam_RegisterCallResult(CCallbackBase* handler, uint64_t call)
{
    if (g_Store.api.registerCallResult != nullptr) g_Store.api.registerCallResult(handler, call);
}

void Steam_UnregisterCallResult(CCallbackBase* handler, uint64_t call)
{
    if (g_Store.api.unregisterCallResult != nullptr) g_Store.api.unregisterCallResult(handler, call);
}

// On failure the library may still be open with some entry points filled in. The caller has to run
// UnloadSteamLib, as Steam_Init does on its failure path.
bool LoadSteamLib()
{
    int errorCode = 0;
    const std::string path = host::Store_Folder(GetExecutableDirectory()) + host::kStoreLibraryName;
    g_Store.library = host::Store_Open(path, &errorCode);
    if (g_Store.library == nullptr) {
        g_pDebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", errorCode);
        g_Store.reason = "Error loading steam_api.dll";
        return false;
    }
    EntryPoints& api = g_Store.api;
    // Every entry point is looked for, so that each missing one is reported.
    bool all = true;
    // Resolve stands on the left of && so that it runs even after an earlier miss; with all in
    // front, the first failure would skip the remaining lookups. SteamAPI_Init is required like
    // the rest, although start-up goes through SteamAPI_InitSafe.
    all = Resolve(api.init, "SteamAPI_Init") && all;
    all = Resolve(api.initSafe, "SteamAPI_InitSafe") && all;
    all = Resolve(api.client, "SteamClient") && all;
    all = Resolve(api.runCallbacks, "SteamAPI_RunCallbacks") && all;
    all = Resolve(api.shutdown, "SteamAPI_Shutdown") && all;
    all = Resolve(api.getUser, "SteamAPI_GetHSteamUser") && all;
    all = Resolve(api.getPipe, "SteamAPI_GetHSteamPipe") && all;
    all = Resolve(api.registerCallback, "SteamAPI_RegisterCallback") && all;
    all = Resolve(api.unregisterCallback, "SteamAPI_UnregisterCallback") && all;
    all = Resolve(api.registerCallResult, "SteamAPI_RegisterCallResult") && all;
    all = Resolve(api.unregisterCallResult, "SteamAPI_UnregisterCallResult") && all;
    if (!all) {
        g_Store.reason = "Failed to find steam api functions";
        return false;
    }
    return true;
}

// Entry points and interfaces point into the library, so they are cleared together with its
// handle. The null check lets this run again, or run when nothing was ever opened.
void UnloadSteamLib()
{
    if (g_Store.library != nullptr) host::Store_Close(g_Store.library);
    g_Store.library = nullptr;
    g_Store.api = EntryPoints();
    for (void*& slot : g_Store.interfaces) slot = nullptr;
}

// Runs at most one real attempt until Steam_Reset: after a failure, as after a success, another
// call only logs and returns.
void Steam_Init()
{
    if (g_bSteamInitialised || g_Store.startFailed) {
        g_pDebugConsole->Output("Steam already initialised\n");
        return;
    }
    const int32_t appId = int32_t(g_GameInfo.storeAppId);
    // A game without a store id leaves here before startFailed is touched, so this does not count
    // as a failed start.
    if (appId <= 0) return;

    char path[1024];
    std::snprintf(path, sizeof path, "%ssteam_appid.txt", host::Store_Folder(GetExecutableDirectory()).c_str());
    g_pDebugConsole->Output("steamfile:%s\n", path);
    g_Store.useStore = true;
    const std::string idText = std::to_string(appId);
    // The client library reads the app id from steam_appid.txt when it starts, so the file is
    // written before loading it. It holds just the decimal digits: id 1234 gives four bytes and no
    // line end. A failed write is logged and start-up goes on.
    if (!host::Fs_Host().WriteFileAtomic(path, idText.data(), idText.size()))
        g_pDebugConsole->Output("Failed to open %s\n", path);

    g_pDebugConsole->Output("Steam_Init\n");
    bool started = false;
    if (!LoadSteamLib()) {
        g_pDebugConsole->Output("Failed LoadSteamLib() call: %s\n", g_Store.reason.c_str());
    } else {
        g_pDebugConsole->Output("Steam - SteamAPI_InitSafe\n");
        if (!g_Store.api.initSafe()) {
            g_pDebugConsole->Output("SteamAPI_InitSafe() failed\n");
            g_Store.reason = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        } else {
            // Interfaces come before the parts' own start-up, so that Steam_Interface already
            // answers when the Init functions below run.
            MakeInterfaces();
            g_pDebugConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
            if (ISteamClient* client = g_Store.api.client()) client->SetWarningMessageHook(WarningHook);
            g_pDebugConsole->Output("Steam - Steam_UserStats_Init()\n");
            Steam_UserStats_Init();
            g_pDebugConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
            Steam_RemoteStorage_Init();
            g_pDebugConsole->Output("Steam - Steam_Screenshots_Init()\n");
            Steam_Screenshots_Init();
            g_pDebugConsole->Output("Steam - Steam_Friends_Init()\n");
            Steam_Friends_Init();
            g_pDebugConsole->Output("Steam - Steam_UGC_Init()\n");
            Steam_UGC_Init();
            // Set after all the Init functions, so code running inside them still sees false.
            g_bSteamInitialised = true;
            g_pDebugConsole->Output("g_bSteamInitialised being set to true");
            started = true;
        }
        g_pDebugConsole->Output("Steam_Init\n");
        if (started) {
            g_pDebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    }
    // Reached when loading or InitSafe failed; the success path has already returned. The unload
    // below closes the library but keeps this flag and the reason.
    g_Store.startFailed = true;
    if (!g_Store.reason.empty())
        g_pDebugConsole->Output("SteamInit failed: %s\n", g_Store.reason.c_str());
    else
        g_pDebugConsole->Output("SteamInit failed with no msg\n");
    UnloadSteamLib();
}

void Steam_Update()
{
    if (!g_bSteamInitialised) return;
    // Registered callback and call-result objects are run from inside this call, on the calling
    // thread, so results arrive only while the game keeps updating. The stats update follows and
    // can use what was just delivered.
    g_Store.api.runCallbacks();
    Steam_UserStats_Update();
}

void Steam_Shutdown()
{
    if (!g_bSteamInitialised) {
        g_pOutputConsole->Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    g_pOutputConsole->Output("Steam_Shutdown1\n");
    // The parts shut down while the library is still loaded, so their unregister calls reach it.
    // Only then is the library itself shut down, and last of all closed.
    Steam_UserStats_Shutdown();
    g_pOutputConsole->Output("Steam_Shutdown2\n");
    Steam_RemoteStorage_Shutdown();
    g_pOutputConsole->Output("Steam_Shutdown3\n");
    Steam_Screenshots_Shutdown();
    g_pOutputConsole->Output("Steam_Shutdown4\n");
    Steam_Friends_Shutdown();
    g_pOutputConsole->Output("Steam_Shutdown5\n");
    Steam_UGC_Shutdown();
    g_pOutputConsole->Output("Steam_Shutdown6\n");
    g_Store.api.shutdown();
    g_pOutputConsole->Output("Steam_Shutdown7\n");
    // Cleared before unloading, because UnloadSteamLib nulls the runCallbacks pointer that
    // Steam_Update calls on the strength of this flag alone.
    g_bSteamInitialised = false;
    g_pOutputConsole->Output("Steam_Shutdown8\n");
    UnloadSteamLib();
    g_pOutputConsole->Output("Steam_Shutdown9\n");
    Timing_Sleep(1000000);
}

// Does the same teardown as Steam_Shutdown without its log lines or final wait, and also works
// after a failed start. Forgetting startFailed and the reason is what lets Steam_Init try again.
void Steam_Reset()
{
    if (g_bSteamInitialised) {
        Steam_UserStats_Shutdown();
        Steam_RemoteStorage_Shutdown();
        Steam_Screenshots_Shutdown();
        Steam_Friends_Shutdown();
        Steam_UGC_Shutdown();
        g_Store.api.shutdown();
    }
    // Must come before the state is replaced: a fresh StoreState has a null library handle, and
    // the open library could then no longer be closed.
    UnloadSteamLib();
    g_bSteamInitialised = false;
    g_Store = StoreState();
}
