// Copy, assignment, release and the operator family of values.
#include "Code/Code_Interface.h"
#include "Code/RefArray.h"
#include "ValueTestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Exercises how copying, assigning and releasing an RValue move the reference counts of strings
// and arrays, and what the arithmetic, compound and index operators return or report. The copy
// tests read the count straight from the shared record, so CountOf needs a string value whose
// record pointer is not null. A value in a Held is released at the end of its scope, while a bare
// RValue that holds a reference has to be released by hand. The operator tests keep an
// ErrorCapture installed and call Clear() between checks, because its Only() accepts exactly one
// reported error.
int32_t CountOf(const RValue& v) { return v.pRefString->m_refCount; }

TEST(ValueCopy, StringsAreSharedByCount)
{
    // Held copies the bits of its argument without counting a reference, so it takes over the
    // single one made by Str and the count starts at 1.
    Held a(Str("text"));
    {
        RValue b(a.v);
        EXPECT_EQ(b.pRefString, a.v.pRefString);
        EXPECT_EQ(CountOf(a.v), 2);
        RValue c;
        c = b;
        EXPECT_EQ(CountOf(a.v), 3);
        c = c;  // self-assignment changes nothing
        EXPECT_EQ(CountOf(a.v), 3);
        // Releasing c drops the count from 3 to 2 and nulls its pointer; releasing b then leaves a
        // as the only holder.
        RValue_Free(&c);
        EXPECT_EQ(c.pRefString, nullptr);
        RValue_Free(&b);
    }
    EXPECT_EQ(CountOf(a.v), 1);
}

TEST(ValueCopy, StringRecordsOfEveryMakerAreReleasedAlike)
{
    // Records made by the value code and by the interface's record copy all
    // live in the memory manager, and the last release gives both the text
    // and the record back to it. The value code keeps a made string's text in
    // its record's block.
    Held made(Str("made"));
    const size_t block = MemoryManager::GetSize(made.v.pRefString);
    // The block must hold the record plus five bytes of text: the four letters and the terminator.
    EXPECT_GE(block, sizeof(RefString) + std::strlen("made") + 1);
    const char* text = RValue_StringPtr(&made.v);
    EXPECT_GT(text, reinterpret_cast<const char*>(made.v.pRefString));
    // The address compared here is that of the terminator, so the whole text has to lie inside the
    // record's block.
    EXPECT_LT(text + std::strlen("made"), reinterpret_cast<const char*>(made.v.pRefString) + block);

    RefString source;
    RefString_NewCopy(&source, "copied");
    Held copied;
    RValue_SetStringRecord(&copied.v, &source);  // takes over the text
    ASSERT_EQ(copied.v.Kind(), RValueKind::String);
    // source is a local, so the value needs a record of its own: the last release would otherwise
    // hand a stack address to the memory manager.
    EXPECT_NE(copied.v.pRefString, &source);
    EXPECT_STREQ(RValue_StringPtr(&copied.v), "copied");
    EXPECT_NE(MemoryManager::GetSize(copied.v.pRefString), 0u);
    RValue second(copied.v);
    EXPECT_EQ(CountOf(copied.v), 2);
    RValue_Free(&second);
    EXPECT_EQ(CountOf(copied.v), 1);
}

TEST(ValueCopy, AssigningFromInsideTheDestinationKeepsTheSourceAlive)
{
    // a holds the only reference to an array whose element is a string; a = a[0]
    // releases the array (and the element) while the string is being copied.
    Held a;
    Held s(Str("kept"));
    RValue_ArraySetElement(&a.v, &s.v, 0);
    // The element is now the only holder of the string. Leaving s unset means its destructor finds
    // no string to release.
    RValue_Free(&s.v);
    RValue_InitUnset(&s.v);
    RValue* element = RValue_ArrayElementPtr(&a.v, 0);
    // element points into the array that this assignment releases, so the string must gain its new
    // reference before the old array goes.
    a.v = *element;
    ASSERT_EQ(a.v.Kind(), RValueKind::String);
    EXPECT_STREQ(RValue_StringPtr(&a.v), "kept");
    // The element's reference went away with the array, which leaves only the one a took.
    EXPECT_EQ(CountOf(a.v), 1);
}

