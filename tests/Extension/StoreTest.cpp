// The store glue: the start decided by the header's app id, the messages of
// each way the start can fail, and the fixed answers every store built-in
// gives while the store is off.
#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Steam/Steam_Main.h"
#include "host/store/Store.h"
#include "tests/Functions/FunctionsFixture.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

std::string g_debug;
std::string g_output;

void Tap(const tagIConsole* console, const char* text, void*)
{
    if (console == g_pDebugConsole) g_debug += text;
    if (console == g_pOutputConsole) g_output += text;
}

struct StoreTest : FunctionsFixture
{
    std::string folder;
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        char pattern[] = "/tmp/velocara_store_XXXXXX";
        folder = std::string(mkdtemp(pattern)) + "/";
        host::Store_SetFolder(folder);
        g_debug.clear();
        g_output.clear();
        Console_SetTap(Tap, nullptr);
        Steam_Reset();
    }
    void TearDown() override
    {
        Console_SetTap(nullptr, nullptr);
        Steam_Reset();
        g_GameInfo.storeAppId = 0;
        host::Store_SetFolder("");
        unsetenv("VELOCARA_TEST_STORE_START");
        std::error_code ec;
        fs::remove_all(folder, ec);
        FunctionsFixture::TearDown();
    }
    void InstallLibrary(const char* builtPath)
    {
        fs::copy_file(builtPath, folder + host::kStoreLibraryName, fs::copy_options::overwrite_existing);
    }
    std::string AppIdFile() const
    {
        std::ifstream in(folder + "steam_appid.txt");
        std::stringstream text;
        text << in.rdbuf();
        return in ? text.str() : "(none)";
    }
};

TEST_F(StoreTest, NoAppIdLeavesTheStoreOffSilently)
{
    g_GameInfo.storeAppId = 0;
    InstallLibrary(VELOCARA_TEST_STORE);
    Steam_RegisterBuiltins();
    EXPECT_EQ(g_debug, "");
    EXPECT_EQ(AppIdFile(), "(none)");
    EXPECT_FALSE(g_bSteamInitialised);
    EXPECT_EQ(Real("steam_initialised", {}), 0);
    Steam_Shutdown();
    EXPECT_EQ(g_output, "Not shutting down steam as it is not initialised\n");
}

TEST_F(StoreTest, AbsentLibraryFailsTheStartOnce)
{
    g_GameInfo.storeAppId = 1000;
    Steam_Init();
    EXPECT_EQ(AppIdFile(), "1000");
    const std::string expected = "steamfile:" + folder + "steam_appid.txt\nSteam_Init\n";
    EXPECT_EQ(g_debug.rfind(expected, 0), 0u) << g_debug;
    EXPECT_NE(g_debug.find("ERROR: Failed to load steam_api.dll error "), std::string::npos);
    EXPECT_NE(g_debug.find("Failed LoadSteamLib() call: Error loading steam_api.dll\n"), std::string::npos);
    EXPECT_NE(g_debug.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos);
    EXPECT_FALSE(g_bSteamInitialised);
    g_debug.clear();
    Steam_Init();
    EXPECT_EQ(g_debug, "Steam already initialised\n");
}

