// Framed packets over loopback TCP through the network built-ins, against a
// plain send/recv loop of the same packet sizes on a loopback socket pair.
//
// FramedVsPlain/<size>: a client socket (network_connect, with the handshake)
// sends kPackets packets of <size> bytes with network_send_packet to a server
// of the same process, and the network step delivers each as a data event
// with its own buffer; the plain loop sends the same bytes with send() and
// reads them back with recv() in <size>-byte messages. Both run in one
// iteration; "framed_pps" and "plain_pps" are packets per second and "ratio"
// is plain over framed (how many times slower the engine's path is).
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/Debug_Wire.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Networking.h"
#include "Runner/Runner_CommandLine.h"
#include "Support/Support_Data_Structures.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr int kPackets = 20000;

RValue Call(const char* name, std::initializer_list<RValue> args)
{
    int index = -1;
    Function_Find(name, &index);
    RValue values[8];
    RValue* pointers[8];
    int n = 0;
    for (const RValue& a : args) {
        std::memcpy(static_cast<void*>(&values[n]), &a, sizeof(RValue));
        pointers[n] = &values[n];
        ++n;
    }
    RValue result;
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);
    VM_CallBuiltin(nullptr, nullptr, result, n, index, pointers);
    for (int i = 0; i < n; ++i)
        RValue_Free(&values[i]);
    return result;
}

double Real(const char* name, std::initializer_list<RValue> args)
{
    RValue r = Call(name, args);
    const double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
}

RValue Text(const char* t)
{
    RValue v;
    RValue_MakeString(&v, t);
    return v;
}

struct Link
{
    double server = -1, client = -1;
    int64_t received = 0;
    Link()
    {
        static bool registered = false;
        if (!registered) {
            Buffer_RegisterBuiltins();
            Net_RegisterBuiltins();
            registered = true;
        }
        server = Real("network_create_server", {RValue_Real(0), RValue_Real(0), RValue_Real(4)});
        client = Real("network_create_socket", {RValue_Real(0)});
        Real("network_connect", {RValue_Real(client), Text("127.0.0.1"), RValue_Real(Net_LocalPortOf(int(server)))});
        Net_SetEventObserver(
            [](int mapId, void* user) {
                CDS_Map* map = DS_MapGetById(mapId);
                RValue key;
                RValue_MakeString(&key, "type");
                CDS_MapEntry* e = map->Find(&key);
                RValue_Free(&key);
                if (e != nullptr && RValue_ToReal(&e->m_value) == 3) ++static_cast<Link*>(user)->received;
            },
            this);
    }
    ~Link()
    {
        Net_SetEventObserver(nullptr, nullptr);
        Net_Shutdown();
    }
};

double Seconds(auto f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Framed(Link& link, int size)
{
    const int buffer = Buffer_Create(size, eBuffer_Fixed, 1);
    link.received = 0;
    // Sent in slices the socket buffers hold, each slice then read by the step.
    const int slice = std::max(1, (256 * 1024) / (size + 12));
    for (int sent = 0; sent < kPackets;) {
        const int n = std::min(slice, kPackets - sent);
        for (int i = 0; i < n; ++i)
            Real("network_send_packet", {RValue_Real(link.client), RValue_Real(buffer), RValue_Real(size)});
        sent += n;
        for (int guard = 0; link.received < sent && guard < 100000; ++guard)
            Net_Process();
    }
    Buffer_FreeById(buffer);
}

void Plain(int size)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int out = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int in = accept(listener, nullptr, nullptr);
    const std::vector<char> bytes(static_cast<size_t>(size), 7);
    std::vector<char> back(bytes.size());
    const int slice = std::max(1, (256 * 1024) / (size + 12));
    for (int sent = 0; sent < kPackets;) {
        const int n = std::min(slice, kPackets - sent);
        for (int i = 0; i < n; ++i)
            send(out, bytes.data(), bytes.size(), 0);
        for (int i = 0; i < n; ++i) {
            size_t got = 0;
            while (got < back.size()) {
                const ssize_t r = recv(in, back.data() + got, back.size() - got, 0);
                if (r <= 0) break;
                got += size_t(r);
            }
        }
        sent += n;
    }
    close(in);
    close(out);
    close(listener);
}

void BM_FramedVsPlain(benchmark::State& state)
{
    const int size = int(state.range(0));
    Link link;
    double framed = 0, plain = 0;
    for (auto _ : state) {
        framed += Seconds([&] { Framed(link, size); });
        plain += Seconds([&] { Plain(size); });
    }
    const double iterations = double(state.iterations());
    state.counters["framed_pps"] = kPackets * iterations / framed;
    state.counters["plain_pps"] = kPackets * iterations / plain;
    state.counters["ratio"] = framed / plain;
    if (link.received != kPackets) state.SkipWithError("not every packet arrived");
}
BENCHMARK(BM_FramedVsPlain)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

