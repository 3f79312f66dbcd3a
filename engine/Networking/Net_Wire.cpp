/*
 * Builds and takes apart the bytes that the engine's sockets exchange, without touching a socket.
 * Writers return whole messages; the two readers are fed whatever arrived and then asked for the
 * next item until they want more. On a WebSocket connection the upgrade functions come first, then
 * WebSocketReader joins frames into messages, and a packet header may sit inside such a message.
 * Each reader holds bytes between calls, so one instance belongs to one connection and must be fed
 * its bytes in order.
 */
#include "Networking/Net_Wire.h"

#include "Base/Base64.h"
#include "Support/Support_Digest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

// Least significant byte first whatever the host's order, and with no alignment needed: DE C0 AD
// DE reads as 0xDEADC0DE. The caller must have checked that four bytes are there.
uint32_t Net_ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Net_WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The header is three words: the tag, the header's own size and the payload length. Five payload
// bytes give a 17-byte packet whose words are 0xDEADC0DE, 12 and 5.
std::vector<uint8_t> Net_FramePacket(const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> out(kNetHeaderSize + length);
    Net_WriteU32(out.data(), kNetPacketTag);
    Net_WriteU32(out.data() + 4, kNetHeaderSize);
    Net_WriteU32(out.data() + 8, uint32_t(length));
    if (length > 0) std::memcpy(out.data() + kNetHeaderSize, payload, length);
    return out;
}

std::vector<uint8_t> Net_HandshakeAnswer()
{
    std::vector<uint8_t> out(16);
    Net_WriteU32(out.data(), kNetAnswerA);
    Net_WriteU32(out.data() + 4, kNetAnswerB);
    Net_WriteU32(out.data() + 8, 16);
    Net_WriteU32(out.data() + 12, 0);
    return out;
}

std::vector<uint8_t> Net_HandshakeConfirmation()
{
    std::vector<uint8_t> out(12);
    Net_WriteU32(out.data(), kNetConfirmC);
    Net_WriteU32(out.data() + 4, kNetConfirmD);
    Net_WriteU32(out.data() + 8, 12);
    return out;
}

// Only the first three words count: the fourth is ignored, and 12 bytes are enough although the
// full answer has 16.
bool Net_IsHandshakeAnswer(const uint8_t* bytes, size_t length)
{
    return length >= 12 && Net_ReadU32(bytes) == kNetAnswerA && Net_ReadU32(bytes + 4) == kNetAnswerB &&
           Net_ReadU32(bytes + 8) == 16;
}

// The length must match exactly, so extra bytes read along with the confirmation make it fail.
bool Net_IsHandshakeConfirmation(const uint8_t* bytes, size_t length)
{
    return length == 12 && Net_ReadU32(bytes) == kNetConfirmC && Net_ReadU32(bytes + 4) == kNetConfirmD &&
           Net_ReadU32(bytes + 8) == 12;
}

void NetPacketReader::Feed(const uint8_t* bytes, size_t length)
{
    // Consumed bytes are dropped lazily. When all are consumed the buffer is just emptied;
    // otherwise the rest is moved down only once more than 65536 bytes and over half of the buffer
    // are used up, so a move copies fewer bytes than it frees: 70000 consumed of 100000 moves
    // 30000.
    if (m_start > 0 && m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
    } else if (m_start > 65536 && m_start * 2 > m_data.size()) {
        m_data.erase(m_data.begin(), m_data.begin() + std::ptrdiff_t(m_start));
        m_start = 0;
    }
    if (length > 0) m_data.insert(m_data.end(), bytes, bytes + length);
}

