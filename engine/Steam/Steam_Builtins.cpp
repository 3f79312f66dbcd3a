// The store built-ins. Each one tests whether the store runs before it calls
// anything; with the store off it answers the fixed value of its row, which
// game code reads as "the store is not there".
#include "Code/Code_Conversion.h"
#include "Code/Code_TextBlock.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"
#include "Steam/Steam_Library.h"
#include "Steam/Steam_Main.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The answers a row can give while the store is off. Each row of the table names one, and
// AnswerOff turns it into a result, so a new kind of answer needs an enumerator here and a case
// there.
enum class Off : uint8_t
{
    MinusOne,       // the real -1
    Zero,           // the real 0
    EmptyText,      // a text made from no text
    Int64MinusOne,  // the 64-bit integer -1
    Undefined,      // left as the gateway set it
};

// Writes the off answer chosen by a row. For example, steam_file_exists carries MinusOne and gives
// the real -1, while steam_initialised carries Zero, so a script can test it directly as false.
void AnswerOff(RValue& result, Off answer)
{
    switch (answer) {
    case Off::MinusOne: Result_Real(result, -1); break;
    case Off::Zero: Result_Real(result, 0); break;
    // The null goes straight to RValue_SetString here, unlike in Answer, which swaps a null for an
    // empty literal first.
    case Off::EmptyText: RValue_SetString(&result, nullptr); break;
    case Off::Int64MinusOne:
        // The assignment below replaces the whole value, so whatever the result still holds has to
        // be released first.
        RValue_Free(&result);
        result = RValue_Int64(-1);
        break;
    // Nothing is written, so the result keeps what it held on entry. The two reset rows rely on
    // this, as their routines write no result either.
    case Off::Undefined: break;
    }
}

// The cast from the library's untyped pointer is unchecked, so T must be the interface that
// belongs to the slot constant. A null stays null through the cast, and the callers test for it
// before use.
template <typename T> T* Interface(int slot) { return static_cast<T*>(Steam_Interface(slot)); }

// Answers a text that may be missing. Callers can pass the null of an absent interface straight
// in, and the script still gets a string.
void Answer(RValue& result, const char* text) { RValue_SetString(&result, text != nullptr ? text : ""); }

// This built-in stands outside the row table, so it makes its own test of the store and is
// registered by name in Steam_RegisterBuiltins.
BUILTIN(F_SteamActivateOverlay)
{
    // The argument is converted before the store is tested, so the conversion also happens with
    // the store off. The row routines convert theirs only after the test has passed.
    const int32_t kind = KTGetInt32(args, 0);
    if (!g_bSteamInitialised) {
        AnswerOff(result, Off::MinusOne);
        return;
    }
    Result_Real(result, Steam_ActivateOverlay(kind));
}

