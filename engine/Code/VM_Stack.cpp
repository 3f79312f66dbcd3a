// Variable and stack instructions: pushes of immediates and variables, stores
// into variables in every scope, dup, conv and popz.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Code/VM_Internal.h"
#include "Javascript/Javascript_Object.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Form.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

namespace vm {

namespace {

// Selects the rule for Unset values. With the flag set, Push lets an Unset read through, while Pop
// and DoPopLocal refuse to store one; without it, Push reports the read as an error instead.
bool ObjectModel() { return (g_GameInfo.infoFlags & INFO_OBJECT_RUNTIME) != 0; }

// The slot of a local, or null when the object has none by that index.
RValue* LocalSlot(KTObjectBase* obj, int slot, bool create)
{
    // Callers pass ctx->locals unchecked and slots computed as id - VARIABLE_SLOT_BASE, so a null
    // object and an id below the base both end here as null.
    if (obj == nullptr || slot < 0) return nullptr;
    // A slot inside the array is returned even when it holds Unset, whatever create says. Callers
    // that need a real value must therefore test the kind as well as the pointer.
    if (obj->m_slots != nullptr && slot < obj->m_slotCapacity) return &obj->m_slots[slot];
    return create ? obj->GetOrCreateSlotFast(slot) : obj->FindSlot(slot);
}

// Counted copy of a value into an uninitialised destination.
inline void CopyInto(RValue* dst, const RValue* src)
{
    // The destination's old bytes are not released on either path, so it must own nothing when
    // this is called. Plain payloads need no count and are copied bitwise, which also carries the
    // flags over.
    if (!RValue_CopyTakesReference(src)) {
        std::memcpy(static_cast<void*>(dst), src, sizeof(RValue));
        return;
    }
    // The destination may be stale stack bytes. Making it Unset first means RValue_GetElement is
    // not handed garbage that looks like a live value.
    RValue_InitUnset(dst);
    RValue_GetElement(dst, const_cast<RValue*>(src), ARRAY_INDEX_NONE);
}

// Names a scope for error texts: scope -1 gives the id of self as text (or -1 when there is no
// self), other scopes the name of their target. A null name becomes empty text because std::string
// cannot be built from null.
std::string ScopeName(VMExecContext* ctx, int scope)
{
    if (scope == -1) return std::to_string(ctx->self != nullptr ? ctx->self->m_id : -1);
    const char* name = Target_GetObjectName(scope);
    return name != nullptr ? name : "";
}

// The object a member access works on, from a value taken off the stack.
KTObjectBase* MemberObject(VMExecContext* ctx, RValue* value, int scope, int id, bool* failed)
{
    *failed = false;
    // The object returned is borrowed from value, so the caller must keep value alive while it
    // uses the object. The failed flag, not a null result, tells the caller that the value was of
    // a kind that has no members.
    switch (value->Kind()) {
    case RValueKind::Object:
        return value->pObj;
    case RValueKind::Ptr:
        return static_cast<KTObjectBase*>(value->ptr);
    case RValueKind::Undefined:
    case RValueKind::Unset:
        // With badRefsIgnore set nothing is thrown, yet failed is still reported: a read then
        // yields undefined and a store is dropped. Otherwise an Unset value gives a ReferenceError
        // and an undefined one a TypeError.
        if (!VM_State.badRefsIgnore) {
            VM_Throw(value->Kind() == RValueKind::Unset ? "ReferenceError" : "TypeError",
                     "Variable %s.%s(%d, %d) cannot be resolved.", ScopeName(ctx, scope).c_str(),
                     VariableName(ctx, scope, id), id, ARRAY_INDEX_NONE);
        }
        *failed = true;
        return nullptr;
    default:
        VM_Throw("TypeError", "unable to convert to object");
        *failed = true;
        return nullptr;
    }
}

// A member cell of obj or along its prototype chain; null when absent.
RValue* FindMemberCell(KTObjectBase* obj, int slot)
{
    // An Unset cell counts as absent, so the search goes on to the prototype behind it. The guard
    // ends the walk after 1024 objects, which keeps a chain that loops back on itself from hanging
    // the run.
    for (int guard = 0; obj != nullptr && guard < 1024; obj = obj->m_prototype, ++guard)
        if (RValue* cell = LocalSlot(obj, slot, false); cell != nullptr && cell->Kind() != RValueKind::Unset)
            return cell;
    return nullptr;
}

// The key of a -10 access as a member name; empty when it has none.
std::string KeyText(const RValue* key)
{
    if (key->Kind() == RValueKind::String) return Value_StringOrEmpty(key);
    char text[64];
    // A Bool stores its truth in val as a number, so it shares this path: true gives "1". A real
    // 3.0 gives "3", the same name that an Int32 3 gives below.
    if (key->Kind() == RValueKind::Number || key->Kind() == RValueKind::Bool) {
        std::snprintf(text, sizeof text, "%g", key->val);
        return text;
    }
    if (key->Kind() == RValueKind::Int32) return std::to_string(key->v32);
    if (key->Kind() == RValueKind::Int64) return std::to_string(key->v64);
    return "";
}

// Reads a variable by scope into out (left Unset when nothing is read); false when the read failed.
bool ReadVariable(VMExecContext* ctx, int scope, int id, int index, RValue* obj, RValue* key, RValue* out)
{
    // out must come in as Unset, because several cases return true without writing it. Push tells
    // the outcomes apart: false is a failed read, true with an Unset out is a variable that exists
    // in scope but has no value.
    switch (scope) {
    case -1:
        return ctx->self != nullptr && Variable_GetValue(ctx->self, id, index, out);
    case -2:
        return ctx->other != nullptr && Variable_GetValue(ctx->other, id, index, out);
    case -4:
        // The flag makes Push choose its "unable to find any instance" text for this scope instead
        // of the general one.
        g_VariableNoInstanceFound = true;
        return false;
    case -5:
        return Variable_GetGlobalValue(id, index, out);
    case -6:
        // The id alone decides between the two owners: a flagged id is read from the globals, any
        // other from self. Pop uses the same test for its stores.
        if (Variable_IsGlobalFlagged(id)) return Variable_GetGlobalValue(id, index, out);
        return ctx->self != nullptr && Variable_GetValue(ctx->self, id, index, out);
    case -7: {
        // A locals object with neither slots nor capacity fails the read at once, so LocalSlot,
        // which is asked to create here, does not add a slot to it.
        RValue* slot = ctx->locals != nullptr && ctx->locals->m_slotCount + ctx->locals->m_slotCapacity > 0
                           ? LocalSlot(ctx->locals, id - VARIABLE_SLOT_BASE, true)
                           : nullptr;
        if (slot == nullptr) return false;
        return RValue_GetElement(out, slot, index);
    }
    case -8:
        // Locals come first and self is the fallback. Ids below VARIABLE_SLOT_BASE have no local
        // slot and go straight to self.
        if (id >= VARIABLE_SLOT_BASE) {
            RValue* slot = LocalSlot(ctx->locals, id - VARIABLE_SLOT_BASE, false);
            if (slot != nullptr && slot->Kind() != RValueKind::Unset && RValue_GetElement(out, slot, index))
                return true;
            // A failed element read may have left something in out, so it is released and made
            // Unset again before self gets its turn to fill it.
            RValue_Free(out);
            RValue_InitUnset(out);
        }
        return ctx->self != nullptr && Variable_GetValue(ctx->self, id, index, out);
    case -9: {
        bool failed = false;
        KTObjectBase* o = MemberObject(ctx, obj, scope, id, &failed);
        // Returning true with undefined is deliberate: either MemberObject has thrown already or
        // bad references are ignored, and in both cases Push must not add an error of its own.
        if (failed) {
            *out = RValue_Undefined();
            return true;
        }
        if (RValue* cell = FindMemberCell(o, id - VARIABLE_SLOT_BASE)) {
            // The accessor may have been found on a prototype, but the getter is called with o,
            // the object the access named. The array index applies only to plain cells.
            if (cell->Kind() == RValueKind::Accessor && cell->pObj != nullptr)
                JS_CallGetter(o, out, cell->pObj);
            else
                RValue_GetElement(out, cell, index);
        } else {
            *out = RValue_Undefined();
        }
        return true;
    }
    case -10: {
        // For an array the key is an element index, converted by way of a real. A false result
        // here lets Push look at ArrayIndexError and print the range.
        if (obj->Kind() == RValueKind::Array) {
            const int i = Real_TruncInt32(RValue_ToReal(key));
            if (!RValue_GetElement(out, obj, i)) return false;
            return true;
        }
        bool failed = false;
        KTObjectBase* o = MemberObject(ctx, obj, scope, id, &failed);
        if (failed) {
            *out = RValue_Undefined();
            return true;
        }
        const std::string name = KeyText(key);
        RValue* cell = nullptr;
        // The walk stops at the first object that has the name, even if its cell is Unset, and the
        // result is then undefined. FindMemberCell differs: it skips Unset cells and looks further
        // along the chain.
        for (KTObjectBase* p = o; p != nullptr && cell == nullptr; p = p->m_prototype)
            cell = p->FindMember(name.c_str());
        if (cell != nullptr && cell->Kind() != RValueKind::Unset)
            CopyInto(out, cell);
        else
            *out = RValue_Undefined();
        return true;
    }
    case -11:
        return Variable_GetLocal(id, index, out);
    case -12:
        // Searches the running code's locals first and then each m_outer object, so the nearest
        // set variable hides those further out. When none is found, out stays Unset and true is
        // returned, which Push reports as "not set" outside the object model.
        for (KTObjectBase* o = ctx->locals; o != nullptr; o = o->m_outer) {
            RValue* slot = LocalSlot(o, id - VARIABLE_SLOT_BASE, false);
            if (slot != nullptr && slot->Kind() != RValueKind::Unset) return RValue_GetElement(out, slot, index);
        }
        return true;
    case -13: {
        // The id packs two numbers: the argument's index in the low 8 bits and how many m_outer
        // links to climb in the next 8. For example 0x0203 means argument 3 of the locals object
        // two links out.
        const int n = id & 0xFF;
        const int climb = (id >> 8) & 0xFF;
        if (climb == 0) {
            // Without a climb the arguments are read straight from the context. An index at or
            // past argc leaves out Unset and still returns true.
            if (n < ctx->argc) CopyInto(out, &ctx->args[n]);
            return true;
        }
        KTObjectBase* o = ctx->locals;
        // The climb may run off the end and leave o null; LocalSlot turns that into a null slot,
        // and the read fails below.
        for (int i = 0; i < climb && o != nullptr; ++i)
            o = o->m_outer;
        // Slot 0 of the locals object reached holds the arguments object, and slot 1 of that holds
        // the object whose slots are the argument values. Pop follows the same path when it stores
        // to an outer argument.
        RValue* arguments = LocalSlot(o, 0, false);
        if (arguments == nullptr || arguments->Kind() != RValueKind::Object) return false;
        RValue* values = LocalSlot(arguments->pObj, 1, false);
        if (values == nullptr || values->Kind() != RValueKind::Object) return false;
        RValue* item = LocalSlot(values->pObj, n, false);
        if (item != nullptr) CopyInto(out, item);
        return true;
    }
    case -14:
        // Nothing is read for this scope: out stays Unset and Push decides whether that is an
        // error.
        return true;
    default:
        // Scope -3 and scopes from 0 up name targets outside the context. Other numbers not
        // handled above are a failed read.
        if (scope == -3 || scope >= 0) return Variable_GetValueOfTarget(scope, id, index, out);
        return false;
    }
}

// What one variable access took off the stack. obj is filled for scopes -9 and -10, key for -10
// only, and the two are owned here until ReleaseVarOperands. id keeps -1 when the instruction has
// no operand, and index keeps ARRAY_INDEX_NONE when the access names the whole variable.
struct VarOperands
{
    int id = -1;
    int scope = 0;
    int index = ARRAY_INDEX_NONE;
    RValue obj;
    RValue key;
    bool bad = false;  // a scope taken from the stack named a member access
};

// Takes the index, scope and object values of a variable access off the stack.
uint8_t* TakeVarOperands(uint32_t word, uint32_t ref, bool withRef, uint8_t* sp, VarOperands& v)
{
    // The stack grows downwards, so taking an entry raises sp. The order is fixed: index, scope,
    // object, key. With no operand word the scope is the low 16 bits of the instruction,
    // sign-extended, so 0xFFF9 means scope -7.
    if (!withRef) {
        v.scope = int16_t(word & 0xFFFF);
    } else {
        v.id = int(ref & VM_REF_ID_MASK);
        if ((ref & VM_REF_NO_INDEX) == 0) {
            v.index = I32(sp);
            sp += VM_STACK_WORD;
        }
        if (ref & VM_REF_SCOPE_IN_WORD) {
            v.scope = int16_t(word & 0xFFFF);
            // The base is added back when the word holds the scope relative to VARIABLE_SLOT_BASE,
            // so the sum can exceed what the 16 bits could carry.
            if (ref & VM_REF_SCOPE_PLUS_ID) v.scope += VARIABLE_SLOT_BASE;
        } else {
            v.scope = I32(sp);
            sp += VM_STACK_WORD;
            // The entries a member access would take were not counted when the
            // code was checked: such a scope must come from the word itself.
            if (v.scope == -9 || v.scope == -10) {
                // Stops with sp just above the scope word and with obj and key untouched. Both
                // callers test bad before they use the operands and raise an error.
                v.bad = true;
                return sp;
            }
        }
    }
    if (v.scope == -9 || v.scope == -10) {
        // The bytes are moved, not copied with a count: the stack's reference now belongs to v,
        // and the old entry must be treated as stale. Each path that got this far has to call
        // ReleaseVarOperands once.
        std::memcpy(static_cast<void*>(&v.obj), sp, sizeof(RValue));
        sp += sizeof(RValue);
        if (v.scope == -10) {
            std::memcpy(static_cast<void*>(&v.key), sp, sizeof(RValue));
            sp += sizeof(RValue);
        }
    }
    return sp;
}

// Releases both values whatever the scope was, relying on the ones that were not taken being in
// their initial state.
void ReleaseVarOperands(VarOperands& v)
{
    RValue_Free(&v.obj);
    RValue_Free(&v.key);
}

}  // namespace

// ---- Push -----------------------------------------------------------------------------

uint8_t* Push(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    // Immediates come first, each as one 8-byte entry built from the operand or from the word
    // itself. Only VMT_VAR goes on past the switch, to a variable read that leaves a full RValue.
    switch (VM_Type1(word)) {
    case VMT_DOUBLE:
    case VMT_LONG:
        // The operand's 8 bytes are already the entry's bit pattern for both types, so one raw
        // copy serves double and long.
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VMT_FLOAT:
        sp -= 8;
        PutF32(sp, F32(operand));
        return sp;
    case VMT_INT:
    case VMT_BOOL:
        sp -= 8;
        PutI32(sp, I32(operand));
        return sp;
    case VMT_ERROR:
        sp -= 8;
        // The immediate sits in the instruction word and no operand is read. Low bits 0xFFFE give
        // -2, stored as a 32-bit integer entry.
        PutI32(sp, int16_t(word & 0xFFFF));
        return sp;
    case VMT_STRING: {
        const char* text = GameData_String(I32(operand));
        sp -= 8;
        // Each push makes its own RefString, owned by the stack entry and dropped by whoever takes
        // it. A missing text becomes a null pointer, which EntryText and the string paths of DoDup
        // and DoConv accept.
        PutPtr(sp, text != nullptr ? NewRefString(text) : nullptr);
        return sp;
    }
    case VMT_DEBUGSTRING: {
        const int32_t i = I32(operand);
        // The index is checked against both ends of the table, and one outside it pushes a null
        // string entry.
        const char* text = (i >= 0 && i < VM_State.debugStringCount) ? VM_State.debugStrings[i] : nullptr;
        sp -= 8;
        PutPtr(sp, text != nullptr ? NewRefString(text) : nullptr);
        return sp;
    }
    case VMT_VAR:
        break;
    default:
        return sp;
    }

    const bool withRef = (word & VM_WORD_HAS_OPERAND) != 0;
    if (withRef) {
        // An argument of the running script, the most frequent read, goes straight through.
        const uint32_t ref = U32(operand);
        // The masked test demands no index, a scope in the word without the added base, and zero
        // in bits 8-15, which means no climb to outer locals. So id 0x0002 passes, while 0x0102 is
        // left to ReadVariable.
        if ((ref & (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD | VM_REF_SCOPE_PLUS_ID | 0xFF00u)) ==
                (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD) &&
            int16_t(word & 0xFFFF) == -13) {
            const int n = int(ref & 0xFF);
            // An argument that was not given or is Unset falls through to the general path, which
            // repeats the lookup and raises the proper error where one is due.
            if (n < ctx->argc && ctx->args[n].Kind() != RValueKind::Unset) {
                sp -= sizeof(RValue);
                CopyInto(Val(sp), &ctx->args[n]);
                return sp;
            }
        }
    }
    VarOperands v;
    // The operands are moved off before room is made for the result, so the result may lie on top
    // of where they were. A -9 access without an index takes one value and pushes one, leaving sp
    // where it started.
    sp = TakeVarOperands(word, withRef ? U32(operand) : 0, withRef, sp, v);
    sp -= sizeof(RValue);
    RValue* out = Val(sp);
    // From here the entry is valid on each way out. The error paths return with it still pushed,
    // so the stack depth is the same whether or not the read worked.
    RValue_InitUnset(out);
    if (v.bad) {
        VM_Error(ctx, "Push :: Execution Error - Variable references invalid object (%d).%s", v.scope,
                 VariableName(ctx, v.scope, v.id));
        return sp;
    }
    GCContext_Push(nullptr);
    // Both flags are outputs of the read below and pick the error text afterwards. Without the
    // reset, a flag left by an earlier access would produce the wrong message.
    g_VariableNoInstanceFound = false;
    ArrayIndexError.m_flag = false;
    const bool ok = ReadVariable(ctx, v.scope, v.id, v.index, &v.obj, &v.key, out);
    GCContext_Pop();
    ReleaseVarOperands(v);
    // A throw raised during the read takes precedence over the errors below. The operands are
    // already released and the result entry is on the stack, so nothing else is owed.
    if (VM_State.thrown.pending) return sp;
    // The read succeeded but the variable holds nothing. Under the object model this is let
    // through, and the Unset entry is left for the consumer to judge.
    if (ok && out->Kind() == RValueKind::Unset && !ObjectModel()) {
        VM_Error(ctx, "Variable %s.%s(%d, %d) not set before reading it.", ScopeName(ctx, v.scope).c_str(),
                 VariableName(ctx, v.scope, v.id), v.id, v.index);
    } else if (!ok) {
        // For self the message shows the instance's id, which says more than the scope number -1.
        const int shown = v.scope == -1 && ctx->self != nullptr ? ctx->self->m_id : v.scope;
        // The most specific cause wins: a bad index first, then a missing instance, then the
        // general text.
        if (ArrayIndexError.m_flag)
            VM_Error(ctx, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                     ArrayIndexError.m_index1, ArrayIndexError.m_index2, ArrayIndexError.m_rowCount,
                     ArrayIndexError.m_rowLength, v.scope, VariableName(ctx, v.scope, v.id), v.id, v.index);
        else if (g_VariableNoInstanceFound)
            VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", v.scope,
                     Object_GetName(v.scope));
        else
            VM_Error(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown,
                     VariableName(ctx, v.scope, v.id), v.id, v.index);
    }
    return sp;
}

