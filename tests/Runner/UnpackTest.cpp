/*
 * Checks the unpacking that turns "@" in a file name into folder levels, both for a whole folder
 * and for one name. Every test works in a "game" folder inside a fresh temporary root, so a file
 * that escaped upwards would land in the root, where the test can see it and TearDown still
 * removes it.
 */
#include "Runner/Main.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Unpack : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string patternText = TestTempPath("velocara_unpack_XXXXXX");
        // mkdtemp writes the final name over the X's, so it needs this writable copy.
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root / "game";
        fs::create_directory(m_folder);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Only one test makes this file; elsewhere the error goes into ec and is ignored.
        fs::permissions(m_folder / "ro@x", fs::perms::owner_all, ec);
        fs::remove_all(m_root, ec);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next step.
    void Touch(const fs::path& p, const std::string& text = "data") { std::ofstream(p) << text; }
    std::string Read(const fs::path& p)
    {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_root;
    fs::path m_folder;
};

TEST_F(Unpack, AtNamesBecomeFoldersAndOthersStay)
{
    // Two "@" make two folders: levels/world1/map.txt.
    Touch(m_folder / "levels@world1@map.txt", "map");
    Touch(m_folder / "plain.txt");
    Touch(m_folder / ".hidden@x");
    Touch(m_folder / "ro@x");
    fs::permissions(m_folder / "ro@x", fs::perms::owner_read);
    fs::create_directory(m_folder / "dir@x");

    UnpackAtNamedFiles(m_folder.string());

    EXPECT_EQ(Read(m_folder / "levels" / "world1" / "map.txt"), "map");
    EXPECT_FALSE(fs::exists(m_folder / "levels@world1@map.txt"));
    EXPECT_TRUE(fs::exists(m_folder / "plain.txt"));
    EXPECT_TRUE(fs::exists(m_folder / ".hidden@x"));
    EXPECT_FALSE(fs::exists(m_folder / "hidden"));
    if (geteuid() != 0) {  // root may write anything, so read-only means nothing to it
        EXPECT_TRUE(fs::exists(m_folder / "ro@x"));
        EXPECT_FALSE(fs::exists(m_folder / "ro"));
    }
    EXPECT_TRUE(fs::is_directory(m_folder / "dir@x"));
}

// No name may move a file outside the folder, through "..", ".", an empty
// (absolute) part, or a folder that is a symbolic link to elsewhere.
TEST_F(Unpack, NamesThatWouldLeaveTheFolderAreRefused)
{
    fs::create_directory(m_root / "outside");
    fs::create_directory_symlink(m_root / "outside", m_folder / "link");
    const char* refused[] = {"..@escape.txt", "a@..@..@escape.txt", "@escape.txt", "a@@escape.txt", "a@",
                             ".@escape.txt",  "link@escape.txt"};
    for (const char* name : refused) {
        Touch(m_folder / name);
        EXPECT_FALSE(MoveFileToAtPath(m_folder.string(), name)) << name;
        EXPECT_TRUE(fs::exists(m_folder / name)) << name;
    }
    // The pass over the whole folder must refuse the same names as the single calls above.
    UnpackAtNamedFiles(m_folder.string());
    for (const char* name : refused)
        EXPECT_TRUE(fs::exists(m_folder / name)) << name;
    EXPECT_TRUE(fs::is_empty(m_root / "outside"));
    EXPECT_FALSE(fs::exists(m_root / "escape.txt"));
}

TEST_F(Unpack, AnExistingFileIsNotReplaced)
{
    fs::create_directory(m_folder / "saves");
    Touch(m_folder / "saves" / "slot1", "old");
    Touch(m_folder / "saves@slot1", "new");
    // The target is taken, so the move reports false and both files keep their own text.
    EXPECT_FALSE(MoveFileToAtPath(m_folder.string(), "saves@slot1"));
    EXPECT_EQ(Read(m_folder / "saves" / "slot1"), "old");
    EXPECT_EQ(Read(m_folder / "saves@slot1"), "new");
}

}  // namespace
