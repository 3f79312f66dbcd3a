// The store's statistics and achievements, and its small services: the
// overlay, the screenshot key and the user's name. Everything here runs on the
// main thread; the callbacks run inside the library's per-frame pump.
#include "Base/Base64.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"
#include "Steam/Steam_Library.h"
#include "Steam/Steam_Main.h"
#include "Runner/Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_FileM.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One library callback registration, calling f with the event's record.
class CallbackHolder final : public CCallbackBase
{
public:
    CallbackHolder(int number, int size, std::function<void(const void*)> f) : m_size(size), m_f(std::move(f))
    {
        // The number, the size and the function are all in place before the registration, because
        // from that call on the library may use this object through its CCallbackBase functions.
        m_iCallback = number;
        Steam_RegisterCallback(this, number);
    }
    // Destroying the holder ends its registration, so the code below stops a callback by resetting
    // the unique_ptr that owns the holder.
    ~CallbackHolder() { Steam_UnregisterCallback(this); }
    // The library is handed this object's address. A copy would unregister a holder that was never
    // registered, so copying is ruled out.
    CallbackHolder(const CallbackHolder&) = delete;
    CallbackHolder& operator=(const CallbackHolder&) = delete;
    void Run(void* record) override
    {
        // An event without a record is dropped here, so the functions passed in can read their
        // record without a null test.
        if (record != nullptr) m_f(record);
    }
    // The failure flag and the call handle matter to call results. A plain callback ignores them
    // and takes the same path as the one-argument form.
    void Run(void* record, bool, SteamAPICall_t) override { Run(record); }
    int GetCallbackSizeBytes() override { return m_size; }

private:
    int m_size;
    std::function<void(const void*)> m_f;
};

// The handler of one asynchronous request, called once with its result. Its
// work answers a new call handle to wait on instead (a retry), or 0 to end.
class CallResult final : public CCallbackBase
{
public:
    using Work = std::function<SteamAPICall_t(const void* record, bool ioFailure)>;
    // Only a call that was made (handle not 0) gets a handler.
    static void Arm(SteamAPICall_t call, int number, int size, Work work)
    {
        // A handle of 0 means that no answer will come. The work is then dropped without being
        // run, so a caller that keeps a busy state has to deal with a 0 itself, as SharePublished
        // does.
        if (call == 0) return;
        auto* handler = new CallResult(number, size, std::move(work));
        handler->m_call = call;
        // Entered in Live() before the registration, so that EndAll can reach the handler from the
        // moment it is waiting. Run or EndAll deletes it later; the caller of Arm gets no pointer
        // to it.
        Live().insert(handler);
        Steam_RegisterCallResult(handler, call);
    }
    // Handlers still waiting when the store shuts down.
    static void EndAll()
    {
        // The swap empties Live() before the handlers are deleted, so the shared set holds no
        // pointer to a deleted one and the loop walks a set that nothing else changes.
        std::set<CallResult*> waiting;
        waiting.swap(Live());
        for (CallResult* handler : waiting) {
            // Unregistered before the delete, under the handle it waits on now, so the library is
            // not left with the address of freed memory. The work is not run: a request cut off by
            // the shutdown posts no event.
            Steam_UnregisterCallResult(handler, handler->m_call);
            delete handler;
        }
    }
    // Without a failure flag the answer counts as a good one, for the handle being waited on.
    void Run(void* record) override { Run(record, false, m_call); }
    void Run(void* record, bool ioFailure, SteamAPICall_t) override
    {
        // The work runs while the handler is still registered and alive. A null record skips the
        // work and gives 0, which ends the handler.
        const SteamAPICall_t again = record != nullptr ? m_work(record, ioFailure) : 0;
        // The old registration is ended before m_call is overwritten, since it goes by that
        // handle. On a retry the same object, with the same work, then waits on the new handle and
        // stays in Live().
        Steam_UnregisterCallResult(this, m_call);
        if (again != 0) {
            m_call = again;
            Steam_RegisterCallResult(this, again);
            return;
        }
        // Taken out of the set before the delete, or EndAll would delete it a second time. After
        // the delete no member may be touched.
        Live().erase(this);
        delete this;
    }
    int GetCallbackSizeBytes() override { return m_size; }

private:
    // The constructor and destructor are private because the object deletes itself: it has to come
    // from the new in Arm, not from the stack or a smart pointer.
    CallResult(int number, int size, Work work) : m_size(size), m_work(std::move(work)) { m_iCallback = number; }
    ~CallResult() = default;
    static std::set<CallResult*>& Live()
    {
        // A function-local static is built at its first use, so the set exists however early the
        // first Arm comes.
        static std::set<CallResult*> live;
        return live;
    }
    // The handle waited on now; a retry replaces it.
    SteamAPICall_t m_call = 0;
    int m_size;
    Work m_work;
};

// Steam_Interface answers a void pointer, so nothing checks that T belongs to the slot: the caller
// must name a matching pair. Null passes through the cast, and the callers test for it.
template <typename T> T* Interface(int slot) { return static_cast<T*>(Steam_Interface(slot)); }

// A record's game id is this game's when its low half is the app id and its
// high half is empty.
bool IsThisGame(uint64_t gameId)
{
    ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
    if (utils == nullptr) return false;
    // With app id 1000, a record id of 1000 passes, while 0x1000003E8 (high half 1, low half 1000)
    // does not. Comparing the low half alone would take that second id for this game.
    return (gameId >> 32) == 0 && uint32_t(gameId) == utils->GetAppID();
}

// Holders are made in registration order and unregistered in reverse.
struct UserStatCallbacks
{
    std::unique_ptr<CallbackHolder> holders[3];
};

// Shared by the stats callbacks, the stat functions and the per-frame update. The single instance
// is replaced whole at the shutdown, which also drops a store still owed.
struct StatsState
{
    // Set when the user's stats arrive with result 1. While it is false, ReadyStats answers null
    // and the stat functions change nothing.
    bool ready = false;
    // Set by an accepted change or a reset, and cleared by Steam_UserStats_Update once the library
    // accepts the store.
    bool storePending = false;
    std::unique_ptr<UserStatCallbacks> callbacks;
};
StatsState g_Stats;

struct ScreenshotCallbacks
{
    // A latch: the callback sets it and the poll in Steam_IsScreenshotRequested clears it.
    bool requested = false;
    std::unique_ptr<CallbackHolder> holder;
};
struct CSteamFriendsCallbacks
{
    // The state the overlay callback last reported, false until the first report.
    bool overlayActive = false;
    std::unique_ptr<CallbackHolder> holder;
};
// Null before the Init and after the Shutdown, which the polling functions test before they read a
// flag. The callbacks use these pointers without a test, since each holder lives inside the object
// its callback writes to.
std::unique_ptr<ScreenshotCallbacks> g_Screenshots;
std::unique_ptr<CSteamFriendsCallbacks> g_Friends;

void DestroyHolders(UserStatCallbacks& set)
{
    // Emptying the slots by hand fixes the order: 2, 1, 0. The pointers are null afterwards, so
    // destroying the set later unregisters nothing a second time.
    for (int i = 2; i >= 0; --i) set.holders[i].reset();
}

// 1 and a store to come when the library took the change.
int Changed(bool accepted)
{
    // A refused change leaves storePending alone, so a store owed from an earlier change is still
    // made.
    if (!accepted) return 0;
    // Ten changes in one frame set the same flag and lead to one StoreStats.
    g_Stats.storePending = true;
    return 1;
}

// Leaderboard names are kept and compared on at most 127 characters.
constexpr size_t kNameBytes = 128;
// The create, upload and download functions pass the game's name through here, so a 200-character
// name is stored and looked up as the same 127 characters. The name must not be null, since a
// std::string cannot be built from a null pointer.
std::string KeptName(const char* name) { return std::string(name).substr(0, kNameBytes - 1); }

// One leaderboard by name. It enters the table when its lookup or creation is sent, gets its
// handle when a good answer arrives, and leaves the table again when the answer says it was not
// found.
struct LeaderboardRecord
{
    // Means something only while found is true.
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    // Keeps a second Steam_CreateLeaderboard from sending the request again. A lookup begun by an
    // upload or a download leaves it false.
    bool createRequested = false;
};

// An upload or download that waits for its leaderboard's handle. isUpload decides which fields
// count: score, postId and words for an upload; kind, the range and download for a download.
struct LeaderboardRequest
{
    std::string name;
    bool isUpload = false;
    int32_t kind = 0;
    int32_t score = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    // Null for an upload, else the request record that will report the outcome. The pointer is
    // borrowed: erasing the queue entry does not delete the record.
    HTTP_REQ_CONTEXT* download = nullptr;
    int32_t postId = 0;
    std::vector<int32_t> words;
};

struct LeaderboardState
{
    // Adding or removing a record can move the others, so a pointer from FindRecord is good only
    // until the table next changes.
    std::vector<LeaderboardRecord> table;
    std::list<LeaderboardRequest> queue;  // newest first
    // Counts from 1 again after a shutdown, which replaces the whole state.
    int32_t nextPostId = 1;
};
LeaderboardState g_Leaderboards;

}  // namespace

