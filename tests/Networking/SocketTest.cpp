// Sockets and servers through the network built-ins on 127.0.0.1: the
// handshake and framed packets between a server and two clients, refusals,
// and peers that break the format or flood, which lose their connection while
// the engine keeps serving the others.
#include "NetFixture.h"
#include "PeerSocket.h"
#include "Runner/Runner_CommandLine.h"

#include <atomic>
#include <map>
#include <thread>

namespace {

// Both ends of many connections here live in one engine, so the tests tell traffic apart by entry
// id. These helpers read back what one entry received and send a payload from one entry.
struct SocketTest : NetFixture
{
    // The data events of an entry, in order.
    std::vector<std::string> DataOf(int id) const
    {
        std::vector<std::string> out;
        // Type 3 is a data event. The tests below also use type 1 for a client that joined, 2 for
        // one that left and 4 for the end of a non-blocking connect.
        for (const SeenEvent& e : NetOfType(3))
            if (e.Num("id") == id) out.push_back(e.bytes);
        return out;
    }
    // Returns what the built-in reports: the byte count on success, -1 for a destroyed socket. The
    // default built-in puts a packet header before the payload, while network_send_raw sends the
    // bytes as they are. The buffer is freed right after the call, so each send makes its own.
    double SendPacket(double socket, const std::string& payload, const char* builtin = "network_send_packet")
    {
        const int buffer = BufferWith(payload);
        const double r = Real(builtin, {Num(socket), Num(buffer), Num(double(payload.size()))});
        Buffer_FreeById(buffer);
        return r;
    }
};

}  // namespace

TEST_F(SocketTest, AServerAndTwoClientsExchangeFramedPackets)
{
    // Port 0 lets the system choose a free port, which is then read back, so runs side by side do
    // not collide.
    const double server = Real("network_create_server", {Num(0), Num(0), Num(4)});
    ASSERT_GE(server, 0);
    const int port = Net_LocalPortOf(int(server));
    const double one = Real("network_create_socket", {Num(0)});
    const double two = Real("network_create_socket", {Num(0)});
    // Blocking connects with the handshake; the server is served while they wait.
    ASSERT_EQ(Real("network_connect", {Num(one), Str("127.0.0.1"), Num(port)}), 0);
    ASSERT_EQ(Real("network_connect", {Num(two), Str("localhost"), Num(port)}), 0);
    const std::vector<SeenEvent> joined = NetOfType(1);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].Num("id"), server);
    EXPECT_EQ(joined[0].Text("ip"), "127.0.0.1");
    EXPECT_EQ(joined[0].Num("port"), port);
    // The accepted sockets are entries of their own next to one and two. Data events on the
    // accepted ids show what the server received, those on one and two what the clients received.
    const int acceptedOne = int(joined[0].Num("socket")), acceptedTwo = int(joined[1].Num("socket"));
    EXPECT_EQ(Net_ServerClientCount(int(server)), 2);

    // The server passes each client's packets to the other one.
    onNet = [&](const SeenEvent& e) {
        if (e.Num("type") != 3) return;
        // The relay cannot feed itself: what it sends arrives on entries one and two, and neither
        // id matches the two accepted ids tested here.
        if (e.Num("id") == acceptedOne) SendPacket(acceptedTwo, "relay:" + e.bytes);
        if (e.Num("id") == acceptedTwo) SendPacket(acceptedOne, "relay:" + e.bytes);
    };
    // A packet header is 12 bytes, so the 8 bytes of "from one" count as 20.
    EXPECT_EQ(SendPacket(one, "from one"), 20) << "header included";
    EXPECT_EQ(SendPacket(two, "from two"), 20);
    // Waits for both sides together, as nothing fixes which client is served first.
    ASSERT_TRUE(FramesUntil([&] { return DataOf(int(one)).size() == 1 && DataOf(int(two)).size() == 1; }));
    EXPECT_EQ(DataOf(int(two))[0], "relay:from one");
    EXPECT_EQ(DataOf(int(one))[0], "relay:from two");
    // Without this the raw packets below would be relayed to the second client as well.
    onNet = nullptr;

    // Two packets in one write arrive as two events in order; a packet split
    // after its header arrives once, whole.
    const std::string both = Framed("first") + Framed("second");
    // The raw send adds no header, because Framed already did: 12 + 5 and 12 + 6 bytes make 35,
    // and that is the count returned.
    EXPECT_EQ(SendPacket(one, both, "network_send_raw"), double(both.size()));
    const std::string split = Framed("split packet");
    // 15 bytes are the whole 12-byte header and "spl", so the receiver knows the full length but
    // still lacks nine bytes.
    SendPacket(one, split.substr(0, 15), "network_send_raw");
    // Three events, because "from one" from the relay part is still index 0.
    ASSERT_TRUE(FramesUntil([&] { return DataOf(acceptedOne).size() == 3; }));
    EXPECT_EQ(DataOf(acceptedOne)[1], "first");
    EXPECT_EQ(DataOf(acceptedOne)[2], "second");
    // A condition that is never true makes FramesUntil run frames up to its limit. That gives a
    // wrongly delivered half packet the time to show up before the count is checked again.
    FramesUntil([] { return false; }, 30);
    EXPECT_EQ(DataOf(acceptedOne).size(), 3u) << "half a packet is held";
    SendPacket(one, split.substr(15), "network_send_raw");
    ASSERT_TRUE(FramesUntil([&] { return DataOf(acceptedOne).size() == 4; }));
    EXPECT_EQ(DataOf(acceptedOne)[3], "split packet");

    // A client that leaves: one disconnect event, its entry freed.
    const int before = Net_SlotsInUse();
    Do("network_destroy", {Num(one)});
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(2).size() == 1; }));
    EXPECT_EQ(NetOfType(2)[0].Num("socket"), acceptedOne);
    // Two entries go at once: the client's own and the one the server had accepted for it, since
    // both ends sit in the same socket table.
    EXPECT_EQ(Net_SlotsInUse(), before - 2);
    EXPECT_EQ(Net_ServerClientCount(int(server)), 1);
    EXPECT_EQ(SendPacket(one, "gone"), -1) << "a destroyed socket";
    EXPECT_EQ(TakeError(), "");
}