// Reads a whole local without decoding index or scope, since the instruction itself implies them.
// Unlike Push, it treats an unset local as an error in either object mode.
uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    const int id = int(U32(operand) & VM_REF_ID_MASK);
    sp -= sizeof(RValue);
    RValue* slot = LocalSlot(ctx->locals, id - VARIABLE_SLOT_BASE, true);
    // Missing locals, an id below the slot base and a slot just created all end here. The entry is
    // made Unset before the error, so that the stack holds a valid value if the run goes on.
    if (slot == nullptr || slot->Kind() == RValueKind::Unset) {
        RValue_InitUnset(Val(sp));
        VM_Error(ctx, "local variable %s(%d, %d) not set before reading it.", VariableName(ctx, -7, id), id,
                 ARRAY_INDEX_NONE);
        return sp;
    }
    CopyInto(Val(sp), slot);
    return sp;
}

// The counterpart of DoPushLocal for the global object: no index, no search, and an unset global
// is an error in either object mode.
uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    const int id = int(U32(operand) & VM_REF_ID_MASK);
    sp -= sizeof(RValue);
    RValue* slot = LocalSlot(g_pGlobal, id - VARIABLE_SLOT_BASE, true);
    if (slot == nullptr || slot->Kind() == RValueKind::Unset) {
        RValue_InitUnset(Val(sp));
        VM_Error(ctx, "global variable name '%s' index (%d) not set before reading it.", VariableName(ctx, -5, id), id);
        return sp;
    }
    CopyInto(Val(sp), slot);
    return sp;
}

