// The debug server: a listening socket on the loopback address and the
// service thread that owns it. The thread accepts clients, holds each until
// it presents the link's token, serves one client at a time, cuts that
// client's requests out of its byte stream and sends the replies the main
// thread hands it. The main thread never touches a socket: it takes the
// thread's events (a client connected, a request, a client left) and runs
// the commands itself, so no game state is read or written off the main
// thread.
//
// A client that sends anything but its token first, a wrong token, or no
// token within kDebugTokenWaitUs is sent the farewell and closed. A second
// client while one is served is closed the same way, token or not. A client
// whose request breaks the framing is closed and reported as gone. After a
// wrong token no token is checked for kDebugRetryWaitUs, so that tokens cannot
// be tried quickly; when kDebugMaxWaitingClients clients wait for their token
// check, a new one takes the place of the oldest.
#pragma once

#include "Debug/Debug_Wire.h"
#include "Platform/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

constexpr int64_t kDebugTokenWaitUs = 5000000;
constexpr int64_t kDebugRetryWaitUs = 1000000;
// Clients held while they have not yet shown a token.
constexpr int kDebugMaxWaitingClients = 4;
// A client that leaves this much unread, or sends this much that the game has
// not yet taken, is dropped rather than held in memory.
constexpr size_t kDebugMaxBacklog = 64u * 1024 * 1024;

struct DebugServerEvent
{
    enum Kind
    {
        Connected,
        Request,
        Disconnected,
    };
    Kind kind = Request;
    uint32_t session = 0;
    std::vector<uint8_t> bytes;  // a request, header included
};

class DebugServer
{
public:
    DebugServer() = default;
    ~DebugServer() { Stop(); }
    DebugServer(const DebugServer&) = delete;
    DebugServer& operator=(const DebugServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: any free port) and starts the
    // thread. False with the reason when the socket or the thread fails.
    bool Start(int port, const std::string& token, std::string* error);
    void Stop();
    int Port() const { return m_port; }

    // The events that have arrived, oldest first, up to maxBytes of requests
    // (at least one event when any is there); the rest stay for the next take.
    // Waits up to waitMs (real time) for one when there are none.
    std::vector<DebugServerEvent> Take(int waitMs, size_t maxBytes = SIZE_MAX);
    // Puts events taken but not run back in front of the others, in their order.
    void GiveBack(std::vector<DebugServerEvent> events);
    // Queues bytes for the client of that session (ignored once it has gone).
    void Send(uint32_t session, std::vector<uint8_t> bytes);
    // Closes the client of that session; a Disconnected event follows.
    void Close(uint32_t session);

private:
    struct Client
    {
        int handle = -1;
        uint32_t session = 0;
        bool served = false;
        int64_t deadline = 0;  // Clock_Real µs by which the token must be whole
        int64_t accepted = 0;  // Clock_Real µs when the connection came
        std::vector<uint8_t> received;  // the token message while it is incomplete
        DebugRequestSplitter splitter;  // requests once the client is served
        std::deque<std::vector<uint8_t>> outgoing;
        size_t outgoingBytes = 0;
        size_t sentOfFirst = 0;
        bool closing = false;  // drop once the farewell is out
    };

    static int ThreadMain(CThread* thread);
    void Serve(CThread* thread);
    void AcceptClients();
    void ReadClient(Client& c);
    // Once the token message is whole and the retry wait is over: serve or refuse.
    void CheckToken(Client& c, int64_t now);
    void TakeRequests(Client& c);
    void FlushClient(Client& c);
    void Refuse(Client& c);
    void Drop(Client& c, bool report);
    // False when the held requests would pass kDebugMaxBacklog (the client is then dropped).
    bool Post(DebugServerEvent event);

    std::string m_token;
    int m_listener = -1;
    int m_port = 0;
    CThread* m_thread = nullptr;
    uint32_t m_nextSession = 1;
    int64_t m_nextTokenCheck = 0;  // Clock_Real µs; no token is checked before it
    std::vector<Client> m_clients;  // service thread only

    std::mutex m_lock;  // guards the three queues below
    std::condition_variable m_arrived;
    std::deque<DebugServerEvent> m_events;
    size_t m_heldBytes = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_toSend;
    std::vector<uint32_t> m_toClose;
};
