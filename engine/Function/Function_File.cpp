// The file family's built-ins and its registration.
#include "Function/Function_File.h"
#include "Function/Function_String.h"

#include "Base/IniFile.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Function/Function_Json.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveFOpen.h"
#include "Networking/Function_Http.h"
#include "Networking/Http_Queue.h"
#include "Run/Run_Command.h"
#include "Runner/Runner_CommandLine.h"
#include "Support/Support_FileM.h"

#include "host/fs/Fs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lets game scripts open, read, write, copy and search files, and work on one open ini file. A
// script refers to an open file by a number that indexes a fixed table in s_file; index 0 of the
// text table belongs to the older functions that take no number. Names are first resolved by the
// LoadSave layer to a path in the save area or the game's folder, and later calls use the stored
// handle. InitFunctions_File empties the tables, so it must run before a script opens anything,
// and File_Shutdown closes what is still open at the end.
constexpr int kFileSlots = 32;

// One open binary file. Its index in the table is the number the script holds; valid numbers run
// from 1 to 31.
struct BinarySlot
{
    // The resolved path, not the name the script gave, so that file_bin_rewrite can open the very
    // same file again.
    std::string name;
    int mode = 0;  // 0 read, 1 write, 2 read and write
    // A plain pointer that the slot owns: overwriting the slot does not close it, so CloseHandle
    // must come first.
    LoadSaveFile* handle = nullptr;
    // Decides whether the slot is taken and whether a script's number is valid.
    bool open = false;
};

// One open text file, read or written but not both. The state alone tells whether the slot is
// free; a failed open may leave a name behind while the state stays 0.
struct TextSlot
{
    std::string name;
    LoadSaveFile* handle = nullptr;
    int state = 0;  // 0 closed, 1 reading, 2 writing
};

// The result of one search, collected in full by file_find_first. Files created or deleted
// afterwards do not change what file_find_next returns.
struct FileFindList
{
    std::vector<std::string> names;
    // Index of the name that file_find_next will hand out.
    size_t next = 0;
    bool open = false;
};

// Everything the built-ins remember between two script calls.
struct FileState
{
    BinarySlot binary[kFileSlots];
    TextSlot text[kFileSlots];  // slot 0: the legacy file
    // Null while no ini file is open. There is only one, so opening another closes and writes the
    // previous one.
    std::unique_ptr<IniFile> ini;
    FileFindList find;
};

// Shared by all functions below and not guarded by any lock here.
FileState s_file;

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void Report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    // Bounded by the buffer: a message longer than 1023 characters is cut, not written past the
    // end.
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    Error_ReportRuntime(message, false);
}

// Frees what the result held before giving it the new text. The text is passed as a C string, so
// it ends at its first zero byte.
void ResultText(RValue& result, const std::string& text)
{
    RValue_Free(&result);
    RValue_MakeString(&result, text.c_str());
}

// Takes the pointer by reference and clears it, so a slot cannot keep a handle that has been
// closed. The return value tells whether the close succeeded.
bool CloseHandle(LoadSaveFile*& handle)
{
    const bool ok = LoadSave_FClose(handle);
    handle = nullptr;
    return ok;
}

// ---- Binary files -------------------------------------------------------------------

BinarySlot* BinaryArg(RValue* args, const char* error)
{
    const int h = KTGetInt32(args, 0);
    // The range is tested before the table is touched, and 0 is refused, since file_bin_open hands
    // out numbers from 1. On failure the error is reported and the caller gets null, which it must
    // check.
    if (h < 1 || h >= kFileSlots || !s_file.binary[h].open) {
        Report("%s", error);
        return nullptr;
    }
    return &s_file.binary[h];
}

