// The file system of the machine, through POSIX calls.
#include "host/fs/FsBackends.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class PosixWriteFile final : public IHostWriteFile
{
public:
    PosixWriteFile(int fd, std::string path, std::string temp)
        : m_fd(fd), m_path(std::move(path)), m_temp(std::move(temp))
    {
    }
    ~PosixWriteFile() override
    {
        if (!m_committed) unlink(m_temp.c_str());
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
        // file would get, not mkstemp's owner-only ones.
        if (ok) {
            struct stat old;
            const mode_t mode = stat(m_path.c_str(), &old) == 0 ? (old.st_mode & 0777) : (0666 & ~ProcessUmask());
            ok = fchmod(m_fd.Get(), mode) == 0;
        }
        m_fd.Reset(-1);
        if (ok) ok = rename(m_temp.c_str(), m_path.c_str()) == 0;
        if (!ok) {
            m_ok = false;
            return false;
        }
        m_committed = true;
        // The rename itself reaches the disk with its folder.
        const size_t slash = m_path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
        Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0) fsync(dir.Get());
        return true;
    }

private:
    Fd m_fd;
    std::string m_path;
    std::string m_temp;
    bool m_ok = true;
    bool m_committed = false;
};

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
        if (!NoteRegular(st, result)) return result;
        // Reads of a regular file do not block; the flag only mattered for the open.
        const int flags = fcntl(file->Get(), F_GETFL);
        if (flags >= 0) fcntl(file->Get(), F_SETFL, flags & ~O_NONBLOCK);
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
        std::string temp = path + ".XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixWriteFile>(fd, path, std::move(temp));
    }

    bool AppendFile(const std::string& path, const void* data, size_t size) override
    {
        if (path.empty()) return false;
        Fd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        return fd.Get() >= 0 && WriteAll(fd.Get(), data, size);
    }

    std::vector<FsEntry> ListFolder(const std::string& folder) override
    {
        std::vector<FsEntry> entries;
        DIR* d = opendir(folder.c_str());
        if (d == nullptr) return entries;
        const int fd = dirfd(d);
        while (dirent* entry = readdir(d)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            FsEntry e;
            e.name = name;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.info.kind = KindOf(st.st_mode);
                e.info.size = static_cast<uint64_t>(st.st_size);
                e.info.readable = faccessat(fd, name, R_OK, 0) == 0;
                e.info.writable = faccessat(fd, name, W_OK, 0) == 0;
            }
            entries.push_back(std::move(e));
        }
        closedir(d);
        return entries;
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

    std::string ExecutablePath() override
    {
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
};

}  // namespace

std::unique_ptr<IHostFs> MakePosixFs() { return std::make_unique<PosixFs>(); }

}  // namespace host
