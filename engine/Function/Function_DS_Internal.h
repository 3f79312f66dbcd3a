// Shared by the modules of the ds_ built-ins: id lookups that report, and
// result helpers.
#pragma once

#include "Code/Code_Conversion.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"

// The structure of the id in argument `index`, or null after the report
// "Data structure with index does not exist.".
template <typename T> T* DS_ArgFind(const DS_Table<T>& table, const RValue* args, int index)
{
    // Ids are almost always plain numbers in range; those need no general conversion.
    const RValue& a = args[index];
    const int id =
        a.Kind() == RValueKind::Number && a.val >= 0 && a.val < 2147483648.0 ? int(a.val) : KTGetInt32(args, index);
    T* object = table.Get(id);
    if (object == nullptr) DS_ReportMissing();
    return object;
}

// The result becomes a copy of the value, without element marks.
inline void DS_ResultCopy(RValue& result, const RValue* value)
{
    if (value == nullptr) return;
    result = *value;
    result.kind &= RVALUE_KIND_MASK;
}

inline void DS_ResultText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

// The legacy flag of the read built-ins: only a third argument above 0.
inline bool DS_LegacyArg(int argc, const RValue* args) { return argc == 3 && KTGetInt32(args, 2) > 0; }

void DS_RegisterListBuiltins();
void DS_RegisterStackBuiltins();
void DS_RegisterQueueBuiltins();
void DS_RegisterPriorityBuiltins();
void DS_RegisterGridBuiltins();
