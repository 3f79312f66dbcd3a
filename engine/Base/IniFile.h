// One ini file held in memory as sections of key and value texts: the game's
// settings file and save slots (the ini built-ins).
//
// Reading is loose: sections in brackets, "key = value" entries, values bare or
// in double or single quotes, comments from "#" or ";". A lookup finds the
// section, and the entry of a key, that came last in the file (or was added
// last); the written form puts sections, and the entries of each, newest first,
// so a file written back comes out in reverse order.
// Writing uses CR LF and quoted values. The format has no escapes, so a write
// that could not be read back as written (a key holding "=" or a line break, a
// value holding a line break or both kinds of quote) is refused rather than
// stored; a value holding a double quote is written in single quotes.
//
// Files are read with the save area first and the game's folder second, and
// written back only into the save area, whole, when flushed while changed.
//
// The texts live in one block: the file as it was read, with what was written
// since after it; sections and entries hold places in it, and one hash index
// leads from names to them. A parse makes no block per section or entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IniFile
{
public:
    IniFile() = default;
    // Keeps the name and parses the file (empty when it is missing); a null name makes an unnamed file.
    IniFile(const char* fileName, bool load);
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    void Reset();
    // Parses the text into the content (the file name stays as it is).
    bool OpenFromString(const char* text);

    bool HasSection(const char* section) const;
    // The value lookups find for the key of the section; false when there is none.
    bool FindValue(const char* section, const char* key, std::string_view* value) const;

    // False when the section or key is null, or when the entry could not be
    // read back as written (nothing is then stored). The section
    // "SYSTEM_COMMAND" stores nothing; its key "INI_FILE_FLUSH" with "NOW"
    // writes the file at once.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The written form: its length, and its bytes into a block of that length.
    size_t TextLength() const;
    void WriteText(char* out) const;
    // The written form as a text, written to the file first when changed and
    // named. written (when given) tells whether that write reached the file:
    // true when nothing needed writing.
    std::string Flush(bool* written = nullptr);
    // The same write of a written form already made (text, length); false
    // only when a write was needed and failed. The file is no longer changed.
    bool Commit(const char* text, size_t length);
    // Writes the file when changed and named, making the written form only
    // then; false only when that write failed.
    bool Commit();

    bool Dirty() const { return m_dirty; }
    bool Named() const { return m_named; }
    const std::string& FileName() const { return m_fileName; }

private:
    // A piece of m_text.
    struct Span
    {
        uint32_t at = 0;
        uint32_t length = 0;
    };
    struct Section
    {
        Span name;
        int32_t newest = -1;  // the newest entry of the section, -1 for none
        bool live = true;     // false once deleted
    };
    struct Entry
    {
        Span key;
        Span value;
        int32_t section = -1;  // -1 once deleted
        int32_t older = -1;    // the entry of the same section added before this one
    };
    // One slot of the index: a section's name (entry -1) or a key of a
    // section, standing for the newest of that name; section -1 is empty.
    struct Slot
    {
        uint32_t hash = 0;
        int32_t section = -1;
        int32_t entry = -1;
    };

    std::string_view Text(Span s) const { return std::string_view(m_text.data() + s.at, s.length); }
    Span Append(std::string_view text);
    void SetValue(Entry& e, std::string_view value);

    bool Parse(size_t from);
    int32_t AddSection(Span name);
    int32_t AddEntry(int32_t section, Span key, Span value);

    static uint32_t KeyHash(std::string_view key, int32_t section);
    int32_t FindSectionIndex(std::string_view name) const;
    int32_t FindEntryIndex(int32_t section, std::string_view key) const;
    // Makes the slot of that name stand for the section or entry given.
    void IndexSection(int32_t section);
    void IndexEntry(int32_t entry);
    void Place(const Slot& slot, bool replace);
    void Rebuild();
    // Takes an entry out of its section's chain for good (its text is left to
    // the next compaction).
    void Retire(Entry& entry);
    void Compact();
    // Compacts once enough was deleted or rewritten.
    void Tidy();

    bool Visible(int32_t section) const;
    bool Visible(int32_t section, int32_t entry) const;

    std::string m_fileName;
    bool m_named = false;
    bool m_dirty = false;
    // Whether a section or entry was ever hidden by a newer one of its name
    // (the written form then leaves the hidden ones out).
    bool m_shadowed = false;
    std::string m_text;
    size_t m_unused = 0;  // bytes of m_text that no section or entry holds any more
    size_t m_dead = 0;    // deleted sections and entries still in the lists
    std::vector<Section> m_sections;  // oldest first
    std::vector<Entry> m_entries;     // oldest first
    std::vector<Slot> m_slots;        // a power of two long, at most half full
    size_t m_used = 0;
};
