#include "Platform/MemoryManager.h"

#include "Debug/Console.h"
#include "host/os/Sanitizers.h"
#include "host/os/System.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <unordered_map>

bool g_MemoryCorrupted = false;
int64_t g_MemoryCheckedEntries = 0;

namespace {

// Bytes in front of the blocks of a page: the next page and the owning pool.
constexpr size_t kPageHeader = sizeof(CBucketBase::Page);
constexpr int32_t kInitialPageTable = 16;

struct PageRange
{
    uintptr_t start;
    uintptr_t end;  // last byte of the page
};

// Pages found lately, by the 64 KiB stretch of address a pointer lies in: a
// page once registered is never given back, so an entry stays true and only
// a pointer the entry's range does not hold needs the table's search.
constexpr int kPageCacheShift = 16;
constexpr size_t kPageCacheSize = 256;
struct PageCacheEntry
{
    uintptr_t stretch = 0;  // the pointer's address >> kPageCacheShift (0: empty)
    uintptr_t start = 0;
    uintptr_t end = 0;
    CBucketBase* owner = nullptr;
};

// The manager's own pools, in the order a size picks them.
struct Pools
{
    CBucket<8, 131072, true> p8;
    CBucket<16, 262144, true> p16;
    CBucket<32, 262144, true> p32;
    CBucket<64, 524288, true> p64;
    CBucket<128, 524288, true> p128;
    CBucket<256, 1048576, true> p256;
    CBucket<512, 2097152, true> p512;
    CBucket<16384, 262144, true> p16384;
};

// A pool as Alloc picks it: the pool, its block size and the size of its
// pages after the first.
struct PoolClass
{
    CBucketBase* pool = nullptr;
    size_t blockSize = 0;
    size_t pageSize = 0;
};
// The classes of 8, 16, ..., 512 bytes, then that of 16384.
constexpr int kSmallClasses = 7;
constexpr int kClass16384 = 7;
constexpr int kPoolClasses = 8;

template <size_t BlockSize, size_t PageSize> PoolClass ClassOf(CBucket<BlockSize, PageSize, true>& pool)
{
    return {&pool, BlockSize, PageSize};
}

struct State
{
    bool poolsEnabled = false;
    bool poolsReady = false;
    Pools* pools = nullptr;
    PoolClass classes[kPoolClasses];
    PageRange* pageTable = nullptr;
    int32_t pageCount = 0;
    int32_t pageCapacity = 0;
    MemoryFailureHook failureHook = nullptr;
    int64_t totalBytes = 0;
    int64_t totalBytesCommitted = 0;
    int64_t largeBlockCount = 0;
    int64_t frame = 0;
    // Live large blocks and their sizes, and aligned pointers that are not
    // their block's start. They let Free and IsLargeBlock recognise the
    // manager's blocks without reading memory in front of a foreign pointer.
    std::unordered_map<const void*, size_t>* largeBlocks = nullptr;
    std::unordered_map<const void*, void*>* alignedBlocks = nullptr;
    PageCacheEntry pageCache[kPageCacheSize];
};

// Constant-initialised and trivially destroyed, so it is ready before any
// static initialiser allocates and stays usable while static destructors free.
constinit State s_state;
State& S() { return s_state; }

// The manager's lock, taken for every allocation and release. Its holders
// never call back into the manager, so it need not be recursive. Its word is
// 0 when free, 1 when held and 2 when held with a thread perhaps waiting:
// taken and given back without contention it is one atomic step each way,
// made in line rather than through a call into the thread library, and a
// waiter sleeps (after a short spin) rather than spins while a holder that
// lost its processor (or waits on the kernel inside the C heap) keeps it.
class ManagerLock
{
public:
    void lock() noexcept
    {
        uint32_t seen = 0;
        if (m_word.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
            [[likely]]
            return;
        LockContended(seen);
    }
    void unlock() noexcept
    {
        // A 2 means a thread may be asleep on the word: wake one. (A full
        // fence, so that the wake's look for sleepers comes after the store.)
        if (m_word.exchange(0, std::memory_order_seq_cst) != 1) [[unlikely]]
            m_word.notify_one();
    }

private:
    [[gnu::noinline]] void LockContended(uint32_t seen) noexcept
    {
        // Marked 2 before sleeping, so that the holder's unlock wakes a
        // sleeper; whoever takes the lock from here keeps it marked 2, since
        // others may still sleep.
        if (seen != 2) seen = m_word.exchange(2, std::memory_order_acquire);
        while (seen != 0) {
            m_word.wait(2, std::memory_order_relaxed);
            seen = m_word.exchange(2, std::memory_order_acquire);
        }
    }

    std::atomic<uint32_t> m_word{0};
};

constinit ManagerLock s_lock;
using LockGuard = std::lock_guard<ManagerLock>;

[[noreturn]] void Fault(const char* what, const void* p)
{
    std::fprintf(stderr, "MemoryManager: %s %p\n", what, p);
    std::fflush(stderr);
    std::abort();
}

void EnsureMaps()
{
    State& s = S();
    if (s.largeBlocks == nullptr) {
        s.largeBlocks = new std::unordered_map<const void*, size_t>();
        s.alignedBlocks = new std::unordered_map<const void*, void*>();
    }
}

// Makes the pools and their page table, at the first allocation once the
// pools are enabled. Out of line, so that every later allocation's road
// stays short.
[[gnu::noinline, gnu::cold]] bool MakePools()
{
    State& s = S();
    if (!s.poolsEnabled) return false;
    s.pageTable = static_cast<PageRange*>(std::malloc(sizeof(PageRange) * kInitialPageTable));
    if (s.pageTable == nullptr) return false;
    s.pageCapacity = kInitialPageTable;
    s.pageCount = 0;
    s.pools = new (std::nothrow) Pools();
    if (s.pools == nullptr) return false;
    Pools& p = *s.pools;
    const PoolClass classes[kPoolClasses] = {ClassOf(p.p8),   ClassOf(p.p16),  ClassOf(p.p32),
                                             ClassOf(p.p64),  ClassOf(p.p128), ClassOf(p.p256),
                                             ClassOf(p.p512), ClassOf(p.p16384)};
    static_assert(kSmallClasses == 7 && kClass16384 == 7);
    std::copy(std::begin(classes), std::end(classes), s.classes);
    s.poolsReady = true;
    return true;
}

// Pools are enabled once and never disabled, so pools made are pools enabled.
bool EnsurePools() { return S().poolsReady || MakePools(); }

// The class of a size the pools serve (1 to 512 bytes, or 16384), or -1.
int PoolClassFor(size_t size)
{
    if (size - 1 < 512) return size <= 8 ? 0 : (64 - __builtin_clzll(size - 1)) - 3;
    return size == 16384 ? kClass16384 : -1;
}

// A block of the pool that serves this size, cleared whole when asked (a
// later ReAlloc within the block then finds its tail cleared too); null when
// the size is not a pool's or the pool cannot grow.
void* AllocFromPool(size_t size, bool clear)
{
    const int c = PoolClassFor(size);
    if (c < 0 || !EnsurePools()) return nullptr;
    const PoolClass& pc = S().classes[c];
    return pc.pool->Take(pc.blockSize, pc.pageSize, true, clear);
}

// The registered pool whose page holds the pointer, or null.
CBucketBase* FindPage(const void* ptr)
{
    // A pool of its own (registered, but not one of the manager's) may have
    // entered pages while the manager's pools are off.
    State& s = S();
    if (s.pageCount == 0) return nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    const uintptr_t stretch = p >> kPageCacheShift;
    PageCacheEntry& cached = s.pageCache[stretch % kPageCacheSize];
    if (cached.stretch == stretch && p > cached.start && p <= cached.end) return cached.owner;
    // The table read as one ascending run of endpoints: start, end, start, end...
    int32_t lo = 0;
    int32_t hi = s.pageCount * 2;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const PageRange& r = s.pageTable[mid / 2];
        const uintptr_t endpoint = (mid & 1) ? r.end : r.start;
        if (endpoint < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= s.pageCount * 2) return nullptr;
    if ((lo & 1) == 0) {
        // At a page's start exactly: the header, never a block.
        return nullptr;
    }
    const PageRange& found = s.pageTable[lo / 2];
    const auto* page = reinterpret_cast<const CBucketBase::Page*>(found.start);
    cached = {stretch, found.start, found.end, page->owner};
    return page->owner;
}

bool AddPageRange(uintptr_t start, uintptr_t end)
{
    State& s = S();
    if (s.pageCount + 1 >= s.pageCapacity) {
        // A registered pool may add its first page before the manager has
        // made its own pools and their table: the table then starts here, at
        // its first size, rather than growing from none to none.
        const int32_t capacity = std::max(kInitialPageTable, s.pageCapacity * 3 / 2);
        auto* table =
            static_cast<PageRange*>(std::realloc(s.pageTable, sizeof(PageRange) * static_cast<size_t>(capacity)));
        if (table == nullptr) return false;
        s.pageTable = table;
        s.pageCapacity = capacity;
    }
    int32_t i = 0;
    while (i < s.pageCount && s.pageTable[i].start <= start)
        ++i;
    std::memmove(s.pageTable + i + 1, s.pageTable + i, sizeof(PageRange) * static_cast<size_t>(s.pageCount - i));
    s.pageTable[i] = {start, end};
    ++s.pageCount;
    return true;
}

// The first page of a registered pool of blocks up to this size is a small one
// from the C heap, sized for what loading a game takes of the pool. The heap
// already lies in memory the program has touched, so the blocks loading
// takes cost no page of their own and no call to the system; a pool that
// outgrows it goes on with pages of its full size mapped on their own.
constexpr size_t kHeapPageLargestBlock = 512;
constexpr size_t kHeapPageBytes = 16384;

uintptr_t BlocksStart(const CBucketBase::Page* page, size_t blockSize)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(page);
    return (start + kPageHeader + blockSize) / blockSize * blockSize;
}

void* AllocLarge(size_t size, bool clear)
{
    if (size > SIZE_MAX - kLargeBlockHeaderSize) return nullptr;
    auto* header = static_cast<MemoryBlockHeader*>(std::malloc(size + kLargeBlockHeaderSize));
    if (header == nullptr) return nullptr;
    header->zero = 0;
    header->size = static_cast<int32_t>(size);
    header->mark1 = kLargeBlockMark1;
    header->mark2 = kLargeBlockMark2;
    header->fullSize = size;
    header->reserved = 0;
    void* p = reinterpret_cast<uint8_t*>(header) + kLargeBlockHeaderSize;
    EnsureMaps();
    try {
        S().largeBlocks->emplace(p, size);
    }
    catch (...) {
        std::free(header);
        return nullptr;
    }
    State& s = S();
    s.totalBytes += static_cast<int64_t>(size);
    s.totalBytesCommitted += static_cast<int64_t>(size);
    ++s.largeBlockCount;
    if (clear) std::memset(p, 0, size);
    return p;
}

void FreeLarge(void* p, size_t size)
{
    State& s = S();
    s.largeBlocks->erase(p);
    s.totalBytes -= static_cast<int64_t>(size);
    s.totalBytesCommitted -= static_cast<int64_t>(size);
    --s.largeBlockCount;
    std::free(static_cast<uint8_t*>(p) - kLargeBlockHeaderSize);
}

// A large block grown by the C library's realloc, which can extend it in place
// or move its pages without copying them; only the grown part is cleared.
// Called with the lock held; null (the block untouched) when it cannot grow.
void* GrowLarge(void* p, size_t capacity, size_t size)
{
    if (size > SIZE_MAX - kLargeBlockHeaderSize) return nullptr;
    auto* header = static_cast<MemoryBlockHeader*>(
        std::realloc(static_cast<uint8_t*>(p) - kLargeBlockHeaderSize, size + kLargeBlockHeaderSize));
    if (header == nullptr) return nullptr;
    header->size = static_cast<int32_t>(size);
    header->fullSize = size;
    void* fresh = reinterpret_cast<uint8_t*>(header) + kLargeBlockHeaderSize;
    State& s = S();
    // The registry's node is moved to the new address rather than freed and
    // made again: a fresh node could land behind the block and stop the next
    // growth from happening in place.
    auto node = s.largeBlocks->extract(p);
    node.key() = fresh;
    node.mapped() = size;
    s.largeBlocks->insert(std::move(node));
    s.totalBytes += static_cast<int64_t>(size - capacity);
    s.totalBytesCommitted += static_cast<int64_t>(size - capacity);
    std::memset(static_cast<uint8_t*>(fresh) + capacity, 0, size - capacity);
    return fresh;
}

void ReportFailure(size_t size)
{
    MemoryFailureHook hook = S().failureHook;
    if (hook == nullptr) return;
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    hook(message);
}

// Enables the pools before any engine allocation.
[[maybe_unused]] const bool s_staticInit = (MemoryManager::Init(), MemoryManager::OnStaticInit(), true);

}  // namespace

