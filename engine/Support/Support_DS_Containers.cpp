// Stacks, queues and priority queues.
#include "Code/Code_GC.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

// Keeps script values in three growable containers: a last-in-first-out stack, a queue read
// through moving head and tail indices, and a priority queue made of two parallel unsorted arrays.
// Adding a value copies it into the slot at the count or tail, and storage grows through Regrow
// when the capacity is reached. The stack and queue hand back pointers into their own storage, so
// a caller must copy the value before the next change to the container. Assign makes a full copy
// of another container, and the collector methods report held values to the garbage collector.
RValue* Regrow(RValue* block, int capacity)
{
    return static_cast<RValue*>(MEM_REALLOC(block, sizeof(RValue) * static_cast<size_t>(capacity)));
}

// Stores a copy of the value in a slot that may still hold a taken value.
void Store(RValue* slot, const RValue* value)
{
    // The old value is released first, because the placement copy below overwrites the slot's bits
    // without looking at them.
    RValue_Free(slot);
    new (slot) RValue(*value);
}

}  // namespace

// ---- Stack -----------------------------------------------------------------

void CDS_Stack::Push(const RValue* value)
{
    if (m_count >= m_capacity) {
        // Growth is 16 slots past the count: the first push allocates 16, and the 17th, at count
        // 16, grows the block to 32. Regrow may move the block, so pointers from an earlier Pop do
        // not survive a Push.
        m_pElements = Regrow(m_pElements, m_count + 16);
        m_capacity = m_count + 16;
    }
    Store(&m_pElements[m_count], value);
    ++m_count;
}

RValue* CDS_Stack::Pop()
{
    // An empty stack answers null. Otherwise the value stays in its slot, still owned by the
    // stack, until a later Push stores over it or Clear releases it.
    if (m_count == 0) return nullptr;
    return &m_pElements[--m_count];
}

void CDS_Stack::Clear()
{
    // Popped slots above the count keep their values until overwritten.
    for (int i = 0; i < m_capacity; ++i)
        RValue_Free(&m_pElements[i]);
    MEM_FREE(m_pElements);
    m_pElements = nullptr;
    m_count = m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* source)
{
    // Tested before Clear, which would otherwise wipe the very values to be copied.
    if (source == this) return;
    Clear();
    if (source == nullptr || source->m_capacity == 0) return;
    // The copy spans the whole capacity, so popped slots are duplicated too. The block is new,
    // hence copies are constructed in place rather than assigned.
    m_pElements = Regrow(nullptr, source->m_capacity);
    for (int i = 0; i < source->m_capacity; ++i)
        new (&m_pElements[i]) RValue(source->m_pElements[i]);
    m_count = source->m_count;
    m_capacity = source->m_capacity;
}

void CDS_Stack::GatherGCRoots(GC_ObjectList* roots) const
{
    // Stops at the count, so a popped value still lying in its slot is not reported.
    for (int i = 0; i < m_count; ++i)
        GC_CollectValueObject(&m_pElements[i], roots);
}

void CDS_Stack::MarkGCReferences(uint32_t* bitmap, int bitCount) const
{
    for (int i = 0; i < m_count; ++i)
        GC_MarkValue(&m_pElements[i], bitmap, bitCount);
}

// ---- Queue -----------------------------------------------------------------

CDS_Queue::~CDS_Queue()
{
    // Clear releases the values but keeps the block for reuse, so the block has to be freed
    // separately.
    Clear();
    MEM_FREE(m_pSlots);
}

void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_tail >= m_capacity) {
        const int capacity = m_tail + 16;
        // m_allocated is the real block size, while m_capacity is the part in use and drops to 0
        // in Clear. After a Clear, a queue with 32 allocated slots raises its capacity to 16 here
        // without reallocating.
        if (capacity > m_allocated) {
            m_pSlots = Regrow(m_pSlots, capacity);
            m_allocated = capacity;
        }
        m_capacity = capacity;
    }
    Store(&m_pSlots[m_tail], value);
    ++m_tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    const int taken = m_head++;
    // With tail 40, the 21st Dequeue takes slot 20 and makes head 21, which exceeds 20. The 19
    // remaining values move to slots 0 to 18, and tail becomes 19.
    if (m_head > 16 && m_head > m_tail / 2) {
        // Compaction: the values move down to slot 0. The taken slot lies above
        // every slot written here, so the caller can still copy it.
        for (int i = 0; i < m_tail - m_head; ++i)
            m_pSlots[i] = m_pSlots[m_head + i];
        m_tail -= m_head;
        m_head = 0;
    }
    return &m_pSlots[taken];
}

void CDS_Queue::Clear()
{
    // Runs over the allocated size, since m_capacity may cover only part of the block.
    for (int i = 0; i < m_allocated; ++i)
        DS_FreeToUndefined(&m_pSlots[i]);
    m_head = m_tail = m_capacity = 0;
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    if (source->m_capacity > m_allocated) {
        m_pSlots = Regrow(m_pSlots, source->m_capacity);
        m_allocated = source->m_capacity;
    }
    // Slots are copied at the same positions, taken ones included, so the source's head and tail
    // stay valid here.
    for (int i = 0; i < source->m_capacity; ++i)
        m_pSlots[i] = source->m_pSlots[i];
    m_tail = source->m_tail;
    m_head = source->m_head;
    m_capacity = source->m_capacity;
}

