/*
 * Turns byte blocks, texts, 64-bit keys and pointers into 32-bit hashes. Blocks go through
 * MurmurHash3, while 64-bit keys and pointers need only its 64-bit finaliser.
 */
#include "Base/Hash.h"

namespace {
// r must stay within 1 to 31, since a shift by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint32_t Fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
inline uint64_t Fmix64(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}
}  // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51u;
    const uint32_t c2 = 0x1B873593u;
    uint32_t h1 = seed;

    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k1;
        // Copying avoids an unaligned read, as data may start at any address.
        std::memcpy(&k1, bytes + i * 4, 4);  // little-endian host
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5 + 0xE6546B64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k1 = 0;
    // The 1 to 3 leftover bytes are gathered from the highest down, and case 1 mixes them in; 7
    // bytes make one block and a tail of 3.
    switch (length & 3) {
    case 3:
        k1 ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // The length separates inputs that differ only in trailing zero bytes.
    h1 ^= static_cast<uint32_t>(length);
    return Fmix32(h1);
}

uint32_t Hash_String(const char* text)
{
    if (text == nullptr) return 0;
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

// The finaliser mixes high bits into the low half, which the cast keeps.
uint32_t Hash_Int64(uint64_t key) { return static_cast<uint32_t>(Fmix64(key)); }

uint32_t Hash_Pointer(const void* p) { return static_cast<uint32_t>(Fmix64(reinterpret_cast<uintptr_t>(p))); }
