// The collision scene through the whole start-up and frame loop in the harness.
#include "Collision/Collision_Tree.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "support/CollisionScene.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace {

struct SceneRun
{
    std::vector<int64_t> eventsPerFrame;
};

SceneRun RunScene(const CollisionSceneOptions& options, int frames)
{
    SceneRun run;
    CollisionScene_Install();
    {
        Harness h;
        EXPECT_TRUE(h.StartGame(CollisionScene_Build(options)));
        for (int f = 0; f < frames; ++f) {
            const int64_t before = CollisionScene_Counts.events;
            EXPECT_EQ(h.RunFrames(1), 1);
            run.eventsPerFrame.push_back(CollisionScene_Counts.events - before);
        }
        EXPECT_EQ(CollisionScene_Counts.created, options.balls);
        EXPECT_NE(Run_Room, nullptr);
        if (Run_Room != nullptr) {
            EXPECT_EQ(Run_Room->m_Active.count, options.balls + 1);
        }
        if (options.tree && CollisionTree_Get() != nullptr) {
            EXPECT_TRUE(CollisionTree_Get()->Valid());
            EXPECT_EQ(CollisionTree_Get()->Count(), options.balls);
        }
        EXPECT_EQ(h.Stop(), 0);
    }
    CollisionScene_Uninstall();
    return run;
}

TEST(SceneTest, FiveThousandMovingInstancesCollideInTheHarness)
{
    CollisionSceneOptions options;
    options.balls = 5000;
    const SceneRun run = RunScene(options, 10);
    int64_t total = 0;
    for (int64_t n : run.eventsPerFrame)
        total += n;
    // 5,000 balls of 8 x 8 in a 2,048-pixel room meet each other often.
    EXPECT_GT(total, 100);
}

TEST(SceneTest, TreeModeAndListModeFindTheSameCollisions)
{
    CollisionSceneOptions options;
    options.balls = 400;
    options.roomSize = 256;
    const SceneRun tree = RunScene(options, 5);
    options.tree = false;
    const SceneRun list = RunScene(options, 5);
    ASSERT_EQ(tree.eventsPerFrame.size(), list.eventsPerFrame.size());
    // Every ball moves each frame, so the tree tests every overlapping pair once
    // (an event on each ball); the pair list meets each pair from both sides.
    for (size_t f = 0; f < tree.eventsPerFrame.size(); ++f) {
        EXPECT_GT(tree.eventsPerFrame[f], 0) << f;
        EXPECT_EQ(list.eventsPerFrame[f], 2 * tree.eventsPerFrame[f]) << f;
    }
}

}  // namespace
