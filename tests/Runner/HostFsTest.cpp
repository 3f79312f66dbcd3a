// The file-system stand-in on a real temporary folder.
#include "host/fs/Fs.h"
#include "host/fs/ReadBuffer.h"
#include "host/os/System.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class HostFs : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string patternText = TestTempPath("velocara_fs_XXXXXX");
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(m_root / "locked", fs::perms::owner_all, ec);
        fs::remove_all(m_root, ec);
    }
    std::string Path(const std::string& name) const { return (m_root / name).string(); }
    void Write(const std::string& name, const std::string& text) { std::ofstream(m_root / name) << text; }
    std::string Read(const std::string& name)
    {
        std::ifstream in(m_root / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name in the folder, so a test can see that no temporary file is left.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_root))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_root;
    host::IHostFs& m_fs = host::Fs_Host();
};

TEST_F(HostFs, StatTellsTheKindSizeAndAccess)
{
    Write("file", "12345");
    fs::create_directory(m_root / "dir");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(m_root / "file", m_root / "link");
    struct Case
    {
        const char* name;
        host::FsKind kind;
        uint64_t size;
    };
    const Case cases[] = {
        {"file", host::FsKind::Regular, 5},    {"dir", host::FsKind::Directory, 0},
        {"fifo", host::FsKind::Fifo, 0},       {"link", host::FsKind::Regular, 5},  // links are followed
        {"missing", host::FsKind::Missing, 0},
    };
    for (const Case& c : cases) {
        const host::FsInfo info = m_fs.Stat(Path(c.name));
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(m_fs.Kind(Path(c.name)), c.kind) << c.name;  // the kind alone agrees
        if (c.kind == host::FsKind::Regular) {
            EXPECT_EQ(info.size, c.size) << c.name;
        }
        EXPECT_EQ(info.readable, c.kind != host::FsKind::Missing) << c.name;
    }
    EXPECT_EQ(m_fs.Stat("").kind, host::FsKind::Missing);
    EXPECT_EQ(m_fs.Kind(""), host::FsKind::Missing);

    // A listing reports the entries themselves: the link as a link.
    std::vector<std::string> links;
    for (const host::FsEntry& e : m_fs.ListFolder(m_root.string()))
        if (e.info.kind == host::FsKind::Link) links.push_back(e.name);
    EXPECT_EQ(links, std::vector<std::string>{"link"});
    EXPECT_TRUE(m_fs.ListFolder(Path("missing")).empty());

    // A named listing gives the accepted entries with the same information.
    const auto startsWithL = [](const char* name) { return name[0] == 'l'; };
    const std::vector<host::FsEntry> named = m_fs.ListFolderNamed(m_root.string(), startsWithL);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, "link");
    EXPECT_EQ(named[0].info.kind, host::FsKind::Link);
    EXPECT_TRUE(m_fs.ListFolderNamed(Path("missing"), startsWithL).empty());
}

TEST_F(HostFs, ReadFileRefusesWhatIsNotARegularFileOrTooLarge)
{
    Write("ten", "0123456789");
    Write("empty", "");
    fs::create_directory(m_root / "dir");
    // No writer ever opens this FIFO: a read that opened it for data would block.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        uint64_t limit;
        host::FsOverLimit over;
        host::FsReadStatus status;
        const char* bytes;
    };
    const Case cases[] = {
        {"ten", 10, host::FsOverLimit::Refuse, host::FsReadStatus::Ok, "0123456789"},
        {"ten", 9, host::FsOverLimit::Refuse, host::FsReadStatus::TooLarge, ""},
        {"ten", 4, host::FsOverLimit::Truncate, host::FsReadStatus::Ok, "0123"},
        {"empty", 0, host::FsOverLimit::Refuse, host::FsReadStatus::Ok, ""},
        {"dir", 100, host::FsOverLimit::Refuse, host::FsReadStatus::NotRegular, ""},
        {"fifo", 100, host::FsOverLimit::Refuse, host::FsReadStatus::NotRegular, ""},
        {"missing", 100, host::FsOverLimit::Refuse, host::FsReadStatus::NotFound, ""},
        {"ten/below", 100, host::FsOverLimit::Refuse, host::FsReadStatus::NotFound, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = {'x'};
        EXPECT_EQ(m_fs.ReadFile(Path(c.name), out, c.limit, c.over), c.status) << c.name << " " << c.limit;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.name << " " << c.limit;
    }
}