BUILTIN(F_FileBinOpen)
{
    // Set first, so each early return below leaves -1 as the answer.
    Result_Real(result, -1);
    const char* name = KTGetString(args, 0);
    const int mode = KTGetInt32(args, 1);
    int h = 1;
    // Takes the lowest free slot, so the number of a closed file is soon used again.
    while (h < kFileSlots && s_file.binary[h].open)
        ++h;
    if (h >= kFileSlots) {
        Report("Cannot open another file (maximum exceeded).");
        return;
    }
    BinarySlot& slot = s_file.binary[h];
    if (slot.handle != nullptr) CloseHandle(slot.handle);
    // An existing file is preferred; only a name that is not found gets a path for writing.
    std::string path = LoadSave_ResolveExisting(name);
    if (path.empty()) LoadSave_ResolveWritePath(path, name);
    slot.name = path;
    // Reading creates no folders; the other modes may need them before the file can be made.
    if (mode != 0) File_CreatePathDirectory(path);
    // The handle reads and writes the resolved path itself.
    slot.handle = path.empty() ? nullptr : LoadSave_FOpen(path.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    if (slot.handle == nullptr) {
        g_pDebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    slot.mode = mode == 0 ? 0 : mode == 1 ? 1 : 2;
    // Marked open only once the handle exists. After a failed open the slot is still free for the
    // next call.
    slot.open = true;
    Result_Real(result, h);
}

BUILTIN(F_FileBinClose)
{
    BinarySlot* slot = BinaryArg(args, "Trying to close unopened file.");
    if (slot == nullptr) return;
    const bool ok = CloseHandle(slot->handle);
    slot->name.clear();
    slot->open = false;
    // 0 when the close succeeded, else -1. With a bad number the result is not written at all.
    Result_Real(result, ok ? 0 : -1);
}

BUILTIN(F_FileBinRewrite)
{
    BinarySlot* slot = BinaryArg(args, "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    // Closed first, then opened again for writing by the stored path, which empties the file. If
    // that fails, the slot is marked closed and the script's number is no longer valid.
    CloseHandle(slot->handle);
    slot->handle = LoadSave_FOpen(slot->name.c_str(), "wb+");
    if (slot->handle == nullptr) {
        slot->open = false;
        return;
    }
    LoadSave_FSeek(slot->handle, 0, 0);
    // From here on the slot counts as write-only, so file_bin_read_byte refuses it, whatever mode
    // it was opened in.
    slot->mode = 1;
}

BUILTIN(F_FileBinPosition)
{
    BinarySlot* slot = BinaryArg(args, "File is not opened.");
    if (slot != nullptr) Result_Real(result, double(LoadSave_FTell(slot->handle)));
}

BUILTIN(F_FileBinSize)
{
    BinarySlot* slot = BinaryArg(args, "File is not opened.");
    if (slot == nullptr) return;
    // The size is the position that a seek to the end returns. The old position is saved and
    // restored, so asking for the size between two reads does not disturb them.
    const int64_t pos = LoadSave_FTell(slot->handle);
    const int64_t size = LoadSave_FSeek(slot->handle, 0, 2);
    LoadSave_FSeek(slot->handle, pos, 0);
    Result_Real(result, double(size));
}

BUILTIN(F_FileBinSeek)
{
    BinarySlot* slot = BinaryArg(args, "File is not opened.");
    // The position counts from the start of the file and passes through a 32-bit integer.
    if (slot != nullptr) LoadSave_FSeek(slot->handle, KTGetInt32(args, 1), 0);
}

BUILTIN(F_FileBinReadByte)
{
    BinarySlot* slot = BinaryArg(args, "File is not opened.");
    if (slot == nullptr) return;
    uint8_t byte = 0;
    // A write-only slot is refused before the file is touched. That case and a failed read, such
    // as one at the end of the file, both report an error and answer 0, the same number as a real
    // zero byte.
    if (slot->mode == 1 || LoadSave_FRead(&byte, 1, 1, slot->handle) != 1) {
        Report("Error reading byte.");
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, byte);
}

BUILTIN(F_FileBinWriteByte)
{
    BinarySlot* slot = BinaryArg(args, "File is not opened.");
    if (slot == nullptr) return;
    // Only the low eight bits are kept: 256 is written as 0, 257 as 1 and -1 as 255.
    const uint8_t byte = uint8_t(KTGetInt32(args, 1));
    // On a file opened for reading the byte is dropped without a report.
    if (slot->mode != 0) LoadSave_FWrite(&byte, 1, 1, slot->handle);
}

// ---- Text files ---------------------------------------------------------------------

int FreeTextSlot()
{
    // Starts at 1, because slot 0 is the legacy file; so at most 31 numbered text files are open
    // at once. The slot is not reserved here: it stays free until the caller sets its state.
    for (int h = 1; h < kFileSlots; ++h)
        if (s_file.text[h].state == 0) return h;
    Report("Cannot open another file (maximum exceeded).");
    return -1;
}

TextSlot* TextArg(RValue* args, int state)
{
    const int h = KTGetInt32(args, 0);
    // A wrong number, a closed slot and a slot open the other way all fail here with the same
    // message. Past this test the slot has the wanted state, so the callers use its handle
    // directly.
    if (h < 1 || h >= kFileSlots || s_file.text[h].state != state) {
        Report(state == 1 ? "File is not opened for reading." : "File not opened for writing.");
        return nullptr;
    }
    return &s_file.text[h];
}

BUILTIN(F_FileTextOpenRead)
{
    const int h = FreeTextSlot();
    if (h < 0) {
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, -1);
    const char* name = KTGetString(args, 0);
    const std::string path = LoadSave_ResolveExisting(name);
    TextSlot& slot = s_file.text[h];
    // Clears the name an earlier failed open may have left.
    slot.name.clear();
    if (path.empty()) {
        g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    slot.name = path;
    slot.handle = LoadSave_FOpen(path.c_str(), "rt");
    if (slot.handle == nullptr) {
        g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // Set only after the open worked; the early returns above leave the slot free.
    slot.state = 1;
    Result_Real(result, h);
}

// Shared by file_text_open_write, which starts with an empty file, and file_text_open_append,
// which keeps what is there. The path is always one for writing, so the game's own folder is only
// a source to copy from.
void OpenTextForWriting(RValue& result, RValue* args, bool append)
{
    const int h = FreeTextSlot();
    Result_Real(result, -1);
    if (h < 0) return;
    const char* name = KTGetString(args, 0);
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    TextSlot& slot = s_file.text[h];
    slot.name = path;
    if (!path.empty()) File_CreatePathDirectory(path);
    // Copies only when the save area has no readable file yet. Otherwise a second append would
    // replace the lines of the first with the game's original text.
    if (append && !path.empty() && !LoadSave_CanOpenForRead(path)) {
        // A file only in the game's folder is continued in the save area: its
        // bytes are copied there first, the game's own file stays as it is.
        std::vector<uint8_t> old;
        if (LoadSave_ReadBundleFile(name, old)) LoadSave_WriteResolvedFile(path, old.data(), old.size());
    }
    slot.handle = path.empty() ? nullptr : LoadSave_FOpen(path.c_str(), append ? "a+" : "w");
    if (slot.handle == nullptr) {
        g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // State 2 lets the write functions accept the slot and makes the read functions refuse it.
    slot.state = 2;
    Result_Real(result, h);
}

BUILTIN(F_FileTextOpenWrite) { OpenTextForWriting(result, args, false); }
BUILTIN(F_FileTextOpenAppend) { OpenTextForWriting(result, args, true); }

// Turns a text in memory into a file that is open for reading, so the script can use the same read
// functions as for a file on disk. Nothing is written to disk.
BUILTIN(F_FileTextOpenFromString)
{
    const int h = FreeTextSlot();
    Result_Real(result, -1);
    if (h < 0) return;
    if (args[0].Kind() != RValueKind::String) {
        g_pDebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = Value_StringOrEmpty(&args[0]);
    const size_t n = std::strlen(text);
    // Owned by the slot from here on and given up through CloseHandle like a handle from
    // LoadSave_FOpen.
    auto* file = new LoadSaveFile();
    file->buffer = std::make_unique<Buffer_Standard>(int(n), eBuffer_Grow, 1);
    if (n > 0) std::memcpy(file->buffer->Data(), text, n);
    // The used size marks where the text ends, as no closing zero byte is copied. An empty text
    // gives an empty buffer, still with a valid handle.
    file->buffer->SetUsedSize(int(n));
    TextSlot& slot = s_file.text[h];
    slot.name = "FileFromString";
    slot.handle = file;
    slot.state = 1;
    Result_Real(result, h);
}

BUILTIN(F_FileTextClose)
{
    const int h = KTGetInt32(args, 0);
    if (h < 1 || h >= kFileSlots) {
        Report("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& slot = s_file.text[h];
    // Closing a slot that is already closed is silently accepted and leaves the result alone; only
    // a number outside 1 to 31 is reported.
    if (slot.state == 0) return;
    slot.name.clear();
    const bool ok = CloseHandle(slot.handle);
    slot.state = 0;
    Result_Real(result, ok ? 0 : -1);
}

BUILTIN(F_FileTextEof)
{
    TextSlot* slot = TextArg(args, 1);
    if (slot != nullptr) Result_Real(result, LoadSave_FEof(slot->handle) ? 1 : 0);
}

BUILTIN(F_FileTextEoln)
{
    TextSlot* slot = TextArg(args, 1);
    if (slot != nullptr) Result_Real(result, LoadSave_FEoln(slot->handle) ? 1 : 0);
}

// Returns the line with its line break: from "ab\ncd" the first call gives "ab\n" and the second
// "cd". A line longer than the limit is handed out in pieces, since the rest stays unread.
std::string ReadLine(LoadSaveFile* handle, size_t limit)
{
    std::string line;
    while (line.size() < limit) {
        const int c = LoadSave_FGetc(handle);
        // Added before the tests for the end, so neither the line break nor the last byte of the
        // file is lost.
        if (c >= 0) line += char(c);
        if (LoadSave_FEof(handle) || c == '\n' || c < 0) break;
    }
    return line;
}

// Bytes up to a line break, which stays unread (the legacy reader consumes it).
std::string ReadToBreak(LoadSaveFile* handle, size_t limit, bool consumeBreak)
{
    std::string text;
    // The end is tested before each read, so at the end of the file the answer is an empty text.
    while (!LoadSave_FEof(handle) && text.size() < limit) {
        const int c = LoadSave_FGetc(handle);
        if (c == '\r' || c == '\n') {
            // Steps back over the break just read. From "ab\ncd" repeated calls give "ab" and then
            // empty texts until file_text_readln takes the break; with consumeBreak the second
            // call gives "cd".
            if (!consumeBreak) LoadSave_FSeek(handle, -1, 1);
            break;
        }
        // A failed read or a byte of 0xFF adds nothing and does not stop the loop; only a break,
        // the limit or the end of the file does.
        if (c >= 0 && c != 0xFF) text += char(c);
    }
    return text;
}

BUILTIN(F_FileTextReadln)
{
    TextSlot* slot = TextArg(args, 1);
    if (slot != nullptr) ResultText(result, ReadLine(slot->handle, SIZE_MAX));
}

BUILTIN(F_FileTextReadString)
{
    TextSlot* slot = TextArg(args, 1);
    if (slot != nullptr) ResultText(result, ReadToBreak(slot->handle, SIZE_MAX, false));
}

BUILTIN(F_FileTextReadReal)
{
    TextSlot* slot = TextArg(args, 1);
    if (slot == nullptr) return;
    // Stays 0 if LoadSave_FReadReal stores nothing.
    double value = 0;
    LoadSave_FReadReal(slot->handle, &value);
    Result_Real(result, value);
}

BUILTIN(F_FileTextWriteString)
{
    TextSlot* slot = TextArg(args, 2);
    if (slot != nullptr) LoadSave_FPuts(slot->handle, KTGetString(args, 1));
}

BUILTIN(F_FileTextWriteReal)
{
    TextSlot* slot = TextArg(args, 2);
    if (slot == nullptr) return;
    char text[64];
    // Six significant digits, so 3.14159265 is written as "3.14159" and 1234567 as "1.23457e+06".
    // The space after the number keeps it apart from the next one on the line.
    std::snprintf(text, sizeof text, "%g ", KTGetReal(args, 1));
    LoadSave_FPuts(slot->handle, text);
}

BUILTIN(F_FileTextWriteln)
{
    TextSlot* slot = TextArg(args, 2);
    if (slot != nullptr) LoadSave_FPuts(slot->handle, "\n");
}

// ---- The legacy file (slot 0) ---------------------------------------------------------

TextSlot& Legacy() { return s_file.text[0]; }

// Can be called when nothing is open. The legacy open functions begin with it, so opening a second
// file closes the first.
void LegacyClose()
{
    TextSlot& slot = Legacy();
    if (slot.state != 0) CloseHandle(slot.handle);
    slot.name.clear();
    slot.state = 0;
}

BUILTIN(F_FileOpenRead)
{
    LegacyClose();
    const char* name = KTGetString(args, 0);
    const std::string path = LoadSave_ResolveExisting(name);
    TextSlot& slot = Legacy();
    slot.handle = path.empty() ? nullptr : LoadSave_FOpen(path.c_str(), "rt");
    // On failure the slot stays closed, with no message here; the next read reports that no file
    // is open.
    if (slot.handle != nullptr) {
        slot.name = name;
        slot.state = 1;
    }
}

// Serves both writing and appending; the mode text makes the difference. Unlike OpenTextForWriting
// it does not copy the game's own file first, so an append continues only what lies at the write
// path.
void LegacyOpenWrite(RValue* args, const char* mode)
{
    // Runs before the new open, so what was written to the earlier file is finished even when this
    // open fails.
    LegacyClose();
    const char* name = KTGetString(args, 0);
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    if (path.empty()) return;
    File_CreatePathDirectory(path);
    TextSlot& slot = Legacy();
    slot.handle = LoadSave_FOpen(path.c_str(), mode);
    if (slot.handle != nullptr) {
        slot.name = name;
        slot.state = 2;
    }
}

BUILTIN(F_FileOpenWrite) { LegacyOpenWrite(args, "w"); }
BUILTIN(F_FileOpenAppend) { LegacyOpenWrite(args, "a+"); }
BUILTIN(F_FileClose) { LegacyClose(); }

// Gives the handle only while the legacy file is open for reading, else reports and gives null.
// The message can be replaced because file_eof words it differently.
LoadSaveFile* LegacyReading(const char* error = "File not opened for reading.")
{
    if (Legacy().state != 1) {
        Report("%s", error);
        return nullptr;
    }
    return Legacy().handle;
}

LoadSaveFile* LegacyWriting()
{
    if (Legacy().state != 2) {
        Report("File not opened for writing.");
        return nullptr;
    }
    return Legacy().handle;
}

BUILTIN(F_FileReadString)
{
    // At most 1023 bytes per call, and the line break is consumed, so the next call starts on the
    // next line. file_text_read_string has neither of these rules.
    if (LoadSaveFile* f = LegacyReading()) ResultText(result, ReadToBreak(f, 1023, true));
}

BUILTIN(F_FileReadln)
{
    if (LoadSaveFile* f = LegacyReading()) ResultText(result, ReadLine(f, 1023));
}

BUILTIN(F_FileReadReal)
{
    LoadSaveFile* f = LegacyReading();
    if (f == nullptr) return;
    double value = 0;
    LoadSave_FReadReal(f, &value);
    Result_Real(result, value);
}

BUILTIN(F_FileEof)
{
    if (LoadSaveFile* f = LegacyReading("File is not opened for reading."))
        Result_Real(result, LoadSave_FEof(f) ? 1 : 0);
}

BUILTIN(F_FileWriteString)
{
    if (LoadSaveFile* f = LegacyWriting()) LoadSave_FPuts(f, KTGetString(args, 0));
}

BUILTIN(F_FileWriteReal)
{
    LoadSaveFile* f = LegacyWriting();
    if (f == nullptr) return;
    char text[64];
    // At least ten characters wide with four decimals and padded on the left: 3.14159 becomes four
    // spaces and "3.1416". No space follows the number.
    std::snprintf(text, sizeof text, "%10.4f", KTGetReal(args, 0));
    LoadSave_FPuts(f, text);
}

BUILTIN(F_FileWriteln)
{
    if (LoadSaveFile* f = LegacyWriting()) LoadSave_FPuts(f, "\n");
}

// ---- Files and folders --------------------------------------------------------------

BUILTIN(F_FileExists)
{
    const char* name = KTGetString(args, 0);
    Result_Real(result, LoadSave_FileExists(name) ? 1 : 0);
}

// The archive is read from the save area when the game wrote it there, else
// from the game's folder; its entries go into the folder inside the save area.
BUILTIN(F_ZipUnzip)
{
    Result_Real(result, 0);
    const char* name = KTGetString(args, 0);
    std::string archive = LoadSave_ResolveExisting(name);
    // A name found nowhere still gets a path, so the unzip command is tried with it and its answer
    // goes to the script.
    if (archive.empty()) LoadSave_ResolveWritePath(archive, name);
    std::string folder;
    LoadSave_ResolveWritePath(folder, KTGetString(args, 1));
    if (archive.empty() || folder.empty()) return;
    Result_Real(result, Command_Unzip(archive.c_str(), folder.c_str(), nullptr, nullptr, nullptr));
}

BUILTIN(F_FileDelete)
{
    const char* name = KTGetString(args, 0);
    // Only a file in the save area can be deleted. The game's own files fail the first test, and
    // the delete is then not tried.
    Result_Real(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteFile(name) ? 1 : 0);
}

BUILTIN(F_FileRename)
{
    const char* from = KTGetString(args, 0);
    const char* to = KTGetString(args, 1);
    Result_Real(result, 0);
    // The source must lie in the save area, and both names are resolved as write paths, so a
    // rename never takes a file out of the game's folder.
    if (!LoadSave_SaveFileExists(from)) return;
    std::string pathFrom;
    std::string pathTo;
    LoadSave_ResolveWritePath(pathFrom, from);
    LoadSave_ResolveWritePath(pathTo, to);
    Result_Real(result, LoadSave_RenameResolved(pathFrom, pathTo) ? 1 : 0);
}

BUILTIN(F_FileCopy)
{
    Result_Real(result, -1);
    const char* source = KTGetString(args, 0);
    const char* dest = KTGetString(args, 1);
    // The source may be the game's own file, but the copy always goes to the write path.
    const std::string from = LoadSave_ResolveExisting(source);
    std::string to;
    LoadSave_ResolveWritePath(to, dest);
    std::vector<uint8_t> bytes;
    // The whole file is held in memory before the destination is written. The answer is 0 only
    // when both steps worked, else -1.
    if (!LoadSave_ReadWholeFile(from, bytes)) {
        g_pDebugConsole->Output("Unable to open source file %s\n", source);
        return;
    }
    if (!LoadSave_WriteResolvedFile(to, bytes.data(), bytes.size())) {
        g_pDebugConsole->Output("Unable to open destination file %s\n", dest);
        return;
    }
    Result_Real(result, 0);
}

BUILTIN(F_DirectoryExists)
{
    const char* name = KTGetString(args, 0);
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    // The save area is asked first and the game's folder only when that fails, so a folder in
    // either one counts.
    bool exists = LoadSave_IsResolvedFolder(path);
    if (!exists) {
        LoadSave_ResolveReadPath(path, name);
        exists = LoadSave_IsResolvedFolder(path);
    }
    Result_Real(result, exists ? 1 : 0);
}

BUILTIN(F_DirectoryCreate)
{
    std::string path;
    LoadSave_ResolveWritePath(path, KTGetString(args, 0));
    Result_Real(result, LoadSave_CreateResolvedFolder(path) ? 1 : 0);
}

BUILTIN(F_DirectoryDestroy)
{
    std::string path;
    LoadSave_ResolveWritePath(path, KTGetString(args, 0));
    // An empty path means that the name could not be resolved; it must not reach a function that
    // removes a whole tree. The script gets no answer either way.
    if (!path.empty()) LoadSave_RemoveResolvedTree(path);
}

// Builds the attribute number by adding bits: 16 for a folder, 1 for an entry that cannot be
// written, 2 for a name that starts with a dot. A read-only folder named ".cache" gives 16 + 1 + 2
// = 19, and the final mask keeps all three bits.
int Attributes(const host::FsEntry& e)
{
    int bits = 0;
    if (e.info.kind == host::FsKind::Directory) bits |= 16;
    if (!e.info.writable) bits |= 1;
    if (!e.name.empty() && e.name[0] == '.') bits |= 2;
    return bits & 0x37;
}

// The names in the mask's folder that match its last part.
void CollectMatches(const std::string& mask, unsigned attributes, std::vector<std::string>& names)
{
    if (mask.empty()) return;
    const size_t slash = mask.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : mask.substr(0, std::max<size_t>(slash, 1));
    const std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
    // Listed beneath the save area when the folder lies in it: a link planted
    // there must not show what lies outside.
    for (const host::FsEntry& e : LoadSave_ListResolvedFolder(folder)) {
        // With FNM_PERIOD a wildcard does not match a leading dot, so "*" skips ".cfg" and only a
        // pattern like ".*" finds it.
        if (fnmatch(pattern.c_str(), e.name.c_str(), FNM_PERIOD) != 0) continue;
        const bool dir = e.info.kind == host::FsKind::Directory;
        // Folders pass only when bit 16 is asked for. Files all pass when no other bit is set,
        // else they need one of the bits: 0 gives files only, 16 gives files and folders, 17 gives
        // folders and read-only files.
        const bool pass =
            dir ? (attributes & 16) != 0 : (attributes & ~16u) == 0 || (unsigned(Attributes(e)) & attributes) != 0;
        if (!pass || e.name == "." || e.name == "..") continue;
        // The same list is filled from two places, so a name present in both is listed once, at
        // its first position.
        if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
    }
}

BUILTIN(F_FileFindFirst)
{
    // Drops any earlier search, so two searches cannot be interleaved. An unfinished one need not
    // be closed first.
    s_file.find = FileFindList{};
    const char* mask = KTGetString(args, 0);
    // Goes through a 64-bit integer because converting a negative real straight to unsigned is
    // undefined; -1 becomes a value with every bit set.
    const unsigned attributes = unsigned(int64_t(KTGetReal(args, 1)));
    std::string write;
    std::string read;
    LoadSave_ResolveWritePath(write, mask);
    LoadSave_ResolveReadPath(read, mask);
    // The save area comes first, so its names are handed out before those found only in the game's
    // folder.
    CollectMatches(write, attributes, s_file.find.names);
    CollectMatches(read, attributes, s_file.find.names);
    if (s_file.find.names.empty()) {
        ResultText(result, "");
        return;
    }
    s_file.find.open = true;
    // Name 0 is returned right here, so file_find_next goes on with 1.
    s_file.find.next = 1;
    ResultText(result, s_file.find.names[0]);
}

BUILTIN(F_FileFindNext)
{
    FileFindList& f = s_file.find;
    // Covers both a search that was never started or was closed, and one that has run out; further
    // calls keep giving an empty text.
    if (!f.open || f.next >= f.names.size()) {
        ResultText(result, "");
        return;
    }
    ResultText(result, f.names[f.next++]);
}

BUILTIN(F_FileFindClose) { s_file.find = FileFindList{}; }

BUILTIN(F_FileAttributes)
{
    const std::string path = LoadSave_ResolveExisting(KTGetString(args, 0));
    Result_Real(result, 0);
    // A file that is not found answers 0, the same number as a plain writable file, so a script
    // should ask file_exists to tell them apart.
    if (path.empty()) return;
    host::FsEntry e;
    // Attributes needs the bare name, since it looks for a dot at its start; the full path would
    // hide it.
    e.name = Support_FilenameName(path.c_str());
    e.info = LoadSave_StatResolved(path);
    Result_Real(result, Attributes(e));
}

// ---- File names ---------------------------------------------------------------------

BUILTIN(F_FilenameName) { ResultText(result, Support_FilenameName(KTGetString(args, 0))); }
BUILTIN(F_FilenameExt) { ResultText(result, Support_FilenameExt(KTGetString(args, 0))); }
BUILTIN(F_FilenameDrive) { ResultText(result, Support_FilenameDrive(KTGetString(args, 0))); }

// The folder part of a name; a bare name is looked up in the save area, then the game's folder.
bool FolderOf(const char* name, std::string& folder)
{
    std::string text = name;
    if (text.find_first_of("/\\") == std::string::npos) {
        text = LoadSave_ResolveExisting(name);
        if (text.empty()) return false;
    }
    folder = Support_FilenamePath(text.c_str());
    // Keeps the root when the folder part comes back empty: for "/x" the folder is then "/".
    if (folder.empty() && !text.empty() && (text[0] == '/' || text[0] == '\\')) folder = text.substr(0, 1);
    return true;
}

BUILTIN(F_FilenamePath)
{
    std::string folder;
    if (!FolderOf(KTGetString(args, 0), folder)) {
        ResultText(result, "");
        return;
    }
    // The added separator follows the style of the folder: a backslash when it contains only
    // backslashes, else a slash.
    const char sep = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/';
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += sep;
    ResultText(result, folder);
}

BUILTIN(F_FilenameDir)
{
    std::string folder;
    if (!FolderOf(KTGetString(args, 0), folder)) {
        ResultText(result, "");
        return;
    }
    // Removes one closing separator, but leaves a folder of a single character alone, so the root
    // "/" does not become empty.
    if (folder.size() >= 2 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    ResultText(result, folder);
}

BUILTIN(F_FilenameChangeExt)
{
    const std::string name = KTGetString(args, 0);
    const std::string ext = KTGetString(args, 1);
    // The last dot counts: "a.tar.gz" with ".zip" gives "a.tar.zip". Without a dot in the name one
    // is added when the extension lacks it, so "save" with either "bak" or ".bak" gives
    // "save.bak".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        ResultText(result, name.substr(0, dot) + ext);
    else if (!ext.empty() && ext[0] != '.')
        ResultText(result, name + "." + ext);
    else
        ResultText(result, name + ext);
}

// ---- Programs, parameters, environment ----------------------------------------------------

BUILTIN(F_ExecuteProgram)
{
    const char* program = KTGetString(args, 0);
    const std::string arguments = KTGetString(args, 1);
    const bool wait = KTGetBool(args, 2);
    // The program is started with the current directory as its working folder. The answer is 0
    // when it could be started, else -1.
    const std::string folder = Support_GetCurrentDirectory();
    if (!Support_ExecuteProgram(program, arguments.c_str(), folder.c_str(), wait)) {
        g_pDebugConsole->Output("Cannot execute %s\n", program);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, 0);
}

BUILTIN(F_ExecuteShell)
{
    const char* file = KTGetString(args, 0);
    const std::string parameters = KTGetString(args, 1);
    const std::string folder = Support_GetCurrentDirectory();
    if (!Support_ShellOpen(file, parameters.c_str(), folder.c_str())) {
        g_pDebugConsole->Output("Cannot execute %s\n", file);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, 0);
}

BUILTIN(F_ParameterCount) { Result_Real(result, Runner_ParameterCount()); }

BUILTIN(F_ParameterString)
{
    const char* text = Runner_ParameterString(KTGetInt32(args, 0));
    // A parameter that does not exist gives an empty text; a null pointer must not be turned into
    // a std::string.
    ResultText(result, text != nullptr ? text : "");
}

BUILTIN(F_EnvironmentGetVariable) { ResultText(result, host::Fs_Host().Environment(KTGetString(args, 0))); }

// ---- Ini files ------------------------------------------------------------------------

// Closes the open ini file, writing it when changed (the written form is made
// only then); false when that write failed.
bool IniClose()
{
    // No open file counts as success, so callers need not check first.
    if (!s_file.ini) return true;
    const bool ok = s_file.ini->Commit();
    s_file.ini.reset();
    return ok;
}

// Reports when no ini file is open and returns null, so callers only have to skip their work. The
// pointer stays owned by s_file and is invalid after the ini file is closed.
IniFile* IniFor(const char* error)
{
    if (!s_file.ini) Report("%s", error);
    return s_file.ini.get();
}

constexpr const char* kIniRead = "Trying to read from undefined INI file";
constexpr const char* kIniWrite = "Trying to write to undefined INI file";
constexpr const char* kIniChange = "Trying to change undefined INI file";

// The number at the start of a text as strtod reads it (the engine keeps the
// "C" locale: it never sets another). A plain decimal ("-12.000000": a sign,
// at most fifteen digits and a point) is one whole number divided by a power
// of ten, both exact in a double, so the one rounding of the division is the
// rounding strtod makes; anything else is strtod's, on a copy that ends where
// the value does.
double ReadNumber(std::string_view text)
{
    size_t at = 0;
    // The sign is kept apart so that the digits gather in an unsigned number; it is applied at the
    // end.
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
    uint64_t whole = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            whole = whole * 10 + static_cast<uint64_t>(c - '0');
            if (point) ++decimals;
            // Leaves the loop while still standing on the sixteenth digit, so the test for the end
            // of the text fails and strtod takes over. Leading zeros count as digits too.
            if (++digits > 15) break;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // True only when the whole text was a plain decimal. "-12.50" gives whole 1250 and two
    // decimals, so 1250 / 100 = 12.5, then -12.5. There are never more decimals than digits, so
    // the index stays within the table's sixteen entries.
    if (at == text.size() && digits > 0) {
        static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double d = static_cast<double>(whole) / kTens[decimals];
        return negative ? -d : d;
    }
    char small[64];
    // strtod needs a closing zero byte, which a string_view does not promise. Texts up to 63 bytes
    // are copied to the stack, longer ones to a std::string. An empty text ends up here as well
    // and gives 0.
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
        return std::strtod(small, nullptr);
    }
    return std::strtod(std::string(text).c_str(), nullptr);
}

BUILTIN(F_IniOpen) { Direct_IniOpen(KTGetString(args, 0)); }

BUILTIN(F_IniOpenFromString)
{
    // Copied before the old ini file is closed and written, so the new content does not depend on
    // the script's buffer. The new ini file is given no file name.
    const std::string text = KTGetString(args, 0);
    IniClose();
    s_file.ini = std::make_unique<IniFile>();
    s_file.ini->Reset();
    s_file.ini->OpenFromString(text.c_str());
}

// The written form, made straight into the result's text.
BUILTIN(F_IniClose)
{
    RValue_Free(&result);
    if (!s_file.ini) {
        RValue_MakeString(&result, "");
        return;
    }
    IniFile& ini = *s_file.ini;
    // The length is asked first so that the text can be written directly into the result. Commit
    // then gets the same bytes, and the form is made only once.
    const size_t length = ini.TextLength();
    char* text = RValue_MakeStringSpace(&result, length);
    ini.WriteText(text);
    ini.Commit(text, length);
    s_file.ini.reset();
    // The file gets every byte; the result, as a text, ends at a zero byte a
    // file may have held.
    const size_t shown = strnlen(text, length);
    if (shown != length) {
        // text points into the long string, so that one is held in whole until the shorter copy is
        // made and is freed only then. With a zero byte at position 4 of 10, the script gets the
        // first 4 bytes.
        RValue whole = result;
        RValue_MakeStringOfLength(&result, text, shown);
        RValue_Free(&whole);
    }
}

BUILTIN(F_IniReadString)
{
    const char* section = KTGetString(args, 0);
    const char* key = KTGetString(args, 1);
    IniFile* ini = IniFor(kIniRead);
    // With no ini file open the error is reported and the result stays unwritten; the default is
    // used only when the file is open but lacks the key.
    if (ini == nullptr) return;
    std::string_view value;
    if (ini->FindValue(section, key, &value)) {
        // The text as far as its first zero byte, if a file held one.
        const void* zero = std::memchr(value.data(), 0, value.size());
        const size_t length = zero != nullptr ? size_t(static_cast<const char*>(zero) - value.data()) : value.size();
        // Frees the previous result first; the value itself belongs to the ini file, not to the
        // result.
        RValue_Free(&result);
        RValue_MakeStringOfLength(&result, value.data(), length);
        return;
    }
    // The default's text: the writer grows its buffer through the memory manager.
    ResultText(result, Value_ToText(&args[2]));
}

BUILTIN(F_IniReadReal)
{
    const char* section = KTGetString(args, 0);
    const char* key = KTGetString(args, 1);
    Result_Real(result, Direct_IniReadReal(section, key, KTGetReal(args, 2)));
}

BUILTIN(F_IniWriteString)
{
    const char* section = KTGetString(args, 0);
    const char* key = KTGetString(args, 1);
    const char* value = KTGetString(args, 2);
    if (IniFile* ini = IniFor(kIniWrite)) ini->WriteString(section, key, value);
}

BUILTIN(F_IniWriteReal)
{
    const char* section = KTGetString(args, 0);
    const char* key = KTGetString(args, 1);
    Direct_IniWriteReal(section, key, KTGetReal(args, 2));
}

BUILTIN(F_IniKeyExists)
{
    const char* section = KTGetString(args, 0);
    const char* key = KTGetString(args, 1);
    // A null third argument asks only whether the key is there, without fetching its value.
    if (IniFile* ini = IniFor(kIniRead)) Result_Real(result, ini->FindValue(section, key, nullptr) ? 1 : 0);
}

BUILTIN(F_IniSectionExists)
{
    const char* section = KTGetString(args, 0);
    if (IniFile* ini = IniFor(kIniRead)) Result_Real(result, ini->HasSection(section) ? 1 : 0);
}

BUILTIN(F_IniKeyDelete)
{
    const char* section = KTGetString(args, 0);
    const char* key = KTGetString(args, 1);
    if (IniFile* ini = IniFor(kIniChange)) ini->DeleteKey(section, key);
}

BUILTIN(F_IniSectionDelete)
{
    const char* section = KTGetString(args, 0);
    if (IniFile* ini = IniFor(kIniChange)) ini->DeleteSection(section);
}

}  // namespace

// An empty or null name does nothing at all, so an ini file that is already open stays open.
// Otherwise that file is written and closed before the new one is loaded, which matters when both
// are the same file: the new one then sees the changes.
void Direct_IniOpen(const char* name)
{
    if (name == nullptr || *name == '\0') return;
    // Taken before IniClose, so the path does not depend on the caller's buffer while the old file
    // is written.
    const std::string copy = name;
    IniClose();
    s_file.ini = std::make_unique<IniFile>(copy.c_str(), true);
}

// The default is returned when no ini file is open or the key is missing. A key whose text is not
// a number does not give the default: ReadNumber turns "abc" into 0.
double Direct_IniReadReal(const char* section, const char* key, double def)
{
    IniFile* ini = IniFor(kIniRead);
    if (ini == nullptr) return def;
    std::string_view value;
    return ini->FindValue(section, key, &value) ? ReadNumber(value) : def;
}

void Direct_IniWriteReal(const char* section, const char* key, double value)
{
    IniFile* ini = IniFor(kIniWrite);
    if (ini == nullptr) return;
    // Large enough for any double: the longest "%f" form has a sign, 309 digits, a point and six
    // decimals, 317 characters in all.
    char text[512];
    // Always six decimals, so 12 is stored as "12.000000" and 0.1234567 as "0.123457". ReadNumber
    // can read such short forms without strtod.
    std::snprintf(text, sizeof text, "%f", value);
    ini->WriteString(section, key, text);
}

// Only forgets the slots and closes no handle, so it belongs before the first open. File_Shutdown
// is the function that closes.
void File_ClearBinaryTable()
{
    for (BinarySlot& slot : s_file.binary)
        slot = BinarySlot{};
}

// Same rule as for the binary table; slot 0, the legacy file, is emptied too.
void File_ClearTextTable()
{
    for (TextSlot& slot : s_file.text)
        slot = TextSlot{};
}

void File_Shutdown()
{
    for (BinarySlot& slot : s_file.binary) {
        // The slots hold plain pointers, so each one must be closed before its slot is
        // overwritten; nothing else would close it.
        if (slot.handle != nullptr) CloseHandle(slot.handle);
        slot = BinarySlot{};
    }
    // Text handles and the open ini file hold what the game wrote and has not
    // closed yet; it is written now rather than lost.
    for (TextSlot& slot : s_file.text) {
        // The loop includes slot 0, so a legacy file left open is closed as well.
        if (slot.handle != nullptr) CloseHandle(slot.handle);
        slot = TextSlot{};
    }
    IniClose();
    s_file.find = FileFindList{};
    Http_Reset();
}

void InitFunctions_File()
{
    // Both tables are emptied before any name is bound, so scripts start with every slot free.
    File_ClearBinaryTable();
    File_ClearTextTable();
    // The last value is the argument count. The functions here read args without checking how many
    // came, so the count must cover the highest index used: file_bin_open reads args[0] and
    // args[1], hence 2.
    FUNCTION_REGISTER("file_bin_open", F_FileBinOpen, 2);
    FUNCTION_REGISTER("file_bin_rewrite", F_FileBinRewrite, 1);
    FUNCTION_REGISTER("file_bin_close", F_FileBinClose, 1);
    FUNCTION_REGISTER("file_bin_position", F_FileBinPosition, 1);
    FUNCTION_REGISTER("file_bin_size", F_FileBinSize, 1);
    FUNCTION_REGISTER("file_bin_seek", F_FileBinSeek, 2);
    FUNCTION_REGISTER("file_bin_read_byte", F_FileBinReadByte, 1);
    FUNCTION_REGISTER("file_bin_write_byte", F_FileBinWriteByte, 2);
    FUNCTION_REGISTER("file_text_open_from_string", F_FileTextOpenFromString, 1);
    FUNCTION_REGISTER("file_text_open_read", F_FileTextOpenRead, 1);
    FUNCTION_REGISTER("file_text_open_write", F_FileTextOpenWrite, 1);
    FUNCTION_REGISTER("file_text_open_append", F_FileTextOpenAppend, 1);
    FUNCTION_REGISTER("file_text_close", F_FileTextClose, 1);
    FUNCTION_REGISTER("file_text_read_string", F_FileTextReadString, 1);
    FUNCTION_REGISTER("file_text_read_real", F_FileTextReadReal, 1);
    FUNCTION_REGISTER("file_text_readln", F_FileTextReadln, 1);
    FUNCTION_REGISTER("file_text_eof", F_FileTextEof, 1);
    FUNCTION_REGISTER("file_text_eoln", F_FileTextEoln, 1);
    FUNCTION_REGISTER("file_text_write_string", F_FileTextWriteString, 2);
    FUNCTION_REGISTER("file_text_write_real", F_FileTextWriteReal, 2);
    FUNCTION_REGISTER("file_text_writeln", F_FileTextWriteln, 1);
    FUNCTION_REGISTER("file_open_read", F_FileOpenRead, 1);
    FUNCTION_REGISTER("file_open_write", F_FileOpenWrite, 1);
    FUNCTION_REGISTER("file_open_append", F_FileOpenAppend, 1);
    FUNCTION_REGISTER("file_close", F_FileClose, 0);
    FUNCTION_REGISTER("file_read_string", F_FileReadString, 0);
    FUNCTION_REGISTER("file_read_real", F_FileReadReal, 0);
    FUNCTION_REGISTER("file_readln", F_FileReadln, 0);
    FUNCTION_REGISTER("file_eof", F_FileEof, 0);
    FUNCTION_REGISTER("file_write_string", F_FileWriteString, 1);
    FUNCTION_REGISTER("file_write_real", F_FileWriteReal, 1);
    FUNCTION_REGISTER("file_writeln", F_FileWriteln, 0);
    FUNCTION_REGISTER("file_exists", F_FileExists, 1);
    FUNCTION_REGISTER("file_delete", F_FileDelete, 1);
    FUNCTION_REGISTER("file_rename", F_FileRename, 2);
    FUNCTION_REGISTER("file_copy", F_FileCopy, 2);
    FUNCTION_REGISTER("directory_exists", F_DirectoryExists, 1);
    FUNCTION_REGISTER("directory_create", F_DirectoryCreate, 1);
    FUNCTION_REGISTER("directory_destroy", F_DirectoryDestroy, 1);
    FUNCTION_REGISTER("file_find_first", F_FileFindFirst, 2);
    FUNCTION_REGISTER("file_find_next", F_FileFindNext, 0);
    FUNCTION_REGISTER("file_find_close", F_FileFindClose, 0);
    FUNCTION_REGISTER("file_attributes", F_FileAttributes, 2);
    FUNCTION_REGISTER("filename_name", F_FilenameName, 1);
    FUNCTION_REGISTER("filename_path", F_FilenamePath, 1);
    FUNCTION_REGISTER("filename_dir", F_FilenameDir, 1);
    FUNCTION_REGISTER("filename_drive", F_FilenameDrive, 1);
    FUNCTION_REGISTER("filename_ext", F_FilenameExt, 1);
    FUNCTION_REGISTER("filename_change_ext", F_FilenameChangeExt, 2);
    FUNCTION_REGISTER("execute_program", F_ExecuteProgram, 3);
    FUNCTION_REGISTER("execute_shell", F_ExecuteShell, 2);
    FUNCTION_REGISTER("parameter_count", F_ParameterCount, 0);
    FUNCTION_REGISTER("parameter_string", F_ParameterString, 1);
    FUNCTION_REGISTER("environment_get_variable", F_EnvironmentGetVariable, 1);
    FUNCTION_REGISTER("ini_open_from_string", F_IniOpenFromString, 1);
    FUNCTION_REGISTER("ini_open", F_IniOpen, 1);
    FUNCTION_REGISTER("ini_close", F_IniClose, 0);
    FUNCTION_REGISTER("ini_read_string", F_IniReadString, 3);
    FUNCTION_REGISTER("ini_read_real", F_IniReadReal, 3);
    FUNCTION_REGISTER("ini_write_string", F_IniWriteString, 3);
    FUNCTION_REGISTER("ini_write_real", F_IniWriteReal, 3);
    FUNCTION_REGISTER("ini_key_exists", F_IniKeyExists, 2);
    FUNCTION_REGISTER("ini_section_exists", F_IniSectionExists, 1);
    FUNCTION_REGISTER("ini_key_delete", F_IniKeyDelete, 2);
    FUNCTION_REGISTER("ini_section_delete", F_IniSectionDelete, 1);
    // The HTTP and JSON built-ins are registered as part of this family, and File_Shutdown resets
    // the HTTP side in turn.
    Http_RegisterBuiltins();
    Json_RegisterBuiltins();
    FUNCTION_REGISTER("zip_unzip", F_ZipUnzip, 2);
    FUNCTION_REGISTER("load_csv", F_LoadCsv, 1);
}