NetRead NetPacketReader::Next(const uint8_t** packet, size_t* length)
{
    const size_t n = m_data.size() - m_start;
    if (n == 0) return NetRead::NeedMore;
    const uint8_t* p = m_data.data() + m_start;
    size_t take = n;
    if (n >= kNetHeaderSize && Net_ReadU32(p) == kNetPacketTag && Net_ReadU32(p + 4) == kNetHeaderSize) {
        const uint32_t payload = Net_ReadU32(p + 8);
        // A length past the limit is refused before anything is held for it.
        if (payload > kNetMaxMessage) return NetRead::Refused;
        const size_t whole = kNetHeaderSize + payload;
        // A header announcing 100 bytes needs 112 in all; with 60 held nothing is consumed, and
        // the same header is read again after the next Feed.
        if (n < whole) return NetRead::NeedMore;
        take = whole;
    }
    *packet = p;
    *length = take;
    m_start += take;
    return NetRead::Item;
}

void NetPacketReader::Clear()
{
    m_data.clear();
    m_start = 0;
}

void Net_PacketPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength)
{
    // A datagram comes here without passing the stream reader, so its length field can exceed what
    // arrived: 20 bytes announcing 100 yield 8.
    if (length >= kNetHeaderSize && Net_ReadU32(packet) == kNetPacketTag && Net_ReadU32(packet + 4) == kNetHeaderSize) {
        *payload = packet + kNetHeaderSize;
        *payloadLength = std::min(size_t(Net_ReadU32(packet + 8)), length - kNetHeaderSize);
        return;
    }
    *payload = packet;
    *payloadLength = length;
}

// ---- WebSocket ----

namespace {

// Both ends must hash exactly this text, or the accept values do not match.
const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The lines of a header block (up to the blank line), split at CR, LF or CR LF.
std::vector<std::string> Lines(const std::string& block)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < block.size()) {
        size_t end = block.find_first_of("\r\n", at);
        if (end == std::string::npos) end = block.size();
        lines.push_back(block.substr(at, end - at));
        if (end < block.size() && block[end] == '\r' && end + 1 < block.size() && block[end + 1] == '\n') ++end;
        at = end + 1;
    }
    return lines;
}

// A key must be the Base64 of 16 bytes, as the protocol asks.
bool KeyIsValid(const std::string& key)
{
    // 16 bytes are five groups of three and one byte over: 20 characters, then two more and two
    // padding signs, 24 in all.
    if (key.size() != 24 || key[22] != '=' || key[23] != '=') return false;
    for (size_t i = 0; i < 22; ++i) {
        const char c = key[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    }
    return true;
}

}  // namespace

// Three results matter to the caller: not complete means gather more and call again with
// everything from the first byte, complete without ok means refuse with the failure text, and ok
// gives the key and the length of the request.
WebSocketUpgrade WebSocket_ParseUpgrade(const uint8_t* bytes, size_t length)
{
    WebSocketUpgrade result;
    if (length >= 4 && std::memcmp(bytes, "GET", 3) != 0) {
        result.complete = true;
        result.failure = "first packet isn't a HTTP request";
        return result;
    }
    const std::string text(reinterpret_cast<const char*>(bytes), std::min(length, kWebSocketMaxRequest));
    size_t end = text.find("\r\n\r\n");
    size_t endLength = 4;
    if (end == std::string::npos) {
        // A request with bare LF line ends is taken too; its blank line is two bytes long, not
        // four.
        end = text.find("\n\n");
        endLength = 2;
    }
    if (end == std::string::npos) {
        // Ends the gathering: without this a peer that never sends the blank line would keep the
        // connection waiting and its bytes growing.
        if (length >= kWebSocketMaxRequest) {
            result.complete = true;
            result.failure = "request too long";
        }
        return result;
    }
    result.complete = true;
    // Bytes past this point are already frames, and AcceptWebSocket passes them on.
    result.length = end + endLength;
    if (length < 4) {
        result.failure = "first packet isn't a HTTP request";
        return result;
    }
    bool upgrade = false, connection = false, haveKey = false;
    for (const std::string& line : Lines(text.substr(0, end))) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "Upgrade") {
            if (!StartsWith(value, "websocket")) {
                result.failure = "'Upgrade' is not 'websocket'";
                return result;
            }
            upgrade = true;
        } else if (name == "Connection") {
            if (value.find("Upgrade") == std::string::npos) {
                result.failure = "'Connection' does not contain 'Upgrade'";
                return result;
            }
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            result.key = value;
            haveKey = true;
        }
    }
    // The order picks the reason given when several things are missing: the key comes first, then
    // the connection header, then the upgrade one.
    if (!haveKey)
        result.failure = "'Sec-WebSocket-Key' was not sent";
    else if (!KeyIsValid(result.key))
        result.failure = "'Sec-WebSocket-Key' is not a valid key";
    else if (!connection)
        result.failure = "'Connection' was not sent";
    else if (!upgrade)
        result.failure = "'Upgrade' was not sent";
    else
        result.ok = true;
    return result;
}

