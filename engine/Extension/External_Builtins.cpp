// The external built-ins: argument checks and the fixed signatures of the
// numbered forms; defining, calling and freeing are the table's.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Extension/External.h"
#include "Function/Function_Internal.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kResultFlagString = 1;

// Defines through the table and reports a failed definition.
void Define(RValue& result, const char* library, const char* name, int convention, int count, const int* flags,
            int resultType)
{
    const int id = DLL_Define(library, name, convention, count, flags, resultType == kResultFlagString);
    if (id == -1) Error_ReportRuntime("Error defining an external function.", false);
    Result_Real(result, id);
}

BUILTIN(F_ExternalDefine)
{
    Result_Real(result, -1);
    if (argc <= 4 || int64_t(argc) != int64_t(KTGetInt32(args, 4)) + 5) {
        Error_ReportRuntime("Wrong number of arguments to external_define()", false);
        return;
    }
    const int count = KTGetInt32(args, 4);
    if (count >= 17) {
        Error_ReportRuntime("DLL functions can have at most 16 arguments", false);
        return;
    }
    int flags[17] = {};
    for (int i = 0; i < count; ++i) flags[i] = KTGetInt32(args, 5 + i) == 1 ? 1 : 0;
    if (count > 4) {
        for (int i = 0; i < count; ++i) {
            if (KTGetInt32(args, 5 + i) != 0) {
                Error_ReportRuntime("DLL functions with more than 4 arguments cannot have string arguments", false);
                return;
            }
        }
    }
    Define(result, KTGetString(args, 0), KTGetString(args, 1), KTGetInt32(args, 2), count, flags,
           KTGetInt32(args, 3));
}

// external_define0 to 4: library, name, the argument types, the result type.
template <int N>
BUILTIN(F_ExternalDefineMixed)
{
    Result_Real(result, -1);
    // Read in argument order, so a wrong argument is reported by its position.
    const char* library = KTGetString(args, 0);
    const char* name = KTGetString(args, 1);
    int flags[17] = {};
    for (int i = 0; i < N; ++i) flags[i] = KTGetInt32(args, 2 + i) == 1 ? 1 : 0;
    Define(result, library, name, 0, N, flags, KTGetInt32(args, 2 + N));
}

// external_define5 to 8: library, name, the result type; reals only.
template <int N>
BUILTIN(F_ExternalDefineReals)
{
    Result_Real(result, -1);
    const int flags[17] = {};
    const char* library = KTGetString(args, 0);
    const char* name = KTGetString(args, 1);
    Define(result, library, name, 0, N, flags, KTGetInt32(args, 2));
}

BUILTIN(F_ExternalCall)
{
    const int id = argc > 0 ? KTGetInt32(args, 0) : -1;
    if (id < 0) {
        RValue_Free(&result);
        Result_Real(result, -1);
        return;
    }
    // Values past the seventeenth are not passed: no definition takes them,
    // so the count alone makes the call refuse.
    // The values are read only: their bits are borrowed, not referenced.
    RValue values[17];
    const int count = argc - 1;
    for (int i = 0; i < count && i < 17; ++i) std::memcpy(static_cast<void*>(&values[i]), &args[1 + i], sizeof(RValue));
    RValue out;
    DLL_Call(id, count, values, &out);
    // The result takes over the produced value.
    RValue_Free(&result);
    std::memcpy(static_cast<void*>(&result), &out, sizeof(RValue));
}

template <int N>
BUILTIN(F_ExternalCallN)
{
    DLL_Call(KTGetInt32(args, 0), N, args + 1, &result);
}

BUILTIN(F_ExternalFree)
{
    DLL_Free(KTGetString(args, 0));
}

}  // namespace

void External_RegisterBuiltins()
{
    FUNCTION_REGISTER_ANY("external_define", F_ExternalDefine);
    FUNCTION_REGISTER_ANY("external_call", F_ExternalCall);
    FUNCTION_REGISTER("external_free", F_ExternalFree, 1);
    FUNCTION_REGISTER("external_define0", F_ExternalDefineMixed<0>, 3);
    FUNCTION_REGISTER("external_call0", F_ExternalCallN<0>, 1);
    FUNCTION_REGISTER("external_define1", F_ExternalDefineMixed<1>, 4);
    FUNCTION_REGISTER("external_call1", F_ExternalCallN<1>, 2);
    FUNCTION_REGISTER("external_define2", F_ExternalDefineMixed<2>, 5);
    FUNCTION_REGISTER("external_call2", F_ExternalCallN<2>, 3);
    FUNCTION_REGISTER("external_define3", F_ExternalDefineMixed<3>, 6);
    FUNCTION_REGISTER("external_call3", F_ExternalCallN<3>, 4);
    FUNCTION_REGISTER("external_define4", F_ExternalDefineMixed<4>, 7);
    FUNCTION_REGISTER("external_call4", F_ExternalCallN<4>, 5);
    FUNCTION_REGISTER("external_define5", F_ExternalDefineReals<5>, 3);
    FUNCTION_REGISTER("external_call5", F_ExternalCallN<5>, 6);
    FUNCTION_REGISTER("external_define6", F_ExternalDefineReals<6>, 3);
    FUNCTION_REGISTER("external_call6", F_ExternalCallN<6>, 7);
    FUNCTION_REGISTER("external_define7", F_ExternalDefineReals<7>, 3);
    FUNCTION_REGISTER("external_call7", F_ExternalCallN<7>, 8);
    FUNCTION_REGISTER("external_define8", F_ExternalDefineReals<8>, 3);
    FUNCTION_REGISTER("external_call8", F_ExternalCallN<8>, 9);
}
