// The string built-ins of the maths family and the UTF-8 helpers.
//
// Positions and lengths count code points (from 1); only the byte built-ins
// count bytes. Every out-of-range position is clamped or ignored as each
// built-in's own rule says; none reads or writes outside its text. Case
// mapping uses Unicode's tables (utf8proc), never the process-wide locale,
// which other threads and the number formatting rely on staying "C".
#include "Function/Function_String.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Function/Function_Internal.h"
#include "Platform/MemoryManager.h"

#include "host/libs/Utf8proc.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Bytes of the code point at p by its lead byte, stopping at the terminator.
int CharBytes(const unsigned char* p)
{
    const unsigned c = p[0];
    if (c == 0) return 0;
    int n;
    if (c < 0x80)
        n = 1;
    else if ((c & 0xF8) == 0xF0)
        n = 4;
    else if (c & 0x20)
        n = 3;
    else
        n = 2;
    for (int k = 1; k < n; ++k)
        if (p[k] == 0) return k;
    return n;
}

// Byte offset of code point `index` (0-based), or the text's end when shorter.
size_t OffsetOf(const char* text, int64_t index)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    for (int64_t i = 0; i < index && p[at] != 0; ++i)
        at += size_t(CharBytes(p + at));
    return at;
}

void SetResultText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

// Texts longer than this are refused: a string record counts its bytes in 31 bits.
constexpr int64_t kMaxTextBytes = INT32_MAX - 1;

}  // namespace

// ---- UTF-8 helpers ---------------------------------------------------------------

int Utf8_ReadChar(const char** cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const int n = CharBytes(p);
    const unsigned c = p[0];
    int cp;
    // A sequence cut short by the terminator reads its missing bytes as 0.
    auto b = [&](int k) { return k < n ? unsigned(p[k]) & 0x3Fu : 0u; };
    if (c < 0x80)
        cp = int(c);
    else if ((c & 0xF8) == 0xF0)
        cp = int(((c & 7u) << 18) | (b(1) << 12) | (b(2) << 6) | b(3));
    else if (c & 0x20)
        cp = int(((c & 0x0Fu) << 12) | (b(1) << 6) | b(2));
    else
        cp = int(((c & 0x1Fu) << 6) | b(1));
    *cursor += n;
    return cp;
}

void Utf8_WriteChar(char** cursor, int codePoint)
{
    auto* p = reinterpret_cast<unsigned char*>(*cursor);
    const auto c = uint32_t(codePoint);
    if (c < 0x80) {
        *p++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<unsigned char>(0xF0 | ((c >> 18) & 7));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(p);
}

void Utf8_Append(std::string& out, int codePoint)
{
    char bytes[4];
    char* end = bytes;
    Utf8_WriteChar(&end, codePoint);
    out.append(bytes, size_t(end - bytes));
}

int Utf8_StrLen(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    while (*p != 0) {
        p += CharBytes(p);
        ++count;
    }
    return count;
}

int Utf8_CompareN(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i) {
        const int ca = Utf8_ReadChar(&a);
        const int cb = Utf8_ReadChar(&b);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

int Utf8_CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        const int ca = Utf8_ReadChar(&a);
        const int cb = Utf8_ReadChar(&b);
        const int la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
        const int lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
        if (la != lb || ca == 0 || cb == 0) return ca - cb;
    }
}

const char* Utf8_Find(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr || *text == '\0') return nullptr;
    const int n = Utf8_StrLen(pattern);
    for (const char* p = text; *p != '\0';) {
        if (Utf8_CompareN(p, pattern, n) == 0) return p;
        Utf8_ReadChar(&p);
    }
    return nullptr;
}

int Utf8_IndexOf(const char* pattern, const char* text)
{
    if (pattern == nullptr || text == nullptr || *pattern == '\0' || *text == '\0') return -1;
    // Characters are bytes when both texts are ASCII: a byte search finds the same
    // first match, at the same index. (Any other byte might start a sequence that reads
    // as an ASCII character.)
    auto ascii = [](const char* s) {
        for (; *s != '\0'; ++s)
            if (static_cast<unsigned char>(*s) >= 0x80) return false;
        return true;
    };
    if (ascii(pattern) && ascii(text)) {
        const char* at = std::strstr(text, pattern);
        return at ? int(at - text) : -1;
    }
    const int n = Utf8_StrLen(pattern);
    int index = 0;
    for (const char* p = text; *p != '\0'; ++index) {
        if (Utf8_CompareN(p, pattern, n) == 0) return index;
        Utf8_ReadChar(&p);
    }
    return -1;
}

