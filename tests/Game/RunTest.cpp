// A whole attempt at a level built in the test: floor, booster, checkpoint,
// a wall to jump, a ledge with a jump pad over a gap, a grind rail with a
// slope, a lower floor, a saw out of reach and a reset line. A script that
// looks at the hero plays it to completion; the replay that follows must
// retrace the attempt bit for bit, in every mode that keeps its layout
// stable enough for the script, and two processes must agree byte for byte.
#include "Game/HeroFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace herotest {
namespace {

class Run : public HeroLevel
{
protected:
    void SetUp() override
    {
        HeroLevel::SetUp();
        SetGlobal("debugmode", 1);
    }
    void Build()
    {
        Floor(0, 300, 20);
        Make(60, 290, obj::o_boostparent);
        Make(120, 290, obj::o_checkpoint);
        Make(150, 100, obj::o_saw);  // far above the floor: never touched
        Make(200, 290, obj::o_platform);  // the wall under the ledge
        Make(200, 280, obj::o_platform);
        Floor(220, 280, 8);  // the ledge, where the jump up the wall comes down
        Make(300, 280, obj::o_grindslope1);
        Floor(310, 280, 8, obj::o_grindrail);
        Make(390, 280, obj::o_platform);  // the pad's block
        Make(390, 270, obj::o_jumppad);
        Floor(kLanding, 280, (630 - kLanding) / 10);  // where the launch comes down
        Make(630, 270, obj::o_platform);              // the end wall
        Make(0, 350, obj::o_resetline);
        Hero(5, 285);
    }
    static constexpr int kLanding = 560;
    // One line per step of the run clock, the numbers as exact hex.
    static std::string Line(int clock, double x, double y, double h, double v, double rail)
    {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%d %a %a %a %a %a\n", clock, x, y, h, v, rail);
        return buf;
    }
    std::string Row() const
    {
        return Line(int(H("stepssincestart")), H("x"), H("y"), H("horspd"), H("verspd"), H("lockhorspd"));
    }
    std::vector<std::string> Jumps(size_t from) const
    {
        std::vector<std::string> kinds;
        const std::string out = g.Output();
        for (size_t at = out.find("Jump: ", from); at != std::string::npos; at = out.find("Jump: ", at + 1))
            kinds.push_back(out.substr(at + 6, out.find('\n', at) - at - 6));
        return kinds;
    }

