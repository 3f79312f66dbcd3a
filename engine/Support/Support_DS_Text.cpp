// The hexadecimal text forms of the data structures. Every reader checks each
// count, size and length against the bytes that remain before it allocates,
// reads the whole record into new storage, and only then replaces the
// structure's content: a damaged text fails the read and changes nothing
// (maps excepted, which are emptied before any text is read).
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Stream.h"

#include <cstring>
#include <vector>

namespace {

enum Version
{
    kStack = 102,
    kQueue = 202,
    kList = 302,
    kMap = 402,
    kPriority = 502,
    kGrid = 602,
};

// Arrays nest at most this deep in a text; deeper ones are written as undefined.
constexpr int kMaxDepth = 64;

// The smallest record of a value in a mode: the kind alone, or in the legacy
// mode the kind, a double and a text count.
int64_t MinRecord(int mode) { return mode == 1 ? 16 : 4; }

// Whether `count` records of at least `each` bytes can fit in what remains.
bool Fits(const CStream* s, int64_t count, int64_t each) { return count >= 0 && count * each <= s->Remaining(); }

void WriteValueAt(CStream* s, const RValue* v, int depth)
{
    const uint32_t kind = v->kind & RVALUE_KIND_MASK;
    if (kind == uint32_t(RValueKind::Array) && depth >= kMaxDepth) {
        s->WriteInteger(int32_t(RValueKind::Undefined));
        return;
    }
    s->WriteInteger(static_cast<int32_t>(kind));
    switch (RValueKind(kind)) {
    case RValueKind::Number:
    case RValueKind::Bool:
        s->WriteReal(v->val);
        break;
    case RValueKind::String:
        s->WriteString(RValue_StringPtr(v));
        break;
    case RValueKind::Array: {
        const RefArray* a = v->pRefArray;
        const int32_t rows = a != nullptr ? a->m_rowCount : 0;
        s->WriteInteger(rows);
        for (int32_t r = 0; r < rows; ++r) {
            const RefArrayRow& row = a->m_pRows[r];
            s->WriteInteger(row.m_length);
            for (int32_t i = 0; i < row.m_length; ++i)
                WriteValueAt(s, &row.m_pItems[i], depth + 1);
        }
        break;
    }
    case RValueKind::Ptr:
        s->WriteInt64(static_cast<int64_t>(static_cast<int32_t>(reinterpret_cast<intptr_t>(v->ptr))));
        break;
    case RValueKind::Undefined:
        break;
    case RValueKind::Int32:
        s->WriteInteger(v->v32);
        break;
    case RValueKind::Int64:
        s->WriteInt64(v->v64);
        break;
    default:
        g_pDebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", v->kind);
        break;
    }
}

// A text field; the empty text gives an empty String (or, when asked, a
// String without text).
bool ReadText(CStream* s, RValue* v, bool emptyIsText)
{
    if (s->Remaining() < 4) return false;
    const uint32_t count = static_cast<uint32_t>(s->ReadInteger());
    if (count > s->Remaining()) return false;
    std::string text(count, '\0');
    s->Read(text.data(), count);
    RValue_MakeString(v, count > 0 || emptyIsText ? text.c_str() : nullptr);
    return true;
}

bool ReadValueAt(RValue* v, CStream* s, int mode, int depth);

bool ReadArray(RValue* v, CStream* s, int mode, int depth)
{
    if (depth >= kMaxDepth || s->Remaining() < 4) return false;
    const int32_t rows = s->ReadInteger();
    if (!Fits(s, rows, 4)) return false;
    v->v64 = 0;
    v->flags = 0;
    v->kind = uint32_t(RValueKind::Array);
    RefArray* a = RefArray_Create(v);
    v->pRefArray = a;
    if (rows == 0) return true;
    a->m_pRows = static_cast<RefArrayRow*>(MEM_ALLOC_CLEAR(sizeof(RefArrayRow) * static_cast<size_t>(rows)));
    a->m_rowCount = rows;
    for (int32_t r = 0; r < rows; ++r) {
        if (s->Remaining() < 4) return false;
        const int32_t length = s->ReadInteger();
        if (!Fits(s, length, MinRecord(mode))) return false;
        RefArrayRow& row = a->m_pRows[r];
        if (length == 0) continue;
        row.m_pItems = static_cast<RValue*>(MEM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(length)));
        for (int32_t i = 0; i < length; ++i)
            row.m_pItems[i] = RValue_Undefined();
        row.m_length = length;
        for (int32_t i = 0; i < length; ++i)
            if (!ReadValueAt(&row.m_pItems[i], s, mode, depth + 1)) return false;
    }
    return true;
}

