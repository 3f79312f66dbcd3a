// The socket layer under the engine's networking: IPv4 TCP and UDP sockets
// over POSIX, non-blocking by default, waited on with poll(). Handles are the
// system's descriptors; -1 is none. Results below 0 are -errno unless stated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using NetHandle = int;
constexpr NetHandle kNetNoHandle = -1;

NetHandle Net_TcpSocket();
NetHandle Net_UdpSocket();
void Net_Close(NetHandle h);
// Shuts both directions down (the peer sees the end of the stream) and closes.
void Net_ShutdownClose(NetHandle h);

int Net_SetNonBlocking(NetHandle h, bool on);
int Net_SetNoDelay(NetHandle h, bool on);
int Net_SetLinger(NetHandle h, bool on, int seconds);
int Net_SetReuseAddress(NetHandle h, bool on);
int Net_SetBroadcast(NetHandle h, bool on);
int Net_SetTimeouts(NetHandle h, int receiveMs, int sendMs);

// Binds to every local address (or loopback only when loopbackOnly) at the port.
int Net_Bind(NetHandle h, int port, bool loopbackOnly = false);
int Net_Listen(NetHandle h, int backlog);
// The accepted handle (non-blocking) with the peer's address text and port; -1 when none.
NetHandle Net_Accept(NetHandle h, std::string* address, int* port);
// Starts a connect to a dotted IPv4 address: 0 connected, 1 in progress, -errno failed.
int Net_Connect(NetHandle h, const std::string& address, int port);
// The pending error of a socket (0 none), as -errno.
int Net_PendingError(NetHandle h);
// The local port a handle is bound to (0 when unknown).
int Net_LocalPort(NetHandle h);
bool Net_PeerName(NetHandle h, std::string* address, int* port);

// Readiness waits; timeoutMs 0 only looks. ready[i] is set per handle.
int Net_PollRead(const std::vector<NetHandle>& handles, int timeoutMs, std::vector<bool>& ready);
bool Net_WaitWritable(NetHandle h, int timeoutMs);
bool Net_WaitReadable(NetHandle h, int timeoutMs);

// Bytes the next reads can take without waiting.
int Net_BytesAvailable(NetHandle h);
// Send and receive: the byte count, 0 at the end of the stream, -errno on failure
// (-EAGAIN when nothing can move now).
int64_t Net_Send(NetHandle h, const void* bytes, size_t count);
int64_t Net_Recv(NetHandle h, void* bytes, size_t count);
int64_t Net_SendTo(NetHandle h, const std::string& address, int port, const void* bytes, size_t count);
int64_t Net_RecvFrom(NetHandle h, void* bytes, size_t count, std::string* address, int* port);

// A host name or dotted address as dotted IPv4 text ("localhost" is
// 127.0.0.1 without a look-up); empty and the resolver's code when it fails.
std::string Net_Resolve(const std::string& host, int* error = nullptr);
// The text of a -errno result.
std::string Net_ErrorText(int error);

}  // namespace host
