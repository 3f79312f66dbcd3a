// Two-dimensional, reference-counted arrays shared between Array values.
#pragma once

#include "Code/RValue.h"

#include <cstdint>

struct RefArrayRow
{
    int32_t m_length;  // number of elements
    // Elements m_pItems has room for. A row grows by doubling so that filling
    // it one element at a time does not reallocate it each time; the spare
    // room is invisible (only m_length elements exist). A row built elsewhere
    // may leave it below m_length, which means "exactly m_length".
    int32_t m_capacity;
    RValue* m_pItems;  // m_length values (memory manager), null when empty
};

struct RefArray
{
    int32_t m_refCount;    // values holding the record
    int32_t m_rowCapacity; // rows m_pRows has room for, as m_capacity for elements
    RefArrayRow* m_pRows;  // one per row, null while there are none
    RValue* m_pOwner;      // the one value that may write in place; null for none
    int32_t m_visitStamp;  // cycle guard of the text form
    int32_t m_rowCount;
};

// Owner mark of an array that an assignment left shared: it matches no value, and
// later copies do not replace it, so every writer that is not the sole holder copies.
extern RValue* const REFARRAY_OWNER_NOBODY;

// Elements per row in the one-number element address i * 32000 + j.
constexpr int32_t ARRAY_ROW_STRIDE = 32000;

// The last failed element access, for the caller to report.
struct ArrayIndexErrorRecord
{
    bool m_flag;
    int32_t m_index1;
    int32_t m_index2;
    int32_t m_rowCount;   // 0 when there was no array record
    int32_t m_rowLength;  // -1 when the row does not exist
};
extern ArrayIndexErrorRecord ArrayIndexError;

// A new empty record: count 1, no rows, the given owner.
RefArray* RefArray_Create(RValue* owner);

// Makes v an Array it may write (creating or copying), grows to fit and returns
// the slot; null for a negative index.
RValue* RValue_ArrayElementForWrite(RValue* v, int32_t index);
// Stores a copy of src at index of v's own record, growing as needed, or fills ArrayIndexError.
void RValue_ArraySetElement(RValue* arrayValue, const RValue* src, int32_t index);
// The store of the interpreter and the built-in variables (ARRAY_INDEX_NONE: assignment).
void RValue_SetElement(RValue* dest, RValue* src, int32_t index);
// The matching read; false with ArrayIndexError filled and dest the Number 0.
bool RValue_GetElement(RValue* dest, RValue* src, int32_t index);
// Element address or null; raises only for an Unset value.
RValue* RValue_ArrayElementPtr(RValue* v, int32_t index);
