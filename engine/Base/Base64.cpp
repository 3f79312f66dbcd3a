/*
 * Packs bytes into 6-bit groups written as text, and unpacks them again. Decoding and the length
 * count share one character lookup whose -1 ends the data, so padding, line breaks and other
 * foreign characters all stop both at the same place.
 */
#include "Base/Base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Number of leading characters that belong to the encoded data.
size_t DataLength(const char* text)
{
    size_t n = 0;
    while (text[n] && Value(text[n]) >= 0)
        ++n;
    return n;
}

}  // namespace

void Base64_Encode(const uint8_t* bytes, size_t count, char* out)
{
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    const size_t rest = count - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: the single byte 0x4D gives indices 19 and 16,
        // hence "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = '\0';
}

size_t Base64_Decode(const char* text, uint8_t* out, size_t outSize)
{
    if (!text || !out) return 0;
    size_t written = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; text[i]; ++i) {
        const int v = Value(text[i]);
        if (v < 0) break;
        // Bits already written out stay in the accumulator; they drift off the top, and the mask
        // below hides them.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // A full buffer ends decoding here, without a final NUL.
            if (written >= outSize) return written;
            out[written++] = uint8_t((acc >> bits) & 0xFF);
        }
    }
    if (written < outSize) out[written] = 0;
    return written;
}

size_t Base64_DecodedLength(const char* text)
{
    if (!text) return 0;
    const size_t n = DataLength(text);
    const size_t rest = n % 4;
    // Six characters give 3 + 1 = 4 bytes; a single leftover character holds only 6 bits and adds
    // none.
    return (n / 4) * 3 + (rest >= 2 ? rest - 1 : 0);
}
