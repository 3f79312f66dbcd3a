// The file system of the machine, through POSIX calls.
#include "host/fs/FsBackends.h"

#include "host/os/System.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

FsKind KindOf(mode_t mode)
{
    if (S_ISREG(mode)) return FsKind::Regular;
    if (S_ISDIR(mode)) return FsKind::Directory;
    if (S_ISFIFO(mode)) return FsKind::Fifo;
    if (S_ISSOCK(mode)) return FsKind::Socket;
    if (S_ISCHR(mode)) return FsKind::CharDevice;
    if (S_ISBLK(mode)) return FsKind::BlockDevice;
    if (S_ISLNK(mode)) return FsKind::Link;
    return FsKind::Other;
}

// Closes a descriptor when it leaves scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The result of an open or stat that failed, from errno.
FsOpenResult Failure()
{
    const int error = errno;
    FsOpenResult result;
    if (error == ENOENT || error == ENOTDIR) {
        result.status = FsReadStatus::NotFound;
    } else if (error == EACCES || error == EPERM) {
        result.status = FsReadStatus::PermissionDenied;
    } else {
        result.status = FsReadStatus::Failed;
        result.error = std::strerror(error);
    }
    return result;
}

// Notes the kind of what st describes; false (status NotRegular) unless it is a regular file.
bool NoteRegular(const struct stat& st, FsOpenResult& result)
{
    result.kind = KindOf(st.st_mode);
    if (result.kind == FsKind::Regular) return true;
    result.status = FsReadStatus::NotRegular;
    return false;
}

