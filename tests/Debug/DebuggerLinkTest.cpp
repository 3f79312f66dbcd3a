// The remote-debugger link driven by a client on the loopback address, as a
// debugger would drive it: the token, pause, a breakpoint in a bytecode
// script, a step, a watch and resume; and the clients that must get nothing.
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/RValue.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/Debug_Server.h"
#include "Function/Function_Misc.h"
#include "Option/Option_Main.h"
#include "Run/Run.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Asm.h"

#include "host/net/Net.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Instruction offsets of `target`: push.d takes 12 bytes, pop.v.d 8.
const char* kGame = R"(
.script target
  push.d 42
  pop.v.d global.g
  push.d 7
  pop.v.d global.h
  exit
.script helper
  push.d 1
  pop.v.d global.k
  exit
.script caller
  call helper 0
  popz.v
  push.d 3
  pop.v.d global.m
  exit
)";
// A break at 12 stops after 42 has been pushed and before the pop stores it in g. The pop takes 8
// bytes, so the next instruction starts at 12 + 8 = 20.
constexpr uint32_t kPopG = 12;
constexpr uint32_t kPushSeven = 20;
constexpr uint32_t kAfterCall = 8;  // caller's popz.v, after its 8-byte call

// 19 characters long, which is inside the 16 to 128 that the link takes for a token.
const char* kToken = "loopback-test-token";

// A blocking client with bounded waits.
class Client
{
public:
    bool Connect(int port)
    {
        m_h = host::Net_TcpSocket();
        if (m_h < 0) return false;
        const int r = host::Net_Connect(m_h, "127.0.0.1", port);
        // A result of 1 is a connect still under way, which gets up to 3 s to finish. On failure
        // the handle stays in m_h, and the destructor closes it.
        if (r < 0 || (r == 1 && !host::Net_WaitWritable(m_h, 3000))) return false;
        host::Net_SetNonBlocking(m_h, false);
        host::Net_SetTimeouts(m_h, 3000, 3000);
        // A socket also turns writable when its connect has failed, so the pending error is what
        // tells success from failure.
        return host::Net_PendingError(m_h) == 0;
    }
    ~Client() { Close(); }
    void Close()
    {
        if (m_h >= 0) host::Net_Close(m_h);
        // Resetting the handle makes a second Close do nothing, such as the destructor's after an
        // explicit one.
        m_h = -1;
    }

