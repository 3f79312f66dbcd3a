/*
 * Wraps the POSIX socket calls so that failures come back as values and callers need not read
 * errno themselves. Sockets start non-blocking, so a connect, accept or receive may have nothing
 * to give yet; callers wait with the poll functions and try again. Addresses travel as dotted
 * text, and host names must pass through Net_Resolve before Net_Connect or Net_SendTo. No state is
 * kept here: a handle belongs to the caller until it is closed.
 */
#include "host/net/Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

namespace {

// The argument is the system call itself, so errno is read before anything else can overwrite it.
int Result(int r) { return r < 0 ? -errno : r; }

// Takes four-part dotted text only; a host name gives false, which the callers report as -EINVAL.
bool MakeAddress(const std::string& address, int port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(uint16_t(port));
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

std::string AddressText(const sockaddr_in& a)
{
    // The address is stored in network order, so its bytes are already in reading order whatever
    // the machine's own byte order.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.sin_addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

NetHandle Make(int type)
{
    // Both flags are set as the socket is created, leaving no moment in which a program started
    // from another thread could inherit the handle.
    const int h = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return h < 0 ? kNetNoHandle : h;
}

}  // namespace

NetHandle Net_TcpSocket() { return Make(SOCK_STREAM); }
NetHandle Net_UdpSocket() { return Make(SOCK_DGRAM); }

void Net_Close(NetHandle h)
{
    if (h >= 0) close(h);
}

void Net_ShutdownClose(NetHandle h)
{
    if (h < 0) return;
    shutdown(h, SHUT_RDWR);
    close(h);
}

int Net_SetNonBlocking(NetHandle h, bool on)
{
    // The present flags are read first because F_SETFL replaces them all; only O_NONBLOCK may
    // change.
    const int flags = fcntl(h, F_GETFL, 0);
    if (flags < 0) return -errno;
    return Result(fcntl(h, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)));
}

int Net_SetNoDelay(NetHandle h, bool on)
{
    const int v = on ? 1 : 0;
    return Result(setsockopt(h, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v));
}

int Net_SetLinger(NetHandle h, bool on, int seconds)
{
    // With on true and 0 seconds, closing a TCP socket drops unsent data and resets the
    // connection.
    linger l{on ? 1 : 0, seconds};
    return Result(setsockopt(h, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int Net_SetReuseAddress(NetHandle h, bool on)
{
    const int v = on ? 1 : 0;
    return Result(setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v));
}

int Net_SetBroadcast(NetHandle h, bool on)
{
    const int v = on ? 1 : 0;
    return Result(setsockopt(h, SOL_SOCKET, SO_BROADCAST, &v, sizeof v));
}

int Net_SetTimeouts(NetHandle h, int receiveMs, int sendMs)
{
    // 1500 ms becomes 1 s and 500000 microseconds. A time of 0 means no limit, and the limits
    // matter only once the handle is made blocking.
    timeval r{receiveMs / 1000, (receiveMs % 1000) * 1000};
    timeval s{sendMs / 1000, (sendMs % 1000) * 1000};
    if (setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) < 0) return -errno;
    return Result(setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s));
}

int Net_Bind(NetHandle h, int port, bool loopbackOnly)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the system choose a free port, which Net_LocalPort then reports.
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    return Result(bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

int Net_Listen(NetHandle h, int backlog) { return Result(listen(h, backlog)); }

NetHandle Net_Accept(NetHandle h, std::string* address, int* port)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for again.
    const int c = accept4(h, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return kNetNoHandle;
    if (address != nullptr) *address = AddressText(a);
    if (port != nullptr) *port = ntohs(a.sin_port);
    return c;
}

int Net_Connect(NetHandle h, const std::string& address, int port)
{
    sockaddr_in a;
    if (!MakeAddress(address, port, a)) return -EINVAL;
    if (connect(h, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
    // After a 1 the caller waits with Net_WaitWritable, then asks Net_PendingError whether the
    // connect succeeded.
    return (errno == EINPROGRESS || errno == EAGAIN) ? 1 : -errno;
}

int Net_PendingError(NetHandle h)
{
    int error = 0;
    socklen_t len = sizeof error;
    // Reading SO_ERROR also clears it, so the result has to be kept: a second call can answer 0.
    if (getsockopt(h, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return -errno;
    return -error;
}

int Net_LocalPort(NetHandle h)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(h, reinterpret_cast<sockaddr*>(&a), &len) < 0) return 0;
    return ntohs(a.sin_port);
}

bool Net_PeerName(NetHandle h, std::string* address, int* port)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(h, reinterpret_cast<sockaddr*>(&a), &len) < 0) return false;
    if (address != nullptr) *address = AddressText(a);
    if (port != nullptr) *port = ntohs(a.sin_port);
    return true;
}

int Net_PollRead(const std::vector<NetHandle>& handles, int timeoutMs, std::vector<bool>& ready)
{
    std::vector<pollfd> fds(handles.size());
    for (size_t i = 0; i < handles.size(); ++i)
        fds[i] = pollfd{handles[i], POLLIN, 0};
    const int n = poll(fds.data(), fds.size(), timeoutMs);
    // Filled before the failure return, so ready has one entry for each handle even when poll
    // fails.
    ready.assign(handles.size(), false);
    if (n < 0) return -errno;
    // A hang-up or error counts as ready, since the next receive then returns at once with the end
    // of the stream or the error.
    for (size_t i = 0; i < handles.size(); ++i)
        ready[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return n;
}

bool Net_WaitWritable(NetHandle h, int timeoutMs)
{
    pollfd p{h, POLLOUT, 0};
    // A failed connect also ends the wait with true, so true alone does not mean connected.
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

bool Net_WaitReadable(NetHandle h, int timeoutMs)
{
    pollfd p{h, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

int Net_BytesAvailable(NetHandle h)
{
    int n = 0;
    if (ioctl(h, FIONREAD, &n) < 0) return -errno;
    return n;
}

int64_t Net_Send(NetHandle h, const void* bytes, size_t count)
{
    // Without MSG_NOSIGNAL, writing to a stream whose peer has gone raises SIGPIPE, which by
    // default ends the process; with it the result is -EPIPE. Fewer than count bytes may be taken,
    // and the caller sends the rest.
    const ssize_t n = send(h, bytes, count, MSG_NOSIGNAL);
    return n < 0 ? -errno : n;
}

int64_t Net_Recv(NetHandle h, void* bytes, size_t count)
{
    const ssize_t n = recv(h, bytes, count, 0);
    return n < 0 ? -errno : n;
}

int64_t Net_SendTo(NetHandle h, const std::string& address, int port, const void* bytes, size_t count)
{
    sockaddr_in a;
    if (!MakeAddress(address, port, a)) return -EINVAL;
    const ssize_t n = sendto(h, bytes, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n < 0 ? -errno : n;
}

int64_t Net_RecvFrom(NetHandle h, void* bytes, size_t count, std::string* address, int* port)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // On a UDP socket each call takes one datagram, and whatever does not fit in count is lost.
    const ssize_t n = recvfrom(h, bytes, count, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return -errno;
    if (address != nullptr) *address = AddressText(a);
    if (port != nullptr) *port = ntohs(a.sin_port);
    return n;
}

std::string Net_Resolve(const std::string& host, int* error)
{
    if (error != nullptr) *error = 0;
    if (host == "localhost") return "127.0.0.1";
    in_addr direct{};
    if (inet_pton(AF_INET, host.c_str(), &direct) == 1) return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* answer = nullptr;
    // Waits for the resolver, so a slow name server holds up the calling thread.
    const int r = getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (r != 0 || answer == nullptr) {
        // An EAI_ code, not an errno value, so Net_ErrorText has no fitting text for it.
        if (error != nullptr) *error = r != 0 ? r : EAI_NONAME;
        return "";
    }
    // Only the first address is used, and its text is made before freeaddrinfo releases the memory
    // it lies in.
    const std::string text = AddressText(*reinterpret_cast<const sockaddr_in*>(answer->ai_addr));
    freeaddrinfo(answer);
    return text;
}

std::string Net_ErrorText(int error) { return std::strerror(error < 0 ? -error : error); }

}  // namespace host
