#include "Code/RefArray.h"

#include "Code/Code_Error.h"
#include "Code/Value_Internal.h"
#include "Debug/Debug_NetworkInterface.h"

#include <cstring>
#include <vector>

namespace {
RValue g_noOwnerMark;
}

RValue* const REFARRAY_OWNER_NOBODY = &g_noOwnerMark;

ArrayIndexErrorRecord ArrayIndexError;

static void SplitIndex(int32_t index, int32_t* i, int32_t* j)
{
    *i = index / ARRAY_ROW_STRIDE;
    *j = index % ARRAY_ROW_STRIDE;
}

RefArray* RefArray_Create(RValue* owner)
{
    RefArray* a = static_cast<RefArray*>(ValueMem_Alloc(sizeof(RefArray), true));
    a->m_refCount = 1;
    a->m_pOwner = owner;
    return a;
}

// An array held by an element of a dying array, whose last reference that
// was, is not freed from inside the outer one's loop but queued for the loop
// below: game code can nest arrays hundreds of thousands deep, and a release
// that recursed once per level would run out of stack.
void RefArray_FreeAll(RefArray* first)
{
    RefCountGuard lock;
    std::vector<RefArray*> queued;
    for (RefArray* a = first; a != nullptr;) {
        for (int32_t i = 0; i < a->m_rowCount; ++i) {
            RefArrayRow& row = a->m_pRows[i];
            for (int32_t j = 0; j < row.m_length; ++j) {
                RValue* e = &row.m_pItems[j];
                if (e->Kind() == RValueKind::Array && e->pRefArray != nullptr) {
                    RefArray* inner = e->pRefArray;
                    const int32_t before = inner->m_refCount--;
                    if (inner->m_pOwner == e) inner->m_pOwner = nullptr;
                    if (before <= 1) queued.push_back(inner);
                } else {
                    RValue_Free(e);
                }
                e->v64 = 0;
                e->flags = 0;
                e->kind = uint32_t(RValueKind::Undefined);
            }
            ValueMem_Free(row.m_pItems);
            row.m_pItems = nullptr;
            row.m_length = 0;
            row.m_capacity = 0;
        }
        ValueMem_Free(a->m_pRows);
        if (Debug_HandlesHeld) Debug_ForgetTarget(a);
        ValueMem_Free(a);
        if (queued.empty()) break;
        a = queued.back();
        queued.pop_back();
    }
}

// Bits of src with the references a copy takes.
static void CopyInto(RValue* slot, const RValue* src)
{
    memcpy(static_cast<void*>(slot), src, sizeof(RValue));
    RValue_AddCopyReferences(slot, src);
}

// Replaces v's shared record with a private shallow copy owned by v.
static void CopyForWriter(RValue* v)
{
    RefArray* from = v->pRefArray;
    RefArray* to = static_cast<RefArray*>(ValueMem_Alloc(sizeof(RefArray), true));
    to->m_refCount = 1;
    to->m_pOwner = v;
    to->m_rowCount = from->m_rowCount;
    to->m_rowCapacity = from->m_rowCount;
    if (from->m_rowCount > 0) {
        to->m_pRows = static_cast<RefArrayRow*>(ValueMem_Alloc(sizeof(RefArrayRow) * size_t(from->m_rowCount), true));
        for (int32_t i = 0; i < from->m_rowCount; ++i) {
            const RefArrayRow& src = from->m_pRows[i];
            RefArrayRow& dst = to->m_pRows[i];
            if (src.m_length <= 0) continue;
            dst.m_length = src.m_length;
            dst.m_capacity = src.m_length;
            dst.m_pItems = static_cast<RValue*>(ValueMem_Alloc(sizeof(RValue) * size_t(src.m_length), false));
            for (int32_t j = 0; j < src.m_length; ++j)
                CopyInto(&dst.m_pItems[j], &src.m_pItems[j]);
        }
    }
    {
        RefCountGuard lock;
        --from->m_refCount;
    }
    v->pRefArray = to;
}

