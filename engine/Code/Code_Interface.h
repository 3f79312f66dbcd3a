// The entry points that compiled game code (and the bytecode interpreter) uses
// to reach the engine: the built-in gateway, `with` iteration, checked reads of
// another target's variables, string and object makers, and instance lookup.
#pragma once

#include <cstdint>

struct RValue;
struct RefString;
struct BuiltinFunctionRow;
class CInstance;
class KTObjectBase;
class CScriptRef;

// The state of one `with` block, kept on the compiled function's stack.
// array[0] is always null and ends the walk; cursor walks from the end down.
struct WithIterator
{
    CInstance* savedSelf = nullptr;
    CInstance* savedOther = nullptr;
    CInstance** array = nullptr;
    CInstance** cursor = nullptr;
};

// The row of the built-in being called; the argument readers name it in their
// messages. Null while no built-in runs.
extern const BuiltinFunctionRow* g_pCurrentBuiltin;
// The instance whose code runs, for the texts of runtime errors (set around
// every event and code run).
extern CInstance* g_pCurrentSelfForErrors;

// Calls built-in `index` with copies of the argument values. The result is
// freed and made undefined first. Script ids (100000 and up) run the script and
// extension ids (500000 and up) the extension function; an index that names
// nothing reports a runtime error and leaves the result undefined.
RValue& VM_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);

// `with` iteration over what a target names (self, other, all, an object, an
// instance id). The body runs when With_Begin returns more than 0 and then again
// while With_Next returns true; With_End restores self and other in every case.
int With_Begin(WithIterator* it, CInstance** self, CInstance** other, int target);
bool With_Next(WithIterator* it, CInstance** self);
void With_End(WithIterator* it, CInstance** self, CInstance** other);

// Reads variable `varId` (array index `arrayIndex`, or the no-index marker) of
// a target into out; a failure is reported as a runtime error.
void Variable_GetTargetChecked(int target, int varId, int arrayIndex, RValue* out);

// String makers (RValue_SetString, RValue_MakeString, RValue_StringPtr,
// String_Concat and RValue_InitUnset live with the values).
void RValue_SetStringRecord(RValue* value, const RefString* record);
// A text of length bytes for the caller to fill (empty until it does).
void RefString_NewOfLength(RefString* record, int length);
void RefString_NewCopy(RefString* record, const char* text);
char* String_Duplicate(const char* text);
void Code_FreeBlock(void* block);

// Struct, method and locals objects.
KTObjectBase* RValue_MakeNewObject(RValue* value);
CScriptRef* RValue_MakeNewScriptRef(RValue* value);
KTObjectBase* VM_NewLocalsObject(int count);

// The instance with that id, or null for a negative or unknown id.
CInstance* Instance_Find(int id);
