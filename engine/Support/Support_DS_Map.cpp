// Maps: a chained hash table of key and value entries that never rehashes.
#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"

#include <cstring>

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
    m_pBuckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * static_cast<size_t>(n)));
    std::memset(static_cast<void*>(m_pBuckets), 0xFF, sizeof(Bucket) * static_cast<size_t>(n));  // -1: empty
    m_mask = n - 1;
}

CDS_Map::~CDS_Map()
{
    Clear();
    MEM_FREE(m_pBuckets);
}

// ---- Node storage and the hash index ----------------------------------------

int32_t CDS_Map::NewNode()
{
    if (m_freeList >= 0) {
        const int32_t i = m_freeList;
        m_freeList = NodeAt(i).next;
        return i;
    }
    if (m_used >= (1 << 30)) return -1;
    const uint32_t j = uint32_t(m_used) + 16u;
    const int c = 27 - __builtin_clz(j);
    if (m_chunks[c] == nullptr) {
        m_chunks[c] = static_cast<Node*>(MEM_ALLOC(sizeof(Node) * (size_t(16) << c)));
        if (m_chunks[c] == nullptr) return -1;
    }
    return m_used++;
}

void CDS_Map::FreeNode(int32_t i)
{
    Node& n = NodeAt(i);
    n.entry.~CDS_MapEntry();
    n.prev = kFreeNode;
    n.next = m_freeList;
    m_freeList = i;
}

namespace {

// Fibonacci hashing spreads the key hash over the index's slots.
inline uint32_t IndexHome(int32_t hash, int bits) { return (uint32_t(hash) * 0x9E3779B1u) >> (32 - bits); }

}  // namespace

int32_t CDS_Map::IndexFind(int32_t hash) const
{
    if (m_indexBits == 0) return -1;
    const uint32_t mask = (1u << m_indexBits) - 1u;
    for (uint32_t i = IndexHome(hash, m_indexBits);; i = (i + 1) & mask) {
        const IndexSlot& slot = m_pIndex[i];
        if (slot.node < 0) return -1;
        if (slot.hash == hash) return int32_t(i);
    }
}

void CDS_Map::IndexInsert(int32_t hash, int32_t node)
{
    // At most half full, so every probe ends at an empty slot.
    if (m_indexBits == 0 || int64_t(m_indexUsed + 1) * 2 > (int64_t(1) << m_indexBits)) IndexGrow();
    const uint32_t mask = (1u << m_indexBits) - 1u;
    uint32_t i = IndexHome(hash, m_indexBits);
    while (m_pIndex[i].node >= 0)
        i = (i + 1) & mask;
    m_pIndex[i] = {hash, node};
    ++m_indexUsed;
}

void CDS_Map::IndexRemove(int32_t slot)
{
    // Linear probing: later slots of the run whose home lies at or before the
    // hole move back into it, so no probe stops early.
    const uint32_t mask = (1u << m_indexBits) - 1u;
    uint32_t hole = uint32_t(slot);
    for (uint32_t i = (hole + 1) & mask; m_pIndex[i].node >= 0; i = (i + 1) & mask) {
        const uint32_t home = IndexHome(m_pIndex[i].hash, m_indexBits);
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            m_pIndex[hole] = m_pIndex[i];
            hole = i;
        }
    }
    m_pIndex[hole].node = -1;
    --m_indexUsed;
}

void CDS_Map::IndexGrow()
{
    IndexSlot* old = m_pIndex;
    const int oldBits = m_indexBits;
    const int bits = oldBits == 0 ? 4 : oldBits + 1;
    const size_t size = size_t(1) << bits;
    m_pIndex = static_cast<IndexSlot*>(MEM_ALLOC(sizeof(IndexSlot) * size));
    std::memset(static_cast<void*>(m_pIndex), 0xFF, sizeof(IndexSlot) * size);
    m_indexBits = bits;
    const uint32_t mask = uint32_t(size) - 1u;
    if (old != nullptr) {
        for (size_t k = 0; k < (size_t(1) << oldBits); ++k) {
            if (old[k].node < 0) continue;
            uint32_t i = IndexHome(old[k].hash, bits);
            while (m_pIndex[i].node >= 0)
                i = (i + 1) & mask;
            m_pIndex[i] = old[k];
        }
        MEM_FREE(old);
    }
}

