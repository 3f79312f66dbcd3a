// The working directory that the built-in global variables report.
#pragma once

#include <string>

// The working directory: everything up to and including the last "/" (or "\")
// of the game file's path, computed when the game file is loaded.
void Variable_SetWorkingDirectoryFromPath(const char* gameFilePath);
const std::string& Variable_GetWorkingDirectory();
// Adds a trailing "\" unless the text ends in "/" or "\".
std::string Directory_WithSeparator(const std::string& text);
