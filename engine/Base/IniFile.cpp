// The ini file: parser, lookups, changes and the written form.
#include "Base/IniFile.h"

#include "Code/Code_NameIndex.h"
#include "Debug/Console.h"
#include "IO/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool Skippable(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';'; }

// The characters a bare value stops at: a comment or a line end.
bool EndsBareValue(char c) { return c == '#' || c == ';' || c == '\r' || c == '\n'; }

constexpr size_t kNone = static_cast<size_t>(-1);

// The parser's cursor over the text from pos to end.
struct Cursor
{
    const char* text;
    size_t pos;
    size_t end;

    bool End() const { return pos >= end; }
    char At() const { return text[pos]; }

    size_t Find(char c, size_t from, size_t to) const
    {
        if (from >= to) return kNone;
        const void* hit = std::memchr(text + from, c, to - from);
        return hit == nullptr ? kNone : static_cast<size_t>(static_cast<const char*>(hit) - text);
    }
    size_t Find(char c, size_t from) const { return Find(c, from, end); }

    // Where the line from `from` ends: its first CR or LF, or the end.
    size_t LineEnd(size_t from) const
    {
        const size_t lf = Find('\n', from);
        const size_t cr = Find('\r', from, lf == kNone ? end : lf);
        return cr != kNone ? cr : lf != kNone ? lf : end;
    }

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

    bool ReadSection(size_t& nameAt, size_t& nameLength)
    {
        SkipBlanksAndComments();
        const size_t open = Find('[', pos);
        if (open == kNone) {
            pos = end;
            return false;
        }
        const size_t close = Find(']', open + 1);
        if (close == kNone) {
            pos = end;
            return false;
        }
        nameAt = open + 1;
        nameLength = close - open - 1;
        pos = close + 1;
        return true;
    }

    // 1: an entry; 0: none here (end of text or a section header); -1: a line
    // that defined nothing (the cursor moved on).
    int ReadEntry(size_t& keyAt, size_t& keyLength, size_t& valueAt, size_t& valueLength)
    {
        SkipBlanksAndComments();
        if (End() || At() == '[') return 0;
        const size_t equals = Find('=', pos);
        if (equals == kNone) {
            pos = end;
            return 0;
        }
        size_t keyEnd = equals;
        while (keyEnd > pos && Skippable(text[keyEnd - 1]))
            --keyEnd;
        keyAt = pos;
        keyLength = keyEnd - pos;
        pos = equals + 1;
        if (SkipBlanksAndComments()) return -1;
        if (!End() && (At() == '"' || At() == '\'')) {
            // The value runs to its closing quote, or to the line end without
            // one; the rest of the line is passed.
            const char quote = At();
            const size_t start = ++pos;
            const size_t lineEnd = LineEnd(start);
            const size_t close = Find(quote, start, lineEnd);
            valueAt = start;
            valueLength = (close == kNone ? lineEnd : close) - start;
            pos = lineEnd;
        } else {
            const size_t start = pos;
            while (!End() && !EndsBareValue(At()))
                ++pos;
            size_t stop = pos;
            while (stop > start && (text[stop - 1] == ' ' || text[stop - 1] == '\t'))
                --stop;
            valueAt = start;
            valueLength = stop - start;
        }
        return 1;
    }
};

// How often c stands in the cursor's text from its position on (a search a
// line at a time rather than a test of every character).
size_t Count(const Cursor& cursor, char c)
{
    size_t n = 0;
    for (size_t at = cursor.Find(c, cursor.pos); at != kNone; at = cursor.Find(c, at + 1))
        ++n;
    return n;
}

// A key the parser gives back unchanged.
bool KeyReadsBack(const char* key)
{
    const size_t n = std::strlen(key);
    if (std::strpbrk(key, "=\r\n") != nullptr) return false;
    if (n == 0) return true;
    return !Skippable(key[0]) && key[0] != '[' && !Skippable(key[n - 1]);
}

