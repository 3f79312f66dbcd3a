// An attempt at the test level, played from the level's recording, is
// recorded; the completed attempt is played back from its rows and must
// retrace the recorded run exactly.
#include "Game/HeroFixture.h"

#include <map>
#include <random>
#include <tuple>

namespace herotest {
namespace {

struct State
{
    double x, y, h, v, rail;
    bool operator==(const State&) const = default;
};

class Replay : public HeroLevel
{
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        g.RaiseStoryFlags();
        SetGlobal("debugmode", 1);
    }
    State Now() const { return {H("x"), H("y"), H("horspd"), H("verspd"), H("lockhorspd")}; }
    // The state of the hero at each value of its run clock (the last one seen).
    std::map<int, State> live, played;
    const kit::ScopedVar rows{"treplay"};
};

TEST_F(Replay, AScriptedRunCompletesTheTestLevelAndItsPlaybackRetracesIt)
{
    SetGlobal("difficulty", 1);
    Goto(rm::Nova);
    ASSERT_EQ(g.InstanceCount(obj::o_hero), 1);
    const double blocks = H("platcount");
    EXPECT_GT(blocks, 60);
    // The level's own recording steers the attempt; once it has run out, no
    // key is held until the replay begins.
    const auto steps = LevelRecording("Nova", 1);
    ASSERT_FALSE(steps.empty());
    double completed = 0;
    int frames = 0;
    while (H("tplaymode") == 0 && frames < int(steps.size()) + 300) {
        Step(frames < int(steps.size()) ? steps[frames] : std::vector<int>{});
        ++frames;
        if (H("tplaymode") == 0) {
            live[int(H("stepssincestart"))] = Now();
            completed = std::max(completed, H("complete"));
        }
    }
    ASSERT_EQ(H("tplaymode"), 2) << Waiting() << "the level was completed and its replay began; blocks left: "
                                 << H("platcount") - H("activecount") << " hero at " << H("x") << "," << H("y");
    const int last = live.rbegin()->first;
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(g.GlobalReal("playmode"), 2);
    EXPECT_GT(GameHarness::Cell(g.Global("hiscore"), rm::Nova, 1), 0) << "the level keeps its best time";
    // Playback: the rows drive the hero; no key is held.
    while (H("tplaymode") == 2 && frames < 5000) {
        Step();
        ++frames;
        played[int(H("stepssincestart"))] = Now();
        if (int(H("stepssincestart")) == last && H("activecount") == blocks) break;
    }
    for (int k = 1; k <= last; ++k) {
        ASSERT_TRUE(played.count(k)) << k;
        const State& a = live[k];
        const State& b = played[k];
        ASSERT_EQ(std::make_tuple(a.x, a.y, a.h, a.v, a.rail), std::make_tuple(b.x, b.y, b.h, b.v, b.rail))
            << "step " << k;
    }
    const std::string out = g.Output();
    const size_t desync = out.find("DESYNC");
    EXPECT_EQ(desync, std::string::npos) << out.substr(desync == std::string::npos ? 0 : desync - 5, 80);
    EXPECT_EQ(H("activecount"), blocks) << "the replay completes the level too";
}

TEST_F(Replay, TwoThousandStepsOfSeededRandomInputPlayBackWithoutDesync)
{
    SetGlobal("difficulty", 1);
    Goto(rm::Nova);
    std::mt19937 random(39);
    const int keys[4] = {vk_left, vk_right, vk_space, vk_down};
    double hero = H("id");
    for (int frame = 0; frame < 2000; ++frame) {
        std::vector<int> held;
        for (int k : keys)
            if (random() % 3 == 0) held.push_back(k);
        Step(held);
        // A fall restarts the room with a new attempt: the record is that one's.
        if (H("id") != hero) {
            hero = H("id");
            live.clear();
        }
        live[int(H("stepssincestart"))] = Now();
    }
    ASSERT_EQ(H("tplaymode"), 0);
    const int last = live.rbegin()->first;
    ASSERT_GT(last, 100);
    // Hand the rows over as the end of an attempt does, and play them back.
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("replay") - VARIABLE_SLOT_BASE),
             kit::Value::Copy(*rows.On(GameInstance(obj::o_hero))));
    SetGlobal("playmode", 2);
    RValue r = GameBuiltin("room_goto", {kit::Real(rm::Nova)}, Controller());
    RValue_Free(&r);
    Step();
    ASSERT_EQ(H("tplaymode"), 2);
    for (int frame = 0; frame < 5000 && int(H("stepssincestart")) < last; ++frame) {
        Step();
        played[int(H("stepssincestart"))] = Now();
    }
    for (int k = 1; k <= last; ++k) {
        ASSERT_TRUE(played.count(k)) << k;
        ASSERT_TRUE(live[k] == played[k]) << "step " << k;
    }
    EXPECT_EQ(g.Output().find("DESYNC"), std::string::npos);
}

}  // namespace
}  // namespace herotest