bool ReadValueAt(RValue* v, CStream* s, int mode, int depth)
{
    DS_FreeToUndefined(v);
    if (s->Remaining() < 4) return false;
    const int32_t rawKind = s->ReadInteger();
    // Marks are never written: a kind word is read without them, so a text
    // cannot make an element own (and later destroy) another structure.
    const uint32_t kind = static_cast<uint32_t>(rawKind) & RVALUE_KIND_MASK;
    if (mode == 1) {
        if (s->Remaining() < 12) return false;
        s->ReadReal();
        return ReadText(s, v, false);
    }
    switch (RValueKind(kind)) {
    case RValueKind::Number:
    case RValueKind::Bool:
        if (mode == 2 && kind != 0) break;
        if (s->Remaining() < 8) return false;
        v->val = s->ReadReal();
        v->kind = kind;
        return true;
    case RValueKind::String:
        return ReadText(s, v, true);
    case RValueKind::Array:
        return ReadArray(v, s, mode, depth);
    default:
        break;
    }
    if (mode == 2) {
        // The old form has no payload for other kinds; those whose zero payload
        // is a sound value keep their kind, the rest read as undefined.
        if (kind == uint32_t(RValueKind::Int32) || kind == uint32_t(RValueKind::Int64) ||
            kind == uint32_t(RValueKind::Null) || kind == uint32_t(RValueKind::Bool) ||
            kind == uint32_t(RValueKind::Ptr))
            v->kind = kind;
        return true;
    }
    switch (RValueKind(kind)) {
    case RValueKind::Ptr: {
        if (s->Remaining() < 8) return false;
        const int64_t p = s->ReadInt64();
        // Only small handles (texture ids and the like) come back: an
        // address from a text could point anywhere.
        const int32_t low = static_cast<int32_t>(p);
        *v = RValue_Ptr(low >= -1 && low <= 0xFFFFFF ? reinterpret_cast<void*>(static_cast<intptr_t>(low)) : nullptr);
        return true;
    }
    case RValueKind::Undefined:
        return true;
    case RValueKind::Int32:
        if (s->Remaining() < 4) return false;
        *v = RValue_Int32(s->ReadInteger());
        return true;
    case RValueKind::Int64:
        if (s->Remaining() < 8) return false;
        *v = RValue_Int64(s->ReadInt64());
        return true;
    default:
        g_pDebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", rawKind);
        return true;
    }
}

// New storage of n undefined values (null for 0).
RValue* NewValues(int64_t n)
{
    if (n <= 0) return nullptr;
    RValue* values = static_cast<RValue*>(MEM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(n)));
    for (int64_t i = 0; i < n; ++i)
        values[i] = RValue_Undefined();
    return values;
}

void FreeValues(RValue* values, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        RValue_Free(&values[i]);
    MEM_FREE(values);
}

// Reads n records into new storage; null with nothing kept when one fails.
bool ReadValues(CStream* s, int64_t n, int mode, RValue** out)
{
    *out = nullptr;
    if (!Fits(s, n, MinRecord(mode))) return false;
    RValue* values = NewValues(n);
    for (int64_t i = 0; i < n; ++i) {
        if (!ReadValueAt(&values[i], s, mode, 0)) {
            FreeValues(values, n);
            return false;
        }
    }
    *out = values;
    return true;
}

// The stream of a text and the mode of its values; false for a version that
// is neither the current nor the older one.
bool OpenText(CStream* s, const char* text, bool legacy, int current, int* mode)
{
    s->FromHexString(text);
    if (s->Remaining() < 4) return false;
    const int32_t version = s->ReadInteger();
    if (version != current && version != current - 1) return false;
    *mode = legacy ? 1 : version == current - 1 ? 2 : 0;
    return true;
}

