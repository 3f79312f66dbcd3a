// Reference-counted string records and the text helpers built on them.
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Code/Value_Internal.h"

#include <cstring>
#include <new>

void RefString::Release(RefString* rec)
{
    RefCountGuard lock;
    if (rec->m_refCount-- == 1) {
        ValueMem_Free(const_cast<char*>(rec->m_pText));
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

static char* CopyText(const char* text, size_t len)
{
    char* p = static_cast<char*>(ValueMem_Alloc(len + 1, false));
    memcpy(p, text, len);
    p[len] = 0;
    return p;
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

void RValue_MakeString(RValue* v, const char* text)
{
    size_t len = text ? strlen(text) : 0;
    v->pRefString = NewRefStringOwning(text ? CopyText(text, len) : nullptr, len);
    v->kind = uint32_t(RValueKind::String);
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
