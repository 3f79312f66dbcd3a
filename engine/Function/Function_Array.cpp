// The array built-ins of the maths family: sizes, element access by call,
// the pre and post forms, whole-array comparison, creation and block copy.
//
// Writes go into the record the argument points to, in place, so every value
// sharing the record sees them. The record of the last failed access is
// cleared before each access: a miss reported once must not make every later
// checked access fail too.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"

#include <climits>

namespace {

bool HasStorage(const RValue& v) { return v.kind == uint32_t(RValueKind::Array) && v.pRefArray != nullptr; }

const RefArrayRow* Row(const RValue& v, int32_t i)
{
    if (!HasStorage(v) || i < 0 || i >= v.pRefArray->m_rowCount) return nullptr;
    return &v.pRefArray->m_pRows[i];
}

// The argument checks of the checked accessors, in their order: right count
// and an Array with storage; else an Array (even without storage) is a count
// error and anything else is not an array.
bool CheckArgs(int argc, int need, const RValue* args, const char* countText, const char* notArrayText)
{
    if (argc == need && HasStorage(args[0])) return true;
    Error_Runtime("%s", args[0].kind == uint32_t(RValueKind::Array) ? countText : notArrayText);
    return false;
}

void NoteIndexError(const RValue& a, int32_t i, int32_t j)
{
    ArrayIndexError.m_flag = true;
    ArrayIndexError.m_index1 = i;
    ArrayIndexError.m_index2 = j;
    ArrayIndexError.m_rowCount = HasStorage(a) ? a.pRefArray->m_rowCount : 0;
    const RefArrayRow* row = Row(a, i);
    ArrayIndexError.m_rowLength = row != nullptr ? row->m_length : -1;
}

// A flat element address of the 2D forms; false (with the index error noted)
// when it does not fit the engine's 32-bit addresses.
bool FlatIndex(const RValue& a, int32_t i, int32_t j, int32_t* flat)
{
    const int64_t f = int64_t(i) * ARRAY_ROW_STRIDE + j;
    if (f < INT32_MIN || f > INT32_MAX) {
        NoteIndexError(a, i, j);
        return false;
    }
    *flat = int32_t(f);
    return true;
}

// Reads element `flat` into out (the Number 0 when it does not exist).
void ReadElement(const RValue& a, int32_t flat, RValue* out)
{
    const int32_t i = flat / ARRAY_ROW_STRIDE;
    const int32_t j = flat % ARRAY_ROW_STRIDE;
    const RefArrayRow* row = Row(a, i);
    if (row != nullptr && j >= 0 && j < row->m_length) {
        *out = row->m_pItems[j];
        return;
    }
    NoteIndexError(a, i, j);
    RValue_Free(out);
    *out = RValue_Real(0.0);
}

void ReportIndexError(const char* format)
{
    if (!ArrayIndexError.m_flag) return;
    const ArrayIndexErrorRecord e = ArrayIndexError;
    ArrayIndexError.m_flag = false;
    Error_Runtime(format, e.m_index1, e.m_index2, e.m_rowCount, e.m_rowLength);
}

enum class WriteForm
{
    Plain,
    Pre,
    Post
};

// One write of the set forms: the post form reads the old element first and
// reports a miss before writing; a write at a negative address writes nothing.
void Write(RValue& result, RValue* args, int32_t flat, bool addressOk, const RValue& value, WriteForm form,
           const char* errorFormat)
{
    bool reported = false;
    if (form == WriteForm::Post) {
        if (addressOk) ReadElement(args[0], flat, &result);
        reported = ArrayIndexError.m_flag;
        ReportIndexError(errorFormat);
    }
    if (addressOk) RValue_ArraySetElement(&args[0], &value, flat);
    // One access, one report: a post form that missed on its read is not
    // reported again for the same address.
    if (reported)
        ArrayIndexError.m_flag = false;
    else
        ReportIndexError(errorFormat);
    if (form == WriteForm::Pre) result = value;
}

void SetForm(RValue& result, int argc, RValue* args, WriteForm form, const char* errorFormat)
{
    ArrayIndexError.m_flag = false;
    if (!CheckArgs(argc, 3, args, "array_set :: takes 3 arguments", "array_set :: argument 0 is not an array")) return;
    const int32_t index = KTGetInt32(args, 1);
    Write(result, args, index, true, args[2], form, errorFormat);
}

void Set2DForm(RValue& result, int argc, RValue* args, WriteForm form, const char* errorFormat)
{
    ArrayIndexError.m_flag = false;
    if (!CheckArgs(argc, 4, args, "array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array"))
        return;
    int32_t flat = 0;
    const bool ok = FlatIndex(args[0], KTGetInt32(args, 1), KTGetInt32(args, 2), &flat);
    Write(result, args, flat, ok, args[3], form, errorFormat);
}

}  // namespace

BUILTIN(F_ArrayLength1D)
{
    const RefArrayRow* row = Row(args[0], 0);
    Result_Real(result, row != nullptr ? row->m_length : 0);
}

BUILTIN(F_ArrayLength2D)
{
    const int32_t n = KTGetInt32(args, 1);
    const RefArrayRow* row = Row(args[0], n);
    Result_Real(result, row != nullptr ? row->m_length : 0);
}

BUILTIN(F_ArrayHeight2D) { Result_Real(result, argc == 1 && HasStorage(args[0]) ? args[0].pRefArray->m_rowCount : 0); }