bool ReadCount(CStream* s, int32_t* n)
{
    if (s->Remaining() < 4) return false;
    *n = s->ReadInteger();
    return *n >= 0;
}

}  // namespace

void WriteValue(CStream* stream, const RValue* value) { WriteValueAt(stream, value, 0); }

bool ReadValue(RValue* value, CStream* stream, int mode) { return ReadValueAt(value, stream, mode, 0); }

std::string DS_StreamToHex(CStream* stream)
{
    char* text = nullptr;
    stream->ToHexString(&text);
    std::string out = text != nullptr ? text : "";
    MEM_FREE(text);
    return out;
}

// ---- Writers ---------------------------------------------------------------

std::string CDS_Stack::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(kStack);
    s.WriteInteger(m_count);
    for (int i = 0; i < m_count; ++i)
        WriteValue(&s, &m_pElements[i]);
    return DS_StreamToHex(&s);
}

std::string CDS_Queue::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(kQueue);
    s.WriteInteger(m_tail);
    s.WriteInteger(m_head);
    s.WriteInteger(m_capacity);
    for (int i = 0; i < m_capacity; ++i)
        WriteValue(&s, &m_pSlots[i]);
    return DS_StreamToHex(&s);
}

std::string CDS_List::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(kList);
    s.WriteInteger(m_count);
    for (int i = 0; i < m_count; ++i)
        WriteValue(&s, &m_pElements[i]);
    return DS_StreamToHex(&s);
}

std::string CDS_Map::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(kMap);
    s.WriteInteger(Size());
    ForEach([&](CDS_MapEntry* e) {
        WriteValue(&s, &e->m_key);
        WriteValue(&s, &e->m_value);
    });
    return DS_StreamToHex(&s);
}

std::string CDS_Priority::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(kPriority);
    s.WriteInteger(m_count);
    for (int i = 0; i < m_count; ++i)
        WriteValue(&s, &m_pPriorities[i]);
    for (int i = 0; i < m_count; ++i)
        WriteValue(&s, &m_pValues[i]);
    return DS_StreamToHex(&s);
}

std::string CDS_Grid::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(kGrid);
    s.WriteInteger(m_width);
    s.WriteInteger(m_height);
    for (int x = 0; x < m_width; ++x)
        for (int y = 0; y < m_height; ++y)
            WriteValue(&s, Cell(x, y));
    return DS_StreamToHex(&s);
}

// ---- Readers ---------------------------------------------------------------

bool CDS_Stack::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int mode = 0;
    int32_t count = 0;
    RValue* values = nullptr;
    if (!OpenText(&s, text, legacy, kStack, &mode) || !ReadCount(&s, &count) || !ReadValues(&s, count, mode, &values))
        return false;
    Clear();
    m_pElements = values;
    m_count = m_capacity = count;
    return true;
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int mode = 0;
    int32_t tail = 0, head = 0, n = 0;
    RValue* values = nullptr;
    if (!OpenText(&s, text, legacy, kQueue, &mode) || !ReadCount(&s, &tail) || !ReadCount(&s, &head) ||
        !ReadCount(&s, &n) || head > tail || tail > n || !ReadValues(&s, n, mode, &values))
        return false;
    Clear();
    MEM_FREE(m_pSlots);
    m_pSlots = values;
    m_capacity = m_allocated = n;
    m_tail = tail;
    m_head = head;
    return true;
}

bool CDS_List::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int mode = 0;
    int32_t count = 0;
    RValue* values = nullptr;
    if (!OpenText(&s, text, legacy, kList, &mode) || !ReadCount(&s, &count) || !ReadValues(&s, count, mode, &values))
        return false;
    Clear();
    MEM_FREE(m_pElements);
    m_pElements = values;
    m_count = m_capacity = m_reserved = count;
    return true;
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int mode = 0;
    int32_t count = 0;
    RValue* priorities = nullptr;
    RValue* values = nullptr;
    if (!OpenText(&s, text, legacy, kPriority, &mode) || !ReadCount(&s, &count) ||
        !Fits(&s, int64_t(count) * 2, MinRecord(mode)) || !ReadValues(&s, count, mode, &priorities))
        return false;
    if (!ReadValues(&s, count, mode, &values)) {
        FreeValues(priorities, count);
        return false;
    }
    Clear();
    m_pPriorities = priorities;
    m_pValues = values;
    m_count = m_valueCapacity = m_priorityCapacity = count;
    return true;
}

