// The file-system stand-in: files, folders, paths, the environment and the
// running executable's path.
//
// The engine never opens, lists or renames anything itself: it asks this
// interface, so that the rules below hold everywhere. Reading refuses what is
// not a regular file before opening it for data (a FIFO or a device given as a
// file must not block or stream forever) and refuses what is larger than the
// caller allows. Writing a whole file goes to a temporary name in the same
// folder, is flushed to the disk and then renamed over the target, so a crash
// leaves the old file or the new one, never half of either. Moving into folders
// beneath another never follows a symbolic link out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

enum class FsKind : uint8_t
{
    Missing,  // nothing at the path (or it cannot be reached)
    Regular,
    Directory,
    Fifo,
    Socket,
    CharDevice,
    BlockDevice,
    Link,  // only where links are not followed (folder listings)
    Other,
};

struct FsInfo
{
    FsKind kind = FsKind::Missing;
    uint64_t size = 0;      // bytes; meaningful for regular files
    bool readable = false;  // this process may open it for reading
    bool writable = false;  // this process may open it for writing
};

struct FsEntry
{
    std::string name;  // the entry's name within its folder
    FsInfo info;       // the entry itself: a symbolic link is reported as a link
};

enum class FsReadStatus : uint8_t
{
    Ok,
    NotFound,
    NotRegular,  // a folder, FIFO, device or socket
    PermissionDenied,
    TooLarge,  // larger than the caller's limit
    Failed,    // any other error while opening or reading
};

// What ReadFile does with a file larger than its limit.
enum class FsOverLimit : uint8_t
{
    Refuse,    // read nothing and report TooLarge
    Truncate,  // read the first maxBytes bytes and report Ok
};

// A regular file open for reading (see IHostFs::OpenForReading).
class IHostFile
{
public:
    virtual ~IHostFile() = default;
    // Reads exactly size bytes from the current position; false on an error or
    // when the file ends first.
    virtual bool Read(void* to, size_t size) = 0;
    // The file's first size bytes mapped copy-on-write: they are read from the
    // system's cache of the file rather than copied into fresh memory, and what
    // this process writes into them stays its own. nullptr when the file cannot
    // be mapped (read it instead). Given back with Fs_UnmapFile.
    virtual uint8_t* MapCopyOnWrite(size_t size) = 0;
};

// Gives back a mapping of IHostFile::MapCopyOnWrite, of the size it was asked for.
void Fs_UnmapFile(uint8_t* image, size_t size);

// A file being written under a temporary name beside its target (see
// IHostFs::CreateAtomic). Commit flushes it to the disk and renames it over the
// target; a file destroyed without a successful Commit leaves no trace and the
// target untouched.
class IHostWriteFile
{
public:
    virtual ~IHostWriteFile() = default;
    // Appends size bytes; false on an error (the file is then spoiled).
    virtual bool Write(const void* data, size_t size) = 0;
    // fsync, rename over the target, fsync of its folder; false when any step fails.
    virtual bool Commit() = 0;
};

struct FsOpenResult
{
    FsReadStatus status = FsReadStatus::Failed;  // Ok, NotFound, NotRegular, PermissionDenied or Failed
    FsKind kind = FsKind::Missing;               // what is at the path (NotRegular says which kind)
    uint64_t size = 0;                           // bytes, when status is Ok
    std::string error;                           // the system's words, when status is Failed
    std::unique_ptr<IHostFile> file;             // set when status is Ok
};

class IHostFs
{
public:
    virtual ~IHostFs() = default;