// Below this many deleted sections and entries (and sixteen times as many
// bytes that no one holds), deleting and rewriting leave them in place.
constexpr size_t kCompactAfter = 256;

// The largest file an ini is read from.
constexpr uint64_t kIniLargestFile = uint64_t(16) << 20;

// The most rows a parse makes room for at once (a larger file grows as it goes).
constexpr size_t kReserveAtMost = size_t(1) << 16;

}  // namespace

IniFile::IniFile(const char* fileName, bool)
{
    if (fileName != nullptr) {
        m_fileName = fileName;
        m_named = true;
        // One look at the save area: a file found there is the one read. A
        // file far larger than any settings file is damaged or hostile, and
        // read whole it would hold gigabytes: it is read as an empty one.
        bool tooLarge = false;
        if (LoadSave_ReadSaveOrBundleFile(fileName, m_text, kIniLargestFile, &tooLarge)) {
            Parse(0);
        } else {
            m_text.clear();
            if (tooLarge)
                g_pDebugConsole->Output("WARNING: %s is larger than %u MB, which no settings file reaches: it is read "
                                        "as empty\n",
                                        fileName, unsigned(kIniLargestFile >> 20));
        }
    }
}

void IniFile::Reset()
{
    m_fileName.clear();
    m_named = false;
    m_dirty = false;
    m_shadowed = false;
    m_text.clear();
    m_unused = 0;
    m_sections.clear();
    m_entries.clear();
    m_slots.clear();
    m_used = 0;
    m_dead = 0;
}

bool IniFile::OpenFromString(const char* text)
{
    if (text == nullptr) return false;
    const size_t from = m_text.size();
    m_text.append(text);
    return Parse(from);
}

IniFile::Span IniFile::Append(std::string_view text)
{
    Span s;
    s.at = static_cast<uint32_t>(m_text.size());
    s.length = static_cast<uint32_t>(text.size());
    m_text.append(text.data(), text.size());
    return s;
}

void IniFile::SetValue(Entry& e, std::string_view value)
{
    // No two places overlap, so a value no longer than the old one takes its room.
    if (value.size() <= e.value.length) {
        if (!value.empty()) std::memmove(&m_text[e.value.at], value.data(), value.size());
        m_unused += e.value.length - value.size();
        e.value.length = static_cast<uint32_t>(value.size());
        return;
    }
    m_unused += e.value.length;
    e.value = Append(value);
}

bool IniFile::Parse(size_t from)
{
    Cursor c{m_text.data(), from, m_text.size()};
    if (c.end - from >= 3 && std::memcmp(c.text + from, "\xEF\xBB\xBF", 3) == 0) c.pos = from + 3;
    // Room for every line as an entry and every bracket as a section, so that
    // the lists and the index are made once.
    const size_t lines = std::min(Count(c, '\n') + 1, kReserveAtMost);
    const size_t brackets = std::min(Count(c, '['), kReserveAtMost);
    m_entries.reserve(m_entries.size() + lines);
    m_sections.reserve(m_sections.size() + brackets);
    size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while (slots < 2 * (m_used + lines + brackets + 1))
        slots *= 2;
    if (slots != m_slots.size()) {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(slots, Slot{});
        m_used = 0;
        for (const Slot& s : old)
            if (s.section >= 0) Place(s, false);
    }

    size_t at = 0;
    size_t length = 0;
    if (!c.ReadSection(at, length)) return true;
    int32_t current = AddSection(Span{static_cast<uint32_t>(at), static_cast<uint32_t>(length)});
    while (!c.End()) {
        size_t valueAt = 0;
        size_t valueLength = 0;
        const int got = c.ReadEntry(at, length, valueAt, valueLength);
        if (got > 0) {
            AddEntry(current, Span{static_cast<uint32_t>(at), static_cast<uint32_t>(length)},
                     Span{static_cast<uint32_t>(valueAt), static_cast<uint32_t>(valueLength)});
            continue;
        }
        if (got < 0) continue;
        if (c.End() || c.At() != '[') break;
        if (!c.ReadSection(at, length)) break;
        current = AddSection(Span{static_cast<uint32_t>(at), static_cast<uint32_t>(length)});
    }
    return true;
}

