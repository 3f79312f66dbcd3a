// The file family: binary, text and legacy file handles, ini files, the file
// system and file names, programs, parameters, the environment and JSON.
// Every name game code passes goes through the save-area sandbox.
#pragma once

struct RValue;

void InitFunctions_File();
// Empties the handle tables without closing anything (a new game's registration).
void File_ClearBinaryTable();
void File_ClearTextTable();
// Game end: every open binary, text and legacy file and the open ini file are
// written back (those opened for writing), then closed.
void File_Shutdown();

// Direct entry points of compiled code.
void Direct_IniOpen(const char* name);
double Direct_IniReadReal(const char* section, const char* key, double def);
void Direct_IniWriteReal(const char* section, const char* key, double value);
