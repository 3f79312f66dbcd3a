// The file family through the gateway: binary and text handles, the legacy
// file, files and folders, file names, programs, parameters and the environment.
#include "FilesFixture.h"
#include "Runner/Runner_CommandLine.h"
#include "Support/Support_FileM.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using FileTest = FilesFixture;

TEST_F(FileTest, TextReadingOverCrLf)
{
    WriteFile(bundle + "/t.txt", "ab\r\ncd");
    // Handles are numbered from 1, and -1 means the open failed.
    const double h = Real("file_text_open_read", {Str("t.txt")});
    ASSERT_EQ(h, 1);
    EXPECT_EQ(Text("file_text_read_string", {Num(h)}), "ab");
    EXPECT_EQ(Real("file_text_eoln", {Num(h)}), 1);
    // Reading a string stops before the line break, so the rest of the line is just the break,
    // returned as it stands in the file.
    EXPECT_EQ(Text("file_text_readln", {Num(h)}), "\r\n");
    EXPECT_EQ(Text("file_text_read_string", {Num(h)}), "cd");
    EXPECT_EQ(Real("file_text_eof", {Num(h)}), 1);
    EXPECT_EQ(Text("file_text_readln", {Num(h)}), "") << "at the end: an empty text";
    Do("file_text_close", {Num(h)});

    WriteFile(bundle + "/n.txt", "\xEF\xBB\xBF  12.5 x\nlast");
    const double n = Real("file_text_open_read", {Str("n.txt")});
    EXPECT_EQ(Real("file_text_read_real", {Num(n)}), 12.5) << "the byte-order mark is skipped";
    // The read passes the blank after 12.5, stops at the x and leaves it for the next call.
    EXPECT_EQ(Real("file_text_read_real", {Num(n)}), 0) << "no number";
    EXPECT_EQ(Text("file_text_readln", {Num(n)}), "x\n") << "the failed number still passed the blank";
    EXPECT_EQ(Text("file_text_readln", {Num(n)}), "last");
    Do("file_text_close", {Num(n)});

    EXPECT_EQ(Real("file_text_open_read", {Str("missing.txt")}), -1);
    EXPECT_NE(TakeConsole().find("ERROR!!! :: Failed to open file: missing.txt"), std::string::npos);
    // The handle was closed above, so using it raises an error. A missing file, by contrast, gives
    // only -1 and a console line.
    Do("file_text_read_string", {Num(n)});
    EXPECT_NE(TakeError().find("File is not opened for reading."), std::string::npos);

    // The text itself is the content here, and no file is involved. The handle is read and closed
    // like any other.
    const double s = Real("file_text_open_from_string", {Str("one\ntwo")});
    EXPECT_EQ(Text("file_text_readln", {Num(s)}), "one\n");
    EXPECT_EQ(Real("file_text_close", {Num(s)}), 0);
    EXPECT_EQ(Real("file_text_open_from_string", {Num(5)}), -1);
    EXPECT_NE(TakeConsole().find("ERROR!!! :: wrong type for filename"), std::string::npos);
}

TEST_F(FileTest, TextWriting)
{
    const double h = Real("file_text_open_write", {Str("log/out.txt")});
    Do("file_text_write_string", {Num(h), Str("a\nb\r\nc")});
    Do("file_text_write_real", {Num(h), Num(0.5)});
    Do("file_text_write_real", {Num(h), Num(1000000)});
    Do("file_text_writeln", {Num(h)});
    EXPECT_FALSE(Exists(save + "/log/out.txt")) << "nothing reaches the disk before the close";
    EXPECT_EQ(Real("file_text_close", {Num(h)}), 0);
    // A lone line feed is written as CR LF, while an existing CR LF is not doubled. Each number is
    // followed by a blank and has six significant digits, so 1000000 comes out as 1e+06.
    EXPECT_EQ(ReadFile(save + "/log/out.txt"), "a\r\nb\r\nc0.5 1e+06 \r\n");

    // Appending to a file that exists only in the game's folder continues a copy in the save area.
    WriteFile(bundle + "/journal.txt", "old;");
    const double a = Real("file_text_open_append", {Str("journal.txt")});
    Do("file_text_write_string", {Num(a), Str("new")});
    Do("file_text_close", {Num(a)});
    // The game's folder is only read from: the old content is copied, and the new text goes to the
    // copy.
    EXPECT_EQ(ReadFile(bundle + "/journal.txt"), "old;");
    EXPECT_EQ(ReadFile(save + "/journal.txt"), "old;new");

    // An open writing handle is written at game end.
    const double late = Real("file_text_open_write", {Str("late.txt")});
    Do("file_text_write_string", {Num(late), Str("kept")});
    // Stands in for the end of the game. The handle was not closed, and its text is written out
    // here.
    File_Shutdown();
    EXPECT_EQ(ReadFile(save + "/late.txt"), "kept");
}

