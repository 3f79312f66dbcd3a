// The high-score table through its built-ins, its file "hiscore.dat" (format,
// damaged files read as far as they are sound) and a save killed midway.
#include "OSFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks a table of ten names and scores at three levels: the built-ins that game code calls, save
// and load on a given path, and the start-up and shutdown calls that decide whether to write at
// all. They share the global HighScore_Table, so the tests reset it before reading back what they
// saved; the names then reported must come from the file. Damaged input is made by building a
// sound file image in memory and altering its bytes.
struct HighScoreTest : OSFixture
{
    std::string Path() const { return save + "/hiscore.dat"; }

    // The names and scores of the ten entries.
    std::vector<std::string> Table()
    {
        std::vector<std::string> rows;
        // Positions count from 1. The cast to int keeps decimals out of the row, giving "ann=30".
        for (int p = 1; p <= 10; ++p)
            rows.push_back(Text("highscore_name", {Num(p)}) + "=" +
                           std::to_string(int(Real("highscore_value", {Num(p)}))));
        return rows;
    }
};

// Appends v low byte first whatever the byte order of the host: 300 becomes 2C 01 00 00.
void PutU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}

// A file of the given entries (name, score), ten in all, the rest "-" and 0.
std::string FileOf(std::vector<std::pair<std::string, int>> entries)
{
    entries.resize(10, {"-", 0});
    std::string s = "HISC";
    // Holds the place of the total length, known only once the entries are in; the last loop
    // overwrites it.
    PutU32(s, 0);
    for (const auto& [name, score] : entries) {
        PutU32(s, uint32_t(name.size()));
        s += name;
        // The stored name length leaves this padding out. The header is 8 bytes, so aligning the
        // whole string aligns each entry: "cy" takes 4 + 2 + 2 + 4 = 12.
        while (s.size() % 4 != 0)
            s.push_back(char(0xF0));
        PutU32(s, uint32_t(score));
    }
    for (int i = 0; i < 4; ++i)
        s[4 + size_t(i)] = char(uint32_t(s.size()) >> (8 * i));
    return s;
}

TEST_F(HighScoreTest, AddOrdersAndDropsTheLowest)
{
    EXPECT_EQ(Text("highscore_name", {Num(1)}), "<nobody>");
    for (int i = 1; i <= 10; ++i)
        Do("highscore_add", {Str("p" + std::to_string(i)), Num(i * 10)});
    HighScore_Table.changed = false;
    Do("highscore_add", {Str("low"), Num(5)});
    EXPECT_FALSE(HighScore_Table.changed) << "a score below all ten changes nothing";
    // Until now p10 leads with 100 and p1 is last with 10. The 80 enters at position 4, p7 to p2
    // move down one and p1 falls off.
    Do("highscore_add", {Str("tie"), Num(80)});
    EXPECT_EQ(Text("highscore_name", {Num(3)}), "p8");
    EXPECT_EQ(Text("highscore_name", {Num(4)}), "tie") << "an equal score goes after the one it equals";
    EXPECT_EQ(Text("highscore_name", {Num(10)}), "p2");
    EXPECT_EQ(Text("highscore_name", {Num(11)}), "") << "positions outside 1 to 10 name nobody";
    EXPECT_EQ(Real("highscore_value", {Num(0)}), 0);
    Do("highscore_set_strings", {Str("cap"), Str("nemo"), Str("esc")});
    Do("highscore_clear", {});
    EXPECT_EQ(Table(), std::vector<std::string>(10, "nemo=0"));
}

TEST_F(HighScoreTest, FileLayoutRoundTrips)
{
    Do("highscore_add", {Str("abcde"), Num(7)});
    Do("highscore_add", {Str("12345678"), Num(300)});
    ASSERT_TRUE(HighScore_Save(Path()));
    const std::string bytes = ReadFile(Path());
    EXPECT_EQ(bytes.substr(0, 4), "HISC");
    // The higher score is written first although it was added second. The strings are built with
    // an explicit length because a plain literal would end at its first zero byte.
    EXPECT_EQ(bytes.substr(8, 16), std::string("\x08\0\0\0", 4) + "12345678" + std::string("\x2c\x01\0\0", 4))
        << "8 bytes of name have no padding";
    EXPECT_EQ(bytes.substr(24, 16), std::string("\x05\0\0\0", 4) + "abcde\xF0\xF0\xF0" + std::string("\x07\0\0\0", 4))
        << "5 bytes of name take 3 of padding";
    const std::vector<std::string> before = Table();
    HighScore_Reset();
    HighScore_Load(Path());
    EXPECT_EQ(Table(), before);
}

