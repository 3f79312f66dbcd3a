// WebSocket both ways on 127.0.0.1: the engine's client against a small server
// of the test, and the engine's server against a client of the test, with
// fragmented, masked and control frames, the upgrade key checked both ways,
// and peers that send bad requests or impossible lengths.
#include "NetFixture.h"
#include "PeerSocket.h"

namespace {

// The example key and its accept value from the WebSocket standard, RFC 6455. They check the
// engine's calculation against a published result instead of against itself.
const std::string kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
const std::string kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Returns the value of a header line, or an empty string if it is missing. The name must match in
// case and be followed by a colon and one space, so "Upgrade" finds "Upgrade: websocket" but not
// the word inside "Connection: Upgrade". The value runs up to the line end.
std::string Field(const std::string& head, const std::string& name)
{
    const size_t at = head.find(name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return head.substr(from, head.find("\r\n", from) - from);
}

// The default Connection value lists two tokens, as browsers may send it, so a parser that
// compares the whole value with "Upgrade" would fail.
std::string Upgrade(const std::string& key, const std::string& connection = "keep-alive, Upgrade")
{
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: " + connection +
           "\r\nSec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Helpers for the engine's side of the connection. The other side is a PeerSocket that reads and
// writes WebSocket frames by hand, so the engine is not tested against its own framing.
struct WebSocketTest : NetFixture
{
    std::vector<std::string> DataOf(int id) const
    {
        std::vector<std::string> out;
        for (const SeenEvent& e : NetOfType(3))
            if (e.Num("id") == id) out.push_back(e.bytes);
        return out;
    }
    void SendPacket(double socket, const std::string& payload)
    {
        const int buffer = BufferWith(payload);
        // The packet header is added here and the WebSocket frame goes around both, which is why
        // the tests compare received frame payloads with Framed text.
        Do("network_send_packet", {Num(socket), Num(buffer), Num(double(payload.size()))});
        Buffer_FreeById(buffer);
    }
};

}  // namespace

TEST(WebSocketWire, AcceptValueAndLengthForms)
{
    EXPECT_EQ(WebSocket_AcceptValue(kSampleKey), kSampleAccept);
    // Each row is a payload length, the expected second byte and the header size. Up to 125 the
    // length is the second byte itself; 126 there announces two more length bytes and 127 eight
    // more. So 65535 has a header of 2 + 2 bytes and 65536 one of 2 + 8.
    for (const auto& [length, second, header] : std::vector<std::tuple<size_t, int, size_t>>{
             {125, 125, 2}, {126, 126, 4}, {65535, 126, 4}, {65536, 127, 10}}) {
        const std::string payload(length, 'p');
        const auto plain = WebSocket_Frame(reinterpret_cast<const uint8_t*>(payload.data()), length, false, 0);
        // 0x80 marks the final fragment and 2 is the opcode for binary data.
        EXPECT_EQ(plain[0], 0x82);
        EXPECT_EQ(plain[1], second);
        EXPECT_EQ(plain.size(), header + length);
        const auto masked = WebSocket_Frame(reinterpret_cast<const uint8_t*>(payload.data()), length, true, 0x11223344);
        // The top bit of the second byte says the frame is masked. The four key bytes follow the
        // header, so the payload starts at header + 4.
        EXPECT_EQ(masked[1], 0x80 | second);
        EXPECT_EQ(masked[header], 0x44) << "the key, least significant byte first";
        // The first payload byte is combined with the first key byte: 0x70 ^ 0x44 gives 0x34.
        EXPECT_EQ(masked[header + 4], 'p' ^ 0x44);
    }
    // Upgrade requests: Connection lists other tokens; a missing or bad part is named.
    auto parse = [](const std::string& r) {
        return WebSocket_ParseUpgrade(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    };
    EXPECT_TRUE(parse(Upgrade(kSampleKey)).ok);
    EXPECT_EQ(parse(Upgrade(kSampleKey, "keep-alive")).failure, "'Connection' does not contain 'Upgrade'");
    EXPECT_EQ(parse(Upgrade("short")).failure, "'Sec-WebSocket-Key' is not a valid key");
    EXPECT_EQ(parse("POST / HTTP/1.1\r\n\r\n").failure, "first packet isn't a HTTP request");
    // An unfinished request is a state of its own: the caller has to wait for more bytes, not drop
    // the client.
    EXPECT_FALSE(parse("GET / HTTP/1.1\r\nUpgrade: websocket\r\n").complete) << "waits for the blank line";
    // The word Upgrade in the Connection line does not stand in for the missing header of that
    // name.
    EXPECT_EQ(parse("GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + kSampleKey + "\r\n\r\n").failure,
              "'Upgrade' was not sent");
}

TEST_F(WebSocketTest, TheEnginesClientAgainstAServerOfTheTest)
{
    PeerSocket listener;
    // Listening starts before the thread does, so the connect below finds the port open.
    const int port = listener.Listen();
    // Only the server thread writes this and clientPacket, and the test reads them after the join,
    // so they need no lock. Checks in the thread add a word here and the main thread asserts once.
    std::string failures;
    std::string clientPacket;
    // The server runs in a thread because the blocking connect below returns only when the
    // handshakes are through.
    std::thread server([&] {
        PeerSocket c = listener.Accept();
        const std::string head = c.ReadHead();
        if (Field(head, "Upgrade") != "websocket") failures += "upgrade;";
        const std::string key = Field(head, "Sec-WebSocket-Key");
        c.Send(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            WebSocket_AcceptValue(key) + "\r\n\r\n");
        // The greeting in three fragments with a ping between them.
        const std::string greeting(kNetGreeting, sizeof kNetGreeting);
        // First bytes: 0x02 is binary without the final bit, 0x00 a continuation, 0x89 a complete
        // ping and 0x80 the last continuation. A control frame may come between fragments and must
        // not end up in the message.
        c.SendFrame(0x02, greeting.substr(0, 5), false);
        c.SendFrame(0x00, greeting.substr(5, 5), false);
        c.SendFrame(0x89, "are you there", false);
        c.SendFrame(0x80, greeting.substr(10), false);
        bool pong = false;
        PeerSocket::Frame f;
        // The pong may come before the answer, so up to four frames are read until a binary one
        // appears. That frame stays in f for the checks after the loop.
        for (int i = 0; i < 4 && (f = c.ReadFrame()).opcode != 2; ++i) {
            if (!f.masked) failures += "unmasked control;";
            pong = pong || (f.opcode == 10 && f.payload == "are you there");
        }
        if (!pong) failures += "no pong;";
        // The protocol requires a client to mask each frame it sends, control frames included.
        if (!f.masked) failures += "unmasked answer;";
        if (!Net_IsHandshakeAnswer(reinterpret_cast<const uint8_t*>(f.payload.data()), f.payload.size()))
            failures += "answer;";
        const auto confirm = Net_HandshakeConfirmation();
        c.SendFrame(0x82, std::string(confirm.begin(), confirm.end()), false);
        const std::string data = Framed("ws data");
        // The cut at 9 bytes falls inside the 12-byte packet header, so the fragments must be
        // joined before the packet in them is read.
        c.SendFrame(0x02, data.substr(0, 9), false);
        c.SendFrame(0x80, data.substr(9), false);
        f = c.ReadFrame();
        if (!f.masked) failures += "unmasked data;";
        clientPacket = f.payload;
        // 0x88 is a close frame. Its payload is the status code, high byte first: 0x03E8 is 1000,
        // the number the console line below names.
        c.SendFrame(0x88, std::string("\x03\xE8", 2), false);
        c.ReadFrame();
    });
    // Kind 6 makes it a WebSocket; the plain TCP tests use 0.
    const double socket = Real("network_create_socket", {Num(6)});
    const double connected = Real("network_connect", {Num(socket), Str("127.0.0.1"), Num(port)});
    onNet = [&](const SeenEvent& e) {
        if (e.Num("type") == 3) SendPacket(socket, "reply to " + e.bytes);
    };
    // EXPECT and not ASSERT until the join: an early return would destroy a running thread and end
    // the program.
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(FramesUntil([&] { return !DataOf(int(socket)).empty(); }));
    EXPECT_TRUE(
        FramesUntil([&] { return TakeConsole().find("Connection closed, error code 1000.") != std::string::npos; }));
    server.join();
    EXPECT_EQ(failures, "");
    ASSERT_EQ(DataOf(int(socket)).size(), 1u);
    EXPECT_EQ(DataOf(int(socket))[0], "ws data");
    EXPECT_EQ(clientPacket, Framed("reply to ws data"));
}

// A connect that does not wait: a server sending its greeting in the same
// write as its upgrade answer has the greeting taken in that frame's step.
TEST_F(WebSocketTest, AGreetingThatCameWithTheAnswerIsTakenAtOnce)
{
    PeerSocket listener;
    const int port = listener.Listen();
    std::string failures;
    std::thread server([&] {
        PeerSocket c = listener.Accept();
        const std::string key = Field(c.ReadHead(), "Sec-WebSocket-Key");
        const std::string greeting(kNetGreeting, sizeof kNetGreeting);
        // The greeting is framed by hand so that it can be appended to the HTTP answer and leave
        // in a single send.
        const auto frame = WebSocket_Frame(reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size(), false, 0);
        c.Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               WebSocket_AcceptValue(key) + "\r\n\r\n" + std::string(frame.begin(), frame.end()));
        const PeerSocket::Frame f = c.ReadFrame();
        if (!Net_IsHandshakeAnswer(reinterpret_cast<const uint8_t*>(f.payload.data()), f.payload.size()))
            failures += "answer;";
        const auto confirm = Net_HandshakeConfirmation();
        c.SendFrame(0x82, std::string(confirm.begin(), confirm.end()), false);
        c.ReadFrame();
    });
    Do("network_set_config", {Num(1), Num(1)});
    const double socket = Real("network_create_socket", {Num(6)});
    EXPECT_EQ(Real("network_connect", {Num(socket), Str("127.0.0.1"), Num(port)}), 0);
    std::string console;
    EXPECT_TRUE(FramesUntil([&] {
        // The text is collected over the frames, because each TakeConsole gives just what was
        // printed since the last one, and the checks below need the earlier lines too.
        console += TakeConsole();
        return console.find("Handshake completed.") != std::string::npos;
    }));
    EXPECT_NE(console.find("Handshake step 1 completed (was after WS handshake)."), std::string::npos) << console;
    // The waiting line would mean that the greeting was left in the buffer until more data came,
    // which might be never.
    EXPECT_EQ(console.find("Waiting for handshake step 1"), std::string::npos) << console;
    // The destroy has to come before the join: the server thread is in its last ReadFrame and gets
    // out of it when the connection ends.
    Do("network_destroy", {Num(socket)});
    server.join();
    // Back to connects that wait, as the other tests here expect.
    Do("network_set_config", {Num(1), Num(0)});
    EXPECT_EQ(failures, "");
}

TEST_F(WebSocketTest, AServerThatDoesNotProveTheKeyIsRefused)
{
    PeerSocket listener;
    const int port = listener.Listen();
    std::thread server([&] {
        PeerSocket c = listener.Accept();
        c.ReadHead();
        // A well-formed answer whose accept value belongs to the sample key, not to the key this
        // client sent.
        c.Send(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            kSampleAccept + "\r\n\r\n");
        c.ClosedByPeer();
    });
    const double socket = Real("network_create_socket", {Num(6)});
    // The raw connect leaves out the engine's handshake but not the WebSocket one, so the wrong
    // accept value still makes it fail.
    EXPECT_EQ(Real("network_connect_raw", {Num(socket), Str("127.0.0.1"), Num(port)}), -1);
    server.join();
    EXPECT_NE(TakeConsole().find("synchronous WebSocket handshake failed"), std::string::npos);
}

TEST_F(WebSocketTest, TheEnginesServerAgainstAClientOfTheTest)
{
    const double server = Real("network_create_server", {Num(6), Num(0), Num(4)});
    ASSERT_GE(server, 0);
    const int port = Net_LocalPortOf(int(server));
    std::string failures, echoed, pong;
    std::atomic<bool> done{false};
    // Here the parts are swapped: the client blocks in its reads on a thread, while the main
    // thread runs the frames in which the engine's server answers.
    std::thread client([&] {
        PeerSocket c;
        if (!c.Connect(port)) failures += "connect;";
        c.Send(Upgrade(kSampleKey));
        const std::string head = c.ReadHead();
        // rfind with position 0 tests whether the text starts with the status line.
        if (head.rfind("HTTP/1.1 101", 0) != 0 || Field(head, "Sec-WebSocket-Accept") != kSampleAccept)
            failures += "answer;";
        PeerSocket::Frame f = c.ReadFrame();
        // Masking goes one way: frames from a server are plain, those from a client are masked.
        if (f.masked || f.payload != std::string(kNetGreeting, sizeof kNetGreeting)) failures += "greeting;";
        const auto answer = Net_HandshakeAnswer();
        c.SendFrame(0x82, std::string(answer.begin(), answer.end()), true);
        f = c.ReadFrame();
        if (!Net_IsHandshakeConfirmation(reinterpret_cast<const uint8_t*>(f.payload.data()), f.payload.size()))
            failures += "confirmation;";
        // A packet in two masked fragments with a ping between them.
        const std::string data = Framed("hello server");
        c.SendFrame(0x02, data.substr(0, 10), true);
        c.SendFrame(0x89, "ping!", true);
        c.SendFrame(0x80, data.substr(10), true);
        // The ping is answered while the message around it is still incomplete, so the pong
        // arrives before the echo. An unexpected frame leaves its opcode in the text for the
        // failure message.
        f = c.ReadFrame();
        pong = f.opcode == 10 ? f.payload : "opcode " + std::to_string(f.opcode);
        f = c.ReadFrame();
        if (f.masked) failures += "server frames are not masked;";
        echoed = f.payload;
        done = true;
    });
    onNet = [&](const SeenEvent& e) {
        if (e.Num("type") == 3) SendPacket(e.Num("id"), "echo " + e.bytes);
    };
    EXPECT_TRUE(FramesUntil([&] { return done.load(); }));
    client.join();
    EXPECT_EQ(failures, "");
    EXPECT_EQ(pong, "ping!");
    EXPECT_EQ(echoed, Framed("echo hello server"));
    ASSERT_EQ(NetOfType(1).size(), 1u);
    EXPECT_EQ(NetOfType(1)[0].Num("id"), server);
}

TEST_F(WebSocketTest, BadRequestsAndImpossibleLengthsCloseOnlyThatClient)
{
    const double server = Real("network_create_server_raw", {Num(6), Num(0), Num(8)});
    const int port = Net_LocalPortOf(int(server));
    // Not an upgrade at all; an upgrade without a valid key.
    for (const std::string& request : {std::string("HELLO THERE\r\n\r\n"), Upgrade("not-a-key")}) {
        PeerSocket c;
        ASSERT_TRUE(c.Connect(port));
        c.Send(request);
        std::atomic<bool> closed{false};
        // Waiting for the close blocks, and the close happens only while frames run, so the two
        // are on different threads.
        std::thread waiter([&] { closed = c.ClosedByPeer(); });
        FramesUntil([&] { return closed.load(); }, 3000);
        waiter.join();
        EXPECT_TRUE(closed) << request;
    }
    EXPECT_NE(TakeConsole().find("WS handshake failed"), std::string::npos);
    EXPECT_TRUE(NetOfType(1).empty());
    EXPECT_TRUE(NetOfType(2).empty()) << "a client that never upgraded leaves without an event";

    // A frame announcing 2^40 bytes after a good upgrade.
    PeerSocket c;
    ASSERT_TRUE(c.Connect(port));
    c.Send(Upgrade(kSampleKey));
    // The head is read in a thread for the same reason: the answer is sent by the frames run
    // below.
    std::thread reader([&] { c.ReadHead(); });
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 1; }));
    reader.join();
    // 0xFF is the mask bit with length form 127, so eight length bytes follow, high byte first.
    // The 1 in the third of them stands for 2^40. The last four bytes are the mask key, and no
    // payload is sent: the announced length alone must be enough to close the client.
    const uint8_t frame[] = {0x82, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    c.Send(frame, sizeof frame);
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(2).size() == 1; }));

    // An opcode no frame may have: the line names it, the frame's first byte and what was held.
    PeerSocket odd;
    ASSERT_TRUE(odd.Connect(port));
    odd.Send(Upgrade(kSampleKey));
    std::thread oddReader([&] { odd.ReadHead(); });
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 2; }));
    oddReader.join();
    // Drops the lines from the clients before, so that the search finds this frame's message.
    TakeConsole();
    // 0x83 is a final frame with opcode 3, which the standard reserves. 0x80 is the mask bit with
    // length 0, followed by four key bytes: six bytes in all, the length given in the message.
    const uint8_t reserved[] = {0x83, 0x80, 1, 2, 3, 4};
    odd.Send(reserved, sizeof reserved);
    ASSERT_TRUE(FramesUntil([&] { return NetOfType(2).size() == 2; }));
    EXPECT_NE(TakeConsole().find("Unknown WebSocket opcode 3 (header is 0x83, length is 6)"), std::string::npos);
    // The server still takes new clients.
    PeerSocket next;
    ASSERT_TRUE(next.Connect(port));
    next.Send(Upgrade(kSampleKey));
    // The third join: the two clients closed above had completed their upgrade, while the two bad
    // requests were not counted.
    EXPECT_TRUE(FramesUntil([&] { return NetOfType(1).size() == 3; }));
}