std::string WebSocket_AcceptValue(const std::string& key)
{
    SHA1Context sha;
    SHA1_Init(&sha);
    SHA1_Update(&sha, key.data(), key.size());
    SHA1_Update(&sha, kWebSocketGuid, sizeof kWebSocketGuid - 1);
    SHA1_Final(&sha);
    uint8_t digest[20];
    // SHA-1 gives its words most significant byte first: a state word of 0x01020304 becomes 01 02
    // 03 04.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            digest[i * 4 + b] = uint8_t(sha.state[i] >> (24 - 8 * b));
    char out[64] = {};
    Base64_Encode(digest, sizeof digest, out);
    return out;
}

std::string WebSocket_UpgradeRequest(const std::string& key)
{
    return "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
           "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

std::string WebSocket_UpgradeAnswer(const std::string& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           WebSocket_AcceptValue(key) + "\r\n\r\n";
}

int WebSocket_CheckAnswer(const uint8_t* bytes, size_t length, const std::string& key, size_t* answerLength)
{
    const std::string text(reinterpret_cast<const char*>(bytes), std::min(length, kWebSocketMaxRequest));
    // The status can be judged once 12 bytes are there, so a refusal is reported before the blank
    // line arrives.
    if (length >= 12 && text.compare(0, 12, "HTTP/1.1 101") != 0) return -1;
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return length >= kWebSocketMaxRequest ? -1 : 0;
    if (length < 12) return -1;
    // The server must prove it read this connection's key.
    const std::string expected = WebSocket_AcceptValue(key);
    bool accepted = false;
    for (const std::string& line : Lines(text.substr(0, end))) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (strcasecmp(line.substr(0, colon).c_str(), "Sec-WebSocket-Accept") == 0)
            accepted = Trim(line.substr(colon + 1)) == expected;
    }
    if (!accepted) return -1;
    *answerLength = end + 4;
    return 1;
}

std::vector<uint8_t> WebSocket_Frame(const uint8_t* payload, size_t length, bool mask, uint32_t key, int opcode)
{
    std::vector<uint8_t> out;
    out.reserve(length + 14);
    out.push_back(uint8_t(0x80 | (opcode & 0x0F)));
    const uint8_t maskBit = mask ? 0x80 : 0;
    // The length takes the shortest of three forms, most significant byte first: 100 is the byte
    // 100, 300 is 126 then 01 2C, and 70000 is 127 then eight bytes ending in 01 11 70. The top
    // bit of the first length byte tells whether a mask key follows.
    if (length <= 125) {
        out.push_back(uint8_t(maskBit | length));
    } else if (length < 65536) {
        out.push_back(uint8_t(maskBit | 126));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
    } else {
        out.push_back(uint8_t(maskBit | 127));
        for (int i = 7; i >= 0; --i)
            out.push_back(uint8_t(uint64_t(length) >> (8 * i)));
    }
    uint8_t k[4] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)};
    if (mask) out.insert(out.end(), k, k + 4);
    const size_t at = out.size();
    if (length > 0) out.insert(out.end(), payload, payload + length);
    if (mask)
        for (size_t i = 0; i < length; ++i)
            out[at + i] ^= k[i & 3];
    return out;
}

