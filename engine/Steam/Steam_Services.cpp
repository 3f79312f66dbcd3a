// The store's statistics and achievements, and its small services: the
// overlay, the screenshot key and the user's name. Everything here runs on the
// main thread; the callbacks run inside the library's per-frame pump.
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"
#include "Steam/Steam_Library.h"
#include "Steam/Steam_Main.h"
#include "Support/Support_Data_Structures.h"

#include <functional>
#include <memory>

namespace {

// One library callback registration, calling f with the event's record.
class CallbackHolder final : public CCallbackBase
{
public:
    CallbackHolder(int number, int size, std::function<void(const void*)> f) : m_size(size), m_f(std::move(f))
    {
        m_iCallback = number;
        Steam_RegisterCallback(this, number);
    }
    ~CallbackHolder() { Steam_UnregisterCallback(this); }
    CallbackHolder(const CallbackHolder&) = delete;
    CallbackHolder& operator=(const CallbackHolder&) = delete;
    void Run(void* record) override
    {
        if (record != nullptr) m_f(record);
    }
    void Run(void* record, bool, SteamAPICall_t) override { Run(record); }
    int GetCallbackSizeBytes() override { return m_size; }

private:
    int m_size;
    std::function<void(const void*)> m_f;
};

template <typename T> T* Interface(int slot) { return static_cast<T*>(Steam_Interface(slot)); }

// A record's game id is this game's when its low half is the app id and its
// high half is empty.
bool IsThisGame(uint64_t gameId)
{
    ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
    if (utils == nullptr) return false;
    return (gameId >> 32) == 0 && uint32_t(gameId) == utils->GetAppID();
}

// Holders are made in registration order and unregistered in reverse.
struct UserStatCallbacks
{
    std::unique_ptr<CallbackHolder> holders[3];
};

struct StatsState
{
    bool ready = false;
    bool storePending = false;
    std::unique_ptr<UserStatCallbacks> callbacks;
};
StatsState g_Stats;

struct ScreenshotCallbacks
{
    bool requested = false;
    std::unique_ptr<CallbackHolder> holder;
};
struct CSteamFriendsCallbacks
{
    bool overlayActive = false;
    std::unique_ptr<CallbackHolder> holder;
};
std::unique_ptr<ScreenshotCallbacks> g_Screenshots;
std::unique_ptr<CSteamFriendsCallbacks> g_Friends;

void DestroyHolders(UserStatCallbacks& set)
{
    for (int i = 2; i >= 0; --i) set.holders[i].reset();
}

// 1 and a store to come when the library took the change.
int Changed(bool accepted)
{
    if (!accepted) return 0;
    g_Stats.storePending = true;
    return 1;
}

}  // namespace

void Steam_UserStats_Init()
{
    g_Stats.callbacks = std::make_unique<UserStatCallbacks>();
    auto& h = g_Stats.callbacks->holders;
    h[0] = std::make_unique<CallbackHolder>(kUserStatsStored, int(sizeof(UserStatsStored_t)), [](const void* r) {
        const auto* rec = static_cast<const UserStatsStored_t*>(r);
        if (!IsThisGame(rec->m_nGameID)) return;
        if (rec->m_eResult == 1)
            g_pDebugConsole->Output("StoreStats - success\n");
        else if (rec->m_eResult == 8)
            g_pDebugConsole->Output("StoreStats - some failed to validate\n");
        else
            g_pDebugConsole->Output("Error storing stats\n");
    });
    h[1] = std::make_unique<CallbackHolder>(kUserAchievementStored, int(sizeof(UserAchievementStored_t)),
                                            [](const void* r) {
                                                const auto* rec = static_cast<const UserAchievementStored_t*>(r);
                                                if (!IsThisGame(rec->m_nGameID)) return;
                                                g_pDebugConsole->Output("achievement store SUCCESS\n");
                                            });
    h[2] = std::make_unique<CallbackHolder>(kUserStatsReceived, int(sizeof(UserStatsReceived_t)), [](const void* r) {
        const auto* rec = static_cast<const UserStatsReceived_t*>(r);
        if (!IsThisGame(rec->m_nGameID)) return;
        if (rec->m_eResult == 1) {
            g_pDebugConsole->Output("Received stats and achievements from Steam\n");
            g_Stats.ready = true;
        } else {
            g_pDebugConsole->Output("RequestStats - failed: %d\n", rec->m_eResult);
        }
    });
    g_Stats.ready = false;
    g_Stats.storePending = false;
    if (ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats)) stats->RequestCurrentStats();
}

void Steam_UserStats_Shutdown()
{
    if (g_Stats.callbacks) DestroyHolders(*g_Stats.callbacks);
    g_Stats = StatsState();
}

void Steam_UserStats_Update()
{
    if (!g_Stats.ready || !g_Stats.storePending) return;
    ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
    if (stats == nullptr) return;
    g_pDebugConsole->Output("StoreStats called\n");
    // A refused store stays pending and is tried again next frame.
    g_Stats.storePending = !stats->StoreStats();
}

