// The JSON bridge and the json_ built-ins.
#include "Function/Function_Json.h"
#include "Function/Function_String.h"

#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Javascript/Javascript_Object.h"

#include "host/libs/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Deeper nesting than any game stores; it also ends a structure that holds itself.
constexpr int kMaxDepth = 256;
// A struct is written by the object runtime, which counts its own depth and
// hands the engine's values inside it back here: the crossings are counted
// too, so that a struct holding an array that holds the struct ends.
constexpr int kMaxStructCrossings = 32;
int g_structCrossings = 0;

// Whether json-c is there; the first time it is, numbers are set to be written as "%lf".
bool JsonReady()
{
    static const bool ready = [] {
        if (!host::Json_Load()) return false;
        host::json_c_set_serialization_double_format("%lf", JSON_C_OPTION_GLOBAL);
        return true;
    }();
    return ready;
}

json_object* FromValue(const RValue* value, int depth);

// While a map is written to text, the tree names its members by the key
// strings themselves (held here until the tree is freed) instead of copies
// json-c would make and free again.
class KeyHold
{
public:
    KeyHold() = default;
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;
    ~KeyHold()
    {
        for (RefString* rec : m_strings)
            RefString::Release(rec);
    }
    const char* Hold(RefString* rec)
    {
        RefString_AddReference(rec);
        m_strings.push_back(rec);
        return rec->m_pText;
    }
    const char* Hold(std::string text)
    {
        m_texts.push_back(std::move(text));
        return m_texts.back().c_str();
    }

private:
    std::vector<RefString*> m_strings;
    std::deque<std::string> m_texts;
};
KeyHold* g_keyHold = nullptr;  // the text writer's, while it builds its tree

json_object* MapToObject(int mapId, int depth)
{
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr || depth > kMaxDepth) return nullptr;
    json_object* object = host::json_object_new_object();
    map->ForEach([&](CDS_MapEntry* entry) {
        const bool text = entry->m_key.Kind() == RValueKind::String && RValue_StringPtr(&entry->m_key) != nullptr;
        if (g_keyHold != nullptr) {
            const char* name = text ? g_keyHold->Hold(entry->m_key.pRefString) : g_keyHold->Hold(Value_ToText(&entry->m_key));
            host::json_object_object_add_ex(object, name, FromValue(&entry->m_value, depth + 1),
                                            JSON_C_OBJECT_ADD_CONSTANT_KEY);
            return;
        }
        // The writer grows its buffer through the memory manager.
        const std::string name = text ? std::string(RValue_StringPtr(&entry->m_key)) : Value_ToText(&entry->m_key);
        host::json_object_object_add(object, name.c_str(), FromValue(&entry->m_value, depth + 1));
    });
    return object;
}

json_object* ListToArray(int listId, int depth)
{
    CDS_List* list = DS_Registry.lists.Get(listId);
    if (list == nullptr || depth > kMaxDepth) return nullptr;
    json_object* array = host::json_object_new_array();
    for (int i = 0; i < list->Size(); ++i)
        host::json_object_array_add(array, FromValue(list->GetElement(i), depth + 1));
    return array;
}

