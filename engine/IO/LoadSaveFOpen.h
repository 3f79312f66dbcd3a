// Open-file handles: game code never holds a system file. Opening reads the
// whole file through the sandbox into a growable buffer; reads, writes and
// seeks work on that buffer, and closing a handle opened for writing writes
// the buffer back as the file's new content in one atomic replacement.
#pragma once

#include "Buffer/IBuffer.h"

#include <memory>
#include <string>

struct LoadSaveFile
{
    std::unique_ptr<IBuffer> buffer;  // grow, alignment 1: the whole file
    bool textMode = false;            // "t" was in the mode
    bool writeMode = false;           // "w", "a" or "+": written back on close
    std::string path;                 // kept for handles that write
};

// Mode letters anywhere in the text: "t" text, "r" read, "w" write (starts
// empty), "a" append (read, write, start at the end), "+" write. Null when
// nothing was read and no write letter was given.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// Writes back in write mode; true when nothing needed writing or the write
// reached the file. Frees the handle in every case.
bool LoadSave_FClose(LoadSaveFile* file);
// The next byte, or -1 (0xFF) at the end, moving one past it.
int LoadSave_FGetc(LoadSaveFile* file);
// Writes text with every "\n" not preceded by "\r" made "\r\n"; returns the bytes written.
int64_t LoadSave_FPuts(LoadSaveFile* file, const char* text);
int64_t LoadSave_FRead(void* dest, int64_t elementSize, int64_t count, LoadSaveFile* file);
int64_t LoadSave_FWrite(const void* source, int64_t elementSize, int64_t count, LoadSaveFile* file);
// Skips C white space and reads a C number; returns the characters used (0: none, out unchanged).
int LoadSave_FReadReal(LoadSaveFile* file, double* out);
int64_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int origin);
int64_t LoadSave_FTell(LoadSaveFile* file);
bool LoadSave_FEof(LoadSaveFile* file);
bool LoadSave_FEoln(LoadSaveFile* file);
