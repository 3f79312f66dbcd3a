// The read and write resolvers, their whitelists and refusals, and the
// confinement of files opened in the save area.
#include "FilesFixture.h"

#include <sys/stat.h>

namespace {

using SandboxTest = FilesFixture;

std::string Read(const char* name)
{
    std::string out;
    LoadSave_ResolveReadPath(out, name);
    return out;
}

std::string Write(const char* name)
{
    std::string out;
    LoadSave_ResolveWritePath(out, name);
    return out;
}

TEST_F(SandboxTest, ResolverTable)
{
    const std::string other = root + "/elsewhere";
    fs::create_directories(other);
    const struct
    {
        const char* what;
        std::string cwd;
        std::string name;
        std::string read;   // expected read resolution ("" refused)
        std::string write;  // expected write resolution ("" refused)
        bool refusalLogged;
    } cases[] = {
        {"relative name from the game's folder", bundle, "saves/a.ini", bundle + "/saves/a.ini", save + "/saves/a.ini",
         false},
        {"backslashes are separators", bundle, "saves\\a.ini", bundle + "/saves/a.ini", save + "/saves/a.ini", false},
        {"working folder elsewhere", other, "x.txt", bundle + "/x.txt", save + "/x.txt", false},
        {"dot-dot out of every folder", bundle, "../x.txt", "", "", true},
        {"dot-dot that stays inside", bundle, "a/../b.txt", bundle + "/b.txt", save + "/b.txt", false},
        {"absolute name in the game's folder", other, bundle + "/d/e.png", bundle + "/d/e.png", save + "/d/e.png",
         false},
        {"a name already in the save area", other, save + "/s.ini", "", save + "/s.ini", true},
        {"a sibling folder sharing the save area's prefix", other, save + "foo/x", "", "", true},
        {"a sibling folder sharing the game folder's prefix", other, bundle + "x/y", "", "", true},
        {"an unrelated absolute name", other, "/etc/passwd", "", "", true},
    };
    for (const auto& c : cases) {
        SetWorkingFolder(c.cwd);
        TakeConsole();
        EXPECT_EQ(Read(c.name.c_str()), c.read) << c.what;
        EXPECT_EQ(TakeConsole(), "") << c.what << ": reads are refused quietly";
        EXPECT_EQ(Write(c.name.c_str()), c.write) << c.what;
        const std::string log = TakeConsole();
        if (c.refusalLogged && c.write.empty())
            EXPECT_NE(log.find("Error! not allowing file operation with filename"), std::string::npos) << c.what;
        else
            EXPECT_EQ(log, "") << c.what;
    }
    std::string out = "x";
    EXPECT_EQ(LoadSave_ResolveReadPath(out, nullptr), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(LoadSave_ResolveWritePath(out, nullptr), -1);
}

TEST_F(SandboxTest, WorkingFolderHoldingTheSaveAreaKeepsSaveNamesAsTheyAre)
{
    // Here the working folder is often the home folder, which holds the save area.
    SetWorkingFolder(root);
    EXPECT_EQ(Write((save + "/slot1.ini").c_str()), save + "/slot1.ini");
    EXPECT_EQ(Write("notes.txt"), save + "/notes.txt");
}

TEST_F(SandboxTest, WithoutASaveAreaNothingIsWritten)
{
    Runner_SetSaveDirectoryCache("");
    EXPECT_EQ(Write("settings.ini"), "");
    Do("buffer_create", {Num(4), Num(1), Num(1)});
    EXPECT_EQ(Real("buffer_save", {Num(0), Str("settings.ini")}), -1);
    EXPECT_FALSE(Exists(bundle + "/settings.ini"));
}

TEST_F(SandboxTest, WhitelistsAndTheSandboxSwitch)
{
    const std::string picked = root + "/Picked/Chosen.txt";
    LoadSave_AddAllowedPath(LoadSaveList::Read, picked.c_str(), false);
    EXPECT_EQ(Read(picked.c_str()), picked);
    EXPECT_EQ(Read((root + "/picked/chosen.TXT").c_str()), root + "/picked/chosen.TXT") << "whole names ignore case";
    EXPECT_EQ(Write(picked.c_str()), "") << "an open dialog's choice is not writable";

    LoadSave_AddAllowedPath(LoadSaveList::Write, (root + "/temp").c_str(), true);
    EXPECT_EQ(Write((root + "/temp/a/b.bin").c_str()), root + "/temp/a/b.bin");
    EXPECT_EQ(Write((root + "/temporary/b.bin").c_str()), "") << "prefix entries compare whole components";
    EXPECT_EQ(Write((root + "/TEMP/b.bin").c_str()), "") << "prefix entries keep case";

    // A whitelisted name that a folder rule catches is still redirected, with a warning.
    LoadSave_AddAllowedPath(LoadSaveList::Write, (save + "/w.ini").c_str(), false);
    TakeConsole();
    EXPECT_EQ(Write((save + "/w.ini").c_str()), save + "/w.ini");
    EXPECT_NE(TakeConsole().find("Warning! Save location - redirected to: '"), std::string::npos);

    g_Options.flags |= OPT_NO_SANDBOX;
    EXPECT_EQ(Read("/etc/hostname"), "/etc/hostname");
    EXPECT_EQ(Write("/var/tmp/x"), "/var/tmp/x");
}

TEST_F(SandboxTest, ReadingLooksInTheSaveAreaFirst)
{
    WriteFile(bundle + "/level.txt", "from the game");
    const double h = Real("file_text_open_read", {Str("level.txt")});
    EXPECT_EQ(Text("file_text_read_string", {Num(h)}), "from the game");
    Do("file_text_close", {Num(h)});
    WriteFile(save + "/level.txt", "from the save area");
    const double again = Real("file_text_open_read", {Str("level.txt")});
    EXPECT_EQ(Text("file_text_read_string", {Num(again)}), "from the save area");
}

TEST_F(SandboxTest, SymbolicLinksInTheSaveAreaDoNotLeadOutside)
{
    const std::string outside = root + "/outside";
    fs::create_directories(outside);
    fs::create_directories(save);
    WriteFile(outside + "/secret.txt", "secret");
    fs::create_directory_symlink(outside, save + "/linked");
    fs::create_symlink(outside + "/secret.txt", save + "/secret.txt");

    const std::string data = "written";
    EXPECT_FALSE(LoadSave_WriteSaveFile("linked/new.txt", data.data(), data.size()));
    EXPECT_FALSE(Exists(outside + "/new.txt"));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(LoadSave_ReadSaveFile("linked/../outside/secret.txt", bytes));
    EXPECT_FALSE(LoadSave_ReadSaveFile("secret.txt", bytes)) << "a link to a file outside is not read";
    EXPECT_EQ(Real("file_exists", {Str("secret.txt")}), 0);

    // Writing the linked name replaces the link itself; the file outside stays.
    EXPECT_TRUE(LoadSave_WriteSaveFile("secret.txt", data.data(), data.size()));
    EXPECT_EQ(ReadFile(outside + "/secret.txt"), "secret");
    EXPECT_FALSE(fs::is_symlink(save + "/secret.txt"));
    EXPECT_EQ(ReadFile(save + "/secret.txt"), "written");

    // directory_destroy removes links as links and never what they point to.
    fs::create_directories(save + "/trash/deeper");
    fs::create_directory_symlink(outside, save + "/trash/deeper/out");
    Do("directory_destroy", {Str("trash")});
    EXPECT_FALSE(Exists(save + "/trash"));
    EXPECT_EQ(ReadFile(outside + "/secret.txt"), "secret");
    fs::create_directory_symlink(outside, save + "/trash2");
    Do("directory_destroy", {Str("trash2")});
    EXPECT_TRUE(fs::exists(outside + "/secret.txt")) << "a folder name that is itself a link is refused";
}

TEST_F(SandboxTest, WholeFileWritesReplaceAtomically)
{
    const std::string first = "first version";
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/file.bin", first.data(), first.size()));
    EXPECT_EQ(ReadFile(save + "/deep/er/file.bin"), first);
    chmod((save + "/deep/er/file.bin").c_str(), 0640);
    const std::string second = "second";
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/file.bin", second.data(), second.size()));
    EXPECT_EQ(ReadFile(save + "/deep/er/file.bin"), second);
    struct stat st;
    ASSERT_EQ(stat((save + "/deep/er/file.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(save + "/deep/er"))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
    // A folder where the file should be: the write fails and says so.
    fs::create_directories(save + "/blocked");
    EXPECT_FALSE(LoadSave_WriteSaveFile("blocked", second.data(), second.size()));
}

}  // namespace