json_object* FromValue(const RValue* value, int depth)
{
    if (depth > kMaxDepth) return nullptr;
    if (value->kind & DS_MARK_MAP) return MapToObject(RValue_ToInt32(value), depth);
    if (value->kind & DS_MARK_LIST) return ListToArray(RValue_ToInt32(value), depth);
    switch (value->Kind()) {
    case RValueKind::Number: {
        // json-c writes a double with the "%lf" format set at start; to_chars
        // gives the same text ("as printf would") many times faster, and json-c
        // writes a text it is given as it stands. Huge and non-finite values
        // are left to json-c.
        const double d = value->val;
        if (std::isfinite(d) && std::fabs(d) < 1e15) {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text - 1, d, std::chars_format::fixed, 6);
            if (written.ec == std::errc()) {
                *written.ptr = '\0';
                return host::json_object_new_double_s(d, text);
            }
        }
        return host::json_object_new_double(d);
    }
    case RValueKind::String:
        return host::json_object_new_string(Value_StringOrEmpty(value));
    case RValueKind::Array: {
        json_object* array = host::json_object_new_array();
        const RefArray* a = value->pRefArray;
        for (int r = 0; a != nullptr && r < a->m_rowCount; ++r)
            for (int i = 0; i < a->m_pRows[r].m_length; ++i)
                host::json_object_array_add(array, FromValue(&a->m_pRows[r].m_pItems[i], depth + 1));
        return array;
    }
    case RValueKind::Ptr: {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return host::json_object_new_string(text);
    }
    case RValueKind::Int32:
    case RValueKind::Int64:
        return host::json_object_new_int(int32_t(uint32_t(uint64_t(value->v64))));
    case RValueKind::Bool:
        return host::json_object_new_boolean(value->val != 0);
    case RValueKind::Object: {
        if (value->pObj == nullptr || g_structCrossings >= kMaxStructCrossings) return nullptr;
        ++g_structCrossings;
        json_object* object = JS_ObjectToJson(value->pObj);
        --g_structCrossings;
        return object;
    }
    default:
        return nullptr;
    }
}

RValue Marked(int id, uint32_t mark)
{
    RValue v = RValue_Real(id);
    v.kind |= mark;
    return v;
}

void FillMap(CDS_Map* map, json_object* object);

int ArrayToList(json_object* array)
{
    const int id = DS_ListCreate();
    CDS_List* list = DS_Registry.lists.Get(id);
    const size_t n = host::json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        RValue v = RValue_Undefined();
        Json_ToValue(host::json_object_array_get_idx(array, i), &v);
        list->Add(&v);
        RValue_Free(&v);
    }
    return id;
}

void FillMap(CDS_Map* map, json_object* object)
{
    for (lh_entry* entry = lh_table_head(host::json_object_get_object(object)); entry != nullptr;
         entry = lh_entry_next(entry)) {
        const char* key = static_cast<const char*>(lh_entry_k(entry));
        auto* member = static_cast<json_object*>(lh_entry_v(entry));
        RValue k;
        RValue_MakeString(&k, key);
        RValue v = RValue_Undefined();
        Json_ToValue(member, &v);
        // An existing key keeps its value; a nested structure made for the
        // member that was not stored goes again.
        if (!map->Add(&k, &v)) DS_DestroyOwned(&v);
        RValue_Free(&k);
        RValue_Free(&v);
    }
}


// A parsed tree that nothing else holds is converted taking it apart: each
// member goes back to json-c as soon as its value is made, while its memory is
// still in the cache, and the blocks it gave back serve the members after it.
// Freeing the whole tree at the end instead walks a cold megabyte again.
void TakeValue(json_object* json, RValue* out);
void TakeMembers(CDS_Map* map, json_object* object);

// The key strings of one conversion: a document's objects mostly repeat a few
// names, and every map holding a name shares one string of it (strings are
// immutable and counted), instead of each making and later freeing its own.
class KeyStrings
{
public:
    KeyStrings() = default;
    KeyStrings(const KeyStrings&) = delete;
    KeyStrings& operator=(const KeyStrings&) = delete;
    ~KeyStrings()
    {
        for (Slot& slot : m_slots)
            if (slot.used) RValue_Free(&slot.key);
    }

    // The string of the name, held until the conversion ends.
    const RValue* Of(const char* name)
    {
        uint32_t hash = 2166136261u;
        size_t length = 0;
        for (; name[length] != '\0'; ++length)
            hash = (hash ^ uint8_t(name[length])) * 16777619u;
        Slot& slot = m_slots[(hash ^ (hash >> 16)) % kSlots];
        if (slot.used) {
            if (slot.hash == hash && size_t(slot.key.pRefString->m_length) == length &&
                std::memcmp(slot.key.pRefString->m_pText, name, length) == 0)
                return &slot.key;
            RValue_Free(&slot.key);
        }
        RValue_MakeStringOfLength(&slot.key, name, length);
        slot.hash = hash;
        slot.used = true;
        return &slot.key;
    }

private:
    static constexpr size_t kSlots = 256;
    struct Slot
    {
        RValue key;
        uint32_t hash = 0;
        bool used = false;
    };
    Slot m_slots[kSlots];
};
KeyStrings* g_keys = nullptr;  // the conversion's, while one runs

