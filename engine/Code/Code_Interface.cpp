/*
 * Turns the numbers that game code holds into engine work. VM_CallBuiltin sorts an index by range
 * and hands bit copies of the arguments to an extension or a built-in, or the caller's own values
 * to a script. The `with` functions gather instances into the shared g_withCollection, move them
 * into a malloc'd array held by the iterator and walk that, so With_Begin, With_Next and With_End
 * run in that order on one iterator; the shared list is empty again before a body runs, which lets
 * loops nest. The rest makes string records and script objects or reports failed reads.
 */
#include "Code/Code_Interface.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/Profiler.h"
#include "Extension/Extension_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Object/Object_RunLink.h"
#include "Platform/MemoryManager.h"
#include "Variable/Variable_Target.h"

#include <cstdlib>
#include <cstring>
#include <vector>

const BuiltinFunctionRow* g_pCurrentBuiltin = nullptr;
CInstance* g_pCurrentSelfForErrors = nullptr;

namespace {

// Arguments of most calls fit here; larger counts take the heap.
constexpr int kInlineArgs = 16;

}  // namespace

RValue& VM_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args)
{
    if (argc < 0) argc = 0;
    // Bit copies without references: the storage needs no construction.
    alignas(RValue) unsigned char inlineArgs[kInlineArgs * sizeof(RValue)];
    std::vector<RValue> heapArgs;
    RValue* copy = reinterpret_cast<RValue*>(inlineArgs);
    if (argc > kInlineArgs) {
        heapArgs.resize(static_cast<size_t>(argc));
        copy = heapArgs.data();
    }
    for (int i = 0; i < argc; ++i)
        memcpy(static_cast<void*>(&copy[i]), args[i], sizeof(RValue));

    RValue_Free(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);

    // The highest range is tested first: 500003 calls extension function 3 and 100007 runs script
    // 7. With the two tests swapped, 500003 would be taken for script 400003.
    if (index >= kFunctionExtensionIdBase) {
        Extension_CallFunction(index - kFunctionExtensionIdBase, argc, copy, &result);
        return result;
    }
    if (index >= kFunctionScriptIdBase) {
        // A reference that resolved to a script runs it with the caller's values.
        Script_CallDirect(index - kFunctionScriptIdBase, self, other, argc, &result, args);
        return result;
    }
    const BuiltinFunctionRow* row = Function_GetRow(index);
    if (row == nullptr || row->routine == nullptr) {
        Error_Runtime("Unable to call built-in function with index %d", index);
        return result;
    }
    // The routine may lead back into this function, so the outer row is kept in a local and put
    // back afterwards; otherwise a message after a nested call would name the inner built-in.
    const BuiltinFunctionRow* saved = g_pCurrentBuiltin;
    g_pCurrentBuiltin = row;
    {
        ProfileScope section(kProfileBuiltin, index);
        Function_CallRoutine(row->routine, row->argc, result, self, other, argc, copy);
    }
    g_pCurrentBuiltin = saved;
    return result;
}

namespace {

// The instances a `with` over an object collects, in collection order; an
// instance appended again moves to the end.
std::vector<CInstance*> g_withCollection;

// Searches the list from the front, so an append can cost one step per collected instance. With A,
// B, C collected, appending A gives B, C, A, and WithTake then makes A the first to run.
void WithAppend(CInstance* inst)
{
    for (auto it = g_withCollection.begin(); it != g_withCollection.end(); ++it) {
        if (*it == inst) {
            g_withCollection.erase(it);
            break;
        }
    }
    g_withCollection.push_back(inst);
}

// Hands the collected instances to the iterator: array {null, first, ..., second
// to last}, self the last one.
int WithTake(WithIterator* it, CInstance** self, CInstance** other)
{
    const int count = static_cast<int>(g_withCollection.size());
    // Nothing collected leaves self, other and the null array alone, so With_Next answers false
    // and With_End has nothing to free.
    if (count == 0) return 0;
    it->array = static_cast<CInstance**>(malloc(sizeof(CInstance*) * static_cast<size_t>(count)));
    *other = it->savedSelf;
    it->array[0] = nullptr;
    for (int i = 1; i < count; ++i)
        it->array[i] = g_withCollection[static_cast<size_t>(i - 1)];
    *self = g_withCollection[static_cast<size_t>(count - 1)];
    // The cursor starts one past the end. For A, B, C the array is {null, A, B} and self is C;
    // With_Next then steps down to B, to A, and stops on the null, so the body runs in the order
    // C, B, A.
    it->cursor = it->array + count;
    g_withCollection.clear();
    return count;
}

int WithCollectObject(WithIterator* it, CInstance** self, CInstance** other, int objectIndex)
{
    CObject* object = Object_Get(objectIndex);
    if (object == nullptr) return 0;
    g_withCollection.clear();
    // An object's list holds each instance once; only the pending changes
    // can name one again.
    for (ObjectInstanceNode* node = object->AllInstances().first; node != nullptr; node = node->next)
        if (node->instance != nullptr && node->instance->IsActive()) g_withCollection.push_back(node->instance);
    // A pending instance counts when its own object index is exactly this one. If the object's
    // list already gave it, it moves to the end and so runs earlier, because the walk goes from
    // the end down.
    for (InstancePendingList* list : {&Instance_State.changeObject, &Instance_State.activateDeactivate}) {
        for (int i = 0; i < list->count; ++i) {
            CInstance* inst = list->items[i];
            if (inst != nullptr && inst->m_objectIndex == objectIndex && inst->IsActive()) WithAppend(inst);
        }
    }
    return WithTake(it, self, other);
}

// Gives a single-instance target the same shape as a collected one: the cursor is set to array +
// 1, and the first With_Next steps onto the null and ends the loop.
CInstance** SingleNullArray()
{
    auto** array = static_cast<CInstance**>(malloc(sizeof(CInstance*)));
    array[0] = nullptr;
    return array;
}

}  // namespace

