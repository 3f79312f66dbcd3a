// The hexadecimal text forms: goldens, round trips of every kind, the older
// forms, and damaged texts refused without a crash or a huge allocation; and
// the byte stream under them.
#include "Code/RefArray.h"
#include "DsFixture.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Stream.h"

#include <functional>
#include <zlib.h>

namespace {

using TextForm = DsFixture;

TEST_F(TextForm, Goldens)
{
    // These literals pin the layout, which round trips cannot do: they would still pass if writer
    // and reader changed together. A list starts with a version and a count of four bytes each,
    // low byte first, so 2E010000 is 302 and 00000000 means no elements.
    CDS_List empty;
    EXPECT_EQ(empty.WriteToString(), "2E01000000000000");
    CDS_List one;
    const RValue n1 = RValue_Real(1);
    one.Add(&n1);
    // After the count of 1 comes the element: kind 00000000 for a number, then the double's eight
    // bytes, low byte first, so 1.0 (3FF0000000000000) shows as 000000000000F03F.
    EXPECT_EQ(one.WriteToString(), "2E0100000100000000000000000000000000F03F");
    CDS_List ab;
    RValue s = Str("ab");
    ab.Add(&s);
    RValue_Free(&s);
    // A string is kind 1, its length in bytes and then the bytes: 2, 61, 62, with no terminating
    // zero.
    EXPECT_EQ(ab.WriteToString(), "2E0100000100000001000000020000006162");
    CDS_Grid g(2, 1);
    const RValue five = RValue_Real(5), seven = RValue_Real(7);
    g.SetCell(0, 0, &five);
    g.SetCell(1, 0, &seven);
    // Version 602, width 2 and height 1 come first, then each cell as kind and value. No cell
    // count is written, so a reader has to work it out from the two sizes.
    EXPECT_EQ(g.WriteToString(), "5A0200000200000001000000"
                                 "000000000000000000001440"
                                 "000000000000000000001C40");

    // Each golden reads back to the text it came from, in either case of digits.
    for (const char* text :
         {"2E01000000000000", "2E0100000100000000000000000000000000F03F", "2E0100000100000001000000020000006162"}) {
        CDS_List back;
        ASSERT_TRUE(back.ReadFromString(text, false)) << text;
        EXPECT_EQ(back.WriteToString(), text);
        std::string lower = text;
        for (char& c : lower)
            c = char(std::tolower(c));
        // Lower-case digits must be accepted, but writing gives capitals again, hence the
        // comparison with `text` and not with `lower`.
        CDS_List fromLower;
        ASSERT_TRUE(fromLower.ReadFromString(lower.c_str(), false));
        EXPECT_EQ(fromLower.WriteToString(), text);
    }
}

TEST_F(TextForm, LegacyMapText)
{
    CDS_Map map;
    // An entry is type:key:value. Type 1 has a text key (6B is "k") and a number whose digits run
    // high byte first, the reverse of the versioned form.
    ASSERT_TRUE(map.ReadFromString("1:6B:3FF0000000000000", false));
    RValue k = Str("k");
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(map.Find(&k)->m_value.val, 1);
    // Reading replaces the contents, or the size would be 3. The second entry holds 2.0, so
    // finding 1 shows which duplicate wins.
    ASSERT_TRUE(map.ReadFromString("1:6B:3FF0000000000000,1:6B:4000000000000000", false));
    EXPECT_EQ(map.Size(), 2);  // the key twice; a lookup finds the first
    EXPECT_EQ(map.Find(&k)->m_value.val, 1);
    // Type 3 has text for key and value, type 0 has numbers for both. Short numbers are filled
    // with zeros on the right: 4000 becomes 4000000000000000, which is 2.0, and 3FF8 becomes 1.5.
    ASSERT_TRUE(map.ReadFromString("3:6B:6162,0:4000:3FF8", false));
    EXPECT_STREQ(RValue_StringPtr(&map.Find(&k)->m_value), "ab");
    const RValue two = RValue_Real(2);
    EXPECT_EQ(map.Find(&two)->m_value.val, 1.5);
    // Damaged legacy texts are refused and leave the map empty.
    for (const char* bad : {"1:6B", "4:6B:00", "1:6b:3FF0000000000000", "0:11223344556677889:00", "1:6B:00,", "x"}) {
        EXPECT_FALSE(map.ReadFromString(bad, false)) << bad;
        EXPECT_EQ(map.Size(), 0) << bad;
    }
    RValue_Free(&k);
}

// Every kind written and read back gives the same text.
TEST_F(TextForm, EveryKindRoundTrips)
{
    RValue str = Str("héllo"), arr = RValue_Undefined();
    RValue_ArraySetElement(&arr, &str, 0);
    // 1 << 40 needs more than 32 bits: a reader keeping only the low 32 would get 0, and the texts
    // would differ.
    const RValue n = RValue_Real(2.5), i32 = RValue_Int32(-7), i64 = RValue_Int64(1ll << 40), b = RValue_Bool(true),
                 u = RValue_Undefined();
    const RValue* values[] = {&n, &str, &arr, &i32, &i64, &b, &u};

    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority prio;
    CDS_Map map;
    CDS_Grid grid(3, 3);
    int i = 0;
    for (const RValue* v : values) {
        list.Add(v);
        stack.Push(v);
        queue.Enqueue(v);
        // The index is both priority and map key, which keeps the seven entries distinct. The grid
        // fills row by row, so i = 5 lands in cell (2, 1) and the last two cells keep their
        // initial value.
        const RValue p = RValue_Real(i);
        prio.Add(v, &p);
        map.Add(&p, v);
        grid.SetCell(i % 3, i / 3, v);
        ++i;
    }
    // One of the seven values leaves before writing, so the copy must come back with 6 and not
    // revive the dequeued one.
    queue.Dequeue();
    // Freed before the texts are written, so the structures must hold references of their own.
    RValue_Free(&str);
    RValue_Free(&arr);

    // Equality here means writing the same digits. A failed ASSERT returns from the lambda only,
    // so the remaining kinds are still checked.
    auto check = [](auto& original, auto& copy) {
        const std::string text = original.WriteToString();
        ASSERT_TRUE(copy.ReadFromString(text.c_str(), false));
        EXPECT_EQ(copy.WriteToString(), text);
    };
    CDS_List list2;
    CDS_Stack stack2;
    CDS_Queue queue2;
    CDS_Priority prio2;
    CDS_Map map2;
    CDS_Grid grid2(0, 0);
    check(list, list2);
    check(stack, stack2);
    check(queue, queue2);
    check(prio, prio2);
    check(map, map2);
    check(grid, grid2);
    EXPECT_EQ(queue2.Size(), 6);
    EXPECT_EQ(grid2.Width(), 3);
}

TEST_F(TextForm, VersionsAndUnsupportedKinds)
{
    CDS_List list;
    ASSERT_TRUE(list.ReadFromString("2E0100000100000000000000000000000000F03F", false));
    // 999 is no list version: false, the list unchanged.
    EXPECT_FALSE(list.ReadFromString("E70300000000000000", false));
    EXPECT_EQ(list.Size(), 1);
    // Version 301 reads its values in the older form.
    ASSERT_TRUE(list.ReadFromString("2D010000020000000100000002000000616207000000", false));
    // The count is 2: a string of length 2, then 07000000, a kind with no bytes behind it that
    // still has to come back as an Int32.
    EXPECT_STREQ(RValue_StringPtr(list.GetElement(0)), "ab");
    EXPECT_EQ(list.GetElement(1)->Kind(), RValueKind::Int32);
    // A kind with no text form is written as its kind alone and read as undefined.
    ASSERT_TRUE(list.ReadFromString("2E01000001000000060000000700000005000000", false));
    // Only one element is announced, so the eight bytes after its kind 6 are left over, and that
    // is no error.
    EXPECT_EQ(list.GetElement(0)->Kind(), RValueKind::Undefined);
    // Marks are never read from a text.
    ASSERT_TRUE(list.ReadFromString("2E0100000100000000000080000000000000F03F", false));
    // The text gives the kind as 0x80000000, a number with the top bit set. Were the bit kept, a
    // text could claim ownership of whatever structure has that id.
    EXPECT_EQ(list.GetElement(0)->kind, 0u);
    CDS_Map map;
    EXPECT_FALSE(map.ReadFromString("A", false));
}

// Each text cut short at every length is refused and leaves the structure as
// it was; counts and sizes beyond the text are refused without allocating.
TEST_F(TextForm, DamagedTextsAreRefused)
{
    RValue s = Str("text"), arr = RValue_Undefined();
    const RValue n = RValue_Real(4);
    RValue_ArraySetElement(&arr, &n, 32001);
    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority prio;
    CDS_Map map;
    CDS_Grid grid(2, 2);
    for (const RValue* v : {static_cast<const RValue*>(&s), &n, static_cast<const RValue*>(&arr)}) {
        list.Add(v);
        stack.Push(v);
        queue.Enqueue(v);
        // Each value is also its own priority and map key, so the cuts below fall inside strings
        // and arrays in those places too.
        prio.Add(v, v);
        map.Add(v, v);
    }
    grid.SetCell(1, 1, &s);
    RValue_Free(&s);
    RValue_Free(&arr);

    struct Kind
    {
        const char* name;
        std::string text;
        // The functions capture the targets by reference, so one loop drives all six types and a
        // target keeps its state between reads.
        std::function<bool(const char*)> read;
        std::function<std::string()> write;
    };
    CDS_List l2;
    CDS_Stack s2;
    CDS_Queue q2;
    CDS_Priority p2;
    CDS_Map m2;
    CDS_Grid g2(1, 1);
    Kind kinds[] = {
        {"list", list.WriteToString(), [&](const char* t) { return l2.ReadFromString(t, false); },
         [&] { return l2.WriteToString(); }},
        {"stack", stack.WriteToString(), [&](const char* t) { return s2.ReadFromString(t, false); },
         [&] { return s2.WriteToString(); }},
        {"queue", queue.WriteToString(), [&](const char* t) { return q2.ReadFromString(t, false); },
         [&] { return q2.WriteToString(); }},
        {"priority", prio.WriteToString(), [&](const char* t) { return p2.ReadFromString(t, false); },
         [&] { return p2.WriteToString(); }},
        {"grid", grid.WriteToString(), [&](const char* t) { return g2.ReadFromString(t, false); },
         [&] { return g2.WriteToString(); }},
        {"map", map.WriteToString(), [&](const char* t) { return m2.ReadFromString(t, false); },
         [&] { return m2.WriteToString(); }},
    };
    for (Kind& k : kinds) {
        ASSERT_TRUE(k.read(k.text.c_str())) << k.name;
        // The whole text is read first to give a known state that every refused read is compared
        // with.
        const std::string before = k.write();
        // Steps of two digits remove whole bytes. For 16 digits the cuts are 0, 2 and so on to 14:
        // the empty text is included, the full one is not.
        for (size_t cut = 0; cut + 1 < k.text.size(); cut += 2) {
            const std::string part = k.text.substr(0, cut);
            EXPECT_FALSE(k.read(part.c_str())) << k.name << " cut at " << cut;
            // The map is exempt because a refused text may empty it, as LegacyMapText shows.
            if (std::string(k.name) != "map") {
                EXPECT_EQ(k.write(), before) << k.name << " cut at " << cut;
            }
        }
    }

    // Counts, sizes and queue positions that the text cannot hold.
    struct Bad
    {
        const char* what;
        const char* text;
        // FFFFFF7F is 2147483647 and FFFFFFFF is -1. The "grid size" text asks for 65536 by 65536
        // cells, a product of 4294967296 that wraps to 0 in 32 bits, so a check done in that width
        // would let it through.
        std::function<bool(const char*)> read;
    } bad[] = {
        {"list count", "2E010000FFFFFF7F", [&](const char* t) { return l2.ReadFromString(t, false); }},
        {"negative count", "2E010000FFFFFFFF", [&](const char* t) { return l2.ReadFromString(t, false); }},
        {"string length", "2E0100000100000001000000FFFFFFFF61",
         [&](const char* t) { return l2.ReadFromString(t, false); }},
        {"array rows", "2E0100000100000002000000FFFFFF7F", [&](const char* t) { return l2.ReadFromString(t, false); }},
        {"grid size", "5A02000000000100000001000000000000", [&](const char* t) { return g2.ReadFromString(t, false); }},
        {"grid overflow", "5A020000FFFFFF7FFFFFFF7F", [&](const char* t) { return g2.ReadFromString(t, false); }},
        {"head past tail", "CA000000010000000200000002000000050000000500000005000000",
         [&](const char* t) { return q2.ReadFromString(t, false); }},
        {"tail past capacity", "CA000000030000000000000002000000050000000500000005000000",
         [&](const char* t) { return q2.ReadFromString(t, false); }},
        {"map count", "92010000FFFFFF7F", [&](const char* t) { return m2.ReadFromString(t, false); }},
        {"priority count", "F6010000FFFFFF7F", [&](const char* t) { return p2.ReadFromString(t, false); }},
        {"stack count", "66000000FFFFFF7F", [&](const char* t) { return s2.ReadFromString(t, false); }},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(b.read(b.text)) << b.what;
    // A text of deeply nested arrays is refused, not followed down the stack.
    std::string deep = "2E01000001000000";
    // Each round adds kind 2 with sizes 1 and 1, whose single element is the next round's array. A
    // reader recursing without a depth limit would go 100,000 calls deep.
    for (int i = 0; i < 100000; ++i)
        deep += "0200000001000000"
                "01000000";
    EXPECT_FALSE(l2.ReadFromString(deep.c_str(), false));
}

TEST_F(TextForm, StreamFieldsAndGrowth)
{
    CStream s(0);
    s.WriteInteger(7);
    // The size counts bytes written, not the room the buffer has grown to.
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInteger(8);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteReal(1.0);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.ReadInteger(), 0);  // at the end: 0, the position stays
    EXPECT_EQ(s.GetPosition(), 16u);
    // Origin 2 counts from the end: 16 - 2 = 14.
    EXPECT_EQ(s.Seek(-2, 2), 14u);

    CStream h(0);
    h.FromHexString("0aFfZZ12");
    // Reading stops at the first pair that is not hexadecimal, so the 12 after ZZ is not picked
    // up.
    ASSERT_EQ(h.GetSize(), 2);
    EXPECT_EQ(h.GetData()[0], 0x0A);
    EXPECT_EQ(h.GetData()[1], 0xFF);
    // DS_StreamToHex covers the bytes before the position, not the whole stream, so the position
    // must stand at the end of the data.
    h.SetPosition(2);
    EXPECT_EQ(DS_StreamToHex(&h), "0AFF");
    h.SetPosition(0);
    EXPECT_EQ(DS_StreamToHex(&h), "");

    CStream t(0);
    t.WriteString("abc");
    t.SetPosition(0);
    char* text = nullptr;
    EXPECT_EQ(t.ReadString(&text), 3);
    EXPECT_STREQ(text, "abc");
    // Four bytes of length and three of text make 7. The terminator that STREQ relies on is added
    // by ReadString, and the caller frees the buffer.
    EXPECT_EQ(t.GetPosition(), 7u);
    MEM_FREE(text);
}

TEST_F(TextForm, InflatesALengthPrefixedBlock)
{
    unsigned char packed[64];
    uLongf packedSize = sizeof packed;
    ASSERT_EQ(compress(packed, &packedSize, reinterpret_cast<const Bytef*>("hi"), 2), Z_OK);
    ASSERT_EQ(packedSize, 10u);
    CStream src(0);
    src.WriteInteger(int32_t(packedSize));
    src.Write(packed, int64_t(packedSize));
    // This trailing value shows that only the block is consumed: 4 bytes of length and 10 of data
    // leave the source at 14.
    src.WriteInteger(99);
    src.SetPosition(0);
    CStream* out = ZDecompressStream(&src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetSize(), 2);
    EXPECT_EQ(out->GetPosition(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->GetData()), 2), "hi");
    EXPECT_EQ(src.GetPosition(), 14u);
    Stream_Delete(out);

    // Cut or damaged data fails, and so does more output than the limit allows.
    for (size_t cut = 1; cut < packedSize; ++cut) {
        CStream part(0);
        // The prefix states the shortened length, so the failure has to come from the incomplete
        // zlib data and not from a source that ends early.
        part.WriteInteger(int32_t(cut));
        part.Write(packed, int64_t(cut));
        part.SetPosition(0);
        EXPECT_EQ(ZDecompressStream(&part), nullptr) << cut;
    }
    std::string zeros(1 << 16, '\0');
    uLongf bigSize = compressBound(zeros.size());
    std::vector<unsigned char> big(bigSize);
    // compress takes the buffer's capacity in bigSize and returns the packed size there, so
    // bigSize, not big.size(), is what gets written below.
    ASSERT_EQ(compress(big.data(), &bigSize, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size()), Z_OK);
    CStream bomb(0);
    bomb.WriteInteger(int32_t(bigSize));
    bomb.Write(big.data(), int64_t(bigSize));
    bomb.SetPosition(0);
    // The small block would inflate to 65536 bytes, past the limit of 1000 given here.
    EXPECT_EQ(ZDecompressStream(&bomb, 1000), nullptr);
}

}  // namespace
