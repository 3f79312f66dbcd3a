// The ini file: parser, lookups, changes and the written form.
#include "Base/IniFile.h"

#include "Debug/Console.h"
#include "IO/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Skippable(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';'; }

// The parser's cursor over one text.
struct Cursor
{
    const std::string& text;
    size_t pos = 0;

    bool End() const { return pos >= text.size(); }
    char At() const { return text[pos]; }

    // Passes blanks, line ends and comments; true when a line end (or a
    // comment, which runs to one) was passed.
    bool SkipBlanksAndComments()
    {
        bool lineEnd = false;
        while (!End() && Skippable(At())) {
            if (At() == '#' || At() == ';') {
                while (!End() && At() != '\r' && At() != '\n')
                    ++pos;
                lineEnd = true;
                if (End()) break;
            }
            if (At() == '\r' || At() == '\n') lineEnd = true;
            ++pos;
        }
        return lineEnd;
    }

    bool ReadSection(std::string& name)
    {
        SkipBlanksAndComments();
        const size_t open = text.find('[', pos);
        if (open == std::string::npos) {
            pos = text.size();
            return false;
        }
        const size_t close = text.find(']', open + 1);
        if (close == std::string::npos) {
            pos = text.size();
            return false;
        }
        name = text.substr(open + 1, close - open - 1);
        pos = close + 1;
        return true;
    }

    // 1: an entry; 0: none here (end of text or a section header); -1: a line
    // that defined nothing (the cursor moved on).
    int ReadEntry(IniEntry& entry)
    {
        SkipBlanksAndComments();
        if (End() || At() == '[') return 0;
        const size_t equals = text.find('=', pos);
        if (equals == std::string::npos) {
            pos = text.size();
            return 0;
        }
        size_t keyEnd = equals;
        while (keyEnd > pos && Skippable(text[keyEnd - 1]))
            --keyEnd;
        entry.key = text.substr(pos, keyEnd - pos);
        pos = equals + 1;
        if (SkipBlanksAndComments()) return -1;
        if (!End() && (At() == '"' || At() == '\'')) {
            const char quote = At();
            const size_t start = ++pos;
            while (!End() && At() != quote && At() != '\r' && At() != '\n')
                ++pos;
            entry.value = text.substr(start, pos - start);
            while (!End() && At() != '\r' && At() != '\n')
                ++pos;
        } else {
            const size_t start = pos;
            while (!End() && At() != '#' && At() != ';' && At() != '\r' && At() != '\n')
                ++pos;
            size_t end = pos;
            while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
                --end;
            entry.value = text.substr(start, end - start);
        }
        return 1;
    }
};

// A key the parser gives back unchanged.
bool KeyReadsBack(const char* key)
{
    const size_t n = std::strlen(key);
    if (std::strpbrk(key, "=\r\n") != nullptr) return false;
    if (n == 0) return true;
    return !Skippable(key[0]) && key[0] != '[' && !Skippable(key[n - 1]);
}

bool SameName(const char* a, const std::string& b) { return a != nullptr && b == a; }

}  // namespace

IniFile::IniFile(const char* fileName, bool)
{
    if (fileName != nullptr) {
        m_fileName = fileName;
        m_named = true;
    }
    std::vector<uint8_t> bytes;
    bool read = false;
    if (m_named) {
        read = LoadSave_SaveFileExists(fileName) ? LoadSave_ReadSaveFile(fileName, bytes)
                                                 : LoadSave_ReadBundleFile(fileName, bytes);
    }
    if (read) Parse(std::string(bytes.begin(), bytes.end()));
}

void IniFile::Reset()
{
    m_fileName.clear();
    m_named = false;
    m_sections.clear();
    m_sectionIndex.clear();
    m_dirty = false;
}

bool IniFile::OpenFromString(const char* text)
{
    if (text == nullptr) return false;
    return Parse(text);
}

bool IniFile::Parse(const std::string& text)
{
    Cursor c{text};
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) c.pos = 3;
    std::string name;
    if (!c.ReadSection(name)) return true;
    IniSection* current = AddSection(name);
    while (!c.End()) {
        IniEntry entry;
        const int got = c.ReadEntry(entry);
        if (got > 0) {
            current->entries.push_front(std::move(entry));
            current->index[current->entries.front().key] = current->entries.begin();
            continue;
        }
        if (got < 0) continue;
        if (c.End() || c.At() != '[') break;
        if (!c.ReadSection(name)) break;
        current = AddSection(name);
    }
    return true;
}

IniSection* IniFile::AddSection(const std::string& name)
{
    m_sections.push_front(IniSection{name, {}, {}});
    IniSection* section = &m_sections.front();
    m_sectionIndex.insert_or_assign(name, section);
    return section;
}

