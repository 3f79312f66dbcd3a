// A stand-in for the store's client library: the eleven entry points the
// engine resolves (one left out when built as the partial variant), a start
// whose answer the test chooses, interfaces with canned answers that log each
// call, and controls the test uses to raise the library's events.
#include "Steam/Steam_Library.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

int g_shutdowns = 0;
std::string g_log;
std::string g_refuseFrom;  // the first version refused ("" hands out all)
bool g_loggedOn = true;
bool g_nameKnown = true;
bool g_storeAccepted = true;
SteamWarningHook g_hook = nullptr;
std::vector<std::pair<CCallbackBase*, int>> g_callbacks;
std::vector<std::pair<int, std::vector<uint8_t>>> g_pending;  // raised at the next pump

void Log(const std::string& line) { g_log += line + "\n"; }

class User final : public ISteamUser
{
public:
    bool BLoggedOn() override { return g_loggedOn; }
    uint64_t GetSteamID() override { return 0x0110000100ABCDEFull; }
};

class Friends final : public ISteamFriends
{
public:
    const char* GetPersonaName() override { return "Tester"; }
    const char* GetFriendPersonaName(uint64_t) override { return "Other \"Q\" \\ One"; }
    bool RequestUserInformation(uint64_t, bool) override { return !g_nameKnown; }
    void ActivateGameOverlay(const char* page) override { Log(std::string("ActivateGameOverlay ") + page); }
    void ActivateGameOverlayToUser(const char* page, uint64_t user) override
    {
        Log(std::string("ActivateGameOverlayToUser ") + page + " " + std::to_string(user));
    }
    void ActivateGameOverlayToWebPage(const char* url) override
    {
        Log(std::string("ActivateGameOverlayToWebPage ") + url);
    }
    void ActivateGameOverlayToStore(uint32_t appId, int flag) override
    {
        Log("ActivateGameOverlayToStore " + std::to_string(appId) + " " + std::to_string(flag));
    }
};

class Utils final : public ISteamUtils
{
public:
    uint32_t GetAppID() override { return 480; }
    bool IsOverlayEnabled() override { return true; }
};

