// The store built-ins. Each one tests whether the store runs before it calls
// anything; with the store off it answers the fixed value of its row, which
// game code reads as "the store is not there".
#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Function/Function_Internal.h"
#include "Steam/Steam_Main.h"

#include <cstdint>

namespace {

enum class Off : uint8_t
{
    MinusOne,       // the real -1
    Zero,           // the real 0
    EmptyText,      // a text made from no text
    Int64MinusOne,  // the 64-bit integer -1
    Undefined,      // left as the gateway set it
};

void AnswerOff(RValue& result, Off answer)
{
    switch (answer) {
    case Off::MinusOne: Result_Real(result, -1); break;
    case Off::Zero: Result_Real(result, 0); break;
    case Off::EmptyText: RValue_SetString(&result, nullptr); break;
    case Off::Int64MinusOne:
        RValue_Free(&result);
        result = RValue_Int64(-1);
        break;
    case Off::Undefined: break;
    }
}

// While the store is off every row answers its fixed value; the store's
// interfaces are not carried by this build, so it never runs (see Steam_Init).
template <Off answer>
BUILTIN(F_SteamRow)
{
    AnswerOff(result, answer);
}

// The one row that reads its argument before it tests the store, so a wrong
// argument is reported even without the store.
BUILTIN(F_SteamActivateOverlay)
{
    const int32_t kind = KTGetInt32(args, 0);
    (void)kind;
    AnswerOff(result, Off::MinusOne);
}

struct SteamRow
{
    const char* name;
    int argc;
    Off off;
};

// clang-format off
constexpr SteamRow kRows[] = {
    {"steam_is_overlay_enabled", 0, Off::MinusOne},
    {"steam_is_overlay_activated", 0, Off::MinusOne},
    {"steam_get_persona_name", 0, Off::EmptyText},
    {"steam_initialised", 0, Off::Zero},
    {"steam_is_cloud_enabled_for_app", 0, Off::MinusOne},
    {"steam_is_cloud_enabled_for_account", 0, Off::MinusOne},
    {"steam_file_persisted", 1, Off::MinusOne},
    {"steam_get_quota_total", 0, Off::MinusOne},
    {"steam_get_quota_free", 0, Off::MinusOne},
    {"steam_file_write", 3, Off::MinusOne},
    {"steam_file_write_file", 2, Off::MinusOne},
    {"steam_file_read", 1, Off::EmptyText},
    {"steam_file_delete", 1, Off::MinusOne},
    {"steam_file_exists", 1, Off::MinusOne},
    {"steam_file_size", 1, Off::MinusOne},
    {"steam_file_share", 1, Off::MinusOne},
    {"steam_publish_workshop_file", 4, Off::MinusOne},
    {"steam_is_screenshot_requested", 0, Off::MinusOne},
    {"steam_send_screenshot", 3, Off::MinusOne},
    {"steam_is_user_logged_on", 0, Off::MinusOne},
    {"steam_get_user_steam_id", 0, Off::Int64MinusOne},
    {"steam_current_game_language", 1, Off::EmptyText},
    {"steam_available_languages", 1, Off::EmptyText},
    {"steam_activate_overlay_browser", 1, Off::Zero},
    {"steam_activate_overlay_user", 2, Off::Zero},
    {"steam_activate_overlay_store", 1, Off::Zero},
    {"steam_get_user_persona_name", 1, Off::Zero},
    {"steam_set_achievement", 1, Off::MinusOne},
    {"steam_get_achievement", 1, Off::MinusOne},
    {"steam_clear_achievement", 1, Off::MinusOne},
    {"steam_set_stat_int", 2, Off::MinusOne},
    {"steam_set_stat_float", 2, Off::MinusOne},
    {"steam_set_stat_avg_rate", 3, Off::MinusOne},
    {"steam_get_stat_int", 1, Off::MinusOne},
    {"steam_get_stat_float", 1, Off::MinusOne},
    {"steam_get_stat_avg_rate", 1, Off::MinusOne},
    {"steam_reset_all_stats", 0, Off::Undefined},
    {"steam_reset_all_stats_achievements", 0, Off::Undefined},
    {"steam_stats_ready", 0, Off::MinusOne},
    {"steam_create_leaderboard", 3, Off::MinusOne},
    {"steam_upload_score", 2, Off::MinusOne},
    {"steam_download_scores_around_user", 3, Off::MinusOne},
    {"steam_download_scores", 3, Off::MinusOne},
    {"steam_download_friends_scores", 1, Off::MinusOne},
    {"steam_upload_score_buffer", 3, Off::MinusOne},
    {"steam_upload_score_ext", 3, Off::MinusOne},
    {"steam_upload_score_buffer_ext", 4, Off::MinusOne},
    {"steam_get_app_id", 0, Off::MinusOne},
    {"steam_get_user_account_id", 0, Off::MinusOne},
    {"steam_ugc_download", 2, Off::MinusOne},
    {"steam_ugc_create_item", 2, Off::MinusOne},
    {"steam_ugc_start_item_update", 2, Off::Undefined},
    {"steam_ugc_set_item_title", 2, Off::MinusOne},
    {"steam_ugc_set_item_description", 2, Off::MinusOne},
    {"steam_ugc_set_item_visibility", 2, Off::MinusOne},
    {"steam_ugc_set_item_tags", 2, Off::MinusOne},
    {"steam_ugc_set_item_content", 2, Off::MinusOne},
    {"steam_ugc_set_item_preview", 2, Off::MinusOne},
    {"steam_ugc_submit_item_update", 2, Off::MinusOne},
    {"steam_ugc_get_item_update_progress", 2, Off::MinusOne},
    {"steam_ugc_subscribe_item", 1, Off::MinusOne},
    {"steam_ugc_unsubscribe_item", 1, Off::MinusOne},
    {"steam_ugc_num_subscribed_items", 0, Off::MinusOne},
    {"steam_ugc_get_subscribed_items", 1, Off::MinusOne},
    {"steam_ugc_get_item_install_info", 2, Off::MinusOne},
    {"steam_ugc_get_item_update_info", 2, Off::MinusOne},
    {"steam_ugc_request_item_details", 2, Off::MinusOne},
    {"steam_ugc_create_query_user", 4, Off::Int64MinusOne},
    {"steam_ugc_create_query_user_ex", 7, Off::Int64MinusOne},
    {"steam_ugc_create_query_all", 3, Off::Int64MinusOne},
    {"steam_ugc_create_query_all_ex", 5, Off::Int64MinusOne},
    {"steam_ugc_query_set_cloud_filename_filter", 2, Off::MinusOne},
    {"steam_ugc_query_set_match_any_tag", 2, Off::MinusOne},
    {"steam_ugc_query_set_search_text", 2, Off::MinusOne},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, Off::MinusOne},
    {"steam_ugc_query_add_required_tag", 2, Off::MinusOne},
    {"steam_ugc_query_add_excluded_tag", 2, Off::MinusOne},
    {"steam_ugc_query_set_return_long_description", 2, Off::MinusOne},
    {"steam_ugc_query_set_return_total_only", 2, Off::MinusOne},
    {"steam_ugc_query_set_allow_cached_response", 2, Off::MinusOne},
    {"steam_ugc_send_query", 1, Off::MinusOne},
};
// clang-format on

BuiltinFunction RoutineFor(Off off)
{
    switch (off) {
    case Off::MinusOne: return F_SteamRow<Off::MinusOne>;
    case Off::Zero: return F_SteamRow<Off::Zero>;
    case Off::EmptyText: return F_SteamRow<Off::EmptyText>;
    case Off::Int64MinusOne: return F_SteamRow<Off::Int64MinusOne>;
    case Off::Undefined: return F_SteamRow<Off::Undefined>;
    }
    return F_SteamRow<Off::MinusOne>;
}

}  // namespace

void Steam_RegisterBuiltins()
{
    Steam_Init();
    FUNCTION_REGISTER("steam_activate_overlay", F_SteamActivateOverlay, 1);
    for (const SteamRow& row : kRows) Function_Register(row.name, RoutineFor(row.off), row.argc);
}
