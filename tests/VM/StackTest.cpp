// Variable and stack instructions: pushes and stores in the self, global,
// local and argument scopes, the "not set" reads, dup, conv and the move form
// of pop; and the check that refuses malformed code before it runs.
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Option/Option_Main.h"
#include "VMFixture.h"
#include "Variable/Variable_Target.h"

namespace {

// Two assembled programs feed the tests. The scripts in kProgram are well formed, so StackTest
// loads them once per test, runs them by name through Run, and compares the returned value or the
// reported error. VMCheck loads kMalformed instead, where the outcome of loading is itself under
// test, and running comes second. Run clears the error flags on entry, so scripts can follow each
// other in one test, but variables stored in the shared instance or in globals stay.
const char* kProgram = R"(
.script store_and_read locals=1
  push.d 2.5
  pop.i.d self.a
  push.l 7
  pop.v.l global.g
  push.v global.g
  pop.v.v local.t
  pushloc t
  push.v self.a
  add.v.v
  ret.v

.script unset_self
  push.v self.never
  ret.v

.script unset_local locals=1
  pushloc nothing
  ret.v

.script unset_global
  pushglb nobody
  ret.v

.script array_store
  push.d 9
  push.i 3
  pop.v.d self.arr[]
  push.i 3
  push.v self.arr[]
  ret.v

.script array_bad_index
  push.i 40000
  break 0xFFFF
  popz.i
  exit

.script array_negative
  push.i -1
  break 0xFFFF
  popz.i
  exit

.script dup_swap
  push.d 1
  conv.d.v
  push.d 2
  conv.d.v
  dup.v 0x0111
  sub.v.v
  ret.v

.script dup_deep
  push.d 5
  conv.d.v
  push.d 1
  conv.d.v
  push.d 2
  conv.d.v
  dup.v 0x8002
  ret.v

.script dup_block
  push.d 8
  conv.d.v
  push.d 2
  conv.d.v
  dup.v 1
  div.v.v
  pop.v.v self.q
  div.v.v
  ret.v

.script dup_swap_bad
  push.d 1
  push.d 2
  dup.d 0x0111
  sub.d.d
  ret.d

.script conv_f_d
  push.f 2.75
  conv.f.d
  ret.d

.script conv_d_s
  push.d 2.75
  conv.d.s
  ret.s

.script conv_big_s
  push.d 1e20
  conv.d.s
  ret.s

.script conv_s_i
  push.s "12"
  conv.s.i
  ret.i

.script move_form
  push.d 1
  push.d 10
  pop.e.d 1 0
  sub.d.d
  ret.d

.script args_store args=1
  push.d 4
  conv.d.v
  pop.v.v arg.0
  push.v arg.0
  ret.v

.script string_empty_dup
  push.s "hello"
  dup.s 0
  popz.s
  conv.s.v
  ret.v
)";

struct StackTest : VMFixture
{
    // Null until SetUp has loaded the program: a failed ASSERT_TRUE returns early, TearDown still
    // runs, and deleting null does nothing.
    CInstance* self = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(Load(kProgram));
        // The id 100001 reappears as the owner in the unset_self message. The instance is in no
        // room or id table, so the fixture alone must delete it.
        self = new CInstance(0, 0, 100001, 0, false);
    }
    void TearDown() override
    {
        // Goes before the base TearDown, which stops the game the instance was made in.
        delete self;
        VMFixture::TearDown();
    }
};

}  // namespace

TEST_F(StackTest, StoresAndReadsInEachScope)
{
    // 2.5 goes through self and 7 through a global and then a local, so the sum 9.5 needs all
    // three scopes to work.
    RValue r = Run("store_and_read", {}, self);
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 9.5);
    // pop.v.l keeps an Int64; pop.i.d stores a Number.
    RValue g;
    // Starting as unset means the Int64 check below can pass only if the read filled g in.
    RValue_InitUnset(&g);
    Variable_GetGlobalValue(100000 + Code_Variable_FindGlobal("g"), ARRAY_INDEX_NONE, &g);
    EXPECT_EQ(g.Kind(), RValueKind::Int64);
    // The index 3 is pushed on top of the value 9 for the store, then again for the read.
    RValue a = Run("array_store", {}, self);
    EXPECT_EQ(a.val, 9);
    // The script overwrites its argument 1 with 4, and needs no self to do so.
    RValue q = Run("args_store", {RValue_Real(1)});
    EXPECT_EQ(q.val, 4);
}

