// The ds_list_ built-ins and the two that belong to no single kind.
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_DS_Internal.h"

namespace {

BUILTIN(F_DsSetPrecision) { DS_SetPrecision(KTGetReal(args, 0)); }

// Asks the tables directly, because a missing id is a normal answer here and must not be reported.
// Every kind has its own table, so id 3 may exist as a list and not as a grid. An unknown kind
// gives 0.
BUILTIN(F_DsExists)
{
    const int id = KTGetInt32(args, 0);
    const int kind = KTGetInt32(args, 1);
    // Taken after both arguments are converted, so the lock spans only the lookup and the writing
    // of the answer.
    DS_LockGuard lock;
    bool exists = false;
    switch (kind) {
    case DS_KIND_MAP:
        exists = DS_Registry.maps.Get(id) != nullptr;
        break;
    case DS_KIND_LIST:
        exists = DS_Registry.lists.Get(id) != nullptr;
        break;
    case DS_KIND_STACK:
        exists = DS_Registry.stacks.Get(id) != nullptr;
        break;
    case DS_KIND_QUEUE:
        exists = DS_Registry.queues.Get(id) != nullptr;
        break;
    case DS_KIND_GRID:
        exists = DS_Registry.grids.Get(id) != nullptr;
        break;
    case DS_KIND_PRIORITY:
        exists = DS_Registry.priorities.Get(id) != nullptr;
        break;
    default:
        break;
    }
    Result_Real(result, exists ? 1 : 0);
}

CDS_List* ArgList(const RValue* args, int index = 0) { return DS_ArgFind(DS_Registry.lists, args, index); }

BUILTIN(F_DsListCreate) { Result_Real(result, DS_ListCreate()); }

BUILTIN(F_DsListDestroy)
{
    const int id = KTGetInt32(args, 0);
    // Only an id outside the table is reported: with a count of 4, -1 and 4 are, while 3 is not
    // even when its slot is free. Stacks, queues and priority queues differ, as they report a free
    // slot too.
    if (id < 0 || id >= DS_Registry.lists.count) {
        DS_ReportMissing();
        return;
    }
    DS_ListDestroyById(id);  // a free slot is passed over
}

BUILTIN(F_DsListClear)
{
    if (CDS_List* list = ArgList(args)) list->Clear();
}

BUILTIN(F_DsListCopy)
{
    CDS_List* list = ArgList(args);
    if (list == nullptr) return;
    if (CDS_List* source = ArgList(args, 1)) list->Assign(source);
}

BUILTIN(F_DsListSize)
{
    // Preset so that a missing list has size 0; F_DsListEmpty sets no such default.
    Result_Real(result, 0);
    if (CDS_List* list = ArgList(args)) Result_Real(result, list->Size());
}

BUILTIN(F_DsListEmpty)
{
    if (CDS_List* list = ArgList(args)) Result_Real(result, list->Empty() ? 1 : 0);
}

BUILTIN(F_DsListAdd)
{
    // The lookup is skipped when no value came, so such a call makes one report, not two. The
    // values are added in argument order.
    CDS_List* list = argc >= 2 ? ArgList(args) : nullptr;
    if (argc < 2) DS_ReportMissing();
    if (list == nullptr) return;
    for (int i = 1; i < argc; ++i)
        list->Add(&args[i]);
}

BUILTIN(F_DsListInsert)
{
    const int position = KTGetInt32(args, 1);
    if (CDS_List* list = ArgList(args)) list->Insert(position, &args[2]);
}

BUILTIN(F_DsListReplace)
{
    const int position = KTGetInt32(args, 1);
    if (CDS_List* list = ArgList(args)) list->Replace(position, &args[2]);
}

BUILTIN(F_DsListDelete)
{
    const int position = KTGetInt32(args, 1);
    if (CDS_List* list = ArgList(args)) list->Delete(position);
}

BUILTIN(F_DsListFindIndex)
{
    if (CDS_List* list = ArgList(args)) Result_Real(result, list->FindIndex(&args[1]));
}

BUILTIN(F_DsListFindValue)
{
    const int position = KTGetInt32(args, 1);
    // A null element is skipped by DS_ResultCopy, leaving result unchanged. A marked element is
    // returned without its marks.
    if (CDS_List* list = ArgList(args)) DS_ResultCopy(result, list->GetElement(position));
}

// Marks an element as owning the structure whose id it holds. On success result is the element's
// plain value; a missing list, a position without an element or a refused mark gives -1.
void MarkElement(RValue& result, const RValue* args, uint32_t mark, int ownedKind)
{
    Result_Real(result, -1);
    const int id = KTGetInt32(args, 0);
    const int position = KTGetInt32(args, 1);
    CDS_List* list = ArgList(args);
    if (list == nullptr) return;
    RValue* element = list->GetElement(position);
    if (element == nullptr) return;
    // Works on a copy so that the marks can be stripped without losing those on the stored
    // element. Both exits below free the copy.
    RValue plain = *element;
    plain.kind &= RVALUE_KIND_MASK;
    const RValueKind k = plain.Kind();
    // Only a numeric element can name a structure by id, so only these go through the ownership
    // check. For example, marking an element that holds 3 as a list, inside list 3, is refused:
    // the element stays unmarked and result remains -1.
    const bool numeric = k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64;
    // A list that would own itself, or a structure that owns it, would be
    // destroyed from inside its own clear: such a mark is refused.
    if (numeric && DS_OwnershipWouldCycle(DS_KIND_LIST, id, ownedKind, RValue_ToInt32(&plain))) {
        RValue_Free(&plain);
        Error_ReportRuntime("ds_list_mark_as_list/map: the element would own the list that holds it", false);
        return;
    }
    // Reached only after the check has passed. The mark goes on the stored element alone, while
    // the script receives the plain copy.
    element->kind |= mark;
    result = plain;
    RValue_Free(&plain);
}

// Mark and kind must name the same sort of structure: the kind is what gets checked for a cycle,
// the mark is what gets stored.
BUILTIN(F_DsListMarkAsList) { MarkElement(result, args, DS_MARK_LIST, DS_KIND_LIST); }
BUILTIN(F_DsListMarkAsMap) { MarkElement(result, args, DS_MARK_MAP, DS_KIND_MAP); }

BUILTIN(F_DsListSort)
{
    const bool ascending = KTGetBool(args, 1);
    if (CDS_List* list = ArgList(args)) list->Sort(ascending);
}

BUILTIN(F_DsListShuffle)
{
    if (CDS_List* list = ArgList(args)) list->Shuffle();
}

BUILTIN(F_DsListWrite)
{
    if (CDS_List* list = ArgList(args)) DS_ResultText(result, list->WriteToString());
}

BUILTIN(F_DsListRead)
{
    const char* text = KTGetString(args, 1);
    const bool legacy = DS_LegacyArg(argc, args);
    if (CDS_List* list = ArgList(args)) list->ReadFromString(text, legacy);
}

BUILTIN(F_DsListSet)
{
    const int id = KTGetInt32(args, 0);
    const int position = KTGetInt32(args, 1);
    CDS_List* list = ArgList(args);
    if (list == nullptr) return;
    // Tested here so that the message can name the list's id, which is converted above for that
    // purpose alone.
    if (position < 0) {
        g_pOutputConsole->Output("LIST %d index is negative (%d)\n", id, position);
        return;
    }
    list->Set(position, &args[2]);
}

BUILTIN(F_DsListSetPre)
{
    const int position = KTGetInt32(args, 1);
    CDS_List* list = ArgList(args);
    if (list == nullptr) return;
    list->Set(position, &args[2]);  // a negative position is reported there
    // The new value is returned only for a position of 0 or more; otherwise result stays as it
    // came in.
    if (position >= 0) DS_ResultCopy(result, &args[2]);
}

BUILTIN(F_DsListSetPost)
{
    const int position = KTGetInt32(args, 1);
    if (CDS_List* list = ArgList(args)) {
        // Set gets result as the place for the previous value, since by the time it returns the
        // element has been overwritten. The mask then strips any element marks the old value
        // carried.
        list->Set(position, &args[2], &result);
        result.kind &= RVALUE_KIND_MASK;
    }
}

}  // namespace

