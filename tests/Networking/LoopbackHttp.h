// A small HTTP/1.1 server on 127.0.0.1 for the HTTP client's tests: one thread
// accepts, one thread per connection answers from a table of routes. Every
// wait is bounded, and the server stops (joining its threads) when destroyed.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class LoopbackHttp
{
public:
    struct Request
    {
        std::string method, path, body;
        std::map<std::string, std::string> headers;
    };
    // Writes the whole answer to the connection (status line included).
    using Route = std::function<void(const Request&, int fd)>;

    LoopbackHttp()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 32);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackHttp()
    {
        Release();
        m_stop = true;
        m_acceptor.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            workers.swap(m_workers);
        }
        for (std::thread& t : workers)
            t.join();
        close(m_listen);
    }

    void On(const std::string& path, Route route)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes[path] = std::move(route);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int Port() const { return m_port; }

    // Routes that call Hold() wait (at most 10 s) until Release().
    void Hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_holding;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        --m_holding;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    // Waits (at most 10 s) until n routes are holding.
    bool WaitHolding(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_holding >= n; });
    }
    int Holding()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_holding;
    }
    Request Last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

    static void Write(int fd, const std::string& bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += size_t(n);
        }
    }
    static std::string Answer(int status, const std::string& reason, const std::string& body,
                              const std::string& extraHeaders = "")
    {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
               "\r\n" + body;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd)
    {
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string data;
        char chunk[4096];
        size_t end = std::string::npos;
        while ((end = data.find("\r\n\r\n")) == std::string::npos && data.size() < 65536) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            data.append(chunk, size_t(n));
        }
        Request request;
        if (end != std::string::npos) {
            const std::string head = data.substr(0, end);
            const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
            request.method = head.substr(0, sp1);
            request.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t at = head.find("\r\n");
            while (at != std::string::npos && at < head.size()) {
                const size_t next = head.find("\r\n", at + 2);
                const std::string line =
                    head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
                const size_t colon = line.find(": ");
                if (colon != std::string::npos) request.headers[line.substr(0, colon)] = line.substr(colon + 2);
                at = next;
            }
            request.body = data.substr(end + 4);
            const size_t want =
                request.headers.count("Content-Length") ? std::stoul(request.headers["Content-Length"]) : 0;
            while (request.body.size() < want && request.body.size() < (1u << 20)) {
                const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.body.append(chunk, size_t(n));
            }
        }
        Route route;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_last = request;
            const std::string path = request.path.substr(0, request.path.find('?'));
            if (m_routes.count(path)) route = m_routes[path];
        }
        if (route)
            route(request, fd);
        else
            Write(fd, Answer(404, "Not Found", "no such page"));
        shutdown(fd, SHUT_WR);
        close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_workers;
    std::map<std::string, Route> m_routes;
    Request m_last;
    int m_holding = 0;
    bool m_released = false;
};
