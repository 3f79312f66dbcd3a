/*
 * Connects the script engine to a PCRE library that is loaded at run time. Compile loads the
 * library and turns pattern text into a compiled block plus an optional study block, and Exec runs
 * one bounded attempt with that pair. FirstCandidate lets a search jump ahead before it pays for
 * an attempt. The other functions do not load the library themselves, so the pattern they get must
 * come from a successful Compile.
 */
#include "Javascript/Javascript_Pcre.h"

#include "host/libs/Pcre.h"

#include <cstring>

namespace pcre_adapter {

namespace {

// Bounds on one match attempt: enough for any pattern a game uses, small enough
// that a pattern with catastrophic backtracking fails quickly and that PCRE's
// recursion never exhausts the stack.
constexpr unsigned long kMatchLimit = 200000;
constexpr unsigned long kRecursionLimit = 5000;

}  // namespace

Compiled Compile(const char* source, int options, std::string* error)
{
    Compiled c;
    if (!host::Pcre_Load()) {
        if (error) *error = "regular expressions are not available (libpcre.so.3 could not be loaded)";
        return c;
    }
    const char* message = nullptr;
    int offset = 0;
    pcre* re = host::pcre_compile(source, options, &message, &offset, nullptr);
    if (re == nullptr) {
        if (error) *error = message != nullptr ? message : "invalid pattern";
        return c;
    }
    c.pattern = re;
    const char* studyError = nullptr;
    // Study may return null simply because it found nothing useful to add; Exec accepts that and
    // starts from an empty pcre_extra.
    c.study = host::pcre_study(re, 0, &studyError);
    return c;
}

int Exec(const void* pattern, const void* study, const char* subject, int length, int start, int* offsets,
         int offsetCount)
{
    pcre_extra extra{};
    // The limits go into a local copy, so the pattern's stored study block stays unchanged, and
    // the flags are or-ed in to keep the study data switched on.
    if (study != nullptr) extra = *static_cast<const pcre_extra*>(study);
    extra.flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    extra.match_limit = kMatchLimit;
    extra.match_limit_recursion = kRecursionLimit;
    return host::pcre_exec(static_cast<const pcre*>(pattern), &extra, subject, length, start, 0, offsets, offsetCount);
}

int FirstCandidate(const void* pattern, const char* subject, int length, int start)
{
    const auto* re = static_cast<const pcre*>(pattern);
    int flags = 0;
    uint32_t first = 0;
    // Bytes from 0x80 up are left out because the case flip below holds for ASCII letters alone.
    if (start < 0 || start >= length || host::pcre_fullinfo(re, nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &flags) != 0 ||
        flags != 1 || host::pcre_fullinfo(re, nullptr, PCRE_INFO_FIRSTCHARACTER, &first) != 0 || first >= 0x80)
        return start;
    const char* from = subject + start;
    const size_t rest = size_t(length - start);
    const auto* hit = static_cast<const char*>(std::memchr(from, int(first), rest));
    const uint32_t lower = first | 0x20;
    if (lower >= 'a' && lower <= 'z') {
        // The other case only up to the first hit, so repeated searches stay linear.
        const size_t span = hit != nullptr ? size_t(hit - from) : rest;
        // With first 'a' and text "xxAxa", the first memchr hits 4, then 'A' is sought in bytes 0
        // to 3 and found at 2, which is returned.
        if (const auto* other = static_cast<const char*>(std::memchr(from, int(first ^ 0x20), span))) hit = other;
    }
    return hit == nullptr ? -1 : int(hit - subject);
}

int CaptureCount(const void* pattern)
{
    int count = 0;
    if (host::pcre_fullinfo(static_cast<const pcre*>(pattern), nullptr, PCRE_INFO_CAPTURECOUNT, &count) != 0) return 0;
    return count;
}

const char* ErrorText(int rc)
{
    switch (rc) {
    case PCRE_ERROR_NULL:
        return "PCRE_ERROR_NULL error\n";
    case PCRE_ERROR_BADOPTION:
        return "PCRE_ERROR_BADOPTION error\n";
    case PCRE_ERROR_BADMAGIC:
        return "PCRE_ERROR_BADMAGIC error\n";
    case PCRE_ERROR_UNKNOWN_NODE:
        return "PCRE_ERROR_UNKNOWN_NODE error\n";
    case PCRE_ERROR_NOMEMORY:
        return "PCRE_ERROR_NOMEMORY error\n";
    // The errors raised by Exec's two limits have no case above, so they end up here.
    default:
        return "unkown error\n";
    }
}

}  // namespace pcre_adapter