const char* Utf8_FindLastOf2(const char* text, char a, char b)
{
    if (text == nullptr) return nullptr;
    const char* last = nullptr;
    for (const char* p = text; *p != '\0';) {
        const char* at = p;
        const int c = Utf8_ReadChar(&p);
        if (c == int(a) || c == int(b)) last = at;
    }
    return last;
}

int Direct_Ord(const char* text)
{
    if (text == nullptr) return 0;
    return Utf8_ReadChar(&text);
}

std::string Value_ToText(const RValue* v)
{
    // A number, the common case, needs no growing buffer.
    if (v->Kind() == RValueKind::Number) {
        char buf[kRValueNumberTextSize];
        return RValue_NumberText(v->val, buf);
    }
    int capacity = 256;
    char* start = static_cast<char*>(MemoryManager::Alloc(size_t(capacity), "Files\\Function\\Function_Math", 1, true));
    char* cursor = start;
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string text(start, size_t(cursor - start));
    MemoryManager::Free(start);
    return text;
}

namespace {

// ---- Replacement and counting ------------------------------------------------------

// The replacement engine of string_replace and string_replace_all: matches
// start on code-point boundaries, never overlap, and never look into
// replacement text.
std::string Replace(const char* source, const char* pattern, const char* replacement, bool all)
{
    const std::string_view src(source);
    const std::string_view pat(pattern);
    if (src.empty() || pat.empty()) return std::string(src);
    const int patternChars = Utf8_StrLen(pattern);
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    std::string out;
    size_t pos = 0;       // start of the text not yet copied (a boundary)
    size_t boundary = 0;  // walks code-point boundaries forward
    size_t from = 0;      // where the next byte search starts
    while (pos < src.size()) {
        const size_t m = src.find(pat, from);
        if (m == std::string_view::npos) break;
        while (boundary < m)
            boundary += size_t(CharBytes(bytes + boundary));
        if (boundary != m) {
            from = boundary;
            continue;
        }
        out.append(src.substr(pos, m - pos));
        out.append(replacement);
        pos = m + OffsetOf(source + m, patternChars);
        boundary = from = pos;
        if (!all) break;
    }
    out.append(src.substr(pos < src.size() ? pos : src.size()));
    return out;
}

// ---- Built-ins ---------------------------------------------------------------------

}  // namespace

BUILTIN(F_String)
{
    if (args[0].Kind() == RValueKind::String) {
        RValue_SetString(&result, Value_StringOrEmpty(&args[0]));
        return;
    }
    SetResultText(result, Value_ToText(&args[0]));
}

BUILTIN(F_StringFormat)
{
    if (args[0].kind == uint32_t(RValueKind::String)) {
        RValue_SetString(&result, Value_StringOrEmpty(&args[0]));
        return;
    }
    const double x = KTGetReal(args, 0);
    int total = KTGetInt32(args, 1);
    int decimals = KTGetInt32(args, 2);
    if (total < 0) total = 0;
    if (decimals < 0) decimals = 0;
    // Widths beyond any sensible text are limited so the output stays a text
    // that can be held; the buffer always fits what is printed.
    constexpr int kLimit = 4096;
    if (total > kLimit) total = kLimit;
    if (decimals > kLimit) decimals = kLimit;
    const int width = total + decimals + (decimals > 0 ? 1 : 0);
    // Most numbers fit the first buffer; a longer text is printed again into
    // one of its exact size.
    char small[256];
    const int length = std::snprintf(small, sizeof small, "%*.*f", width, decimals, x);
    if (length < 0) {
        RValue_SetString(&result, "");
        return;
    }
    std::string text;
    if (size_t(length) < sizeof small) {
        text.assign(small, size_t(length));
    } else {
        text.resize(size_t(length) + 1);
        const int again = std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, x);
        text.resize(again < 0 ? 0 : size_t(again) < text.size() ? size_t(again) : text.size() - 1);
    }
    SetResultText(result, text);
}

BUILTIN(F_Chr)
{
    const int32_t n = KTGetInt32(args, 0);
    std::string text;
    if (n <= 0x7F)
        text.push_back(char(n & 0x7F));
    else
        Utf8_Append(text, n);
    SetResultText(result, text);
}

