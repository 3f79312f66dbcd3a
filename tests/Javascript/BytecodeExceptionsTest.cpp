// try, catch and finally in bytecode: the run goes on at the handler with the
// thrown value on its stack, frames of called scripts are closed on the way,
// finally blocks run and pass a pending exception on, a throw inside a run
// started by a native method reaches the bytecode that called the method, and
// an exception that nothing catches is reported and ends the runs.
//
// A try block is entered with @@try_hook@@ (catch offset, finally offset) and
// left on its normal path with @@try_unhook@@; a handler starts with the thrown
// value on top of the stack, and the normal path into a finally block pushes a
// placeholder so that both paths agree.
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "JavascriptFixture.h"

namespace {

// The scripts leave traces in the globals note and count, which outlive a run, so a test that
// relies on their values has to set them first or run a script that does.
struct BytecodeExceptions : JavascriptFixture
{
    std::string Program() override
    {
        // Arguments are pushed last first, so the finally offset goes on the stack before the
        // catch offset, and -1 stands for a block that is absent. For call.v the function is
        // pushed last, above the object it is called on, with the arguments below. A catch block
        // that runs on into a finally block pushes a 0 first, because the finally block begins by
        // popping one value.
        return R"(
# Nested try blocks; the inner catch throws again, the outer catch takes it,
# and the outer finally block runs after it.
.script nested locals=2
  push.s ""
  conv.s.v
  pop.v.v local.log
  push.i @outer_finally
  conv.i.v
  push.i @outer_catch
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.i -1
  conv.i.v
  push.i @inner_catch
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.s "a"
  conv.s.v
  call @@throw@@ 1
  popz.v
  push.s "not reached"
  conv.s.v
  ret.v
inner_catch:
  pop.v.v local.e
  pushloc log
  push.s "inner:"
  conv.s.v
  add.v.v
  pushloc e
  add.v.v
  pop.v.v local.log
  call @@finish_catch@@ 0
  popz.v
  pushloc e
  push.s "!"
  conv.s.v
  add.v.v
  call @@throw@@ 1
  popz.v
  push.s "not reached either"
  conv.s.v
  ret.v
outer_catch:
  pop.v.v local.e
  pushloc log
  push.s " outer:"
  conv.s.v
  add.v.v
  pushloc e
  add.v.v
  pop.v.v local.log
  call @@finish_catch@@ 0
  popz.v
  push.i 0
  conv.i.v
outer_finally:
  popz.v
  pushloc log
  push.s " finally"
  conv.s.v
  add.v.v
  pop.v.v local.log
  call @@finish_finally@@ 0
  popz.v
  pushloc log
  ret.v

# A throw two calls down is caught by the caller: the frames between are
# closed and the caller's stack and locals are as they were at the try.
.script thrower args=1 locals=1
  push.v arg.0
  pop.v.v local.x
  push.v arg.0
  call @@throw@@ 1
  popz.v
  push.i 0
  conv.i.v
  ret.v

.script middle args=1
  push.d 3
  conv.d.v
  push.v arg.0
  call thrower 1
  add.v.v
  ret.v

.script caller locals=2
  push.d 7
  conv.d.v
  pop.v.v local.keep
  push.d 100
  conv.d.v
  push.i -1
  conv.i.v
  push.i @caught
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.d 20
  conv.d.v
  call middle 1
  popz.v
  call @@try_unhook@@ 0
  popz.v
  ret.v
caught:
  pop.v.v local.e
  call @@finish_catch@@ 0
  popz.v
  pushloc e
  add.v.v
  pushloc keep
  add.v.v
  ret.v

# A catch block that throws: its finally block still runs, and at its end the
# new exception goes on to the caller.
.script rethrows locals=1
  push.i @rethrow_finally
  conv.i.v
  push.i @rethrow_catch
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.s "x"
  conv.s.v
  call @@throw@@ 1
  popz.v
  call @@try_unhook@@ 0
  popz.v
  push.i 0
  conv.i.v
  b rethrow_finally
rethrow_catch:
  pop.v.v local.e
  pushloc e
  push.s "!"
  conv.s.v
  add.v.v
  call @@throw@@ 1
  popz.v
  call @@finish_catch@@ 0
  popz.v
  push.i 0
  conv.i.v
rethrow_finally:
  popz.v
  push.s "finally ran"
  conv.s.v
  pop.v.v global.note
  call @@finish_finally@@ 0
  popz.v
  push.s "no exception"
  conv.s.v
  ret.v

# A finally block alone (no catch) runs and passes the exception on.
.script finally_only
  push.i @only_finally
  conv.i.v
  push.i -1
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.s "y"
  conv.s.v
  call @@throw@@ 1
  popz.v
  push.i 0
  conv.i.v
only_finally:
  popz.v
  push.s "finally alone"
  conv.s.v
  pop.v.v global.note
  call @@finish_finally@@ 0
  popz.v
  push.s "no exception"
  conv.s.v
  ret.v

.script catches args=1 locals=1
  push.i -1
  conv.i.v
  push.i @took
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.v arg.0
  call script_execute 1
  popz.v
  call @@try_unhook@@ 0
  popz.v
  push.s "missed"
  conv.s.v
  ret.v
took:
  pop.v.v local.e
  call @@finish_catch@@ 0
  popz.v
  pushloc e
  push.s " / "
  conv.s.v
  add.v.v
  push.v global.note
  add.v.v
  ret.v

# Error objects the interpreter raises itself are caught like thrown values.
.script calls_a_number locals=1
  push.i -1
  conv.i.v
  push.i @bad_call
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.d 0
  conv.d.v
  push.d 5
  conv.d.v
  call.v 0
  popz.v
  push.s "called"
  conv.s.v
  ret.v
bad_call:
  pop.v.v local.e
  call @@finish_catch@@ 0
  popz.v
  pushloc e
  ret.v

# A method of a standard object (a native routine) calls a script function
# that throws; the bytecode that called the method catches it.
.script each_caught args=3 locals=1
  push.i -1
  conv.i.v
  push.i @each_took
  conv.i.v
  call @@try_hook@@ 2
  popz.v
  push.v arg.2
  push.v arg.1
  push.v arg.0
  call.v 1
  popz.v
  call @@try_unhook@@ 0
  popz.v
  push.s "missed"
  conv.s.v
  ret.v
each_took:
  pop.v.v local.e
  call @@finish_catch@@ 0
  popz.v
  pushloc e
  ret.v

.script throws_its_argument args=1
  push.v arg.0
  push.s "?"
  conv.s.v
  add.v.v
  call @@throw@@ 1
  popz.v
  exit

.script reset_count
  push.d 0
  conv.d.v
  pop.v.v global.count
  push.s "none"
  conv.s.v
  pop.v.v global.note
  exit

.script read_count
  push.v global.count
  ret.v

.script read_note
  push.v global.note
  ret.v

.script counts_then_throws args=1
  push.v global.count
  push.d 1
  conv.d.v
  add.v.v
  pop.v.v global.count
  push.v arg.0
  call @@throw@@ 1
  popz.v
  exit

.script each_uncaught args=3
  push.v arg.2
  push.v arg.1
  push.v arg.0
  call.v 1
  popz.v
  push.s "went on"
  conv.s.v
  pop.v.v global.note
  exit

# Nothing catches: reported, and the code after the throw never runs.
.script uncaught
  push.s "nobody"
  conv.s.v
  call thrower 1
  popz.v
  push.s "went on"
  conv.s.v
  pop.v.v global.note
  exit
)";
    }

