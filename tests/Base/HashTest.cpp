/*
 * Checks the hash functions against fixed values, then two tables that look values up by key.
 * CHashMap keeps its entries in one array of slots, where a stored hash of 0 marks an empty slot,
 * and doubles the array when an insert finds it more than three fifths full. CHash chains nodes in
 * buckets chosen by the key's low bits and holds pointers, whose targets are disposed of through
 * the clear modes. The tests build their own tables and can run in any order; the one shared
 * counter is reset by the test that reads it.
 */
#include "Base/Hash.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Hash, MurmurHash3KnownValues)
{
    EXPECT_EQ(Hash_String(""), 0u);
    EXPECT_EQ(Hash_String("hello"), 0x248BFA47u);
    EXPECT_EQ(Hash_String("The quick brown fox jumps over the lazy dog"), 0x2E4FF723u);
    EXPECT_EQ(MurmurHash3_x86_32("", 0, 1), 0x514E28B7u);
    // Hash_Int multiplies by 0x9E3779B1 and adds 1, modulo 2 to the 32nd, so 0 gives 1 and 1 gives
    // 0x9E3779B2. KeyHashingToZeroIsKept inverts this formula, so the two must change together.
    EXPECT_EQ(Hash_Int(0), 1u);
    EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
}

TEST(CHashMap, GrowsPastThreeFifthsOfItsCapacity)
{
    CHashMap<int, int> map(128);
    // The threshold is 128 * 3 / 5, rounded down to 76. The check comes before the new entry is
    // added: the 77th insert sees 76 entries and stays, the 78th sees 77 and doubles the table.
    EXPECT_EQ(map.GrowThreshold(), 76);
    for (int i = 0; i < 77; ++i)
        map.Insert(i * 7 + 1, i);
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

TEST(CHashMap, SameKeyTwiceReplacesTheValue)
{
    CHashMap<int, int> map(8);
    map.Insert(42, 1);
    map.Insert(42, 2);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(*map.Find(42), 2);
}

// Agrees with a reference map through a long run of inserts, replacements and
// deletions, across several growths.
TEST(CHashMap, MatchesAReferenceMapUnderInsertAndDelete)
{
    CHashMap<int, int> map(8);
    std::map<int, int> ref;
    std::mt19937 rng(1234);
    for (int step = 0; step < 20000; ++step) {
        const int key = static_cast<int>(rng() % 3000) - 1500;
        if (rng() % 3 == 0) {
            EXPECT_EQ(map.Delete(key), ref.erase(key) == 1) << step;
        } else {
            map.Insert(key, step);
            ref[key] = step;
        }
        if (step % 997 == 0) {
            ASSERT_EQ(map.Count(), static_cast<int>(ref.size()));
            for (int k = -1500; k < 1500; ++k) {
                const int* v = map.Find(k);
                auto it = ref.find(k);
                ASSERT_EQ(v != nullptr, it != ref.end()) << k;
                if (v != nullptr) {
                    ASSERT_EQ(*v, it->second) << k;
                }
            }
        }
    }
    // Walking every entry visits each key once.
    int pos = 0;
    int key = 0;
    size_t seen = 0;
    while (map.NextEntry(&pos, &key) != nullptr) {
        EXPECT_EQ(ref.count(key), 1u);
        ++seen;
    }
    EXPECT_EQ(seen, ref.size());
    // The index counts entries, not slots, from 0 to Count() - 1; outside that range the answer is
    // null.
    EXPECT_EQ(map.GetNthEntry(map.Count(), &key), nullptr);
    EXPECT_EQ(map.GetNthEntry(-1, &key), nullptr);
    ASSERT_NE(map.GetNthEntry(map.Count() - 1, &key), nullptr);
    EXPECT_EQ(ref.count(key), 1u);
}

// FindOrInsert leaves every entry in the slot that Find followed by Insert
// would, so walks of the map keep their order; it makes a value only for a
// missing key and returns where the key's value is, across growths,
// deletions and keys that share a stored hash.
TEST(CHashMap, FindOrInsertLaysOutEntriesAsFindThenInsert)
{
    CHashMap<int, int> single(8);
    CHashMap<int, int> twoStep(8);
    std::mt19937 rng(99);
    for (int step = 0; step < 6000; ++step) {
        int key = static_cast<int>(rng() % 400);
        // Setting the top bit makes a second key with the same stored hash as the plain one, so
        // both kinds meet in one table.
        if (rng() % 5 == 0) key = static_cast<int>(static_cast<uint32_t>(key) | 0x80000000u);
        if (rng() % 4 == 0) {
            ASSERT_EQ(single.Delete(key), twoStep.Delete(key)) << step;
        } else {
            bool made = false;
            int* v = single.FindOrInsert(key, [&] {
                made = true;
                return step;
            });
            const bool present = twoStep.Find(key) != nullptr;
            // A key already present is not inserted again here, so FindOrInsert must not grow its
            // table for one either, or the capacities would part.
            if (!present) twoStep.Insert(key, step);
            ASSERT_EQ(made, !present) << step;
            ASSERT_EQ(v, single.Find(key)) << step;
            ASSERT_EQ(*v, *twoStep.Find(key)) << step;
        }
        ASSERT_EQ(single.Count(), twoStep.Count()) << step;
        ASSERT_EQ(single.Capacity(), twoStep.Capacity()) << step;
        for (int i = 0; i < single.Capacity(); ++i) {
            const auto& a = single.Elements()[i];
            const auto& b = twoStep.Elements()[i];
            ASSERT_EQ(a.hash, b.hash) << step << " slot " << i;
            // An empty slot's key and value mean nothing, so only its hash is compared.
            if (a.hash != 0) {
                ASSERT_EQ(a.k, b.k) << step << " slot " << i;
                ASSERT_EQ(a.v, b.v) << step << " slot " << i;
            }
        }
    }
}

// Keys whose hashes differ only in the top bit share a stored hash.
TEST(CHashMap, KeysSharingAStoredHashStayApart)
{
    const int a = 5;
    const int b = static_cast<int>(0x80000005u);
    // The multiplier is odd, so adding 0x80000000 to the key adds just 0x80000000 to the hash, the
    // bit that the stored hash drops. Only comparing the keys themselves can tell 5 from
    // 0x80000005.
    ASSERT_EQ(CHashMap_StoredHash(Hash_Int(static_cast<uint32_t>(a))),
              CHashMap_StoredHash(Hash_Int(static_cast<uint32_t>(b))));
    CHashMap<int, int> map(8);
    map.Insert(a, 1);
    EXPECT_EQ(map.Find(b), nullptr);
    EXPECT_FALSE(map.Delete(b));
    map.Insert(b, 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(a), 1);
    EXPECT_EQ(*map.Find(b), 2);
    EXPECT_TRUE(map.Delete(a));
    EXPECT_EQ(map.Find(a), nullptr);
    EXPECT_EQ(*map.Find(b), 2);
}

// Finds x with odd * x = 1 modulo 2 to the 32nd; an even argument has no such x. An odd number is
// its own inverse in the low 3 bits, so the steps give 6, 12, 24, then 48 correct bits: four are
// enough for 32, and the loop takes five.
uint32_t InverseOf(uint32_t odd)
{
    uint32_t x = odd;  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 5; ++i)
        x *= 2u - odd * x;
    return x;
}