void CDS_Map::ReleaseAll()
{
    for (int32_t i = 0; i < m_used; ++i) {
        Node& n = NodeAt(i);
        if (n.prev != kFreeNode) n.entry.~CDS_MapEntry();
    }
    for (Node*& chunk : m_chunks) {
        MEM_FREE(chunk);
        chunk = nullptr;
    }
    MEM_FREE(m_pIndex);
    m_pIndex = nullptr;
    m_indexBits = m_indexUsed = 0;
    m_used = m_count = 0;
    m_freeList = -1;
    std::memset(static_cast<void*>(m_pBuckets), 0xFF, sizeof(Bucket) * (size_t(m_mask) + 1));
}

// ---- Operations ----------------------------------------------------------------

CDS_MapEntry* CDS_Map::Find(const RValue* key) const
{
    const int32_t h = DS_HashKey(key);
    const int32_t slot = IndexFind(h);
    if (slot < 0) return nullptr;
    for (int32_t i = m_pIndex[slot].node; i >= 0; i = NodeAt(i).sameHash) {
        Node& n = NodeAt(i);
        if (DS_Compare(&n.entry.m_key, key) == 0) return &n.entry;
    }
    return nullptr;
}

void CDS_Map::InsertUnchecked(const RValue* key, const RValue* value)
{
    const int32_t i = NewNode();
    if (i < 0) return;
    const int32_t h = DS_HashKey(key);
    Node& n = NodeAt(i);
    new (&n.entry) CDS_MapEntry;
    n.entry.SetKey(key);
    n.entry.SetValue(value);
    n.hash = h;
    n.sameHash = -1;
    // The end of its bucket...
    Bucket& b = m_pBuckets[h & m_mask];
    n.prev = b.last;
    n.next = -1;
    if (b.last >= 0)
        NodeAt(b.last).next = i;
    else
        b.first = i;
    b.last = i;
    // ...and the end of the nodes with its hash.
    const int32_t slot = IndexFind(h);
    if (slot < 0) {
        IndexInsert(h, i);
    } else {
        int32_t t = m_pIndex[slot].node;
        while (NodeAt(t).sameHash >= 0)
            t = NodeAt(t).sameHash;
        NodeAt(t).sameHash = i;
    }
    ++m_count;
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
    const int32_t h = DS_HashKey(key);
    const int32_t slot = IndexFind(h);
    if (slot < 0) return false;
    int32_t before = -1;
    int32_t i = m_pIndex[slot].node;
    while (i >= 0 && DS_Compare(&NodeAt(i).entry.m_key, key) != 0) {
        before = i;
        i = NodeAt(i).sameHash;
    }
    if (i < 0) return false;
    Node& n = NodeAt(i);
    if (before >= 0)
        NodeAt(before).sameHash = n.sameHash;
    else if (n.sameHash >= 0)
        m_pIndex[slot].node = n.sameHash;
    else
        IndexRemove(slot);
    Bucket& b = m_pBuckets[h & m_mask];
    if (n.prev >= 0)
        NodeAt(n.prev).next = n.next;
    else
        b.first = n.next;
    if (n.next >= 0)
        NodeAt(n.next).prev = n.prev;
    else
        b.last = n.prev;
    FreeNode(i);
    --m_count;
    return true;
}

CDS_MapEntry* CDS_Map::FindFirst() const
{
    for (int32_t b = 0; b <= m_mask; ++b)
        if (m_pBuckets[b].first >= 0) return &NodeAt(m_pBuckets[b].first).entry;
    return nullptr;
}

CDS_MapEntry* CDS_Map::FindLast() const
{
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_pBuckets[b].last >= 0) return &NodeAt(m_pBuckets[b].last).entry;
    return nullptr;
}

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
    // over the node storage tells.
    bool owns = false;
    for (int32_t i = 0; i < m_used && !owns; ++i) {
        const Node& n = NodeAt(i);
        owns = n.prev != kFreeNode && (n.entry.m_value.kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0;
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
