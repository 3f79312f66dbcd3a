#include "host/fs/ReadBuffer.h"

#include "host/fs/Fs.h"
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

void FileImage::clear()
{
    if (m_mapped != nullptr) Fs_UnmapFile(m_mapped, m_mappedSize);
    m_mapped = nullptr;
    m_mappedSize = 0;
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

void FileImage::Adopt(uint8_t* mapped, size_t size)
{
    clear();
    m_mapped = mapped;
    m_mappedSize = mapped != nullptr ? size : 0;
}

void FileImage::assign(const uint8_t* begin, const uint8_t* end)
{
    clear();
    m_bytes.assign(begin, end);
}

}  // namespace host
