// The engine built-ins object ("ts"): every built-in function, constant and
// global built-in variable of the engine, as script values; and the call of
// such a function, which goes through the built-in gateway.
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Javascript/Javascript_Object.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstring>
#include <vector>

KTObjectBase* JS_MakeBuiltinsObject(RValue* out)
{
    KTObjectBase* ts = JS_NewPlainObject(out);
    GCContext_Push(ts);
    // Built-ins registered after this point are not on the object.
    const int rows = g_BuiltinFunctionCount;
    for (int i = 0; i < rows; ++i) {
        const BuiltinFunctionRow& row = g_pBuiltinFunctions[i];
        if (row.name == nullptr || row.routine == nullptr) continue;
        RValue fn;
        CScriptRef* f = JS_NewNativeFunction(&fn, row.routine, row.argc);
        f->m_callCppArgs = row.argc;
        RValue index = RValue_Real(i);
        JS_SetInternalSlot(f, JS_SLOT_BUILTIN_ROW, &index, 0);
        JS_SetMember(ts, row.name, &fn, RVALUE_FLAG_ENUMERABLE);
    }
    const int constants = Constant_Count();
    for (int i = 0; i < constants; ++i) {
        const char* name = Constant_GetName(i);
        const RValue* value = Constant_GetValue(i);
        if (name == nullptr || value == nullptr || std::strcmp(name, "global") == 0) continue;
        JS_SetMember(ts, name, value, RVALUE_FLAG_ENUMERABLE);
    }
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const BuiltinVariableRow& row = g_BuiltinVariables[i];
        if (row.name == nullptr || !Var_IsGlobalBuiltin(row.name)) continue;
        RValue accessor = JS_ObjectValue(JS_MakeBuiltinVariableAccessor(row.getter, row.setter));
        JS_SetMember(ts, row.name, &accessor, RVALUE_FLAG_ENUMERABLE);
    }
    GCContext_Pop();
    return ts;
}

bool JS_CallBuiltinRow(KTObjectBase* function, KTObjectBase* self, RValue* result, int argc, RValue* args)
{
    RValue* index = JS_InternalSlot(function, JS_SLOT_BUILTIN_ROW);
    if (index == nullptr || index->Kind() != RValueKind::Number) return false;
    // Built-ins take an instance (or none) as self: any other receiver counts as none.
    CInstance* instance =
        self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? reinterpret_cast<CInstance*>(self) : nullptr;
    std::vector<RValue*> pointers(size_t(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i)
        pointers[size_t(i)] = &args[i];
    RValue scratch = RValue_Undefined();
    RValue* out = result != nullptr ? result : &scratch;
    VM_CallBuiltin(instance, instance, *out, argc, int(index->val), pointers.data());
    RValue_Free(&scratch);
    return true;
}
