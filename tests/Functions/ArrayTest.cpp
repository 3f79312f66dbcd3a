// The array built-ins through the gateway: sizes, checked access with its
// error texts, the pre and post forms, comparison, creation and block copy.
#include "Code/RefArray.h"
#include "Function/Function_Math.h"
#include "FunctionsFixture.h"

#include <string>

namespace {

// Registers the maths family, which holds the array built-ins, and keeps the arrays a test makes
// until TearDown, so that a test can pass copies of them to call after call.
struct ArrayTest : FunctionsFixture
{
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        InitFunctions_Math();
    }
    void TearDown() override
    {
        // RValue_Free releases the array and delete frees the heap RValue around it; both are
        // needed, as Make allocated that RValue itself.
        for (RValue* v : held) {
            RValue_Free(v);
            delete v;
        }
        held.clear();
        FunctionsFixture::TearDown();
    }
    // A new array of n elements (each `value`, or 0), kept until the test ends.
    RValue& Make(double n, const RValue* value = nullptr)
    {
        RValue made = value != nullptr ? Call("array_create", {Num(n), *value}) : Call("array_create", {Num(n)});
        // Each value gets its own heap place, so the reference returned stays valid when later
        // Make calls grow the held vector.
        auto* kept = new RValue;
        std::memcpy(static_cast<void*>(kept), &made, sizeof made);  // takes the value over
        held.push_back(kept);
        return *kept;
    }
    std::vector<RValue*> held;
};

// A copy of an array value for an argument list (the list releases it).
RValue A(const RValue& a) { return a; }

TEST_F(ArrayTest, CreateAndSizes)
{
    RValue& three = Make(3);
    EXPECT_EQ(Real("array_length_1d", {A(three)}), 3);
    EXPECT_EQ(Real("array_height_2d", {A(three)}), 1);
    for (int i = 0; i < 3; ++i) {
        RValue e = Call("array_get", {A(three), Num(i)});
        EXPECT_EQ(e.Kind(), RValueKind::Number);
        EXPECT_EQ(e.val, 0);
    }
    // An array made with size 0 has no row at all, hence height 0; one made with 3 has a single
    // row.
    RValue& none = Make(0);
    EXPECT_EQ(Real("array_height_2d", {A(none)}), 0);
    EXPECT_EQ(Real("array_length_1d", {A(none)}), 0);
    RValue x = Str("x");
    RValue& filled = Make(2, &x);
    // Freed before the read below: the array has to keep the string by itself and not rely on the
    // caller's value.
    RValue_Free(&x);
    EXPECT_EQ(Text("array_get", {A(filled), Num(1)}), "x");

    // Sizes of what is not an array, or of rows that do not exist, are 0.
    EXPECT_EQ(Real("array_length_1d", {Num(5)}), 0);
    EXPECT_EQ(Real("array_length_2d", {A(three), Num(5)}), 0);
    EXPECT_EQ(Real("array_length_2d", {A(three), Num(-1)}), 0);
    EXPECT_EQ(Real("array_height_2d", {A(three), Num(0)}), 0);  // two arguments
    EXPECT_EQ(TakeError(), "");

    // A count that would take tens of gigabytes is refused with an empty array.
    const RValue one = Num(1);
    RValue& huge = Make(2147483647, &one);
    // Read before the next call, because it also clears the report. The refused call still returns
    // an array value, which the next line can measure.
    EXPECT_EQ(TakeError(), "array_create :: size 2147483647 is too large");
    EXPECT_EQ(Real("array_height_2d", {A(huge)}), 0);
}

