// The collision R-tree and the tree's entries for instances.
#include "Collision/RTree.h"
#include "CollisionFixture.h"

#include <algorithm>
#include <random>

namespace {

// Makes a distinct value to use as an entry's identity. It points to no instance and must not be
// dereferenced. Callers count from 1, so it is never null, and a larger n gives a larger pointer,
// which the sorting below relies on.
CInstance* Fake(uintptr_t n) { return reinterpret_cast<CInstance*>(n * 16); }

// Search callback that gathers the hits in the vector passed as user data. Returning true lets the
// search go on.
bool Collect(CInstance* found, void* user)
{
    static_cast<std::vector<CInstance*>*>(user)->push_back(found);
    return true;
}

// A node holds up to six branches. The seventh entry splits the full root leaf in two and puts a
// new root above them, which makes three nodes and raises the root's level from 0 to 1.
TEST(RTreeTest, ASeventhBranchSplitsTheNodeIntoTwoOfAtLeastTwo)
{
    RTree tree(8);
    for (int k = 0; k < 6; ++k)
        tree.Insert(RTreeRect{k * 10, 0, k * 10 + 5, 5}, Fake(k + 1));
    EXPECT_EQ(tree.RootLevel(), 0);
    tree.Insert(RTreeRect{70, 0, 75, 5}, Fake(7));
    EXPECT_EQ(tree.RootLevel(), 1);
    EXPECT_EQ(tree.NodesInUse(), 3);
    EXPECT_EQ(tree.Count(), 7);
    EXPECT_TRUE(tree.Valid());
}

// Compares the tree with a plain scan over the same boxes. The seed is fixed and the generator's
// output is laid down by the standard, so each run sees the same boxes.
TEST(RTreeTest, SearchFindsExactlyTheOverlappingEntries)
{
    RTree tree(16);
    std::mt19937 random(7);
    std::vector<RTreeRect> rects;
    for (int k = 0; k < 500; ++k) {
        const int x = int(random() % 1000), y = int(random() % 1000);
        rects.push_back(RTreeRect{x, y, x + int(random() % 40), y + int(random() % 40)});
        tree.Insert(rects.back(), Fake(uintptr_t(k) + 1));
    }
    ASSERT_TRUE(tree.Valid());
    const RTreeRect query{300, 300, 420, 380};
    std::vector<CInstance*> found;
    int counter = 0;
    tree.Search(query, &counter, Collect, &found);
    std::vector<CInstance*> expected;
    for (size_t k = 0; k < rects.size(); ++k)
        if (RTreeRect_Overlap(rects[k], query)) expected.push_back(Fake(k + 1));
    // The search reports hits in the order of the tree's nodes, while the expected list was built
    // in rising order. Sorting makes the two comparable.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(counter, int(expected.size()));

    // Remove every other entry: the rest are still found and the nodes stay full enough.
    for (size_t k = 0; k < rects.size(); k += 2)
        EXPECT_FALSE(tree.Remove(rects[k], Fake(k + 1)));
    EXPECT_TRUE(tree.Valid());
    EXPECT_EQ(tree.Count(), 250);
    // Remove returns false when it took the entry out and true when it did not find it, so a
    // second removal of the same entry gives true.
    EXPECT_TRUE(tree.Remove(rects[0], Fake(1)));  // gone already
}

// Remove looks only where the given box leads it, so a box that no longer matches the stored one
// misses the entry. The cover of the root overlaps every node and so works as a full search.
TEST(RTreeTest, AnEntryWhoseBoxChangedIsFoundThroughTheRootCover)
{
    RTree tree(16);
    for (int k = 0; k < 40; ++k)
        tree.Insert(RTreeRect{k * 20, 0, k * 20 + 10, 10}, Fake(k + 1));
    // Asked with a box far from where entry 3 lies, it is not found there...
    EXPECT_TRUE(tree.Remove(RTreeRect{5000, 5000, 5001, 5001}, Fake(3)));
    // ...but the whole tree's cover finds it.
    EXPECT_FALSE(tree.Remove(tree.RootCover(), Fake(3)));
    EXPECT_EQ(tree.Count(), 39);
}

// The count returned must match the boxes the line itself meets.
TEST(RTreeTest, ALineFindsTheBoxesItCrosses)
{
    RTree tree(16);
    tree.Insert(RTreeRect{10, 10, 20, 20}, Fake(1));
    tree.Insert(RTreeRect{100, 10, 110, 20}, Fake(2));
    tree.Insert(RTreeRect{50, 50, 60, 60}, Fake(3));
    std::vector<CInstance*> found;
    EXPECT_EQ(tree.SearchLine(0, 15, 200, 15, Collect, &found), 2);
    found.clear();
    // The second box is not hit although it touches the rectangle spanned by the line's ends: at x
    // = 100 the diagonal is already at y = 100, far below that box.
    EXPECT_EQ(tree.SearchLine(0, 0, 100, 100, Collect, &found), 2);  // the diagonal crosses 1 and 3
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<CInstance*>{Fake(1), Fake(3)}));
    found.clear();
    // Runs from right to left at y = 70, beneath the three boxes, so the order of the end points
    // must not matter.
    EXPECT_EQ(tree.SearchLine(200, 70, 0, 70, Collect, &found), 0);
}

