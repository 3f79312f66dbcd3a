// zip_unzip through the gateway: the archive is found in the save area or the
// game's folder, and its entries land inside the save area only.
#include "FilesFixture.h"

#include <vector>
#include <zip.h>

namespace {

class ZipUnzip : public FilesFixture
{
protected:
    // Writes a zip archive of (name, bytes) entries at path with libzip.
    static void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        fs::create_directories(fs::path(path).parent_path());
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& [name, data] : entries) {
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
        }
        ASSERT_EQ(zip_close(z), 0);
    }
};

TEST_F(ZipUnzip, ExtractsIntoTheSaveAreaAndRefusesEntriesThatLeaveIt)
{
    MakeZip(bundle + "/pack.zip", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"../../evil.txt", "x"}});
    EXPECT_EQ(Value("zip_unzip", {Str("pack.zip"), Str("out")}), 3);
    EXPECT_EQ(ReadFile(save + "/out/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(save + "/out/sub/b.txt"), "beta");
    EXPECT_FALSE(Exists(root + "/evil.txt"));
    EXPECT_FALSE(Exists(save + "/evil.txt"));
    EXPECT_FALSE(Exists(bundle + "/out"));

    // An archive the game wrote to its save area is taken before the game folder's.
    MakeZip(save + "/pack.zip", {{"c.txt", "gamma"}});
    EXPECT_EQ(Value("zip_unzip", {Str("pack.zip"), Str("out")}), 1);
    EXPECT_EQ(ReadFile(save + "/out/c.txt"), "gamma");
}

TEST_F(ZipUnzip, AMissingArchiveOrAFolderOutsideTheSandboxGivesZero)
{
    EXPECT_EQ(Value("zip_unzip", {Str("none.zip"), Str("out")}), 0);
    EXPECT_NE(TakeConsole().find("Unable to open"), std::string::npos);

    MakeZip(bundle + "/pack.zip", {{"a.txt", "alpha"}});
    const std::string outside = root + "/elsewhere";
    EXPECT_EQ(Value("zip_unzip", {Str("pack.zip"), Str(outside.c_str())}), 0);
    EXPECT_FALSE(Exists(outside + "/a.txt"));
}

TEST_F(ZipUnzip, ALinkInTheSaveAreaDoesNotLeadToAnArchiveOutside)
{
    const std::string outside = root + "/outside";
    MakeZip(outside + "/pack.zip", {{"a.txt", "alpha"}});
    fs::create_directories(save);
    fs::create_symlink(outside + "/pack.zip", save + "/pack.zip");
    fs::create_directory_symlink(outside, save + "/linked");

    EXPECT_EQ(Value("zip_unzip", {Str("pack.zip"), Str("out")}), 0);
    EXPECT_EQ(Value("zip_unzip", {Str("linked/pack.zip"), Str("out")}), 0);
    EXPECT_FALSE(Exists(save + "/out/a.txt"));
    EXPECT_NE(TakeConsole().find("Unable to open"), std::string::npos);
}

}  // namespace
