// The executable's physics comes from a module loaded when a game first needs
// it: a game with a physics world runs in the real program as it runs with
// the physics code linked in, a game without one never maps the module or the
// library behind it, and a missing module is a clear error. The same look at
// the running program checks that its heap starts in large pages.
#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Function.h"
#include "Code/Instance.h"
#include "Physics/Physics.h"
#include "Physics/PhysicsModule.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VELOCARA_BINARY_DIR) + "/velocara";

// One box in a room with gravity, its body made from its object's physics
// settings (the program runs the compiled game's code, not a data file's, so
// the world and the body come from the data alone).
std::vector<uint8_t> FallingBoxGame()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "FallingBox";
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "SPRT") {
            Sprite s;
            s.name = "s_box";
            s.width = s.height = 16;
            s.right = s.bottom = 15;
            s.originX = s.originY = 8;
            s.extended = true;
            AddSprites(w, {s}, true);
        } else if (tag == "OBJT") {
            Object box;
            box.name = "o_box";
            box.sprite = 0;
            box.usesPhysics = true;
            box.shape = 1;
            box.density = 1.0f;
            box.points = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
            AddObjects(w, {box});
        } else if (tag == "ROOM") {
            Room room;
            room.name = "rm_world";
            room.speed = 60;
            room.physics = true;
            room.gravityY = 10.0f;
            room.pixelsToMetres = 0.1f;
            RoomLayer layer;
            layer.name = "Instances";
            layer.id = 1;
            RoomInstance box{100, 50, 0, 100001};
            room.instances = {box};
            layer.instances = {box.id};
            room.layers = {layer};
            AddRooms(w, {room});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

struct ProgramRun
{
    int code = -1;
    std::string out;  // standard output and error together
};

// Starts the program headless on the game with its output (and errors) going
// to fd or, when fd is -1, to the file at `output`.
pid_t Launch(const std::string& program, const std::string& game, int fd, const std::string& output,
             const std::string& dataHome)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string home = "XDG_DATA_HOME=" + dataHome;
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(home.c_str()));
    env.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-headless"),
                               const_cast<char*>("-game"), const_cast<char*>(game.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the program headless to its end (killed after 20 seconds).
ProgramRun RunProgram(const std::string& program, const std::string& game, const fs::path& dir)
{
    const fs::path outFile = dir / "out.txt";
    const pid_t pid = Launch(program, game, -1, outFile.string(), dir.string());
    if (pid < 0) {
        ADD_FAILURE() << program << " could not be started";
        return {};
    }
    ProgramRun run;
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 2000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << program << " did not end";
    }
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outFile);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

// The program started headless on a game, looked at while it runs: what it
// printed until its main loop (and `settle` later), its mappings then, and
// whether it was still running. It is killed after.
struct RunningProgram
{
    std::string out;
    std::string maps;  // the mappings with their details (/proc/<pid>/smaps)
    bool running = false;
};

RunningProgram Inspect(const std::string& game, const fs::path& dataHome, std::chrono::milliseconds settle)
{
    RunningProgram seen;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return seen;
    const pid_t pid = Launch(kProgram, game, pipeFds[1], "", dataHome.string());
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << kProgram << " could not be started";
        return seen;
    }
    char buf[4096];
    ssize_t n;
    while (seen.out.find("Entering main loop.") == std::string::npos && (n = read(pipeFds[0], buf, sizeof buf)) > 0)
        seen.out.append(buf, size_t(n));
    std::this_thread::sleep_for(settle);
    std::ifstream mapsFile("/proc/" + std::to_string(pid) + "/smaps");
    std::stringstream maps;
    maps << mapsFile.rdbuf();
    seen.maps = maps.str();
    seen.running = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        seen.out.append(buf, size_t(n));
    close(pipeFds[0]);
    return seen;
}

class PhysicsModule : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string patternText = TestTempPath("velocara_physmod_XXXXXX");
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_game = (m_dir / "box.win").string();
        const std::vector<uint8_t> image = FallingBoxGame();
        std::ofstream(m_game, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    std::string m_game;
};

}  // namespace

TEST_F(PhysicsModule, AGameWithAWorldLoadsTheModuleAndItsBodiesMove)
{
    {
        Harness h;
        ASSERT_TRUE(h.StartGameFile(m_game)) << h.Output();
        CInstance* box = Instance_Find(100001);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->PhysicsObject(), nullptr);
        h.RunFrames(30);
        EXPECT_GT(box->m_y, 55.0f);
    }
    Error_Reset();

    const RunningProgram seen = Inspect(m_game, m_dir, std::chrono::milliseconds(500));
    EXPECT_TRUE(seen.running) << seen.out;
    EXPECT_EQ(seen.out.find("ERROR"), std::string::npos) << seen.out;
    for (const char* name : {"/velocara_physics.so", "libbox2d"})
        EXPECT_NE(seen.maps.find(name), std::string::npos) << name << " is not mapped\n" << seen.maps;
}

