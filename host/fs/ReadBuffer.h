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
#include <cstdint>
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

// A whole file kept in memory: the file's own pages mapped copy-on-write
// (IHostFile::MapCopyOnWrite) where it could be mapped, which costs neither a
// copy nor fresh memory, else bytes read into a ReadBufferBytes.
class FileImage
{
public:
    FileImage() = default;
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    ~FileImage() { clear(); }

    bool empty() const { return size() == 0; }
    uint8_t* data() { return m_mapped != nullptr ? m_mapped : m_bytes.data(); }
    const uint8_t* data() const { return m_mapped != nullptr ? m_mapped : m_bytes.data(); }
    size_t size() const { return m_mapped != nullptr ? m_mappedSize : m_bytes.size(); }

    // Gives back the mapping or the bytes, whichever it holds.
    void clear();
    // Takes over a mapping of IHostFile::MapCopyOnWrite (dropping what it held).
    void Adopt(uint8_t* mapped, size_t size);
    // Holds a copy of [begin, end) (dropping what it held).
    void assign(const uint8_t* begin, const uint8_t* end);
    // The read bytes, for filling (empty while a mapping is held).
    ReadBufferBytes& Bytes() { return m_bytes; }

private:
    uint8_t* m_mapped = nullptr;
    size_t m_mappedSize = 0;
    ReadBufferBytes m_bytes;
};

}  // namespace host