// Calls the built-in's getter from the table with no instance and no array index, letting it write
// directly into the stack entry.
uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    const int id = int(U32(operand) & VM_REF_ID_MASK);
    sp -= sizeof(RValue);
    // The entry starts as 0.0, so it is a valid number when the variable has no getter or the id
    // is past the table.
    PutValue(sp, RValue_Real(0.0));
    if (id < g_BuiltinVariableCount) {
        if (g_BuiltinVariables[id].getter != nullptr) g_BuiltinVariables[id].getter(nullptr, ARRAY_INDEX_NONE, Val(sp));
    } else {
        VM_Error(ctx, "DoPushBuiltin :: variable index is out of range %d max is %d", id, g_BuiltinVariableCount);
    }
    return sp;
}

// The value is the low half of the word, sign-extended: 0xFFFF pushes -1. It takes one 8-byte
// integer entry.
uint8_t* DoPushShort(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext*)
{
    sp -= 8;
    PutI32(sp, int16_t(word & 0xFFFF));
    return sp;
}

// ---- Pop ------------------------------------------------------------------------------

namespace {

// Reads the value being stored by its entry type; false for a delete.
bool TakeValue(uint32_t type, bool formV, uint8_t* p, RValue* out)
{
    // Starting from Unset means the caller can release out even when no case below fills it. sp is
    // not advanced here; the caller does that by the entry's size.
    RValue_InitUnset(out);
    switch (type) {
    case VMT_DOUBLE:
        *out = RValue_Real(F64(p));
        return true;
    case VMT_INT:
        *out = RValue_Real(I32(p));
        return true;
    // Only the form with VMT_VAR as first type keeps a 64-bit integer as Int64. The other form
    // turns it into a real, which is exact for magnitudes up to 2^53.
    case VMT_LONG:
        *out = formV ? RValue_Int64(I64(p)) : RValue_Real(double(I64(p)));
        return true;
    case VMT_BOOL:
        *out = RValue_Bool(I32(p) != 0);
        return true;
    case VMT_VAR:
        // Values and strings are moved: out takes over the stack's reference, so the entry must be
        // dropped without being released.
        std::memcpy(static_cast<void*>(out), p, sizeof(RValue));
        return true;
    case VMT_STRING:
        out->kind = uint32_t(RValueKind::String);
        out->pRefString = static_cast<RefString*>(Ptr(p));
        return true;
    case VMT_UNDEFINED:
        *out = RValue_Undefined();
        return true;
    default:
        return false;
    }
}

// Deletes answer with a full value entry, not the 8-byte boolean entry, and sp is updated in the
// caller.
void PushBool(uint8_t*& sp, bool b)
{
    sp -= sizeof(RValue);
    PutValue(sp, RValue_Bool(b));
}

}  // namespace

