// The string built-ins through the gateway: code-point positions, clamping,
// counting, replacing, formatting, case mapping and the "#" line breaks.
#include "Function/Function_Math.h"
#include "Function/Function_String.h"
#include "FunctionsFixture.h"

#include <string>
#include <vector>

namespace {

// Checks the string built-ins by calling them by name and comparing what comes back. Two
// table-driven tests hold rows of name, arguments and expected result; CallArgs turns a row's Arg
// values into an argument list and makes the call, then the test checks the kind, the value and
// that no error was reported. Other fixture tests go through the Text and Real helpers for
// rejected input and a large text. The last test needs no fixture and calls the UTF-8 helpers
// directly.
struct StringTest : FunctionsFixture
{
    void SetUp() override
    {
        // This override replaces the base SetUp, so the base setup runs only because it is called
        // here.
        FunctionsFixture::SetUp();
        InitFunctions_Math();
    }
};

// An argument: a text or a number.
struct Arg
{
    Arg(const char* t) : text(t), isText(true) {}
    Arg(double d) : number(d) {}
    // Keeps a literal 0 usable in a row: without an exact match for int, 0 would convert equally
    // well to a null text pointer and to a double, and the row would not compile.
    Arg(int n) : number(n) {}
    std::string text;
    double number = 0;
    bool isText = false;
    RValue Make() const { return isText ? FunctionsFixture::Str(text) : RValue_Real(number); }
};

// Adds the arguments in row order. The caller owns the result and must free it when it is a text,
// as TextResults does.
RValue CallArgs(const char* name, const std::vector<Arg>& args)
{
    ArgList list;
    for (const Arg& a : args)
        list.Add(a.Make());
    return FunctionsFixture::CallList(name, list);
}

TEST_F(StringTest, TextResults)
{
    // Positions count characters from 1, and out-of-range handling differs by function:
    // string_copy from 0 starts at the first character, while string_delete from 0 changes
    // nothing. A hex escape swallows every hex digit after it, so a literal is split where a digit
    // or a letter from a to f follows.
    const struct
    {
        const char* name;
        std::vector<Arg> args;
        std::string expected;
    } cases[] = {
        {"string_char_at", {"abc", 0}, "a"},
        {"string_char_at", {"abc", 4}, ""},
        {"string_char_at", {"h\xC3\xA9llo", 2}, "\xC3\xA9"},
        {"string_copy", {"abcdef", 0, 3}, "abc"},
        {"string_copy", {"abcdef", 5, 10}, "ef"},
        {"string_copy", {"abc", 2, -1}, ""},
        {"string_copy", {"abc", 4, 2}, ""},
        {"string_copy", {"abc", 2000000000, 5}, ""},  // far past the end stays inside the text
        {"string_copy", {"a\xC3\xA9z", 2, 1}, "\xC3\xA9"},
        {"string_delete", {"abcdef", 0, 2}, "abcdef"},
        {"string_delete", {"abcdef", 5, 10}, "abcd"},
        {"string_delete", {"abcdef", 2, 0}, "abcdef"},
        {"string_delete", {"abcdef", 7, 1}, "abcdef"},
        {"string_delete", {"\xC3\xA9\xC3\xA9x", 2, 1}, "\xC3\xA9x"},
        {"string_insert", {"XY", "abc", 0}, "XYabc"},
        {"string_insert", {"XY", "abc", 10}, "abcXY"},
        {"string_insert", {"XY", "\xC3\xA9\xC3\xA9", 2}, "\xC3\xA9XY\xC3\xA9"},
        {"string_replace", {"aaa", "a", "b"}, "baa"},
        {"string_replace_all", {"aaa", "a", "aa"}, "aaaaaa"},
        {"string_replace_all", {"abc", "", "x"}, "abc"},
        {"string_replace_all", {"", "a", "x"}, ""},
        {"string_replace_all", {"a.b.c", ".", ""}, "abc"},
        {"string_replace_all", {"x\xC3\xA9y\xC3\xA9", "\xC3\xA9", "e"}, "xeye"},
        {"string_replace", {"abc", "z", "y"}, "abc"},
        {"string_hash_to_newline", {"a#b\\#c"}, "a\r\nb\\#c"},
        {"string_hash_to_newline", {"##"}, "\r\n\r\n"},
        {"string_hash_to_newline", {1.5}, "1.50"},
        {"chr", {233}, "\xC3\xA9"},
        {"chr", {0}, ""},
        {"chr", {65}, "A"},
        {"chr", {0x20AC}, "\xE2\x82\xAC"},
        {"chr", {0x1F600}, "\xF0\x9F\x98\x80"},
        {"ansi_char", {233}, "\xE9"},
        {"string_format", {-1.5, 0, 1}, "-1.5"},
        {"string_format", {3.14159, 3, 2}, "  3.14"},
        {"string_format", {42, -3, -1}, "42"},
        {"string_format", {"text", 3, 2}, "text"},
        {"string_format", {1, 300, 0}, std::string(299, ' ') + "1"},
        {"string_format", {1, 0, 300}, "1." + std::string(300, '0')},
        {"string_digits", {"a1b2"}, "12"},
        {"string_letters",
         {"\xC3\xA9"
          "1a"},
         "a"},
        {"string_lettersdigits", {"a-1 B_2"}, "a1B2"},
        {"string_repeat", {"ab", 3}, "ababab"},
        {"string_repeat", {"ab", 0}, ""},
        {"string_repeat", {"ab", -2}, ""},
        {"string_upper", {"h\xC3\xA9llo \xC3\xBF"}, "H\xC3\x89LLO \xC5\xB8"},
        {"string_lower", {"\xC3\x89T\xC3\x89 \xCE\xA3"}, "\xC3\xA9t\xC3\xA9 \xCF\x83"},
        {"string_lower", {"\xF0\x9F\x98\x80X"}, "\xF0\x9F\x98\x80x"},
        {"string", {1.5}, "1.50"},
        {"string", {3}, "3"},
        {"string", {-0.0}, "0"},
        {"string", {-42}, "-42"},
        {"string", {1e15}, "1000000000000000"},
        {"string", {-9223372036854775808.0}, "-9223372036854775808"},
        {"string", {0.125}, "0.12"},
        {"string", {1e20}, "100000000000000000000.00"},
        {"string", {"same"}, "same"},
        {"string_set_byte_at", {"abc", 2, 65}, "aAc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.expected);
        RValue r = CallArgs(c.name, c.args);
        // Stops the whole test on a wrong kind, because the next line reads the result as a text.
        ASSERT_EQ(r.Kind(), RValueKind::String);
        EXPECT_EQ(std::string(RValue_StringPtr(&r)), c.expected);
        // Freed only after the comparison has copied the characters out.
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), "");
    }
}

