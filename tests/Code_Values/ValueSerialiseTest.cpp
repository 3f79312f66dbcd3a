// The binary form of values: round trips and malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Buffer/Buffer_Pending.h"
#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "ValueTestSupport.h"

namespace {

// A growing little-endian byte buffer with the typed access the value form uses.
class MemoryBuffer : public IBuffer
{
public:
    int Write(int type, RValue* value) override
    {
        switch (type)
        {
        case eBuffer_S32: { int32_t x = KTGetInt32(value, 0); Put(&x, 4); return 0; }
        case eBuffer_F64: { double x = KTGetReal(value, 0); Put(&x, 8); return 0; }
        case eBuffer_U64: { int64_t x = RValue_ToInt64(value); Put(&x, 8); return 0; }
        default: return -1;
        }
    }
    int Read(int type, RValue* out) override
    {
        switch (type)
        {
        case eBuffer_S32: { int32_t x; if (!Get(&x, 4)) return -2; *out = RValue_Int32(x); return 0; }
        case eBuffer_F64: { double x; if (!Get(&x, 8)) return -2; *out = RValue_Real(x); return 0; }
        case eBuffer_U64: { int64_t x; if (!Get(&x, 8)) return -2; *out = RValue_Int64(x); return 0; }
        default: return -1;
        }
    }
    int WriteString(const char* text) override
    {
        Put(text, strlen(text) + 1);
        return 0;
    }
    char* ReadString() override
    {
        size_t end = m_read;
        while (end < m_bytes.size() && m_bytes[end]) ++end;
        if (end >= m_bytes.size()) return nullptr;
        size_t n = end - m_read;
        char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        memcpy(copy, &m_bytes[m_read], n + 1);
        m_read = end + 1;
        return copy;
    }
    void PutInt32(int32_t x) { Put(&x, 4); }
    size_t Size() const { return m_bytes.size(); }

private:
    void Put(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    bool Get(void* p, size_t n)
    {
        if (m_read + n > m_bytes.size()) return false;
        memcpy(p, &m_bytes[m_read], n);
        m_read += n;
        return true;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;
};

TEST(ValueSerialise, TwoRowMixedArrayRoundTrips)
{
    ErrorCapture errors;
    Held inner;
    *RValue_ArrayElementForWrite(&inner.v, 0) = RValue_Int32(-3);
    Held src;
    Held text(Str("words"));
    RValue_SetElement(&src.v, &text.v, 0);
    *RValue_ArrayElementForWrite(&src.v, 1) = RValue_Real(2.5);
    *RValue_ArrayElementForWrite(&src.v, 2) = RValue_Bool(true);
    *RValue_ArrayElementForWrite(&src.v, 32000) = RValue_Int64(int64_t(1) << 40);
    *RValue_ArrayElementForWrite(&src.v, 32001) = RValue_Undefined();
    RValue_SetElement(&src.v, &inner.v, 32002);

    MemoryBuffer buffer;
    RValue_Serialise(&src.v, &buffer);
    Held back;
    back.v.flags = 7;
    RValue_Deserialise(&back.v, &buffer);

    ASSERT_EQ(back.v.Kind(), RValueKind::Array);
    EXPECT_EQ(back.v.flags, 7u);
    EXPECT_NE(back.v.pRefArray, src.v.pRefArray);
    EXPECT_EQ(back.v.pRefArray->m_pOwner, &back.v);
    EXPECT_EQ(back.v.pRefArray->m_refCount, 1);
    EXPECT_EQ(TextOf(back.v), TextOf(src.v));
    EXPECT_EQ(TextOf(back.v), "{ { words,2.50,1 }, { 1099511627776,undefined,{ { -3 },  } },  }");
    const struct
    {
        int index;
        RValueKind kind;
    } kinds[] = {{0, RValueKind::String},   {1, RValueKind::Number},    {2, RValueKind::Bool},
                 {32000, RValueKind::Int64}, {32001, RValueKind::Undefined}, {32002, RValueKind::Array}};
    for (const auto& k : kinds) EXPECT_EQ(RValue_ArrayElementPtr(&back.v, k.index)->Kind(), k.kind) << k.index;
    EXPECT_TRUE(errors.None()) << errors.All();
}

TEST(ValueSerialise, ScalarsAndTheKindWordAlone)
{
    MemoryBuffer buffer;
    RValue undef = RValue_Undefined();
    RValue_Serialise(&undef, &buffer);
    EXPECT_EQ(buffer.Size(), 4u);

    RValue owned = RValue_Ptr(reinterpret_cast<void*>(uintptr_t(0x1234)));
    RValue_Serialise(&owned, &buffer);
    Held a, b;
    b.v.flags = RVALUE_FLAG_OWNED | 7;
    RValue_Deserialise(&a.v, &buffer);
    RValue_Deserialise(&b.v, &buffer);
    EXPECT_EQ(a.v.Kind(), RValueKind::Undefined);
    ASSERT_EQ(b.v.Kind(), RValueKind::Ptr);
    EXPECT_EQ(b.v.ptr, reinterpret_cast<void*>(uintptr_t(0x1234)));
    EXPECT_EQ(b.v.flags, 7u);  // a pointer read back is never deleted with the value
}

TEST(ValueSerialise, MalformedArraysAreReportedNotTrusted)
{
    ErrorCapture errors;
    struct Case
    {
        const char* what;
        std::vector<int32_t> words;
        const char* error;
    } cases[] = {
        {"negative row count", {2, -5}, "Saved array is malformed (-5 rows at depth 0)"},
        {"huge row count", {2, 0x7FFFFFFF}, "Saved array is malformed"},
        {"negative row length", {2, 1, -1}, "Saved array is malformed (row 0 has -1 elements)"},
        {"row longer than an address allows", {2, 1, 32001}, "Saved array is malformed (row 0 has 32001 elements)"},
        {"data ends inside a row", {2, 2, 3, 7, 1}, nullptr},
    };
    for (Case& c : cases)
    {
        errors.Clear();
        MemoryBuffer buffer;
        for (int32_t w : c.words) buffer.PutInt32(w);
        Held v;
        RValue_Deserialise(&v.v, &buffer);
        EXPECT_EQ(v.v.Kind(), RValueKind::Array) << c.what;
        TextOf(v.v);  // every element is a valid value
        if (c.error)
            EXPECT_TRUE(errors.Only(c.error)) << c.what << ": " << errors.All();
        else
            EXPECT_TRUE(errors.None()) << c.what << ": " << errors.All();
    }

    // Arrays nested deeper than any save needs stop instead of exhausting the stack.
    errors.Clear();
    MemoryBuffer deep;
    for (int n = 0; n < 100000; ++n)
    {
        deep.PutInt32(2);
        deep.PutInt32(1);
        deep.PutInt32(1);
    }
    Held v;
    RValue_Deserialise(&v.v, &deep);
    EXPECT_TRUE(errors.Only("Saved array is malformed (1 rows at depth 256)")) << errors.All();
}

}  // namespace
