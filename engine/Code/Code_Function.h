// The table of built-in functions. The row index is the built-in's index:
// compiled code and the interpreter resolve names to it at load time, and the
// gateway calls the row's routine by index.
#pragma once

#include "Code/Code_NameKey.h"
#include "Code/Code_TextBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

// Every built-in: (result, self, other, argument count, argument values). The
// gateway sets the result to undefined before the call.
using BuiltinFunction = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Longest built-in name.
constexpr int kBuiltinNameMax = 64;

struct BuiltinFunctionRow
{
    // The built-in's literal itself, or the table's own copy of a name given
    // at run time (kept until Function_Clear).
    const char* name;
    BuiltinFunction routine;
    int32_t argc;   // -1 for any number
    int32_t extra;  // -1 at registration
};

// Ids of callables that are not built-in rows.
constexpr int kFunctionScriptIdBase = 100000;
constexpr int kFunctionExtensionIdBase = 500000;
constexpr int kFunctionScriptExecuteId = 499999;  // only when code is not compiled ahead
// The game's code is compiled ahead of time in this system.
constexpr bool CompiledCodeBuild = true;

// The table (rows 0 to count - 1).
extern BuiltinFunctionRow* g_pBuiltinFunctions;
extern int32_t g_BuiltinFunctionCount;
extern int32_t g_BuiltinFunctionCapacity;

// Appends a row (the table grows by 500 rows). A name longer than 64
// characters is refused with a message on the debug console. The row keeps a
// copy of the name.
void Function_Register(const char* name, BuiltinFunction routine, int argc);
// The same for a name known to the compiler (a literal: NameKey): the row
// points at the literal, whose length and hash were worked out at compile time.
void Function_Register(NameKey name, BuiltinFunction routine, int argc);

// One row of a family's static table of built-ins, made by the compiler from
// a literal name (of at most 64 characters, or the table does not compile):
// the row keeps the literal and its hash, in no more room than a pointer to
// the name would take with the other fields.
struct BuiltinSpec
{
    const char* name;
    BuiltinFunction routine;
    uint32_t hash;  // the name's NameHash
    int32_t argc;   // -1 for any number

    template <size_t N>
    consteval BuiltinSpec(const char (&literal)[N], BuiltinFunction function, int32_t arguments)
        : name(literal), routine(function), hash(NameHash(literal, NameKey::LiteralLength(literal, N))), argc(arguments)
    {
        if (NameKey::LiteralLength(literal, N) > uint32_t(kBuiltinNameMax)) throw "built-in name too long";
    }
};
// Appends the rows of a table in order, as Function_Register would one by one.
void Function_RegisterRows(const BuiltinSpec* rows, size_t count);
template <size_t N> void Function_RegisterRows(const BuiltinSpec (&rows)[N]) { Function_RegisterRows(rows, N); }
// A family's table of built-ins split by the compiler into the parts that hold
// no pointer (the names in one block of texts, with their lengths, hashes and
// argument counts) and the routines, one pointer a row. A table of BuiltinSpec
// rows holds a pointer to each name as well, which the loader writes at every
// start (the program is position independent), copying the table's pages; of
// this one only the routines are written. `List` is a lambda without captures
// giving a std::array of BuiltinSpec rows, which check each name.
template <class List> struct BuiltinTable
{
    struct Key
    {
        uint32_t length;
        uint32_t hash;  // the name's NameHash
        int32_t argc;   // -1 for any number
    };

    static constexpr auto kNames = MakeTextBlock([] { return NamesOfRows(List{}()); });
    static constexpr auto kKeys = [] {
        constexpr auto rows = List{}();
        std::array<Key, rows.size()> keys{};
        for (size_t i = 0; i < rows.size(); ++i) {
            const uint32_t length = TextLength(rows[i].name);
            keys[i] = {length, rows[i].hash, rows[i].argc};
        }
        return keys;
    }();
    static constexpr auto kRoutines = [] {
        constexpr auto rows = List{}();
        std::array<BuiltinFunction, rows.size()> routines{};
        for (size_t i = 0; i < rows.size(); ++i)
            routines[i] = rows[i].routine;
        return routines;
    }();

    static constexpr size_t size() { return kKeys.size(); }

    // Appends the rows in order, as Function_RegisterRows would.
    static void Register()
    {
        for (size_t i = 0; i < size(); ++i)
            Function_Register(NameKey(kNames[i], kKeys[i].length, kKeys[i].hash), kRoutines[i], kKeys[i].argc);
    }
};
// Gives the first row with exactly this name the new routine; an unknown name
// is ignored.
void Function_Replace(const char* name, BuiltinFunction routine);
// The id of a callable name: a script (100000 + n), an extension function
// (500000 + n) or a built-in row, in that order; -1 and false when none.
bool Function_Find(const char* name, int* id);
// The same for a name whose NameHash the caller holds.
bool Function_Find(const char* name, uint32_t hash, int* id);
// The row, its routine and its argument count for an index from 0 to count - 1;
// other indexes leave the outputs unchanged. Any output may be null.
void Function_GetByIndex(int index, const BuiltinFunctionRow** row, BuiltinFunction* routine, int* argc);
// The row of an index, or null outside the table.
const BuiltinFunctionRow* Function_GetRow(int index);
// Calls a routine whose row declares `declared` arguments (-1 for any number).
// A call with fewer values than that gives the routine undefined values for the
// missing ones (the argument readers then report them), so no routine reads
// past what its caller passed; the routine still sees the real count. A
// routine that runs out of memory ends with the runtime error naming it.
void Function_CallRoutine(BuiltinFunction routine, int declared, RValue& result, CInstance* self, CInstance* other,
                          int argc, RValue* args);
// Frees the table (shutdown).
void Function_Clear();