TEST_F(HighScoreTest, DamagedFilesAreReadAsFarAsTheyAreSound)
{
    const std::string good = FileOf({{"ann", 30}, {"bob", 20}, {"cy", 10}});
    // Where the first three entries end: 8 + 3 * 12.
    const size_t afterThree = 8 + 3 * 12;
    std::string longName = FileOf({{"ann", 30}, {std::string(257, 'x'), 20}});
    // This keeps 50 bytes and the next line makes 54. The padded name ends at 52, which leaves 2
    // bytes for a 4-byte score.
    std::string pastEnd = good.substr(0, afterThree + 6);  // the fourth entry cut short
    PutU32(pastEnd, 0);
    // The header must state the new length, or the file would be refused whole and the entry
    // checks never reached.
    for (int i = 0; i < 4; ++i)
        pastEnd[4 + size_t(i)] = char(uint32_t(pastEnd.size()) >> (8 * i));
    std::string hugeName = good.substr(0, afterThree);
    PutU32(hugeName, 200);  // a name of 200 bytes where only 4 are left
    PutU32(hugeName, 0);
    for (int i = 0; i < 4; ++i)
        hugeName[4 + size_t(i)] = char(uint32_t(hugeName.size()) >> (8 * i));
    std::string lengthTooLarge = good;
    lengthTooLarge[4] = char(uint8_t(lengthTooLarge[4]) + 1);

    struct Case
    {
        const char* what;
        std::string bytes;
        int loaded;  // entries taken from the file
    };
    const Case cases[] = {
        {"whole", good, 10},
        {"foreign magic", "HISX" + good.substr(4), 0},
        {"length beyond the data", lengthTooLarge, 0},
        {"shorter than a header", "HIS", 0},
        {"name longer than 256", longName, 1},
        {"entry cut short", pastEnd, 3},
        {"name past the end", hugeName, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HighScore_Reset();
        // Gives the table a row found in none of the files, so an entry kept from before can be
        // told from one that was loaded.
        Do("highscore_add", {Str("old"), Num(1)});
        const std::vector<std::string> before = Table();
        WriteFile(Path(), c.bytes);
        HighScore_Load(Path());
        const std::vector<std::string> after = Table();
        const std::vector<std::string> expected = {"ann=30", "bob=20", "cy=10", "-=0", "-=0",
                                                   "-=0",    "-=0",    "-=0",   "-=0", "-=0"};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(after[size_t(i)], i < c.loaded ? expected[size_t(i)] : before[size_t(i)]) << "entry " << i + 1;
        EXPECT_FALSE(HighScore_Table.changed);
    }
}

TEST_F(HighScoreTest, KilledSaveLeavesAWholeTable)
{
    Do("highscore_add", {Str(std::string(200, 'a')), Num(1)});
    ASSERT_TRUE(HighScore_Save(Path()));
    const std::string first = ReadFile(Path());
    for (int us : {200, 1000, 3000, 10000}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Saves alternate between two tables until the process is killed.
            for (int i = 0;; ++i) {
                // Writes the entry directly, in the child's own copy of the table. Both names have
                // 200 bytes, so both files have the same size and a partly written one shows up as
                // a different size.
                HighScore_Table.entries[0].name.assign(200, i % 2 == 0 ? 'b' : 'a');
                HighScore_Save(Path());
            }
        }
        usleep(useconds_t(us));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = ReadFile(Path());
        ASSERT_EQ(now.size(), first.size()) << "after " << us << " us";
        // The parent still holds the 'a' name in memory; without the reset a load that failed
        // would pass.
        HighScore_Reset();
        HighScore_Load(Path());
        const std::string name = Text("highscore_name", {Num(1)});
        EXPECT_TRUE(name == std::string(200, 'a') || name == std::string(200, 'b')) << name;
    }
}

TEST_F(HighScoreTest, SavedAtShutdownOnlyAfterAnAdd)
{
    WriteFile(Path(), FileOf({{"kept", 9}}));
    HighScore_Init();
    EXPECT_EQ(Text("highscore_name", {Num(1)}), "kept");
    Do("highscore_clear", {});
    HighScore_SaveIfChanged();
    EXPECT_EQ(ReadFile(Path()), FileOf({{"kept", 9}})) << "clearing alone does not save";
    Do("highscore_add", {Str("new"), Num(5)});
    HighScore_SaveIfChanged();
    HighScore_Reset();
    HighScore_Init();
    EXPECT_EQ(Text("highscore_name", {Num(1)}), "new");
    // A name longer than the file takes is kept to 256 bytes, so the file stays readable.
    Do("highscore_add", {Str(std::string(300, 'z')), Num(50)});
    HighScore_SaveIfChanged();
    HighScore_Reset();
    HighScore_Init();
    EXPECT_EQ(Text("highscore_name", {Num(1)}), std::string(256, 'z'));
    // The second entry is still found, so the stored length of the shortened name matches its
    // bytes.
    EXPECT_EQ(Text("highscore_name", {Num(2)}), "new");
}

}  // namespace
