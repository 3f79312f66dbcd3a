// What the engine asks of the store's client library once it has started:
// the client object that hands out interfaces by version text, the interfaces
// the glue uses, the base of callback and call-result objects the library
// calls back, and the records it hands them. A library serves the engine when
// it implements these classes with this layout.
#pragma once

#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t;
using SteamWarningHook = void (*)(int severity, const char* text);

// Interface versions, in the order they are asked for at start-up.
inline constexpr const char* kSteamInterfaceVersions[] = {
    "SteamUser018",
    "SteamFriends015",
    "SteamUtils007",
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011",
    "STEAMAPPS_INTERFACE_VERSION007",
    "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
    "STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController003",
    "STEAMUGC_INTERFACE_VERSION007",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "STEAMINVENTORY_INTERFACE_V001",
    "STEAMVIDEO_INTERFACE_V001",
};
// Derived from the table, so it is 20 now and follows any added or removed version. It sizes the
// array of interface pointers in Steam_Main.cpp and bounds both the start-up loop and the slot
// check in Steam_Interface.
inline constexpr int kSteamInterfaceCount = int(sizeof kSteamInterfaceVersions / sizeof kSteamInterfaceVersions[0]);

// Slots of the interface set, in the order above.
enum SteamInterfaceSlot : int
{
    // Each value is an index into the version table, written by hand: "SteamUser018" is entry 0
    // and "STEAMUGC_INTERFACE_VERSION007" is entry 13. The gaps (3, 4, 7 and 10 to 12) are
    // interfaces that are asked for but have no name here. Inserting a version in the middle of
    // the table shifts all later slots, and these numbers must then move with it.
    eSteam_User = 0,
    eSteam_Friends = 1,
    eSteam_Utils = 2,
    eSteam_UserStats = 5,
    eSteam_Apps = 6,
    eSteam_RemoteStorage = 8,
    eSteam_Screenshots = 9,
    eSteam_UGC = 13,
};

// Calls into the library go by a method's position in the virtual table, not by its name. The
// order, the parameters and the number of virtual methods in this and the following interface
// classes are therefore a binary contract: swapping two lines still compiles but calls the wrong
// function.
class ISteamClient
{
public:
    // The interface of that version for the user and pipe, or null (refused).
    virtual void* GetISteamGenericInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    // The library keeps a plain function pointer, so the hook must be a free function that stays
    // loaded as long as the library may warn. Steam_Init passes WarningHook.
    virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;

protected:
    // Protected and not virtual: engine code cannot delete an interface it was handed, because the
    // object belongs to the library, and the destructor takes no place in the virtual table. The
    // other interfaces follow the same pattern.
    ~ISteamClient() = default;
};