    // Reading the global takes a run of its own, so checks on the last error belong before this
    // call.
    std::string GlobalNote()
    {
        RValue v = Run("read_note");
        Keep(v);
        return Text(v);
    }
};

}  // namespace

TEST_F(BytecodeExceptions, NestedTryBlocksAndRethrows)
{
    RValue log = Run("nested");
    Keep(log);
    EXPECT_FALSE(Errored()) << LastError();
    // The inner block throws "a", and its handler logs it and throws "a!". That goes to the outer
    // handler, not back to the inner one. The log also shows that the outer finally block ran
    // once, after the catch.
    EXPECT_EQ(Text(log), "inner:a outer:a! finally");
    // An exception that was caught must leave neither flag set behind it.
    EXPECT_FALSE(JS_Exception.exceptionPending);
    EXPECT_FALSE(JS_Exception.unwinding);
}

TEST_F(BytecodeExceptions, AThrowInACalledScriptIsCaughtByTheCaller)
{
    // Taken before the run, so that the check afterwards compares depths instead of assuming that
    // the run starts from zero.
    const int depth = VM_State.totalDepth;
    RValue r = Run("caller");
    Keep(r);
    EXPECT_FALSE(Errored()) << LastError();
    // 100 + 20 + 7 = 127. The 3 that middle had pushed must vanish with its frame; if it were left
    // on the stack, the sum would come out differently.
    EXPECT_EQ(r.val, 127) << "the value left on the stack before the try, the thrown 20 and the caller's local 7";
    EXPECT_EQ(VM_State.totalDepth, depth) << "the frames of middle and thrower were closed";
    EXPECT_EQ(VM_State.current, nullptr);
}

