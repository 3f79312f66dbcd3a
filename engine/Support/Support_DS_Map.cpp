// Maps: a chained hash table of key and value entries that never rehashes.
#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// More buckets than this only costs memory: a bucket count a game asks for
// is capped here rather than allocated.
constexpr int kMaxBuckets = 1 << 20;

uint32_t CrcOfDouble(double d) { return Crc32_Buffer(&d, sizeof d); }

}  // namespace

int32_t DS_HashKey(const RValue* key)
{
    switch (key->Kind()) {
    case RValueKind::Number:
        return static_cast<int32_t>(CrcOfDouble(key->val));
    case RValueKind::String:
        return static_cast<int32_t>(Crc32_String(RValue_StringPtr(key)));
    case RValueKind::Array:
    case RValueKind::Ptr:
    case RValueKind::Vec3:
    case RValueKind::Object:
    case RValueKind::Vec4:
    case RValueKind::Vec44:
    case RValueKind::Accessor:
        return static_cast<int32_t>(Crc32_Buffer(&key->v64, sizeof key->v64));
    case RValueKind::Undefined:
    case RValueKind::Unset:
        return 0;
    default:
        return static_cast<int32_t>(CrcOfDouble(RValue_ToReal(key)));
    }
}

CDS_MapEntry::~CDS_MapEntry()
{
    RValue_Free(&m_key);
    RValue_Free(&m_value);
}

void CDS_MapEntry::SetKey(const RValue* key) { m_key = *key; }
void CDS_MapEntry::SetValue(const RValue* value) { m_value = *value; }

CDS_Map::CDS_Map(int buckets)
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

// The group of a key: numeric kinds are hashed as the double they convert to,
// so that double's bits name the group; the other kinds' groups are their
// hashes. Two keys of one group always have one hash. `tag` is 32 bits of the
// group's identity: whole numbers give their own value (so runs of
// neighbouring numbers fill neighbouring index slots), other doubles and the
// hashes are mixed.
struct KeyGroup
{
    uint64_t ident;
    int32_t hash;
    uint32_t tag;
    bool numeric;
};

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

KeyGroup GroupOf(const RValue* key)
{
    const RValueKind kind = key->Kind();
    if (IsNumericKind(kind)) {
        const double d = kind == RValueKind::Number ? key->val : RValue_ToReal(key);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return {bits, static_cast<int32_t>(CrcOfDouble(d)), NumberTag(d, bits), true};
    }
    const int32_t h = DS_HashKey(key);
    return {uint32_t(h), h, uint32_t(h) * 0x9E3779B1u, false};
}

// A stored key belongs to the group.
bool InGroup(const RValue* stored, int32_t storedHash, uint64_t ident, int32_t hash, bool numeric)
{
    const RValueKind kind = stored->Kind();
    if (IsNumericKind(kind) != numeric) return false;
    if (!numeric || storedHash != hash) return storedHash == hash;
    if (kind == RValueKind::Number) return std::memcmp(&stored->val, &ident, sizeof ident) == 0;
    const double d = RValue_ToReal(stored);
    return std::memcmp(&d, &ident, sizeof ident) == 0;
}

inline uint32_t HomeOf(uint32_t tag, int bits) { return (tag ^ (tag >> bits)) & ((1u << bits) - 1u); }

}  // namespace