BUILTIN(F_AnsiChar)
{
    const char text[2] = {char(KTGetInt32(args, 0) & 0xFF), '\0'};
    RValue_SetString(&result, text);
}

BUILTIN(F_Ord) { Result_Real(result, Direct_Ord(KTGetString(args, 0))); }

BUILTIN(F_StringLength) { Result_Real(result, Utf8_StrLen(KTGetString(args, 0))); }

BUILTIN(F_StringByteLength) { Result_Real(result, double(std::strlen(KTGetString(args, 0)))); }

BUILTIN(F_StringPos)
{
    const char* pattern = KTGetString(args, 0);
    const char* text = KTGetString(args, 1);
    Result_Real(result, Utf8_IndexOf(pattern, text) + 1);
}

BUILTIN(F_StringCopy)
{
    const char* s = KTGetString(args, 0);
    int64_t index = KTGetInt32(args, 1);
    int64_t count = KTGetInt32(args, 2);
    if (index < 1) index = 1;
    if (count < 0) count = 0;
    // Both ends stop at the text's end, however far past it they point.
    const size_t start = OffsetOf(s, index - 1);
    const size_t length = OffsetOf(s + start, count);
    SetResultText(result, std::string(s + start, length));
}

// Position (from 1, below 1 counts as 1) of a code point, or -1 past the end.
int64_t CharIndex(const char* s, RValue* args)
{
    int64_t p = int64_t(KTGetInt32(args, 1)) - 1;
    if (p < 0) p = 0;
    return p < Utf8_StrLen(s) ? p : -1;
}

BUILTIN(F_StringCharAt)
{
    const char* s = KTGetString(args, 0);
    const int64_t p = CharIndex(s, args);
    if (p < 0) {
        RValue_SetString(&result, "");
        return;
    }
    const size_t at = OffsetOf(s, p);
    const int n = CharBytes(reinterpret_cast<const unsigned char*>(s + at));
    SetResultText(result, std::string(s + at, size_t(n)));
}

BUILTIN(F_StringOrdAt)
{
    const char* s = KTGetString(args, 0);
    const int64_t p = CharIndex(s, args);
    if (p < 0) {
        Result_Real(result, -1.0);
        return;
    }
    const char* at = s + OffsetOf(s, p);
    Result_Real(result, Utf8_ReadChar(&at));
}

BUILTIN(F_StringByteAt)
{
    const char* s = KTGetString(args, 0);
    const int64_t length = int64_t(std::strlen(s));
    int64_t p = int64_t(KTGetInt32(args, 1)) - 1;
    if (p < 0) p = 0;
    if (p >= length) p = length - 1;
    // An empty text has no last byte: its terminator (0) answers.
    if (p < 0) p = 0;
    Result_Real(result, double(static_cast<unsigned char>(s[p])));
}

BUILTIN(F_StringSetByteAt)
{
    std::string s = KTGetString(args, 0);
    const int64_t p = int64_t(KTGetInt32(args, 1)) - 1;
    const int32_t byte = KTGetInt32(args, 2);
    if (p < 0 || p >= int64_t(s.size())) {
        Error_ReportRuntime("string_set_byte_at : index beyond end of string", false);
    } else {
        s[size_t(p)] = char(byte & 0xFF);
    }
    SetResultText(result, s);
}

BUILTIN(F_StringDelete)
{
    std::string s = KTGetString(args, 0);
    const int64_t p = int64_t(KTGetInt32(args, 1)) - 1;
    const int64_t count = KTGetInt32(args, 2);
    const int64_t length = Utf8_StrLen(s.c_str());
    if (count > 0 && p >= 0 && p < length) {
        const int64_t end = p + (count < length - p ? count : length - p);
        const size_t from = OffsetOf(s.c_str(), p);
        const size_t to = from + OffsetOf(s.c_str() + from, end - p);
        s.erase(from, to - from);
    }
    SetResultText(result, s);
}

BUILTIN(F_StringInsert)
{
    const char* sub = KTGetString(args, 0);
    std::string s = KTGetString(args, 1);
    int64_t p = int64_t(KTGetInt32(args, 2)) - 1;
    if (p < 0) p = 0;
    s.insert(OffsetOf(s.c_str(), p), sub);
    SetResultText(result, s);
}

