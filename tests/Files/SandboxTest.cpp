// The read and write resolvers, their whitelists and refusals, and the
// confinement of files opened in the save area.
#include "FilesFixture.h"
#include "Graphics/Graphics_AssetFile.h"

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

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

TEST_F(SandboxTest, FullNamesTable)
{
    SetWorkingFolder(bundle);
    const struct
    {
        const char* name;
        std::string full;
    } cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a/./b//c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../c/", "/c/"},
        {"/a/..b/.c/...", "/a/..b/.c/..."},
        {"/../..", "/"},
        {"/a/..", "/"},
        {"/a/../", "/"},
        {"/", "/"},
        {"/a/b/", "/a/b/"},
        {"\\a\\b\\", "/a/b/"},
        {"x/../y.txt", bundle + "/y.txt"},
        {"../../../../../../../../../../x", "/x"},
        {".", bundle},
        {"./", bundle + "/"},
        {"sub\\", bundle + "/sub/"},
        {"", bundle + "/"},
        {nullptr, bundle + "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadSave_FullName(c.name), c.full) << (c.name != nullptr ? c.name : "(null)");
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

// The game's own folder is read as the save area is: a link there leads no
// read outside it, whatever reads it; a link that stays inside is followed.
TEST_F(SandboxTest, SymbolicLinksInTheGamesFolderDoNotLeadOutside)
{
    const std::string outside = root + "/outside";
    WriteFile(outside + "/secret.txt", "TOPSECRET");
    WriteFile(bundle + "/real.txt", "inside");
    fs::create_symlink(outside + "/secret.txt", bundle + "/glink.txt");
    fs::create_symlink("real.txt", bundle + "/alias.txt");
    fs::create_directory_symlink(outside, bundle + "/gdir");

    for (const char* name : {"glink.txt", "gdir/secret.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Real("file_exists", {Str(name)}), 0);
        EXPECT_EQ(Real("file_text_open_read", {Str(name)}), -1);
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(LoadSave_ReadBundleFile(name, bytes));
        EXPECT_FALSE(Graphics_ReadAssetFile(name, bytes, 1 << 20));
        EXPECT_EQ(Real("file_attributes", {Str(name)}), 0);
    }
    const double h = Real("file_text_open_read", {Str("alias.txt")});
    ASSERT_GE(h, 0);
    EXPECT_EQ(Text("file_text_read_string", {Num(h)}), "inside");
    Do("file_text_close", {Num(h)});
}

// A file of the save area read while another process swaps it for a link to a
// file outside: the name is opened once, beneath the save area, and read from
// what was opened, so the file outside is never read (checking the name and
// then reading the path again read it about one time in twenty).
TEST_F(SandboxTest, AFileSwappedForALinkMidReadIsNeverReadOutside)
{
    const std::string outside = root + "/outside";
    WriteFile(outside + "/secret.txt", "outside");
    fs::create_directories(save);
    WriteFile(save + "/plain.tmp", "inside");
    WriteFile(save + "/race.txt", "inside");

    // Two names kept ready and renamed over the one read, in turn, as fast as
    // the system allows; each rename leaves the other name to be made again.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string target = save + "/race.txt";
        for (bool link = true; !stop.load(); link = !link) {
            std::error_code ignored;
            if (link) {
                fs::create_symlink(outside + "/secret.txt", save + "/link.tmp", ignored);
                std::rename((save + "/link.tmp").c_str(), target.c_str());
            } else {
                WriteFile(save + "/plain.tmp", "inside");
                std::rename((save + "/plain.tmp").c_str(), target.c_str());
            }
        }
    });
    int inside = 0, escaped = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes;
        if (!Graphics_ReadAssetFile("race.txt", bytes, 1 << 20)) continue;
        const std::string text(bytes.begin(), bytes.end());
        (text == "inside" ? inside : escaped) += 1;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(escaped, 0) << inside << " reads inside";
}

TEST_F(SandboxTest, FindingFilesDoesNotListAFolderOutsideThroughALink)
{
    const std::string outside = root + "/outside";
    WriteFile(outside + "/secret.txt", "secret");
    WriteFile(save + "/mine.txt", "mine");
    fs::create_directory_symlink(outside, save + "/linked");

    EXPECT_EQ(Text("file_find_first", {Str("linked/*"), Num(0)}), "");
    Do("file_find_close", {});
    EXPECT_EQ(Text("file_find_first", {Str("*.txt"), Num(0)}), "mine.txt");
    EXPECT_EQ(Text("file_find_next", {}), "");
    Do("file_find_close", {});
}

// A save cut short by a crash leaves its temporary file; the next time the
// save area is opened it goes, unless a running writer still holds it.
TEST_F(SandboxTest, LeftoversOfCutShortSavesAreRemoved)
{
    WriteFile(save + "/game.sav", "whole");
    WriteFile(save + "/game.sav.0123456789ab~", "half");
    WriteFile(save + "/deep/er/slot.dat.fedcba987654~", "half");
    WriteFile(save + "/notes.txt.1~", "the game's own");
    WriteFile(save + "/odd.0123456789AB~", "not ours: upper case");
    const std::string outside = root + "/outside";
    WriteFile(outside + "/theirs.0123456789ab~", "outside");
    fs::create_directory_symlink(outside, save + "/linked");

    std::unique_ptr<host::IHostWriteFile> writing = host::Fs_Host().CreateAtomicIn(save, "busy.sav");
    ASSERT_NE(writing, nullptr);
    ASSERT_TRUE(writing->Write("new", 3));

    EXPECT_EQ(LoadSave_RemoveLeftovers(), 2);
    EXPECT_FALSE(Exists(save + "/game.sav.0123456789ab~"));
    EXPECT_FALSE(Exists(save + "/deep/er/slot.dat.fedcba987654~"));
    EXPECT_EQ(ReadFile(save + "/game.sav"), "whole");
    EXPECT_TRUE(Exists(save + "/notes.txt.1~"));
    EXPECT_TRUE(Exists(save + "/odd.0123456789AB~"));
    EXPECT_TRUE(Exists(outside + "/theirs.0123456789ab~")) << "links are not followed";

    // The save being written survives the cleaning and still lands whole.
    ASSERT_TRUE(writing->Commit());
    EXPECT_EQ(ReadFile(save + "/busy.sav"), "new");
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(save))
        entries += e.path().filename().string().find("busy.sav") == 0 ? 1 : 0;
    EXPECT_EQ(entries, 1u);
}

