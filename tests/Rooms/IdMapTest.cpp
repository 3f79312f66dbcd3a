// The room's id maps against an ordered map, through growth, wrap-around at the
// end of the table and removal from the middle of probe runs.
#include "Room/Room_IdMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

struct Tag
{
    int n;
};

void ExpectSame(const LayerIdMap<Tag*>& map, const std::map<int32_t, Tag*>& ref, const std::vector<int32_t>& probes)
{
    ASSERT_EQ(map.Count(), static_cast<int>(ref.size()));
    for (int32_t key : probes) {
        auto it = ref.find(key);
        EXPECT_EQ(map.Find(key), it == ref.end() ? nullptr : it->second) << "key " << key;
        EXPECT_EQ(map.Contains(key), it != ref.end()) << "key " << key;
    }
}

TEST(RoomIdMap, MatchesAnOrderedMapUnderMixedChanges)
{
    std::vector<Tag> tags(64);
    // Dense ids as the room gives them, negative and extreme keys, and random
    // ones that crowd a small table so runs wrap past its end.
    struct Case
    {
        const char* name;
        int initial;
        int32_t lo, hi;
    };
    const Case cases[] = {
        {"dense ids, sized exactly", 500, 100000, 100500},
        {"small table, growing", 8, -40, 40},
        {"whole int range", 8, INT32_MIN, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerIdMap<Tag*> map(c.initial);
        std::map<int32_t, Tag*> ref;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int64_t> key(c.lo, c.hi);
        std::vector<int32_t> probes = {c.lo, c.hi, 0, -1};
        for (int step = 0; step < 4000; ++step) {
            const auto k = static_cast<int32_t>(key(rng));
            probes.push_back(k);
            Tag* v = &tags[step % tags.size()];
            if (rng() % 3 == 0) {
                EXPECT_EQ(map.Remove(k), ref.erase(k) == 1);
            } else {
                map.Insert(k, v);
                ref[k] = v;
            }
        }
        ExpectSame(map, ref, probes);
        // Emptying it key by key leaves nothing behind.
        for (const auto& [k, v] : ref)
            EXPECT_TRUE(map.Remove(k));
        ref.clear();
        ExpectSame(map, ref, probes);
    }
}

TEST(RoomIdMap, SizedCountFitsWithoutGrowingAndFreedStorageComesBack)
{
    Tag a{1}, b{2};
    LayerIdMap<Tag*> map(10000);
    EXPECT_GE(map.Capacity(), 10000);
    EXPECT_LT(map.Capacity(), 10100);
    map.Insert(5, &a);
    map.Insert(5, &b);  // a second insert replaces the value
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Find(5), &b);
    map.Insert(5, nullptr);  // a null value takes the key out
    EXPECT_FALSE(map.Contains(5));

    map.FreeStorage();
    EXPECT_FALSE(map.HasStorage());
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_FALSE(map.Remove(5));
    map.Insert(6, &a);
    EXPECT_TRUE(map.HasStorage());
    EXPECT_EQ(map.Find(6), &a);
}

TEST(RoomIdMap, DefaultMapTakesStorageOnItsFirstInsertion)
{
    Tag a{1}, b{2};
    LayerIdMap<Tag*> map;
    EXPECT_FALSE(map.HasStorage());
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find(7), nullptr);
    EXPECT_FALSE(map.Contains(7));
    EXPECT_FALSE(map.Remove(7));
    map.Insert(7, nullptr);  // removing what is not there makes no storage
    EXPECT_FALSE(map.HasStorage());
    map.Insert(7, &a);
    EXPECT_TRUE(map.HasStorage());
    EXPECT_EQ(map.Capacity(), LayerIdMap<Tag*>(128).Capacity());
    for (int32_t key = 0; key < 300; ++key)
        map.Insert(key * 3 + 100, &b);
    EXPECT_EQ(map.Count(), 301);
    EXPECT_EQ(map.Find(7), &a);
    EXPECT_EQ(map.Find(100 + 299 * 3), &b);
}

}  // namespace
