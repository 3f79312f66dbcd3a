// A small JSON reader for skeleton texts (host/skeleton only). Objects keep
// their members in text order; nesting is limited so that hostile texts
// cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skel {

struct JsonValue
{
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                            // arrays
    std::vector<std::pair<std::string, JsonValue>> members;  // objects

    const JsonValue* Get(const char* key) const;
    float Float(const char* key, float fallback) const;
    std::string Text(const char* key, const std::string& fallback) const;
};

// False with an error text ("line N: ...") when the text is not valid JSON.
bool Json_Parse(const char* text, size_t length, JsonValue& out, std::string* error);

}  // namespace skel
