// The store glue: whether the store is used, loading and starting its client
// library, the per-frame pump and the shutdown, and the store built-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True from a successful start until the shutdown; every store built-in tests it.
extern bool g_bSteamInitialised;

// Decides from the header's store app id, loads and starts the library.
void Steam_Init();
// Loads the library and resolves its entry points; false (reason kept) on failure.
bool LoadSteamLib();
void UnloadSteamLib();
// Once per frame: the library's callbacks, while the store runs.
void Steam_Update();
void Steam_Shutdown();
// Runs Steam_Init, then registers the store built-ins.
void Steam_RegisterBuiltins();

// The reason of the last failed start ("" for none), and a return to the
// state before any start (tests; the process otherwise keeps a failed start).
const std::string& Steam_FailureReason();
void Steam_Reset();

class CCallbackBase;
// The started library's interface in that slot (SteamInterfaceSlot), or null
// when it was refused or the store is off.
void* Steam_Interface(int slot);
// Registers a callback holder under a callback number, and ends it.
void Steam_RegisterCallback(CCallbackBase* holder, int number);
void Steam_UnregisterCallback(CCallbackBase* holder);
// Call results: registered for one call handle, and ended.
void Steam_RegisterCallResult(CCallbackBase* handler, uint64_t call);
void Steam_UnregisterCallResult(CCallbackBase* handler, uint64_t call);

// Statistics and achievements for the current user. The operations answer 0
// and send nothing until the user's stats have arrived.
void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
// Each frame, after the callbacks: stores the changed stats.
void Steam_UserStats_Update();
bool Steam_StatsReady();
int Steam_SetAchievement(const char* name);
int Steam_GetAchievement(const char* name);
int Steam_ClearAchievement(const char* name);
int Steam_SetStatInt(const char* name, int32_t value);
int Steam_SetStatFloat(const char* name, double value);
int Steam_SetStatAvgRate(const char* name, double count, double duration);
int32_t Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
void Steam_ResetAllStats(bool achievementsToo);

// Leaderboards, each answer sent as an asynchronous store event once the
// leaderboard is known. Not logged on: 0 (create) or -1.
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
// A post id; the buffer's written bytes (at most 256) go with the score.
double Steam_UploadScore(const char* name, int32_t score, int32_t bufferId, bool force);
// A request id; kind 0 global, 1 around the user, 2 friends.
double Steam_DownloadScores(const char* name, int32_t kind, int32_t rangeStart, int32_t rangeEnd);

// Files in the store's cloud for the current user, sharing them and
// publishing one as a workshop item (outcomes reported on the debug console).
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
int Steam_FileWrite(const char* name, const char* data, int32_t size);
int Steam_FileWriteFile(const char* cloudName, const char* localName);
// The file's text up to its first zero byte; false when there is none.
bool Steam_FileRead(const char* name, std::string* text);
int Steam_FileDelete(const char* name);
int Steam_FileExists(const char* name);
int Steam_FilePersisted(const char* name);
int32_t Steam_FileSize(const char* name);
int32_t Steam_QuotaFree();
int32_t Steam_QuotaTotal();
int Steam_CloudEnabledForAccount();
int Steam_CloudEnabledForApp();
int Steam_FileShare(const char* name);
int Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);

// Workshop items: creation, updates and subscriptions; the requests answer a
// request id whose event follows.
void Steam_UGC_Init();
void Steam_UGC_Shutdown();
double Steam_UGC_CreateItem(int32_t appId, int32_t fileType);
uint64_t Steam_UGC_StartItemUpdate(int32_t appId, uint64_t item);
int Steam_UGC_SetItemTitle(uint64_t update, const char* title);
int Steam_UGC_SetItemDescription(uint64_t update, const char* description);
int Steam_UGC_SetItemVisibility(uint64_t update, int32_t visibility);
// 0 without any tag.
int Steam_UGC_SetItemTags(uint64_t update, const std::vector<std::string>& tags);
double Steam_UGC_SubmitItemUpdate(uint64_t update, const char* changeNote);
// Fills the map (when the id is 0 or more) with the update's progress; 1.
int Steam_UGC_GetItemUpdateProgress(uint64_t update, int32_t mapId);
double Steam_UGC_SubscribeItem(uint64_t item);
double Steam_UGC_UnsubscribeItem(uint64_t item);
double Steam_UGC_NumSubscribedItems();
// The number of item ids put into the list.
double Steam_UGC_GetSubscribedItems(int32_t listId);
int Steam_UGC_SetItemContent(uint64_t update, const char* folder);
int Steam_UGC_SetItemPreview(uint64_t update, const char* file);
// Fill the map (when the id is 0 or more); 1 when the library knew the item.
int Steam_UGC_GetItemInstallInfo(uint64_t item, int32_t mapId);
int Steam_UGC_GetItemUpdateInfo(uint64_t item, int32_t mapId);
// Opens an installed item's folder to the file functions.
void Steam_UGC_WhitelistItem(uint64_t item);
double Steam_UGC_Download(uint64_t file, const char* destination);
double Steam_UGC_RequestItemDetails(uint64_t item, int32_t maxAgeSeconds);
uint64_t Steam_UGC_CreateQueryUser(uint32_t account, int32_t listType, int32_t matchingType, int32_t sortOrder,
                                   uint32_t creatorApp, uint32_t consumerApp, int32_t page, bool ownAccount,
                                   bool ownApps);
uint64_t Steam_UGC_CreateQueryAll(int32_t queryType, int32_t matchingType, uint32_t creatorApp,
                                  uint32_t consumerApp, int32_t page, bool ownApps);
// A query setting by its name's kind; 1 when the library took it.
enum class SteamQueryText { RequiredTag, ExcludedTag, CloudFileName, SearchText };
enum class SteamQueryNumber { MatchAnyTag, LongDescription, TotalOnly, CachedResponse, RankedByTrendDays };
int Steam_UGC_QuerySetText(uint64_t query, SteamQueryText what, const char* text);
int Steam_UGC_QuerySetNumber(uint64_t query, SteamQueryNumber what, int32_t value);
double Steam_UGC_SendQuery(uint64_t query);

// The overlay, screenshots and the user's identity.
// The screenshot handle, or -1 when the file is in neither the save area nor the game's files.
double Steam_SendScreenshot(const char* name, int32_t width, int32_t height);
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();
// 1 once per press of the store's screenshot key, else 0.
int Steam_IsScreenshotRequested();
int Steam_IsOverlayActivated();
int Steam_IsOverlayEnabled();
// 1, or 0 for a kind outside 0 to 5 or without the friends interface.
int Steam_ActivateOverlay(int32_t kind);
// The current user's name, "Unknown" without the friends interface.
std::string Steam_GetPersonaName();
// Asks for a user's name: a request id, whose "user_persona_name" event is
// posted at once when the name is at hand.
int32_t Steam_GetUserPersonaName(uint64_t user);