int TakeArray(json_object* array)
{
    const int id = DS_ListCreate();
    CDS_List* list = DS_Registry.lists.Get(id);
    const size_t n = host::json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        RValue v;
        TakeValue(host::json_object_array_get_idx(array, i), &v);
        list->Add(&v);
        RValue_Free(&v);
        // The last goes with the array: json-c grows a full array to clear
        // its last slot, and the parser leaves every array full.
        if (i + 1 < n) host::json_object_array_put_idx(array, i, nullptr);
    }
    return id;
}

int TakeObject(json_object* object)
{
    const int id = DS_MapCreate();
    TakeMembers(DS_Registry.maps.Get(id), object);
    return id;
}

// Converts a parsed document into a new map (mapId < 0; its id is returned)
// or into the map mapId (-1 is returned), and frees the document.
int TakeDocument(json_object* document, int mapId)
{
    int id = -1;
    {
        DS_LockGuard lock;
        KeyStrings keys;
        KeyStrings* outer = std::exchange(g_keys, &keys);
        if (mapId < 0)
            id = TakeObject(document);
        else if (CDS_Map* map = DS_MapGetById(mapId))
            TakeMembers(map, document);
        g_keys = outer;
    }
    host::json_object_put(document);
    return id;
}

void TakeMembers(CDS_Map* map, json_object* object)
{
    for (lh_entry* entry = lh_table_head(host::json_object_get_object(object)); entry != nullptr;
         entry = lh_entry_next(entry)) {
        auto* member = static_cast<json_object*>(lh_entry_v(entry));
        RValue v;
        TakeValue(member, &v);
        // An existing key keeps its value; a nested structure made for the
        // member that was not stored goes again.
        if (!map->Add(g_keys->Of(static_cast<const char*>(lh_entry_k(entry))), &v)) DS_DestroyOwned(&v);
        RValue_Free(&v);
        host::json_object_put(member);
        lh_entry_set_val(entry, nullptr);
    }
}

// A value that is no map or list, into out (uninitialised): Undefined for a
// null or a kind json-c may add.
void ScalarValue(json_object* json, RValue* out)
{
    switch (host::json_object_get_type(json)) {
    case json_type_boolean:
        *out = RValue_Real(host::json_object_get_boolean(json) ? 1 : 0);
        return;
    case json_type_double:
        *out = RValue_Real(host::json_object_get_double(json));
        return;
    case json_type_int:
        *out = RValue_Real(double(host::json_object_get_int64(json)));
        return;
    case json_type_string:
        RValue_MakeString(out, host::json_object_get_string(json));
        return;
    default:
        *out = RValue_Undefined();
        return;
    }
}

// out is uninitialised.
void TakeValue(json_object* json, RValue* out)
{
    switch (host::json_object_get_type(json)) {
    case json_type_object:
        *out = Marked(TakeObject(json), DS_MARK_MAP);
        return;
    case json_type_array:
        *out = Marked(TakeArray(json), DS_MARK_LIST);
        return;
    default:
        ScalarValue(json, out);
        return;
    }
}

bool SkipSpace(std::string_view text, size_t& first, size_t& last)
{
    first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) return false;
    last = text.find_last_not_of(" \t\n\v\f\r");
    return true;
}

json_object* Parse(std::string_view text)
{
    if (!JsonReady()) return nullptr;
    json_tokener* tok = host::json_tokener_new();
    json_object* parsed = host::json_tokener_parse_ex(tok, text.data(), int(text.size()));
    if (host::json_tokener_get_error(tok) != json_tokener_success) {
        if (parsed != nullptr) host::json_object_put(parsed);
        parsed = nullptr;
    }
    host::json_tokener_free(tok);
    return parsed;
}

