// Open-file handles over whole-file buffers.
#include "IO/LoadSaveFOpen.h"

#include "IO/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Gives game code file handles that work on a buffer in memory, touching storage only when a
// handle is opened and closed. LoadSave_FOpen loads the bytes or starts an empty buffer; the read,
// write and seek calls then share that buffer's one position, so a write lands where the last read
// stopped. LoadSave_FClose stores the buffer if the mode allowed writing, so changes are lost when
// a handle is not closed. Apart from LoadSave_FClose, the calls need a non-null handle.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) return nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool read = std::strchr(mode, 'r') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    // Append and "+" both imply writing, so "r+" loads the file, keeps its content and still
    // writes it back on close.
    const bool write = std::strchr(mode, 'w') != nullptr || append || std::strchr(mode, '+') != nullptr;

    auto file = std::make_unique<LoadSaveFile>();
    file->textMode = text;
    if (read || append) {
        std::vector<uint8_t> bytes;
        // A resolved (absolute) path is read as it stands; a bare name from the
        // game's folder, else from the save area.
        const bool read = name[0] == '/' ? LoadSave_ReadWholeFile(name, bytes)
                                         : LoadSave_ReadBundleFile(name, bytes) || LoadSave_ReadSaveFile(name, bytes);
        if (read) {
            file->buffer = std::make_unique<Buffer_Standard>(int(bytes.size()), eBuffer_Grow, 1);
            if (!bytes.empty()) std::memcpy(file->buffer->Data(), bytes.data(), bytes.size());
            file->buffer->SetUsedSize(int(bytes.size()));
            // Position 3 skips a UTF-8 byte order mark for readers. The mark stays in the buffer,
            // so a handle that writes puts it back on close.
            if (text && bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                file->buffer->SetPosition(3);
        }
    }
    if (write) {
        // Without loaded bytes the handle starts empty, so "r+" or "a" on a name that could not be
        // read still opens.
        if (!file->buffer) {
            file->buffer = std::make_unique<Buffer_Standard>();
        } else if (append) {
            file->buffer->SetPosition(file->buffer->Size());
        }
        file->path = name;
        file->writeMode = true;
    }
    if (!file->buffer) return nullptr;
    return file.release();
}

bool LoadSave_FClose(LoadSaveFile* file)
{
    if (file == nullptr) return false;
    bool ok = true;
    if (file->writeMode) {
        // The used size covers every byte of the file; an empty file is written empty.
        const IBuffer& b = *file->buffer;
        ok = LoadSave_WriteSaveFile(file->path.c_str(), b.Data(), size_t(b.UsedSize()));
    }
    delete file;
    return ok;
}

int LoadSave_FGetc(LoadSaveFile* file)
{
    IBuffer& b = *file->buffer;
    const int pos = b.Position();
    b.SetPosition(pos + 1);
    return pos < b.Size() ? b.Data()[pos] : -1;
}

int64_t LoadSave_FPuts(LoadSaveFile* file, const char* text)
{
    if (text == nullptr || *text == '\0') return 0;
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // "a\nb\r\n" goes out as "a\r\nb\r\n" and counts 6 bytes. The look back stays inside this
        // text: a "\r" that ended an earlier call is not seen.
        if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    return file->buffer->WriteBlock(out.data(), 1, int64_t(out.size()));
}

int64_t LoadSave_FRead(void* dest, int64_t elementSize, int64_t count, LoadSaveFile* file)
{
    return file->buffer->ReadBlock(dest, elementSize, count);
}

int64_t LoadSave_FWrite(const void* source, int64_t elementSize, int64_t count, LoadSaveFile* file)
{
    return file->buffer->WriteBlock(source, elementSize, count);
}

int LoadSave_FReadReal(LoadSaveFile* file, double* out)
{
    IBuffer& b = *file->buffer;
    const int size = b.Size();
    int pos = b.Position();
    // strchr also matches the terminating zero of its list, so the test against 0 keeps a zero
    // byte from passing as white space.
    while (pos < size && std::strchr(" \t\n\v\f\r", b.Data()[pos]) != nullptr && b.Data()[pos] != 0)
        ++pos;
    b.SetPosition(pos);
    if (pos >= size) return 0;
    // The number ends where the data does: parse a bounded copy.
    const size_t take = size_t(std::min(size - pos, 512));
    const std::string text(reinterpret_cast<const char*>(b.Data() + pos), take);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const int used = int(end - text.c_str());
    // With no number the position stays after the skipped white space. "2.5abc" uses 3 characters
    // and leaves the position on the "a".
    if (used <= 0) return 0;
    *out = value;
    b.SetPosition(pos + used);
    return used;
}

int64_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int origin)
{
    IBuffer& b = *file->buffer;
    // Another origin leaves the position alone. Clamping first keeps a large 64-bit offset from
    // wrapping when it is narrowed to int.
    if (origin >= 0 && origin <= 2) b.Seek(origin, int(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX)));
    return b.Position();
}

int64_t LoadSave_FTell(LoadSaveFile* file) { return file->buffer->Position(); }

bool LoadSave_FEof(LoadSaveFile* file) { return file->buffer->Position() >= file->buffer->Size(); }

bool LoadSave_FEoln(LoadSaveFile* file)
{
    IBuffer& b = *file->buffer;
    if (b.Position() >= b.Size()) return true;
    const uint8_t c = b.Data()[b.Position()];
    return c == '\r' || c == '\n';
}
