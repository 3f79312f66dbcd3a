// The ds_stack_, ds_queue_ and ds_priority_ built-ins, and the stack entry
// points of compiled game code.
#include "Function/Function_DS_Internal.h"

#include <string>
#include <type_traits>

namespace {

// The members the three families share, for a kind T in table `Table`.
template <typename T, DS_Table<T> DS_RegistryState::*Table> struct Shared
{
    // Table is a member pointer fixed at compile time, so each family searches only its own table.
    // A null return means the missing id has already been reported, so callers just stop and add
    // no message of their own.
    static T* Arg(const RValue* args, int index = 0) { return DS_ArgFind(DS_Registry.*Table, args, index); }

    static BUILTIN(Create) { Result_Real(result, Make()); }
    // Stacks go through DS_StackCreate, which hands back the id; the other two kinds take an id
    // and fill its slot here.
    static int Make()
    {
        if constexpr (std::is_same_v<T, CDS_Stack>) {
            return DS_StackCreate();
        } else {
            // The lock covers both steps, taking the id and storing the new structure, so no other
            // holder of the lock meets the id without its structure.
            DS_LockGuard lock;
            const int id = std::is_same_v<T, CDS_Queue> ? DS_AllocQueueId() : DS_AllocPriorityId();
            (DS_Registry.*Table).slots[id] = new T;
            return id;
        }
    }
    static BUILTIN(Destroy)
    {
        // The release calls work on the number, not the pointer, so the id is converted here
        // instead of going through Arg. Each release returns the pointer it took out of the table,
        // and the delete then ends the structure's life. An empty slot is reported and nothing is
        // deleted.
        const int id = KTGetInt32(args, 0);
        if ((DS_Registry.*Table).Get(id) == nullptr) {
            DS_ReportMissing();
            return;
        }
        // The slot is free before the structure goes.
        if constexpr (std::is_same_v<T, CDS_Stack>)
            delete DS_ReleaseStackId(id);
        else if constexpr (std::is_same_v<T, CDS_Queue>)
            delete DS_ReleaseQueueId(id);
        else
            delete DS_ReleasePriorityId(id);
    }
    static BUILTIN(Clear)
    {
        if (T* object = Arg(args)) object->Clear();
    }
    // The first id is the destination and the second the source: copying with ids 2 and 5 gives
    // structure 2 the contents of 5. If the destination is missing, the source is never looked up,
    // so one call makes at most one report.
    static BUILTIN(Copy)
    {
        T* object = Arg(args);
        if (object == nullptr) return;
        if (T* source = Arg(args, 1)) object->Assign(source);
    }
    static BUILTIN(Size)
    {
        // A missing id leaves result as it came in; there is no default of 0 here.
        if (T* object = Arg(args)) Result_Real(result, object->Size());
    }
    static BUILTIN(Empty)
    {
        if (T* object = Arg(args)) Result_Real(result, object->Empty() ? 1 : 0);
    }
    static BUILTIN(Write)
    {
        if (T* object = Arg(args)) DS_ResultText(result, object->WriteToString());
    }
    static BUILTIN(Read)
    {
        const char* text = KTGetString(args, 1);
        // The flag counts only when exactly three arguments came. Priority queues read it as a
        // bool, the others as an integer above 0, so for a stack 1 turns it on and 0 or -1 does
        // not.
        bool legacy = false;
        if constexpr (std::is_same_v<T, CDS_Priority>)
            legacy = argc == 3 && KTGetBool(args, 2);
        else
            legacy = DS_LegacyArg(argc, args);
        if (T* object = Arg(args)) object->ReadFromString(text, legacy);
    }
    // The kind's names of the shared built-ins ("ds_stack_create" ...).
    struct Names
    {
        // Callers fill these by position from a braced list, so the order here is a contract: two
        // swapped fields would still compile but bind names to the wrong bodies.
        NameKey create, destroy, clear, copy, size, empty, write, read;
    };
    static void Register(const Names& name)
    {
        FUNCTION_REGISTER(name.create, Create, 0);
        FUNCTION_REGISTER(name.destroy, Destroy, 1);
        FUNCTION_REGISTER(name.clear, Clear, 1);
        FUNCTION_REGISTER(name.copy, Copy, 2);
        FUNCTION_REGISTER(name.size, Size, 1);
        FUNCTION_REGISTER(name.empty, Empty, 1);
        FUNCTION_REGISTER(name.write, Write, 1);
        FUNCTION_REGISTER(name.read, Read, 2);
    }
};

using Stacks = Shared<CDS_Stack, &DS_RegistryState::stacks>;
using Queues = Shared<CDS_Queue, &DS_RegistryState::queues>;
using Priorities = Shared<CDS_Priority, &DS_RegistryState::priorities>;

// Registered for any number of arguments, so argc is tested before args[0] is touched. Values go
// on from left to right: pushing 1, 2, 3 leaves 3 on top.
BUILTIN(F_DsStackPush)
{
    CDS_Stack* stack = argc >= 2 ? Stacks::Arg(args) : nullptr;
    if (argc < 2) DS_ReportMissing();
    if (stack == nullptr) return;
    for (int i = 1; i < argc; ++i)
        stack->Push(&args[i]);
}

BUILTIN(F_DsStackPop)
{
    // A null from Pop is ignored by DS_ResultCopy, so result then stays unchanged.
    if (CDS_Stack* stack = Stacks::Arg(args)) DS_ResultCopy(result, stack->Pop());
}

BUILTIN(F_DsStackTop)
{
    if (CDS_Stack* stack = Stacks::Arg(args)) DS_ResultCopy(result, stack->Top());
}

BUILTIN(F_DsQueueEnqueue)
{
    if (argc < 2) return;  // only the id: nothing, silently
    // Values join in argument order, so of 1 and 2 added in one call, 1 is ahead of 2.
    if (CDS_Queue* queue = Queues::Arg(args))
        for (int i = 1; i < argc; ++i)
            queue->Enqueue(&args[i]);
}

BUILTIN(F_DsQueueDequeue)
{
    if (CDS_Queue* queue = Queues::Arg(args)) DS_ResultCopy(result, queue->Dequeue());
}

BUILTIN(F_DsQueueHead)
{
    if (CDS_Queue* queue = Queues::Arg(args)) DS_ResultCopy(result, queue->Head());
}

BUILTIN(F_DsQueueTail)
{
    if (CDS_Queue* queue = Queues::Arg(args)) DS_ResultCopy(result, queue->Tail());
}

BUILTIN(F_DsPriorityAdd)
{
    // The value comes first and its priority second, the same order ChangePriority takes.
    if (CDS_Priority* p = Priorities::Arg(args)) p->Add(&args[1], &args[2]);
}

BUILTIN(F_DsPriorityChangePriority)
{
    if (CDS_Priority* p = Priorities::Arg(args)) p->ChangePriority(&args[1], &args[2]);
}

BUILTIN(F_DsPriorityFindPriority)
{
    if (CDS_Priority* p = Priorities::Arg(args)) DS_ResultCopy(result, p->FindPriority(&args[1]));
}

BUILTIN(F_DsPriorityDeleteValue)
{
    if (CDS_Priority* p = Priorities::Arg(args)) p->DeleteValue(&args[1]);
}

BUILTIN(F_DsPriorityDeleteMin)
{
    CDS_Priority* p = Priorities::Arg(args);
    // DeleteMin writes straight into result instead of returning a pointer that could be null, so
    // emptiness is settled first. The null test has to precede Empty(), which needs an object.
    if (p == nullptr || p->Empty()) return;
    p->DeleteMin(&result);
}

BUILTIN(F_DsPriorityFindMin)
{
    if (CDS_Priority* p = Priorities::Arg(args)) DS_ResultCopy(result, p->FindMin());
}

BUILTIN(F_DsPriorityDeleteMax)
{
    CDS_Priority* p = Priorities::Arg(args);
    // Same guard as for the minimum: a missing or empty queue leaves result untouched.
    if (p == nullptr || p->Empty()) return;
    p->DeleteMax(&result);
}

BUILTIN(F_DsPriorityFindMax)
{
    if (CDS_Priority* p = Priorities::Arg(args)) DS_ResultCopy(result, p->FindMax());
}

}  // namespace

