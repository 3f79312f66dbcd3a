// The bounds-checked reader over the loaded game data.
#include "Runner/Runner_Reader.h"

#include "Debug/Console.h"

#include <cstdio>
#include <cstring>

// Null data counts as an empty block, so the first read fails with a message instead of touching
// the pointer.
DataReader::DataReader(uint8_t* data, uint32_t size, const char* tag)
    : m_data(data), m_size(data ? size : 0), m_readable(m_size)
{
    std::memset(m_tag, 0, sizeof m_tag);
    if (tag) {
        // At most four letters go into the five zeroed bytes, so the tag stays terminated; an
        // unprintable byte becomes '?' to keep messages readable.
        for (int i = 0; i < 4 && tag[i]; ++i) {
            unsigned char c = static_cast<unsigned char>(tag[i]);
            m_tag[i] = (c >= 32 && c < 127) ? char(c) : '?';
        }
    }
}

bool DataReader::FailV(const char* fmt, va_list args)
{
    // The first message wins, since later failures usually just follow from it. A non-empty
    // m_error is also the failed state itself.
    if (!m_error.empty()) return false;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    m_error = std::string("chunk ") + m_tag + ": " + text;
    // From here InRange() refuses every offset, so the inline reads drop to Check(), which returns
    // false without a new message.
    m_readable = 0;
    return false;
}

bool DataReader::Fail(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FailV(fmt, args);
    va_end(args);
    return false;
}

bool DataReader::Check(uint32_t offset, uint64_t length, const char* what)
{
    if (!m_error.empty()) return false;
    // The sum is made in 64 bits: offset 4294967292 plus 8 would wrap to 4 in 32 bits and pass.
    if (uint64_t(offset) + length > m_size)
        return Fail("%s at offset %u (%llu bytes) lies outside the data (%u bytes)", what, offset,
                    static_cast<unsigned long long>(length), m_size);
    return true;
}

bool DataReader::FailRange(uint32_t offset, uint64_t count, uint32_t recordSize)
{
    if (!m_error.empty()) return false;
    return Fail("%llu records of %u bytes at offset %u run past the end of the data",
                static_cast<unsigned long long>(count), recordSize, offset);
}

uint64_t DataReader::U64(uint32_t offset)
{
    if (!Check(offset, 8, "64-bit value")) return 0;
    return uint64_t(Load32(m_data + offset)) | uint64_t(Load32(m_data + offset + 4)) << 32;
}

const char* DataReader::CheckedString(uint32_t offset)
{
    if (offset == 0 || !m_error.empty()) return nullptr;
    if (offset < 4) {
        Fail("string at offset %u has no room for its length", offset);
        return nullptr;
    }
    // If this read fails it gives 0, and the Check() below then answers false because the error is
    // already set.
    uint32_t length = U32(offset - 4);
    // The extra byte is the NUL: text of length 5 at offset 100 needs bytes 100 to 105, with byte
    // 105 zero.
    if (!Check(offset, uint64_t(length) + 1, "string")) return nullptr;
    if (m_data[offset + length] != 0) {
        Fail("string at offset %u is not terminated where its length says", offset);
        return nullptr;
    }
    return reinterpret_cast<const char*>(m_data + offset);
}


const uint8_t* DataReader::Bytes(uint32_t offset, uint32_t length)
{
    // A length of 0 passes even at the very end of the block, so the pointer may then have no byte
    // behind it.
    return Check(offset, length, "data") ? m_data + offset : nullptr;
}

uint8_t* DataReader::MutableBytes(uint32_t offset, uint32_t length)
{
    return Check(offset, length, "data") ? m_data + offset : nullptr;
}

bool DataReader::PutU32(uint32_t offset, uint32_t value)
{
    // Nothing is written unless all four bytes fit. They go low byte first, the order Load32()
    // reads.
    if (!Check(offset, 4, "32-bit value")) return false;
    m_data[offset] = uint8_t(value);
    m_data[offset + 1] = uint8_t(value >> 8);
    m_data[offset + 2] = uint8_t(value >> 16);
    m_data[offset + 3] = uint8_t(value >> 24);
    return true;
}

ChunkReader::ChunkReader(uint8_t* data, uint32_t size, const char* tag, uint32_t payload, uint32_t length)
    : DataReader(data, size, tag), m_payload(payload), m_length(length)
{
    // A payload that does not fit leaves an empty chunk on a reader that has already failed, so
    // Payload() and Length() never describe bytes outside the block.
    if (uint64_t(payload) + length > m_size) {
        Fail("payload of %u bytes at offset %u lies outside the data", length, payload);
        m_payload = 0;
        m_length = 0;
    }
}

