// The platform services this system lacks (advertising, achievements,
// analytics, cloud saves, tiles, consoles, video), registered in full with
// fixed answers so any game links; and the achievement cache, which keeps
// pending posts in the save area across runs.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Function/Function_OS.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ---- The achievement cache -----------------------------------------------------------

struct AchievementCacheState
{
    // A deque because the queue works at both ends: a refused post moves from the front to the
    // back, so one bad entry cannot hold up those behind it.
    std::deque<AchievementCacheEntry> entries;  // appended at the end, processed from the front
    // Add and Remove set this just before they call Save, and Save clears it again, so it is true
    // only while a change is on its way to the file.
    bool changed = false;
    bool serviceEnabled = false;  // no achievement service here
    // AchievementCache_Process acts on one state per call. State 1 has no case there and falls to
    // the default, so the front entry waits until this becomes 2 or 3.
    int32_t processing = 0;       // 0 idle, 1 waiting, 2 accepted, 3 refused, 4 pausing
    // Counted in calls of AchievementCache_Process, and read only in state 4.
    int32_t pause = 0;            // frames left while pausing
};
AchievementCacheState s_cache;
// Recursive because locked functions call one another on the same thread: Load calls Add, Add
// calls Save, and Process reaches Save through Remove. With a plain mutex the inner lock would be
// undefined behaviour, in practice a deadlock.
std::recursive_mutex s_cacheLock;  // "comsachievementcache"

constexpr size_t kMaxEntries = 2048;
const char kCacheFile[] = "playerachievementcache.dat";

// Appends the value low byte first whatever the machine's own byte order: 0x01020304 goes out as
// 04 03 02 01. GetU32 is its exact inverse, so change both together or saved caches become
// unreadable.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Reads four bytes without any bounds check; the caller must have made sure they are there, as
// AchievementCache_Load does before each call.
uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift. Left as int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Takes no lock of its own: AchievementCache_Process, its one caller, already holds it. The index
// must be below the entry count, since erasing at the end iterator is undefined.
void Remove(size_t index)
{
    s_cache.entries.erase(s_cache.entries.begin() + ptrdiff_t(index));
    s_cache.changed = true;
    AchievementCache_Save();
}

// ---- Stubs --------------------------------------------------------------------------

bool IsNumber(const RValue& v)
{
    const RValueKind k = v.Kind();
    // Bool counts as a number here, while a string or any other kind does not. The achievement and
    // analytics stubs use this to check arguments they otherwise ignore.
    return k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64 || k == RValueKind::Bool;
}

// Handlers that read no arguments can serve rows of any argument count, which is why a few of them
// cover most of the tables below.
BUILTIN(F_Zero) { Result_Real(result, 0.0); }
BUILTIN(F_MinusOne) { Result_Real(result, -1.0); }
// Writes nothing to the result, so it keeps whatever the caller had put there. Use F_Zero or
// F_MinusOne where a script needs a definite answer.
BUILTIN(F_Nothing) {}
BUILTIN(F_EmptyText) { RValue_MakeString(&result, ""); }

// Accepts slots 0 to 4 and reports an error for any other. The stubs ignore the returned bool, as
// the report is the only effect a bad slot has on them.
bool AdSlotOk(const RValue* args, int index)
{
    const int slot = KTGetInt32(args, index);
    if (slot >= 0 && slot <= 4) return true;
    Error_ReportRuntime("Illegal advertising slot number", false);
    return false;
}
BUILTIN(F_AdsDisable)
{
    // The count is checked first so that args[0] is not read when no argument was given.
    if (argc > 0) AdSlotOk(args, 0);
}
// The slot is the third argument, and there is no count check before args[2] is read, so this
// needs three arguments. Its row registers it through Function_PaddedThunk with 3 rather than
// directly.
BUILTIN(F_AdsMove) { AdSlotOk(args, 2); }
BUILTIN(F_AdsDisplaySize)
{
    AdSlotOk(args, 0);
    // Written whether or not the slot was legal, so both the width and the height query answer 0
    // in either case.
    Result_Real(result, 0.0);
}

