// Branches, calls and returns: nested script calls with their frames,
// script_execute, built-in calls, the results of scripts that end without a
// return, the call-depth guard, and debug_get_callstack from bytecode.
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Code/TraceFrame.h"
#include "Debug/Console.h"
#include "VMFixture.h"
#include "support/VMPrograms.h"

#include <cstring>
#include <limits>

namespace {

struct FlowTest : VMFixture
{
    CInstance* self = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(Load(kVMPrograms));
        self = new CInstance(0, 0, 100001, 0, false);
    }
    void TearDown() override
    {
        delete self;
        VMFixture::TearDown();
    }
};

}  // namespace

TEST_F(FlowTest, RecursiveScriptCallsReturnTheirResults)
{
    RValue r = Run("fib", {RValue_Real(20)});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 6765);
    RValue s = Run("sum_to", {RValue_Real(100)});
    EXPECT_EQ(s.val, 4950);
}

TEST_F(FlowTest, AStringBuiltPieceByPieceHoldsEveryPiece)
{
    RValue r = Run("build");
    EXPECT_FALSE(Errored()) << LastError();
    ASSERT_EQ(r.Kind(), RValueKind::String);
    const char* text = r.pRefString->m_pText;
    ASSERT_EQ(std::strlen(text), 40000u);
    EXPECT_EQ(r.pRefString->m_length, 40000);
    bool pairs = true;
    for (size_t i = 0; i < 40000 && pairs; i += 2)
        pairs = text[i] == 'a' && text[i + 1] == 'b';
    EXPECT_TRUE(pairs);
    RValue_Free(&r);
}

namespace {

// s = s + piece, forty times, where the loop may first keep a copy of s in t
// (at step 20), or join s onto itself, or start s from an argument the caller
// still holds: whatever else holds the text must keep what it saw.
const char* kJoins = R"(
.script join_keep args=2 locals=3
  push.v arg.0
  pop.v.v local.s
  push.s ""
  conv.s.v
  pop.v.v local.t
  push.i 0
  conv.i.v
  pop.v.v local.i
more:
  pushloc i
  push.i 40
  set.i.v lt
  bf finished
  pushloc i
  push.i 20
  set.i.v eq
  bf grow
  pushloc s
  pop.v.v local.t
grow:
  pushloc s
  push.v arg.1
  add.v.v
  pop.v.v local.s
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b more
finished:
  pushloc t
  push.s "|"
  conv.s.v
  add.v.v
  pushloc s
  add.v.v
  ret.v

.script join_self locals=2
  push.s "ab"
  conv.s.v
  pop.v.v local.s
  push.i 0
  conv.i.v
  pop.v.v local.i
more_self:
  pushloc i
  push.i 6
  set.i.v lt
  bf done_self
  pushloc s
  pushloc s
  add.v.v
  pop.v.v local.s
  pushloc i
  push.i 1
  add.i.v
  pop.v.v local.i
  b more_self
done_self:
  pushloc s
  ret.v
)";

std::string Times(const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

}  // namespace

struct JoinTest : VMFixture
{
};

TEST_F(JoinTest, AStringGrownInPlaceLeavesEveryOtherHolderWithWhatItHad)
{
    ASSERT_TRUE(Load(kJoins));
    struct Case
    {
        const char* start;
        const char* piece;
    };
    // Pieces short enough to grow into spare room and long enough to move the text.
    const Case cases[] = {{"ab", "cd"}, {"", "x"}, {"start", "a piece longer than a small block holds, to move"}};
    for (const Case& c : cases) {
        RValue start = S(c.start), piece = S(c.piece);
        RValue r = Run("join_keep", {start, piece});
        EXPECT_FALSE(Errored()) << LastError();
        EXPECT_EQ(Str(r), std::string(c.start) + Times(c.piece, 20) + "|" + c.start + Times(c.piece, 40));
        // The caller's own values are as they were.
        EXPECT_EQ(Str(start), c.start);
        EXPECT_EQ(Str(piece), c.piece);
        if (r.Kind() == RValueKind::String) {
            EXPECT_EQ(size_t(r.pRefString->m_length), Str(r).size());
        }
        RValue_Free(&r);
        RValue_Free(&start);
        RValue_Free(&piece);
    }
    RValue self = Run("join_self");
    EXPECT_EQ(Str(self), Times("ab", 64));
    RValue_Free(&self);
}