// Room for at least `needed` entries of `entrySize` bytes when `current` are
// held: double, never past the largest count an element address reaches (a
// larger need is met exactly), and never fewer than four (a row or table
// filled one entry at a time would otherwise be made three times over for its
// first four), then take all of a pool block, which the memory manager hands
// out whole anyway.
static int32_t GrownCapacity(int32_t current, int32_t needed, size_t entrySize)
{
    constexpr int32_t kFewest = 4;
    int32_t capacity = current < ARRAY_ROW_STRIDE / 2 ? current * 2 : ARRAY_ROW_STRIDE;
    if (capacity < kFewest) capacity = kFewest;
    if (capacity < needed) capacity = needed;
    const size_t block = MemoryManager::PoolBlockSizeFor(entrySize * size_t(capacity));
    if (block != 0) capacity = int32_t(block / entrySize);
    return capacity;
}

// The block of `held` entries moved into one with room for `capacity`; null,
// with the block as it was, when the system refuses. A block from the pools is
// made afresh and not cleared: only the entries held are copied into it, and
// the growers clear those they add, so no other entry is ever read. (A large
// block is grown in place where the system can.)
template <typename Entry> static Entry* Regrown(Entry* block, int32_t held, int32_t capacity)
{
    const size_t bytes = sizeof(Entry) * size_t(capacity);
    if (block != nullptr && MemoryManager::PoolBlockSizeFor(bytes) == 0)
        return static_cast<Entry*>(ValueMem_ReAlloc(block, bytes));
    auto* fresh = static_cast<Entry*>(ValueMem_Alloc(bytes, false));
    if (fresh == nullptr || block == nullptr) return fresh;
    if (held > 0) memcpy(static_cast<void*>(fresh), block, sizeof(Entry) * size_t(held));
    ValueMem_Free(block);
    return fresh;
}

// False, with the array as it was, when the system refuses the larger block.
static bool GrowRows(RefArray* a, int32_t rows)
{
    if (rows > a->m_rowCapacity) {
        const int32_t held = a->m_rowCapacity > a->m_rowCount ? a->m_rowCapacity : a->m_rowCount;
        const int32_t capacity = GrownCapacity(held, rows, sizeof(RefArrayRow));
        RefArrayRow* grown = Regrown(a->m_pRows, a->m_rowCount, capacity);
        if (grown == nullptr) return false;
        a->m_pRows = grown;
        a->m_rowCapacity = capacity;
    }
    memset(static_cast<void*>(a->m_pRows + a->m_rowCount), 0, sizeof(RefArrayRow) * size_t(rows - a->m_rowCount));
    a->m_rowCount = rows;
    return true;
}

// New elements are cleared memory: the Number 0 with flags 0.
static bool GrowRow(RefArrayRow* row, int32_t length)
{
    if (length > row->m_capacity) {
        const int32_t held = row->m_capacity > row->m_length ? row->m_capacity : row->m_length;
        const int32_t capacity = GrownCapacity(held, length, sizeof(RValue));
        RValue* grown = Regrown(row->m_pItems, row->m_length, capacity);
        if (grown == nullptr) return false;
        row->m_pItems = grown;
        row->m_capacity = capacity;
    }
    // Most writes add the one element after the last: it is cleared in place.
    RValue* added = row->m_pItems + row->m_length;
    if (length - row->m_length == 1) {
        added->v64 = 0;
        added->flags = 0;
        added->kind = uint32_t(RValueKind::Number);
    } else {
        memset(static_cast<void*>(added), 0, sizeof(RValue) * size_t(length - row->m_length));
    }
    row->m_length = length;
    return true;
}

static void MakeFreshArray(RValue* v)
{
    RValue_Free(v);
    v->kind = uint32_t(RValueKind::Array);
    v->flags = 0;
    v->pRefArray = RefArray_Create(v);
}

static bool MayWriteInPlace(const RValue* v) { return v->pRefArray->m_pOwner == v || v->pRefArray->m_refCount == 1; }

RValue* RValue_ArrayElementForWrite(RValue* v, int32_t index)
{
    int32_t i, j;
    SplitIndex(index, &i, &j);
    if (v->Kind() != RValueKind::Array || !v->pRefArray)
        MakeFreshArray(v);
    else if (!MayWriteInPlace(v))
        CopyForWriter(v);
    if (index < 0) return nullptr;
    RefArray* a = v->pRefArray;
    if (i >= a->m_rowCount && !GrowRows(a, i + 1)) return nullptr;
    RefArrayRow& row = a->m_pRows[i];
    if (j >= row.m_length && !GrowRow(&row, j + 1)) return nullptr;
    return &row.m_pItems[j];
}