void DS_RegisterStackBuiltins()
{
    // These strings must follow the field order of Names.
    Stacks::Register({"ds_stack_create", "ds_stack_destroy", "ds_stack_clear", "ds_stack_copy", "ds_stack_size",
                      "ds_stack_empty", "ds_stack_write", "ds_stack_read"});
    FUNCTION_REGISTER_ANY("ds_stack_push", F_DsStackPush);
    FUNCTION_REGISTER("ds_stack_pop", F_DsStackPop, 1);
    FUNCTION_REGISTER("ds_stack_top", F_DsStackTop, 1);
}

void DS_RegisterQueueBuiltins()
{
    Queues::Register({"ds_queue_create", "ds_queue_destroy", "ds_queue_clear", "ds_queue_copy", "ds_queue_size",
                      "ds_queue_empty", "ds_queue_write", "ds_queue_read"});
    FUNCTION_REGISTER_ANY("ds_queue_enqueue", F_DsQueueEnqueue);
    FUNCTION_REGISTER("ds_queue_dequeue", F_DsQueueDequeue, 1);
    FUNCTION_REGISTER("ds_queue_head", F_DsQueueHead, 1);
    FUNCTION_REGISTER("ds_queue_tail", F_DsQueueTail, 1);
}

void DS_RegisterPriorityBuiltins()
{
    Priorities::Register({"ds_priority_create", "ds_priority_destroy", "ds_priority_clear", "ds_priority_copy",
                          "ds_priority_size", "ds_priority_empty", "ds_priority_write", "ds_priority_read"});
    FUNCTION_REGISTER("ds_priority_add", F_DsPriorityAdd, 3);
    FUNCTION_REGISTER("ds_priority_change_priority", F_DsPriorityChangePriority, 3);
    FUNCTION_REGISTER("ds_priority_find_priority", F_DsPriorityFindPriority, 2);
    FUNCTION_REGISTER("ds_priority_delete_value", F_DsPriorityDeleteValue, 2);
    FUNCTION_REGISTER("ds_priority_delete_min", F_DsPriorityDeleteMin, 1);
    FUNCTION_REGISTER("ds_priority_find_min", F_DsPriorityFindMin, 1);
    FUNCTION_REGISTER("ds_priority_delete_max", F_DsPriorityDeleteMax, 1);
    FUNCTION_REGISTER("ds_priority_find_max", F_DsPriorityFindMax, 1);
}