TEST_F(HostFs, ReadFileReportsAFileItMayNotRead)
{
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write("locked", "secret");
    fs::permissions(m_root / "locked", fs::perms::none);
    std::vector<uint8_t> out;
    EXPECT_EQ(m_fs.ReadFile(Path("locked"), out, 100), host::FsReadStatus::PermissionDenied);
    EXPECT_FALSE(m_fs.Stat(Path("locked")).readable);
}

TEST_F(HostFs, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(m_fs.WriteFileAtomic(Path("save"), "first", 5));
    EXPECT_EQ(Read("save"), "first");
    fs::permissions(m_root / "save", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(m_fs.WriteFileAtomic(Path("save"), "second", 6));
    EXPECT_EQ(Read("save"), "second");
    EXPECT_EQ(fs::status(m_root / "save").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a replaced file keeps its permissions";
    EXPECT_EQ(Names(), std::vector<std::string>{"save"});

    // A write that cannot land changes nothing and leaves nothing behind.
    fs::create_directory(m_root / "dir");
    EXPECT_FALSE(m_fs.WriteFileAtomic(Path("dir"), "x", 1)) << "a folder is not replaced by a file";
    EXPECT_FALSE(m_fs.WriteFileAtomic(Path("missing/save"), "x", 1));
    EXPECT_FALSE(m_fs.WriteFileAtomic(Path("dir/"), "x", 1));
    EXPECT_FALSE(m_fs.WriteFileAtomic("", "x", 1));
    EXPECT_TRUE(fs::is_directory(m_root / "dir"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"dir", "save"}));
    EXPECT_EQ(Read("save"), "second");
}

TEST_F(HostFs, AppendMakesTheFileThenAddsToIt)
{
    ASSERT_TRUE(m_fs.AppendFile(Path("log"), "one\n", 4));
    ASSERT_TRUE(m_fs.AppendFile(Path("log"), "two\n", 4));
    EXPECT_EQ(Read("log"), "one\ntwo\n");
    EXPECT_FALSE(m_fs.AppendFile(Path("missing/log"), "x", 1));
}

TEST_F(HostFs, PathsAndEnvironment)
{
    const std::string exe = m_fs.ExecutablePath();
    EXPECT_EQ(fs::path(exe).filename(), "test_Runner");
    EXPECT_TRUE(fs::path(exe).is_absolute());

    Write("file", "x");
    fs::create_symlink(m_root / "file", m_root / "link");
    EXPECT_EQ(m_fs.AbsolutePath(Path("link")), fs::canonical(m_root / "file").string());
    EXPECT_EQ(m_fs.AbsolutePath("/no/such/file"), "/no/such/file");
    EXPECT_EQ(m_fs.AbsolutePath("no_such_file"), fs::current_path().string() + "/no_such_file");

    setenv("VELOCARA_FS_TEST", "value", 1);
    EXPECT_EQ(m_fs.Environment("VELOCARA_FS_TEST"), "value");
    unsetenv("VELOCARA_FS_TEST");
    EXPECT_EQ(m_fs.Environment("VELOCARA_FS_TEST"), "");
    EXPECT_EQ(m_fs.Environment(nullptr), "");
}

// The buffer a data file is read into moves from the heap to a mapping of its
// own as it grows past the threshold, and back when it shrinks: what it held
// comes along each time, and each block goes back the way it came (the
// sanitizer build reports a mismatch).
TEST(ReadBuffer, KeepsItsBytesAcrossTheHeapAndTheMapping)
{
    host::ReadBufferBytes bytes;
    for (size_t size : {size_t(100), size_t(300 * 1024), size_t(5 * 1024 * 1024 + 3)}) {
        const size_t old = bytes.size();
        bytes.resize(size);
        for (size_t i = old; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7);
        bytes.shrink_to_fit();
        for (size_t i = 0; i < size; i += 4093)
            ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7)) << size << " at " << i;
        EXPECT_EQ(bytes.back(), static_cast<unsigned char>((size - 1) * 7));
    }
    bytes.resize(64);
    bytes.shrink_to_fit();
    EXPECT_EQ(bytes[63], static_cast<unsigned char>(63 * 7));
}