// A string's count changes atomically without the lock: threads copying and
// releasing one string all at once leave its count as it was.
TEST(ValueCopy, StringCountsHoldAcrossThreads)
{
    Held a(Str("shared"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&a] {
            // Four threads make 80,000 rounds in total, each taking two references and dropping
            // two. A single lost update would leave a final count other than 1.
            for (int i = 0; i < 20000; ++i) {
                RValue copy(a.v);
                RValue again;
                again = copy;
                RValue_Free(&again);
                RValue_Free(&copy);
            }
        });
    // The threads use a by reference, so they must be joined before the count is read and before a
    // is destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(CountOf(a.v), 1);
}

TEST(ValueCopy, ReleasingASharedArrayLeavesTheHolderInPlace)
{
    Held a;
    RValue_ArrayElementForWrite(&a.v, 0);
    // The record is watched through its own pointer because releasing b clears b.pRefArray; a
    // keeps the record alive throughout.
    RefArray* rec = a.v.pRefArray;
    RValue b(a.v);
    EXPECT_EQ(rec->m_refCount, 2);
    RValue_Free(&b);
    EXPECT_EQ(b.Kind(), RValueKind::Array);
    // b gave up its reference and its pointer with it: assigning into it or
    // releasing it again takes nothing more from a's record.
    EXPECT_EQ(b.pRefArray, nullptr);
    EXPECT_EQ(rec->m_refCount, 1);
    // Assignment releases what the destination held. Had b kept its old pointer, this would take
    // a's count from 1 to 0 and free an array still in use.
    b = RValue_Real(0);
    RValue_Free(&b);
    EXPECT_EQ(rec->m_refCount, 1);

    // Assigning the same array again keeps it alive.
    RValue c(a.v);
    // c already holds this record, so taking the new reference and dropping the old one must
    // balance at 2.
    c = a.v;
    EXPECT_EQ(rec->m_refCount, 2);
    c = c;
    EXPECT_EQ(rec->m_refCount, 2);
    RValue_Free(&c);
}

// Counts its own destruction in an int owned by the test, which has to outlive the probe. The base
// destructor is virtual, so deleting through a COwnedObject pointer still reaches the counter.
struct OwnedProbe : COwnedObject
{
    explicit OwnedProbe(int* deleted) : m_deleted(deleted) {}
    ~OwnedProbe() override { ++*m_deleted; }
    int* m_deleted;
};

TEST(ValueCopy, OwnedPointerIsDeletedOnRelease)
{
    int deleted = 0;
    RValue owned = RValue_Ptr(new OwnedProbe(&deleted));
    // Only this flag separates the two values: both hold the same pointer, yet releasing borrowed
    // leaves the object alone and releasing owned deletes it.
    owned.flags = RVALUE_FLAG_OWNED;
    RValue borrowed = RValue_Ptr(owned.ptr);
    RValue_Free(&borrowed);
    EXPECT_EQ(deleted, 0);
    RValue_Free(&owned);
    EXPECT_EQ(deleted, 1);
}

enum class Op
{
    Add,
    Sub,
    Mul,
    Div
};

// One row of the operator table, owning both operands through Held. Held cannot be copied or
// moved, so rows are built in place from temporaries, which relies on C++17 copy elision.
struct OpCase
{
    const char* what;
    Held lhs;
    Op op;
    Held rhs;
    RValueKind kind;
    const char* text;   // text form of the result (the left value after the operation)
    // Matched as part of the reported text, so a row may give just the start of a longer message.
    const char* error;  // expected runtime error, or null
};

// Returns a value that carries its own reference, which the caller must release. Div is handled by
// the default branch so that every path returns.
RValue Apply(const RValue& l, Op op, const RValue& r)
{
    switch (op) {
    case Op::Add:
        return l + r;
    case Op::Sub:
        return l - r;
    case Op::Mul:
        return l * r;
    default:
        return l / r;
    }
}

