// Writer of game data files.
#include "tools/datawin/DataWin.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace datawin {

namespace {

// Writes the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01. The
// caller must have made room for four bytes at p.
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

Chunk& Chunk::U8(uint8_t v)
{
    m_bytes.push_back(v);
    return *this;
}

Chunk& Chunk::U16(uint16_t v)
{
    m_bytes.push_back(uint8_t(v));
    m_bytes.push_back(uint8_t(v >> 8));
    return *this;
}

Chunk& Chunk::U32(uint32_t v)
{
    size_t at = m_bytes.size();
    m_bytes.resize(at + 4);
    Put32(m_bytes.data() + at, v);
    return *this;
}

Chunk& Chunk::U64(uint64_t v)
{
    // The low word goes first, which keeps the whole eight bytes little-endian.
    U32(uint32_t(v));
    return U32(uint32_t(v >> 32));
}

Chunk& Chunk::F32(float v)
{
    uint32_t bits;
    // Copying the bytes gives the float's bit pattern without a conversion: 1.0f is stored as
    // 0x3F800000.
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
}

Chunk& Chunk::Raw(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
}

Chunk& Chunk::Zeros(size_t count)
{
    m_bytes.resize(m_bytes.size() + count, 0);
    return *this;
}

Chunk& Chunk::Align(uint32_t n)
{
    // Testing n first makes 0 and 1 do nothing and keeps the modulo from dividing by zero. The
    // padding counts from the start of the chunk, so it holds in the file as far as the chunk's
    // payload itself starts on such a boundary.
    while (n > 1 && m_bytes.size() % n != 0)
        m_bytes.push_back(0);
    return *this;
}

Chunk& Chunk::Str(std::string_view text)
{
    uint32_t index = m_owner->Intern(text);
    // The text's address is unknown until Build has laid out the file, so the field is written as
    // 0 and its position noted. The fixup has to be recorded before U32 moves Size() past the
    // field.
    m_owner->m_fixups.push_back({m_index, Size(), DataWin::FixKind::String, Mark{}, index});
    return U32(0);
}

Chunk& Chunk::Ref(Mark target)
{
    // An invalid mark gets no fixup, so the field stays 0 as a null reference.
    if (target.Valid()) m_owner->m_fixups.push_back({m_index, Size(), DataWin::FixKind::Absolute, target, 0});
    return U32(0);
}

// Like Ref, but Build stores the distance from this field's own position to the target rather than
// a file offset.
Chunk& Chunk::RelRef(Mark target)
{
    if (target.Valid()) m_owner->m_fixups.push_back({m_index, Size(), DataWin::FixKind::Relative, target, 0});
    return U32(0);
}

Mark Chunk::InlineText(std::string_view text)
{
    U32(static_cast<uint32_t>(text.size()));
    // The mark is taken after the length word, so references lead to the first character. For
    // "room0" the record is 4 bytes of length, 5 of text, the NUL and 2 of padding, 12 in all when
    // it starts on a multiple of 4.
    Mark mark = Here();
    Raw(text.data(), text.size());
    U8(0);
    Align(4);
    return mark;
}

Table Chunk::BeginTable(uint32_t count)
{
    // The table remembers where its count word lies; the slots follow it and stay 0 until SetSlot
    // fills them.
    Table table{m_index, Size(), count};
    U32(count);
    Zeros(size_t(count) * 4);
    return table;
}

void Chunk::PatchU32(uint32_t pos, uint32_t value)
{
    if (pos + 4 > m_bytes.size()) throw std::out_of_range("datawin: patch outside the chunk " + m_tag);
    Put32(m_bytes.data() + pos, value);
}

void Chunk::PatchRef(uint32_t pos, Mark target)
{
    // Writing the 0 first also checks the position, so a bad one throws before a fixup is
    // recorded; Build applies fixups without checking them again.
    PatchU32(pos, 0);
    if (target.Valid()) m_owner->m_fixups.push_back({m_index, pos, DataWin::FixKind::Absolute, target, 0});
}

DataWin::DataWin() = default;

Chunk& DataWin::Add(std::string_view tag)
{
    if (tag.size() != 4) throw std::invalid_argument("datawin: a chunk tag has four letters");
    int index = static_cast<int>(m_chunks.size());
    // The index is both the chunk's place in the file and the key by which marks, tables and
    // fixups find it, so chunks must not be reordered. Each chunk is allocated on its own, and the
    // returned reference stays good while more are added.
    m_chunks.emplace_back(new Chunk(this, index, std::string(tag)));
    return *m_chunks.back();
}

Chunk* DataWin::Find(std::string_view tag)
{
    for (auto& chunk : m_chunks)
        if (chunk->Tag() == tag) return chunk.get();
    return nullptr;
}

// Equal texts share one record. Indexes follow the order of first use and don't change afterwards,
// which lets bytecode hold them as operands before the file is built.
uint32_t DataWin::Intern(std::string_view text)
{
    auto it = m_stringIndex.find(text);
    if (it != m_stringIndex.end()) return it->second;
    uint32_t index = static_cast<uint32_t>(m_strings.size());
    m_strings.emplace_back(text);
    m_stringIndex.emplace(std::string(text), index);
    return index;
}

void DataWin::SetSlot(const Table& table, uint32_t index, Mark record)
{
    if (index >= table.count) throw std::out_of_range("datawin: table slot out of range");
    // The count word comes before the slots: in a table at position 0, slot 2 lies at 0 + 4 + 8 =
    // 12.
    m_chunks[table.chunk]->PatchRef(table.pos + 4 + 4 * index, record);
}

// Lays out the chunks in the order they were added, then resolves the fixups in the finished
// image. The chunks' own bytes keep their placeholders, so a later call can build again after more
// has been added.
std::vector<uint8_t> DataWin::Build(const BuildOptions& options)
{
    // The string chunk is added last when the caller gave it no place of its own; this must happen
    // before the layout loop counts the chunks.
    if (!m_strings.empty() && !Find("STRG")) Add("STRG");

    // The string pool: count, offset table, then the records (length, text, NUL).
    Chunk* strg = Find("STRG");
    std::vector<uint32_t> stringPos(m_strings.size());
    std::vector<uint8_t> pool;
    if (strg) {
        // Positions here are relative to the chunk. With the strings "ab" and "room0" the head
        // takes 12 bytes, the length words lie at 12 and 20, and stringPos becomes 16 and 24.
        size_t head = 4 + 4 * m_strings.size();
        pool.resize(head);
        Put32(pool.data(), static_cast<uint32_t>(m_strings.size()));
        for (size_t i = 0; i < m_strings.size(); ++i) {
            size_t at = pool.size();
            pool.resize(at + 4);
            Put32(pool.data() + at, static_cast<uint32_t>(m_strings[i].size()));
            stringPos[i] = static_cast<uint32_t>(pool.size());
            pool.insert(pool.end(), m_strings[i].begin(), m_strings[i].end());
            pool.push_back(0);
            while (pool.size() % 4)
                pool.push_back(0);
        }
    }

    // Layout.
    std::vector<uint8_t> file(8);
    m_chunkOffsets.assign(m_chunks.size(), 0);
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        const Chunk& chunk = *m_chunks[c];
        // The pool replaces whatever bytes the string chunk itself holds.
        const std::vector<uint8_t>& payload = (&chunk == strg) ? pool : chunk.m_bytes;
        size_t at = file.size();
        file.resize(at + 8);
        std::memcpy(file.data() + at, chunk.Tag().data(), 4);
        Put32(file.data() + at + 4, static_cast<uint32_t>(payload.size()));
        m_chunkOffsets[c] = static_cast<uint32_t>(file.size());
        file.insert(file.end(), payload.begin(), payload.end());
    }
    std::memcpy(file.data(), "FORM", 4);
    // The length leaves out the eight bytes of the FORM header itself; the options can put a
    // different value here.
    Put32(file.data() + 4, options.overrideFormLength ? options.formLength : static_cast<uint32_t>(file.size() - 8));