// values[0] holds the id and the rest are pushed in order, so argc 3 pushes two values. A missing
// id and a call without values both end in one report and no change.
void Direct_DsStackPush(int argc, RValue* values)
{
    CDS_Stack* stack = argc >= 1 ? DS_Registry.stacks.Get(KTGetInt32(values, 0)) : nullptr;
    if (stack == nullptr || argc < 2) {
        DS_ReportMissing();
        return;
    }
    for (int i = 1; i < argc; ++i)
        stack->Push(&values[i]);
}

// Null comes back only for a missing id, after the report. When Pop yields nothing the caller gets
// the address of a zero instead, so null can be read as "no such stack".
RValue* Direct_DsStackPop(int id)
{
    // One static zero serves every such call, so callers must only read it; a write would change
    // what later calls see.
    static RValue zero = RValue_Real(0);
    CDS_Stack* stack = DS_Registry.stacks.Get(id);
    if (stack == nullptr) {
        DS_ReportMissing();
        return nullptr;
    }
    RValue* top = stack->Pop();
    return top != nullptr ? top : &zero;
}

void DS_QueueDequeueById(int id, RValue* out)
{
    // A negative id is passed over without a report, while an unknown id of 0 or more is reported
    // by the built-in called below.
    if (id < 0) return;
    RValue arg = RValue_Real(id);
    F_DsQueueDequeue(*out, nullptr, nullptr, 1, &arg);
}

int DS_QueueSizeById(int id)
{
    // Negative ids count as empty without a report; an unknown id also gives 0, but is reported.
    if (id < 0) return 0;
    CDS_Queue* queue = DS_Registry.queues.Get(id);
    if (queue == nullptr) DS_ReportMissing();
    return queue != nullptr ? queue->Size() : 0;
}