TEST_F(FlowTest, DeepCallsThatMoveTheStackReturnThroughEveryFrame)
{
    // Thousands of frames outgrow the first stack block several times; every
    // level still finds its own arguments and locals when its call returns.
    RValue r = Run("depth_fast", {RValue_Real(3000)});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 3000.0 * 3001 / 2);
    RValue s = Run("depth_locals", {RValue_Real(3000)});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(s.val, 3000.0 * 3001);
}

TEST_F(FlowTest, LoopsOverLocalsKeepTheKindOfEveryValue)
{
    // Numbers take the quick way through; other kinds go instruction by
    // instruction and must come out the same as without it.
    struct Case
    {
        RValue start;
        RValueKind kind;
        double end;
    };
    const Case cases[] = {
        {RValue_Real(3), RValueKind::Number, 10},
        {RValue_Int64(3), RValueKind::Int64, 10},
        {S("3"), RValueKind::Number, 10},
        {RValue_Real(12.5), RValueKind::Number, 12.5},
    };
    for (const Case& c : cases) {
        // The run takes the value over (a copy would hold a second reference to a string).
        std::vector<RValue> args(1);
        std::memcpy(static_cast<void*>(args.data()), &c.start, sizeof(RValue));
        RValue r = Run("count_from", std::move(args));
        EXPECT_FALSE(Errored()) << LastError();
        EXPECT_EQ(r.Kind(), c.kind);
        EXPECT_EQ(r.Kind() == RValueKind::Int64 ? double(r.v64) : r.val, c.end);
        RValue_Free(&r);
    }
    RValue i = Run("arg_minus_two", {RValue_Int64(7)});
    EXPECT_EQ(i.Kind(), RValueKind::Int64);
    EXPECT_EQ(i.v64, 5);
    RValue n = Run("arg_minus_two", {RValue_Real(7.5)});
    EXPECT_EQ(n.Kind(), RValueKind::Number);
    EXPECT_EQ(n.val, 5.5);
    // An argument that was never given is not read as a number.
    Run("arg_minus_two");
    EXPECT_TRUE(Errored());
}

TEST_F(FlowTest, ScriptsThatEndWithoutReturnGiveZero)
{
    RValue a = Run("calls_no_return");
    EXPECT_EQ(a.Kind(), RValueKind::Number);
    EXPECT_EQ(a.val, 0);
    RValue b = Run("calls_exit");
    EXPECT_EQ(b.Kind(), RValueKind::Number);
    EXPECT_EQ(b.val, 0);
    // A typed return reaches the caller as a value.
    RValue c = Run("calls_ret_int");
    EXPECT_EQ(c.val, 43);
}

TEST_F(FlowTest, ScriptExecuteCallsTheNamedScriptWithTheRestOfTheArguments)
{
    RValue r = Run("via_execute", {RValue_Real(Script_FindByName("join"))});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(Str(r), "xy");
    RValue_Free(&r);
}

TEST_F(FlowTest, ScriptExecuteThroughATableOfScriptsReturnsEachResult)
{
    // acc + 1, + 2, + 3 and + 4 in turn, a million times.
    RValue r = Run("call_table", {RValue_Real(Script_FindByName("add1"))});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 2500000);
}

TEST_F(FlowTest, LoopsOverSelfVariablesAndManyBranches)
{
    const uint32_t before = VM_State.branchCount;
    RValue r = Run("counts", {}, self);
    EXPECT_EQ(r.val, 10000);
    EXPECT_EQ(VM_State.branchCount - before, 10000u);
}

TEST_F(FlowTest, ALoopOfJoinedStoresCountsEveryBranchAndReleasesWhatItReplaces)
{
    const uint32_t before = VM_State.branchCount;
    RValue r = Run("fused");
    EXPECT_FALSE(Errored()) << LastError();
    // s = 1000 * 1.5, m = 7 - 1000 * 3, t = 999 * 2 (the string it held released).
    EXPECT_EQ(r.val, 1500 - 2993 * 10000.0 + 1998 * 100000000.0);
    // 1001 conditional branches and 1000 back.
    EXPECT_EQ(VM_State.branchCount - before, 2001u);
}

