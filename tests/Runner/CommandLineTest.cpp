/*
 * Feeds whole command lines, or ready-split tokens, to the runner's parser and checks the token
 * list and the settings it leaves behind. Results land in globals that outlive a test, so the
 * cases that depend on the known game file set or clear g_GameFile before they parse.
 */
#include "Code/Code_Error.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies the list into strings, so one comparison covers count, order and text, and the result
// does not depend on a later parse. Each index below the count must give a non-null pointer.
std::vector<std::string> Parameters()
{
    std::vector<std::string> out;
    for (int i = 0; i < Runner_ParameterCount(); ++i)
        out.emplace_back(Runner_ParameterString(i));
    return out;
}

TEST(CommandLine, QuotedGameFileKeepsBlanksAndEveryTokenIsKept)
{
    g_GameFile.clear();
    Runner_ParseCommandLine("velocara  -game \"/tmp/my games/other.win\" -unknown\t\"\xc3\xa9t\xc3\xa9\"");
    EXPECT_EQ(g_GameFile, "/tmp/my games/other.win");
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"velocara", "-game", "/tmp/my games/other.win", "-unknown",
                                                      "\xc3\xa9t\xc3\xa9"}));
    // Five tokens fill indices 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(Runner_ParameterString(5), nullptr);
    EXPECT_EQ(Runner_ParameterString(-1), nullptr);

    // A later parse (a relaunch) lists its own tokens.
    Runner_ParseCommandLine("-game \"b.win\"");
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"-game", "b.win"}));
}

TEST(CommandLine, DebugActsOnlyWhileNoGameFileIsKnown)
{
    struct Case
    {
        const char* knownGame;
        const char* line;
        bool debug;
    };
    // The second row names the file earlier on the same line, the third has it before the parse;
    // either leaves -debug without effect.
    const Case cases[] = {
        {"", "velocara -debug", true},
        {"", "velocara -game x.win -debug", false},
        {"/opt/game/data.win", "velocara -debug", false},
    };
    for (const Case& c : cases) {
        g_GameFile = c.knownGame;
        Runner_ParseCommandLine(c.line);
        EXPECT_EQ(g_Switches.debugMode, c.debug) << c.line;
        // The first row leaves 2 here, so the 0 expected from the second also shows that a parse
        // resets the flags.
        EXPECT_EQ(g_Switches.debugOverlayFlags, c.debug ? 2 : 0) << c.line;
    }
    g_GameFile.clear();
}

TEST(CommandLine, LaunchArgumentForms)
{
    // With or without the double slash, and with or without a closing slash, the argument comes
    // out as "abc", while the parameter list keeps the token as written.
    for (const char* token : {"zuduzezo://abc/", "zuduzezo:abc", "zuduzezo://abc", "zuduzezo:abc/"}) {
        Runner_ParseArguments({"velocara", token});
        EXPECT_TRUE(g_Switches.hasLaunchArgument) << token;
        EXPECT_EQ(g_Switches.launchArgument, "abc") << token;
        EXPECT_EQ(Runner_ParameterString(1), std::string(token));
    }
}

TEST(CommandLine, ValuedOptionsAndSwitches)
{
    g_GameFile.clear();
    // -profiledump takes two values, a file and a count; -game stands last so that its value is
    // missing.
    Runner_ParseCommandLine(
        "velocara -noerrors -headless -sleepmargin 4 -profiledump prof.txt 25 -record rec.bin -exit parent.win "
        "-novb -oldexec -noaudio -inawindow -audiodebug -game");
    EXPECT_FALSE(g_bShowErrors);
    EXPECT_TRUE(g_bHeadless);
    EXPECT_TRUE(Runner_IsHeadless());
    EXPECT_EQ(g_Switches.sleepMargin, 4);
    EXPECT_TRUE(g_Switches.sleepMarginSet);
    EXPECT_EQ(g_Switches.profileDumpFile, "prof.txt");
    EXPECT_EQ(g_Switches.profileDumpCount, 25);
    EXPECT_TRUE(g_Switches.recording);
    EXPECT_EQ(g_Switches.recordFile, "rec.bin");
    EXPECT_EQ(g_Switches.exitFile, "parent.win");
    EXPECT_EQ(g_Switches.vertexBufferMethod, 2);
    EXPECT_FALSE(g_Switches.codeExecution);
    EXPECT_TRUE(g_Switches.noAudio);
    EXPECT_TRUE(g_Switches.inAWindow);
    EXPECT_EQ(g_Switches.debugOverlayFlags, 0x10);
    // A value missing at the end reads as empty.
    EXPECT_EQ(g_GameFile, "");

    // The next parse puts the per-pass switches back; "-exit" belongs to its pass only.
    Runner_ParseCommandLine("velocara");
    EXPECT_TRUE(g_Switches.codeExecution);
    EXPECT_FALSE(g_Switches.noAudio);
    EXPECT_FALSE(g_Switches.recording);
    EXPECT_EQ(g_Switches.exitFile, "");
}

// Neither the number of tokens nor their length has a fixed limit.
TEST(CommandLine, ParameterListAndTokensGrowAsNeeded)
{
    std::string line = "velocara";
    for (int i = 0; i < 1000; ++i)
        line += " -p" + std::to_string(i);
    const std::string longToken(10000, 'x');
    line += " \"" + longToken + " tail\"";
    Runner_ParseCommandLine(line.c_str());
    // The program name, 1000 options and the quoted token make 1002; "-p" plus i sits at index i +
    // 1, hence "-p999" at 1000.
    ASSERT_EQ(Runner_ParameterCount(), 1002);
    EXPECT_STREQ(Runner_ParameterString(1000), "-p999");
    EXPECT_EQ(Runner_ParameterString(1001), longToken + " tail");
}

}  // namespace
