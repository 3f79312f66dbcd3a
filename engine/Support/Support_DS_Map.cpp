// Maps: a chained hash table of key and value entries that never rehashes.
#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"
#include "Room/Room_Class.h"

#include "host/os/System.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// More buckets than this only costs memory: a bucket count a game asks for
// is capped here rather than allocated.
constexpr int kMaxBuckets = 1 << 20;

// The key hash is the engine's CRC-32 (reflected 0xEDB88320, started at all
// ones, not inverted at the end), taken eight bytes at a step: every key
// hashes as Crc32_Buffer hashes it, so the bucket order of saved maps stays.
struct CrcTables
{
    uint32_t t[8][256];
    constexpr CrcTables() : t()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
constexpr CrcTables kCrc;

inline uint32_t CrcStep8(uint32_t crc, uint64_t x)
{
    x ^= crc;
    return kCrc.t[7][x & 0xFF] ^ kCrc.t[6][(x >> 8) & 0xFF] ^ kCrc.t[5][(x >> 16) & 0xFF] ^
           kCrc.t[4][(x >> 24) & 0xFF] ^ kCrc.t[3][(x >> 32) & 0xFF] ^ kCrc.t[2][(x >> 40) & 0xFF] ^
           kCrc.t[1][(x >> 48) & 0xFF] ^ kCrc.t[0][x >> 56];
}

// Eight bytes in memory order, as the little-endian load gives them.
inline uint32_t CrcOfBits(uint64_t bits) { return CrcStep8(0xFFFFFFFFu, bits); }

uint32_t CrcOfBytes(const uint8_t* p, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (; length >= 8; length -= 8, p += 8) {
        uint64_t x;
        std::memcpy(&x, p, sizeof x);
        crc = CrcStep8(crc, x);
    }
    for (; length > 0; --length)
        crc = (crc >> 8) ^ kCrc.t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// Node blocks and index arrays of big maps start on a large page and ask for
// large pages: filling a million entries otherwise costs tens of thousands of
// page faults, more than the hashing and probing together. Such blocks of
// maps that were emptied are kept (up to kSpareBytes) for the next map that
// grows, so a game that fills and drops big maps (a level's tables, decoded
// files) reuses memory the kernel has already handed over and cleared.
struct MapSpareState
{
    static constexpr int kSlots = 16;
    static constexpr size_t kSpareBytes = size_t(64) << 20;
    void* blocks[kSlots] = {};
    size_t sizes[kSlots] = {};
    int count = 0;  // blocks[0..count), oldest first
    size_t bytes = 0;
};
MapSpareState s_spares;

// Made once and never destroyed: a map may be emptied while the process exits.
Mutex& SpareMutex()
{
    static Mutex* mutex = new Mutex("DsMapSpares");
    return *mutex;
}

// Takes spare i off the list and hands it back.
void* TakeSpare(int i)
{
    void* block = s_spares.blocks[i];
    s_spares.bytes -= s_spares.sizes[i];
    for (int k = i + 1; k < s_spares.count; ++k) {
        s_spares.blocks[k - 1] = s_spares.blocks[k];
        s_spares.sizes[k - 1] = s_spares.sizes[k];
    }
    --s_spares.count;
    return block;
}

void* AllocStorage(size_t bytes)
{
    if (bytes < host::kOsLargePageSize) return MEM_ALLOC(bytes);
    {
        MutexGuard guard(SpareMutex());
        for (int i = s_spares.count - 1; i >= 0; --i)
            if (s_spares.sizes[i] == bytes) return TakeSpare(i);
    }
    void* p = MemoryManager::AllocAligned(bytes, host::kOsLargePageSize, __FILE__, __LINE__, false);
    host::Os_AdviseLargePages(p, bytes);
    return p;
}

// The oldest spares make room for the newest.
void FreeStorage(void* block, size_t bytes)
{
    if (block == nullptr) return;
    if (bytes < host::kOsLargePageSize || bytes > MapSpareState::kSpareBytes) {
        MEM_FREE(block);
        return;
    }
    MutexGuard guard(SpareMutex());
    while (s_spares.count > 0 &&
           (s_spares.count == MapSpareState::kSlots || s_spares.bytes + bytes > MapSpareState::kSpareBytes))
        MEM_FREE(TakeSpare(0));
    s_spares.blocks[s_spares.count] = block;
    s_spares.sizes[s_spares.count] = bytes;
    ++s_spares.count;
    s_spares.bytes += bytes;
}

inline uint64_t BitsOf(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace

int32_t DS_HashKey(const RValue* key)
{
    switch (key->Kind()) {
    case RValueKind::Number:
        return static_cast<int32_t>(CrcOfBits(BitsOf(key->val)));
    case RValueKind::String: {
        const char* text = RValue_StringPtr(key);
        if (text == nullptr) return -1;
        return static_cast<int32_t>(CrcOfBytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
    }
    case RValueKind::Array:
    case RValueKind::Ptr:
    case RValueKind::Vec3:
    case RValueKind::Object:
    case RValueKind::Vec4:
    case RValueKind::Vec44:
    case RValueKind::Accessor:
        return static_cast<int32_t>(CrcOfBits(uint64_t(key->v64)));
    case RValueKind::Undefined:
    case RValueKind::Unset:
        return 0;
    default:
        return static_cast<int32_t>(CrcOfBits(BitsOf(RValue_ToReal(key))));
    }
}

void DS_MapReleaseSpareStorage()
{
    MutexGuard guard(SpareMutex());
    while (s_spares.count > 0)
        MEM_FREE(TakeSpare(s_spares.count - 1));
}

CDS_MapEntry::~CDS_MapEntry()
{
    RValue_Free(&m_key);
    RValue_Free(&m_value);
}

void CDS_MapEntry::SetKey(const RValue* key) { m_key = *key; }
void CDS_MapEntry::SetValue(const RValue* value) { m_value = *value; }

namespace {

// Never reset, not even with the registry: a serial handed out before a reset
// must not name a map made after it.
uint64_t NextMapSerial()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

CDS_Map::CDS_Map(int buckets) : m_serial(NextMapSerial())
{
    const int asked = buckets < 1 ? 1 : buckets > kMaxBuckets ? kMaxBuckets : buckets;
    int n = 1;
    while (n < asked)
        n <<= 1;
    m_mask = n - 1;
}

CDS_Map::~CDS_Map() { Clear(); }

// ---- Key groups and the index ------------------------------------------------------

namespace {

bool IsNumericKind(RValueKind k)
{
    switch (k) {
    case RValueKind::Number:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
    case RValueKind::Iterator:
        return true;
    default:
        return false;
    }
}

uint32_t NumberTag(double d, uint64_t bits)
{
    uint64_t x;
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d))) {
        x = static_cast<uint64_t>(static_cast<int64_t>(d));
    } else {
        x = bits * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
    }
    return uint32_t(x ^ (x >> 32));
}

inline uint32_t TextTag(int32_t hash) { return uint32_t(hash) * 0x9E3779B1u; }

inline uint32_t HomeOf(uint32_t tag, int bits) { return (tag ^ (tag >> bits)) & ((1u << bits) - 1u); }

}  // namespace

// The group of a key: numeric kinds are hashed as the double they convert to,
// so that double's bits name the group (and a lookup needs no hash); the other
// kinds' groups are their hashes. Two keys of one group always have one hash.
// `tag` is 32 bits of the group's identity: whole numbers give their own value
// (so runs of neighbouring numbers fill neighbouring index slots), other
// doubles and the hashes are mixed.
struct CDS_Map::Group
{
    uint64_t ident;  // numeric: the double's bits; otherwise the hash
    uint32_t tag;
    bool numeric;
    bool plainNumber;  // a Number that is not NaN: a stored Number of the group equals it
};

CDS_Map::Group CDS_Map::GroupOf(const RValue* key) const
{
    const RValueKind kind = key->Kind();
    if (kind == RValueKind::Number) {
        const double d = key->val;
        const uint64_t bits = BitsOf(d);
        return {bits, NumberTag(d, bits), true, d == d};
    }
    if (IsNumericKind(kind)) {
        const double d = RValue_ToReal(key);
        const uint64_t bits = BitsOf(d);
        return {bits, NumberTag(d, bits), true, false};
    }
    const int32_t h = DS_HashKey(key);
    return {uint32_t(h), TextTag(h), false, false};
}

uint32_t CDS_Map::IndexProbe(const Group& g, bool* found) const
{
    const uint32_t mask = (1u << m_indexBits) - 1u;
    for (uint32_t i = HomeOf(g.tag, m_indexBits);; i = (i + 1) & mask) {
        const IndexSlot& slot = m_pIndex[i];
        if (slot.node < 0) {
            *found = false;
            return i;
        }
        if (slot.tag != g.tag) continue;
        const Node& n = At(slot.node);
        const RValueKind kind = n.entry.m_key.Kind();
        bool same;
        if (g.numeric) {
            if (kind == RValueKind::Number)
                same = BitsOf(n.entry.m_key.val) == g.ident;
            else
                same = IsNumericKind(kind) && BitsOf(RValue_ToReal(&n.entry.m_key)) == g.ident;
        } else {
            same = !IsNumericKind(kind) && uint32_t(n.hash) == uint32_t(g.ident);
        }
        if (same) {
            *found = true;
            return i;
        }
    }
}

CDS_MapEntry* CDS_Map::FindInGroup(int32_t first, const RValue* key, bool plainNumber) const
{
    for (int32_t i = first; i >= 0;) {
        Node& n = At(i);
        if (plainNumber && n.entry.m_key.Kind() == RValueKind::Number) return &n.entry;
        if (DS_Compare(&n.entry.m_key, key) == 0) return &n.entry;
        i = n.sameNext;
    }
    return nullptr;
}

void CDS_Map::IndexPlace(uint32_t tag, int32_t node)
{
    const uint32_t mask = (1u << m_indexBits) - 1u;
    uint32_t i = HomeOf(tag, m_indexBits);
    while (m_pIndex[i].node >= 0)
        i = (i + 1) & mask;
    m_pIndex[i] = {tag, node};
    ++m_indexUsed;
}

void CDS_Map::IndexRemove(uint32_t slot)
{
    // Linear probing: later slots of the run whose probe starts at or before
    // the hole move back into it, so no probe stops early.
    const uint32_t mask = (1u << m_indexBits) - 1u;
    uint32_t hole = slot;
    for (uint32_t i = (hole + 1) & mask; m_pIndex[i].node >= 0; i = (i + 1) & mask) {
        const uint32_t home = HomeOf(m_pIndex[i].tag, m_indexBits);
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            m_pIndex[hole] = m_pIndex[i];
            hole = i;
        }
    }
    m_pIndex[hole].node = -1;
    --m_indexUsed;
}

bool CDS_Map::IndexRebuild(int bits)
{
    const size_t size = size_t(1) << bits;
    auto* fresh = static_cast<IndexSlot*>(AllocStorage(sizeof(IndexSlot) * size));
    if (fresh == nullptr) return false;
    IndexSlot* old = m_pIndex;
    const size_t oldSize = m_indexBits == 0 ? 0 : size_t(1) << m_indexBits;
    m_pIndex = fresh;
    std::memset(static_cast<void*>(m_pIndex), 0xFF, sizeof(IndexSlot) * size);  // node -1: empty
    m_indexBits = bits;
    m_indexUsed = 0;
    for (size_t k = 0; k < oldSize; ++k)
        if (old[k].node >= 0) IndexPlace(old[k].tag, old[k].node);
    FreeStorage(old, sizeof(IndexSlot) * oldSize);
    return true;
}

// The index stays at most half full, so probes stay short. False when it has
// no room for one more group (it could not be made or grown and is all but full).
bool CDS_Map::IndexGrow()
{
    if (m_indexBits != 0 && int64_t(m_indexUsed + 1) * 2 <= (int64_t(1) << m_indexBits)) return true;
    if (IndexRebuild(m_indexBits == 0 ? 4 : m_indexBits + 1)) return true;
    return m_indexBits != 0 && int64_t(m_indexUsed) + 2 <= (int64_t(1) << m_indexBits);
}

// Room for one more node: the next block when the last one is full. Blocks
// are not cleared (every node is constructed as it is handed out), and
// existing nodes never move, so entry addresses survive an insertion.
bool CDS_Map::Reserve()
{
    if (m_used < m_reserved) return true;
    const int k = __builtin_ctz(uint32_t(m_reserved / kFirstBlock) + 1u);
    const int64_t nodes = int64_t(kFirstBlock) << k;
    if (k >= kMaxBlocks || int64_t(m_reserved) + nodes > INT32_MAX / int64_t(sizeof(Node))) return false;
    Node* block = static_cast<Node*>(AllocStorage(sizeof(Node) * size_t(nodes)));
    if (block == nullptr) return false;
    m_blocks[k] = block;
    m_reserved += int32_t(nodes);
    return true;
}

// Hands out the next node for the key and value and links it at the end of
// its group. `slot` and `found` are the probe's answer for the group, taken
// with the index as it is now.
void CDS_Map::Append(const RValue* key, const RValue* value, const Group& g, uint32_t slot, bool found)
{
    const int32_t i = m_used++;
    Node& n = At(i);
    new (&n.entry) CDS_MapEntry;
    n.entry.SetKey(key);
    n.entry.SetValue(value);
    n.hash = g.numeric ? int32_t(CrcOfBits(g.ident)) : int32_t(uint32_t(g.ident));
    n.sameNext = -1;
    if ((value->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) m_mayOwn = true;
    if (!found) {
        m_pIndex[slot] = {g.tag, i};
        ++m_indexUsed;
    } else {
        int32_t t = m_pIndex[slot].node;
        while (At(t).sameNext >= 0)
            t = At(t).sameNext;
        At(t).sameNext = i;
    }
    ++m_count;
    m_orderValid = false;
}

void CDS_Map::Compact()
{
    // Live nodes move down in order (raw moves: no reference changes), then
    // the groups are linked again from scratch.
    int32_t to = 0;
    for (int32_t from = 0; from < m_used; ++from) {
        Node& f = At(from);
        if (f.sameNext == kDead) continue;
        if (to != from) std::memcpy(static_cast<void*>(&At(to)), &f, sizeof(Node));
        ++to;
    }
    m_used = to;
    std::memset(static_cast<void*>(m_pIndex), 0xFF, sizeof(IndexSlot) * (size_t(1) << m_indexBits));
    m_indexUsed = 0;
    for (int32_t i = 0; i < m_used; ++i) {
        Node& n = At(i);
        n.sameNext = -1;
        Group g = GroupOf(&n.entry.m_key);
        bool found = false;
        const uint32_t slot = IndexProbe(g, &found);
        if (!found) {
            m_pIndex[slot] = {g.tag, i};
            ++m_indexUsed;
        } else {
            int32_t t = m_pIndex[slot].node;
            while (At(t).sameNext >= 0)
                t = At(t).sameNext;
            At(t).sameNext = i;
        }
    }
    m_orderValid = false;
}

const int32_t* CDS_Map::Order() const
{
    if (m_orderValid) return m_pOrder;
    if (m_orderReserved < m_count) {
        MEM_FREE(m_pOrder);
        m_orderReserved = m_count + m_count / 2 + 16;
        m_pOrder = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(m_orderReserved)));
    }
    const size_t buckets = size_t(m_mask) + 1;
    if (size_t(m_count) * 4 < buckets) {
        // Few entries for the buckets: sort them (stably, so each bucket keeps
        // the order its entries came in).
        int32_t n = 0;
        for (int32_t i = 0; i < m_used; ++i)
            if (At(i).sameNext != kDead) m_pOrder[n++] = i;
        std::stable_sort(m_pOrder, m_pOrder + n,
                         [&](int32_t a, int32_t b) { return (At(a).hash & m_mask) < (At(b).hash & m_mask); });
    } else {
        // A counting sort by bucket, walking the nodes in the order they came.
        std::vector<int32_t> start(buckets + 1, 0);
        for (int32_t i = 0; i < m_used; ++i)
            if (At(i).sameNext != kDead) ++start[size_t(At(i).hash & m_mask) + 1];
        for (size_t b = 0; b < buckets; ++b)
            start[b + 1] += start[b];
        for (int32_t i = 0; i < m_used; ++i)
            if (At(i).sameNext != kDead) m_pOrder[start[size_t(At(i).hash & m_mask)]++] = i;
    }
    m_orderValid = true;
    return m_pOrder;
}

