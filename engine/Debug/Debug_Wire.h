// The debugger link's byte formats, kept apart from the sockets and the game
// so that each reader can be tried on any bytes: the little-endian reply
// writer with its back-patched counts, the bounds-checked request reader, the
// stream splitter that cuts requests out of what a client sends, and the
// token check a client must pass before anything is served.
//
// A request is the 16-byte header (tag, 44, total length, command) and its
// payload. The third word carries the request's total length so that requests
// can be cut out of a byte stream; a header that breaks the tag, the 44 or the
// length limits is refused, and the link then closes that client's connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t DebugPacketTag = 0xBE11C0DE;
// Begins the token message, so that a request sent before it is refused at once.
constexpr uint32_t kDebugTokenTag = 0x70CE11ED;
constexpr uint32_t kDebugHeaderWord = 44;
constexpr uint32_t kDebugRequestHeaderSize = 16;
// The largest request a client may send (breakpoint lists and watches are small).
constexpr uint32_t kDebugMaxRequest = 1024 * 1024;
// The token a client presents: 1 to kDebugMaxToken bytes. The link's own
// token is at least kDebugMinToken characters, so that it cannot be guessed.
constexpr uint32_t kDebugMaxToken = 128;
constexpr uint32_t kDebugMinToken = 16;

// Appends little-endian fields to a growable reply.
class DebugWriter
{
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    // A u32 length that counts the NUL, the text and the NUL; null is "<null>".
    void String(const char* text);
    // u32 length, the bytes, zero bytes up to a multiple of 4.
    void Block(const uint8_t* bytes, size_t length);
    void Raw(const void* bytes, size_t length);
    // A back-patched count: Mark writes u32 0 and returns where; Patch writes the count there.
    size_t Mark()
    {
        const size_t at = m_bytes.size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t value);
    size_t Size() const { return m_bytes.size(); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    void Clear() { m_bytes.clear(); }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads fields of a request; a read past the end gives zeros and marks the
// reader failed, so a short request is known as one once it has been read.
class DebugReader
{
public:
    DebugReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t S32() { return int32_t(U32()); }
    uint64_t U64();
    double F64();
    // A string field; its length must count a NUL that ends it.
    std::string String();
    // n bytes (empty and failed when fewer remain).
    std::vector<uint8_t> Bytes(uint32_t n);
    void Skip(size_t n);
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    size_t Position() const { return m_at; }
    size_t Remaining() const { return m_length - m_at; }

private:
    bool Take(void* out, size_t n);
    const uint8_t* m_data;
    size_t m_length;
    size_t m_at = 0;
    bool m_failed = false;
};

enum class DebugRead
{
    Item,      // one whole request is ready
    NeedMore,  // the rest is held until more bytes come
    Refused,   // the client broke the format: close its connection
};

// Cuts requests out of a client's byte stream.
class DebugRequestSplitter
{
public:
    void Feed(const uint8_t* bytes, size_t length);
    // The next whole request (header included); valid until the next Feed.
    DebugRead Next(const uint8_t** request, size_t* length);
    size_t Held() const { return m_data.size() - m_start; }

private:
    std::vector<uint8_t> m_data;
    size_t m_start = 0;
};

// The client's first message: u32 kDebugTokenTag, u32 token length n, n bytes of token.
// Item with the token's bytes when whole, NeedMore, or Refused.
DebugRead Debug_ReadTokenMessage(const uint8_t* bytes, size_t length, std::string_view* token, size_t* used);
// Compares in time that depends only on the lengths, never on where they differ.
bool Debug_TokenEquals(std::string_view given, std::string_view expected);
// A fresh random token (32 hexadecimal characters); empty when the system gives no randomness.
std::string Debug_NewToken();
