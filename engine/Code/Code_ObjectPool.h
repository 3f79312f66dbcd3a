// The small records that loading the game data makes by the hundred (objects
// and their handler maps, code entries, sprites, rooms, scripts) come from
// blocks of memory carved in turn rather than one by one from the heap: at the
// start no record has been freed yet, so every heap allocation takes the
// allocator's slow road, and one of these costs a few steps instead.
//
// Sizes are rounded up to 16 bytes; a freed record waits in the list of its
// size for the next one of that size. The blocks are kept until the process
// ends (a loaded game's records are made again at a restart, into the records
// the last game freed). Records larger than ObjectPool::kLargest, or aligned
// past 16 bytes, come from the heap as before.
//
// The sanitizer build takes every record from the heap, so that the address
// checker still sees each one freed and the leak checker each one kept.
#pragma once

#include "host/os/Sanitizers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class ObjectPool
{
public:
    static constexpr size_t kGrain = 16;
    static constexpr size_t kLargest = 2048;
    static constexpr size_t kBlockSize = 64 * 1024;

    constexpr ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A record of `bytes` bytes, aligned to 16; never null (like operator new).
    void* Allocate(size_t bytes)
    {
        if (bytes > kLargest) return ::operator new(bytes);
        const size_t size = bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1);
        FreeRecord*& head = m_free[size / kGrain - 1];
        void* record = nullptr;
        Lock();
        if (head != nullptr) {
            record = head;
            head = head->next;
        } else if (m_left >= size) {
            record = m_next;
            m_next += size;
            m_left -= size;
        }
        Unlock();
        return record != nullptr ? record : Carve(size);
    }
    // Gives back a record of the pool's that was allocated with this size.
    void Free(void* record, size_t bytes) noexcept
    {
        if (record == nullptr) return;
        if (bytes > kLargest) {
            ::operator delete(record);
            return;
        }
        const size_t size = bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1);
        FreeRecord*& head = m_free[size / kGrain - 1];
        auto* r = static_cast<FreeRecord*>(record);
        Lock();
        r->next = head;
        head = r;
        Unlock();
    }
    // Every block back to the heap: the records made from them must all be
    // gone (a pool of a test; the program's pool is kept to the end).
    void Release() noexcept;

    // The pool of the program's records.
    static ObjectPool& Shared();
    // False in the sanitizer build, where the records come from the heap.
    static constexpr bool kEnabled = !host::kSanitizerBuild;

    // For a record of type T: from the shared pool when it fits, else the heap.
    template <typename T> static constexpr bool Fits(size_t bytes)
    {
        return kEnabled && alignof(T) <= kGrain && bytes <= kLargest;
    }

private:
    struct FreeRecord
    {
        FreeRecord* next;
    };
    static constexpr size_t kClasses = kLargest / kGrain;

    void Lock() noexcept
    {
        while (m_busy.exchange(true, std::memory_order_acquire)) {
        }
    }
    void Unlock() noexcept { m_busy.store(false, std::memory_order_release); }
    // A record of `size` bytes (a multiple of the grain) from a new block.
    void* Carve(size_t size);

    std::atomic<bool> m_busy{false};
    FreeRecord* m_free[kClasses] = {};
    uint8_t* m_next = nullptr;  // the untouched room of the newest block
    size_t m_left = 0;
    void* m_blocks = nullptr;  // the newest block; each block's first word names the one before
};

// Constant-initialised and never destroyed: records freed while the process
// ends (static destructors) still find it.
inline constinit ObjectPool g_ObjectPool;
inline ObjectPool& ObjectPool::Shared() { return g_ObjectPool; }

// Allocation of a record of type T (operator new and delete of a class, and
// the allocator below).
template <typename T> inline void* ObjectPool_New(size_t bytes)
{
    if (ObjectPool::Fits<T>(bytes)) return ObjectPool::Shared().Allocate(bytes);
    return ::operator new(bytes);
}

template <typename T> inline void ObjectPool_Delete(void* record, size_t bytes) noexcept
{
    if (record == nullptr) return;
    if (ObjectPool::Fits<T>(bytes))
        ObjectPool::Shared().Free(record, bytes);
    else
        ::operator delete(record);
}

// A standard allocator over the shared pool, for the nodes and arrays of the
// containers such records hold (an object's handler map and its bucket
// array, a sprite's frame list).
template <typename T> struct PoolAllocator
{
    using value_type = T;

    PoolAllocator() noexcept = default;
    template <typename U> PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(size_t n) { return static_cast<T*>(ObjectPool_New<T>(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { ObjectPool_Delete<T>(p, n * sizeof(T)); }

    template <typename U> bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const PoolAllocator<U>&) const noexcept { return false; }
};

// Declares a class's operator new and delete over the shared pool.
#define OBJECTPOOL_CLASS_NEW(Class)                                                                                   \
    static void* operator new(size_t bytes) { return ObjectPool_New<Class>(bytes); }                                 \
    static void operator delete(void* record, size_t bytes) noexcept { ObjectPool_Delete<Class>(record, bytes); }
