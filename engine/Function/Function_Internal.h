// Shared by the modules of the built-in families: the routines one module
// registers on behalf of another, and small argument helpers.
#pragma once

#include "Code/Code_Function.h"
#include "Code/RValue.h"

#include <cstring>

// Registers a routine that reads `reads` fixed arguments. A call with fewer
// arguments is given undefined values for the missing ones (the argument
// readers then report them) instead of reading past the caller's values.
template <BuiltinFunction F, int reads>
void Function_PaddedThunk(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc >= reads) {
        F(result, self, other, argc, args);
        return;
    }
    RValue padded[reads > 0 ? reads : 1];
    for (int i = 0; i < reads; ++i) {
        if (i < argc)
            std::memcpy(static_cast<void*>(&padded[i]), &args[i], sizeof(RValue));
        else
            padded[i] = RValue_Undefined();
    }
    F(result, self, other, argc, padded);
}

// The name is a literal: its row points at it, its length and hash are the compiler's.
#define FUNCTION_REGISTER(name, routine, argc)                                                                         \
    Function_Register(NameKey(name), Function_PaddedThunk<routine, (argc)>, argc)
#define FUNCTION_REGISTER_ANY(name, routine) Function_Register(NameKey(name), routine, -1)

// A built-in's definition; not every routine reads every parameter.
#define BUILTIN(name)                                                                                                  \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,    \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

inline void Result_Real(RValue& result, double d)
{
    result.val = d;
    result.flags = 0;
    result.kind = static_cast<uint32_t>(RValueKind::Number);
}

// Pieces of the misc family, registered by InitFunctions_Misc at their place
// in its order.
void Date_Register();
void Variable_RegisterBuiltins();

// The legacy tile built-ins (Function_Tile.cpp), registered by the drawing family.
void Tile_RegisterBuiltins();

// String built-ins (Function_String.cpp), registered by the maths family.
BUILTIN(F_String);
BUILTIN(F_StringFormat);
BUILTIN(F_Chr);
BUILTIN(F_AnsiChar);
BUILTIN(F_Ord);
BUILTIN(F_StringLength);
BUILTIN(F_StringPos);
BUILTIN(F_StringCopy);
BUILTIN(F_StringCharAt);
BUILTIN(F_StringOrdAt);
BUILTIN(F_StringByteLength);
BUILTIN(F_StringByteAt);
BUILTIN(F_StringSetByteAt);
BUILTIN(F_StringDelete);
BUILTIN(F_StringInsert);
BUILTIN(F_StringLower);
BUILTIN(F_StringUpper);
BUILTIN(F_StringRepeat);
BUILTIN(F_StringLetters);
BUILTIN(F_StringDigits);
BUILTIN(F_StringLettersDigits);
BUILTIN(F_StringReplace);
BUILTIN(F_StringReplaceAll);
BUILTIN(F_StringCount);
BUILTIN(F_StringHashToNewline);

// Array built-ins (Function_Array.cpp), registered by the maths family.
BUILTIN(F_ArrayLength1D);
BUILTIN(F_ArrayLength2D);
BUILTIN(F_ArrayHeight2D);
BUILTIN(F_ArrayGet);
BUILTIN(F_ArraySet);
BUILTIN(F_ArraySetPre);
BUILTIN(F_ArraySetPost);
BUILTIN(F_ArrayGet2D);
BUILTIN(F_ArraySet2D);
BUILTIN(F_ArraySet2DPre);
BUILTIN(F_ArraySet2DPost);
BUILTIN(F_ArrayEquals);
BUILTIN(F_ArrayCreate);
BUILTIN(F_ArrayCopy);