TEST_F(FileTest, BinaryHandles)
{
    // Mode 1 opens for writing, mode 2 for reading and writing, mode 0 for reading.
    const double h = Real("file_bin_open", {Str("b.bin"), Num(1)});
    EXPECT_EQ(h, 1);
    Do("file_bin_write_byte", {Num(h), Num(257)});
    Do("file_bin_write_byte", {Num(h), Num(2)});
    // The file has 2 bytes at this point. Writing at 10 fills bytes 2 to 9 with zeros and makes
    // the length 11.
    Do("file_bin_seek", {Num(h), Num(10)});
    Do("file_bin_write_byte", {Num(h), Num(3)});
    EXPECT_EQ(Real("file_bin_close", {Num(h)}), 0);
    // The length is given because the content has zero bytes, at which a plain C string would end.
    EXPECT_EQ(ReadFile(save + "/b.bin"), std::string("\x01\x02\0\0\0\0\0\0\0\0\x03", 11));

    const double r = Real("file_bin_open", {Str("b.bin"), Num(2)});
    Do("file_bin_seek", {Num(r), Num(3)});
    // Asking for the size must not move the position, which the next line finds still at 3.
    EXPECT_EQ(Real("file_bin_size", {Num(r)}), 11);
    EXPECT_EQ(Real("file_bin_position", {Num(r)}), 3);
    Do("file_bin_seek", {Num(r), Num(1)});
    Do("file_bin_write_byte", {Num(r), Num(9)});
    // Reads and writes share the position: the write at 1 moved it to 2, and byte 2 is one of the
    // zeros.
    EXPECT_EQ(Real("file_bin_read_byte", {Num(r)}), 0);
    Do("file_bin_close", {Num(r)});
    EXPECT_EQ(ReadFile(save + "/b.bin").size(), 11u) << "a read-write handle keeps the length";
    EXPECT_EQ(ReadFile(save + "/b.bin")[1], '\x09');

    const double ro = Real("file_bin_open", {Str("b.bin"), Num(0)});
    // 11 is the file's length, so the position is valid but no byte is left to read. The read
    // raises an error and returns 0.
    Do("file_bin_seek", {Num(ro), Num(11)});
    EXPECT_EQ(Real("file_bin_read_byte", {Num(ro)}), 0);
    EXPECT_NE(TakeError().find("Error reading byte."), std::string::npos);
    Do("file_bin_close", {Num(ro)});

    // 31 handles at most; binary and text files count apart.
    for (int i = 1; i <= 31; ++i)
        EXPECT_EQ(Real("file_bin_open", {Str("many.bin"), Num(1)}), i);
    // The handles opened earlier were closed, so ids 1 to 31 were all free and this is the 32nd
    // open.
    EXPECT_EQ(Real("file_bin_open", {Str("many.bin"), Num(1)}), -1);
    EXPECT_NE(TakeError().find("Cannot open another file (maximum exceeded)."), std::string::npos);
    // With the binary handles used up, a text file still opens, and gets handle 1 of its own
    // table.
    EXPECT_EQ(Real("file_text_open_write", {Str("t.txt")}), 1);
    Do("file_bin_close", {Num(40)});
    EXPECT_NE(TakeError().find("Trying to close unopened file."), std::string::npos);
}

