// The JSON bridge and the json_ built-ins.
#include "Function/Function_Json.h"
#include "Function/Function_String.h"

#include "Code/Code_Conversion.h"
#include "Code/RefArray.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Javascript/Javascript_Object.h"

#include "host/libs/Json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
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

json_object* MapToObject(int mapId, int depth)
{
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr || depth > kMaxDepth) return nullptr;
    json_object* object = host::json_object_new_object();
    map->ForEach([&](CDS_MapEntry* entry) {
        const bool text = entry->m_key.Kind() == RValueKind::String && RValue_StringPtr(&entry->m_key) != nullptr;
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


// A parsed tree that nothing else holds is converted whole, its key strings
// shared, and freed at the end in one pass. Giving each member back to json-c
// as soon as its value was made left the C library's bins full of json-c's
// small blocks of other sizes, which the maps' and lists' allocations then had
// to sort through, and their merging set off repeated sweeps of the whole
// heap: a 1 MB document took a seventh longer so.
void ConvertValue(json_object* json, RValue* out);
void ConvertMembers(CDS_Map* map, json_object* object);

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

    struct Key
    {
        const RValue* text;
        int32_t hash;  // DS_HashKey of the text
    };

    // The string of the name, held until the conversion ends, with its hash.
    Key Of(const char* name)
    {
        uint32_t hash = 2166136261u;
        size_t length = 0;
        for (; name[length] != '\0'; ++length)
            hash = (hash ^ uint8_t(name[length])) * 16777619u;
        Slot& slot = m_slots[(hash ^ (hash >> 16)) % kSlots];
        if (slot.used) {
            if (slot.hash == hash && size_t(slot.key.pRefString->m_length) == length &&
                std::memcmp(slot.key.pRefString->m_pText, name, length) == 0)
                return {&slot.key, slot.keyHash};
            RValue_Free(&slot.key);
        }
        RValue_MakeStringOfLength(&slot.key, name, length);
        slot.hash = hash;
        slot.keyHash = DS_HashKey(&slot.key);
        slot.used = true;
        return {&slot.key, slot.keyHash};
    }

private:
    static constexpr size_t kSlots = 256;
    struct Slot
    {
        RValue key;
        uint32_t hash = 0;    // of the slot's own spreading
        int32_t keyHash = 0;  // the maps'
        bool used = false;
    };
    Slot m_slots[kSlots];
};
KeyStrings* g_keys = nullptr;  // the conversion's, while one runs

int ConvertArray(json_object* array)
{
    const int id = DS_ListCreate();
    CDS_List* list = DS_Registry.lists.Get(id);
    const size_t n = host::json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        RValue v;
        ConvertValue(host::json_object_array_get_idx(array, i), &v);
        list->Add(&v);
        RValue_Free(&v);
    }
    return id;
}

int ConvertObject(json_object* object)
{
    const int id = DS_MapCreate();
    ConvertMembers(DS_Registry.maps.Get(id), object);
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
            id = ConvertObject(document);
        else if (CDS_Map* map = DS_MapGetById(mapId))
            ConvertMembers(map, document);
        g_keys = outer;
    }
    host::json_object_put(document);
    return id;
}

void ConvertMembers(CDS_Map* map, json_object* object)
{
    for (lh_entry* entry = lh_table_head(host::json_object_get_object(object)); entry != nullptr;
         entry = lh_entry_next(entry)) {
        auto* member = static_cast<json_object*>(lh_entry_v(entry));
        RValue v;
        ConvertValue(member, &v);
        // An existing key keeps its value; a nested structure made for the
        // member that was not stored goes again.
        const KeyStrings::Key key = g_keys->Of(static_cast<const char*>(lh_entry_k(entry)));
        if (!map->AddText(key.text, key.hash, &v)) DS_DestroyOwned(&v);
        RValue_Free(&v);
    }
}

