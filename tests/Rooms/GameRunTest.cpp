// A game of three rooms in the newer model, made with the data file writer,
// whose object events are compiled functions written with the game kit, run
// through the whole start-up and the frame loop in the in-process harness.
#include "Base/Globals.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Graphics_API/GPUState.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Runner/Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> g_log;
int g_step = 0;
// What the controller does on its n-th step (counted over the whole run).
std::map<int, std::function<void(CInstance*)>> g_plan;

// Where the log also goes, line by line, when a child process runs the game.
int g_logFd = -1;
// The self that the room's creation code last ran with.
CInstance* g_roomCodeSelf = nullptr;

void Log(const std::string& what, CInstance* self)
{
    const bool global = self != nullptr && reinterpret_cast<KTObjectBase*>(self) == g_pGlobal;
    g_log.push_back(what + "@" + (global ? std::string("global") : std::to_string(self != nullptr ? self->m_id : 0)));
    if (g_logFd >= 0) {
        const std::string line = g_log.back() + "\n";
        if (write(g_logFd, line.data(), line.size()) < 0) g_logFd = -1;
    }
}

// What a child process running the game wrote to its log (and, when asked, to
// its standard output and error), and how it ended.
struct ChildRun
{
    std::string text;
    int status = 0;
};

// Runs body in a child process and waits for it; body must end the process.
ChildRun RunInChild(const std::function<void()>& body, bool captureOutput)
{
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (captureOutput) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
        }
        g_logFd = fds[1];
        body();
        _exit(42);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        run.text.append(buf, size_t(n));
    close(fds[0]);
    if (pid < 0 || waitpid(pid, &run.status, 0) != pid) run.status = -1;
    return run;
}

kit::Builtin room_goto("room_goto");
kit::Builtin room_restart("room_restart");
kit::Builtin game_restart("game_restart");
kit::Builtin game_end("game_end");
kit::Builtin gpu_get_texrepeat("gpu_get_texrepeat");

#define EVENT(name, text)                                                                                              \
    void name(CInstance* self, CInstance*)                                                                             \
    {                                                                                                                  \
        kit::TraceGuard trace(#name);                                                                                  \
        Log(text, self);                                                                                               \
    }

EVENT(tsl_Object_o_ctrl_PreCreate_0, "pre_create")
EVENT(tsl_Object_o_ctrl_Create_0, "create")
EVENT(tsl_Object_o_ctrl_Other_2, "game_start")
EVENT(tsl_Object_o_ctrl_Other_3, "game_end")
EVENT(tsl_Object_o_ctrl_Other_4, "room_start")
EVENT(tsl_Object_o_ctrl_Other_5, "room_end")
EVENT(tsl_Object_o_ctrl_Step_2, "end_step")
EVENT(tsl_Object_o_thing_PreCreate_0, "pre_create")
EVENT(tsl_Object_o_thing_Create_0, "create")
EVENT(tsl_Object_o_thing_Other_2, "game_start")
EVENT(tsl_Object_o_thing_Other_3, "game_end")
EVENT(tsl_Object_o_thing_Other_4, "room_start")
EVENT(tsl_Object_o_thing_Other_5, "room_end")

void tsl_RoomCC_rm_a_Create(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_RoomCC_rm_a_Create");
    g_roomCodeSelf = self;
    Log("room_creation_code", self);
}
EVENT(tsl_InstanceCC_thing_Create, "creation_code")

void tsl_Object_o_ctrl_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_ctrl_Step_0");
    Log("step" + std::to_string(g_step), self);
    auto it = g_plan.find(g_step++);
    if (it != g_plan.end()) it->second(self);
}

kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_ctrl_PreCreate_0", tsl_Object_o_ctrl_PreCreate_0),
        kit::EventRow("tsl_Object_o_ctrl_Create_0", tsl_Object_o_ctrl_Create_0),
        kit::EventRow("tsl_Object_o_ctrl_Other_2", tsl_Object_o_ctrl_Other_2),
        kit::EventRow("tsl_Object_o_ctrl_Other_3", tsl_Object_o_ctrl_Other_3),
        kit::EventRow("tsl_Object_o_ctrl_Other_4", tsl_Object_o_ctrl_Other_4),
        kit::EventRow("tsl_Object_o_ctrl_Other_5", tsl_Object_o_ctrl_Other_5),
        kit::EventRow("tsl_Object_o_ctrl_Step_0", tsl_Object_o_ctrl_Step_0),
        kit::EventRow("tsl_Object_o_ctrl_Step_2", tsl_Object_o_ctrl_Step_2),
        kit::EventRow("tsl_Object_o_thing_PreCreate_0", tsl_Object_o_thing_PreCreate_0),
        kit::EventRow("tsl_Object_o_thing_Create_0", tsl_Object_o_thing_Create_0),
        kit::EventRow("tsl_Object_o_thing_Other_2", tsl_Object_o_thing_Other_2),
        kit::EventRow("tsl_Object_o_thing_Other_3", tsl_Object_o_thing_Other_3),
        kit::EventRow("tsl_Object_o_thing_Other_4", tsl_Object_o_thing_Other_4),
        kit::EventRow("tsl_Object_o_thing_Other_5", tsl_Object_o_thing_Other_5),
        kit::EventRow("tsl_RoomCC_rm_a_Create", tsl_RoomCC_rm_a_Create),
        kit::EventRow("tsl_InstanceCC_thing_Create", tsl_InstanceCC_thing_Create),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

int Code(const char* name) { return Game().IndexOf(name); }

enum
{
    kCtrl = 0,
    kThing = 1
};
enum
{
    kRoomA = 0,
    kRoomB = 1,
    kRoomC = 2
};

std::vector<uint8_t> ThreeRooms(uint32_t infoFlags = 0)
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "RoomsGame";
            h.model = 2;
            h.infoFlags = infoFlags;
            h.roomOrder = {kRoomA, kRoomB, kRoomC};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "OBJT") {
            std::vector<Object> objects(2);
            objects[kCtrl].name = "o_ctrl";
            objects[kCtrl].persistent = true;
            objects[kCtrl].events = {{ev_pre_create, 0, Code("tsl_Object_o_ctrl_PreCreate_0")},
                                     {ev_create, 0, Code("tsl_Object_o_ctrl_Create_0")},
                                     {ev_other, 2, Code("tsl_Object_o_ctrl_Other_2")},
                                     {ev_other, 3, Code("tsl_Object_o_ctrl_Other_3")},
                                     {ev_other, 4, Code("tsl_Object_o_ctrl_Other_4")},
                                     {ev_other, 5, Code("tsl_Object_o_ctrl_Other_5")},
                                     {ev_step, ev_step_normal, Code("tsl_Object_o_ctrl_Step_0")},
                                     {ev_step, ev_step_end, Code("tsl_Object_o_ctrl_Step_2")}};
            objects[kThing].name = "o_thing";
            objects[kThing].events = {{ev_pre_create, 0, Code("tsl_Object_o_thing_PreCreate_0")},
                                      {ev_create, 0, Code("tsl_Object_o_thing_Create_0")},
                                      {ev_other, 2, Code("tsl_Object_o_thing_Other_2")},
                                      {ev_other, 3, Code("tsl_Object_o_thing_Other_3")},
                                      {ev_other, 4, Code("tsl_Object_o_thing_Other_4")},
                                      {ev_other, 5, Code("tsl_Object_o_thing_Other_5")}};
            AddObjects(w, objects);
        } else if (tag == "ROOM") {
            std::vector<Room> rooms(3);
            rooms[kRoomA].name = "rm_a";
            rooms[kRoomA].creationCode = Code("tsl_RoomCC_rm_a_Create");
            RoomInstance ctrl{16, 16, kCtrl, 100001};
            RoomInstance thing2{32, 16, kThing, 100002};
            thing2.creationCode = Code("tsl_InstanceCC_thing_Create");
            RoomInstance thing3{48, 16, kThing, 100003};
            rooms[kRoomA].instances = {ctrl, thing2, thing3};
            RoomLayer instancesA;
            instancesA.name = "Instances";
            instancesA.id = 1;
            instancesA.depth = 0;
            instancesA.instances = {100001, 100002, 100003};
            RoomLayer back;
            back.name = "Back";
            back.id = 7;
            back.kind = kLayerBackground;
            back.depth = 100;
            rooms[kRoomA].layers = {instancesA, back};

            rooms[kRoomB].name = "rm_b";
            rooms[kRoomB].persistent = true;
            rooms[kRoomB].instances = {{64, 64, kThing, 100004}};
            RoomLayer instancesB;
            instancesB.name = "Instances";
            instancesB.id = 2;
            instancesB.depth = -10;
            instancesB.instances = {100004};
            rooms[kRoomB].layers = {instancesB};

            rooms[kRoomC].name = "rm_c";
            rooms[kRoomC].instances = {{80, 80, kThing, 100005}};
            RoomLayer things;
            things.name = "Things";
            things.id = 3;
            things.depth = 20;
            things.instances = {100005};
            rooms[kRoomC].layers = {things};
            AddRooms(w, rooms);
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

class GameRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        g_plan.clear();
        g_step = 0;
        CompiledGameLink_SetSource(GameLink);
    }
    void TearDown() override { CompiledGameLink_SetSource(nullptr); }

    // The log entries from position `from` on.
    static std::vector<std::string> Since(size_t from)
    {
        return std::vector<std::string>(g_log.begin() + static_cast<long>(std::min(from, g_log.size())), g_log.end());
    }
    static bool Has(const std::vector<std::string>& log, const std::string& entry)
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
};

}  // namespace