TEST_F(BytecodeExceptions, FinallyBlocksRunAndPassTheExceptionOn)
{
    struct Case
    {
        const char* script;
        const char* caught;
    };
    const Case cases[] = {
        {"rethrows", "x! / finally ran"},
        {"finally_only", "y / finally alone"},
    };
    for (const Case& c : cases) {
        // The script catches calls the tested one through script_execute, which takes the plain
        // script index. It returns "missed" if no exception arrives, and otherwise the caught
        // value and the note, joined by " / ".
        RValue r = Run("catches", {RValue_Real(Script_FindByName(c.script))});
        Keep(r);
        EXPECT_FALSE(Errored()) << c.script << ": " << LastError();
        // The first half shows which exception got out: for rethrows it is the "x!" of the catch
        // block, not the first "x". The second half shows that the finally block ran before the
        // exception was passed on.
        EXPECT_EQ(Text(r), c.caught) << c.script;
    }
}

TEST_F(BytecodeExceptions, TheInterpretersOwnErrorsAreCaught)
{
    RValue r = Run("calls_a_number");
    Keep(r);
    EXPECT_FALSE(Errored()) << LastError();
    // The script calls the number 5 as a function. What it catches has to be an object, since the
    // next line reads its class name through pObj.
    ASSERT_EQ(r.Kind(), RValueKind::Object);
    EXPECT_STREQ(r.pObj->ClassName(), "Error");
    EXPECT_EQ(Text(r), "TypeError: Invalid callv target #2");
}

TEST_F(BytecodeExceptions, AThrowInsideANativeMethodsCallbackReachesTheBytecode)
{
    // The reference is made from the script index plus 100000, unlike script_execute above, which
    // is given the bare index.
    RValue callback = Call("@@script_ref@@", {Num(100000 + Script_FindByName("throws_its_argument"))});
    ASSERT_EQ(callback.Kind(), RValueKind::Object);
    RValue array = Call("@@NewArray@@", {Str("p"), Str("q")});
    RValue forEach = Get(array, "forEach");
    ASSERT_EQ(forEach.Kind(), RValueKind::Object);
    // The order matches the script's arguments: arg.0 is the function to call, arg.1 the array it
    // is called on and arg.2 the callback passed to it.
    RValue args[3] = {forEach, array, callback};
    std::vector<RValue> copies;
    copies.reserve(3);
    for (const RValue& a : args)
        copies.push_back(a);
    RValue r = Run("each_caught", copies);
    Keep(r);
    EXPECT_FALSE(Errored()) << LastError();
    // The callback adds "?" to the element it receives and throws the result, so "p" arrives as
    // "p?". Had forEach returned normally, the script would have given "missed".
    EXPECT_EQ(Text(r), "p?") << "the first element's call threw; forEach went no further";
    EXPECT_EQ(VM_State.current, nullptr);
    EXPECT_FALSE(VM_State.thrown.pending);
}

TEST_F(BytecodeExceptions, AnExceptionNothingCatchesIsReportedAndEndsTheRun)
{
    // Sets note to "none" and count to 0. That gives the later checks a known value, which would
    // turn into "went on" if the code after the call were reached.
    Run("reset_count");
    Run("uncaught");
    EXPECT_TRUE(Errored());
    // thrower throws its argument unchanged, so the report carries the text that uncaught passed
    // in.
    EXPECT_EQ(LastError(), "Unable to find a handler for exception nobody\nNO CALLSTACK\n");
    EXPECT_EQ(GlobalNote(), "none") << "the code after the call did not run";
    EXPECT_FALSE(VM_State.thrown.pending);
    EXPECT_EQ(VM_State.current, nullptr);
    // The next run is not disturbed.
    RValue r = Run("caller");
    // The report from the failed run must not linger: this run catches its own exception and has
    // to count as free of errors.
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 127);

    // Thrown from a callback of a native method: the method calls no further
    // script, and the bytecode that called it stops too.
    Run("reset_count");
    // This callback adds 1 to count before it throws, so the number of calls can be read
    // afterwards even though none of them returns normally.
    RValue callback = Call("@@script_ref@@", {Num(100000 + Script_FindByName("counts_then_throws"))});
    RValue array = Call("@@NewArray@@", {Str("first"), Str("second")});
    RValue forEach = Get(array, "forEach");
    std::vector<RValue> args;
    args.reserve(3);
    for (const RValue& a : {forEach, array, callback})
        args.push_back(a);
    Run("each_uncaught", args);
    // Checked before read_count and GlobalNote, which start runs of their own. The text is that of
    // the first element, whose call threw.
    EXPECT_EQ(LastError(), "Unable to find a handler for exception first\nNO CALLSTACK\n");
    // A count of 2 would mean that forEach had gone on to the second element with an exception
    // outstanding.
    EXPECT_EQ(Run("read_count").val, 1) << "the callback ran for the first element only";
    EXPECT_EQ(GlobalNote(), "none");
    EXPECT_FALSE(VM_State.thrown.pending);
}