TEST(ValueOperators, Table)
{
    ErrorCapture errors;
    Held arr;
    *RValue_ArrayElementForWrite(&arr.v, 0) = RValue_Real(1);
    // A bitwise copy that counts no reference and so must not be released. The array row builds a
    // counted copy from it, and that row's Held gives the reference back.
    RValue arrBits;
    memcpy(static_cast<void*>(&arrBits), &arr.v, sizeof arrBits);
    // Int32 addition wraps silently, INT32_MAX + 1 giving -2147483648, but INT32_MIN / -1 would be
    // 2147483648, one above the range, and is reported. Failing rows expect the left operand back
    // unchanged, except the oversized repeat: 2147483647 copies of two characters yield an empty
    // string.
    OpCase cases[] = {
        {"strings join", Held(Str("ab")), Op::Add, Held(Str("cd")), RValueKind::String, "abcd", nullptr},
        {"string plus number", Held(Str("ab")), Op::Add, Held(RValue_Real(1)), RValueKind::String, "ab",
         "unable to add a number to string"},
        {"number times string repeats", Held(RValue_Real(3)), Op::Mul, Held(Str("ab")), RValueKind::String, "ababab",
         nullptr},
        {"a repeat longer than any text", Held(RValue_Real(2147483647)), Op::Mul, Held(Str("ab")), RValueKind::String,
         "", "unable to repeat a string 2147483647 times: the result would be too long"},
        {"zero times string", Held(RValue_Real(0)), Op::Mul, Held(Str("ab")), RValueKind::String, "", nullptr},
        {"negative times string", Held(RValue_Int32(-2)), Op::Mul, Held(Str("ab")), RValueKind::String, "", nullptr},
        {"string times number", Held(Str("ab")), Op::Mul, Held(RValue_Real(2)), RValueKind::String, "ab",
         "invalid type for *= lhs=ab (type=1), rhs=2 (type=0)"},
        {"int32 plus real", Held(RValue_Int32(2)), Op::Add, Held(RValue_Real(1.5)), RValueKind::Number, "3.50",
         nullptr},
        {"int32 plus int32 wraps", Held(RValue_Int32(INT32_MAX)), Op::Add, Held(RValue_Int32(1)), RValueKind::Int32,
         "-2147483648", nullptr},
        {"int32 divided by int32", Held(RValue_Int32(7)), Op::Div, Held(RValue_Int32(2)), RValueKind::Int32, "3",
         nullptr},
        {"int32 divided by int64", Held(RValue_Int32(7)), Op::Div, Held(RValue_Int64(2)), RValueKind::Int64, "3",
         nullptr},
        {"int32 times int64", Held(RValue_Int32(3)), Op::Mul, Held(RValue_Int64(int64_t(1) << 40)), RValueKind::Int64,
         "3298534883328", nullptr},
        {"int64 minus real", Held(RValue_Int64(10)), Op::Sub, Held(RValue_Real(0.5)), RValueKind::Number, "9.50",
         nullptr},
        {"string minus number", Held(Str("10")), Op::Sub, Held(RValue_Real(4)), RValueKind::Number, "6", nullptr},
        {"string divided by number", Held(Str("9")), Op::Div, Held(RValue_Real(2)), RValueKind::Number, "4.50",
         nullptr},
        {"number plus numeric string", Held(RValue_Real(1)), Op::Add, Held(Str("2.5")), RValueKind::Number, "3.50",
         nullptr},
        {"bool keeps its kind", Held(RValue_Bool(true)), Op::Add, Held(RValue_Real(1)), RValueKind::Bool, "1", nullptr},
        {"real division by zero", Held(RValue_Real(1)), Op::Div, Held(RValue_Real(0)), RValueKind::Number, "inf",
         nullptr},
        {"int32 division by int32 zero", Held(RValue_Int32(7)), Op::Div, Held(RValue_Int32(0)), RValueKind::Int32, "7",
         "Divide by zero"},
        {"int32 division by int64 zero", Held(RValue_Int32(7)), Op::Div, Held(RValue_Int64(0)), RValueKind::Int32, "7",
         "Divide by zero"},
        {"int64 division by int32 zero", Held(RValue_Int64(7)), Op::Div, Held(RValue_Int32(0)), RValueKind::Int64, "7",
         "Divide by zero"},
        {"most negative int32 by -1", Held(RValue_Int32(INT32_MIN)), Op::Div, Held(RValue_Int32(-1)), RValueKind::Int32,
         "-2147483648", "Integer division overflow"},
        {"most negative int64 by -1", Held(RValue_Int64(INT64_MIN)), Op::Div, Held(RValue_Int32(-1)), RValueKind::Int64,
         "-9223372036854775808", "Integer division overflow"},
        {"number divided by ptr", Held(RValue_Real(1)), Op::Div, Held(RValue_Ptr(nullptr)), RValueKind::Number, "1",
         "invalid type for /= lhs=1 (type=0), rhs="},
        {"array plus number", Held(RValue(arrBits)), Op::Add, Held(RValue_Real(1)), RValueKind::Array, "{ { 1 },  }",
         "invalid type for += lhs={ { 1 },  } (type=2), rhs=1 (type=0)"},
        {"undefined minus number", Held(RValue_Undefined()), Op::Sub, Held(RValue_Real(1)), RValueKind::Undefined,
         "undefined", "unable to add undefined to a string"},
    };
    for (OpCase& c : cases) {
        errors.Clear();
        // The result's reference passes to Held without being counted again, so each pass releases
        // its own result.
        Held result(Apply(c.lhs.v, c.op, c.rhs.v));
        EXPECT_EQ(result.v.Kind(), c.kind) << c.what;
        EXPECT_EQ(TextOf(result.v), c.text) << c.what;
        if (c.error)
            EXPECT_TRUE(errors.Only(c.error)) << c.what << ": " << errors.All();
        else
            EXPECT_TRUE(errors.None()) << c.what << ": " << errors.All();
    }
}