bool CDS_Grid::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int mode = 0;
    int32_t width = 0, height = 0;
    if (!OpenText(&s, text, legacy, kGrid, &mode) || !ReadCount(&s, &width) || !ReadCount(&s, &height)) return false;
    const int64_t cells = int64_t(width) * height;
    RValue* values = nullptr;
    if (!DS_GridSizeAllowed(width, height) || !ReadValues(&s, cells, mode, &values)) return false;
    if (!SetSize(width, height)) {
        FreeValues(values, cells);
        return false;
    }
    for (int x = 0, i = 0; cells > 0 && x < width; ++x)
        for (int y = 0; y < height; ++y, ++i)
            std::memcpy(static_cast<void*>(Cell(x, y)), &values[i], sizeof(RValue));
    MEM_FREE(values);  // the values moved into the cells
    return true;
}

namespace {

int UpperHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field of the legacy map text, up to ',', ':' or the end; false when it
// holds anything but upper-case hex digits.
bool LegacyField(const char*& p, std::vector<uint8_t>& nibbles)
{
    nibbles.clear();
    for (; *p != '\0' && *p != ',' && *p != ':'; ++p) {
        const int d = UpperHex(*p);
        if (d < 0) return false;
        nibbles.push_back(static_cast<uint8_t>(d));
    }
    return true;
}

// DS_ReadHexReal: up to 8 bytes, most significant first; missing low bytes 0.
double DS_ReadHexReal(const std::vector<uint8_t>& nibbles)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i)
        bits = bits << 4 | (i < nibbles.size() ? nibbles[i] : 0);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// DS_ReadHexText: the byte pairs of a text (a lone last digit is dropped).
std::string DS_ReadHexText(const std::vector<uint8_t>& nibbles)
{
    std::string text;
    for (size_t i = 0; i + 1 < nibbles.size(); i += 2)
        text.push_back(static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]));
    return text;
}

bool LegacyValue(const char*& p, bool isString, RValue* out)
{
    std::vector<uint8_t> nibbles;
    if (!LegacyField(p, nibbles)) return false;
    if (!isString) {
        if (nibbles.size() > 16) return false;
        *out = RValue_Real(DS_ReadHexReal(nibbles));
        return true;
    }
    const std::string text = DS_ReadHexText(nibbles);
    if (text.find('\0') != std::string::npos) return false;
    RValue_MakeString(out, text.c_str());
    out->kind = uint32_t(RValueKind::String);
    return true;
}

}  // namespace

bool CDS_Map::ReadFromString(const char* text, bool)
{
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    bool ok = true;
    if (text[1] == ':') {
        // The older form: D:key:value entries, separated by ",".
        for (const char* p = text; ok;) {
            const int d = *p - '0';
            RValue key = RValue_Undefined(), value = RValue_Undefined();
            ok = d >= 0 && d <= 3 && p[1] == ':';
            if (ok) {
                p += 2;
                ok = LegacyValue(p, (d & 1) != 0, &key) && *p == ':';
            }
            if (ok) {
                ++p;
                ok = LegacyValue(p, (d & 2) != 0, &value) && (*p == ',' || *p == '\0');
            }
            if (ok) InsertUnchecked(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
            if (!ok || *p == '\0') break;
            ++p;
        }
    } else {
        CStream s(0);
        s.FromHexString(text);
        const int32_t version = s.Remaining() >= 4 ? s.ReadInteger() : 0;
        if (version != kMap && version != kMap - 1) return false;
        int32_t count = 0;
        ok = ReadCount(&s, &count) && Fits(&s, int64_t(count) * 2, 4);
        for (int32_t i = 0; ok && i < count; ++i) {
            RValue key = RValue_Undefined(), value = RValue_Undefined();
            ok = ReadValueAt(&key, &s, 0, 0) && ReadValueAt(&value, &s, 0, 0);
            if (ok) Add(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
        }
    }
    if (!ok) Clear();
    return ok;
}
