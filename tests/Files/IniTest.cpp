// Ini files through the ini built-ins: the parser's quirks, the written form
// (a golden text), values that could not read back, and the open file's life.
#include "Base/IniFile.h"
#include "FilesFixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using IniTest = FilesFixture;

// Opens text as the current ini file (from a string) and returns ini_read_string of section/key ("<none>" when absent).
std::string Lookup(const std::string& text, const char* section, const char* key)
{
    RValue r = FunctionsFixture::Call("ini_open_from_string", {FunctionsFixture::Str(text)});
    RValue_Free(&r);
    return FunctionsFixture::Text("ini_read_string", {FunctionsFixture::Str(section), FunctionsFixture::Str(key),
                                                      FunctionsFixture::Str("<none>")});
}

TEST_F(IniTest, ParserQuirks)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"entries before the first section are ignored", "a=1\n[s]\nb=2\n", "s", "a", "<none>"},
        {"blanks around = are not part of key or value", "[s]\n  key   =   bare value   ; note\n", "s", "key",
         "bare value"},
        {"a quoted value keeps ; # and blanks", "[s]\nk=\" a;b #c \" trailing\n", "s", "k", " a;b #c "},
        {"single quotes quote too", "[s]\nk='say \"hi\"'\n", "s", "k", "say \"hi\""},
        {"a key with = and nothing after defines nothing", "[s]\nk=\nnext=1\n", "s", "k", "<none>"},
        {"... and the next line is still read", "[s]\nk=\nnext=1\n", "s", "next", "1"},
        {"two quotes define an empty value", "[s]\nk=\"\"\n", "s", "k", ""},
        {"a comment line does not eat the next line's first character", "# c\n[s]\nk=v\n", "s", "k", "v"},
        {"section names keep their blanks", "[ s ]\nk=v\n", "s", "k", "<none>"},
        {"... and match with them", "[ s ]\nk=v\n", " s ", "k", "v"},
        {"a byte-order mark is not part of the first name", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"the last duplicate wins", "[s]\nk=1\nk=2\n", "s", "k", "2"},
        {"CR LF line ends", "[s]\r\nk=v\r\nj=w\r\n", "s", "j", "w"},
        {"a line without = runs into the next key", "[s]\nlonely\nk=v\n", "s", "k", "<none>"},
        {"an unclosed quote runs to the line end", "[s]\nk=\"open\nj=1\n", "s", "k", "open"},
        {"a header without ] ends the parse", "[s]\nk=v\n[broken\nj=1\n", "s", "k", "v"},
        {"a bare value cannot start with a comment", "[s]\nk=;x\nj=1\n", "s", "k", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lookup(c.text, c.section, c.key), c.value) << c.what;
    Do("ini_close", {});
}

TEST_F(IniTest, GoldenRoundTrip)
{
    WriteFile(bundle + "/settings.ini",
              "; settings\n[video]\nfullscreen=1\nscale = 2 ; times\n[audio]\nmusic=\"0.5\"\nsfx='0.25'\n");
    Do("ini_open", {Str("settings.ini")});
    Do("ini_write_real", {Str("audio"), Str("voice"), Num(1)});
    Do("ini_write_string", {Str("new"), Str("name"), Str("say \"hi\"")});
    const std::string golden = "[new]\r\n"
                               "name='say \"hi\"'\r\n"
                               "[audio]\r\n"
                               "voice=\"1.000000\"\r\n"
                               "sfx=\"0.25\"\r\n"
                               "music=\"0.5\"\r\n"
                               "[video]\r\n"
                               "scale=\"2\"\r\n"
                               "fullscreen=\"1\"\r\n";
    EXPECT_EQ(Text("ini_close", {}), golden);
    EXPECT_EQ(ReadFile(save + "/settings.ini"), golden) << "written into the save area";
    EXPECT_EQ(ReadFile(bundle + "/settings.ini").substr(0, 10), "; settings") << "the game's own file stays";

    // Read back and written again: the same values, the order reversed once more.
    Do("ini_open", {Str("settings.ini")});
    EXPECT_EQ(Text("ini_read_string", {Str("new"), Str("name"), Str("")}), "say \"hi\"");
    EXPECT_EQ(Real("ini_read_real", {Str("audio"), Str("voice"), Num(0)}), 1);
    Do("ini_write_string", {Str("video"), Str("scale"), Str("2")});
    const std::string again = Text("ini_close", {});
    EXPECT_EQ(again.substr(0, 25), "[video]\r\nfullscreen=\"1\"\r\n");
}