// Stats hold an int "wins" = 3, a float "speed" = 1.5 and an achievement
// "ACH_WIN" that is set; every other name is unknown to the library.
class UserStats final : public ISteamUserStats
{
public:
    bool RequestCurrentStats() override
    {
        Log("RequestCurrentStats");
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override
    {
        if (std::strcmp(name, "wins") != 0) return false;
        *value = 3;
        return true;
    }
    bool GetStat(const char* name, float* value) override
    {
        if (std::strcmp(name, "speed") != 0) return false;
        *value = 1.5f;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override
    {
        Log(std::string("SetStat ") + name + " " + std::to_string(value));
        return std::strcmp(name, "wins") == 0;
    }
    bool SetStat(const char* name, float value) override
    {
        Log(std::string("SetStat ") + name + " " + std::to_string(value));
        return std::strcmp(name, "speed") == 0;
    }
    bool UpdateAvgRateStat(const char* name, float count, double duration) override
    {
        Log(std::string("UpdateAvgRateStat ") + name + " " + std::to_string(count) + " " + std::to_string(duration));
        return std::strcmp(name, "speed") == 0;
    }
    bool GetAchievement(const char* name, bool* achieved) override
    {
        if (std::strcmp(name, "ACH_WIN") != 0) return false;
        *achieved = true;
        return true;
    }
    bool SetAchievement(const char* name) override
    {
        Log(std::string("SetAchievement ") + name);
        return std::strcmp(name, "ACH_WIN") == 0;
    }
    bool ClearAchievement(const char* name) override
    {
        Log(std::string("ClearAchievement ") + name);
        return std::strcmp(name, "ACH_WIN") == 0;
    }
    bool StoreStats() override
    {
        Log("StoreStats");
        return g_storeAccepted;
    }
    bool ResetAllStats(bool achievementsToo) override
    {
        Log(std::string("ResetAllStats ") + (achievementsToo ? "1" : "0"));
        return true;
    }
};

class Apps final : public ISteamApps
{
public:
    const char* GetCurrentGameLanguage() override { return "english"; }
    const char* GetAvailableGameLanguages() override { return "english,dutch"; }
};

class Screenshots final : public ISteamScreenshots
{
public:
    uint32_t AddScreenshotToLibrary(const char* path, const char*, int width, int height) override
    {
        Log(std::string("AddScreenshotToLibrary ") + path + " " + std::to_string(width) + "x" +
            std::to_string(height));
        return 77;
    }
    void HookScreenshots(bool hook) override { Log(std::string("HookScreenshots ") + (hook ? "1" : "0")); }
};

// An interface the engine asks for but never calls.
struct Unused
{
    int unused = 0;
};

User g_user;
Friends g_friends;
Utils g_utils;
UserStats g_stats;
Apps g_apps;
Screenshots g_screenshots;
Unused g_unused;

class Client final : public ISteamClient
{
public:
    void* GetISteamGenericInterface(HSteamUser, HSteamPipe, const char* version) override
    {
        Log(std::string("interface ") + version);
        if (!g_refuseFrom.empty() && g_refuseFrom == version) return nullptr;
        const std::map<std::string, void*> known = {
            {"SteamUser018", static_cast<ISteamUser*>(&g_user)},
            {"SteamFriends015", static_cast<ISteamFriends*>(&g_friends)},
            {"SteamUtils007", static_cast<ISteamUtils*>(&g_utils)},
            {"STEAMUSERSTATS_INTERFACE_VERSION011", static_cast<ISteamUserStats*>(&g_stats)},
            {"STEAMAPPS_INTERFACE_VERSION007", static_cast<ISteamApps*>(&g_apps)},
            {"STEAMSCREENSHOTS_INTERFACE_VERSION002", static_cast<ISteamScreenshots*>(&g_screenshots)},
        };
        const auto it = known.find(version);
        return it != known.end() ? it->second : &g_unused;
    }
    void SetWarningMessageHook(SteamWarningHook hook) override
    {
        g_hook = hook;
        // A warning whose text looks like a format.
        if (g_hook != nullptr) g_hook(1, "store warning 100%s %d\n");
    }
};

Client g_client;

}  // namespace

extern "C" {

bool SteamAPI_Init() { return true; }
bool SteamAPI_InitSafe()
{
    const char* answer = std::getenv("VELOCARA_TEST_STORE_START");
    return answer != nullptr && std::strcmp(answer, "1") == 0;
}
ISteamClient* SteamClient() { return &g_client; }
void SteamAPI_RunCallbacks()
{
    Log("RunCallbacks");
    auto due = std::move(g_pending);
    g_pending.clear();
    for (auto& [number, record] : due)
        for (const auto& [holder, registered] : std::vector(g_callbacks))
            if (registered == number) holder->Run(record.data());
}
void SteamAPI_Shutdown()
{
    ++g_shutdowns;
    Log("Shutdown");
}
int32_t SteamAPI_GetHSteamUser() { return 1; }
int32_t SteamAPI_GetHSteamPipe() { return 1; }
void SteamAPI_RegisterCallback(CCallbackBase* holder, int number)
{
    Log("RegisterCallback " + std::to_string(number));
    g_callbacks.emplace_back(holder, number);
}
void SteamAPI_UnregisterCallback(CCallbackBase* holder)
{
    for (auto it = g_callbacks.begin(); it != g_callbacks.end(); ++it)
        if (it->first == holder) {
            Log("UnregisterCallback " + std::to_string(it->second));
            g_callbacks.erase(it);
            return;
        }
}
#ifndef TEST_STORE_PARTIAL
void SteamAPI_RegisterCallResult(CCallbackBase*, SteamAPICall_t) {}
#endif
void SteamAPI_UnregisterCallResult(CCallbackBase*, SteamAPICall_t) {}

// Test controls.
int test_store_shutdowns() { return g_shutdowns; }
// The calls made since the last read, one a line.
const char* test_store_log()
{
    static std::string last;
    last = std::move(g_log);
    g_log.clear();
    return last.c_str();
}
int test_store_callbacks() { return int(g_callbacks.size()); }
// Raises the event at the next pump with a copy of the record.
void test_store_raise(int number, const void* record, int size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    g_pending.emplace_back(number, std::vector<uint8_t>(bytes, bytes + size));
}
void test_store_refuse_from(const char* version) { g_refuseFrom = version != nullptr ? version : ""; }
void test_store_set_name_known(bool known) { g_nameKnown = known; }
void test_store_set_store_accepted(bool accepted) { g_storeAccepted = accepted; }
}
