// Where a test or a fuzz target puts the files and folders it makes: beneath
// the process's private temporary folder, which tests/PrivateHome.cpp names in
// TMPDIR before main and removes, with everything in it, when the process ends.
#pragma once

#include <cstdlib>
#include <string>

inline std::string TestTempFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// The private temporary folder's path joined with a name (a mkdtemp or
// mkstemp pattern as a rule).
inline std::string TestTempPath(const char* name) { return TestTempFolder() + "/" + name; }