    m_stringOffsets.assign(m_strings.size(), 0);
    if (strg) {
        uint32_t base = m_chunkOffsets[strg->m_index];
        for (size_t i = 0; i < m_strings.size(); ++i) {
            m_stringOffsets[i] = base + stringPos[i];
            // The offset table of STRG points at each record (its length word).
            Put32(file.data() + base + 4 + 4 * i, m_stringOffsets[i] - 4);
        }
    }

    for (const Fixup& fix : m_fixups) {
        // Positions noted in the string chunk refer to bytes that the pool has replaced, so
        // patching them would overwrite the pool.
        if (m_chunks[fix.chunk].get() == strg) continue;
        uint32_t at = m_chunkOffsets[fix.chunk] + fix.pos;
        uint32_t value = 0;
        switch (fix.kind) {
        case FixKind::String:
            value = m_stringOffsets[fix.string];
            break;
        case FixKind::Absolute:
            value = OffsetOf(fix.target);
            break;
        case FixKind::Relative:
            // The subtraction wraps for a target that lies earlier: from a field at 100 to a
            // target at 60 it gives 0xFFFFFFD8, which is -40 as a signed number.
            value = OffsetOf(fix.target) - at;
            break;
        }
        Put32(file.data() + at, value);
    }
    return file;
}

uint32_t DataWin::OffsetOf(Mark mark) const
{
    // The offsets come from the latest Build, so before the first one, or for a chunk added since,
    // the answer is 0.
    if (!mark.Valid() || size_t(mark.chunk) >= m_chunkOffsets.size()) return 0;
    return m_chunkOffsets[mark.chunk] + mark.pos;
}

// Writes to a temporary name beside the target and renames it at the end, so a failed write
// doesn't leave a partial file under the final name.
bool DataWin::Write(const std::string& path, std::string* error)
{
    std::vector<uint8_t> file = Build();
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + temp;
        return false;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its result counts because buffered bytes may fail to reach the disk only then.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
    }
    return ok;
}

// Walks the chunk headers from just past the FORM header and reports the first match. The tag must
// supply at least four characters, as four are compared.
bool FindChunk(const std::vector<uint8_t>& file, std::string_view tag, ChunkLocation* where)
{
    size_t at = 8;
    while (at + 8 <= file.size()) {
        uint32_t length = ReadU32(file, static_cast<uint32_t>(at + 4));
        if (std::memcmp(file.data() + at, tag.data(), 4) == 0) {
            // The length is passed on as the file states it, even if it reaches past the end, so a
            // caller that reads the payload has to check it.
            if (where) *where = ChunkLocation{static_cast<uint32_t>(at), static_cast<uint32_t>(at + 8), length};
            return true;
        }
        // The step is at least 8, so the walk ends even when lengths are zero.
        at += 8 + size_t(length);
    }
    return false;
}

uint32_t ReadU32(const std::vector<uint8_t>& file, uint32_t offset)
{
    // A read past the end gives 0, which a caller can't tell from a stored zero.
    if (size_t(offset) + 4 > file.size()) return 0;
    const uint8_t* p = file.data() + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(std::vector<uint8_t>& file, uint32_t offset, uint32_t value)
{
    // A position outside the file is ignored without a report, and the file doesn't grow.
    if (size_t(offset) + 4 <= file.size()) Put32(file.data() + offset, value);
}

}  // namespace datawin
