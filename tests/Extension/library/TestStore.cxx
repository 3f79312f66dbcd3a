// A stand-in for the store's client library: the eleven entry points the
// engine resolves (one left out when built as the partial variant), a start
// whose answer the test chooses, interfaces with canned answers that log each
// call, and controls the test uses to raise the library's events.
#include "Steam/Steam_Library.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

int g_shutdowns = 0;
// One line per logged call, in call order; test_store_log hands the text over and empties it.
std::string g_log;
std::string g_refuseFrom;  // the first version refused ("" hands out all)
bool g_loggedOn = true;
bool g_nameKnown = true;
bool g_storeAccepted = true;
SteamWarningHook g_hook = nullptr;
// Holder and event number, in order of registration. The holders belong to the caller, and one
// holder may stand here several times.
std::vector<std::pair<CCallbackBase*, int>> g_callbacks;
std::vector<std::pair<int, std::vector<uint8_t>>> g_pending;  // raised at the next pump

// The count a score download reports; the entries themselves are made up from their index when
// asked for.
int g_entryCount = 2;
// Starts at 1 because a returned 0 means that no call was made.
SteamAPICall_t g_nextCall = 1;
// The handler waiting for each call. An entry goes when its result is delivered or when the
// handler unregisters.
std::map<SteamAPICall_t, CCallbackBase*> g_callResults;
// An answer waiting for the pump. The record is kept as plain bytes so that results of different
// types can share one queue.
struct Due
{
    SteamAPICall_t call;
    std::vector<uint8_t> record;
    bool ioFailure;
};
std::vector<Due> g_dueResults;  // answered at the next pump
std::map<uint64_t, std::string> g_boardNames;
// Once set it stays set while the library is loaded, so only the first search for "Flaky" fails.
bool g_flakyFailed = false;

void Log(const std::string& line) { g_log += line + "\n"; }

