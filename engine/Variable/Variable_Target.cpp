// Variable access by target, globals and the scope chain.
#include "Variable/Variable_Target.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Javascript/Javascript_Main.h"
#include "Javascript/Javascript_Object.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstdlib>
#include <cstring>

// Routes variable reads and writes to three places: instances picked by a target number, slots of
// the global object, and the scopes linked from JS_ScopeChain. A target read uses the first match,
// while a write to TARGET_ALL or an object index goes to every qualifying instance it finds.
// Globals and scopes take variable ids, which become slots by subtracting VARIABLE_SLOT_BASE.
// Global flags sit in a separate byte array under the same numbering, and that array must be
// prepared or resized before a flag can be set.
bool g_VariableNoInstanceFound = false;

namespace {
// One byte per global, at id minus VARIABLE_SLOT_BASE. The array comes from calloc and is owned
// here, so it must be released with std::free.
uint8_t* g_GlobalFlags = nullptr;
int g_GlobalFlagLength = 0;

// Null counts as not qualifying, so callers can pass list entries without testing them first.
bool Qualifies(const CInstance* i) { return i != nullptr && i->IsActive(); }

// True when the instance's object is the index or descends from it.
bool ObjectOrAncestorIs(const CInstance* i, int index)
{
    if (i->m_objectIndex == index) return true;
    return i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(index);
}

CInstance* FirstActiveInRoom()
{
    if (Instance_RoomActiveList() == nullptr) return nullptr;
    for (CInstance* i = Instance_RoomActiveList()->head; i != nullptr; i = i->m_pNext)
        if (Qualifies(i)) return i;
    return nullptr;
}

CInstance* FirstOfObject(int index)
{
    CObject* object = Object_Get(index);
    if (object == nullptr) return nullptr;
    for (ObjectInstanceNode* n = object->AllInstances().first; n != nullptr; n = n->next)
        if (Qualifies(n->instance)) return n->instance;
    return nullptr;
}

// With followAncestors false only an exact object index matches; with true an instance of a
// descendant object does too.
CInstance* FirstPending(const InstancePendingList& list, int index, bool followAncestors)
{
    for (int k = 0; k < list.count; ++k) {
        CInstance* i = list.items[k];
        if (!Qualifies(i)) continue;
        if (followAncestors ? ObjectOrAncestorIs(i, index) : i->m_objectIndex == index) return i;
    }
    return nullptr;
}

CInstance* LiveById(int id)
{
    CInstance* i = Instance_Find(id);
    // Only the destroyed flag is tested, not IsActive, so a lookup by id is less strict than the
    // walks over lists.
    if (i == nullptr || (i->m_flags & INSTANCE_DESTROYED)) return nullptr;
    return i;
}

// The instance a read through a target sees: the first active instance for
// all, the live instance of an id, or the first instance of an object (or,
// failing that, the first one waiting on a pending list).
CInstance* FirstOfTarget(int target, bool followAncestors)
{
    // TARGET_ALL is -3, so it has to be handled before the test that turns the other negative
    // targets, such as TARGET_NOONE, into null.
    if (target == TARGET_ALL) return FirstActiveInRoom();
    if (target >= VARIABLE_SLOT_BASE) return LiveById(target);
    if (target < 0) return nullptr;
    CInstance* instance = FirstOfObject(target);
    // The pending lists are a fallback: changeObject is searched only if the object's own list
    // gave nothing, and activateDeactivate only if both did.
    if (instance == nullptr) instance = FirstPending(Instance_State.changeObject, target, followAncestors);
    if (instance == nullptr) instance = FirstPending(Instance_State.activateDeactivate, target, followAncestors);
    return instance;
}

RValue* SlotOf(KTObjectBase* object, int slot) { return object->GetSlotPtr(slot); }

// Copies an object instance list first: a setter may change the lists it walks.
template <typename Fn> int ForEachOfObject(int index, Fn&& fn)
{
    CObject* object = Object_Get(index);
    if (object == nullptr) return 0;
    int n = 0;
    for (ObjectInstanceNode* node = object->AllInstances().first; node != nullptr;) {
        // The list is walked in place. The successor is read before fn runs, so the walk can go on
        // if fn unlinks the current node.
        ObjectInstanceNode* next = node->next;
        if (Qualifies(node->instance)) {
            fn(node->instance);
            ++n;
        }
        node = next;
    }
    return n;
}
}  // namespace

