// The profiler's tree, totals, debugger summary and text report, driven as the
// frame loop and instrumented code drive it.
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/Profiler.h"
#include "Functions/FunctionsFixture.h"
#include "Option/Option_Main.h"
#include "support/Harness.h"
#include "support/TempFolder.h"
#include "tools/datawin/DataWin_Asm.h"
#include "tools/datawin/DataWin_Assets.h"
#include "tools/datawin/DataWin_Chunks.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

struct ProfilerTest : ::testing::Test
{
    // The per-frame capture depends on the game's model: these run as for a game
    // of the older model, whatever game an earlier test of the process started.
    void SetUp() override { g_GameInfo = GameInfo(); }
    void TearDown() override { Profiler::Shutdown(); }

    static void Frame(const std::vector<std::pair<int, int>>& nested)
    {
        Profiler::BeginFrame();
        if (g_bProfilingActive) {
            Profiler::BeginStep();
            for (const auto& [kind, id] : nested) Profiler::Push(kind, id);
            for (size_t i = 0; i < nested.size(); ++i) Profiler::Pop();
            Profiler::EndStep();
        }
        Profiler::EndFrame();
    }
    static std::vector<double> Read(IBuffer& buffer, const std::vector<int>& types)
    {
        buffer.Seek(0, 0);
        std::vector<double> values;
        for (int type : types) {
            RValue v;
            buffer.Read(type, &v);
            values.push_back(KTGetReal(&v, 0));
        }
        return values;
    }
};

TEST_F(ProfilerTest, OffUntilEnabledAndPausingStopsCounting)
{
    Profiler::Init(nullptr, 0);
    EXPECT_FALSE(Profiler::Enabled());
    Frame({{1, 3}});
    EXPECT_FALSE(g_bProfilingActive);
    EXPECT_EQ(Profiler::FrameCount(), 0);
    Profiler::SetEnabled(true);
    Frame({{1, 3}});
    EXPECT_EQ(Profiler::FrameCount(), 1);
    Profiler::SetPaused(true);
    EXPECT_FALSE(g_bProfilingActive);
    Frame({{1, 3}});
    EXPECT_EQ(Profiler::FrameCount(), 1);
    Profiler::SetPaused(false);
    Frame({{1, 3}});
    EXPECT_EQ(Profiler::FrameCount(), 2);
    Profiler::Pop();  // an empty stack changes nothing
}

TEST_F(ProfilerTest, OneNodePerCallPath)
{
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    // The same built-in (0, 9) under two scripts; a script calling itself.
    Frame({{1, 1}, {0, 9}});
    Frame({{1, 2}, {0, 9}});
    Frame({{1, 4}, {1, 4}, {1, 4}});
    // root, DoAStep, script 1, builtin under 1, script 2, builtin under 2, three of script 4
    ASSERT_EQ(Profiler::NodeCount(), 9);
    const ProfileNode* step = Profiler::Node(1);
    EXPECT_EQ(step->key, uint32_t(6) << 28 | 21);
    EXPECT_EQ(step->calls, 3u);
    EXPECT_EQ(Profiler::Node(2)->key, uint32_t(1) << 28 | 1);
    EXPECT_EQ(Profiler::Node(3)->key, 9u);
    EXPECT_EQ(Profiler::Node(2)->firstChild, 3);
    EXPECT_EQ(Profiler::Node(2)->nextSibling, 4);
    EXPECT_EQ(Profiler::Node(5)->key, 9u);
    EXPECT_EQ(Profiler::NameOf(uint32_t(6) << 28 | 4), "[HandleStep]");
    EXPECT_EQ(Profiler::NameOf(uint32_t(6) << 28 | 26), "[End_Frame]");
    EXPECT_EQ(Profiler::NameOf(uint32_t(6) << 28 | 27), "<?>");
    EXPECT_EQ(Profiler::NameOf(0x0FFFFFFFu), "<?>");  // past the built-in table
    EXPECT_EQ(Profiler::NameOf(uint32_t(3) << 28 | 1), "<?>");
}

