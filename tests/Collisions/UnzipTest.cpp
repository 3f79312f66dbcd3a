// Command_Unzip: every entry is written through the caller's writer under the
// destination, and entries that would leave it are refused.
#include "Run/Run_Command.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// One entry to be archived. For a symbolic link, data holds the target of the link.
struct Entry
{
    std::string name;
    std::string data;
    bool symlink = false;
};

// Writes a zip archive with libzip; the path of a new temporary file.
std::string MakeZip(const std::vector<Entry>& entries)
{
    // mkstemp replaces the X characters in place, so it is given the string's own buffer. It also
    // creates the file, which ZIP_TRUNCATE then tells libzip to treat as empty.
    std::string pathText = TestTempPath("unzip_test_XXXXXX");
    char* path = pathText.data();
    const int fd = mkstemp(path);
    close(fd);
    int error = 0;
    zip_t* z = zip_open(path, ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const Entry& e : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it when the archive
        // is closed, so the entries must live until zip_close.
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << e.name;
        // The Unix file mode belongs in the upper 16 bits of the external attributes, and S_IFLNK
        // in it is what makes the entry a symbolic link.
        if (e.symlink)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

// Writer that keeps the file in a map from path to contents, so that nothing reaches the disk. The
// size is used because the data need not end in a zero byte.
bool Capture(const char* name, const void* data, size_t size, void* user)
{
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = std::string(static_cast<const char*>(data), size);
    return true;
}

TEST(UnzipTest, SafeEntriesAreWrittenBeneathTheDestination)
{
    const std::string zip = MakeZip({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"empty.txt", ""}});
    std::map<std::string, std::string> written;
    std::vector<std::string> names;
    EXPECT_EQ(Command_Unzip(zip.c_str(), "out", &names, Capture, &written), 3);
    // Checked before the lookups below, because operator[] would add a missing name to the map.
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written["out/a.txt"], "alpha");
    EXPECT_EQ(written["out/sub/b.txt"], "beta");
    EXPECT_EQ(written["out/empty.txt"], "");
    EXPECT_EQ(names, (std::vector<std::string>{"out/a.txt", "out/sub/b.txt", "out/empty.txt"}));
    unlink(zip.c_str());
}

// Both kinds of slash count as separators here, and a drive letter counts as an absolute path. Two
// dots inside a longer name are no step to the parent folder, so the last entry is written.
TEST(UnzipTest, EntriesThatLeaveTheFolderOrAreLinksAreRefused)
{
    const std::string zip = MakeZip({{"../escape.txt", "x"},
                                     {"/etc/absolute.txt", "x"},
                                     {"dir/../../up.txt", "x"},
                                     {"dir\\..\\..\\win.txt", "x"},
                                     {"C:/drive.txt", "x"},
                                     {"link", "/etc/passwd", true},
                                     {"ok..name.txt", "fine"}});
    std::map<std::string, std::string> written;
    // The result counts the entries of the archive, refused ones included: 7, although one was
    // written. A null list of names is accepted.
    EXPECT_EQ(Command_Unzip(zip.c_str(), "out", nullptr, Capture, &written), 7);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.begin()->first, "out/ok..name.txt");
    unlink(zip.c_str());
}

// A part that is exactly ".." is refused even where the path as a whole would stay inside, as in
// "a/..". Names such as "..." and ".b" are ordinary, and an empty name is refused.
TEST(UnzipTest, NameRules)
{
    const struct
    {
        const char* name;
        bool safe;
    } cases[] = {{"a", true},    {"a/b/c", true},     {"..", false},  {"a/..", false}, {"../a", false}, {"/a", false},
                 {"\\a", false}, {"a\\..\\b", false}, {"D:x", false}, {"", false},     {"...", true},   {"a/.b", true}};
    for (const auto& c : cases)
        EXPECT_EQ(Unzip_EntryNameIsSafe(c.name), c.safe) << c.name;
}

TEST(UnzipTest, AMissingOrDamagedArchiveGivesZero)
{
    std::map<std::string, std::string> written;
    EXPECT_EQ(Command_Unzip("/nonexistent/archive.zip", "out", nullptr, Capture, &written), 0);
    std::string pathText = TestTempPath("unzip_bad_XXXXXX");
    char* path = pathText.data();
    const int fd = mkstemp(path);
    // Starts with the signature of a zip entry but has no directory at its end. The 12 bytes are 4
    // of signature, 7 letters and the closing zero of the literal.
    ASSERT_EQ(write(fd, "PK\x03\x04garbage", 12), 12);
    close(fd);
    EXPECT_EQ(Command_Unzip(path, "out", nullptr, Capture, &written), 0);
    EXPECT_TRUE(written.empty());
    unlink(path);
}

}  // namespace