void Steam_UserStats_Init()
{
    g_Stats.callbacks = std::make_unique<UserStatCallbacks>();
    auto& h = g_Stats.callbacks->holders;
    h[0] = std::make_unique<CallbackHolder>(kUserStatsStored, int(sizeof(UserStatsStored_t)), [](const void* r) {
        const auto* rec = static_cast<const UserStatsStored_t*>(r);
        // A result for another game id is ignored: it prints nothing here, and in the received
        // callback below it cannot mark the stats as ready.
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
        // Result 1 opens the stat functions. A failed request prints its code and leaves ready as
        // it was.
        if (rec->m_eResult == 1) {
            g_pDebugConsole->Output("Received stats and achievements from Steam\n");
            g_Stats.ready = true;
        } else {
            g_pDebugConsole->Output("RequestStats - failed: %d\n", rec->m_eResult);
        }
    });
    g_Stats.ready = false;
    g_Stats.storePending = false;
    // Asked last: the holders are registered and ready has been cleared, so the answer finds its
    // callback and the true it sets is not overwritten here.
    if (ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats)) stats->RequestCurrentStats();
}

void Steam_UserStats_Shutdown()
{
    // The holders go first, so that no stats callback can write into the state replaced on the
    // next line.
    if (g_Stats.callbacks) DestroyHolders(*g_Stats.callbacks);
    g_Stats = StatsState();
    // Live() is shared by the whole file, so this also ends waiting cloud and workshop requests,
    // not just the leaderboard ones.
    CallResult::EndAll();
    // The queued requests go with the table; the download records they point to are not deleted
    // here.
    g_Leaderboards = LeaderboardState();
}

void Steam_UserStats_Update()
{
    // Changes made since the last update go out together, and a frame without a change sends
    // nothing. The flag stays set when the interface is missing, so the store is still owed.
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
    // This is the one gate for the stat functions below: a null answer covers both stats that have
    // not arrived and a missing interface.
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
    // The answer 0 covers three cases: the stats are not ready, the library refused the read, or
    // the achievement is still locked.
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
    // The cast picks the float form of SetStat instead of the integer one that Steam_SetStatInt
    // uses. Precision drops with it: 16777217 is sent as 16777216.
    return s == nullptr ? 0 : Changed(s->SetStat(name, float(value)));
}

int Steam_SetStatAvgRate(const char* name, double count, double duration)
{
    ISteamUserStats* s = ReadyStats();
    // The count is narrowed to float, while the duration goes on as a double.
    return s == nullptr ? 0 : Changed(s->UpdateAvgRateStat(name, float(count), duration));
}

int32_t Steam_GetStatInt(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    int32_t value = 0;
    // A refused read answers 0, just as a stat whose value is 0 does.
    if (s == nullptr || !s->GetStat(name, &value)) return 0;
    return value;
}

double Steam_GetStatFloat(const char* name)
{
    ISteamUserStats* s = ReadyStats();
    // The variable's type picks the float form of GetStat. Widening the value to double on return
    // loses nothing.
    float value = 0;
    if (s == nullptr || !s->GetStat(name, &value)) return 0;
    return double(value);
}

void Steam_ResetAllStats(bool achievementsToo)
{
    ISteamUserStats* s = ReadyStats();
    if (s == nullptr) return;
    s->ResetAllStats(achievementsToo);
    // Set directly and not through Changed, so the next update calls StoreStats after a reset
    // whatever the library answered.
    g_Stats.storePending = true;
}

void Steam_Screenshots_Init()
{
    // Created before its holder, because the callback writes through g_Screenshots.
    g_Screenshots = std::make_unique<ScreenshotCallbacks>();
    g_Screenshots->holder = std::make_unique<CallbackHolder>(
        kScreenshotRequested, int(sizeof(ScreenshotRequested_t)), [](const void*) { g_Screenshots->requested = true; });
    // The store reports its screenshot key to the game instead of capturing.
    if (auto* shots = Interface<ISteamScreenshots>(eSteam_Screenshots)) shots->HookScreenshots(true);
}

// Destroying the object destroys its holder too, and that unregisters the callback.
void Steam_Screenshots_Shutdown() { g_Screenshots.reset(); }

void Steam_Friends_Init()
{
    g_Friends = std::make_unique<CSteamFriendsCallbacks>();
    g_Friends->holder = std::make_unique<CallbackHolder>(
        kGameOverlayActivated, int(sizeof(GameOverlayActivated_t)), [](const void* r) {
            // A nonzero m_bActive counts as active. The flag is written first because the message
            // below is chosen from it.
            g_Friends->overlayActive = static_cast<const GameOverlayActivated_t*>(r)->m_bActive != 0;
            g_pDebugConsole->Output(g_Friends->overlayActive ? "Steam overlay now active\n"
                                                             : "Steam overlay now inactive\n");
        });
}

void Steam_Friends_Shutdown() { g_Friends.reset(); }

int Steam_IsScreenshotRequested()
{
    // Reading takes the request away: two presses between two polls answer 1 once, and the
    // following poll answers 0.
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
    // The index is the kind that game code passes: 0 opens "Friends" and 5 opens "Achievements",
    // so the order must not change.
    static const char* const kPages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                         "Achievements"};
    ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
    // Tested before the table is indexed: a kind of 6 or -1 answers 0 and opens nothing.
    if (kind < 0 || kind > 5 || friends == nullptr) return 0;
    friends->ActivateGameOverlay(kPages[kind]);
    return 1;
}

std::string Steam_GetPersonaName()
{
    ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
    const char* name = friends != nullptr ? friends->GetPersonaName() : nullptr;
    // A missing interface and a null name share this fallback, since a std::string cannot be built
    // from null.
    return name != nullptr ? name : "Unknown";
}

int32_t Steam_GetUserPersonaName(uint64_t user)
{
    ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
    // The game still gets an id from the shared request counter, but no event will follow it.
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
    // A null name goes in as empty text, so the key is in the event whatever the library answered.
    m->AddNamedValue("persona_name", 0, name != nullptr ? name : "");
    RValue key = RValue_Undefined();
    RValue_SetString(&key, "steamid");
    // Stored as a 64-bit integer, for the reason given at AddInt64.
    const RValue value = RValue_Int64(int64_t(user));
    m->Add(&key, &value);
    RValue_Free(&key);
    Async_PostEvent(map, eAsync_Steam);
    return id;
}

namespace {

// One constant both sizes the block's arrays and clamps the library's count in ArmDownload, so the
// two cannot drift apart.
constexpr int kMaxEntries = 100;
constexpr int kMaxDetails = 64;

// The data block of a download's request record.
struct LeaderboardDownloadBlock
{
    uint64_t handle;
    // Room for 127 characters and an ending zero byte, matching the cut in LeaderboardName.
    char name[kNameBytes];
    // The number of leading entries that are filled, 0 to 100.
    int32_t count;
    LeaderboardEntry_t entries[kMaxEntries];
    struct
    {
        // How many of the words belong to the entry with the same index, 0 to 64.
        int32_t count;
        int32_t words[kMaxDetails];
    } details[kMaxEntries];
};
// The handle, name and count take 8 + 128 + 4 bytes, 100 entries of 32 bytes take 3200, 100 detail
// sets of 4 + 256 bytes take 26000, and 4 bytes are padding: 29344 in all. Changing a limit or a
// field means changing this number.
static_assert(sizeof(LeaderboardDownloadBlock) == 29344, "the download block's size");

LeaderboardDownloadBlock* BlockOf(HTTP_REQ_CONTEXT* record)
{
    // Valid only for a record made by Steam_DownloadScores, which asks for data of exactly this
    // block's size. Another kind of request record must not be passed in.
    return reinterpret_cast<LeaderboardDownloadBlock*>(record->data.data());
}

bool LoggedOn()
{
    ISteamUser* user = Interface<ISteamUser>(eSteam_User);
    // A missing user interface counts as not logged on.
    return user != nullptr && user->BLoggedOn();
}

std::string LeaderboardName(ISteamUserStats* stats, uint64_t handle)
{
    const char* name = stats->GetLeaderboardName(handle);
    // Cut to 127 characters so that it fits the block's name field with its ending zero. A null
    // answer becomes empty text.
    return name != nullptr ? std::string(name).substr(0, kNameBytes - 1) : std::string();
}

LeaderboardRecord* FindRecord(const std::string& name)
{
    // A plain search, comparing names already cut by KeptName. The answer points into the vector,
    // so it must not be kept across a call that adds or removes records.
    for (LeaderboardRecord& record : g_Leaderboards.table)
        if (record.name == name) return &record;
    return nullptr;
}

// Unlike FindLeaderboard below, this starts no lookup. On false the caller's handle is left
// unwritten.
bool GetFoundLeaderboard(const std::string& name, uint64_t* handle)
{
    const LeaderboardRecord* record = FindRecord(name);
    if (record == nullptr || !record->found) return false;
    *handle = record->handle;
    return true;
}

// Declared ahead because SendRequest needs both, while their definitions follow the lookup code.
void ArmUpload(SteamAPICall_t call, int32_t postId);
void ArmDownload(SteamAPICall_t call, int32_t requestId);

// Finishes a download's record with a failure: its event reports status -1.
void FailDownload(HTTP_REQ_CONTEXT* record)
{
    // A negative status is what makes Steam_LeaderboardDownloadEvent answer without entries.
    record->httpStatus = -1;
    record->state = eHttp_Done;
}

void SendRequest(ISteamUserStats* stats, uint64_t handle, const LeaderboardRequest& request)
{
    // The name is asked for just for the messages; the requests themselves go by handle.
    const std::string name = LeaderboardName(stats, handle);
    if (request.isUpload) {
        g_pDebugConsole->Output("Sending queued LB post: %s, %d \n", name.c_str(), request.score);
        // A queued score keeps the best whatever the game asked for.
        ArmUpload(stats->UploadLeaderboardScore(handle, 1, request.score,
                                                request.words.empty() ? nullptr : request.words.data(),
                                                int(request.words.size())),
                  request.postId);
    } else {
        g_pDebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name.c_str(), request.download->id,
                                request.kind, request.rangeStart, request.rangeEnd);
        // The handler gets the record's id and not its address. ArmDownload looks the record up
        // again when the answer comes, because it may be gone by then.
        ArmDownload(stats->DownloadLeaderboardEntries(handle, request.kind, request.rangeStart, request.rangeEnd),
                    request.download->id);
    }
}