void CDS_Map::ReleaseAll()
{
    for (int32_t i = 0; i < m_used; ++i)
        if (At(i).sameNext != kDead) At(i).entry.~CDS_MapEntry();
    for (int k = 0; k < kMaxBlocks; ++k) {
        FreeStorage(m_blocks[k], sizeof(Node) * (size_t(kFirstBlock) << k));
        m_blocks[k] = nullptr;
    }
    FreeStorage(m_pIndex, m_indexBits == 0 ? 0 : sizeof(IndexSlot) << m_indexBits);
    MEM_FREE(m_pOrder);
    m_pIndex = nullptr;
    m_pOrder = nullptr;
    m_used = m_reserved = m_count = 0;
    m_indexBits = m_indexUsed = 0;
    m_orderReserved = 0;
    m_orderValid = false;
    m_mayOwn = false;
}

// ---- Operations ----------------------------------------------------------------

CDS_MapEntry* CDS_Map::Find(const RValue* key) const
{
    if (m_count == 0) return nullptr;
    const Group g = GroupOf(key);
    bool found = false;
    const uint32_t slot = IndexProbe(g, &found);
    return found ? FindInGroup(m_pIndex[slot].node, key, g.plainNumber) : nullptr;
}

// The entry with the key, or null with room made for a new one: `g`, `slot`
// and `found` then say where Append puts it. `ok` is false when no room could be made.
CDS_MapEntry* CDS_Map::Locate(const RValue* key, Group* g, uint32_t* slot, bool* found, bool* ok, bool grouped)
{
    if (!grouped) *g = GroupOf(key);
    *found = false;
    *ok = true;
    if (m_indexBits != 0) {
        *slot = IndexProbe(*g, found);
        if (*found) {
            if (CDS_MapEntry* e = FindInGroup(m_pIndex[*slot].node, key, g->plainNumber)) return e;
        }
    }
    if (!Reserve()) {
        *ok = false;
        return nullptr;
    }
    if (!*found && (m_indexBits == 0 || int64_t(m_indexUsed + 1) * 2 > (int64_t(1) << m_indexBits))) {
        if (!IndexGrow()) {
            *ok = false;
            return nullptr;
        }
        *slot = IndexProbe(*g, found);
    }
    return nullptr;
}

