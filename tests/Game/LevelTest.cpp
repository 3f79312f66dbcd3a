// Every shipped level is completed on each of the four difficulties by the
// input recording beside its map (game/data/levels/ROOM.keys: lines of "STEPS
// KEYS", the keys held for that many steps: L left, R right, J jump, C crouch,
// - none; ROOM.vanish.keys and the like where one mode needs its own route),
// played headless and unpaced.
#include "Game/HeroFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef VELOCARA_SOURCE_DIR
#define VELOCARA_SOURCE_DIR "."
#endif

namespace herotest {
namespace {

struct Level
{
    std::string name;
    int difficulty = 1;
    friend void PrintTo(const Level& level, std::ostream* os)
    {
        *os << level.name << " on " << DifficultyFileName(level.difficulty);
    }
};

// Every level with a recording beside its map, on each difficulty.
std::vector<Level> Recorded()
{
    std::vector<std::string> names;
    const std::filesystem::path dir = std::filesystem::path(VELOCARA_SOURCE_DIR) / "game/data/levels";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string stem = entry.path().stem().string();
        // A mode's own recording (ROOM.vanish.keys) is no level of its own.
        if (entry.path().extension() == ".keys" && stem.find('.') == std::string::npos) names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    std::vector<Level> levels;
    for (const std::string& name : names)
        for (int d = 0; d < 4; ++d)
            levels.push_back({name, d});
    return levels;
}

class ShippedLevel : public HeroLevel, public ::testing::WithParamInterface<Level>
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        g.RaiseStoryFlags();
    }
};

TEST_P(ShippedLevel, ItsRecordingCompletesIt)
{
    const Level level = GetParam();
    const auto steps = LevelRecording(level.name, level.difficulty);
    ASSERT_FALSE(steps.empty()) << "no recording for " << level.name;
    const int room = int(GameBuiltinReal("asset_get_index", {kit::Str(level.name.c_str())}));
    ASSERT_GE(room, 0) << "no room named " << level.name;
    SetGlobal("difficulty", level.difficulty);
    Goto(room);
    ASSERT_EQ(g.InstanceCount(obj::o_hero), 1);
    double complete = 0;
    for (const auto& held : steps) {
        Step(held);
        complete = std::max(complete, H("complete"));
    }
    EXPECT_GE(complete, 1) << level.name << " on " << DifficultyFileName(level.difficulty) << ": blocks left "
                           << H("platcount") - H("activecount") << Waiting();
}

INSTANTIATE_TEST_SUITE_P(Levels, ShippedLevel, ::testing::ValuesIn(Recorded()), [](const auto& info) {
    return info.param.name + "_" + DifficultyFileName(info.param.difficulty);
});

}  // namespace
}  // namespace herotest