int With_Begin(WithIterator* it, CInstance** self, CInstance** other, int target)
{
    // Saved before any return, so With_End can restore both even after a result of 0 or -1.
    it->savedSelf = *self;
    it->savedOther = *other;
    it->array = nullptr;
    it->cursor = nullptr;
    if (target == -1 || target == -6) {
        it->array = SingleNullArray();
        it->cursor = it->array + 1;
        *other = it->savedSelf;
        return 1;
    }
    if (target == -2) {
        it->array = SingleNullArray();
        it->cursor = it->array + 1;
        *self = it->savedOther;
        *other = it->savedSelf;
        return 1;
    }
    if (target == -3) {
        g_withCollection.clear();
        // The whole room is collected before the body runs, so instances the body adds to the room
        // are not visited by this loop.
        for (CInstance* inst = Events_RoomFirstInstance(); inst != nullptr; inst = inst->m_pNext)
            if (inst->IsActive()) g_withCollection.push_back(inst);
        return WithTake(it, self, other);
    }
    // Must come before the object test, since instance ids are also 0 or more: 100005 is looked up
    // as one instance, while 12 goes on to be collected as an object.
    if (target >= kFunctionScriptIdBase) {
        CInstance* inst = Instance_Find(target);
        if (inst == nullptr || !inst->IsActive()) return 0;
        it->array = SingleNullArray();
        it->cursor = it->array + 1;
        *other = it->savedSelf;
        *self = inst;
        return 1;
    }
    if (target >= 0) return WithCollectObject(it, self, other, target);
    if (target == -4 || target == -5 || target == -7) return -1;
    return 0;
}

bool With_Next(WithIterator* it, CInstance** self)
{
    // Once the walk has stopped on the null entry the cursor equals the array, so further calls
    // keep answering false and leave self as it is.
    if (it->array == nullptr || it->cursor == nullptr || it->cursor <= it->array) return false;
    --it->cursor;
    CInstance* inst = *it->cursor;
    if (inst == nullptr) return false;
    *self = inst;
    return true;
}

void With_End(WithIterator* it, CInstance** self, CInstance** other)
{
    free(it->array);
    it->array = nullptr;
    it->cursor = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}

// The old content is released first, so the record must not be one that this value holds the last
// reference to.
void RValue_SetStringRecord(RValue* value, const RefString* record)
{
    RValue_Free(value);
    auto* copy = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
    *copy = *record;
    value->pRefString = copy;
    value->kind = static_cast<uint32_t>(RValueKind::String);
}

void RefString_NewOfLength(RefString* record, int length)
{
    if (length < 0) length = 0;
    // The maker writes every byte of the text; the text is only cut off at
    // both ends until it does, not cleared, which for long strings built
    // piece by piece would write the whole text twice.
    auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, false));
    // For a length of 5 this takes 6 bytes and zeroes bytes 0 and 5; m_length already says 5
    // although the text still reads as empty. For a length of 0 both writes hit the same byte.
    if (text != nullptr) {
        text[0] = '\0';
        text[length] = '\0';
    }
    record->m_pText = text;
    record->m_refCount = 1;
    record->m_length = length;
}

void RefString_NewCopy(RefString* record, const char* text)
{
    record->m_pText = String_Duplicate(text);
    record->m_refCount = 1;
    record->m_length = text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
}

// The copy comes from MemoryManager, so it is given back with Code_FreeBlock and not with free.
// Null stays null.
char* String_Duplicate(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    memcpy(copy, text, n);
    return copy;
}

void Code_FreeBlock(void* block) { MemoryManager::Free(block); }

CInstance* Instance_Find(int id)
{
    if (id < 0) return nullptr;
    return InstanceIdTable_Find(id);
}

void Variable_GetTargetChecked(int target, int varId, int arrayIndex, RValue* out)
{
    if (Variable_GetValueOfTarget(target, varId, arrayIndex, out)) return;
    if (g_VariableNoInstanceFound) {
        Error_Runtime("Unable to find any instance for object index '%d' name '%s'", target, Object_GetName(target));
        return;
    }
    // The self target is named by the id of the running instance when one is known.
    int shown = target;
    if (target == -1 && g_pCurrentSelfForErrors != nullptr) shown = g_pCurrentSelfForErrors->m_id;
    Error_Runtime("Variable Get %d (%d, %d)", shown, varId, arrayIndex);
}

// Overwrites the value without releasing it, so it must not hold a string or another reference
// that still needs freeing.
KTObjectBase* RValue_MakeNewObject(RValue* value)
{
    KTObjectBase* object = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    value->pObj = object;
    value->kind = static_cast<uint32_t>(RValueKind::Object);
    return object;
}

CScriptRef* RValue_MakeNewScriptRef(RValue* value)
{
    // Made with new because the free-object pool hands out plain KTObjectBase objects; the
    // constructor enters the reference in the object table itself.
    auto* ref = new CScriptRef(0, KTOBJECT_KIND_UNSET);
    value->pObj = ref;
    value->kind = static_cast<uint32_t>(RValueKind::Object);
    return ref;
}

KTObjectBase* VM_NewLocalsObject(int count)
{
    // Asking for the slot array up front lets GetSlotPtr index the ids 0 to count - 1 directly;
    // other ids go to the member map.
    KTObjectBase* locals = KTObjectBase_Alloc(count, KTOBJECT_KIND_UNSET, true);
    locals->SetClassName("Locals");
    return locals;
}
