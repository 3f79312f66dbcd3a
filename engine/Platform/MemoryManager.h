// The engine's one allocator: small blocks from fixed-size pools, everything
// else as a large block with a header. Every call names its call site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Marks of a large block's header (the caller's pointer is 32 bytes in).
constexpr uint32_t kLargeBlockMark1 = 0xDEADC0DEu;
constexpr uint32_t kLargeBlockMark2 = 0xBAADB00Bu;
constexpr size_t kLargeBlockHeaderSize = 32;
// The two words just before an aligned pointer that is not its block's start.
constexpr uint32_t kAlignedBlockMark = 0x1234ABCDu;

// Header of a large block. The size asked for is kept twice: the 32-bit field
// of the classic layout and the full 64-bit size in the reserved bytes.
struct MemoryBlockHeader
{
    uint32_t zero;
    int32_t size;
    uint32_t mark1;
    uint32_t mark2;
    uint64_t fullSize;
    uint64_t reserved;
};
static_assert(sizeof(MemoryBlockHeader) == kLargeBlockHeaderSize);

// Called with "Memory allocation failed: Attempting to allocate %llu bytes\n"
// when an allocation cannot be satisfied.
using MemoryFailureHook = void (*)(const char* message);

class MemoryManager
{
public:
    // Enables the pools (a static initialiser calls it); under a sanitizer
    // they stay off and every block comes from the C heap.
    static void Init();

    static void* Alloc(size_t size, const char* file, int line, bool clear);
    static void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
    static void* ReAlloc(void* p, size_t size, const char* file, int line);
    static void* ReAllocPtr(void** pp, size_t size, const char* file, int line);
    // Any pointer from the manager, a pointer from the C heap, or null.
    static void Free(void* p);

    static bool IsLargeBlock(const void* p);
    // Block size of a pool block, recorded size of a large block, 0 otherwise.
    static size_t GetSize(const void* p);

    // "Total memory used = %ld(0x%08lx) bytes\n" on the output console.
    static void PrintTotal();
    static int64_t GetTotalLargeBytes();
    static int64_t GetLargeBlockCount();

    // Labels around groups of allocations; they do nothing.
    static void BeginContext(const char* label);
    static void EndContext();
    static void OnMainLoopStart();
    static void OnStaticInit();
    static void OnPoolAddPage();

    static void SetFailureHook(MemoryFailureHook hook);
    static MemoryFailureHook GetFailureHook();

    // The frame tick counts frames here.
    static void IncrementFrame();
    static int64_t GetFrame();

    // Block size of the registered pool that serves a request of this size,
    // or 0 when the request becomes a large block (always, under a sanitizer).
    static size_t PoolBlockSizeFor(size_t size);
};

// Allocation entry points of the value, string and array code, the object slot
// tables and the compiled game code.
void* AllocMemory(size_t size);
void* ReAllocMemory(void* p, size_t size);
void FreeMemory(void* p);

// Diagnostic hook; no event log is ever opened, so it does nothing.
void EventLog_Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Set when a pool's free list was found to hold a foreign entry.
extern bool g_MemoryCorrupted;
// Free-list entries walked by the pools' checks.
extern int64_t g_MemoryCheckedEntries;

// Shorthands that tag an allocation with this source file and line.
#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_ALLOC_CLEAR(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free(p)

// ---------------------------------------------------------------------------
// Pools of equal blocks.

class CBucketBase
{
public:
    virtual ~CBucketBase() = default;
    virtual void Reset() = 0;
    virtual void CheckFreeList() = 0;
    virtual size_t ElementSize() const = 0;
    virtual bool Free(void* block) = 0;

    struct Page
    {
        Page* next;
        CBucketBase* owner;
        size_t blockCount;  // the page's blocks, from the first after its header
    };

    // A block of the pool, or null when no page could be added. A cleared
    // block is all zero; any other holds what it last held, 'x' throughout
    // when it was never handed out before.
    inline void* Take(size_t blockSize, size_t pageSize, bool registered, bool clear);