// Handles three forms, told apart by the first type: VMT_ERROR rearranges the stack, VMT_INT has
// the value above the access operands, and VMT_VAR has the operands above the value. The last two
// take everything off the stack first, store by scope and release what they took at the end. A
// delete is the VMT_VAR form with no value.
uint8_t* Pop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    if (t1 == VMT_ERROR) {
        // Moves the top entry down past others without changing any counts. When the distance c
        // equals the entry size s, the two topmost blocks simply trade places: with both at 16,
        // bytes 16-31 move to 0-15 and the saved ones land at 16-31. The signed second byte of the
        // word then adjusts sp in stack words.
        const int s = kStackSize[t2];
        const int c = VM_STACK_WORD * int(int8_t(word & 0xFF));
        uint8_t saved[16];
        std::memcpy(saved, sp, size_t(s));
        std::memmove(sp + c - s, sp + c, size_t(c));
        std::memcpy(sp + c, saved, size_t(s));
        return sp + VM_STACK_WORD * int(int8_t((word >> 8) & 0xFF));
    }
    if (t1 != VMT_INT && t1 != VMT_VAR) {
        VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    const bool formV = t1 == VMT_VAR;
    const uint32_t ref = U32(operand);
    const bool isDelete = formV && t2 == VMT_DELETE;
    RValue value;
    VarOperands v;
    // The order of the two steps follows the layout of each form. Swapping them would read operand
    // bytes as the value and the other way round.
    if (!formV) {
        TakeValue(t2, false, sp, &value);
        sp += kStackSize[t2];
        sp = TakeVarOperands(word, ref, true, sp, v);
    } else {
        sp = TakeVarOperands(word, ref, true, sp, v);
        if (!isDelete) {
            if (v.bad) {
                // The value still leaves the stack, so the entries below stay in place.
                TakeValue(t2, true, sp, &value);
                sp += kStackSize[t2];
                RValue_Free(&value);
            } else {
                TakeValue(t2, true, sp, &value);
                sp += kStackSize[t2];
            }
        }
    }
    if (v.bad) {
        // In the VMT_VAR form the value was released above, so only the other form still owns one.
        // Object and key were not taken for a bad scope and need no release.
        if (!formV) RValue_Free(&value);
        VM_Error(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", v.scope,
                 VariableName(ctx, v.scope, v.id));
        return sp;
    }
    if (ref & VM_REF_NOT_CONFIGURABLE) value.flags &= ~RVALUE_FLAG_CONFIGURABLE;
    // An Unset value owns nothing, so only the access operands are released before leaving.
    if (!isDelete && value.Kind() == RValueKind::Unset && ObjectModel()) {
        VM_Throw("ReferenceError", "Attempting to set variable %s to an invalid value",
                 VariableName(ctx, v.scope, v.id));
        ReleaseVarOperands(v);
        return sp;
    }

    const int id = v.id;
    const int index = v.index;
    bool ok = true;
    // The stores below report a bad index through this flag, which is then turned into ok. It has
    // to be cleared first, or an old failure would be blamed on this store.
    ArrayIndexError.m_flag = false;
    CInstance* target = nullptr;
    switch (v.scope) {
    case -1:
    case -2:
        // A delete or a missing instance leaves ok false and ends in the general "set failed"
        // error below the switch.
        target = v.scope == -1 ? ctx->self : ctx->other;
        ok = !isDelete && target != nullptr && Variable_SetValue(target, id, index, &value);
        break;
    case -5:
        if (!isDelete) Variable_SetGlobalValue(id, index, &value);
        break;
    case -6:
    case -8:
        if (isDelete) break;
        // Both scopes store by the same rule: a flagged id goes to the globals, any other to self.
        if (Variable_IsGlobalFlagged(id))
            Variable_SetGlobalValue(id, index, &value);
        else
            ok = ctx->self != nullptr && Variable_SetValue(ctx->self, id, index, &value);
        break;
    case -7: {
        RValue* slot = LocalSlot(ctx->locals, id - VARIABLE_SLOT_BASE, true);
        if (slot == nullptr) {
            ok = false;
            break;
        }
        if (isDelete) {
            // A delete leaves the local as it is and only answers whether it already holds
            // undefined.
            PushBool(sp, slot->Kind() == RValueKind::Undefined);
            break;
        }
        RValue_SetElement(slot, &value, index);
        ok = !ArrayIndexError.m_flag;
        break;
    }
    case -9: {
        bool failed = false;
        KTObjectBase* o = MemberObject(ctx, &v.obj, v.scope, id, &failed);
        if (failed) {
            // When bad references are ignored, MemberObject has not thrown, so a delete raises its
            // own error here. A store to such an object is dropped without one.
            if (isDelete && !VM_State.thrown.pending) VM_Throw("ReferenceError", "Cannot find variable to delete");
            break;
        }
        if (isDelete) {
            RValue out;
            const KTDeletePropertyHook remove = o->DeletePropertyHook();
            // Deleting is left to the object's own hook. An object without a hook answers false.
            const bool done = remove != nullptr && remove(o, &out, VariableName(ctx, v.scope, id), false);
            PushBool(sp, done);
            break;
        }
        // The prototype chain is searched only for a setter, which is called with o itself. A
        // plain cell found on a prototype is not written; the store goes to o's own slot below and
        // hides it.
        RValue* cell = FindMemberCell(o, id - VARIABLE_SLOT_BASE);
        if (cell != nullptr && cell->Kind() == RValueKind::Accessor && cell->pObj != nullptr) {
            JS_CallSetter(o, &value, cell->pObj);
            break;
        }
        RValue* own = LocalSlot(o, id - VARIABLE_SLOT_BASE, false);
        if (own != nullptr && own->Kind() != RValueKind::Unset) {
            if ((own->flags & RVALUE_FLAG_WRITABLE) == 0 && !o->IsExtensible()) break;
            // The flags describe the property and not the value being stored, so they are saved
            // around the store and put back.
            const uint32_t flags = own->flags;
            GCContext_Push(o);
            RValue_SetElement(own, &value, index);
            GCContext_Pop();
            own->flags = flags;
        } else {
            // A property that o did not have is created and given the flags of a new variable.
            own = LocalSlot(o, id - VARIABLE_SLOT_BASE, true);
            GCContext_Push(o);
            RValue_SetElement(own, &value, index);
            GCContext_Pop();
            own->flags = RVALUE_FLAGS_NEW_VARIABLE;
        }
        ok = !ArrayIndexError.m_flag;
        break;
    }
    case -10: {
        if (v.obj.Kind() == RValueKind::Array && !isDelete) {
            const int i = Real_TruncInt32(RValue_ToReal(&v.key));
            RValue_SetElement(&v.obj, &value, i);
            ok = !ArrayIndexError.m_flag;
            break;
        }
        bool failed = false;
        // MemberObject is called only for kinds it can resolve. The rest go straight to the error
        // below, which unlike MemberObject's own can show the key.
        KTObjectBase* o = (v.obj.Kind() == RValueKind::Object || v.obj.Kind() == RValueKind::Ptr)
                              ? MemberObject(ctx, &v.obj, v.scope, id, &failed)
                              : nullptr;
        if (o == nullptr) {
            // With bad references ignored, the store or delete is dropped silently.
            if (!VM_State.badRefsIgnore && !VM_State.thrown.pending)
                VM_Throw("TypeError", "Variable %s[%s](%d, %d) cannot be resolved.", ScopeName(ctx, v.scope).c_str(),
                         KeyText(&v.key).c_str(), id, index);
            break;
        }
        const std::string name = KeyText(&v.key);
        if (isDelete) {
            RValue out;
            const KTDeletePropertyHook remove = o->DeletePropertyHook();
            const bool done = remove != nullptr && remove(o, &out, name.c_str(), false);
            PushBool(sp, done);
            break;
        }
        RValue* cell = o->GetOrCreateMemberByName(name.c_str());
        if (cell != nullptr) {
            GCContext_Push(o);
            // The key has already picked the cell, so the whole value is stored with no array
            // index.
            RValue_SetElement(cell, &value, ARRAY_INDEX_NONE);
            GCContext_Pop();
            cell->flags = RVALUE_FLAGS_NEW_VARIABLE;
        }
        break;
    }
    case -11:
        if (isDelete)
            PushBool(sp, Variable_DeleteLocal(id, index));
        else
            Variable_SetLocal(id, index, &value);
        break;
    case -12: {
        RValue* slot = nullptr;
        // Finds the nearest set variable from the running locals outwards, in the same order as
        // the read in ReadVariable. A store creates nothing: if no scope has the variable, it
        // fails.
        for (KTObjectBase* o = ctx->locals; o != nullptr && slot == nullptr; o = o->m_outer) {
            RValue* s = LocalSlot(o, id - VARIABLE_SLOT_BASE, false);
            if (s != nullptr && s->Kind() != RValueKind::Unset) slot = s;
        }
        if (isDelete) {
            const bool configurable = slot != nullptr && (slot->flags & RVALUE_FLAG_CONFIGURABLE) != 0;
            if (configurable) {
                RValue_Free(slot);
                // The slot becomes Undefined and not Unset, so later lookups still stop at it and
                // do not find a variable of the same id further out.
                slot->kind = uint32_t(RValueKind::Undefined);
            }
            PushBool(sp, configurable);
            break;
        }
        if (slot == nullptr) {
            ok = false;
            break;
        }
        // Storing undefined replaces the whole slot and ignores any index. The old content is
        // released first, and the slot's flags stay.
        if (t2 == VMT_UNDEFINED) {
            RValue_Free(slot);
            slot->kind = uint32_t(RValueKind::Undefined);
            break;
        }
        RValue_SetElement(slot, &value, index);
        ok = !ArrayIndexError.m_flag;
        break;
    }
    case -13: {
        if (isDelete) {
            PushBool(sp, false);
            break;
        }
        const int n = id & 0xFF;
        const int climb = (id >> 8) & 0xFF;
        if (climb == 0) {
            // A store to an argument that was not passed is ignored without an error.
            if (n < ctx->argc) {
                // The old argument is released before its place is overwritten, because CopyInto
                // treats the destination as owning nothing. The copy holds its own reference, so
                // releasing value at the end is still right.
                RValue_Free(&ctx->args[n]);
                CopyInto(&ctx->args[n], &value);
            }
            break;
        }
        KTObjectBase* o = ctx->locals;
        for (int i = 0; i < climb && o != nullptr; ++i)
            o = o->m_outer;
        RValue* arguments = LocalSlot(o, 0, false);
        RValue* values = arguments != nullptr && arguments->Kind() == RValueKind::Object
                             ? LocalSlot(arguments->pObj, 1, false)
                             : nullptr;
        // Reached when the climb runs past the outermost locals or the arguments object is not
        // laid out as expected. ok stays true, so this error is not followed by the general one.
        if (values == nullptr || values->Kind() != RValueKind::Object) {
            VM_Error(ctx, "Unable to find any instance for argument scope '%d / %d'", n, climb);
            break;
        }
        RValue* item = LocalSlot(values->pObj, n, true);
        RValue_SetElement(item, &value, ARRAY_INDEX_NONE);
        break;
    }
    default:
        // Only scopes from 0 up name targets here. The negative ones without a case of their own,
        // -3 and -4 among them, are errors for a store.
        if (v.scope >= 0) {
            if (!isDelete) ok = Variable_SetValueOnTargets(v.scope, id, index, &value);
        } else {
            VM_Error(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", v.scope,
                     VariableName(ctx, v.scope, id));
        }
        break;
    }
    // An error that has already thrown or is ending the run must not be covered by a second, less
    // exact one.
    if (!ok && !VM_State.thrown.pending && !ctx->aborting) {
        if (ArrayIndexError.m_flag)
            VM_Error(ctx, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                     ArrayIndexError.m_index1, ArrayIndexError.m_index2, ArrayIndexError.m_rowCount,
                     ArrayIndexError.m_rowLength, v.scope, VariableName(ctx, v.scope, id), id, index);
        else
            VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                     VariableName(ctx, v.scope, id));
    }
    // The common end for all the cases that break out early. The stores above are done with value,
    // and for a delete it was not filled.
    if (!isDelete) RValue_Free(&value);
    ReleaseVarOperands(v);
    return sp;
}