TEST_F(SocketTest, RefusalsAndArgumentErrors)
{
    // A raw server skips the engine's handshake, so a plain TCP connect is enough to produce the
    // join event. The maximum is one client.
    const double server = Real("network_create_server_raw", {Num(0), Num(0), Num(1)});
    const int port = Net_LocalPortOf(int(server));
    PeerSocket first, second;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 1; }));
    // This connect succeeds although the server is full: the system completes the TCP connection
    // before the server gets to judge it. The refusal can only be seen in what is read afterwards.
    ASSERT_TRUE(second.Connect(port));
    FramesUntil([] { return false; }, 50);
    EXPECT_EQ(second.Read(6), std::string(kNetFarewell)) << "over the maximum: the farewell, then closed";
    EXPECT_TRUE(second.ClosedByPeer());
    EXPECT_EQ(Net_ServerClientCount(int(server)), 1);

    // A client that answers the greeting with garbage is dropped without an event.
    const double guarded = Real("network_create_server", {Num(0), Num(0), Num(4)});
    PeerSocket liar;
    ASSERT_TRUE(liar.Connect(Net_LocalPortOf(int(guarded))));
    FramesUntil([] { return false; }, 30);
    EXPECT_EQ(liar.Read(sizeof kNetGreeting), std::string(kNetGreeting, sizeof kNetGreeting));
    // The server speaks first with its greeting, and sixteen 'x' bytes are no valid answer to it.
    liar.Send(std::string(16, 'x'));
    FramesUntil([] { return false; }, 50);
    EXPECT_TRUE(liar.ClosedByPeer());
    EXPECT_NE(TakeConsole().find("ERROR: login failed\n"), std::string::npos);
    // The one join is that of the first client. Neither the refused second client nor this one was
    // announced, so neither leaves a disconnect event.
    EXPECT_EQ(NetOfType(1).size(), 1u);
    EXPECT_EQ(NetOfType(2).size(), 0u);

    // Each row must return -1 and leave an error containing the given text. Arguments are passed
    // as numbers throughout, so the network_connect row has 0 for its address and still gets the
    // index error.
    const struct
    {
        const char* name;
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {"network_create_server",
         {0, 0, 1015},
         "Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {0, 0, 0}, "Maximum number of clients for server cannot be less than 1"},
        {"network_create_socket", {2}, "Error: Bluetooth not yet implemented"},
        {"network_connect", {999, 0, 1}, "Illegal socket index"},
        {"network_set_config", {77, 0}, "network_set_config : unknown parameter"},
    };
    for (const auto& c : cases) {
        // Clears what the row before left, so that a match below belongs to this row.
        ForgetErrors();
        ArgList list;
        for (double a : c.args)
            list.Add(Num(a));
        RValue r = CallList(c.name, list);
        EXPECT_EQ(RValue_ToReal(&r), -1) << c.name;
        RValue_Free(&r);
        EXPECT_NE(TakeError().find(c.error), std::string::npos) << c.name;
    }
    // The socket table holds 1024 entries.
    int made = 0;
    // The servers and the client above already hold entries, so fewer than 1024 creations succeed.
    // The limit of 2000 ends the loop if the table never reports itself full. The failing call
    // that ends it also leaves the error checked last.
    while (Real("network_create_socket", {Num(0)}) >= 0 && made < 2000)
        ++made;
    EXPECT_GT(made, 0);
    EXPECT_EQ(Net_SlotsInUse(), 1024);
    EXPECT_EQ(TakeError(), "Cannot allocate any more sockets");
}

