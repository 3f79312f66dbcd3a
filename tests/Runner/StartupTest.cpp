#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Chunks.h"

#include "host/window/Window.h"

#include <filesystem>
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
        char pattern[] = "/tmp/velocara_startup_XXXXXX";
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

TEST_F(Startup, WithoutDebugOutputTheLogIsSilent)
{
    Console_Reset();
    const std::string game = WriteGame();
    ASSERT_TRUE(Runner_StartInProcess({"velocara", "-headless", "-game", game}));
    EXPECT_EQ(m_captured.startupLog, "");
    Runner_StopInProcess();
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

Child Spawn(const std::vector<std::string>& args)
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
    EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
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