// A short way for storing a whole local. Whatever needs an index, a scope from the stack or
// special flags is handed to Pop with sp untouched, so Pop sees the instruction as if it had come
// there first.
uint8_t* DoPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)
{
    const uint32_t ref = U32(operand);
    if ((ref & (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD | VM_REF_NOT_CONFIGURABLE)) !=
            (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD) ||
        ctx->locals == nullptr)
        return Pop(word, sp, operand, ctx);
    RValue* slot = LocalSlot(ctx->locals, int(ref & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE, true);
    RValue* value = Val(sp);
    // Pop owns the error for storing an Unset value under the object model, so that case is left
    // to it.
    if (ObjectModel() && value->Kind() == RValueKind::Unset) return Pop(word, sp, operand, ctx);
    // Three things allow the bare copy: the old content needs no release, the slot is not an
    // array, and the new value needs no counted reference. Dropping one of these tests would leak
    // or double-release a reference.
    if (!RValue_NeedsFree(slot) && slot->Kind() != RValueKind::Array && !RValue_CopyTakesReference(value)) {
        // Plain payloads move straight across; the slot keeps its flags.
        slot->v64 = value->v64;
        slot->kind = value->kind;
        return sp + sizeof(RValue);
    }
    // The store leaves the stack's own reference in place, so that is released separately before
    // the entry is dropped.
    RValue_SetElement(slot, value, ARRAY_INDEX_NONE);
    RValue_Free(value);
    return sp + sizeof(RValue);
}

// ---- dup, conv, popz --------------------------------------------------------------------

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext*)
{
    const uint32_t t = VM_Type1(word);
    // Bit 15 belongs to the single-entry form, so the exchange form is bits 8-14.
    if ((word & 0x7F00) != 0) {
        if (t == VMT_VAR) {
            // Moves the top f values beneath the next e, counted in 16-byte values. Word bits
            // 0x0112 give f = 1 and e = 2, so A B C from the top becomes B C A. References move
            // with the bytes, so no counts change. The buffer fits the largest f, 15.
            const int f = (word >> 4) & 0xF, e = word & 0xF;
            const size_t top = size_t(f) * 16, below = size_t(e) * 16;
            uint8_t saved[15 * 16];
            std::memcpy(saved, sp, top);
            std::memmove(sp, sp + top, below);
            std::memcpy(sp + below, saved, top);
        } else if (t <= 6) {
            Error_Runtime("Argument type %d currently unhandled by DoDup swap mode", int(t));
        }
        return sp;
    }
    if (t > 6) return sp;
    const int z = kStackSize[t];
    int from, count;
    // Bit 15 copies one entry from a depth: 0x8002 copies the third from the top. Without it the
    // low bits are a count less one, so 0 copies the top entry and 1 the top two, giving A B A B
    // from A B.
    if (word & 0x8000) {
        from = int(word & 0x7FFF);
        count = 1;
    } else {
        from = 0;
        count = int(word & 0x7FFF) + 1;
    }
    // The source is fixed before sp moves. The copies lie wholly below the old top, so source and
    // destination do not overlap and the order of copying does not matter.
    uint8_t* src = sp + size_t(from) * size_t(z);
    sp -= size_t(count) * size_t(z);
    for (int i = 0; i < count; ++i) {
        uint8_t* s = src + size_t(i) * size_t(z);
        uint8_t* d = sp + size_t(i) * size_t(z);
        // Each copy must be releasable on its own: values take a counted reference, strings get a
        // new RefString, and other entries are plain bytes.
        if (t == VMT_VAR)
            CopyInto(Val(d), Val(s));
        else if (t == VMT_STRING)
            PutPtr(d, EntryText(s) != nullptr || Ptr(s) != nullptr ? NewRefString(EntryText(s)) : nullptr);
        else
            std::memcpy(d, s, size_t(z));
    }
    return sp;
}