TEST_F(FileTest, LegacyFileGoesThroughTheSandbox)
{
    // The legacy functions take no handle: there is one current file, so each use must be closed
    // before the next.
    Do("file_open_write", {Str("legacy.txt")});
    Do("file_write_string", {Str("x")});
    Do("file_write_real", {Num(2.5)});
    Do("file_writeln", {});
    Do("file_close", {});
    // The number is padded to 10 places with 4 decimals, which gives four blanks before 2.5000.
    // The handle functions write numbers differently.
    EXPECT_EQ(ReadFile(save + "/legacy.txt"), "x    2.5000\r\n");
    // The name leads out of the save area, so nothing is opened. The open itself is not checked:
    // the failure shows at the first write.
    Do("file_open_write", {Str("../escape.txt")});
    Do("file_write_string", {Str("x")});
    EXPECT_NE(TakeError().find("File not opened for writing."), std::string::npos);
    Do("file_close", {});
    EXPECT_FALSE(Exists(root + "/escape.txt"));

    Do("file_open_read", {Str("legacy.txt")});
    // Unlike the handle version, this read also takes the carriage return, so only the line feed
    // is left for the next call.
    EXPECT_EQ(Text("file_read_string", {}), "x    2.5000");
    EXPECT_EQ(Real("file_eof", {}), 0) << "only the carriage return was taken";
    EXPECT_EQ(Text("file_readln", {}), "\n");
    EXPECT_EQ(Real("file_eof", {}), 1);
    Do("file_close", {});
    // Reading after the close is an error and does not go on with the last file.
    Do("file_readln", {});
    EXPECT_NE(TakeError().find("File not opened for reading."), std::string::npos);
}

TEST_F(FileTest, FilesAndFolders)
{
    WriteFile(bundle + "/shipped.txt", "game");
    EXPECT_EQ(Real("file_exists", {Str("shipped.txt")}), 1);
    EXPECT_EQ(Real("file_delete", {Str("shipped.txt")}), 0) << "the game's own files are never deleted";
    EXPECT_TRUE(Exists(bundle + "/shipped.txt"));
    // A copy returns 0 on success and -1 on failure, while rename and delete return 1 and 0. The
    // target folder is made on the way.
    EXPECT_EQ(Real("file_copy", {Str("shipped.txt"), Str("copies/c.txt")}), 0);
    EXPECT_EQ(ReadFile(save + "/copies/c.txt"), "game");
    EXPECT_EQ(Real("file_copy", {Str("nothing.txt"), Str("d.txt")}), -1);
    EXPECT_EQ(Real("file_rename", {Str("copies/c.txt"), Str("copies/r.txt")}), 1);
    // The source has already been renamed, so there is nothing left to move.
    EXPECT_EQ(Real("file_rename", {Str("copies/c.txt"), Str("copies/s.txt")}), 0);
    EXPECT_EQ(Real("file_delete", {Str("copies/r.txt")}), 1);
    EXPECT_EQ(Real("file_exists", {Str("copies/r.txt")}), 0);

    // One call makes all three levels.
    EXPECT_EQ(Real("directory_create", {Str("a/b/c")}), 1);
    EXPECT_TRUE(fs::is_directory(save + "/a/b/c"));
    EXPECT_EQ(Real("directory_exists", {Str("a/b")}), 1);
    WriteFile(save + "/a/b/c/f.txt", "x");
    // Write permission is taken away to show that neither a read-only file nor nested folders stop
    // the removal of the whole tree.
    chmod((save + "/a/b/c/f.txt").c_str(), 0444);
    Do("directory_destroy", {Str("a")});
    EXPECT_EQ(Real("directory_exists", {Str("a")}), 0);

    WriteFile(save + "/find/one.sav", "1");
    WriteFile(save + "/find/two.sav", "2");
    WriteFile(save + "/find/other.txt", "3");
    // This folder matches the pattern too, but a search with attribute 0 lists files only. The
    // search with 16 below finds it.
    fs::create_directories(save + "/find/sub.sav");
    std::vector<std::string> names;
    // An empty name ends the search, so the loop needs no count.
    for (std::string n = Text("file_find_first", {Str("find/*.sav"), Num(0)}); !n.empty();
         n = Text("file_find_next", {}))
        names.push_back(n);
    // The order in which a folder lists its entries is not fixed, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.sav", "two.sav"}));
    EXPECT_EQ(Text("file_find_first", {Str("find/sub*"), Num(16)}), "sub.sav");
    Do("file_find_close", {});
    EXPECT_EQ(Text("file_find_next", {}), "");
}

