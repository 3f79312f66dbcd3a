// The JSON object: JSON.parse through json-c's tokener and the tree-to-value
// conversion, JSON.stringify through the value-to-JSON conversion.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_Interface.h"
#include "Function/Function_Internal.h"
#include "Function/Function_Json.h"
#include "host/libs/Json.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Nesting deeper than this is written as null: it also ends a structure that holds itself.
constexpr int kMaxDepth = 256;

// The static initialiser runs once, on the first call, and its answer is kept: a failed load is
// not tried again. The format is set globally, so it covers doubles that other code writes through
// json-c too; by the rules of printf it gives six decimals, 0.5 becoming 0.500000.
bool JsonReady()
{
    static const bool ready = [] {
        if (!host::Json_Load()) return false;
        host::json_c_set_serialization_double_format("%lf", JSON_C_OPTION_GLOBAL);
        return true;
    }();
    return ready;
}

json_object* ValueToJson(const RValue* v, int depth);

// Returns a new tree that the caller must release. Adding a child hands its reference to the
// parent, so releasing the root is enough. The depth limit is checked in ValueToJson, which gets
// depth + 1 for each member.
json_object* ObjectToJson(KTObjectBase* object, int depth)
{
    json_object* out = host::json_object_new_object();
    PropertyIterator it(object, 1);
    RValue name;
    while (it.Next(&name)) {
        RValue value;
        // The read gives a counted copy, so both the value and the name have to be freed in each
        // round.
        JS_GetPropertyOf(object, &value, Value_StringOrEmpty(&name));
        host::json_object_object_add(out, Value_StringOrEmpty(&name), ValueToJson(&value, depth + 1));
        RValue_Free(&value);
        RValue_Free(&name);
    }
    return out;
}

// An array is written as a JSON array of its elements (holes as null): its
// elements are not enumerable, and an object of them would lose them all.
json_object* ArrayToJson(KTObjectBase* array, int depth)
{
    json_object* out = host::json_object_new_array();
    const int n = ArrayStore_Length(array);
    for (int i = 0; i < n; ++i) {
        RValue* e = ArrayStore_Element(array, i);
        // A hole is added as null instead of being skipped, so the elements after it keep their
        // index: 1, hole, 3 is written as three entries.
        host::json_object_array_add(out, e != nullptr ? ValueToJson(e, depth + 1) : nullptr);
    }
    return out;
}

// Gives a new reference, or a null pointer, which json-c writes as null. The root has depth 0, so
// values down to depth 256 are written and those at 257 become null.
json_object* ValueToJson(const RValue* v, int depth)
{
    if (depth > kMaxDepth) return nullptr;
    switch (v->Kind()) {
    case RValueKind::Object:
        if (v->pObj == nullptr) return nullptr;
        return JS_ClassIs(v->pObj, "Array") ? ArrayToJson(v->pObj, depth) : ObjectToJson(v->pObj, depth);
    case RValueKind::Int32:
        return host::json_object_new_int(v->v32);
    case RValueKind::Int64:
        // A JSON integer: json-c keeps all 64 bits and writes them in full.
        return host::json_object_new_int64(v->v64);
    // An undefined member is not left out: ObjectToJson still adds its key, with null as the
    // value.
    case RValueKind::Undefined:
    case RValueKind::Unset:
        return nullptr;
    default:
        return Json_FromValue(v);
    }
}

