// The small layer over PCRE's classic API that RegExp and the String pattern
// methods use: compile, study, one bounded match attempt, group texts.
#pragma once

#include <string>

namespace pcre_adapter {

constexpr int kJavascriptCompat = 0x02000000;
constexpr int kCaseless = 0x1;
constexpr int kMultiline = 0x2;
constexpr int kNoMatch = -1;

// The compiled pattern and study data, both blocks of the C allocator (a
// script object frees them with the object). Null pattern: error holds PCRE's message.
struct Compiled
{
    void* pattern = nullptr;
    void* study = nullptr;
};
Compiled Compile(const char* source, int options, std::string* error);
// One match attempt from start; PCRE's return code (offsets filled on a match).
// Backtracking is bounded, so a pathological pattern ends with an error code.
int Exec(const void* pattern, const void* study, const char* subject, int length, int start, int* offsets,
         int offsetCount);
int CaptureCount(const void* pattern);
// The debug console text of a PCRE error code.
const char* ErrorText(int rc);

}  // namespace pcre_adapter
