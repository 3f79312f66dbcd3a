// Maps: a chained hash table of key and value entries that never rehashes.
#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Function/Function_Data_Structures.h"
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
    : m_pHash(new CHash<CDS_MapEntry>(buckets < 1             ? 1
                                      : buckets > kMaxBuckets ? kMaxBuckets
                                                              : buckets))
{
}

CDS_Map::~CDS_Map()
{
    Clear();
    delete m_pHash;
}

CDS_MapEntry* CDS_Map::Find(const RValue* key) const
{
    const int32_t h = DS_HashKey(key);
    for (CHash<CDS_MapEntry>::Node* n = m_pHash->Buckets()[h & m_pHash->Mask()].first; n != nullptr; n = n->next)
        if (n->key == h && DS_Compare(&n->value->m_key, key) == 0) return n->value;
    return nullptr;
}

void CDS_Map::InsertUnchecked(const RValue* key, const RValue* value)
{
    CDS_MapEntry* e = new CDS_MapEntry;
    e->SetKey(key);
    e->SetValue(value);
    m_pHash->Insert(DS_HashKey(key), e);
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
    for (CHash<CDS_MapEntry>::Node* n = m_pHash->Buckets()[h & m_pHash->Mask()].first; n != nullptr; n = n->next) {
        if (n->key == h && DS_Compare(&n->value->m_key, key) == 0) {
            CDS_MapEntry* e = n->value;
            m_pHash->Unlink(n);
            delete e;
            return true;
        }
    }
    return false;
}

CDS_MapEntry* CDS_Map::FindFirst() const
{
    CHash<CDS_MapEntry>::Bucket* buckets = m_pHash->Buckets();
    for (int32_t b = 0; b <= m_pHash->Mask(); ++b)
        if (buckets[b].first != nullptr) return buckets[b].first->value;
    return nullptr;
}

CDS_MapEntry* CDS_Map::FindLast() const
{
    CHash<CDS_MapEntry>::Bucket* buckets = m_pHash->Buckets();
    for (int32_t b = m_pHash->Mask(); b >= 0; --b)
        if (buckets[b].last != nullptr) return buckets[b].last->value;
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
    m_pHash->Clear(CHash<CDS_MapEntry>::kClearDelete);
    source->ForEach([&](CDS_MapEntry* e) { InsertUnchecked(&e->m_key, &e->m_value); });
}

void CDS_Map::Clear()
{
    if (m_clearing) return;
    DS_LockGuard lock;
    m_clearing = true;
    ForEach([&](CDS_MapEntry* e) {
        DS_DestroyOwned(&e->m_value);
        DS_FreeToUndefined(&e->m_key);
        DS_FreeToUndefined(&e->m_value);
    });
    m_pHash->Clear(CHash<CDS_MapEntry>::kClearDelete);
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
