// External library functions through the built-ins, as game code defines and
// calls them, against a native library built beside the tests.
#include "Debug/Console.h"
#include "Extension/Extension_Main.h"
#include "Extension/External.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Misc.h"
#include "Runner/Runner_CommandLine.h"
#include "tests/Functions/FunctionsFixture.h"

#include <string>

namespace {

// Drives the external function built-ins the way game code does: a define call returns an id, call
// forms take that id with values, and results, error texts and console text are compared. The
// fixture taps the console into two strings that are cleared before each test, and empties the
// definition table after it, so ids and messages do not carry over. Definitions must come before
// calls, because a call knows the library function only through its id.
const char* const kLib = VELOCARA_TEST_EXTENSION;

std::string g_debug;
std::string g_output;

// Sorts console text by its source. Text from a console that is neither of the two is dropped, so
// a test sees just the debug and output streams.
void Tap(const tagIConsole* console, const char* text, void*)
{
    if (console == g_pDebugConsole) g_debug += text;
    if (console == g_pOutputConsole) g_output += text;
}

struct ExternalTest : FunctionsFixture
{
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        g_debug.clear();
        g_output.clear();
        Console_SetTap(Tap, nullptr);
        InitFunctions_Misc();
    }
    // The tap goes first, so nothing the resets print reaches the strings. The trace switch is
    // cleared here because the test that sets it leaves it on, which would turn the calls of later
    // tests into zeros.
    void TearDown() override
    {
        Console_SetTap(nullptr, nullptr);
        g_Switches.extTrace = false;
        DLL_Reset();
        DS_Reset();
        FunctionsFixture::TearDown();
    }
    // external_define with its variable argument list.
    static double Define(const char* name, int resultType, std::vector<int> types)
    {
        ArgList list;
        // Five fixed values come before the types: library, name, a constant 0, result type and
        // count. The count must match the types that follow, so two types make seven arguments in
        // all.
        list.Add(Str(kLib)).Add(Str(name)).Add(Num(0)).Add(Num(resultType)).Add(Num(double(types.size())));
        for (int t : types) list.Add(Num(t));
        RValue r = CallList("external_define", list);
        // The number is copied out before the value is freed, so the id does not depend on what
        // freeing leaves behind.
        const double id = r.val;
        RValue_Free(&r);
        return id;
    }
    // The caller owns the returned value and must free it, which matters when the library function
    // gives a text.
    static RValue CallExt(std::initializer_list<RValue> values) { return Call("external_call", values); }
};

// Type codes used for results and arguments alike: 0 for a real, 1 for a text.
constexpr int kReal = 0;
constexpr int kText = 1;

TEST_F(ExternalTest, EveryArgumentKindReachesTheLibrary)
{
    // The numbered forms: mixed reals and texts up to four, reals only above.
    const double zero = Real("external_define0", {Str(kLib), Str("ext_zero"), Num(kReal)});
    // The first type after the name is the result; the two after it are the arguments. Reading all
    // three as arguments would give the wrong count.
    const double add = Real("external_define2", {Str(kLib), Str("ext_add"), Num(kReal), Num(kReal), Num(kReal)});
    const double length = Real("external_define1", {Str(kLib), Str("ext_length"), Num(kText), Num(kReal)});
    const double greet = Real("external_define1", {Str(kLib), Str("ext_greet"), Num(kText), Num(kText)});
    const double mixed = Real("external_define4", {Str(kLib), Str("ext_mixed"), Num(kText), Num(kReal), Num(kText),
                                                   Num(kReal), Num(kText)});
    // With more than four arguments no types are listed, only the result type, since all of them
    // must be reals.
    const double sum8 = Real("external_define8", {Str(kLib), Str("ext_sum8"), Num(kReal)});
    const double text5 = Real("external_define5", {Str(kLib), Str("ext_text5"), Num(kText)});
    for (double id : {zero, add, length, greet, mixed, sum8, text5}) EXPECT_GE(id, 0);
    EXPECT_EQ(TakeError(), "");

    EXPECT_EQ(Real("external_call0", {Num(zero)}), 42.0);
    EXPECT_EQ(Real("external_call2", {Num(add), Num(1.25), Num(2.5)}), 3.75);
    EXPECT_EQ(Real("external_call1", {Num(length), Str("four")}), 4.0);
    EXPECT_EQ(Text("external_call1", {Num(greet), Str("world")}), "hello world");
    EXPECT_EQ(Text("external_call4", {Num(mixed), Str("a"), Num(2), Str("c"), Num(4.5)}), "a|2|c|4.5");
    // A plain sum of eight ones would be 8. The expected 36 equals 1+2+...+8, which fits a sum
    // weighted by position, so a lost argument would change the result.
    EXPECT_EQ(Real("external_call8", {Num(sum8), Num(1), Num(1), Num(1), Num(1), Num(1), Num(1), Num(1), Num(1)}),
              36.0);
    EXPECT_EQ(Text("external_call5", {Num(text5), Num(1), Num(2), Num(3), Num(4), Num(5)}), "1,2,3,4,5");

    // A number where a text is declared passes null; a text where a real is
    // declared passes 0.
    EXPECT_EQ(Real("external_call1", {Num(length), Num(7)}), -1.0);
    EXPECT_EQ(Real("external_call2", {Num(add), Str("x"), Num(2)}), 2.0);
    // Integer and boolean values pass as reals.
    EXPECT_EQ(Real("external_call2", {Num(add), RValue_Int32(3), RValue_Bool(true)}), 4.0);

    // The general forms: sixteen reals, and a string result of a mixed call.
    std::vector<int> reals16(16, kReal);
    const double sum16 = Define("ext_sum16", kReal, reals16);
    ASSERT_GE(sum16, 0);
    ArgList args;
    args.Add(Num(sum16));
    for (int i = 1; i <= 16; ++i) args.Add(Num(i));
    RValue r = CallList("external_call", args);
    // The values 1 to 15 add up to 120, and the sixteenth counts a thousandfold: 16 * 1000 gives
    // 16000, together 16120. A last argument that got lost or moved would show at once.
    EXPECT_EQ(r.val, 120.0 + 16 * 1000.0);
    RValue_Free(&r);
    const double mixed2 = Define("ext_mixed", kText, {kText, kReal, kText, kReal});
    RValue text = CallExt({Num(mixed2), Str("p"), Num(1), Str("q"), Num(2)});
    EXPECT_EQ(text.Kind(), RValueKind::String);
    EXPECT_STREQ(RValue_StringPtr(&text), "p|1|q|2");
    RValue_Free(&text);
}