// A value of the type that is no map or list, into out (uninitialised):
// Undefined for a null or a kind json-c may add.
void ScalarValue(json_object* json, json_type type, RValue* out)
{
    switch (type) {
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
void ConvertValue(json_object* json, RValue* out)
{
    const json_type type = host::json_object_get_type(json);
    switch (type) {
    case json_type_object:
        *out = Marked(ConvertObject(json), DS_MARK_MAP);
        return;
    case json_type_array:
        *out = Marked(ConvertArray(json), DS_MARK_LIST);
        return;
    default:
        ScalarValue(json, type, out);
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

// A growing text whose pieces are copied in without the checks and the
// terminator upkeep of a std::string append.
class TextBuffer
{
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { std::free(m_data); }

    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    void Truncate(size_t size) { m_size = size; }
    std::string From(size_t mark) const { return std::string(m_data + mark, m_size - mark); }

    void Put(char c)
    {
        *Room(1) = c;
        ++m_size;
    }
    void Put(const char* text, size_t length)
    {
        std::memcpy(Room(length), text, length);
        m_size += length;
    }
    template <size_t N> void Put(const char (&text)[N]) { Put(text, N - 1); }

private:
    char* Room(size_t length)
    {
        if (length > m_capacity - m_size) Grow(length);
        return m_data + m_size;
    }
    void Grow(size_t length)
    {
        size_t capacity = m_capacity < 4096 ? 4096 : m_capacity * 2;
        if (capacity - m_size < length) capacity = m_size + length;
        char* grown = static_cast<char*>(std::realloc(m_data, capacity));
        if (grown == nullptr) throw std::bad_alloc();
        m_data = grown;
        m_capacity = capacity;
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The text json-c writes for the tree MapToObject would build (members and
// elements spaced, strings escaped as json-c escapes them, numbers in the
// "%lf" form), written straight from the maps and lists: making and freeing a
// json-c object for every value cost several times the writing itself. json-c
// still writes what is rare (huge and non-finite numbers, structs).
class TextWriter
{
public:
    TextBuffer out;

    // Appends the map's object; false (nothing appended) when there is no such
    // map or it is nested too deep.
    bool Map(int mapId, int depth)
    {
        CDS_Map* map = DS_MapGetById(mapId);
        if (map == nullptr || depth > kMaxDepth) return false;
        const size_t start = out.Size();
        out.Put('{');
        bool first = true;
        bool plain = true;
        map->ForEach([&](CDS_MapEntry* entry) {
            if (!plain) return;
            const RValue* key = &entry->m_key;
            const char* name = key->Kind() == RValueKind::String ? RValue_StringPtr(key) : nullptr;
            if (name == nullptr) {
                plain = false;
                return;
            }
            first ? out.Put(" \"") : out.Put(", \"");
            first = false;
            // json-c names a member by its text up to the first zero.
            if (Escape(name) != size_t(key->pRefString->m_length)) {
                plain = false;
                return;
            }
            out.Put("\": ");
            Value(&entry->m_value, depth + 1);
        });
        if (!plain) {
            out.Truncate(start);
            MapByNames(map, depth);
            return true;
        }
        out.Put(" }");
        return true;
    }

    void Value(const RValue* value, int depth)
    {
        if (depth > kMaxDepth) {
            out.Put("null");
            return;
        }
        if (value->kind & DS_MARK_MAP) {
            if (!Map(RValue_ToInt32(value), depth)) out.Put("null");
            return;
        }
        if (value->kind & DS_MARK_LIST) {
            CDS_List* list = DS_Registry.lists.Get(RValue_ToInt32(value));
            if (list == nullptr || depth > kMaxDepth) {
                out.Put("null");
                return;
            }
            out.Put('[');
            for (int i = 0; i < list->Size(); ++i) {
                i != 0 ? out.Put(", ") : out.Put(" ");
                Value(list->GetElement(i), depth + 1);
            }
            out.Put(" ]");
            return;
        }
        switch (value->Kind()) {
        case RValueKind::Number:
            Number(value->val);
            return;
        case RValueKind::String:
            Quoted(Value_StringOrEmpty(value));
            return;
        case RValueKind::Array: {
            out.Put('[');
            bool first = true;
            const RefArray* a = value->pRefArray;
            for (int r = 0; a != nullptr && r < a->m_rowCount; ++r)
                for (int i = 0; i < a->m_pRows[r].m_length; ++i) {
                    first ? out.Put(" ") : out.Put(", ");
                    first = false;
                    Value(&a->m_pRows[r].m_pItems[i], depth + 1);
                }
            out.Put(" ]");
            return;
        }
        case RValueKind::Ptr: {
            char text[32];
            std::snprintf(text, sizeof text, "%p", value->ptr);
            Quoted(text);
            return;
        }
        case RValueKind::Int32:
        case RValueKind::Int64: {
            char text[16];
            const auto written =
                std::to_chars(text, text + sizeof text, int32_t(uint32_t(uint64_t(value->v64))));
            out.Put(text, size_t(written.ptr - text));
            return;
        }
        case RValueKind::Bool:
            value->val != 0 ? out.Put("true") : out.Put("false");
            return;
        case RValueKind::Object:
            if (value->pObj == nullptr || g_structCrossings >= kMaxStructCrossings) {
                out.Put("null");
                return;
            }
            ++g_structCrossings;
            Tree(JS_ObjectToJson(value->pObj));
            --g_structCrossings;
            return;
        default:
            out.Put("null");
            return;
        }
    }

private:
    // A map with a key that is no plain text: json-c names members by text, so
    // keys with one text (the number 1 and the string "1") are one member, in
    // the first's place with the last's value.
    void MapByNames(CDS_Map* map, int depth)
    {
        std::vector<std::pair<std::string, std::string>> members;
        std::unordered_map<std::string, size_t> index;
        map->ForEach([&](CDS_MapEntry* entry) {
            const RValue* key = &entry->m_key;
            const char* text = key->Kind() == RValueKind::String ? RValue_StringPtr(key) : nullptr;
            std::string name = text != nullptr ? std::string(text) : Value_ToText(key);
            const size_t mark = out.Size();
            Value(&entry->m_value, depth + 1);
            std::string written = out.From(mark);
            out.Truncate(mark);
            const auto [at, added] = index.emplace(name, members.size());
            if (added)
                members.emplace_back(std::move(name), std::move(written));
            else
                members[at->second].second = std::move(written);
        });
        out.Put('{');
        for (size_t i = 0; i < members.size(); ++i) {
            i != 0 ? out.Put(", \"") : out.Put(" \"");
            Escape(members[i].first.c_str());
            out.Put("\": ");
            out.Put(members[i].second.data(), members[i].second.size());
        }
        out.Put(" }");
    }

    void Number(double d)
    {
        // to_chars gives the text "%lf" gives ("as printf would") many times
        // faster; huge and non-finite values are left to json-c.
        if (std::isfinite(d) && std::fabs(d) < 1e15) {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 6);
            if (written.ec == std::errc()) {
                out.Put(text, size_t(written.ptr - text));
                return;
            }
        }
        Tree(host::json_object_new_double(d));
    }

    void Quoted(const char* text)
    {
        out.Put('"');
        Escape(text);
        out.Put('"');
    }

    // Appends the text up to its zero as json-c escapes it; its length.
    size_t Escape(const char* text)
    {
        static constexpr auto kSpecial = [] {
            std::array<bool, 256> special{};
            for (int c = 0; c < 0x20; ++c)
                special[size_t(c)] = true;
            special['"'] = special['\\'] = special['/'] = true;
            return special;
        }();
        const char* p = text;
        const char* run = p;
        for (;;) {
            const auto c = uint8_t(*p);
            if (!kSpecial[c]) {
                ++p;
                continue;
            }
            if (p > run) out.Put(run, size_t(p - run));
            if (c == 0) break;
            switch (c) {
            case '\b': out.Put("\\b"); break;
            case '\n': out.Put("\\n"); break;
            case '\r': out.Put("\\r"); break;
            case '\t': out.Put("\\t"); break;
            case '\f': out.Put("\\f"); break;
            case '"': out.Put("\\\""); break;
            case '\\': out.Put("\\\\"); break;
            case '/': out.Put("\\/"); break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.Put(code, sizeof code);
                break;
            }
            }
            run = ++p;
        }
        return size_t(p - text);
    }

    // json-c's own text of a tree ("null" for none), which is then freed.
    void Tree(json_object* json)
    {
        if (json == nullptr) {
            out.Put("null");
            return;
        }
        size_t length = 0;
        const char* text = host::json_object_to_json_string_length(json, JSON_C_TO_STRING_SPACED, &length);
        // json-c gives no text only when its buffer could not grow.
        if (text != nullptr)
            out.Put(text, length);
        else
            out.Put("null");
        host::json_object_put(json);
    }
};

// Writes the map as text and hands it to `take` (text, length); false when
// json-c is missing or there is no such map.
template <typename Take> bool WriteMap(int mapId, Take take)
{
    if (!JsonReady()) return false;
    DS_LockGuard lock;
    TextWriter writer;
    if (!writer.Map(mapId, 0)) return false;
    take(writer.out.Data(), writer.out.Size());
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
    const json_type type = host::json_object_get_type(json);
    switch (type) {
    case json_type_object:
        *out = Marked(Json_ObjectToMap(json), DS_MARK_MAP);
        return;
    case json_type_array:
        *out = Marked(ArrayToList(json), DS_MARK_LIST);
        return;
    default:
        ScalarValue(json, type, out);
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
