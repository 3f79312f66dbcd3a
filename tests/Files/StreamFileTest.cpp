// The byte stream's file loading through the sandbox, and the substitution
// that stored script text is descrambled with.
#include "FilesFixture.h"
#include "Support/Support_Stream.h"

namespace {

using StreamFile = FilesFixture;

std::string Bytes(const CStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.GetData()), size_t(s.GetSize()));
}

TEST_F(StreamFile, LoadsTheSaveAreaFirstThenTheGameFolderFromAnOffset)
{
    CStream s(8);
    EXPECT_FALSE(s.LoadFile("blob.bin", 0));  // nowhere: the stream is left empty
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetData(), nullptr);

    WriteFile(bundle + "/blob.bin", "bundle-bytes");
    s.SetPosition(3);
    ASSERT_TRUE(s.LoadFile("blob.bin", 7));
    EXPECT_EQ(Bytes(s), "bytes");
    EXPECT_EQ(s.GetPosition(), 3u);  // the position is the caller's

    fs::create_directories(save);
    WriteFile(save + "/blob.bin", "saved");
    ASSERT_TRUE(s.LoadFile("blob.bin", 0));
    EXPECT_EQ(Bytes(s), "saved");
    ASSERT_TRUE(s.LoadFile("blob.bin", 5));  // at the end: no bytes
    EXPECT_EQ(s.GetSize(), 0);

    // An offset outside the file, and names outside the sandbox, give nothing.
    for (int64_t offset : {int64_t(6), int64_t(-1)}) {
        EXPECT_FALSE(s.LoadFile("blob.bin", offset)) << offset;
        EXPECT_EQ(s.GetSize(), 0);
    }
    WriteFile(root + "/outside.bin", "secret");
    EXPECT_FALSE(s.LoadFile("../outside.bin", 0));
    EXPECT_FALSE(s.LoadFile((root + "/outside.bin").c_str(), 0));
    EXPECT_EQ(s.GetSize(), 0);

    // A stream viewing another's bytes gives them back untouched.
    CStream owner(0);
    owner.WriteString("keep");
    owner.SetPosition(0);
    CStream view(0);
    view.CopyFromStream(&owner, 8, true);
    ASSERT_TRUE(view.LoadFile("blob.bin", 1));
    EXPECT_EQ(Bytes(view), "aved");
    EXPECT_EQ(owner.GetData()[4], 'k');
}

TEST_F(StreamFile, DescramblingUndoesTheSeedsSubstitution)
{
    // Seed: (step, start, exchanges) in its bytes; each table is a permutation
    // and its inverse, and different seeds give different tables.
    struct Case
    {
        uint32_t seed;
    } cases[] = {{0}, {1}, {0x12345678u}, {0xFFFFFFFFu}, {kStream_ScriptTextSeed}};
    uint8_t previous[256] = {};
    for (const Case& c : cases) {
        uint8_t table[256], inverse[256];
        Stream_BuildDescrambleTable(c.seed, table, inverse);
        bool seen[256] = {};
        int moved = 0;
        for (int i = 0; i < 256; ++i) {
            EXPECT_FALSE(seen[table[i]]) << c.seed;
            seen[table[i]] = true;
            EXPECT_EQ(inverse[table[i]], i);
            moved += table[i] != i;
        }
        EXPECT_GT(moved, 200) << c.seed;
        EXPECT_NE(std::memcmp(previous, table, 256), 0) << c.seed;
        std::memcpy(previous, table, 256);

        // Scrambled text in the middle of a block comes back; the bytes
        // around it are not touched; a length of 0 runs to the end.
        const std::string text = "show_message(\"hi\");";
        std::string block = "[" + text + "]";
        for (size_t i = 1; i <= text.size(); ++i)
            block[i] = char(table[uint8_t(block[i])]);
        CStream s(0);
        s.Write(block.data(), int64_t(block.size()));
        s.DescrambleBytes(c.seed, 1, int64_t(text.size()));
        EXPECT_EQ(Bytes(s), "[" + text + "]");
        std::string tail = text;
        for (char& ch : tail)
            ch = char(table[uint8_t(ch)]);
        CStream t(0);
        t.Write(tail.data(), int64_t(tail.size()));
        t.DescrambleBytes(c.seed, 0, 0);
        EXPECT_EQ(Bytes(t), text);
        t.DescrambleBytes(c.seed, 50, 4);  // past the block: nothing
        t.DescrambleBytes(c.seed, -1, 4);
        EXPECT_EQ(Bytes(t), text);
    }
}

}  // namespace
