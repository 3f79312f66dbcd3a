// A blocking TCP or UDP peer on 127.0.0.1 written with the system's sockets,
// for talking to the engine's servers and clients from the tests. Every read
// waits at most five seconds.
#pragma once

#include "Networking/Net_Wire.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

struct PeerSocket
{
    int fd = -1;
    ~PeerSocket() { Close(); }
    void Close()
    {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void Timeouts()
    {
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    bool Connect(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Timeouts();
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a = Loopback(port);
        return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // A listening socket on a free port (returned).
    int Listen()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    PeerSocket Accept()
    {
        PeerSocket s;
        s.fd = accept(fd, nullptr, nullptr);
        s.Timeouts();
        return s;
    }
    PeerSocket(PeerSocket&& o) noexcept : fd(o.fd) { o.fd = -1; }
    PeerSocket() = default;

    bool Send(const std::string& bytes) { return Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
    bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    bool Send(const uint8_t* bytes, size_t n)
    {
        size_t at = 0;
        while (at < n) {
            const ssize_t r = send(fd, bytes + at, n - at, MSG_NOSIGNAL);
            if (r <= 0) return false;
            at += size_t(r);
        }
        return true;
    }
    // Exactly n bytes, or fewer when the peer closed or the wait ran out.
    std::string Read(size_t n)
    {
        std::string out;
        char chunk[4096];
        while (out.size() < n) {
            const ssize_t r = recv(fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
            if (r <= 0) break;
            out.append(chunk, size_t(r));
        }
        return out;
    }
    // Bytes up to and including the first blank line.
    std::string ReadHead()
    {
        std::string out;
        while (out.find("\r\n\r\n") == std::string::npos && out.size() < 8192) {
            const std::string c = Read(1);
            if (c.empty()) break;
            out += c;
        }
        return out;
    }
    // True once the peer has closed (a read gives the end of the stream).
    bool ClosedByPeer()
    {
        char c;
        for (int i = 0; i < 64; ++i) {
            const ssize_t r = recv(fd, &c, 1, 0);
            if (r == 0) return true;
            if (r < 0) return errno == ECONNRESET;
        }
        return false;
    }

    struct Frame
    {
        int opcode = -1;
        bool final = false;
        bool masked = false;
        std::string payload;  // unmasked
    };
    Frame ReadFrame()
    {
        Frame f;
        const std::string h = Read(2);
        if (h.size() < 2) return f;
        f.final = (uint8_t(h[0]) & 0x80) != 0;
        f.opcode = uint8_t(h[0]) & 0x0F;
        f.masked = (uint8_t(h[1]) & 0x80) != 0;
        uint64_t n = uint8_t(h[1]) & 0x7F;
        if (n == 126) {
            const std::string e = Read(2);
            n = uint64_t(uint8_t(e[0])) << 8 | uint8_t(e[1]);
        } else if (n == 127) {
            const std::string e = Read(8);
            n = 0;
            for (char c : e)
                n = n << 8 | uint8_t(c);
        }
        std::string key = f.masked ? Read(4) : "";
        f.payload = Read(size_t(n));
        if (f.masked)
            for (size_t i = 0; i < f.payload.size(); ++i)
                f.payload[i] = char(f.payload[i] ^ key[i & 3]);
        return f;
    }
    // One frame with the given first byte (final flag and opcode).
    bool SendFrame(int firstByte, const std::string& payload, bool mask)
    {
        std::vector<uint8_t> f =
            WebSocket_Frame(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), mask, 0xA1B2C3D4u);
        f[0] = uint8_t(firstByte);
        return Send(f);
    }
};

inline std::string Framed(const std::string& payload)
{
    const std::vector<uint8_t> p = Net_FramePacket(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    return std::string(p.begin(), p.end());
}