namespace {

std::string FormatG(double d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", d);
    return text;
}

// Pushes an entry of type `target` holding the number d (or the integer n when exact).
uint8_t* PushNumberAs(uint8_t* sp, uint32_t target, double d, int64_t n, bool isInt, uint32_t sourceType)
{
    // The source entry must already be off the stack. isInt says whether n or d carries the
    // number, so a 64-bit integer reaches a long or text target without passing through a double.
    // sourceType matters only for boolean, value and text targets.
    switch (target) {
    case VMT_DOUBLE:
        sp -= 8;
        PutF64(sp, isInt ? double(n) : d);
        break;
    case VMT_FLOAT:
        sp -= 8;
        PutF32(sp, isInt ? float(n) : float(d));
        break;
    case VMT_INT:
        sp -= 8;
        // An integer source keeps its low 32 bits: 4294967297 becomes 1. The casts through
        // unsigned types make that cut explicit.
        PutI32(sp, isInt ? int32_t(uint32_t(uint64_t(n))) : Real_TruncInt32(d));
        break;
    case VMT_LONG:
        sp -= 8;
        PutI64(sp, isInt ? n : Real_TruncInt64(d));
        break;
    case VMT_BOOL:
        sp -= 8;
        // A boolean source is true when non-zero, but numbers have a threshold: integers must be
        // above 0 and reals above 0.5. So 0.4 and -1 are false and 0.6 is true.
        if (sourceType == VMT_BOOL)
            PutI32(sp, n != 0);
        else
            PutI32(sp, isInt ? n > 0 : d > 0.5);
        break;
    case VMT_VAR:
        sp -= 16;
        // Long and boolean sources keep their own kind as values, while all others, 32-bit
        // integers included, become reals.
        if (sourceType == VMT_LONG)
            PutValue(sp, RValue_Int64(n));
        else if (sourceType == VMT_BOOL)
            PutValue(sp, RValue_Bool(n != 0));
        else
            PutValue(sp, RValue_Real(isInt ? double(n) : d));
        break;
    case VMT_STRING: {
        std::string text;
        // Booleans turn into words and integers into all their digits. Reals go through FormatG,
        // so 3.0 gives "3" and 2.5 gives "2.5".
        if (sourceType == VMT_BOOL)
            text = n != 0 ? "true" : "false";
        else if (sourceType == VMT_INT)
            text = std::to_string(int32_t(n));
        else if (sourceType == VMT_LONG)
            text = std::to_string(n);
        else
            text = FormatG(d);
        sp -= 8;
        PutPtr(sp, NewRefString(text.c_str()));
        break;
    }
    }
    return sp;
}

}  // namespace