// The routines behind the rows, run only while the store is initialised.
BUILTIN(On_Initialised) { Result_Real(result, 1); }
BUILTIN(On_OverlayEnabled) { Result_Real(result, Steam_IsOverlayEnabled()); }
BUILTIN(On_OverlayActivated) { Result_Real(result, Steam_IsOverlayActivated()); }
BUILTIN(On_PersonaName) { Answer(result, Steam_GetPersonaName().c_str()); }
BUILTIN(On_ScreenshotRequested) { Result_Real(result, Steam_IsScreenshotRequested()); }
BUILTIN(On_LoggedOn)
{
    // The interface can be missing even while the store is initialised. That case answers 0, the
    // same as a user who is not logged on, and not the -1 of the off state.
    ISteamUser* user = Interface<ISteamUser>(eSteam_User);
    Result_Real(result, user != nullptr && user->BLoggedOn() ? 1 : 0);
}
// Answers the full id as a 64-bit integer instead of a real. Steam ids lie above 2 to the power
// 53, where a double can no longer hold every integer, so a real could turn one id into another.
BUILTIN(On_UserSteamId)
{
    ISteamUser* user = Interface<ISteamUser>(eSteam_User);
    RValue_Free(&result);
    // A missing interface gives the 64-bit 0, which a script can tell from the 64-bit -1 given
    // with the store off.
    result = RValue_Int64(user != nullptr ? int64_t(user->GetSteamID()) : 0);
}
BUILTIN(On_AccountId)
{
    ISteamUser* user = Interface<ISteamUser>(eSteam_User);
    // The cut to 32 bits keeps the low half of the Steam id, which is the account number:
    // 0x0110000100000005 gives 5. A 32-bit value fits a double exactly, so a real is enough here.
    Result_Real(result, user != nullptr ? double(uint32_t(user->GetSteamID())) : 0);
}
BUILTIN(On_AppId)
{
    ISteamUtils* utils = Interface<ISteamUtils>(eSteam_Utils);
    // An app id has 32 bits, so the real holds it without loss. A missing interface answers 0.
    Result_Real(result, utils != nullptr ? double(utils->GetAppID()) : 0);
}
BUILTIN(On_GameLanguage)
{
    ISteamApps* apps = Interface<ISteamApps>(eSteam_Apps);
    // Without the interface the null goes to Answer, which makes it an empty text, so the script
    // gets a string either way.
    Answer(result, apps != nullptr ? apps->GetCurrentGameLanguage() : nullptr);
}
BUILTIN(On_AvailableLanguages)
{
    ISteamApps* apps = Interface<ISteamApps>(eSteam_Apps);
    Answer(result, apps != nullptr ? apps->GetAvailableGameLanguages() : nullptr);
}
BUILTIN(On_OverlayBrowser)
{
    // The address is converted whether or not the friends interface is there. The answer is 1 in
    // both cases, so it tells the script that the store was initialised, not that a page opened.
    const char* url = KTGetString(args, 0);
    if (ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends)) friends->ActivateGameOverlayToWebPage(url);
    Result_Real(result, 1);
}
BUILTIN(On_OverlayUser)
{
    const char* page = KTGetString(args, 0);
    const int64_t user = KTGetInt64(args, 1);
    // The id arrives as a signed 64-bit integer. The cast to unsigned keeps all its bits, so an id
    // taken from steam_get_user_steam_id comes through unchanged.
    if (ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends))
        friends->ActivateGameOverlayToUser(page, uint64_t(user));
    Result_Real(result, 1);
}
BUILTIN(On_OverlayStore)
{
    // The app id passes through a real and is cut to an unsigned integer.
    const double appId = double(KTGetInt32(args, 0));
    // The step through int64_t keeps a negative id defined, since converting a negative double
    // directly to an unsigned type is not. An id of -1 becomes 4294967295.
    if (ISteamFriends* friends = Interface<ISteamFriends>(eSteam_Friends))
        friends->ActivateGameOverlayToStore(uint32_t(int64_t(appId)), 0);
    Result_Real(result, 1);
}
BUILTIN(On_UserPersonaName) { Result_Real(result, Steam_GetUserPersonaName(uint64_t(KTGetInt64(args, 0)))); }
BUILTIN(On_SetAchievement) { Result_Real(result, Steam_SetAchievement(KTGetString(args, 0))); }
BUILTIN(On_GetAchievement) { Result_Real(result, Steam_GetAchievement(KTGetString(args, 0))); }
BUILTIN(On_ClearAchievement) { Result_Real(result, Steam_ClearAchievement(KTGetString(args, 0))); }
BUILTIN(On_SetStatInt) { Result_Real(result, Steam_SetStatInt(KTGetString(args, 0), KTGetInt32(args, 1))); }
BUILTIN(On_SetStatFloat) { Result_Real(result, Steam_SetStatFloat(KTGetString(args, 0), KTGetReal(args, 1))); }
BUILTIN(On_SetStatAvgRate)
{
    Result_Real(result, Steam_SetStatAvgRate(KTGetString(args, 0), KTGetReal(args, 1), KTGetReal(args, 2)));
}
BUILTIN(On_GetStatInt) { Result_Real(result, Steam_GetStatInt(KTGetString(args, 0))); }
BUILTIN(On_GetStatFloat) { Result_Real(result, Steam_GetStatFloat(KTGetString(args, 0))); }
// Shares one routine with the row that also resets achievements; the flag tells them apart. No
// result is written, which matches the Undefined answer of both rows.
BUILTIN(On_ResetAllStats) { Steam_ResetAllStats(false); }
BUILTIN(On_ResetAllStatsAchievements) { Steam_ResetAllStats(true); }
BUILTIN(On_CreateLeaderboard)
{
    Result_Real(result, Steam_CreateLeaderboard(KTGetString(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2)));
}
// The four upload built-ins end in the same call. This shortest form fills the places it has no
// arguments for with -1 for the buffer and false for the last flag.
BUILTIN(On_UploadScore) { Result_Real(result, Steam_UploadScore(KTGetString(args, 0), KTGetInt32(args, 1), -1, false)); }
BUILTIN(On_UploadScoreBuffer)
{
    Result_Real(result, Steam_UploadScore(KTGetString(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), false));
}
// The third script argument is the flag here, while in On_UploadScoreBuffer it is the buffer. The
// buffer place therefore gets -1 and the flag moves to the end of the call.
BUILTIN(On_UploadScoreExt)
{
    Result_Real(result, Steam_UploadScore(KTGetString(args, 0), KTGetInt32(args, 1), -1, KTGetBool(args, 2)));
}
// The full form: buffer and flag both come from the script, in the order the call takes them.
BUILTIN(On_UploadScoreBufferExt)
{
    Result_Real(result, Steam_UploadScore(KTGetString(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2),
                                          KTGetBool(args, 3)));
}
// The three download built-ins differ in the second value of the call: 0 here, 1 around the user
// and 2 for friends. The last two values are the range from the script.
BUILTIN(On_DownloadScores)
{
    Result_Real(result, Steam_DownloadScores(KTGetString(args, 0), 0, KTGetInt32(args, 1), KTGetInt32(args, 2)));
}
BUILTIN(On_DownloadScoresAroundUser)
{
    Result_Real(result, Steam_DownloadScores(KTGetString(args, 0), 1, KTGetInt32(args, 1), KTGetInt32(args, 2)));
}
// The friends form takes only a board name from the script, so both ends of the range are passed
// as 0.
BUILTIN(On_DownloadFriendsScores) { Result_Real(result, Steam_DownloadScores(KTGetString(args, 0), 2, 0, 0)); }
BUILTIN(On_CloudForApp) { Result_Real(result, Steam_CloudEnabledForApp()); }
BUILTIN(On_CloudForAccount) { Result_Real(result, Steam_CloudEnabledForAccount()); }
BUILTIN(On_FilePersisted) { Result_Real(result, Steam_FilePersisted(KTGetString(args, 0))); }
BUILTIN(On_QuotaTotal) { Result_Real(result, Steam_QuotaTotal()); }
BUILTIN(On_QuotaFree) { Result_Real(result, Steam_QuotaFree()); }
BUILTIN(On_FileWrite)
{
    const char* name = KTGetString(args, 0);
    const char* data = KTGetString(args, 1);
    // The size passes through a real and is cut back to an integer.
    const double size = double(KTGetInt32(args, 2));
    // Each 32-bit integer fits a double exactly, so the size survives the round trip: 70000 comes
    // back as 70000. It is the number the script gave; the length of the data is not measured
    // here.
    Result_Real(result, Steam_FileWrite(name, data, int32_t(size)));
}
BUILTIN(On_FileWriteFile) { Result_Real(result, Steam_FileWriteFile(KTGetString(args, 0), KTGetString(args, 1))); }
BUILTIN(On_FileRead)
{
    std::string text;
    // A failed read gives the same answer as the store being off. A successful one passes only a
    // pointer and no length, so the text ends at its first zero byte.
    if (Steam_FileRead(KTGetString(args, 0), &text))
        Answer(result, text.c_str());
    else
        RValue_SetString(&result, nullptr);
}
BUILTIN(On_FileDelete) { Result_Real(result, Steam_FileDelete(KTGetString(args, 0))); }
BUILTIN(On_FileExists) { Result_Real(result, Steam_FileExists(KTGetString(args, 0))); }
BUILTIN(On_FileSize) { Result_Real(result, Steam_FileSize(KTGetString(args, 0))); }
BUILTIN(On_FileShare) { Result_Real(result, Steam_FileShare(KTGetString(args, 0))); }
BUILTIN(On_PublishWorkshopFile)
{
    Result_Real(result, Steam_PublishWorkshopFile(KTGetString(args, 0), KTGetString(args, 1), KTGetString(args, 2),
                                                  KTGetString(args, 3)));
}
BUILTIN(On_SendScreenshot)
{
    const char* name = KTGetString(args, 0);
    const double width = double(KTGetInt32(args, 1));
    const double height = double(KTGetInt32(args, 2));
    // Width and height go through a double and back as the size in On_FileWrite does, and come out
    // unchanged.
    Result_Real(result, Steam_SendScreenshot(name, int32_t(width), int32_t(height)));
}
// Reads a store handle from a script argument. Scripts carry handles as signed 64-bit integers and
// the cast keeps the bits, so a handle with its top bit set looks negative in the script and is
// still restored exactly.
uint64_t Handle(RValue* args, int index) { return uint64_t(KTGetInt64(args, index)); }
BUILTIN(On_UGCCreateItem) { Result_Real(result, Steam_UGC_CreateItem(KTGetInt32(args, 0), KTGetInt32(args, 1))); }
BUILTIN(On_UGCStartItemUpdate)
{
    // The update handle goes back to the script as a 64-bit integer. The script passes it to the
    // setters and to the submit call, where Handle turns it back.
    const uint64_t update = Steam_UGC_StartItemUpdate(KTGetInt32(args, 0), Handle(args, 1));
    RValue_Free(&result);
    result = RValue_Int64(int64_t(update));
}
BUILTIN(On_UGCSetTitle) { Result_Real(result, Steam_UGC_SetItemTitle(Handle(args, 0), KTGetString(args, 1))); }
BUILTIN(On_UGCSetDescription)
{
    Result_Real(result, Steam_UGC_SetItemDescription(Handle(args, 0), KTGetString(args, 1)));
}
BUILTIN(On_UGCSetVisibility)
{
    Result_Real(result, Steam_UGC_SetItemVisibility(Handle(args, 0), KTGetInt32(args, 1)));
}
// The tags are the texts of the array's first row; other elements (and an
// argument that is not an array) give none.
BUILTIN(On_UGCSetTags)
{
    const uint64_t update = Handle(args, 0);
    std::vector<std::string> tags;
    // The argument is taken as it stands, without a conversion, because its kind decides whether
    // there are any tags to read.
    const RValue& array = args[1];
    // The order matters: the kind is tested before the array pointer is used, and the row count
    // before row 0 is taken. An array with no rows therefore gives no tags.
    if (array.Kind() == RValueKind::Array && array.pRefArray != nullptr && array.pRefArray->m_rowCount >= 1) {
        const RefArrayRow& row = array.pRefArray->m_pRows[0];
        // The item pointer is tested in the loop condition, so a row without storage ends the loop
        // before its first pass. For the row "a", 5, "b" the tags are "a" and "b"; the 5 is
        // skipped, not converted.
        for (int32_t i = 0; row.m_pItems != nullptr && i < row.m_length; ++i)
            if (row.m_pItems[i].Kind() == RValueKind::String && RValue_StringPtr(&row.m_pItems[i]) != nullptr)
                tags.emplace_back(RValue_StringPtr(&row.m_pItems[i]));
    }
    // The call is made even when no tag was found, and then passes an empty list.
    Result_Real(result, Steam_UGC_SetItemTags(update, tags));
}
BUILTIN(On_UGCSubmit) { Result_Real(result, Steam_UGC_SubmitItemUpdate(Handle(args, 0), KTGetString(args, 1))); }
BUILTIN(On_UGCProgress)
{
    Result_Real(result, Steam_UGC_GetItemUpdateProgress(Handle(args, 0), KTGetInt32(args, 1)));
}
BUILTIN(On_UGCSubscribe) { Result_Real(result, Steam_UGC_SubscribeItem(Handle(args, 0))); }
BUILTIN(On_UGCUnsubscribe) { Result_Real(result, Steam_UGC_UnsubscribeItem(Handle(args, 0))); }
BUILTIN(On_UGCNumSubscribed) { Result_Real(result, Steam_UGC_NumSubscribedItems()); }
BUILTIN(On_UGCSubscribedItems) { Result_Real(result, Steam_UGC_GetSubscribedItems(KTGetInt32(args, 0))); }
BUILTIN(On_UGCSetContent) { Result_Real(result, Steam_UGC_SetItemContent(Handle(args, 0), KTGetString(args, 1))); }
BUILTIN(On_UGCSetPreview) { Result_Real(result, Steam_UGC_SetItemPreview(Handle(args, 0), KTGetString(args, 1))); }
BUILTIN(On_UGCInstallInfo) { Result_Real(result, Steam_UGC_GetItemInstallInfo(Handle(args, 0), KTGetInt32(args, 1))); }
BUILTIN(On_UGCUpdateInfo) { Result_Real(result, Steam_UGC_GetItemUpdateInfo(Handle(args, 0), KTGetInt32(args, 1))); }
BUILTIN(On_UGCDownload) { Result_Real(result, Steam_UGC_Download(Handle(args, 0), KTGetString(args, 1))); }
BUILTIN(On_UGCItemDetails)
{
    Result_Real(result, Steam_UGC_RequestItemDetails(Handle(args, 0), KTGetInt32(args, 1)));
}
// The reverse of Handle: stores the unsigned bits as a signed 64-bit integer, after releasing what
// the result held.
void AnswerHandle(RValue& result, uint64_t handle)
{
    RValue_Free(&result);
    result = RValue_Int64(int64_t(handle));
}
// Script arguments 0 to 2 keep their order, but argument 3 goes behind the values this short form
// fixes. Arguments 1, 2, 3, 4 make the call 0, 1, 2, 3, 0, 0, 4, true, true.
BUILTIN(On_UGCQueryUser)
{
    AnswerHandle(result, Steam_UGC_CreateQueryUser(0, KTGetInt32(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), 0,
                                                   0, KTGetInt32(args, 3), true, true));
}
// The script order differs from the call order: argument 4 comes first and argument 3 after 5 and
// 6. Arguments 1 to 7 make the call 5, 1, 2, 3, 6, 7, 4, false, false. The two closing flags are
// the opposite of those in the short form.
BUILTIN(On_UGCQueryUserEx)
{
    AnswerHandle(result, Steam_UGC_CreateQueryUser(uint32_t(KTGetInt32(args, 4)), KTGetInt32(args, 0),
                                                   KTGetInt32(args, 1), KTGetInt32(args, 2),
                                                   uint32_t(KTGetInt32(args, 5)), uint32_t(KTGetInt32(args, 6)),
                                                   KTGetInt32(args, 3), false, false));
}
BUILTIN(On_UGCQueryAll)
{
    // Arguments 1, 2, 3 make the call 1, 2, 0, 0, 3, true: the third script argument goes behind
    // the two zeros.
    AnswerHandle(result,
                 Steam_UGC_CreateQueryAll(KTGetInt32(args, 0), KTGetInt32(args, 1), 0, 0, KTGetInt32(args, 2), true));
}
BUILTIN(On_UGCQueryAllEx)
{
    // Arguments 1 to 5 make the call 1, 2, 4, 5, 3, false, so script arguments 3 and 4 take the
    // places the short form fills with zeros.
    AnswerHandle(result, Steam_UGC_CreateQueryAll(KTGetInt32(args, 0), KTGetInt32(args, 1),
                                                  uint32_t(KTGetInt32(args, 3)), uint32_t(KTGetInt32(args, 4)),
                                                  KTGetInt32(args, 2), false));
}
// The setting is a template argument, so each instance has the plain signature of a built-in and
// can stand in a row of the table.
template <SteamQueryText what>
BUILTIN(On_UGCQueryText)
{
    Result_Real(result, Steam_UGC_QuerySetText(Handle(args, 0), what, KTGetString(args, 1)));
}
// As On_UGCQueryText, for settings that carry a number. The on and off settings, such as
// TotalOnly, also arrive as 32-bit integers.
template <SteamQueryNumber what>
BUILTIN(On_UGCQueryNumber)
{
    Result_Real(result, Steam_UGC_QuerySetNumber(Handle(args, 0), what, KTGetInt32(args, 1)));
}
BUILTIN(On_UGCSendQuery) { Result_Real(result, Steam_UGC_SendQuery(Handle(args, 0))); }
BUILTIN(On_StatsReady) { Result_Real(result, Steam_StatsReady() ? 1 : 0); }

