// The wire formats of the engine's networking, kept apart from the sockets so
// that each reader can be tried on any bytes: the 12-byte packet header and
// its stream splitter, the connection handshake's messages, and WebSocket
// (the upgrade request and answer, frames, fragments and control frames).
//
// Every length read from a peer is checked against a limit before anything is
// held for it: a peer cannot make the engine keep more than kNetMaxMessage
// bytes of one message (plus one header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kNetPacketTag = 0xDEADC0DE;
constexpr uint32_t kNetHeaderSize = 12;
// The largest packet payload, WebSocket message or held rest taken from a peer.
constexpr size_t kNetMaxMessage = 16 * 1024 * 1024;

// The handshake's fixed texts and words, shared by both sides.
constexpr char kNetGreeting[18] = "TessarineNetwork1";  // 17 characters and the NUL
constexpr char kNetFarewell[7] = "Closed";              // sent without the NUL
constexpr uint32_t kNetAnswerA = 0xCAFEF00D;
constexpr uint32_t kNetAnswerB = 0x0001B0B0;
constexpr uint32_t kNetConfirmC = 0xF00DCAFE;
constexpr uint32_t kNetConfirmD = 0x0B0B1000;

uint32_t Net_ReadU32(const uint8_t* p);
void Net_WriteU32(uint8_t* p, uint32_t v);
// The 12-byte header followed by the payload.
std::vector<uint8_t> Net_FramePacket(const uint8_t* payload, size_t length);
std::vector<uint8_t> Net_HandshakeAnswer();
std::vector<uint8_t> Net_HandshakeConfirmation();
bool Net_IsHandshakeAnswer(const uint8_t* bytes, size_t length);
bool Net_IsHandshakeConfirmation(const uint8_t* bytes, size_t length);

enum class NetRead
{
    Item,      // one packet or message is ready
    NeedMore,  // the rest is held until more bytes come
    Refused,   // the peer broke the format or a limit: close the connection
};

// Splits received stream bytes into packets: a packet with the tag and a
// header size of 12 is 12 + its length bytes and is held until whole; bytes
// that do not start such a header are one packet as they are.
class NetPacketReader
{
public:
    void Feed(const uint8_t* bytes, size_t length);
    // The next packet (header included); the pointer is valid until the next Feed.
    NetRead Next(const uint8_t** packet, size_t* length);
    size_t Held() const { return m_data.size() - m_start; }
    void Clear();

private:
    std::vector<uint8_t> m_data;
    size_t m_start = 0;
};

// The payload of a packet as the data event shows it: the bytes after the
// header (never more than arrived), or the whole packet when it has none.
void Net_PacketPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength);

// ---- WebSocket ----

constexpr size_t kWebSocketMaxRequest = 8192;

struct WebSocketUpgrade
{
    bool complete = false;  // the request's blank line has arrived
    bool ok = false;
    std::string key;
    std::string failure;  // why it was refused
    size_t length = 0;    // bytes of the request, blank line included
};

// Reads an upgrade request (possibly still incomplete) from its first byte.
WebSocketUpgrade WebSocket_ParseUpgrade(const uint8_t* bytes, size_t length);
// Sec-WebSocket-Accept for a key: Base64 of SHA-1 of key + the protocol's GUID.
std::string WebSocket_AcceptValue(const std::string& key);
std::string WebSocket_UpgradeRequest(const std::string& key);
std::string WebSocket_UpgradeAnswer(const std::string& key);
// Checks the server's answer: 1 accepted (*length: its bytes), 0 incomplete, -1 refused.
int WebSocket_CheckAnswer(const uint8_t* bytes, size_t length, const std::string& key, size_t* answerLength);

// One frame (final flag set): a binary frame by default; masked with the key
// (least significant byte first) when mask is set, as a client must.
std::vector<uint8_t> WebSocket_Frame(const uint8_t* payload, size_t length, bool mask, uint32_t key, int opcode = 2);

enum class WebSocketEvent
{
    Message,   // a whole message (fragments joined)
    Ping,      // answer with a pong holding the payload
    NeedMore,  // an incomplete frame is held
    Close,     // the peer closed (closeCode set when it sent one, else -1)
    Refused,   // a bad opcode, a control frame over 125 bytes or a length over the limit
};

class WebSocketReader
{
public:
    void Feed(const uint8_t* bytes, size_t length);
    WebSocketEvent Next(std::vector<uint8_t>& payload);
    int CloseCode() const { return m_closeCode; }
    int BadOpcode() const { return m_badOpcode; }
    // The refused frame's first byte and the bytes that were held from it on.
    int BadHeader() const { return m_badHeader; }
    size_t BadLength() const { return m_badLength; }
    size_t Held() const { return m_data.size() - m_start; }
    void Clear();

private:
    std::vector<uint8_t> m_data;
    size_t m_start = 0;
    std::vector<uint8_t> m_fragments;
    bool m_inMessage = false;
    int m_closeCode = -1;
    int m_badOpcode = -1;
    int m_badHeader = 0;
    size_t m_badLength = 0;
};