TEST_F(ProfilerTest, SerialiseWritesTheSummaryAndResets)
{
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    IBuffer empty(64, eBuffer_Grow, 1);
    Profiler::Serialise(&empty);  // no frame counted yet: only a zero
    EXPECT_EQ(empty.Position(), 4);

    Frame({{1, 5}});
    Frame({{1, 5}});
    // During a frame only a zero is written, and nothing is reset.
    Profiler::BeginFrame();
    IBuffer during(64, eBuffer_Grow, 1);
    Profiler::Serialise(&during);
    EXPECT_EQ(during.Position(), 4);
    Profiler::EndFrame();
    EXPECT_EQ(Profiler::FrameCount(), 3);

    IBuffer buffer(64, eBuffer_Grow, 1);
    Profiler::Serialise(&buffer);
    const std::vector<double> head =
        Read(buffer, {eBuffer_S32, eBuffer_F32, eBuffer_F32, eBuffer_F32, eBuffer_S32});
    EXPECT_EQ(head[0], 3);
    EXPECT_EQ(head[4], 3);  // root, DoAStep, script 5
    std::vector<int> nodeTypes;
    for (int i = 0; i < 3; ++i)
        for (int t : {eBuffer_U32, eBuffer_U32, eBuffer_U32, eBuffer_S32, eBuffer_S32}) nodeTypes.push_back(t);
    nodeTypes.push_back(eBuffer_U32);
    buffer.Seek(0, 20);
    std::vector<double> nodes;
    for (int type : nodeTypes) {
        RValue v;
        buffer.Read(type, &v);
        nodes.push_back(KTGetReal(&v, 0));
    }
    EXPECT_EQ(nodes[5], 600021);  // stage kind 6, DoAStep
    EXPECT_EQ(nodes[6], 2);       // called in the two frames that had a step
    EXPECT_EQ(nodes[8], 2);       // its first child
    EXPECT_EQ(nodes[10], 100005);
    EXPECT_EQ(nodes[15], 1);  // capture on: per-frame samples follow
    // Three frames of samples: 3 words each plus 3 per node (the last frame had no step, but nodes remained).
    EXPECT_GT(buffer.UsedSize(), 20 + 60 + 4);
    EXPECT_EQ(Profiler::FrameCount(), 0);
    EXPECT_EQ(Profiler::NodeCount(), 1);

    // With only the root: node count 1 and no records.
    Profiler::BeginFrame();
    Profiler::EndFrame();
    IBuffer rootOnly(64, eBuffer_Grow, 1);
    Profiler::Serialise(&rootOnly);
    const std::vector<double> r = Read(rootOnly, {eBuffer_S32, eBuffer_F32, eBuffer_F32, eBuffer_F32, eBuffer_S32, eBuffer_U32});
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(r[5], 1);
}

