#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Debug/Console.h"
#include "Function/Function_3D.h"
#include "Functions/FunctionsFixture.h"
#include "Graphics_API/StateManagerM.h"
#include "Option/Option_Main.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Asm.h"
#include "tools/datawin/DataWin_Room.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"
#include "support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Captured
{
    std::string startupLog;
    std::string debug;
};

void Tap(const tagIConsole* console, const char* text, void* user)
{
    auto* captured = static_cast<Captured*>(user);
    if (console == g_pStartupLog) captured->startupLog += text;
    if (console == g_pDebugConsole) captured->debug += text;
}

class Startup : public testing::Test
{
protected:
    void SetUp() override
    {
        // Some switches ("-headless" among them) outlive a pass by design: each
        // test starts from a fresh process's, whatever an earlier test gave.
        g_Switches = RunnerSwitches();
        std::string patternText = TestTempPath("velocara_startup_XXXXXX");
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        Console_SetTap(&Tap, &m_captured);
    }
    void TearDown() override
    {
        Console_SetTap(nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // A game with a header and options and nothing else.
    std::string WriteGame(const datawin::Options& options = {}, bool unknownChunk = false)
    {
        datawin::DataWin w;
        datawin::Header header;
        datawin::AddHeader(w, header);
        datawin::AddOptions(w, options);
        if (unknownChunk) w.Add("ZZZZ").U32(1);
        std::string path = (m_dir / "data.win").string();
        EXPECT_TRUE(w.Write(path));
        return path;
    }

    bool Start(const std::string& game)
    {
        return Runner_StartInProcess(
            {"velocara", "-headless", "-game", game, "-debugoutput", (m_dir / "debug.txt").string()});
    }

    fs::path m_dir;
    Captured m_captured;
};

TEST_F(Startup, LogListsTheStepsInOrder)
{
    ASSERT_TRUE(Start(WriteGame()));
    const char* steps[] = {"Create Error Form\n",
                           "Kito Games Runner v1.0(999)[r32908]",
                           "Get Resolution\n",
                           "Create Window\n",
                           "Init Graphics\n",
                           "IO Init\n",
                           "Process Messages\n",
                           "Splash!\n",
                           "Start Frame\n",
                           "Part Create Textures\n",
                           "Debug Init Remote Interface\n",
                           "VM Init\n",
                           "Create Score Form\n",
                           "Create Load Form\n",
                           "Do The Work\n",
                           "PrepareGame()\n",
                           "Extension_Prepare() \n",
                           "Code_Constant_Prepare() \n",
                           "Script_Prepare() \n",
                           "TimeLine_Prepare() \n",
                           "Object_Prepare() \n",
                           "Room_Prepare() \n",
                           "Sound_Prepare() \n",
                           "Finished PrepareGame() \n",
                           "Run_Start\n"};
    size_t at = 0;
    for (const char* step : steps) {
        size_t found = m_captured.startupLog.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << m_captured.startupLog;
        at = found + 1;
    }
    EXPECT_EQ(Runner_StopInProcess(), 0);
    EXPECT_FALSE(g_RestartRequest);
}

// The device at start: hardware first, the software device where no OpenGL
// context can be made (said once on the start-up log, however often the game
// starts again); "-software" and "-hardware" force either. Headless runs have no
// window, so only "-hardware" tries OpenGL there, offscreen.
TEST_F(Startup, TheDeviceIsChosenAtStartAndFallsBackToSoftware)
{
    std::string reason;
    const bool glHere = host::Gpu_SelectHardware(true, reason);
    host::Gpu_Select(true);
    const std::string game = WriteGame();
    const std::string fallback = "No hardware graphics device (OpenGL is not available): using the software device\n";
    struct Case
    {
        std::vector<std::string> switches;
        bool noGl;
        bool hardware;
    };
    const Case cases[] = {
        {{}, false, false},                        // headless: the software device, nothing said
        {{"-hardware"}, true, false},              // no OpenGL: software, said
        {{"-hardware"}, true, false},              // again: not said twice
        {{"-software", "-hardware"}, false, false},  // -software wins
        {{"-hardware"}, false, glHere},            // OpenGL here, though a software rasteriser
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"velocara", "-headless", "-game", game, "-debugoutput",
                                         (m_dir / "debug.txt").string()};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        host::Gpu_DisableHardware(c.noGl);
        ASSERT_TRUE(Runner_StartInProcess(args)) << m_captured.startupLog;
        EXPECT_EQ(host::Gpu_Device().IsHardware(), c.hardware) << args.back() << " " << c.noGl;
        EXPECT_TRUE(Display_HasDevice());
        EXPECT_EQ(Runner_StopInProcess(), 0);
    }
    host::Gpu_DisableHardware(false);
    const std::string& log = m_captured.startupLog;
    const size_t first = log.find(fallback);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(fallback, first + 1), std::string::npos) << log;
    if (glHere) {
        EXPECT_NE(log.find("Graphics device: OpenGL ("), std::string::npos) << log;
    }
}

