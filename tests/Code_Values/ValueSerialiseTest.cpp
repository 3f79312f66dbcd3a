// The binary form of values: round trips and malformed input.
#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "ValueTestSupport.h"
#include "support/MemoryBuffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Writes values into a MemoryBuffer with RValue_Serialise and reads them back with
// RValue_Deserialise, then feeds the reader hand-built words that are damaged or cut short. A
// saved value starts with a 32-bit kind word; an array follows it with a row count and, for each
// row, a length and the elements, each saved the same way. Reading consumes the buffer in the
// order it was written, so several values can share one buffer. A failed read returns false but
// still leaves a value that Held can release.
TEST(ValueSerialise, TwoRowMixedArrayRoundTrips)
{
    ErrorCapture errors;
    Held inner;
    *RValue_ArrayElementForWrite(&inner.v, 0) = RValue_Int32(-3);
    // Indexes 0 to 2 fill row 0 and 32000 to 32002 fill row 1, since each row spans 32000
    // addresses.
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
    // A marker value: reading an array into back must leave its flags as they were.
    back.v.flags = 7;
    EXPECT_TRUE(RValue_Deserialise(&back.v, &buffer));

    ASSERT_EQ(back.v.Kind(), RValueKind::Array);
    EXPECT_EQ(back.v.flags, 7u);
    EXPECT_NE(back.v.pRefArray, src.v.pRefArray);
    // The new array names the destination value itself as its owner, so the reader has to build it
    // in place and not in a temporary.
    EXPECT_EQ(back.v.pRefArray->m_pOwner, &back.v);
    EXPECT_EQ(back.v.pRefArray->m_refCount, 1);
    EXPECT_EQ(TextOf(back.v), TextOf(src.v));
    EXPECT_EQ(TextOf(back.v), "{ { words,2.50,1 }, { 1099511627776,undefined,{ { -3 },  } },  }");
    // The text form cannot tell kinds apart, as true and the number 1 both print as 1, so the
    // kinds are compared separately.
    const struct
    {
        int index;
        RValueKind kind;
    } kinds[] = {{0, RValueKind::String},    {1, RValueKind::Number},        {2, RValueKind::Bool},
                 {32000, RValueKind::Int64}, {32001, RValueKind::Undefined}, {32002, RValueKind::Array}};
    for (const auto& k : kinds)
        EXPECT_EQ(RValue_ArrayElementPtr(&back.v, k.index)->Kind(), k.kind) << k.index;
    EXPECT_TRUE(errors.None()) << errors.All();
}

TEST(ValueSerialise, ScalarsAndTheKindWordAlone)
{
    MemoryBuffer buffer;
    RValue undef = RValue_Undefined();
    RValue_Serialise(&undef, &buffer);
    // Undefined has no payload: its saved form is the four-byte kind word and nothing else.
    EXPECT_EQ(buffer.Size(), 4u);

    RValue owned = RValue_Ptr(reinterpret_cast<void*>(uintptr_t(0x1234)));
    RValue_Serialise(&owned, &buffer);
    Held a, b;
    // The owned bit is set beforehand to show that reading a pointer clears it and keeps the other
    // flags. Left set, it would make b's destructor delete the made-up address 0x1234.
    b.v.flags = RVALUE_FLAG_OWNED | 7;
    RValue_Deserialise(&a.v, &buffer);
    RValue_Deserialise(&b.v, &buffer);
    EXPECT_EQ(a.v.Kind(), RValueKind::Undefined);
    ASSERT_EQ(b.v.Kind(), RValueKind::Ptr);
    EXPECT_EQ(b.v.ptr, reinterpret_cast<void*>(uintptr_t(0x1234)));
    EXPECT_EQ(b.v.flags, 7u);  // a pointer read back is never deleted with the value
}

// A pointer is written as 64 bits and read back whole.
TEST(ValueSerialise, PointerRoundTripsAllSixtyFourBits)
{
    // The upper half is not zero, so a pointer cut to 32 bits would come back as 0x12345678 and
    // fail the comparison.
    const uintptr_t address = uintptr_t(0x00007ABC12345678ull);
    RValue p = RValue_Ptr(reinterpret_cast<void*>(address));
    MemoryBuffer buffer;
    RValue_Serialise(&p, &buffer);
    Held back;
    ASSERT_TRUE(RValue_Deserialise(&back.v, &buffer));
    ASSERT_EQ(back.v.Kind(), RValueKind::Ptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.v.ptr), address);
}