int32_t IniFile::AddSection(Span name)
{
    const auto index = static_cast<int32_t>(m_sections.size());
    m_sections.push_back(Section{name, -1, true});
    IndexSection(index);
    return index;
}

int32_t IniFile::AddEntry(int32_t section, Span key, Span value)
{
    const auto index = static_cast<int32_t>(m_entries.size());
    Section& s = m_sections[static_cast<size_t>(section)];
    m_entries.push_back(Entry{key, value, section, s.newest});
    s.newest = index;
    IndexEntry(index);
    return index;
}

// ---- The index ------------------------------------------------------------------------

uint32_t IniFile::KeyHash(std::string_view key, int32_t section)
{
    uint32_t h = NameHash(key.data(), key.size()) ^ ((static_cast<uint32_t>(section) + 1u) * 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

int32_t IniFile::FindSectionIndex(std::string_view name) const
{
    if (m_slots.empty()) return -1;
    const uint32_t h = NameHash(name.data(), name.size());
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.section < 0) return -1;
        if (s.entry < 0 && s.hash == h && Text(m_sections[static_cast<size_t>(s.section)].name) == name)
            return s.section;
    }
}

int32_t IniFile::FindEntryIndex(int32_t section, std::string_view key) const
{
    if (m_slots.empty() || section < 0) return -1;
    const uint32_t h = KeyHash(key, section);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.section < 0) return -1;
        if (s.entry >= 0 && s.section == section && s.hash == h &&
            Text(m_entries[static_cast<size_t>(s.entry)].key) == key)
            return s.entry;
    }
}

void IniFile::Place(const Slot& slot, bool replace)
{
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        m_used = 0;
        for (const Slot& s : old)
            if (s.section >= 0) Place(s, false);
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slot.hash & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.section < 0) {
            s = slot;
            ++m_used;
            return;
        }
        if (!replace || s.hash != slot.hash) continue;
        bool same;
        if (slot.entry < 0)
            same = s.entry < 0 && Text(m_sections[static_cast<size_t>(s.section)].name) ==
                                      Text(m_sections[static_cast<size_t>(slot.section)].name);
        else
            same = s.entry >= 0 && s.section == slot.section &&
                   Text(m_entries[static_cast<size_t>(s.entry)].key) ==
                       Text(m_entries[static_cast<size_t>(slot.entry)].key);
        if (same) {
            // A newer one of the name: the older one is hidden from now on.
            s = slot;
            m_shadowed = true;
            return;
        }
    }
}

void IniFile::IndexSection(int32_t section)
{
    Slot slot;
    slot.hash = NameHash(m_text.data() + m_sections[static_cast<size_t>(section)].name.at,
                         m_sections[static_cast<size_t>(section)].name.length);
    slot.section = section;
    slot.entry = -1;
    Place(slot, true);
}

void IniFile::IndexEntry(int32_t entry)
{
    const Entry& e = m_entries[static_cast<size_t>(entry)];
    Slot slot;
    slot.hash = KeyHash(Text(e.key), e.section);
    slot.section = e.section;
    slot.entry = entry;
    Place(slot, true);
}

// Sections and entries in the order they came, so the newest of each name is
// the one its slot ends on.
void IniFile::Rebuild()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_used = 0;
    m_shadowed = false;
    for (size_t s = 0; s < m_sections.size(); ++s)
        if (m_sections[s].live) IndexSection(static_cast<int32_t>(s));
    for (size_t e = 0; e < m_entries.size(); ++e)
        if (m_entries[e].section >= 0) IndexEntry(static_cast<int32_t>(e));
}

