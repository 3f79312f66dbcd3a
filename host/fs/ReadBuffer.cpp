#include "host/fs/ReadBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace host {

namespace {

// Below this the heap serves the buffer: a mapping of its own pays only for
// buffers of many pages.
constexpr size_t kMappedBuffer = 256 * 1024;

}  // namespace

void* ReadBuffer_Alloc(size_t bytes)
{
    if (bytes < kMappedBuffer) return std::malloc(bytes == 0 ? 1 : bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReadBuffer_Free(void* p, size_t bytes)
{
    if (p == nullptr) return;
    if (bytes < kMappedBuffer) {
        std::free(p);
        return;
    }
    munmap(p, bytes);
}

}  // namespace host
