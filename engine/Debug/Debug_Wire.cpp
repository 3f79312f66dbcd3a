// The debugger link's byte formats: writer, reader, request splitter, token.
#include "Debug/Debug_Wire.h"

#include "host/os/System.h"

#include <cstring>

void DebugWriter::Raw(const void* bytes, size_t length)
{
    // The bytes go in as they lie in memory, so the little-endian layout of U16, U32, F64 and the
    // rest comes from the host's own byte order.
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), p, p + length);
}

void DebugWriter::String(const char* text)
{
    if (text == nullptr) text = "<null>";
    const size_t n = std::strlen(text);
    // "ab" is sent as length 3, then a, b and NUL. An empty text still has length 1, so a string
    // field never starts with 0; DebugReader::String refuses that length.
    U32(uint32_t(n + 1));
    Raw(text, n + 1);
}

void DebugWriter::Block(const uint8_t* bytes, size_t length)
{
    U32(uint32_t(length));
    if (length > 0) Raw(bytes, length);
    // The padding follows from the block's own length, not from its place in the reply: 5 bytes
    // get 3 zeros, 8 bytes get none. The length word leaves the padding out, so a reader has to
    // work it out the same way.
    for (size_t pad = (4 - length % 4) % 4; pad > 0; --pad)
        U8(0);
}

void DebugWriter::Patch(size_t at, uint32_t value)
{
    if (at + 4 <= m_bytes.size()) std::memcpy(m_bytes.data() + at, &value, 4);
}

bool DebugReader::Take(void* out, size_t n)
{
    // Compared against what remains, since m_at + n could wrap for a huge n; m_at never passes
    // m_length. A failure sticks: every later read fails too, even one that would fit.
    if (m_failed || n > m_length - m_at) {
        m_failed = true;
        // The callers return their variable without looking at the result, so it has to be filled
        // here.
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, m_data + m_at, n);
    m_at += n;
    return true;
}

uint8_t DebugReader::U8()
{
    uint8_t v;
    Take(&v, 1);
    return v;
}

uint16_t DebugReader::U16()
{
    uint16_t v;
    Take(&v, 2);
    return v;
}

uint32_t DebugReader::U32()
{
    uint32_t v;
    Take(&v, 4);
    return v;
}

uint64_t DebugReader::U64()
{
    uint64_t v;
    Take(&v, 8);
    return v;
}

double DebugReader::F64()
{
    double v;
    Take(&v, 8);
    return v;
}

std::string DebugReader::String()
{
    const uint32_t n = U32();
    // The n == 0 test must come before the last byte is looked at, because n - 1 would otherwise
    // point in front of the field.
    if (m_failed || n == 0 || n > m_length - m_at || m_data[m_at + n - 1] != 0) {
        m_failed = true;
        return std::string();
    }
    // The checked NUL at the end bounds strlen. An earlier NUL shortens the text, but the position
    // still moves by the whole field: "ab", NUL, "c", NUL reads as "ab" and uses 5 bytes.
    std::string text(reinterpret_cast<const char*>(m_data + m_at), std::strlen(reinterpret_cast<const char*>(m_data + m_at)));
    m_at += n;
    return text;
}

std::vector<uint8_t> DebugReader::Bytes(uint32_t n)
{
    // Checked before the vector is made, so a false count cannot cause a large allocation.
    if (m_failed || n > m_length - m_at) {
        m_failed = true;
        return {};
    }
    std::vector<uint8_t> out(m_data + m_at, m_data + m_at + n);
    m_at += n;
    return out;
}

void DebugReader::Skip(size_t n)
{
    if (m_failed || n > m_length - m_at) {
        m_failed = true;
        return;
    }
    m_at += n;
}

namespace {

uint32_t WordAt(const uint8_t* p)
{
    uint32_t v;
    // Copied rather than cast, as a word in the stream may lie at any alignment.
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void DebugRequestSplitter::Feed(const uint8_t* bytes, size_t length)
{
    // What was taken is dropped before more is held.
    if (m_start > 0) {
        // This moves the held bytes, which is why a request pointer from Next ends its life here
        // and not in Next itself.
        m_data.erase(m_data.begin(), m_data.begin() + ptrdiff_t(m_start));
        m_start = 0;
    }
    m_data.insert(m_data.end(), bytes, bytes + length);
}

DebugRead DebugRequestSplitter::Next(const uint8_t** request, size_t* length)
{
    const size_t held = m_data.size() - m_start;
    const uint8_t* p = m_data.data() + m_start;
    // Each word is checked as soon as it is here, so a stream of junk is
    // refused at once rather than held.
    if (held >= 4 && WordAt(p) != DebugPacketTag) return DebugRead::Refused;
    if (held >= 8 && WordAt(p + 4) != kDebugHeaderWord) return DebugRead::Refused;
    if (held < 12) return DebugRead::NeedMore;
    const uint32_t total = WordAt(p + 8);
    // The lower limit also makes each item move m_start forward; a total of 0 would return the
    // same place for ever. A total of 16 is a request without payload.
    if (total < kDebugRequestHeaderSize || total > kDebugMaxRequest) return DebugRead::Refused;
    if (held < total) return DebugRead::NeedMore;
    *request = p;
    *length = total;
    m_start += total;
    return DebugRead::Item;
}

DebugRead Debug_ReadTokenMessage(const uint8_t* bytes, size_t length, std::string_view* token, size_t* used)
{
    if (length >= 4 && WordAt(bytes) != kDebugTokenTag) return DebugRead::Refused;
    if (length < 8) return DebugRead::NeedMore;
    const uint32_t n = WordAt(bytes + 4);
    // The length is judged before its bytes are awaited, so a claim of 129 is refused after 8
    // bytes.
    if (n == 0 || n > kDebugMaxToken) return DebugRead::Refused;
    if (length < 8 + size_t(n)) return DebugRead::NeedMore;
    *token = std::string_view(reinterpret_cast<const char*>(bytes + 8), n);
    *used = 8 + size_t(n);
    return DebugRead::Item;
}

bool Debug_TokenEquals(std::string_view given, std::string_view expected)
{
    // Every byte of the expected token is looked at whatever the given one
    // holds, and the result is only read at the end.
    volatile uint8_t diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint8_t g = i < given.size() ? uint8_t(given[i]) : 0;
        // Differences are gathered with OR, so a later equal byte cannot clear an earlier
        // mismatch.
        diff = uint8_t(diff | (g ^ uint8_t(expected[i])));
    }
    // An empty expected token matches nothing, so a failed Debug_NewToken lets no client in.
    return diff == 0 && !expected.empty();
}

std::string Debug_NewToken()
{
    uint8_t bytes[16];
    if (!host::Os_RandomBytes(bytes, sizeof bytes)) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        // High half first: 0x3f becomes "3f", and 16 bytes make 32 characters.
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}
