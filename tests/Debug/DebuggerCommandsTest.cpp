// The debugger's data commands answered through the request dispatch, as a
// served client's requests are: data-structure pages and edits, buffer
// pages, the companion packet and unknown commands.
#include "Buffer/Buffer_Manager.h"
#include "Code/RValue.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Functions/FunctionsFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Code/RefArray.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "Run/Run.h"
#include "Support/Support_Data_Structures.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Asm.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Appends the object bytes of v in host byte order, so the argument's type sets the field's width;
// callers cast, as in uint32_t(1), to get four bytes.
template <typename T> void Put(std::vector<uint8_t>& m, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    m.insert(m.end(), p, p + sizeof v);
}

// Reads a field by byte offset. memcpy allows an unaligned place, such as the double at 43 in the
// handle test, and a field that would run past the end comes back as zero.
template <typename T> T At(const std::vector<uint8_t>& b, size_t at)
{
    T v{};
    if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Each test starts a game whose one script does nothing and then calls ProcessDebugPacket
// directly, so no socket takes part in the answers.
struct DebuggerCommandsTest : ::testing::Test
{
    Harness h;

    void SetUp() override
    {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(datawin::AssembleGame(".script s\n  exit\n", &image, &error)) << error;
        ASSERT_TRUE(h.StartGame(image));
    }
    void TearDown() override { h.Stop(); }

    // Runs one request; the reply (empty when none) and whether it was accepted.
    std::vector<uint8_t> Ask(uint32_t command, const std::vector<uint8_t>& payload, bool* accepted = nullptr)
    {
        std::vector<uint8_t> m;
        Put(m, DebugPacketTag);
        Put(m, kDebugHeaderWord);
        Put(m, uint32_t(16 + payload.size()));
        Put(m, command);
        m.insert(m.end(), payload.begin(), payload.end());
        std::vector<uint8_t> reply;
        const bool ok = ProcessDebugPacket(m.data(), m.size(), &reply);
        if (accepted != nullptr) *accepted = ok;
        // A command with no answer leaves the reply empty. Otherwise the second word must hold the
        // size of the whole reply, header included.
        if (reply.size() >= 8) {
            EXPECT_EQ(At<uint32_t>(reply, 4), reply.size());
        }
        return reply;
    }
};

TEST_F(DebuggerCommandsTest, DataStructurePagesCountFromTheirStart)
{
    const int list = DS_ListCreate();
    for (int i = 0; i < 60; ++i) {
        RValue v = RValue_Real(i);
        DS_Registry.lists.Get(list)->Add(&v);
    }
    const int grid = DS_GridCreate(20, 20);
    const int wide = DS_GridCreate(21, 20);
    struct Case
    {
        uint32_t kind;
        int id;
        int32_t start;
        uint32_t total;  // list: entries; grid: width
        uint32_t count;  // list: entries sent; grid: columns sent
    };
    // The total is that of the whole structure whatever the start. From 55 a list of 60 has 60 -
    // 55 = 5 entries left, and from 70 it has none. With a start of -1 a grid of 20 columns is
    // sent whole, while one of 21 sends no columns but still reports its width.
    const Case cases[] = {
        {0, list, 55, 60, 5}, {0, list, 70, 60, 0}, {0, list, -1, 60, 0},
        {5, grid, -1, 20, 20}, {5, wide, -1, 21, 0}, {5, grid, 19, 20, 1}, {5, grid, 20, 20, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p;
        Put(p, uint32_t(1));
        Put(p, c.kind);
        Put(p, uint32_t(c.id));
        Put(p, c.start);
        const std::vector<uint8_t> r = Ask(13, p);
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " start " + std::to_string(c.start));
        ASSERT_EQ(At<uint32_t>(r, 12), 1u);
        EXPECT_EQ(At<uint32_t>(r, 28), c.total);
        // A grid page has one more word before its count, which moves the count from 32 to 36.
        EXPECT_EQ(At<uint32_t>(r, c.kind == 5 ? 36 : 32), c.count);
    }
    // A list page's first value is the element at the start.
    std::vector<uint8_t> p;
    Put(p, uint32_t(1));
    Put(p, uint32_t(0));
    Put(p, uint32_t(list));
    Put(p, int32_t(55));
    const std::vector<uint8_t> r = Ask(13, p);
    // A value is a kind word and eight bytes of data, so the first entry has its kind at 36 and
    // its double at 40.
    EXPECT_EQ(At<uint32_t>(r, 36), 0u);
    EXPECT_EQ(At<double>(r, 40), 55.0);
    // An id that names nothing: the page is the one word.
    p.clear();
    Put(p, uint32_t(1));
    Put(p, uint32_t(0));
    Put(p, uint32_t(999));
    Put(p, int32_t(0));
    EXPECT_EQ(At<uint32_t>(Ask(13, p), 28), 0xFFFFFFFFu);
}

TEST_F(DebuggerCommandsTest, SetEntryReplacesWithinBoundsOnly)
{
    const int list = DS_ListCreate();
    RValue one = RValue_Real(1);
    DS_Registry.lists.Get(list)->Add(&one);
    // Sends one edit and returns the result word: 1 when the entry was replaced, 0 when not. The
    // two words between the index and the value stay zero in all calls here.
    auto set = [&](uint32_t kind, int id, int32_t index, double value) {
        std::vector<uint8_t> p;
        Put(p, kind);
        Put(p, uint32_t(id));
        Put(p, index);
        Put(p, int32_t(0));
        Put(p, uint32_t(0));
        Put(p, value);
        return At<uint32_t>(Ask(17, p), 12);
    };
    EXPECT_EQ(set(0, list, 0, 9.0), 1u);
    EXPECT_EQ(DS_Registry.lists.Get(list)->GetElement(0)->val, 9.0);
    // Index 1 is the first one past the end of a list of one entry, the nearest index that must be
    // turned down.
    EXPECT_EQ(set(0, list, 1, 9.0), 0u);
    EXPECT_EQ(set(0, 999, 0, 9.0), 0u);
    EXPECT_EQ(set(7, list, 0, 9.0), 0u);
}

TEST_F(DebuggerCommandsTest, BufferPagesCompanionPacketAndUnknownCommands)
{
    const int buffer = Buffer_Create(3000, 1, 1);
    const int empty = Buffer_Create(0, 1, 1);
    struct Case
    {
        int id;
        uint32_t page;
        uint32_t offset;
        uint32_t count;
    };
    // Pages are 1024 bytes. Page 7 would start at 7168, past the end, so the last page comes
    // instead: offset 2048 and 3000 - 2048 = 952 bytes. An empty buffer gives offset 0 and no
    // bytes.
    for (const Case& c : {Case{buffer, 7, 2048, 952}, Case{buffer, 1, 1024, 1024}, Case{empty, 0, 0, 0}}) {
        std::vector<uint8_t> p;
        Put(p, int32_t(1));
        Put(p, int32_t(c.id));
        Put(p, c.page);
        const std::vector<uint8_t> r = Ask(16, p);
        EXPECT_EQ(At<uint32_t>(r, 16), uint32_t(c.id));
        EXPECT_EQ(At<uint32_t>(r, 36), c.offset) << c.page;
        EXPECT_EQ(At<uint32_t>(r, 40), c.count) << c.page;
        // 44 bytes of fields come before the data, so the 952-byte page makes a reply of 996
        // bytes.
        EXPECT_EQ(r.size(), 44u + c.count);
    }
    std::vector<uint8_t> p;
    Put(p, int32_t(1));
    Put(p, int32_t(12345));
    Put(p, uint32_t(0));
    EXPECT_EQ(At<uint32_t>(Ask(16, p), 20), 0xFFFFFFFFu);

    // No companion file: the tag, the length 12 and a zero word.
    const std::vector<uint8_t> companion = Ask(21, {});
    ASSERT_EQ(companion.size(), 12u);
    EXPECT_EQ(At<uint32_t>(companion, 0), DebugPacketTag);
    EXPECT_EQ(At<uint32_t>(companion, 8), 0u);

    bool accepted = false;
    // An unknown command is logged and left unanswered, yet the call still returns true; false is
    // for a request that is refused, as in the next case.
    EXPECT_TRUE(Ask(5, {}, &accepted).empty());
    EXPECT_TRUE(accepted);
    EXPECT_NE(h.Output().find("ProcessDebugPacket called with unknown command 5"), std::string::npos);
    // A count the request cannot hold is refused rather than read past its end.
    std::vector<uint8_t> big;
    Put(big, uint32_t(100));
    Ask(7, big, &accepted);
    EXPECT_FALSE(accepted);
}

// A compiled expression of assembled text, with no names to link.
std::vector<uint8_t> Expression(const std::string& text)
{
    datawin::DataWin w;
    datawin::AsmProgram program;
    std::string error;
    // The text is wrapped in a script of its own, which becomes entry 0 of the program. This check
    // is not fatal, but at(0) below throws when there is no entry.
    EXPECT_TRUE(datawin::Assemble(w, ".script w\n" + text, &program, &error)) << error;
    const std::vector<uint32_t>& words = program.entries.at(0).words;
    std::vector<uint8_t> m;
    // The source text goes first, its length counting the NUL, then the code with its size in
    // bytes, four per word.
    Put(m, uint32_t(text.size() + 1));
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0);
    Put(m, uint32_t(words.size() * 4));
    for (uint32_t word : words)
        Put(m, word);
    for (int i = 0; i < 4; ++i)
        Put(m, uint32_t(0));  // no variables, functions, strings or string pushes
    return m;
}