void WebSocketReader::Feed(const uint8_t* bytes, size_t length)
{
    if (m_start > 0 && m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
    } else if (m_start > 65536 && m_start * 2 > m_data.size()) {
        m_data.erase(m_data.begin(), m_data.begin() + std::ptrdiff_t(m_start));
        m_start = 0;
    }
    if (length > 0) m_data.insert(m_data.end(), bytes, bytes + length);
}

// Loops past frames that give the caller nothing, such as pongs and unfinished fragments. Close,
// ping and pong are handled before the fragment code, so they may come between the fragments of a
// message without disturbing it.
WebSocketEvent WebSocketReader::Next(std::vector<uint8_t>& payload)
{
    for (;;) {
        const size_t n = m_data.size() - m_start;
        if (n < 2) return WebSocketEvent::NeedMore;
        uint8_t* p = m_data.data() + m_start;
        const bool final = (p[0] & 0x80) != 0;
        const int opcode = p[0] & 0x0F;
        if (opcode > 10 || (opcode >= 3 && opcode <= 7)) {
            // The opcode is recorded only here, so BadOpcode stays -1 when a frame is refused for
            // its length or its place, and a caller can name the right cause.
            m_badOpcode = opcode;
            m_badHeader = p[0];
            m_badLength = n;
            return WebSocketEvent::Refused;
        }
        const bool masked = (p[1] & 0x80) != 0;
        uint64_t length = p[1] & 0x7F;
        size_t header = 2;
        if (length == 126) {
            if (n < 4) return WebSocketEvent::NeedMore;
            length = uint64_t(p[2]) << 8 | p[3];
            header = 4;
        } else if (length == 127) {
            if (n < 10) return WebSocketEvent::NeedMore;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = length << 8 | p[2 + i];
            header = 10;
        }
        // Control frames are small by the protocol; data is bounded by the
        // message limit before anything is held for it.
        if ((opcode >= 8 && length > 125) || length > kNetMaxMessage) return WebSocketEvent::Refused;
        if (masked) header += 4;
        // The header is compared first, so the subtraction cannot wrap.
        if (n < header || n - header < length) return WebSocketEvent::NeedMore;
        uint8_t* body = p + header;
        // Unmasked in place, which must happen only once: the frame is whole by now, and m_start
        // moves past it straight afterwards.
        if (masked) {
            const uint8_t* k = body - 4;
            for (uint64_t i = 0; i < length; ++i)
                body[i] ^= k[i & 3];
        }
        m_start += header + size_t(length);
        if (opcode == 8) {
            // The close code is two bytes, most significant first: 03 E8 is 1000.
            m_closeCode = length >= 2 ? int(body[0]) << 8 | body[1] : -1;
            return WebSocketEvent::Close;
        }
        if (opcode == 9) {
            payload.assign(body, body + length);
            return WebSocketEvent::Ping;
        }
        if (opcode == 10) continue;
        if (opcode != 0 && final && !m_inMessage) {
            payload.assign(body, body + length);
            return WebSocketEvent::Message;
        }
        // Fragments: a first fragment starts the joined message, continuations
        // add to it; a continuation with nothing started, or a new message
        // inside one, breaks the protocol.
        if ((opcode == 0) != m_inMessage) return WebSocketEvent::Refused;
        if (m_fragments.size() + length > kNetMaxMessage) return WebSocketEvent::Refused;
        m_fragments.insert(m_fragments.end(), body, body + length);
        m_inMessage = true;
        if (final) {
            payload.swap(m_fragments);
            m_fragments.clear();
            m_inMessage = false;
            return WebSocketEvent::Message;
        }
    }
}

// The close code and the bad-frame fields stay, so they can still be read after the reader is
// emptied.
void WebSocketReader::Clear()
{
    m_data.clear();
    m_start = 0;
    m_fragments.clear();
    m_inMessage = false;
}