TEST_F(Startup, WithoutDebugOutputTheLogIsSilent)
{
    Console_Reset();
    const std::string game = WriteGame();
    ASSERT_TRUE(Runner_StartInProcess({"velocara", "-headless", "-game", game}));
    EXPECT_EQ(m_captured.startupLog, "");
    Runner_StopInProcess();
}

// Skeleton sprites of the game data that cannot be loaded are each reported as
// they are read; once the game has started one error report counts them.
TEST_F(Startup, BrokenSkeletonSpritesAreCountedInOneReport)
{
    datawin::DataWin w;
    datawin::AddHeader(w, datawin::Header{});
    datawin::AddOptions(w, datawin::Options{});
    datawin::AddTexturePageEntries(w, {});
    std::vector<datawin::Sprite> sprites;
    for (const char* name : {"spr_bones", "spr_ribs"}) {
        datawin::Sprite s;
        s.name = name;
        s.width = s.height = 16;
        s.extended = true;
        s.kind = 2;
        s.body = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // version 3: no skeleton is made
        sprites.push_back(s);
    }
    datawin::AddSprites(w, sprites, true);
    const std::string path = (m_dir / "data.win").string();
    ASSERT_TRUE(w.Write(path));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Start(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Spine Errors Detected: 2 errors found - last error:\n\n see console output for further errors"),
              std::string::npos)
        << err;
    EXPECT_EQ(Runner_StopInProcess(), 0);
}

// Failures of the start-up end the pass with exit code 1, never 0.
TEST_F(Startup, MissingGameEndsWithOneAndAMessage)
{
    const std::string missing = (m_dir / "absent.win").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Start(missing));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to find game!!: " + missing), std::string::npos) << err;
    EXPECT_EQ(g_RunState, 0);
    EXPECT_EQ(Runner_StopInProcess(), 1);
}

TEST_F(Startup, FailedLoadEndsWithOne)
{
    EXPECT_FALSE(Start(WriteGame({}, true)));
    EXPECT_NE(m_captured.debug.find("Failed to load the game\n"), std::string::npos);
    EXPECT_EQ(m_captured.startupLog.find("PrepareGame()"), std::string::npos);
    EXPECT_EQ(Runner_StopInProcess(), 1);
}

// "-game" wins over a "data.win" beside the executable, and is made a full path.
TEST_F(Startup, GameFileFromTheCommandLineIsMadeFull)
{
    const std::string game = WriteGame();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    const bool started = Runner_StartInProcess({"velocara", "-headless", "-game", "data.win", "-debug"});
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(g_GameFile, fs::canonical(game).string());
    EXPECT_EQ(GetBundleDirectory(), fs::canonical(m_dir).string() + "/");
    EXPECT_FALSE(g_Switches.debugMode);
    EXPECT_EQ(Runner_StopInProcess(), 0);
}

