// The byte stream and its zlib inflater.
#include "Support/Support_Stream.h"

#include "Debug/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>

// Keeps a block of bytes with one position shared by reading and writing, and inflates zlib data
// from one such stream into another. Writes go through Grow, which enlarges an owned block; reads
// are limited by Remaining. The external flag decides ownership: a stream that has it set neither
// frees nor re-allocates its memory, which must therefore outlive it. The size is that of the
// block, not of the bytes written, so a writer that wants an exact size calls Truncate at its
// final position. ZDecompressStream ties the parts together: length prefix, view, inflater,
// truncated result.
CStream::CStream(int64_t capacity)
{
    if (capacity > 0) {
        m_pData = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity)));
        m_capacity = capacity;
    }
}

CStream::~CStream()
{
    if (!m_external) MEM_FREE(m_pData);
    m_pData = nullptr;
    m_capacity = 0;
}

void Stream_Delete(CStream* stream) { delete stream; }

// Origin 0 counts from the start, 1 from the position and 2 from the end (size 10, offset -4 gives
// 6); any other leaves the position alone. Nothing is clamped, so the position can become negative
// or lie past the end, which is why the read and write methods test it.
uint32_t CStream::Seek(int32_t offset, int origin)
{
    switch (origin) {
    case 0:
        m_position = static_cast<uint32_t>(offset);
        break;
    case 1:
        m_position += offset;
        break;
    case 2:
        m_position = static_cast<uint32_t>(static_cast<int32_t>(m_capacity) + offset);
        break;
    default:
        break;
    }
    return static_cast<uint32_t>(m_position);
}

// Makes room for the needed bytes from the position on. Doubling keeps repeated small writes
// cheap; a larger need wins: size 8, position 8 and 20 bytes give 28, not 16.
bool CStream::Grow(int64_t needed)
{
    if (m_capacity - m_position >= needed) return true;
    if (m_external) return false;  // someone else's memory is never re-allocated
    int64_t capacity = m_capacity * 2;
    if (capacity < m_position + needed) capacity = m_position + needed;
    // The result goes into a local first, so a failed re-allocation leaves the old block and size
    // in place.
    void* block = MEM_REALLOC(m_pData, static_cast<size_t>(capacity));
    if (block == nullptr) return false;
    m_pData = static_cast<uint8_t*>(block);
    m_capacity = capacity;
    return true;
}

// All or nothing: answers the full length, or 0 with the position unmoved when the input is
// unusable or the block cannot grow.
int32_t CStream::Write(const void* bytes, int64_t length)
{
    if (length <= 0 || bytes == nullptr || m_position < 0) return 0;
    if (!Grow(length)) return 0;
    std::memcpy(m_pData + m_position, bytes, static_cast<size_t>(length));
    m_position += length;
    return static_cast<int32_t>(length);
}

template <typename T> void CStream::WriteFixed(T v)
{
    if (m_position < 0 || !Grow(sizeof v)) return;
    if (m_position < m_capacity) {
        std::memcpy(m_pData + m_position, &v, sizeof v);
        m_position += sizeof v;
    }
}

void CStream::WriteInteger(int32_t n) { WriteFixed(n); }
void CStream::WriteInt64(int64_t n) { WriteFixed(n); }
void CStream::WriteReal(double d) { WriteFixed(d); }

void CStream::WriteString(const char* text)
{
    // The count goes first and no terminator follows, the form ReadString expects. A null text is
    // written as a count of 0 alone, since Write refuses it.
    const uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    WriteFixed(length);
    Write(text, length);
}