TEST_F(FlowTest, CallStackListsTheBuiltinFirstThenNothingForBytecode)
{
    RValue r = Run("outer_names");
    ASSERT_EQ(r.Kind(), RValueKind::Array);
    RValue first, last;
    RValue_InitUnset(&first);
    RValue_InitUnset(&last);
    RValue_GetElement(&first, &r, 0);
    RValue_GetElement(&last, &r, 1);
    EXPECT_EQ(Str(first), "debug_get_callstack");
    EXPECT_EQ(last.Kind(), RValueKind::Number);
    RValue_Free(&first);
    RValue_Free(&r);
}

TEST_F(FlowTest, DeepRecursionEndsWithTheStackOverflowError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_bHeadless = true;
            RValue result;
            RValue arg = RValue_Real(0);
            Script_Execute(Script_FindByName("deep"), nullptr, nullptr, 1, &result, &arg);
        },
        ::testing::ExitedWithCode(1), "Stack overflow detected - deep");
}

TEST_F(FlowTest, TheCallDepthCountsTheCallsOfTheRunsOutside)
{
    // A run started inside another that is 64,536 calls deep: 1,000 more
    // calls reach the limit, one more passes it.
    VMExecContext outside;
    outside.callDepth = VM_MAX_CALL_DEPTH - 1000;
    VM_State.current = &outside;
    RValue r = Run("depth_fast", {RValue_Real(1000)});
    VM_State.current = nullptr;
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 1000.0 * 1001 / 2);
    EXPECT_EQ(VM_State.totalDepth, 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_bHeadless = true;
            VM_State.current = &outside;
            RValue result;
            RValue arg = RValue_Real(1001);
            Script_Execute(Script_FindByName("depth_fast"), nullptr, nullptr, 1, &result, &arg);
        },
        ::testing::ExitedWithCode(1), "Stack overflow detected - depth_fast");
}

namespace {

std::string g_traced;

void TapDebug(const tagIConsole* console, const char* text, void*)
{
    if (console == g_pDebugConsole) g_traced += text;
}

}  // namespace

TEST_F(FlowTest, TracedScriptCallsAreEachWrittenOut)
{
    // fib(4) makes eight nested calls of itself, each written as the call
    // handler writes it.
    g_traced.clear();
    Console_SetTap(TapDebug, nullptr);
    VM_State.trace = true;
    RValue r = Run("fib", {RValue_Real(4)});
    VM_State.trace = false;
    Console_SetTap(nullptr, nullptr);
    EXPECT_EQ(r.val, 3);
    size_t calls = 0;
    for (size_t at = g_traced.find("script call = fib\n"); at != std::string::npos;
         at = g_traced.find("script call = fib\n", at + 1))
        ++calls;
    EXPECT_EQ(calls, 8u) << g_traced;
    EXPECT_NE(g_traced.find("script = fib\n"), std::string::npos) << g_traced;
}

namespace {

struct ReloadTest : VMFixture
{
};

// A call of script 0 by its index, then ret.v.
const uint32_t kCallFirstScript[] = {0xD9020000u, uint32_t(kFunctionScriptIdBase), 0x9C050000u};

double RunCode(CCode* code)
{
    RValue r;
    r = RValue_Undefined();
    VM_ExecuteCode(code, nullptr, nullptr, &r, nullptr, 0, nullptr, 0, nullptr);
    return r.val;
}

}  // namespace

TEST_F(ReloadTest, ACallKeepsToTheScriptTableWhenTheScriptsAreMadeAgain)
{
    // The code outlives the first game; what its call found there must not be used in the second.
    CCode* code = VM_NewCode("caller", kCallFirstScript, 3, 0, 0);
    ASSERT_TRUE(Load(".script one\n  push.i 1\n  conv.i.v\n  ret.v\n"));
    EXPECT_EQ(RunCode(code), 1);
    EXPECT_EQ(RunCode(code), 1);
    h.Stop();
    ASSERT_TRUE(Load(".script two locals=3\n  push.i 2\n  conv.i.v\n  ret.v\n"));
    EXPECT_EQ(RunCode(code), 2);
    EXPECT_EQ(RunCode(code), 2);
    delete code;
}