// Works in one of three ways. Bit 0x100 reduces the entry to a truth value, bit 0x200 converts it
// to a number value with F_JS_ToNumber, and otherwise the two type codes choose the conversion.
// Each replaces the top entry, whose size may change.
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    uint32_t src = VM_Type1(word);
    const uint32_t dst = VM_Type2(word);
    if (word & 0x100) {
        RValue v;
        // v gets its own reference or string, so the stack entry is released separately. After
        // that v is the only owner, and it is released once the truth is known.
        ReadEntryAsValue(&v, src, sp);
        ReleaseEntry(src, sp);
        sp += kStackSize[src];
        if (v.Kind() == RValueKind::Unset) {
            VM_Throw("ReferenceError", "could not find lhs variable on conv");
            return sp;
        }
        bool truth;
        switch (v.Kind()) {
        case RValueKind::Number:
        case RValueKind::Bool:
            // Only zero and NaN are false, so -1 and 0.4 are true here, although the typed
            // conversion to boolean makes both false.
            truth = v.val != 0.0 && !std::isnan(v.val);
            break;
        case RValueKind::String:
            // Only the text's length counts: "0" and "false" are both true.
            truth = v.pRefString != nullptr && v.pRefString->m_pText != nullptr && v.pRefString->m_pText[0] != '\0';
            break;
        case RValueKind::Int32:
            truth = v.v32 != 0;
            break;
        case RValueKind::Int64:
            truth = v.v64 != 0;
            break;
        case RValueKind::Undefined:
        case RValueKind::Null:
            truth = false;
            break;
        // Objects, arrays and pointers count as true without a look at their contents.
        default:
            truth = true;
            break;
        }
        RValue_Free(&v);
        sp -= 8;
        PutI32(sp, truth ? 1 : 0);
        return sp;
    }
    if (word & 0x200) {
        RValue v;
        ReadEntryAsValue(&v, src, sp);
        ReleaseEntry(src, sp);
        sp += kStackSize[src];
        if (v.Kind() == RValueKind::Unset) {
            VM_Throw("ReferenceError", "could not find lhs variable on conv");
            return sp;
        }
        RValue out;
        if (F_JS_ToNumber(&out, &v) != 0) {
            RValue_Free(&v);
            VM_Throw("TypeError", "DoConv - could not convert expr to a number");
            return sp;
        }
        RValue_Free(&v);
        sp -= 16;
        // The result is moved onto the stack with whatever it owns, so out must not be released
        // afterwards.
        std::memcpy(sp, static_cast<void*>(&out), sizeof(RValue));
        return sp;
    }

    // Typed conversion: a value first takes the type its kind stands for.
    if (src == VMT_VAR) {
        RValue v;
        // The value is moved into v, which now owns it. The number cases can return without a
        // release, the string case passes its reference on, and the error path frees v.
        std::memcpy(static_cast<void*>(&v), sp, sizeof(RValue));
        sp += 16;
        const char* error = nullptr;
        switch (v.Kind()) {
        case RValueKind::Number:
        case RValueKind::Bool:
            // A Bool keeps its kind only when the target is a value. For other targets it is
            // treated as the real it holds, so as text true gives "1".
            return PushNumberAs(sp, dst, v.val, 0, false,
                                v.Kind() == RValueKind::Bool && dst == VMT_VAR ? VMT_BOOL : VMT_DOUBLE);
        case RValueKind::Int32:
            return dst == VMT_VAR ? PushNumberAs(sp, dst, double(v.v32), 0, false, VMT_DOUBLE)
                                  : PushNumberAs(sp, dst, 0, v.v32, true, VMT_INT);
        case RValueKind::Int64:
            return PushNumberAs(sp, dst, 0, v.v64, true, VMT_LONG);
        case RValueKind::String:
            // The string goes back as an 8-byte entry that takes over v's reference, and src is
            // changed so that the string case below finishes the conversion.
            sp -= 8;
            PutPtr(sp, v.pRefString);
            src = VMT_STRING;
            break;
        case RValueKind::Undefined:
        case RValueKind::Null:
            if (dst == VMT_BOOL) {
                sp -= 8;
                PutI32(sp, v.v64 != 0);
                return sp;
            }
            error = "DoConv :1: illegal undefined/null use";
            break;
        case RValueKind::Array:
            error = "DoConv :1: illegal array use";
            break;
        case RValueKind::Ptr:
            error = "DoConv :1: illegal pointer use";
            break;
        case RValueKind::Unset:
            error = "DoConv :1: Could not find variable";
            break;
        default:
            error = "DoConv :1: Malformed variable";
            break;
        }
        if (error != nullptr) {
            VM_Error(ctx, "%s", error);
            // Errors may be suppressed: an entry of the target type still takes the value's place.
            double d = 0.0;
            if (dst == VMT_STRING) {
                sp -= 8;
                PutPtr(sp, NewRefString(""));
            } else {
                sp = PushNumberAs(sp, dst == VMT_VAR ? VMT_VAR : dst, d, 0, false, VMT_DOUBLE);
            }
            // An array or another counted value may have brought a reference with it, and the
            // substitute entry does not use it.
            RValue_Free(&v);
            return sp;
        }
    }
    switch (src) {
    case VMT_DOUBLE: {
        const double d = F64(sp);
        sp += 8;
        return PushNumberAs(sp, dst, d, 0, false, VMT_DOUBLE);
    }
    case VMT_FLOAT: {
        const double f = F32(sp);
        sp += 8;
        if (dst == VMT_DOUBLE) return PushNumberAs(sp, dst, std::trunc(f), 0, false, VMT_FLOAT);
        return PushNumberAs(sp, dst, f, 0, false, VMT_FLOAT);
    }
    case VMT_INT: {
        const int32_t n = I32(sp);
        sp += 8;
        return PushNumberAs(sp, dst, 0, n, true, VMT_INT);
    }
    case VMT_LONG: {
        const int64_t n = I64(sp);
        sp += 8;
        return PushNumberAs(sp, dst, 0, n, true, VMT_LONG);
    }
    case VMT_BOOL: {
        const int32_t n = I32(sp) != 0;
        sp += 8;
        return PushNumberAs(sp, dst, 0, n, true, VMT_BOOL);
    }
    case VMT_STRING: {
        auto* rec = static_cast<RefString*>(Ptr(sp));
        const char* text = rec != nullptr && rec->m_pText != nullptr ? rec->m_pText : "";
        // The same type needs no work, and the entry keeps its RefString.
        if (dst == VMT_STRING) return sp;
        if (dst == VMT_VAR) {
            // The RefString's reference moves into the value, with no new count. The 16-byte value
            // covers the old 8-byte entry, so this relies on rec having been read before anything
            // is written.
            sp += 8;
            sp -= 16;
            RValue* out = Val(sp);
            out->flags = 0;
            out->kind = uint32_t(RValueKind::String);
            out->pRefString = rec;
            return sp;
        }
        bool failed = false;
        if (dst == VMT_BOOL) {
            const bool b = String_ToBoolChecked(text, true, &failed);
            // text points into the RefString that the entry owns, so the release has to come after
            // the conversion. The two branches below follow the same order.
            ReleaseStringEntry(sp);
            sp += 8;
            sp -= 8;
            PutI32(sp, b ? 1 : 0);
            return sp;
        }
        if (dst == VMT_INT || dst == VMT_LONG) {
            // Both integer targets parse to 64 bits first, and PushNumberAs then cuts an int
            // target to its low 32 bits.
            const int64_t n = String_ToInt64Checked(text, true, &failed);
            ReleaseStringEntry(sp);
            sp += 8;
            return PushNumberAs(sp, dst, 0, n, true, VMT_LONG);
        }
        const double d = String_ToRealChecked(text, true, &failed);
        ReleaseStringEntry(sp);
        sp += 8;
        return PushNumberAs(sp, dst, d, 0, false, VMT_DOUBLE);
    }
    default:
        VM_Error(ctx, "DoConv :: Execution Error");
        return sp;
    }
}