// The game's name comes from the data file and names the save area's folder:
// whatever it holds, the save area stays one folder inside the user's data folder.
TEST_F(SandboxTest, TheGamesNameCannotPlaceTheSaveAreaOutside)
{
    const std::string data = root + "/data";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string keep = oldData != nullptr ? oldData : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string oldName = g_GameInfo.gameName;
    const struct
    {
        const char* name;
        const char* folder;
    } cases[] = {
        {"Velocara", "Velocara"},  {"../outside", ".._outside"}, {"..", "_.."},   {".", "_."},
        {"a/b", "a_b"},            {"..\\up", ".._up"},          {"/abs", "_abs"}, {"tab\tname", "tab_name"},
    };
    for (const auto& c : cases) {
        g_GameInfo.gameName = c.name;
        Runner_SetSaveDirectoryCache("");
        EXPECT_EQ(std::string(GetSaveDirectory()), data + "/" + c.folder + "/") << c.name;
    }
    // A name longer than a folder name may be: cut at a character boundary
    // and marked with the whole name, with a warning; saves then work.
    const std::string wide = "\xC3\xA9";  // two bytes
    const std::string longName = std::string(199, 'n') + wide + std::string(150, 'z');
    for (const std::string& name : {longName, longName + "2"}) {
        g_GameInfo.gameName = name;
        Runner_SetSaveDirectoryCache("");
        TakeConsole();
        const std::string area = GetSaveDirectory();
        EXPECT_NE(TakeConsole().find("WARNING: the game's name is longer than a folder name may be"),
                  std::string::npos);
        const std::string folder = area.substr(data.size() + 1, area.size() - data.size() - 2);
        EXPECT_EQ(folder.substr(0, 200), std::string(199, 'n') + "~") << "the cut leaves the character whole";
        EXPECT_EQ(folder.size(), 208u);
        const std::string bytes = "x";
        EXPECT_TRUE(LoadSave_WriteSaveFile("long.txt", bytes.data(), bytes.size()));
        EXPECT_TRUE(Exists(area + "long.txt"));
    }
    EXPECT_EQ(fs::directory_entry(data).exists(), true);
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 2) << "one save area each";

    g_GameInfo.gameName = "../outside";
    Runner_SetSaveDirectoryCache("");
    const std::string bytes = "x";
    EXPECT_TRUE(LoadSave_WriteSaveFile("planted.txt", bytes.data(), bytes.size()));
    EXPECT_FALSE(Exists(root + "/outside/planted.txt"));
    EXPECT_TRUE(Exists(data + "/.._outside/planted.txt"));

    g_GameInfo.gameName = oldName;
    Runner_SetSaveDirectoryCache(save + "/");
    setenv("XDG_DATA_HOME", keep.c_str(), 1);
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