namespace {

struct FreshSlotTest : VMFixture
{
};

}  // namespace

TEST_F(FreshSlotTest, ANewEntryDoesNotReleaseWhatAnEarlierRunLeftInItsPlace)
{
    // The first run hands its string over as its result; the stack block goes
    // back to the pool with the string's bytes still in it. The second run's
    // ret.e puts a new value in the same place, which must not release them.
    ASSERT_TRUE(Load(".script give\n  push.i 0\n  push.s \"text\"\n  conv.s.v\n  ret.v\n"
                     ".script nothing\n  push.i 0\n  word 0x9C0F0000\n"));
    RValue given = Run("give");
    ASSERT_EQ(given.Kind(), RValueKind::String);
    const int references = given.pRefString->m_refCount;
    RValue none = Run("nothing");
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(none.Kind(), RValueKind::Undefined);
    EXPECT_EQ(given.pRefString->m_refCount, references);
    EXPECT_EQ(Str(given), "text");
    RValue_Free(&given);
}

namespace {

// Comparisons of an argument or a local with a constant by < and > alone,
// branched on both ways, and returns of an argument, a sum or a difference
// from nested calls.
const char* kJoinedSteps = R"(
.script less_than_two args=1 flags=4
  push.v arg.0
  push.d 2
  set.d.v lt
  bf not_less
  push.i 1
  conv.i.v
  ret.v
not_less:
  push.i 0
  conv.i.v
  ret.v

.script more_than_two args=1 flags=4
  push.v arg.0
  push.d 2
  set.d.v gt
  bt more
  push.i 0
  conv.i.v
  ret.v
more:
  push.i 1
  conv.i.v
  ret.v

.script local_less_than_two args=1 locals=1
  push.v arg.0
  pop.v.v local.n
  pushloc n
  push.d 2
  set.d.v lt
  bt less_local
  push.i 0
  conv.i.v
  ret.v
less_local:
  push.i 1
  conv.i.v
  ret.v

.script local_more_than_two args=1 locals=1
  push.v arg.0
  pop.v.v local.n
  pushloc n
  push.d 2
  set.d.v gt
  bf not_more_local
  push.i 1
  conv.i.v
  ret.v
not_more_local:
  push.i 0
  conv.i.v
  ret.v

.script less_than_infinity args=1 flags=4
  push.v arg.0
  push.d inf
  set.d.v lt
  bf not_below
  push.i 1
  conv.i.v
  ret.v
not_below:
  push.i 0
  conv.i.v
  ret.v

.script pass args=1 flags=4
  push.v arg.0
  ret.v

.script sum args=2 flags=4
  push.v arg.0
  push.v arg.1
  add.v.v
  ret.v

.script minus_two args=1 flags=4
  push.v arg.0
  push.i 2
  sub.i.v
  ret.v

.script calls_minus_two args=1 flags=4
  push.v arg.0
  call minus_two 1
  ret.v

.script arg_joins args=1 locals=3
  push.i 100
  conv.i.v
  pop.v.v local.a
  push.v arg.0
  push.i 3
  add.i.v
  pop.v.v local.a
  push.v arg.0
  push.i 1
  sub.i.v
  pop.v.v local.b
  push.v arg.0
  push.i 2
  mul.i.v
  pop.v.v local.c
  pushloc a
  pushloc b
  add.v.v
  pushloc c
  add.v.v
  push.v arg.0
  push.i 6
  and.i.v
  add.v.v
  push.v arg.0
  push.i 8
  or.i.v
  add.v.v
  ret.v

.script passes_on args=2 flags=4
  push.v arg.0
  call pass 1
  push.v arg.1
  push.v arg.0
  call sum 2
  call sum 2
  ret.v
)";