// Sections and keys given twice: a lookup finds the one that came last; what
// the game wrote there must still be what it reads once the file has been
// written and read back (the written form reverses the order).
TEST_F(IniTest, DuplicatedSectionsAndKeysKeepWhatTheGameWroteAcrossAWriteAndARead)
{
    Do("ini_open_from_string", {Str("[s]\nold=1\nk=first\n[t]\nx=1\n[s]\nk=second\nk=third\n")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "third");
    Do("ini_write_string", {Str("s"), Str("added"), Str("by the game")});
    const std::string written = Text("ini_close", {});
    for (int pass = 0; pass < 2; ++pass) {
        Do("ini_open_from_string", {Str(written.c_str())});
        EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "third") << written;
        EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("added"), Str("")}), "by the game") << written;
        EXPECT_EQ(Text("ini_read_string", {Str("t"), Str("x"), Str("")}), "1") << written;
        Do("ini_close", {});
    }
}

// Deleting a section that the file holds twice deletes the one lookups found:
// the older one is found from then on, until it goes too.
TEST_F(IniTest, DeletingADuplicatedSectionUncoversTheOlderOne)
{
    Do("ini_open_from_string", {Str("[s]\nk=older\n[t]\nx=1\n[s]\nk=newer\n")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "newer");
    Do("ini_section_delete", {Str("s")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "older");
    EXPECT_EQ(Real("ini_section_exists", {Str("s")}), 1);
    Do("ini_section_delete", {Str("s")});
    EXPECT_EQ(Real("ini_section_exists", {Str("s")}), 0);
    EXPECT_EQ(Text("ini_read_string", {Str("t"), Str("x"), Str("")}), "1");
    Do("ini_write_string", {Str("s"), Str("k"), Str("again")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "again");
    Do("ini_close", {});
}

TEST_F(IniTest, ValuesThatCouldNotReadBackAreRefused)
{
    Do("ini_open", {Str("refuse.ini")});
    const struct
    {
        const char* key;
        const char* value;
    } refused[] = {{"a=b", "1"},        {"line\nbreak", "1"}, {" padded", "1"},      {"[k", "1"},
                   {"k", "two\nlines"}, {"k", "cr\rhere"},    {"k", "both \" and '"}};
    for (const auto& c : refused) {
        Do("ini_write_string", {Str("s"), Str(c.key), Str(c.value)});
        EXPECT_EQ(Real("ini_key_exists", {Str("s"), Str(c.key)}), 0) << c.key << " = " << c.value;
    }
    Do("ini_write_string", {Str("s"), Str("ok"), Str("it's fine")});
    Do("ini_close", {});
    Do("ini_open", {Str("refuse.ini")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("ok"), Str("")}), "it's fine");
    Do("ini_close", {});
}

TEST_F(IniTest, BuiltinsAndTheOpenFile)
{
    // No file open: each built-in reports its message.
    const struct
    {
        const char* name;
        int argc;
        const char* message;
    } none[] = {
        {"ini_read_string", 3, "Trying to read from undefined INI file"},
        {"ini_read_real", 3, "Trying to read from undefined INI file"},
        {"ini_key_exists", 2, "Trying to read from undefined INI file"},
        {"ini_section_exists", 1, "Trying to read from undefined INI file"},
        {"ini_write_string", 3, "Trying to write to undefined INI file"},
        {"ini_write_real", 3, "Trying to write to undefined INI file"},
        {"ini_key_delete", 2, "Trying to change undefined INI file"},
        {"ini_section_delete", 1, "Trying to change undefined INI file"},
    };
    for (const auto& c : none) {
        ArgList args;
        for (int i = 0; i < c.argc; ++i)
            args.Add(i == 2 ? Num(7) : Str("x"));
        RValue r = CallList(c.name, args);
        EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.name;
        if (std::string(c.name) == "ini_read_real")
            EXPECT_EQ(r.val, 7);
        else
            EXPECT_EQ(r.Kind(), RValueKind::Undefined) << c.name;
        RValue_Free(&r);
    }
    EXPECT_EQ(Text("ini_close", {}), "");

    Do("ini_open", {Str("a.ini")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Num(3)}), "3");
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Num(2.5)}), "2.50");
    Do("ini_write_string", {Str("s"), Str("n"), Str("12abc")});
    Do("ini_write_string", {Str("s"), Str("w"), Str("abc")});
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("n"), Num(0)}), 12);
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("w"), Num(5)}), 0);
    EXPECT_EQ(Real("ini_section_exists", {Str("s")}), 1);
    Do("ini_key_delete", {Str("s"), Str("w")});
    EXPECT_EQ(Real("ini_key_exists", {Str("s"), Str("w")}), 0);

    // An empty name keeps the open file; opening another writes the first.
    Do("ini_open", {Str("")});
    EXPECT_EQ(Real("ini_key_exists", {Str("s"), Str("n")}), 1);
    EXPECT_FALSE(Exists(save + "/a.ini"));
    Do("ini_open", {Str("b.ini")});
    EXPECT_EQ(ReadFile(save + "/a.ini"), "[s]\r\nn=\"12abc\"\r\n");

    // The flush command writes at once and stores no command section.
    Do("ini_write_string", {Str("t"), Str("k"), Str("v")});
    Do("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    EXPECT_EQ(ReadFile(save + "/b.ini"), "[t]\r\nk=\"v\"\r\n");
    EXPECT_EQ(Real("ini_section_exists", {Str("SYSTEM_COMMAND")}), 0);

    // A file opened from a text never writes; an open named file is written at game end.
    Do("ini_write_string", {Str("t"), Str("late"), Str("1")});
    File_Shutdown();
    EXPECT_EQ(ReadFile(save + "/b.ini"), "[t]\r\nlate=\"1\"\r\nk=\"v\"\r\n");
    InitFunctions_File();
    Do("ini_open_from_string", {Str("[x]\ny=1\n")});
    Do("ini_write_string", {Str("x"), Str("z"), Str("2")});
    EXPECT_EQ(Text("ini_close", {}), "[x]\r\nz=\"2\"\r\ny=\"1\"\r\n");
}