// Queues a copy of the record under a new call number and returns that number. Nothing is
// delivered yet, which gives the caller time to register a handler for the number before the next
// pump.
template <typename T> SteamAPICall_t Answer(const T& record, bool ioFailure = false)
{
    const SteamAPICall_t call = g_nextCall++;
    // The bytes are copied because callers pass temporaries; this needs record types that can be
    // copied byte by byte.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    g_dueResults.push_back({call, std::vector<uint8_t>(bytes, bytes + sizeof record), ioFailure});
    return call;
}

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
    // The quotes and the backslash are part of the name, so code that puts it into quoted text
    // must escape them.
    const char* GetFriendPersonaName(uint64_t) override { return "Other \"Q\" \\ One"; }
    // The answer is turned round: true says the name still has to be fetched, false that it is
    // there already.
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
        // An unknown name leaves the caller's value untouched, so only the returned flag tells
        // whether it was filled.
        if (std::strcmp(name, "wins") != 0) return false;
        *value = 3;
        return true;
    }
    // The pointer type picks the overload, so "wins" asked for as a float is as unknown as a name
    // that does not exist.
    bool GetStat(const char* name, float* value) override
    {
        if (std::strcmp(name, "speed") != 0) return false;
        *value = 1.5f;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override
    {
        // Logged before the name is checked, so refused writes show in the log too.
        Log(std::string("SetStat ") + name + " " + std::to_string(value));
        return std::strcmp(name, "wins") == 0;
    }
    bool SetStat(const char* name, float value) override
    {
        // std::to_string prints a float with six decimals: 1.5 is logged as "1.500000".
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
    // "Best" exists (handle 11), "Flaky" fails once with an I/O error before
    // it is found (handle 12), "Nothing" makes no call; no other exists
    // unless created (handles from 20).
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) override
    {
        Log(std::string("FindOrCreateLeaderboard ") + name + " " + std::to_string(sortMethod) + " " +
            std::to_string(displayType));
        // Every stored name counts, found boards included: the first board created gets 20, but 21
        // if "Best" was found before it. Each creation adds an entry, so a handle is not given
        // twice, and creating the same name again gives a new one.
        const uint64_t handle = 20 + g_boardNames.size();
        g_boardNames[handle] = name;
        return Answer(LeaderboardFindResult_t{handle, 1});
    }
    SteamAPICall_t FindLeaderboard(const char* name) override
    {
        Log(std::string("FindLeaderboard ") + name);
        const std::string board = name;
        // Returns without queueing an answer, so no result will ever arrive for this search.
        if (board == "Nothing") return 0;
        if (board == "Flaky" && !g_flakyFailed) {
            // Set before answering, so the next search for the same board passes this branch and
            // finds handle 12.
            g_flakyFailed = true;
            return Answer(LeaderboardFindResult_t{0, 0}, true);
        }
        // An unknown board is still a completed call: its record carries handle 0 and a found flag
        // of 0, without an I/O failure.
        const uint64_t handle = board == "Best" ? 11 : board == "Flaky" ? 12 : 0;
        if (handle != 0) g_boardNames[handle] = board;
        return Answer(LeaderboardFindResult_t{handle, uint8_t(handle != 0)});
    }
    const char* GetLeaderboardName(uint64_t leaderboard) override
    {
        // Looked up with find because operator[] would add an entry for an unknown handle, and the
        // map's size decides the next handle FindOrCreateLeaderboard gives out.
        const auto it = g_boardNames.find(leaderboard);
        return it != g_boardNames.end() ? it->second.c_str() : "";
    }
    SteamAPICall_t DownloadLeaderboardEntries(uint64_t leaderboard, int kind, int rangeStart, int rangeEnd) override
    {
        Log("DownloadLeaderboardEntries " + std::to_string(leaderboard) + " " + std::to_string(kind) + " " +
            std::to_string(rangeStart) + " " + std::to_string(rangeEnd));
        // The asked range is only logged; the count comes from test_store_set_entries. The
        // leaderboard's own handle also serves as the handle of the entries.
        return Answer(LeaderboardScoresDownloaded_t{leaderboard, leaderboard, g_entryCount});
    }
    // Entry i: user i, rank i + 1, score 100 - i; entry 1 carries two detail
    // words, entries from 2 claim 80.
    bool GetDownloadedLeaderboardEntry(uint64_t, int index, LeaderboardEntry_t* entry, int32_t* details,
                                       int maxDetails) override
    {
        *entry = LeaderboardEntry_t{uint64_t(index), index + 1, 100 - index, 0, 0};
        // Entry 0 takes neither branch: its detail count stays 0 and the caller's array is not
        // written.
        if (index == 1) {
            entry->m_cDetails = 2;
            // In little-endian memory this word is the bytes 1, 2, 3, 4, so a wrong byte order in
            // the reader shows up.
            details[0] = 0x04030201;
            details[1] = 5;
        } else if (index >= 2) {
            // The claimed count does not depend on maxDetails, while the loop fills no more than
            // maxDetails words. A reader has to limit the count to the size of its own array.
            entry->m_cDetails = 80;
            for (int w = 0; w < maxDetails; ++w) details[w] = w;
        }
        return true;
    }
    SteamAPICall_t UploadLeaderboardScore(uint64_t leaderboard, int method, int32_t score, const int32_t* details,
                                          int detailCount) override
    {
        std::string line = "UploadLeaderboardScore " + std::to_string(leaderboard) + " " + std::to_string(method) +
                            " " + std::to_string(score) + " words:";
        // Each word brings its own leading space, so an upload without details ends in "words:".
        for (int i = 0; i < detailCount; ++i) line += " " + std::to_string(details[i]);
        Log(line);
        // The record repeats the leaderboard and score it was given; its fourth field is 1 for
        // method 2 and 0 for any other.
        return Answer(LeaderboardScoreUploaded_t{1, leaderboard, score, uint8_t(method == 2), 1, 2});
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
    // The unnamed second text is accepted but left out of the log.
    uint32_t AddScreenshotToLibrary(const char* path, const char*, int width, int height) override
    {
        Log(std::string("AddScreenshotToLibrary ") + path + " " + std::to_string(width) + "x" +
            std::to_string(height));
        return 77;
    }
    void HookScreenshots(bool hook) override { Log(std::string("HookScreenshots ") + (hook ? "1" : "0")); }
};

// Files kept in memory. Sharing a name starting with "fail" answers error 15,
// one starting with "noshare" makes no call.
class RemoteStorage final : public ISteamRemoteStorage
{
public:
    // Keyed by the exact name given. The contents are byte strings, so zero bytes in a file are
    // kept.
    std::map<std::string, std::string> files;
    bool FileWrite(const char* name, const void* data, int32_t size) override
    {
        // Replaces what the file held before. The size is passed on because the data need not end
        // in a zero byte.
        files[name].assign(static_cast<const char*>(data), size_t(size));
        Log(std::string("FileWrite ") + name + " " + std::to_string(size));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override
    {
        const auto it = files.find(name);
        if (it == files.end()) return 0;
        // Copies the smaller of the room offered and the file's length: a 10-byte file read with
        // size 4 gives 4 bytes and returns 4. A missing file returns 0, just as an empty one does.
        const int32_t n = std::min<int32_t>(size, int32_t(it->second.size()));
        std::memcpy(data, it->second.data(), size_t(n));
        return n;
    }
    // Only logs: the file stays in memory, so FileExists and FilePersisted still answer true for
    // it.
    bool FileForget(const char* name) override
    {
        Log(std::string("FileForget ") + name);
        return true;
    }
    // erase returns the number of entries removed, so deleting a missing file answers false.
    bool FileDelete(const char* name) override { return files.erase(name) == 1; }
    SteamAPICall_t FileShare(const char* name) override
    {
        Log(std::string("FileShare ") + name);
        const std::string file = name;
        // rfind with position 0 compares at the start only, so this is a prefix test. The name is
        // not looked up in the stored files: sharing one that was never written succeeds too.
        if (file.rfind("noshare", 0) == 0) return 0;
        // The braces zero the whole record, so the fields not set below are delivered as zeros.
        RemoteStorageFileShareResult_t result{};
        result.m_eResult = file.rfind("fail", 0) == 0 ? 15 : 1;
        return Answer(result);
    }
    bool SetSyncPlatforms(const char* name, int platforms) override
    {
        Log(std::string("SetSyncPlatforms ") + name + " " + std::to_string(platforms));
        return true;
    }
    bool FileExists(const char* name) override { return files.count(name) == 1; }
    bool FilePersisted(const char* name) override { return files.count(name) == 1; }
    int32_t GetFileSize(const char* name) override
    {
        const auto it = files.find(name);
        return it == files.end() ? 0 : int32_t(it->second.size());
    }
    // Fixed figures: files written or deleted do not change the 600 reported as available.
    bool GetQuota(int32_t* total, int32_t* available) override
    {
        *total = 1000;
        *available = 600;
        return true;
    }
    bool IsCloudEnabledForAccount() override { return true; }
    // Differs from the account's answer, so a caller that mixes up the two questions gets a
    // visible result.
    bool IsCloudEnabledForApp() override { return false; }
    // No file is written at the path. It appears only in the log, while the result reports success
    // and a fixed file name that is independent of it.
    SteamAPICall_t UGCDownloadToLocation(uint64_t file, const char* path, uint32_t priority) override
    {
        Log(std::string("UGCDownloadToLocation ") + std::to_string(file) + " " + path + " " + std::to_string(priority));
        RemoteStorageDownloadUGCResult_t result{};
        result.m_eResult = 1;
        result.m_hFile = file;
        std::snprintf(result.m_pchFileName, sizeof result.m_pchFileName, "orig.dat");
        return Answer(result);
    }
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                       const char* description, int visibility, const void*, int fileType) override
    {
        // The brackets make an empty preview name visible as "[]".
        Log(std::string("PublishWorkshopFile ") + file + " [" + preview + "] " + std::to_string(appId) + " " + title +
            " " + description + " " + std::to_string(visibility) + " " + std::to_string(fileType));
        return Answer(RemoteStoragePublishFileResult_t{1, 99, false});
    }
};

// Workshop items: every request succeeds; item 5 is the one subscribed item.
class UGC final : public ISteamUGC
{
public:
    SteamAPICall_t CreateItem(uint32_t appId, int fileType) override
    {
        Log("CreateItem " + std::to_string(appId) + " " + std::to_string(fileType));
        // The item id needs more than 32 bits; cut down to 32 it would read 7.
        return Answer(CreateItemResult_t{1, 0x100000007ull, true});
    }
    uint64_t StartItemUpdate(uint32_t appId, uint64_t item) override
    {
        Log("StartItemUpdate " + std::to_string(appId) + " " + std::to_string(item));
        // Also wider than 32 bits; its low byte, 9, comes back from GetItemUpdateProgress.
        return 0x200000009ull;
    }
    bool SetItemTitle(uint64_t update, const char* title) override
    {
        Log("SetItemTitle " + std::to_string(update) + " " + title);
        return true;
    }
    // This and the visibility setter answer from their argument instead of logging, so the
    // returned flag shows whether the value arrived.
    bool SetItemDescription(uint64_t, const char* description) override { return description[0] != 0; }
    bool SetItemVisibility(uint64_t, int visibility) override { return visibility >= 0 && visibility <= 2; }
    bool SetItemTags(uint64_t, const char* const* tags, int count) override
    {
        std::string line = "SetItemTags";
        // The tags are joined by spaces in the order given; a count of 0 logs the bare name.
        for (int i = 0; i < count; ++i) line += std::string(" ") + tags[i];
        Log(line);
        return true;
    }
    SteamAPICall_t SubmitItemUpdate(uint64_t update, const char* note) override
    {
        Log("SubmitItemUpdate " + std::to_string(update) + " " + note);
        return Answer(SubmitItemUpdateResult_t{2, false});
    }
    int GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) override
    {
        *processed = 10;
        *total = 40;
        // Answers with the low byte of the handle, so the handle from StartItemUpdate gives 9 and
        // a wrong one can be noticed.
        return int(update & 0xFF);
    }
    SteamAPICall_t SubscribeItem(uint64_t item) override
    {
        // For item 13 the record still says 1 but is delivered with the I/O failure flag, so a
        // handler has to look at the flag as well.
        return Answer(RemoteStorageSubscribePublishedFileResult_t{1, item}, item == 13);
    }
    SteamAPICall_t UnsubscribeItem(uint64_t item) override
    {
        return Answer(RemoteStorageUnsubscribePublishedFileResult_t{1, item});
    }
    uint32_t GetNumSubscribedItems() override { return g_subscribed; }
    uint32_t GetSubscribedItems(uint64_t* items, uint32_t maxItems) override
    {
        // Ids run upward from 5 and stop at the smaller limit: with three subscribed and room for
        // two, 5 and 6 are written and 2 is returned.
        for (uint32_t i = 0; i < maxItems && i < g_subscribed; ++i) items[i] = 5 + i;
        return std::min(maxItems, g_subscribed);
    }
    bool SetItemContent(uint64_t, const char* folder) override
    {
        Log(std::string("SetItemContent ") + folder);
        return true;
    }
    bool SetItemPreview(uint64_t, const char* file) override
    {
        Log(std::string("SetItemPreview ") + file);
        return true;
    }
    // Item 5 is installed in the folder the test chose; item 6 is a legacy
    // item whose path names its file there; others are unknown.
    uint32_t GetItemState(uint64_t item) override { return item == 6 ? 2 | 4 : item == 5 ? 4 | 8 : 0; }
    bool GetItemInstallInfo(uint64_t item, uint64_t* size, char* folder, uint32_t folderSize, uint32_t*) override
    {
        // Refused before anything is written, so the caller's size and folder keep their old
        // contents.
        if (item != 5 && item != 6) return false;
        *size = 1234;
        // With the default folder, item 6 gives "/nonexistent/legacy.bin".
        const std::string path = item == 5 ? g_itemFolder : g_itemFolder + "/legacy.bin";
        // A path that does not fit is cut to folderSize - 1 characters and the terminator, and the
        // answer is still true.
        std::snprintf(folder, folderSize, "%s", path.c_str());
        return true;
    }
    // Both figures are written for any item, but the answer is true for item 5 alone, so the
    // numbers count only after a check of the result.
    bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) override
    {
        *downloaded = 3;
        *total = 9;
        return item == 5;
    }
    uint64_t CreateQueryUserUGCRequest(uint32_t account, int listType, int matchingType, int sortOrder,
                                       uint32_t creatorApp, uint32_t consumerApp, uint32_t page) override
    {
        Log("CreateQueryUser " + std::to_string(account) + " " + std::to_string(listType) + " " +
            std::to_string(matchingType) + " " + std::to_string(sortOrder) + " " + std::to_string(creatorApp) + " " +
            std::to_string(consumerApp) + " " + std::to_string(page));
        // The two kinds of query get different handles, by which SendQueryUGCRequest later chooses
        // the outcome.
        return 0x300000001ull;
    }
    uint64_t CreateQueryAllUGCRequest(int queryType, int matchingType, uint32_t creatorApp, uint32_t consumerApp,
                                      uint32_t page) override
    {
        Log("CreateQueryAll " + std::to_string(queryType) + " " + std::to_string(matchingType) + " " +
            std::to_string(creatorApp) + " " + std::to_string(consumerApp) + " " + std::to_string(page));
        return 0x300000002ull;
    }
    // The user query finds two items; the query over all fails with code 16.
    SteamAPICall_t SendQueryUGCRequest(uint64_t query) override
    {
        // Any handle other than the user query's takes the failing side, with both counts at zero.
        const bool user = query == 0x300000001ull;
        return Answer(SteamUGCQueryCompleted_t{query, user ? 1 : 16, user ? 2u : 0u, user ? 7u : 0u, true});
    }
    bool GetQueryUGCResult(uint64_t, uint32_t index, SteamUGCDetails_t* details) override
    {
        // Index 0 gives item 40 and index 1 gives item 41, whose title fills its field without a
        // terminator. The second result of a user query therefore tests bounded reading of titles.
        Details(details, 40 + index, 1);
        return true;
    }
    bool ReleaseQueryUGCRequest(uint64_t query) override
    {
        // Logged with the handle so that a test can see that a query was released, and which one.
        Log("ReleaseQuery " + std::to_string(query));
        return true;
    }
    // The filters and switches from here on echo their argument where they can: an empty tag, a
    // false switch or a zero number answers false.
    bool AddRequiredTag(uint64_t, const char* tag) override { return tag[0] != 0; }
    bool AddExcludedTag(uint64_t, const char* tag) override { return tag[0] != 0; }
    bool SetCloudFileNameFilter(uint64_t, const char*) override { return true; }
    bool SetSearchText(uint64_t, const char*) override { return true; }
    bool SetMatchAnyTag(uint64_t, bool any) override { return any; }
    bool SetReturnLongDescription(uint64_t, bool on) override { return on; }
    bool SetReturnTotalOnly(uint64_t, bool on) override { return on; }
    bool SetAllowCachedResponse(uint64_t, uint32_t age) override { return age > 0; }
    bool SetRankedByTrendDays(uint64_t, uint32_t days) override { return days > 0; }
    // Item 50 is reported with error 9.
    SteamAPICall_t RequestUGCDetails(uint64_t item, uint32_t) override
    {
        SteamUGCRequestUGCDetailsResult_t result{};
        // Only the result code differs for item 50; its id, title, owner and score are filled in
        // as for any other item.
        Details(&result.m_details, item, item == 50 ? 9 : 1);
        result.m_bCachedData = false;
        return Answer(result);
    }
    // Fills one details record for both query results and single requests, so an item looks the
    // same by either way.
    static void Details(SteamUGCDetails_t* d, uint64_t item, int32_t result)
    {
        // Clears the record first, since callers may pass memory that was not set, and the fields
        // not assigned below must read as zero.
        std::memset(d, 0, sizeof *d);
        d->m_nPublishedFileId = item;
        d->m_eResult = result;
        d->m_nConsumerAppID = 480;
        std::snprintf(d->m_rgchTitle, sizeof d->m_rgchTitle, "Item %d", int(item));
        // A title with no end within its field.
        if (item == 41) std::memset(d->m_rgchTitle, 'x', sizeof d->m_rgchTitle);
        d->m_ulSteamIDOwner = 0x0110000100000063ull;
        d->m_flScore = 0.5f;
    }
    // Public so that the test controls can set it; it limits how many ids GetSubscribedItems
    // writes.
    uint32_t g_subscribed = 1;
    std::string g_itemFolder = "/nonexistent";
};

