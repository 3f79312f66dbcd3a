// What the gateway guarantees every row, whatever registered it: a call with
// fewer values than the row declares gets undefined ones for the rest, and a
// routine that runs out of memory ends with the runtime error naming it.
#include "FunctionsFixture.h"

#include <new>
#include <string>

namespace {

using GatewayTest = FunctionsFixture;

// Answers the kind of its third argument and the count it was given.
void ReadsThird(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(double(args[2].Kind()) * 100 + argc);
}

void AsksTooMuch(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    std::string text;
    text.reserve(text.max_size() + 1);  // more than any text may be: std::length_error
    result = RValue_Real(1);
}

void RefusedBlock(RValue&, CInstance*, CInstance*, int, RValue*) { throw std::bad_alloc(); }

TEST_F(GatewayTest, MissingArgumentsAreUndefinedAndTheCountIsTheCallers)
{
    Function_Register("reads_third", ReadsThird, 3);
    EXPECT_EQ(Real("reads_third", {}), double(RValueKind::Undefined) * 100);
    EXPECT_EQ(Real("reads_third", {Num(1)}), double(RValueKind::Undefined) * 100 + 1);
    EXPECT_EQ(Real("reads_third", {Num(1), Num(2), Num(3)}), double(RValueKind::Number) * 100 + 3);
}

TEST_F(GatewayTest, ARoutineOutOfMemoryEndsWithTheRuntimeError)
{
    Function_Register("asks_too_much", AsksTooMuch, 0);
    Function_Register("refused_block", RefusedBlock, 0);
    RValue r = Call("asks_too_much", {});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_EQ(TakeError(), "asks_too_much: not enough memory for the request");
    r = Call("refused_block", {});
    EXPECT_EQ(TakeError(), "refused_block: not enough memory for the request");
}

}  // namespace
