// The harness on the whole start-up: a data image made with tools/datawin.
#include "Debug/Console.h"
#include "Run/Run.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> SmallGame()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "Harness";  // no rooms and an empty room order
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

}  // namespace

TEST(EndToEnd, StartUpOnADataImageRunsPacedFramesUntilTheGameEnds)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(SmallGame())) << h.Output();
    EXPECT_NE(h.Output(g_pOutputConsole).find("Entering main loop."), std::string::npos);
    const int64_t before = Timing_Time();
    EXPECT_EQ(h.RunFrames(30), 30);
    EXPECT_EQ(Run_Counters.frameCounter, 30);
    // No room: 60 frames a second on the virtual clock.
    EXPECT_EQ(Timing_Time() - before, 30 * 16666);
    NewRoomCode = kRoomChangeEndGame;
    EXPECT_EQ(h.RunFrames(5), 1);
    EXPECT_EQ(h.Stop(), 0);
}