TEST_F(GameRunTest, RoomStartFollowsTheCreationOrderThenGameStartCreationCodeAndRoomStart)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(ThreeRooms())) << h.Output();
    EXPECT_NE(h.Output(g_pOutputConsole).find("Entering main loop."), std::string::npos);
    const std::vector<std::string> expected = {
        "pre_create@100001",    "create@100001",     "pre_create@100002", "create@100002",
        "creation_code@100002", "pre_create@100003", "create@100003",
    };
    ASSERT_GE(g_log.size(), expected.size() + 7);
    EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + 7), expected);
    // Game Start for every instance, then the room's creation code, then Room Start.
    std::vector<std::string> rest = Since(7);
    ASSERT_EQ(rest.size(), 7u) << testing::PrintToString(g_log);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rest[i].rfind("game_start@", 0), 0u) << rest[i];
    EXPECT_EQ(rest[3], "room_creation_code@0");
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(rest[i].rfind("room_start@", 0), 0u) << rest[i];
    EXPECT_TRUE(Has(rest, "room_start@100001") && Has(rest, "room_start@100002") && Has(rest, "room_start@100003"));

    // Every instance of the started room sits on the layer that lists it.
    CInstance* ctrl = InstanceIdTable_Find(100001);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->m_layerId, 1);
    EXPECT_NE(ctrl->m_flags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(h.Stop(), 0);
}