// Without its module beside it, the program reports why the first time the
// game needs physics (the room's world) and ends with exit code 1.
TEST_F(PhysicsModule, AMissingOrDamagedModuleIsReportedAndEndsTheGame)
{
    const fs::path copy = m_dir / "velocara";
    fs::copy_file(kProgram, copy);
    struct Case
    {
        const char* what;
        const char* moduleText;  // null: no module file
        const char* reason;
    };
    const Case cases[] = {
        {"absent", nullptr, "No such file or directory"},
        {"not a library", "not a library", "velocara_physics.so"},
    };
    for (const Case& c : cases) {
        const fs::path module = m_dir / "velocara_physics.so";
        fs::remove(module);
        if (c.moduleText != nullptr) std::ofstream(module) << c.moduleText;
        const ProgramRun run = RunProgram(copy.string(), m_game, m_dir);
        EXPECT_EQ(run.code, 1) << c.what << ": " << run.out;
        EXPECT_NE(run.out.find("Unable to load the physics module: "), std::string::npos) << c.what << ": " << run.out;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.what << ": " << run.out;
    }
}

// The sample game has no physics and compiles no regular expression: once it
// is in its main loop, neither the module nor the rigid-body library (nor,
// where the program links the C++ library in, the shared one) nor the
// regular-expression library is mapped.
TEST_F(PhysicsModule, TheSampleGameStartsWithoutTheLibrariesItDoesNotUse)
{
    const RunningProgram seen =
        Inspect(std::string(VELOCARA_BINARY_DIR) + "/data.win", m_dir, std::chrono::milliseconds(0));
    ASSERT_NE(seen.out.find("Entering main loop."), std::string::npos) << seen.out;
    ASSERT_NE(seen.maps.find("/velocara"), std::string::npos) << seen.maps;
    std::vector<std::string> absent = {"velocara_physics.so", "libbox2d", "libpcre"};
    if (!VELOCARA_SHARED_CXX_RUNTIME) absent.push_back("libstdc++");
    for (const std::string& name : absent)
        EXPECT_EQ(seen.maps.find(name), std::string::npos) << name << " is mapped";
}

// The program's C heap begins on a large-page boundary, in a stretch marked
// for large pages: what it allocates while it loads costs a fault or two
// rather than one every 4 KiB.
TEST_F(PhysicsModule, TheProgramsHeapBeginsInLargePages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not take its memory from the heap";
#endif
    if (!fs::exists("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "this kernel has no large pages";
    const RunningProgram seen =
        Inspect(std::string(VELOCARA_BINARY_DIR) + "/data.win", m_dir, std::chrono::milliseconds(0));
    ASSERT_NE(seen.out.find("Entering main loop."), std::string::npos) << seen.out;
    std::istringstream lines(seen.maps);
    std::string line;
    unsigned long from = 0, to = 0;
    bool heap = false, found = false;
    while (std::getline(lines, line)) {
        unsigned long a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &a, &b) == 2 && line.find('-') < line.find(' ')) {
            heap = line.find("[heap]") != std::string::npos;
            from = a;
            to = b;
        } else if (heap && line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
            EXPECT_EQ(from % (2ul << 20), 0u) << std::hex << from;
            EXPECT_GE(to - from, 8ul << 20);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no stretch of the heap is marked for large pages\n" << seen.maps;
}

// The program registers the physics built-ins by name and calls row i of the
// module's table for the i-th: the table's routines are the registered ones,
// in registration order.
TEST(PhysicsModuleTable, HoldsTheRoutinesOfTheRegisteredBuiltinsInOrder)
{
    Function_Clear();
    InitFunctions_Physics();
    const PhysicsModuleTable* table = velocara_physics_module();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, kPhysicsModuleVersion);
    ASSERT_EQ(table->builtinCount, 98u);
    ASSERT_EQ(g_BuiltinFunctionCount, 98);
    for (int i = 0; i < g_BuiltinFunctionCount; ++i)
        EXPECT_EQ(table->builtins[i], g_pBuiltinFunctions[i].routine) << g_pBuiltinFunctions[i].name;
    EXPECT_STREQ(g_pBuiltinFunctions[0].name, "physics_world_create");
    EXPECT_EQ(table->updateRoom, &Physics_UpdateRoom);
    Function_Clear();
}