const char* Target_GetObjectName(int target)
{
    static const char kUnknown[] = "<unknown_object>";
    if (target == TARGET_ALL) {
        CInstance* i = FirstActiveInRoom();
        if (i == nullptr) {
            // Only the TARGET_ALL case raises this flag; an id without a live instance just yields
            // the placeholder. Nothing here clears the flag.
            g_VariableNoInstanceFound = true;
            return kUnknown;
        }
        return Object_GetName(i->m_objectIndex);
    }
    // An object index is named directly, whether or not the object has instances.
    if (target >= 0 && target < VARIABLE_SLOT_BASE) return Object_GetName(target);
    if (target >= VARIABLE_SLOT_BASE) {
        CInstance* i = LiveById(target);
        return i != nullptr ? Object_GetName(i->m_objectIndex) : kUnknown;
    }
    return kUnknown;
}

// On a missing instance out is left untouched and g_VariableNoInstanceFound is set, which lets a
// caller tell that case from a false given by Variable_GetValue.
bool Variable_GetValueOfTarget(int target, int id, int arrayIndex, RValue* out)
{
    g_VariableNoInstanceFound = false;
    CInstance* instance = FirstOfTarget(target, true);
    if (instance == nullptr) {
        g_VariableNoInstanceFound = true;
        return false;
    }
    return Variable_GetValue(instance, id, arrayIndex, out);
}

bool Variable_SetValueOnTargets(int target, int id, int arrayIndex, RValue* value)
{
    if (target == TARGET_ALL) {
        // Each write overwrites the result, so the last one decides: writes giving true, true,
        // false make the call return false.
        bool result = false;
        int written = 0;
        if (Instance_RoomActiveList() != nullptr) {
            for (CInstance* i = Instance_RoomActiveList()->head; i != nullptr;) {
                // Taken before the write, because a setter may change the list being walked.
                CInstance* next = i->m_pNext;
                if (Qualifies(i)) {
                    result = Variable_SetValue(i, id, arrayIndex, value);
                    ++written;
                }
                i = next;
            }
        }
        if (written == 0) Error_Runtime("Unable to find any instance for object index '%d'", target);
        return result;
    }
    if (target >= VARIABLE_SLOT_BASE) {
        CInstance* i = LiveById(target);
        if (i == nullptr) {
            Error_Runtime("Unable to find any instance for object index '%d'", target);
            return false;
        }
        return Variable_SetValue(i, id, arrayIndex, value);
    }
    if (target >= 0) {
        bool result = false;
        int written =
            ForEachOfObject(target, [&](CInstance* i) { result = Variable_SetValue(i, id, arrayIndex, value); });
        // Unlike a read, a write visits both pending lists even when the object's own list had
        // matches. Two writes there and one here make written 3, and the error is raised only if
        // the total stays 0.
        for (InstancePendingList* list : {&Instance_State.changeObject, &Instance_State.activateDeactivate}) {
            for (int k = 0; k < list->count; ++k) {
                CInstance* i = list->items[k];
                if (Qualifies(i) && ObjectOrAncestorIs(i, target)) {
                    result = Variable_SetValue(i, id, arrayIndex, value);
                    ++written;
                }
            }
        }
        if (written == 0) {
            // The name is looked up only for an object that exists, so a bad index still gives a
            // printable message.
            const char* name = Object_Exists(target) ? Object_GetName(target) : "(null)";
            Error_Runtime("Unable to find any instance for object index '%d' name '%s'", target, name);
        }
        return result;
    }
    // Other negative targets, TARGET_NOONE among them, write nothing and raise no error.
    return false;
}

// Here slot is a direct slot index, with no VARIABLE_SLOT_BASE to subtract. Pending instances must
// match the object index exactly, and g_VariableNoInstanceFound is not touched.
bool Variable_GetSlotOfTarget(int target, int slot, int arrayIndex, RValue* out)
{
    CInstance* instance = FirstOfTarget(target, false);
    if (instance == nullptr) return false;
    RValue_GetElement(out, SlotOf(instance, slot), arrayIndex);
    return true;
}