TEST_F(ExternalTest, DefinitionFailuresAreReported)
{
    // One refused definition. The declared count is always the size of types, so extraArgs alone
    // makes the count disagree with what is passed.
    struct Case
    {
        std::vector<int> types;
        int extraArgs;  // arguments beyond n + 5 (negative: fewer)
        const char* error;
    };
    const Case cases[] = {
        {{kReal, kReal, kReal, kReal, kText}, 0, "DLL functions with more than 4 arguments cannot have string arguments"},
        {std::vector<int>(17, kReal), 0, "DLL functions can have at most 16 arguments"},
        {{kReal}, 1, "Wrong number of arguments to external_define()"},
    };
    // A count at the end of int: the argument count it implies overflows no sum.
    {
        ArgList list;
        // The count claims 2147483647 types while one follows. Adding the five fixed arguments to
        // it in an int would overflow, yet the answer must be the ordinary argument count error.
        list.Add(Str(kLib)).Add(Str("ext_add")).Add(Num(0)).Add(Num(0)).Add(Num(2147483647.0)).Add(Num(kReal));
        RValue r = CallList("external_define", list);
        EXPECT_EQ(r.val, -1);
        EXPECT_EQ(TakeError(), "Wrong number of arguments to external_define()");
    }
    for (const Case& c : cases) {
        ArgList list;
        list.Add(Str(kLib)).Add(Str("ext_add")).Add(Num(0)).Add(Num(0)).Add(Num(double(c.types.size())));
        for (int t : c.types) list.Add(Num(t));
        // Extra values are added without raising the count: in the third case the count says 1 but
        // two values follow, seven arguments instead of six.
        for (int i = 0; i < c.extraArgs; ++i) list.Add(Num(0));
        RValue r = CallList("external_define", list);
        EXPECT_EQ(r.val, -1);
        EXPECT_EQ(TakeError(), c.error);
    }
    // Four texts are allowed; a function with none at n = 0.
    EXPECT_GE(Define("ext_mixed", kText, {kText, kText, kText, kText}), 0);
    EXPECT_GE(Define("ext_zero", kReal, {}), 0);

    // A missing library and a missing export.
    EXPECT_EQ(Real("external_define0", {Str("/nonexistent/libnothing.so"), Str("f"), Num(kReal)}), -1);
    EXPECT_EQ(TakeError(), "Error defining an external function.");
    // A missing library and a missing export raise the same error text, so the line on the output
    // console is what shows that loading failed.
    EXPECT_NE(g_output.find("LoadLibraryA failed with error code"), std::string::npos);
    EXPECT_EQ(Real("external_define0", {Str(kLib), Str("no_such_export"), Num(kReal)}), -1);
    EXPECT_EQ(TakeError(), "Error defining an external function.");

    // The table refuses the same limits when a package defines directly.
    int flags[17] = {};
    EXPECT_EQ(DLL_Define(kLib, "ext_sum16", 0, 17, flags, false), -1);
    EXPECT_NE(g_debug.find("function ext_sum16 has too many parameters (limit 16) - has 17"), std::string::npos);
    // Five parameters are within the limit of 16, but the third is now a text, and beyond four
    // parameters all must be numbers.
    flags[2] = 1;
    EXPECT_EQ(DLL_Define(kLib, "ext_text5", 0, 5, flags, false), -1);
    EXPECT_NE(g_debug.find("function ext_text5 has more than 4 parameters and they are not all numbers"),
              std::string::npos);
}