// Kinds that have no saved form are refused when written, alone or inside an
// array, and nothing is written; a kind word naming one of them, or no kind at
// all, is damaged data when read.
TEST(ValueSerialise, KindsWithoutASavedFormAreRefused)
{
    const RValueKind unsaveable[] = {RValueKind::Object, RValueKind::Vec3,     RValueKind::Vec4,
                                     RValueKind::Vec44,  RValueKind::Accessor, RValueKind::Iterator};
    for (RValueKind kind : unsaveable) {
        RValue v;
        // The kind is forced by hand with no real object behind it; the zero payload means that
        // copying v into the array carries no stray pointer.
        v.v64 = 0;
        v.flags = 0;
        v.kind = uint32_t(kind);
        MemoryBuffer alone;
        EXPECT_FALSE(RValue_Serialise(&v, &alone)) << int(kind);
        EXPECT_EQ(alone.Size(), 0u) << int(kind);

        // The first element could be saved and the second cannot. The size must still be 0, so a
        // refusal may not leave the array's header or first element in the buffer.
        Held array;
        *RValue_ArrayElementForWrite(&array.v, 0) = RValue_Real(1.0);
        *RValue_ArrayElementForWrite(&array.v, 1) = v;
        MemoryBuffer inArray;
        EXPECT_FALSE(RValue_Serialise(&array.v, &inArray)) << int(kind);
        EXPECT_EQ(inArray.Size(), 0u) << int(kind);
    }

    ErrorCapture errors;
    const int32_t kinds[] = {int32_t(RValueKind::Object),
                             int32_t(RValueKind::Vec3),
                             int32_t(RValueKind::Vec4),
                             int32_t(RValueKind::Vec44),
                             int32_t(RValueKind::Accessor),
                             int32_t(RValueKind::Iterator),
                             15,
                             0x123456,
                             0x00FFFFFE};
    for (int32_t kind : kinds) {
        errors.Clear();
        MemoryBuffer buffer;
        buffer.PutInt32(kind);
        // The two extra words keep data available after the kind word, so the read fails because
        // of the kind and not because the buffer ran out.
        buffer.PutInt32(0);
        buffer.PutInt32(0);
        Held v;
        EXPECT_FALSE(RValue_Deserialise(&v.v, &buffer)) << kind;
        // A refused kind word must not stay in the value; it ends as Undefined, which Held can
        // release.
        EXPECT_EQ(v.v.Kind(), RValueKind::Undefined) << kind;
        EXPECT_TRUE(errors.Only("which has no saved form")) << kind << ": " << errors.All();
    }
}

// The marks kept in a kind word's upper bits are not part of the kind: they
// are not read back.
TEST(ValueSerialise, MarkBitsOfTheKindWordAreCleared)
{
    MemoryBuffer buffer;
    buffer.PutInt32(int32_t(0x81000000u | uint32_t(RValueKind::Int32)));
    buffer.PutInt32(42);
    // Unset carries no payload, so this word ends the buffer and reading it must still succeed.
    buffer.PutInt32(int32_t(0x40000000u | uint32_t(RValueKind::Unset)));
    Held a, b;
    ASSERT_TRUE(RValue_Deserialise(&a.v, &buffer));
    // The raw kind field is compared, so any mark bit left over from 0x81000000 would show.
    EXPECT_EQ(a.v.kind, uint32_t(RValueKind::Int32));
    EXPECT_EQ(a.v.v32, 42);
    ASSERT_TRUE(RValue_Deserialise(&b.v, &buffer));
    EXPECT_EQ(b.v.kind, uint32_t(RValueKind::Unset));
}

TEST(ValueSerialise, MalformedArraysAreReportedNotTrusted)
{
    ErrorCapture errors;
    struct Case
    {
        const char* what;
        // The words are the kind (2 for an array), the row count, then the length of row 0. The
        // limit is 32000 elements in a row, so 32001 is the first length refused. The last case
        // promises two rows and three elements but runs out of data, which fails without a
        // message.
        std::vector<int32_t> words;
        const char* error;
    } cases[] = {
        {"negative row count", {2, -5}, "Saved array is malformed (-5 rows at depth 0)"},
        {"huge row count", {2, 0x7FFFFFFF}, "Saved array is malformed"},
        {"negative row length", {2, 1, -1}, "Saved array is malformed (row 0 has -1 elements)"},
        {"row longer than an address allows", {2, 1, 32001}, "Saved array is malformed (row 0 has 32001 elements)"},
        {"data ends inside a row", {2, 2, 3, 7, 1}, nullptr},
    };
    for (Case& c : cases) {
        errors.Clear();
        MemoryBuffer buffer;
        for (int32_t w : c.words)
            buffer.PutInt32(w);
        Held v;
        EXPECT_FALSE(RValue_Deserialise(&v.v, &buffer)) << c.what;
        // The value stays an array after the failure, so the part already built must be fit to
        // print and release.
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
    // Each round adds an array of one row with one element, and that element is the array of the
    // next round. The outermost is depth 0, so reading stops at depth 256, long before the 100,000
    // levels end.
    for (int n = 0; n < 100000; ++n) {
        deep.PutInt32(2);
        deep.PutInt32(1);
        deep.PutInt32(1);
    }
    Held v;
    EXPECT_FALSE(RValue_Deserialise(&v.v, &deep));
    EXPECT_TRUE(errors.Only("Saved array is malformed (1 rows at depth 256)")) << errors.All();

    // A text cut before its terminator leaves an empty string.
    MemoryBuffer cut;
    cut.PutInt32(1);
    cut.WriteString("abc");
    // Dropping the last byte removes the terminator, so the three letters are all there but the
    // text never ends.
    MemoryBuffer shortText(std::vector<uint8_t>(cut.Bytes().begin(), cut.Bytes().end() - 1));
    Held s;
    // The partial "abc" is not kept: the read fails and the value is an empty string.
    EXPECT_FALSE(RValue_Deserialise(&s.v, &shortText));
    EXPECT_EQ(s.v.Kind(), RValueKind::String);
    EXPECT_EQ(TextOf(s.v), "");
}

}  // namespace