class ISteamUser
{
public:
    virtual bool BLoggedOn() = 0;
    // The 64-bit id is the same kind of value as m_steamIDUser in the records below, so the two
    // can be compared to tell the local user's events and entries from those of others.
    virtual uint64_t GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamFriends
{
public:
    virtual const char* GetPersonaName() = 0;
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;
    // True while the library still fetches the user's data.
    virtual bool RequestUserInformation(uint64_t user, bool nameOnly) = 0;
    virtual void ActivateGameOverlay(const char* page) = 0;
    virtual void ActivateGameOverlayToUser(const char* page, uint64_t user) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(uint32_t appId, int flag) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamUtils
{
public:
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamUserStats
{
public:
    // Answered later by a kUserStatsReceived callback; the return value tells only whether the
    // request went out.
    virtual bool RequestCurrentStats() = 0;
    // The type of the pointer picks the overload, so the variable passed must match the stat's
    // type: an int32_t* asks for a whole number, a float* for a fraction.
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    // Here the value's type picks the overload. A double argument converts equally well to either
    // one and is rejected as ambiguous, so cast to int32_t or float at the call.
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double duration) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    // Setting a stat or achievement changes the library's local copy; this call sends the changes
    // on, and kUserStatsStored reports the outcome.
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    // Leaderboards: each request answers a call handle (0: nothing sent).
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) = 0;
    // The leaderboard's own handle does not come back from here. It arrives in
    // LeaderboardFindResult_t, once the returned call handle completes, and the download and
    // upload calls below need it.
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual const char* GetLeaderboardName(uint64_t leaderboard) = 0;
    // Completes with LeaderboardScoresDownloaded_t, whose m_hSteamLeaderboardEntries and
    // m_cEntryCount are what GetDownloadedLeaderboardEntry is then called with, for index 0 up to
    // the count minus one.
    virtual SteamAPICall_t DownloadLeaderboardEntries(uint64_t leaderboard, int kind, int rangeStart, int rangeEnd) = 0;
    // Writing struct in the parameter declares the type at namespace scope, so this is the same
    // LeaderboardEntry_t that is defined further down. The caller owns both the entry and the
    // details array, and maxDetails is the array's capacity in elements, not bytes.
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, struct LeaderboardEntry_t* entry,
                                               int32_t* details, int maxDetails) = 0;
    virtual SteamAPICall_t UploadLeaderboardScore(uint64_t leaderboard, int method, int32_t score,
                                                  const int32_t* details, int detailCount) = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamApps
{
public:
    virtual const char* GetCurrentGameLanguage() = 0;
    virtual const char* GetAvailableGameLanguages() = 0;

protected:
    ~ISteamApps() = default;
};

class ISteamScreenshots
{
public:
    virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
    // With the hook on, the library leaves the capture to the game and sends kScreenshotRequested
    // instead; the game then hands its own picture over through AddScreenshotToLibrary.
    virtual void HookScreenshots(bool hook) = 0;

protected:
    ~ISteamScreenshots() = default;
};

class ISteamRemoteStorage
{
public:
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    // Returns the number of bytes read, while size is the capacity of the caller's buffer.
    // GetFileSize gives the size to allocate beforehand.
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    // The shared file's handle is delivered in RemoteStorageFileShareResult_t, not by this return
    // value, which only identifies the pending call.
    virtual SteamAPICall_t FileShare(const char* name) = 0;
    virtual bool SetSyncPlatforms(const char* name, int platforms) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual SteamAPICall_t UGCDownloadToLocation(uint64_t file, const char* path, uint32_t priority) = 0;
    virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId,
                                               const char* title, const char* description, int visibility,
                                               const void* tags, int fileType) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

class ISteamUGC
{
public:
    virtual SteamAPICall_t CreateItem(uint32_t appId, int fileType) = 0;
    // Unlike the SteamAPICall_t methods, this returns at once with an update handle. The SetItem
    // calls fill that update, and nothing is sent until SubmitItemUpdate. A new item needs
    // CreateItem to complete first, as its id comes from CreateItemResult_t.
    virtual uint64_t StartItemUpdate(uint32_t appId, uint64_t item) = 0;
    virtual bool SetItemTitle(uint64_t update, const char* title) = 0;
    virtual bool SetItemDescription(uint64_t update, const char* description) = 0;
    virtual bool SetItemVisibility(uint64_t update, int visibility) = 0;
    virtual bool SetItemTags(uint64_t update, const char* const* tags, int count) = 0;
    virtual SteamAPICall_t SubmitItemUpdate(uint64_t update, const char* changeNote) = 0;
    // The update's status code, with its bytes processed and in total.
    virtual int GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) = 0;
    virtual SteamAPICall_t SubscribeItem(uint64_t item) = 0;
    virtual SteamAPICall_t UnsubscribeItem(uint64_t item) = 0;
    virtual uint32_t GetNumSubscribedItems() = 0;
    // GetNumSubscribedItems gives the array size to provide. The return value is the number of ids
    // written, which can be lower, so loop over that and not over maxItems.
    virtual uint32_t GetSubscribedItems(uint64_t* items, uint32_t maxItems) = 0;
    virtual bool SetItemContent(uint64_t update, const char* folder) = 0;
    virtual bool SetItemPreview(uint64_t update, const char* file) = 0;
    virtual uint32_t GetItemState(uint64_t item) = 0;
    // The folder path is written into the caller's buffer, with folderSize as its capacity in
    // bytes.
    virtual bool GetItemInstallInfo(uint64_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) = 0;
    virtual bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) = 0;
    // Queries: a handle (kept by the library until released).
    virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, int listType, int matchingType, int sortOrder,
                                               uint32_t creatorApp, uint32_t consumerApp, uint32_t page) = 0;
    virtual uint64_t CreateQueryAllUGCRequest(int queryType, int matchingType, uint32_t creatorApp,
                                              uint32_t consumerApp, uint32_t page) = 0;
    // The filters and options declared below are set on the handle before it is sent. The order is
    // create, set options, send, read the results after completion, then release.
    virtual SteamAPICall_t SendQueryUGCRequest(uint64_t query) = 0;
    // Valid once SteamUGCQueryCompleted_t has arrived and before the query is released; index runs
    // below that record's m_unNumResultsReturned.
    virtual bool GetQueryUGCResult(uint64_t query, uint32_t index, struct SteamUGCDetails_t* details) = 0;
    virtual bool ReleaseQueryUGCRequest(uint64_t query) = 0;
    virtual bool AddRequiredTag(uint64_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(uint64_t query, const char* tag) = 0;
    virtual bool SetCloudFileNameFilter(uint64_t query, const char* name) = 0;
    virtual bool SetSearchText(uint64_t query, const char* text) = 0;
    virtual bool SetMatchAnyTag(uint64_t query, bool any) = 0;
    virtual bool SetReturnLongDescription(uint64_t query, bool on) = 0;
    virtual bool SetReturnTotalOnly(uint64_t query, bool on) = 0;
    virtual bool SetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) = 0;
    virtual bool SetRankedByTrendDays(uint64_t query, uint32_t days) = 0;
    virtual SteamAPICall_t RequestUGCDetails(uint64_t item, uint32_t maxAgeSeconds) = 0;

