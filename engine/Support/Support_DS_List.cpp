// Lists: a growable array of values.
#include "Base/Common.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstring>

int32_t DS_Compare(const RValue* a, const RValue* b) { return RValue_Compare(a, b, DS_Registry.precision, false); }

CDS_List::~CDS_List()
{
    Clear();
    MEM_FREE(m_pElements);
    m_pElements = nullptr;
    m_capacity = m_reserved = 0;
}

namespace {

// Growth rule of Add: 16 slots at a time below 128, then an eighth.
int64_t NextCapacity(int64_t capacity) { return capacity < 128 ? capacity + 16 : capacity + capacity / 8; }

}  // namespace

void CDS_List::GrowTo(int capacity)
{
    // The capacity follows the list's own steps, but the storage behind it is
    // taken four steps ahead (about 1.6 times as much for long lists), so a long
    // run of appends re-allocates and moves its elements a quarter as often.
    // Storage past the capacity is cleared like any fresh storage, so the list
    // cannot tell the difference.
    // The first storage holds just the first step (a block of the memory
    // manager's pools): most lists (a decoded array, a path's points) stay short.
    if (capacity > m_reserved) {
        int64_t reserve = capacity;
        for (int i = 0; i < 4 && m_reserved > 0; ++i)
            reserve = NextCapacity(reserve);
        if (reserve > INT32_MAX / int64_t(sizeof(RValue))) reserve = capacity;
        m_pElements = static_cast<RValue*>(MEM_REALLOC(m_pElements, sizeof(RValue) * static_cast<size_t>(reserve)));
        m_reserved = static_cast<int32_t>(reserve);
    }
    m_capacity = capacity;
}

void CDS_List::Add(const RValue* value)
{
    if (m_count >= m_capacity) GrowTo(static_cast<int>(NextCapacity(m_capacity)));
    RValue* slot = &m_pElements[m_count];
    RValue_Free(slot);
    new (slot) RValue(*value);
    ++m_count;
}

void CDS_List::Insert(int index, const RValue* value)
{
    if (index < 0 || index > m_count) return;
    if (m_count + 1 >= m_capacity) GrowTo(m_count + 1 + 16);
    // The slot at count may hold a dead value behind a deletion; it carries no
    // reference (deletions leave plain numbers), so it is overwritten.
    std::memmove(static_cast<void*>(&m_pElements[index + 1]), &m_pElements[index],
                 sizeof(RValue) * static_cast<size_t>(m_count - index));
    new (&m_pElements[index]) RValue(*value);
    ++m_count;
}

void CDS_List::Delete(int index)
{
    if (index < 0 || index >= m_count) return;
    RValue_Free(&m_pElements[index]);
    std::memmove(static_cast<void*>(&m_pElements[index]), &m_pElements[index + 1],
                 sizeof(RValue) * static_cast<size_t>(m_count - index - 1));
    // The vacated slot becomes the number 0, so a later ds_list_set past the
    // end reads 0 there rather than the bits of the moved element.
    // (A raw write: the slot's bits are a duplicate of the moved element.)
    RValue& last = m_pElements[m_count - 1];
    last.v64 = 0;
    last.flags = 0;
    last.kind = uint32_t(RValueKind::Number);
    --m_count;
}

void CDS_List::Replace(int index, const RValue* value)
{
    if (index < 0 || index >= m_count) return;
    m_pElements[index] = *value;
}

RValue* CDS_List::Set(int index, const RValue* value, RValue* out)
{
    if (index < 0) {
        Error_Runtime("DS_LIST index is negative (%d)\n", index);
        return nullptr;
    }
    if (index >= DS_LIST_MAX_SIZE) {
        // A position far past any list a game keeps would only allocate gigabytes.
        Error_ReportRuntime("DS_LIST index is too large", false);
        return nullptr;
    }
    // New elements between the old end and the index keep what their slots
    // hold: 0 in fresh storage or behind a deletion, undefined behind a clear.
    if (index >= m_count) {
        m_count = index + 1;
        if (m_count >= m_capacity) GrowTo(m_count + 16);
    }
    RValue* slot = &m_pElements[index];
    if (out != nullptr) {
        RValue_Free(out);
        new (out) RValue(*slot);
    }
    *slot = *value;
    return out;
}

int CDS_List::FindIndex(const RValue* value) const
{
    for (int i = 0; i < m_count; ++i)
        if (DS_Compare(&m_pElements[i], value) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending)
{
    // An insertion sort: an ascending sort keeps equal elements in order.
    for (int i = 1; i < m_count; ++i) {
        for (int j = i; j > 0; --j) {
            const int c = DS_Compare(&m_pElements[j - 1], &m_pElements[j]);
            if (ascending ? c <= 0 : c > 0) break;
            RValue t;
            std::memcpy(static_cast<void*>(&t), &m_pElements[j - 1], sizeof t);
            std::memcpy(static_cast<void*>(&m_pElements[j - 1]), &m_pElements[j], sizeof t);
            std::memcpy(static_cast<void*>(&m_pElements[j]), &t, sizeof t);
        }
    }
}

void CDS_List::Shuffle()
{
    for (int64_t step = 0; step < int64_t(8) * m_count; ++step) {
        const int a = static_cast<int>(Random_Int(m_count));
        const int b = static_cast<int>(Random_Int(m_count));
        RValue t;
        std::memcpy(static_cast<void*>(&t), &m_pElements[a], sizeof t);
        std::memcpy(static_cast<void*>(&m_pElements[a]), &m_pElements[b], sizeof t);
        std::memcpy(static_cast<void*>(&m_pElements[b]), &t, sizeof t);
    }
}

void CDS_List::Assign(const CDS_List* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    for (int i = 0; i < m_count; ++i)
        DS_FreeToUndefined(&m_pElements[i]);
    if (source->m_capacity > m_capacity) GrowTo(source->m_capacity);
    for (int i = 0; i < source->m_capacity; ++i)
        m_pElements[i] = source->m_pElements[i];
    m_count = source->m_count;
}

void CDS_List::Clear()
{
    if (m_clearing) return;
    DS_LockGuard lock;
    m_clearing = true;
    for (int i = 0; i < m_count; ++i) {
        RValue* e = &m_pElements[i];
        if ((e->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) DS_DestroyOwned(e);
        e->kind &= 0x0000FFFFu;
        DS_FreeToUndefined(e);
    }
    m_count = 0;
    m_clearing = false;
}

void CDS_List::GatherGCRoots(GC_ObjectList* roots) const
{
    for (int i = 0; i < m_count; ++i)
        GC_CollectValueObject(&m_pElements[i], roots);
}

void CDS_List::MarkGCReferences(uint32_t* bitmap, int bitCount) const
{
    for (int i = 0; i < m_count; ++i)
        GC_MarkValue(&m_pElements[i], bitmap, bitCount);
}