struct JoinedStepTest : VMFixture
{
    void SetUp() override { ASSERT_TRUE(Load(kJoinedSteps)); }
    void TearDown() override
    {
        Value_CompareEpsilon = 0.00001;
        VMFixture::TearDown();
    }
    double Compare(const char* script, double value)
    {
        RValue r = Run(script, {RValue_Real(value)});
        EXPECT_FALSE(Errored()) << LastError();
        return r.val;
    }
};

}  // namespace

TEST_F(JoinedStepTest, LessAndGreaterDecideAsTheTypedComparison)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double epsilon, value, less, more;
    } cases[] = {
        {0.00001, 1, 1, 0},
        {0.00001, 2, 0, 0},
        {0.00001, 3, 0, 1},
        // Within the epsilon of the constant: equal, so neither.
        {0.00001, 2 - 1e-6, 0, 0},
        {0.00001, 2 + 1e-6, 0, 0},
        {0.00001, std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {0.00001, inf, 0, 1},
        {0.00001, -inf, 1, 0},
        // A negative epsilon widens both sides past the constant.
        {-1, 2.5, 1, 1},
        {-1, 1.5, 1, 1},
        {-1, 3.5, 0, 1},
        // A NaN epsilon makes every comparison false.
        {std::numeric_limits<double>::quiet_NaN(), 1, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), inf, 0, 0},
    };
    for (const auto& c : cases) {
        Value_CompareEpsilon = c.epsilon;
        EXPECT_EQ(Compare("less_than_two", c.value), c.less) << c.value << " < 2, epsilon " << c.epsilon;
        EXPECT_EQ(Compare("more_than_two", c.value), c.more) << c.value << " > 2, epsilon " << c.epsilon;
        EXPECT_EQ(Compare("local_less_than_two", c.value), c.less) << "local " << c.value << " < 2";
        EXPECT_EQ(Compare("local_more_than_two", c.value), c.more) << "local " << c.value << " > 2";
    }
    // Infinities of one sign differ by nothing, which a negative epsilon counts as less.
    Value_CompareEpsilon = 0.00001;
    EXPECT_EQ(Compare("less_than_infinity", inf), 0);
    EXPECT_EQ(Compare("less_than_infinity", 1e308), 1);
    Value_CompareEpsilon = -1;
    EXPECT_EQ(Compare("less_than_infinity", inf), 1);
}

TEST_F(JoinedStepTest, AReturnedArgumentOrSumKeepsItsKindAndHolders)
{
    // pass(a) + sum(b, a) through two nested frames, for numbers and for texts.
    RValue n = Run("passes_on", {RValue_Real(2), RValue_Real(5)});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(n.val, 9);
    // The caller still holds the texts it passes.
    RValue kept = S("ab"), piece = S("cd");
    RValue t = Run("passes_on", {kept, piece});
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(Str(t), "abcdab");
    EXPECT_EQ(Str(kept), "ab");
    EXPECT_EQ(Str(piece), "cd");
    RValue_Free(&t);
    RValue_Free(&kept);
    RValue_Free(&piece);
}

TEST_F(JoinedStepTest, StoresAndPushesOfAnArgumentAndAConstantReadTheArgument)
{
    // (x + 3) + (x - 1) + x * 2 + (x & 6) + (x | 8), each stored into or
    // pushed beside locals that hold other numbers.
    EXPECT_EQ(Compare("arg_joins", 5), 8 + 4 + 10 + 4 + 13);
    EXPECT_EQ(Compare("arg_joins", -3.5), -0.5 - 4.5 - 7 + 4 - 3);
}

TEST_F(JoinedStepTest, AReturnedDifferenceKeepsTheKindOfItsArgument)
{
    RValue n = Run("calls_minus_two", {RValue_Real(7.5)});
    EXPECT_EQ(n.Kind(), RValueKind::Number);
    EXPECT_EQ(n.val, 5.5);
    RValue i = Run("calls_minus_two", {RValue_Int64(7)});
    EXPECT_EQ(i.Kind(), RValueKind::Int64);
    EXPECT_EQ(i.v64, 5);
    EXPECT_FALSE(Errored()) << LastError();
}