TEST_F(GameRunTest, RoomChangesCarryPersistentInstancesAndKeepPersistentRooms)
{
    g_plan[0] = [](CInstance* self) { room_goto.Do(self, self, {kit::Real(kRoomB)}); };
    g_plan[1] = [](CInstance* self) {
        // Leave a mark in the persistent room, then go on.
        InstanceIdTable_Find(100004)->m_x = 77.0f;
        room_goto.Do(self, self, {kit::Real(kRoomC)});
    };
    g_plan[2] = [](CInstance* self) { room_restart.Do(self, self, {}); };
    g_plan[3] = [](CInstance* self) { room_goto.Do(self, self, {kit::Real(kRoomB)}); };
    g_plan[4] = [](CInstance* self) { game_restart.Do(self, self, {}); };
    g_plan[5] = [](CInstance* self) { game_end.Do(self, self, {kit::Real(3)}); };

    Harness h;
    ASSERT_TRUE(h.StartGame(ThreeRooms())) << h.Output();
    size_t mark = g_log.size();

    // Frame 1: room_goto in the step event. The end step of that frame never
    // runs; Room End runs for every instance; the controller is carried.
    ASSERT_EQ(h.RunFrames(1), 1);
    std::vector<std::string> f = Since(mark);
    EXPECT_EQ(f.front(), "step0@100001");
    EXPECT_FALSE(Has(f, "end_step@100001"));
    EXPECT_TRUE(Has(f, "room_end@100001") && Has(f, "room_end@100002") && Has(f, "room_end@100003"));
    EXPECT_TRUE(Has(f, "create@100004"));
    EXPECT_FALSE(Has(f, "create@100001"));  // carried, not created again
    EXPECT_TRUE(Has(f, "room_start@100001"));
    EXPECT_EQ(Run_GetRoomIndex(), kRoomB);
    CInstance* ctrl = InstanceIdTable_Find(100001);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(InstanceIdTable_Find(100002), nullptr);
    // The carried controller sits on the layer of the same name in the new room.
    CLayer* layer = Layer_FindById(Run_Room, ctrl->m_layerId);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->m_pName, "Instances");
    EXPECT_EQ(layer->m_id, 2);

    // Frame 2: on to rm_c, which has no layer of that name: one is made.
    mark = g_log.size();
    ASSERT_EQ(h.RunFrames(1), 1);
    EXPECT_EQ(Run_GetRoomIndex(), kRoomC);
    EXPECT_TRUE(Has(Since(mark), "create@100005"));
    layer = Layer_FindById(Run_Room, InstanceIdTable_Find(100001)->m_layerId);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->m_pName, "Instances");
    EXPECT_EQ(InstanceIdTable_Find(100004), nullptr);  // kept with its room, out of the table

    // Frame 3: room_restart starts rm_c again from its asset.
    mark = g_log.size();
    ASSERT_EQ(h.RunFrames(1), 1);
    f = Since(mark);
    EXPECT_EQ(Run_GetRoomIndex(), kRoomC);
    EXPECT_TRUE(Has(f, "room_end@100005"));
    EXPECT_TRUE(Has(f, "create@100005"));

    // Frame 4: back to the persistent rm_b: resumed, not created again, state kept.
    mark = g_log.size();
    ASSERT_EQ(h.RunFrames(1), 1);
    f = Since(mark);
    EXPECT_EQ(Run_GetRoomIndex(), kRoomB);
    EXPECT_FALSE(Has(f, "create@100004"));
    EXPECT_TRUE(Has(f, "room_start@100004"));
    CInstance* kept = InstanceIdTable_Find(100004);
    ASSERT_NE(kept, nullptr);
    EXPECT_FLOAT_EQ(kept->m_x, 77.0f);
    EXPECT_NE(kept->m_flags & INSTANCE_ON_LAYER, 0u);

    // Frame 5: game_restart: Room End and Game End, then Game Start and Room
    // Start of the first room of the room order.
    mark = g_log.size();
    ASSERT_EQ(h.RunFrames(1), 1);
    f = Since(mark);
    auto at = [&](const std::string& e) { return std::find(f.begin(), f.end(), e) - f.begin(); };
    ASSERT_TRUE(Has(f, "room_end@100004") && Has(f, "game_end@100004") && Has(f, "game_start@100002") &&
                Has(f, "room_start@100002"))
        << testing::PrintToString(f);
    EXPECT_LT(at("room_end@100004"), at("game_end@100004"));
    EXPECT_LT(at("game_end@100004"), at("create@100002"));
    EXPECT_LT(at("create@100002"), at("game_start@100002"));
    EXPECT_LT(at("game_start@100002"), at("room_creation_code@0"));
    EXPECT_LT(at("room_creation_code@0"), at("room_start@100002"));
    EXPECT_EQ(Run_GetRoomIndex(), kRoomA);

    // Frame 6: game_end with a code ends the game with that code.
    EXPECT_EQ(h.RunFrames(5), 1);
    EXPECT_EQ(h.Stop(), 3);
}

// A restarted game starts with the texture states the first start gave: no
// stage repeating. A restart once left every sampler wrapping while the game
// still read repeat as off, and the software device then drew the whole
// window's picture through its slowest path (a third of the frame rate).
TEST_F(GameRunTest, ARestartedGameStartsWithTheFirstStartsTextureStates)
{
    struct Seen
    {
        double repeat = -1;
        std::vector<uint32_t> address;
    };
    static Seen first, restarted;
    auto look = [](Seen& seen, CInstance* self) {
        RValue r = gpu_get_texrepeat.Call(self, self, {});
        seen.repeat = r.val;
        RValue_Free(&r);
        for (int stage = 0; stage < kTextureStages; ++stage) {
            seen.address.push_back(CGPUState::GetSamplerState(stage, SS_ADDRESSU));
            seen.address.push_back(CGPUState::GetSamplerState(stage, SS_ADDRESSV));
        }
    };
    first = restarted = Seen{};
    g_plan[0] = [look](CInstance* self) {
        look(first, self);
        game_restart.Do(self, self, {});
    };
    g_plan[1] = [look](CInstance* self) { look(restarted, self); };

    Harness h;
    ASSERT_TRUE(h.StartGame(ThreeRooms())) << h.Output();
    ASSERT_EQ(h.RunFrames(3), 3);
    EXPECT_EQ(first.repeat, 0);
    EXPECT_EQ(restarted.repeat, first.repeat);
    ASSERT_EQ(first.address.size(), size_t(2 * kTextureStages));
    EXPECT_EQ(restarted.address, first.address);
    EXPECT_EQ(first.address, std::vector<uint32_t>(2 * kTextureStages, 1u));  // clamp
    EXPECT_EQ(h.Stop(), 0);
}