BUILTIN(JSON_Parse)
{
    RValue text;
    RValue_InitUnset(&text);
    RValue undefined = RValue_Undefined();
    // A missing argument is converted as undefined, the same as if the script had passed it.
    const int status = F_JS_ToString(&text, argc >= 1 ? &args[0] : &undefined);
    if (status != 0) {
        RValue_Free(&text);
        // Only status 1 raises the TypeError here; other failures return without raising one at
        // this point.
        if (status == 1) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    // The text is copied so that the value can be released at once, and none of the later returns
    // has to free it.
    const std::string input = Value_StringOrEmpty(&text);
    RValue_Free(&text);
    if (!JsonReady()) {
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    json_tokener* tok = host::json_tokener_new();
    // The terminating zero is part of the text: it ends a number at the very end.
    json_object* parsed = host::json_tokener_parse_ex(tok, input.c_str(), int(input.size()) + 1);
    // The error and the offset live in the tokener, so both are read before it is freed. The
    // parsed tree has its own reference and outlives it.
    const json_tokener_error err = host::json_tokener_get_error(tok);
    // The offset where the tokener stopped (json-c keeps it in the tokener).
    const size_t stopped = size_t(tok->char_offset);
    host::json_tokener_free(tok);
    if (err == json_tokener_success && stopped < input.size() && parsed != nullptr) {
        // White space after the value is accepted; other text is an error. For {"a":1} x the loop
        // moves to the x at 8, and the search backwards below sets the reported position to 7,
        // just past the closing brace.
        size_t rest = stopped;
        while (rest < input.size() && (input[rest] == ' ' || input[rest] == '\t' || input[rest] == '\n' ||
                                       input[rest] == '\r'))
            ++rest;
        if (rest < input.size()) {
            // The value ended where the white space before the extra text began.
            size_t end = stopped;
            while (end > 0 && (input[end - 1] == ' ' || input[end - 1] == '\t' || input[end - 1] == '\n' ||
                               input[end - 1] == '\r'))
                --end;
            if (parsed != nullptr) host::json_object_put(parsed);
            char message[128];
            std::snprintf(message, sizeof message,
                          "JSON.parse - unexpected non-whitespace character at pos %d of input", int(end));
            JS_ThrowSyntaxError(message);
            return;
        }
    }
    // Every result but success ends here, including text that stops inside a value.
    if (err != json_tokener_success) {
        if (parsed != nullptr) host::json_object_put(parsed);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    if (parsed == nullptr) {
        // The literal null.
        RValue_Free(&result);
        // A document that is only null gives a value of kind Null, whereas a null inside an object
        // or array goes through ScalarToValue and becomes undefined.
        result.v64 = 0;
        result.flags = 0;
        result.kind = uint32_t(RValueKind::Null);
        return;
    }
    JS_JsonToValue(parsed, &result);
    host::json_object_put(parsed);
}

BUILTIN(JSON_Stringify)
{
    // Without the library the result is the text null; unlike JSON.parse, nothing is thrown.
    if (!JsonReady()) {
        RValue_SetString(&result, "null");
        return;
    }
    RValue undefined = RValue_Undefined();
    json_object* json = ValueToJson(argc >= 1 ? &args[0] : &undefined, 0);
    // The text belongs to the json object, so it has to be put into the result before that object
    // is released. A null json gives the text null.
    const char* text = host::json_object_to_json_string_ext(json, JSON_C_TO_STRING_SPACED);
    RValue_SetString(&result, text != nullptr ? text : "null");
    if (json != nullptr) host::json_object_put(json);
}

// Booleans become the reals 1 and 0, and integers become doubles, so those beyond 2 to the power
// 53 can be rounded: 9007199254740993 reads back as 9007199254740992.
void ScalarToValue(json_object* json, RValue* out)
{
    RValue_Free(out);
    switch (json != nullptr ? host::json_object_get_type(json) : json_type_null) {
    case json_type_null:
        *out = RValue_Undefined();
        break;
    case json_type_boolean:
        *out = RValue_Real(host::json_object_get_boolean(json) ? 1 : 0);
        break;
    case json_type_double:
        *out = RValue_Real(host::json_object_get_double(json));
        break;
    case json_type_int:
        *out = RValue_Real(double(host::json_object_get_int64(json)));
        break;
    case json_type_string:
        RValue_InitUnset(out);
        RValue_MakeString(out, host::json_object_get_string(json));
        break;
    default:
        break;
    }
}

void ToValue(json_object* json, RValue* out, int depth);

void ObjectToValue(json_object* json, RValue* out, int depth)
{
    RValue_Free(out);
    KTObjectBase* o = JS_NewPlainObject(out);
    // Walks json-c's linked list of entries, which keeps the order in which the keys were added.
    for (lh_entry* e = lh_table_head(host::json_object_get_object(json)); e != nullptr; e = lh_entry_next(e)) {
        const char* key = static_cast<const char*>(lh_entry_k(e));
        auto* value = static_cast<json_object*>(const_cast<void*>(lh_entry_v(e)));
        RValue v = RValue_Undefined();
        ToValue(value, &v, depth + 1);
        // The member is written directly, past hooks and setters. The cell takes its own
        // reference, so the local value is freed afterwards.
        JS_SetMember(o, key, &v, JS_FLAGS_MEMBER);
        RValue_Free(&v);
    }
}

void ArrayToValue(json_object* json, RValue* out, int depth)
{
    const size_t n = host::json_object_array_length(json);
    RValue_Free(out);
    KTObjectBase* a = JS_CreateArray(out, int(n));
    for (size_t i = 0; i < n; ++i) {
        RValue v = RValue_Undefined();
        ToValue(host::json_object_array_get_idx(json, i), &v, depth + 1);
        ArrayStore_Set(a, int(i), &v, JS_FLAGS_METHOD);
        RValue_Free(&v);
    }
}

// A container at depth 4096 or more leaves out as it was; the two recursive callers have set it to
// undefined beforehand.
void ToValue(json_object* json, RValue* out, int depth)
{
    // json-c refuses nesting deeper than its own limit, so the depth here is bounded.
    const json_type type = json != nullptr ? host::json_object_get_type(json) : json_type_null;
    if (type == json_type_object && depth < 4096)
        ObjectToValue(json, out, depth);
    else if (type == json_type_array && depth < 4096)
        ArrayToValue(json, out, depth);
    else if (type != json_type_object && type != json_type_array)
        ScalarToValue(json, out);
}

}  // namespace

// The caller keeps its reference to json. The old content of out is released, so out must be a
// valid value on entry.
void JS_JsonToValue(json_object* json, RValue* out) { ToValue(json, out, 0); }

// Returns a tree for the caller to release, or null when json-c could not be loaded.
json_object* JS_ObjectToJson(KTObjectBase* object)
{
    if (!JsonReady()) return nullptr;
    return ObjectToJson(object, 0);
}

void JS_InitJSON()
{
    RValue jsonValue;
    KTObjectBase* json = JS_NewPlainObject(&jsonValue);
    json->SetClassName("JSON");
    JS_AddMethod(json, "parse", JSON_Parse, 0);
    JS_AddMethod(json, "stringify", JSON_Stringify, 0);
    // Flags of 0 make the member neither writable, enumerable nor configurable. Without a global
    // object the JSON object is built but attached to nothing.
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, "JSON", &jsonValue, 0);
}