TEST_F(DebuggerCommandsTest, WatchesBetweenFramesRunOnTheDebuggersOwnInstance)
{
    struct Case
    {
        std::string text;
        bool number;
        double value;
    };
    // conv.d.v turns the double into the type that ret.v takes. In the last case add.d.d finds
    // nothing pushed to add, so the code can be turned down before it runs.
    const Case cases[] = {
        {"  push.d 2.5\n  conv.d.v\n  ret.v\n", true, 2.5},
        // An unknown variable: the run fails, the game is not stopped.
        {"  push.v self.nosuch\n  ret.v\n", false, 0},
        // Code the check refuses is not run.
        {"  add.d.d\n  ret.v\n", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p;
        Put(p, uint32_t(1));
        Put(p, uint32_t(3));
        const std::vector<uint8_t> e = Expression(c.text);
        p.insert(p.end(), e.begin(), e.end());
        const std::vector<uint8_t> r = Ask(10, p);
        SCOPED_TRACE(c.text);
        ASSERT_EQ(At<uint32_t>(r, 12), 1u);
        EXPECT_EQ(At<uint32_t>(r, 16), 3u);
        if (c.number) {
            EXPECT_EQ(At<uint32_t>(r, 20), uint32_t(RValueKind::Number));
            EXPECT_EQ(At<double>(r, 24), c.value);
        } else {
            ASSERT_EQ(At<uint32_t>(r, 20), uint32_t(RValueKind::String));
            const uint32_t n = At<uint32_t>(r, 24);
            // n counts the NUL: the 18 characters of the text give n = 19 and a reply of 28 + 19 =
            // 47 bytes.
            ASSERT_EQ(r.size(), 28u + n);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 28), n - 1), "Unable to evaluate");
        }
    }
    EXPECT_EQ(Run_GetRunState(), 1);
}

}  // namespace