// An interface the engine asks for but never calls.
struct Unused
{
    int unused = 0;
};

// One object per interface, living as long as the library is loaded. The client hands out plain
// pointers to them, which the receiver must not delete.
User g_user;
Friends g_friends;
Utils g_utils;
UserStats g_stats;
Apps g_apps;
Screenshots g_screenshots;
RemoteStorage g_storage;
UGC g_ugc;
Unused g_unused;

class Client final : public ISteamClient
{
public:
    void* GetISteamGenericInterface(HSteamUser, HSteamPipe, const char* version) override
    {
        // Logged before the refusal, so refused requests appear in the log as well.
        Log(std::string("interface ") + version);
        // Compares for equality, so just the named version gets null; other versions, asked for
        // before or after it, are served as usual.
        if (!g_refuseFrom.empty() && g_refuseFrom == version) return nullptr;
        // A void pointer keeps no type, so each object is first converted to its interface type,
        // the type the receiver has to cast back to.
        const std::map<std::string, void*> known = {
            {"SteamUser018", static_cast<ISteamUser*>(&g_user)},
            {"SteamFriends015", static_cast<ISteamFriends*>(&g_friends)},
            {"SteamUtils007", static_cast<ISteamUtils*>(&g_utils)},
            {"STEAMUSERSTATS_INTERFACE_VERSION011", static_cast<ISteamUserStats*>(&g_stats)},
            {"STEAMAPPS_INTERFACE_VERSION007", static_cast<ISteamApps*>(&g_apps)},
            {"STEAMSCREENSHOTS_INTERFACE_VERSION002", static_cast<ISteamScreenshots*>(&g_screenshots)},
            {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", static_cast<ISteamRemoteStorage*>(&g_storage)},
            {"STEAMUGC_INTERFACE_VERSION007", static_cast<ISteamUGC*>(&g_ugc)},
        };
        const auto it = known.find(version);
        // An unknown version gets a pointer that is not null, which leaves null to mean a refusal.
        return it != known.end() ? it->second : &g_unused;
    }
    void SetWarningMessageHook(SteamWarningHook hook) override
    {
        // The hook is called at once, while it is being set, so it must be ready to run by then.
        // The message holds %s and %d with no arguments behind them and must be printed as plain
        // text. Null removes the hook.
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
    // Read at each call, so the answer can change between starts. An unset variable, or any text
    // but "1", makes the start fail.
    const char* answer = std::getenv("VELOCARA_TEST_STORE_START");
    return answer != nullptr && std::strcmp(answer, "1") == 0;
}
ISteamClient* SteamClient() { return &g_client; }
// Delivers the raised events first and the call results second. A call answered by an event
// handler is therefore queued in time for this same pump, provided its handler is registered by
// then.
void SteamAPI_RunCallbacks()
{
    Log("RunCallbacks");
    // The queue is taken out before any handler runs: an event raised by a handler goes into the
    // emptied queue and waits for the next pump, without disturbing this loop.
    auto due = std::move(g_pending);
    g_pending.clear();
    // Each event walks a copy of the registrations, because a handler may register or unregister
    // while it runs; such changes count from the next event on.
    for (auto& [number, record] : due)
        for (const auto& [holder, registered] : std::vector(g_callbacks))
            if (registered == number) holder->Run(record.data());
    // A result without a handler registered for its call is dropped.
    auto results = std::move(g_dueResults);
    // A moved-from vector has no promised contents, so it is cleared. Calls answered inside the
    // result handlers below collect here for the next pump.
    g_dueResults.clear();
    for (Due& result : results) {
        // Looked up at delivery, not when the call was made, so a handler that unregistered in the
        // meantime is not run.
        const auto it = g_callResults.find(result.call);
        if (it == g_callResults.end()) continue;
        CCallbackBase* handler = it->second;
        // Removed before the handler runs: each registration is answered once, and a handler may
        // register itself for a new call from within Run.
        g_callResults.erase(it);
        handler->Run(result.record.data(), result.ioFailure, result.call);
    }
}
// Counts and logs only. Registrations and waiting answers are kept, so they carry over to a later
// start in the same process.
void SteamAPI_Shutdown()
{
    ++g_shutdowns;
    Log("Shutdown");
}
int32_t SteamAPI_GetHSteamUser() { return 1; }
int32_t SteamAPI_GetHSteamPipe() { return 1; }
// Duplicates are not filtered: a holder registered twice for a number runs twice for each such
// event.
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
            // Erasing invalidates the iterator, so the function returns at once. One call removes
            // one registration, the oldest; a holder with two numbers needs two calls.
            g_callbacks.erase(it);
            return;
        }
}
#ifndef TEST_STORE_PARTIAL
// A second handler for the same call replaces the first.
void SteamAPI_RegisterCallResult(CCallbackBase* handler, SteamAPICall_t call) { g_callResults[call] = handler; }
#endif
void SteamAPI_UnregisterCallResult(CCallbackBase* handler, SteamAPICall_t call)
{
    const auto it = g_callResults.find(call);
    // The handler has to match, so a late unregister cannot remove another handler that has since
    // taken over the call.
    if (it != g_callResults.end() && it->second == handler) g_callResults.erase(it);
}