void CDS_Queue::GatherGCRoots(GC_ObjectList* roots) const
{
    // Covers taken slots as well, so a value just returned by Dequeue is still reported while it
    // lies in its slot.
    for (int i = 0; i < m_capacity; ++i)
        GC_CollectValueObject(&m_pSlots[i], roots);
}

void CDS_Queue::MarkGCReferences(uint32_t* bitmap, int bitCount) const
{
    for (int i = 0; i < m_capacity; ++i)
        GC_MarkValue(&m_pSlots[i], bitmap, bitCount);
}

// ---- Priority queue --------------------------------------------------------

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    // Both arrays grow together, because one index addresses a value and its priority.
    if (m_count >= m_valueCapacity) {
        m_pValues = Regrow(m_pValues, m_count + 16);
        m_pPriorities = Regrow(m_pPriorities, m_count + 16);
        m_valueCapacity = m_priorityCapacity = m_count + 16;
    }
    Store(&m_pValues[m_count], value);
    Store(&m_pPriorities[m_count], priority);
    ++m_count;
}

// A linear search that returns the first match; equality is DS_Compare's, which applies the
// registry's precision. With duplicates, the methods built on it affect only that first entry.
int CDS_Priority::IndexOf(const RValue* value) const
{
    for (int i = 0; i < m_count; ++i)
        if (DS_Compare(&m_pValues[i], value) == 0) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int i = IndexOf(value);
    if (i >= 0) m_pPriorities[i] = *priority;
}

RValue* CDS_Priority::FindPriority(const RValue* value)
{
    const int i = IndexOf(value);
    return i >= 0 ? &m_pPriorities[i] : nullptr;
}

int CDS_Priority::BestIndex(bool max) const
{
    int best = 0;
    for (int i = 1; i < m_count; ++i) {
        const int c = DS_Compare(&m_pPriorities[i], &m_pPriorities[best]);
        // The strict comparison keeps the lowest index among ties. Ties still need not leave in
        // the order added: after A, B and C with equal priority, removing A moves C into slot 0,
        // so C goes next.
        if (max ? c > 0 : c < 0) best = i;
    }
    return best;
}

void CDS_Priority::RemoveAt(int index)
{
    // Both slots are released before the raw copies below, which would overwrite their contents
    // without freeing them.
    DS_FreeToUndefined(&m_pValues[index]);
    DS_FreeToUndefined(&m_pPriorities[index]);
    --m_count;
    // The last entry's bits move into the emptied slot; the vacated last slots
    // become numbers.
    if (index != m_count) {
        std::memcpy(static_cast<void*>(&m_pValues[index]), &m_pValues[m_count], sizeof(RValue));
        std::memcpy(static_cast<void*>(&m_pPriorities[index]), &m_pPriorities[m_count], sizeof(RValue));
    }
    // (Raw writes: the last slots' bits may now belong to the moved entry.)
    std::memset(static_cast<void*>(&m_pValues[m_count]), 0, sizeof(RValue));
    std::memset(static_cast<void*>(&m_pPriorities[m_count]), 0, sizeof(RValue));
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    const int i = IndexOf(value);
    if (i >= 0) RemoveAt(i);
}

void CDS_Priority::DeleteBest(RValue* out, bool max)
{
    *out = RValue_Real(0);
    // An empty queue leaves the 0 already written to the result.
    if (m_count == 0) return;
    const int best = BestIndex(max);
    *out = m_pValues[best];
    RemoveAt(best);
}

void CDS_Priority::Clear()
{
    // Works on capacities rather than the count, like Assign and the collector methods below, so
    // no slot of either array is passed over.
    for (int i = 0; i < m_valueCapacity; ++i)
        RValue_Free(&m_pValues[i]);
    for (int i = 0; i < m_priorityCapacity; ++i)
        RValue_Free(&m_pPriorities[i]);
    MEM_FREE(m_pValues);
    MEM_FREE(m_pPriorities);
    m_pValues = m_pPriorities = nullptr;
    m_count = m_valueCapacity = m_priorityCapacity = 0;
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    if (source->m_valueCapacity > 0) {
        m_pValues = Regrow(nullptr, source->m_valueCapacity);
        for (int i = 0; i < source->m_valueCapacity; ++i)
            new (&m_pValues[i]) RValue(source->m_pValues[i]);
    }
    if (source->m_priorityCapacity > 0) {
        m_pPriorities = Regrow(nullptr, source->m_priorityCapacity);
        for (int i = 0; i < source->m_priorityCapacity; ++i)
            new (&m_pPriorities[i]) RValue(source->m_pPriorities[i]);
    }
    m_count = source->m_count;
    m_valueCapacity = source->m_valueCapacity;
    m_priorityCapacity = source->m_priorityCapacity;
}

void CDS_Priority::GatherGCRoots(GC_ObjectList* roots) const
{
    for (int i = 0; i < m_valueCapacity; ++i)
        GC_CollectValueObject(&m_pValues[i], roots);
    for (int i = 0; i < m_priorityCapacity; ++i)
        GC_CollectValueObject(&m_pPriorities[i], roots);
}

void CDS_Priority::MarkGCReferences(uint32_t* bitmap, int bitCount) const
{
    for (int i = 0; i < m_valueCapacity; ++i)
        GC_MarkValue(&m_pValues[i], bitmap, bitCount);
    for (int i = 0; i < m_priorityCapacity; ++i)
        GC_MarkValue(&m_pPriorities[i], bitmap, bitCount);
}
