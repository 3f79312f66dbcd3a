/*
 * Runs game code's sockets and servers and turns what arrives into networking events. Built-ins
 * create entries in one table whose index is the id that game code holds; Net_Process then walks
 * the table, finishing connects and handshakes, accepting clients, reading within a shared budget
 * and running the reliable-UDP timers. Events run inside that walk and may destroy entries, so
 * objects are closed at once but deleted only when the outermost step ends, and code that raised
 * an event checks again what it holds. Blocking waits also serve this process's servers.
 */
#include "Networking/Networking.h"

#include "Base/Base64.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Networking/Http_Queue.h"
#include "Networking/Net_Wire.h"
#include "Runner/Runner_CommandLine.h"
#include "Object/Object_Event.h"
#include "Room/Room_Class.h"
#include "Support/Support_Data_Structures.h"

#include "host/clock/Clock.h"
#include "host/net/Net.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <span>
#include <string>
#include <vector>

using host::kNetNoHandle;
using host::NetHandle;

namespace {

// What the network step reads in one frame, across every socket: peers that
// flood are read in bounded slices, shared out, and cannot hold the frame.
// Each socket takes at most its share of the bytes and datagrams; the step
// stops taking more once its time is spent, and starts each frame where the
// last one stopped, so every socket has its turn.
constexpr size_t kNetReadPerFrame = 1024 * 1024;
constexpr size_t kNetReadPerSocket = 64 * 1024;
constexpr int kNetDatagramsPerFrame = 1024;
constexpr int kNetDatagramsPerSocket = 128;
constexpr int64_t kNetStepBudgetUs = 3000;
constexpr int kNetAcceptsPerFrame = 64;
// Applies to each stage of a blocking connect on its own, so a WebSocket with greeting can wait
// three times this long after the connection itself.
constexpr int kHandshakeWaitMs = 5000;
// Reliable-UDP bookkeeping a flood of senders (or of packets nobody
// acknowledges) could otherwise grow without end: senders past the first
// kRUdpMaxPeers are not taken, and acknowledgements are not kept for
// resending while kRUdpMaxResend nodes wait.
constexpr size_t kRUdpMaxPeers = 1024;
constexpr size_t kRUdpMaxResend = 16384;

struct ktServer;

// A socket of game code goes from new to connected. An accepted one starts at the upgrade on a
// WebSocket server, then waits for the handshake answer unless the server is raw, and only then is
// connected. Data from a server's stream client reaches game code only in the connected state.
enum SocketState
{
    eSock_New = 0,
    eSock_AwaitAnswer = 1,
    eSock_Connected = 2,
    eSock_Closed = 3,
    eSock_AwaitUpgrade = 4,
};

// Stands for three things: a socket made by game code, a client accepted by a server, and a
// server's own main socket. Once it has an entry or a running server it is deleted through Bury,
// because the network step may still hold a pointer to it.
struct ktSocket
{
    explicit ktSocket(int type_) : type(type_) {}
    NetHandle handle = kNetNoHandle;
    // Opened at the first broadcast and kept apart from the main handle, so a TCP socket or server
    // can broadcast too.
    NetHandle broadcast = kNetNoHandle;
    int type = 0;
    int state = eSock_New;
    bool connecting = false;
    // Tells PollConnect what to do when a non-blocking connect succeeds: start the handshake or
    // report the connection at once.
    bool handshakeAfterConnect = false;
    bool greeting = false;
    bool handshaking = false;
    bool reliable = false;
    // 0 starts, 4 waits for the upgrade answer, 1 for the greeting and 3 for the confirmation. A
    // WebSocket with greeting goes 0, 4, 1, 3; a plain socket skips 4.
    int step = 0;
    int64_t handshakeStart = 0, connectStart = 0;
    NetPacketReader packets;
    WebSocketReader frames;
    std::vector<uint8_t> pending;  // an upgrade request or answer being gathered
    std::string wsKey;
    int id = -1;
    std::string address;
    int port = 0, otherPort = 0;
    int receiveTimeout = 120, sendTimeout = 120;
    ktServer* owner = nullptr;
    bool IsWebSocket() const { return type == 6; }
    bool IsDatagram() const { return type == 1 || type == 4 || type == 5; }
    // Ends a pending connect or handshake along with the handles. The state is left alone, so each
    // caller sets it where it needs to.
    void CloseHandles()
    {
        host::Net_ShutdownClose(handle);
        host::Net_Close(broadcast);
        handle = broadcast = kNetNoHandle;
        connecting = handshaking = false;
    }
};

// Owns its main socket but not its clients: those have entries of their own, and the list here
// says which ones this server reads. count follows the list and is compared with maxClients when
// accepting.
struct ktServer
{
    ktSocket* main = nullptr;
    std::vector<ktSocket*> clients;  // accepted sockets, in the order they came
    bool raw = false;
    int type = 0;
    int maxClients = kNetMaxClients;
    int count = 0;
    int id = -1;
    int port = 0;
    // Takes the socket off the list without closing it. Returning false for a stranger lets
    // Net_DestroySlot ask every server in turn.
    bool RemoveClient(ktSocket* s)
    {
        auto it = std::find(clients.begin(), clients.end(), s);
        if (it == clients.end()) return false;
        clients.erase(it);
        --count;
        return true;
    }
};

// Holds a socket or a server, not both. owned marks an accepted client, which Net_Process must not
// read itself because ProcessServer does.
struct Slot
{
    bool inUse = false;
    bool owned = false;
    ktSocket* socket = nullptr;
    ktServer* server = nullptr;
};

// One per remote address, port and local socket. The ids from read up to write still need
// acknowledging; the others stay in the ring as history, so that a repeated packet is recognised.
struct RUdpPeer
{
    std::string address;
    int port = 0;
    int socketId = -1;
    uint32_t ring[255] = {};
    int read = 0, write = 0;
    int64_t lastAck = 0;
    // Counts across the wrap: read 250 and write 3 give (3 - 250 + 255) % 255 = 8.
    int Pending() const { return (write - read + 255) % 255; }
};

// Owns its buffer, which holds the finished datagram and is freed on acknowledgement, on a failed
// resend or at shutdown. The socket is kept as an id and looked up at each resend, so a node may
// outlive it.
struct RUdpResendNode
{
    uint32_t packetId = 0;
    int bufferId = -1;
    std::string host;
    int port = 0;
    int socketId = -1;
    int64_t lastSent = 0;
};

// The entry table stands apart from the state below: its all-zero start needs
// no code, where as a member it would be written out (some 24 KB) when the
// program starts, networking used or not.
Slot g_slots[kNetMaxSockets];
// The entries from this one on have not been used since the table was last
// cleared: the walks over the table stop here, so that a game without sockets
// never reads the table at all.
int g_slotEnd = 0;

// g_slotEnd rises in AllocSlot and drops only in Net_RegisterBuiltins, so the span can contain
// freed entries and a caller has to test inUse.
std::span<Slot> UsedSlots() { return {g_slots, size_t(g_slotEnd)}; }

struct NetState
{
    int connectTimeoutMs = 50000;
    bool nonBlocking = false;
    int eventMap = -1;
    uint64_t eventMapSerial = 0;
    NetEventObserver observer = nullptr;
    void* observerUser = nullptr;
    int depth = 0;  // inside the network step (deletions wait for its end)
    std::vector<ktSocket*> deadSockets;
    std::vector<ktServer*> deadServers;
    std::vector<RUdpPeer> peers;
    std::list<RUdpResendNode> resend;
    // One counter for all peers and sockets, which lets RUdpAcknowledge search the resend list by
    // id alone.
    uint32_t nextPacketId = 1;
    // This frame's reading budget (see kNetReadPerFrame).
    size_t bytesLeft = kNetReadPerFrame;
    int datagramsLeft = kNetDatagramsPerFrame;
    int64_t stepDeadline = 0;
    uint32_t turn = 0;  // where the next step starts
};

NetState g_Net;

// Microseconds for budgets, socket waits and handshakes. The reliable-UDP bookkeeping uses TimerUs
// instead; a time from one clock must not be compared with a time from the other.
int64_t NowUs() { return Clock_Real().Now(); }

// The budget a step starts with; the outermost step opens it.
void OpenBudget()
{
    g_Net.bytesLeft = kNetReadPerFrame;
    g_Net.datagramsLeft = kNetDatagramsPerFrame;
    g_Net.stepDeadline = NowUs() + kNetStepBudgetUs;
}

bool BudgetSpent() { return g_Net.bytesLeft == 0 || g_Net.datagramsLeft <= 0 || NowUs() > g_Net.stepDeadline; }
int64_t TimerUs() { return Clock_Current().Now(); }

void Quiet(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats here and passes the result on as an argument, not as a format, so a percent sign in the
// finished text is not interpreted again. Text past 1023 characters is cut.
void Quiet(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_pDebugConsole->Output("%s", text);
}

// A socket failure on the quiet console, in the words the socket layer's
// games know; a failure outside the table is named by the system's text.
void LogSocketError(int error)
{
    static const struct
    {
        int code;
        const char* line;
    } kLines[] = {
        {EINTR, "Error (WSAEINTR): interrupted system call\n"},
        {EBADF, "Error (WSAEBADF): bad file number\n"},
        {EACCES, "Error (WSAEACCES): permission denied\n"},
        {EFAULT, "Error (WSAEFAULT): bad address\n"},
        {EINVAL, "Error (WSAEINVAL): invalid argument\n"},
        {EMFILE, "Error (WSAEMFILE): too many open files\n"},
        {EWOULDBLOCK, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {EINPROGRESS, "Error (WSAEINPROGRESS): operation now in progress\n"},
        {EALREADY, "Error (WSAEALREADY): operation already in progress\n"},
        {ENOTSOCK, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
        {EDESTADDRREQ, "Error (WSAEDESTADDRREQ): destination address required\n"},
        {EPROTOTYPE, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
        {EPROTONOSUPPORT, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {EOPNOTSUPP, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
        {ETIMEDOUT, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {ECONNREFUSED, "Error (WSAECONNREFUSED): Connection refused.\n"},
    };
    for (const auto& row : kLines) {
        if (row.code == error) {
            Quiet("%s", row.line);
            return;
        }
    }
    Quiet("Error: %s\n", host::Net_ErrorText(error).c_str());
}

// ---- deletion (deferred while the network step runs: events may destroy
// entries that the step is still walking) ----

void Bury(ktSocket* s)
{
    if (s == nullptr) return;
    // The connection ends now; only the memory waits. During a step some caller further up may
    // still hold the pointer, and state and handle let it see that the socket is gone.
    s->CloseHandles();
    s->state = eSock_Closed;
    if (g_Net.depth > 0)
        g_Net.deadSockets.push_back(s);
    else
        delete s;
}

// Takes the main socket with it, since no entry points there directly. The clients are only
// forgotten: Net_DestroySlot has already made them ordinary sockets.
void Bury(ktServer* server)
{
    if (server == nullptr) return;
    Bury(server->main);
    server->main = nullptr;
    server->clients.clear();
    if (g_Net.depth > 0)
        g_Net.deadServers.push_back(server);
    else
        delete server;
}

void FlushDead()
{
    for (ktSocket* s : g_Net.deadSockets)
        delete s;
    for (ktServer* s : g_Net.deadServers)
        delete s;
    g_Net.deadSockets.clear();
    g_Net.deadServers.clear();
}

// Counts nested steps. A blocking connect called from an event runs Net_ProcessServers inside
// Net_Process; the inner step then shares the outer one's budget and leaves the dead objects to
// it.
struct StepScope
{
    StepScope()
    {
        if (g_Net.depth++ == 0) OpenBudget();
    }
    ~StepScope()
    {
        if (--g_Net.depth == 0) FlushDead();
    }
};

// ---- the socket table ----

int AllocSlot()
{
    // Takes the lowest free entry, so an id can be reused soon after it is freed. The entry is
    // marked in use before it has a socket or server, and a caller that then fails must release
    // it.
    for (int i = 0; i < kNetMaxSockets; ++i) {
        if (!g_slots[i].inUse) {
            g_slots[i] = Slot{true, false, nullptr, nullptr};
            g_slotEnd = std::max(g_slotEnd, i + 1);
            return i;
        }
    }
    return -1;
}

bool IsEntry(int id) { return id >= 0 && id < kNetMaxSockets && g_slots[id].inUse; }

// A server's id stands for its main socket, so sending and socket settings work on servers too.
ktSocket* SocketOf(int id)
{
    if (!IsEntry(id)) return nullptr;
    const Slot& s = g_slots[id];
    if (s.socket != nullptr) return s.socket;
    return s.server != nullptr ? s.server->main : nullptr;
}

// Compares the pointer without following it, so it can be asked about a server that an event has
// destroyed. Deferred deletion keeps the address from being reused during the step.
bool ServerStillLive(ktServer* server)
{
    for (const Slot& s : UsedSlots())
        if (s.inUse && s.server == server) return true;
    return false;
}

void FreeSlotOfSocket(ktSocket* socket)
{
    for (Slot& s : UsedSlots()) {
        if (s.inUse && s.socket == socket) {
            s = Slot{};
            break;
        }
    }
    Bury(socket);
}

// ---- events ----

int ResetEventMap()
{
    // The id alone is not enough: game code may have destroyed the map and another may have taken
    // its number, and clearing that one would wipe the game's own data.
    if (g_Net.eventMap < 0 || DS_MapSerialById(g_Net.eventMap) != g_Net.eventMapSerial) {
        g_Net.eventMap = DS_MapCreate();
        g_Net.eventMapSerial = DS_MapSerialById(g_Net.eventMap);
    } else {
        DS_MapGetById(g_Net.eventMap)->Clear();
    }
    return g_Net.eventMap;
}

void AddText(int map, const char* key, const std::string& text)
{
    CDS_Map* m = DS_MapGetById(map);
    if (m != nullptr) m->AddNamedValue(key, 0, text.c_str());
}

// Restores the previous async_load rather than -1, because a networking event can be raised while
// another event is being performed.
void Raise(int map)
{
    const int previous = Event_GetAsyncLoadMap();
    Event_SetAsyncLoadMap(map);
    if (g_Net.observer != nullptr) g_Net.observer(map, g_Net.observerUser);
    PerformEventAll(ev_other, ev_networking);
    Event_SetAsyncLoadMap(previous);
}

// Type 1 is a connect and type 2 a disconnect. The address and ports come as values because the
// socket may already be buried when a disconnect is raised.
void PostConnectEvent(int serverId, int socketId, int port, int otherPort, const std::string& address, bool connected)
{
    const int map = ResetEventMap();
    DS_MapAddRealPair(map, "type", connected ? 1 : 2);
    DS_MapAddRealPair(map, "id", serverId);
    DS_MapAddRealPair(map, "socket", socketId);
    DS_MapAddRealPair(map, "port", port);
    DS_MapAddRealPair(map, "other_port", otherPort);
    AddText(map, "ip", address);
    Raise(map);
}

void PostDataEvent(const ktSocket* s, int bufferId, int size)
{
    const int map = ResetEventMap();
    DS_MapAddRealPair(map, "type", 3);
    DS_MapAddRealPair(map, "id", s->id);
    DS_MapAddRealPair(map, "buffer", bufferId);
    DS_MapAddRealPair(map, "size", size);
    AddText(map, "ip", s->address);
    DS_MapAddRealPair(map, "port", s->port);
    Raise(map);
}

// Type 4 answers a non-blocking connect, with the same number under id and socket. Only
// PollConnect raises it, as a blocking connect returns its result directly.
void PostConnectResultEvent(const ktSocket* s, bool succeeded)
{
    const int map = ResetEventMap();
    DS_MapAddRealPair(map, "type", 4);
    DS_MapAddRealPair(map, "socket", s->id);
    DS_MapAddRealPair(map, "id", s->id);
    DS_MapAddRealPair(map, "succeeded", succeeded ? 1 : 0);
    AddText(map, "ip", s->address);
    DS_MapAddRealPair(map, "port", s->port);
    Raise(map);
}

// The payload goes to game code in a buffer that lives for the event only.
// With "-networkdebug", what is received and written is dumped on the quiet
// console: per 16 bytes the offset, the bytes in hexadecimal, then the bytes
// again with every one that is not a letter or digit shown as ".".
void HexDump(const char* label, const uint8_t* bytes, size_t length)
{
    if (!g_Switches.networkDebug) return;
    g_pDebugConsole->Output("%s", label);
    for (size_t line = 0; line < length; line += 16) {
        std::string text;
        char piece[16];
        std::snprintf(piece, sizeof piece, "%08x :: ", unsigned(line));
        text += piece;
        const size_t end = std::min(length, line + 16);
        for (size_t i = line; i < end; ++i) {
            std::snprintf(piece, sizeof piece, " %02x", bytes[i]);
            text += piece;
        }
        text += '\t';
        for (size_t i = line; i < end; ++i) {
            text += ' ';
            text += std::isalnum(bytes[i]) ? char(bytes[i]) : '.';
        }
        text += '\n';
        g_pDebugConsole->Output("%s", text.c_str());
    }
}

// Strips the packet header if there is one, copies the payload into a buffer and raises the event
// before returning. Afterwards the socket may be closed, so a caller that goes on using it has to
// check for that.
void DeliverData(ktSocket* s, const uint8_t* bytes, size_t length)
{
    HexDump("RCV : ", bytes, length);
    const uint8_t* payload = nullptr;
    size_t n = 0;
    Net_PacketPayload(bytes, length, &payload, &n);
    // At least one byte is asked for, even for an empty payload; the used size and the event's
    // size still say 0.
    const int buffer = Buffer_Create(int(std::max<size_t>(n, 1)), eBuffer_Fixed, 1);
    IBuffer* b = Buffer_GetById(buffer);
    if (b == nullptr) return;
    if (n > 0) std::memcpy(b->Data(), payload, n);
    b->SetUsedSize(int(n));
    PostDataEvent(s, buffer, int(n));
    Buffer_FreeById(buffer);
}

// ---- sending ----

// Sends every byte, waiting for room up to the send time-out; the count sent
// or a negative failure.
int64_t SendAll(ktSocket* s, const uint8_t* bytes, size_t length)
{
    if (s->handle == kNetNoHandle) return -1;
    size_t sent = 0;
    // The socket's own time-out is raised to at least a second: the default of 120 gives 1000 ms.
    // The deadline covers the whole call, not each piece.
    const int64_t deadline = NowUs() + int64_t(std::max(s->sendTimeout, 1000)) * 1000;
    while (sent < length) {
        const int64_t r = host::Net_Send(s->handle, bytes + sent, length - sent);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        if (r == -EAGAIN && NowUs() < deadline) {
            host::Net_WaitWritable(s->handle, 10);
            continue;
        }
        // Bytes already sent win over the error, so a caller that needs everything sent has to
        // compare the count with the length.
        return sent > 0 ? int64_t(sent) : (r == 0 ? -1 : r);
    }
    return int64_t(sent);
}

// Returns the bytes on the wire, frame header and mask included, not the payload's size: 16 bytes
// from a client make 2 + 4 + 16 = 22.
int64_t SendFrame(ktSocket* s, const uint8_t* bytes, size_t length, bool header, int opcode = 2)
{
    HexDump("WRI : ", bytes, length);
    std::vector<uint8_t> payload =
        header ? Net_FramePacket(bytes, length) : std::vector<uint8_t>(bytes, bytes + length);
    // Frames from a client are masked, as the protocol requires; a server's are not.
    const bool mask = s->owner == nullptr;
    const std::vector<uint8_t> frame = WebSocket_Frame(payload.data(), payload.size(), mask, uint32_t(NowUs()), opcode);
    return SendAll(s, frame.data(), frame.size());
}

int64_t SendPacket(ktSocket* s, const uint8_t* bytes, size_t length)
{
    HexDump("WRI : ", bytes, length);
    const std::vector<uint8_t> packet = Net_FramePacket(bytes, length);
    return SendAll(s, packet.data(), packet.size());
}

// A handshake message: a frame on a WebSocket, raw otherwise.
int64_t SendControl(ktSocket* s, const uint8_t* bytes, size_t length)
{
    return s->IsWebSocket() ? SendFrame(s, bytes, length, false) : SendAll(s, bytes, length);
}

// Returns 0 when the whole datagram went out, -1 or the negated error when the host did not
// resolve, -2 for a failed send and -3 for a short one. A socket without a handle gets a UDP one
// here.
int64_t SendTo(ktSocket* s, const std::string& host, int port, const uint8_t* bytes, size_t length)
{
    int error = 0;
    const std::string address = host::Net_Resolve(host, &error);
    if (address.empty()) return error != 0 ? -std::abs(error) : -1;
    if (s->handle == kNetNoHandle) s->handle = host::Net_UdpSocket();
    const int64_t r = host::Net_SendTo(s->handle, address, port, bytes, length);
    if (r < 0) return -2;
    return size_t(r) < length ? -3 : 0;
}

int64_t SendUdp(ktSocket* s, const std::string& host, int port, const uint8_t* bytes, size_t length, bool header)
{
    const std::vector<uint8_t> datagram =
        header ? Net_FramePacket(bytes, length) : std::vector<uint8_t>(bytes, bytes + length);
    const int64_t r = SendTo(s, host, port, datagram.data(), datagram.size());
    return r < 0 ? r : int64_t(datagram.size());
}

// ---- reliable UDP ----

uint32_t Crc(const uint8_t* bytes, size_t length) { return Crc32_Buffer(bytes, length); }

// Sends a datagram that RUdpMakeDatagram has built, so no packet header is added. A negative size
// means the buffer's used size. Entry and buffer are looked up afresh, since either may be gone by
// the time of a resend.
int64_t RUdpSendRaw(int socketId, const std::string& host, int port, int bufferId, int size)
{
    IBuffer* b = Buffer_GetById(bufferId);
    ktSocket* s = SocketOf(socketId);
    if (b == nullptr || s == nullptr) return -1;
    const int n = size < 0 ? b->UsedSize() : std::min(size, b->Size());
    return SendUdp(s, host, port, b->Data(), size_t(std::max(n, 0)), false);
}

// Layout: checksum at 0, type at 4, packet id at 8, payload from 12. Returns the id of a new
// buffer that the caller owns, or -1; a packet id is used up only when the buffer exists.
int RUdpMakeDatagram(int type, const uint8_t* payload, size_t length, uint32_t* packetId)
{
    const int id = Buffer_Create(int(length + 12), eBuffer_Fast, 1);
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) return -1;
    *packetId = g_Net.nextPacketId++;
    uint8_t* d = b->Data();
    Net_WriteU32(d + 4, uint32_t(type));
    Net_WriteU32(d + 8, *packetId);
    if (length > 0) std::memcpy(d + 12, payload, length);
    // Written last, as it covers the type, the id and the payload: with 5 payload bytes, 13 bytes
    // from offset 4.
    Net_WriteU32(d, Crc(d + 4, length + 8));
    b->SetUsedSize(int(length + 12));
    return id;
}

// Hands the buffer over to the list. Adding at the back with the present time keeps the list
// sorted by last sending, on which RUdpTimers relies to stop early.
void RUdpQueue(int socketId, const std::string& host, int port, int bufferId, uint32_t packetId)
{
    g_Net.resend.push_back(RUdpResendNode{packetId, bufferId, host, port, socketId, TimerUs()});
}

int64_t RUdpSend(int socketId, const std::string& host, int port, const uint8_t* payload, size_t length)
{
    uint32_t packetId = 0;
    const int datagram = RUdpMakeDatagram(1, payload, length, &packetId);
    if (datagram < 0) return -1;
    const int64_t r = RUdpSendRaw(socketId, host, port, datagram, int(length + 12));
    // Queued even when the send failed, so that it is tried again once the resend time has passed.
    RUdpQueue(socketId, host, port, datagram, packetId);
    if (r < 0) return r;
    // Takes the 12 header bytes off again: 5 payload bytes travel as 17 and return 5. An empty
    // payload travels as 12 and returns -4.
    return r >= 13 ? r - 12 : -4;
}

// Packs each pending id as four bytes into a datagram of type 2. The acknowledgement has a packet
// id too and, while the resend list has room, is resent like data until the other side
// acknowledges it.
void RUdpSendAck(RUdpPeer& peer)
{
    std::vector<uint8_t> ids;
    for (int i = peer.read; i != peer.write; i = (i + 1) % 255) {
        uint8_t w[4];
        Net_WriteU32(w, peer.ring[i]);
        ids.insert(ids.end(), w, w + 4);
    }
    uint32_t packetId = 0;
    const int datagram = RUdpMakeDatagram(2, ids.data(), ids.size(), &packetId);
    if (datagram >= 0) {
        RUdpSendRaw(peer.socketId, peer.address, peer.port, datagram, int(ids.size() + 12));
        if (g_Net.resend.size() < kRUdpMaxResend)
            RUdpQueue(peer.socketId, peer.address, peer.port, datagram, packetId);
        else
            Buffer_FreeById(datagram);
    }
    peer.read = peer.write;
    peer.lastAck = TimerUs();
}

// True when the packet is new from this peer. Data and acknowledgements both pass through here, so
// both are acknowledged in turn and neither is handled twice while its id is in the ring.
bool RUdpRecordReceived(int socketId, const std::string& address, int port, uint32_t packetId)
{
    auto it = std::find_if(g_Net.peers.begin(), g_Net.peers.end(), [&](const RUdpPeer& p) {
        return p.address == address && p.port == port && p.socketId == socketId;
    });
    if (it == g_Net.peers.end()) {
        if (g_Net.peers.size() >= kRUdpMaxPeers) {
            Quiet("RELY: too many peers, discarding packet from %s:%d\n", address.c_str(), port);
            return false;
        }
        RUdpPeer peer;
        peer.address = address;
        peer.port = port;
        peer.socketId = socketId;
        peer.lastAck = TimerUs();
        std::fill(std::begin(peer.ring), std::end(peer.ring), 0u);
        g_Net.peers.push_back(peer);
        it = g_Net.peers.end() - 1;
    } else {
        // The whole ring is searched, acknowledged ids included, so a repeat is recognised until
        // 255 newer packets from the peer have been recorded.
        for (uint32_t id : it->ring) {
            if (id == packetId) {
                Quiet("Already received packet %u from %s:%d\n", packetId, address.c_str(), port);
                return false;
            }
        }
    }
    it->ring[it->write] = packetId;
    it->write = (it->write + 1) % 255;
    // Acknowledges before the ring fills: with read at 0, the 254th packet moves write to 254, and
    // one more would make write equal read, which means empty.
    if ((it->write + 1) % 255 == it->read) RUdpSendAck(*it);
    return true;
}

bool RUdpAcknowledge(uint32_t packetId)
{
    for (auto it = g_Net.resend.begin(); it != g_Net.resend.end(); ++it) {
        if (it->packetId == packetId) {
            Buffer_FreeById(it->bufferId);
            g_Net.resend.erase(it);
            return true;
        }
    }
    return false;
}

// The payload to deliver (into out), or false.
bool RUdpReceive(ktSocket* s, const uint8_t* d, size_t length, std::vector<uint8_t>& out)
{
    if (length < 12 || Crc(d + 4, length - 4) != Net_ReadU32(d)) {
        Quiet("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", s->address.c_str(), s->port);
        return false;
    }
    const uint32_t type = Net_ReadU32(d + 4) & 0xFF;
    const uint32_t packetId = Net_ReadU32(d + 8);
    switch (type) {
    // This type is handed on from offset 8, right after the type word, and nothing is recorded or
    // acknowledged for it.
    case 0:
        out.assign(d + 8, d + length);
        return true;
    case 1:
        if (!RUdpRecordReceived(s->id, s->address, s->port, packetId)) return false;
        out.assign(d + 12, d + length);
        return true;
    case 2:
        if (!RUdpRecordReceived(s->id, s->address, s->port, packetId)) return false;
        for (size_t i = 12; i + 4 <= length; i += 4)
            RUdpAcknowledge(Net_ReadU32(d + i));
        return false;
    default:
        Quiet("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", s->address.c_str(), s->port);
        return false;
    }
}

void RUdpTimers()
{
    const int64_t now = TimerUs();
    // An acknowledgement is held back for about a second, so that several ids can share a
    // datagram.
    for (RUdpPeer& peer : g_Net.peers)
        if (now - peer.lastAck > 1000000 && peer.Pending() > 0) RUdpSendAck(peer);
    // The queue is in order of last sending: the walk stops at the first node not yet due.
    while (!g_Net.resend.empty() && now - g_Net.resend.front().lastSent > 3000000) {
        RUdpResendNode node = g_Net.resend.front();
        g_Net.resend.pop_front();
        IBuffer* b = Buffer_GetById(node.bufferId);
        if (SocketOf(node.socketId) != nullptr && b != nullptr &&
            RUdpSendRaw(node.socketId, node.host, node.port, node.bufferId, b->UsedSize()) >= 0) {
            // To the back of the list with the new time, which keeps the order and lets the loop
            // end, as the node is no longer due.
            node.lastSent = now;
            g_Net.resend.push_back(node);
        } else {
            Buffer_FreeById(node.bufferId);
        }
    }
}

// ---- receiving ----

enum class ReadResult
{
    Nothing,
    Data,
    Closed,
};

// At most this socket's share of the frame's bytes; what is left stays with
// the system for the next frame.
ReadResult ReadAvailable(ktSocket* s, std::vector<uint8_t>& out)
{
    out.clear();
    const size_t share = std::min(kNetReadPerSocket, g_Net.bytesLeft);
    uint8_t chunk[16384];
    while (out.size() < share) {
        const int64_t r = host::Net_Recv(s->handle, chunk, std::min(sizeof chunk, share - out.size()));
        if (r > 0) {
            out.insert(out.end(), chunk, chunk + r);
            g_Net.bytesLeft -= size_t(r);
            continue;
        }
        // An end of stream after some data is reported as data; the next read meets it again and
        // reports the close, so the last bytes are not lost.
        if (r == 0) return out.empty() ? ReadResult::Closed : ReadResult::Data;
        if (r == -EAGAIN || r == -EINTR) break;
        return out.empty() ? ReadResult::Closed : ReadResult::Data;
    }
    return out.empty() ? ReadResult::Nothing : ReadResult::Data;
}

// How many datagrams this socket may take now.
int DatagramShare() { return std::min(kNetDatagramsPerSocket, g_Net.datagramsLeft); }

void HandleClientData(ktServer* server, ktSocket* s, const uint8_t* bytes, size_t length);
bool AcceptWebSocket(ktServer* server, ktSocket* s);

// Splits bytes into messages and packets and hands each on; false when the
// peer broke a format or a limit (the caller closes the socket).
bool ProcessIncoming(ktSocket* s, ktServer* server, const uint8_t* bytes, size_t length)
{
    // Before the upgrade the bytes are HTTP text, which may come in pieces, so they are gathered
    // and parsed again from the start each time.
    if (server != nullptr && s->state == eSock_AwaitUpgrade) {
        s->pending.insert(s->pending.end(), bytes, bytes + length);
        return AcceptWebSocket(server, s);
    }
    // Feeds the packet splitter and hands on each whole packet. False only for a refused length; a
    // socket closed by its own event returns true, since it needs no second closing.
    auto packetsOf = [&](const uint8_t* data, size_t n) {
        s->packets.Feed(data, n);
        const uint8_t* packet = nullptr;
        size_t size = 0;
        for (;;) {
            const NetRead r = s->packets.Next(&packet, &size);
            if (r == NetRead::NeedMore) return true;
            if (r == NetRead::Refused) {
                Quiet("Socket(%d): packet length over the limit, closing.\n", s->id);
                return false;
            }
            // The packet may be overwritten by the next Feed: handed on now.
            if (server != nullptr)
                HandleClientData(server, s, packet, size);
            else
                DeliverData(s, packet, size);
            // The event just raised may have destroyed this socket. Its memory lasts until the
            // step ends, so the fields can still be read, but no further packet may be delivered.
            if (s->state == eSock_Closed || s->handle == kNetNoHandle) return true;
        }
    };
    if (!s->IsWebSocket()) return packetsOf(bytes, length);
    s->frames.Feed(bytes, length);
    std::vector<uint8_t> message;
    for (;;) {
        switch (s->frames.Next(message)) {
        case WebSocketEvent::NeedMore:
            return true;
        case WebSocketEvent::Message:
            // A message is split like stream bytes, so it may hold several packets, or part of one
            // that the next message completes.
            if (!packetsOf(message.data(), message.size())) return false;
            if (s->state == eSock_Closed || s->handle == kNetNoHandle) return true;
            break;
        case WebSocketEvent::Ping:
            SendFrame(s, message.data(), message.size(), false, 10);
            break;
        case WebSocketEvent::Close:
            if (s->frames.CloseCode() < 0)
                Quiet("Socket(%d): Connection closed, no error.\n", s->id);
            else
                Quiet("Socket(%d): Connection closed, error code %d.\n", s->id, s->frames.CloseCode());
            return false;
        case WebSocketEvent::Refused:
            if (s->frames.BadOpcode() >= 0)
                Quiet("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", s->id,
                      s->frames.BadOpcode(), unsigned(s->frames.BadHeader()), int(s->frames.BadLength()));
            else
                Quiet("Socket(%d): WebSocket frame refused (length over the limit or a broken fragment).\n", s->id);
            return false;
        }
    }
}

// A stand-alone socket that a peer closed or broke: its handle is closed.
void CloseStandalone(ktSocket* s)
{
    // The entry stays in use with a closed socket, and game code still has to destroy it. The
    // readers are emptied so that a later connect does not start with old bytes.
    s->CloseHandles();
    s->state = eSock_Closed;
    s->packets.Clear();
    s->frames.Clear();
}

void ReceiveStream(ktSocket* s)
{
    std::vector<uint8_t> bytes;
    const ReadResult r = ReadAvailable(s, bytes);
    if (r == ReadResult::Nothing) return;
    if (r == ReadResult::Closed) {
        CloseStandalone(s);
        return;
    }
    if (!ProcessIncoming(s, nullptr, bytes.data(), bytes.size())) CloseStandalone(s);
}

void ReceiveDatagrams(ktSocket* s)
{
    std::vector<uint8_t> datagram(65536);
    std::vector<uint8_t> payload;
    const int share = DatagramShare();
    for (int i = 0; i < share && s->handle != kNetNoHandle; ++i) {
        std::string address;
        int port = 0;
        const int64_t n = host::Net_RecvFrom(s->handle, datagram.data(), datagram.size(), &address, &port);
        if (n < 0) break;
        --g_Net.datagramsLeft;
        // Set before the packet is handled: the reliable layer finds the peer by them and the
        // event reports them.
        s->address = address;
        s->port = port;
        if (s->reliable) {
            if (RUdpReceive(s, datagram.data(), size_t(n), payload)) DeliverData(s, payload.data(), payload.size());
        } else {
            DeliverData(s, datagram.data(), size_t(n));
        }
    }
}

// ---- servers ----

void DropClient(ktServer* server, ktSocket* s, bool raiseDisconnect)
{
    const bool connected = s->state >= eSock_Connected && s->state != eSock_Closed;
    // Copied now, since the socket is buried before the event is raised. When the disconnect event
    // runs, the client has already left the server's list and its entry is free.
    const int entry = s->id;
    const std::string address = s->address;
    const int otherPort = s->otherPort;
    server->RemoveClient(s);
    s->CloseHandles();
    FreeSlotOfSocket(s);
    if (raiseDisconnect && connected) PostConnectEvent(server->id, entry, server->port, otherPort, address, false);
}

// Gets one packet or datagram. In the answer state it must be the handshake answer: a match
// connects the client, anything else drops it without an event.
void HandleClientData(ktServer* server, ktSocket* s, const uint8_t* bytes, size_t length)
{
    if (s->state == eSock_AwaitAnswer) {
        if (Net_IsHandshakeAnswer(bytes, length)) {
            const std::vector<uint8_t> confirm = Net_HandshakeConfirmation();
            // The confirmation goes out before the event, so that anything the event handler sends
            // comes after it on the stream.
            SendControl(s, confirm.data(), confirm.size());
            s->state = eSock_Connected;
            PostConnectEvent(server->id, s->id, s->port, s->otherPort, s->address, true);
        } else {
            Quiet("ERROR: login failed\n");
            server->RemoveClient(s);
            FreeSlotOfSocket(s);
        }
        return;
    }
    // A datagram server's main socket never becomes connected, so its data is let through because
    // it is the main socket.
    if (s->state == eSock_Connected || (server->main == s && s->IsDatagram())) DeliverData(s, bytes, length);
}

// Returns true while the request is incomplete and also after a refusal, when the client has
// already been dropped here; false can come only from the frames that followed the request.
bool AcceptWebSocket(ktServer* server, ktSocket* s)
{
    const WebSocketUpgrade up = WebSocket_ParseUpgrade(s->pending.data(), s->pending.size());
    if (!up.complete) return true;
    if (!up.ok) {
        // Dropped without an event: it never took part.
        Quiet("Socket(%d): WS handshake failed (%s).\n", s->id, up.failure.c_str());
        DropClient(server, s, false);
        return true;
    }
    const std::string answer = WebSocket_UpgradeAnswer(up.key);
    SendAll(s, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    Quiet("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", s->id);
    // A client may send its first frames right behind the request; they were gathered with it and
    // go through ProcessIncoming once the state has changed.
    std::vector<uint8_t> rest(s->pending.begin() + std::ptrdiff_t(up.length), s->pending.end());
    s->pending.clear();
    if (server->raw) {
        s->state = eSock_Connected;
        PostConnectEvent(server->id, s->id, s->port, s->otherPort, s->address, true);
    } else {
        s->state = eSock_AwaitAnswer;
        SendFrame(s, reinterpret_cast<const uint8_t*>(kNetGreeting), sizeof kNetGreeting, false);
    }
    if (!rest.empty() && s->state != eSock_Closed) return ProcessIncoming(s, server, rest.data(), rest.size());
    return true;
}

// For a connection that never got an entry, so it is deleted directly and no event is raised.
void RefuseClient(ktSocket* s)
{
    host::Net_PeerName(s->handle, &s->address, &s->otherPort);
    Quiet("Client Refused: %s\n", s->address.c_str());
    if (host::Net_Send(s->handle, kNetFarewell, 6) < 6) Quiet("send error");
    s->CloseHandles();
    delete s;
}

void AcceptClients(ktServer* server)
{
    for (int i = 0; i < kNetAcceptsPerFrame; ++i) {
        const NetHandle h = host::Net_Accept(server->main->handle, nullptr, nullptr);
        if (h == kNetNoHandle) {
            // The loop ends when no connection is waiting; anything else is a failure.
            if (errno != EAGAIN && errno != EWOULDBLOCK) LogSocketError(errno);
            return;
        }
        auto* s = new ktSocket(server->type);
        s->handle = h;
        s->owner = server;
        host::Net_SetNoDelay(h, true);
        if (server->count >= server->maxClients) {
            RefuseClient(s);
            continue;
        }
        const int entry = AllocSlot();
        if (entry < 0) {
            RefuseClient(s);
            continue;
        }
        g_slots[entry].owned = true;
        g_slots[entry].socket = s;
        ++server->count;
        server->clients.push_back(s);
        host::Net_PeerName(h, &s->address, &s->otherPort);
        s->id = entry;
        s->port = server->port;
        Quiet("Client(%d) Connected: %s\n", entry, s->address.c_str());
        if (s->IsWebSocket()) {
            s->state = eSock_AwaitUpgrade;
        } else if (server->raw) {
            s->state = eSock_Connected;
            PostConnectEvent(server->id, entry, s->port, s->otherPort, s->address, true);
        } else {
            s->state = eSock_AwaitAnswer;
            if (SendAll(s, reinterpret_cast<const uint8_t*>(kNetGreeting), sizeof kNetGreeting) !=
                int64_t(sizeof kNetGreeting)) {
                server->RemoveClient(s);
                Quiet("send error");
            }
        }
        // The connect event may have destroyed the server. It is then buried, not yet deleted, but
        // there is nothing left to accept on.
        if (!ServerStillLive(server) || server->main == nullptr) return;
    }
}

void ProcessServer(ktServer* server)
{
    if (server->main == nullptr || server->main->handle == kNetNoHandle) return;
    if (server->main->IsDatagram()) {
        ktSocket* m = server->main;
        std::vector<uint8_t> datagram(65536);
        const int share = DatagramShare();
        for (int i = 0; i < share; ++i) {
            std::string address;
            int port = 0;
            const int64_t n = host::Net_RecvFrom(m->handle, datagram.data(), datagram.size(), &address, &port);
            if (n < 0) break;
            --g_Net.datagramsLeft;
            m->address = address;
            // One socket serves all senders of a datagram server, so its address fields are
            // overwritten for each datagram and hold for that event only.
            m->port = m->otherPort = port;
            HandleClientData(server, m, datagram.data(), size_t(n));
            if (!ServerStillLive(server) || server->main == nullptr) return;
        }
        return;
    }
    // A copy, because events can remove clients while the loop runs. Clients accepted in this step
    // may be missing from it and are then read from the next one on.
    std::vector<ktSocket*> scratch;
    // The listening handle is first, so client i is found at ready[i + 1].
    std::vector<NetHandle> handles{server->main->handle};
    for (ktSocket* c : server->clients) {
        scratch.push_back(c);
        handles.push_back(c->handle);
    }
    std::vector<bool> ready;
    if (host::Net_PollRead(handles, 0, ready) < 0) {
        LogSocketError(errno);
        return;
    }
    if (ready[0]) AcceptClients(server);
    // The clients take their turns from a place that moves on every frame.
    const size_t first = scratch.empty() ? 0 : g_Net.turn % scratch.size();
    for (size_t k = 0; k < scratch.size(); ++k) {
        // With three clients and a turn of 7 the start is 1 and the order 1, 2, 0, so a spent
        // budget does not keep cutting off the same ones.
        const size_t i = (first + k) % scratch.size();
        if (!ready[i + 1]) continue;
        if (!ServerStillLive(server) || BudgetSpent()) return;
        ktSocket* s = scratch[i];
        // An event may have dropped this client meanwhile.
        if (std::find(server->clients.begin(), server->clients.end(), s) == server->clients.end()) continue;
        std::vector<uint8_t> bytes;
        const ReadResult r = ReadAvailable(s, bytes);
        if (r == ReadResult::Nothing) continue;
        bool keep = r == ReadResult::Data && ProcessIncoming(s, server, bytes.data(), bytes.size());
        // Processing may have dropped the client itself, for example after a failed upgrade; only
        // one that is still listed is dropped here.
        if (std::find(server->clients.begin(), server->clients.end(), s) == server->clients.end()) continue;
        if (!keep) {
            Quiet("Client(%d) Disconnected: %s\n", s->id, s->address.c_str());
            DropClient(server, s, true);
        }
    }
}

// Sets the server's main socket and port only on success. On failure the new socket is deleted
// here, while the server stays the caller's to delete.
int StartServer(ktServer* server, int type, int port, int maxClients)
{
    if (type != 0 && type != 1 && type != 6) return -1;
    server->type = type;
    server->maxClients = maxClients;
    auto* m = new ktSocket(type);
    m->handle = type == 1 ? host::Net_UdpSocket() : host::Net_TcpSocket();
    if (m->handle == kNetNoHandle) {
        Quiet("Error: Can't create socket\n");
        Quiet("Error: Can't open main server socket\n");
        delete m;
        return -1;
    }
    if (type != 1) host::Net_SetNoDelay(m->handle, true);
    int r = host::Net_Bind(m->handle, port);
    if (r < 0) {
        Quiet("Error (0x%8x): Can't bind port\nSetting SO_REUSEADDR and retrying...", -r);
        host::Net_SetReuseAddress(m->handle, true);
        r = host::Net_Bind(m->handle, port);
        if (r < 0) Quiet("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", -r);
    }
    if (r < 0) {
        Quiet("cannot bind port ");
        m->CloseHandles();
        delete m;
        return r;
    }
    if (type != 1) {
        r = host::Net_Listen(m->handle, 5);
        if (r < 0) {
            Quiet("cannot listen on selected port");
            m->CloseHandles();
            delete m;
            return r;
        }
    }
    server->main = m;
    // Port 0 lets the system choose, so the real number is read back from the handle.
    server->port = port != 0 ? port : host::Net_LocalPort(m->handle);
    m->port = server->port;
    return 0;
}

// ---- connecting and the handshakes ----

int Connect(ktSocket* s, const std::string& host, int port)
{
    int error = 0;
    const std::string address = host::Net_Resolve(host, &error);
    if (address.empty()) return -1;
    s->address = address;
    s->port = port;
    // A handle made earlier is kept, because network_create_socket_ext may have bound it to a
    // port.
    if (s->handle == kNetNoHandle) s->handle = host::Net_TcpSocket();
    if (s->handle == kNetNoHandle) return -1;
    host::Net_SetNoDelay(s->handle, true);
    const int r = host::Net_Connect(s->handle, address, port);
    if (r < 0) {
        s->CloseHandles();
        return r;
    }
    // Left to PollConnect in later steps, even when the connection stands already, so game code
    // learns the result through an event in either case.
    if (g_Net.nonBlocking) {
        s->connecting = true;
        s->connectStart = NowUs();
        return 0;
    }
    // 1 means still in progress. Becoming writable ends the wait for success and failure alike, so
    // the pending error decides.
    if (r == 1) {
        const bool writable = host::Net_WaitWritable(s->handle, g_Net.connectTimeoutMs);
        const int pending = writable ? host::Net_PendingError(s->handle) : 0;
        if (!writable || pending != 0) {
            if (!writable) Quiet("Socket timeout connecting\n");
            s->CloseHandles();
            return writable ? pending : -1;
        }
    }
    s->state = eSock_Connected;
    return 0;
}

// Reads the wanted bytes (one frame's payload on a WebSocket past its
// upgrade), serving the servers of this process while it waits.
std::vector<uint8_t> ReadSync(ktSocket* s, int timeoutMs, size_t wanted)
{
    std::vector<uint8_t> out;
    const int64_t deadline = NowUs() + int64_t(timeoutMs) * 1000;
    for (;;) {
        if (s->handle == kNetNoHandle) return out;
        if (s->IsWebSocket()) {
            std::vector<uint8_t> message;
            WebSocketEvent e;
            // Pings are answered even here, or a peer could give the connection up while this call
            // waits.
            while ((e = s->frames.Next(message)) == WebSocketEvent::Ping)
                SendFrame(s, message.data(), message.size(), false, 10);
            if (e == WebSocketEvent::Message) return message;
            if (e != WebSocketEvent::NeedMore) return out;
            uint8_t chunk[4096];
            const int64_t r = host::Net_Recv(s->handle, chunk, sizeof chunk);
            if (r > 0) {
                s->frames.Feed(chunk, size_t(r));
                continue;
            }
            if (r == 0) return out;
        } else {
            uint8_t chunk[4096];
            // Never reads past the wanted bytes: what follows the handshake belongs to the packet
            // reader and must stay with the system until the socket is read normally.
            const int64_t got = host::Net_Recv(s->handle, chunk, std::min(sizeof chunk, wanted - out.size()));
            if (got > 0) {
                out.insert(out.end(), chunk, chunk + got);
                if (out.size() >= wanted) return out;
                continue;
            }
            if (got == 0) return out;
        }
        // A time-out of 0 makes one attempt without waiting, which is how StepHandshake calls in
        // once it knows the message is there.
        if (NowUs() >= deadline) {
            if (timeoutMs > 0) Quiet("Socket(%d): Synchronous read timed out.\n", s->id);
            return out;
        }
        // The peer may be a server in this very process. Without this it could not accept or
        // answer while the call waits, and the handshake would time out.
        Net_ProcessServers();
        host::Net_WaitReadable(s->handle, 5);
    }
}

bool HandshakeStep1(ktSocket* s, int timeoutMs)
{
    const std::vector<uint8_t> greeting = ReadSync(s, timeoutMs, sizeof kNetGreeting);
    if (greeting.size() != sizeof kNetGreeting || std::memcmp(greeting.data(), kNetGreeting, sizeof kNetGreeting) != 0)
        return false;
    const std::vector<uint8_t> answer = Net_HandshakeAnswer();
    // On a WebSocket the count includes frame bytes, 22 for an answer of 16, and would not compare
    // equal, so the count decides for plain sockets only.
    return SendControl(s, answer.data(), answer.size()) == int64_t(answer.size()) || s->IsWebSocket();
}

bool HandshakeStep2(ktSocket* s, int timeoutMs)
{
    const std::vector<uint8_t> confirm = ReadSync(s, timeoutMs, 12);
    return Net_IsHandshakeConfirmation(confirm.data(), confirm.size());
}

// Makes a new 16-byte key from the clock and the socket's address, which Base64 turns into 24
// characters. The key is kept in wsKey, since the server's answer is checked against it.
void SendUpgrade(ktSocket* s)
{
    uint8_t nonce[16];
    const int64_t a = NowUs(), b = NowUs() ^ int64_t(uintptr_t(s));
    for (int i = 0; i < 8; ++i) {
        nonce[i] = uint8_t(uint64_t(a) >> (8 * i));
        nonce[8 + i] = uint8_t(uint64_t(b) >> (8 * i));
    }
    char key[32] = {};
    Base64_Encode(nonce, sizeof nonce, key);
    s->wsKey = key;
    s->pending.clear();
    const std::string request = WebSocket_UpgradeRequest(s->wsKey);
    SendAll(s, reinterpret_cast<const uint8_t*>(request.data()), request.size());
}

// Reads what has come of the upgrade answer: 1 accepted, 0 not yet, -1 refused.
int PollUpgradeAnswer(ktSocket* s)
{
    uint8_t chunk[4096];
    for (;;) {
        const int64_t r = host::Net_Recv(s->handle, chunk, sizeof chunk);
        if (r > 0) {
            s->pending.insert(s->pending.end(), chunk, chunk + r);
            if (s->pending.size() > kWebSocketMaxRequest) return -1;
            continue;
        }
        if (r == 0) return -1;
        break;
    }
    size_t length = 0;
    const int c = WebSocket_CheckAnswer(s->pending.data(), s->pending.size(), s->wsKey, &length);
    if (c == 1) {
        // Frames that followed the answer wait in the frame reader.
        s->frames.Clear();
        s->frames.Feed(s->pending.data() + length, s->pending.size() - length);
        s->pending.clear();
    }
    return c;
}

// Connects and, unless connects are non-blocking, carries the whole handshake through before
// returning: the upgrade for a WebSocket, then greeting and confirmation if asked for. A failed
// stage closes the handles but keeps the entry.
int ConnectSync(ktSocket* s, const std::string& host, int port, bool greeting)
{
    const int r = Connect(s, host, port);
    if (r < 0) return r;
    s->greeting = greeting;
    // PollConnect and StepHandshake take over from here; 0 says only that the attempt has started.
    if (g_Net.nonBlocking) {
        s->handshakeAfterConnect = true;
        return 0;
    }
    if (s->IsWebSocket()) {
        SendUpgrade(s);
        const int64_t deadline = NowUs() + int64_t(kHandshakeWaitMs) * 1000;
        int c = 0;
        while ((c = PollUpgradeAnswer(s)) == 0 && NowUs() < deadline) {
            Net_ProcessServers();
            host::Net_WaitReadable(s->handle, 5);
        }
        if (c != 1) {
            Quiet("Socket(%d): synchronous WebSocket handshake failed.\n", s->id);
            s->CloseHandles();
            return -1;
        }
        Quiet("Socket(%d): synchronous WebSocket handshake completed.\n", s->id);
    }
    if (!greeting) return 0;
    if (!HandshakeStep1(s, kHandshakeWaitMs)) {
        Quiet("Socket(%d): synchronous handshake step 1 failed.\n", s->id);
        s->CloseHandles();
        return -1;
    }
    Quiet("Socket(%d): synchronous handshake step 1 completed.\n", s->id);
    if (!HandshakeStep2(s, kHandshakeWaitMs)) {
        Quiet("Socket(%d): synchronous handshake step 2 failed.\n", s->id);
        s->CloseHandles();
        return -1;
    }
    Quiet("Socket(%d): synchronous handshake step 2 completed.\n", s->id);
    return 0;
}

// One step of the per-frame handshake: 0 failed, 1 waiting, 2 done.
int StepHandshake(ktSocket* s)
{
    const int64_t now = NowUs();
    // Measured from the start of the present stage, as handshakeStart is renewed at each one. Step
    // 0 sets it and does not use this value.
    const bool late = now - s->handshakeStart > int64_t(g_Net.connectTimeoutMs) * 1000;
    switch (s->step) {
    case 0:
        s->handshakeStart = now;
        if (s->IsWebSocket()) {
            Quiet("Starting WebSocket handshake for socket(%d) at t=%lld\n", s->id, static_cast<long long>(now));
            SendUpgrade(s);
            s->step = 4;
            return 1;
        }
        if (!s->greeting) return 2;
        Quiet("Starting TSS handshake for socket(%d) at t=%lld\n", s->id, static_cast<long long>(now));
        s->step = 1;
        return 1;
    case 1:
    case 3: {
        const size_t need = s->step == 1 ? sizeof kNetGreeting : 12;
        const int stage = s->step == 1 ? 1 : 2;
        if (!s->IsWebSocket()) {
            // A plain socket is left unread until the whole message is there. The two handshake
            // steps read without waiting, and a part taken by them would be lost.
            const int have = host::Net_BytesAvailable(s->handle);
            Quiet("Socket(%d): Waiting for handshake step %d (have %d, need %d)\n", s->id, stage, have, int(need));
            if (have < int(need)) {
                if (late) {
                    Quiet("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", s->id, stage,
                          static_cast<long long>(s->handshakeStart), static_cast<long long>(now));
                    s->CloseHandles();
                    return 0;
                }
                return 1;
            }
        }
        if (s->IsWebSocket()) {
            // The message may not have come whole yet.
            uint8_t chunk[4096];
            int64_t r;
            while ((r = host::Net_Recv(s->handle, chunk, sizeof chunk)) > 0)
                s->frames.Feed(chunk, size_t(r));
            std::vector<uint8_t> probe;
            // Next consumes what it returns, so the question is put to a copy and the message
            // stays in the real reader for the step below.
            WebSocketReader copy = s->frames;
            if (copy.Next(probe) == WebSocketEvent::NeedMore) {
                if (late) {
                    Quiet("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", s->id, stage,
                          static_cast<long long>(s->handshakeStart), static_cast<long long>(now));
                    s->CloseHandles();
                    return 0;
                }
                return 1;
            }
        }
        if (s->step == 1) {
            if (!HandshakeStep1(s, 0)) {
                Quiet("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->id);
                s->CloseHandles();
                return 0;
            }
            Quiet("Socket(%d): Handshake step 1 completed.\n", s->id);
            s->handshakeStart = now;
            s->step = 3;
            return 1;
        }
        if (!HandshakeStep2(s, 0)) {
            Quiet("Socket(%d): Handshake step 2 failed (format mismatch).\n", s->id);
            s->CloseHandles();
            return 0;
        }
        Quiet("Socket(%d): Handshake completed.\n", s->id);
        return 2;
    }
    case 4: {
        Quiet("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", s->id,
              host::Net_BytesAvailable(s->handle), 13);
        const int c = PollUpgradeAnswer(s);
        if (c == 0) {
            if (late) {
                Quiet("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", s->id,
                      static_cast<long long>(s->handshakeStart), static_cast<long long>(now));
                s->CloseHandles();
                return 0;
            }
            return 1;
        }
        if (c < 0) {
            s->CloseHandles();
            return 0;
        }
        Quiet("Socket(%d): WebSocket handshake completed.\n", s->id);
        if (!s->greeting) return 2;
        s->handshakeStart = now;
        s->step = 1;
        // The server's greeting may have come in the same read as its answer:
        // then it is taken at once rather than a frame later.
        std::vector<uint8_t> probe;
        WebSocketReader copy = s->frames;
        if (copy.Next(probe) != WebSocketEvent::NeedMore) {
            if (!HandshakeStep1(s, 0)) {
                Quiet("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->id);
                s->CloseHandles();
                return 0;
            }
            Quiet("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", s->id);
            s->step = 3;
        }
        return 1;
    }
    default:
        return 0;
    }
}

void PollConnect(ktSocket* s)
{
    // Connecting comes first and returns, so a handshake begins in the step after the one that saw
    // the connection made.
    if (s->connecting) {
        const bool writable = host::Net_WaitWritable(s->handle, 0);
        const int error = writable ? host::Net_PendingError(s->handle) : 0;
        if (writable && error != 0) {
            // Reading the socket's error clears it: a refused connect is
            // reported now, or a later look would take it for a success.
            s->CloseHandles();
            PostConnectResultEvent(s, false);
        } else if (writable) {
            s->connecting = false;
            if (s->handshakeAfterConnect) {
                s->step = 0;
                s->handshaking = true;
            } else {
                s->state = eSock_Connected;
                PostConnectResultEvent(s, true);
            }
        } else if (NowUs() - s->connectStart > int64_t(g_Net.connectTimeoutMs) * 1000) {
            s->CloseHandles();
            PostConnectResultEvent(s, false);
        }
        return;
    }
    if (s->handshaking) {
        const int r = StepHandshake(s);
        if (r == 0) {
            s->CloseHandles();
            s->handshaking = false;
            PostConnectResultEvent(s, false);
        } else if (r == 2) {
            s->handshaking = false;
            s->state = eSock_Connected;
            PostConnectResultEvent(s, true);
            // Messages that came with the handshake's last one.
            if (s->IsWebSocket() && s->frames.Held() > 0 && !ProcessIncoming(s, nullptr, nullptr, 0))
                CloseStandalone(s);
        }
    }
}

// ---- the built-ins ----

IBuffer* BufferArg(const RValue* args, int index) { return Buffer_GetById(KTGetInt32(args, index)); }

// Brings a size from game code within the buffer: with 10 bytes, 25 becomes 10 and -1 becomes 0.
size_t SizeWithin(IBuffer* b, int size) { return size_t(std::clamp(size, 0, b->Size())); }

// When handleNow is false the entry has no handle yet and Connect opens it. Returns -1 after
// reporting an error when the table is full or the type is 2.
int NewSocketEntry(int type, bool handleNow, const char* allocError)
{
    if (type == 2) {
        Error_ReportRuntime("Error: Bluetooth not yet implemented", false);
        return -1;
    }
    const int entry = AllocSlot();
    if (entry < 0) {
        Error_ReportRuntime(allocError, false);
        return -1;
    }
    auto* s = new ktSocket(type);
    s->id = entry;
    if (handleNow) s->handle = type == 1 ? host::Net_UdpSocket() : host::Net_TcpSocket();
    g_slots[entry].socket = s;
    return entry;
}

BUILTIN(F_NetworkCreateSocket)
{
    const int type = KTGetInt32(args, 0);
    Result_Real(result, NewSocketEntry(type, type == 1 || type == 4 || type == 5, "Cannot allocate any more sockets"));
}

BUILTIN(F_NetworkCreateSocketExt)
{
    const int type = KTGetInt32(args, 0);
    const int port = KTGetInt32(args, 1);
    Result_Real(result, -1);
    const int entry = NewSocketEntry(type, true, "Cannot allocate any more sockets");
    if (entry < 0) return;
    ktSocket* s = g_slots[entry].socket;
    if (type != 3) {
        int r = host::Net_Bind(s->handle, port);
        if (r < 0) {
            host::Net_SetReuseAddress(s->handle, true);
            r = host::Net_Bind(s->handle, port);
        }
        if (r < 0) {
            Net_DestroySlot(entry);
            return;
        }
    }
    Result_Real(result, entry);
}

// The result is -1 until everything has worked, so each early return reports failure. The client
// limits are checked before an entry is taken, and the entry is taken before a socket is opened.
void CreateServer(RValue& result, RValue* args, bool raw)
{
    const int type = KTGetInt32(args, 0);
    const int port = KTGetInt32(args, 1);
    const int maxClients = KTGetInt32(args, 2);
    Result_Real(result, -1);
    if (maxClients > kNetMaxClients) {
        Error_ReportRuntime(("Maximum number of clients for server must be less than " +
                             std::to_string(kNetMaxClients) + " on this platform")
                                .c_str(),
                            false);
        return;
    }
    if (maxClients < 1) {
        Error_ReportRuntime("Maximum number of clients for server cannot be less than 1", false);
        return;
    }
    if (type == 2) {
        Error_ReportRuntime("Error: Bluetooth not yet implemented", false);
        return;
    }
    const int entry = AllocSlot();
    if (entry < 0) {
        Error_ReportRuntime("Cannot allocate anymore sockets", false);
        return;
    }
    auto* server = new ktServer();
    server->raw = raw;
    if (StartServer(server, type, port, maxClients) != 0) {
        delete server;
        g_slots[entry] = Slot{};
        return;
    }
    server->id = entry;
    // The main socket carries the server's id, so data events of a datagram server name the
    // server.
    server->main->id = entry;
    g_slots[entry].server = server;
    Result_Real(result, entry);
}

BUILTIN(F_NetworkCreateServer) { CreateServer(result, args, false); }
BUILTIN(F_NetworkCreateServerRaw) { CreateServer(result, args, true); }

// Unlike SocketOf it refuses a server's id, so a server's main socket is never connected out.
ktSocket* PlainSocketArg(const RValue* args)
{
    const int id = KTGetInt32(args, 0);
    if (!IsEntry(id) || g_slots[id].socket == nullptr) {
        Error_ReportRuntime("Illegal socket index", false);
        return nullptr;
    }
    return g_slots[id].socket;
}

BUILTIN(F_NetworkConnect)
{
    Result_Real(result, -1);
    if (argc != 3) {
        Error_ReportRuntime("Illegal argument count", false);
        return;
    }
    ktSocket* s = PlainSocketArg(args);
    if (s == nullptr) return;
    Result_Real(result, ConnectSync(s, KTGetString(args, 1), KTGetInt32(args, 2), true));
}

BUILTIN(F_NetworkConnectRaw)
{
    Result_Real(result, -1);
    ktSocket* s = PlainSocketArg(args);
    if (s == nullptr) return;
    const std::string host = KTGetString(args, 1);
    const int port = KTGetInt32(args, 2);
    // Raw leaves out the greeting, not the upgrade: without the upgrade the other side would not
    // take frames.
    if (s->IsWebSocket()) {
        Result_Real(result, ConnectSync(s, host, port, false));
        return;
    }
    const int r = Connect(s, host, port);
    // An earlier network_connect may have left this set, and PollConnect would then start a
    // handshake that was not asked for.
    if (r == 0 && g_Net.nonBlocking) s->handshakeAfterConnect = false;
    Result_Real(result, r);
}

// The three ways out are a frame, a packet with header and plain bytes. The result counts the
// bytes sent with their headers, or is negative; an unknown socket or buffer gives -1 without an
// error message.
void SendPacketLike(RValue& result, RValue* args, bool header)
{
    Result_Real(result, -1);
    ktSocket* s = SocketOf(KTGetInt32(args, 0));
    IBuffer* b = BufferArg(args, 1);
    if (s == nullptr || b == nullptr) return;
    const size_t n = SizeWithin(b, KTGetInt32(args, 2));
    int64_t r;
    if (s->IsWebSocket())
        r = SendFrame(s, b->Data(), n, header);
    else if (header)
        r = SendPacket(s, b->Data(), n);
    else
        r = SendAll(s, b->Data(), n);
    Result_Real(result, double(r));
}

BUILTIN(F_NetworkSendPacket) { SendPacketLike(result, args, true); }
BUILTIN(F_NetworkSendRaw) { SendPacketLike(result, args, false); }

BUILTIN(F_NetworkSendBroadcast)
{
    Result_Real(result, -1);
    const int id = KTGetInt32(args, 0);
    const int port = KTGetInt32(args, 1);
    IBuffer* b = BufferArg(args, 2);
    if (b == nullptr) {
        Error_ReportRuntime("Illegal Buffer ID", false);
        return;
    }
    ktSocket* s = SocketOf(id);
    if (s == nullptr) return;
    const size_t n = SizeWithin(b, KTGetInt32(args, 3));
    if (s->broadcast == kNetNoHandle) {
        s->broadcast = host::Net_UdpSocket();
        host::Net_SetBroadcast(s->broadcast, true);
    }
    const int64_t r = host::Net_SendTo(s->broadcast, "255.255.255.255", port, b->Data(), n);
    Result_Real(result, r < 0 ? -2 : (size_t(r) < n ? -3 : double(n)));
}

void SendUdpLike(RValue& result, RValue* args, bool header)
{
    Result_Real(result, -1);
    const int id = KTGetInt32(args, 0);
    ktSocket* s = SocketOf(id);
    IBuffer* b = BufferArg(args, 3);
    if (s == nullptr || b == nullptr) return;
    const std::string host = KTGetString(args, 1);
    const int port = KTGetInt32(args, 2);
    const size_t n = SizeWithin(b, KTGetInt32(args, 4));
    // The reliable layer is used for network_send_udp only; the raw call sends plain bytes even on
    // a reliable socket. The id is passed, not the socket, because resends look it up later.
    if (header && s->reliable)
        Result_Real(result, double(RUdpSend(id, host, port, b->Data(), n)));
    else
        Result_Real(result, double(SendUdp(s, host, port, b->Data(), n, header)));
}

BUILTIN(F_NetworkSendUdp) { SendUdpLike(result, args, true); }
BUILTIN(F_NetworkSendUdpRaw) { SendUdpLike(result, args, false); }

BUILTIN(F_NetworkResolve)
{
    const std::string address = host::Net_Resolve(KTGetString(args, 0));
    RValue_SetString(&result, address.c_str());
}

BUILTIN(F_NetworkDestroy) { Net_DestroySlot(KTGetInt32(args, 0)); }

BUILTIN(F_NetworkSetTimeout)
{
    Result_Real(result, 0);
    ktSocket* s = SocketOf(KTGetInt32(args, 0));
    if (s == nullptr) return;
    s->receiveTimeout = KTGetInt32(args, 1);
    s->sendTimeout = KTGetInt32(args, 2);
    if (s->handle != kNetNoHandle)
        Result_Real(result, host::Net_SetTimeouts(s->handle, s->receiveTimeout, s->sendTimeout));
}

// Options: 0 sets the connect time-out in milliseconds, never below 0; 1 switches non-blocking
// connects; 2 and 3 turn the reliable layer of a socket on and off; 4 turns on lingering with a
// time of 0.
BUILTIN(F_NetworkSetConfig)
{
    Result_Real(result, 0);
    const int option = KTGetInt32(args, 0);
    switch (option) {
    case 0:
        g_Net.connectTimeoutMs = std::max(KTGetInt32(args, 1), 0);
        break;
    case 1:
        g_Net.nonBlocking = KTGetBool(args, 1);
        break;
    case 2:
    case 3:
        if (ktSocket* s = SocketOf(KTGetInt32(args, 1))) s->reliable = option == 2;
        break;
    case 4:
        if (ktSocket* s = SocketOf(KTGetInt32(args, 1)))
            Result_Real(result, s->handle == kNetNoHandle ? -1 : host::Net_SetLinger(s->handle, true, 0));
        break;
    default:
        Error_ReportRuntime("network_set_config : unknown parameter", false);
        Result_Real(result, -1);
        break;
    }
}

}  // namespace

void Net_DestroySlot(int id)
{
    if (!IsEntry(id)) return;
    Slot slot = g_slots[id];
    // Emptied before anything is buried, so that lookups such as ServerStillLive already answer
    // no. The copy keeps the pointers for the work below.
    g_slots[id] = Slot{};
    if (slot.server != nullptr) {
        // Its accepted clients stay in their entries as ordinary sockets.
        for (ktSocket* c : slot.server->clients) {
            c->owner = nullptr;
            if (IsEntry(c->id) && g_slots[c->id].socket == c) g_slots[c->id].owned = false;
        }
        Bury(slot.server);
    } else if (slot.socket != nullptr) {
        // The socket may be an accepted client of some server, whose list must not keep a pointer
        // to it.
        for (Slot& s : UsedSlots())
            if (s.inUse && s.server != nullptr) s.server->RemoveClient(slot.socket);
        Bury(slot.socket);
    }
}

// The servers' part of the step, which blocking waits call too. Stand-alone sockets and timers are
// left to Net_Process, so a wait inside a handshake does not enter PollConnect again.
void Net_ProcessServers()
{
    StepScope scope;
    ++g_Net.turn;
    const int end = g_slotEnd;
    for (int k = 0; k < end && !BudgetSpent(); ++k) {
        // With 4 entries and a turn of 6 the order is 2, 3, 0, 1. An empty table skips the loop,
        // so there is no division by 0.
        const int i = int((g_Net.turn + uint32_t(k)) % uint32_t(end));
        if (g_slots[i].inUse && g_slots[i].server != nullptr) ProcessServer(g_slots[i].server);
    }
}

void Net_Process()
{
    StepScope scope;
    ++g_Net.turn;
    const int end = g_slotEnd;
    for (int k = 0; k < end; ++k) {
        const int i = int((g_Net.turn + uint32_t(k)) % uint32_t(end));
        Slot& slot = g_slots[i];
        if (!slot.inUse) continue;
        if (slot.socket != nullptr) PollConnect(slot.socket);
        // Connections go on being set up; reading waits for the next frame once the budget is spent.
        if (!slot.inUse || BudgetSpent()) continue;
        if (slot.server != nullptr) {
            ProcessServer(slot.server);
            continue;
        }
        ktSocket* s = slot.socket;
        // Accepted clients are read in their server's turn, and a socket in a handshake must keep
        // its bytes for StepHandshake.
        if (s == nullptr || slot.owned || s->connecting || s->handshaking || s->handle == kNetNoHandle) continue;
        if (s->IsDatagram())
            ReceiveDatagrams(s);
        else
            ReceiveStream(s);
    }
    // Outside the budget: acknowledgements and resends go out however much was read.
    RUdpTimers();
}

void Net_Shutdown()
{
    for (int i = 0; i < g_slotEnd; ++i)
        Net_DestroySlot(i);
    // The nodes own their buffers, which no table entry refers to, so they are freed here.
    for (const RUdpResendNode& node : g_Net.resend)
        Buffer_FreeById(node.bufferId);
    g_Net.resend.clear();
    g_Net.peers.clear();
    // Inside a step the dead objects may still be in use further up, and StepScope deletes them
    // when it ends.
    if (g_Net.depth == 0) FlushDead();
    g_Net.connectTimeoutMs = 50000;
    g_Net.nonBlocking = false;
    if (g_Net.eventMap >= 0) DS_MapDestroyIfSerial(g_Net.eventMap, g_Net.eventMapSerial);
    g_Net.eventMap = -1;
}

void Net_SetEventObserver(NetEventObserver observer, void* user)
{
    g_Net.observer = observer;
    g_Net.observerUser = user;
}

int Net_LocalPortOf(int id)
{
    if (!IsEntry(id)) return 0;
    if (g_slots[id].server != nullptr) return g_slots[id].server->port;
    ktSocket* s = g_slots[id].socket;
    return s != nullptr && s->handle != kNetNoHandle ? host::Net_LocalPort(s->handle) : 0;
}

int Net_SlotsInUse()
{
    int n = 0;
    for (const Slot& s : UsedSlots())
        n += s.inUse ? 1 : 0;
    return n;
}

// -1 sets an id that is not a server apart from a server without clients, which gives 0.
int Net_ServerClientCount(int id)
{
    return IsEntry(id) && g_slots[id].server != nullptr ? g_slots[id].server->count : -1;
}

// Empties the table without closing anything, so Net_Shutdown has to have run before if sockets
// were open.
void Net_RegisterBuiltins()
{
    for (Slot& s : UsedSlots())
        s = Slot{};
    g_slotEnd = 0;
    FUNCTION_REGISTER("network_create_socket", F_NetworkCreateSocket, 1);
    FUNCTION_REGISTER("network_create_socket_ext", F_NetworkCreateSocketExt, 2);
    FUNCTION_REGISTER("network_create_server", F_NetworkCreateServer, 3);
    FUNCTION_REGISTER("network_create_server_raw", F_NetworkCreateServerRaw, 3);
    Function_Register(NameKey("network_connect"), F_NetworkConnect, 3);
    FUNCTION_REGISTER("network_connect_raw", F_NetworkConnectRaw, 3);
    FUNCTION_REGISTER("network_send_packet", F_NetworkSendPacket, 3);
    FUNCTION_REGISTER("network_send_raw", F_NetworkSendRaw, 3);
    FUNCTION_REGISTER("network_send_broadcast", F_NetworkSendBroadcast, 4);
    FUNCTION_REGISTER("network_send_udp", F_NetworkSendUdp, 5);
    FUNCTION_REGISTER("network_send_udp_raw", F_NetworkSendUdpRaw, 5);
    FUNCTION_REGISTER("network_resolve", F_NetworkResolve, 1);
    FUNCTION_REGISTER("network_destroy", F_NetworkDestroy, 1);
    FUNCTION_REGISTER("network_set_timeout", F_NetworkSetTimeout, 3);
    FUNCTION_REGISTER("network_set_config", F_NetworkSetConfig, 2);
}
