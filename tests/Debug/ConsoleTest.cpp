/*
 * Checks what the global consoles send to stdout and to their log files. Each test picks files or
 * a mode through the Console_Set functions, writes through a console pointer, and compares
 * captured stdout or the file read back. Those settings are shared by the whole process, so the
 * fixture resets them after each test.
 */
#include "Debug/Console.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps \r\n as written. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ConsoleFiles : ::testing::Test
{
    // The process id keeps test processes running side by side in one directory from sharing a
    // log.
    std::string out = "console_out_" + std::to_string(getpid()) + ".log";
    std::string dbg = "console_dbg_" + std::to_string(getpid()) + ".log";
    void TearDown() override
    {
        std::remove(out.c_str());
        std::remove(dbg.c_str());
        Console_Reset();
    }
};

TEST_F(ConsoleFiles, OutputAndDebugOutputNamingTheSameFileBothAppend)
{
    Console_SetOutputFile(out);
    Console_SetDebugOutputFile(out);
    g_pOutputConsole->Output("one %d\n", 1);
    g_pDebugConsole->Output("two\n");
    // The file is read while both consoles are still set, so Output must have delivered its text
    // by the time it returns.
    EXPECT_EQ(ReadFile(out), "one 1\ntwo\n");
}

TEST_F(ConsoleFiles, LongMessageIsCutTo4095InTheFile)
{
    Console_SetOutputFile(out);
    std::string big(5000, 'x');
    testing::internal::CaptureStdout();
    g_pOutputConsole->Output("%s", big.c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(out).size(), 4095u);
    EXPECT_EQ(printed.size(), 5000u);  // the older mode prints it whole
}

TEST_F(ConsoleFiles, PercentInArgumentsIsWrittenUnchanged)
{
    Console_SetOutputFile(out);
    g_pOutputConsole->Output("%s", "100% sure %d");
    // A second formatting pass over the finished message would take the %d as a conversion with no
    // argument.
    EXPECT_EQ(ReadFile(out), "100% sure %d");
}

TEST_F(ConsoleFiles, NewerModeFoldsLineBreakPairsOnStdoutOnly)
{
    Console_SetOutputFile(out);
    Console_SetNewerMode(true);
    testing::internal::CaptureStdout();
    g_pOutputConsole->Output("a\r\nb\n\rc");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc");
    EXPECT_EQ(ReadFile(out), "a\r\nb\n\rc");
}

TEST_F(ConsoleFiles, StartupLogIsSilentUntilDebugOutput)
{
    testing::internal::CaptureStdout();
    g_pStartupLog->Output("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Console_SetDebugOutputFile(dbg);
    testing::internal::CaptureStdout();
    g_pStartupLog->Output("shown\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
    // The earlier "hidden" line is dropped, not kept back and written once a file is set.
    EXPECT_EQ(ReadFile(dbg), "shown\n");
}

}  // namespace
