// Variable access by name: test, read and write global and instance
// variables whose names are known only at run time, and list an object's own
// variable names. Misses give undefined, false or -1; nothing is reported.
#include "Code/Code_Conversion.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"
#include "Object/Object_Lists.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"

namespace {

// The cast only changes the type, so a null global object stays null and callers test g_pGlobal
// before they use the result.
CInstance* GlobalAsSelf() { return reinterpret_cast<CInstance*>(g_pGlobal); }  // any script object reads as self

// Built-in rows are ordered with the instance ones first. If the first global row were 50, row 49
// would count as an instance variable and row 50 would not; a negative index, meaning no built-in,
// is neither.
bool IsInstanceBuiltin(int index) { return index >= 0 && index < g_BuiltinVariableFirstGlobal; }

// The getters start from an unset result and finish here, so every kind of miss reaches the script
// as undefined, while a value that was read stays as it is.
void UndefinedIfUnset(RValue& result)
{
    if (result.Kind() == RValueKind::Unset) result = RValue_Undefined();
}

// The id of a name on an object: a built-in row, else its variable id (added
// when asked to); -1 for an unknown name.
int IdOf(KTObjectBase* object, const char* name, bool add)
{
    // Built-in names are tried first, so they win over a variable of the same name on the object.
    const int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    const int slot = add ? Code_Variable_FindOrAdd(object, name) : Code_Variable_Find(object, name);
    // The base is added so that one number can stand for either a built-in row or a variable: slot
    // 3 becomes VARIABLE_SLOT_BASE + 3. A failed lookup must stay -1 and not be shifted.
    return slot < 0 ? -1 : slot + VARIABLE_SLOT_BASE;
}

BUILTIN(F_VariableGlobalExists)
{
    result = RValue_Bool(false);
    const char* name = KTGetString(args, 0);
    const int id = IdOf(g_pGlobal, name, false);
    // An instance variable cannot be read on the global object, which has no
    // instance fields for its getter to read.
    if (id < 0 || g_pGlobal == nullptr || IsInstanceBuiltin(id)) return;
    RValue value;
    const bool ok = Variable_GetValue(GlobalAsSelf(), id, ARRAY_INDEX_NONE, &value);
    // A variable that is known by name but was left unset counts as not existing.
    if (ok && value.Kind() != RValueKind::Unset) result = RValue_Bool(true);
    RValue_Free(&value);
}

BUILTIN(F_VariableGlobalGet)
{
    const char* name = KTGetString(args, 0);
    RValue_InitUnset(&result);
    const int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) {
        // A name that belongs to an instance built-in is not then looked up among the global
        // variables; it ends as undefined.
        if (!IsInstanceBuiltin(builtin) && g_pGlobal != nullptr)
            Variable_GetValue(GlobalAsSelf(), builtin, ARRAY_INDEX_NONE, &result);
    } else {
        const int slot = Code_Variable_Find(g_pGlobal, name);
        if (slot >= 0) Variable_GetGlobalValue(slot + VARIABLE_SLOT_BASE, ARRAY_INDEX_NONE, &result);
    }
    UndefinedIfUnset(result);
}

BUILTIN(F_VariableGlobalSet)
{
    const char* name = KTGetString(args, 0);
    const int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) {
        if (!IsInstanceBuiltin(builtin) && g_pGlobal != nullptr)
            Variable_SetValue(GlobalAsSelf(), builtin, ARRAY_INDEX_NONE, &args[1]);
        // Returns for every built-in name, even when nothing was written, so setting an instance
        // built-in on the global object is ignored and no global variable of that name is added.
        return;
    }
    const int slot = Code_Variable_FindOrAdd(g_pGlobal, name);
    if (slot >= 0) Variable_SetGlobalValue(slot + VARIABLE_SLOT_BASE, ARRAY_INDEX_NONE, &args[1]);
}