// The short form of DoConv from int to value. The 16-byte result reaches over the 8-byte source
// entry, so the integer is read before sp moves. An entry of 7 becomes the real 7.0.
uint8_t* DoConvIntToVar(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext*)
{
    const int32_t n = I32(sp);
    sp -= 8;
    RValue* v = Val(sp);
    v->val = double(n);
    v->kind = uint32_t(RValueKind::Number);
    v->flags = 0;
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* ctx)
{
    // Words with 0xFF in the top byte share this handler but are not a drop, and VM_DoBreak
    // handles them whole.
    if ((word >> 24) == 0xFF) return VM_DoBreak(word, sp, ctx, false);
    const uint32_t t = VM_Type1(word);
    switch (t) {
    case VMT_DOUBLE:
    case VMT_LONG:
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
        return sp + 8;
    case VMT_STRING:
        ReleaseStringEntry(sp);
        return sp + 8;
    case VMT_VAR:
        // Dropping an Unset value means an expression had no result, which is thrown. The entry
        // still leaves the stack, and as it owns nothing, no release is needed.
        if (Val(sp)->Kind() == RValueKind::Unset) {
            VM_Throw("ReferenceError", "DoPopNull : Could not find variable");
            return sp + 16;
        }
        RValue_Free(Val(sp));
        return sp + 16;
    default:
        return sp;
    }
}

}  // namespace vm