TEST_F(ProfilerTest, ReportMergesCallPathsIntoOneLine)
{
    std::string patternText = TestTempPath("velocara_profile_XXXXXX");
    char* pattern = patternText.data();
    const std::string folder = mkdtemp(pattern);
    const std::string file = folder + "/profile.txt";
    Profiler::Init(file.c_str(), 0);
    EXPECT_TRUE(Profiler::Enabled());
    EXPECT_FALSE(Profiler::Capturing());
    Frame({{1, 4}, {1, 4}, {1, 4}});
    Frame({{6, 4}});
    EXPECT_FALSE(std::filesystem::exists(file));  // interval 0: only at the end
    Profiler::DumpAtExit();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    EXPECT_NE(report.find("Frame Count:                   2\n"), std::string::npos) << report;
    EXPECT_NE(report.find("CALL"), std::string::npos);
    // The three nested nodes of code 4 merge into one line.
    size_t lines = 0;
    for (size_t at = report.find("\n<?> "); at != std::string::npos; at = report.find("\n<?> ", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << report;
    EXPECT_NE(report.find("\n[DoAStep] "), std::string::npos);
    EXPECT_NE(report.find("\n[HandleStep] "), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST_F(ProfilerTest, UnwritableReportIsReportedAndSkipped)
{
    Profiler::Init("/nonexistent-folder/profile.txt", 0);
    Frame({{1, 1}});
    Profiler::DumpAtExit();
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/profile.txt"));
}

}  // namespace

// The engine opens its own sections: the frame's stages, the pacing wait and
// the renderer's frame, and every built-in call.
TEST(ProfilerInGame, TheEngineMeasuresItsStagesAndCalls)
{
    Harness h;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(datawin::AssembleGame(".script s\n  exit\n", &image, &error)) << error;
    ASSERT_TRUE(h.StartGame(image));
    Profiler::SetEnabled(true);
    h.RunFrames(3);
    ASSERT_TRUE(g_bProfilingActive);
    RValue r = FunctionsFixture::Call("abs", {RValue_Real(-2)});
    RValue_Free(&r);
    std::vector<std::string> names;
    for (int i = 1; i < Profiler::NodeCount(); ++i)
        names.push_back(Profiler::NameOf(Profiler::Node(i)->key));
    for (const char* stage : {"[DoAStep]", "[HandleStep]", "[HandleAlarm]", "[HandleOther]", "[HandleCollision]",
                              "[ParticleSystem_UpdateAll]", "[DrawRoom]", "[UpdateActiveLists]", "[RoomSpeedSync]",
                              "[SoundTick]", "[Start_Frame]", "[End_Frame]", "abs"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), stage), names.end()) << stage;
    }
    h.Stop();
}

// Sprite draws and instance tests open their own stages: a room of two
// overlapping crates, drawn by the frame loop, then one crate asked whether
// it meets the other and a sprite drawn plainly and scaled.
TEST(ProfilerInGame, SpriteDrawsAndInstanceTestsAreMeasured)
{
    using namespace datawin;
    AssetSet set;
    set.sprites = {{"spr_crate", 16, 16, 0, 0, {{"box", 0xFF2878E8u, 0xFF10305Au}}}};
    set.objects = {{"o_crate", "spr_crate", 0, true, {}}};
    RoomAsset room;
    room.name = "rm_crates";
    room.width = 64;
    room.height = 64;
    LayerAsset layer;
    layer.name = "Instances";
    layer.placed = {{"o_crate", 8, 8}, {"o_crate", 12, 12}};
    room.layers = {layer};
    set.rooms = {room};
    DataWin w;
    Header header;
    header.gameName = "ProfilerTest";
    header.width = 64;
    header.height = 64;
    header.roomOrder = {0};
    AddHeader(w, header);
    AddOptions(w, Options());
    AddAssets(w, set);
    AddEmptyOtherChunks(w);
    Harness h;
    ASSERT_TRUE(h.StartGame(w.Build()));
    Profiler::SetEnabled(true);
    h.RunFrames(3);
    ASSERT_TRUE(g_bProfilingActive);
    RValue first = FunctionsFixture::Call("instance_find", {RValue_Real(0), RValue_Real(0)});
    CInstance* crate = InstanceIdTable_Find(int(first.val));
    ASSERT_NE(crate, nullptr);
    RValue meets = FunctionsFixture::Call("place_meeting", {RValue_Real(8), RValue_Real(8), RValue_Real(0)}, crate);
    EXPECT_GT(meets.val, 0.5) << "the crates overlap";
    RValue drawn =
        FunctionsFixture::Call("draw_sprite", {RValue_Real(0), RValue_Real(0), RValue_Real(4), RValue_Real(4)});
    RValue scaled = FunctionsFixture::Call("draw_sprite_ext", {RValue_Real(0), RValue_Real(0), RValue_Real(4),
                                                               RValue_Real(4), RValue_Real(2), RValue_Real(2),
                                                               RValue_Real(30), RValue_Real(0xFFFFFF), RValue_Real(1)});
    for (RValue* v : {&first, &meets, &drawn, &scaled})
        RValue_Free(v);
    std::vector<std::string> names;
    for (int i = 1; i < Profiler::NodeCount(); ++i)
        names.push_back(Profiler::NameOf(Profiler::Node(i)->key));
    for (const char* stage : {"[SpriteDraw]", "[SpriteDrawSimple]", "[Collision_Instance]"})
        EXPECT_NE(std::find(names.begin(), names.end(), stage), names.end()) << stage;
    h.Stop();
}