int32_t CDS_Map::IndexFind(uint64_t ident, int32_t hash, bool numeric, uint32_t tag) const
{
    const uint32_t mask = (1u << m_indexBits) - 1u;
    for (uint32_t i = HomeOf(tag, m_indexBits);; i = (i + 1) & mask) {
        const IndexSlot& slot = m_pIndex[i];
        if (slot.node < 0) return -1;
        if (slot.tag == tag &&
            InGroup(&m_pNodes[slot.node].entry.m_key, m_pNodes[slot.node].hash, ident, hash, numeric))
            return int32_t(i);
    }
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

void CDS_Map::IndexRebuild(int bits)
{
    IndexSlot* old = m_pIndex;
    const size_t oldSize = m_indexBits == 0 ? 0 : size_t(1) << m_indexBits;
    const size_t size = size_t(1) << bits;
    m_pIndex = static_cast<IndexSlot*>(MEM_ALLOC(sizeof(IndexSlot) * size));
    std::memset(static_cast<void*>(m_pIndex), 0xFF, sizeof(IndexSlot) * size);  // node -1: empty
    m_indexBits = bits;
    m_indexUsed = 0;
    for (size_t k = 0; k < oldSize; ++k)
        if (old[k].node >= 0) IndexPlace(old[k].tag, old[k].node);
    MEM_FREE(old);
}

// Puts a new node at the end of its group, making the group when it is new.
void CDS_Map::LinkGroup(int32_t node, uint32_t tag)
{
    const KeyGroup g = GroupOf(&m_pNodes[node].entry.m_key);
    const int32_t slot = IndexFind(g.ident, g.hash, g.numeric, tag);
    if (slot < 0) {
        IndexPlace(tag, node);
        return;
    }
    int32_t t = m_pIndex[slot].node;
    while (m_pNodes[t].sameNext >= 0)
        t = m_pNodes[t].sameNext;
    m_pNodes[t].sameNext = node;
}

void CDS_Map::Compact()
{
    // Live nodes move down in order (raw moves: no reference changes), then
    // the groups are linked again from scratch.
    int32_t to = 0;
    for (int32_t from = 0; from < m_used; ++from) {
        if (m_pNodes[from].sameNext == kDead) continue;
        if (to != from) std::memcpy(static_cast<void*>(&m_pNodes[to]), &m_pNodes[from], sizeof(Node));
        ++to;
    }
    m_used = to;
    std::memset(static_cast<void*>(m_pIndex), 0xFF, sizeof(IndexSlot) * (size_t(1) << m_indexBits));
    m_indexUsed = 0;
    for (int32_t i = 0; i < m_used; ++i) {
        m_pNodes[i].sameNext = -1;
        LinkGroup(i, GroupOf(&m_pNodes[i].entry.m_key).tag);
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
            if (m_pNodes[i].sameNext != kDead) m_pOrder[n++] = i;
        std::stable_sort(m_pOrder, m_pOrder + n, [&](int32_t a, int32_t b) {
            return (m_pNodes[a].hash & m_mask) < (m_pNodes[b].hash & m_mask);
        });
    } else {
        // A counting sort by bucket, walking the nodes in the order they came.
        std::vector<int32_t> start(buckets + 1, 0);
        for (int32_t i = 0; i < m_used; ++i)
            if (m_pNodes[i].sameNext != kDead) ++start[size_t(m_pNodes[i].hash & m_mask) + 1];
        for (size_t b = 0; b < buckets; ++b)
            start[b + 1] += start[b];
        for (int32_t i = 0; i < m_used; ++i)
            if (m_pNodes[i].sameNext != kDead) m_pOrder[start[size_t(m_pNodes[i].hash & m_mask)]++] = i;
    }
    m_orderValid = true;
    return m_pOrder;
}

void CDS_Map::ReleaseAll()
{
    for (int32_t i = 0; i < m_used; ++i)
        if (m_pNodes[i].sameNext != kDead) m_pNodes[i].entry.~CDS_MapEntry();
    MEM_FREE(m_pNodes);
    MEM_FREE(m_pIndex);
    MEM_FREE(m_pOrder);
    m_pNodes = nullptr;
    m_pIndex = nullptr;
    m_pOrder = nullptr;
    m_used = m_reserved = m_count = 0;
    m_indexBits = m_indexUsed = 0;
    m_orderReserved = 0;
    m_orderValid = false;
}

// ---- Operations ----------------------------------------------------------------

CDS_MapEntry* CDS_Map::Find(const RValue* key) const
{
    if (m_count == 0) return nullptr;
    const KeyGroup g = GroupOf(key);
    const int32_t slot = IndexFind(g.ident, g.hash, g.numeric, g.tag);
    if (slot < 0) return nullptr;
    for (int32_t i = m_pIndex[slot].node; i >= 0; i = m_pNodes[i].sameNext)
        if (DS_Compare(&m_pNodes[i].entry.m_key, key) == 0) return &m_pNodes[i].entry;
    return nullptr;
}

void CDS_Map::InsertUnchecked(const RValue* key, const RValue* value)
{
    // The arguments may be entries of this map: their bits are taken before
    // the storage can move (the references they hold stay where they are).
    RValue k, v;
    std::memcpy(static_cast<void*>(&k), key, sizeof k);
    std::memcpy(static_cast<void*>(&v), value, sizeof v);
    if (m_used == m_reserved) {
        const int64_t reserve = m_reserved < 8 ? 8 : int64_t(m_reserved) * 2;
        if (reserve > INT32_MAX / int64_t(sizeof(Node))) return;
        Node* nodes = static_cast<Node*>(MEM_REALLOC(m_pNodes, sizeof(Node) * size_t(reserve)));
        if (nodes == nullptr) return;
        m_pNodes = nodes;
        m_reserved = int32_t(reserve);
    }
    if (m_indexBits == 0 || int64_t(m_indexUsed + 1) * 2 > (int64_t(1) << m_indexBits))
        IndexRebuild(m_indexBits == 0 ? 4 : m_indexBits + 1);
    const KeyGroup g = GroupOf(&k);
    const int32_t i = m_used++;
    Node& n = m_pNodes[i];
    new (&n.entry) CDS_MapEntry;
    n.entry.SetKey(&k);
    n.entry.SetValue(&v);
    n.hash = g.hash;
    n.sameNext = -1;
    const int32_t slot = IndexFind(g.ident, g.hash, g.numeric, g.tag);
    if (slot < 0) {
        IndexPlace(g.tag, i);
    } else {
        int32_t t = m_pIndex[slot].node;
        while (m_pNodes[t].sameNext >= 0)
            t = m_pNodes[t].sameNext;
        m_pNodes[t].sameNext = i;
    }
    ++m_count;
    m_orderValid = false;
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    if (Find(key) != nullptr) return false;
    InsertUnchecked(key, value);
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
    if (CDS_MapEntry* e = Find(key)) {
        e->SetValue(value);
        return true;
    }
    Add(key, value);
    return false;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    if (CDS_MapEntry* e = Find(key)) {
        if (out != nullptr) *out = e->m_value;
        e->SetKey(key);
        e->SetValue(value);
        return;
    }
    if (out != nullptr) *out = *value;
    InsertUnchecked(key, value);
}

bool CDS_Map::Delete(const RValue* key)
{
    if (m_count == 0) return false;
    const KeyGroup g = GroupOf(key);
    const int32_t slot = IndexFind(g.ident, g.hash, g.numeric, g.tag);
    if (slot < 0) return false;
    int32_t before = -1;
    int32_t i = m_pIndex[slot].node;
    while (i >= 0 && DS_Compare(&m_pNodes[i].entry.m_key, key) != 0) {
        before = i;
        i = m_pNodes[i].sameNext;
    }
    if (i < 0) return false;
    Node& n = m_pNodes[i];
    if (before >= 0)
        m_pNodes[before].sameNext = n.sameNext;
    else if (n.sameNext >= 0)
        m_pIndex[slot].node = n.sameNext;
    else
        IndexRemove(uint32_t(slot));
    n.entry.~CDS_MapEntry();
    n.sameNext = kDead;
    --m_count;
    m_orderValid = false;
    // Dead nodes are dropped once they outnumber the live ones.
    if (m_used - m_count > 16 && m_used - m_count > m_count) Compact();
    return true;
}

CDS_MapEntry* CDS_Map::FindFirst() const { return m_count == 0 ? nullptr : &m_pNodes[Order()[0]].entry; }

CDS_MapEntry* CDS_Map::FindLast() const { return m_count == 0 ? nullptr : &m_pNodes[Order()[m_count - 1]].entry; }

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
    for (int32_t i = 0; i < m_used && !owns; ++i) {
        const Node& n = m_pNodes[i];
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