    bool Send(const std::vector<uint8_t>& bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            // A send may take only part of the bytes, so the loop goes on from where the last one
            // stopped.
            const int64_t n = host::Net_Send(m_h, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    bool SendToken(const std::string& token)
    {
        std::vector<uint8_t> m;
        Put(m, kDebugTokenTag);
        // The length is that of the bare characters: a token has no NUL after it, unlike the
        // strings written by PutString.
        Put(m, uint32_t(token.size()));
        m.insert(m.end(), token.begin(), token.end());
        return Send(m);
    }
    // Exactly n bytes, or fewer when the server closes or 3 s pass.
    std::vector<uint8_t> Read(size_t n)
    {
        std::vector<uint8_t> out;
        uint8_t chunk[4096];
        while (out.size() < n) {
            // Asking for no more than is still missing leaves the bytes of the next reply in the
            // socket, so that Reply finds its header where it expects it.
            const int64_t got = host::Net_Recv(m_h, chunk, std::min(sizeof chunk, n - out.size()));
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // True when the server closed the connection (within 3 s) without sending anything more.
    bool ClosedWithNothing()
    {
        uint8_t b;
        // A receive returns 0 when the other side has closed. A byte that arrives gives 1, so
        // leftover data makes this false.
        return host::Net_Recv(m_h, &b, 1) == 0;
    }
    // A request: the header (tag, 44, total length, command) and the payload.
    bool Request(uint32_t command, const std::vector<uint8_t>& payload = {})
    {
        std::vector<uint8_t> m;
        Put(m, DebugPacketTag);
        Put(m, kDebugHeaderWord);
        Put(m, uint32_t(16 + payload.size()));
        Put(m, command);
        m.insert(m.end(), payload.begin(), payload.end());
        return Send(m);
    }
    // A whole reply: the tag, its length and the rest.
    std::vector<uint8_t> Reply()
    {
        std::vector<uint8_t> head = Read(8);
        if (head.size() != 8) return {};
        uint32_t length;
        std::memcpy(&length, head.data() + 4, 4);
        // The length counts the 8 bytes already read. A smaller one would wrap round in length -
        // 8, and the upper bound of 64 MB keeps a garbled header from asking for a huge read.
        if (length < 8 || length > (64u << 20)) return {};
        std::vector<uint8_t> rest = Read(length - 8);
        head.insert(head.end(), rest.begin(), rest.end());
        // A reply cut short is returned as empty, so callers have one failure value to check for.
        return head.size() == length ? head : std::vector<uint8_t>{};
    }

    template <typename T> static void Put(std::vector<uint8_t>& m, T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        m.insert(m.end(), p, p + sizeof v);
    }
    static void PutString(std::vector<uint8_t>& m, const std::string& s)
    {
        // The length counts the NUL: "g" goes out as the number 2, the letter and a zero byte.
        Put(m, uint32_t(s.size() + 1));
        m.insert(m.end(), s.begin(), s.end());
        m.push_back(0);
    }

private:
    int m_h = -1;
};

// Reads fields of a reply in order.
struct Fields
{
    // Only a reference is held, so the reply must outlive the reader. That is why callers store
    // the reply in a variable before they build a Fields from it.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool ok = true;
    template <typename T> T Get()
    {
        T v{};
        if (at + sizeof v > b.size()) {
            // Once cleared, ok is not set again, so one check at the end covers all the reads
            // before it. Loops over counts read from the packet test it as well, to stop at the
            // first field that is missing.
            ok = false;
            return v;
        }
        std::memcpy(&v, b.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string String()
    {
        const uint32_t n = Get<uint32_t>();
        // The length includes the NUL, so zero is not a valid string; without this check n - 1
        // would wrap round.
        if (!ok || n == 0 || at + n > b.size()) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b.data() + at), n - 1);
        at += n;
        return s;
    }
    // Moves on without a bounds check; the Get or String that follows notices when the position
    // has passed the end.
    void Skip(size_t n) { at += n; }
};

// The entry address of a script, from the game-structure packet.
uint64_t ScriptEntry(const std::vector<uint8_t>& packet, const std::string& name)
{
    // Walks the packet section by section, because each one has entries of varying size and the
    // scripts come last. A mark that does not match, or a name that is not found, gives 0, so
    // callers can test for a nonzero entry.
    Fields f{packet};
    f.Skip(12);
    if (f.Get<uint32_t>() != 0x5645525F || f.Get<uint32_t>() != 9) return 0;
    f.Get<uint32_t>();
    if (f.Get<uint32_t>() != 0x434F4445) return 0;
    for (uint32_t n = f.Get<uint32_t>(); n > 0 && f.ok; --n) {
        f.Get<uint32_t>();
        f.String();
        const uint32_t length = f.Get<uint32_t>();
        // The data is padded to a multiple of four: a length of 5 skips (5 + 3) / 4 * 4 = 8 bytes,
        // and a length of 8 skips 8.
        f.Skip((length + 3) / 4 * 4);
    }
    if (f.Get<uint32_t>() != 0x4F424A5F) return 0;
    for (uint32_t n = f.Get<uint32_t>(); n > 0 && f.ok; --n) {
        f.Skip(24);
        f.String();
        // An object has 15 event lists, one after another and each with its own count, so an empty
        // list still takes one word.
        for (int type = 0; type < 15; ++type)
            for (uint32_t e = f.Get<uint32_t>(); e > 0 && f.ok; --e) {
                f.Skip(16);
                f.String();
            }
    }
    if (f.Get<uint32_t>() != 0x53435254) return 0;
    for (uint32_t n = f.Get<uint32_t>(); n > 0 && f.ok; --n) {
        const int32_t index = f.Get<int32_t>();
        uint64_t entry = 0;
        // A script with a negative index has no address fields, and its name follows at once.
        // Reading them anyway would put the rest of the walk out of step. Of the two addresses the
        // second is the one that breakpoints are built on.
        if (index >= 0) {
            f.Get<uint64_t>();
            entry = f.Get<uint64_t>();
        }
        if (f.String() == name) return entry;
    }
    return 0;
}

// A compiled expression: `text` assembled, and when `global` is given the
// first instruction's variable left for the link to name.
std::vector<uint8_t> Expression(const std::string& text, const std::string& global = "")
{
    datawin::DataWin w;
    datawin::AsmProgram program;
    std::string error;
    EXPECT_TRUE(datawin::Assemble(w, ".script w\n" + text, &program, &error)) << error;
    std::vector<uint32_t> words = program.entries.at(0).words;
    // Clears the low 28 bits of the first instruction's second word, where the assembler put its
    // variable, and keeps the top four. The link has to fill the variable in from the name sent
    // below, so the text must begin with the instruction that uses it.
    if (!global.empty()) words.at(1) &= 0xF0000000u;
    std::vector<uint8_t> m;
    Client::PutString(m, text);
    Client::Put(m, uint32_t(words.size() * 4));
    for (uint32_t word : words)
        Client::Put(m, word);
    // The table of variables to link has one entry when a name is given and is empty otherwise.
    Client::Put(m, uint32_t(global.empty() ? 0 : 1));
    if (!global.empty()) {
        Client::PutString(m, global);
        Client::Put(m, uint32_t(1));
        Client::Put(m, uint32_t(0));  // kind: global
        // The offset is that of the instruction's start, although the bits cleared above are in
        // its second word.
        Client::Put(m, uint32_t(0));  // at offset 0
    }
    Client::Put(m, uint32_t(0));  // no functions
    Client::Put(m, uint32_t(0));  // no strings
    Client::Put(m, uint32_t(0));  // no string pushes
    return m;
}

std::vector<uint8_t> GlobalWatch(uint32_t watchId, const std::string& name)
{
    std::vector<uint8_t> m;
    Client::Put(m, watchId);
    // The name is used twice: in the text to be assembled and as the name for the link. The caller
    // writes the number of watches ahead of what this returns.
    const std::vector<uint8_t> e = Expression("  push.v global." + name + "\n  ret.v\n", name);
    m.insert(m.end(), e.begin(), e.end());
    return m;
}

// A breakpoint packet of one entry (set or clear) with a condition (empty for none).
std::vector<uint8_t> Breakpoint(uint64_t address, bool set, const std::vector<uint8_t>& condition = {})
{
    std::vector<uint8_t> bp;
    Client::Put(bp, uint32_t(1));
    // The address is absolute: a script's entry address plus the offset of the instruction.
    Client::Put(bp, address);
    Client::Put(bp, uint32_t(set ? 1 : 0));
    // The condition's size in bytes, where zero means that there is none and the breakpoint stops
    // the script each time it is reached.
    Client::Put(bp, uint32_t(condition.size()));
    bp.insert(bp.end(), condition.begin(), condition.end());
    return bp;
}

struct DebuggerLinkTest : ::testing::Test
{
    Harness h;

    bool Load(std::vector<std::string> args)
    {
        std::vector<uint8_t> image;
        std::string error;
        if (!datawin::AssembleGame(kGame, &image, &error)) {
            // Recorded as a non-fatal failure because a function that returns a value cannot use
            // the ASSERT macros; callers wrap Load in ASSERT_TRUE to stop the test.
            ADD_FAILURE() << error;
            return false;
        }
        const bool started = h.StartGame(image, args);
        if (!started) ADD_FAILURE() << h.Output();
        return started;
    }

    // Runs frames on this thread while `client` runs on its own, until it
    // ends or 20 s pass. `each` runs after every frame (game code of the test).
    void Drive(const std::function<void()>& client, const std::function<void()>& each = {})
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            // A fatal ASSERT inside the client returns from the client's function only, so done is
            // still set and the frame loop ends.
            client();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            h.RunFrames(1);
            // When `each` runs a script that hits a breakpoint, the call does not come back until
            // the game is resumed. This loop stands still meanwhile, and it is the client's thread
            // that has to send the step and resume requests.
            if (each) each();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t.join();
        EXPECT_TRUE(done) << "the client did not finish in time";
    }

    // Connects the client with the token while frames run, until the link serves it.
    void ServeClient(Client& c)
    {
        const int port = Debug_ServerPort();
        // Connecting needs a thread of its own, since the greeting comes only while frames run and
        // those have to run on this thread.
        std::thread connect([&] {
            ASSERT_TRUE(c.Connect(port));
            ASSERT_TRUE(c.SendToken(kToken));
            // The 18 bytes of greeting are not a packet with a length, so they must be taken off
            // the stream before the first Reply.
            ASSERT_EQ(c.Read(18).size(), 18u);
        });
        // At most 200 frames with 5 ms between them, about a second. No frame runs once this
        // returns, which lets the callers decide exactly when the next one does.
        for (int i = 0; i < 200 && !Debug_IsConnected(); ++i) {
            h.RunFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        connect.join();
    }

    void TearDown() override { h.Stop(); }
};

// A status request: u32 echo, s32 flags; the reply's first word after the header says paused.
bool StatusPaused(Client& c, uint32_t echo)
{
    // The echo comes back in the reply and shows that the answer belongs to this request. Since
    // requests are answered in order, callers also use this call to make sure that an earlier
    // request with no reply of its own, such as a pause or a breakpoint, has been handled.
    std::vector<uint8_t> p;
    Client::Put(p, echo);
    Client::Put(p, int32_t(0));
    if (!c.Request(1, p)) return false;
    const std::vector<uint8_t> reply = c.Reply();
    Fields f{reply};
    f.Skip(8);
    EXPECT_EQ(f.Get<uint32_t>(), 1u);
    const bool paused = f.Get<uint32_t>() != 0;
    EXPECT_EQ(f.Get<uint32_t>(), echo);
    return paused;
}

// Debug information (command 11): whether paused and, when it is, the break position.
bool BreakPosition(Client& c, uint64_t* code, uint32_t* position)
{
    std::vector<uint8_t> p;
    Client::Put(p, int32_t(0));
    if (!c.Request(11, p)) return false;
    const std::vector<uint8_t> reply = c.Reply();
    Fields f{reply};
    f.Skip(12);
    // A zero word means that the game is not paused, and then the outputs are left as they were. A
    // game that is paused but not stopped in a script gives a code address of all ones, which
    // callers test for.
    if (f.Get<uint32_t>() == 0 || !f.ok) return false;
    f.Skip(12);
    *code = f.Get<uint64_t>();
    *position = f.Get<uint32_t>();
    return f.ok;
}

// Asks for debug information until the game is held at a position other than `not`, up to 5 s.
bool WaitForBreak(Client& c, uint64_t* code, uint32_t* position, uint32_t notAt = 0xFFFFFFFF)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Until a step has been carried out the old position is still reported, so the caller
        // passes it as notAt. Only the offset is compared, not the code address; the default
        // matches no real offset.
        if (BreakPosition(c, code, position) && *code != ~uint64_t(0) && *position != notAt) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(DebuggerLinkTest, OffWithoutTheOptionAndTheQueueKeepsItsFirstMessages)
{
    ASSERT_TRUE(Load({}));
    EXPECT_FALSE(Debug_IsAttached());
    EXPECT_EQ(Debug_ServerPort(), 0);
    // A tick with no link started must do nothing that counts as a connection.
    Debug_Tick();
    EXPECT_FALSE(Debug_IsConnected());
    // Messages 0 to 4096 are one more than the queue holds. The last one is dropped and the
    // overflow is marked, so the queue ends with number 4095.
    for (int i = 0; i < 4097; ++i)
        Debug_QueueMessage(1, "message %d", i);
    EXPECT_EQ(Debug_Link.messages.size(), 4096u);
    EXPECT_TRUE(Debug_Link.messageOverflow);
    EXPECT_EQ(Debug_Link.messages.back().text, "message 4095");
    Debug_QueueMessage(1, "%s", std::string(600, 'x').c_str());
    Debug_Link.messages.clear();
    Debug_QueueMessage(2, "%s", std::string(600, 'y').c_str());
    // A text of 600 characters is cut to 511.
    EXPECT_EQ(Debug_Link.messages.at(0).text.size(), 511u);

    // The capture takes a text only while the whole of it fits in 32766 characters.
    Debug_AppendOutput(std::string(32760, 'a').c_str());
    // 32760 + 7 = 32767 is one too many, so no part of the text is taken. The six characters after
    // it fill the capture to exactly 32766.
    Debug_AppendOutput("1234567");
    EXPECT_EQ(Debug_Link.capture.size(), 32760u);
    Debug_AppendOutput("123456");
    EXPECT_EQ(Debug_Link.capture.size(), 32766u);
}

TEST_F(DebuggerLinkTest, ListensOnLoopbackAndPrintsAFreshTokenWhenNoneIsGiven)
{
    // Port 0 leaves the choice of a free port to the system, so tests can run side by side;
    // Debug_ServerPort tells which one it became.
    ASSERT_TRUE(Load({"-debugger", "0"}));
    ASSERT_TRUE(Debug_IsAttached());
    EXPECT_GT(Debug_ServerPort(), 0);
    EXPECT_EQ(Debug_Link.token.size(), 32u);
    EXPECT_NE(h.Output().find("Debugger token: " + Debug_Link.token), std::string::npos);
}

TEST_F(DebuggerLinkTest, PauseBreakpointStepWatchAndResume)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    const int port = Debug_ServerPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(h.Output().find(kToken), std::string::npos) << "a token given on the command line is not printed";
    // Read here on the game's thread and checked by the client later, before it sets its
    // breakpoint.
    const bool newer = g_GameInfo.newerModel;
    const int target = Script_FindByName("target");
    ASSERT_GE(target, 0);

    // The client's thread sets the flag and the game's thread takes it. The plain variables below
    // are written by the client and read only after Drive has joined its thread.
    std::atomic<bool> runTarget{false};
    std::atomic<int> targetRuns{0};
    bool pausedFrames = false;
    double watched = -1;
    uint32_t breakAt = 0, stepAt = 0;

    Drive(
        [&] {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            ASSERT_TRUE(c.SendToken(kToken));
            const std::vector<uint8_t> greeting = c.Read(18);
            ASSERT_EQ(greeting.size(), 18u);

            // Pause: the frames stop while Debug_Tick still answers.
            ASSERT_TRUE(c.Request(3));
            EXPECT_TRUE(StatusPaused(c, 77));
            // Only noted here; the check waits until Drive has returned.
            pausedFrames = g_GameState.debuggerPaused;

            ASSERT_TRUE(c.Request(2));
            const uint64_t entry = ScriptEntry(c.Reply(), "target");
            ASSERT_NE(entry, 0u);

            ASSERT_TRUE(newer);
            // Sent while the game is paused and before runTarget is set, so the script cannot get
            // past the address before the breakpoint is in place.
            ASSERT_TRUE(c.Request(9, Breakpoint(entry + kPopG, true)));
            ASSERT_TRUE(c.Request(4));
            EXPECT_FALSE(StatusPaused(c, 78));
            runTarget = true;

            uint64_t code = 0;
            ASSERT_TRUE(WaitForBreak(c, &code, &breakAt));
            // The code address is the script's entry and the position is the offset from it, so
            // the stop is at entry + 12.
            EXPECT_EQ(code, entry);

            std::vector<uint8_t> step;
            Client::Put(step, uint32_t(0));
            ASSERT_TRUE(c.Request(6, step));
            // Passing the old offset keeps the stop at 12 from being taken for the result of the
            // step.
            ASSERT_TRUE(WaitForBreak(c, &code, &stepAt, breakAt));

            std::vector<uint8_t> watch;
            Client::Put(watch, uint32_t(1));
            // The step has run the pop at offset 12, so g holds 42 by now although the script is
            // still held in the middle.
            const std::vector<uint8_t> expression = GlobalWatch(5, "g");
            watch.insert(watch.end(), expression.begin(), expression.end());
            ASSERT_TRUE(c.Request(10, watch));
            const std::vector<uint8_t> reply = c.Reply();
            Fields f{reply};
            f.Skip(12);
            EXPECT_EQ(f.Get<uint32_t>(), 1u);
            EXPECT_EQ(f.Get<uint32_t>(), 5u);
            EXPECT_EQ(f.Get<uint32_t>(), uint32_t(RValueKind::Number));
            watched = f.Get<double>();

            ASSERT_TRUE(c.Request(4));
            EXPECT_FALSE(StatusPaused(c, 79));
        },
        [&] {
            // Taking and clearing the flag in one operation makes one request run the script once,
            // however many frames follow.
            if (!runTarget.exchange(false)) return;
            RValue result;
            Script_Execute(target, nullptr, nullptr, 0, &result, nullptr);
            RValue_Free(&result);
            // Counted after the script has returned, so the count also shows that the resume let
            // it finish.
            ++targetRuns;
        });

    EXPECT_TRUE(pausedFrames);
    EXPECT_EQ(breakAt, kPopG);
    EXPECT_EQ(stepAt, kPushSeven);
    EXPECT_EQ(watched, 42.0);
    EXPECT_EQ(targetRuns.load(), 1);
    EXPECT_FALSE(g_GameState.debuggerPaused);
    // The script ran to its end after the resume.
    const int hId = Code_Variable_FindGlobal("h");
    ASSERT_GE(hId, 0);
    ASSERT_NE(g_pGlobal, nullptr);
    // The 7 was pushed and stored after the last stop, so finding it in h proves that the rest of
    // the script ran.
    EXPECT_EQ(g_pGlobal->GetSlotPtr(hId)->val, 7.0);
    EXPECT_NE(h.Output().find("Debugger connected"), std::string::npos);
}

TEST_F(DebuggerLinkTest, ClientsWithoutTheTokenOrASecondClientAreNotServed)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    const int port = Debug_ServerPort();
    Drive([&] {
        // A wrong token: the farewell, then the connection ends.
        Client wrong;
        ASSERT_TRUE(wrong.Connect(port));
        ASSERT_TRUE(wrong.SendToken("not-the-token"));
        const std::vector<uint8_t> bye = wrong.Read(6);
        EXPECT_EQ(std::string(bye.begin(), bye.end()), "Closed");
        EXPECT_TRUE(wrong.ClosedWithNothing());

        // A request with no token first: read as a token, refused, nothing answered.
        Client bare;
        ASSERT_TRUE(bare.Connect(port));
        std::vector<uint8_t> status;
        Client::Put(status, uint32_t(1));
        Client::Put(status, int32_t(0));
        ASSERT_TRUE(bare.Request(1, status));
        // More bytes are asked for than the farewell has, so the read goes on until the connection
        // ends and would show anything sent besides it.
        const std::vector<uint8_t> got = bare.Read(64);
        EXPECT_EQ(std::string(got.begin(), got.end()), "Closed");

        // The right token served first; a second client with it too gets nothing.
        Client first;
        ASSERT_TRUE(first.Connect(port));
        ASSERT_TRUE(first.SendToken(kToken));
        // The greeting is awaited before the second client connects, so there is no doubt which of
        // the two is the one served.
        ASSERT_EQ(first.Read(18).size(), 18u);
        Client second;
        ASSERT_TRUE(second.Connect(port));
        ASSERT_TRUE(second.SendToken(kToken));
        const std::vector<uint8_t> refused = second.Read(64);
        EXPECT_EQ(std::string(refused.begin(), refused.end()), "Closed");
        // Turning the second client away must leave the first one's connection working.
        EXPECT_FALSE(StatusPaused(first, 5));
    });
    EXPECT_FALSE(g_GameState.debuggerPaused);
}

TEST_F(DebuggerLinkTest, IdleConnectionsDoNotLockTheClientOutAndShortTokensAreRefused)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    const int port = Debug_ServerPort();
    Drive([&] {
        // As many silent connections as the link lets wait, so the next one finds no free place.
        Client idle[kDebugMaxWaitingClients];
        for (Client& c : idle)
            ASSERT_TRUE(c.Connect(port));
        // Gives the link time to take in all of them, in order, before the real client arrives;
        // idle[0] is then the oldest and the one that loses its place.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The real client takes the oldest idle connection's place and is served at once.
        Client real;
        ASSERT_TRUE(real.Connect(port));
        ASSERT_TRUE(real.SendToken(kToken));
        EXPECT_EQ(real.Read(18).size(), 18u);
        const std::vector<uint8_t> bye = idle[0].Read(6);
        EXPECT_EQ(std::string(bye.begin(), bye.end()), "Closed");
        EXPECT_TRUE(idle[0].ClosedWithNothing());
    });
    // The first game has to end before the fixture starts another one with different options.
    h.Stop();

    // A token anyone could guess does not start the link.
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", "short-token"}));
    EXPECT_FALSE(Debug_IsAttached());
    EXPECT_NE(h.Output().find("Debugger link not started: the token must be 16 to 128 characters"), std::string::npos)
        << h.Output();
}

TEST_F(DebuggerLinkTest, WhileAModalDialogHoldsTheGameTheDebuggerIsStillAnswered)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    Client c;
    ServeClient(c);
    ASSERT_TRUE(Debug_IsConnected());
    // The main thread waits as it would in a dialog: no frame runs.
    const int64_t frames = h.FramesRun();
    // From here until Debug_StopDialogThread the answers come from a thread of the link's own,
    // because the test's thread is blocked in the status calls and runs no frames.
    Debug_StartDialogThread();
    EXPECT_FALSE(StatusPaused(c, 31));
    EXPECT_FALSE(StatusPaused(c, 32));
    Debug_StopDialogThread();
    // An unchanged count proves that no frame answered the two requests.
    EXPECT_EQ(h.FramesRun(), frames);
}

