// One ini file held in memory as sections of key and value texts: the game's
// settings file and save slots (the ini built-ins) and extension options.
//
// Reading is loose: sections in brackets, "key = value" entries, values bare or
// in double or single quotes, comments from "#" or ";". Sections, and the
// entries of each, are kept newest first, so a lookup finds the one that came
// last in the file and a file written back comes out in reverse order.
// Writing uses CR LF and quoted values. The format has no escapes, so a write
// that could not be read back as written (a key holding "=" or a line break, a
// value holding a line break or both kinds of quote) is refused rather than
// stored; a value holding a double quote is written in single quotes.
//
// Files are read with the save area first and the game's folder second, and
// written back only into the save area, whole, when flushed while changed.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

// Names are looked up as they come (a key's text), without a copy.
struct IniNameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct IniEntry
{
    std::string key;
    std::string value;
};

struct IniSection
{
    std::string name;
    std::list<IniEntry> entries;  // newest first
    // The first entry of each key in list order.
    std::unordered_map<std::string, std::list<IniEntry>::iterator, IniNameHash, std::equal_to<>> index;
};

class IniFile
{
public:
    IniFile() = default;
    // Keeps the name and parses the file (empty when it is missing); a null name makes an unnamed file.
    IniFile(const char* fileName, bool load);
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    void Reset();
    // Takes the text as the content (the file name stays as it is) and parses it.
    bool OpenFromString(const char* text);

    const IniSection* FindSection(const char* section) const;
    const IniEntry* FindKey(const char* section, const char* key) const;
    const char* ReadString(const char* section, const char* key, const char* def) const;
    int ReadInt(const char* section, const char* key, int def) const;

    // False when the section or key is null, or when the entry could not be
    // read back as written (nothing is then stored). The section
    // "SYSTEM_COMMAND" stores nothing; its key "INI_FILE_FLUSH" with "NOW"
    // writes the file at once.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    size_t GetTextLength() const;
    // The written form; written to the file first when changed and named.
    // written (when given) tells whether that write reached the file: true
    // when nothing needed writing.
    std::string Flush(bool* written = nullptr);

    bool Dirty() const { return m_dirty; }
    bool Named() const { return m_named; }
    const std::string& FileName() const { return m_fileName; }

private:
    bool Hidden(const IniSection& section) const;
    static bool Hidden(const IniSection& section, const IniEntry& entry);
    bool Parse(const std::string& text);
    IniSection* Section(const char* name);
    static void Reindex(IniSection& section, const std::string& key);

    // Puts a section of that name in front of the others, where lookups find it.
    IniSection* AddSection(const std::string& name);

    std::string m_fileName;
    bool m_named = false;
    std::list<IniSection> m_sections;  // newest first
    // The first section of each name in list order: the one lookups find.
    std::unordered_map<std::string, IniSection*, IniNameHash, std::equal_to<>> m_sectionIndex;
    bool m_dirty = false;
};
