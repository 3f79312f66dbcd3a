#include "Base/Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CHashMap, GrowsPastThreeFifthsOfItsCapacity)
{
    CHashMap<int, int> map(128);
    EXPECT_EQ(map.GrowThreshold(), 76);
    for (int i = 0; i < 77; ++i) map.Insert(i * 7 + 1, i);
    EXPECT_EQ(map.Capacity(), 128);
    map.Insert(100000, -1);  // the 78th insert finds the count above the threshold
    EXPECT_EQ(map.Capacity(), 256);
    EXPECT_EQ(map.Count(), 78);
    for (int i = 0; i < 77; ++i) {
        ASSERT_NE(map.Find(i * 7 + 1), nullptr) << i;
        EXPECT_EQ(*map.Find(i * 7 + 1), i);
    }
    CHashMap<int, int> small(8);
    EXPECT_EQ(small.GrowThreshold(), 4);
}

}  // namespace