// A headless run ends the process, with the current exit code, as soon as the
// first room's creation code has run: Room Start never comes.
TEST_F(GameRunTest, HeadlessRunEndsRightAfterTheRoomCreationCode)
{
    const ChildRun run = RunInChild(
        [] {
            Harness h;
            h.StartGame(ThreeRooms(), {"-headless"});
        },
        false);  // the child exits with 42 only when the run did not end itself
    const std::string& text = run.text;
    ASSERT_TRUE(WIFEXITED(run.status)) << text;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << text;
    EXPECT_NE(text.find("game_start@100001\n"), std::string::npos) << text;
    EXPECT_NE(text.find("room_creation_code@0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("room_start@"), std::string::npos) << text;
}

// With the object runtime the room's creation code runs on the global object.
TEST_F(GameRunTest, RoomCreationCodeRunsOnTheGlobalObjectWithTheObjectRuntime)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(ThreeRooms(INFO_OBJECT_RUNTIME))) << h.Output();
    ASSERT_NE(g_pGlobal, nullptr);
    EXPECT_EQ(reinterpret_cast<KTObjectBase*>(g_roomCodeSelf), g_pGlobal);
    EXPECT_TRUE(Has(g_log, "room_creation_code@global")) << testing::PrintToString(g_log);
    EXPECT_TRUE(Has(g_log, "room_start@100001"));
    EXPECT_EQ(Variable_GlobalFlagCount(), 10000) << "made when the game starts";
    // The shutdown frees the collector's objects before the rooms and the id
    // table delete their instances (the sanitizers watch for a second free).
    EXPECT_EQ(h.Stop(), 0);
    EXPECT_EQ(Variable_GlobalFlagCount(), 0);
    EXPECT_EQ(g_pGlobal, nullptr);
}

// The entry point itself, as the shipped executable runs it (with a display-less
// window, not headless): a fatal runtime error raised by game code while the game
// runs is reported, then the game ends through its game-end pass and the
// shutdown, and the process reports failure. It never leaves from inside the error.
TEST_F(GameRunTest, AFatalRuntimeErrorEndsTheGameThroughItsGameEndPass)
{
    std::string dirText = TestTempPath("velocara_fatal_XXXXXX");
    char* dir = dirText.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string game = std::string(dir) + "/fatal.win";
    {
        const std::vector<uint8_t> image = ThreeRooms();
        FILE* f = std::fopen(game.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
        std::fclose(f);
    }
    // The first step reads x of an object that has no instances.
    g_plan[0] = [](CInstance*) {
        RValue v;
        Variable_GetTargetChecked(7, Variable_BuiltIn_Find("x"), ARRAY_INDEX_NONE, &v);
        Log("after_error", nullptr);
    };
    const ChildRun run = RunInChild(
        [&game] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::string arg0 = "velocara", arg1 = "-game";
            char* argv[] = {arg0.data(), arg1.data(), const_cast<char*>(game.c_str()), nullptr};
            _exit(TessarineMain(3, argv));
        },
        true);
    const std::string& text = run.text;
    const int status = run.status;
    std::remove(game.c_str());
    rmdir(dir);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    const size_t report = text.find("Unable to find any instance for object index '7'");
    const size_t after = text.find("after_error@0\n");
    const size_t gameEnd = text.find("game_end@100001\n");
    ASSERT_NE(report, std::string::npos) << text;
    ASSERT_NE(after, std::string::npos) << "the error returns to the game code: " << text;
    ASSERT_NE(gameEnd, std::string::npos) << "the game-end pass ran: " << text;
    EXPECT_LT(report, after);
    EXPECT_LT(after, gameEnd);
    EXPECT_EQ(text.find("step1@"), std::string::npos) << "no frame after the error's: " << text;
}
