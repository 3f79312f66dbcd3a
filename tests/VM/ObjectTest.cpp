// The object runtime's side of the bytecode: unset values pass silently until
// they are stored, thrown errors that no run catches are reported, and calls
// of function values reach scripts with their bound self and declared length.
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Option/Option_Main.h"
#include "VMFixture.h"
#include "Variable/Variable_Target.h"

namespace {

const char* kProgram = R"(
.script unset_roundtrip
  push.v self.never
  pop.v.v self.copy
  exit

.script unset_local locals=2
  push.d 1
  pop.v.d local.first
  pushloc nothing
  ret.v

.script call_method
  push.d 21
  conv.d.v
  push.d 0
  conv.d.v
  push.v global.m
  call.v 1
  ret.v

.script call_number
  push.d 0
  conv.d.v
  push.d 5
  conv.d.v
  call.v 0
  ret.v

.script twice args=1
  push.v arg.0
  push.i 2
  mul.i.v
  ret.v

.script third args=3
  push.v arg.2
  ret.v

.script call_short
  push.d 1
  conv.d.v
  push.d 0
  conv.d.v
  push.v global.m3
  call.v 1
  ret.v
)";

struct ObjectTest : VMFixture
{
    CInstance* self = nullptr;
    std::vector<CScriptRef*> methods;
    void SetUp() override
    {
        ASSERT_TRUE(Load(kProgram, INFO_OBJECT_RUNTIME));
        self = new CInstance(0, 0, 100001, 0, false);
    }
    void TearDown() override
    {
        for (CScriptRef* ref : methods)
            RValue_InitUnset(&ref->m_boundSelf);
        delete self;
        VMFixture::TearDown();
    }
    // A method value around a script, kept in a global.
    CScriptRef* Method(const char* global, const char* script)
    {
        RValue m;
        CScriptRef* ref = RValue_MakeNewScriptRef(&m);
        ref->m_callScript = Script_Get(Script_FindByName(script));
        // Bound to the test's instance: the self value on the stack is not used.
        ref->m_boundSelf.pObj = self;
        ref->m_boundSelf.kind = uint32_t(RValueKind::Object);
        methods.push_back(ref);
        Variable_SetGlobalValue(100000 + Code_Variable_FindGlobal(global), ARRAY_INDEX_NONE, &m);
        return ref;
    }
};

}  // namespace

TEST_F(ObjectTest, UnsetValuesAreReportedWhenStoredAndLocalsAlways)
{
    Run("unset_roundtrip", {}, self);
    // With the standard objects the error is thrown as an error object that no try block catches.
    EXPECT_EQ(LastError(),
              "Unable to find a handler for exception ReferenceError: Attempting to set variable copy to an invalid "
              "value\n\n");
    // The first local slot holds the bound object in the object runtime; the second is unset.
    Run("unset_local", {}, self);
    EXPECT_EQ(LastError(), "local variable nothing(100001, -2147483648) not set before reading it.");
}

TEST_F(ObjectTest, FunctionValuesCallTheirScripts)
{
    Method("m", "twice");
    RValue r = Run("call_method", {}, self);
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(r.val, 42);
    // Declared with three parameters, called with one: the others are undefined.
    CScriptRef* ref = Method("m3", "third");
    ref->AddReal("length", 3, RVALUE_FLAGS_NEW_VARIABLE);
    RValue u = Run("call_short", {}, self);
    EXPECT_FALSE(Errored()) << LastError();
    EXPECT_EQ(u.Kind(), RValueKind::Undefined);
    Run("call_number", {}, self);
    EXPECT_EQ(LastError(), "Unable to find a handler for exception TypeError: Invalid callv target #2\n\n");
}