TEST_F(SocketTest, PeersThatBreakTheFormatOrFloodLoseOnlyTheirOwnConnection)
{
    const double server = Real("network_create_server_raw", {Num(0), Num(0), Num(16)});
    const int port = Net_LocalPortOf(int(server));

    // A header announcing a 4 GB payload: refused at once, that socket closed.
    PeerSocket huge;
    ASSERT_TRUE(huge.Connect(port));
    std::string header = Framed("");
    // The payload length sits at offset 8 of the 12-byte header. Framing an empty payload gives
    // just that header, and its length is then overwritten.
    Net_WriteU32(reinterpret_cast<uint8_t*>(&header[8]), 0xFFFFFFFFu);
    huge.Send(header + "some bytes");
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(2).size() == 1; }));
    EXPECT_TRUE(huge.ClosedByPeer());

    // Half a packet, then the peer goes: no data event, one disconnect.
    PeerSocket half;
    ASSERT_TRUE(half.Connect(port));
    // The full packet would be 112 bytes; 30 of them are the header and 18 bytes of payload.
    half.Send(Framed(std::string(100, 'h')).substr(0, 30));
    FramesUntil([] { return false; }, 30);
    half.Close();
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(2).size() == 2; }));
    EXPECT_TRUE(NetOfType(3).empty());

    // A flood: every byte is read in bounded slices per frame while a good
    // client is served in between.
    PeerSocket flood, good;
    ASSERT_TRUE(flood.Connect(port));
    ASSERT_TRUE(good.Connect(port));
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 4; }));
    // Join events are recorded in the order of the connects: huge, half, flood, good. Index 3 is
    // therefore the good client, even though the first two have left.
    const int goodId = int(NetOfType(1)[3].Num("socket"));
    const size_t total = 24u << 20;
    std::atomic<bool> sent{false};
    // The flood needs its own thread: 24 MB do not fit in the socket buffers, so the send has to
    // wait for the frames that drain them, and those run on this thread.
    std::thread writer([&] {
        const std::string junk(1 << 20, 'j');
        for (size_t n = 0; n < total; n += junk.size())
            if (!flood.Send(junk)) break;
        sent = true;
    });
    size_t received = 0;
    onNet = [&](const SeenEvent& e) {
        // The junk carries no packet header and is delivered as it came, so the event sizes add up
        // to exactly the bytes sent.
        if (e.Num("type") == 3 && e.Num("id") != goodId) received += e.bytes.size();
    };
    good.Send(Framed("still served"));
    // The flag alone is not enough, since it is also set when a send fails; the byte count proves
    // that nothing was lost.
    const bool drained = FramesUntil([&] { return sent && received == total; }, 20000);
    // Joined before the next ASSERT, which returns from the test on failure: destroying a thread
    // that was not joined ends the whole program.
    writer.join();
    EXPECT_TRUE(drained) << received;
    ASSERT_TRUE(FramesUntil([&] { return !DataOf(goodId).empty(); }));
    EXPECT_EQ(DataOf(goodId)[0], "still served");
}