TEST_F(DebuggerCommandsTest, TheEngineQueuesWhatItDoesForTheDebugger)
{
    // A game of the newer model whose header leaves debugging on queues its messages.
    g_GameInfo.newerModel = true;
    g_GameInfo.noDebug = 0;
    ASSERT_TRUE(Debug_QueuesMessages());
    Debug_Link.messages.clear();
    using F = FunctionsFixture;
    const auto Do = [](const char* name, std::initializer_list<RValue> args) {
        RValue r = F::Call(name, args);
        RValue_Free(&r);
    };
    const double surface = F::Real("surface_create", {RValue_Real(32), RValue_Real(16)});
    F::Real("surface_resize", {RValue_Real(surface), RValue_Real(8), RValue_Real(4)});
    Do("surface_free", {RValue_Real(surface)});
    F::Real("draw_texture_flush", {});
    Do("debug_event", {F::Str("ResourceCounts")});
    const int buffer = Buffer_Create(1024, 1, 1);
    Do("game_save_buffer", {RValue_Real(buffer)});
    Do("game_load_buffer", {RValue_Real(buffer)});
    const int id = int(surface);
    // Compared as a whole, so an extra message, a missing one or a changed order fails too. The
    // first number is the message's kind: 4 for surfaces and textures, 1 for the event, 2 for
    // saving and loading.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {4, "Create 32x16 surface (id " + std::to_string(id) + ")"},
        {4, "Resize surface to 8x4 (id " + std::to_string(id) + ")"},
        {4, "Free surface (id " + std::to_string(id) + ")"},
        {4, "Flushed all textures"},
        {1, "ResourceCounts"},
        {2, "Save game"},
        {2, "Load game"},
    };
    std::vector<std::pair<uint32_t, std::string>> got;
    for (const DebugMessage& m : Debug_Link.messages)
        got.emplace_back(m.kind, m.text);
    EXPECT_EQ(got, expected);
    Buffer_FreeById(buffer);
}