bool Variable_SetSlotOnTargets(int target, int slot, int arrayIndex, RValue* value)
{
    auto store = [&](CInstance* i) { RValue_SetElement(SlotOf(i, slot), value, arrayIndex); };
    if (target == TARGET_ALL) {
        if (Instance_RoomActiveList() != nullptr)
            for (CInstance* i = Instance_RoomActiveList()->head; i != nullptr; i = i->m_pNext)
                if (Qualifies(i)) store(i);
        // True means the target kind was understood, not that an instance was written; an empty
        // room gives true as well.
        return true;
    }
    if (target >= VARIABLE_SLOT_BASE) {
        if (CInstance* i = LiveById(target)) store(i);
        return true;
    }
    if (target >= 0) {
        ForEachOfObject(target, store);
        // Of the pending lists only changeObject is visited, and descendants found there are
        // passed over.
        for (int k = 0; k < Instance_State.changeObject.count; ++k) {
            CInstance* i = Instance_State.changeObject.items[k];
            if (Qualifies(i) && i->m_objectIndex == target) store(i);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Globals

bool Variable_GetGlobalValue(int id, int arrayIndex, RValue* out)
{
    KTObjectBase* global = g_pGlobal;
    if (global == nullptr || global->m_slotCount == 0) return false;
    bool result = RValue_GetElement(out, global->GetSlotPtr(id - VARIABLE_SLOT_BASE), arrayIndex);
    // An unset global whose name is that of a function reads as a reference to that function. A
    // global that holds a value hides the function of the same name.
    if (out->Kind() == RValueKind::Unset) {
        const char* name = Code_Variable_GetName(nullptr, VARSCOPE_GLOBAL, id);
        int function = -1;
        if (name != nullptr && Function_Find(name, &function) && function >= 0) {
            const BuiltinFunctionRow* row = nullptr;
            BuiltinFunction routine = nullptr;
            int argc = 0;
            Function_GetByIndex(function, &row, &routine, &argc);
            CScriptRef* ref = RValue_MakeNewScriptRef(out);
            if (ref != nullptr) {
                ref->m_callCpp = routine;
                ref->m_callCppArgs = argc;
            }
            return true;
        }
    }
    return result;
}

void Variable_SetGlobalValue(int id, int arrayIndex, RValue* value)
{
    KTObjectBase* global = g_pGlobal;
    GCContext_Push(global);
    // Declared straight after the push so that the early return below also leaves the context
    // stack balanced.
    GCContext_PopScope pop;
    if (global == nullptr || global->m_slotCount == 0) return;
    RValue* slot = global->GetSlotPtr(id - VARIABLE_SLOT_BASE);
    bool wasUnset = slot->Kind() == RValueKind::Unset;
    // Flags are kept aside because the store may replace them. An existing variable gets its old
    // flags back; one that was unset starts with RVALUE_FLAGS_NEW_VARIABLE.
    uint32_t flags = slot->flags;
    RValue_SetElement(slot, value, arrayIndex);
    slot->flags = wasUnset ? RVALUE_FLAGS_NEW_VARIABLE : flags;
}

bool Variable_IsGlobalFlagged(int id)
{
    int index = id - VARIABLE_SLOT_BASE;
    // An id outside the array reads as not flagged, so callers need no range check.
    if (index < 0 || index >= g_GlobalFlagLength) return false;
    return g_GlobalFlags[index] != 0;
}

void Variable_SetGlobalFlag(int id, bool flagged)
{
    int index = id - VARIABLE_SLOT_BASE;
    // The array never grows here: a flag beyond its length is dropped. Variable_ApplyGlobals
    // therefore resizes before it sets flags.
    if (index < 0 || index >= g_GlobalFlagLength) return;
    g_GlobalFlags[index] = flagged ? 1 : 0;
}

// Drops all earlier flags and starts with 10000 cleared ones, for slots 0 to 9999.
void Variable_PrepareGlobalFlags()
{
    std::free(g_GlobalFlags);
    g_GlobalFlags = static_cast<uint8_t*>(std::calloc(10000, 1));
    g_GlobalFlagLength = 10000;
}

void Variable_FreeGlobalFlags()
{
    std::free(g_GlobalFlags);
    // Pointer and length are reset together, so later queries answer false and a second call frees
    // only null.
    g_GlobalFlags = nullptr;
    g_GlobalFlagLength = 0;
}

// This is the array's length, not how many globals are flagged; after Variable_PrepareGlobalFlags
// a save writes 10000 flag numbers.
int Variable_GlobalFlagCount() { return g_GlobalFlagLength; }

void Variable_ResizeGlobalFlags(int length)
{
    Variable_FreeGlobalFlags();
    if (length <= 0) return;
    g_GlobalFlags = static_cast<uint8_t*>(std::calloc(size_t(length), 1));
    // If the allocation fails the length stays 0, and the range checks then keep the null array
    // from being touched.
    g_GlobalFlagLength = g_GlobalFlags != nullptr ? length : 0;
}

// ---------------------------------------------------------------------------
// The scope chain

namespace {
bool IsAccessorObject(const RValue* v)
{
    return v->Kind() == RValueKind::Object && v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_ACCESSOR;
}
}  // namespace

bool Variable_GetLocal(int id, int arrayIndex, RValue* out)
{
    RValue_InitUnset(out);
    bool result = false;
    KTObjectBase* found = nullptr;
    for (KTObjectBase* scope = JS_ScopeChain; scope != nullptr; scope = scope->m_outer) {
        if (scope->m_slotCount == 0) continue;
        result = RValue_GetElement(out, scope->GetSlotPtr(id - VARIABLE_SLOT_BASE), arrayIndex);
        // The element decides, not the slot: if it is unset in this scope the search moves
        // outward, so an inner value hides an outer one.
        if (out->Kind() != RValueKind::Unset) {
            found = scope;
            result = true;
            break;
        }
    }
    if (found != nullptr && IsAccessorObject(out)) {
        // The accessor pointer is saved before out is reset, since out held it and now receives
        // the getter's result. The getter is given the scope where the accessor was found.
        KTObjectBase* accessor = out->pObj;
        RValue_InitUnset(out);
        JS_CallGetter(found, out, accessor);
    }
    return result;
}

void Variable_SetLocal(int id, int arrayIndex, RValue* value)
{
    KTObjectBase* target = nullptr;
    RValue* slot = nullptr;
    for (KTObjectBase* scope = JS_ScopeChain; scope != nullptr; scope = scope->m_outer) {
        RValue* s = scope->GetSlotPtr(id - VARIABLE_SLOT_BASE);
        if (s->Kind() != RValueKind::Unset) {
            target = scope;
            slot = s;
            break;
        }
    }
    // A name set in no scope is created in the innermost one, not in an outer or global scope.
    if (target == nullptr) {
        target = JS_ScopeChain;
        if (target == nullptr || target->m_slotCount == 0) return;
        slot = target->GetSlotPtr(id - VARIABLE_SLOT_BASE);
    }
    // An accessor is not overwritten: its setter receives the value, and arrayIndex plays no part.
    if (IsAccessorObject(slot)) {
        JS_CallSetter(target, value, slot->pObj);
        return;
    }
    // True only when the fallback above chose the slot, since the search stops only at slots that
    // are set.
    bool wasUnset = slot->Kind() == RValueKind::Unset;
    uint32_t flags = slot->flags;
    GCContext_Push(target);
    GCContext_PopScope pop;
    RValue_SetElement(slot, value, arrayIndex);
    slot->flags = wasUnset ? RVALUE_FLAGS_NEW_VARIABLE : flags;
}

bool Variable_DeleteLocal(int id, int arrayIndex)
{
    for (KTObjectBase* scope = JS_ScopeChain; scope != nullptr; scope = scope->m_outer) {
        if (scope->m_slotCount == 0) continue;
        RValue* slot = scope->GetSlotPtr(id - VARIABLE_SLOT_BASE);
        RValue element;
        RValue_GetElement(&element, slot, arrayIndex);
        bool set = element.Kind() != RValueKind::Unset;
        // The element was fetched just to see whether it is set, so it is released before the loop
        // continues or returns.
        RValue_Free(&element);
        if (!set) continue;
        // A variable without the configurable flag refuses deletion, and the search does not go on
        // to outer scopes.
        if (!(slot->flags & RVALUE_FLAG_CONFIGURABLE)) return false;
        RValue unset;
        GCContext_Push(scope);
        GCContext_PopScope pop;
        // Deleting means storing an unset value. If an outer scope also sets the name, the next
        // read finds that one.
        RValue_SetElement(slot, &unset, arrayIndex);
        return true;
    }
    // A name found nowhere counts as deleted, so false means only that deletion was refused.
    return true;
}