class PosixFile final : public IHostFile
{
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    int Get() const { return m_fd.Get(); }
    bool Read(void* to, size_t size) override
    {
        auto* p = static_cast<uint8_t*>(to);
        while (size > 0) {
            const ssize_t n = read(m_fd.Get(), p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    uint8_t* MapCopyOnWrite(size_t size) override
    {
        if (size == 0) return nullptr;
        // A page becomes this process's own copy only when it is written; one
        // only read stays the cached file's. Pages come in as they are first
        // read, each fault bringing its neighbours along: several times
        // cheaper than making every page present in the call, which also
        // brings in the parts (sound, texture pages) that the start never
        // reads.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_fd.Get(), 0);
        if (p == MAP_FAILED) return nullptr;
        // The file must still hold every mapped byte: a page past its end
        // cannot be read.
        struct stat st;
        if (fstat(m_fd.Get(), &st) != 0 || uint64_t(st.st_size) < uint64_t(size)) {
            munmap(p, size);
            return nullptr;
        }
        Os_NoteFileMapping(p, size);
        return static_cast<uint8_t*>(p);
    }

private:
    Fd m_fd;
};

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The process's file-creation mask, read without changing it (umask() would
// change it for a moment under every other thread).
mode_t ProcessUmask()
{
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

// A temporary file in an open folder that takes its target's name on Commit.
class PosixWriteFile final : public IHostWriteFile
{
public:
    PosixWriteFile(int dir, int fd, std::string name, std::string temp)
        : m_dir(dir), m_fd(fd), m_name(std::move(name)), m_temp(std::move(temp))
    {
    }
    ~PosixWriteFile() override
    {
        if (!m_committed) unlinkat(m_dir.Get(), m_temp.c_str(), 0);
    }

    bool Write(const void* data, size_t size) override
    {
        m_ok = m_ok && WriteAll(m_fd.Get(), data, size);
        return m_ok;
    }

    bool Commit() override
    {
        if (m_committed || !m_ok) return false;
        bool ok = fsync(m_fd.Get()) == 0;
        // A replaced file keeps its permissions; a new one gets those any new
        // file would get, not the temporary file's owner-only ones.
        if (ok) {
            struct stat old;
            const bool exists =
                fstatat(m_dir.Get(), m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
            const mode_t mode = exists ? (old.st_mode & 0777) : (0666 & ~ProcessUmask());
            ok = fchmod(m_fd.Get(), mode) == 0;
        }
        // A close can report a write the disk refused late. A second handle
        // keeps the file's lock until it has its name, so no cleaner takes it
        // for a leftover in between.
        Fd lock(dup(m_fd.Get()));
        if (ok) ok = close(m_fd.Get()) == 0;
        m_fd.Release();
        // renameat replaces a symbolic link at the target itself, never what it points to.
        if (ok) ok = renameat(m_dir.Get(), m_temp.c_str(), m_dir.Get(), m_name.c_str()) == 0;
        if (!ok) {
            m_ok = false;
            return false;
        }
        m_committed = true;
        // The rename itself reaches the disk with its folder.
        fsync(m_dir.Get());
        return true;
    }

private:
    Fd m_dir;
    Fd m_fd;
    std::string m_name;
    std::string m_temp;
    bool m_ok = true;
    bool m_committed = false;
};

// A random number for a temporary file's name; where the system has no
// randomness to give, the clock and the attempt make one that is unlikely to
// clash (a clash only costs another attempt).
uint64_t TempSuffix(int attempt)
{
    uint64_t value = 0;
    if (Os_RandomBytes(&value, sizeof value)) return value;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    value = uint64_t(now.tv_sec) * 1000000007u ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 32);
    return value * 0x9E3779B97F4A7C15ull + uint64_t(attempt);
}

// Makes a temporary file beside name in the open folder dir (which the writer takes over).
std::unique_ptr<IHostWriteFile> CreateTempIn(int dir, const std::string& name)
{
    if (dir < 0) return nullptr;
    Fd folder(dir);
    if (name.empty() || name == "." || name == "..") return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx~",
                      static_cast<unsigned long long>(TempSuffix(attempt) & 0xFFFFFFFFFFFFull));
        std::string temp = name + suffix;
        const int fd = openat(folder.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The lock marks the file as being written: RemoveLeftoversIn leaves a
        // locked one alone, and the lock goes with the process that held it.
        if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0) return std::make_unique<PosixWriteFile>(folder.Release(), fd, name, std::move(temp));
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// Splits "a/b/c" into its folder part ("a/b", "" for none) and its last name.
void SplitLast(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Opens path beneath the open folder root. The kernel's RESOLVE_BENEATH keeps
// every step (links and ".." included) inside; without openat2 each component
// is opened in turn with O_NOFOLLOW and ".." is refused.
int OpenBeneath(int root, const std::string& path, int flags, mode_t mode = 0)
{
    const std::string rel = path.empty() ? std::string(".") : path;
    if (rel[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);

    Fd dir(dup(root));
    size_t start = 0;
    while (dir.Get() >= 0) {
        size_t end = rel.find('/', start);
        const bool last = end == std::string::npos;
        if (last) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        if (part.empty() || part == ".") {
            // A new open of the folder rather than a copy of its descriptor: a
            // copy shares its reading position, and the root may be one that
            // stays open for later calls.
            if (last) return openat(dir.Get(), ".", flags | O_CLOEXEC, mode);
            continue;
        }
        if (last) return openat(dir.Get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        dir.Reset(openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return -1;
}

// The root folder opened, or the working folder for an empty root.
int OpenRoot(const std::string& root)
{
    return open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The root folder last opened, kept open. Every file of the save area is
// opened beneath it, and opening the folder for each costs two system calls
// (the open and the close); a look at the name, to see that it still leads to
// the same folder with the same owner and permissions, costs one. A folder
// removed, moved, replaced or changed since is opened afresh, so every call
// sees what an open by name would see. Shared between threads: a caller holds
// the descriptor for as long as it uses it, even when another replaces it.
class KeptRoot
{
public:
    // The folder open, or null with errno set as opening it gives.
    std::shared_ptr<const Fd> Open(const std::string& root)
    {
        struct stat now;
        const bool named = stat(root.c_str(), &now) == 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (named && m_fd && m_root == root && Same(now, m_info)) return m_fd;
        }
        const int opened = OpenRoot(root);
        if (opened < 0) return nullptr;
        auto fd = std::make_shared<const Fd>(opened);
        struct stat info;
        if (fstat(opened, &info) != 0) return fd;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_root = root;
        m_info = info;
        m_fd = fd;
        return fd;
    }

private:
    static bool Same(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
               a.st_gid == b.st_gid;
    }

    std::mutex m_mutex;
    std::string m_root;
    struct stat m_info = {};
    std::shared_ptr<const Fd> m_fd;
};

// Opens path inside root (see IHostFs): beneath it, or as it stands for an empty root.
int OpenIn(KeptRoot& roots, const std::string& root, const std::string& path, int flags, mode_t mode = 0)
{
    if (root.empty()) return open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC, mode);
    const std::shared_ptr<const Fd> r = roots.Open(root);
    if (!r) return -1;
    return OpenBeneath(r->Get(), path, flags, mode);
}

// The folder holding path's last name, opened (inside root), and that name.
int OpenParentIn(KeptRoot& roots, const std::string& root, const std::string& path, std::string& name)
{
    std::string folder;
    SplitLast(path, folder, name);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    if (folder.empty() && root.empty()) folder.push_back('.');
    return OpenIn(roots, root, folder, O_RDONLY | O_DIRECTORY);
}

// Removes everything in the open folder dir without following links.
bool EmptyFolder(int dir)
{
    Fd own(dup(dir));
    if (own.Get() < 0) return false;
    DIR* d = fdopendir(own.Get());
    if (d == nullptr) return false;
    own.Release();
    std::vector<std::string> names;
    while (dirent* entry = readdir(d)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(d);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            Fd sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.Get() < 0 || !EmptyFolder(sub.Get())) return false;
            if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return false;
        } else if (unlinkat(dir, name.c_str(), 0) != 0) {
            return false;
        }
    }
    return true;
}

enum class ListDetail : uint8_t
{
    Full,      // each entry's kind, size and what this process may do with it
    KindOnly,  // its kind alone, from the listing itself where the file system gives it
};

FsKind KindOfEntry(unsigned char type)
{
    switch (type) {
    case DT_REG: return FsKind::Regular;
    case DT_DIR: return FsKind::Directory;
    case DT_FIFO: return FsKind::Fifo;
    case DT_SOCK: return FsKind::Socket;
    case DT_CHR: return FsKind::CharDevice;
    case DT_BLK: return FsKind::BlockDevice;
    case DT_LNK: return FsKind::Link;
    default: return FsKind::Missing;  // unknown: asked of the entry itself
    }
}

// Calls each(name, type) for the entries of the open folder dir but "." and
// "..", type being the listing's own DT_ kind of the entry. The records are
// read from the system as they are: a directory stream would first look at
// the descriptor and set its flags, three calls more at every listing (and the
// start lists two folders). The descriptor's position moves to the folder's
// end. False when the folder could not be read to its end.
template <typename Each> bool ForEachEntry(int dir, Each&& each)
{
    constexpr size_t kBufferBytes = 32768;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
    if (!buffer) return false;
    for (;;) {
        const ssize_t n = getdents64(dir, buffer.get(), kBufferBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        for (size_t at = 0; at < size_t(n);) {
            dirent64 entry;
            constexpr size_t kHead = offsetof(dirent64, d_name);
            if (size_t(n) - at < kHead) return false;
            std::memcpy(&entry, buffer.get() + at, kHead);
            // A record runs past what was read, or is too short to hold its name: not a listing.
            if (entry.d_reclen <= kHead || entry.d_reclen > size_t(n) - at) return false;
            const char* name = buffer.get() + at + kHead;
            if (std::memchr(name, '\0', entry.d_reclen - kHead) == nullptr) return false;
            at += entry.d_reclen;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            each(name, entry.d_type);
        }
    }
}

// The entries of the open folder dir, which stays open; with `wanted`, only
// the names it accepts.
std::vector<FsEntry> ListFolderEntries(int dir, bool (*wanted)(const char* name) = nullptr,
                                       ListDetail detail = ListDetail::Full)
{
    std::vector<FsEntry> entries;
    if (dir < 0) return entries;
    ForEachEntry(dir, [&](const char* name, unsigned char type) {
        if (wanted != nullptr && !wanted(name)) return;
        FsEntry e;
        e.name = name;
        if (detail == ListDetail::KindOnly) {
            e.info.kind = KindOfEntry(type);
            if (e.info.kind != FsKind::Missing) {
                entries.push_back(std::move(e));
                return;
            }
        }
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.info.kind = KindOf(st.st_mode);
            e.info.size = static_cast<uint64_t>(st.st_size);
            e.info.readable = faccessat(dir, name, R_OK, 0) == 0;
            e.info.writable = faccessat(dir, name, W_OK, 0) == 0;
        }
        entries.push_back(std::move(e));
    });
    return entries;
}

// The same of a folder the listing takes over (and closes).
std::vector<FsEntry> ListOpenFolder(int dir, bool (*wanted)(const char* name) = nullptr)
{
    const Fd own(dir);
    return ListFolderEntries(dir, wanted);
}

// True for the names CreateTempIn gives: "<name>.<12 hex digits>~".
bool IsTempName(const std::string& name)
{
    constexpr size_t kSuffix = 14;  // ".", 12 digits, "~"
    if (name.size() <= kSuffix || name.back() != '~') return false;
    const size_t dot = name.size() - kSuffix;
    if (name[dot] != '.') return false;
    for (size_t i = dot + 1; i + 1 < name.size(); ++i)
        if (std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
    return true;
}

// Removes the unlocked temporary files in the open folder dir and in the
// folders below it (links are never followed); depth bounds the descent.
int RemoveLeftoversBelow(int dir, int depth)
{
    int removed = 0;
    // The caller's descriptor is listed (its position does not matter to the
    // calls made through it below).
    for (const FsEntry& e : ListFolderEntries(dir, nullptr, ListDetail::KindOnly)) {
        if (e.info.kind == FsKind::Directory) {
            if (depth <= 0) continue;
            Fd sub(openat(dir, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.Get() >= 0) removed += RemoveLeftoversBelow(sub.Get(), depth - 1);
            continue;
        }
        if (e.info.kind != FsKind::Regular || !IsTempName(e.name)) continue;
        Fd file(openat(dir, e.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        // A file another writer still holds is being written now.
        if (file.Get() < 0 || flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (unlinkat(dir, e.name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

bool PartIsSafe(const std::string& part)
{
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

class PosixFs final : public IHostFs
{
public:
    FsInfo Stat(const std::string& path) override
    {
        FsInfo info;
        struct stat st;
        if (path.empty() || stat(path.c_str(), &st) != 0) return info;
        info.kind = KindOf(st.st_mode);
        info.size = static_cast<uint64_t>(st.st_size);
        info.readable = access(path.c_str(), R_OK) == 0;
        info.writable = access(path.c_str(), W_OK) == 0;
        return info;
    }

    FsKind Kind(const std::string& path) override
    {
        struct stat st;
        if (path.empty() || stat(path.c_str(), &st) != 0) return FsKind::Missing;
        return KindOf(st.st_mode);
    }

    FsOpenResult OpenForReading(const std::string& path) override
    {
        FsOpenResult result;
        if (path.empty()) {
            result.status = FsReadStatus::NotFound;
            return result;
        }
        // The kind is checked on the name before the open, and again on what was opened.
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return Failure();
        if (!NoteRegular(st, result)) return result;
        auto file = std::make_unique<PosixFile>(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file->Get() < 0 || fstat(file->Get(), &st) != 0) return Failure();
        // What was opened is a regular file, whose reads the non-blocking
        // flag does not change: it only mattered for the open, and stays.
        if (!NoteRegular(st, result)) return result;
        result.status = FsReadStatus::Ok;
        result.size = static_cast<uint64_t>(st.st_size);
        result.file = std::move(file);
        return result;
    }

    FsReadStatus ReadFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes,
                          FsOverLimit overLimit) override
    {
        out.clear();
        FsOpenResult opened = OpenForReading(path);
        if (opened.status != FsReadStatus::Ok) return opened.status;
        uint64_t size = opened.size;
        if (size > maxBytes) {
            if (overLimit == FsOverLimit::Refuse) return FsReadStatus::TooLarge;
            size = maxBytes;
        }
        if (size > SIZE_MAX) return FsReadStatus::TooLarge;
        out.resize(static_cast<size_t>(size));
        if (!opened.file->Read(out.data(), out.size())) {
            out.clear();
            return FsReadStatus::Failed;
        }
        return FsReadStatus::Ok;
    }

    std::unique_ptr<IHostWriteFile> CreateAtomic(const std::string& path) override
    {
        if (path.empty() || path.back() == '/') return nullptr;
        std::string name;
        const int dir = OpenParentIn(m_roots, "", path, name);
        return CreateTempIn(dir, name);
    }

    bool AppendFile(const std::string& path, const void* data, size_t size) override
    {
        if (path.empty()) return false;
        Fd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        return fd.Get() >= 0 && WriteAll(fd.Get(), data, size);
    }

    std::vector<FsEntry> ListFolder(const std::string& folder) override
    {
        return ListOpenFolder(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    std::vector<FsEntry> ListFolderNamed(const std::string& folder, bool (*wanted)(const char* name)) override
    {
        return ListOpenFolder(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), wanted);
    }

    bool MoveBeneath(const std::string& folder, const std::string& name, const std::vector<std::string>& parts) override
    {
        if (parts.empty() || !PartIsSafe(name)) return false;
        for (const std::string& part : parts)
            if (!PartIsSafe(part)) return false;
        Fd source(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (source.Get() < 0) return false;
        Fd dir(dup(source.Get()));
        // Walk down folder by folder, never through a symbolic link.
        for (size_t i = 0; dir.Get() >= 0 && i + 1 < parts.size(); ++i) {
            mkdirat(dir.Get(), parts[i].c_str(), 0777);
            dir.Reset(openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (dir.Get() < 0) return false;
        return renameat2(source.Get(), name.c_str(), dir.Get(), parts.back().c_str(), RENAME_NOREPLACE) == 0;
    }

    FsInfo StatIn(const std::string& root, const std::string& path) override
    {
        FsInfo info;
        if (root.empty()) return Stat(path);
        Fd fd(OpenIn(m_roots, root, path, O_PATH));
        struct stat st;
        if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) return info;
        info.kind = KindOf(st.st_mode);
        info.size = static_cast<uint64_t>(st.st_size);
        const std::string proc = "/proc/self/fd/" + std::to_string(fd.Get());
        info.readable = access(proc.c_str(), R_OK) == 0;
        info.writable = access(proc.c_str(), W_OK) == 0;
        return info;
    }

    FsOpenResult OpenForReadingIn(const std::string& root, const std::string& path) override
    {
        if (root.empty()) return OpenForReading(path);
        FsOpenResult result;
        auto file = std::make_unique<PosixFile>(OpenIn(m_roots, root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
        struct stat st;
        if (file->Get() < 0 || fstat(file->Get(), &st) != 0) return Failure();
        if (!NoteRegular(st, result)) return result;  // the flag stays, as above
        result.status = FsReadStatus::Ok;
        result.size = static_cast<uint64_t>(st.st_size);
        result.file = std::move(file);
        return result;
    }

    std::unique_ptr<IHostWriteFile> CreateAtomicIn(const std::string& root, const std::string& path) override
    {
        if (path.empty() || path.back() == '/') return nullptr;
        std::string name;
        const int dir = OpenParentIn(m_roots, root, path, name);
        return CreateTempIn(dir, name);
    }

    bool CreateFoldersIn(const std::string& root, const std::string& path) override
    {
        std::string done;
        size_t start = 0;
        if (root.empty() && !path.empty() && path[0] == '/') {
            done = "/";
            start = 1;
        }
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") return false;
            Fd parent(OpenIn(m_roots, root, done.empty() ? std::string(root.empty() ? "." : "") : done,
                             O_RDONLY | O_DIRECTORY));
            if (parent.Get() < 0) return false;
            if (mkdirat(parent.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) return false;
            if (!done.empty() && done.back() != '/') done += '/';
            done += part;
        }
        Fd last(OpenIn(m_roots, root, path, O_RDONLY | O_DIRECTORY));
        return last.Get() >= 0;
    }

    bool RemoveFileIn(const std::string& root, const std::string& path) override
    {
        std::string name;
        Fd dir(OpenParentIn(m_roots, root, path, name));
        return dir.Get() >= 0 && unlinkat(dir.Get(), name.c_str(), 0) == 0;
    }

    bool RenameIn(const std::string& root, const std::string& from, const std::string& to) override
    {
        std::string fromName;
        std::string toName;
        Fd fromDir(OpenParentIn(m_roots, root, from, fromName));
        Fd toDir(OpenParentIn(m_roots, root, to, toName));
        return fromDir.Get() >= 0 && toDir.Get() >= 0 &&
               renameat(fromDir.Get(), fromName.c_str(), toDir.Get(), toName.c_str()) == 0;
    }

    std::vector<FsEntry> ListFolderIn(const std::string& root, const std::string& path) override
    {
        return ListOpenFolder(OpenIn(m_roots, root, path, O_RDONLY | O_DIRECTORY));
    }

    int RemoveLeftoversIn(const std::string& root) override
    {
        Fd dir(OpenRoot(root));
        if (root.empty() || dir.Get() < 0) return 0;
        return RemoveLeftoversBelow(dir.Get(), 16);
    }

    bool RemoveTreeIn(const std::string& root, const std::string& path) override
    {
        std::string name;
        Fd parent(OpenParentIn(m_roots, root, path, name));
        if (parent.Get() < 0) return false;
        Fd dir(openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.Get() < 0 || !EmptyFolder(dir.Get())) return false;
        return unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) == 0;
    }

    std::string CurrentDirectory() override
    {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
        return cwd;
    }

    int64_t StartProcess(const std::vector<std::string>& argv, const std::string& folder) override
    {
        ReapFinished();
        if (argv.empty() || argv[0].empty()) return -1;
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        pid_t pid = 0;
        const int rc = argv[0].find('/') == std::string::npos
                           ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                           : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // glibc reports a program that cannot be run, or a folder that cannot be entered, here.
        if (rc != 0) return -1;
        m_children.push_back(pid);
        return pid;
    }

    bool ProcessRunning(int64_t id) override
    {
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (m_children[i] != id) continue;
            int status = 0;
            if (waitpid(m_children[i], &status, WNOHANG) == 0) return true;
            m_children.erase(m_children.begin() + static_cast<long>(i));
            return false;
        }
        return false;
    }

    std::string ExecutablePath() override
    {
        // The name the program was started by, when it is absolute, made
        // canonical: it names the file /proc/self/exe does, which costs a new
        // process a look-up of its own /proc entries, several times the
        // walk. A name through a descriptor (an fexecve) is not walked:
        // that descriptor has gone.
        const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        if (started != nullptr && started[0] == '/' && std::strncmp(started, "/dev/fd/", 8) != 0 &&
            std::strncmp(started, "/proc/", 6) != 0) {
            if (char* real = realpath(started, nullptr)) {
                std::string result = real;
                std::free(real);
                return result;
            }
        }
        char buffer[PATH_MAX + 1];
        const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
        if (n <= 0) return std::string();
        return std::string(buffer, static_cast<size_t>(n));
    }

    std::string AbsolutePath(const std::string& path) override
    {
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string result = real;
            std::free(real);
            return result;
        }
        if (!path.empty() && path[0] == '/') return path;
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return path;
        return std::string(cwd) + "/" + path;
    }

    std::string Environment(const char* name) override
    {
        const char* value = name != nullptr ? std::getenv(name) : nullptr;
        return value != nullptr ? std::string(value) : std::string();
    }

private:
    // Children not waited for are reaped whenever another starts, so none is left a zombie.
    void ReapFinished()
    {
        for (size_t i = 0; i < m_children.size();) {
            int status = 0;
            if (waitpid(m_children[i], &status, WNOHANG) == m_children[i])
                m_children.erase(m_children.begin() + static_cast<long>(i));
            else
                ++i;
        }
    }

    std::vector<pid_t> m_children;
    // The root folder calls work beneath, kept open between them.
    KeptRoot m_roots;
};

}  // namespace

std::unique_ptr<IHostFs> MakePosixFs() { return std::make_unique<PosixFs>(); }

void Fs_UnmapFile(uint8_t* image, size_t size)
{
    if (image == nullptr || size == 0) return;
    Os_ForgetFileMapping(image);
    munmap(image, size);
}

}  // namespace host
