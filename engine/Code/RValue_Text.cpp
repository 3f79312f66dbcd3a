// Text forms of values, as string conversion and error messages show them.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Object.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Code/Value_Internal.h"
#include "Javascript/Javascript_Object.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Cycle guard of the text form: a running call counter, the nesting depth and the
// counter value at which the outermost call began.
struct
{
    // Goes up on nested calls too, so a later call always stamps with a higher value.
    int32_t counter;
    // Zero means that the next call is an outermost one and must start a new epoch.
    int32_t depth;
    // A stamp at or above this was set during the current outermost call. If that call starts at
    // 41, an array stamped 41 counts as seen until the next one starts with a higher epoch.
    int32_t epoch;
} TextVisitCounter;
}  // namespace

// The cursor rests on the terminator, so the next append overwrites it. A null start means no
// buffer yet.
void TextCursor_Append(char** cursor, char** start, int* capacity, const char* text)
{
    size_t len = strlen(text);
    size_t used = *start ? size_t(*cursor - *start) : 0;
    size_t need = used + len + 1;
    if (!*start || size_t(*capacity) < need) {
        size_t grown = size_t(*capacity) * 2;
        // Takes the larger of double the capacity and the bare need: with 250 of 256 bytes used,
        // 10 more need 261, and the block becomes 512.
        size_t cap = grown > need + 1 ? grown : need + 1;
        // The block may move, so start and cursor are both set anew; the caller must not keep
        // older copies of them.
        char* p = static_cast<char*>(ValueMem_ReAlloc(*start, cap));
        *start = p;
        *cursor = p + used;
        *capacity = int(cap);
    }
    memcpy(*cursor, text, len + 1);
    *cursor += len;
}

const char* RValue_NumberText(double d, char (&buf)[kRValueNumberTextSize])
{
    if (std::isnan(d)) {
        snprintf(buf, sizeof buf, "NaN");
    } else {
        int64_t t = Real_TruncInt64(d);
        // Whole values print without decimals and others with two: 3.0 gives "3" and 2.5 gives
        // "2.50".
        if (double(t) == d)
            snprintf(buf, sizeof buf, "%" PRId64, t);
        else
            snprintf(buf, sizeof buf, "%.2f", d);
    }
    return buf;
}