TEST_F(StringTest, NumberResults)
{
    // string_count counts overlapping matches: "aa" starts at 1, 2 and 3 in "aaaa". An empty
    // needle counts once per character, yet string_pos gives 0 for it. string_byte_at clamps at
    // both ends, so 0 reads 'a' and 9 reads 'c' in "abc", whereas string_ord_at gives -1 past the
    // end.
    const struct
    {
        const char* name;
        std::vector<Arg> args;
        double expected;
    } cases[] = {
        {"string_length", {"h\xC3\xA9llo"}, 5},
        {"string_byte_length", {"h\xC3\xA9llo"}, 6},
        {"string_length", {123}, 3},
        {"string_length", {""}, 0},
        {"string_ord_at", {"abc", 4}, -1},
        {"string_ord_at", {"abc", -5}, 97},
        {"string_ord_at", {"a\xC3\xA9", 2}, 233},
        {"string_pos", {"", "abc"}, 0},
        {"string_pos", {"c", "abc"}, 3},
        {"string_pos", {"\xC3\xA9", "a\xC3\xA9"}, 2},
        {"string_pos", {"x", ""}, 0},
        {"string_pos", {"bc", "abcbc"}, 2},
        {"string_pos", {"A", "x\xC1\x81"}, 2},  // characters, not bytes: an overlong 'A' is found
        {"string_count", {"aa", "aaaa"}, 3},
        {"string_count", {"", "abc"}, 3},
        {"string_count", {"", ""}, 0},
        {"string_count", {"\xC3\xA9", "\xC3\xA9\xC3\xA9"}, 2},
        {"string_count", {"x", "abc"}, 0},
        {"string_byte_at", {"abc", 0}, 97},
        {"string_byte_at", {"abc", 9}, 99},
        {"string_byte_at", {"\xC3\xA9", 2}, 0xA9},
        {"string_byte_at", {"", 1}, 0},  // no byte to read: never outside the text
        {"string_byte_at", {"", -4}, 0},
        {"ord", {"\xC3\xA9t\xC3\xA9"}, 233},
        {"ord", {""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RValue r = CallArgs(c.name, c.args);
        ASSERT_EQ(r.Kind(), RValueKind::Number);
        // Exact comparison is fine here, since the expected values are whole numbers that a double
        // holds exactly.
        EXPECT_EQ(r.val, c.expected);
        EXPECT_EQ(TakeError(), "");
    }
}

TEST_F(StringTest, SetByteBeyondTheEndReportsAndKeepsTheText)
{
    // 4 is the first position past "abc"; 0 and -1 lie before it. Writing does not clamp as
    // string_byte_at does.
    for (double index : {4.0, 0.0, -1.0}) {
        EXPECT_EQ(Text("string_set_byte_at", {Str("abc"), Num(index), Num(65)}), "abc");
        EXPECT_EQ(TakeError(), "string_set_byte_at : index beyond end of string");
        // The report must not end the game: the script carries on with the unchanged text.
        EXPECT_FALSE(g_bQuittingAfterError);
    }
}

TEST_F(StringTest, ReplaceAllOverALargeTextIsLinear)
{
    std::string big;
    // Builds 400000 bytes with 100000 matches, so copying the remaining text at each match would
    // make the run very long.
    for (int i = 0; i < 100000; ++i)
        big += "ab\xC3\xA9";
    const std::string out = Text("string_replace_all", {Str(big), Str("\xC3\xA9"), Str("#")});
    // Each four-byte group loses one byte, as the two-byte character becomes "#": 100000 times 3.
    EXPECT_EQ(out.size(), 300000u);
    EXPECT_EQ(out.substr(0, 6), "ab#ab#");
}

TEST_F(StringTest, WrongKindsGiveTheEmptyTextAfterTheReport)
{
    // The wrong kind is read as an empty text, hence length 0; the message counts arguments from
    // 1.
    EXPECT_EQ(Real("string_length", {RValue_Undefined()}), 0);
    EXPECT_EQ(TakeError(), "string_length argument 1 incorrect type (undefined) expecting a String (KTGS)");
}

TEST(Utf8Helpers, DecodeCompareAndFind)
{
    // A sequence cut short by the end is read up to the end, never past it.
    const char cut[] = "\xE2\x82";
    const char* p = cut;
    Utf8_ReadChar(&p);
    // The lead byte E2 announces three bytes but only two exist, so the pointer must rest on the
    // terminator.
    EXPECT_EQ(p, cut + 2);
    EXPECT_EQ(Utf8_StrLen("\xF0\x9F\x98\x80"
                          "a\xC3\xA9"),
              3);
    EXPECT_EQ(Utf8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(Utf8_CompareN("abc", "abd", 3), 'c' - 'd');
    // The end of a text compares as 0, giving 0 - 'c'.
    EXPECT_EQ(Utf8_CompareN("ab", "abc", 3), -'c');
    EXPECT_EQ(Utf8_CompareNoCase("HeLLo", "hello"), 0);
    // Case is ignored only for equality: differing characters give their raw difference, here 97 -
    // 66 = 31, although a comes before b.
    EXPECT_EQ(Utf8_CompareNoCase("a", "B"), 'a' - 'B');
    EXPECT_STREQ(Utf8_Find("xyzyz", "yz"), "yzyz");
    EXPECT_EQ(Utf8_Find("", "a"), nullptr);
    EXPECT_EQ(Utf8_IndexOf("\xC3\xA9", "\xC3\xA9\xC3\xA9"), 0);
    // The result starts at the separator itself, whichever of the two comes last.
    EXPECT_STREQ(Utf8_FindLastOf2("a/b\\c/d", '/', '\\'), "/d");
    EXPECT_EQ(Utf8_FindLastOf2("abc", '/', '\\'), nullptr);
    EXPECT_EQ(Direct_Ord(nullptr), 0);
    char buffer[8];
    char* w = buffer;
    Utf8_WriteChar(&w, 0x10FFFF);
    // The highest code point takes four bytes, and the write pointer moves past them.
    EXPECT_EQ(w - buffer, 4);
    const char* r = buffer;
    EXPECT_EQ(Utf8_ReadChar(&r), 0x10FFFF);
}

}  // namespace
