// The saved (binary) form of values, read and written through a buffer.
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Code/Value_Internal.h"
#include "Debug/Console.h"

#include <algorithm>
#include <cstring>

void IBuffer_WriteInt32(IBuffer* buffer, int32_t n)
{
    RValue v = RValue_Int32(n);
    buffer->Write(eBuffer_S32, &v);
}

void IBuffer_WriteNumber(IBuffer* buffer, int type, double value)
{
    RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

static void WriteReal(IBuffer* buffer, double d) { IBuffer_WriteNumber(buffer, eBuffer_F64, d); }

static void WriteU64(IBuffer* buffer, int64_t x)
{
    RValue v = RValue_Int64(x);
    buffer->Write(eBuffer_U64, &v);
}

namespace {

// Kinds whose payload is a live reference or state of this process (a struct,
// an iterator) or that carry nothing a save could restore: they have no saved form.
bool SaveableKind(RValueKind kind)
{
    switch (kind) {
    case RValueKind::Number:
    case RValueKind::String:
    case RValueKind::Array:
    case RValueKind::Ptr:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
    case RValueKind::Unset:
        return true;
    default:
        return false;
    }
}

// The first value, this one or an element of it, that has no saved form; an
// array nested past any real depth (one that holds itself) has none either.
const RValue* FirstUnsaveable(const RValue* v, int depth)
{
    if (!SaveableKind(v->Kind()) || depth > 256) return v;
    if (v->Kind() != RValueKind::Array || v->pRefArray == nullptr) return nullptr;
    const RefArray* a = v->pRefArray;
    for (int32_t i = 0; i < a->m_rowCount; ++i)
        for (int32_t j = 0; j < a->m_pRows[i].m_length; ++j)
            if (const RValue* bad = FirstUnsaveable(&a->m_pRows[i].m_pItems[j], depth + 1)) return bad;
    return nullptr;
}

void Write(const RValue* v, IBuffer* buffer)
{
    IBuffer_WriteInt32(buffer, int32_t(v->kind));
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        WriteReal(buffer, v->val);
        break;
    case RValueKind::String:
        buffer->WriteString(Value_StringOrEmpty(v));
        break;
    case RValueKind::Array: {
        const RefArray* a = v->pRefArray;
        if (!a) break;
        IBuffer_WriteInt32(buffer, a->m_rowCount);
        for (int32_t i = 0; i < a->m_rowCount; ++i) {
            const RefArrayRow& row = a->m_pRows[i];
            IBuffer_WriteInt32(buffer, row.m_length);
            for (int32_t j = 0; j < row.m_length; ++j)
                Write(&row.m_pItems[j], buffer);
        }
        break;
    }
    case RValueKind::Ptr:
        WriteU64(buffer, int64_t(intptr_t(v->ptr)));
        break;
    case RValueKind::Int32:
        IBuffer_WriteInt32(buffer, v->v32);
        break;
    case RValueKind::Int64:
        WriteU64(buffer, v->v64);
        break;
    default:
        break;
    }
}

}  // namespace

bool RValue_Serialise(const RValue* v, IBuffer* buffer)
{
    // Checked whole before anything is written, so a refused value leaves no
    // partial record behind.
    if (const RValue* bad = FirstUnsaveable(v, 0)) {
        g_pDebugConsole->Output("A value of kind %s cannot be saved\n", RValue_KindName(bad));
        return false;
    }
    Write(v, buffer);
    return true;
}

namespace {

bool ReadTypedValue(IBuffer* buffer, int type, RValue* out)
{
    RValue_InitUnset(out);
    if (buffer->Read(type, out) != 0) {
        RValue_Free(out);
        return false;
    }
    return true;
}

}  // namespace

bool IBuffer_ReadInt32(IBuffer* buffer, int32_t* n)
{
    RValue v;
    if (!ReadTypedValue(buffer, eBuffer_S32, &v)) return false;
    *n = RValue_ToInt32(&v);
    RValue_Free(&v);
    return true;
}

bool IBuffer_ReadInt64(IBuffer* buffer, int type, int64_t* n)
{
    RValue v;
    if (!ReadTypedValue(buffer, type, &v)) return false;
    *n = RValue_ToInt64(&v);
    RValue_Free(&v);
    return true;
}

bool IBuffer_ReadNumber(IBuffer* buffer, int type, double* d)
{
    RValue v;
    if (!ReadTypedValue(buffer, type, &v)) return false;
    *d = RValue_ToReal(&v);
    RValue_Free(&v);
    return true;
}

