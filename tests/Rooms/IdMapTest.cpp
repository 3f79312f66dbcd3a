// The room's id maps against an ordered map, through growth, wrap-around at the
// end of the table and removal from the middle of probe runs.
#include "Room/Room_IdMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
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

TEST(RoomIdMap, IdsInSequenceAndAroundThemAreEachKeptOnce)
{
    // A run up or down from the first id inserted, then ids just outside it and
    // at the ends of the range, some taken out and put back; a run that reaches
    // past the largest id goes on from the smallest.
    std::vector<Tag> tags(64);
    for (const int dir : {1, -1}) {
        for (const int32_t first : {100001, -5, INT32_MAX - 3, INT32_MIN + 2}) {
            SCOPED_TRACE(std::to_string(first) + (dir > 0 ? " up" : " down"));
            LayerIdMap<Tag*> map(8);
            std::map<int32_t, Tag*> ref;
            std::vector<int32_t> probes;
            auto put = [&](int32_t k, int n) {
                map.Insert(k, &tags[size_t(n)]);
                ref[k] = &tags[size_t(n)];
                probes.push_back(k);
            };
            const auto at = [&](int64_t offset) {
                return static_cast<int32_t>(static_cast<uint32_t>(first) + uint32_t(offset * dir));
            };
            put(at(0), 0);
            ExpectSame(map, ref, {at(0), at(1), at(-1)});
            for (int i = 1; i < 8; ++i)
                put(at(i), i);
            for (int64_t offset : {-1, 8, 9, -300})
                put(at(offset), 20);
            put(INT32_MIN, 21);
            put(INT32_MAX, 22);
            ExpectSame(map, ref, probes);
            for (int64_t offset : {0, 3, 8, -1}) {
                EXPECT_TRUE(map.Remove(at(offset)));
                EXPECT_FALSE(map.Remove(at(offset)));
                ref.erase(at(offset));
            }
            ExpectSame(map, ref, probes);
            put(at(3), 30);
            put(at(8), 31);
            put(at(5), 32);  // replaces
            ExpectSame(map, ref, probes);
            for (int i = 0; i < 200; ++i)
                put(at(1000 + 7 * i), i % 64);  // the table grows past its first size
            ExpectSame(map, ref, probes);
        }
    }
    // A lone first entry taken out and another put in its place.
    Tag a{1}, b{2};
    LayerIdMap<Tag*> map(8);
    map.Insert(40, &a);
    EXPECT_TRUE(map.Remove(40));
    EXPECT_EQ(map.Count(), 0);
    map.Insert(7, &b);
    map.Insert(6, &a);
    EXPECT_EQ(map.Find(7), &b);
    EXPECT_EQ(map.Find(6), &a);
    EXPECT_EQ(map.Find(40), nullptr);
    EXPECT_EQ(map.Count(), 2);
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