protected:
    ~ISteamUGC() = default;
};

// The base of every object registered with the library: a callback is run
// with the event's record; a call result with the record, the I/O-failure
// flag and its call handle.
class CCallbackBase
{
public:
    // The record comes as an untyped pointer, valid during the call, and the override casts it to
    // the struct that belongs to its callback number. Copy whatever must outlive the call.
    virtual void Run(void* record) = 0;
    // Test ioFailure before reading the record: when it is true, the call did not deliver a usable
    // result.
    virtual void Run(void* record, bool ioFailure, SteamAPICall_t call) = 0;
    // Must return the size of the very struct that Run casts to, so that the library and the
    // handler agree on the record's length.
    virtual int GetCallbackSizeBytes() = 0;

    // These two fields are part of the layout shared with the library, which accesses them
    // directly. With an 8-byte table pointer in front, the flags sit at offset 8 and the number at
    // 12, after three bytes of padding.
    uint8_t m_nCallbackFlags = 0;
    int m_iCallback = 0;

protected:
    // The library holds a bare pointer to each registered object, so a derived object must be
    // unregistered before it is destroyed.
    ~CCallbackBase() = default;
};

// Callback numbers and their records.
inline constexpr int kGameOverlayActivated = 331;
inline constexpr int kUserStatsReceived = 1101;
inline constexpr int kUserStatsStored = 1102;
inline constexpr int kUserAchievementStored = 1103;
inline constexpr int kScreenshotRequested = 2302;

struct GameOverlayActivated_t
{
    uint8_t m_bActive;
};
// Padding counts in these records: m_eResult ends at byte 12, four bytes are skipped, and the user
// id starts at 16, for 24 bytes in all. Reordering fields or changing the packing breaks the match
// with what the library writes.
struct UserStatsReceived_t
{
    uint64_t m_nGameID;
    int32_t m_eResult;
    uint64_t m_steamIDUser;
};
struct UserStatsStored_t
{
    uint64_t m_nGameID;
    int32_t m_eResult;
};
// The name starts at byte 9, right after the flag, and ends at 137; three bytes of padding then
// put the progress values at 140 and 144.
struct UserAchievementStored_t
{
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};
inline constexpr int kLeaderboardFindResult = 1104;
inline constexpr int kLeaderboardScoresDownloaded = 1105;
inline constexpr int kLeaderboardScoreUploaded = 1106;

