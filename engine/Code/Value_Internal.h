// Allocation and locking shared by the value, array and conversion code.
#pragma once

#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"

#include <cstddef>
#include <cstdint>

// Allocation entry points of the value code; each block is tagged with the file and
// line that asked for it. The builtins stand in for std::source_location, which the
// fuzzing build's clang does not have.
inline void* ValueMem_Alloc(size_t size, bool clear, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    return MemoryManager::Alloc(size, file, line, clear);
}
inline void* ValueMem_ReAlloc(void* p, size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    return MemoryManager::ReAlloc(p, size, file, line);
}
inline void ValueMem_Free(void* p) { MemoryManager::Free(p); }

// Holds the reference-count lock of strings and arrays for a scope.
struct RefCountGuard
{
    RefCountGuard() { RefCount_Lock(); }
    ~RefCountGuard() { RefCount_Unlock(); }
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

// Makes v (already released) a String holding the given new text block, which it owns.
void RValue_SetStringOwning(RValue* v, char* text);

// The integer held by an Int32 or Int64 value.
int64_t RValue_IntegerOf(const RValue* v);