TEST_F(ExternalTest, BadCallsGiveZeroAndCallNothing)
{
    // For id -1 the general form answers -1 and the numbered form 0, so the two do not share one
    // failure value.
    EXPECT_EQ(Real("external_call", {Num(-1)}), -1);
    EXPECT_EQ(Real("external_call0", {Num(-1)}), 0);
    EXPECT_EQ(Real("external_call0", {Num(99)}), 0);
    const double add = Real("external_define2", {Str(kLib), Str("ext_add"), Num(kReal), Num(kReal), Num(kReal)});
    // The wrong argument count calls nothing.
    EXPECT_EQ(Real("external_call1", {Num(add), Num(5)}), 0);
    EXPECT_EQ(Real("external_call", {Num(add), Num(1), Num(2), Num(3)}), 0);
    // More values than any function takes are not passed on.
    ArgList many;
    many.Add(Num(add));
    // Twenty values exceed the limit of sixteen arguments, whatever the function declares.
    for (int i = 0; i < 20; ++i) many.Add(Num(i));
    RValue r = CallList("external_call", many);
    EXPECT_EQ(r.val, 0);
    RValue_Free(&r);
    // A null text result is a string holding no text.
    const double none = Real("external_define0", {Str(kLib), Str("ext_null_text"), Num(kText)});
    RValue empty = Call("external_call0", {Num(none)});
    EXPECT_EQ(empty.Kind(), RValueKind::String);
    EXPECT_EQ(RValue_StringPtr(&empty), nullptr);
    RValue_Free(&empty);
}

TEST_F(ExternalTest, DisabledCallsGiveTheRealZero)
{
    const double greet = Real("external_define1", {Str(kLib), Str("ext_greet"), Num(kText), Num(kText)});
    const double zero = Real("external_define0", {Str(kLib), Str("ext_zero"), Num(kReal)});
    // Switched on after the definitions, so both ids are valid and the zeros come from the calls.
    // The first function declares a text result but still gives a number, and the second would
    // otherwise give 42.
    g_Switches.extTrace = true;
    RValue r = Call("external_call1", {Num(greet), Str("x")});
    EXPECT_EQ(r.Kind(), RValueKind::Number);
    EXPECT_EQ(r.val, 0);
    RValue_Free(&r);
    EXPECT_EQ(Real("external_call0", {Num(zero)}), 0);
}

TEST_F(ExternalTest, FreeingAndDefiningAgain)
{
    const double a = Real("external_define0", {Str(kLib), Str("ext_zero"), Num(kReal)});
    const double b = Real("external_define0", {Str(kLib), Str("ext_zero"), Num(kReal)});
    EXPECT_NE(a, b);
    EXPECT_EQ(Real("external_call0", {Num(a)}), 42);
    EXPECT_EQ(Real("external_call0", {Num(b)}), 42);
    // Freeing names the library, not an id, so it ends both definitions made from it.
    Call("external_free", {Str(kLib)});
    EXPECT_EQ(Real("external_call0", {Num(a)}), 0);
    EXPECT_EQ(Real("external_call0", {Num(b)}), 0);
    const double c = Real("external_define0", {Str(kLib), Str("ext_zero"), Num(kReal)});
    // The new id lies above the freed ones instead of reusing them, so an id kept from before the
    // free cannot reach the new function.
    EXPECT_GT(c, b);
    EXPECT_EQ(Real("external_call0", {Num(c)}), 42);
}

TEST_F(ExternalTest, PlainNamesAndRegisterCallbacks)
{
    EXPECT_EQ(DLL_Convention(int(Real("external_define0", {Str(kLib), Str("ext_zero"), Num(kReal)}))), 0);

    // A name containing "RegisterCallbacks" is called at definition with the
    // four operations, which build a map the game can read.
    ASSERT_GE(Real("external_define0", {Str(kLib), Str("myRegisterCallbacksNow"), Num(kReal)}), 0);
    const double calls = Real("external_define0", {Str(kLib), Str("ext_register_calls"), Num(kReal)});
    const double lastMap = Real("external_define0", {Str(kLib), Str("ext_last_map"), Num(kReal)});
    // Exactly one call, although two more functions were defined after the registering one.
    EXPECT_EQ(Real("external_call0", {Num(calls)}), 1);
    const int map = int(Real("external_call0", {Num(lastMap)}));
    ASSERT_NE(DS_MapGetById(map), nullptr);
    EXPECT_EQ(DS_MapGetById(map)->Size(), 3);
}

}  // namespace