static void AppendTextInner(char** cursor, char** start, int* capacity, const RValue* v)
{
    char buf[64];
    switch (v->Kind()) {
    case RValueKind::Number: {
        char number[kRValueNumberTextSize];
        TextCursor_Append(cursor, start, capacity, RValue_NumberText(v->val, number));
        break;
    }
    case RValueKind::String:
        if (v->pRefString && v->pRefString->m_pText) TextCursor_Append(cursor, start, capacity, v->pRefString->m_pText);
        break;
    case RValueKind::Array: {
        RefArray* a = v->pRefArray;
        TextCursor_Append(cursor, start, capacity, "{ ");
        // The stamp lasts for the whole outermost call, so an array that occurs twice side by side
        // is also written as "undefined" the second time, not only one that holds itself.
        if (!a || a->m_visitStamp >= TextVisitCounter.epoch) {
            TextCursor_Append(cursor, start, capacity, "undefined");
        } else {
            // Stamped before the elements are visited, or an array holding itself would recurse
            // without end.
            a->m_visitStamp = TextVisitCounter.counter;
            for (int32_t i = 0; i < a->m_rowCount; ++i) {
                TextCursor_Append(cursor, start, capacity, "{ ");
                const RefArrayRow& row = a->m_pRows[i];
                for (int32_t j = 0; j < row.m_length; ++j) {
                    if (j) TextCursor_Append(cursor, start, capacity, ",");
                    RValue_AppendText(cursor, start, capacity, &row.m_pItems[j]);
                }
                // The separator follows the last row as well, so one row of 1 and 2 reads "{ { 1,2
                // },  }".
                TextCursor_Append(cursor, start, capacity, " }, ");
            }
        }
        TextCursor_Append(cursor, start, capacity, " }");
        break;
    }
    case RValueKind::Ptr:
        snprintf(buf, sizeof buf, "%p", v->ptr);
        TextCursor_Append(cursor, start, capacity, buf);
        break;
    case RValueKind::Undefined:
        TextCursor_Append(cursor, start, capacity, "undefined");
        break;
    case RValueKind::Object: {
        if (!v->pObj) {
            TextCursor_Append(cursor, start, capacity, "null");
            break;
        }
        KTObjectBase* obj = v->pObj;
        if (obj->m_textVisitStamp >= TextVisitCounter.epoch) break;  // already written by this call
        // Set before toString runs, as that method may convert the same object again.
        obj->m_textVisitStamp = TextVisitCounter.counter;
        RValue member;
        JS_GetProperty(v, &member, "toString");
        if (JS_IsCallable(&member)) {
            RValue result;
            RValue self = *v;
            // A failed call, or a result that is not a String with text, adds nothing.
            if (JS_CallValue(&self, &result, &member, 0, nullptr) == 0 && result.Kind() == RValueKind::String &&
                result.pRefString && result.pRefString->m_pText)
                TextCursor_Append(cursor, start, capacity, result.pRefString->m_pText);
            RValue_Free(&result);
            RValue_Free(&self);
        }
        RValue_Free(&member);
        break;
    }
    case RValueKind::Int32:
        snprintf(buf, sizeof buf, "%d", v->v32);
        TextCursor_Append(cursor, start, capacity, buf);
        break;
    case RValueKind::Int64:
        snprintf(buf, sizeof buf, "%" PRId64, v->v64);
        TextCursor_Append(cursor, start, capacity, buf);
        break;
    case RValueKind::Bool:
        TextCursor_Append(cursor, start, capacity, v->val == 0.0 ? "0" : "1");
        break;
    case RValueKind::Unset:
        Error_Runtime("STRING argument is unset");
        break;
    default:
        break;
    }
}

void RValue_AppendText(char** cursor, char** start, int* capacity, const RValue* v)
{
    ++TextVisitCounter.counter;
    // Only an outermost call moves the epoch; nested calls must share it to recognise what is
    // already written.
    if (TextVisitCounter.depth == 0) TextVisitCounter.epoch = TextVisitCounter.counter;
    ++TextVisitCounter.depth;
    AppendTextInner(cursor, start, capacity, v);
    // Has to balance the increment, or no later call would count as outermost and old stamps would
    // still look current.
    --TextVisitCounter.depth;
}

StringBuilder::~StringBuilder() { ValueMem_Free(m_pBuffer); }

void StringBuilder::AppendValue(const RValue* v)
{
    // Only a bare undefined is refused; one inside an array is written as a word.
    if (v->Kind() == RValueKind::Undefined) {
        Error_Runtime("unable to add undefined to a string");
        return;
    }
    int tmpCap = 256;
    char* tmp = static_cast<char*>(ValueMem_Alloc(size_t(tmpCap), true));
    char* cursor = tmp;
    // Passes the addresses because the temporary block may be replaced as the text grows.
    RValue_AppendText(&cursor, &tmp, &tmpCap, v);
    int n = int(cursor - tmp);
    int need = n + 1;
    if (m_length + need > m_capacity) {
        int base = m_capacity ? m_capacity : need;
        int cap = base * 3 / 2;
        // Reserves half as much again as needed: two 10-byte texts in an empty builder take it to
        // 16, then 31 bytes.
        int atLeast = (m_length + need) * 3 / 2;
        if (cap < atLeast) cap = atLeast;
        char* grown = static_cast<char*>(ValueMem_Alloc(size_t(cap), false));
        // Copies the text without its terminator, which is written again after the new piece.
        if (m_pBuffer) memcpy(grown, m_pBuffer, size_t(m_length));
        ValueMem_Free(m_pBuffer);
        m_pBuffer = grown;
        m_capacity = cap;
    }
    memcpy(m_pBuffer + m_length, tmp, size_t(n));
    m_length += n;
    m_pBuffer[m_length] = 0;
    ValueMem_Free(tmp);
}
