/*
 * Holds the score table in memory and turns it into its file form and back. An add marks the table
 * as changed, and HighScore_SaveIfChanged writes only a marked table; loading clears the mark even
 * when no file could be read. Encoding and loading must agree on byte order, padding and the name
 * limit, so a change to one needs the same change in the other.
 */
#include "Run/Run_Score.h"

#include "IO/LoadSave.h"

#include <cstring>

HighScoreTable HighScore_Table;

namespace {

constexpr uint32_t kMaxNameLength = 256;
const char kFileName[] = "hiscore.dat";

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Reads a 32-bit little-endian word at pos when it lies before end.
bool GetU32(const std::vector<uint8_t>& data, size_t end, size_t& pos, uint32_t& v)
{
    // Testing end first keeps end - 4 from wrapping below zero. The caller must pass an end no
    // larger than data.size().
    if (end < 4 || pos > end - 4) return false;
    v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
        uint32_t(data[pos + 3]) << 24;
    pos += 4;
    return true;
}

// Names longer than the loader takes would make the file unreadable from that
// entry on: they are kept to 256 bytes, cut before a UTF-8 continuation byte.
std::string StoredName(const char* name)
{
    std::string text = name ? name : "";
    if (text.size() <= kMaxNameLength) return text;
    size_t cut = kMaxNameLength;
    // text[cut] is the first byte dropped. A three-byte character at 255 to 257 has a continuation
    // byte at 256, so the cut moves back to 255 and drops it whole.
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

std::string SavePath()
{
    std::string path;
    LoadSave_ResolveWritePath(path, kFileName);
    return path;
}

}  // namespace

void HighScore_Clear()
{
    for (HighScoreEntry& e : HighScore_Table.entries) {
        e.hasName = true;
        e.name = HighScore_Table.defaultName;
        e.score = 0;
    }
}

void HighScore_Add(const char* name, int32_t score)
{
    HighScoreEntry* entries = HighScore_Table.entries;
    int p = 0;
    // Equal scores keep their order of arrival: adding 40 to 50, 40, 40, 30 gives p = 3.
    while (p < kHighScoreEntries && entries[p].score >= score)
        ++p;
    if (p == kHighScoreEntries) return;
    // Runs from the bottom up so that each entry is copied before it is overwritten; the last one
    // drops out.
    for (int i = kHighScoreEntries - 1; i > p; --i)
        entries[i] = entries[i - 1];
    entries[p].hasName = true;
    entries[p].name = StoredName(name);
    entries[p].score = score;
    HighScore_Table.changed = true;
}

const char* HighScore_GetName(int position)
{
    if (position < 1 || position > kHighScoreEntries) return nullptr;
    const HighScoreEntry& e = HighScore_Table.entries[position - 1];
    return e.hasName ? e.name.c_str() : nullptr;
}

int32_t HighScore_GetValue(int position)
{
    if (position < 1 || position > kHighScoreEntries) return 0;
    return HighScore_Table.entries[position - 1].score;
}

void HighScore_Load(const std::string& path)
{
    HighScore_Table.changed = false;
    std::vector<uint8_t> data;
    if (path.empty() || !LoadSave_ReadWholeFile(path, data)) return;
    if (data.size() < 8 || std::memcmp(data.data(), "HISC", 4) != 0) return;
    size_t pos = 4;
    uint32_t length = 0;
    // The size test above already guarantees these four bytes, so the result needs no check.
    GetU32(data, data.size(), pos, length);
    if (length > data.size()) return;
    // Every read stays within the length the file gives itself; an entry that
    // does not fit ends the loading and keeps it and the rest as they were.
    const size_t end = length;
    for (HighScoreEntry& e : HighScore_Table.entries) {
        size_t at = pos;
        uint32_t n = 0;
        if (!GetU32(data, end, at, n) || n > kMaxNameLength) return;
        // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
        const size_t padded = (size_t(n) + 3) & ~size_t(3);
        if (padded > end - at) return;
        const size_t nameAt = at;
        at += padded;
        uint32_t score = 0;
        if (!GetU32(data, end, at, score)) return;
        e.hasName = n > 0;
        e.name.assign(reinterpret_cast<const char*>(data.data() + nameAt), n);
        e.score = int32_t(score);
        // Moves on only after a whole entry has been taken.
        pos = at;
    }
}

std::vector<uint8_t> HighScore_Encode()
{
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    // Holds the place of the file length, which is filled in once the size is known.
    PutU32(out, 0);
    for (const HighScoreEntry& e : HighScore_Table.entries) {
        const uint32_t n = e.hasName ? uint32_t(e.name.size()) : 0;
        PutU32(out, n);
        out.insert(out.end(), e.name.begin(), e.name.begin() + n);
        while (out.size() % 4 != 0)
            out.push_back(0xF0);
        PutU32(out, uint32_t(e.score));
    }
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(total >> (8 * i));
    return out;
}

bool HighScore_Save(const std::string& path)
{
    HighScore_Table.changed = false;
    if (path.empty()) return false;
    const std::vector<uint8_t> bytes = HighScore_Encode();
    return LoadSave_WriteResolvedFile(path, bytes.data(), bytes.size());
}

void HighScore_Init() { HighScore_Load(SavePath()); }

void HighScore_SaveIfChanged()
{
    if (HighScore_Table.changed) HighScore_Save(SavePath());
}

void HighScore_Show() {}

SplashSettings Splash_Settings;

bool Splash_ShowImage() { return true; }
bool Splash_ShowVideo() { return true; }
bool Splash_ShowText() { return true; }

void HighScore_Reset()
{
    // Must come before the clear, which copies the default name from the table.
    HighScore_Table = HighScoreTable{};
    Splash_Settings = SplashSettings{};
    HighScore_Clear();
}