// Writes the map as text and hands it to `take` (text, length); false when
// json-c is missing or there is no such map.
template <typename Take> bool WriteMap(int mapId, Take take)
{
    if (!JsonReady()) return false;
    DS_LockGuard lock;
    KeyHold keys;
    KeyHold* outer = std::exchange(g_keyHold, &keys);
    json_object* object = MapToObject(mapId, 0);
    g_keyHold = outer;
    if (object == nullptr) return false;
    size_t length = 0;
    const char* text = host::json_object_to_json_string_length(object, JSON_C_TO_STRING_SPACED, &length);
    take(text, length);
    host::json_object_put(object);
    return true;
}

BUILTIN(F_JsonEncode)
{
    RValue text;
    RValue_InitUnset(&text);
    if (!WriteMap(KTGetInt32(args, 0), [&](const char* chars, size_t length) {
            RValue_MakeStringOfLength(&text, chars, length);
        }))
        RValue_MakeString(&text, "");
    RValue_Free(&result);
    std::memcpy(static_cast<void*>(&result), &text, sizeof text);
}

BUILTIN(F_JsonDecode)
{
    // The argument's own text is parsed where it lies; a copy is made only to wrap it.
    std::string own;
    std::string_view text;
    if (args[0].Kind() == RValueKind::String && RValue_StringPtr(&args[0]) != nullptr &&
        *RValue_StringPtr(&args[0]) != '\0') {
        text = RValue_StringPtr(&args[0]);
    } else {
        char number[400];
        std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", KTGetReal(args, 0));
        own = number;
        text = own;
    }
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
    size_t first = 0;
    size_t last = 0;
    const bool any = SkipSpace(text, first, last);
    if (!(any && text[first] == '{' && text[last] == '}')) {
        if (any && text[first] == '[' && text[last] == ']')
            own = "{ \"default\" : " + std::string(text) + " }";
        else
            own = "{ \"default\" : \"" + std::string(text) + "\" }";
        text = own;
    }
    json_object* parsed = Parse(text);
    if (parsed == nullptr || !host::json_object_is_type(parsed, json_type_object)) {
        if (parsed != nullptr) host::json_object_put(parsed);
        parsed = Parse("{ \"default\" : \"" + std::string(text) + "\" }");
    }
    if (parsed == nullptr || !host::json_object_is_type(parsed, json_type_object)) {
        if (parsed != nullptr) host::json_object_put(parsed);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, TakeDocument(parsed, -1));
}

}  // namespace

json_object* Json_FromValue(const RValue* value)
{
    if (!JsonReady()) return nullptr;
    DS_LockGuard lock;
    return FromValue(value, 0);
}

json_object* Json_MapToObject(int mapId)
{
    if (!JsonReady()) return nullptr;
    DS_LockGuard lock;
    return MapToObject(mapId, 0);
}

void Json_ToValue(json_object* json, RValue* out)
{
    RValue_Free(out);
    switch (host::json_object_get_type(json)) {
    case json_type_object:
        *out = Marked(Json_ObjectToMap(json), DS_MARK_MAP);
        return;
    case json_type_array:
        *out = Marked(ArrayToList(json), DS_MARK_LIST);
        return;
    default:
        ScalarValue(json, out);
        return;
    }
}

int Json_ObjectToMap(json_object* object)
{
    DS_LockGuard lock;
    const int id = DS_MapCreate();
    FillMap(DS_MapGetById(id), object);
    return id;
}

bool Json_MapToText(int mapId, std::string& text)
{
    return WriteMap(mapId, [&](const char* chars, size_t length) { text.assign(chars, length); });
}

int Json_TextToMap(const char* text, int mapId)
{
    if (text == nullptr) return -1;
    json_object* parsed = Parse(text);
    if (parsed == nullptr) return -1;
    if (!host::json_object_is_type(parsed, json_type_object)) {
        host::json_object_put(parsed);
        return -1;
    }
    return TakeDocument(parsed, mapId);
}

void Json_RegisterBuiltins()
{
    FUNCTION_REGISTER("json_encode", F_JsonEncode, 1);
    FUNCTION_REGISTER("json_decode", F_JsonDecode, 1);
}
