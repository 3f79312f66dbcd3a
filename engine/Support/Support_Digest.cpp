/*
 * Computes MD5 and SHA-1 digests of data fed in pieces of any size, and writes them as lowercase
 * hexadecimal text. A context goes through Init, any number of Updates, Final and then Text, and
 * it carries the chaining state, the message length in bits and a partly filled 64-byte block
 * between calls. Each time the block fills, the transform folds it into the state. Final pads the
 * message with 0x80, zeros and its 64-bit length so that it ends on a block boundary.
 */
#include "Support/Support_Digest.h"

#include <cstdio>
#include <cstring>

namespace {

// ---- MD5 ----------------------------------------------------------------------

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Each amount lies between 4 and 23, inside the 1 to 31 that Rotl needs: a rotation by 0 would
// shift right by 32, which is undefined.
constexpr int kMd5Shifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

void MD5_Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    // The words are assembled byte by byte, lowest byte first, so the result does not depend on
    // the byte order or alignment rules of the machine.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps reads all 16 words once in its own order: here steps 16, 17
            // and 18 take words 1, 6 and 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = b + Rotl(a + f + kMd5Sines[i] + x[g], kMd5Shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the previous state rather than replacing it, which chains
    // each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---- SHA-1 ------------------------------------------------------------------------

void SHA1_ProcessBlock(SHA1Context* context)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(context->block[t * 4]) << 24 | uint32_t(context->block[t * 4 + 1]) << 16 |
               uint32_t(context->block[t * 4 + 2]) << 8 | uint32_t(context->block[t * 4 + 3]);
    // The rotation by 1 is part of SHA-1; without it every digest would differ.
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
             e = context->state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
    context->state[4] += e;
    // Update and SHA1_Pad both rely on this reset to start filling the block from its first byte
    // again.
    context->blockIndex = 0;
}

}  // namespace

void MD5_Init(MD5Context* context)
{
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* context, const void* bytes, size_t length)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    // The count is in bits, so the fill position is count / 8 modulo 64. It must be read before
    // the count is advanced below.
    size_t index = (context->count[0] >> 3) & 0x3F;
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(length) * 8;
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);
    while (length > 0) {
        // With 60 bytes held and 10 arriving, the first pass takes 4 and transforms the block, and
        // the second leaves 6 in the buffer.
        const size_t take = length < 64 - index ? length : 64 - index;
        std::memcpy(context->buffer + index, in, take);
        index += take;
        in += take;
        length -= take;
        if (index == 64) {
            MD5_Transform(context->state, context->buffer);
            index = 0;
        }
    }
}

void MD5_Final(MD5Context* context)
{
    // The length is saved before padding, because the padding goes through MD5_Update and would be
    // counted too.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = uint8_t(context->count[0] >> (8 * i));
        bits[i + 4] = uint8_t(context->count[1] >> (8 * i));
    }
    const size_t index = (context->count[0] >> 3) & 0x3F;
    // Padding stops at byte 56 of a block, leaving 8 for the length. With 55 bytes held it is 1
    // byte; with 56 there is no room, so it is 64 and runs into another block.
    const size_t padding = index < 56 ? 56 - index : 120 - index;
    static const uint8_t kPadding[64] = {0x80};
    MD5_Update(context, kPadding, padding);
    MD5_Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            context->digest[i * 4 + j] = uint8_t(context->state[i] >> (8 * j));
}

void SHA1_Init(SHA1Context* context)
{
    // This also drops the computed and corrupted flags, so a finished or failed context can be
    // used again.
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
}

void SHA1_Update(SHA1Context* context, const void* bytes, size_t length)
{
    if (length == 0) return;
    // Data added after SHA1_Final spoils the context for good: later Updates are ignored and
    // SHA1_Final returns false. An empty Update has already returned and does no harm.
    if (context->computed || context->corrupted) {
        context->corrupted = true;
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length && !context->corrupted; ++i) {
        context->block[context->blockIndex++] = in[i];
        context->lengthLow += 8;
        // The bit length is a 64-bit number in two halves; a low half that wraps to 0 carries into
        // the high half, and a wrap of both marks the message as too long.
        if (context->lengthLow == 0 && ++context->lengthHigh == 0) context->corrupted = true;
        if (context->blockIndex == 64) SHA1_ProcessBlock(context);
    }
}

void SHA1_Pad(SHA1Context* context)
{
    // There is always room for this byte, as SHA1_Update processes a block as soon as it is full.
    context->block[context->blockIndex++] = 0x80;
    // With 55 message bytes the index is now 56 and the length still fits; with 56 it is 57, so
    // this block is zero-filled and processed and the length goes into a second one.
    if (context->blockIndex > 56) {
        while (context->blockIndex < 64)
            context->block[context->blockIndex++] = 0;
        SHA1_ProcessBlock(context);
    }
    while (context->blockIndex < 56)
        context->block[context->blockIndex++] = 0;
    // SHA-1 stores the length highest byte first, the reverse of MD5.
    for (int i = 0; i < 4; ++i) {
        context->block[56 + i] = uint8_t(context->lengthHigh >> (24 - 8 * i));
        context->block[60 + i] = uint8_t(context->lengthLow >> (24 - 8 * i));
    }
    SHA1_ProcessBlock(context);
}

// Pads only on the first call, so repeated calls leave the digest unchanged. False means that the
// state holds no valid digest.
bool SHA1_Final(SHA1Context* context)
{
    if (context->corrupted) return false;
    if (!context->computed) {
        SHA1_Pad(context);
        context->computed = true;
    }
    return true;
}

// Reads the digest bytes, which only MD5_Final fills in.
std::string MD5_Text(const MD5Context* context)
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + i * 2, 3, "%02x", context->digest[i]);
    return std::string(text, 32);
}

std::string SHA1_Text(const SHA1Context* context)
{
    char text[41];
    // Printing each state word as 8 digits gives the digest's highest-byte-first order directly.
    // Each call's terminator is overwritten by the next word, and the last one takes the 41st
    // byte.
    for (int i = 0; i < 5; ++i)
        std::snprintf(text + i * 8, 9, "%08x", context->state[i]);
    return std::string(text, 40);
}