void MemoryManager::Init()
{
    // Under a sanitizer every block is a block of the C heap: the checker then
    // sees an overflow past the size asked for and any use of a freed block,
    // which a pool's own pages and free list would hide from it.
    LockGuard guard(s_lock);
    S().poolsEnabled = !host::kSanitizerBuild;
}

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    void* p;
    {
        LockGuard guard(s_lock);
        p = AllocFromPool(size, clear);
        if (p != nullptr) return p;
        p = AllocLarge(size, false);
    }
    if (p == nullptr) {
        ReportFailure(size);
        return nullptr;
    }
    if (clear) std::memset(p, 0, size);
    return p;
}

void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (size > SIZE_MAX - alignment) return nullptr;
    LockGuard guard(s_lock);
    void* block = AllocLarge(size + alignment - 1, false);
    if (block == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (start + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    void* p = reinterpret_cast<void*>(aligned);
    if (aligned != start) {
        if (aligned - start >= 8) {
            auto* marks = reinterpret_cast<uint32_t*>(aligned - 8);
            marks[0] = kAlignedBlockMark;
            marks[1] = static_cast<uint32_t>(aligned - start) | 0x80000000u;
        }
        try {
            S().alignedBlocks->emplace(p, block);
        }
        catch (...) {
            FreeLarge(block, size + alignment - 1);
            return nullptr;
        }
    }
    if (clear) std::memset(p, 0, size);
    return p;
}

void* MemoryManager::ReAlloc(void* p, size_t size, const char* file, int line)
{
    if (p == nullptr) return Alloc(size, file, line, true);
    size_t capacity = 0;
    void* grown = nullptr;
    {
        LockGuard guard(s_lock);
        if (CBucketBase* pool = FindPage(p)) {
            capacity = pool->ElementSize();
        } else {
            EnsureMaps();
            auto it = S().largeBlocks->find(p);
            if (it == S().largeBlocks->end()) Fault("ReAlloc of a block the memory manager does not know", p);
            capacity = it->second;
            if (capacity < size) grown = GrowLarge(p, capacity, size);
        }
    }
    if (capacity >= size) return p;
    if (grown != nullptr) return grown;
    void* fresh = Alloc(size, file, line, true);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, p, capacity);
    Free(p);
    return fresh;
}

