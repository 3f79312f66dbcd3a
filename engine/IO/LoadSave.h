// The save-area sandbox: every file name that game code hands to the engine is
// resolved here before anything is opened. Names read resolve into the game's
// own folder (the bundle), names written into the save area
// ($XDG_DATA_HOME/<game>/); a name outside both is refused unless the user
// picked it in a file dialog, a whitelist admits it or the game's options turn
// the sandbox off.
//
// Names are UTF-8; "\" and "/" are both separators. Folder tests compare whole
// path components, so ".../foo" never admits ".../foobar". Files inside the
// save area are opened beneath it (host/fs), so a symbolic link planted there
// cannot lead a read or a write outside; files of the game's folder are read
// beneath it in the same way. Whole files are written to a
// temporary name, flushed and renamed, so a crash leaves the old file whole.
#pragma once

#include "host/fs/Fs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry of an allowed-path list: a whole name (compared without ASCII
// case) or a folder prefix (compared by whole components).
struct LoadSaveAllowedPath
{
    const LoadSaveAllowedPath* next = nullptr;
    std::string path;  // full name
    bool prefix = false;
};

enum class LoadSaveList
{
    Read,   // LoadSave_ReadWhitelist: names picked in open dialogs
    Write,  // LoadSave_WriteWhitelist: save dialogs, "temprloc", workshop folders
};

// Resolves name for reading into out; -1 (out empty) for a null name, else 0
// with out empty when the name is refused.
int LoadSave_ResolveReadPath(std::string& out, const char* name);
// Resolves name for writing; a refusal also prints the refusal on the debug console.
int LoadSave_ResolveWritePath(std::string& out, const char* name);

// The name made absolute against the working folder, "\" read as "/", "." and
// ".." components resolved by their text (links are not looked at here).
std::string LoadSave_FullName(const char* name);
// True when path is folder or lies inside it (whole components).
bool LoadSave_PathInFolder(const std::string& path, const std::string& folder);

bool LoadSave_BundleFileExists(const char* name);  // the read-resolved name is a readable file
bool LoadSave_SaveFileExists(const char* name);    // the write-resolved name is a readable file
bool LoadSave_FileExists(const char* name);        // either of the two, the bundle asked first
bool LoadSave_CanOpenForRead(const std::string& path);
// The reading convention of files the game may have written itself: the
// save-area path when the file exists there, else the bundle path when it
// exists there, else empty.
std::string LoadSave_ResolveExisting(const char* name);

// Largest file read whole (the buffers count in 32 bits).
constexpr uint64_t kLoadSaveMaxFile = 0x7FFFFFF0u;

// Reads a resolved path whole, opened beneath the save area or the game's
// folder when it lies in one; false when it does not open, is not a regular
// file or is larger than maxBytes.
bool LoadSave_ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes = kLoadSaveMaxFile);
bool LoadSave_ReadBundleFile(const char* name, std::vector<uint8_t>& out);  // read resolution first
bool LoadSave_ReadSaveFile(const char* name, std::vector<uint8_t>& out);    // write resolution first
// The reading convention of files the game may have written itself, with one
// look at each place: the save-area file when it opens there (false when it is
// too large or the read fails), else the bundle's file. The file's bytes as a text.
// A file over maxBytes is not read (tooLarge, when given, tells it apart).
bool LoadSave_ReadSaveOrBundleFile(const char* name, std::string& out, uint64_t maxBytes = kLoadSaveMaxFile,
                                   bool* tooLarge = nullptr);
// The same, into bytes, for files of at most maxBytes.
bool LoadSave_ReadExistingFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes);
// What a resolved path is, looked at where it would be opened for reading.
host::FsInfo LoadSave_StatResolved(const std::string& path);
// Resolves name for writing, makes its folders and replaces the file whole
// (temporary name, flush, rename). True only when every byte reached the file.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size);
// The same for a path already resolved for writing.
bool LoadSave_WriteResolvedFile(const std::string& path, const void* data, size_t size);
// Write resolution, then the file is removed; true when it was.
bool LoadSave_DeleteFile(const char* name);
// Makes every missing folder of the path's folder part.
bool File_CreatePathDirectory(const std::string& path);

// Operations on resolved paths, confined beneath the save area when they lie in it.
bool LoadSave_RemoveResolvedFile(const std::string& path);
bool LoadSave_RenameResolved(const std::string& from, const std::string& to);
bool LoadSave_CreateResolvedFolder(const std::string& path);
bool LoadSave_RemoveResolvedTree(const std::string& path);
bool LoadSave_IsResolvedFolder(const std::string& path);
// The entries of a resolved folder; empty when it cannot be listed.
std::vector<host::FsEntry> LoadSave_ListResolvedFolder(const std::string& path);

// Removes what saves cut short by a crash left in the save area (their
// temporary files); returns how many went. Run when the game's save area is
// first known in a run.
int LoadSave_RemoveLeftovers();

void LoadSave_AddAllowedPath(LoadSaveList list, const char* path, bool prefix);
const LoadSaveAllowedPath* LoadSave_ListHead(LoadSaveList list);
// True when any entry of the list matches the full name (first match wins).
bool LoadSave_IsPathAllowed(const LoadSaveAllowedPath* head, const std::string& full);
// True when a prefix entry matches (whole-name entries are skipped).
bool LoadSave_IsAllowedPrefix(const LoadSaveAllowedPath* head, const std::string& full);

// The save area of the game that launched this one, while this one runs ("" when none).
void LoadSave_SetParentSaveArea(const std::string& folder);

// The allowed-path lists only grow while the process lives; tests start afresh.
void LoadSave_Reset();