namespace {

// Limits of what a saved array may claim: the element address allows no more
// rows or elements, and nesting stops well before the native stack would.
constexpr int32_t kMaxSavedRows = INT32_MAX / ARRAY_ROW_STRIDE + 1;
constexpr int32_t kMaxSavedRowLength = ARRAY_ROW_STRIDE;
constexpr int kMaxSavedNesting = 256;

bool ReadInt32(IBuffer* buffer, int32_t* n) { return IBuffer_ReadInt32(buffer, n); }
bool ReadReal(IBuffer* buffer, double* d) { return IBuffer_ReadNumber(buffer, eBuffer_F64, d); }
bool ReadU64(IBuffer* buffer, int64_t* x) { return IBuffer_ReadInt64(buffer, eBuffer_U64, x); }

// False when the data ended early or was malformed; the value is then whatever
// was read so far, always a valid value.
bool Deserialise(RValue* v, IBuffer* buffer, int depth)
{
    int32_t kindWord = 0;
    RValue_Free(v);
    v->v64 = 0;
    if (!ReadInt32(buffer, &kindWord)) {
        v->kind = uint32_t(RValueKind::Undefined);
        return false;
    }
    // The upper bits of a kind word are marks of the data-structure lists, not
    // part of the kind; a kind with no saved form, or none at all, is damage.
    const auto kind = RValueKind(uint32_t(kindWord) & RVALUE_KIND_MASK);
    if (!SaveableKind(kind)) {
        v->kind = uint32_t(RValueKind::Undefined);
        Error_Runtime("Saved value has kind %d, which has no saved form", int(kind));
        return false;
    }
    v->kind = uint32_t(kind);
    switch (v->Kind()) {
    case RValueKind::Number:
    case RValueKind::Bool:
        return ReadReal(buffer, &v->val);
    case RValueKind::String: {
        // No text means the data ended: the value stays a valid (empty) string.
        char* text = buffer->ReadString();
        v->pRefString = nullptr;
        RValue_SetString(v, text);
        if (text == nullptr) return false;
        MemoryManager::Free(text);
        return true;
    }
    case RValueKind::Array: {
        RefArray* a = RefArray_Create(v);
        v->pRefArray = a;
        int32_t rows = 0;
        if (!ReadInt32(buffer, &rows)) return false;
        if (rows < 0 || rows > kMaxSavedRows || depth >= kMaxSavedNesting) {
            Error_Runtime("Saved array is malformed (%d rows at depth %d)", rows, depth);
            return false;
        }
        // The row table and each element block grow as the data arrives, so a
        // count that the data does not back costs no more than the data itself.
        int32_t rowCapacity = 0;
        for (int32_t i = 0; i < rows; ++i) {
            int32_t length = 0;
            if (!ReadInt32(buffer, &length)) return false;
            if (length < 0 || length > kMaxSavedRowLength) {
                Error_Runtime("Saved array is malformed (row %d has %d elements)", i, length);
                return false;
            }
            if (i == rowCapacity) {
                int32_t grown = std::min(rows, std::max<int32_t>(8, rowCapacity * 2));
                a->m_pRows =
                    static_cast<RefArrayRow*>(ValueMem_ReAlloc(a->m_pRows, sizeof(RefArrayRow) * size_t(grown)));
                memset(a->m_pRows + rowCapacity, 0, sizeof(RefArrayRow) * size_t(grown - rowCapacity));
                rowCapacity = grown;
                a->m_rowCapacity = grown;
            }
            a->m_rowCount = i + 1;
            RefArrayRow& row = a->m_pRows[i];
            int32_t capacity = 0;
            for (int32_t j = 0; j < length; ++j) {
                if (j == capacity) {
                    int32_t grown = std::min(length, std::max<int32_t>(8, capacity * 2));
                    row.m_pItems = static_cast<RValue*>(ValueMem_ReAlloc(row.m_pItems, sizeof(RValue) * size_t(grown)));
                    // Cleared elements are the Number 0, so a short read leaves valid values.
                    memset(static_cast<void*>(row.m_pItems + capacity), 0, sizeof(RValue) * size_t(grown - capacity));
                    capacity = grown;
                    row.m_capacity = grown;
                }
                row.m_length = j + 1;
                if (!Deserialise(&row.m_pItems[j], buffer, depth + 1)) return false;
            }
        }
        return true;
    }
    case RValueKind::Ptr: {
        int64_t x = 0;
        if (!ReadU64(buffer, &x)) return false;
        v->ptr = reinterpret_cast<void*>(uintptr_t(uint64_t(x)));
        // A pointer read back was never allocated by this process: never delete it.
        v->flags &= ~RVALUE_FLAG_OWNED;
        return true;
    }
    case RValueKind::Int32:
        return ReadInt32(buffer, &v->v32);
    case RValueKind::Int64:
        return ReadU64(buffer, &v->v64);
    default:
        return true;
    }
}

}  // namespace

bool RValue_Deserialise(RValue* v, IBuffer* buffer) { return Deserialise(v, buffer, 0); }
