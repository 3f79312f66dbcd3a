// Reference-counted string records and the text helpers built on them.
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Code/Value_Internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Where the text of a record made with its text in the same block begins: one
// byte past the record, an address no block of the memory manager starts at
// (its blocks are aligned to 8 or more), so a text allocated on its own is
// never taken for one kept in the record's block, even when its block lies
// right after the record's.
const char* InlineText(const RefString* rec) { return reinterpret_cast<const char*>(rec + 1) + 1; }

}  // namespace

void RefString::Release(RefString* rec)
{
    // A string's count is its own atomic word, not under the lock of the
    // array counts: the last holder is the one whose decrement left none.
    if (RefString_DropReference(rec)) {
        // A text kept in the record's own block goes with the record.
        if (rec->m_pText != InlineText(rec)) ValueMem_Free(const_cast<char*>(rec->m_pText));
        rec->m_pText = nullptr;
        rec->m_length = 0;
        delete rec;
    }
}

void* RefString::operator new(size_t size)
{
    void* p = ValueMem_Alloc(size, false);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void RefString::operator delete(void* p) noexcept { ValueMem_Free(p); }

void RefString_ReleaseChecked(RefString* rec)
{
    if (rec) RefString::Release(rec);
}

bool RefString_AppendInPlace(RefString* rec, int32_t holders, const char* text, size_t length)
{
    if (rec == nullptr || rec->m_pText == nullptr || __atomic_load_n(&rec->m_refCount, __ATOMIC_ACQUIRE) != holders)
        return false;
    char* own = const_cast<char*>(rec->m_pText);
    const size_t had = rec->m_length >= 0 && own[rec->m_length] == '\0' ? size_t(rec->m_length) : strlen(own);
    constexpr size_t kLongest = size_t(1) << 30;
    if (length > kLongest || had + length > kLongest) return false;
    const size_t needed = had + length;
    const bool inline_ = own == InlineText(rec);
    // The room the text's block has: the record's own block past the record
    // and the byte before the text, or the whole of a block of its own.
    const size_t block = MemoryManager::GetSize(inline_ ? static_cast<const void*>(rec) : own);
    const size_t room = inline_ ? (block > sizeof(RefString) + 2 ? block - sizeof(RefString) - 2 : 0)
                                : (block > 0 ? block - 1 : 0);
    if (needed > room) {
        const size_t capacity = std::max<size_t>(std::max(needed, 2 * had), 32);
        auto* grown = static_cast<char*>(ValueMem_Alloc(capacity + 1, false));
        if (grown == nullptr) return false;
        // The piece may be part of the old text: it is copied before that goes.
        memcpy(grown, own, had);
        if (length != 0) memcpy(grown + had, text, length);
        if (!inline_) ValueMem_Free(own);
        own = grown;
        rec->m_pText = own;
    } else if (length != 0) {
        memmove(own + had, text, length);
    }
    own[needed] = '\0';
    rec->m_length = int32_t(needed);
    return true;
}

// Takes ownership of text (memory manager block) or keeps null.
static RefString* NewRefStringOwning(char* text, size_t len)
{
    RefString* rec = new RefString;
    rec->m_pText = text;
    rec->m_refCount = 1;
    rec->m_length = text ? int32_t(len) : 0;
    return rec;
}

char* RValue_MakeStringSpace(RValue* v, size_t length)
{
    // The record and its text in one block: strings are made and dropped by
    // the thousand (every text argument of a built-in call), and one block is
    // half the allocations and frees of two.
    void* block = ValueMem_Alloc(sizeof(RefString) + 1 + length + 1, false);
    if (block == nullptr) throw std::bad_alloc();
    auto* rec = ::new (block) RefString;
    char* copy = const_cast<char*>(InlineText(rec));
    copy[-1] = 0;
    copy[length] = 0;
    rec->m_pText = copy;
    rec->m_refCount = 1;
    rec->m_length = int32_t(length);
    v->pRefString = rec;
    v->kind = uint32_t(RValueKind::String);
    return copy;
}

void RValue_MakeStringOfLength(RValue* v, const char* text, size_t length)
{
    char* copy = RValue_MakeStringSpace(v, length);
    if (length != 0) memcpy(copy, text, length);
}

void RValue_MakeString(RValue* v, const char* text)
{
    if (text == nullptr) {
        v->pRefString = NewRefStringOwning(nullptr, 0);
        v->kind = uint32_t(RValueKind::String);
        return;
    }
    RValue_MakeStringOfLength(v, text, strlen(text));
}

void RValue_SetString(RValue* v, const char* text)
{
    RValue_Free(v);
    RValue_MakeString(v, text);
}

const char* RValue_StringPtr(const RValue* v)
{
    if (v->Kind() == RValueKind::String && v->pRefString) return v->pRefString->m_pText;
    return nullptr;
}

char* String_Concat(const char* a, const char* b)
{
    if (!a && !b) return nullptr;
    size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
    char* p = static_cast<char*>(ValueMem_Alloc(la + lb + 1, false));
    if (p == nullptr) {
        // Texts joined until the system refuses: the runtime error, and an empty text.
        Error_Runtime("unable to join texts of %zu and %zu bytes: not enough memory", la, lb);
        p = static_cast<char*>(ValueMem_Alloc(1, false));
        if (p != nullptr) p[0] = 0;
        return p;
    }
    if (la) memcpy(p, a, la);
    if (lb) memcpy(p + la, b, lb);
    p[la + lb] = 0;
    return p;
}

// Makes v (already released) a String holding the given new text block.
void RValue_SetStringOwning(RValue* v, char* text)
{
    v->pRefString = NewRefStringOwning(text, text ? strlen(text) : 0);
    v->kind = uint32_t(RValueKind::String);
}

const char* GetEmptyText()
{
    static const char empty[1] = {0};
    return empty;
}

const char* Value_StringOrEmpty(const RValue* v)
{
    const char* t = RValue_StringPtr(v);
    return t ? t : GetEmptyText();
}

char* IntToText(int64_t value, char* buffer, int radix)
{
    if (radix < 2 || radix > 36) radix = 10;
    bool negative = radix == 10 && value < 0;
    uint64_t u = negative ? 0 - uint64_t(value) : uint64_t(value);
    char tmp[72];
    int n = 0;
    do {
        unsigned d = unsigned(u % unsigned(radix));
        tmp[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        u /= unsigned(radix);
    } while (u);
    char* p = buffer;
    if (negative) *p++ = '-';
    while (n)
        *p++ = tmp[--n];
    *p = 0;
    return buffer;
}
