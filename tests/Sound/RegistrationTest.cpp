// The audio group, buffer, queue and recording built-ins enter the function
// table as sixteen consecutive rows, in their fixed order, with their argument
// counts (compiled game code calls them by row).
#include "Code/Code_Function.h"
#include "Function/Function_AudioBuffers.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

TEST(AudioBuffersRegistration, SixteenRowsInOrder)
{
    Function_Clear();
    InitFunctions_AudioBuffers();
    const std::vector<std::pair<std::string, int>> expected = {
        {"audio_group_load", 1},          {"audio_group_unload", 1},        {"audio_group_is_loaded", 1},
        {"audio_group_load_progress", 1}, {"audio_group_name", 1},          {"audio_group_stop_all", 1},
        {"audio_group_set_gain", 3},      {"audio_create_buffer_sound", 6}, {"audio_free_buffer_sound", 1},
        {"audio_create_play_queue", 3},   {"audio_free_play_queue", 1},     {"audio_queue_sound", 4},
        {"audio_start_recording", 1},     {"audio_stop_recording", 1},      {"audio_get_recorder_count", 0},
        {"audio_get_recorder_info", 1},
    };
    ASSERT_EQ(g_BuiltinFunctionCount, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(int(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, expected[i].first);
        EXPECT_EQ(row->argc, expected[i].second) << row->name;
    }
    Function_Clear();
}