TEST_F(DebuggerLinkTest, AFloodOfRequestsIsServedOverSeveralFrames)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    Client c;
    ServeClient(c);
    ASSERT_TRUE(Debug_IsConnected());

    // 8000 status requests in one go, 192 KB: more than one frame's share.
    constexpr int kRequests = 8000;
    std::vector<uint8_t> flood;
    for (int i = 0; i < kRequests; ++i) {
        Client::Put(flood, DebugPacketTag);
        Client::Put(flood, kDebugHeaderWord);
        // The 16 header bytes and the two payload words, echo and flags; 8000 * 24 = 192000 bytes
        // in all.
        Client::Put(flood, uint32_t(24));
        Client::Put(flood, uint32_t(1));
        Client::Put(flood, uint32_t(i));
        Client::Put(flood, int32_t(0));
    }
    std::atomic<int> replies{0};
    // Sending and reading happen off the game's thread, which must stay free to choose when a
    // frame runs. The loop ends early when a reply is missing, so a lost answer shows up in the
    // final count.
    std::thread reader([&] {
        ASSERT_TRUE(c.Send(flood));
        while (replies < kRequests && !c.Reply().empty())
            ++replies;
    });
    // Every request has reached the service thread before the frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    h.RunFrames(1);
    // Lets the replies of that one frame reach the reader before they are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int afterOneFrame = replies;
    // Some but not all of the requests may be answered by one frame: the flood must neither stall
    // the link nor hold up the game until it is used up.
    EXPECT_GT(afterOneFrame, 0);
    EXPECT_LT(afterOneFrame, kRequests);
    // Further frames work off the rest; the limit of 2000 keeps a stuck link from looping for
    // ever.
    for (int i = 0; i < 2000 && replies < kRequests; ++i) {
        h.RunFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_EQ(replies.load(), kRequests);
}