    Page* m_pages = nullptr;     // most recent first
    void* m_freeList = nullptr;  // linked through the first word of each block
    int32_t m_used = 0;
    int32_t m_free = 0;
    // Blocks of the newest page that were never handed out: they follow the
    // free list, lowest first, and are touched only when handed out, so a
    // page costs what its used blocks cost (the first of them share the
    // memory page of the page's header).
    uint8_t* m_untouched = nullptr;  // the next one (the lowest left)
    int32_t m_untouchedCount = 0;
    // The untouched blocks are zero (their page came fresh from the system),
    // so a cleared one needs no clearing.
    bool m_untouchedZero = false;
};

// Reported by an unregistered pool whose free list holds a foreign entry.
[[noreturn]] void CBucket_ReportCorruption(void* entry, size_t pageSize, size_t blockSize);

namespace MemoryPoolDetail {
// Makes one page for a pool and, for registered pools, enters its range in
// the page table; its blocks become the pool's untouched blocks, each filled
// with 'x' when first handed out (unless it is to be cleared). Returns false
// when memory is exhausted.
bool AddPage(CBucketBase* pool, size_t blockSize, size_t pageSize, bool registered);
// Hands out the lowest untouched block: all zero when `clear`, else filled with 'x'.
void* TakeUntouched(CBucketBase* pool, size_t blockSize, bool clear);
// Fills a block with one byte. The sizes most blocks have are written in line
// (a few stores each) rather than through the C library's general fill.
inline void Fill(void* block, size_t blockSize, int byte)
{
    switch (blockSize) {
        case 8: std::memset(block, byte, 8); return;
        case 16: std::memset(block, byte, 16); return;
        case 32: std::memset(block, byte, 32); return;
        case 64: std::memset(block, byte, 64); return;
        case 128: std::memset(block, byte, 128); return;
        default: std::memset(block, byte, blockSize); return;
    }
}
bool PageHolds(const CBucketBase* pool, size_t blockSize, size_t pageSize, const void* p);
void CheckFreeList(CBucketBase* pool, size_t blockSize, size_t pageSize, bool registered);
}  // namespace MemoryPoolDetail

template <size_t BlockSize, size_t PageSize, bool Registered> class CBucket : public CBucketBase
{
    static_assert(BlockSize >= sizeof(void*) && (BlockSize & (BlockSize - 1)) == 0);
    static_assert(PageSize / BlockSize >= 2);

public:
    static constexpr size_t kBlocksPerPage = PageSize / BlockSize - 1;

    void Reset() override
    {
        m_pages = nullptr;
        m_freeList = nullptr;
        m_used = 0;
        m_free = 0;
        m_untouched = nullptr;
        m_untouchedCount = 0;
        m_untouchedZero = false;
    }
    void CheckFreeList() override { MemoryPoolDetail::CheckFreeList(this, BlockSize, PageSize, Registered); }
    size_t ElementSize() const override { return BlockSize; }
    bool Free(void* block) override
    {
        if (!Registered && !MemoryPoolDetail::PageHolds(this, BlockSize, PageSize, block)) return false;
        *static_cast<void**>(block) = m_freeList;
        m_freeList = block;
        --m_used;
        ++m_free;
        return true;
    }

    // A block of the pool (not cleared), or null when no page could be added.
    void* Alloc() { return Take(BlockSize, PageSize, Registered, false); }
};

inline void* CBucketBase::Take(size_t blockSize, size_t pageSize, bool registered, bool clear)
{
    void* block = m_freeList;
    if (block != nullptr) {
        m_freeList = *static_cast<void**>(block);
        if (clear) MemoryPoolDetail::Fill(block, blockSize, 0);
    } else {
        if (m_untouchedCount == 0 && !MemoryPoolDetail::AddPage(this, blockSize, pageSize, registered)) return nullptr;
        block = MemoryPoolDetail::TakeUntouched(this, blockSize, clear);
    }
    ++m_used;
    --m_free;
    return block;
}