using Tree = CollisionFixture;

// Being solid is enough for an instance to get an entry, even without a collision event. A move
// must replace the entry's box and leave nothing behind at the old place.
TEST_F(Tree, SolidInstancesAreEnteredAndFollowTheirMoves)
{
    const int wall = AddObject(AddBlock(16, 16), true);
    CInstance* w = Spawn(wall, 32, 32);
    ASSERT_NE(CollisionTree_Get(), nullptr);
    EXPECT_TRUE(w->m_flags & INSTANCE_IN_TREE);
    EXPECT_EQ(CollisionTree_Get()->Count(), 1);
    w->SetPosition(300, 300);
    std::vector<CInstance*> found;
    // A move is only noted at first. The flush brings the entry's box up to date, and a direct
    // search of the tree needs that to have happened.
    CollisionTree_FlushDirty();
    CollisionTree_Get()->Search(RTreeRect{300, 300, 301, 301}, nullptr, Collect, &found);
    EXPECT_EQ(found, std::vector<CInstance*>{w});
    found.clear();
    CollisionTree_Get()->Search(RTreeRect{32, 32, 40, 40}, nullptr, Collect, &found);
    EXPECT_TRUE(found.empty());
    // A plain instance of an object without collision events stays out.
    CInstance* plain = Spawn(AddObject(AddBlock(4, 4)), 0, 0);
    EXPECT_FALSE(plain->m_flags & INSTANCE_IN_TREE);
}

// Runs once on each side of the limit. Ten instances survive every round, and they must be in the
// tree whichever way the others were taken out.
TEST_F(Tree, MoreThan250DeletionsRebuildTheTreeOnce)
{
    const int wall = AddObject(AddBlock(4, 4), true);
    for (const int n : {250, 251}) {
        std::vector<CInstance*> made;
        for (int k = 0; k < n + 10; ++k)
            made.push_back(Spawn(wall, float(k * 5), 0));
        // The counter keeps running from one round to the next, so the difference is what counts.
        const int64_t before = Collision_Stats.rebuilds;
        for (int k = 0; k < n; ++k)
            made[size_t(k)]->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
        // 250 are taken out one by one; 251 drop the tree and build a new one.
        EXPECT_EQ(Collision_Stats.rebuilds - before, n > 250 ? 1 : 0) << n;
        CollisionTree_FlushDirty();
        EXPECT_EQ(CollisionTree_Get()->Count(), 10) << n;
        EXPECT_TRUE(CollisionTree_Get()->Valid());
        // Clears away the ten survivors, so that the next round starts with an empty tree and
        // again ends with a count of 10.
        for (int k = n; k < n + 10; ++k)
            made[size_t(k)]->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

// The entry must be found although its stored box no longer matches the instance. If it stayed,
// the tree would keep a pointer to an instance that the room has removed, and the count would be
// 2.
TEST_F(Tree, DestroyingAnInstanceTakesItOutOfTheTree)
{
    const int wall = AddObject(AddBlock(4, 4), true);
    CInstance* a = Spawn(wall, 0, 0);
    Spawn(wall, 50, 0);
    a->SetPosition(400, 400);  // moved but not flushed: the entry holds the old box
    a->m_flags |= INSTANCE_DESTROYED;
    m_room->RemoveMarkedInstances();
    EXPECT_EQ(CollisionTree_Get()->Count(), 1);
    EXPECT_TRUE(CollisionTree_Get()->Valid());
}

}  // namespace