TEST_F(StackTest, ReadsOfUnsetVariablesAndBadIndexesReport)
{
    // Indexes in these messages count from 100000: the first local is 100000, and nobody, the
    // global after g, is 100001.
    const struct
    {
        const char* script;
        const char* error;
    } cases[] = {
        {"unset_self", "Variable 100001.never(100001, -2147483648) not set before reading it."},
        {"unset_local", "local variable nothing(100000, -2147483648) not set before reading it."},
        {"unset_global", "global variable name 'nobody' index (100001) not set before reading it."},
        {"array_bad_index", "Array index must be < 32000"},
        {"array_negative", "Array index must be positive"},
        {"dup_swap_bad", "Argument type 0 currently unhandled by DoDup swap mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RValue r = Run(c.script, {}, self);
        // LastError is empty when nothing was reported, so a script that runs quietly fails here
        // too.
        EXPECT_EQ(LastError(), c.error);
        RValue_Free(&r);
    }
}

TEST_F(StackTest, DupConvAndMoveForms)
{
    // dup_block is the one script here given a self, because it stores its first quotient in
    // self.q.
    EXPECT_EQ(Run("dup_swap").val, 1);             // swapped: 2 - 1
    EXPECT_EQ(Run("dup_deep").val, 5);             // the value two entries down
    EXPECT_EQ(Run("dup_block", {}, self).val, 4);  // 8, 2 duplicated in order: 8 / 2 twice
    EXPECT_EQ(Run("conv_f_d").val, 2.0);
    RValue s = Run("conv_d_s");
    EXPECT_EQ(Str(s), "2.75");
    RValue_Free(&s);
    RValue big = Run("conv_big_s");
    EXPECT_EQ(Str(big), "1e+20");
    RValue_Free(&big);
    EXPECT_EQ(Run("conv_s_i").val, 12);
    EXPECT_EQ(Run("move_form").val, 9);  // exchanged: 10 - 1
    // Discarding the duplicate must leave the original string usable, as it is converted and
    // returned afterwards.
    RValue dup = Run("string_empty_dup");
    EXPECT_EQ(Str(dup), "hello");
    RValue_Free(&dup);
}

// ---- The check before a first run ----------------------------------------------------

namespace {

// Each script but ok breaks one rule. In jump_operand the branch lands inside the two-word double
// of push.d; in heights_differ, join is reached with an empty stack when the branch is taken and
// with one entry otherwise.
const char* kMalformed = R"(
.script jump_out
  b far
  exit
.script jump_operand
  word 0xB6000002
  push.d 1
  exit
.script underflow
  popz.v
  exit
.script heights_differ
  push.i 1
  bt join
  push.i 2
join:
  exit
.script popenv_alone
  popenv top
top:
  exit
.script bad_string
  word 0xC0060000
  word 999
  popz.s
  exit
.script bad_builtin
  word 0xD9020000
  word 99999
  exit
.script operand_past_end
  word 0xC0000000
.script ok
  push.d 1
  ret.d
)";

}  // namespace

// Has no SetUp of its own, since the test edits the program text before loading it.
struct VMCheck : VMFixture
{
};

TEST_F(VMCheck, MalformedCodeIsRefusedWhenTheGameLoadsAndNeverRuns)
{
    // "far" lies outside the code: the assembler takes a label given as a number.
    std::string text = kMalformed;
    text.replace(text.find("b far"), 5, "word 0xB6000100");
    VMFixture& f = *this;
    ASSERT_TRUE(f.Load(text));
    // Taken before any Run, so the messages found in it come from loading alone.
    const std::string atLoad = f.h.Output();
    for (const char* name : {"jump_out", "jump_operand", "underflow", "heights_differ", "popenv_alone", "bad_string",
                             "bad_builtin", "operand_past_end"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(atLoad.find(std::string("code entry ") + name + ": malformed bytecode, at 0x"), std::string::npos);
        // Refused before anything runs it.
        const CScript* script = Script_Get(Script_FindByName(name));
        ASSERT_NE(script, nullptr);
        ASSERT_NE(script->GetCode(), nullptr);
        // Stays 0 for refused code; accepted code has 1, as checked for ok below.
        EXPECT_EQ(script->GetCode()->m_bytecode->m_checked, 0);
        f.Run(name);
        EXPECT_EQ(f.LastError(), std::string("Malformed bytecode in ") + name);
    }
    EXPECT_EQ(atLoad.find("code entry ok:"), std::string::npos);
    // Read before ok is first run, which shows that loading already checked it.
    EXPECT_EQ(Script_Get(Script_FindByName("ok"))->GetCode()->m_bytecode->m_checked, 1);
    EXPECT_EQ(f.Run("ok").val, 1);
    EXPECT_FALSE(f.Errored());
}