void ProcessLeaderboardQueue(ISteamUserStats* stats)
{
    // Walks from the newest request to the oldest and sends those whose leaderboard is known by
    // now. The iterator moves on by ++ past a request that keeps waiting, and by the return value
    // of erase after one that was sent.
    for (auto it = g_Leaderboards.queue.begin(); it != g_Leaderboards.queue.end();) {
        uint64_t handle = 0;
        if (!GetFoundLeaderboard(it->name, &handle)) {
            ++it;
            continue;
        }
        SendRequest(stats, handle, *it);
        it = g_Leaderboards.queue.erase(it);
    }
}

void FailQueuedRequests(const std::string& name)
{
    for (auto it = g_Leaderboards.queue.begin(); it != g_Leaderboards.queue.end();) {
        if (it->name != name) {
            ++it;
            continue;
        }
        // A download has a record that must be finished, so that the game hears of the failure. An
        // upload has none and is simply taken off the queue.
        if (it->download != nullptr) FailDownload(it->download);
        it = g_Leaderboards.queue.erase(it);
    }
}

// The name and the create settings are captured by value, because the answer comes after the
// caller has returned and a retry has to repeat the same request.
void ArmFind(SteamAPICall_t call, const std::string& name, bool create, int sortMethod, int displayType)
{
    CallResult::Arm(call, kLeaderboardFindResult, int(sizeof(LeaderboardFindResult_t)),
                    [name, create, sortMethod, displayType](const void* r, bool ioFailure) -> SteamAPICall_t {
                        const auto* result = static_cast<const LeaderboardFindResult_t*>(r);
                        ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
                        // Looked up again by name: the table may have changed while the call was
                        // under way, and a pointer taken earlier could be stale.
                        LeaderboardRecord* record = FindRecord(name);
                        if (record == nullptr || stats == nullptr) {
                            g_pDebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n",
                                                    name.c_str());
                            return 0;
                        }
                        // Tested before the found flag, which says nothing when the call itself
                        // failed. The record and the queued requests stay in place during the
                        // retry.
                        if (ioFailure) {
                            g_pDebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n",
                                                    name.c_str());
                            // The new handle goes back to CallResult::Run, which waits on it with
                            // this same work, so a further I/O failure leads to a further try.
                            return create ? stats->FindOrCreateLeaderboard(name.c_str(), sortMethod, displayType)
                                          : stats->FindLeaderboard(name.c_str());
                        }
                        if (result->m_bLeaderboardFound == 0) {
                            g_pDebugConsole->Output("Failed to find leaderboard \"%s\"\n", name.c_str());
                            // The requests waiting for this name are ended together with its
                            // record, since no lookup is left that could release them.
                            FailQueuedRequests(name);
                            *record = g_Leaderboards.table.back();
                            // The last record has just been copied over this one, so dropping the
                            // tail removes the entry without shifting the rest. With A, B, C and B
                            // not found, A, C remain. A later request for the name starts a new
                            // lookup.
                            g_Leaderboards.table.pop_back();
                            return 0;
                        }
                        g_pDebugConsole->Output("found leaderboard: %s\n", name.c_str());
                        record->handle = result->m_hSteamLeaderboard;
                        // The handle and this flag are set before the queue is processed, because
                        // GetFoundLeaderboard reads both to decide what can be sent.
                        record->found = true;
                        ProcessLeaderboardQueue(stats);
                        return 0;
                    });
}

// True with the handle when the leaderboard is known; otherwise its lookup is
// under way (started here when it was never asked for).
bool FindLeaderboard(ISteamUserStats* stats, const std::string& name, uint64_t* handle)
{
    if (const LeaderboardRecord* record = FindRecord(name)) {
        // A record that is not found yet has already been asked for, so no second lookup is sent;
        // the caller queues its request instead.
        if (!record->found) return false;
        *handle = record->handle;
        return true;
    }
    // Added before the call is armed, because the answer's handler searches for this record and
    // gives up without it.
    g_Leaderboards.table.push_back(LeaderboardRecord{0, name, false, false});
    // The two zeros stand in the places of the sort and display settings, which the handler uses
    // only when create is true.
    ArmFind(stats->FindLeaderboard(name.c_str()), name, false, 0, 0);
    return false;
}

void ArmUpload(SteamAPICall_t call, int32_t postId)
{
    CallResult::Arm(call, kLeaderboardScoreUploaded, int(sizeof(LeaderboardScoreUploaded_t)),
                    [postId](const void* r, bool ioFailure) -> SteamAPICall_t {
                        const auto* result = static_cast<const LeaderboardScoreUploaded_t*>(r);
                        ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
                        // The result carries a handle and no name, so the name for the event is
                        // asked from the library. Without the interface it is empty.
                        const std::string name = stats != nullptr ? LeaderboardName(stats, result->m_hSteamLeaderboard)
                                                                  : std::string();
                        // I/O failure, refusal and success end in the same event and differ in
                        // these flags. A score that the library accepted but that did not replace
                        // the old one gives success 1 and updated 0.
                        bool success = false, updated = false;
                        if (ioFailure) {
                            g_pDebugConsole->Output("IO Error uploading score %d to \"%s\"\n", result->m_nScore,
                                                    name.c_str());
                        } else if (result->m_bSuccess == 0) {
                            g_pDebugConsole->Output("Failed to upload score %d to \"%s\"\n", result->m_nScore,
                                                    name.c_str());
                        } else {
                            success = true;
                            updated = result->m_bScoreChanged != 0;
                            g_pDebugConsole->Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                                            : "uploaded score %d to lb %s - score was not updated\n",
                                                    result->m_nScore, name.c_str());
                        }
                        const int map = DS_MapCreate();
                        CDS_Map* m = DS_MapGetById(map);
                        m->AddNamedValue("event_type", 0, "leaderboard_upload");
                        m->AddNamedValue("lb_name", 0, name.c_str());
                        m->AddNamedValue("success", success ? 1 : 0);
                        m->AddNamedValue("updated", updated ? 1 : 0);
                        // The number Steam_UploadScore returned, by which the game can match this
                        // event to its upload.
                        m->AddNamedValue("post_id", postId);
                        m->AddNamedValue("score", result->m_nScore);
                        Async_PostEvent(map, eAsync_Steam);
                        return 0;
                    });
}

HTTP_REQ_CONTEXT* FindDownloadRecord(int32_t id)
{
    HTTP_REQ_CONTEXT* found = nullptr;
    Http_ForEachRecord([&](HTTP_REQ_CONTEXT* record) {
        // The walk goes on after a match, so the null test keeps the first one found.
        if (found == nullptr && record->id == id) found = record;
    });
    return found;
}

void ArmDownload(SteamAPICall_t call, int32_t requestId)
{
    CallResult::Arm(
        call, kLeaderboardScoresDownloaded, int(sizeof(LeaderboardScoresDownloaded_t)),
        [requestId](const void* r, bool ioFailure) -> SteamAPICall_t {
            const auto* result = static_cast<const LeaderboardScoresDownloaded_t*>(r);
            HTTP_REQ_CONTEXT* record = FindDownloadRecord(requestId);
            if (record == nullptr) {
                g_pDebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
                return 0;
            }
            // Marked done before the checks, so that a failed download is finished too. The
            // failure branch then turns the status from 1 to -1.
            record->state = eHttp_Done;
            record->httpStatus = 1;
            ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
            if (ioFailure || stats == nullptr) {
                record->httpStatus = -1;
                g_pDebugConsole->Output("Download leaderboard scores: IO Failure\n");
                return 0;
            }
            LeaderboardDownloadBlock* block = BlockOf(record);
            // A count of 250 becomes 100 and a negative one becomes 0, so the loop below stays
            // inside the block's arrays.
            block->count = std::clamp(result->m_cEntryCount, 0, kMaxEntries);
            block->handle = result->m_hSteamLeaderboard;
            const std::string name = LeaderboardName(stats, result->m_hSteamLeaderboard);
            std::memset(block->name, 0, sizeof block->name);
            // At most 127 bytes go into 128 zeroed ones, so an ending zero is left for the message
            // below and for the event.
            std::memcpy(block->name, name.data(), name.size());
            g_pDebugConsole->Output("got scores for lb:%s %d entries\n", block->name, block->count);
            for (int i = 0; i < block->count; ++i) {
                LeaderboardEntry_t& entry = block->entries[i];
                // Zeroed first, so that an entry the library does not fill reads as zeros and gets
                // a detail count of 0.
                std::memset(&entry, 0, sizeof entry);
                stats->GetDownloadedLeaderboardEntry(result->m_hSteamLeaderboardEntries, i, &entry,
                                                     block->details[i].words, kMaxDetails);
                // A reported count of 70 becomes 64, the size of the words array, so the event
                // does not read past it.
                block->details[i].count = std::clamp(entry.m_cDetails, 0, kMaxDetails);
            }
            return 0;
        });
}