// The program itself: a missing game is reported on stderr with exit code 1;
// a running game stops cleanly with exit code 0 on SIGINT.
struct Child
{
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Child Spawn(const std::vector<std::string>& args, const sigset_t* blocked = nullptr)
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (blocked != nullptr) {
        posix_spawnattr_setsigmask(&attributes, blocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string kProgram = std::string(VELOCARA_BINARY_DIR) + "/velocara";

TEST_F(Startup, ProgramReportsAMissingGameAndExitsWithOne)
{
    const std::string missing = (m_dir / "absent.win").string();
    Child child = Spawn({kProgram, "-game", missing});
    std::string out = ReadAll(child.out);
    std::string err = ReadAll(child.err);
    EXPECT_EQ(Wait(child.pid), 1);
    EXPECT_NE(err.find("Unable to find game!!: " + missing), std::string::npos) << err;
}

// Interrupt, terminate and hang-up each end a running game cleanly: the game-end
// pass and the shutdown run and the exit code is 0.
TEST_F(Startup, ProgramStopsCleanlyOnQuitSignals)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string game = WriteGame();
        Child child = Spawn({kProgram, "-headless", "-game", game, "-debugoutput", (m_dir / "debug.txt").string()});
        // Wait until the game has started (the last start-up step), then signal.
        std::string out;
        char buf[4096];
        ssize_t n;
        while (out.find("Run_Start\n") == std::string::npos && (n = read(child.out, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        ASSERT_NE(out.find("Run_Start\n"), std::string::npos) << out;
        kill(child.pid, sig);
        ReadAll(child.out);
        ReadAll(child.err);
        EXPECT_EQ(Wait(child.pid), 0) << strsignal(sig);
    }
}

// Waits up to the bound for the child to end; kills it (and says so) when it does not.
int WaitBounded(const Child& child, int seconds, const std::string& what, std::string* errors = nullptr)
{
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < seconds * 100 && (done = waitpid(child.pid, &status, WNOHANG)) == 0; ++i)
        usleep(10 * 1000);
    if (done == 0) {
        ADD_FAILURE() << what << ": the program did not end";
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    close(child.out);
    if (errors != nullptr)
        *errors = ReadAll(child.err);
    else
        close(child.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A quit signal at any moment of the start-up ends the run. Sent at a spread of
// moments from the launch, it ends the run through the shutdown (exit code 0),
// or, before the program can take it at all, through the signal itself. Sent
// at once to a program launched with the signals blocked, it waits pending
// and must still end the run when the program is ready for it.
TEST_F(Startup, AQuitSignalAtAnyMomentOfStartUpEndsTheRun)
{
    const std::string game = WriteGame();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (int ms : {0, 1, 2, 4, 7, 10, 15, 20, 30, 40, 50}) {
            // The output goes to pipes nobody reads: it must not fill them.
            Child child = Spawn({kProgram, "-headless", "-game", game});
            usleep(static_cast<useconds_t>(ms) * 1000);
            kill(child.pid, sig);
            const std::string what = std::string(strsignal(sig)) + " at " + std::to_string(ms) + " ms";
            const int code = WaitBounded(child, 20, what);
            EXPECT_TRUE(code == 0 || code == 128 + sig) << what << ": exit " << code;
        }
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, sig);
        Child child = Spawn({kProgram, "-headless", "-game", game}, &blocked);
        kill(child.pid, sig);
        const std::string what = std::string(strsignal(sig)) + " while blocked by the launcher";
        EXPECT_EQ(WaitBounded(child, 20, what), 0) << what;
    }
}

// The display's server goes away while the game runs in a window: the program
// ends by itself with exit code 1 instead of hanging in its exit handlers on the
// dead connection.
TEST_F(Startup, ProgramEndsWhenItsDisplayGoesAway)
{
    const char* server = "/usr/bin/Xvfb";
    if (access(server, X_OK) != 0) GTEST_SKIP() << "no X server to take away";
    int displayPipe[2];
    ASSERT_EQ(pipe(displayPipe), 0);
    const std::string fd = std::to_string(displayPipe[1]);
    Child x = Spawn({server, "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    close(displayPipe[1]);
    std::string number;
    char c;
    while (read(displayPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(displayPipe[0]);
    if (number.empty()) {
        WaitBounded(x, 5, "the X server");
        GTEST_SKIP() << "the X server did not start";
    }

    const std::string game = WriteGame();
    const std::string display = ":" + number;
    const char* oldDriver = getenv("SDL_VIDEODRIVER");
    const std::string keepDriver = oldDriver != nullptr ? oldDriver : "";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Child child = Spawn({kProgram, "-game", game, "-debugoutput", (m_dir / "debug.txt").string()});
    if (oldDriver != nullptr)
        setenv("SDL_VIDEODRIVER", keepDriver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");

    // Until the game has started (the last start-up step). The bound is
    // generous: on a loaded machine the display's set-up alone can take many
    // seconds, and only a game that never starts should fail here.
    std::string out;
    char buf[4096];
    pollfd ready{child.out, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until && out.find("Run_Start\n") == std::string::npos) {
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(child.out, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(out.find("Run_Start\n"), std::string::npos) << out;
    usleep(300 * 1000);  // a few frames shown in the window
    kill(x.pid, SIGTERM);
    WaitBounded(x, 20, "the X server");
    std::string errors;
    const int code = WaitBounded(child, 20, "the game whose display went away", &errors);
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("The connection to the display was lost"), std::string::npos) << errors;
}

// The shutdown frees what the game made and what was made for its code: the
// buffers it did not delete and the code entries of its rooms' creation code
// (under the leak checker, anything left is reported at exit and the exit code
// is no longer 0).
TEST_F(Startup, ShutdownFreesTheGamesBuffersAndCodeEntries)
{
    using namespace datawin;
    const char* program = R"(
.code room_makes_a_buffer
  push.i 1
  conv.i.v
  push.i 1
  conv.i.v
  push.i 64
  conv.i.v
  call buffer_create 3
  popz.v
  exit
)";
    DataWin w;
    AsmProgram code;
    std::string error;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "Leaks";
            h.roomOrder = {0};
            AddHeader(w, h);
            ASSERT_TRUE(Assemble(w, program, &code, &error)) << error;
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "ROOM") {
            Room room;
            room.name = "room0";
            room.creationCode = 0;
            AddRooms(w, {room});
        } else if (tag == "CODE" || tag == "VARI" || tag == "FUNC") {
            AddAssembled(w, tag, code);
            if (tag == "CODE") AddAssembled(w, "SCPT", code);
        } else if (tag != "SCPT") {
            AddEmpty(w, tag);
        }
    }
    const std::string game = (m_dir / "data.win").string();
    ASSERT_TRUE(w.Write(game));
    // Not headless: a headless run ends the process once the first room's code has run.
    ASSERT_TRUE(Runner_StartInProcess({"velocara", "-game", game, "-debugoutput", (m_dir / "debug.txt").string()}))
        << m_captured.debug;
    EXPECT_NE(Buffer_GetById(0), nullptr) << "the room's creation code made a buffer";
    EXPECT_NE(Code_GetByIndex(0), nullptr);
    EXPECT_EQ(Runner_StopInProcess(), 0);
    EXPECT_EQ(Buffer_GetById(0), nullptr);
    EXPECT_EQ(Code_GetByIndex(0), nullptr);
}

// A game that ended on a fatal error leaves the next game of the process (a
// relaunch, or the harness's next start) no error of its own: none has occurred
// there, and its first error is reported and ends it, not skipped as after an abort.
TEST_F(Startup, AGameEndedByAnErrorLeavesTheNextGameItsOwnReports)
{
    ASSERT_TRUE(Start(WriteGame()));
    testing::internal::CaptureStderr();
    Error_Runtime("the first game's error");
    EXPECT_TRUE(g_bQuittingAfterError);
    EXPECT_EQ(Runner_StopInProcess(), 1);

    ASSERT_TRUE(Start(WriteGame()));
    EXPECT_FALSE(g_bErrorOccurred);
    EXPECT_FALSE(g_bQuittingAfterError);
    EXPECT_STREQ(Error_GetLastMessage(), "");
    Error_Runtime("the second game's error");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(Error_GetLastMessage(), "the second game's error");
    EXPECT_NE(err.find("the second game's error"), std::string::npos) << err;
    EXPECT_EQ(NewRoomCode, kRoomChangeQuit);
    EXPECT_EQ(Runner_StopInProcess(), 1);
}

// A game's lights go with it: the next game of the process (a relaunch, or the
// harness's next start) begins with none defined, the start-up ambient colour
// and lighting off, in the built-ins' tables and in the renderer's light block.
TEST_F(Startup, ShutdownPutsTheLightsBackAsAtStartUp)
{
    ASSERT_TRUE(Start(WriteGame()));
    const std::string prefix = g_GameInfo.newerModel ? "draw_" : "d3d_";
    auto call = [&](const std::string& name, std::initializer_list<RValue> args) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name.c_str(), &id)) << name;
        RValue r = FunctionsFixture::Call(name.c_str(), args);
        RValue_Free(&r);
    };
    call(prefix + "light_define_ambient", {RValue_Real(0x102030)});
    call(prefix + "light_define_point", {RValue_Real(2), RValue_Real(1), RValue_Real(2), RValue_Real(3),
                                         RValue_Real(50), RValue_Real(0xFFFFFF)});
    call(prefix + "light_enable", {RValue_Real(2), RValue_Real(1)});
    call(prefix + "set_lighting", {RValue_Real(1)});
    LightShaderTables lit{};
    Light_GetShaderTables(lit);
    ASSERT_EQ(lit.lighting, 1);
    ASSERT_TRUE(StateManager_State.lights[2].enabled);
    EXPECT_EQ(Runner_StopInProcess(), 0);

    LightShaderTables fresh{};
    Light_GetShaderTables(fresh);
    EXPECT_EQ(fresh.lighting, 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(fresh.ambient[k], 1.0f) << k;
        EXPECT_EQ(fresh.colour[2][k], 0.0f) << k;
        EXPECT_EQ(fresh.posRange[2][k], 0.0f) << k;
    }
    EXPECT_FALSE(StateManager_State.lights[2].enabled);
    EXPECT_EQ(StateManager_State.lights[2].range, 0.0f);
    EXPECT_EQ(StateManager_State.ambient, 0u);
}

// A FIFO given as the game is refused at once, not opened: the program neither
// blocks nor needs a signal to end.
TEST_F(Startup, ProgramRefusesAFifoAsTheGame)
{
    const std::string fifo = (m_dir / "game.win").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Child child = Spawn({kProgram, "-headless", "-game", fifo});
    int status = 0;
    for (int i = 0; i < 200 && waitpid(child.pid, &status, WNOHANG) == 0; ++i)
        usleep(100 * 1000);
    if (kill(child.pid, 0) == 0) {
        ADD_FAILURE() << "the program blocked on the FIFO";
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    std::string err = ReadAll(child.err);
    ReadAll(child.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(err.find("Unable to find game!!: " + fifo + "\nnot a regular file (a FIFO)"), std::string::npos) << err;
}

// A quit that arrives while the game is starting is not lost: the pass ends
// instead of entering the main loop, as a normal end (exit code 0).
TEST_F(Startup, QuitDuringStartUpEndsThePass)
{
    const std::string game = WriteGame();
    host::Window_PostQuitFromSignal();
    EXPECT_FALSE(Start(game));
    EXPECT_EQ(g_RunState, 0);
    EXPECT_EQ(g_QuitSeen, 1);
    EXPECT_NE(m_captured.startupLog.find("Run_Start\n"), std::string::npos);
    EXPECT_EQ(Runner_StopInProcess(), 0);
}

}  // namespace

// A room order whose first room the file does not hold is refused at load, like
// any damaged file, instead of running frames with no room forever.
TEST_F(Startup, ProgramRefusesAGameWhoseFirstRoomDoesNotExist)
{
    datawin::DataWin w;
    datawin::Header header;
    header.roomOrder = {3};
    datawin::AddHeader(w, header);
    datawin::AddOptions(w, datawin::Options());
    const std::string game = (m_dir / "data.win").string();
    ASSERT_TRUE(w.Write(game));
    Child child = Spawn({kProgram, "-headless", "-game", game});
    int status = 0;
    for (int i = 0; i < 600 && waitpid(child.pid, &status, WNOHANG) == 0; ++i)
        usleep(100 * 1000);
    if (kill(child.pid, 0) == 0) {
        ADD_FAILURE() << "the program ran on without a room";
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    ReadAll(child.out);
    const std::string err = ReadAll(child.err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(err.find("The first room of the room order does not exist."), std::string::npos) << err;
}
