// Binary buffers: a block of bytes with a read/write position, a type that
// decides what happens at the end of the block (fixed, grow, wrap), an
// alignment that positions every typed read and write, and a used size that
// records how far data has been written. They back the buffer built-ins, hold
// whole files for the open-file handles and carry saved games.
//
// Every offset and length from game code is checked as a 64-bit number against
// both ends of the block before a byte moves.
#pragma once

#include "Code/RValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Value types of typed buffer access (the buffer_* constants).
enum BufferDataType : int
{
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

enum BufferType : int
{
    eBuffer_Fixed = 0,
    eBuffer_Grow = 1,
    eBuffer_Wrap = 2,
    eBuffer_Fast = 3,
    eBuffer_VBuffer = 4,
};

// Largest buffer (sizes and positions are 32-bit numbers).
constexpr int64_t kBufferMaxSize = 0x7FFFFFF0;

// Byte size of a data type for reads, peeks and buffer_sizeof (0 for strings and unknown codes).
int Buffer_SizeOfType(int type);
// The alignment actually used: the low nine bits rounded up to a power of two; 0 gives 1.
int Buffer_EffectiveAlignment(int requested);
uint16_t Half_FromFloat(float f);
float Half_ToFloat(uint16_t h);

class IBuffer
{
public:
    // Empty: no storage, size 0, alignment 1, type grow.
    IBuffer();
    // Owned, zero-filled storage of size bytes; none (size 0, no data) when the
    // size passes kBufferMaxSize or the block cannot be had.
    IBuffer(int size, int type, int alignment);
    // Over existing memory (taken over when owns is set; it must come from malloc then).
    IBuffer(uint8_t* data, int size, int type, int alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed write and read at the position: 0, -1 bad argument, -2 no room
    // (a read past the end gives -1 and the value Number -3), -4 unsupported.
    virtual int Write(int type, RValue* value);
    virtual int Read(int type, RValue* out);
    // Raw bytes at the position (check must be 1); no alignment, no wrapping.
    int WriteBytes(int check, const void* source, int count);
    int Seek(int base, int offset);
    // At an offset; position and used size untouched (poke raises the used size).
    virtual void Peek(int offset, int type, RValue* out);
    virtual void Poke(int offset, int type, RValue* value);
    // Writes the range (used bytes only) as the whole file name in the save
    // area; true only when every byte reached the file.
    bool Save(const char* fileName, int offset, int size);
    // Reads the file (save area first, then the game's folder) into the buffer
    // at the destination offset; 1 when the file was read, else 0.
    int Load(const char* fileName, int sourceOffset, int size, int destOffset);
    void Base64Encode(RValue* out, int offset, int size);
    // The bytes decoded into the buffer (0 when the text decodes to nothing).
    int Base64Decode(const char* text, int destOffset, int size);
    void MD5(RValue* out, int offset, int size);
    void SHA1(RValue* out, int offset, int size);
    bool Resize(int64_t newSize);
    // Copies the range into dest at destOffset (dest grows when it is a grow
    // buffer or empty; either side wraps when it is a wrap buffer).
    int Copy(int sourceOffset, int size, IBuffer* dest, int destOffset);
    void Fill(int offset, int size, int type, RValue* value, int stride, bool zeroGaps);
    // zlib stream of the range; false when the range is empty or zlib fails.
    bool Compress(int offset, int size, std::vector<uint8_t>& out);
    // Inflates the bytes from 0 to the used size; false (with a message on the
    // debug console) when they are not one zlib stream.
    bool Decompress(std::vector<uint8_t>& out);

    // size x count raw bytes at the position: grow buffers grow to fit, wrap
    // buffers wrap, others take what fits. Returns the bytes moved.
    int64_t WriteBlock(const void* source, int64_t elementSize, int64_t count);
    int64_t ReadBlock(void* dest, int64_t elementSize, int64_t count);
    virtual int WriteString(const char* text);
    // A new copy (memory manager) of the next buffer string, or null.
    virtual char* ReadString();
    // Copies block into the buffer (growth as Copy); 1, or 0 for no block.
    int CopyFromMemory(const uint8_t* block, int64_t length, int64_t sourceOffset, int64_t size, int64_t destOffset);
    // The range limited by the used size (offset clamped into it, -1 size = all).
    std::vector<uint8_t> CopyRangeOut(int64_t offset, int64_t size) const;

    uint8_t* Data() const { return m_data; }
    int Size() const { return m_size; }
    int Alignment() const { return m_alignment; }
    int Type() const { return m_type; }
    int Position() const { return m_position; }
    void SetPosition(int position) { m_position = position; }
    int UsedSize() const { return m_usedSize; }
    void SetUsedSize(int used) { m_usedSize = used; }
    int WrapPhase() const { return m_wrapPhase; }
    int& RefCount() { return m_refCount; }
    RValue& Scratch() { return m_scratch; }

protected:
    void AlignPosition();
    // Grows a grow buffer (doubling) until it holds `needed` bytes; false when it may not.
    bool GrowTo(int64_t needed);
    void RaiseUsed(int64_t end);

    uint8_t* m_storage = nullptr;
    int64_t m_storageSize = 0;  // the block with its alignment slack, past int range at the largest size
    uint8_t* m_data = nullptr;
    int m_size = 0;
    int m_alignment = 1;
    int m_type = eBuffer_Grow;
    int m_position = 0;
    int m_usedSize = 0;
    int m_wrapPhase = 0;
    RValue m_scratch;
    bool m_ownsStorage = true;
    int m_refCount = 0;
};

class Buffer_Standard final : public IBuffer
{
public:
    using IBuffer::IBuffer;
};

// Byte access only: no alignment, no wrap, no growth.
class Buffer_Fast final : public IBuffer
{
public:
    using IBuffer::IBuffer;
    int Write(int type, RValue* value) override;
    int Read(int type, RValue* out) override;
    void Peek(int offset, int type, RValue* out) override;
    void Poke(int offset, int type, RValue* value) override;
};

// The shared copy rule: n = size (the source length when negative) bytes from
// the source offset to the destination offset. Returns the destination end
// position, or -1 when nothing can be copied.
int64_t Buffer_CopyMemoryToBuffer(IBuffer* dest, const uint8_t* source, int64_t sourceLength, int64_t sourceOffset,
                                  int64_t size, int64_t destOffset, bool grow, bool destWraps, bool sourceWraps);
