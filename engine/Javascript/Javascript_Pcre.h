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
// The first place from start where a match can begin, by the byte every match
// of the pattern begins with: found with memchr, where the library steps byte by
// byte. Both cases of a letter are looked for (an inline caseless flag does not
// show in the pattern's information), so no place the library would try is
// passed over; but a pattern that asserts its start offset (\G) must not be
// started elsewhere. -1: that byte is nowhere after start, so nothing matches;
// start itself when the pattern has no such byte.
int FirstCandidate(const void* pattern, const char* subject, int length, int start);
int CaptureCount(const void* pattern);
// The debug console text of a PCRE error code.
const char* ErrorText(int rc);

}  // namespace pcre_adapter