// Values rewritten longer and shorter, next to texts written after them: each
// reads back as written alone, as a text and as a number.
TEST_F(IniTest, RewrittenValuesReadBackAsWritten)
{
    Do("ini_open_from_string", {Str("[s]\nk=\"12.5\"\nj=7\n")});
    Do("ini_write_string", {Str("s"), Str("k"), Str("3")});
    Do("ini_write_string", {Str("s"), Str("n"), Str("4")});
    Do("ini_write_string", {Str("s"), Str("m"), Str("25")});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "3");
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("k"), Num(0)}), 3);
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("n"), Num(0)}), 4);
    Do("ini_write_string", {Str("s"), Str("n"), Str("-0.125000")});
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("n"), Num(0)}), -0.125);
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("m"), Num(0)}), 25);
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("j"), Num(0)}), 7);
    EXPECT_EQ(Text("ini_close", {}), "[s]\r\nm=\"25\"\r\nn=\"-0.125000\"\r\nj=\"7\"\r\nk=\"3\"\r\n");
}

// Numbers as strtod reads them: the plain decimals the file's writer makes,
// and every other form (exponents, hexadecimal, blanks, long digit runs).
TEST_F(IniTest, NumbersReadAsStrtodReadsThem)
{
    const char* texts[] = {"27.000000", "-12.000000", "-0.000000", "+5", ".5", "5.", "0.1", "123456789012345",
                           "1234567890123456789", "0.30000000000000004", "1e3", "0x1A", " 7", "7 ", "-", "abc",
                           "2.5e-3", "inf", "nan", "99999999999999.9"};
    std::string file = "[s]\n";
    for (size_t i = 0; i < std::size(texts); ++i)
        file += "k" + std::to_string(i) + "=\"" + texts[i] + "\"\n";
    Do("ini_open_from_string", {Str(file)});
    for (size_t i = 0; i < std::size(texts); ++i) {
        const double got = Real("ini_read_real", {Str("s"), Str(("k" + std::to_string(i)).c_str()), Num(-1)});
        const double want = std::strtod(texts[i], nullptr);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << texts[i];
        else
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << texts[i] << ": " << got << " against " << want;
    }
    Do("ini_close", {});
}

