// The debug server's service thread: accept, token check, framing, replies.
#include "Debug/Debug_Server.h"

#include "Networking/Net_Wire.h"

#include "host/clock/Clock.h"
#include "host/net/Net.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

// Stops any earlier run first, so a second call replaces the listener and drops its clients. On
// failure the socket is closed again, no thread is left, and the reason goes to error when that is
// not null.
bool DebugServer::Start(int port, const std::string& token, std::string* error)
{
    Stop();
    if (token.size() < kDebugMinToken || token.size() > kDebugMaxToken) {
        if (error) *error = "the token must be 16 to 128 characters";
        return false;
    }
    m_token = token;
    const int h = host::Net_TcpSocket();
    if (h < 0) {
        if (error) *error = host::Net_ErrorText(h);
        return false;
    }
    host::Net_SetReuseAddress(h, true);
    int r = host::Net_Bind(h, port, true);
    // Each step runs only if the one before succeeded, so r still holds the first failure when it
    // is tested below.
    if (r >= 0) r = host::Net_Listen(h, 4);
    if (r >= 0) r = host::Net_SetNonBlocking(h, true);
    if (r < 0) {
        if (error) *error = host::Net_ErrorText(r);
        host::Net_Close(h);
        return false;
    }
    // Must be set before the thread starts, because Serve polls m_listener from its first turn.
    m_listener = h;
    // Read back from the socket, since binding to port 0 lets the system choose the number.
    m_port = host::Net_LocalPort(h);
    m_thread = new CThread();
    if (!m_thread->Start(&DebugServer::ThreadMain, this, "Debug Server", 1)) {
        delete m_thread;
        m_thread = nullptr;
        host::Net_Close(m_listener);
        m_listener = -1;
        if (error) *error = "the service thread did not start";
        return false;
    }
    return true;
}

// The thread is joined before anything else is touched, because it uses m_clients and m_listener
// without a lock. Harmless when nothing runs. Clients closed here produce no Disconnected event,
// and events not yet taken are discarded.
void DebugServer::Stop()
{
    if (m_thread != nullptr) {
        m_thread->RequestStop();
        m_thread->WaitForExit();
        delete m_thread;
        m_thread = nullptr;
    }
    for (Client& c : m_clients)
        host::Net_Close(c.handle);
    m_clients.clear();
    if (m_listener >= 0) host::Net_Close(m_listener);
    m_listener = -1;
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
    m_heldBytes = 0;
    m_toSend.clear();
    m_toClose.clear();
}

std::vector<DebugServerEvent> DebugServer::Take(int waitMs, size_t maxBytes)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_events.empty() && waitMs > 0)
        m_arrived.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return !m_events.empty(); });
    std::vector<DebugServerEvent> out;
    size_t bytes = 0;
    // The first event is taken whatever its size, or one larger than maxBytes would block the
    // queue for good. With maxBytes 100 and events of 60, 30 and 20 bytes, the first two go out
    // (90) and the third waits, as it would make 110.
    while (!m_events.empty() && (out.empty() || bytes + m_events.front().bytes.size() <= maxBytes)) {
        bytes += m_events.front().bytes.size();
        out.push_back(std::move(m_events.front()));
        m_events.pop_front();
    }
    // The clamp keeps the unsigned count from wrapping below zero.
    m_heldBytes -= std::min(m_heldBytes, bytes);
    return out;
}

// Puts events from Take back ahead of newer ones. Walking backwards keeps their order: for A, B it
// pushes B and then A, leaving A in front. Their bytes count as held again, without the limit
// check that Post makes.
void DebugServer::GiveBack(std::vector<DebugServerEvent> events)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        m_heldBytes += it->bytes.size();
        m_events.push_front(std::move(*it));
    }
}

// Only queues the bytes; the service thread hands them to the client on its next turn, and they
// are discarded if that session is no longer served.
void DebugServer::Send(uint32_t session, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_toSend.emplace_back(session, std::move(bytes));
}

void DebugServer::Close(uint32_t session)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_toClose.push_back(session);
}

bool DebugServer::Post(DebugServerEvent event)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Requests the main thread has not taken yet are held only up to the limit.
        if (m_heldBytes + event.bytes.size() > kDebugMaxBacklog) return false;
        m_heldBytes += event.bytes.size();
        m_events.push_back(std::move(event));
    }
    m_arrived.notify_all();
    return true;
}

int DebugServer::ThreadMain(CThread* thread)
{
    static_cast<DebugServer*>(thread->UserData())->Serve(thread);
    return 0;
}