// A file kept in memory as its own mapped pages: the bytes are the file's, a
// write into them stays in the process (the file on the disk is unchanged), and
// the image lets the mapping go when cleared.
TEST_F(HostFs, FileImageMapsTheFileCopyOnWrite)
{
    std::string text(3 * 4096 + 17, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    Write("image.bin", text);
    host::FsOpenResult opened = host::Fs_Host().OpenForReading(Path("image.bin"));
    ASSERT_EQ(opened.status, host::FsReadStatus::Ok);
    uint8_t* mapped = opened.file->MapCopyOnWrite(text.size());
    ASSERT_NE(mapped, nullptr);
    host::FileImage image;
    image.Adopt(mapped, text.size());
    ASSERT_EQ(image.size(), text.size());
    EXPECT_EQ(std::memcmp(image.data(), text.data(), text.size()), 0);
    image.data()[5000] = '#';
    EXPECT_EQ(image.data()[5000], '#');
    EXPECT_EQ(Read("image.bin"), text);
    // Asking for more than the file holds maps nothing.
    EXPECT_EQ(opened.file->MapCopyOnWrite(text.size() + 4096), nullptr);
    image.clear();
    EXPECT_TRUE(image.empty());
    image.assign(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()) + 10);
    ASSERT_EQ(image.size(), 10u);
    EXPECT_EQ(image.data()[9], 'j');
}

// A mapped file cut short on the disk: reading a page it lost ends the process
// with exit code 1 and says why, rather than dying of a bare bus error.
TEST_F(HostFs, FileImageCutShortOnTheDiskEndsWithAReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Write("short.bin", std::string(4 * 4096, 'x'));
    const std::string path = Path("short.bin");
    EXPECT_EXIT(
        {
            host::FsOpenResult opened = host::Fs_Host().OpenForReading(path);
            uint8_t* mapped = opened.file ? opened.file->MapCopyOnWrite(4 * 4096) : nullptr;
            if (mapped == nullptr || truncate(path.c_str(), 4096) != 0) std::_Exit(2);
            // stdout, where the reason goes, is the death test's stderr here.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            volatile uint8_t byte = mapped[3 * 4096];
            std::_Exit(byte == 'x' ? 3 : 4);
        },
        testing::ExitedWithCode(1), "cut short on the disk");
}

// Large blocks: zeroed, usable to their last byte, and aligned to a large page
// once they would fill at least half of one (the rest stay in small pages).
TEST(LargeBlock, ZeroedWritableAndAlignedBySize)
{
    for (size_t size : {size_t(4096), size_t(300 * 1024), host::kOsLargePageSize / 2, size_t(1386210),
                        host::kOsLargePageSize, size_t(5 * 1024 * 1024 + 3)}) {
        auto* p = static_cast<unsigned char*>(host::Os_MapLargeBlock(size));
        ASSERT_NE(p, nullptr) << size;
        if (size >= host::kOsLargePageSize / 2) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % host::kOsLargePageSize, 0u) << size;
        }
        for (size_t i = 0; i < size; i += 4093)
            ASSERT_EQ(p[i], 0) << size << " at " << i;
        EXPECT_EQ(p[size - 1], 0) << size;
        std::memset(p, 0xA5, size);
        EXPECT_EQ(p[size - 1], 0xA5) << size;
        host::Os_UnmapLargeBlock(p, size);
    }
    EXPECT_EQ(host::Os_MapLargeBlock(0), nullptr);
    EXPECT_EQ(host::Os_MapLargeBlock(SIZE_MAX - 100), nullptr);
}

// A sparse block is zeroed and writable to its last byte, and costs only the
// pages that are touched: a memory pool's page, used at its two ends, holds two
// pages of memory, not the whole block (nor a large page).
TEST(SparseBlock, ZeroedWritableAndOnlyTouchedPagesHeld)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = host::kOsLargePageSize * 2 + 520;
    auto* p = static_cast<unsigned char*>(host::Os_MapSparseBlock(size));
    ASSERT_NE(p, nullptr);
    const size_t pages = (size + page - 1) / page;
    const auto held = [&] {
        std::vector<unsigned char> in(pages);
        EXPECT_EQ(mincore(p, size, in.data()), 0);
        size_t n = 0;
        for (unsigned char h : in)
            n += h & 1;
        return n;
    };
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    p[8] = 1;
    p[size - 1] = 2;
    EXPECT_EQ(p[8], 1);
    EXPECT_EQ(p[size - 1], 2);
    EXPECT_EQ(held(), 2u);
    host::Os_UnmapSparseBlock(p, size);
    EXPECT_EQ(host::Os_MapSparseBlock(0), nullptr);
    host::Os_UnmapSparseBlock(nullptr, size);  // nothing to do
}

