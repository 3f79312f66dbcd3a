// Reliable UDP between two of the engine's sockets through a relay of the
// test that drops and reorders datagrams: every packet reaches the game once,
// damaged and duplicate datagrams are dropped, and resends stop once
// acknowledged. The timers run on a test clock; only the sockets are real.
#include "NetFixture.h"
#include "PeerSocket.h"

#include "host/clock/Clock.h"

#include <fcntl.h>
#include <set>

namespace {

struct Relay
{
    int fd = -1;
    int port = 0;
    int left = 0, right = 0;  // the two engine sockets' ports
    int seen = 0;
    std::vector<std::pair<int, std::string>> held;  // datagrams kept back to reorder them
    std::vector<std::string> fromLeft;              // every datagram the left socket sent

    Relay()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a = PeerSocket::Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Relay() { close(fd); }
    void SendTo(int to, const std::string& d)
    {
        sockaddr_in a = PeerSocket::Loopback(to);
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Forwards what has come: every third datagram is dropped, and every
    // fourth is held back until after the next one.
    void Pump()
    {
        char buffer[65536];
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            const int source = ntohs(from.sin_port);
            const int to = source == left ? right : left;
            const std::string d(buffer, size_t(n));
            if (source == left) fromLeft.push_back(d);
            ++seen;
            if (seen % 3 == 0) continue;
            if (seen % 4 == 1) {
                held.emplace_back(to, d);
                continue;
            }
            SendTo(to, d);
            for (const auto& [t, h] : held)
                SendTo(t, h);
            held.clear();
        }
    }
};

struct ReliableUdpTest : NetFixture
{
    void SetUp() override
    {
        NetFixture::SetUp();
        Clock_Install(&clock);
    }
    void TearDown() override
    {
        NetFixture::TearDown();
        Clock_Install(nullptr);
    }
    double SendUdp(double socket, int port, const std::string& payload)
    {
        const int buffer = BufferWith(payload);
        const double r = Real("network_send_udp",
                              {Num(socket), Str("127.0.0.1"), Num(port), Num(buffer), Num(double(payload.size()))});
        Buffer_FreeById(buffer);
        return r;
    }
    TestClock clock;
};

}  // namespace

TEST_F(ReliableUdpTest, EveryPacketArrivesOnceThroughALossyReorderingRelay)
{
    const double a = Real("network_create_socket_ext", {Num(1), Num(0)});
    const double b = Real("network_create_socket_ext", {Num(1), Num(0)});
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Do("network_set_config", {Num(2), Num(a)});
    Do("network_set_config", {Num(2), Num(b)});
    Relay relay;
    relay.left = Net_LocalPortOf(int(a));
    relay.right = Net_LocalPortOf(int(b));

    const int count = 40;
    std::set<std::string> expected;
    for (int i = 0; i < count; ++i) {
        const std::string payload = "packet " + std::to_string(i);
        expected.insert(payload);
        EXPECT_EQ(SendUdp(a, relay.port, payload), double(payload.size()));
    }
    std::multiset<std::string> received;
    onNet = [&](const SeenEvent& e) {
        if (e.Num("type") == 3 && e.Num("id") == b) received.insert(e.bytes);
    };
    // Frames of a quarter second: acknowledgements go out each second,
    // resends every three.
    for (int frame = 0; frame < 400 && std::set<std::string>(received.begin(), received.end()) != expected; ++frame) {
        clock.Advance(250000);
        relay.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Net_Process();
    }
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()), expected);
    EXPECT_EQ(received.size(), expected.size()) << "each packet once";

    // Once everything is acknowledged, the data packets stop going out again.
    for (int frame = 0; frame < 120; ++frame) {
        clock.Advance(250000);
        relay.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Net_Process();
    }
    const size_t sent = relay.fromLeft.size();
    int dataResends = 0;
    for (int frame = 0; frame < 40; ++frame) {
        clock.Advance(250000);
        relay.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Net_Process();
    }
    for (size_t i = sent; i < relay.fromLeft.size(); ++i)
        dataResends += Net_ReadU32(reinterpret_cast<const uint8_t*>(relay.fromLeft[i].data()) + 4) == 1 ? 1 : 0;
    EXPECT_EQ(dataResends, 0);
    EXPECT_NE(TakeConsole().find("Already received packet"), std::string::npos)
        << "lost acknowledgements cause resends";
    EXPECT_EQ(received.size(), expected.size());
}

TEST_F(ReliableUdpTest, DamagedDatagramsAndEmptyPayloads)
{
    const double a = Real("network_create_socket_ext", {Num(1), Num(0)});
    const double b = Real("network_create_socket_ext", {Num(1), Num(0)});
    Do("network_set_config", {Num(2), Num(a)});
    Do("network_set_config", {Num(2), Num(b)});
    Relay relay;
    relay.left = Net_LocalPortOf(int(a));
    relay.right = Net_LocalPortOf(int(b));
    EXPECT_EQ(SendUdp(a, relay.port, ""), -4) << "only the header went";
    EXPECT_EQ(SendUdp(a, relay.port, "12345678"), 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    char buffer[256];
    std::vector<std::string> datagrams;
    for (ssize_t n; (n = recv(relay.fd, buffer, sizeof buffer, 0)) > 0;)
        datagrams.emplace_back(buffer, size_t(n));
    ASSERT_EQ(datagrams.size(), 2u);
    std::string damaged = datagrams[1];
    damaged.back() = char(damaged.back() ^ 0x10);
    relay.SendTo(relay.right, damaged);
    relay.SendTo(relay.right, datagrams[1]);
    relay.SendTo(relay.right, datagrams[1]);
    EXPECT_TRUE(FramesUntil([&] { return NetOfType(3).size() == 1; }));
    FramesUntil([] { return false; }, 20);
    EXPECT_EQ(NetOfType(3).size(), 1u);
    EXPECT_EQ(NetOfType(3)[0].bytes, "12345678");
    const std::string console = TakeConsole();
    EXPECT_NE(console.find("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(relay.port) +
                           " does not match, discarding!"),
              std::string::npos);
    EXPECT_NE(console.find("Already received packet"), std::string::npos);
}