// m_clients belongs to this thread alone while it runs. The lock covers just the swap of the two
// request lists, so socket work never holds up the main thread.
void DebugServer::Serve(CThread* thread)
{
    std::vector<int> handles;
    std::vector<bool> ready;
    while (!thread->StopRequested()) {
        // What the main thread asked for since the last turn.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> toSend;
        std::vector<uint32_t> toClose;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            toSend.swap(m_toSend);
            toClose.swap(m_toClose);
        }
        for (auto& [session, bytes] : toSend) {
            for (Client& c : m_clients) {
                if (c.session != session || !c.served || c.closing) continue;
                c.outgoingBytes += bytes.size();
                c.outgoing.push_back(std::move(bytes));
                // A client that does not read its replies is cut off once its unsent bytes pass
                // the limit, which bounds the memory it can use.
                if (c.outgoingBytes > kDebugMaxBacklog) Drop(c, true);
                break;
            }
        }
        for (uint32_t session : toClose)
            for (Client& c : m_clients)
                if (c.session == session && c.handle >= 0) Drop(c, c.served);

        handles.assign(1, m_listener);
        for (const Client& c : m_clients)
            handles.push_back(c.handle);
        host::Net_PollRead(handles, 10, ready);
        if (!ready.empty() && ready[0]) AcceptClients();
        const int64_t now = Clock_Real().Now();
        for (size_t i = 0; i < m_clients.size(); ++i) {
            Client& c = m_clients[i];
            if (c.handle < 0) continue;
            // Entry 0 of ready is the listener, so client i is entry i + 1. Clients accepted in
            // this turn lie past the end: with two polled clients ready has 3 entries, and a new
            // third one would need ready[3], so it is read next turn.
            if (i + 1 < ready.size() && ready[i + 1] && !c.closing) ReadClient(c);
            // Repeated even when no bytes arrived, because a complete token may be waiting for the
            // retry pause to end.
            if (c.handle >= 0 && !c.served && !c.closing) CheckToken(c, now);
            if (c.handle >= 0 && !c.served && !c.closing && now > c.deadline) Refuse(c);
            if (c.handle >= 0) FlushClient(c);
        }
        // Closed clients are removed only here; Drop and Refuse just set the handle to -1, so
        // indexes and references stay valid during the loop above.
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(), [](const Client& c) { return c.handle < 0; }),
                        m_clients.end());
    }
}

void DebugServer::AcceptClients()
{
    for (;;) {
        std::string address;
        int port = 0;
        const int h = host::Net_Accept(m_listener, &address, &port);
        if (h < 0) return;
        if (address != "127.0.0.1") {
            host::Net_Close(h);
            continue;
        }
        // Idle connections cannot lock the real client out: the oldest waiting one goes.
        int waiting = 0;
        Client* oldest = nullptr;
        for (Client& c : m_clients) {
            if (c.served || c.closing || c.handle < 0) continue;
            ++waiting;
            if (oldest == nullptr || c.accepted < oldest->accepted) oldest = &c;
        }
        if (waiting >= kDebugMaxWaitingClients && oldest != nullptr) Refuse(*oldest);
        host::Net_SetNoDelay(h, true);
        Client c;
        c.handle = h;
        c.session = m_nextSession++;
        c.accepted = Clock_Real().Now();
        c.deadline = c.accepted + kDebugTokenWaitUs;
        m_clients.push_back(std::move(c));
    }
}

void DebugServer::ReadClient(Client& c)
{
    uint8_t chunk[16384];
    for (;;) {
        const int64_t n = host::Net_Recv(c.handle, chunk, sizeof chunk);
        if (n == -EAGAIN || n == -EWOULDBLOCK) return;
        if (n <= 0) {
            Drop(c, c.served);
            return;
        }
        if (!c.served) {
            // Held until the token check; a client sends little before it is served.
            if (c.received.size() + size_t(n) > kDebugMaxBacklog) {
                Refuse(c);
                return;
            }
            c.received.insert(c.received.end(), chunk, chunk + n);
            // Checked after each chunk, so that once the client is served the following chunks go
            // to the splitter instead.
            CheckToken(c, Clock_Real().Now());
            if (c.handle < 0 || c.closing) return;
            continue;
        }
        c.splitter.Feed(chunk, size_t(n));
        TakeRequests(c);
        if (c.handle < 0) return;
    }
}

