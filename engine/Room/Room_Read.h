// Bounds-checked reads of records inside the loaded game data block, for the
// room, font and background loaders. Every offset is checked before use.
#pragma once

#include <cstdint>
#include <cstring>

struct GameDataView
{
    const uint8_t* base = nullptr;
    uint32_t size = 0;

    bool Has(uint64_t offset, uint64_t bytes) const { return base != nullptr && offset <= size && bytes <= size - offset; }
    bool U32(uint64_t offset, uint32_t& out) const
    {
        if (!Has(offset, 4)) return false;
        std::memcpy(&out, base + offset, 4);
        return true;
    }
    bool I32(uint64_t offset, int32_t& out) const
    {
        uint32_t u;
        if (!U32(offset, u)) return false;
        out = static_cast<int32_t>(u);
        return true;
    }
    bool F32(uint64_t offset, float& out) const
    {
        if (!Has(offset, 4)) return false;
        std::memcpy(&out, base + offset, 4);
        return true;
    }
    bool I16(uint64_t offset, int16_t& out) const
    {
        if (!Has(offset, 2)) return false;
        std::memcpy(&out, base + offset, 2);
        return true;
    }
    bool I64(uint64_t offset, int64_t& out) const
    {
        if (!Has(offset, 8)) return false;
        std::memcpy(&out, base + offset, 8);
        return true;
    }
    // Offset of p inside the block (p must lie inside).
    uint64_t OffsetOf(const uint8_t* p) const { return static_cast<uint64_t>(p - base); }
    bool Contains(const uint8_t* p) const { return base != nullptr && p >= base && p < base + size; }
    // A string field: a file offset of a NUL-terminated text inside the block.
    // 0 gives null; an offset outside or an unterminated text fails.
    bool String(uint64_t fieldOffset, const char*& out) const
    {
        uint32_t off;
        if (!U32(fieldOffset, off)) return false;
        if (off == 0)
        {
            out = nullptr;
            return true;
        }
        if (off >= size) return false;
        if (std::memchr(base + off, 0, size - off) == nullptr) return false;
        out = reinterpret_cast<const char*>(base + off);
        return true;
    }
};
