#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"

namespace {

std::vector<std::string> Parameters()
{
    std::vector<std::string> out;
    for (int i = 0; i < Runner_ParameterCount(); ++i) out.emplace_back(Runner_ParameterString(i));
    return out;
}

TEST(CommandLine, QuotedGameFileKeepsBlanksAndEveryTokenIsKept)
{
    g_GameFile.clear();
    Runner_ParseCommandLine("velocara  -game \"/tmp/my games/other.win\" -unknown\t\"\xc3\xa9t\xc3\xa9\"");
    EXPECT_EQ(g_GameFile, "/tmp/my games/other.win");
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"velocara", "-game", "/tmp/my games/other.win", "-unknown",
                                                      "\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(Runner_ParameterString(5), nullptr);
    EXPECT_EQ(Runner_ParameterString(-1), nullptr);
}

}  // namespace
