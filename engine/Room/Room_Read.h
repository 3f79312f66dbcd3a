// Checked reads of room records for the room loader, over the one
// bounds-checked reader of the game data. Every read answers false once any
// offset, count or length left the block; the reader keeps the message.
#pragma once

#include "Runner/Runner_Reader.h"

#include <cstdint>
#include <cstring>

struct GameDataView
{
    GameDataView(uint8_t* data, uint32_t size, const char* tag) : reader(data, size, tag), base(data), size(size) {}

    DataReader reader;
    uint8_t* base;
    uint32_t size;

    // Kept out of line so that the reads stay small enough to inline.
    [[gnu::cold, gnu::noinline]] bool OutOfRange(uint64_t offset)
    {
        return reader.Fail("offset %llu out of range", static_cast<unsigned long long>(offset));
    }
    [[gnu::always_inline]] bool Fits(uint64_t offset) { return offset <= 0xFFFFFFFFu || OutOfRange(offset); }
    [[gnu::always_inline]] bool Has(uint64_t offset, uint64_t bytes)
    {
        if (!Fits(offset)) return false;
        if (bytes == 0) return offset <= size || OutOfRange(offset);
        return reader.CheckRange(static_cast<uint32_t>(offset), bytes, 1);
    }
    [[gnu::always_inline]] bool U32(uint64_t offset, uint32_t& out)
    {
        if (!Fits(offset)) return false;
        out = reader.U32(static_cast<uint32_t>(offset));
        return reader.Ok();
    }
    [[gnu::always_inline]] bool I32(uint64_t offset, int32_t& out)
    {
        if (!Fits(offset)) return false;
        out = reader.I32(static_cast<uint32_t>(offset));
        return reader.Ok();
    }
    [[gnu::always_inline]] bool F32(uint64_t offset, float& out)
    {
        if (!Fits(offset)) return false;
        out = reader.F32(static_cast<uint32_t>(offset));
        return reader.Ok();
    }
    // A string field: 0 gives null; otherwise the text must lie in the block.
    bool String(uint64_t fieldOffset, const char*& out)
    {
        if (!Fits(fieldOffset)) return false;
        out = reader.StringAt(static_cast<uint32_t>(fieldOffset));
        return reader.Ok();
    }
    // Fields of a record whose bytes were checked whole with Has: a record of
    // many fields is checked once rather than field by field.
    int32_t I32In(uint64_t offset) const
    {
        int32_t out;
        std::memcpy(&out, base + offset, 4);
        return out;
    }
    uint32_t U32In(uint64_t offset) const { return static_cast<uint32_t>(I32In(offset)); }
    float F32In(uint64_t offset) const
    {
        float out;
        std::memcpy(&out, base + offset, 4);
        return out;
    }
    uint64_t OffsetOf(const uint8_t* p) const { return static_cast<uint64_t>(p - base); }
    bool Contains(const uint8_t* p) const { return base != nullptr && p >= base && p < base + size; }
};
