#include "Platform/MemoryManager.h"

#include "Platform/Mutex.h"
#include "host/os/Sanitizers.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

void* A(size_t n, bool clear = false) { return MemoryManager::Alloc(n, "tests/Platform", __LINE__, clear); }

// The manager's pools serve small sizes except under a sanitizer, where every
// block comes from the C heap for the checker to see.
constexpr bool kPools = !host::kSanitizerBuild;
#define SKIP_WITHOUT_POOLS()                                                                                           \
    if (!kPools) GTEST_SKIP() << "under a sanitizer every block is a block of the C heap"

TEST(MemoryManager, SizesPickTheirPoolOrALargeBlock)
{
    struct Case
    {
        size_t size;
        size_t capacity;  // block size of the pool, or the size itself for a large block
        bool large;
    };
    const Case cases[] = {
        {1, 8, false},        {8, 8, false},         {9, 16, false},       {17, 32, false},  {33, 64, false},
        {100, 128, false},    {256, 256, false},     {512, 512, false},    {513, 513, true}, {1000, 1000, true},
        {16383, 16383, true}, {16384, 16384, false}, {16385, 16385, true},
    };
    for (Case c : cases) {
        if (!kPools) c = {c.size, c.size, true};
        void* p = A(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(MemoryManager::IsLargeBlock(p), c.large) << c.size;
        EXPECT_EQ(MemoryManager::GetSize(p), c.capacity) << c.size;
        EXPECT_EQ(MemoryManager::PoolBlockSizeFor(c.size), c.large ? 0u : c.capacity) << c.size;
        // Pool blocks are aligned to their size.
        if (!c.large) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.capacity, 0u) << c.size;
        }
        std::memset(p, 0xAB, c.size);
        MemoryManager::Free(p);
    }
}

TEST(MemoryManager, EveryBlockIsTracedToItsPoolAcrossManyPages)
{
    SKIP_WITHOUT_POOLS();
    // Blocks of all pools taken in turn spread over many pages lying side by
    // side; asking about them in two orders, with C heap blocks among them,
    // must name each block's own pool every time.
    const size_t sizes[] = {8, 16, 32, 64, 128, 256, 512, 16384};
    struct Block
    {
        void* p;
        size_t size;
    };
    std::vector<Block> blocks;
    std::vector<void*> foreign;
    for (int k = 0; k < 42000; ++k) {
        const size_t size = k % 1000 == 999 ? 16384 : sizes[k % 7];
        blocks.push_back({A(size), size});
        ASSERT_NE(blocks.back().p, nullptr);
        if (k % 5000 == 0) foreign.push_back(std::malloc(200));
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const Block& b = blocks[pass == 0 ? i : blocks.size() - 1 - i];
            ASSERT_EQ(MemoryManager::GetSize(b.p), b.size) << i;
            ASSERT_FALSE(MemoryManager::IsLargeBlock(b.p)) << i;
        }
        for (void* f : foreign)
            EXPECT_EQ(MemoryManager::GetSize(f), 0u);
    }
    // Freed out of order, every block goes back to its own pool and is handed
    // out again from there.
    for (size_t i = 0; i < blocks.size(); i += 2)
        MemoryManager::Free(blocks[i].p);
    for (size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i].p = A(blocks[i].size);
        ASSERT_EQ(MemoryManager::GetSize(blocks[i].p), blocks[i].size) << i;
    }
    for (const Block& b : blocks)
        MemoryManager::Free(b.p);
    for (void* f : foreign)
        MemoryManager::Free(f);
}

#if defined(__SANITIZE_ADDRESS__)
#define VELOCARA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOCARA_TEST_ASAN 1
#endif
#endif

#ifdef VELOCARA_TEST_ASAN
void ReadAfterFree(size_t size)
{
    auto* p = static_cast<volatile uint8_t*>(A(size));
    MemoryManager::Free(const_cast<uint8_t*>(p));
    std::printf("%d\n", p[1]);
}
void ReadPastTheEnd(size_t size)
{
    auto* p = static_cast<volatile uint8_t*>(A(size));
    std::printf("%d\n", p[size]);
    MemoryManager::Free(const_cast<uint8_t*>(p));
}

// What the pools hid: a block of a pool's size freed and read again, or read
// one byte past the size asked for, is reported by the address checker.
TEST(MemoryManagerDeathTest, TheAddressCheckerSeesEverySmallBlock)
{
    for (size_t size : {size_t(8), size_t(20), size_t(512), size_t(16384)}) {
        SCOPED_TRACE(size);
        EXPECT_DEATH(ReadAfterFree(size), "heap-use-after-free");
        EXPECT_DEATH(ReadPastTheEnd(size), "heap-buffer-overflow");
    }
}
#endif