TEST_F(DebuggerLinkTest, AMalformedRequestClosesItsConnectionAndTheGameRunsOn)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    const int port = Debug_ServerPort();
    // Each case is sent by a served client, which must then be closed.
    const std::vector<std::vector<uint8_t>> cases = [] {
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> m;
        Client::Put(m, DebugPacketTag);
        Client::Put(m, uint32_t(45));  // not 44
        Client::Put(m, uint32_t(16));
        Client::Put(m, uint32_t(1));
        out.push_back(m);
        m.clear();
        Client::Put(m, DebugPacketTag);
        Client::Put(m, kDebugHeaderWord);
        Client::Put(m, uint32_t(8));  // shorter than its own header
        Client::Put(m, uint32_t(1));
        out.push_back(m);
        m.clear();
        Client::Put(m, DebugPacketTag);
        Client::Put(m, kDebugHeaderWord);
        // The length is right for what is sent, 16 + 4 for the one word, so it is the count inside
        // the payload that has to be found wrong.
        Client::Put(m, uint32_t(20));
        Client::Put(m, uint32_t(7));
        Client::Put(m, uint32_t(1000));  // 1000 instance ids promised, none sent
        out.push_back(m);
        m.clear();
        Client::Put(m, DebugPacketTag);
        Client::Put(m, kDebugHeaderWord);
        // 16 + 8 bytes: the batch count and one command. The echo and flags that a status request
        // needs would start where the packet ends.
        Client::Put(m, uint32_t(24));
        Client::Put(m, uint32_t(19));
        Client::Put(m, int32_t(1));  // a batch of one status without its payload
        Client::Put(m, int32_t(1));
        out.push_back(m);
        return out;
    }();
    int64_t framesBefore = h.FramesRun();
    Drive([&] {
        for (const std::vector<uint8_t>& bad : cases) {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            ASSERT_TRUE(c.SendToken(kToken));
            ASSERT_EQ(c.Read(18).size(), 18u);
            // Held paused first: losing the client lets the game go on.
            ASSERT_TRUE(c.Request(3));
            EXPECT_TRUE(StatusPaused(c, 8));
            // A well-formed request sent after the bad one is not answered either.
            std::vector<uint8_t> both = bad;
            std::vector<uint8_t> status;
            Client::Put(status, DebugPacketTag);
            Client::Put(status, kDebugHeaderWord);
            Client::Put(status, uint32_t(24));
            Client::Put(status, uint32_t(1));
            Client::Put(status, uint32_t(0));
            Client::Put(status, int32_t(0));
            both.insert(both.end(), status.begin(), status.end());
            ASSERT_TRUE(c.Send(both));
            // A served client gets no farewell when it is dropped, unlike one refused at the
            // token, so the first thing it sees is the end of the connection.
            EXPECT_TRUE(c.ClosedWithNothing());
        }
        // The link still serves the next client.
        Client c;
        ASSERT_TRUE(c.Connect(port));
        ASSERT_TRUE(c.SendToken(kToken));
        ASSERT_EQ(c.Read(18).size(), 18u);
        // The pause asked for by the last dropped client must be gone as well.
        EXPECT_FALSE(StatusPaused(c, 9));
    });
    EXPECT_GT(h.FramesRun(), framesBefore);
    EXPECT_EQ(Run_GetRunState(), 1);
    EXPECT_FALSE(g_GameState.debuggerPaused);
}

