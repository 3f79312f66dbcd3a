// The hash every name index of the engine takes, and names whose length and
// hash the compiler works out (the built-ins' literals). Light enough for any
// header: the indexes themselves are in Code_NameIndex.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Eight and four bytes of a name as one number, the first byte lowest; the
// compiler's reading (a name hashed at compile time, see NameKey) and the
// program's give the same numbers.
template <class Word>
constexpr Word NameWord(const char* p)
{
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        Word word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    Word word = 0;
    for (int i = int(sizeof(Word)) - 1; i >= 0; --i)
        word = Word(word << 8) | static_cast<unsigned char>(p[i]);
    return word;
}
constexpr uint64_t NameWord64(const char* p) { return NameWord<uint64_t>(p); }
constexpr uint32_t NameWord32(const char* p) { return NameWord<uint32_t>(p); }

// The hash of a name of `length` characters, read eight at a time (the last
// word overlapping the one before it, and a short name in two overlapping
// halves or three bytes), so a name costs a few steps rather than one a character.
constexpr uint32_t NameHash(const char* name, size_t length)
{
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    uint64_t h = kMix ^ length;
    uint64_t word = 0;
    if (length >= 8) {
        for (size_t at = 0; at + 8 < length; at += 8) {
            h = (h ^ NameWord64(name + at)) * kMix;
            h ^= h >> 32;
        }
        word = NameWord64(name + length - 8);
    } else if (length >= 4) {
        word = (uint64_t(NameWord32(name)) << 32) | NameWord32(name + length - 4);
    } else if (length > 0) {
        word = (uint64_t(static_cast<unsigned char>(name[0])) << 16) |
               (uint64_t(static_cast<unsigned char>(name[length / 2])) << 8) |
               static_cast<unsigned char>(name[length - 1]);
    }
    h = (h ^ word) * kMix;
    h ^= h >> 29;
    h *= kMix;
    return uint32_t(h ^ (h >> 32));
}

inline uint32_t NameHash(const char* name) { return NameHash(name, std::strlen(name)); }

// A name that lives as long as the program (a literal) with its length and
// hash, both worked out by the compiler: a table of built-ins keeps the text
// itself, and registering it measures and hashes nothing. Only a literal (or
// another constant array) converts; a name made at run time is measured and
// copied by the registration that takes a plain `const char*`.
struct NameKey
{
    const char* text;
    uint32_t length;
    uint32_t hash;

    template <size_t N>
    consteval NameKey(const char (&literal)[N]) : text(literal), length(LiteralLength(literal, N)), hash(0)
    {
        hash = NameHash(literal, length);
    }

    // A name of a compile-time block of texts (Code_TextBlock.h), which lives
    // as long as the program as a literal does, with the length and hash the
    // compiler worked out for it when it made the block.
    constexpr NameKey(const char* blockText, uint32_t textLength, uint32_t textHash)
        : text(blockText), length(textLength), hash(textHash)
    {
    }

    // The length of a literal of `size` characters (its terminator among them).
    static consteval uint32_t LiteralLength(const char* literal, size_t size)
    {
        uint32_t n = 0;
        while (n < size && literal[n] != '\0')
            ++n;
        return n;
    }
};