TEST(MemoryManager, ZeroSizeGivesNullAndFreeingNullDoesNothing)
{
    EXPECT_EQ(A(0), nullptr);
    MemoryManager::Free(nullptr);
    EXPECT_FALSE(MemoryManager::IsLargeBlock(nullptr));
}

TEST(MemoryManager, LargeBlockCarriesItsHeaderAndTotals)
{
    const int64_t bytes = MemoryManager::GetTotalLargeBytes();
    const int64_t count = MemoryManager::GetLargeBlockCount();
    auto* p = static_cast<uint8_t*>(A(1000));
    const auto* h = reinterpret_cast<const MemoryBlockHeader*>(p - kLargeBlockHeaderSize);
    EXPECT_EQ(h->zero, 0u);
    EXPECT_EQ(h->size, 1000);
    EXPECT_EQ(h->mark1, kLargeBlockMark1);
    EXPECT_EQ(h->mark2, kLargeBlockMark2);
    EXPECT_EQ(MemoryManager::GetTotalLargeBytes(), bytes + 1000);
    EXPECT_EQ(MemoryManager::GetLargeBlockCount(), count + 1);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::GetTotalLargeBytes(), bytes);
    EXPECT_EQ(MemoryManager::GetLargeBlockCount(), count);
}

TEST(MemoryManager, FreshPoolBlockHoldsFillBytesAndClearZeroesIt)
{
    SKIP_WITHOUT_POOLS();
    // A page of the 256-byte pool holds 4095 blocks, so the 4096th block taken
    // now comes from a new page, never handed out before.
    std::vector<void*> taken;
    for (int i = 0; i < 4096; ++i)
        taken.push_back(A(200));
    auto* p = static_cast<uint8_t*>(taken.back());
    ASSERT_EQ(MemoryManager::GetSize(p), 256u);
    for (size_t i = sizeof(void*); i < 256; ++i)
        ASSERT_EQ(p[i], 'x') << i;
    std::memset(p, 0x55, 256);
    for (void* b : taken)
        MemoryManager::Free(b);
    auto* q = static_cast<uint8_t*>(A(200, true));
    EXPECT_EQ(q, p);  // the freed block is handed out again
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(q[i], 0) << i;
    MemoryManager::Free(q);
}

TEST(CBucket, BlocksOfTheHeapPageAndOfMappedPagesAreClearedOrFilledAsAsked)
{
    // A registered pool's first page comes from the C heap, whose memory may
    // hold anything: a block cleared there must still be zero. The pages
    // after it are mapped fresh. Every block, of either page, is found again
    // as the pool's and goes back to its free list.
    static CBucket<64, 4096, true> pool;  // registered pages name the pool for the process's life
    MemoryManager::Free(A(8));            // the page table comes with the manager's own pools
    void* dirty = std::malloc(32768);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 32768);
    std::free(dirty);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 600; ++i) {
        const bool clear = i % 3 != 0;
        auto* b = static_cast<uint8_t*>(pool.Take(64, 4096, true, clear));
        ASSERT_NE(b, nullptr) << i;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u) << i;
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(b[k], clear ? 0 : 'x') << i << " byte " << k;
        ASSERT_EQ(MemoryManager::GetSize(b), 64u) << i;
        std::memset(b, 0x5A, 64);
        blocks.push_back(b);
    }
    EXPECT_EQ(pool.m_used, 600);
    for (uint8_t* b : blocks)
        EXPECT_TRUE(pool.Free(b));
    const int64_t checked = g_MemoryCheckedEntries;
    pool.CheckFreeList();
    EXPECT_GE(g_MemoryCheckedEntries, checked + 600);
    EXPECT_FALSE(g_MemoryCorrupted);
    // Freed blocks hold what was written into them; cleared, they are zero again.
    for (int i = 0; i < 600; ++i) {
        auto* b = static_cast<uint8_t*>(pool.Take(64, 4096, true, true));
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(b[k], 0) << i << " byte " << k;
    }
}

TEST(MemoryManager, ReAllocKeepsABlockLargeEnoughAndGrowsIntoAClearedOne)
{
    SKIP_WITHOUT_POOLS();
    auto* p = static_cast<uint8_t*>(A(20));
    ASSERT_EQ(MemoryManager::GetSize(p), 32u);
    for (int i = 0; i < 32; ++i)
        p[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 30, "t", 1), p);
    auto* q = static_cast<uint8_t*>(MemoryManager::ReAlloc(p, 40, "t", 1));
    ASSERT_NE(q, p);
    EXPECT_EQ(MemoryManager::GetSize(q), 64u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(q[i], i + 1) << i;
    for (int i = 32; i < 40; ++i)
        EXPECT_EQ(q[i], 0) << i;

    // From a pool block into a large block and on within it.
    auto* big = static_cast<uint8_t*>(MemoryManager::ReAlloc(q, 2000, "t", 1));
    EXPECT_TRUE(MemoryManager::IsLargeBlock(big));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(big[i], i + 1) << i;
    EXPECT_EQ(MemoryManager::ReAlloc(big, 1500, "t", 1), big);  // never shrinks
    void* ptr = nullptr;
    MemoryManager::ReAllocPtr(&ptr, 24, "t", 1);  // null: a cleared allocation
    ASSERT_NE(ptr, nullptr);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(ptr)[i], 0);
    MemoryManager::Free(ptr);
    MemoryManager::Free(big);
}