// Drops deleted sections and entries and the bytes no one holds, keeping the
// order of the rest, and indexes anew.
void IniFile::Compact()
{
    std::vector<int32_t> sectionAt(m_sections.size(), -1);
    std::vector<int32_t> entryAt(m_entries.size(), -1);
    std::vector<Section> sections;
    std::vector<Entry> entries;
    std::string text;
    text.reserve(m_text.size() - std::min(m_unused, m_text.size()));
    auto keep = [&](Span s) {
        Span kept{static_cast<uint32_t>(text.size()), s.length};
        text.append(m_text, s.at, s.length);
        return kept;
    };
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (!m_sections[s].live) continue;
        sectionAt[s] = static_cast<int32_t>(sections.size());
        sections.push_back(Section{keep(m_sections[s].name), -1, true});
    }
    for (size_t e = 0; e < m_entries.size(); ++e) {
        const Entry& from = m_entries[e];
        if (from.section < 0) continue;
        entryAt[e] = static_cast<int32_t>(entries.size());
        entries.push_back(Entry{keep(from.key), keep(from.value), sectionAt[static_cast<size_t>(from.section)], -1});
    }
    // Deleted entries were taken out of their chains, so every link leads to a kept one.
    for (size_t e = 0; e < m_entries.size(); ++e) {
        if (entryAt[e] < 0) continue;
        const int32_t older = m_entries[e].older;
        entries[static_cast<size_t>(entryAt[e])].older = older < 0 ? -1 : entryAt[static_cast<size_t>(older)];
    }
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (sectionAt[s] < 0) continue;
        const int32_t newest = m_sections[s].newest;
        sections[static_cast<size_t>(sectionAt[s])].newest = newest < 0 ? -1 : entryAt[static_cast<size_t>(newest)];
    }
    m_sections.swap(sections);
    m_entries.swap(entries);
    m_text.swap(text);
    m_unused = 0;
    m_dead = 0;
    Rebuild();
}

void IniFile::Tidy()
{
    if (m_dead > kCompactAfter && m_dead > m_entries.size() / 2) Compact();
    else if (m_unused > kCompactAfter * 16 && m_unused > m_text.size() / 2) Compact();
}

bool IniFile::Visible(int32_t section) const
{
    return FindSectionIndex(Text(m_sections[static_cast<size_t>(section)].name)) == section;
}

bool IniFile::Visible(int32_t section, int32_t entry) const
{
    return FindEntryIndex(section, Text(m_entries[static_cast<size_t>(entry)].key)) == entry;
}

// ---- Lookups and changes --------------------------------------------------------------

bool IniFile::HasSection(const char* section) const
{
    return section != nullptr && FindSectionIndex(section) >= 0;
}

bool IniFile::FindValue(const char* section, const char* key, std::string_view* value) const
{
    if (section == nullptr || key == nullptr) return false;
    const int32_t e = FindEntryIndex(FindSectionIndex(section), key);
    if (e < 0) return false;
    if (value != nullptr) *value = Text(m_entries[static_cast<size_t>(e)].value);
    return true;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    m_dirty = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            Commit();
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
    int32_t s = FindSectionIndex(section);
    if (s < 0) s = AddSection(Append(section));
    const int32_t e = FindEntryIndex(s, key);
    if (e >= 0) {
        SetValue(m_entries[static_cast<size_t>(e)], text);
        Tidy();
    } else {
        const Span k = Append(key);
        AddEntry(s, k, Append(text));
    }
    return true;
}

