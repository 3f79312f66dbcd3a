// CStream: the growable little-endian byte stream of the data-structure text
// forms, with hexadecimal conversion, views of another stream's bytes and the
// inflater of length-prefixed zlib blocks.
//
// Readers never read past the block: a fixed-size read with too few bytes left
// answers 0 and moves the position to the end. Remaining() lets a reader check
// a count against what is left before it allocates for it.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream
{
public:
    explicit CStream(int64_t capacity = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    uint8_t* GetData() const { return m_pData; }
    uint32_t GetPosition() const { return static_cast<uint32_t>(m_position); }
    int64_t GetSize() const { return m_capacity; }
    // Bytes between the position and the end of the block.
    int64_t Remaining() const { return m_position < m_capacity ? m_capacity - m_position : 0; }
    bool IsExternal() const { return m_external; }
    void SetExternal(bool external) { m_external = external; }

    void SetPosition(uint32_t offset) { m_position = offset; }
    uint32_t Seek(int32_t offset, int origin);

    int32_t Write(const void* bytes, int64_t length);
    void WriteInteger(int32_t n);
    void WriteInt64(int64_t n);
    void WriteReal(double d);
    void WriteString(const char* text);

    int64_t Read(void* destination, int64_t length);
    int64_t ReadBlock(void* destination, int64_t length) { return Read(destination, length); }
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();
    // A new zero-terminated text (memory manager; the caller frees it) of the
    // counted bytes, clamped to what remains; a count of 0 gives null. Answers
    // the bytes read.
    int64_t ReadString(char** out);

    // Pairs of hex digits from the start of the text until the first pair that
    // is not two digits; an empty text leaves the stream unchanged.
    void FromHexString(const char* text);
    // A new text (memory manager) of the bytes before the position; null at position 0.
    void ToHexString(char** out) const;

    int64_t CopyFromStream(CStream* source, int64_t length, bool view);
    void Attach(void* memory, int64_t size);
    // Ends the block at the position (the memory stays allocated).
    void Truncate() { m_capacity = m_position < m_capacity ? m_position : m_capacity; }

    // Replaces the block with the bytes of a file from `offset` on: the save
    // area's file of that name when there is one, else the game folder's (both
    // through the file sandbox). The position is left as it is. False, with an
    // empty stream, when neither exists, it cannot be read or the offset lies
    // outside it.
    bool LoadFile(const char* name, int64_t offset);

    // Stored script text: each byte from `start` for `length` bytes (0 or less:
    // up to the end of the block) is put back through the inverse of the
    // seed's substitution table. A range outside the block is cut to it.
    void DescrambleBytes(uint32_t seed, int64_t start, int64_t length);

private:
    bool Grow(int64_t needed);
    template <typename T> void WriteFixed(T v);
    template <typename T> T ReadFixed();

    bool m_external = false;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    uint8_t* m_pData = nullptr;
};

void Stream_Delete(CStream* stream);

// A new stream (position 0) holding the inflated bytes of the source's next
// block (a u32 length, then that many zlib bytes; 0 takes the whole source), or
// null when inflating fails. `limit` bounds the inflated size; more fails.
CStream* ZDecompressStream(CStream* source, int64_t limit = int64_t(1) << 30);
// Inflates from the source's position to its end, appending to the destination:
// 0, or a zlib error code (-3 for damaged or cut data, -5 past the limit).
int Stream_ZInflate(CStream* source, CStream* destination, int64_t limit = int64_t(1) << 30);

// The seed of the game data's stored script text.
constexpr uint32_t kStream_ScriptTextSeed = 0x5C3A91D7u;

// The byte substitution of stored script text for a seed: `table` is the
// permutation of 0..255 that scrambles, `inverse` the one that undoes it.
void Stream_BuildDescrambleTable(uint32_t seed, uint8_t table[256], uint8_t inverse[256]);