TEST_F(DebuggerCommandsTest, HandlesNameArraysAndObjectsWhileTheyLive)
{
    // A list holding an array [[1, 2, 3]] and a struct {hp: 7}.
    RValue array = RValue_Undefined(), object;
    // Indices 0 to 2 fill a single row, which is why the page below reports one row of length 3.
    for (int i = 0; i < 3; ++i) {
        RValue v = RValue_Real(i + 1);
        RValue_ArraySetElement(&array, &v, i);
    }
    JS_NewPlainObject(&object);
    RValue hp = RValue_Real(7);
    JS_SetMember(object.pObj, "hp", &hp, JS_FLAGS_MEMBER);
    const int list = DS_ListCreate();
    // The list must keep the array alive by itself: the test gives up its own value right after,
    // yet the handle has to work until the list is destroyed.
    DS_Registry.lists.Get(list)->Add(&array);
    DS_Registry.lists.Get(list)->Add(&object);
    RValue_Free(&array);

    std::vector<uint8_t> p;
    Put(p, uint32_t(1));
    Put(p, uint32_t(0));
    Put(p, uint32_t(list));
    Put(p, uint32_t(0));
    const std::vector<uint8_t> page = Ask(13, p);
    // At 12 bytes per value the second entry's kind is at 36 + 12 = 48 and its handle at 52. The
    // handle fills the eight bytes where a number would have its double.
    ASSERT_EQ(At<uint32_t>(page, 36), uint32_t(RValueKind::Array));
    const uint64_t arrayHandle = At<uint64_t>(page, 40);
    ASSERT_EQ(At<uint32_t>(page, 48), uint32_t(RValueKind::Object));
    const uint64_t objectHandle = At<uint64_t>(page, 52);
    EXPECT_NE(arrayHandle, 0u);
    EXPECT_NE(objectHandle, 0u);
    EXPECT_NE(arrayHandle, objectHandle);

    const auto arrayPage = [&](uint64_t handle) {
        std::vector<uint8_t> q;
        Put(q, uint32_t(1));
        Put(q, handle);
        Put(q, int32_t(-1));
        return Ask(12, q);
    };
    // u64 handle, u32 rows, u32 start, u32 count, then per row its length and values.
    std::vector<uint8_t> rows = arrayPage(arrayHandle);
    EXPECT_EQ(At<uint64_t>(rows, 16), arrayHandle);
    EXPECT_EQ(At<uint32_t>(rows, 24), 1u);
    EXPECT_EQ(At<uint32_t>(rows, 32), 1u);
    EXPECT_EQ(At<uint32_t>(rows, 36), 3u);
    // The row's length is at 36 and its first kind at 40, so the first double is at 44 and the
    // third, two values of 12 bytes later, at 68.
    EXPECT_EQ(At<double>(rows, 44 + 12 * 2), 3.0);

    // u64 handle, u32 found, then the properties: count, name, value.
    const auto objects = [&](uint64_t handle) {
        std::vector<uint8_t> q;
        Put(q, uint32_t(1));
        Put(q, handle);
        return Ask(8, q);
    };
    const std::vector<uint8_t> found = objects(objectHandle);
    EXPECT_EQ(At<uint32_t>(found, 24), 1u);
    ASSERT_GE(At<uint32_t>(found, 28), 1u);
    EXPECT_EQ(At<uint32_t>(found, 32), 3u);  // "hp" and its NUL
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.data() + 36)), "hp");
    EXPECT_EQ(At<double>(found, 43), 7.0);

    // Forged handles, handles of the other kind and stale handles name nothing.
    for (uint64_t forged : {uint64_t(0), arrayHandle + 1, arrayHandle ^ (uint64_t(1) << 40), objectHandle}) {
        // The handle with bit 40 flipped has the same low 32 bits as the real one, so the lookup
        // must use more than those.
        EXPECT_EQ(At<uint32_t>(arrayPage(forged), 24), 0u) << forged;
    }
    EXPECT_EQ(At<uint32_t>(objects(arrayHandle), 24), 0u);
    DS_ListDestroyById(list);
    // The list was the last holder of the array, so the handle stops working with it.
    EXPECT_EQ(At<uint32_t>(arrayPage(arrayHandle), 24), 0u);
}

TEST_F(DebuggerCommandsTest, ImagesAreReadBackWhole)
{
    const int surface = Surface_Create(4, 2, -1);
    ASSERT_GE(surface, 0);
    std::vector<uint8_t> p;
    Put(p, int32_t(2));
    Put(p, int32_t(surface));
    Put(p, uint32_t(0));
    Put(p, int32_t(99999));
    Put(p, uint32_t(1));
    const std::vector<uint8_t> r = Ask(18, p);
    EXPECT_EQ(At<uint32_t>(r, 12), 2u);
    EXPECT_EQ(At<int32_t>(r, 16), Surface_GetTexture(surface));
    EXPECT_EQ(At<int32_t>(r, 20), surface);
    EXPECT_EQ(At<uint32_t>(r, 24), 4u);
    EXPECT_EQ(At<uint32_t>(r, 28), 2u);
    // 4 * 2 pixels of four bytes each make 32, the size of the data that follows at 36.
    EXPECT_EQ(At<uint32_t>(r, 32), 32u);
    EXPECT_EQ(At<int32_t>(r, 36 + 32), -1);  // no such texture
    // An image that is not found takes a single word, so the reply ends at 36 + 32 + 4 = 72.
    EXPECT_EQ(r.size(), size_t(36 + 32 + 4));
}