int64_t CStream::Read(void* destination, int64_t length)
{
    const int64_t n = length < Remaining() ? length : Remaining();
    // Remaining() is larger than the block when the position is negative, so the sign needs its
    // own test before the copy.
    if (destination == nullptr || n <= 0 || m_position < 0) return 0;
    std::memcpy(destination, m_pData + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

template <typename T> T CStream::ReadFixed()
{
    T v{};
    if (m_position < 0 || m_position >= m_capacity) return v;
    if (Remaining() < static_cast<int64_t>(sizeof v)) {
        // Leftover bytes too few for the value are skipped, so a reader's loop on Remaining()
        // comes to an end.
        m_position = m_capacity;
        return v;
    }
    std::memcpy(&v, m_pData + m_position, sizeof v);
    m_position += sizeof v;
    return v;
}

int32_t CStream::ReadInteger() { return ReadFixed<int32_t>(); }
int64_t CStream::ReadInt64() { return ReadFixed<int64_t>(); }
double CStream::ReadReal() { return ReadFixed<double>(); }

int64_t CStream::ReadString(char** out)
{
    *out = nullptr;
    const uint32_t count = ReadFixed<uint32_t>();
    if (count == 0) return 0;
    // Clamped before the allocation, so a huge count in damaged data cannot ask for more memory
    // than the stream has bytes left. A count above 0 with nothing left gives an empty text, not
    // null.
    const int64_t n = static_cast<int64_t>(count) < Remaining() ? count : Remaining();
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
    if (n > 0) std::memcpy(text, m_pData + m_position, static_cast<size_t>(n));
    text[n] = '\0';
    m_position += n;
    *out = text;
    return n;
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void CStream::FromHexString(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    size_t pairs = 0;
    // The tests run left to right and stop at the terminator, so nothing after it is read.
    // "4A6Fzz" counts 2 pairs; a single last digit, as in "ABC", is dropped.
    while (text[2 * pairs] != '\0' && text[2 * pairs + 1] != '\0' && HexDigit(text[2 * pairs]) >= 0 &&
           HexDigit(text[2 * pairs + 1]) >= 0)
        ++pairs;
    // Memory owned by someone else is let go, not freed, and the stream owns the new block from
    // here on.
    if (m_external) {
        m_pData = nullptr;
        m_external = false;
    }
    if (pairs == 0) {
        MEM_FREE(m_pData);
        m_pData = nullptr;
    } else {
        m_pData = static_cast<uint8_t*>(MEM_REALLOC(m_pData, pairs));
    }
    // The first digit is the high half: "4A" gives 4 << 4 | 10, or 74.
    for (size_t i = 0; i < pairs; ++i)
        m_pData[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    m_capacity = static_cast<int64_t>(pairs);
    m_position = 0;
}

void CStream::ToHexString(char** out) const
{
    *out = nullptr;
    // The position may lie past the end after a Seek, so the smaller of the two bounds the loop.
    const int64_t n = m_position < m_capacity ? m_position : m_capacity;
    if (n <= 0) return;
    static const char kDigits[] = "0123456789ABCDEF";
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(2 * n + 1)));
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[m_pData[i] >> 4];
        text[2 * i + 1] = kDigits[m_pData[i] & 15];
    }
    text[2 * n] = '\0';
    *out = text;
}

// Three ways to take bytes. Length 0 copies the whole source from its start, whatever its
// position; with view the stream points into the source's block; otherwise up to length bytes from
// the source's position are copied to this stream's position.
int64_t CStream::CopyFromStream(CStream* source, int64_t length, bool view)
{
    if (length == 0) {
        m_external = false;
        source->m_position = 0;
        const int64_t n = Write(source->m_pData, source->m_capacity);
        source->m_position = source->m_capacity;
        return n;
    }
    if (view) {
        if (length > source->Remaining()) length = source->Remaining();
        // A view replaces what the stream held. It stays valid only while the source keeps its
        // block where it is, so the source must not grow or be deleted meanwhile.
        if (!m_external) MEM_FREE(m_pData);
        m_external = true;
        m_pData = source->m_pData + source->m_position;
        m_capacity = length;
        // The position ends up behind the viewed bytes, as after a copy, so a reader must set it
        // back to 0 first.
        m_position = length;
        source->m_position += length;
        return length;
    }
    m_external = false;
    if (length > source->Remaining()) length = source->Remaining();
    const int64_t n = Write(source->m_pData + source->m_position, length);
    // Moves by what was written, so a failed write leaves the source where it was.
    source->m_position += n;
    return n;
}

// Neither frees the previous block nor sets the external flag: call it on a stream that owns
// nothing, and use SetExternal to say who frees the memory.
void CStream::Attach(void* memory, int64_t size)
{
    m_pData = static_cast<uint8_t*>(memory);
    m_capacity = size;
    m_position = 0;
}

namespace {

voidpf Stream_ZAlloc(voidpf, uInt items, uInt size)
{
    // Widened before the multiplication, so with a 64-bit size_t the product of two uInt values
    // cannot wrap.
    return MemoryManager::Alloc(static_cast<size_t>(items) * size, __FILE__, __LINE__, true);
}
void Stream_ZFree(voidpf, voidpf address) { MEM_FREE(address); }

// Both the most input given to zlib in one round and the size of the output buffer.
constexpr uInt kChunk = 16384;

}  // namespace

// The outer loop feeds the source in chunks, the inner one empties zlib's output into the
// destination. Once inflateInit has succeeded, every way out passes inflateEnd, which releases
// zlib's state.
int Stream_ZInflate(CStream* source, CStream* destination, int64_t limit)
{
    // inflateInit reads next_in, avail_in and opaque too, so they must be zero and not left unset.
    z_stream z{};
    z.zalloc = Stream_ZAlloc;
    z.zfree = Stream_ZFree;
    int ret = inflateInit(&z);
    if (ret != Z_OK) return ret;
    // On the heap: as a thread-local array it would be set up in every thread
    // the program starts, most of which never inflate anything.
    const std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
    if (!chunk) {
        inflateEnd(&z);
        return Z_MEM_ERROR;
    }
    unsigned char* const out = chunk.get();
    int64_t produced = 0;
    ret = Z_OK;
    while (ret != Z_STREAM_END) {
        const int64_t left = source->Remaining();
        if (left <= 0) {
            ret = Z_DATA_ERROR;  // the compressed data ended early
            break;
        }
        z.avail_in = static_cast<uInt>(left < kChunk ? left : kChunk);
        z.next_in = source->GetData() + source->GetPosition();
        // Moves over the whole chunk at once; what zlib leaves unused is given back at the end.
        source->Seek(static_cast<int32_t>(z.avail_in), 1);
        do {
            z.avail_out = kChunk;
            z.next_out = out;
            ret = inflate(&z, Z_NO_FLUSH);
            // No dictionary is ever supplied, so data that asks for one counts as damaged.
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                inflateEnd(&z);
                return ret;
            }
            const int64_t have = kChunk - z.avail_out;
            produced += have;
            // Tested before the write, so the destination never receives more than the limit;
            // exactly the limit is accepted.
            if (produced > limit) {
                inflateEnd(&z);
                return Z_BUF_ERROR;
            }
            if (have > 0 && destination->Write(out, have) != have) {
                inflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0 && ret != Z_STREAM_END);
        if (ret == Z_BUF_ERROR) ret = Z_OK;  // no progress in this chunk: feed more
    }
    inflateEnd(&z);
    if (ret != Z_STREAM_END) return ret;
    // Bytes given to zlib past the end of its stream are not the stream's.
    source->Seek(-static_cast<int32_t>(z.avail_in), 1);
    return Z_OK;
}

// The source moves past its block before inflating starts, so it has advanced even when the result
// is null.
CStream* ZDecompressStream(CStream* source, int64_t limit)
{
    CStream* output = new CStream(0);
    CStream work(0);
    const uint32_t length = source->Remaining() >= 4 ? static_cast<uint32_t>(source->ReadInteger()) : 0;
    if (length != 0) {
        // A view saves copying the compressed bytes. A prefix larger than what is left is cut to
        // it.
        work.CopyFromStream(source, length, true);
    } else {
        // Marks the memory as foreign, or the destructor of work would free the source's block.
        work.SetExternal(true);
        work.Attach(source->GetData(), source->GetSize());
        source->SetPosition(static_cast<uint32_t>(source->GetSize()));
    }
    // The view left the position at its end, where the inflater would find no input and report
    // damaged data.
    work.SetPosition(0);
    g_pDebugConsole->Output("ZDecompressStream %d\n", static_cast<int>(length));
    if (Stream_ZInflate(&work, output, limit) != 0) {
        Stream_Delete(output);
        return nullptr;
    }
    g_pDebugConsole->Output("Done ZDecompressStream\n");
    output->Truncate();  // growth may have doubled the block past the inflated bytes
    output->SetPosition(0);
    return output;
}

bool CStream::LoadFile(const char* name, int64_t offset)
{
    // The old block goes first, so each failure below leaves an empty stream.
    if (!m_external) MEM_FREE(m_pData);
    m_external = false;
    m_pData = nullptr;
    m_capacity = 0;
    if (name == nullptr) return false;
    std::vector<uint8_t> bytes;
    bool read = false;
    if (LoadSave_SaveFileExists(name))
        read = LoadSave_ReadSaveFile(name, bytes);
    else if (LoadSave_BundleFileExists(name))
        read = LoadSave_ReadBundleFile(name, bytes);
    // An offset past the end would make a negative size.
    if (!read || offset < 0 || offset > static_cast<int64_t>(bytes.size())) return false;
    const int64_t size = static_cast<int64_t>(bytes.size()) - offset;
    // An offset exactly at the end of the file succeeds with no block and size 0.
    if (size > 0) {
        m_pData = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
        if (m_pData == nullptr) return false;
        std::memcpy(m_pData, bytes.data() + offset, static_cast<size_t>(size));
        m_capacity = size;
    }
    return true;
}

// Only exchanges entries, so the table remains a permutation and has an inverse. Seed 0x81 gives
// step 3, start 1 and drift 0; the first round moves to 4 and exchanges entries 4 and 5.
void Stream_BuildDescrambleTable(uint32_t seed, uint8_t table[256], uint8_t inverse[256])
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    // Exchanges of neighbours, walking the table with an odd step from the
    // seed's low 7 bits from a start in its next 8; the next 10 bits add to the
    // number of exchanges and the top 7 to every stride.
    const uint32_t step = ((seed & 0x7Fu) << 1) | 1u;
    const uint32_t drift = seed >> 25;
    uint32_t position = (seed >> 7) & 0xFFu;
    const uint32_t exchanges = 4096u + ((seed >> 15) & 0x3FFu);
    for (uint32_t n = 0; n < exchanges; ++n) {
        // n >> 8 lengthens the stride by one after every 256 exchanges; the mask wraps the walk
        // within the table.
        position = (position + step + drift + (n >> 8)) & 0xFFu;
        // Entry 255 has entry 0 as its neighbour.
        const uint32_t other = (position + 1u) & 0xFFu;
        const uint8_t t = table[position];
        table[position] = table[other];
        table[other] = t;
    }
    for (int i = 0; i < 256; ++i)
        inverse[table[i]] = static_cast<uint8_t>(i);
}

void CStream::DescrambleBytes(uint32_t seed, int64_t start, int64_t length)
{
    if (m_pData == nullptr || start < 0 || start >= m_capacity) return;
    // Comparing with the room left avoids adding start and length, which could overflow. Size 16,
    // start 10 and length 0 give 6 bytes.
    if (length <= 0 || length > m_capacity - start) length = m_capacity - start;
    uint8_t table[256], inverse[256];
    Stream_BuildDescrambleTable(seed, table, inverse);
    // Works in place, and each call substitutes again, so a range must be put back only once.
    for (int64_t i = start; i < start + length; ++i)
        m_pData[i] = inverse[m_pData[i]];
}