bool Steam_StatsReady() { return g_Stats.ready; }

namespace {
// The statistics interface while the stats have arrived, else null.
ISteamUserStats* ReadyStats()
{
    if (!g_Stats.ready) return nullptr;
    return Interface<ISteamUserStats>(eSteam_UserStats);
}
}  // namespace

int Steam_SetAchievement(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    return s == nullptr ? 0 : Changed(s->SetAchievement(name));
}

int Steam_GetAchievement(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    bool achieved = false;
    if (s == nullptr || !s->GetAchievement(name, &achieved)) return 0;
    return achieved ? 1 : 0;
}

int Steam_ClearAchievement(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    return s == nullptr ? 0 : Changed(s->ClearAchievement(name));
}

int Steam_SetStatInt(const char* name, int32_t value)
{
    ISteamUserStats* s = ReadyStats();
    return s == nullptr ? 0 : Changed(s->SetStat(name, value));
}

int Steam_SetStatFloat(const char* name, double value)
{
    ISteamUserStats* s = ReadyStats();
    return s == nullptr ? 0 : Changed(s->SetStat(name, float(value)));
}

int Steam_SetStatAvgRate(const char* name, double count, double duration)
{
    ISteamUserStats* s = ReadyStats();
    return s == nullptr ? 0 : Changed(s->UpdateAvgRateStat(name, float(count), duration));
}

int32_t Steam_GetStatInt(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    int32_t value = 0;
    if (s == nullptr || !s->GetStat(name, &value)) return 0;
    return value;
}

double Steam_GetStatFloat(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    float value = 0;
    if (s == nullptr || !s->GetStat(name, &value)) return 0;
    return double(value);
}

void Steam_ResetAllStats(bool achievementsToo)
{
    ISteamUserStats* s = ReadyStats();
    if (s == nullptr) return;
    s->ResetAllStats(achievementsToo);
    g_Stats.storePending = true;
}

void Steam_Screenshots_Init()
{
    g_Screenshots = std::make_unique<ScreenshotCallbacks>();
    g_Screenshots->holder = std::make_unique<CallbackHolder>(
        kScreenshotRequested, int(sizeof(ScreenshotRequested_t)), [](const void*) { g_Screenshots->requested = true; });
    // The store reports its screenshot key to the game instead of capturing.
    if (auto* shots = Interface<ISteamScreenshots>(eSteam_Screenshots)) shots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() { g_Screenshots.reset(); }

void Steam_Friends_Init()
{
    g_Friends = std::make_unique<CSteamFriendsCallbacks>();
    g_Friends->holder = std::make_unique<CallbackHolder>(
        kGameOverlayActivated, int(sizeof(GameOverlayActivated_t)), [](const void* r) {
            g_Friends->overlayActive = static_cast<const GameOverlayActivated_t*>(r)->m_bActive != 0;
            g_pDebugConsole->Output(g_Friends->overlayActive ? "Steam overlay now active\n"
                                                             : "Steam overlay now inactive\n");
        });
}

void Steam_Friends_Shutdown() { g_Friends.reset(); }

int Steam_IsScreenshotRequested()
{
    if (!g_Screenshots || !g_Screenshots->requested) return 0;
    g_Screenshots->requested = false;
    return 1;
}

int Steam_IsOverlayActivated() { return g_Friends && g_Friends->overlayActive ? 1 : 0; }

int Steam_IsOverlayEnabled()
{
    ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
    return utils != nullptr && utils->IsOverlayEnabled() ? 1 : 0;
}

int Steam_ActivateOverlay(int32_t kind)
{
    static const char* const kPages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                         "Achievements"};
    ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
    if (kind < 0 || kind > 5 || friends == nullptr) return 0;
    friends->ActivateGameOverlay(kPages[kind]);
    return 1;
}

std::string Steam_GetPersonaName()
{
    ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
    const char* name = friends != nullptr ? friends->GetPersonaName() : nullptr;
    return name != nullptr ? name : "Unknown";
}

int32_t Steam_GetUserPersonaName(uint64_t user)
{
    ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
    if (friends == nullptr) return Http_NextRequestId();
    // True: the library is still fetching the name, and no event follows.
    if (friends->RequestUserInformation(user, true)) return Http_NextRequestId();
    // The posted event's queue record takes the next request id itself, so the
    // name's request answers that id and the counter moves on by one only.
    const int32_t id = Http_PeekRequestId();
    const char* name = friends->GetFriendPersonaName(user);
    const int map = DS_MapCreate();
    CDS_Map* m = DS_MapGetById(map);
    m->AddNamedValue("id", double(id));
    m->AddNamedValue("event_type", 0, "user_persona_name");
    m->AddNamedValue("persona_name", 0, name != nullptr ? name : "");
    RValue key = RValue_Undefined();
    RValue_SetString(&key, "steamid");
    const RValue value = RValue_Int64(int64_t(user));
    m->Add(&key, &value);
    RValue_Free(&key);
    Async_PostEvent(map, eAsync_Steam);
    return id;
}
