// The data file writer: layout, string pool, references and tables.
#include "tools/datawin/DataWin.h"

#include "tools/datawin/DataWin_Chunks.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace datawin;

namespace {
// Reads from the offset up to the first NUL, so it relies on the terminator stored after each
// pooled string. The offset must lie inside the file.
std::string TextAt(const std::vector<uint8_t>& f, uint32_t offset)
{
    return std::string(reinterpret_cast<const char*>(f.data() + offset));
}
}  // namespace

TEST(DataWin, ContainerStringsAndReferences)
{
    DataWin w;
    // The reference to AAAA is used again after BBBB has been added, so Add must leave references
    // to earlier chunks valid.
    Chunk& a = w.Add("AAAA");
    a.Str("first").Str("second").Str("first");
    Chunk& b = w.Add("BBBB");
    // A table is a count followed by one 4-byte slot per entry. With 3 entries the count is at
    // payload + 0 and the slots at + 4, + 8 and + 12.
    Table table = b.BeginTable(3);
    // The mark names a place whose file offset is known only once everything is laid out. The slot
    // and both references below are therefore given the mark, and Build fills in the numbers.
    Mark record = b.Here();
    b.U32(0xDEADBEEF);
    w.SetSlot(table, 1, record);
    a.Ref(record).RelRef(record);
    std::vector<uint8_t> f = w.Build();

    ASSERT_EQ(std::memcmp(f.data(), "FORM", 4), 0);
    // The length word leaves out the tag and itself, 8 bytes together: a file of 100 bytes would
    // hold 92.
    EXPECT_EQ(ReadU32(f, 4), f.size() - 8);
    ChunkLocation aa, bb, strg;
    ASSERT_TRUE(FindChunk(f, "AAAA", &aa));
    ASSERT_TRUE(FindChunk(f, "BBBB", &bb));
    ASSERT_TRUE(FindChunk(f, "STRG", &strg));  // appended because strings were used
    // Five 4-byte words: three string references at 0, 4 and 8, the absolute reference at 12 and
    // the relative one at 16.
    EXPECT_EQ(aa.length, 20u);

    // A string reference points at the text, with its length before it and a NUL after it.
    uint32_t first = ReadU32(f, aa.payload);
    EXPECT_EQ(TextAt(f, first), "first");
    EXPECT_EQ(ReadU32(f, first - 4), 5u);
    EXPECT_EQ(ReadU32(f, aa.payload + 8), first);  // pooled once
    EXPECT_EQ(TextAt(f, ReadU32(f, aa.payload + 4)), "second");
    // STRG: count, then offsets of the records.
    EXPECT_EQ(ReadU32(f, strg.payload), 2u);
    // The string list points at the length word of each record, while references from other chunks
    // point 4 bytes further on, at the text itself.
    EXPECT_EQ(ReadU32(f, strg.payload + 4), first - 4);

    uint32_t recordOffset = ReadU32(f, bb.payload + 8);
    EXPECT_EQ(ReadU32(f, bb.payload), 3u);
    EXPECT_EQ(ReadU32(f, bb.payload + 4), 0u);  // empty slots stay 0
    EXPECT_EQ(ReadU32(f, recordOffset), 0xDEADBEEFu);
    EXPECT_EQ(ReadU32(f, aa.payload + 12), recordOffset);
    // A relative reference counts from its own position, not from the chunk's start. If the word
    // lies at 32 and the record at 100, it holds 68.
    EXPECT_EQ(ReadU32(f, aa.payload + 16), recordOffset - (aa.payload + 16));
    EXPECT_EQ(w.OffsetOf(record), recordOffset);
}

TEST(DataWin, HeaderFieldsFollowTheFormatVersion)
{
    // The versions lie on both sides of 14, where the header grows, and the room order's position
    // is asked for anew for each one.
    for (uint8_t version : {7, 8, 10, 13, 14, 15}) {
        DataWin w;
        Header h;
        h.version = version;
        h.roomOrder = {4, 5};
        AddHeader(w, h);
        std::vector<uint8_t> f = w.Build();
        ChunkLocation gen8;
        ASSERT_TRUE(FindChunk(f, "GEN8", &gen8));
        uint32_t order = HeaderRoomOrderPosition(version);
        EXPECT_EQ(ReadU32(f, gen8.payload + order), 2u) << int(version);
        EXPECT_EQ(ReadU32(f, gen8.payload + order + 8), 5u) << int(version);
        // The room order takes 12 bytes here, a count and two rooms. Version 13 must therefore end
        // at order + 12 and version 14 at order + 56.
        uint32_t expected = order + 12 + (version >= 14 ? 44 : 0);
        EXPECT_EQ(gen8.length, expected) << int(version);
    }
}

