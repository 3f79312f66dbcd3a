// Start-up and shutdown of the store glue. The store starts only for a game
// that carries a store app id and finds the store's client library; otherwise
// the game runs on with the store off and every store built-in answers as for
// a store that is not there.
#include "Steam/Steam_Main.h"

#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"
#include "host/clock/Clock.h"
#include "host/fs/Fs.h"
#include "host/store/Store.h"

#include <cstdint>
#include <cstdio>

bool g_bSteamInitialised = false;

namespace {

using BoolFn = bool (*)();
using VoidFn = void (*)();
using HandleFn = int32_t (*)();
using ClientFn = void* (*)();
using RegisterCallbackFn = void (*)(void*, int);
using UnregisterCallbackFn = void (*)(void*);
using CallResultFn = void (*)(void*, uint64_t);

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

struct StoreState
{
    bool startFailed = false;
    bool useStore = false;
    std::string reason;
    void* library = nullptr;
    EntryPoints api;
};

StoreState g_Store;

// dlsym gives no error code of its own; the loader's "not found" code stands in.
constexpr int kSymbolNotFound = 127;

template <typename T>
bool Resolve(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(host::Store_Symbol(g_Store.library, name));
    if (slot != nullptr) return true;
    g_pDebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, kSymbolNotFound);
    return false;
}

}  // namespace

const std::string& Steam_FailureReason() { return g_Store.reason; }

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

void UnloadSteamLib()
{
    if (g_Store.library != nullptr) host::Store_Close(g_Store.library);
    g_Store.library = nullptr;
    g_Store.api = EntryPoints();
}

void Steam_Init()
{
    if (g_bSteamInitialised || g_Store.startFailed) {
        g_pDebugConsole->Output("Steam already initialised\n");
        return;
    }
    const int32_t appId = int32_t(g_GameInfo.storeAppId);
    if (appId <= 0) return;

    char path[1024];
    std::snprintf(path, sizeof path, "%ssteam_appid.txt", host::Store_Folder(GetExecutableDirectory()).c_str());
    g_pDebugConsole->Output("steamfile:%s\n", path);
    g_Store.useStore = true;
    const std::string idText = std::to_string(appId);
    if (!host::Fs_Host().WriteFileAtomic(path, idText.data(), idText.size()))
        g_pDebugConsole->Output("Failed to open %s\n", path);

    g_pDebugConsole->Output("Steam_Init\n");
    if (!LoadSteamLib()) {
        g_pDebugConsole->Output("Failed LoadSteamLib() call: %s\n", g_Store.reason.c_str());
    } else {
        g_pDebugConsole->Output("Steam - SteamAPI_InitSafe\n");
        if (!g_Store.api.initSafe()) {
            g_pDebugConsole->Output("SteamAPI_InitSafe() failed\n");
            g_Store.reason = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        } else {
            // The library's interfaces are C++ objects whose layout this build
            // does not carry, so a started library is shut down again and the
            // game runs with the store off.
            g_pDebugConsole->Output("Steam - the library's interfaces are not supported here\n");
            g_Store.api.shutdown();
        }
        g_pDebugConsole->Output("Steam_Init\n");
    }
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
    g_Store.api.runCallbacks();
}

void Steam_Shutdown()
{
    if (!g_bSteamInitialised) {
        g_pOutputConsole->Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    for (int step = 1; step <= 6; ++step) g_pOutputConsole->Output("Steam_Shutdown%d\n", step);
    g_Store.api.shutdown();
    g_pOutputConsole->Output("Steam_Shutdown7\n");
    g_bSteamInitialised = false;
    g_pOutputConsole->Output("Steam_Shutdown8\n");
    UnloadSteamLib();
    g_pOutputConsole->Output("Steam_Shutdown9\n");
    Timing_Sleep(1000000);
}

void Steam_Reset()
{
    UnloadSteamLib();
    g_bSteamInitialised = false;
    g_Store = StoreState();
}