// Connects with the token and takes the greeting; the game-structure packet.
void Attach(Client& c, int port, std::vector<uint8_t>* structure)
{
    // A failed ASSERT returns from this function alone and leaves *structure empty. ScriptEntry
    // gives 0 for an empty packet, which the caller can check.
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.SendToken(kToken));
    ASSERT_EQ(c.Read(18).size(), 18u);
    ASSERT_TRUE(c.Request(2));
    *structure = c.Reply();
}

// Runs a script on the game's thread when the client asks, counting the runs.
struct ScriptRunner
{
    // The client's thread sets run, and the call operator takes it after a frame on the game's
    // thread. The atomics cannot be copied, so tests hand the object to Drive through std::ref and
    // go on sharing the same flags.
    int script = -1;
    std::atomic<bool> run{false};
    std::atomic<int> runs{0};
    void operator()()
    {
        if (!run.exchange(false)) return;
        RValue result;
        Script_Execute(script, nullptr, nullptr, 0, &result, nullptr);
        RValue_Free(&result);
        // Raised only after Script_Execute has returned, so a changed count means that the run has
        // ended, including any time it was held at a breakpoint.
        ++runs;
    }
    // Asks for a run and waits up to 5 s for it to end.
    bool RunAndWait()
    {
        const int before = runs;
        run = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (runs == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return runs != before;
    }
};

TEST_F(DebuggerLinkTest, StepIntoOverAndOutOfAScriptCall)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    const int port = Debug_ServerPort();
    ScriptRunner runner;
    runner.script = Script_FindByName("caller");
    // One step and the place it must stop at. The kinds are 0 for into, 1 for over and 2 for out.
    struct Stop
    {
        uint32_t kind;
        std::string script;
        uint32_t offset;
    };
    // From the breakpoint on caller's call: into the helper, then out to the
    // caller after its call; and over the call in one step.
    const std::vector<std::vector<Stop>> runs = {
        {{0, "helper", 0}, {2, "caller", kAfterCall}},
        {{1, "caller", kAfterCall}},
    };
    // Gathered on the client's thread and reported after Drive, so one wrong stop does not keep
    // the later steps from being tried.
    std::vector<std::string> failures;
    Drive(
        [&] {
            Client c;
            std::vector<uint8_t> structure;
            Attach(c, port, &structure);
            const uint64_t callerEntry = ScriptEntry(structure, "caller");
            const uint64_t helperEntry = ScriptEntry(structure, "helper");
            ASSERT_NE(callerEntry, 0u);
            ASSERT_NE(helperEntry, 0u);
            ASSERT_TRUE(c.Request(9, Breakpoint(callerEntry, true)));
            // The answer itself does not matter: it shows that the breakpoint has been handled
            // before the script is asked for.
            StatusPaused(c, 1);
            for (const std::vector<Stop>& steps : runs) {
                runner.run = true;
                uint64_t code = 0;
                uint32_t at = 0;
                ASSERT_TRUE(WaitForBreak(c, &code, &at));
                // Code address and offset are added up because a step may change the script:
                // helper + 0 and caller + 0 have the same offset but are different places.
                uint64_t where = code + at;
                ASSERT_EQ(where, callerEntry);
                for (const Stop& s : steps) {
                    std::vector<uint8_t> step;
                    Client::Put(step, s.kind);
                    ASSERT_TRUE(c.Request(6, step));
                    const uint64_t expected = (s.script == "helper" ? helperEntry : callerEntry) + s.offset;
                    bool reached = false;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    // Polls until the position is another than the last stop; before the step has
                    // run, the old one is still reported.
                    while (!reached && std::chrono::steady_clock::now() < deadline)
                        reached = BreakPosition(c, &code, &at) && code != ~uint64_t(0) && code + at != where;
                    where = code + at;
                    if (!reached || where != expected)
                        failures.push_back("step " + std::to_string(s.kind) + " did not stop at " + s.script + "+" +
                                           std::to_string(s.offset));
                }
                // Read while the script is still held, so its end cannot slip in before the count
                // is taken. The breakpoint stays set and stops the next run at the same place.
                const int before = runner.runs;
                ASSERT_TRUE(c.Request(4));
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (runner.runs == before && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_NE(runner.runs, before);
            }
        },
        std::ref(runner));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_EQ(runner.runs.load(), 2);
}

TEST_F(DebuggerLinkTest, AConditionBreaksAboveOneHalfOrWhenItFails)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    const int port = Debug_ServerPort();
    ScriptRunner runner;
    runner.script = Script_FindByName("target");
    struct Case
    {
        std::string condition;
        std::string global;
        bool breaks;
    };
    // A result of 0.5 does not break and 0.6 does, which puts the limit just above one half. A
    // condition that cannot be evaluated breaks too, so a mistake in it is noticed, and an empty
    // one stands for a plain breakpoint.
    const std::vector<Case> cases = {
        {"  push.d 0.5\n  conv.d.v\n  ret.v\n", "", false},
        {"  push.d 0.6\n  conv.d.v\n  ret.v\n", "", true},
        {"  push.v global.nosuch\n  ret.v\n", "nosuch", true},
        {"", "", true},
    };
    std::vector<std::string> failures;
    Drive(
        [&] {
            Client c;
            std::vector<uint8_t> structure;
            Attach(c, port, &structure);
            const uint64_t at = ScriptEntry(structure, "target") + kPopG;
            for (const Case& k : cases) {
                const std::vector<uint8_t> condition =
                    k.condition.empty() ? std::vector<uint8_t>{} : Expression(k.condition, k.global);
                ASSERT_TRUE(c.Request(9, Breakpoint(at, true, condition)));
                StatusPaused(c, 2);
                const int before = runner.runs;
                runner.run = true;
                bool broke = false;
                uint64_t code = 0;
                uint32_t position = 0;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // Ends at whichever comes first: the script finishing, which means that the
                // condition let it through, or a reported stop.
                while (runner.runs == before && !broke && std::chrono::steady_clock::now() < deadline)
                    broke = BreakPosition(c, &code, &position) && code != ~uint64_t(0);
                // Without a stop there is nothing to resume, and the script has already ended by
                // itself.
                if (broke) {
                    ASSERT_TRUE(c.Request(4));
                }
                while (runner.runs == before && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_NE(runner.runs, before);
                if (broke != k.breaks) failures.push_back(k.condition.empty() ? "(none)" : k.condition);
                // Removes the breakpoint so that each case starts from none.
                ASSERT_TRUE(c.Request(9, Breakpoint(at, false)));
            }
        },
        std::ref(runner));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST_F(DebuggerLinkTest, StatusSendsQueuedMessagesOnceAndABatchAnswersInOrder)
{
    ASSERT_TRUE(Load({"-debugger", "0", "-debuggertoken", kToken}));
    // The assembled header switches the engine's messages off; a game that keeps them on.
    g_GameInfo.noDebug = 0;
    const int port = Debug_ServerPort();
    std::atomic<bool> say{false};
    std::vector<std::string> seen;
    uint32_t selected = 0, batchCount = 0, lastCommand = 0;
    Drive(
        [&] {
            Client c;
            std::vector<uint8_t> structure;
            Attach(c, port, &structure);
            say = true;
            // The game's thread clears the flag after it has queued the message, so the first
            // batch is sent with the message already waiting.
            while (say)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The batch {15, 99, 1}: the selected instance, an unknown command alone, the status.
            std::vector<uint8_t> batch;
            // The count, then the commands, then their payloads in the same order. Only the status
            // has one here: echo 4 and flags 0.
            Client::Put(batch, int32_t(3));
            Client::Put(batch, int32_t(15));
            Client::Put(batch, int32_t(99));
            Client::Put(batch, int32_t(1));
            Client::Put(batch, uint32_t(4));
            Client::Put(batch, int32_t(0));
            // The second round sends the same batch again to show that the message does not come
            // back.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(c.Request(19, batch));
                const std::vector<uint8_t> reply = c.Reply();
                Fields f{reply};
                f.Skip(8);
                EXPECT_EQ(f.Get<uint32_t>(), 19u);
                batchCount = f.Get<uint32_t>();
                EXPECT_EQ(f.Get<uint32_t>(), 15u);
                // All ones mean that no instance is selected.
                selected = f.Get<uint32_t>();
                // An unknown command is answered by its number alone, so the next word already
                // belongs to the status.
                EXPECT_EQ(f.Get<uint32_t>(), 99u);
                lastCommand = f.Get<uint32_t>();
                f.Get<uint32_t>();                      // paused
                EXPECT_EQ(f.Get<uint32_t>(), 4u);      // echo
                // The sample count is read first, as the argument, and then its samples of four
                // bytes and the fps word are passed over: 5 samples skip 4 * 5 + 4 = 24 bytes.
                f.Skip(4 * f.Get<uint32_t>() + 4);     // frame samples and fps
                f.Skip(12);                            // memory
                // The messages have a 16-bit count, and each is a 16-bit number followed by a
                // string.
                for (uint16_t m = f.Get<uint16_t>(); m > 0 && f.ok; --m) {
                    f.Get<uint16_t>();
                    seen.push_back(f.String());
                }
                EXPECT_TRUE(f.ok);
            }
        },
        [&] {
            if (!say) return;
            RValue text;
            RValue_MakeString(&text, "hello debugger");
            Direct_ShowDebugMessage(&text);
            RValue_Free(&text);
            // Cleared last, since this is what lets the waiting client go on.
            say = false;
        });
    EXPECT_EQ(batchCount, 3u);
    EXPECT_EQ(selected, 0xFFFFFFFFu);
    EXPECT_EQ(lastCommand, 1u);
    // Sent with the first status only.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "hello debugger"), 1);
    EXPECT_NE(h.Output().find("Debug_ReadCommand: unknown command 99"), std::string::npos);
}

}  // namespace