void IniFile::Retire(Entry& entry)
{
    m_unused += entry.key.length + entry.value.length;
    entry.section = -1;
    entry.older = -1;
    ++m_dead;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    if (section == nullptr || key == nullptr) return false;
    const int32_t s = FindSectionIndex(section);
    const int32_t e = FindEntryIndex(s, key);
    if (e < 0) return false;
    Section& owner = m_sections[static_cast<size_t>(s)];
    Entry& gone = m_entries[static_cast<size_t>(e)];
    if (owner.newest == e) {
        owner.newest = gone.older;
    } else {
        int32_t p = owner.newest;
        while (m_entries[static_cast<size_t>(p)].older != e)
            p = m_entries[static_cast<size_t>(p)].older;
        m_entries[static_cast<size_t>(p)].older = gone.older;
    }
    Retire(gone);
    // An older entry of the key, if any, is the one lookups find now.
    Rebuild();
    Tidy();
    m_dirty = true;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    if (section == nullptr) return false;
    const int32_t s = FindSectionIndex(section);
    if (s < 0) return false;
    Section& gone = m_sections[static_cast<size_t>(s)];
    for (int32_t e = gone.newest; e >= 0;) {
        Entry& entry = m_entries[static_cast<size_t>(e)];
        const int32_t older = entry.older;
        Retire(entry);
        e = older;
    }
    m_unused += gone.name.length;
    gone.live = false;
    gone.newest = -1;
    ++m_dead;
    // An older section of the name, if any, is the one lookups find now.
    Rebuild();
    Tidy();
    m_dirty = true;
    return true;
}

// ---- The written form -----------------------------------------------------------------

// A section or entry that a newer one of the same name hides is one no lookup
// ever reaches. The written form leaves these out, since the order is
// reversed on every read and write, and one written beside the entry that hides
// it would hide that entry in turn once the file is read back (a value the game
// wrote would be lost).
size_t IniFile::TextLength() const
{
    size_t n = 0;
    for (size_t i = m_sections.size(); i-- > 0;) {
        const Section& s = m_sections[i];
        const auto si = static_cast<int32_t>(i);
        if (!s.live || (m_shadowed && !Visible(si))) continue;
        n += s.name.length + 4;
        for (int32_t e = s.newest; e >= 0; e = m_entries[static_cast<size_t>(e)].older) {
            const Entry& entry = m_entries[static_cast<size_t>(e)];
            if (m_shadowed && !Visible(si, e)) continue;
            n += entry.key.length + entry.value.length + 5;
        }
    }
    return n;
}

void IniFile::WriteText(char* out) const
{
    const char* text = m_text.data();
    auto put = [&out](const char* from, size_t n) {
        std::memcpy(out, from, n);
        out += n;
    };
    for (size_t i = m_sections.size(); i-- > 0;) {
        const Section& s = m_sections[i];
        const auto si = static_cast<int32_t>(i);
        if (!s.live || (m_shadowed && !Visible(si))) continue;
        *out++ = '[';
        put(text + s.name.at, s.name.length);
        put("]\r\n", 3);
        for (int32_t e = s.newest; e >= 0; e = m_entries[static_cast<size_t>(e)].older) {
            const Entry& entry = m_entries[static_cast<size_t>(e)];
            if (m_shadowed && !Visible(si, e)) continue;
            const char* value = text + entry.value.at;
            const char quote = std::memchr(value, '"', entry.value.length) == nullptr ? '"' : '\'';
            put(text + entry.key.at, entry.key.length);
            *out++ = '=';
            *out++ = quote;
            put(value, entry.value.length);
            *out++ = quote;
            put("\r\n", 2);
        }
    }
}

bool IniFile::Commit(const char* text, size_t length)
{
    bool ok = true;
    if (m_dirty && m_named) ok = LoadSave_WriteSaveFile(m_fileName.c_str(), text, length);
    m_dirty = false;
    return ok;
}

bool IniFile::Commit()
{
    if (!m_dirty || !m_named) {
        m_dirty = false;
        return true;
    }
    bool ok = true;
    Flush(&ok);
    return ok;
}

std::string IniFile::Flush(bool* written)
{
    std::string text(TextLength(), '\0');
    if (!text.empty()) WriteText(text.data());
    const bool ok = Commit(text.data(), text.size());
    if (written != nullptr) *written = ok;
    return text;
}
