// The script object model of the standard-object runtime: property hooks,
// lookups through the prototype chain, calls of function objects, the value
// conversions, truthiness and the exception state.
#pragma once

#include "Code/Code_Object.h"
#include "Code/RValue.h"

#include <atomic>
#include <cstdint>
#include <string>

class CInstance;
struct json_object;

// The two internal slots of special objects (accessor getter/setter, function
// prototype, array element store). They are kept under ids no variable name can
// have, so a member that happens to get id 0 or 1 never overwrites them.
constexpr int JS_SLOT_0 = -1000;
constexpr int JS_SLOT_1 = -1001;
// The global object's slot for the pending exception.
constexpr int JS_SLOT_PENDING = -1002;
// The built-in row that a function of the engine built-ins object calls.
constexpr int JS_SLOT_BUILTIN_ROW = -1003;
// A String object's latest character answer: its get-own hook gives a view.
constexpr int JS_SLOT_CHARACTER = -1004;

// Property flags.
constexpr uint32_t JS_FLAGS_MEMBER = 7;
constexpr uint32_t JS_FLAGS_METHOD = 6;

// The standard prototypes (null until the standard library is set up).
struct JSPrototypes
{
    KTObjectBase* object = nullptr;
    KTObjectBase* function = nullptr;
    KTObjectBase* array = nullptr;
    KTObjectBase* string = nullptr;
    KTObjectBase* number = nullptr;
    KTObjectBase* boolean = nullptr;
    KTObjectBase* error = nullptr;
    KTObjectBase* evalError = nullptr;
    KTObjectBase* rangeError = nullptr;
    KTObjectBase* referenceError = nullptr;
    KTObjectBase* syntaxError = nullptr;
    KTObjectBase* typeError = nullptr;
    KTObjectBase* uriError = nullptr;
};
extern JSPrototypes JS_Proto;
// Forgets the standard objects (the collector owns them); tests call it between runs.
void JS_ResetStandardLibrary();

// ---- Objects ------------------------------------------------------------------------

// An Object value naming the object (no reference is taken).
inline RValue JS_ObjectValue(KTObjectBase* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Object);
    return v;
}
// A new plain object into value (class "Object", prototype Object.prototype, extensible, default hooks).
KTObjectBase* JS_NewPlainObject(RValue* value);
// A bare object of two slots for an accessor property (object kind 2).
KTObjectBase* JS_NewAccessorObject();
void JS_SetPrototype(KTObjectBase* object, KTObjectBase* prototype);
// Stores a copy of value under an internal slot id with the given flags.
void JS_SetInternalSlot(KTObjectBase* object, int id, const RValue* value, uint32_t flags);
RValue* JS_InternalSlot(KTObjectBase* object, int id);  // null when absent
// A member with the given flags (the name is added to the variable names when new).
void JS_SetMember(KTObjectBase* object, const char* name, const RValue* value, uint32_t flags);
// The member's cell or null (no cell is made).
RValue* JS_FindOwnCell(KTObjectBase* object, const char* name);
// JS_FindOwnCell for a name looked up on every call: its id is found once and
// again only when the variable names change.
struct JSMemberName
{
    const char* name;
    std::atomic<uint64_t> found{0};  // the names' stamp above, the id + 1 below
};
RValue* JS_FindOwnCellNamed(KTObjectBase* object, JSMemberName& name);
bool JS_IsIndexName(const char* name, uint32_t* index);
bool JS_ClassIs(const KTObjectBase* object, const char* className);

// Default hooks and keyed access.
void JS_GetOwnPropertyDefault(KTObjectBase* object, RValue* out, const char* name);
int JS_DefineOwnPropertyDefault(KTObjectBase* object, const char* name, RValue* value, bool doThrow);
bool JS_DeletePropertyDefault(KTObjectBase* object, RValue* out, const char* name, bool strict);
int JS_PutThroughHooks(KTObjectBase* object, const char* name, RValue* value, bool doThrow);
bool JS_CanPut(KTObjectBase* object, const char* name);
void JS_ArrayGetOwnProperty(KTObjectBase* object, RValue* out, const char* name);
int JS_ArrayPutProperty(KTObjectBase* object, const char* name, RValue* value, bool doThrow);
void JS_ArgumentsGetOwnProperty(KTObjectBase* object, RValue* out, const char* name);
int JS_ArgumentsPutIndex(KTObjectBase* object, RValue* value, const char* name);
int JS_PutByName(KTObjectBase* object, RValue* value, const char* name);
bool JS_GetByValueKey(const RValue* object, const RValue* key, RValue* out);
bool JS_PutByValueKey(const RValue* object, const RValue* key, const RValue* value);