TEST_F(StoreTest, LibraryLackingAnEntryPoint)
{
    g_GameInfo.storeAppId = 5;
    InstallLibrary(VELOCARA_TEST_STORE_PARTIAL);
    Steam_Init();
    EXPECT_NE(g_debug.find("ERROR: Failed to find function SteamAPI_RegisterCallResult error"), std::string::npos);
    // Only the missing one is reported.
    size_t lines = 0;
    for (size_t at = g_debug.find("Failed to find function"); at != std::string::npos;
         at = g_debug.find("Failed to find function", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Steam_FailureReason(), "Failed to find steam api functions");
    EXPECT_NE(g_debug.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos);
    EXPECT_FALSE(g_bSteamInitialised);
}

TEST_F(StoreTest, LibraryWhoseStartFailsOrSucceeds)
{
    g_GameInfo.storeAppId = 7;
    InstallLibrary(VELOCARA_TEST_STORE);
    Steam_Init();
    EXPECT_NE(g_debug.find("Steam - SteamAPI_InitSafe\nSteamAPI_InitSafe() failed\n"), std::string::npos);
    EXPECT_EQ(Steam_FailureReason(), "Steam must be running to play this game (SteamAPI_InitSafe() failed)");
    EXPECT_FALSE(g_bSteamInitialised);

    // A library that starts is shut down again: the store stays off.
    Steam_Reset();
    g_debug.clear();
    setenv("VELOCARA_TEST_STORE_START", "1", 1);
    void* own = dlopen((folder + host::kStoreLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr);
    auto shutdowns = reinterpret_cast<int (*)()>(dlsym(own, "test_store_shutdowns"));
    ASSERT_NE(shutdowns, nullptr);
    const int before = shutdowns();
    Steam_Init();
    EXPECT_EQ(shutdowns(), before + 1);
    EXPECT_FALSE(g_bSteamInitialised);
    EXPECT_NE(g_debug.find("SteamInit failed with no msg\n"), std::string::npos);
    Steam_Update();  // nothing to pump
    dlclose(own);
}

TEST_F(StoreTest, EveryBuiltinAnswersNotPresent)
{
    g_GameInfo.storeAppId = 1000;
    Steam_RegisterBuiltins();  // the library is absent
    enum Answer { MinusOne, Zero, EmptyText, Int64MinusOne, Undefined };
    struct Case
    {
        const char* name;
        int argc;
        Answer answer;
    };
    // clang-format off
    const Case cases[] = {
        {"steam_activate_overlay", 1, MinusOne}, {"steam_is_overlay_enabled", 0, MinusOne},
        {"steam_is_overlay_activated", 0, MinusOne}, {"steam_get_persona_name", 0, EmptyText},
        {"steam_initialised", 0, Zero}, {"steam_is_cloud_enabled_for_app", 0, MinusOne},
        {"steam_is_cloud_enabled_for_account", 0, MinusOne}, {"steam_file_persisted", 1, MinusOne},
        {"steam_get_quota_total", 0, MinusOne}, {"steam_get_quota_free", 0, MinusOne},
        {"steam_file_write", 3, MinusOne}, {"steam_file_write_file", 2, MinusOne},
        {"steam_file_read", 1, EmptyText}, {"steam_file_delete", 1, MinusOne},
        {"steam_file_exists", 1, MinusOne}, {"steam_file_size", 1, MinusOne},
        {"steam_file_share", 1, MinusOne}, {"steam_publish_workshop_file", 4, MinusOne},
        {"steam_is_screenshot_requested", 0, MinusOne}, {"steam_send_screenshot", 3, MinusOne},
        {"steam_is_user_logged_on", 0, MinusOne}, {"steam_get_user_steam_id", 0, Int64MinusOne},
        {"steam_current_game_language", 1, EmptyText}, {"steam_available_languages", 1, EmptyText},
        {"steam_activate_overlay_browser", 1, Zero}, {"steam_activate_overlay_user", 2, Zero},
        {"steam_activate_overlay_store", 1, Zero}, {"steam_get_user_persona_name", 1, Zero},
        {"steam_set_achievement", 1, MinusOne}, {"steam_get_achievement", 1, MinusOne},
        {"steam_clear_achievement", 1, MinusOne}, {"steam_set_stat_int", 2, MinusOne},
        {"steam_set_stat_float", 2, MinusOne}, {"steam_set_stat_avg_rate", 3, MinusOne},
        {"steam_get_stat_int", 1, MinusOne}, {"steam_get_stat_float", 1, MinusOne},
        {"steam_get_stat_avg_rate", 1, MinusOne}, {"steam_reset_all_stats", 0, Undefined},
        {"steam_reset_all_stats_achievements", 0, Undefined}, {"steam_stats_ready", 0, MinusOne},
        {"steam_create_leaderboard", 3, MinusOne}, {"steam_upload_score", 2, MinusOne},
        {"steam_download_scores_around_user", 3, MinusOne}, {"steam_download_scores", 3, MinusOne},
        {"steam_download_friends_scores", 1, MinusOne}, {"steam_upload_score_buffer", 3, MinusOne},
        {"steam_upload_score_ext", 3, MinusOne}, {"steam_upload_score_buffer_ext", 4, MinusOne},
        {"steam_get_app_id", 0, MinusOne}, {"steam_get_user_account_id", 0, MinusOne},
        {"steam_ugc_download", 2, MinusOne}, {"steam_ugc_create_item", 2, MinusOne},
        {"steam_ugc_start_item_update", 2, Undefined}, {"steam_ugc_set_item_title", 2, MinusOne},
        {"steam_ugc_set_item_description", 2, MinusOne}, {"steam_ugc_set_item_visibility", 2, MinusOne},
        {"steam_ugc_set_item_tags", 2, MinusOne}, {"steam_ugc_set_item_content", 2, MinusOne},
        {"steam_ugc_set_item_preview", 2, MinusOne}, {"steam_ugc_submit_item_update", 2, MinusOne},
        {"steam_ugc_get_item_update_progress", 2, MinusOne}, {"steam_ugc_subscribe_item", 1, MinusOne},
        {"steam_ugc_unsubscribe_item", 1, MinusOne}, {"steam_ugc_num_subscribed_items", 0, MinusOne},
        {"steam_ugc_get_subscribed_items", 1, MinusOne}, {"steam_ugc_get_item_install_info", 2, MinusOne},
        {"steam_ugc_get_item_update_info", 2, MinusOne}, {"steam_ugc_request_item_details", 2, MinusOne},
        {"steam_ugc_create_query_user", 4, Int64MinusOne}, {"steam_ugc_create_query_user_ex", 7, Int64MinusOne},
        {"steam_ugc_create_query_all", 3, Int64MinusOne}, {"steam_ugc_create_query_all_ex", 5, Int64MinusOne},
        {"steam_ugc_query_set_cloud_filename_filter", 2, MinusOne}, {"steam_ugc_query_set_match_any_tag", 2, MinusOne},
        {"steam_ugc_query_set_search_text", 2, MinusOne}, {"steam_ugc_query_set_ranked_by_trend_days", 2, MinusOne},
        {"steam_ugc_query_add_required_tag", 2, MinusOne}, {"steam_ugc_query_add_excluded_tag", 2, MinusOne},
        {"steam_ugc_query_set_return_long_description", 2, MinusOne},
        {"steam_ugc_query_set_return_total_only", 2, MinusOne},
        {"steam_ugc_query_set_allow_cached_response", 2, MinusOne}, {"steam_ugc_send_query", 1, MinusOne},
    };
    // clang-format on
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Function_GetRow(id)->argc, c.argc) << c.name;
        ArgList list;
        for (int i = 0; i < c.argc; ++i) list.Add(Num(1));
        RValue r = CallList(c.name, list);
        switch (c.answer) {
        case MinusOne:
        case Zero:
            EXPECT_EQ(r.Kind(), RValueKind::Number) << c.name;
            EXPECT_EQ(r.val, c.answer == Zero ? 0.0 : -1.0) << c.name;
            break;
        case EmptyText:
            EXPECT_EQ(r.Kind(), RValueKind::String) << c.name;
            EXPECT_EQ(RValue_StringPtr(&r), nullptr) << c.name;
            break;
        case Int64MinusOne:
            EXPECT_EQ(r.Kind(), RValueKind::Int64) << c.name;
            EXPECT_EQ(r.v64, -1) << c.name;
            break;
        case Undefined: EXPECT_EQ(r.Kind(), RValueKind::Undefined) << c.name; break;
        }
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), "") << c.name;
    }
    // The overlay row reads its argument even with the store off.
    RValue r = Call("steam_activate_overlay", {Str("not a number")});
    RValue_Free(&r);
    EXPECT_NE(TakeError(), "");
}

}  // namespace