// Test controls.
int test_store_shutdowns() { return g_shutdowns; }
// The calls made since the last read, one a line.
const char* test_store_log()
{
    // Static so that the returned text outlives the call; it stays valid until the next read of
    // the log.
    static std::string last;
    last = std::move(g_log);
    g_log.clear();
    return last.c_str();
}
// Counts registrations, not holders: one holder with two numbers counts as 2.
int test_store_callbacks() { return int(g_callbacks.size()); }
// Raises the event at the next pump with a copy of the record.
void test_store_raise(int number, const void* record, int size)
{
    // The bytes are copied now, so the caller's record may go away before the pump.
    const auto* bytes = static_cast<const uint8_t*>(record);
    g_pending.emplace_back(number, std::vector<uint8_t>(bytes, bytes + size));
}
// Null and "" both switch the refusal off.
void test_store_refuse_from(const char* version) { g_refuseFrom = version != nullptr ? version : ""; }
void test_store_set_name_known(bool known) { g_nameKnown = known; }
void test_store_set_store_accepted(bool accepted) { g_storeAccepted = accepted; }
void test_store_set_logged_on(bool on) { g_loggedOn = on; }
void test_store_set_entries(int count) { g_entryCount = count; }
void test_store_set_subscribed(unsigned count) { g_ugc.g_subscribed = count; }
// The text is copied, and must not be null.
void test_store_set_item_folder(const char* folder) { g_ugc.g_itemFolder = folder; }
// Calls that still have a handler registered; answers queued without one are not counted.
int test_store_waiting_results() { return int(g_callResults.size()); }
}
