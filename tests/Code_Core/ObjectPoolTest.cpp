#include "Code/Code_ObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

TEST(ObjectPool, RecordsAreAlignedApartAndReusedBySize)
{
    ObjectPool pool;
    std::vector<std::pair<uint8_t*, size_t>> records;
    // Sizes of every grain up to the largest, several of each, past one block.
    for (int round = 0; round < 6; ++round) {
        for (size_t bytes = 1; bytes <= ObjectPool::kLargest; bytes += 37) {
            auto* p = static_cast<uint8_t*>(pool.Allocate(bytes));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ObjectPool::kGrain, 0u) << bytes;
            std::memset(p, int(bytes & 0xFF), bytes);
            records.emplace_back(p, bytes);
        }
    }
    // No two records overlap: each still holds what was written into it.
    for (const auto& [p, bytes] : records)
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(p[i], uint8_t(bytes & 0xFF)) << bytes;
    // A freed record is the next one of its size class.
    uint8_t* freed = records[3].first;
    const size_t size = records[3].second;
    pool.Free(freed, size);
    EXPECT_EQ(pool.Allocate((size + ObjectPool::kGrain - 1) / ObjectPool::kGrain * ObjectPool::kGrain), freed);
    // Larger records come from the heap and go back to it.
    void* large = pool.Allocate(ObjectPool::kLargest + 1);
    ASSERT_NE(large, nullptr);
    pool.Free(large, ObjectPool::kLargest + 1);
    pool.Release();
}

TEST(ObjectPool, ContainersOverThePoolBehaveAsUsual)
{
    std::unordered_map<int64_t, int, std::hash<int64_t>, std::equal_to<int64_t>,
                       PoolAllocator<std::pair<const int64_t, int>>>
        map;
    std::unordered_map<int64_t, int> plain;
    for (int i = 0; i < 5000; ++i) {
        map[int64_t(i) * 7919 % 10007] = i;
        plain[int64_t(i) * 7919 % 10007] = i;
    }
    for (int i = 0; i < 5000; i += 3) {
        map.erase(int64_t(i) * 7919 % 10007);
        plain.erase(int64_t(i) * 7919 % 10007);
    }
    ASSERT_EQ(map.size(), plain.size());
    // The allocator changes where the nodes live, not the map's order.
    auto a = map.begin();
    auto b = plain.begin();
    for (; a != map.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_EQ(a->second, b->second);
    }
    std::vector<int, PoolAllocator<int>> list;
    for (int i = 0; i < 3000; ++i)
        list.push_back(i);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(list[size_t(i)], i);
}

struct Pooled
{
    OBJECTPOOL_CLASS_NEW(Pooled)
    int32_t value = 0;
    char bytes[100] = {};
};

TEST(ObjectPool, ClassesTakeTheirRecordsFromIt)
{
    std::set<Pooled*> made;
    for (int i = 0; i < 1000; ++i) {
        auto* p = new Pooled;
        p->value = i;
        EXPECT_TRUE(made.insert(p).second);
    }
    int sum = 0;
    for (Pooled* p : made) {
        sum += p->value;
        delete p;
    }
    EXPECT_EQ(sum, 999 * 1000 / 2);
}

}  // namespace
