// The one bounds-checked reader over the loaded game data.
//
// The game data file is read whole into one writable block. Every loader reads
// it through a DataReader or a ChunkReader: each offset, count, length and
// chain step is checked against the block (and, for payload-relative reads,
// against the chunk) before use. The first failure is kept as a message that
// names the chunk; after a failure every read gives zero or null, so a loader
// may read a whole record and test Ok() once before acting on it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class DataReader
{
public:
    // tag: the four letters of the chunk being read (used in messages).
    DataReader(uint8_t* data, uint32_t size, const char* tag);

    // Reads at file offsets, checked against the whole block. The loaders
    // make hundreds of thousands of these, so the in-range case is inline and
    // only a failure leaves it.
    uint8_t U8(uint32_t offset)
    {
        if (InRange(offset, 1)) return m_data[offset];
        Check(offset, 1, "byte");
        return 0;
    }
    uint16_t U16(uint32_t offset)
    {
        if (InRange(offset, 2)) return uint16_t(m_data[offset] | m_data[offset + 1] << 8);
        Check(offset, 2, "16-bit value");
        return 0;
    }
    int16_t I16(uint32_t offset) { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint32_t offset)
    {
        if (InRange(offset, 4)) return Load32(m_data + offset);
        Check(offset, 4, "32-bit value");
        return 0;
    }
    int32_t I32(uint32_t offset) { return static_cast<int32_t>(U32(offset)); }
    uint64_t U64(uint32_t offset);
    float F32(uint32_t offset)
    {
        const uint32_t bits = U32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The text a string reference points at: offset 0 is "no string" and gives
    // null without failing. The 32-bit length before the text and the NUL after
    // it must lie in the block, and the NUL must be where the length says.
    // The loaders read a string for every asset: a well-formed one is taken
    // here, anything else on the checked road, which says what is wrong.
    const char* String(uint32_t offset)
    {
        if (offset == 0) return nullptr;
        if (offset >= 4 && InRange(offset - 4, 4)) {
            const uint32_t length = Load32(m_data + offset - 4);
            if (uint64_t(offset) + length + 1 <= m_readable && m_data[offset + length] == 0)
                return reinterpret_cast<const char*>(m_data + offset);
        }
        return CheckedString(offset);
    }
    // Whether a well-formed string lies at the offset (as String() reads it);
    // asking is never a failure.
    bool HoldsString(uint32_t offset) const
    {
        if (offset < 4 || !InRange(offset - 4, 4)) return false;
        const uint32_t length = Load32(m_data + offset - 4);
        return uint64_t(offset) + length + 1 <= m_readable && m_data[offset + length] == 0;
    }
    // Reads the 32-bit string reference stored at refOffset, then String().
    const char* StringAt(uint32_t refOffset) { return String(U32(refOffset)); }
    // length bytes at offset, or null (and a failure) when they leave the block.
    const uint8_t* Bytes(uint32_t offset, uint32_t length);
    uint8_t* MutableBytes(uint32_t offset, uint32_t length);
    bool PutU32(uint32_t offset, uint32_t value);

    // True when count records of recordSize bytes starting at offset lie in the
    // block. Loaders check a count this way before allocating for it, so no
    // allocation is larger than the file.
    bool CheckRange(uint32_t offset, uint64_t count, uint32_t recordSize)
    {
        if (m_error.empty() && uint64_t(offset) + count * uint64_t(recordSize) <= m_size) return true;
        return FailRange(offset, count, recordSize);
    }

    // Records the first failure: "chunk XXXX: <message>". Always returns false.
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool FailV(const char* fmt, va_list args);
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const char* Tag() const { return m_tag; }

    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

protected:
    // No read has failed and length (1 or more) bytes at offset lie in the
    // block: one comparison, as the readable size falls to 0 at the first failure.
    bool InRange(uint32_t offset, uint64_t length) const { return uint64_t(offset) + length <= m_readable; }
    static uint32_t Load32(const uint8_t* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    bool Check(uint32_t offset, uint64_t length, const char* what);
    // String() with every check made in turn, and the failure recorded.
    const char* CheckedString(uint32_t offset);
    // The failing side of CheckRange: records why and answers false.
    bool FailRange(uint32_t offset, uint64_t count, uint32_t recordSize);

    uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_readable;  // m_size until the first failure, then 0
    char m_tag[5];
    std::string m_error;
};

// An asset offset table: a count, then count file offsets of records
// (0: an empty slot).
struct AssetTable
{
    uint32_t count = 0;
    std::vector<uint32_t> offsets;
};

// One chunk of the block: its payload is [Payload(), Payload() + Length()).
class ChunkReader : public DataReader
{
public:
    ChunkReader(uint8_t* data, uint32_t size, const char* tag, uint32_t payload, uint32_t length);
    // Built from a payload pointer inside the block (what the chunk loaders are given).
    ChunkReader(uint8_t* data, uint32_t size, const char* tag, const uint8_t* payload, uint32_t length);

    uint32_t Payload() const { return m_payload; }
    uint32_t Length() const { return m_length; }
    const uint8_t* PayloadBytes() const { return m_data + m_payload; }

    // Reads at payload-relative positions, checked against the payload.
    uint8_t PU8(uint32_t pos);
    uint16_t PU16(uint32_t pos);
    uint32_t PU32(uint32_t pos);
    int32_t PI32(uint32_t pos);
    float PF32(uint32_t pos);
    // The 32-bit word number index of the payload.
    uint32_t Word(uint32_t index) { return PU32(index * 4); }
    // True when count records of recordSize bytes from payload position pos fit in the payload.
    bool CheckPayloadRange(uint32_t pos, uint64_t count, uint32_t recordSize)
    {
        if (m_error.empty() && uint64_t(pos) + count * uint64_t(recordSize) <= m_length) return true;
        return FailPayloadRange(pos, count, recordSize);
    }

    // Reads the asset offset table at payload position pos. Every non-zero
    // offset must point inside the block with room for minRecordSize bytes.
    bool ReadAssetTable(uint32_t pos, AssetTable& table, uint32_t minRecordSize = 4);
    // The same at the start of the chunk, for a subsystem's loader: a damaged
    // table is also written on the debug console (the loader only answers false).
    bool ReadAssetTableReported(AssetTable& table, uint32_t minRecordSize);

private:
    bool FailPayloadRange(uint32_t pos, uint64_t count, uint32_t recordSize);

    uint32_t m_payload;
    uint32_t m_length;
};

// A chunk whose records a later module reads: where its payload lies and its
// checked asset offset table.
struct KeptChunk
{
    bool present = false;
    uint32_t payload = 0;
    uint32_t length = 0;
    AssetTable table;
};

// Checks the asset offset table at the start of the chunk (each record at
// least minRecordSize bytes) and keeps it. Returns chunk.Ok().
bool KeepAssetChunk(ChunkReader& chunk, KeptChunk& kept, uint32_t minRecordSize = 4);

// Marks each 32-bit word that a reference chain visits. A chain that comes back
// to a word it already patched is a cycle (or two chains sharing a word): the
// load fails instead of walking it forever.
class ChainGuard
{
public:
    explicit ChainGuard(uint32_t blockSize);
    // False when the word at offset was visited before.
    bool Visit(uint32_t offset);

private:
    uint32_t m_blockSize;
    std::vector<uint64_t> m_bits;
};