// Making a block's pages present for writing keeps its contents and touches
// only the whole pages inside it: the pages it shares at either end with its
// neighbours stay as they were (here, never touched).
TEST(LargeBlock, PresentForWritingTakesOnlyTheWholePagesInside)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = 8;
    auto* base = static_cast<unsigned char*>(
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    const auto resident = [&] {
        std::vector<unsigned char> held(pages);
        EXPECT_EQ(mincore(base, pages * page, held.data()), 0);
        std::string map;
        for (unsigned char h : held)
            map += (h & 1) ? '#' : '.';
        return map;
    };
    ASSERT_EQ(resident(), "........");
    // From the middle of page 1 to the middle of page 6: pages 2 to 5 are whole.
    host::Os_PresentForWriting(base + page + page / 2, 5 * page);
#ifdef MADV_POPULATE_WRITE
    const std::string after = resident();
    // A kernel without the request leaves every page to its first touch.
    if (after != "........") {
        EXPECT_EQ(after, "..####..");
    }
#endif
    for (size_t i = 0; i < pages * page; i += 512)
        ASSERT_EQ(base[i], 0) << i;
    host::Os_PresentForWriting(nullptr, page);  // nothing to do
    host::Os_PresentForWriting(base + 1, 10);   // no whole page inside
    munmap(base, pages * page);
}

// The engine's own question to the processor answers as the compiler's probe
// does, which it replaces at start-up.
TEST(Processor, Avx2AnswerAgreesWithTheCompilersProbe)
{
    __builtin_cpu_init();
    EXPECT_EQ(host::Os_CpuHasAvx2(), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(host::Os_CpuHasAvx2(), host::Os_CpuHasAvx2());
}

}  // namespace

// The folder calls work beneath is kept open between calls: one removed,
// moved away, replaced or locked since must be seen as a new open by its name
// would see it, and a write must land in the folder the name now leads to.
TEST_F(HostFs, ARootFolderChangedBetweenCallsIsSeenAsItIsNow)
{
    const std::string root = Path("save");
    auto read = [&](const char* name) {
        host::FsOpenResult opened = m_fs.OpenForReadingIn(root, name);
        std::string text;
        if (opened.status != host::FsReadStatus::Ok) return std::string("<missing>");
        text.resize(static_cast<size_t>(opened.size));
        if (!text.empty() && !opened.file->Read(text.data(), text.size())) return std::string("<failed>");
        return text;
    };
    auto write = [&](const char* name, const std::string& text) {
        std::unique_ptr<host::IHostWriteFile> file = m_fs.CreateAtomicIn(root, name);
        return file && file->Write(text.data(), text.size()) && file->Commit();
    };
    fs::create_directory(root);
    Write("save/a.txt", "first");
    EXPECT_EQ(read("a.txt"), "first");

    fs::rename(root, Path("moved"));
    EXPECT_EQ(read("a.txt"), "<missing>") << "moved away";
    EXPECT_FALSE(write("b.txt", "lost")) << "a write needs the folder at the name";
    fs::create_directory(root);
    Write("save/a.txt", "second");
    EXPECT_EQ(read("a.txt"), "second") << "replaced by a new folder";
    EXPECT_TRUE(write("b.txt", "kept"));
    EXPECT_EQ(Read("save/b.txt"), "kept");
    EXPECT_FALSE(fs::exists(Path("moved/b.txt")));

    fs::remove_all(root);
    fs::create_directory(root);
    EXPECT_EQ(read("a.txt"), "<missing>") << "removed and made again";
    EXPECT_TRUE(write("c.txt", "new"));
    EXPECT_EQ(Read("save/c.txt"), "new");

    if (geteuid() != 0) {
        fs::permissions(root, fs::perms::none);
        EXPECT_EQ(read("c.txt"), "<missing>") << "a folder locked since refuses as an open by name does";
        EXPECT_EQ(m_fs.OpenForReadingIn(root, "c.txt").status, host::FsReadStatus::PermissionDenied);
        fs::permissions(root, fs::perms::owner_all);
    }
    EXPECT_EQ(read("c.txt"), "new");
}