BUILTIN(F_VariableInstanceExists)
{
    result = RValue_Bool(false);
    const int target = KTGetInt32(args, 0);
    const char* name = KTGetString(args, 1);
    // The target can stand for several instances. The first active one on which the variable is
    // set answers true; the rest are not looked at.
    for (CInstanceIterator it(target, self, other, false); it.Current() != nullptr; it.Next()) {
        CInstance* inst = it.Current();
        if (!inst->IsActive()) continue;
        const int id = IdOf(inst, name, false);
        if (id < 0) continue;
        RValue value;
        const bool ok = Variable_GetValue(inst, id, ARRAY_INDEX_NONE, &value);
        const bool set = ok && value.Kind() != RValueKind::Unset;
        // Freed before the test below, so that the early return and the next round both leave
        // nothing held.
        RValue_Free(&value);
        if (set) {
            result = RValue_Bool(true);
            return;
        }
    }
}

BUILTIN(F_VariableInstanceGet)
{
    const int id = KTGetInt32(args, 0);
    const char* name = KTGetString(args, 1);
    // Works on the single instance found for the id, where variable_instance_exists walks through
    // all that the target covers.
    CInstance* inst = Instance_Find(id);
    RValue_InitUnset(&result);
    if (inst != nullptr) {
        const int var = IdOf(inst, name, false);
        if (var >= 0) Variable_GetValue(inst, var, ARRAY_INDEX_NONE, &result);
    }
    UndefinedIfUnset(result);
}

BUILTIN(F_VariableInstanceSet)
{
    const int id = KTGetInt32(args, 0);
    const char* name = KTGetString(args, 1);
    CInstance* inst = Instance_Find(id);
    if (inst == nullptr) return;
    // Passing true adds an unknown name to the instance, so a set can create a variable; the test
    // and the get pass false and leave the instance as it was.
    const int var = IdOf(inst, name, true);
    if (var >= 0) Variable_SetValue(inst, var, ARRAY_INDEX_NONE, &args[2]);
}

// -5 names the global object; other ids are instances.
KTObjectBase* ObjectOfId(int id)
{
    if (id == VARSCOPE_GLOBAL) return g_pGlobal;
    return Instance_Find(id);
}

BUILTIN(F_VariableInstanceGetNames)
{
    const int id = KTGetInt32(args, 0);
    // The array is made before the object is looked up, so an unknown id or an object without
    // members still gives an array, one with no names stored.
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    KTObjectBase* object = ObjectOfId(id);
    if (object == nullptr || object->Members() == nullptr) return;
    const int scope = id == VARSCOPE_GLOBAL ? VARSCOPE_GLOBAL : VARSCOPE_SELF;
    // pos is the walk's own cursor and key the variable's slot, while next counts the output.
    // Names are therefore packed from 0: slots 4 and 9 fill elements 0 and 1.
    int pos = 0, key = 0, next = 0;
    while (object->Members()->NextEntry(&pos, &key) != nullptr) {
        RValue name;
        RValue_MakeString(&name, Code_Variable_GetName(nullptr, scope, key + VARIABLE_SLOT_BASE));
        RValue_ArraySetElement(&result, &name, next++);
        RValue_Free(&name);
    }
}

BUILTIN(F_VariableInstanceNamesCount)
{
    KTObjectBase* object = ObjectOfId(KTGetInt32(args, 0));
    // -1 marks a missing object or one without a member table, which keeps it apart from a table
    // that holds 0 entries.
    Result_Real(result, object != nullptr && object->Members() != nullptr ? object->Members()->Count() : -1);
}

}  // namespace

// The counts include the value to store: variable_instance_set takes 3, for id, name and value,
// and variable_global_set takes 2, as it needs no id.
void Variable_RegisterBuiltins()
{
    FUNCTION_REGISTER("variable_global_exists", F_VariableGlobalExists, 1);
    FUNCTION_REGISTER("variable_global_get", F_VariableGlobalGet, 1);
    FUNCTION_REGISTER("variable_global_set", F_VariableGlobalSet, 2);
    FUNCTION_REGISTER("variable_instance_exists", F_VariableInstanceExists, 2);
    FUNCTION_REGISTER("variable_instance_get", F_VariableInstanceGet, 2);
    FUNCTION_REGISTER("variable_instance_set", F_VariableInstanceSet, 3);
    FUNCTION_REGISTER("variable_instance_get_names", F_VariableInstanceGetNames, 1);
    FUNCTION_REGISTER("variable_instance_names_count", F_VariableInstanceNamesCount, 1);
}
