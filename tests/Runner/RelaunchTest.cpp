#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_Startup.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A launched child runs with -game and -exit; when it ends the parent comes
// back with only -game; when the parent ends, no pass follows.
TEST(Relaunch, ChildThenParentThenEnd)
{
    const std::string child = "/games/with blanks/" + std::string(5000, 'c') + ".win";
    const std::string parent = "/games/parent.win";
    Runner_ParseCommandLine("velocara -game \"/games/parent.win\"");

    Runner_SetPendingLaunch(child, parent, "/saves/child/");
    testing::internal::CaptureStdout();
    Runner_PrepareRelaunch();
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string expected = "-game \"" + child + "\" -exit \"" + parent + "\"";
    EXPECT_EQ(g_CommandLine, expected);
    EXPECT_EQ(printed, expected + "\n");
    EXPECT_TRUE(g_RestartRequest);
    EXPECT_TRUE(g_ChildGame);
    EXPECT_FALSE(Runner_LaunchPending());

    // The child's pass.
    g_RestartRequest = false;
    Runner_ParseCommandLine(g_CommandLine.c_str());
    EXPECT_EQ(g_GameFile, child);
    Runner_PrepareRelaunch();
    EXPECT_EQ(g_CommandLine, "-game \"" + parent + "\"");
    EXPECT_TRUE(g_RestartRequest);
    EXPECT_FALSE(g_ChildGame);

    // The parent's pass again.
    g_RestartRequest = false;
    Runner_ParseCommandLine(g_CommandLine.c_str());
    EXPECT_EQ(g_GameFile, parent);
    Runner_PrepareRelaunch();
    EXPECT_FALSE(g_RestartRequest);
}

}  // namespace
