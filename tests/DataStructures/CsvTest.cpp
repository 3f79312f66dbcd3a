// The CSV reader behind load_csv, the "#" conversion and the next power of two.
#include "DsFixture.h"
#include "Option/Option_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"

namespace {

using Csv = DsFixture;

// The grid of a CSV text as "w x h: cell|cell|...;" row by row ("0" for number cells).
std::string GridOf(const char* text)
{
    const int id = Support_LoadCSVText(text);
    if (id < 0) return "none";
    CDS_Grid* g = DS_Registry.grids.Get(id);
    std::string s = std::to_string(g->Width()) + "x" + std::to_string(g->Height()) + ":";
    for (int y = 0; y < g->Height(); ++y) {
        for (int x = 0; x < g->Width(); ++x) {
            const RValue* c = g->Cell(x, y);
            s += c->Kind() == RValueKind::String ? Value_StringOrEmpty(c) : std::to_string(int(c->val));
            s += x + 1 < g->Width() ? "|" : ";";
        }
    }
    // Releasing the id hands the grid over to the caller, who has to delete it.
    delete DS_ReleaseGridId(id);
    return s;
}

// The first line fixes the width: a shorter row is filled with 0, as in "d|e|0", and the extra
// fields of a longer one are dropped. Doubled quotes inside a quoted field give one quote. Texts
// ending in a bare "\n" get a further row that starts with an empty text.
TEST_F(Csv, Files)
{
    struct Case
    {
        const char* text;
        const char* grid;
    } cases[] = {
        {"a,b,c\r\nd,e\r\n", "3x2:a|b|c;d|e|0;"},
        {"\"x,\"\"y\"\"\",2\n", "2x2:x,\"y\"|2;|0;"},
        {"a,b\r\nc,d,e,f", "2x2:a|b;c|d;"},
        {"1,2\n3,4", "2x2:1|2;3|4;"},
        {"a\r\n\r\nb\r\n", "1x2:a;b;"},
        {"a\rb\r", "1x2:a;b;"},
        {"mid\"dle,\"\"", "2x1:middle|;"},
        {"", "none"},
        {"a\n\nb\n", "1x4:a;b;;0;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridOf(c.text), c.grid) << c.text;
    // A final "\r\n" ends the last line, but a final "\n" counts one more line, hence 2 against 3.
    EXPECT_EQ(Support_CountLines("a\r\nb\r\n"), 2);
    EXPECT_EQ(Support_CountLines("a\nb\n"), 3);
    EXPECT_EQ(Support_CountCSVFields("\"a,b\",c"), 2);
}

TEST_F(Csv, HashToNewlineAndPowersOfTwo)
{
    g_GameInfo.newerModel = false;
    // The conversion works in place, so the text must be a writable array. "#" becomes a newline
    // and "\#" loses its backslash, which shortens 6 characters to 5.
    char older[] = "a#b\\#c";
    EXPECT_EQ(Support_HashToNewline(older), 5);
    EXPECT_STREQ(older, "a\nb#c");
    g_GameInfo.newerModel = true;
    char newer[] = "a#b";
    EXPECT_EQ(Support_HashToNewline(newer), 3);
    EXPECT_STREQ(newer, "a#b");
    g_GameInfo.newerModel = false;
    EXPECT_EQ(Support_HashToNewline(nullptr), 0);
    // Zero and exact powers stay as they are, including the highest bit, which has no larger power
    // in 32 bits; 5 goes up to 8 and 9 to 16.
    const uint32_t in[] = {0, 1, 5, 8, 9, 0x80000000u}, out[] = {0, 1, 8, 8, 16, 0x80000000u};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(Support_NextPowerOfTwo(in[i]), out[i]) << in[i];
}

}  // namespace