// The rows as they are written: only the compiler reads them. Each row's
// built-in is its own instance of F_SteamRow, which takes its routine and its
// answer when off from the row at compile time, and the names are kept in a
// block of texts: nothing here holds a pointer for the loader to write at start.
struct SteamRow
{
    const char* name;
    // This one count is both registered with the name and given to the thunk, so it has to cover
    // the highest argument index that the row's routine reads.
    int argc;
    Off off;
    // Run while the store is initialised; rows without one answer as off.
    BuiltinFunction on = nullptr;
};

// clang-format off
constexpr auto kRowList = [] {
    // The array takes its size from the list, so adding a row here is enough to register it. A
    // row's position is the index that ties its name, its key and its F_SteamRow instance
    // together.
    return std::to_array<SteamRow>({
        {"steam_is_overlay_enabled", 0, Off::MinusOne, On_OverlayEnabled},
        {"steam_is_overlay_activated", 0, Off::MinusOne, On_OverlayActivated},
        {"steam_get_persona_name", 0, Off::EmptyText, On_PersonaName},
        {"steam_initialised", 0, Off::Zero, On_Initialised},
        {"steam_is_cloud_enabled_for_app", 0, Off::MinusOne, On_CloudForApp},
        {"steam_is_cloud_enabled_for_account", 0, Off::MinusOne, On_CloudForAccount},
        {"steam_file_persisted", 1, Off::MinusOne, On_FilePersisted},
        {"steam_get_quota_total", 0, Off::MinusOne, On_QuotaTotal},
        {"steam_get_quota_free", 0, Off::MinusOne, On_QuotaFree},
        {"steam_file_write", 3, Off::MinusOne, On_FileWrite},
        {"steam_file_write_file", 2, Off::MinusOne, On_FileWriteFile},
        {"steam_file_read", 1, Off::EmptyText, On_FileRead},
        {"steam_file_delete", 1, Off::MinusOne, On_FileDelete},
        {"steam_file_exists", 1, Off::MinusOne, On_FileExists},
        {"steam_file_size", 1, Off::MinusOne, On_FileSize},
        {"steam_file_share", 1, Off::MinusOne, On_FileShare},
        {"steam_publish_workshop_file", 4, Off::MinusOne, On_PublishWorkshopFile},
        {"steam_is_screenshot_requested", 0, Off::MinusOne, On_ScreenshotRequested},
        {"steam_send_screenshot", 3, Off::MinusOne, On_SendScreenshot},
        {"steam_is_user_logged_on", 0, Off::MinusOne, On_LoggedOn},
        {"steam_get_user_steam_id", 0, Off::Int64MinusOne, On_UserSteamId},
        {"steam_current_game_language", 1, Off::EmptyText, On_GameLanguage},
        {"steam_available_languages", 1, Off::EmptyText, On_AvailableLanguages},
        {"steam_activate_overlay_browser", 1, Off::Zero, On_OverlayBrowser},
        {"steam_activate_overlay_user", 2, Off::Zero, On_OverlayUser},
        {"steam_activate_overlay_store", 1, Off::Zero, On_OverlayStore},
        {"steam_get_user_persona_name", 1, Off::Zero, On_UserPersonaName},
        {"steam_set_achievement", 1, Off::MinusOne, On_SetAchievement},
        {"steam_get_achievement", 1, Off::MinusOne, On_GetAchievement},
        {"steam_clear_achievement", 1, Off::MinusOne, On_ClearAchievement},
        {"steam_set_stat_int", 2, Off::MinusOne, On_SetStatInt},
        {"steam_set_stat_float", 2, Off::MinusOne, On_SetStatFloat},
        {"steam_set_stat_avg_rate", 3, Off::MinusOne, On_SetStatAvgRate},
        {"steam_get_stat_int", 1, Off::MinusOne, On_GetStatInt},
        {"steam_get_stat_float", 1, Off::MinusOne, On_GetStatFloat},
        {"steam_get_stat_avg_rate", 1, Off::MinusOne, On_GetStatFloat},
        {"steam_reset_all_stats", 0, Off::Undefined, On_ResetAllStats},
        {"steam_reset_all_stats_achievements", 0, Off::Undefined, On_ResetAllStatsAchievements},
        {"steam_stats_ready", 0, Off::MinusOne, On_StatsReady},
        {"steam_create_leaderboard", 3, Off::MinusOne, On_CreateLeaderboard},
        {"steam_upload_score", 2, Off::MinusOne, On_UploadScore},
        {"steam_download_scores_around_user", 3, Off::MinusOne, On_DownloadScoresAroundUser},
        {"steam_download_scores", 3, Off::MinusOne, On_DownloadScores},
        {"steam_download_friends_scores", 1, Off::MinusOne, On_DownloadFriendsScores},
        {"steam_upload_score_buffer", 3, Off::MinusOne, On_UploadScoreBuffer},
        {"steam_upload_score_ext", 3, Off::MinusOne, On_UploadScoreExt},
        {"steam_upload_score_buffer_ext", 4, Off::MinusOne, On_UploadScoreBufferExt},
        {"steam_get_app_id", 0, Off::MinusOne, On_AppId},
        {"steam_get_user_account_id", 0, Off::MinusOne, On_AccountId},
        {"steam_ugc_download", 2, Off::MinusOne, On_UGCDownload},
        {"steam_ugc_create_item", 2, Off::MinusOne, On_UGCCreateItem},
        {"steam_ugc_start_item_update", 2, Off::Undefined, On_UGCStartItemUpdate},
        {"steam_ugc_set_item_title", 2, Off::MinusOne, On_UGCSetTitle},
        {"steam_ugc_set_item_description", 2, Off::MinusOne, On_UGCSetDescription},
        {"steam_ugc_set_item_visibility", 2, Off::MinusOne, On_UGCSetVisibility},
        {"steam_ugc_set_item_tags", 2, Off::MinusOne, On_UGCSetTags},
        {"steam_ugc_set_item_content", 2, Off::MinusOne, On_UGCSetContent},
        {"steam_ugc_set_item_preview", 2, Off::MinusOne, On_UGCSetPreview},
        {"steam_ugc_submit_item_update", 2, Off::MinusOne, On_UGCSubmit},
        {"steam_ugc_get_item_update_progress", 2, Off::MinusOne, On_UGCProgress},
        {"steam_ugc_subscribe_item", 1, Off::MinusOne, On_UGCSubscribe},
        {"steam_ugc_unsubscribe_item", 1, Off::MinusOne, On_UGCUnsubscribe},
        {"steam_ugc_num_subscribed_items", 0, Off::MinusOne, On_UGCNumSubscribed},
        {"steam_ugc_get_subscribed_items", 1, Off::MinusOne, On_UGCSubscribedItems},
        {"steam_ugc_get_item_install_info", 2, Off::MinusOne, On_UGCInstallInfo},
        {"steam_ugc_get_item_update_info", 2, Off::MinusOne, On_UGCUpdateInfo},
        {"steam_ugc_request_item_details", 2, Off::MinusOne, On_UGCItemDetails},
        {"steam_ugc_create_query_user", 4, Off::Int64MinusOne, On_UGCQueryUser},
        {"steam_ugc_create_query_user_ex", 7, Off::Int64MinusOne, On_UGCQueryUserEx},
        {"steam_ugc_create_query_all", 3, Off::Int64MinusOne, On_UGCQueryAll},
        {"steam_ugc_create_query_all_ex", 5, Off::Int64MinusOne, On_UGCQueryAllEx},
        {"steam_ugc_query_set_cloud_filename_filter", 2, Off::MinusOne, On_UGCQueryText<SteamQueryText::CloudFileName>},
        {"steam_ugc_query_set_match_any_tag", 2, Off::MinusOne, On_UGCQueryNumber<SteamQueryNumber::MatchAnyTag>},
        {"steam_ugc_query_set_search_text", 2, Off::MinusOne, On_UGCQueryText<SteamQueryText::SearchText>},
        {"steam_ugc_query_set_ranked_by_trend_days", 2, Off::MinusOne, On_UGCQueryNumber<SteamQueryNumber::RankedByTrendDays>},
        {"steam_ugc_query_add_required_tag", 2, Off::MinusOne, On_UGCQueryText<SteamQueryText::RequiredTag>},
        {"steam_ugc_query_add_excluded_tag", 2, Off::MinusOne, On_UGCQueryText<SteamQueryText::ExcludedTag>},
        {"steam_ugc_query_set_return_long_description", 2, Off::MinusOne, On_UGCQueryNumber<SteamQueryNumber::LongDescription>},
        {"steam_ugc_query_set_return_total_only", 2, Off::MinusOne, On_UGCQueryNumber<SteamQueryNumber::TotalOnly>},
        {"steam_ugc_query_set_allow_cached_response", 2, Off::MinusOne, On_UGCQueryNumber<SteamQueryNumber::CachedResponse>},
        {"steam_ugc_send_query", 1, Off::MinusOne, On_UGCSendQuery},
    });
};
// clang-format on