// Leaves the client waiting, refuses it, or makes it the served one. The received bytes are kept
// while it waits, so the check can simply be run again.
void DebugServer::CheckToken(Client& c, int64_t now)
{
    std::string_view token;
    size_t used = 0;
    const DebugRead r = Debug_ReadTokenMessage(c.received.data(), c.received.size(), &token, &used);
    if (r == DebugRead::NeedMore) return;
    // The pause is shared by all connections, so reconnecting does not shorten it.
    if (r == DebugRead::Item && now < m_nextTokenCheck) return;  // a wrong token was tried a moment ago
    // Only one client is served at a time, whatever token a second one shows.
    bool another = false;
    for (const Client& o : m_clients)
        if (&o != &c && o.served && o.handle >= 0) another = true;
    if (r == DebugRead::Refused || another || !Debug_TokenEquals(token, m_token)) {
        // Only a complete but wrong token starts the pause; a malformed message or a second client
        // does not delay others.
        if (r == DebugRead::Item && !another) m_nextTokenCheck = now + kDebugRetryWaitUs;
        Refuse(c);
        return;
    }
    c.served = true;
    // Bytes behind the token already belong to requests: if 100 arrived and the token message used
    // 40, the other 60 go to the splitter.
    c.splitter.Feed(c.received.data() + used, c.received.size() - used);
    c.received.clear();
    c.received.shrink_to_fit();
    c.outgoing.emplace_back(kNetGreeting, kNetGreeting + sizeof kNetGreeting);
    c.outgoingBytes += sizeof kNetGreeting;
    DebugServerEvent e;
    e.kind = DebugServerEvent::Connected;
    e.session = c.session;
    // Posted before TakeRequests, so the main thread learns of the session ahead of its first
    // request.
    Post(std::move(e));
    // Needed now, since the leftover bytes may hold whole requests and the client may send nothing
    // more until it is answered.
    TakeRequests(c);
}

// Whole requests go to the main thread; a broken header ends the connection.
void DebugServer::TakeRequests(Client& c)
{
    for (;;) {
        const uint8_t* request = nullptr;
        size_t length = 0;
        const DebugRead r = c.splitter.Next(&request, &length);
        if (r == DebugRead::Refused) {
            Drop(c, true);
            return;
        }
        if (r == DebugRead::NeedMore) return;
        DebugServerEvent e;
        e.kind = DebugServerEvent::Request;
        e.session = c.session;
        e.bytes.assign(request, request + length);
        // Over the backlog limit the connection ends rather than losing one request from the
        // middle of the stream.
        if (!Post(std::move(e))) {
            Drop(c, true);
            return;
        }
    }
}

// Sends as much as the socket takes and resumes on a later turn. If 600 bytes of a 1000-byte reply
// go out, sentOfFirst becomes 600 and the next call sends the remaining 400.
void DebugServer::FlushClient(Client& c)
{
    while (!c.outgoing.empty()) {
        const std::vector<uint8_t>& first = c.outgoing.front();
        const int64_t n =
            host::Net_Send(c.handle, first.data() + c.sentOfFirst, first.size() - c.sentOfFirst);
        if (n == -EAGAIN || n == -EWOULDBLOCK) return;
        if (n < 0) {
            Drop(c, c.served && !c.closing);
            return;
        }
        c.sentOfFirst += size_t(n);
        if (c.sentOfFirst < first.size()) return;
        // Must precede pop_front, which destroys the vector that first refers to.
        c.outgoingBytes -= first.size();
        c.outgoing.pop_front();
        c.sentOfFirst = 0;
    }
    if (c.closing) {
        host::Net_ShutdownClose(c.handle);
        c.handle = -1;
    }
}

void DebugServer::Refuse(Client& c)
{
    // The farewell tells a client it was not taken; nothing else is sent.
    c.outgoing.clear();
    c.outgoing.emplace_back(kNetFarewell, kNetFarewell + sizeof kNetFarewell - 1);
    c.outgoingBytes = sizeof kNetFarewell - 1;
    c.sentOfFirst = 0;
    // Set before the flush, so FlushClient shuts the connection itself once the farewell is out,
    // and a failed send reports no disconnect.
    c.closing = true;
    FlushClient(c);
    if (c.handle >= 0) {
        // A client that does not take the six bytes at once is not waited for.
        host::Net_ShutdownClose(c.handle);
        c.handle = -1;
    }
}

// Closes at once and discards unsent replies. Callers pass report as true only for a served
// client, so Disconnected is posted just for sessions that were announced; served is cleared
// afterwards.
void DebugServer::Drop(Client& c, bool report)
{
    if (c.handle >= 0) host::Net_ShutdownClose(c.handle);
    c.handle = -1;
    c.outgoing.clear();
    c.outgoingBytes = 0;
    if (report) {
        DebugServerEvent e;
        e.kind = DebugServerEvent::Disconnected;
        e.session = c.session;
        Post(std::move(e));
    }
    c.served = false;
}