// Keys whose hash is 0, or 0x80000000 (0 once the top bit is cleared).
TEST(CHashMap, KeyHashingToZeroIsKept)
{
    const uint32_t inv = InverseOf(0x9E3779B1u);
    for (uint32_t target : {0u, 0x80000000u}) {
        // Solves key * 0x9E3779B1 + 1 = target for the key. A stored 0 would mark the slot as
        // empty, so the map has to store something else for these keys; otherwise the walk below
        // would miss one of the two.
        const int key = static_cast<int>((target - 1u) * inv);
        ASSERT_EQ(Hash_Int(static_cast<uint32_t>(key)), target);
        CHashMap<int, int> map(8);
        map.Insert(key, 7);
        map.Insert(1, 8);
        EXPECT_EQ(map.Count(), 2);
        ASSERT_NE(map.Find(key), nullptr);
        EXPECT_EQ(*map.Find(key), 7);
        int pos = 0;
        int k = 0;
        int walked = 0;
        while (map.NextEntry(&pos, &k) != nullptr)
            ++walked;
        EXPECT_EQ(walked, 2);
    }
}

TEST(CHashMap, NearbyPointersAreDistinctKeys)
{
    // Objects 4 bytes apart: a hash of the address without its low bits would
    // give most of them the same hash.
    struct Obj
    {
        char bytes[4];
    };
    // An array puts the objects exactly 4 bytes apart. Without the low 4 bits of the address, 64
    // objects over 256 bytes would have at most 17 different values.
    static Obj objs[64];
    CHashMap<Obj*, int> objects(8);
    for (int i = 0; i < 64; ++i)
        objects.Insert(&objs[i], i);
    EXPECT_EQ(objects.Count(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(*objects.Find(&objs[i]), i);
    EXPECT_TRUE(objects.Delete(&objs[3]));
    EXPECT_EQ(objects.Find(&objs[3]), nullptr);
    EXPECT_EQ(*objects.Find(&objs[4]), 4);
}

TEST(CHashMap, TextKeysMatchByContent)
{
    CHashMap<const char*, int> names(8);
    names.Insert("player", 1);
    names.Insert("wall", 2);
    std::string copy = "player";
    EXPECT_GE(names.FindIndexByHash(copy.c_str()), 0);
    EXPECT_EQ(*names.Find(copy.c_str()), 1);
    EXPECT_EQ(names.Find("playe"), nullptr);
    names.Insert(copy.c_str(), 3);  // the same name again replaces
    EXPECT_EQ(names.Count(), 2);
    EXPECT_EQ(*names.Find("player"), 3);
}

TEST(CHashMap, SixtyFourBitKeysKeepBothHalves)
{
    CHashMap<int64_t, int> events(8);
    // The first two keys have their halves swapped, so a hash that xors the halves gives 1 for
    // both; the lookup must compare all 64 bits. The missing key looked up last equals the first
    // one's low half.
    events.Insert((int64_t{3} << 32) | 2, 1);
    events.Insert((int64_t{2} << 32) | 3, 2);
    events.Insert(int64_t{3} << 32, 3);
    EXPECT_EQ(events.Count(), 3);
    EXPECT_EQ(*events.Find((int64_t{3} << 32) | 2), 1);
    EXPECT_EQ(*events.Find((int64_t{2} << 32) | 3), 2);
    EXPECT_EQ(*events.Find(int64_t{3} << 32), 3);
    EXPECT_EQ(events.Find(2), nullptr);
}

struct Counted
{
    static int destroyed;
    virtual ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

TEST(CHash, KeysSharingABucketAndDeletion)
{
    CHash<int> table(512);
    int five = 5;
    int other = 517;
    table.Insert(5, &five);
    table.Insert(517, &other);
    // With 512 buckets, 5 & 511 and 517 & 511 are both 5. New nodes go to the end of the chain,
    // which is why duplicates are found and deleted in insertion order.
    EXPECT_EQ(table.Buckets()[5].first->key, 5);
    EXPECT_EQ(table.Buckets()[5].last->key, 517);
    EXPECT_TRUE(table.Delete(5));
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_EQ(table.Find(517), &other);
    EXPECT_FALSE(table.Delete(5));
    EXPECT_EQ(table.Count(), 1);

    int first = 1;
    int second = 2;
    table.Insert(9, &first);
    table.Insert(9, &second);  // duplicates: a find returns the first
    EXPECT_EQ(table.Find(9), &first);
    EXPECT_TRUE(table.Delete(9));
    EXPECT_EQ(table.Find(9), &second);
    // Masking sends -1 to bucket 511; a signed remainder would give the index -1.
    EXPECT_EQ(table.Find(-1), nullptr);
}

TEST(CHash, RehashKeepsEveryKeyAndTheOrderOfDuplicates)
{
    CHash<int> table(4);
    std::vector<int> values(2000);
    for (int i = 0; i < 2000; ++i)
        table.Insert(i * 3 - 100, &values[size_t(i)]);
    int firstTwin = 0, secondTwin = 0;
    table.Insert(-5000 - 7, &firstTwin);
    table.Insert(-5000 - 7, &secondTwin);
    for (int buckets : {1024, 4096, 2, 64}) {
        table.Rehash(buckets);
        ASSERT_EQ(table.BucketCount(), buckets);
        EXPECT_EQ(table.Count(), 2002);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(table.Find(i * 3 - 100), &values[size_t(i)]) << buckets << " " << i;
        EXPECT_EQ(table.Find(-5000 - 7), &firstTwin) << buckets;
        EXPECT_EQ(table.Find(-99), nullptr);
        for (int b = 0; b < buckets; ++b)
            for (auto* n = table.Buckets()[b].first; n != nullptr; n = n->next)
                ASSERT_EQ(n->key & (buckets - 1), b);
    }
    table.Rehash(1000);  // rounded up to a power of two
    EXPECT_EQ(table.BucketCount(), 1024);
    EXPECT_TRUE(table.Delete(-5000 - 7));
    // The second twin is left after the first is deleted, so their order held through all five
    // rehashes.
    EXPECT_EQ(table.Find(-5000 - 7), &secondTwin);
}

// The caller picks the mode that matches how the values were made: delete for objects from new,
// destruct for objects placed in memory manager blocks, free for raw blocks. The second round runs
// 4 more destructors, taking the counter from 10 to 14.
TEST(CHash, ClearModesDisposeOfTheValues)
{
    Counted::destroyed = 0;
    {
        CHash<Counted> table(4);
        for (int i = 0; i < 10; ++i)
            table.Insert(i, new Counted());
        table.Insert(99, nullptr);  // null values are skipped
        table.Clear(CHash<Counted>::kClearDelete);
        EXPECT_EQ(table.Count(), 0);
        EXPECT_EQ(Counted::destroyed, 10);
        EXPECT_EQ(table.Find(3), nullptr);

        for (int i = 0; i < 4; ++i) {
            void* mem = MemoryManager::Alloc(sizeof(Counted), "t", 1, false);
            table.Insert(i, new (mem) Counted());
        }
        table.Clear(CHash<Counted>::kClearDestruct);
        EXPECT_EQ(Counted::destroyed, 14);
    }
    CHash<void> blocks(8);
    for (int i = 0; i < 5; ++i)
        blocks.Insert(i, MemoryManager::Alloc(40, "t", 1, false));
    blocks.Clear(CHash<void>::kClearFree);  // a leak here would fail the sanitizer run
    EXPECT_EQ(blocks.Count(), 0);
}

}  // namespace