const IniSection* IniFile::FindSection(const char* section) const
{
    if (section == nullptr) return nullptr;
    const auto it = m_sectionIndex.find(std::string_view(section));
    return it == m_sectionIndex.end() ? nullptr : it->second;
}

const IniEntry* IniFile::FindKey(const char* section, const char* key) const
{
    const IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    const auto it = s->index.find(std::string_view(key));
    return it == s->index.end() ? nullptr : &*it->second;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) const
{
    const IniEntry* e = FindKey(section, key);
    return e != nullptr ? e->value.c_str() : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) const
{
    const IniEntry* e = FindKey(section, key);
    return e != nullptr ? std::atoi(e->value.c_str()) : def;
}

IniSection* IniFile::Section(const char* name)
{
    if (name == nullptr) return nullptr;
    const auto it = m_sectionIndex.find(std::string_view(name));
    return it == m_sectionIndex.end() ? nullptr : it->second;
}

void IniFile::Reindex(IniSection& section, const std::string& key)
{
    section.index.erase(key);
    for (auto it = section.entries.begin(); it != section.entries.end(); ++it) {
        if (it->key == key) {
            section.index[key] = it;
            return;
        }
    }
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    m_dirty = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            Flush();
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    const char* text = value != nullptr ? value : "";
    const bool valueReadsBack = std::strpbrk(text, "\r\n") == nullptr &&
                                (std::strchr(text, '"') == nullptr || std::strchr(text, '\'') == nullptr);
    if (std::strchr(section, ']') != nullptr || !KeyReadsBack(key) || !valueReadsBack) {
        g_pDebugConsole->Output("ini: [%s] %s not written: it would not read back as written\n", section, key);
        return false;
    }
    IniSection* s = Section(section);
    if (s == nullptr) s = AddSection(section);
    auto it = s->index.find(key);
    if (it != s->index.end()) {
        it->second->value = text;
    } else {
        s->entries.push_front(IniEntry{key, text});
        s->index[key] = s->entries.begin();
    }
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = Section(section);
    if (s == nullptr || key == nullptr) return false;
    auto it = s->index.find(key);
    if (it == s->index.end()) return false;
    s->entries.erase(it->second);
    Reindex(*s, key);
    m_dirty = true;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (!SameName(section, it->name)) continue;
        it = m_sections.erase(it);
        // An older section of the name, if any, is the one lookups find now.
        const auto older =
            std::find_if(it, m_sections.end(), [section](const IniSection& s) { return SameName(section, s.name); });
        if (older != m_sections.end())
            m_sectionIndex.insert_or_assign(older->name, &*older);
        else if (const auto at = m_sectionIndex.find(std::string_view(section)); at != m_sectionIndex.end())
            m_sectionIndex.erase(at);
        m_dirty = true;
        return true;
    }
    return false;
}

// A section or entry that an earlier one of the same name hides: no lookup
// ever reaches it. The written form leaves these out, since the order is
// reversed on every read and write, and one written beside the entry that hides
// it would hide that entry in turn once the file is read back (a value the game
// wrote would be lost).
bool IniFile::Hidden(const IniSection& section) const { return FindSection(section.name.c_str()) != &section; }

bool IniFile::Hidden(const IniSection& section, const IniEntry& entry)
{
    const auto it = section.index.find(entry.key);
    return it == section.index.end() || &*it->second != &entry;
}

size_t IniFile::GetTextLength() const
{
    size_t n = 0;
    for (const IniSection& s : m_sections) {
        if (Hidden(s)) continue;
        n += s.name.size() + 4;
        for (const IniEntry& e : s.entries)
            if (!Hidden(s, e)) n += e.key.size() + e.value.size() + 5;
    }
    return n;
}

std::string IniFile::Flush(bool* written)
{
    std::string text;
    text.reserve(GetTextLength());
    for (const IniSection& s : m_sections) {
        if (Hidden(s)) continue;
        text += '[';
        text += s.name;
        text += "]\r\n";
        for (const IniEntry& e : s.entries) {
            if (Hidden(s, e)) continue;
            const char quote = e.value.find('"') == std::string::npos ? '"' : '\'';
            text += e.key;
            text += '=';
            text += quote;
            text += e.value;
            text += quote;
            text += "\r\n";
        }
    }
    bool ok = true;
    if (m_dirty && m_named) ok = LoadSave_WriteSaveFile(m_fileName.c_str(), text.data(), text.size());
    m_dirty = false;
    if (written != nullptr) *written = ok;
    return text;
}