void* MemoryManager::ReAllocPtr(void** pp, size_t size, const char* file, int line)
{
    void* p = ReAlloc(*pp, size, file, line);
    *pp = p;
    return p;
}

void MemoryManager::Free(void* p)
{
    if (p == nullptr) return;
    {
        LockGuard guard(s_lock);
        if (CBucketBase* pool = FindPage(p)) {
            pool->Free(p);
            return;
        }
        State& s = S();
        if (s.largeBlocks != nullptr) {
            auto it = s.largeBlocks->find(p);
            if (it != s.largeBlocks->end()) {
                FreeLarge(p, it->second);
                return;
            }
            auto al = s.alignedBlocks->find(p);
            if (al != s.alignedBlocks->end()) {
                void* block = al->second;
                s.alignedBlocks->erase(al);
                auto big = s.largeBlocks->find(block);
                if (big != s.largeBlocks->end()) FreeLarge(block, big->second);
                return;
            }
        }
    }
    std::free(p);
}

bool MemoryManager::IsLargeBlock(const void* p)
{
    if (p == nullptr) return false;
    LockGuard guard(s_lock);
    const State& s = S();
    if (s.largeBlocks == nullptr) return false;
    if (s.largeBlocks->count(p) != 0) return true;
    auto al = s.alignedBlocks->find(p);
    return al != s.alignedBlocks->end() && s.largeBlocks->count(al->second) != 0;
}