// A file the game keeps open while it deletes and writes again and again stays
// what those changes make it.
TEST_F(IniTest, ManyDeletesAndRewritesKeepTheContent)
{
    Do("ini_open_from_string", {Str("[keep]\nk=1\n[s]\nk=old\n")});
    for (int round = 0; round < 400; ++round) {
        const std::string section = "s" + std::to_string(round % 7);
        Do("ini_section_delete", {Str(section)});
        for (int k = 0; k < 3; ++k)
            Do("ini_write_string", {Str(section), Str(("k" + std::to_string(k)).c_str()),
                                    Str(std::string(size_t(round % 40), char('a' + k)))});
        Do("ini_key_delete", {Str(section), Str("k1")});
        Do("ini_write_string", {Str("s"), Str("k"), Str(std::to_string(round))});
    }
    EXPECT_EQ(Text("ini_read_string", {Str("keep"), Str("k"), Str("")}), "1");
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "399");
    EXPECT_EQ(Real("ini_key_exists", {Str("s3"), Str("k1")}), 0);
    EXPECT_EQ(Text("ini_read_string", {Str("s3"), Str("k2"), Str("")}), std::string(size_t(395 % 40), 'c'));
    const std::string written = Text("ini_close", {});
    // The sections deleted and written again come newest first, before the two that stayed.
    std::string want = "[s]\r\nk=\"399\"\r\n[keep]\r\nk=\"1\"\r\n";
    for (int round = 393; round <= 399; ++round) {
        const std::string section = "s" + std::to_string(round % 7);
        want = "[" + section + "]\r\n" + "k2=\"" + std::string(size_t(round % 40), 'c') + "\"\r\n" + "k0=\"" +
               std::string(size_t(round % 40), 'a') + "\"\r\n" + want;
    }
    EXPECT_EQ(written, want);
}

// A file opened and closed without a change is not written: the file keeps
// its own text (a write would have turned its order round).
TEST_F(IniTest, AnUnchangedFileIsNotWritten)
{
    WriteFile(save + "/same.ini", "[a]\nx=1\n[b]\ny=2\n");
    Do("ini_open", {Str("same.ini")});
    EXPECT_EQ(Real("ini_read_real", {Str("b"), Str("y"), Num(0)}), 2);
    EXPECT_EQ(Text("ini_close", {}), "[b]\r\ny=\"2\"\r\n[a]\r\nx=\"1\"\r\n");
    EXPECT_EQ(ReadFile(save + "/same.ini"), "[a]\nx=1\n[b]\ny=2\n");
    Do("ini_open", {Str("same.ini")});
    Do("ini_open", {Str("other.ini")});
    EXPECT_EQ(ReadFile(save + "/same.ini"), "[a]\nx=1\n[b]\ny=2\n");
    EXPECT_FALSE(Exists(save + "/other.ini"));
    Do("ini_close", {});
    EXPECT_FALSE(Exists(save + "/other.ini"));
}