// A user's name inside the entries text: quotes and backslashes escaped.
std::string Escaped(const char* text)
{
    std::string out;
    // A null name is taken as empty text. A quote gets a backslash before it, so that it does not
    // end the text field early; a backslash is doubled, so that it does not swallow the character
    // after it.
    for (const char* c = text != nullptr ? text : ""; *c != 0; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out;
}

int Steam_LeaderboardDownloadEvent(HTTP_REQ_CONTEXT* record, void*, int* mapId)
{
    const int map = DS_MapCreate();
    CDS_Map* m = DS_MapGetById(map);
    m->AddNamedValue("event_type", 0, "leaderboard_download");
    m->AddNamedValue("id", record->id);
    // The failed form has the same keys, but with the number 0 in place of the two texts, so
    // status tells game code which form it got.
    if (record->httpStatus < 0) {
        m->AddNamedValue("status", -1);
        m->AddNamedValue("lb_name", 0);
        m->AddNamedValue("num_entries", 0);
        m->AddNamedValue("entries", 0);
    } else {
        const LeaderboardDownloadBlock* block = BlockOf(record);
        ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends);
        // The entries are written by hand into one JSON text, which game code receives as a single
        // string under "entries".
        std::string text = "{\n\"entries\": [\n";
        for (int i = 0; i < block->count; ++i) {
            const LeaderboardEntry_t& entry = block->entries[i];
            // Names are asked for when the event is built, not when the scores arrive. Without the
            // friends interface they are empty.
            const std::string name =
                Escaped(friends != nullptr ? friends->GetFriendPersonaName(entry.m_steamIDUser) : nullptr);
            char line[1024];
            const int words = block->details[i].count;
            // An entry without detail words has no "data" key at all.
            if (words == 0) {
                std::snprintf(line, sizeof line, "{ \"name\":\"%s\" , \"score\":%d , \"rank\":%d }", name.c_str(),
                              entry.m_nScore, entry.m_nGlobalRank);
                text += line;
            } else {
                uint8_t bytes[kMaxDetails * 4];
                // Splits each word lowest byte first, the reverse of DetailWords, so the uploaded
                // bytes come back in order: 0x04030201 gives 1, 2, 3, 4. The zero padding of the
                // last word comes back as well.
                for (int w = 0; w < words; ++w)
                    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = uint8_t(uint32_t(block->details[i].words[w]) >> (8 * b));
                // Base64 turns each started group of 3 bytes into 4 characters. At most 64 words
                // are 256 bytes, which need 4 * 86 = 344 characters, and one more for the ending
                // zero.
                char data[4 * ((kMaxDetails * 4 + 2) / 3) + 1];
                Base64_Encode(bytes, size_t(words) * 4, data);
                std::snprintf(line, sizeof line, "{ \"name\":\"%s\" , \"score\":%d , \"rank\":%d, \"data\":\"%s\" }",
                              name.c_str(), entry.m_nScore, entry.m_nGlobalRank, data);
                text += line;
            }
            // The comma comes between entries and not after the last one, since JSON allows no
            // trailing comma.
            text += i + 1 < block->count ? ",\n" : "\n";
        }
        text += "]}";
        m->AddNamedValue("status", 0);
        m->AddNamedValue("lb_name", 0, block->name);
        m->AddNamedValue("num_entries", block->count);
        m->AddNamedValue("entries", 0, text.c_str());
    }
    *mapId = map;
    // The return value names the kind of event to raise, and the map goes back through mapId.
    return eAsync_Steam;
}

// The score's detail words: the buffer's written bytes, at most 256, as
// little-endian words with the last one padded by zero bytes.
std::vector<int32_t> DetailWords(int32_t bufferId)
{
    std::vector<int32_t> words;
    // A negative id means a score without data, so nothing is printed. An id that names no buffer
    // is reported below, and the score still goes out without data.
    if (bufferId < 0) return words;
    IBuffer* buffer = Buffer_GetById(bufferId);
    if (buffer == nullptr) {
        g_pDebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferId);
        return words;
    }
    // The buffer's position is taken as the number of bytes written, so a buffer that was rewound
    // to 0 gives no data.
    int n = buffer->Position();
    if (n < 1) return words;
    if (n > 256) {
        g_pDebugConsole->Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", n);
        n = 256;
    }
    // Zeroed and of full size, so the bytes after the copied ones are the padding and the loop
    // below can read whole words.
    uint8_t area[256] = {};
    std::memcpy(area, buffer->Data(), size_t(n));
    // Rounds up to whole words: 5 bytes give (5 + 3) / 4 = 2 words, the second holding one byte
    // and three zeros. The limit of 256 bytes gives 64 words, the same as kMaxDetails.
    words.resize(size_t((n + 3) / 4));
    // The words are put together by shifts, so the result does not depend on the machine's byte
    // order.
    for (size_t w = 0; w < words.size(); ++w)
        words[w] = int32_t(uint32_t(area[w * 4]) | uint32_t(area[w * 4 + 1]) << 8 | uint32_t(area[w * 4 + 2]) << 16 |
                           uint32_t(area[w * 4 + 3]) << 24);
    return words;
}

}  // namespace