    // What is at path; symbolic links are followed.
    virtual FsInfo Stat(const std::string& path) = 0;
    // Only the kind of what is at path (one look, where Stat also asks what
    // this process may do with it); symbolic links are followed.
    virtual FsKind Kind(const std::string& path) = 0;
    // Opens a regular file for reading. Anything else is refused before it is
    // opened, and the file is opened without blocking, so a name swapped for a
    // FIFO in between cannot hold the process either.
    virtual FsOpenResult OpenForReading(const std::string& path) = 0;
    // Reads a regular file whole into out (emptied first; left empty on failure).
    virtual FsReadStatus ReadFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes,
                                  FsOverLimit overLimit = FsOverLimit::Refuse) = 0;
    // Starts replacing the file at path, for a writer that streams its data;
    // null when the temporary file cannot be made.
    virtual std::unique_ptr<IHostWriteFile> CreateAtomic(const std::string& path) = 0;
    // Replaces the file at path with data: temporary name, flush, fsync, rename.
    // False (and the old file untouched) when any step fails.
    bool WriteFileAtomic(const std::string& path, const void* data, size_t size)
    {
        std::unique_ptr<IHostWriteFile> file = CreateAtomic(path);
        return file && file->Write(data, size) && file->Commit();
    }
    // Appends to the file at path, making it when missing (logs).
    virtual bool AppendFile(const std::string& path, const void* data, size_t size) = 0;
    // The entries of a folder, "." and ".." left out; empty when it cannot be read.
    virtual std::vector<FsEntry> ListFolder(const std::string& folder) = 0;
    // The entries whose names `wanted` accepts; the others are passed over
    // without a look at the file (a large folder costs no system call per entry).
    virtual std::vector<FsEntry> ListFolderNamed(const std::string& folder, bool (*wanted)(const char* name)) = 0;
    // Moves folder/name to folder/parts[0]/.../parts[n-1], making the folders on
    // the way. No part may be empty, "." or "..", or hold a "/"; no folder on the
    // way may be a symbolic link; an existing target is never replaced.
    virtual bool MoveBeneath(const std::string& folder, const std::string& name,
                             const std::vector<std::string>& parts) = 0;

    // ---- Inside a folder ----
    // These take a root folder and a path inside it ("a/b/c.txt"). Every
    // component is resolved beneath the root: ".." cannot climb out of it and a
    // symbolic link that leads out of it is refused (openat2 with RESOLVE_BENEATH
    // where the kernel has it, else no symbolic link below the root is followed
    // at all). An empty root means no confinement: the path is used as it stands.
    virtual FsInfo StatIn(const std::string& root, const std::string& path) = 0;
    virtual FsOpenResult OpenForReadingIn(const std::string& root, const std::string& path) = 0;
    // As CreateAtomic; the folders on the way must exist (CreateFoldersIn).
    virtual std::unique_ptr<IHostWriteFile> CreateAtomicIn(const std::string& root, const std::string& path) = 0;
    // Makes the folder path and every missing folder above it; true when it is a folder afterwards.
    virtual bool CreateFoldersIn(const std::string& root, const std::string& path) = 0;
    // Removes a file (a symbolic link itself, never what it points to); folders are refused.
    virtual bool RemoveFileIn(const std::string& root, const std::string& path) = 0;
    virtual bool RenameIn(const std::string& root, const std::string& from, const std::string& to) = 0;
    // The entries of the folder path, as ListFolder.
    virtual std::vector<FsEntry> ListFolderIn(const std::string& root, const std::string& path) = 0;
    // Removes the temporary files that writes cut short by a crash left in the
    // root folder and the folders below it (a file still being written by a
    // running process stays); returns how many went. An empty root removes nothing.
    virtual int RemoveLeftoversIn(const std::string& root) = 0;
    // Removes a folder and everything in it without following any symbolic
    // link: links inside are removed as links, and a path that is itself a
    // link is refused. False at the first entry that cannot be removed.
    virtual bool RemoveTreeIn(const std::string& root, const std::string& path) = 0;

    // The process's working folder (no trailing "/" except for "/"); empty when unknown.
    virtual std::string CurrentDirectory() = 0;
    // Starts a program with this argument vector (argv[0] is looked up on PATH
    // when it holds no "/") in the folder (empty: the current one); never
    // through a shell. Returns the process id, or -1 when it did not start.
    virtual int64_t StartProcess(const std::vector<std::string>& argv, const std::string& folder) = 0;
    // True while a process started by StartProcess runs; a finished one is reaped.
    virtual bool ProcessRunning(int64_t id) = 0;

    // The running executable's full path; empty when it cannot be found.
    virtual std::string ExecutablePath() = 0;
    // The absolute form of path: links resolved when it exists, else joined to
    // the working folder.
    virtual std::string AbsolutePath(const std::string& path) = 0;
    // The environment variable's value; empty when it is not set.
    virtual std::string Environment(const char* name) = 0;
};

// The process's file system.
IHostFs& Fs_Host();

}  // namespace host
