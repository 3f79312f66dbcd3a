// The harness's record of frame phases: kept in order, bounded over a long run,
// and absent when switched off.
#include "support/Harness.h"

#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Runner/Runner_Reset.h"

#include <gtest/gtest.h>

TEST(HarnessPhases, LongRunKeepsTheLatestInOrderAndOffRecordsNothing)
{
    Engine_Reset();
    const int32_t room = Room_Add();
    RoomOrder_Set(&room, 1);
    {
        Harness h;
        h.Start();
        h.ClearCaptured();
        h.RunFrames(1);
        const std::vector<std::string> one = h.Phases();
        ASSERT_FALSE(one.empty());

        // Far more phases than are kept: the record stays bounded and ends
        // with whole frames' phases in their order.
        const size_t frames = 4 * Harness::kKeptPhases / one.size() + 1;
        h.RunFrames(int(frames));
        const std::vector<std::string>& all = h.Phases();
        EXPECT_GE(all.size(), Harness::kKeptPhases);
        EXPECT_LT(all.size(), 2 * Harness::kKeptPhases);
        ASSERT_GE(all.size(), one.size());
        EXPECT_EQ(std::vector<std::string>(all.end() - std::ptrdiff_t(one.size()), all.end()), one);

        h.RecordPhases(false);
        h.ClearCaptured();
        h.RunFrames(3);
        EXPECT_TRUE(h.Phases().empty());
        h.RecordPhases(true);
        h.RunFrames(1);
        EXPECT_EQ(h.Phases(), one);
        Run_EndGame();
    }
    Engine_Reset();
}