double Steam_CreateLeaderboard(const char* text, int32_t sortMethod, int32_t displayType)
{
    ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
    if (!LoggedOn() || stats == nullptr) {
        g_pDebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    const std::string name = KeptName(text);
    LeaderboardRecord* record = FindRecord(name);
    // A leaderboard that is known, or whose creation was already asked for, needs no second
    // request and still answers 1.
    if (record != nullptr && (record->found || record->createRequested)) return 1;
    // When an upload or download has already started a lookup, the record exists with
    // createRequested false. The creation is then sent as well, because a lookup alone does not
    // create the leaderboard.
    if (record == nullptr) g_Leaderboards.table.push_back(LeaderboardRecord{0, name, false, true});
    else record->createRequested = true;
    // The settings are passed twice: to the library for this request, and to ArmFind for a retry
    // after an I/O failure. The 1 returned below means that the request was sent, not that the
    // leaderboard exists.
    ArmFind(stats->FindOrCreateLeaderboard(name.c_str(), sortMethod, displayType), name, true, sortMethod,
            displayType);
    return 1;
}

double Steam_UploadScore(const char* text, int32_t score, int32_t bufferId, bool force)
{
    ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
    if (!LoggedOn() || stats == nullptr) {
        g_pDebugConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    // Copied now, since the request may wait in the queue while the game writes on in the buffer
    // or frees it.
    std::vector<int32_t> words = DetailWords(bufferId);
    const std::string name = KeptName(text);
    // Taken after the logon test, so a refused upload uses up no id.
    const int32_t postId = g_Leaderboards.nextPostId++;
    uint64_t handle = 0;
    if (FindLeaderboard(stats, name, &handle)) {
        // Method 2 replaces the stored score and method 1 keeps the better one. Without detail
        // words the library gets a null pointer and a count of 0.
        ArmUpload(stats->UploadLeaderboardScore(handle, force ? 2 : 1, score, words.empty() ? nullptr : words.data(),
                                                int(words.size())),
                  postId);
    } else {
        LeaderboardRequest request;
        request.name = name;
        request.isUpload = true;
        request.score = score;
        request.postId = postId;
        request.words = std::move(words);
        // FindLeaderboard has seen to the lookup by now. Its answer sends this request from
        // ProcessLeaderboardQueue, or drops it when the leaderboard is not found.
        g_Leaderboards.queue.push_front(std::move(request));
    }
    return postId;
}

double Steam_DownloadScores(const char* text, int32_t kind, int32_t rangeStart, int32_t rangeEnd)
{
    ISteamUserStats* stats = Interface<ISteamUserStats>(eSteam_UserStats);
    if (!LoggedOn() || stats == nullptr) {
        g_pDebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // The record carries the id the game gets, the space for the scores and the function that
    // builds the event. It is made after the logon test, so a refused download leaves no record
    // behind.
    auto* record = new HTTP_REQ_CONTEXT(nullptr, int(sizeof(LeaderboardDownloadBlock)), Steam_LeaderboardDownloadEvent,
                                        nullptr, nullptr, false);
    const int32_t id = record->id;
    const std::string name = KeptName(text);
    uint64_t handle = 0;
    if (FindLeaderboard(stats, name, &handle)) {
        ArmDownload(stats->DownloadLeaderboardEntries(handle, kind, rangeStart, rangeEnd), id);
    } else {
        LeaderboardRequest request;
        request.name = name;
        request.kind = kind;
        request.rangeStart = rangeStart;
        request.rangeEnd = rangeEnd;
        // The queue needs the record itself, not just its id, so that FailDownload can finish it
        // when the leaderboard is not found.
        request.download = record;
        g_Leaderboards.queue.push_front(std::move(request));
    }
    // The event carries the same number under "id".
    return id;
}

namespace {

// Asked for at each use and not kept, so the functions below see null once the store is off.
ISteamRemoteStorage* Storage() { return Interface<ISteamRemoteStorage>(eSteam_RemoteStorage); }

// The single publish under way. Its steps are the shares of the file and of the optional preview,
// then the publish call when the last share has answered.
struct PublishState
{
    // True from the accepted request until the publish answers or one of its steps fails for good.
    // It refuses a second publish, which would overwrite the texts below.
    bool busy = false;
    // Remembers a failed share until the last one has answered, so the outcome does not depend on
    // which share answers first.
    bool failed = false;
    // Starts at 2 with a preview and at 1 without, and drops by one for each share that answers or
    // could not be made.
    int32_t pendingShares = 0;
    // Own copies, because the publish call comes after Steam_PublishWorkshopFile has returned and
    // its callers' texts may be gone.
    std::string file, preview, title, description;
};
PublishState g_Publish;

void ArmPublish(SteamAPICall_t call)
{
    CallResult::Arm(call, kRemoteStoragePublishFileResult, int(sizeof(RemoteStoragePublishFileResult_t)),
                    [](const void* r, bool ioFailure) -> SteamAPICall_t {
                        const auto* result = static_cast<const RemoteStoragePublishFileResult_t*>(r);
                        if (result->m_eResult == 1 && !ioFailure)
                            g_pDebugConsole->Output("workshop publish success\n");
                        else
                            g_pDebugConsole->Output("Error publishing to workshop - error code %d\n",
                                                    result->m_eResult);
                        // Cleared on success and on failure alike, so that the next publish can
                        // start.
                        g_Publish.busy = false;
                        return 0;
                    });
}

// A share made by a publish: the last one to answer publishes, unless one failed.
void ArmPublishShare(SteamAPICall_t call)
{
    CallResult::Arm(
        call, kRemoteStorageFileShareResult, int(sizeof(RemoteStorageFileShareResult_t)),
        [](const void* r, bool ioFailure) -> SteamAPICall_t {
            const auto* result = static_cast<const RemoteStorageFileShareResult_t*>(r);
            if (ioFailure) {
                g_pDebugConsole->Output("File share failed: IO Failure\n");
                g_Publish.failed = true;
            } else if (result->m_eResult != 1) {
                g_pDebugConsole->Output("File share failed with error: %d\n", result->m_eResult);
                g_Publish.failed = true;
            } else {
                g_pDebugConsole->Output("File share success\n");
            }
            // With two shares the first answer takes the count from 2 to 1 and stops here; the
            // second takes it to 0 and goes on to publish.
            if (--g_Publish.pendingShares > 0) return 0;
            ISteamRemoteStorage* storage = Storage();
            ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
            // The last share decides: after a failure, or without the storage interface, the
            // publish ends here and a new one can be started.
            if (g_Publish.failed || storage == nullptr) {
                g_Publish.busy = false;
                return 0;
            }
            const SteamAPICall_t publish = storage->PublishWorkshopFile(
                g_Publish.file.c_str(), g_Publish.preview.c_str(), utils != nullptr ? utils->GetAppID() : 0,
                g_Publish.title.c_str(), g_Publish.description.c_str(), 0, nullptr, 0);
            // A publish the library did not take leaves nothing to wait for.
            if (publish == 0) g_Publish.busy = false;
            // Arm makes no handler for a handle of 0, which is why busy had to be cleared
            // separately above.
            ArmPublish(publish);
            return 0;
        });
}

// A share the library did not make never answers: it counts as failed at
// once, so the publish ends instead of staying busy for the rest of the run.
void SharePublished(ISteamRemoteStorage* storage, const char* name)
{
    const SteamAPICall_t call = storage->FileShare(name);
    if (call != 0) {
        ArmPublishShare(call);
        return;
    }
    g_Publish.failed = true;
    // With a preview, a refused first share takes the count from 2 to 1 and busy stays set, since
    // the second share is still to come. When that one answers or is refused, the count reaches 0
    // and the publish ends.
    if (--g_Publish.pendingShares <= 0) g_Publish.busy = false;
}

}  // namespace

void Steam_RemoteStorage_Init() { g_Publish = PublishState(); }

// Forgets a publish that was still under way, so its busy flag does not carry over into a later
// start.
void Steam_RemoteStorage_Shutdown() { g_Publish = PublishState(); }

int Steam_FileWrite(const char* name, const char* data, int32_t size)
{
    ISteamRemoteStorage* storage = Storage();
    // A negative size is refused before the cast below: as a size_t it would become huge, and the
    // whole text would be written.
    if (storage == nullptr || size < 0) return 0;
    // The bytes are taken from the text: a size past its end sends the text only.
    const int32_t count = int32_t(std::min<size_t>(std::strlen(data), size_t(size)));
    storage->FileForget(name);
    if (!storage->FileWrite(name, data, count)) return 0;
    // As a bit mask, -1 has all bits set and so names all platforms.
    storage->SetSyncPlatforms(name, -1);
    return 1;
}

int Steam_FileWriteFile(const char* cloudName, const char* localName)
{
    const std::string path = LoadSave_ResolveExisting(localName);
    if (path.empty()) {
        g_pDebugConsole->Output("Failed to find local file %s\n", localName);
        return 0;
    }
    // The file is read whole and written with its full length, so zero bytes inside it are kept,
    // unlike in Steam_FileWrite, which stops at the first one.
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadWholeFile(path, bytes)) {
        g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    // Tested after the local file, so a missing file is reported even when the store is off.
    ISteamRemoteStorage* storage = Storage();
    if (storage == nullptr) return 0;
    storage->FileForget(cloudName);
    if (!storage->FileWrite(cloudName, bytes.data(), int32_t(bytes.size()))) return 0;
    storage->SetSyncPlatforms(cloudName, -1);
    return 1;
}

bool Steam_FileRead(const char* name, std::string* text)
{
    ISteamRemoteStorage* storage = Storage();
    if (storage == nullptr) return false;
    if (!storage->FileExists(name)) {
        g_pDebugConsole->Output("File read failed: file does not exist\n");
        return false;
    }
    const int32_t size = storage->GetFileSize(name);
    // An empty cloud file answers false, and the caller's text is left as it was.
    if (size <= 0) return false;
    // The extra zero byte ends the text even when the file holds none.
    std::vector<char> bytes(size_t(size) + 1, 0);
    // A short read counts as a failure, so no partly filled text is handed out.
    if (storage->FileRead(name, bytes.data(), size) != size) return false;
    *text = bytes.data();  // up to the first zero byte
    return true;
}

int Steam_FileDelete(const char* name) { return Storage() != nullptr && Storage()->FileDelete(name) ? 1 : 0; }
int Steam_FileExists(const char* name) { return Storage() != nullptr && Storage()->FileExists(name) ? 1 : 0; }
int Steam_FilePersisted(const char* name) { return Storage() != nullptr && Storage()->FilePersisted(name) ? 1 : 0; }
int32_t Steam_FileSize(const char* name) { return Storage() != nullptr ? Storage()->GetFileSize(name) : 0; }

int32_t Steam_QuotaFree()
{
    // Both start at 0, so the answer is 0 without the storage interface.
    int32_t total = 0, available = 0;
    if (Storage() != nullptr) Storage()->GetQuota(&total, &available);
    return available;
}

int32_t Steam_QuotaTotal()
{
    int32_t total = 0, available = 0;
    if (Storage() != nullptr) Storage()->GetQuota(&total, &available);
    return total;
}

int Steam_CloudEnabledForAccount() { return Storage() != nullptr && Storage()->IsCloudEnabledForAccount() ? 1 : 0; }
int Steam_CloudEnabledForApp() { return Storage() != nullptr && Storage()->IsCloudEnabledForApp() ? 1 : 0; }

int Steam_FileShare(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    if (!LoggedOn() || storage == nullptr) {
        g_pDebugConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!storage->FileExists(name)) {
        g_pDebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    g_pDebugConsole->Output("Uploading %s to cloud...\n", name);
    // This share stands apart from a publish: its handler prints the outcome and does not touch
    // g_Publish. The 1 returned below means that the checks passed, not that the share succeeded.
    CallResult::Arm(storage->FileShare(name), kRemoteStorageFileShareResult,
                    int(sizeof(RemoteStorageFileShareResult_t)), [](const void* r, bool ioFailure) -> SteamAPICall_t {
                        const auto* result = static_cast<const RemoteStorageFileShareResult_t*>(r);
                        if (ioFailure)
                            g_pDebugConsole->Output("File share failed : IO Failure\n");
                        else if (result->m_eResult != 1)
                            g_pDebugConsole->Output("File share failed with error: %d\n", result->m_eResult);
                        else
                            g_pDebugConsole->Output("File share success\n");
                        return 0;
                    });
    return 1;
}

int Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description)
{
    ISteamRemoteStorage* storage = Storage();
    if (storage == nullptr) return 0;
    // This and the other checks come before g_Publish is written, so a refused request does not
    // disturb a publish under way.
    if (g_Publish.busy) {
        g_pDebugConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    if (!storage->FileExists(file)) {
        g_pDebugConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    // Empty preview text means a publish without a preview: one share instead of two.
    const bool withPreview = preview[0] != 0;
    if (withPreview && !storage->FileExists(preview)) {
        g_pDebugConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn()) {
        g_pDebugConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    g_pDebugConsole->Output("workshop publish - uploading to cloud...\n");
    g_Publish.busy = true;
    g_Publish.failed = false;
    // The full count must stand before the first share is made, because SharePublished counts down
    // at once when the library refuses. Counting up share by share could end the publish while the
    // preview was still to come.
    g_Publish.pendingShares = withPreview ? 2 : 1;
    g_Publish.file = file;
    g_Publish.preview = preview;
    g_Publish.title = title;
    g_Publish.description = description;
    SharePublished(storage, file);
    if (withPreview) SharePublished(storage, preview);
    return 1;
}

double Steam_SendScreenshot(const char* name, int32_t width, int32_t height)
{
    const std::string path = LoadSave_ResolveExisting(name);
    if (path.empty()) {
        g_pDebugConsole->Output("steam_send_screenshot: failed to find file %s\n", name);
        return -1;
    }
    // Looked up after the file, so a missing file is reported even when the store is off.
    ISteamScreenshots* shots = Interface<ISteamScreenshots>(eSteam_Screenshots);
    if (shots == nullptr) return -1;
    // The null stands for the thumbnail file: none is given.
    return double(shots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height));
}

namespace {

ISteamUGC* UGC() { return Interface<ISteamUGC>(eSteam_UGC); }

struct CUGCCallbacks
{
    // Subscribed, unsubscribed and installed, in the order of registration.
    std::unique_ptr<CallbackHolder> holders[3];
};
std::unique_ptr<CUGCCallbacks> g_UGC;

// A new map for an event, with its kind.
CDS_Map* EventMap(int* map, const char* eventType)
{
    *map = DS_MapCreate();
    // The map is not posted here: the caller adds its own keys first and then posts the event with
    // the id written to map.
    CDS_Map* m = DS_MapGetById(*map);
    m->AddNamedValue("event_type", 0, eventType);
    return m;
}

void AddInt64(CDS_Map* map, const char* key, uint64_t value)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    // Item and user ids go in as 64-bit integers because a double is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    const RValue v = RValue_Int64(int64_t(value));
    map->Add(&k, &v);
    RValue_Free(&k);
}

// The app's own items only.
bool IsThisApp(uint32_t appId)
{
    ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
    // Without the utils interface the app id is unknown and the answer is false, so the event is
    // ignored.
    return utils != nullptr && utils->GetAppID() == appId;
}

void ItemEvent(const char* message, const char* eventType, uint64_t item)
{
    // The message must hold exactly one %ld. It shows the low 32 bits of the id, while the event
    // below carries the full one: 0x100000002 prints as 2.
    g_pDebugConsole->Output(message, long(uint32_t(item)));
    int map = -1;
    AddInt64(EventMap(&map, eventType), "published_file_id", item);
    Async_PostEvent(map, eAsync_Steam);
}

// The map of a request's answer: "id", "event_type" and "result" (0 on an I/O failure).
CDS_Map* ResultMap(int* map, int32_t id, const char* eventType, bool ioFailure, int32_t result)
{
    *map = DS_MapCreate();
    CDS_Map* m = DS_MapGetById(*map);
    m->AddNamedValue("id", id);
    m->AddNamedValue("event_type", 0, eventType);
    // After an I/O failure the record's own result is not used. Game code sees 0, which differs
    // from the 1 of a success.
    m->AddNamedValue("result", ioFailure ? 0 : result);
    return m;
}

// Takes the next request id; the request's event carries it.
template <typename Record, typename Fill>
double Request(SteamAPICall_t (*send)(ISteamUGC*, void*), void* what, int number, const char* eventType, Fill fill)
{
    ISteamUGC* ugc = UGC();
    // Taken before the interface test, so the game gets an id even when the store is off; no event
    // follows then.
    const int32_t id = Http_NextRequestId();
    if (ugc == nullptr) return id;
    // send runs before this function returns, so what may point to the caller's locals. It is a
    // plain function pointer, whose lambda cannot capture, and that is why the arguments travel
    // through a void pointer.
    CallResult::Arm(send(ugc, what), number, int(sizeof(Record)),
                    [id, eventType, fill](const void* r, bool ioFailure) -> SteamAPICall_t {
                        const auto* record = static_cast<const Record*>(r);
                        int map = -1;
                        CDS_Map* m = ResultMap(&map, id, eventType, ioFailure, record->m_eResult);
                        // Runs whatever the result was, so the event has the same keys after a
                        // failure. The record type must have an m_eResult for the line above.
                        fill(m, *record);
                        Async_PostEvent(map, eAsync_Steam);
                        return 0;
                    });
    return id;
}

const char* UpdateStatusName(int status)
{
    static const char* const kNames[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                         "UploadingPreviewFile", "CommittingChanges"};
    // The range is tested before the table is indexed: 2 gives "PreparingContent", while -1 and 6
    // give "unknown".
    return status >= 0 && status <= 5 ? kNames[status] : "unknown";
}

}  // namespace

void Steam_UGC_Init()
{
    g_UGC = std::make_unique<CUGCCallbacks>();
    g_UGC->holders[0] = std::make_unique<CallbackHolder>(
        kPublishedFileSubscribed, int(sizeof(RemoteStoragePublishedFileSubscribed_t)), [](const void* r) {
            const auto* rec = static_cast<const RemoteStoragePublishedFileSubscribed_t*>(r);
            if (IsThisApp(rec->m_nAppID))
                ItemEvent("Steam UGC - an item was subscribed (%ld)\n", "ugc_item_subscribed", rec->m_nPublishedFileId);
        });
    g_UGC->holders[1] = std::make_unique<CallbackHolder>(
        kPublishedFileUnsubscribed, int(sizeof(RemoteStoragePublishedFileUnsubscribed_t)), [](const void* r) {
            const auto* rec = static_cast<const RemoteStoragePublishedFileUnsubscribed_t*>(r);
            if (IsThisApp(rec->m_nAppID))
                ItemEvent("Steam UGC - an item was unsubscribed (%ld)\n", "ugc_item_unsubscribed",
                          rec->m_nPublishedFileId);
        });
    g_UGC->holders[2] = std::make_unique<CallbackHolder>(kItemInstalled, int(sizeof(ItemInstalled_t)), [](const void* r) {
        const auto* rec = static_cast<const ItemInstalled_t*>(r);
        if (!IsThisApp(rec->m_unAppID)) return;
        g_pDebugConsole->Output("SteamUGC - an item was installed (%x)\n", unsigned(uint32_t(rec->m_nPublishedFileId)));
        // The folder is opened before the event is posted, so game code that handles the event can
        // already read the item's files.
        Steam_UGC_WhitelistItem(rec->m_nPublishedFileId);
        int map = -1;
        AddInt64(EventMap(&map, "ugc_item_installed"), "published_file_id", rec->m_nPublishedFileId);
        Async_PostEvent(map, eAsync_Steam);
    });
    ISteamUser* user = Interface<ISteamUser>(eSteam_User);
    if (user != nullptr && user->BLoggedOn())
        g_pDebugConsole->Output("Logged in steam user id %ld\n", long(uint32_t(user->GetSteamID())));
    // Comes after the holders are made, so they stay registered even when the startup stops here.
    if (UGC() == nullptr) {
        g_pDebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t count = UGC()->GetNumSubscribedItems();
    g_pDebugConsole->Output("Found %d subscribed items\n", int(count));
    if (count == 0) return;
    std::vector<uint64_t> items(count);
    // The vector has room for count ids, so a larger answer is cut to that. A smaller one, such as
    // 3 of 5, keeps the unfilled zeros out of the loop.
    const uint32_t got = std::min(UGC()->GetSubscribedItems(items.data(), count), count);
    // Items installed in an earlier run send no installed event now, so their folders are opened
    // here.
    for (uint32_t i = 0; i < got; ++i) Steam_UGC_WhitelistItem(items[i]);
}

void Steam_UGC_Shutdown()
{
    // Unregisters in the reverse of the order in Steam_UGC_Init, then the empty struct is freed.
    if (g_UGC)
        for (int i = 2; i >= 0; --i) g_UGC->holders[i].reset();
    g_UGC.reset();
}

double Steam_UGC_CreateItem(int32_t appId, int32_t fileType)
{
    // Packs two arguments behind the single pointer that Request hands to the send function.
    struct Args
    {
        uint32_t appId;
        int fileType;
    } args{uint32_t(appId), fileType};
    return Request<CreateItemResult_t>(
        [](ISteamUGC* ugc, void* a) {
            const auto* what = static_cast<Args*>(a);
            return ugc->CreateItem(what->appId, what->fileType);
        },
        &args, kCreateItemResult, "ugc_create_item", [](CDS_Map* m, const CreateItemResult_t& r) {
            m->AddNamedValue("legal_agreement_required", r.m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
            AddInt64(m, "published_file_id", r.m_nPublishedFileId);
        });
}

uint64_t Steam_UGC_StartItemUpdate(int32_t appId, uint64_t item)
{
    // A handle of 0 means that no update was started.
    return UGC() != nullptr ? UGC()->StartItemUpdate(uint32_t(appId), item) : 0;
}

int Steam_UGC_SetItemTitle(uint64_t update, const char* title)
{
    return UGC() != nullptr && UGC()->SetItemTitle(update, title) ? 1 : 0;
}

int Steam_UGC_SetItemDescription(uint64_t update, const char* description)
{
    return UGC() != nullptr && UGC()->SetItemDescription(update, description) ? 1 : 0;
}

int Steam_UGC_SetItemVisibility(uint64_t update, int32_t visibility)
{
    return UGC() != nullptr && UGC()->SetItemVisibility(update, visibility) ? 1 : 0;
}

int Steam_UGC_SetItemTags(uint64_t update, const std::vector<std::string>& tags)
{
    if (tags.empty() || UGC() == nullptr) return 0;
    std::vector<const char*> texts;
    // The pointers stay good during the call because tags, which owns the texts, is not changed
    // here.
    for (const std::string& tag : tags) texts.push_back(tag.c_str());
    return UGC()->SetItemTags(update, texts.data(), int(texts.size())) ? 1 : 0;
}

double Steam_UGC_SubmitItemUpdate(uint64_t update, const char* changeNote)
{
    struct Args
    {
        uint64_t update;
        // The caller's pointer is enough without a copy, since the library is called before this
        // function returns.
        const char* note;
    } args{update, changeNote};
    return Request<SubmitItemUpdateResult_t>(
        [](ISteamUGC* ugc, void* a) {
            const auto* what = static_cast<Args*>(a);
            return ugc->SubmitItemUpdate(what->update, what->note);
        },
        &args, kSubmitItemUpdateResult, "ugc_update_item", [](CDS_Map* m, const SubmitItemUpdateResult_t& r) {
            m->AddNamedValue("legal_agreement_required", r.m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
        });
}

int Steam_UGC_GetItemUpdateProgress(uint64_t update, int32_t mapId)
{
    uint64_t processed = 0, total = 0;
    // Without the interface the status is 0, which reads as "Invalid", and both byte counts are 0.
    const int status = UGC() != nullptr ? UGC()->GetItemUpdateProgress(update, &processed, &total) : 0;
    if (mapId >= 0) {
        CDS_Map* m = DS_MapGetById(mapId);
        if (m == nullptr) {
            DS_ReportMissing();
            return 1;
        }
        // Cleared first, so that no key from an earlier call is left in the map.
        m->Clear();
        m->AddNamedValue("status_code", status);
        m->AddNamedValue("status_string", 0, UpdateStatusName(status));
        m->AddNamedValue("bytes_processed", double(processed));
        m->AddNamedValue("bytes_total", double(total));
    }
    return 1;
}

double Steam_UGC_SubscribeItem(uint64_t item)
{
    // The parameter's own address serves as the argument; it stays valid because the call is made
    // inside Request.
    return Request<RemoteStorageSubscribePublishedFileResult_t>(
        [](ISteamUGC* ugc, void* a) { return ugc->SubscribeItem(*static_cast<uint64_t*>(a)); }, &item,
        kSubscribeItemResult, "ugc_subscribe_item",
        [](CDS_Map* m, const RemoteStorageSubscribePublishedFileResult_t& r) {
            AddInt64(m, "published_file_id", r.m_nPublishedFileId);
        });
}

double Steam_UGC_UnsubscribeItem(uint64_t item)
{
    return Request<RemoteStorageUnsubscribePublishedFileResult_t>(
        [](ISteamUGC* ugc, void* a) { return ugc->UnsubscribeItem(*static_cast<uint64_t*>(a)); }, &item,
        kUnsubscribeItemResult, "ugc_unsubscribe_item",
        [](CDS_Map* m, const RemoteStorageUnsubscribePublishedFileResult_t& r) {
            AddInt64(m, "published_file_id", r.m_nPublishedFileId);
        });
}

double Steam_UGC_NumSubscribedItems() { return UGC() != nullptr ? double(UGC()->GetNumSubscribedItems()) : 0; }

double Steam_UGC_GetSubscribedItems(int32_t listId)
{
    const uint32_t count = UGC() != nullptr ? UGC()->GetNumSubscribedItems() : 0;
    if (listId < 0) return 0;
    CDS_List* list = DS_FindList(listId);  // reports a missing list
    if (list == nullptr) return 0;
    // Cleared before the count is tested, so a user without subscriptions gets an empty list and
    // not the old one.
    list->Clear();
    if (count == 0) return 0;
    std::vector<uint64_t> items(count);
    // A count above 0 shows that UGC() was not null above, so it is used here without a test.
    const uint32_t got = std::min(UGC()->GetSubscribedItems(items.data(), count), count);
    for (uint32_t i = 0; i < got; ++i) {
        const RValue value = RValue_Int64(int64_t(items[i]));
        list->Add(&value);
    }
    return got;
}

namespace {

// A library text field, read no further than its array even without an end.
template <size_t N> std::string Field(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

// The item details keys, in their order.
void AddItemDetails(CDS_Map* m, const SteamUGCDetails_t& d)
{
    // Shared by the item details event and the query results, so both have the same keys. Ids and
    // file handles go through AddInt64 to keep all their bits; the other numbers are stored as
    // plain values.
    AddInt64(m, "published_file_id", d.m_nPublishedFileId);
    m->AddNamedValue("result", d.m_eResult);
    m->AddNamedValue("file_type", d.m_eFileType);
    m->AddNamedValue("creator_app_id", double(d.m_nCreatorAppID));
    m->AddNamedValue("consumer_app_id", double(d.m_nConsumerAppID));
    m->AddNamedValue("title", 0, Field(d.m_rgchTitle).c_str());
    m->AddNamedValue("description", 0, Field(d.m_rgchDescription).c_str());
    AddInt64(m, "steam_id_owner", d.m_ulSteamIDOwner);
    m->AddNamedValue("time_created", double(d.m_rtimeCreated));
    m->AddNamedValue("time_updated", double(d.m_rtimeUpdated));
    m->AddNamedValue("time_added_to_user_list", double(d.m_rtimeAddedToUserList));
    m->AddNamedValue("visibility", d.m_eVisibility);
    m->AddNamedValue("banned", d.m_bBanned ? 1 : 0);
    m->AddNamedValue("accepted_for_use", d.m_bAcceptedForUse ? 1 : 0);
    m->AddNamedValue("tags_truncated", d.m_bTagsTruncated ? 1 : 0);
    m->AddNamedValue("tags", 0, Field(d.m_rgchTags).c_str());
    AddInt64(m, "handle_file", d.m_hFile);
    AddInt64(m, "handle_preview_file", d.m_hPreviewFile);
    m->AddNamedValue("filename", 0, Field(d.m_pchFileName).c_str());
    m->AddNamedValue("file_size", d.m_nFileSize);
    m->AddNamedValue("preview_file_size", d.m_nPreviewFileSize);
    m->AddNamedValue("url", 0, Field(d.m_rgchURL).c_str());
    m->AddNamedValue("votes_up", double(d.m_unVotesUp));
    m->AddNamedValue("votes_down", double(d.m_unVotesDown));
    m->AddNamedValue("score", double(d.m_flScore));
    m->AddNamedValue("num_children", double(d.m_unNumChildren));
    // The account id is the low 32 bits of the owner's id: 0x100000005 gives 5.
    m->AddNamedValue("account_id_owner", double(uint32_t(d.m_ulSteamIDOwner)));
}

// A map game code named, cleared; null (reported) when it does not exist.
CDS_Map* ClearedMap(int32_t mapId)
{
    CDS_Map* m = DS_MapGetById(mapId);
    if (m == nullptr) {
        DS_ReportMissing();
        return nullptr;
    }
    // Cleared even when the caller then has nothing to add, so old values are not taken for new
    // ones.
    m->Clear();
    return m;
}

uint32_t AppId()
{
    ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
    // The answer 0 means that the app id is unknown.
    return utils != nullptr ? utils->GetAppID() : 0;
}

}  // namespace

void Steam_UGC_WhitelistItem(uint64_t item)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return;
    const uint32_t state = ugc->GetItemState(item);
    char folder[1024] = {};
    uint64_t size = 0;
    uint32_t stamp = 0;
    // An item that is not installed has no folder, and nothing is opened.
    if (!ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp)) return;
    // Makes sure the text ends inside the array, even if the library filled it to the last byte.
    folder[sizeof folder - 1] = 0;
    // A legacy item names its one file: its folder is what is opened.
    const std::string path = (state & 2) != 0 ? Support_FilenamePath(folder) : std::string(folder);
    if (path.empty()) return;
    // Steam_UGC_GetItemInstallInfo comes here at each call, so a folder that is already allowed is
    // not added to the list again.
    if (LoadSave_IsAllowedPrefix(LoadSave_ListHead(LoadSaveList::Write), LoadSave_FullName(path.c_str()))) return;
    g_pDebugConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
    LoadSave_AddAllowedPath(LoadSaveList::Write, path.c_str(), true);
}

int Steam_UGC_SetItemContent(uint64_t update, const char* name)
{
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    // A folder in the write area wins. If there is none, the path is cleared and looked for among
    // the read paths; a result that is not a folder is cleared too, so an empty path below means
    // that neither place had one.
    if (path.empty() || !LoadSave_IsResolvedFolder(path)) {
        path.clear();
        LoadSave_ResolveReadPath(path, name);
        if (!path.empty() && !LoadSave_IsResolvedFolder(path)) path.clear();
    }
    if (path.empty()) {
        g_pDebugConsole->Output("ERROR:failed to find content directory %s\n", name);
        return 0;
    }
    g_pDebugConsole->Output("Found content directory: %s\n", path.c_str());
    const int ok = UGC() != nullptr && UGC()->SetItemContent(update, path.c_str()) ? 1 : 0;
    g_pDebugConsole->Output("SetItemContent result=%d\n", ok);
    return ok;
}

int Steam_UGC_SetItemPreview(uint64_t update, const char* name)
{
    const std::string path = LoadSave_ResolveExisting(name);
    if (path.empty()) {
        g_pDebugConsole->Output("ERROR:failed to find preview file %s\n", name);
        return 0;
    }
    g_pDebugConsole->Output("found preview file: %s\n", path.c_str());
    const int ok = UGC() != nullptr && UGC()->SetItemPreview(update, path.c_str()) ? 1 : 0;
    g_pDebugConsole->Output("SetItemPreview result=%d\n", ok);
    return ok;
}

int Steam_UGC_GetItemInstallInfo(uint64_t item, int32_t mapId)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return 0;
    const uint32_t state = ugc->GetItemState(item);
    char folder[512] = {};
    uint64_t size = 0;
    uint32_t stamp = 0;
    const bool ok = ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
    folder[sizeof folder - 1] = 0;
    if (mapId >= 0) {
        // The map is cleared before the result is looked at, so an item that is not installed
        // leaves it empty. A missing map is reported, and the answer still tells whether the item
        // is installed.
        CDS_Map* m = ClearedMap(mapId);
        if (!ok) return 0;
        if (m != nullptr) {
            m->AddNamedValue("size_on_disk", double(size));
            m->AddNamedValue("legacy_item", (state & 2) != 0 ? 1 : 0);
            m->AddNamedValue("folder", 0, folder);
        }
    }
    // Needed for a negative mapId, which skips the block above together with its own test.
    if (!ok) return 0;
    // Opens the folder just reported, so that game code can use the path from the map.
    Steam_UGC_WhitelistItem(item);
    return 1;
}

int Steam_UGC_GetItemUpdateInfo(uint64_t item, int32_t mapId)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return 0;
    uint64_t downloaded = 0, total = 0;
    const bool ok = ugc->GetItemDownloadInfo(item, &downloaded, &total);
    const uint32_t state = ugc->GetItemState(item);
    if (mapId >= 0) {
        CDS_Map* m = ClearedMap(mapId);
        if (ok && m != nullptr) {
            // Each bit of the state is one yes or no. A state of 12 is 4 + 8: the item is
            // installed and needs an update, and the other flags are 0.
            m->AddNamedValue("needs_update", (state & 8) != 0 ? 1 : 0);
            m->AddNamedValue("is_downloading", (state & 16) != 0 ? 1 : 0);
            m->AddNamedValue("bytes_downloaded", double(downloaded));
            m->AddNamedValue("bytes_total", double(total));
            m->AddNamedValue("is_legacy", (state & 2) != 0 ? 1 : 0);
            m->AddNamedValue("is_download_pending", (state & 32) != 0 ? 1 : 0);
            m->AddNamedValue("is_installed", (state & 4) != 0 ? 1 : 0);
        }
    }
    return ok ? 1 : 0;
}

double Steam_UGC_Download(uint64_t file, const char* destination)
{
    const int32_t id = Http_NextRequestId();
    ISteamRemoteStorage* storage = Storage();
    if (storage == nullptr) return id;
    char path[2048];
    std::snprintf(path, sizeof path, "%s%s", GetSaveDirectory(), destination);
    // A copy for the handler, which runs after the caller's text may be gone, cut to 1023
    // characters. The event reports the name as the game gave it, not the full path.
    const std::string name = std::string(destination).substr(0, 1023);
    CallResult::Arm(storage->UGCDownloadToLocation(file, path, 0), kUGCDownloadResult,
                    int(sizeof(RemoteStorageDownloadUGCResult_t)),
                    [id, name](const void* r, bool ioFailure) -> SteamAPICall_t {
                        const auto* rec = static_cast<const RemoteStorageDownloadUGCResult_t*>(r);
                        int map = -1;
                        CDS_Map* m = ResultMap(&map, id, "ugc_download", ioFailure, rec->m_eResult);
                        m->AddNamedValue("original_filename", 0, Field(rec->m_pchFileName).c_str());
                        m->AddNamedValue("dest_filename", 0, name.c_str());
                        AddInt64(m, "ugc_handle", rec->m_hFile);
                        Async_PostEvent(map, eAsync_Steam);
                        return 0;
                    });
    return id;
}

double Steam_UGC_RequestItemDetails(uint64_t item, int32_t maxAgeSeconds)
{
    const int32_t id = Http_NextRequestId();
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return id;
    CallResult::Arm(ugc->RequestUGCDetails(item, uint32_t(maxAgeSeconds)), kUGCRequestDetailsResult,
                    int(sizeof(SteamUGCRequestUGCDetailsResult_t)),
                    [id](const void* r, bool) -> SteamAPICall_t {
                        const auto* rec = static_cast<const SteamUGCRequestUGCDetailsResult_t*>(r);
                        int map = -1;
                        CDS_Map* m = ResultMap(&map, id, "ugc_item_details", false, rec->m_details.m_eResult);
                        m->AddNamedValue("cached_data", rec->m_bCachedData ? 1 : 0);
                        // The details are filled in only for result 1. Otherwise the event has
                        // just its id, kind, result and cached_data.
                        if (rec->m_details.m_eResult == 1) AddItemDetails(m, rec->m_details);
                        Async_PostEvent(map, eAsync_Steam);
                        return 0;
                    });
    return id;
}

uint64_t Steam_UGC_CreateQueryUser(uint32_t account, int32_t listType, int32_t matchingType, int32_t sortOrder,
                                   uint32_t creatorApp, uint32_t consumerApp, int32_t page, bool ownAccount,
                                   bool ownApps)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return 0;
    if (ownAccount) {
        ISteamUser* user = Interface<ISteamUser>(eSteam_User);
        // The low 32 bits of the user's id are the account id the query wants. It replaces the
        // account that was passed in.
        account = user != nullptr ? uint32_t(user->GetSteamID()) : 0;
    }
    if (ownApps) {
        // A creator of 0 leaves that side open, while the consumer is this game, so the values
        // that were passed in are ignored.
        creatorApp = 0;
        consumerApp = AppId();
    }
    return ugc->CreateQueryUserUGCRequest(account, listType, matchingType, sortOrder, creatorApp, consumerApp,
                                          uint32_t(page));
}

uint64_t Steam_UGC_CreateQueryAll(int32_t queryType, int32_t matchingType, uint32_t creatorApp,
                                  uint32_t consumerApp, int32_t page, bool ownApps)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return 0;
    if (ownApps) {
        creatorApp = 0;
        consumerApp = AppId();
    }
    return ugc->CreateQueryAllUGCRequest(queryType, matchingType, creatorApp, consumerApp, uint32_t(page));
}

int Steam_UGC_QuerySetText(uint64_t query, SteamQueryText what, const char* text)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return 0;
    // Stays false for a value outside the enumerators, which then answers 0 like a refusal.
    bool ok = false;
    switch (what) {
    case SteamQueryText::RequiredTag: ok = ugc->AddRequiredTag(query, text); break;
    case SteamQueryText::ExcludedTag: ok = ugc->AddExcludedTag(query, text); break;
    case SteamQueryText::CloudFileName: ok = ugc->SetCloudFileNameFilter(query, text); break;
    case SteamQueryText::SearchText: ok = ugc->SetSearchText(query, text); break;
    }
    return ok ? 1 : 0;
}

int Steam_UGC_QuerySetNumber(uint64_t query, SteamQueryNumber what, int32_t value)
{
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return 0;
    bool ok = false;
    switch (what) {
    case SteamQueryNumber::MatchAnyTag: ok = ugc->SetMatchAnyTag(query, value != 0); break;
    case SteamQueryNumber::LongDescription: ok = ugc->SetReturnLongDescription(query, value != 0); break;
    case SteamQueryNumber::TotalOnly: ok = ugc->SetReturnTotalOnly(query, value != 0); break;
    // This setting and the next one take the number itself, where the three above turn it into yes
    // or no.
    case SteamQueryNumber::CachedResponse: ok = ugc->SetAllowCachedResponse(query, uint32_t(value)); break;
    case SteamQueryNumber::RankedByTrendDays: ok = ugc->SetRankedByTrendDays(query, uint32_t(value)); break;
    }
    return ok ? 1 : 0;
}

double Steam_UGC_SendQuery(uint64_t query)
{
    const int32_t id = Http_NextRequestId();
    ISteamUGC* ugc = UGC();
    if (ugc == nullptr) return id;
    CallResult::Arm(
        ugc->SendQueryUGCRequest(query), kUGCQueryCompleted, int(sizeof(SteamUGCQueryCompleted_t)),
        [id](const void* r, bool ioFailure) -> SteamAPICall_t {
            const auto* rec = static_cast<const SteamUGCQueryCompleted_t*>(r);
            // Asked for again when the answer comes, since the pointer used for sending was not
            // captured and the store may have stopped meanwhile.
            ISteamUGC* ugc = UGC();
            int map = -1;
            CDS_Map* m = ResultMap(&map, id, "ugc_query", ioFailure, rec->m_eResult);
            m->AddNamedValue("num_results", double(rec->m_unNumResultsReturned));
            m->AddNamedValue("total_matching", double(rec->m_unTotalMatchingResults));
            AddInt64(m, "ugc_query_handle", rec->m_handle);
            m->AddNamedValue("cached_data", rec->m_bCachedData ? 1 : 0);
            // When one of these tests fails, the event has no "results_list" key, so game code has
            // to check for it.
            if (!ioFailure && rec->m_eResult == 1 && rec->m_unNumResultsReturned > 0 && ugc != nullptr) {
                const int listId = DS_ListCreate();
                CDS_List* list = DS_FindList(listId);
                for (uint32_t i = 0; i < rec->m_unNumResultsReturned; ++i) {
                    // make_unique zeroes the record, so nothing carries over from one result to
                    // the next.
                    auto details = std::make_unique<SteamUGCDetails_t>();
                    // A result that cannot be read is skipped, so the list may be shorter than
                    // num_results.
                    if (!ugc->GetQueryUGCResult(rec->m_handle, i, details.get())) continue;
                    const int itemMap = DS_MapCreate();
                    AddItemDetails(DS_MapGetById(itemMap), *details);
                    // The list owns the maps it holds (bit 31 marks a map).
                    RValue v = RValue_Real(itemMap);
                    v.kind |= DS_MARK_MAP;
                    list->Add(&v);
                }
                RValue key = RValue_Undefined();
                RValue_SetString(&key, "results_list");
                RValue value = RValue_Real(listId);
                // The mark makes the event's map own the list, as the list owns its maps, so the
                // results go together with the event's map.
                value.kind |= DS_MARK_LIST;
                m->Add(&key, &value);
                RValue_Free(&key);
            }
            // Released after the results were read, because reading them needs the handle. This
            // runs for failed queries too, so game code need not release the handle and cannot
            // send the query again.
            if (ugc != nullptr) ugc->ReleaseQueryUGCRequest(rec->m_handle);
            Async_PostEvent(map, eAsync_Steam);
            return 0;
        });
    return id;
}
