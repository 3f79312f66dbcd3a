// Texts packed by the compiler into one block of characters and found by their
// offset in it. A constant table that holds pointers to its texts has every
// pointer written by the loader at each start (the program is position
// independent), which copies each page of the table; one that holds offsets
// has nothing to write and stays in read-only data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// `Nullable` when some text of the list is null: only then does reading a text
// have to ask whether it is there.
template <size_t Bytes, size_t Count, bool Nullable> struct TextBlock
{
    // The offset of a text that is null.
    static constexpr uint32_t kNone = UINT32_MAX;

    char bytes[Bytes];  // each text followed by its terminator
    uint32_t offset[Count];

    static constexpr size_t size() { return Count; }
    // Text i, null when it was null.
    constexpr const char* operator[](size_t i) const
    {
        if constexpr (Nullable)
            if (offset[i] == kNone) return nullptr;
        return bytes + offset[i];
    }
};

namespace text_block_detail {

template <size_t Count> consteval size_t Bytes(const std::array<const char*, Count>& texts)
{
    size_t bytes = 0;
    for (const char* text : texts) {
        if (text == nullptr) continue;
        while (text[0] != '\0') {
            ++text;
            ++bytes;
        }
        ++bytes;
    }
    // An empty array is not allowed: a list of no texts keeps one byte.
    return bytes == 0 ? 1 : bytes;
}

template <size_t Count> consteval bool AnyNull(const std::array<const char*, Count>& texts)
{
    for (const char* text : texts)
        if (text == nullptr) return true;
    return false;
}

}  // namespace text_block_detail

// The block of the texts `list()` answers (a std::array of const char*, null
// for a text that is absent) in their order. `list` is a lambda without
// captures, so its texts are read at compile time and never stored as pointers.
template <class List> consteval auto MakeTextBlock(List list)
{
    constexpr auto texts = list();
    TextBlock<text_block_detail::Bytes(texts), texts.size(), text_block_detail::AnyNull(texts)> block{};
    uint32_t at = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const char* text = texts[i];
        if (text == nullptr) {
            block.offset[i] = block.kNone;
            continue;
        }
        block.offset[i] = at;
        do
            block.bytes[at++] = *text;
        while (*text++ != '\0');
    }
    return block;
}

// The names of a constant list of rows (each with a `name` text), in their
// order: the texts MakeTextBlock packs for a table whose other columns are kept
// apart from its names.
template <class Row, size_t Count> constexpr std::array<const char*, Count> NamesOfRows(const std::array<Row, Count>& rows)
{
    std::array<const char*, Count> names{};
    for (size_t i = 0; i < Count; ++i)
        names[i] = rows[i].name;
    return names;
}

// The length of a text read at compile time.
constexpr uint32_t TextLength(const char* text)
{
    uint32_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}