struct LeaderboardEntry_t
{
    uint64_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    uint64_t m_hUGC;
};
// The id and three 4-byte numbers take 20 bytes, padding brings the last handle to 24, and the
// total is 32. Where uint64_t aligns to 4 bytes the total would be 28, so the build stops here
// instead of misreading entries.
static_assert(sizeof(LeaderboardEntry_t) == 32, "a leaderboard entry is 32 bytes");
// A search can complete without finding a board, so check m_bLeaderboardFound before keeping the
// handle.
struct LeaderboardFindResult_t
{
    uint64_t m_hSteamLeaderboard;
    uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t
{
    uint64_t m_hSteamLeaderboard;
    uint64_t m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};
// Success and change are separate answers: an upload can succeed and still leave the stored score
// as it was, with m_bScoreChanged at zero.
struct LeaderboardScoreUploaded_t
{
    uint8_t m_bSuccess;
    uint64_t m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};
inline constexpr int kRemoteStorageFileShareResult = 1307;
inline constexpr int kRemoteStoragePublishFileResult = 1309;

struct RemoteStorageFileShareResult_t
{
    int32_t m_eResult;
    uint64_t m_hFile;
    char m_rgchFilename[260];
};
struct RemoteStoragePublishFileResult_t
{
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// The first pair announces that a subscription changed and carries the app id; the 1313 and 1315
// pair answers the game's own SubscribeItem and UnsubscribeItem calls and carries a result code.
// Their records differ, so the numbers cannot be swapped.
inline constexpr int kPublishedFileSubscribed = 1321;
inline constexpr int kPublishedFileUnsubscribed = 1322;
inline constexpr int kSubscribeItemResult = 1313;
inline constexpr int kUnsubscribeItemResult = 1315;
inline constexpr int kCreateItemResult = 3403;
inline constexpr int kSubmitItemUpdateResult = 3404;

struct RemoteStoragePublishedFileSubscribed_t
{
    uint64_t m_nPublishedFileId;
    uint32_t m_nAppID;
};
struct RemoteStoragePublishedFileUnsubscribed_t
{
    uint64_t m_nPublishedFileId;
    uint32_t m_nAppID;
};
struct RemoteStorageSubscribePublishedFileResult_t
{
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t
{
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
};
struct CreateItemResult_t
{
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// No item id is included, so code that submits several updates must remember which call handle
// belongs to which item.
struct SubmitItemUpdateResult_t
{
    int32_t m_eResult;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
inline constexpr int kUGCDownloadResult = 1317;
inline constexpr int kUGCQueryCompleted = 3401;
inline constexpr int kUGCRequestDetailsResult = 3402;
inline constexpr int kItemInstalled = 3405;

// The three long texts make this record 9776 bytes under 8-byte alignment, which matters when it
// is placed on the stack or copied. The title and description end at byte 8153, and the owner id
// follows at 8160.
struct SteamUGCDetails_t
{
    uint64_t m_nPublishedFileId;
    int32_t m_eResult;
    int32_t m_eFileType;
    uint32_t m_nCreatorAppID;
    uint32_t m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    uint64_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    int32_t m_eVisibility;
    bool m_bBanned;
    bool m_bAcceptedForUse;
    bool m_bTagsTruncated;
    char m_rgchTags[1025];
    uint64_t m_hFile;
    uint64_t m_hPreviewFile;
    char m_pchFileName[260];
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};
// m_unNumResultsReturned counts this page alone, while m_unTotalMatchingResults counts matches
// over all pages; only the first limits the index for GetQueryUGCResult.
struct SteamUGCQueryCompleted_t
{
    uint64_t m_handle;
    int32_t m_eResult;
    uint32_t m_unNumResultsReturned;
    uint32_t m_unTotalMatchingResults;
    bool m_bCachedData;
};
// Holds the full details by value, so there is no query handle to read from or release.
struct SteamUGCRequestUGCDetailsResult_t
{
    SteamUGCDetails_t m_details;
    bool m_bCachedData;
};
struct RemoteStorageDownloadUGCResult_t
{
    int32_t m_eResult;
    uint64_t m_hFile;
    uint32_t m_nAppID;
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];
    uint64_t m_ulSteamIDOwner;
};
// The app id comes first here, with the item id at byte 8, the reverse of the subscribed and
// unsubscribed records. All three are 16 bytes, so a wrong cast would not show up as a size
// mismatch.
struct ItemInstalled_t
{
    uint32_t m_unAppID;
    uint64_t m_nPublishedFileId;
};
// The event carries no data; the single byte gives the record the size of 1 that an empty struct
// has in C++ anyway.
struct ScreenshotRequested_t
{
    uint8_t m_unused;
};
