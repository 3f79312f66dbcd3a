// A small JSON reader for skeleton texts (host/skeleton only). Objects keep
// their members in text order; nesting is limited so that hostile texts
// cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace skel {

struct JsonMember;

struct JsonValue
{
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                            // arrays
    std::vector<JsonMember> members;  // objects, in text order

    const JsonValue* Get(const char* key) const;
    float Float(const char* key, float fallback) const;
    std::string Text(const char* key, const std::string& fallback) const;
};

struct JsonMember
{
    std::string first;  // the key
    JsonValue second;
};

// False with an error text ("line N: ...") when the text is not valid JSON.
bool Json_Parse(const char* text, size_t length, JsonValue& out, std::string* error);

}  // namespace skel