void DS_RegisterListBuiltins()
{
    FUNCTION_REGISTER("ds_list_create", F_DsListCreate, 0);
    FUNCTION_REGISTER("ds_list_destroy", F_DsListDestroy, 1);
    FUNCTION_REGISTER("ds_list_clear", F_DsListClear, 1);
    FUNCTION_REGISTER("ds_list_copy", F_DsListCopy, 2);
    FUNCTION_REGISTER("ds_list_size", F_DsListSize, 1);
    FUNCTION_REGISTER("ds_list_empty", F_DsListEmpty, 1);
    // Takes any number of values, so there is no fixed count and F_DsListAdd checks argc itself.
    FUNCTION_REGISTER_ANY("ds_list_add", F_DsListAdd);
    FUNCTION_REGISTER("ds_list_insert", F_DsListInsert, 3);
    FUNCTION_REGISTER("ds_list_replace", F_DsListReplace, 3);
    FUNCTION_REGISTER("ds_list_delete", F_DsListDelete, 2);
    FUNCTION_REGISTER("ds_list_find_index", F_DsListFindIndex, 2);
    FUNCTION_REGISTER("ds_list_find_value", F_DsListFindValue, 2);
    FUNCTION_REGISTER("ds_list_mark_as_list", F_DsListMarkAsList, 2);
    FUNCTION_REGISTER("ds_list_mark_as_map", F_DsListMarkAsMap, 2);
    FUNCTION_REGISTER("ds_list_sort", F_DsListSort, 2);
    FUNCTION_REGISTER("ds_list_shuffle", F_DsListShuffle, 1);
    FUNCTION_REGISTER("ds_list_write", F_DsListWrite, 1);
    FUNCTION_REGISTER("ds_list_read", F_DsListRead, 2);
    FUNCTION_REGISTER("ds_list_set", F_DsListSet, 3);
    FUNCTION_REGISTER("ds_list_set_post", F_DsListSetPost, 3);
    FUNCTION_REGISTER("ds_list_set_pre", F_DsListSetPre, 3);
}

// Registers every family and must keep the mode call last. DS_RegisterGridBuiltins always installs
// the checked grid get and set, and DS_SetCheckedMode then replaces them according to the mode
// held in the registry. Called earlier, its choice would be followed by the checked registrations.
void InitFunctions_DataStructures()
{
    FUNCTION_REGISTER("ds_set_precision", F_DsSetPrecision, 1);
    FUNCTION_REGISTER("ds_exists", F_DsExists, 2);
    DS_RegisterStackBuiltins();
    DS_RegisterQueueBuiltins();
    DS_RegisterListBuiltins();
    DS_RegisterMapBuiltins();
    DS_RegisterPriorityBuiltins();
    DS_RegisterGridBuiltins();
    DS_SetCheckedMode(DS_Registry.checkedMode);
}