TEST(ValueOperators, NativeOperands)
{
    ErrorCapture errors;
    RValue i = RValue_Int32(5);
    i += 2;
    EXPECT_EQ(i.Kind(), RValueKind::Int32);
    EXPECT_EQ(i.v32, 7);
    // A double operand changes the kind: Int32 7 plus 0.5 becomes Number 7.5, whereas the int
    // operand above kept Int32.
    i += 0.5;
    EXPECT_EQ(i.Kind(), RValueKind::Number);
    EXPECT_EQ(i.val, 7.5);

    RValue l = RValue_Int64(1);
    // The sum needs more than 32 bits, so an operand narrowed on the way would show in v64.
    l += int64_t(1) << 40;
    EXPECT_EQ(l.v64, (int64_t(1) << 40) + 1);

    Held s(Str("a"));
    s.v += "bc";
    EXPECT_STREQ(RValue_StringPtr(&s.v), "abc");
    s.v += 1;
    EXPECT_TRUE(errors.Only("unable to add a number to string")) << errors.All();

    errors.Clear();
    RValue n = RValue_Real(1);
    n += "2";
    EXPECT_EQ(n.val, 3.0);
    // Text operands are parsed as numbers when the left side is a Number: "2" gave 1 + 2 = 3,
    // while "x" cannot be parsed and is reported.
    n += "x";
    EXPECT_TRUE(errors.Only("unable to convert string \"x\" to number")) << errors.All();

    // The native forms test the whole kind word: marks in the upper byte take the error branch.
    errors.Clear();
    RValue marked = RValue_Real(1);
    marked.kind |= 0x40000000u;
    marked += 1;
    EXPECT_EQ(marked.val, 1.0);
    EXPECT_TRUE(errors.Only("invalid type for +=")) << errors.All();

    // With the native double on the left the result is a Number, even though the right operand is
    // an Int32.
    Held r(2.0 + RValue_Int32(3));
    EXPECT_EQ(r.v.Kind(), RValueKind::Number);
    EXPECT_EQ(r.v.val, 5.0);
    Held q(10.0 / RValue_Real(4));
    EXPECT_EQ(q.v.val, 2.5);
}

TEST(ValueOperators, ElementReadMessages)
{
    ErrorCapture errors;
    Held a;
    *RValue_ArrayElementForWrite(&a.v, 2) = RValue_Real(9);
    // The write to index 2 made row 0 three elements long, which is the maximum size quoted in the
    // messages below.
    RValue* e = a.v[2];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->val, 9.0);
    EXPECT_TRUE(errors.None());

    // One index addresses row * 32000 + column. So 3 is row 0, column 3, and 32000 is row 1,
    // column 0. Negative indexes split with the sign kept: -1 fails as column -1 of row 0, -32000
    // as row -1.
    const struct
    {
        int index;
        const char* message;
    } cases[] = {
        {3, "second index out of bounds request 0,3 maximum size is 3"},
        {-1, "second index out of bounds request 0,-1 maximum size is 3"},
        {32000, "first index out of bounds request 1 maximum size is 1"},
        {-32000, "first index out of bounds request -1 maximum size is 1"},
    };
    for (const auto& c : cases) {
        errors.Clear();
        EXPECT_EQ(a.v[c.index], nullptr) << c.index;
        EXPECT_TRUE(errors.Only(c.message)) << c.index << ": " << errors.All();
    }

    errors.Clear();
    RValue n = RValue_Real(1);
    // Indexing a value that is not an array also yields null, so callers have to test the pointer
    // before using it.
    EXPECT_EQ(n[0], nullptr);
    EXPECT_TRUE(errors.Only("trying to index variable that is not an array")) << errors.All();
}

}  // namespace