TEST(MemoryManager, AlignedBlockIsCarvedFromALargeBlock)
{
    const int64_t bytes = MemoryManager::GetTotalLargeBytes();
    void* p = MemoryManager::AllocAligned(100, 64, "t", 1, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_TRUE(MemoryManager::IsLargeBlock(p));
    EXPECT_EQ(MemoryManager::GetTotalLargeBytes(), bytes + 163);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::GetTotalLargeBytes(), bytes);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 64, "t", 1, false), nullptr);
}

TEST(MemoryManager, ForeignHeapPointerIsFreedByTheCHeap)
{
    void* p = std::calloc(1, 48);
    EXPECT_FALSE(MemoryManager::IsLargeBlock(p));
    MemoryManager::Free(p);  // no leak, no bad read in front of the block
}

std::string s_hookMessage;
void RecordFailure(const char* message) { s_hookMessage = message; }

TEST(MemoryManager, FailureCallsTheHookWithTheSize)
{
    MemoryManager::SetFailureHook(RecordFailure);
    const size_t huge = SIZE_MAX - 8;  // the header would overflow the size
    EXPECT_EQ(A(huge), nullptr);
    EXPECT_EQ(s_hookMessage, "Memory allocation failed: Attempting to allocate " + std::to_string(huge) + " bytes\n");
    MemoryManager::SetFailureHook(nullptr);
}

TEST(MemoryManager, ManyThreadsAllocateAndFreeTogether)
{
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            std::vector<uint8_t*> blocks;
            for (int i = 0; i < 3000; ++i) {
                const size_t n = static_cast<size_t>(1 + (i * 37 + t) % 700);
                auto* p = static_cast<uint8_t*>(A(n));
                std::memset(p, t + 1, n);
                blocks.push_back(p);
                if (i % 3 == 0) {
                    uint8_t* q = blocks[blocks.size() / 2];
                    if (q[0] != t + 1) ++bad;
                    MemoryManager::Free(q);
                    blocks.erase(blocks.begin() + static_cast<long>(blocks.size() / 2));
                }
            }
            for (uint8_t* p : blocks) {
                if (p[0] != t + 1) ++bad;
                MemoryManager::Free(p);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(CBucket, UnregisteredPoolRefusesForeignBlocksAndChecksItsFreeList)
{
    CBucket<32768, 1048576, false> pool;
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32768, 0u);
    EXPECT_EQ(pool.m_used, 2);
    EXPECT_EQ(pool.m_free, 31 - 2);
    // The lowest block comes first, just past the page's header, and the next
    // follows it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(a) + 32768);
    EXPECT_FALSE(MemoryManager::IsLargeBlock(a));  // not in the page table, no header
    // Room for the free-list link, as any block has, so the refusal is what is tested.
    void* local[1] = {nullptr};
    EXPECT_FALSE(pool.Free(local));
    EXPECT_TRUE(pool.Free(a));
    const int64_t checked = g_MemoryCheckedEntries;
    pool.CheckFreeList();
    EXPECT_EQ(g_MemoryCheckedEntries, checked + 30);
    EXPECT_FALSE(g_MemoryCorrupted);
    // The pages themselves live for the process, as the manager's do.
}

void CorruptAndCheck()
{
    CBucket<64, 4096, false> pool;
    void* block = pool.Alloc();
    alignas(64) static uint8_t foreign[64];
    pool.Free(block);
    *static_cast<void**>(block) = foreign;  // a stray write through a freed block
    pool.CheckFreeList();
}

TEST(CBucketDeathTest, ForeignEntryInTheFreeListStopsTheProgram) { EXPECT_DEATH(CorruptAndCheck(), "foreign entry"); }

TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    Mutex m("TestMutex");
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());  // the same thread enters again
    m.Unlock();
    m.Unlock();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                MutexGuard g(m);
                MutexGuard again(m);
                ++counter;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 40000);
    // The reference-count lock is distinct from the manager's and recursive too.
    RefCount_Lock();
    RefCount_Lock();
    RefCount_Unlock();
    RefCount_Unlock();
}

}  // namespace