TEST_F(SocketTest, TheNetworkDebugSwitchDumpsWhatIsReceivedAndWritten)
{
    g_Switches.networkDebug = true;
    const double server = Real("network_create_server_raw", {Num(0), Num(0), Num(4)});
    PeerSocket peer;
    ASSERT_TRUE(peer.Connect(Net_LocalPortOf(int(server))));
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 1; }));
    // Drops what connecting printed, so that the searches below see the dump alone.
    TakeConsole();
    // The third byte is not printable and shows as a dot in the text column, while the hex column
    // keeps its value.
    peer.Send(std::string("AB\x01z", 4));
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(3).size() == 1; }));
    EXPECT_NE(TakeConsole().find("RCV : 00000000 ::  41 42 01 7a\t A B . z\n"), std::string::npos);
    const double client = NetOfType(1)[0].Num("socket");
    // 17 bytes are one more than a dump row of 16, so the last one opens a second row at offset
    // 00000010. The dump holds the payload without its packet header, and '#' (0x23) shows as a
    // dot in the text column.
    SendPacket(client, std::string(17, '#'));
    const std::string written = TakeConsole();
    EXPECT_NE(written.find("WRI : 00000000 ::  23 23"), std::string::npos) << written;
    EXPECT_NE(written.find("00000010 ::  23\t .\n"), std::string::npos) << written;
    // The switch is global and would otherwise stay on for the tests that follow.
    g_Switches.networkDebug = false;
}

TEST_F(SocketTest, OneFrameReadsABoundedShareOfEveryFloodingPeer)
{
    const double server = Real("network_create_server_raw", {Num(0), Num(0), Num(16)});
    const int port = Net_LocalPortOf(int(server));
    PeerSocket peers[3];
    for (PeerSocket& p : peers)
        ASSERT_TRUE(p.Connect(port));
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 3; }));
    std::map<int, size_t> got;
    onNet = [&](const SeenEvent& e) {
        if (e.Num("type") == 3) got[int(e.Num("id"))] += e.bytes.size();
    };
    const size_t each = 300 * 1024;
    // No frame runs during these sends, so the bytes must fit in the system's socket buffers.
    for (PeerSocket& p : peers)
        ASSERT_TRUE(p.Send(std::string(each, 'f')));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One direct call is exactly one frame; FramesUntil could run several and hide a missing
    // bound.
    Net_Process();
    ASSERT_EQ(got.size(), 3u);  // every peer had its turn in the one frame
    for (const auto& [id, bytes] : got) {
        EXPECT_GT(bytes, 0u) << id;
        EXPECT_LE(bytes, 64u * 1024) << id;
    }
    // The rest comes in the frames after.
    EXPECT_TRUE(FramesUntil([&] {
        // At no more than 64 KB per frame, the 300 KB of each peer take at least five frames,
        // counting the one above.
        size_t total = 0;
        for (const auto& [id, bytes] : got)
            total += bytes;
        return total == 3 * each;
    }));
}

TEST_F(SocketTest, NonBlockingConnectsReportTheirEnd)
{
    const double server = Real("network_create_server", {Num(0), Num(0), Num(4)});
    const int port = Net_LocalPortOf(int(server));
    // Setting 1 with the value 1 makes the connects below return without waiting; their end is
    // then reported by a type 4 event.
    Do("network_set_config", {Num(1), Num(1)});
    Do("network_set_config", {Num(0), Num(300)});
    const double good = Real("network_create_socket", {Num(0)});
    EXPECT_EQ(Real("network_connect", {Num(good), Str("127.0.0.1"), Num(port)}), 0) << "returns at once";
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(4).size() == 1; }));
    EXPECT_EQ(NetOfType(4)[0].Num("succeeded"), 1);
    EXPECT_EQ(NetOfType(4)[0].Num("socket"), good);
    EXPECT_EQ(NetOfType(1).size(), 1u) << "the server saw the handshake completed";

    // Nothing listens on port 1: a failure, never a success read from a
    // cleared socket error.
    const double bad = Real("network_create_socket", {Num(0)});
    // Systems differ in when they refuse a local connect. If the call itself fails, no event may
    // follow the one already recorded; otherwise the failure has to arrive as a second event.
    if (Real("network_connect_raw", {Num(bad), Str("127.0.0.1"), Num(1)}) < 0) {
        EXPECT_EQ(NetOfType(4).size(), 1u) << "refused at once: the result says so";
        return;
    }
    FramesUntil([&] { return NetOfType(4).size() == 2; }, 3000);
    // Some more frames after the event, so that a result reported twice would be counted.
    FramesUntil([] { return false; }, 50);
    ASSERT_EQ(NetOfType(4).size(), 2u);
    EXPECT_EQ(NetOfType(4)[1].Num("succeeded"), 0);
}
