#include "host/fs/ReadBuffer.h"

#include "host/os/System.h"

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
    return Os_MapLargeBlock(bytes);
}

void ReadBuffer_Free(void* p, size_t bytes)
{
    if (p == nullptr) return;
    if (bytes < kMappedBuffer) {
        std::free(p);
        return;
    }
    Os_UnmapLargeBlock(p, bytes);
}

}  // namespace host
