// Script functions called as methods, from native code and from bytecode: the
// arguments object of code that uses one, and locals objects that a function
// made during the call takes as its scope (which outlive the call).
#include "Code/Code_GC.h"
#include "Code/VM_Exec.h"
#include "JavascriptFixture.h"

namespace {

struct ScriptFunctionCalls : JavascriptFixture
{
    std::string Program() override
    {
        return R"(
# Uses its arguments object: the first local slot holds it.
.script with_arguments args=2 flags=1 locals=1
  pushloc arguments
  ret.v

.script calls_with_arguments args=1
  push.d 3
  conv.d.v
  push.d 2
  conv.d.v
  push.d 1
  conv.d.v
  push.v arg.0
  push.v arg.0
  call.v 3
  ret.v

# Makes a function value while it runs: its locals object becomes the
# function's scope and must outlive the call.
.script makes_method locals=2
  push.d 42
  conv.d.v
  pop.v.v local.kept
  push.v arg.0
  call @@script_ref@@ 1
  ret.v

.script nested_maker args=1
  push.v arg.0
  call makes_method 1
  ret.v
)";
    }

    RValue ScriptFunction(const char* name)
    {
        RValue f = Call("@@script_ref@@", {Num(100000 + Script_FindByName(name))});
        EXPECT_EQ(f.Kind(), RValueKind::Object) << name;
        return f;
    }

    void CheckArguments(const RValue& a, const RValue& function, int count)
    {
        ASSERT_EQ(a.Kind(), RValueKind::Object);
        EXPECT_STREQ(a.pObj->ClassName(), "Arguments");
        EXPECT_EQ(Get(a, "length").val, count);
        EXPECT_EQ(JS_FindOwnCell(a.pObj, "length")->flags, 6u);
        RValue callee = Get(a, "callee");
        EXPECT_EQ(callee.Kind(), RValueKind::Object);
        EXPECT_EQ(callee.pObj, function.pObj);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(Get(a, std::to_string(i).c_str()).val, i + 1) << i;
        // The store has room for the declared parameters even when fewer came.
        RValue* store = JS_InternalSlot(a.pObj, JS_SLOT_1);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->pObj->m_slotCount, std::max(count, 2));
    }
};

}  // namespace

TEST_F(ScriptFunctionCalls, CodeThatUsesItsArgumentsObjectGetsOne)
{
    RValue f = ScriptFunction("with_arguments");
    // From native code (the call bridge), with one argument of the two declared.
    RValue one = Num(1);
    RValue self = RValue_Undefined();
    RValue fromNative = RValue_Undefined();
    ASSERT_EQ(JS_CallFunction(&self, &fromNative, f.pObj, 1, &one), 0);
    Keep(fromNative);
    CheckArguments(fromNative, f, 1);
    // From bytecode, a call of the function value with three arguments.
    RValue fromBytecode = Run("calls_with_arguments", {f});
    Keep(fromBytecode);
    EXPECT_FALSE(Errored()) << LastError();
    CheckArguments(fromBytecode, f, 3);
}

TEST_F(ScriptFunctionCalls, AFunctionMadeDuringACallKeepsThatCallsLocals)
{
    const double target = 100000 + Script_FindByName("with_arguments");
    struct Case
    {
        const char* how;
        RValue method;
    };
    // Made in the outermost frame of a run, in a nested call's frame, and in a
    // call of a function value from native code.
    RValue maker = ScriptFunction("makes_method");
    RValue viaCall = RValue_Undefined();
    RValue self = RValue_Undefined();
    RValue arg = Num(target);
    ASSERT_EQ(JS_CallFunction(&self, &viaCall, maker.pObj, 1, &arg), 0);
    Keep(viaCall);
    RValue outermost = Run("makes_method", {Num(target)});
    Keep(outermost);
    RValue nested = Run("nested_maker", {Num(target)});
    Keep(nested);
    const Case cases[] = {{"outermost", outermost}, {"nested", nested}, {"native call", viaCall}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.method.Kind(), RValueKind::Object) << c.how;
        auto* ref = static_cast<CScriptRef*>(c.method.pObj);
        ASSERT_EQ(ref->m_boundOther.Kind(), RValueKind::Object) << c.how;
        KTObjectBase* scope = ref->m_boundOther.pObj;
        EXPECT_STREQ(scope->ClassName(), "Locals") << c.how;
        EXPECT_NE(scope->m_flags & KTOBJECT_FLAG_KEPT_SCOPE, 0u) << c.how;
        EXPECT_EQ(scope->m_flags & KTOBJECT_FLAG_DISPOSED, 0u) << c.how;
        EXPECT_EQ(scope->GetSlotPtr(0)->val, 42) << c.how << ": the call's local is still there";
    }
    // Runs that make no function value release their locals at once, and the
    // kept ones survive a collection while the methods hold them.
    for (const Case& c : cases)
        JS_SetMember(g_pGlobal, c.how, &c.method, JS_FLAGS_MEMBER);
    for (int i = 0; i < 50; ++i)
        Run("calls_with_arguments", {ScriptFunction("with_arguments")});
    GC_MarkAndSweep(nullptr);
    GC_WaitForThread();
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<CScriptRef*>(c.method.pObj)->m_boundOther.pObj->GetSlotPtr(0)->val, 42) << c.how;
}
