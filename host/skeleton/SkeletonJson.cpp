// The skeleton kit's JSON reader.
#include "host/skeleton/SkeletonJson.h"

#include <cstdlib>
#include <cstring>

namespace skel {

namespace {

// Turns a JSON text into a tree of JsonValue nodes by recursive descent and answers lookups on
// that tree. Json_Parse sets a Parser over the text, and Value reads one value, calling itself for
// members and items. All steps share the cursor p, which moves only forwards. The first failure
// stores its message, and each caller then returns false in turn.
constexpr int kMaxDepth = 64;

struct Parser
{
    const char* p;
    const char* end;
    // Kept apart from p so that Fail can count the lines before the cursor.
    const char* start;
    std::string error;

    bool Fail(const char* what)
    {
        if (error.empty()) {
            int line = 1;
            for (const char* q = start; q < p && q < end; ++q)
                if (*q == '\n') ++line;
            error = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }
    void Skip()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    bool Literal(const char* word)
    {
        const size_t n = std::strlen(word);
        // The length is checked first, so a text ending in "tr" fails without memcmp reading past
        // the end.
        if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return Fail("unknown word");
        p += n;
        return true;
    }
    // Expects p on the opening quote and leaves it just after the closing one. Bytes outside
    // escapes are copied unchanged.
    bool String(std::string& out)
    {
        ++p;  // opening quote
        while (p < end && *p != '"') {
            if (*p == '\\') {
                // A backslash as the last character leaves p at end, which the check after the
                // loop reports.
                if (++p >= end) break;
                switch (*p) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'u': {
                    // p stands on the 'u', so the escape needs five characters: the 'u' and four
                    // digits.
                    if (end - p < 5) return Fail("short \\u escape");
                    char hex[5] = {p[1], p[2], p[3], p[4], 0};
                    char* stop = nullptr;
                    const unsigned long code = std::strtoul(hex, &stop, 16);
                    if (stop != hex + 4) return Fail("bad \\u escape");
                    if (code < 0x80) {
                        out += char(code);
                    } else if (code < 0x800) {
                        out += char(0xC0 | (code >> 6));
                        out += char(0x80 | (code & 0x3F));
                    } else {
                        out += char(0xE0 | (code >> 12));
                        out += char(0x80 | ((code >> 6) & 0x3F));
                        out += char(0x80 | (code & 0x3F));
                    }
                    // Moves to the last digit only; the shared ++p below steps past it.
                    p += 4;
                    break;
                }
                default: out += *p; break;
                }
                ++p;
            } else {
                out += *p++;
            }
        }
        if (p >= end) return Fail("unterminated string");
        ++p;
        return true;
    }
    // Expects v to be freshly made: null leaves kind as it is, and false leaves number at 0.
    bool Value(JsonValue& v, int depth)
    {
        // The outermost value has depth 0, so depth 64 is still read and depth 65 fails.
        if (depth > kMaxDepth) return Fail("nested too deeply");
        Skip();
        if (p >= end) return Fail("unexpected end");
        switch (*p) {
        case '{': {
            v.kind = JsonValue::Object;
            ++p;
            Skip();
            if (p < end && *p == '}') {
                ++p;
                return true;
            }
            for (;;) {
                Skip();
                // Reached again after a comma, so {"a":1,} fails here.
                if (p >= end || *p != '"') return Fail("expected a key");
                std::string key;
                if (!String(key)) return false;
                Skip();
                if (p >= end || *p != ':') return Fail("expected ':'");
                ++p;
                // The member is added first and its value parsed in place. The reference stays
                // valid because deeper calls append only to the child's own vectors. Repeated keys
                // are all kept.
                v.members.push_back(JsonMember{std::move(key), JsonValue{}});
                if (!Value(v.members.back().second, depth + 1)) return false;
                Skip();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                if (p < end && *p == '}') {
                    ++p;
                    return true;
                }
                return Fail("expected ',' or '}'");
            }
        }
        case '[': {
            v.kind = JsonValue::Array;
            ++p;
            Skip();
            if (p < end && *p == ']') {
                ++p;
                return true;
            }
            for (;;) {
                v.items.emplace_back();
                if (!Value(v.items.back(), depth + 1)) return false;
                Skip();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                if (p < end && *p == ']') {
                    ++p;
                    return true;
                }
                return Fail("expected ',' or ']'");
            }
        }
        case '"': v.kind = JsonValue::String; return String(v.text);
        // The 1 lets Float read true as 1, while false keeps 0.
        case 't': v.kind = JsonValue::Bool; v.number = 1; return Literal("true");
        case 'f': v.kind = JsonValue::Bool; return Literal("false");
        case 'n': return Literal("null");
        default: {
            // strtod needs a terminated text: copy the number's characters.
            char buffer[64];
            size_t n = 0;
            while (p + n < end && n < sizeof buffer - 1 && std::strchr("+-0123456789.eE", p[n]) != nullptr) ++n;
            if (n == 0) return Fail("unexpected character");
            std::memcpy(buffer, p, n);
            buffer[n] = 0;
            char* stop = nullptr;
            v.number = std::strtod(buffer, &stop);
            // The copied characters must form one number: "1-2" is gathered whole, but strtod
            // stops after the 1, so it fails.
            if (stop != buffer + n) return Fail("bad number");
            v.kind = JsonValue::Number;
            p += n;
            return true;
        }
        }
    }
};

}  // namespace

// Returns the first member with this key, or null if there is none. The pointer leads into this
// value's own members and lasts only while they are unchanged.
const JsonValue* JsonValue::Get(const char* key) const
{
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

float JsonValue::Float(const char* key, float fallback) const
{
    const JsonValue* v = Get(key);
    return v != nullptr && (v->kind == Number || v->kind == Bool) ? float(v->number) : fallback;
}

std::string JsonValue::Text(const char* key, const std::string& fallback) const
{
    const JsonValue* v = Get(key);
    return v != nullptr && v->kind == String ? v->text : fallback;
}

// Clears out before reading; after a failure it may hold the part read so far. The error text is
// written only on failure, and error may be null.
bool Json_Parse(const char* text, size_t length, JsonValue& out, std::string* error)
{
    Parser parser{text, text + length, text, {}};
    out = JsonValue{};
    bool ok = parser.Value(out, 0);
    if (ok) {
        parser.Skip();
        // Only white space may follow the outermost value.
        if (parser.p != parser.end) ok = parser.Fail("text after the value");
    }
    if (!ok && error != nullptr) *error = parser.error;
    return ok;
}

}  // namespace skel
