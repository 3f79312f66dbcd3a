/*
 * Checks the host layer under the runner: key translation, the headless message box, the event
 * queue and the crash report. The two queue tests share the window's event queue and the run-state
 * globals with the rest of the process, so each clears the queue, marks its own thread as the main
 * one and sets g_RunState to 1 before posting. The crash test forks, so the fault ends a child and
 * the parent judges its output and exit code.
 */
#include "Code/TraceFrame.h"
#include "Runner/Main.h"

#include "host/os/MessageBox.h"
#include "host/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Host, KeyTableGivesVirtualKeys)
{
    struct Case
    {
        int32_t sdl;
        int32_t vk;
    };
    // Left and right Alt both give 0x12 and both Enter keys 0x0D, so the result does not tell such
    // pairs apart. An unknown key gives 0.
    const Case cases[] = {
        {SDLK_a, 'A'},          {SDLK_z, 'Z'},          {SDLK_7, '7'},       {SDLK_RETURN, 0x0D},
        {SDLK_KP_ENTER, 0x0D},  {SDLK_LALT, 0x12},      {SDLK_RALT, 0x12},   {SDLK_RCTRL, 0x11},
        {SDLK_RSHIFT, 0x10},    {SDLK_F12, 0x7B},       {SDLK_KP_0, 0x60},   {SDLK_LEFT, 0x25},
        {SDLK_SEMICOLON, 0xBA}, {SDLK_BACKQUOTE, 0xC0}, {SDLK_ESCAPE, 0x1B}, {SDLK_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::Window_VirtualKeyFromSdl(c.sdl), c.vk) << c.sdl;
}

TEST(Host, HeadlessMessageBoxGoesToStderr)
{
    host::Os_SetHeadless(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::Os_ShowMessageBox("", "Unable to find game!!: x.win"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to find game!!: x.win\n");
}

// A quit (here from a signal) stops the loop; what was queued behind it stays
// queued, and threads other than the main one never take messages.
TEST(Host, ProcessMessagesStopsAtQuitAndOnlyOnTheMainThread)
{
    host::Window_Select(true);
    host::Window_ClearQueue();
    Runner_MarkMainThread();
    g_RunState = 1;
    g_QuitSeen = 0;

    host::WindowEvent key;
    key.type = host::WindowEventType::KeyDown;
    key.key = 'A';
    // The quit must be posted before the key, or the key would be taken first and nothing would be
    // left to find behind it.
    host::Window_PostQuitFromSignal();
    host::Window_PostEvent(key);

    // Had this thread taken the quit, g_RunState would already be 0. Joining first keeps the check
    // free of a race.
    std::thread other([] { ProcessMessages(); });
    other.join();
    EXPECT_EQ(g_RunState, 1);

    ProcessMessages();
    EXPECT_EQ(g_RunState, 0);
    EXPECT_EQ(g_QuitSeen, 1);
    host::WindowEvent next;
    ASSERT_TRUE(host::Window_TakeEvent(next));
    EXPECT_EQ(next.type, host::WindowEventType::KeyDown);
    EXPECT_EQ(next.key, 'A');
}

// Closing the window posts the quit that ends the loop.
TEST(Host, CloseRequestEndsTheLoop)
{
    host::Window_Select(true);
    host::Window_ClearQueue();
    Runner_MarkMainThread();
    g_RunState = 1;
    host::WindowEvent close;
    close.type = host::WindowEventType::Close;
    host::Window_PostEvent(close);
    ProcessMessages();
    EXPECT_EQ(g_RunState, 0);
}

// A fault in a headless run prints the report with async-signal-safe calls on
// the alternate stack and ends the process with code 1.
TEST(Host, HeadlessCrashHookExitsWithOne)
{
    for (int sig : {SIGSEGV, SIGFPE, SIGABRT}) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(pipefd[1], STDOUT_FILENO);
            Runner_InstallHeadlessCrashHooks();
            // The stored line counts from zero: 4 is printed as ":5", while -1 prints the name
            // alone.
            TraceFrame outer{nullptr, "tsl_Script_scr_outer", 4};
            TraceFrame inner{&outer, "tsl_Object_o_hero_Step_0", -1};
            g_pTraceHead = &inner;
            raise(sig);
            // Reached only if raise returns; 7 cannot be mistaken for the hook's 1.
            _exit(7);
        }
        // While the parent holds a write end, read never reports end of file and the loop below
        // would hang.
        close(pipefd[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 1) << sig;
        EXPECT_NE(out.find("Exception detected during headless!\n"), std::string::npos) << out;
        EXPECT_NE(out.find("TSL stack frame is!\ntsl_Object_o_hero_Step_0\ntsl_Script_scr_outer:5\n"
                           "Failing function is\ntsl_Object_o_hero_Step_0\n"),
                  std::string::npos)
            << out;
        char code[32];
        // Eight lower-case hex digits: SIGSEGV, 11, gives "code=0000000b".
        snprintf(code, sizeof code, "code=%08x", sig);
        EXPECT_NE(out.find(code), std::string::npos) << out;
    }
}

}  // namespace