TEST_F(ArrayTest, WritesGoIntoTheSharedRecord)
{
    RValue& a = Make(1);
    RValue b = a;  // shares the record
    EXPECT_EQ(Call("array_set", {A(b), Num(0), Num(7)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real("array_get", {A(a), Num(0)}), 7);
    // The 2D forms address row i, column j; rows grow as needed.
    Call("array_set_2D", {A(a), Num(1), Num(2), Str("r1c2")});
    EXPECT_EQ(Text("array_get_2D", {A(a), Num(1), Num(2)}), "r1c2");
    // Row and column share one number as row * 32000 + column, so row 1, column 2 is 32000 + 2 =
    // 32002.
    EXPECT_EQ(Text("array_get", {A(a), Num(32002)}), "r1c2");  // the same element by its flat index
    EXPECT_EQ(Real("array_height_2d", {A(b)}), 2);
    // Writing column 2 of a new row makes it long enough for columns 0 to 2.
    EXPECT_EQ(Real("array_length_2d", {A(b), Num(1)}), 3);
    // b is the test's own reference and is not in held, so it is released here.
    RValue_Free(&b);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ArrayTest, PreAndPostForms)
{
    RValue& a = Make(1);
    Call("array_set", {A(a), Num(0), Num(5)});
    // The pre form returns the value just written, the post form the one it replaced: 6 is written
    // over 5 and 6 comes back, then 9 is written over 6 and 6 comes back again.
    EXPECT_EQ(Real("array_set_pre", {A(a), Num(0), Num(6)}), 6);
    EXPECT_EQ(Real("array_set_post", {A(a), Num(0), Num(9)}), 6);
    EXPECT_EQ(Real("array_get", {A(a), Num(0)}), 9);
    EXPECT_EQ(Real("array_set_2D_pre", {A(a), Num(0), Num(0), Num(1)}), 1);
    EXPECT_EQ(Real("array_set_2D_post", {A(a), Num(0), Num(0), Num(2)}), 1);
    EXPECT_EQ(TakeError(), "");

    // A post write of a new element reports the miss of its read and still writes.
    EXPECT_EQ(Real("array_set_post", {A(a), Num(1), Num(3)}), 0);
    // The first pair is the row and column asked for, the second the number of rows and the length
    // of that row: row 0 has one element, so column 1 is past its end.
    EXPECT_EQ(TakeError(), "array_set_post :: variable Index [0,1] out of range [1,1]");
    EXPECT_EQ(Real("array_get", {A(a), Num(1)}), 3);
    EXPECT_EQ(Real("array_set_2D_post", {A(a), Num(2), Num(0), Num(4)}), 0);
    // Row 2 does not exist, so the length shown is -1. One row is counted, since the write to
    // column 1 above lengthened row 0 and added none.
    EXPECT_EQ(TakeError(), "array_set_2d_post :: variable Index [2,0] out of range [1,-1]");
    EXPECT_EQ(Real("array_get_2D", {A(a), Num(2), Num(0)}), 4);
}

TEST_F(ArrayTest, IndexErrorTexts)
{
    RValue& a = Make(1);
    // Calls on an array of one element; index holds one flat index, or a row and a column. A flat
    // index is split by a division that rounds towards zero: -1 becomes row 0, column -1, and
    // -32000 becomes row -1, column 0, where no row exists and the length shows as -1.
    const struct
    {
        const char* name;
        std::vector<double> index;
        const char* error;
    } cases[] = {
        {"array_get", {1}, "array_get :: Index [0,1] out of range [1,1]"},
        {"array_get", {-1}, "array_get :: Index [0,-1] out of range [1,1]"},
        {"array_get_2D", {3, 0}, "array_get_2d :: variable Index [3,0] out of range [1,-1]"},
        {"array_set", {-1}, "array_set :: variable Index [0,-1] out of range [1,1]"},
        {"array_set_pre", {-32000}, "array_set_pre :: variable Index [-1,0] out of range [1,-1]"},
        {"array_set_2D", {0, -1}, "array_set_2d :: variable Index [0,-1] out of range [1,1]"},
        {"array_set_2D_pre", {-1, 0}, "array_set_2d_pre :: variable Index [-1,0] out of range [1,-1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArgList list;
        list.Add(a);
        for (double d : c.index)
            list.Add(Num(d));
        // The set forms take the value to write as their last argument; the get forms would report
        // a wrong count with it.
        if (std::string(c.name).find("set") != std::string::npos) list.Add(Num(1));
        RValue r = CallList(c.name, list);
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), c.error);
        // A miss does not make the next good access fail.
        EXPECT_EQ(Real("array_get", {A(a), Num(0)}), 0);
        EXPECT_EQ(TakeError(), "");
    }
    EXPECT_EQ(Real("array_length_1d", {A(a)}), 1);  // writes at negative addresses wrote nothing
}

TEST_F(ArrayTest, ArgumentErrorTexts)
{
    RValue& a = Make(1);
    // An array value with the right kind but no record behind it, built by hand.
    RValue storageless;
    storageless.kind = uint32_t(RValueKind::Array);
    storageless.pRefArray = nullptr;
    const struct
    {
        const char* name;
        int argc;
        const char* wrongCount;
        const char* notArray;
    } cases[] = {
        {"array_get", 2, "array_get :: takes 2 arguments", "array_get :: argument 0 is not an array"},
        {"array_get_2D", 3, "array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is not an array"},
        {"array_set", 3, "array_set :: takes 3 arguments", "array_set :: argument 0 is not an array"},
        {"array_set_pre", 3, "array_set :: takes 3 arguments", "array_set :: argument 0 is not an array"},
        {"array_set_post", 3, "array_set :: takes 3 arguments", "array_set :: argument 0 is not an array"},
        {"array_set_2D", 4, "array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D_pre", 4, "array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D_post", 4, "array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array"},
        {"array_equals", 2, "array_equals :: takes 2 arguments", "array_equals :: argument 0 is not an array"},
        {"array_copy", 5, "array_copy :: takes 5 arguments", "array_copy :: argument 0 is not an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArgList tooMany;
        tooMany.Add(a);
        for (int i = 0; i < c.argc; ++i)
            tooMany.Add(Num(0));
        RValue r = CallList(c.name, tooMany);
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), c.wrongCount);
        // The count is right this time, yet a missing record gives the same text as a wrong count.
        ArgList noStorage;
        noStorage.Add(storageless);
        for (int i = 1; i < c.argc; ++i)
            noStorage.Add(Num(0));
        CallList(c.name, noStorage);
        EXPECT_EQ(TakeError(), c.wrongCount);
        ArgList notArray;
        notArray.Add(Str("abc"));
        for (int i = 1; i < c.argc; ++i)
            notArray.Add(Num(0));
        CallList(c.name, notArray);
        EXPECT_EQ(TakeError(), c.notArray);
    }
    // Argument 0 is a good array here, so the check reaches the second one. These messages count
    // from 0: the source of array_copy is its third argument and is named 2.
    Call("array_equals", {A(a), Num(1)});
    EXPECT_EQ(TakeError(), "array_equals :: argument 1 is not an array");
    Call("array_copy", {A(a), Num(0), Num(1), Num(0), Num(1)});
    EXPECT_EQ(TakeError(), "array_copy :: argument 2 is not an array");
}