static void FillIndexError(const RefArray* a, int32_t i, int32_t j)
{
    ArrayIndexError.m_flag = true;
    ArrayIndexError.m_index1 = i;
    ArrayIndexError.m_index2 = j;
    ArrayIndexError.m_rowCount = a ? a->m_rowCount : 0;
    ArrayIndexError.m_rowLength = (a && i >= 0 && i < a->m_rowCount) ? a->m_pRows[i].m_length : -1;
}

void RValue_ArraySetElement(RValue* arrayValue, const RValue* src, int32_t index)
{
    if (arrayValue->Kind() != RValueKind::Array || !arrayValue->pRefArray) MakeFreshArray(arrayValue);
    RefArray* a = arrayValue->pRefArray;
    int32_t i, j;
    SplitIndex(index, &i, &j);
    if (index < 0) {
        FillIndexError(a, i, j);
        return;
    }
    // Take the copy first: the source may be an element of this array, which
    // growing moves and replacing releases.
    RValue copy;
    CopyInto(&copy, src);
    if ((i >= a->m_rowCount && !GrowRows(a, i + 1)) ||
        (j >= a->m_pRows[i].m_length && !GrowRow(&a->m_pRows[i], j + 1))) {
        RValue_Free(&copy);
        return;
    }
    RefArrayRow& row = a->m_pRows[i];
    RValue* slot = &row.m_pItems[j];
    RValue_Free(slot);
    memcpy(static_cast<void*>(slot), &copy, sizeof copy);
}

// Release dest, then give it a copy of src as copy construction makes it; safe when
// src lives inside what dest holds.
static void AssignAsCopy(RValue* dest, const RValue* src)
{
    if (dest == src) return;
    RValue copy;
    CopyInto(&copy, src);
    RValue_Free(dest);
    memcpy(static_cast<void*>(dest), &copy, sizeof copy);
}

static void ClaimIfOwnerless(RValue* v)
{
    if (v->Kind() == RValueKind::Array && v->pRefArray && !v->pRefArray->m_pOwner) {
        RefCountGuard lock;
        v->pRefArray->m_pOwner = v;
    }
}

void RValue_SetElement(RValue* dest, RValue* src, int32_t index)
{
    if (index == ARRAY_INDEX_NONE) {
        if (dest->Kind() == RValueKind::Array) ClaimIfOwnerless(src);
        AssignAsCopy(dest, src);
        return;
    }
    if (dest->Kind() != RValueKind::Array) {
        RValue_Free(dest);
        dest->kind = uint32_t(RValueKind::Array);
        dest->pRefArray = nullptr;
    }
    if (!dest->pRefArray)
        dest->pRefArray = RefArray_Create(dest);
    else if (!MayWriteInPlace(dest))
        CopyForWriter(dest);
    if (!dest->pRefArray->m_pOwner) dest->pRefArray->m_pOwner = src;
    RValue_ArraySetElement(dest, src, index);
}

bool RValue_GetElement(RValue* dest, RValue* src, int32_t index)
{
    if (src->Kind() == RValueKind::Array) {
        ClaimIfOwnerless(src);
        if (index == ARRAY_INDEX_NONE) {
            AssignAsCopy(dest, src);
            return true;
        }
        int32_t i, j;
        SplitIndex(index, &i, &j);
        RefArray* a = src->pRefArray;
        if (a && i >= 0 && i < a->m_rowCount && j >= 0 && j < a->m_pRows[i].m_length) {
            AssignAsCopy(dest, &a->m_pRows[i].m_pItems[j]);
            return true;
        }
        FillIndexError(a, i, j);
        RValue_Free(dest);
        dest->val = 0.0;
        dest->kind = uint32_t(RValueKind::Number);
        return false;
    }
    if (index != ARRAY_INDEX_NONE) Error_Runtime("trying to index a variable which is not an array");
    AssignAsCopy(dest, src);
    return true;
}

RValue* RValue_ArrayElementPtr(RValue* v, int32_t index)
{
    if (v->Kind() == RValueKind::Array && v->pRefArray) {
        int32_t i, j;
        SplitIndex(index, &i, &j);
        RefArray* a = v->pRefArray;
        if (i >= 0 && i < a->m_rowCount && j >= 0 && j < a->m_pRows[i].m_length) return &a->m_pRows[i].m_pItems[j];
        return nullptr;
    }
    if (v->Kind() == RValueKind::Unset) Error_Runtime("ARRAY argument is unset");
    return nullptr;
}