TEST_F(FileTest, FileNames)
{
    // Both kinds of slash separate folders on every platform. The extension starts at the last dot
    // of the whole name, even one in a folder, so dir.d/file gives .d/file. The path keeps its
    // last separator and the dir drops it. The drive is empty even for a name with a letter.
    const struct
    {
        const char* function;
        const char* name;
        const char* result;
    } cases[] = {
        {"filename_name", "C:\\games\\a.txt", "a.txt"},
        {"filename_name", "plain", "plain"},
        {"filename_ext", "x.tar.gz", ".gz"},
        {"filename_ext", "noext", ""},
        {"filename_ext", "dir.d/file", ".d/file"},
        {"filename_path", "C:\\games\\a.txt", "C:\\games\\"},
        {"filename_dir", "C:\\games\\a.txt", "C:\\games"},
        {"filename_path", "/home/u/a.txt", "/home/u/"},
        {"filename_dir", "mixed/sep\\x.txt", "mixed/sep"},
        {"filename_dir", "nowhere.txt", ""},
        {"filename_drive", "C:\\games\\a.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.function, {Str(c.name)}), c.result) << c.function << " " << c.name;
    WriteFile(bundle + "/here.txt", "x");
    // A bare name that exists gets the folder where it was found. The one in the table above
    // exists nowhere and gives an empty text.
    EXPECT_EQ(Text("filename_path", {Str("here.txt")}), bundle + "/");
    const struct
    {
        const char* name;
        const char* ext;
        // The new ending replaces everything from the last dot, and a missing dot is added. A dot
        // in a folder name counts too, so folder.old\file loses the file part.
        const char* result;
    } change[] = {{"save.ini", ".bak", "save.bak"},
                  {"save", "bak", "save.bak"},
                  {"save", ".bak", "save.bak"},
                  {"folder.old\\file", ".txt", "folder.txt"}};
    for (const auto& c : change)
        EXPECT_EQ(Text("filename_change_ext", {Str(c.name), Str(c.ext)}), c.result) << c.name;
}

TEST_F(FileTest, ProgramsParametersEnvironment)
{
    // The last argument asks to wait for the program, and the result is then its exit code. The
    // checks for the touched files below depend on that wait.
    EXPECT_EQ(Real("execute_program", {Str("true"), Str(""), Num(1)}), 0);
    // The arguments are an argument vector: no shell reads them.
    EXPECT_EQ(Real("execute_program", {Str("touch"), Str("\"made by touch\" ; touch injected"), Num(1)}), 0);
    // The quotes kept three words together as one argument. The relative name shows that the
    // program ran in the game's folder.
    EXPECT_TRUE(Exists(bundle + "/made by touch"));
    EXPECT_TRUE(Exists(bundle + "/;")) << "the semicolon was an argument, not a command separator";
    EXPECT_EQ(Real("execute_program", {Str("/no/such/program"), Str(""), Num(0)}), -1);
    EXPECT_NE(TakeConsole().find("Cannot execute /no/such/program"), std::string::npos);
    // Quotes group words and are dropped, while a backslash keeps a quote as a character.
    EXPECT_EQ(Support_SplitArguments("a \"b c\" d\\\"e"), (std::vector<std::string>{"a", "b c", "d\"e"}));

    Runner_ParseArguments({"/path/velocara", "-game", "x.win"});
    // The program's own path counts as parameter 0, so three are found and the last has index 2.
    // An index outside the list gives an empty text.
    EXPECT_EQ(Real("parameter_count", {}), 3);
    EXPECT_EQ(Text("parameter_string", {Num(2)}), "x.win");
    EXPECT_EQ(Text("parameter_string", {Num(-1)}), "");
    setenv("VELOCARA_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(Text("environment_get_variable", {Str("VELOCARA_TEST_VARIABLE")}), "value");
    EXPECT_EQ(Text("environment_get_variable", {Str("VELOCARA_NOT_SET_ANYWHERE")}), "");
}

}  // namespace