namespace {

uint32_t PayloadOffset(const uint8_t* data, uint32_t size, const uint8_t* payload)
{
    // A pointer outside the block becomes the largest offset, which the delegated constructor then
    // rejects. A payload exactly at the end is accepted, as an empty last chunk may sit there.
    if (!data || !payload || payload < data || payload > data + size) return UINT32_MAX;
    return static_cast<uint32_t>(payload - data);
}

}  // namespace

ChunkReader::ChunkReader(uint8_t* data, uint32_t size, const char* tag, const uint8_t* payload, uint32_t length)
    : ChunkReader(data, size, tag, PayloadOffset(data, size, payload), length)
{
}

bool ChunkReader::FailPayloadRange(uint32_t pos, uint64_t count, uint32_t recordSize)
{
    if (!m_error.empty()) return false;
    return Fail("%llu records of %u bytes at position %u run past the end of the chunk (%u bytes)",
                static_cast<unsigned long long>(count), recordSize, pos, m_length);
}

// The position is checked against the chunk first. The constructor has already placed the payload
// inside the block, so m_payload + pos cannot wrap.
uint8_t ChunkReader::PU8(uint32_t pos) { return CheckPayloadRange(pos, 1, 1) ? U8(m_payload + pos) : 0; }
uint16_t ChunkReader::PU16(uint32_t pos) { return CheckPayloadRange(pos, 1, 2) ? U16(m_payload + pos) : 0; }
uint32_t ChunkReader::PU32(uint32_t pos) { return CheckPayloadRange(pos, 1, 4) ? U32(m_payload + pos) : 0; }
int32_t ChunkReader::PI32(uint32_t pos) { return static_cast<int32_t>(PU32(pos)); }
float ChunkReader::PF32(uint32_t pos) { return CheckPayloadRange(pos, 1, 4) ? F32(m_payload + pos) : 0.0f; }

bool ChunkReader::ReadAssetTableReported(AssetTable& table, uint32_t minRecordSize)
{
    if (ReadAssetTable(0, table, minRecordSize)) return true;
    g_pDebugConsole->Output("%s\n", m_error.c_str());
    return false;
}

bool ChunkReader::ReadAssetTable(uint32_t pos, AssetTable& table, uint32_t minRecordSize)
{
    // The count stays 0 until every offset has passed. After a failure the offsets may be partly
    // filled, so go by the result or the count.
    table.count = 0;
    table.offsets.clear();
    uint32_t count = PU32(pos);
    // Checked before the resize, so a corrupt count cannot cause a huge allocation: at pos 0, a
    // 20-byte payload holds at most 4 offsets (4 + 4 * 4).
    if (!CheckPayloadRange(pos + 4, count, 4)) return false;
    table.offsets.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = U32(m_payload + pos + 4 + 4 * i);
        if (offset != 0 && !Check(offset, minRecordSize, "record")) return false;
        table.offsets[i] = offset;
    }
    table.count = count;
    return Ok();
}

bool KeepAssetChunk(ChunkReader& chunk, KeptChunk& kept, uint32_t minRecordSize)
{
    // Cleared first, so a failed read leaves present false rather than the previous chunk's
    // record.
    kept = KeptChunk();
    AssetTable table;
    if (!chunk.ReadAssetTable(0, table, minRecordSize)) return false;
    kept.present = true;
    kept.payload = chunk.Payload();
    kept.length = chunk.Length();
    kept.table = std::move(table);
    return true;
}

// The marks are made on the first visit: most chunks have no chains, and the
// marks of a large file are an eighth of its size.
ChainGuard::ChainGuard(uint32_t blockSize) : m_blockSize(blockSize) {}

bool ChainGuard::Visit(uint32_t offset)
{
    // An offset outside the block also answers false, so the caller sees it just like a repeat
    // visit.
    if (offset >= m_blockSize) return false;
    if (m_bits.empty()) m_bits.assign((uint64_t(m_blockSize) + 63) / 64, 0);
    // One bit per byte offset: offset 130 is bit 2 of word 2. Only the exact starting offset is
    // marked, so overlapping words at 130 and 131 count as different.
    uint64_t word = offset / 64;
    uint64_t bit = uint64_t(1) << (offset % 64);
    if (m_bits[word] & bit) return false;
    m_bits[word] |= bit;
    return true;
}