TEST_F(ArrayTest, EqualsUsesTheEpsilon)
{
    RValue& a = Make(2);
    RValue& b = Make(2);
    // 1.0 and 1.000001 differ by 0.000001, less than the epsilon of 0.00001 the fixture sets, so
    // they count as equal; the difference of 0.1 tried below does not.
    Call("array_set", {A(a), Num(1), Num(1.0)});
    Call("array_set", {A(b), Num(1), Num(1.000001)});
    RValue r = Call("array_equals", {A(a), A(b)});
    EXPECT_EQ(r.Kind(), RValueKind::Bool);
    EXPECT_EQ(r.val, 1);
    Call("array_set", {A(b), Num(1), Num(1.1)});
    EXPECT_EQ(Real("array_equals", {A(a), A(b)}), 0);
    Call("array_set_2D", {A(a), Num(1), Num(0), Num(0)});  // a second row
    EXPECT_EQ(Real("array_equals", {A(a), A(b)}), 0);
    EXPECT_EQ(Real("array_equals", {A(a), A(a)}), 1);
}

TEST_F(ArrayTest, CopyTakesOnlyExistingSourceElements)
{
    RValue& d = Make(3, nullptr);
    Call("array_set", {A(d), Num(2), Num(99)});
    RValue& s = Make(2);
    Call("array_set", {A(s), Num(0), Num(10)});
    Call("array_set", {A(s), Num(1), Num(11)});
    // The arguments are target, target place, source, source place and length. The source ends
    // after two elements, so a length of 3 copies 10 and 11 and leaves the 99 in place.
    EXPECT_EQ(Call("array_copy", {A(d), Num(0), A(s), Num(0), Num(3)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real("array_get", {A(d), Num(0)}), 10);
    EXPECT_EQ(Real("array_get", {A(d), Num(1)}), 11);
    EXPECT_EQ(Real("array_get", {A(d), Num(2)}), 99);
    // Within one array, to a later place: the backward walk copies right.
    Call("array_copy", {A(d), Num(1), A(d), Num(0), Num(2)});
    // d held 10, 11, 99 and now holds 10, 10, 11. A walk from the front would have written 10 over
    // the 11 before reading it and left 10 in both places.
    EXPECT_EQ(Real("array_get", {A(d), Num(1)}), 10);
    EXPECT_EQ(Real("array_get", {A(d), Num(2)}), 11);
    // Huge lengths and negative places stay within the source and write nothing outside.
    Call("array_copy", {A(d), Num(-5), A(s), Num(-3), Num(2000000000)});
    // Source places 0 and 1 lie 3 and 4 steps into the copy, so they would land at -5 + 3 = -2 and
    // -5 + 4 = -1, both outside the target.
    EXPECT_EQ(Real("array_length_1d", {A(d)}), 3);
    EXPECT_EQ(TakeError(), "");
}

}  // namespace
