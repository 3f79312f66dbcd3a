// A map from names to values that is looked up by the caller's text as it is
// (a C string or a view), without making a string of it first; names are
// compared as texts, so two names whose hashes agree never stand for one another.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct NameMapHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

template <class Value> using NameMap = std::unordered_map<std::string, Value, NameMapHash, std::equal_to<>>;
