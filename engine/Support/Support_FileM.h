// The engine's small platform services around files and processes: existence
// tests, folder trees, file-name splitting, the current and temporary folders,
// starting programs, opening documents and the top-most message box. Names
// are UTF-8; "\" and "/" are both separators.
#pragma once

#include <string>
#include <vector>

bool Support_FileExists(const char* path);       // a regular file (not a folder or device)
bool Support_DirectoryExists(const char* path);  // a folder
bool Support_CreateDirectory(const char* path);
// Makes the folder and every missing parent; true when it exists afterwards.
bool Support_CreateDirectoryTree(const char* path);
// Removes the folder with everything in it, never following a symbolic link.
bool Support_DeleteDirectory(const char* path);

// File-name parts. Path: the text before the last separator ("" when none or
// when the only one is the first character). Name: the text after it. Ext: from
// the last "." on, dot included (also when that dot lies in a folder name).
// Drive: always "" here (names have no drive letters).
std::string Support_FilenameDrive(const char* name);
std::string Support_FilenamePath(const char* name);
std::string Support_FilenameName(const char* name);
std::string Support_FilenameExt(const char* name);

std::string Support_GetCurrentDirectory();
// The temporary folder ($TMPDIR, else /tmp) with a trailing "/".
const std::string& Support_GetTempDirectory();

// The argument vector of a command line's arguments: split at blanks, double
// quotes group (a backslash before a quote keeps it), nothing else is special.
std::vector<std::string> Support_SplitArguments(const char* arguments);
// Starts the program with the arguments in the folder, through an argument
// vector (never a shell). With wait, returns only when the program has ended,
// handling the window's messages every 50 ms meanwhile. True when it started.
bool Support_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait);
// Opens the file with the desktop's default program (xdg-open).
bool Support_ShellOpen(const char* file, const char* parameters, const char* folder);

// Shows a UTF-8 text in a top-most box captioned with the window's caption and
// returns when it is closed (on standard error without a display or when headless).
int Support_ShowMessageBox(const char* text);
