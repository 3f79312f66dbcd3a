// The save-area sandbox and the whole-file operations built on it.
#include "IO/LoadSave.h"

#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"
#include "Variable/Variable_Global.h"

#include "host/fs/Fs.h"

#include <cstring>
#include <deque>
#include <string_view>

namespace {

struct LoadSaveState
{
    std::deque<LoadSaveAllowedPath> entries;  // storage of both lists; entries never move
    const LoadSaveAllowedPath* readHead = nullptr;
    const LoadSaveAllowedPath* writeHead = nullptr;
    std::string parentSaveArea;  // full name, "" when none
};

LoadSaveState s_state;

// The working folder, asked of the system at most once for each name resolved
// (and not at all when every name is absolute).
class WorkingFolder
{
public:
    const std::string& Get()
    {
        if (!m_known) {
            m_path = host::Fs_Host().CurrentDirectory();
            m_known = true;
        }
        return m_path;
    }
    // Its folder name (see FolderName), made once.
    const std::string& Folder();

private:
    std::string m_path;
    std::string m_folder;
    bool m_known = false;
    bool m_folderKnown = false;
};

bool Absolute(const char* name) { return name != nullptr && (name[0] == '/' || name[0] == '\\'); }

// Writes the components of text after full, each after a slash: empty ones
// and "." are passed over, and ".." takes back the last one written. "/"
// separates them, and "\\" too when backslashes is set.
void AppendParts(std::string& full, const char* text, size_t length, bool backslashes)
{
    size_t start = 0;
    while (start <= length) {
        size_t end = start;
        while (end < length && text[end] != '/' && !(backslashes && text[end] == '\\'))
            ++end;
        const std::string_view part(text + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            const size_t last = full.rfind('/');
            if (last != std::string::npos) full.resize(last);
            continue;
        }
        full += '/';
        full += part;
    }
}

// The name made absolute: a relative one is read after the working folder (an
// unknown one read as "/"). "\\" in the name separates as "/" does; a name
// ending in a separator (or an empty one, which names the working folder)
// keeps one trailing "/".
std::string FullName(const char* name, WorkingFolder& cwd)
{
    const char* text = name != nullptr ? name : "";
    const size_t length = std::strlen(text);
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    const bool relative = length == 0 || !separator(text[0]);
    const bool trailing = relative ? length == 0 || separator(text[length - 1])
                                   : length > 1 && separator(text[length - 1]);
    std::string full;
    if (relative) {
        const std::string& here = cwd.Get();
        full.reserve(here.size() + length + 2);
        AppendParts(full, here.data(), here.size(), false);
    } else {
        full.reserve(length + 1);
    }
    AppendParts(full, text, length, true);
    if (full.empty()) return "/";
    if (trailing) full += "/";
    return full;
}

// A folder's full name without a trailing "/" (except the root itself).
std::string FolderName(const std::string& folder, WorkingFolder& cwd)
{
    if (folder.empty()) return std::string();
    std::string full = FullName(folder.c_str(), cwd);
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

const std::string& WorkingFolder::Folder()
{
    if (!m_folderKnown) {
        m_folder = FolderName(Get(), *this);
        m_folderKnown = true;
    }
    return m_folder;
}

std::string FolderName(const std::string& folder)
{
    WorkingFolder cwd;
    return FolderName(folder, cwd);
}

// The folder name of one of the engine's folders (the save area, the game's
// folder, the working directory variable), kept while the folder is named by
// the same absolute text: every name resolved asks for two or three of them.
class FolderOf
{
public:
    const std::string& Get(const char* folder, WorkingFolder& cwd)
    {
        const char* text = folder != nullptr ? folder : "";
        if (!Absolute(text)) {
            m_valid = false;
            m_name = FolderName(text, cwd);
            return m_name;
        }
        if (!m_valid || m_text != text) {
            m_text = text;
            m_name = FolderName(m_text, cwd);
            m_valid = true;
        }
        return m_name;
    }

private:
    std::string m_text;
    std::string m_name;
    bool m_valid = false;
};

// One set for each thread: files are resolved on worker threads too (the
// asynchronous saves and loads, audio groups).
thread_local FolderOf s_saveFolder;
thread_local FolderOf s_bundleFolder;
thread_local FolderOf s_gameFolder;

// The part of path after folder, without its leading "/" (path lies in folder).
std::string RestAfter(const std::string& path, const std::string& folder)
{
    size_t at = folder.size();
    while (at < path.size() && path[at] == '/')
        ++at;
    return path.substr(at);
}

std::string Join(const std::string& folder, const std::string& rest)
{
    if (rest.empty()) return folder + "/";
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

const std::string& SaveArea(WorkingFolder& cwd) { return s_saveFolder.Get(GetSaveDirectory(), cwd); }

std::string SaveArea()
{
    WorkingFolder cwd;
    return SaveArea(cwd);
}

bool SandboxOff() { return Options_Get(OPT_NO_SANDBOX); }

// Where a resolved path is opened: beneath the save area when it lies there.
void Locate(const std::string& path, std::string& root, std::string& rel, WorkingFolder& cwd)
{
    const std::string& save = SaveArea(cwd);
    if (!save.empty() && LoadSave_PathInFolder(path, save)) {
        root = save;
        rel = RestAfter(path, save);
        if (rel.empty()) rel.assign(1, '.');
    } else {
        root.clear();
        rel = path;
    }
}

void Locate(const std::string& path, std::string& root, std::string& rel)
{
    WorkingFolder cwd;
    Locate(path, root, rel, cwd);
}

// Where a resolved path is opened for reading: beneath the save area, or
// beneath the game's folder when it lies there, so that a link in either leads
// no read outside it. Without the sandbox a bundle path is opened as it stands.
void LocateForReading(const std::string& path, std::string& root, std::string& rel, WorkingFolder& cwd)
{
    Locate(path, root, rel, cwd);
    if (!root.empty() || SandboxOff()) return;
    const std::string& bundle = s_bundleFolder.Get(GetBundleDirectory(), cwd);
    if (bundle.empty() || bundle[0] != '/' || !LoadSave_PathInFolder(path, bundle)) return;
    root = bundle;
    rel = RestAfter(path, bundle);
    if (rel.empty()) rel.assign(1, '.');
}

bool AsciiLowerEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string LoadSave_FullName(const char* name)
{
    WorkingFolder cwd;
    return FullName(name, cwd);
}

bool LoadSave_PathInFolder(const std::string& path, const std::string& folder)
{
    if (folder.empty()) return false;
    if (folder == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

namespace {

// The resolutions, with the working folder of the call they serve: one call
// that resolves a name more than once (for reading and for writing) asks the
// system for the folder once.
int ResolveRead(std::string& out, const char* name, WorkingFolder& here)
{
    out.clear();
    if (name == nullptr) return -1;
    const std::string full = FullName(name, here);
    const std::string& cwd = here.Folder();
    const std::string& bundle = s_bundleFolder.Get(GetBundleDirectory(), here);
    const std::string& game = s_gameFolder.Get(Variable_GetWorkingDirectory().c_str(), here);
    if (LoadSave_PathInFolder(full, cwd)) {
        out = LoadSave_PathInFolder(full, bundle) ? full : Join(bundle, RestAfter(full, cwd));
    } else if (!game.empty() && LoadSave_PathInFolder(full, game)) {
        out = Join(bundle, RestAfter(full, game));
    } else if (SandboxOff() || LoadSave_IsPathAllowed(s_state.readHead, full)) {
        out = full;
    }
    return 0;
}

int ResolveWrite(std::string& out, const char* name, WorkingFolder& here)
{
    out.clear();
    if (name == nullptr) return -1;
    const std::string full = FullName(name, here);
    const bool allowed = LoadSave_IsPathAllowed(s_state.writeHead, full);
    const std::string& save = SaveArea(here);
    const std::string& cwd = here.Folder();
    const std::string& game = s_gameFolder.Get(Variable_GetWorkingDirectory().c_str(), here);
    // Without a save area (a game with no name yet) nothing is redirected: the
    // name would land relative to wherever the process happens to run. A name
    // already in the save area is taken first, since the working folder (often
    // the home folder here) may hold the save area.
    bool redirected = false;
    if (!save.empty()) {
        redirected = true;
        if (LoadSave_PathInFolder(full, save))
            out = full;
        else if (LoadSave_PathInFolder(full, cwd))
            out = Join(save, RestAfter(full, cwd));
        else if (!game.empty() && LoadSave_PathInFolder(full, game))
            out = Join(save, RestAfter(full, game));
        else
            redirected = false;
    }
    if (redirected) {
        if (allowed) g_pDebugConsole->Output("Warning! Save location - redirected to: '%s'\n", out.c_str());
        return 0;
    }
    if (!s_state.parentSaveArea.empty() && LoadSave_PathInFolder(full, s_state.parentSaveArea)) {
        out = full;
        if (allowed)
            g_pDebugConsole->Output("Warning! Save location - redirected to  parent app working dir: '%s'\n",
                                    out.c_str());
        return 0;
    }
    if (SandboxOff() || allowed) {
        out = full;
        return 0;
    }
    g_pDebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return 0;
}

bool CanOpenForRead(const std::string& path, WorkingFolder& cwd)
{
    if (path.empty()) return false;
    std::string root;
    std::string rel;
    LocateForReading(path, root, rel, cwd);
    return host::Fs_Host().OpenForReadingIn(root, rel).status == host::FsReadStatus::Ok;
}

bool BundleFileExists(const char* name, WorkingFolder& cwd)
{
    std::string path;
    ResolveRead(path, name, cwd);
    return CanOpenForRead(path, cwd);
}

bool SaveFileExists(const char* name, WorkingFolder& cwd)
{
    std::string path;
    ResolveWrite(path, name, cwd);
    return CanOpenForRead(path, cwd);
}

}  // namespace

int LoadSave_ResolveReadPath(std::string& out, const char* name)
{
    WorkingFolder here;
    return ResolveRead(out, name, here);
}

int LoadSave_ResolveWritePath(std::string& out, const char* name)
{
    WorkingFolder here;
    return ResolveWrite(out, name, here);
}

bool LoadSave_CanOpenForRead(const std::string& path)
{
    WorkingFolder cwd;
    return CanOpenForRead(path, cwd);
}

bool LoadSave_BundleFileExists(const char* name)
{
    WorkingFolder cwd;
    return BundleFileExists(name, cwd);
}

bool LoadSave_SaveFileExists(const char* name)
{
    WorkingFolder cwd;
    return SaveFileExists(name, cwd);
}

bool LoadSave_FileExists(const char* name)
{
    WorkingFolder cwd;
    return BundleFileExists(name, cwd) || SaveFileExists(name, cwd);
}

std::string LoadSave_ResolveExisting(const char* name)
{
    WorkingFolder cwd;
    std::string path;
    if (SaveFileExists(name, cwd)) {
        ResolveWrite(path, name, cwd);
    } else if (BundleFileExists(name, cwd)) {
        ResolveRead(path, name, cwd);
    }
    return path;
}

namespace {

// The rest of a read whose file opened: false when it is too large or the read fails.
template <typename Bytes>
bool ReadOpened(host::FsOpenResult& opened, Bytes& out, uint64_t maxBytes, bool* tooLarge = nullptr)
{
    if (opened.size > maxBytes || opened.size > kLoadSaveMaxFile) {
        if (tooLarge != nullptr) *tooLarge = true;
        return false;
    }
    out.resize(static_cast<size_t>(opened.size));
    if (!out.empty() && !opened.file->Read(out.data(), out.size())) {
        out.clear();
        return false;
    }
    return true;
}

template <typename Bytes>
bool ReadWhole(const std::string& path, Bytes& out, WorkingFolder& cwd, uint64_t maxBytes = kLoadSaveMaxFile,
               bool* tooLarge = nullptr)
{
    out.clear();
    if (path.empty()) return false;
    std::string root;
    std::string rel;
    LocateForReading(path, root, rel, cwd);
    host::FsOpenResult opened = host::Fs_Host().OpenForReadingIn(root, rel);
    if (opened.status != host::FsReadStatus::Ok) return false;
    return ReadOpened(opened, out, maxBytes, tooLarge);
}

// One open in each place, and the bytes read from what was opened: a name
// checked in one place and opened again could meanwhile have become a link.
template <typename Bytes>
bool ReadSaveOrBundle(const char* name, Bytes& out, uint64_t maxBytes, bool* tooLarge = nullptr)
{
    out.clear();
    if (tooLarge != nullptr) *tooLarge = false;
    WorkingFolder cwd;
    std::string path;
    ResolveWrite(path, name, cwd);
    if (!path.empty()) {
        std::string root;
        std::string rel;
        LocateForReading(path, root, rel, cwd);
        host::FsOpenResult opened = host::Fs_Host().OpenForReadingIn(root, rel);
        // The file is there to read: it is the one read, whatever the read gives.
        if (opened.status == host::FsReadStatus::Ok) return ReadOpened(opened, out, maxBytes, tooLarge);
    }
    ResolveRead(path, name, cwd);
    return ReadWhole(path, out, cwd, maxBytes, tooLarge);
}

}  // namespace

bool LoadSave_ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    WorkingFolder cwd;
    return ReadWhole(path, out, cwd, maxBytes);
}

bool LoadSave_ReadSaveOrBundleFile(const char* name, std::string& out, uint64_t maxBytes, bool* tooLarge)
{
    return ReadSaveOrBundle(name, out, maxBytes, tooLarge);
}

bool LoadSave_ReadExistingFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    return ReadSaveOrBundle(name, out, maxBytes);
}

host::FsInfo LoadSave_StatResolved(const std::string& path)
{
    if (path.empty()) return host::FsInfo{};
    WorkingFolder cwd;
    std::string root;
    std::string rel;
    LocateForReading(path, root, rel, cwd);
    return host::Fs_Host().StatIn(root, rel);
}

bool LoadSave_ReadBundleFile(const char* name, std::vector<uint8_t>& out)
{
    std::string path;
    LoadSave_ResolveReadPath(path, name);
    return LoadSave_ReadWholeFile(path, out);
}

bool LoadSave_ReadSaveFile(const char* name, std::vector<uint8_t>& out)
{
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    return LoadSave_ReadWholeFile(path, out);
}

bool File_CreatePathDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    return LoadSave_CreateResolvedFolder(path.substr(0, slash));
}

bool LoadSave_WriteResolvedFile(const std::string& path, const void* data, size_t size)
{
    if (path.empty() || path.back() == '/') return false;
    if (!File_CreatePathDirectory(path)) return false;
    std::string root;
    std::string rel;
    Locate(path, root, rel);
    std::unique_ptr<host::IHostWriteFile> file = host::Fs_Host().CreateAtomicIn(root, rel);
    return file && file->Write(data, size) && file->Commit();
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size)
{
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    return LoadSave_WriteResolvedFile(path, data, size);
}

bool LoadSave_DeleteFile(const char* name)
{
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    return LoadSave_RemoveResolvedFile(path);
}

bool LoadSave_RemoveResolvedFile(const std::string& path)
{
    if (path.empty()) return false;
    std::string root;
    std::string rel;
    Locate(path, root, rel);
    return host::Fs_Host().RemoveFileIn(root, rel);
}

bool LoadSave_RenameResolved(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return false;
    std::string rootFrom;
    std::string relFrom;
    std::string rootTo;
    std::string relTo;
    Locate(from, rootFrom, relFrom);
    Locate(to, rootTo, relTo);
    // Both beneath the save area, or both as they stand.
    if (rootFrom != rootTo) {
        rootFrom.clear();
        relFrom = from;
        relTo = to;
        if (!rootTo.empty()) return false;
    }
    return host::Fs_Host().RenameIn(rootFrom, relFrom, relTo);
}

bool LoadSave_CreateResolvedFolder(const std::string& path)
{
    if (path.empty()) return false;
    std::string root;
    std::string rel;
    Locate(path, root, rel);
    // The save area itself is made as it stands; what lies below it, beneath it.
    if (!root.empty() && !host::Fs_Host().CreateFoldersIn("", root)) return false;
    return host::Fs_Host().CreateFoldersIn(root, rel);
}

bool LoadSave_RemoveResolvedTree(const std::string& path)
{
    if (path.empty()) return false;
    std::string root;
    std::string rel;
    Locate(FolderName(path), root, rel);
    if (rel == ".") return false;  // the save area itself stays
    return host::Fs_Host().RemoveTreeIn(root, rel);
}

bool LoadSave_IsResolvedFolder(const std::string& path)
{
    if (path.empty()) return false;
    std::string root;
    std::string rel;
    Locate(FolderName(path), root, rel);
    return host::Fs_Host().StatIn(root, rel).kind == host::FsKind::Directory;
}

std::vector<host::FsEntry> LoadSave_ListResolvedFolder(const std::string& path)
{
    if (path.empty()) return {};
    std::string root;
    std::string rel;
    Locate(FolderName(path), root, rel);
    return host::Fs_Host().ListFolderIn(root, rel);
}

int LoadSave_RemoveLeftovers()
{
    const std::string save = SaveArea();
    if (save.empty()) return 0;
    const int removed = host::Fs_Host().RemoveLeftoversIn(save);
    if (removed > 0) g_pDebugConsole->Output("Removed %d unfinished file(s) from the save area\n", removed);
    return removed;
}

void LoadSave_AddAllowedPath(LoadSaveList list, const char* path, bool prefix)
{
    if (path == nullptr || *path == '\0') return;
    LoadSaveAllowedPath entry;
    entry.path = prefix ? FolderName(path) : LoadSave_FullName(path);
    entry.prefix = prefix;
    const LoadSaveAllowedPath*& head = list == LoadSaveList::Read ? s_state.readHead : s_state.writeHead;
    entry.next = head;
    s_state.entries.push_back(std::move(entry));
    head = &s_state.entries.back();
}

const LoadSaveAllowedPath* LoadSave_ListHead(LoadSaveList list)
{
    return list == LoadSaveList::Read ? s_state.readHead : s_state.writeHead;
}

bool LoadSave_IsPathAllowed(const LoadSaveAllowedPath* head, const std::string& full)
{
    for (const LoadSaveAllowedPath* e = head; e != nullptr; e = e->next) {
        if (e->prefix ? LoadSave_PathInFolder(full, e->path) : AsciiLowerEqual(full, e->path)) return true;
    }
    return false;
}

bool LoadSave_IsAllowedPrefix(const LoadSaveAllowedPath* head, const std::string& full)
{
    for (const LoadSaveAllowedPath* e = head; e != nullptr; e = e->next) {
        if (e->prefix && LoadSave_PathInFolder(full, e->path)) return true;
    }
    return false;
}

void LoadSave_SetParentSaveArea(const std::string& folder) { s_state.parentSaveArea = FolderName(folder); }

void LoadSave_Reset()
{
    s_state.readHead = nullptr;
    s_state.writeHead = nullptr;
    s_state.entries.clear();
    s_state.parentSaveArea.clear();
}
