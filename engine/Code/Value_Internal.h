// Allocation and locking shared by the value, array and conversion code.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Allocation entry points of the value code. The line number is the call-site tag
// the memory manager receives.
inline void* ValueMem_Alloc(size_t size, int line, bool clear)
{
    (void)line;
    return clear ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
}
inline void* ValueMem_ReAlloc(void* p, size_t size, int line)
{
    (void)line;
    return realloc(p, size ? size : 1);
}
inline void ValueMem_Free(void* p) { free(p); }

// The reference-count lock of strings and arrays: one process-wide recursive lock,
// made on first use.
std::recursive_mutex& RefCount_Mutex();

struct RefCountGuard
{
    RefCountGuard() { RefCount_Mutex().lock(); }
    ~RefCountGuard() { RefCount_Mutex().unlock(); }
    RefCountGuard(const RefCountGuard&) = delete;
    RefCountGuard& operator=(const RefCountGuard&) = delete;
};

struct RefArray;
struct RValue;

// Releases every element, each row and the row table, then the record itself.
void RefArray_FreeAll(RefArray* rec);

// Adds the references a copy of src takes (string and array counts, the owner of an
// ownerless array, the collector's write barrier), as copy construction does.
void RValue_AddCopyReferences(RValue* dst, const RValue* src);