// A file far larger than any settings file (a gigabyte of nothing, as a
// damaged or hostile one may be) is not read whole: it reads as empty, with a
// warning naming it, and stays as it was unless the game writes to it.
TEST_F(IniTest, AFileLargerThanAnySettingsFileIsReadAsEmpty)
{
    fs::create_directories(save);
    WriteFile(save + "/huge.ini", "[a]\nx=1\n");
    fs::resize_file(save + "/huge.ini", uintmax_t(1) << 30);  // sparse: no disk taken
    TakeConsole();
    Do("ini_open", {Str("huge.ini")});
    EXPECT_NE(TakeConsole().find("WARNING: huge.ini is larger than 16 MB"), std::string::npos);
    EXPECT_EQ(Real("ini_read_real", {Str("a"), Str("x"), Num(7)}), 7);
    Do("ini_close", {});
    EXPECT_EQ(fs::file_size(save + "/huge.ini"), uintmax_t(1) << 30);
}

// A zero byte in a file is kept as it is: the written form has it, and the
// texts the game is given end there.
TEST_F(IniTest, AZeroByteEndsTheTextsTheGameIsGiven)
{
    const char file[] = "[s]\nk=\"ab\0cd\"\nn=12\0003\n";
    WriteFile(save + "/zero.ini", std::string(file, sizeof file - 1));
    Do("ini_open", {Str("zero.ini")});
    RValue value = Call("ini_read_string", {Str("s"), Str("k"), Str("")});
    ASSERT_EQ(value.Kind(), RValueKind::String);
    EXPECT_EQ(value.pRefString->m_length, 2);
    EXPECT_STREQ(RValue_StringPtr(&value), "ab");
    RValue_Free(&value);
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("n"), Num(0)}), 12);
    Do("ini_write_string", {Str("s"), Str("w"), Str("1")});
    RValue written = Call("ini_close", {});
    ASSERT_EQ(written.Kind(), RValueKind::String);
    EXPECT_EQ(written.pRefString->m_length, 17);
    EXPECT_STREQ(RValue_StringPtr(&written), "[s]\r\nw=\"1\"\r\nn=\"12");
    RValue_Free(&written);
    const char want[] = "[s]\r\nw=\"1\"\r\nn=\"12\0003\"\r\nk=\"ab\0cd\"\r\n";
    EXPECT_EQ(ReadFile(save + "/zero.ini"), std::string(want, sizeof want - 1));
}

TEST_F(IniTest, DirectEntryPoints)
{
    Direct_IniOpen("d.ini");
    Direct_IniWriteReal("s", "k", 0.5);
    EXPECT_EQ(Direct_IniReadReal("s", "k", 9), 0.5);
    EXPECT_EQ(Direct_IniReadReal("s", "missing", 9), 9);
    EXPECT_EQ(Text("ini_close", {}), "[s]\r\nk=\"0.500000\"\r\n");
    EXPECT_EQ(Direct_IniReadReal("s", "k", 4), 4);
    EXPECT_NE(TakeError().find("Trying to read from undefined INI file"), std::string::npos);
}

}  // namespace

// A default longer than the reader's first buffer comes back whole (the
// buffer grows through the memory manager, which must also have made it).
TEST_F(IniTest, ALongDefaultIsReadBackWhole)
{
    Do("ini_open", {Str("long.ini")});
    const std::string text(200, 'x');
    RValue r = Call("ini_read_string", {Str("s"), Str("k"), Str(text.c_str())});
    ASSERT_NE(RValue_StringPtr(&r), nullptr);
    EXPECT_EQ(std::string(RValue_StringPtr(&r)), text);
    RValue_Free(&r);
    RValue number = Call("ini_read_string", {Str("s"), Str("k"), Num(12.5)});
    EXPECT_STREQ(RValue_StringPtr(&number), "12.50");
    RValue_Free(&number);
    Do("ini_close", {});
}