BUILTIN(F_AchievementAvailable) { Result_Real(result, s_cache.serviceEnabled ? 1.0 : 0.0); }
BUILTIN(F_AchievementEvent)
{
    g_pOutputConsole->Output("Calling F_Kito_AchievementEvent\n");
    Result_Real(result, 0.0);
}

// achievement_post, achievement_post_score, achievement_increment: a name and a number.
BUILTIN(F_AchievementPost)
{
    // Set before the checks so that each early return below still leaves 0 as the answer.
    Result_Real(result, 0.0);
    if (argc != 2) {
        Error_ReportRuntime("Illegal argument count", false);
        return;
    }
    // Must follow the count check, because it reads args[0] and args[1]. The name has to be a real
    // string and the value a number; neither is converted.
    if (args[0].Kind() != RValueKind::String || !IsNumber(args[1])) {
        Error_ReportRuntime("Illegal argument type", false);
        return;
    }
    // With no service there is nothing to post to.
}

BUILTIN(F_AnalyticsEventExt)
{
    if (argc < 1) return;
    // The first argument stands apart and the rest go in twos. With 5 arguments, (5 - 1) / 2 = 2
    // pairs, at args[1], args[2] and args[3], args[4]. With 6, the division still gives 2 and
    // args[5] is not looked at.
    const int pairs = (argc - 1) / 2;
    for (int i = 0; i < pairs; ++i) {
        if (args[1 + 2 * i].Kind() != RValueKind::String || !IsNumber(args[2 + 2 * i])) {
            // Stops at the first malformed pair, so a call reports at most one error however many
            // pairs are wrong.
            Error_Show("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
}

// The cloud built-ins answer the current request id without making a request.
int32_t CurrentRequestId() { return Http_PeekRequestId(); }

bool CloudArgs(int argc, const RValue* args)
{
    if (argc != 2) {
        Error_ReportRuntime("Illegal argument count", false);
        return false;
    }
    if (args[0].Kind() != RValueKind::String && args[1].Kind() != RValueKind::String) {
        Error_ReportRuntime("Illegal argument type", false);
        return false;
    }
    return true;
}

BUILTIN(F_CloudFileSave)
{
    // The answer for each failure below. Only a call that gets through the checks and reads its
    // file replaces it with the request id.
    Result_Real(result, 0.0);
    if (!CloudArgs(argc, args)) return;
    const char* name = KTGetString(args, 0);
    const std::string path = LoadSave_ResolveExisting(name);
    std::vector<uint8_t> data;
    // The file is read only to find out whether it can be: its bytes are not used afterwards. An
    // empty path is tested first, so no read is tried for a name that did not resolve.
    if (path.empty() || !LoadSave_ReadWholeFile(path, data)) {
        // Shows the resolved path when there is one and otherwise the name the script gave. A null
        // name becomes an empty text, since printing a null through %s is undefined.
        g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n",
                                path.empty() ? (name ? name : "") : path.c_str());
        return;
    }
    (void)KTGetString(args, 1);
    Result_Real(result, CurrentRequestId());
}
BUILTIN(F_CloudStringSave)
{
    Result_Real(result, 0.0);
    if (!CloudArgs(argc, args)) return;
    // Unlike F_CloudFileSave, this touches no file, so passing the argument check is enough to get
    // the request id.
    Result_Real(result, CurrentRequestId());
}
BUILTIN(F_CloudSynchronise) { Result_Real(result, CurrentRequestId()); }

void WinphoneMessage(int argc, const RValue* args, const char* usage)
{
    // The count is tested before args[0] is read. One string argument gets the "not supported"
    // message, and anything else gets the usage text of the built-in that was called.
    if (argc == 1 && args[0].Kind() == RValueKind::String)
        g_pDebugConsole->Output("Windows Phone functionality not supported on this platform\n");
    else
        g_pDebugConsole->Output("%s", usage);
}

// Defines one built-in per tile function, because a handler is not told the name it was called by
// and each needs its own usage text. Each answers 0 whether or not its arguments were right.
#define WINPHONE_TILE(fn, usage)                                                                                       \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        WinphoneMessage(argc, args, usage);                                                                            \
        Result_Real(result, 0.0);                                                                                      \
    }
WINPHONE_TILE(F_WpTitle, "incorrect arguments to winphone_tile_title( title )\n")
WINPHONE_TILE(F_WpBackTitle, "incorrect arguments to winphone_tile_back_title( title )\n")
WINPHONE_TILE(F_WpBackContent, "incorrect arguments to winphone_tile_back_content( content )\n")
WINPHONE_TILE(F_WpBackContentWide, "incorrect arguments to winphone_tile_back_content_wide( content )\n")
WINPHONE_TILE(F_WpFrontImage, "incorrect arguments to winphone_tile_front_image( filename )\n")
WINPHONE_TILE(F_WpFrontImageSmall, "incorrect arguments to winphone_tile_front_image_small( filename )\n")
WINPHONE_TILE(F_WpFrontImageWide, "incorrect arguments to winphone_tile_front_image_wide( filename )\n")
WINPHONE_TILE(F_WpBackImage, "incorrect arguments to winphone_tile_back_image( filename )\n")
WINPHONE_TILE(F_WpBackImageWide, "incorrect arguments to winphone_tile_back_image_wide( filename )\n")
WINPHONE_TILE(F_WpIconImage, "incorrect arguments to winphone_tile_icon_image( filename )\n")
WINPHONE_TILE(F_WpSmallIconImage, "incorrect arguments to winphone_tile_small_icon_image( filename )\n")
WINPHONE_TILE(F_WpSmallBackgroundImage, "incorrect arguments to winphone_tile_small_background_image( filename )\n")
#undef WINPHONE_TILE

BUILTIN(F_WpCycleImages)
{
    // Takes 1 to 9 file names, but only the first is checked to be a string. Its row has -1 as the
    // argument count, so this range test is what limits the number. No result is written.
    if (argc >= 1 && argc <= 9 && args[0].Kind() == RValueKind::String)
        g_pDebugConsole->Output("Windows Phone functionality not supported on this platform\n");
    else
        g_pDebugConsole->Output(
            "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
}
// Prints the same message as F_WpWideContent but leaves the result alone, whereas that one answers
// 0. The two are not interchangeable.
BUILTIN(F_WpNotSupported) { g_pDebugConsole->Output("Windows Phone functionality not supported on this platform\n"); }
BUILTIN(F_WpWideContent)
{
    g_pDebugConsole->Output("Windows Phone functionality not supported on this platform\n");
    Result_Real(result, 0.0);
}
BUILTIN(F_Win8)
{
    g_pDebugConsole->Output("Windows8 functionality not supported\n");
    Result_Real(result, 0.0);
}
BUILTIN(F_Uwp)
{
    g_pDebugConsole->Output("Windows UWP functionality not supported\n");
    Result_Real(result, 0.0);
}
BUILTIN(F_PushLocal)
{
    g_pDebugConsole->Output("Push notification functionality not supported on this platform\n");
    Result_Real(result, 0.0);
}

using Row = BuiltinSpec;

}  // namespace

// ---- Achievement cache ------------------------------------------------------------------

int AchievementCache_Add(int32_t kind, const char* name, int32_t value)
{
    // Answers 1 when the entry was queued and 0 when the cache is full; Load relies on the 0 to
    // stop. Entries are not compared with those already there, so the same post made twice is kept
    // twice.
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    if (s_cache.entries.size() > kMaxEntries) return 0;
    // A null name is stored as an empty one, because building a std::string from a null pointer is
    // undefined.
    s_cache.entries.push_back(AchievementCacheEntry{kind, name ? name : "", value});
    s_cache.changed = true;
    // Saved on each addition rather than at exit, so a pending post does not depend on the game
    // closing normally.
    AchievementCache_Save();
    return 1;
}

void AchievementCache_Save()
{
    // Writes the entries back to back with no header or count: kind, name, a zero byte, value.
    // Kind 1, "ab" and value 5 take 4 + 2 + 1 + 4 = 11 bytes. AchievementCache_Load walks the same
    // layout, so the two must change together.
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    std::vector<uint8_t> out;
    for (const AchievementCacheEntry& e : s_cache.entries) {
        PutU32(out, uint32_t(e.kind));
        // Cuts the name at its first zero byte, if it has one. A zero inside the name would end it
        // early for the loader, which would then read the rest of the name as the value.
        const size_t n = strnlen(e.name.c_str(), e.name.size());
        out.insert(out.end(), e.name.begin(), e.name.begin() + ptrdiff_t(n));
        out.push_back(0);
        PutU32(out, uint32_t(e.value));
    }
    if (!out.empty()) LoadSave_WriteSaveFile(kCacheFile, out.data(), out.size());
    s_cache.changed = false;
}

void AchievementCache_Load()
{
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    // Loading appends, so a second load on a filled cache would double its entries. After
    // AchievementCache_Reset the cache is empty and can be loaded again.
    if (!s_cache.entries.empty()) return;
    std::vector<uint8_t> data;
    // The whole file is in memory before the first entry is added. That matters because
    // AchievementCache_Add rewrites this same file for each entry while the loop is still reading.
    if (!LoadSave_ReadSaveFile(kCacheFile, data)) return;
    size_t pos = 0;
    while (pos < data.size()) {
        // kind, a zero-terminated name, value: an entry cut short ends the loading.
        if (data.size() - pos < 4) break;
        // The trip through uint32_t keeps negative numbers: -1 is saved as FF FF FF FF and comes
        // back as -1.
        const int32_t kind = int32_t(GetU32(&data[pos]));
        const uint8_t* name = &data[pos + 4];
        const size_t left = data.size() - pos - 4;
        // The search is limited to the bytes that are left, so a name without its terminator
        // cannot lead the read past the end of the data.
        const void* zero = std::memchr(name, 0, left);
        if (zero == nullptr) break;
        const size_t n = size_t(static_cast<const uint8_t*>(zero) - name);
        // The zero was found within the bytes left, so n is at most left - 1 and the subtraction
        // cannot wrap. For the 11-byte entry of "ab", left is 7 and n is 2, which leaves exactly
        // the 4 bytes of the value.
        if (left - n - 1 < 4) break;
        const int32_t value = int32_t(GetU32(name + n + 1));
        if (!AchievementCache_Add(kind, std::string(reinterpret_cast<const char*>(name), n).c_str(), value)) break;
        // Steps over kind, name, terminator and value: 4 + 2 + 1 + 4 = 11 for a name of two
        // letters.
        pos += 4 + n + 1 + 4;
    }
}

int AchievementCache_Count()
{
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    return int(s_cache.entries.size());
}

// The pointer leads into the cache itself and the lock is released on return. Adding at the end of
// a deque does not move its elements, but the pointer dies when its entry is removed, rotated to
// the back or cleared by a reset.
const AchievementCacheEntry* AchievementCache_Entry(int index)
{
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    // The negative test comes first; cast to size_t, a negative index would turn into a huge one.
    if (index < 0 || size_t(index) >= s_cache.entries.size()) return nullptr;
    return &s_cache.entries[size_t(index)];
}

// Takes one step of the state machine for the front entry. State 0 offers it, 1 waits, 2 drops it
// as accepted, 3 sends it to the back as refused, and 4 counts down before the next offer.
void AchievementCache_Process()
{
    if (!s_cache.serviceEnabled || s_cache.entries.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    switch (s_cache.processing) {
    case 0: {
        const int32_t kind = s_cache.entries.front().kind;
        if (kind >= 1 && kind <= 3) {
            s_cache.processing = 1;  // the service's hooks would be handed the entry here
        } else {
            // An entry of an unknown kind, such as 0 or 7 from a damaged file, can never be
            // posted, so it is dropped instead of blocking the queue.
            Remove(0);
            // State 4 takes one off per call, so the 600th call after this one returns to idle and
            // the one after that looks at the front again. The count stands still while the cache
            // is empty, because the function then returns before the switch.
            s_cache.pause = 600;
            s_cache.processing = 4;
        }
        break;
    }
    case 2:
        // An accepted post needs no pause: the next call can already offer the entry behind it.
        Remove(0);
        s_cache.processing = 0;
        break;
    case 3: {
        // A copy, not a reference, since pop_front destroys the original before it is appended
        // again. A lone entry simply returns to the front and is offered again after the pause.
        const AchievementCacheEntry e = s_cache.entries.front();
        s_cache.entries.pop_front();
        s_cache.entries.push_back(e);
        // Saves the new order, so that after a restart the refused entry is still behind the
        // others.
        AchievementCache_Save();
        s_cache.pause = 600;
        s_cache.processing = 4;
        break;
    }
    case 4:
        if (--s_cache.pause <= 0) s_cache.processing = 0;
        break;
    default:
        break;
    }
}

void AchievementCache_Reset()
{
    std::lock_guard<std::recursive_mutex> lock(s_cacheLock);
    // Replaces the whole state, so a wait or a pause in progress is dropped together with the
    // entries. The saved file is not touched.
    s_cache = AchievementCacheState{};
}

// ---- Registration -----------------------------------------------------------------------

void Kito_RegisterStubs()
{
    // clang-format off
    using Rows = BuiltinTable<decltype([] {
        // Each row is a name, its handler and its argument count; -1 marks the two handlers that
        // check argc themselves. The table travels as the type of a lambda without captures, which
        // C++20 allows to be created and called from the type alone, and std::to_array counts the
        // rows. Paired names such as achievement_post and Kito_PostAchievement share a handler, so
        // both must stay in step.
        return std::to_array<Row>({
            {"clickable_add", F_Nothing, 6}, {"clickable_add_ext", F_Nothing, 8}, {"clickable_change", F_Nothing, 4},
            {"clickable_change_ext", F_Nothing, 5}, {"clickable_delete", F_Nothing, 1}, {"clickable_exists", F_Nothing, 1},
            {"clickable_set_style", F_Nothing, 2},
            {"ads_engagement_launch", F_Nothing, 1}, {"ads_set_reward_callback", F_Nothing, 1}, {"ads_setup", F_Nothing, 2},
            {"ads_event", F_Nothing, 1}, {"ads_event_preload", F_Nothing, 1}, {"ads_enable", F_Nothing, 3},
            {"Kito_EnableAds", F_Nothing, 5},
            {"ads_disable", Function_PaddedThunk<F_AdsDisable, 1>, 1}, {"Kito_DisableAds", F_Nothing, 0},
            {"ads_move", Function_PaddedThunk<F_AdsMove, 3>, 3},
            {"ads_get_display_width", Function_PaddedThunk<F_AdsDisplaySize, 1>, 1},
            {"ads_get_display_height", Function_PaddedThunk<F_AdsDisplaySize, 1>, 1},
            {"ads_engagement_active", F_Zero, 1}, {"ads_engagement_available", F_Zero, 1},
            {"ads_interstitial_available", F_Zero, 0}, {"ads_interstitial_display", F_Zero, 0},
            {"achievement_login", F_Nothing, 0}, {"Kito_LoginAchievements", F_Nothing, 0},
            {"achievement_logout", F_Nothing, 0}, {"Kito_LogoutAchievements", F_Nothing, 0},
            {"achievement_reset", F_Nothing, 0}, {"achievement_show", F_Nothing, 2},
            {"achievement_show_achievements", F_Nothing, 0}, {"achievement_show_leaderboards", F_Nothing, 0},
            {"achievement_load_friends", F_Nothing, 0}, {"achievement_get_pic", F_Nothing, 1},
            {"achievement_get_challenges", F_Nothing, 0}, {"achievement_show_challenge_notifications", F_Nothing, 3},
            {"achievement_map_achievement", F_Nothing, 2}, {"Kito_OF_AddAchievement", F_Nothing, 2},
            {"achievement_map_leaderboard", F_Nothing, 3}, {"Kito_OF_AddLeaderboard", F_Nothing, 3},
            {"openfeint_start", F_Nothing, 0}, {"Kito_OF_StartDashboard", F_Nothing, 0},
            {"openfeint_send_challenge", F_Nothing, 3}, {"Kito_OF_SendChallenge", F_Nothing, 3},
            {"openfeint_send_result", F_Nothing, 2}, {"Kito_OF_SendChallengeResult", F_Nothing, 2},
            {"openfeint_send_invite", F_Nothing, 1}, {"Kito_OF_SendInvite", F_Nothing, 1},
            {"openfeint_send_social", F_Nothing, 3}, {"Kito_OF_SendSocial", F_Nothing, 3},
            {"openfeint_set_url", F_Nothing, 1}, {"Kito_OF_SetURL", F_Nothing, 1},
            {"shop_leave_rating", F_Nothing, 4}, {"Kito_LeaveRating", F_Nothing, 4},
            {"openfeint_accept_challenge", F_EmptyText, 0}, {"Kito_OF_AcceptChallenge", F_EmptyText, 0},
            {"achievement_load_leaderboard", F_Zero, 4}, {"achievement_load_progress", F_Zero, 0},
            {"achievement_send_challenge", F_Zero, 5}, {"achievement_get_info", F_Zero, 1},
            {"achievement_login_status", F_Zero, 0}, {"Kito_OF_IsOnline", F_Zero, 0},
            {"achievement_available", F_AchievementAvailable, 0}, {"Kito_AchievementsAvailable", F_AchievementAvailable, 0},
            {"achievement_event", F_AchievementEvent, 1},
            {"achievement_post", F_AchievementPost, 2}, {"Kito_PostAchievement", F_AchievementPost, 2},
            {"achievement_post_score", F_AchievementPost, 2}, {"Kito_PostScore", F_AchievementPost, 2},
            {"achievement_increment", F_AchievementPost, 2},
            {"analytics_event", F_Nothing, 1}, {"analytics_event_ext", F_AnalyticsEventExt, -1},
            {"cloud_file_save", F_CloudFileSave, 2}, {"cloud_string_save", F_CloudStringSave, 2},
            {"cloud_synchronise", F_CloudSynchronise, 0},
            {"winphone_tile_title", F_WpTitle, 1}, {"winphone_tile_back_title", F_WpBackTitle, 1},
            {"winphone_tile_back_content", F_WpBackContent, 1}, {"winphone_tile_back_content_wide", F_WpBackContentWide, 1},
            {"winphone_tile_front_image", F_WpFrontImage, 1}, {"winphone_tile_front_image_small", F_WpFrontImageSmall, 1},
            {"winphone_tile_front_image_wide", F_WpFrontImageWide, 1}, {"winphone_tile_back_image", F_WpBackImage, 1},
            {"winphone_tile_back_image_wide", F_WpBackImageWide, 1}, {"winphone_tile_icon_image", F_WpIconImage, 1},
            {"winphone_tile_small_icon_image", F_WpSmallIconImage, 1},
            {"winphone_tile_small_background_image", F_WpSmallBackgroundImage, 1},
            {"winphone_tile_cycle_images", F_WpCycleImages, -1},
            {"winphone_tile_count", F_WpNotSupported, 1}, {"winphone_tile_background_color", F_WpNotSupported, 1},
            {"winphone_tile_background_colour", F_WpNotSupported, 1}, {"winphone_tile_wide_content", F_WpWideContent, 2},
            // The application life cycle of other stores, the console switches and video playback.
            {"uwp_was_terminated", F_MinusOne, 0}, {"uwp_is_suspending", F_MinusOne, 0},
            {"uwp_is_constrained", F_MinusOne, 0}, {"uwp_suspend", F_MinusOne, 0}, {"uwp_show_help", F_MinusOne, 0},
            {"uwp_check_privilege", F_MinusOne, 1},
            {"ps4_share_screenshot_enable", F_MinusOne, 1}, {"ps4_share_video_enable", F_MinusOne, 1},
            {"ps4_touchpad_mouse_enable", F_MinusOne, 1},
            {"video_open", F_MinusOne, 1}, {"video_close", F_MinusOne, 0}, {"video_draw", F_MinusOne, 0},
            {"video_set_volume", F_MinusOne, 1},
        });
    })>;
    // clang-format on
    Rows::Register();
}

void Win8_RegisterFunctions()
{
    // clang-format off
    using Rows = BuiltinTable<decltype([] {
        // The uwp_ names here print a message and answer 0, while the uwp_ names registered by
        // Kito_RegisterStubs silently answer -1. Moving a row between the tables with the other
        // handler would change what scripts see.
        return std::to_array<Row>({
            {"win8_livetile_tile_notification", F_Win8, 4}, {"win8_livetile_tile_clear", F_Win8, 0},
            {"win8_livetile_badge_notification", F_Win8, 1}, {"win8_livetile_badge_clear", F_Win8, 0},
            {"win8_livetile_queue_enable", F_Win8, 1}, {"win8_livetile_notification_begin", F_Win8, 1},
            {"win8_livetile_notification_secondary_begin", F_Win8, 2}, {"win8_livetile_notification_expiry", F_Win8, 1},
            {"win8_livetile_notification_tag", F_Win8, 1}, {"win8_livetile_notification_text_add", F_Win8, 1},
            {"win8_livetile_notification_image_add", F_Win8, 1}, {"win8_livetile_notification_end", F_Win8, 0},
            {"win8_appbar_enable", F_Win8, 1}, {"win8_appbar_add_element", F_Win8, 6},
            {"win8_appbar_remove_element", F_Win8, 1}, {"win8_share_image", F_Win8, 3},
            {"win8_share_screenshot", F_Win8, 2}, {"win8_share_file", F_Win8, 3}, {"win8_share_url", F_Win8, 3},
            {"win8_share_text", F_Win8, 3}, {"win8_settingscharm_add_entry", F_Win8, 2},
            {"win8_settingscharm_add_html_entry", F_Win8, 3}, {"win8_settingscharm_add_xaml_entry", F_Win8, 4},
            {"win8_settingscharm_set_xaml_property", F_Win8, 4}, {"win8_settingscharm_get_xaml_property", F_Win8, 3},
            {"win8_settingscharm_remove_entry", F_Win8, 1}, {"win8_search_enable", F_Win8, 1},
            {"win8_search_disable", F_Win8, 0}, {"win8_search_add_suggestions", F_Win8, 1},
            {"win8_device_touchscreen_available", F_Win8, 0}, {"win8_secondarytile_pin", F_Win8, 8},
            {"win8_secondarytile_delete", F_Win8, 1}, {"win8_secondarytile_badge_notification", F_Win8, 2},
            {"uwp_livetile_tile_clear", F_Uwp, 0}, {"uwp_livetile_badge_notification", F_Uwp, 1},
            {"uwp_livetile_badge_clear", F_Uwp, 0}, {"uwp_livetile_queue_enable", F_Uwp, 1},
            {"uwp_secondarytile_pin", F_Uwp, 8}, {"uwp_secondarytile_delete", F_Uwp, 1},
            {"uwp_secondarytile_badge_notification", F_Uwp, 2}, {"uwp_secondarytile_tile_clear", F_Uwp, 1},
            {"uwp_secondarytile_badge_clear", F_Uwp, 1}, {"uwp_livetile_notification_begin", F_Uwp, 1},
            {"uwp_livetile_notification_secondary_begin", F_Uwp, 2}, {"uwp_livetile_notification_expiry", F_Uwp, 1},
            {"uwp_livetile_notification_tag", F_Uwp, 1}, {"uwp_livetile_notification_text_add", F_Uwp, 1},
            {"uwp_livetile_notification_image_add", F_Uwp, 1}, {"uwp_livetile_notification_end", F_Uwp, 0},
            {"uwp_livetile_notification_template_add", F_Uwp, 1}, {"uwp_appbar_enable", F_Uwp, 1},
            {"uwp_appbar_add_element", F_Uwp, 7}, {"uwp_appbar_remove_element", F_Uwp, 1},
            {"uwp_device_touchscreen_available", F_Uwp, 0},
        });
    })>;
    // clang-format on
    Rows::Register();
}

void Push_RegisterFunctions()
{
    // Uses the startup log directly, so the log must exist before this is called.
    g_pStartupLog->Output("InitPushFunctions...");
    using Rows = BuiltinTable<decltype([] {
        // Only sending a notification prints a message and answers 0; the queries, the cancel and
        // the badge calls answer -1 without a word.
        return std::to_array<Row>({
            {"push_local_notification", F_PushLocal, 4},
            {"push_get_first_local_notification", F_MinusOne, 1},
            {"push_get_next_local_notification", F_MinusOne, 1},
            {"push_cancel_local_notification", F_MinusOne, 1},
            {"push_get_application_badge_number", F_MinusOne, 0},
            {"push_set_application_badge_number", F_MinusOne, 1},
        });
    })>;
    Rows::Register();
}
