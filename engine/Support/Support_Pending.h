// Support services the runner shell needs before their own module exists.
#pragma once

#include <string>

// Shows a UTF-8 text in a top-most box captioned with the window's caption and
// returns when it is closed (on standard error without a display or when headless).
int Support_ShowMessageBox(const char* text);
bool Support_FileExists(const char* path);
// The temporary folder with a trailing "/".
const std::string& Support_GetTempDirectory();