constexpr auto kNames = MakeTextBlock([] { return NamesOfRows(kRowList()); });

// Each row's name length and hash, and its argument count.
struct RowKey
{
    uint32_t length;
    uint32_t hash;
    int argc;
};
constexpr auto kKeys = [] {
    // Being constexpr, this local copy can give the size of the key array, and it exists only
    // while the keys are worked out at compile time.
    constexpr auto rows = kRowList();
    std::array<RowKey, rows.size()> keys{};
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t length = TextLength(rows[i].name);
        // The hash is taken over exactly the length stored beside it, and both go into the same
        // NameKey at registration.
        keys[i] = {length, NameHash(rows[i].name, length), rows[i].argc};
    }
    return keys;
}();

// The built-in that is registered for a row. The row index is a template argument, so each row
// gets a function of its own and no table is searched when a script calls it.
template <size_t row>
BUILTIN(F_SteamRow)
{
    constexpr SteamRow kRow = kRowList()[row];
    // For a row without a routine this whole branch is dropped at compile time, and the function
    // only gives the off answer.
    if constexpr (kRow.on != nullptr) {
        // The store is tested on each call, not once at registration, so the answer follows the
        // current state.
        if (g_bSteamInitialised) {
            kRow.on(result, self, other, argc, args);
            // Without this return the off answer below would overwrite what the routine has just
            // written.
            return;
        }
    }
    AnswerOff(result, kRow.off);
}

// Expands to one registration for each index, run from left to right in table order. The same
// index picks the name, the key, the function and the argument count, so these cannot get out of
// step.
template <size_t... rows> void RegisterRows(std::index_sequence<rows...>)
{
    (Function_Register(NameKey(kNames[rows], kKeys[rows].length, kKeys[rows].hash),
                       Function_PaddedThunk<F_SteamRow<rows>, kKeys[rows].argc>, kKeys[rows].argc),
     ...);
}

}  // namespace

void Steam_RegisterBuiltins()
{
    // The outcome is not looked at here. The built-ins are registered either way, so a game that
    // calls them without the store gets the off answers and not an unknown function.
    Steam_Init();
    FUNCTION_REGISTER("steam_activate_overlay", F_SteamActivateOverlay, 1);
    // The sequence runs from 0 to one less than the number of keys, so it covers the table exactly
    // once.
    RegisterRows(std::make_index_sequence<kKeys.size()>());
}