// Reads through the prototype chain; out is a counted copy (the caller frees
// it), Unset when absent; accessors come back as accessor objects.
void JS_GetOwnProperty(KTObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(const RValue* object, RValue* out, const char* name);
void JS_GetPropertyOf(KTObjectBase* object, RValue* out, const char* name);
// JS_GetProperty with the getter of an accessor property called.
void JS_GetValue(KTObjectBase* object, RValue* out, const char* name);
int JS_PutProperty(KTObjectBase* object, RValue* value, const char* name, bool doThrow);
bool JS_IsCallable(const RValue* v);
bool JS_IsFunctionObject(KTObjectBase* obj);
bool JS_IsDataValue(const RValue* v);
bool JS_IsUnset(const RValue* v);
bool JS_SameValue(const RValue* x, const RValue* y);
bool JS_IsAccessorValue(const RValue* v);

// Property descriptors.
void JS_FromPropertyDescriptor(RValue* out, const RValue* property);
int JS_ToPropertyDescriptor(RValue* out, const RValue* descriptor);

// Accessors of built-in variables and native pairs.
using JSVariableRoutine = bool (*)(CInstance*, int, RValue*);
KTObjectBase* JS_MakeBuiltinWrapper(JSVariableRoutine routine, int length);
KTObjectBase* JS_MakeBuiltinVariableAccessor(JSVariableRoutine getter, JSVariableRoutine setter);
// The accessor of a built-in variable for instances: one per variable, shared.
KTObjectBase* JS_MakeAccessorPair(JSVariableRoutine getter, JSVariableRoutine setter);
// The objects those shared accessors take (accessors and their wrappers).
int JS_SharedAccessorObjectCount();

bool JS_ToBoolean(const RValue* v);
bool Var_IsGlobalBuiltin(const char* name);

// UTF-16 copy of a text (String objects, String methods).
struct C_UTF16String : COwnedObject
{
    explicit C_UTF16String(const char* utf8);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;
    int IndexOf(const C_UTF16String& needle, int start) const;

    uint16_t* units = nullptr;
    int length = 0;
};

struct Utf8Reader
{
    const unsigned char* start;
    const unsigned char* position;
    int length;
    explicit Utf8Reader(const char* text);
    // The next code point, 0 at the end.
    uint32_t Next();
};
// Appends the UTF-8 form of one code point.
void Utf8_Append(std::string& out, uint32_t codePoint);
// Whether the bytes are all ASCII (then each is one UTF-16 unit).
bool Utf8_IsAscii(const char* text, size_t length);

// ---- Calls --------------------------------------------------------------------------

// Statuses: 0 done, 1 not possible, 2 a script exception is being unwound.
int JS_CallValue(RValue* self, RValue* result, RValue* callable, int argc, RValue* args);
int JS_CallFunction(RValue* self, RValue* result, KTObjectBase* function, int argc, RValue* args);
void JS_CallGetter(KTObjectBase* self, RValue* out, KTObjectBase* accessor);
void JS_CallSetter(KTObjectBase* self, RValue* value, KTObjectBase* accessor);
void JS_CreateArgumentsObject(RValue* result, KTObjectBase* function, int argc, RValue* args, bool strict);
void JS_FunctionConstruct(RValue* result, KTObjectBase* function, KTObjectBase* self, int argc, RValue* args);
int JS_HasInstanceDefault(KTObjectBase* function, const RValue* value);
// A native function object (prototype Function.prototype, class "Function", "length").
using JSNativeRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
CScriptRef* JS_NewNativeFunction(RValue* out, JSNativeRoutine routine, int length);
// The routine of the standard's functions that this runtime does not offer
// (the URI functions, the locale case changes): ReferenceError "unimplemented function".
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Adds a native method to an object with flags 6.
void JS_AddMethod(KTObjectBase* object, const char* name, JSNativeRoutine routine, int length);
// The engine built-ins object: a function object per built-in row (its
// "length" the row's argument count, -1 for any), every constant but "global",
// and an accessor per global built-in variable; all with flags 1.
KTObjectBase* JS_MakeBuiltinsObject(RValue* out);
// Calls a function of the engine built-ins object through the built-in gateway
// (with an instance receiver as self, none otherwise); false for any other function.
bool JS_CallBuiltinRow(KTObjectBase* function, KTObjectBase* self, RValue* result, int argc, RValue* args);
// A function object for script index (0 based); false when there is no such script.
bool JS_MakeScriptFunction(RValue* out, int scriptIndex);

// ---- Conversions -------------------------------------------------------------------------

bool JS_IsPrimitive(const RValue* v);
int JS_Object_DefaultValue(KTObjectBase* object, RValue* out, int hint);
int F_JS_ToPrimitive(RValue* out, const RValue* v, int hint);
int F_JS_ToNumber(RValue* out, const RValue* v);
int F_JS_ToString(RValue* out, const RValue* v);
int F_JS_ToObject(RValue* out, const RValue* v);
// Object() called as a function: Number and Int32 give Number wrappers, String
// a String object, Bool a Boolean wrapper, an object itself; 1 for undefined
// and null. Other kinds report a runtime error and leave result as it was (0).
int Object_ToObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* value);
// Accepts objects only (the properties argument of Object.defineProperties): 0
// with the object copied into out, else 1.
int JS_RequireObject(RValue* out, const RValue* v);
double F_JS_ToInteger(const RValue* v);
int F_JS_ToInt32(RValue* out, const RValue* v);
int F_JS_ToUint32(RValue* out, const RValue* v);
// The number reading of a script text (white space trimmed; NaN when not a number).
double JS_StringToNumber(const char* text);
// The white space that number texts may have around them: the listed
// characters up to U+00A0, then the spacing marks, separators, controls,
// format, surrogate and private-use characters of the Unicode tables.
bool Char_IsWhiteSpace(uint32_t codePoint);
// Shortest round-trip text of a number ("NaN", "Infinity", "0", "1e+21", ...).
std::string JS_NumberToText(double d);
// Converts to a number or text; on failure a TypeError is thrown (status returned).
int JS_NumberArg(const RValue* args, int argc, int index, double* out);
int JS_StringArg(const RValue* args, int argc, int index, std::string* out);

