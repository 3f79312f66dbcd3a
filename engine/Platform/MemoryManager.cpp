#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>

bool g_MemoryCorrupted = false;
int64_t g_MemoryCheckedEntries = 0;

namespace {
MemoryFailureHook s_failureHook = nullptr;
int64_t s_frame = 0;
}  // namespace

void MemoryManager::Init() {}
void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}
void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p != nullptr && clear) std::memset(p, 0, size);
    return p;
}
void* MemoryManager::ReAlloc(void* p, size_t size, const char*, int) { return std::realloc(p, size); }
void* MemoryManager::ReAllocPtr(void** pp, size_t size, const char* file, int line)
{
    *pp = ReAlloc(*pp, size, file, line);
    return *pp;
}
void MemoryManager::Free(void* p) { std::free(p); }
bool MemoryManager::IsLargeBlock(const void*) { return false; }
size_t MemoryManager::GetSize(const void*) { return 0; }
void MemoryManager::PrintTotal() {}
int64_t MemoryManager::GetTotalLargeBytes() { return 0; }
int64_t MemoryManager::GetLargeBlockCount() { return 0; }
void MemoryManager::BeginContext(const char*) {}
void MemoryManager::EndContext() {}
void MemoryManager::OnMainLoopStart() {}
void MemoryManager::OnStaticInit() {}
void MemoryManager::OnPoolAddPage() {}
void MemoryManager::SetFailureHook(MemoryFailureHook hook) { s_failureHook = hook; }
MemoryFailureHook MemoryManager::GetFailureHook() { return s_failureHook; }
void MemoryManager::IncrementFrame() { ++s_frame; }
int64_t MemoryManager::GetFrame() { return s_frame; }
size_t MemoryManager::PoolBlockSizeFor(size_t) { return 0; }

void* AllocMemory(size_t size) { return MemoryManager::Alloc(size, "Files\\Code\\Code_Main", 1433, false); }
void* ReAllocMemory(void* p, size_t size) { return MemoryManager::ReAlloc(p, size, "Files\\Code\\Code_Main", 1438); }
void FreeMemory(void* p) { MemoryManager::Free(p); }
void EventLog_Printf(const char*, ...) {}

void CBucket_ReportCorruption(void*, size_t, size_t) { std::abort(); }

namespace MemoryPoolDetail {
bool AddPage(CBucketBase*, size_t, size_t, bool) { return false; }
bool PageHolds(const CBucketBase*, size_t, size_t, const void*) { return false; }
void CheckFreeList(CBucketBase*, size_t, size_t, bool) {}
}  // namespace MemoryPoolDetail
