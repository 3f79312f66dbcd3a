// Every shipped level is completed on each of the four difficulties by the
// input recording beside its map (game/data/levels/ROOM.keys: lines of "STEPS
// KEYS", the keys held for that many steps: L left, R right, J jump, C crouch,
// - none; ROOM.vanish.keys and the like where one mode needs its own route),
// played headless and unpaced. A level's difficulties are played two after
// another in one game, as a player retrying a level on another difficulty
// would: the start-up of a game is a third of the cost of one play, and two
// plays of the longest level stay well inside a test's time limit.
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

struct Plays
{
    std::string name;
    int first = 0;  // the first of the two difficulties played
    friend void PrintTo(const Plays& plays, std::ostream* os)
    {
        *os << plays.name << " on " << DifficultyFileName(plays.first) << " and "
            << DifficultyFileName(plays.first + 1);
    }
};

// Every level with a recording beside its map, on each pair of difficulties.
std::vector<Plays> Recorded()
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
    std::vector<Plays> plays;
    for (const std::string& name : names)
        for (int first : {0, 2})
            plays.push_back({name, first});
    return plays;
}

class ShippedLevel : public HeroLevel, public ::testing::WithParamInterface<Plays>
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

TEST_P(ShippedLevel, ItsRecordingsCompleteIt)
{
    const std::string& name = GetParam().name;
    const int room = int(GameBuiltinReal("asset_get_index", {kit::Str(name.c_str())}));
    ASSERT_GE(room, 0) << "no room named " << name;
    for (int difficulty = GetParam().first; difficulty < GetParam().first + 2; ++difficulty) {
        const std::string label = name + " on " + DifficultyFileName(difficulty);
        SCOPED_TRACE(label);
        const auto steps = LevelRecording(name, difficulty);
        ASSERT_FALSE(steps.empty()) << "no recording for " << label;
        // Through another room, so that the level starts afresh as it does
        // when a player enters it from the ship.
        Goto(rm::rm_credits);
        SetGlobal("difficulty", difficulty);
        Goto(room);
        ASSERT_EQ(g.InstanceCount(obj::o_hero), 1) << label;
        double complete = 0;
        for (const auto& held : steps) {
            Step(held);
            complete = std::max(complete, H("complete"));
        }
        EXPECT_GE(complete, 1) << label << ": blocks left " << H("platcount") - H("activecount") << Waiting();
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ShippedLevel, ::testing::ValuesIn(Recorded()),
                         [](const auto& info) {
                             return info.param.name + "_" + DifficultyFileName(info.param.first) + "_" +
                                    DifficultyFileName(info.param.first + 1);
                         });

}  // namespace
}  // namespace herotest