// A blocking TCP connection to the port on the loopback address.
int ConnectLoopback(int port)
{
    const int h = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    connect(h, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return h;
}

// The longest and the mean time of a step run again and again, by the wall
// clock and by the step's own processor time: the flooding threads share the
// machine, and a step they push off its core is not held by the engine.
struct FrameHolds
{
    double longest = 0, longestCpu = 0, total = 0;
    int steps = 0;
    static double Cpu()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    template <typename F> void Measure(int n, F step, int pauseMs = 0)
    {
        for (int i = 0; i < n; ++i) {
            const double c0 = Cpu();
            const double t = Seconds(step);
            longestCpu = std::max(longestCpu, Cpu() - c0);
            longest = std::max(longest, t);
            total += t;
            ++steps;
            if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    void Report(benchmark::State& state) const
    {
        state.counters["longest_ms"] = longest * 1000;
        state.counters["longest_cpu_ms"] = longestCpu * 1000;
        state.counters["mean_ms"] = total * 1000 / std::max(steps, 1);
    }
};

// FloodFrameHold: 50 peers of a raw TCP server send without pause while the
// game runs 200 network steps; "longest_ms" is the longest step (the time a
// frame is held by the network), "longest_cpu_ms" the most processor time one
// step took, and "mean_ms" the mean step.
void BM_FloodFrameHold(benchmark::State& state)
{
    constexpr int kPeers = 50;
    Link link;  // registers the built-ins
    const double server = Real("network_create_server_raw", {RValue_Real(0), RValue_Real(0), RValue_Real(64)});
    const int port = Net_LocalPortOf(int(server));
    std::vector<int> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(ConnectLoopback(port));
        Net_Process();  // accepted before the listen backlog fills
    }
    for (int i = 0; i < 20; ++i)
        Net_Process();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int h : peers)
        writers.emplace_back([h, &stop] {
            const std::vector<char> junk(1 << 20, 'j');
            while (!stop)
                if (send(h, junk.data(), junk.size(), MSG_NOSIGNAL) <= 0) break;
        });
    FrameHolds holds;
    for (auto _ : state)
        holds.Measure(200, [] { Net_Process(); });
    stop = true;
    for (int h : peers)
        shutdown(h, SHUT_RDWR);
    for (std::thread& t : writers)
        t.join();
    for (int h : peers)
        close(h);
    holds.Report(state);
}
BENCHMARK(BM_FloodFrameHold)->Unit(benchmark::kMillisecond)->Iterations(1);

// DebuggerFloodFrameHold: a debugger client sends status requests without
// pause (and reads the replies) while the game runs 200 frames' worth of
// link service; the counters are those of FloodFrameHold.
void BM_DebuggerFloodFrameHold(benchmark::State& state)
{
    const std::string token = "bench-debugger-token";
    g_Switches.debuggerPort = 0;
    g_Switches.debuggerToken = token;
    Debug_InitRemoteInterface();
    const int port = Debug_ServerPort();
    const int h = ConnectLoopback(port);
    std::vector<uint8_t> hello;
    const auto put = [](std::vector<uint8_t>& m, uint32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        m.insert(m.end(), p, p + 4);
    };
    put(hello, kDebugTokenTag);
    put(hello, uint32_t(token.size()));
    hello.insert(hello.end(), token.begin(), token.end());
    send(h, hello.data(), hello.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 200 && !Debug_IsConnected(); ++i) {
        Debug_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<uint8_t> flood;
    for (int i = 0; i < 4096; ++i) {
        put(flood, DebugPacketTag);
        put(flood, kDebugHeaderWord);
        put(flood, 24);
        put(flood, 1);
        put(flood, uint32_t(i));
        put(flood, 0);
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop)
            if (send(h, flood.data(), flood.size(), MSG_NOSIGNAL) <= 0) break;
    });
    std::thread reader([&] {
        std::vector<char> sink(1 << 16);
        while (!stop)
            if (recv(h, sink.data(), sink.size(), 0) <= 0) break;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FrameHolds holds;
    for (auto _ : state)
        holds.Measure(200, [] { Debug_Tick(); }, 1);
    stop = true;
    shutdown(h, SHUT_RDWR);
    writer.join();
    reader.join();
    close(h);
    Debug_Shutdown();
    holds.Report(state);
}
BENCHMARK(BM_DebuggerFloodFrameHold)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
