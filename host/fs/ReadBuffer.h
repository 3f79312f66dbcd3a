// Storage for a whole file that is read at once and kept (the game data file).
//
// A large buffer is a block of large pages made present in one call, so the
// read that fills it, and every later reading of it, does not stop for a page
// every 4 KiB, and no byte of it is zeroed by the allocator only to be
// overwritten by the read. Small buffers come
// from the ordinary heap. The vector type below leaves new bytes uninitialised
// on resize: callers fill what they grow.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace host {

// nullptr when the memory cannot be had.
void* ReadBuffer_Alloc(size_t bytes);
// Takes back what ReadBuffer_Alloc gave for the same size.
void ReadBuffer_Free(void* p, size_t bytes);

template <class T>
struct ReadBufferAllocator
{
    using value_type = T;

    ReadBufferAllocator() = default;
    template <class U>
    ReadBufferAllocator(const ReadBufferAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = ReadBuffer_Alloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { ReadBuffer_Free(p, n * sizeof(T)); }

    // Growing by resize leaves the new elements default-initialised (for bytes: untouched).
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <class U>
    bool operator==(const ReadBufferAllocator<U>&) const noexcept
    {
        return true;
    }
};

using ReadBufferBytes = std::vector<unsigned char, ReadBufferAllocator<unsigned char>>;

}  // namespace host