    struct Attempt
    {
        std::map<int, std::string> live, played;
        std::vector<std::string> liveJumps, playedJumps;
        double blocks = 0, steps = 0;
    };
    // Plays the level in a difficulty mode and then its replay.
    Attempt Play(int mode)
    {
        Attempt a;
        const size_t start = g.Output().size();
        SetGlobal("difficulty", mode);
        SetGlobal("playmode", 0);
        // The test room has no best times of its own: give it an empty one.
        kit::Put(kit::At(kit::GlobalSlot(Code_Variable_FindOrAddName("hiscore") - VARIABLE_SLOT_BASE), rm::rm_credits,
                         mode),
                 -1);
        Build();
        a.blocks = H("platcount");
        int frames = 0;
        while (H("tplaymode") == 0 && g.InstanceCount(obj::o_hero) == 1 && frames < 1200) {
            std::vector<int> keys;
            if (H("complete") == 0) keys.push_back(vk_right);
            const bool ground = H("verspd") == 0 && H("timesincelanding") > 0;
            // Up the wall under the ledge once it stops the hero.
            if (ground && H("x") > 170 && H("x") < 200 && H("horspd") == 0 && H("stepssincestart") > 0)
                keys.push_back(vk_space);
            Step(keys);
            ++frames;
            if (H("tplaymode") == 0 && H("stepssincestart") > 0 && H("complete") == 0)
                a.live[int(H("stepssincestart"))] = Row();
            if (H("complete") > 0 && a.steps == 0) a.steps = H("stepssincestart");
        }
        a.liveJumps = Jumps(start);
        const size_t mark = g.Output().size();
        // The completion restarts the room in playback: the level is built anew.
        for (int i = 0; i < 3 && g.InstanceCount(obj::o_hero) == 1 && H("tplaymode") == 0; ++i)
            Step();
        if (g.InstanceCount(obj::o_hero) == 0) Build();
        EXPECT_EQ(H("tplaymode"), 2) << "mode " << mode << ": blocks left " << H("platcount") - H("activecount")
                                     << Waiting() << " at " << H("x") << "," << H("y");
        const int last = a.live.empty() ? 0 : a.live.rbegin()->first;
        for (int i = 0; i < 2000 && H("tplaymode") == 2 && int(H("stepssincestart")) <= last; ++i) {
            Step();
            if (H("stepssincestart") > 0 && H("complete") == 0) a.played[int(H("stepssincestart"))] = Row();
            if (H("activecount") == a.blocks) break;
        }
        a.playedJumps = Jumps(mark);
        return a;
    }
    static std::string Joined(const std::map<int, std::string>& rows)
    {
        std::string s;
        for (const auto& [k, line] : rows)
            s += line;
        return s;
    }
    void ExpectRetraced(const Attempt& a, int mode)
    {
        SCOPED_TRACE(mode);
        ASSERT_GT(a.live.size(), 100u);
        // Bit for bit, step by step: the first difference is the one to see.
        int differ = -1;
        for (const auto& [k, line] : a.live)
            if (!a.played.count(k) || a.played.at(k) != line) {
                differ = k;
                break;
            }
        EXPECT_EQ(differ, -1) << "live " << a.live.at(differ) << "played "
                              << (a.played.count(differ) ? a.played.at(differ) : std::string("nothing"));
        EXPECT_EQ(a.liveJumps, a.playedJumps);
        const std::string out = g.Output();
        const size_t desync = out.find("DESYNC");
        EXPECT_EQ(desync, std::string::npos) << out.substr(desync == std::string::npos ? 0 : desync - 5, 80);
    }
};

TEST_F(Run, ContactModeCompletesAndThePlaybackRetracesIt)
{
    const Attempt a = Play(1);
    ExpectRetraced(a, 1);
    // A jump from the ground up the wall, then the pad's launch.
    ASSERT_GE(a.liveJumps.size(), 2u);
    EXPECT_EQ(a.liveJumps[0], "NJ");
    EXPECT_NE(std::find(a.liveJumps.begin(), a.liveJumps.end(), "BOING!"), a.liveJumps.end());
    // The best time is kept in seconds of 30 steps; the jumps are counted
    // once, in the live attempt.
    EXPECT_NEAR(GameHarness::Cell(g.Global("hiscore"), rm::rm_credits, 1), a.steps / 30, 1e-9);
    const double pads = GameHarness::Cell(g.Global("stats"), 0, 6);
    EXPECT_EQ(pads, 1) << "one launch, not counted again by the playback";
}

TEST_F(Run, VanishAndGrowthModesCompleteAndPlayBack)
{
    for (int mode : {2, 3}) {
        if (mode == 3) Goto(rm::rm_credits);
        const Attempt a = Play(mode);
        ExpectRetraced(a, mode);
        EXPECT_EQ(g.InstanceCount(obj::o_checkpoint), 0) << "no checkpoints in mode " << mode;
    }
}

// Writes the Contact attempt's trace to the file named by VELOCARA_RUN_TRACE;
// run in two processes by the test below.
TEST_F(Run, DISABLED_WriteTrace)
{
    const char* path = std::getenv("VELOCARA_RUN_TRACE");
    ASSERT_NE(path, nullptr);
    const Attempt a = Play(1);
    std::ofstream out(path, std::ios::binary);
    out << Joined(a.live) << "--\n" << Joined(a.played);
}

TEST(RunProcesses, TwoProcessesWriteByteIdenticalTraces)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string dir = ::testing::TempDir();
    std::string traces[2];
    for (int i = 0; i < 2; ++i) {
        const std::string file = dir + "/run_trace_" + std::to_string(i) + ".txt";
        const std::string command = "VELOCARA_RUN_TRACE='" + file + "' '" + self +
                                    "' --gtest_also_run_disabled_tests --gtest_filter=Run.DISABLED_WriteTrace"
                                    " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        traces[i] = text.str();
        std::remove(file.c_str());
    }
    EXPECT_GT(traces[0].size(), 1000u);
    EXPECT_EQ(traces[0], traces[1]);
}

}  // namespace
}  // namespace herotest