TEST(DataWin, EmptyFormsAndFileWrite)
{
    DataWin w;
    for (const std::string& tag : KnownTags())
        AddEmpty(w, tag);
    std::string pathText = TestTempPath("datawinXXXXXX");
    // mkstemp writes the chosen name over the X characters in place, so it needs the string's own
    // writable buffer.
    char* path = pathText.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(w.Write(path));
    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    // The buffer caps the read at 65536 bytes. A longer file would be cut short and the comparison
    // with Build would fail.
    std::vector<uint8_t> bytes(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::remove(path);
    // Write has already run on this object, so this also requires that building again gives the
    // same bytes.
    EXPECT_EQ(bytes, w.Build());
    ChunkLocation where;
    ASSERT_TRUE(FindChunk(bytes, "SPRT", &where));
    // An empty chunk is not the same for every tag: SPRT keeps one 4-byte word, DAFL has no
    // payload, and EMBI starts with the word 1.
    EXPECT_EQ(where.length, 4u);
    ASSERT_TRUE(FindChunk(bytes, "DAFL", &where));
    EXPECT_EQ(where.length, 0u);
    ASSERT_TRUE(FindChunk(bytes, "EMBI", &where));
    EXPECT_EQ(ReadU32(bytes, where.payload), 1u);
}

// mkdata turns a description into the same file the builders make, and
// refuses a description it cannot read with the line that is wrong.
TEST(Mkdata, DescriptionToFile)
{
    std::string dir = testing::TempDir();
    std::string text = dir + "/mkdata_test.txt";
    std::string out = dir + "/mkdata_test.win";
    FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# a game\nheader\n    name \"My Game\"\n    rooms 0 1\nglob 3\nchunk ZZZZ\n    u32 7\n    str hi\n", f);
    std::fclose(f);
    std::string mkdata = std::string(VELOCARA_BINARY_DIR) + "/mkdata";
    ASSERT_EQ(std::system((mkdata + " " + text + " -o " + out).c_str()), 0);
    FILE* in = std::fopen(out.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> bytes(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);

    // The builder calls follow the order of the description, header, GLOB, then ZZZZ, because the
    // files are compared byte for byte, chunk order included.
    DataWin w;
    Header h;
    h.gameName = "My Game";
    h.roomOrder = {0, 1};
    AddHeader(w, h);
    AddCodeList(w, "GLOB", {3});
    w.Add("ZZZZ").U32(7).Str("hi");
    EXPECT_EQ(bytes, w.Build());

    f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("header\n    nosuchkey 1\n", f);
    std::fclose(f);
    // Only the exit status is tested. The output file of the successful run still exists, so its
    // presence would prove nothing.
    EXPECT_NE(std::system((mkdata + " " + text + " -o " + out + " 2>/dev/null").c_str()), 0);

    // An included file's lines are read where the include stands: the same
    // file as before; a missing include or an error inside one is refused.
    const std::string part = dir + "/mkdata_part.txt";
    f = std::fopen(part.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The part stops in the middle of chunk ZZZZ and the including file goes on with its string,
    // so the end of an include must not close the open chunk.
    std::fputs("glob 3\nchunk ZZZZ\n    u32 7\n", f);
    std::fclose(f);
    f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("header\n    name \"My Game\"\n    rooms 0 1\ninclude mkdata_part.txt\n    str hi\n", f);
    std::fclose(f);
    ASSERT_EQ(std::system((mkdata + " " + text + " -o " + out).c_str()), 0);
    in = std::fopen(out.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> spliced(1 << 16);
    spliced.resize(std::fread(spliced.data(), 1, spliced.size(), in));
    std::fclose(in);
    // The first description began with a # line and this one does not, so equal bytes also show
    // that such a line adds nothing to the output.
    EXPECT_EQ(spliced, bytes);
    f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("header\ninclude mkdata_nosuchpart.txt\n", f);
    std::fclose(f);
    EXPECT_NE(std::system((mkdata + " " + text + " -o " + out + " 2>/dev/null").c_str()), 0);
    std::remove(part.c_str());
    std::remove(text.c_str());
    std::remove(out.c_str());
}