BUILTIN(F_ArrayGet)
{
    ArrayIndexError.m_flag = false;
    if (!CheckArgs(argc, 2, args, "array_get :: takes 2 arguments", "array_get :: argument 0 is not an array")) return;
    ReadElement(args[0], KTGetInt32(args, 1), &result);
    ReportIndexError("array_get :: Index [%d,%d] out of range [%d,%d]");
}

BUILTIN(F_ArrayGet2D)
{
    ArrayIndexError.m_flag = false;
    if (!CheckArgs(argc, 3, args, "array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is not an array"))
        return;
    int32_t flat = 0;
    if (FlatIndex(args[0], KTGetInt32(args, 1), KTGetInt32(args, 2), &flat))
        ReadElement(args[0], flat, &result);
    else
        result = RValue_Real(0.0);
    ReportIndexError("array_get_2d :: variable Index [%d,%d] out of range [%d,%d]");
}

BUILTIN(F_ArraySet)
{
    SetForm(result, argc, args, WriteForm::Plain, "array_set :: variable Index [%d,%d] out of range [%d,%d]");
}
BUILTIN(F_ArraySetPre)
{
    SetForm(result, argc, args, WriteForm::Pre, "array_set_pre :: variable Index [%d,%d] out of range [%d,%d]");
}
BUILTIN(F_ArraySetPost)
{
    SetForm(result, argc, args, WriteForm::Post, "array_set_post :: variable Index [%d,%d] out of range [%d,%d]");
}
BUILTIN(F_ArraySet2D)
{
    Set2DForm(result, argc, args, WriteForm::Plain, "array_set_2d :: variable Index [%d,%d] out of range [%d,%d]");
}
BUILTIN(F_ArraySet2DPre)
{
    Set2DForm(result, argc, args, WriteForm::Pre, "array_set_2d_pre :: variable Index [%d,%d] out of range [%d,%d]");
}
BUILTIN(F_ArraySet2DPost)
{
    Set2DForm(result, argc, args, WriteForm::Post, "array_set_2d_post :: variable Index [%d,%d] out of range [%d,%d]");
}

BUILTIN(F_ArrayEquals)
{
    result = RValue_Bool(false);
    if (!CheckArgs(argc, 2, args, "array_equals :: takes 2 arguments", "array_equals :: argument 0 is not an array"))
        return;
    if (!HasStorage(args[1])) {
        Error_Runtime("array_equals :: argument 1 is not an array");
        return;
    }
    const RefArray* a = args[0].pRefArray;
    const RefArray* b = args[1].pRefArray;
    if (a->m_rowCount != b->m_rowCount) return;
    for (int32_t i = 0; i < a->m_rowCount; ++i)
        if (a->m_pRows[i].m_length != b->m_pRows[i].m_length) return;
    for (int32_t i = 0; i < a->m_rowCount; ++i) {
        for (int32_t j = 0; j < a->m_pRows[i].m_length; ++j) {
            if (RValue_Compare(&a->m_pRows[i].m_pItems[j], &b->m_pRows[i].m_pItems[j], Value_CompareEpsilon, false) !=
                0)
                return;
        }
    }
    result = RValue_Bool(true);
}

// The most elements array_create makes (1 GiB of values): a larger count
// would only take all memory, a few gigabytes at a time.
constexpr int32_t kArrayCreateMax = int32_t(1) << 26;

BUILTIN(F_ArrayCreate)
{
    const RValue none = RValue_Undefined();
    const int32_t n = KTGetInt32(argc > 0 ? args : &none, 0);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    if (n <= 0) return;
    if (n > kArrayCreateMax) {
        Error_Runtime("array_create :: size %d is too large", n);
        return;
    }
    if (argc > 1) {
        for (int32_t k = n - 1; k >= 0; --k)
            RValue_ArraySetElement(&result, &args[1], k);
    } else {
        const RValue zero = RValue_Real(0.0);
        RValue_ArraySetElement(&result, &zero, n - 1);
    }
}

BUILTIN(F_ArrayCopy)
{
    ArrayIndexError.m_flag = false;
    if (!CheckArgs(argc, 5, args, "array_copy :: takes 5 arguments", "array_copy :: argument 0 is not an array"))
        return;
    if (!HasStorage(args[2])) {
        Error_Runtime("array_copy :: argument 2 is not an array");
        return;
    }
    const int64_t destIndex = KTGetInt32(args, 1);
    const int64_t srcIndex = KTGetInt32(args, 3);
    const int64_t length = KTGetInt32(args, 4);
    // Only source elements that exist are copied; the others leave the
    // destination as it was, so the walk covers row 0 of the source alone.
    const RefArrayRow* srcRow = Row(args[2], 0);
    const int64_t srcLength = srcRow != nullptr ? srcRow->m_length : 0;
    int64_t last = length - 1;
    if (srcIndex + last > srcLength - 1) last = srcLength - 1 - srcIndex;
    const int64_t first = srcIndex < 0 ? -srcIndex : 0;
    // Backwards, so that a copy within one array to a later place is right.
    for (int64_t k = last; k >= first; --k) {
        const int64_t to = destIndex + k;
        if (to > INT32_MAX) continue;
        // The source row is looked up again each time: writing may move it;
        // the write takes its copy before it grows anything.
        const RefArrayRow* row = Row(args[2], 0);
        RValue_ArraySetElement(&args[0], &row->m_pItems[srcIndex + k], to < INT32_MIN ? -1 : int32_t(to));
    }
    // A negative destination writes nothing; no text is reported for it.
    ArrayIndexError.m_flag = false;
}