// ---- Exceptions ----------------------------------------------------------------------

// One try block entered and not yet left. Offsets are byte offsets into the
// code of the frame that entered it (-1: no such block).
struct JSTryRecord
{
    JSTryRecord* previous;
    int catchOffset;
    int finallyOffset;
    int depth;       // the call depth of that frame in its run
    int stopOffset;  // the stack top when the block began, below the block's top (-1: unknown)
    bool inCatch;    // its catch block runs; the record stays for the finally block
};

struct JSExceptionState
{
    RValue pending;
    bool exceptionPending = false;
    bool unwinding = false;
    void* catchingContext = nullptr;  // the run that catches (none: compiled code)
    int resumeOffset = -1;            // where the catching code goes on
    // The try blocks of compiled code, entered while no bytecode runs.
    JSTryRecord* top = nullptr;
};
extern JSExceptionState JS_Exception;
void JS_ResetExceptions();
// Frees the records of list top deeper than depth (-1: all of them).
void JS_FreeTryRecords(JSTryRecord** top, int depth);
// Throws value: the handler search runs at once.
void JS_Throw(const RValue* value);
void JS_FindExceptionHandler();
void JS_ThrowTypeError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void Error_Create(const char* typeName, KTObjectBase* prototype, RValue& result, int argc, RValue* args);

// ---- Standard objects ---------------------------------------------------------------------

void JS_InitStandardLibrary();
// The "resource" object of asset names (after the game data is loaded).
void JS_InitResource();
KTObjectBase* JS_CreateArray(RValue* out, int capacity);
// Element store helpers.
int ArrayStore_Length(KTObjectBase* array);
void ArrayStore_SetLength(KTObjectBase* array, int length);
RValue* ArrayStore_Element(KTObjectBase* array, int index);  // null past the length
void ArrayStore_Set(KTObjectBase* array, int index, const RValue* value, uint32_t flags);
// Appends to the array the pieces of text between the matches of a RegExp
// object (and the texts of its groups), at most limit elements (-1: no limit).
void JS_SplitByPattern(KTObjectBase* array, KTObjectBase* regexp, const std::string& text, int limit);
// JSON.
void JS_JsonToValue(json_object* json, RValue* out);
json_object* JS_ObjectToJson(KTObjectBase* object);

// Property enumeration.
class PropertyIterator
{
public:
    explicit PropertyIterator(KTObjectBase* object, uint32_t requiredFlags = 1);
    ~PropertyIterator();
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;
    bool Next(RValue* outName);
    bool Step(RValue* outName, RValue* outValue);

    KTObjectBase* object;
    int state = 0;
    int position = 0;
    uint32_t requiredFlags;
    bool walkPrototypes = false;
    bool includeInternal = false;
    KTObjectBase* origin = nullptr;
    PropertyIterator* prototypeIterator = nullptr;
};

// Wrappers made by the constructors of the primitive types.
void JS_MakeNumberObject(RValue* out, double value);
// A String object; without index members it still gives its characters by
// index, but enumerating it does not list them (receivers of native methods).
void JS_MakeStringObject(RValue* out, const char* text, bool indexMembers = true);
// The String object a native method gets for a string receiver: it holds the
// string itself (no copy) and no UTF-16 form (its characters are read from the text).
void JS_MakeStringReceiver(RValue* out, const RValue* text);
// The String methods that read their receiver's text once, first, and let
// the receiver go nowhere: a string receiver of one of them is lent the one
// wrapper kept for that (JS_LendStringReceiver) instead of a new one.
void JS_NoteTextMethod(JSNativeRoutine routine);
bool JS_IsTextMethod(JSNativeRoutine routine);
// The kept wrapper, holding the text now; null when there is none to keep.
KTObjectBase* JS_LendStringReceiver(const RValue* text);
void JS_MakeBooleanObject(RValue* out, bool value);