void CDS_Map::InsertUnchecked(const RValue* key, const RValue* value)
{
    if (!Reserve() || !IndexGrow()) return;
    const Group g = GroupOf(key);
    bool found = false;
    const uint32_t slot = IndexProbe(g, &found);
    Append(key, value, g, slot, found);
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    Group g;
    uint32_t slot = 0;
    bool found = false, ok = false;
    if (Locate(key, &g, &slot, &found, &ok) != nullptr || !ok) return false;
    Append(key, value, g, slot, found);
    return true;
}

bool CDS_Map::AddText(const RValue* key, int32_t hash, const RValue* value)
{
    // The group GroupOf gives a string key.
    Group g{uint32_t(hash), TextTag(hash), false, false};
    uint32_t slot = 0;
    bool found = false, ok = false;
    if (Locate(key, &g, &slot, &found, &ok, true) != nullptr || !ok) return false;
    Append(key, value, g, slot, found);
    return true;
}

bool CDS_Map::AddNamedValue(const char* key, double real, const char* text)
{
    RValue k = RValue_Undefined();
    RValue_MakeString(&k, key);
    RValue v = RValue_Real(real);
    if (text != nullptr) RValue_MakeString(&v, text);
    const bool added = Add(&k, &v);
    RValue_Free(&k);
    RValue_Free(&v);
    return added;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    Group g;
    uint32_t slot = 0;
    bool found = false, ok = false;
    if (CDS_MapEntry* e = Locate(key, &g, &slot, &found, &ok)) {
        e->SetValue(value);
        if ((value->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) m_mayOwn = true;
        return true;
    }
    if (ok) Append(key, value, g, slot, found);
    return false;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    Group g;
    uint32_t slot = 0;
    bool found = false, ok = false;
    if (CDS_MapEntry* e = Locate(key, &g, &slot, &found, &ok)) {
        if (out != nullptr) *out = e->m_value;
        e->SetKey(key);
        e->SetValue(value);
        if ((value->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) m_mayOwn = true;
        return;
    }
    if (out != nullptr) *out = *value;
    if (ok) Append(key, value, g, slot, found);
}

bool CDS_Map::Delete(const RValue* key)
{
    if (m_count == 0) return false;
    const Group g = GroupOf(key);
    bool found = false;
    const uint32_t slot = IndexProbe(g, &found);
    if (!found) return false;
    int32_t before = -1;
    int32_t i = m_pIndex[slot].node;
    while (i >= 0 && DS_Compare(&At(i).entry.m_key, key) != 0) {
        before = i;
        i = At(i).sameNext;
    }
    if (i < 0) return false;
    Node& n = At(i);
    if (before >= 0)
        At(before).sameNext = n.sameNext;
    else if (n.sameNext >= 0)
        m_pIndex[slot].node = n.sameNext;
    else
        IndexRemove(slot);
    n.entry.~CDS_MapEntry();
    n.sameNext = kDead;
    --m_count;
    m_orderValid = false;
    // Dead nodes are dropped once they outnumber the live ones.
    if (m_used - m_count > 16 && m_used - m_count > m_count) Compact();
    return true;
}

CDS_MapEntry* CDS_Map::FindFirst() const { return m_count == 0 ? nullptr : &At(Order()[0]).entry; }

CDS_MapEntry* CDS_Map::FindLast() const { return m_count == 0 ? nullptr : &At(Order()[m_count - 1]).entry; }

namespace {

// Keys are compared without their marks.
bool KeyEquals(const CDS_MapEntry* e, const RValue* key)
{
    RValue k;
    std::memcpy(static_cast<void*>(&k), &e->m_key, sizeof k);
    k.kind &= RVALUE_KIND_MASK;
    return DS_Compare(&k, key) == 0;
}

}  // namespace

CDS_MapEntry* CDS_Map::FindNext(const RValue* key) const
{
    CDS_MapEntry* answer = nullptr;
    bool passed = false, done = false;
    ForEach([&](CDS_MapEntry* e) {
        if (done) return;
        if (passed) {
            answer = e;
            done = true;
        } else if (KeyEquals(e, key)) {
            passed = true;
        }
    });
    return answer;
}

CDS_MapEntry* CDS_Map::FindPrevious(const RValue* key) const
{
    CDS_MapEntry* previous = nullptr;
    CDS_MapEntry* answer = nullptr;
    bool done = false;
    ForEach([&](CDS_MapEntry* e) {
        if (done) return;
        if (KeyEquals(e, key)) {
            answer = previous;
            done = true;
        }
        previous = e;
    });
    return answer;
}

void CDS_Map::Assign(const CDS_Map* source)
{
    if (source == nullptr || source == this) return;
    ReleaseAll();
    source->ForEach([&](CDS_MapEntry* e) { InsertUnchecked(&e->m_key, &e->m_value); });
}

void CDS_Map::Clear()
{
    if (m_clearing) return;
    DS_LockGuard lock;
    m_clearing = true;
    // Owned structures go in bucket order; most maps own none, which one pass
    // over the nodes tells.
    bool owns = false;
    for (int32_t i = 0; i < m_used && m_mayOwn && !owns; ++i) {
        const Node& n = At(i);
        owns = n.sameNext != kDead && (n.entry.m_value.kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0;
    }
    if (owns) ForEach([&](CDS_MapEntry* e) { DS_DestroyOwned(&e->m_value); });
    ReleaseAll();
    m_clearing = false;
}

void CDS_Map::GatherGCRoots(GC_ObjectList* roots) const
{
    ForEach([&](CDS_MapEntry* e) {
        GC_CollectValueObject(&e->m_key, roots);
        GC_CollectValueObject(&e->m_value, roots);
    });
}

void CDS_Map::MarkGCReferences(uint32_t* bitmap, int bitCount) const
{
    ForEach([&](CDS_MapEntry* e) {
        GC_MarkValue(&e->m_key, bitmap, bitCount);
        GC_MarkValue(&e->m_value, bitmap, bitCount);
    });
}
