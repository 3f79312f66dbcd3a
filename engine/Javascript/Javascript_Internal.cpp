#include "Javascript/Javascript_Internal.h"

#include "Code/Code_GC.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"

namespace {

// An array literal of compiled code: a new engine array holding copies of the
// arguments, element i at the one-number address i.
BUILTIN(F_JS_NewTSLArray)
{
    RValue_Free(&result);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // The elements belong to no script object: the collector's barriers see no owner.
    GCContext_Push(nullptr);
    GCContext_PopScope pop;
    for (int i = argc - 1; i >= 0; --i)
        RValue_ArraySetElement(&result, &args[i], i);
}

}  // namespace

void JS_RegisterInternalFunctions()
{
    constexpr struct
    {
        const char* name;
        int argc;
    } kPending[] = {
        {"$PRINT", 1},
        {"$FAIL", 1},
        {"$ERROR", 1},
        {"ERROR", 1},
        {"testFailed", 1},
        {"@@typeof@@", 1},
        {"@@new@@", 1},
        {"@@delete@@", 1},
        {"@@try_hook@@", 2},
        {"@@try_unhook@@", 0},
        {"@@throw@@", 1},
        {"@@finish_catch@@", 0},
        {"@@finish_finally@@", 0},
        {"@@script_ref@@", 0},
        {"@@instanceof@@", 2},
        {"@@This@@", 0},
        {"@@Null@@", 0},
        {"@@Other@@", 0},
        {"@@GlobalScope@@", 0},
    };
    for (const auto& row : kPending)
        Function_Register(row.name, nullptr, row.argc);
    Function_Register("@@NewTSLArray@@", F_JS_NewTSLArray, 0);
    Function_Register("@@NewArray@@", nullptr, 0);
    Function_Register("@@NewObject@@", nullptr, 0);
    Function_Register("@@NewProperty@@", nullptr, 0);
    Function_Register("@@ForInIterator@@", nullptr, 0);
    Function_Register("@@ForInIteratorGetNext@@", nullptr, 0);
    Function_Register("@@ForInIteratorDelete@@", nullptr, 0);
}