size_t MemoryManager::GetSize(const void* p)
{
    if (p == nullptr) return 0;
    LockGuard guard(s_lock);
    if (CBucketBase* pool = FindPage(p)) return pool->ElementSize();
    const State& s = S();
    if (s.largeBlocks == nullptr) return 0;
    auto it = s.largeBlocks->find(p);
    return it == s.largeBlocks->end() ? 0 : it->second;
}

void MemoryManager::PrintTotal()
{
    int64_t total;
    {
        LockGuard guard(s_lock);
        total = S().totalBytes;
    }
    g_pOutputConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(total),
                             static_cast<unsigned long>(total));
}

int64_t MemoryManager::GetTotalLargeBytes()
{
    LockGuard guard(s_lock);
    return S().totalBytes;
}

int64_t MemoryManager::GetLargeBlockCount()
{
    LockGuard guard(s_lock);
    return S().largeBlockCount;
}

void MemoryManager::BeginContext(const char*) {}
void MemoryManager::EndContext() {}
void MemoryManager::OnMainLoopStart() {}
void MemoryManager::OnStaticInit() {}
void MemoryManager::OnPoolAddPage() {}

void MemoryManager::SetFailureHook(MemoryFailureHook hook)
{
    LockGuard guard(s_lock);
    S().failureHook = hook;
}