// Maps every code point of one case class to the other case.
template <bool lower> BUILTIN(F_StringCase)
{
    const char* s = KTGetString(args, 0);
    // Without the tables (the library missing) only the ASCII letters change.
    const bool tables = host::Utf8proc_Load();
    std::string out;
    out.reserve(std::strlen(s));
    while (*s != '\0') {
        int cp = Utf8_ReadChar(&s);
        if (!tables) {
            if (lower && cp >= 'A' && cp <= 'Z')
                cp += 'a' - 'A';
            else if (!lower && cp >= 'a' && cp <= 'z')
                cp -= 'a' - 'A';
        } else {
            const utf8proc_category_t category = host::utf8proc_category(cp);
            if (lower && category == UTF8PROC_CATEGORY_LU)
                cp = host::utf8proc_tolower(cp);
            else if (!lower && category == UTF8PROC_CATEGORY_LL)
                cp = host::utf8proc_toupper(cp);
        }
        Utf8_Append(out, cp);
    }
    SetResultText(result, out);
}

BUILTIN(F_StringLower) { F_StringCase<true>(result, self, other, argc, args); }
BUILTIN(F_StringUpper) { F_StringCase<false>(result, self, other, argc, args); }

BUILTIN(F_StringRepeat)
{
    const std::string_view s = KTGetString(args, 0);
    const int64_t count = KTGetInt32(args, 1);
    if (count <= 0 || s.empty()) {
        RValue_SetString(&result, "");
        return;
    }
    if (count * int64_t(s.size()) > kMaxTextBytes) {
        Error_ReportRuntime("string_repeat : resulting string is too long", false);
        RValue_SetString(&result, "");
        return;
    }
    std::string out;
    out.reserve(size_t(count) * s.size());
    for (int64_t i = 0; i < count; ++i)
        out.append(s);
    SetResultText(result, out);
}

// Keeps the ASCII letters and/or digits, in order.
template <bool letters, bool digits> BUILTIN(F_StringFilter)
{
    const char* s = KTGetString(args, 0);
    std::string out;
    for (; *s != '\0'; ++s) {
        const char c = *s;
        const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool isDigit = c >= '0' && c <= '9';
        if ((letters && isLetter) || (digits && isDigit)) out.push_back(c);
    }
    SetResultText(result, out);
}

BUILTIN(F_StringLetters) { F_StringFilter<true, false>(result, self, other, argc, args); }
BUILTIN(F_StringDigits) { F_StringFilter<false, true>(result, self, other, argc, args); }
BUILTIN(F_StringLettersDigits) { F_StringFilter<true, true>(result, self, other, argc, args); }

BUILTIN(F_StringReplace)
{
    const char* s = KTGetString(args, 0);
    const char* pattern = KTGetString(args, 1);
    const char* replacement = KTGetString(args, 2);
    SetResultText(result, Replace(s, pattern, replacement, false));
}

BUILTIN(F_StringReplaceAll)
{
    const char* s = KTGetString(args, 0);
    const char* pattern = KTGetString(args, 1);
    const char* replacement = KTGetString(args, 2);
    SetResultText(result, Replace(s, pattern, replacement, true));
}

BUILTIN(F_StringCount)
{
    const std::string_view pattern = KTGetString(args, 0);
    const std::string_view s = KTGetString(args, 1);
    // Overlapping occurrences count: the search goes on one byte after each
    // match's start, so an empty pattern matches at every byte.
    if (pattern.empty()) {
        Result_Real(result, double(s.size()));
        return;
    }
    int64_t count = 0;
    for (size_t at = s.find(pattern); at != std::string_view::npos; at = s.find(pattern, at + 1))
        ++count;
    Result_Real(result, double(count));
}

BUILTIN(F_StringHashToNewline)
{
    const std::string text =
        args[0].Kind() == RValueKind::String ? std::string(Value_StringOrEmpty(&args[0])) : Value_ToText(&args[0]);
    std::string out;
    out.reserve(text.size());
    bool afterBackslash = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0) {
        const int n = CharBytes(p);
        if (*p == '#' && !afterBackslash)
            out.append("\r\n");
        else
            out.append(reinterpret_cast<const char*>(p), size_t(n));
        afterBackslash = *p == '\\';
        p += n;
    }
    SetResultText(result, out);
}