MemoryFailureHook MemoryManager::GetFailureHook()
{
    LockGuard guard(s_lock);
    return S().failureHook;
}

void MemoryManager::IncrementFrame() { ++S().frame; }
int64_t MemoryManager::GetFrame() { return S().frame; }

size_t MemoryManager::PoolBlockSizeFor(size_t size)
{
    if (size == 0 || host::kSanitizerBuild) return 0;
    if (size == 16384) return 16384;
    if (size > 512) return 0;
    size_t b = 8;
    while (b < size)
        b <<= 1;
    return b;
}

void* AllocMemory(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }
void* ReAllocMemory(void* p, size_t size) { return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__); }
void FreeMemory(void* p) { MemoryManager::Free(p); }

void EventLog_Printf(const char*, ...) {}

void CBucket_ReportCorruption(void* entry, size_t pageSize, size_t blockSize)
{
    g_MemoryCorrupted = true;
    std::fprintf(stderr, "MemoryManager: pool free list holds a foreign entry %p (page %zu, block %zu)\n", entry,
                 pageSize, blockSize);
    std::fflush(stderr);
    std::abort();
}

namespace MemoryPoolDetail {

bool AddPage(CBucketBase* pool, size_t blockSize, size_t pageSize, bool registered)
{
    const bool fromHeap = registered && pool->m_pages == nullptr && blockSize <= kHeapPageLargestBlock;
    if (fromHeap) pageSize = kHeapPageBytes;
    const size_t total = pageSize + blockSize + kPageHeader;
    // Any other page is mapped on its own: its blocks are handed out from the
    // bottom up, after its header, so a page in use touches the memory pages
    // its used blocks lie in and no other. In the general heap the pages
    // would spread the rest of the heap over several megabytes, each first
    // touch of which can cost a whole large page.
    auto* page = static_cast<CBucketBase::Page*>(fromHeap ? std::malloc(total) : host::Os_MapSparseBlock(total));
    if (page == nullptr) return false;
    // Only called with the free list and the untouched blocks used up.
    const size_t count = pageSize / blockSize - 1;
    page->next = pool->m_pages;
    page->owner = pool;
    page->blockCount = count;
    const uintptr_t start = reinterpret_cast<uintptr_t>(page);
    if (registered) {
        if (!AddPageRange(start, start + total - 1)) {
            if (fromHeap)
                std::free(page);
            else
                host::Os_UnmapSparseBlock(page, total);
            return false;
        }
    } else {
        MemoryManager::OnPoolAddPage();
    }
    pool->m_pages = page;
    const uintptr_t first = BlocksStart(page, blockSize);
    pool->m_untouched = reinterpret_cast<uint8_t*>(first);
    pool->m_untouchedCount = static_cast<int32_t>(count);
    pool->m_untouchedZero = !fromHeap;
    pool->m_free += static_cast<int32_t>(count);
    return true;
}

void* TakeUntouched(CBucketBase* pool, size_t blockSize, bool clear)
{
    uint8_t* block = pool->m_untouched;
    --pool->m_untouchedCount;
    pool->m_untouched = pool->m_untouchedCount > 0 ? block + blockSize : nullptr;
    // A block of a mapped page is still as the system gave it, all zero.
    if (!clear)
        Fill(block, blockSize, 'x');
    else if (!pool->m_untouchedZero)
        Fill(block, blockSize, 0);
    return block;
}

bool PageHolds(const CBucketBase* pool, size_t blockSize, size_t, const void* p)
{
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    for (const CBucketBase::Page* page = pool->m_pages; page != nullptr; page = page->next) {
        const uintptr_t first = BlocksStart(page, blockSize);
        if (q >= first && q < first + page->blockCount * blockSize) return true;
    }
    return false;
}

void CheckFreeList(CBucketBase* pool, size_t blockSize, size_t pageSize, bool registered)
{
    for (void* entry = pool->m_freeList; entry != nullptr; entry = *static_cast<void**>(entry)) {
        ++g_MemoryCheckedEntries;
        if (!PageHolds(pool, blockSize, pageSize, entry)) {
            if (registered) {
                g_MemoryCorrupted = true;
                std::fprintf(stderr, "MemoryManager: pool free list holds a foreign entry %p\n", entry);
                std::fflush(stderr);
                std::abort();
            }
            CBucket_ReportCorruption(entry, pageSize, blockSize);
        }
    }
    // The untouched blocks lie in the newest page's block area by construction.
    g_MemoryCheckedEntries += pool->m_untouchedCount;
}

}  // namespace MemoryPoolDetail
