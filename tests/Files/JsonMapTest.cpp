// The JSON bridge, the map built-ins and the machine-bound map files, through
// the gateway.
#include "FilesFixture.h"
#include "Function/Function_DS_Map.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Json.h"
#include "Code/RefArray.h"
#include "Javascript/Javascript_Object.h"
#include "host/libs/Json.h"

#include <cmath>

namespace {

// Checks the JSON built-ins, the map built-ins and the key-bound map files by calling them by name
// and then looking at the maps and lists they leave. Every test begins with empty map and list
// registries, so counts and made-up ids such as 99 are predictable. Results are handles passed as
// reals; a test turns them into ids to reach the object behind them. At reads an entry straight
// from the map, so it sees the ownership marks that ds_map_find_value leaves out of its result.
struct JsonMapTest : FilesFixture
{
    void SetUp() override
    {
        FilesFixture::SetUp();
        DS_Reset();
        InitFunctions_DataStructures();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the maps and lists go while the base fixture still
        // stands.
        DS_Reset();
        FilesFixture::TearDown();
    }

    // The value of key in map, as a text ("<undefined>" when absent); marks show as "map:"/"list:".
    static std::string At(double map, const char* key)
    {
        // A missing map and a missing key both end as "<undefined>", so a wrong handle fails a
        // comparison instead of crashing the test.
        CDS_Map* m = DS_MapGetById(int(map));
        RValue k;
        RValue_MakeString(&k, key);
        CDS_MapEntry* e = m != nullptr ? m->Find(&k) : nullptr;
        // The key served only for the lookup. The entry belongs to the map and stays valid after
        // this.
        RValue_Free(&k);
        if (e == nullptr) return "<undefined>";
        const RValue& v = e->m_value;
        // The marks are looked at before the kind: a marked value holds an id as its number and
        // would otherwise show as a plain one.
        if (v.kind & DS_MARK_MAP) return "map:" + std::to_string(int(v.val));
        if (v.kind & DS_MARK_LIST) return "list:" + std::to_string(int(v.val));
        if (v.Kind() == RValueKind::String) return Value_StringOrEmpty(&v);
        char text[64];
        // %g keeps six significant digits: 12 shows as "12" and 1.5 as "1.5", but 1000000 would
        // show as "1e+06".
        std::snprintf(text, sizeof text, "%g", RValue_ToReal(&v));
        return text;
    }
};

// A text whose top level is not an object still gives a map, with the value stored under
// "default". Only a text that fails to parse gives -1.
TEST_F(JsonMapTest, DecodeWrapsWhatIsNotAnObject)
{
    const double m = Real("json_decode", {Str("{ \"a\": 1, \"b\": [1, 2] }")});
    EXPECT_EQ(At(m, "a"), "1");
    const std::string b = At(m, "b");
    ASSERT_EQ(b.substr(0, 5), "list:");
    // What follows the five characters of "list:" is the list's id.
    CDS_List* list = DS_Registry.lists.Get(std::stoi(b.substr(5)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Size(), 2);

    // Without quotes this is not JSON, yet it is kept as a text rather than refused.
    EXPECT_EQ(At(Real("json_decode", {Str("hello")}), "default"), "hello");
    EXPECT_EQ(At(Real("json_decode", {Str("[1, 2]")}), "default").substr(0, 5), "list:");
    // The real becomes a text before it is decoded, and stays one: a number would show here as
    // "2.5".
    EXPECT_EQ(At(Real("json_decode", {Num(2.5)}), "default"), "2.50");
    EXPECT_EQ(At(Real("json_decode", {Str("\xEF\xBB\xBF{\"k\":true}")}), "k"), "1");
    EXPECT_EQ(Real("json_decode", {Str("{\"a\": \"unclosed")}), -1);

    // Destroying the outer map destroys what it owns.
    const int lists = DS_CountLists();
    // The count drops by one, for "b". The list made from "[1, 2]" above belongs to another map
    // and stays.
    Do("ds_map_destroy", {Num(m)});
    EXPECT_EQ(DS_CountLists(), lists - 1);
}

// Objects repeating names share their key strings within one decode; a name
// that takes another's place in that sharing must still be the name stored.
TEST_F(JsonMapTest, DecodeKeepsEveryNameAcrossManyObjects)
{
    // Three rows of 600 names each, valued row * 1000 + k, so k7 of row 2 is 2007. The name k7
    // also stands in each "sub" and at the top with other values, which shows a value landing in
    // the wrong object.
    std::string text = "{ \"rows\": [";
    for (int row = 0; row < 3; ++row) {
        text += row ? ", {" : "{";
        for (int k = 0; k < 600; ++k)
            text += (k ? ", \"k" : "\"k") + std::to_string(k) + "\": " + std::to_string(row * 1000 + k);
        text += ", \"sub\": { \"k7\": \"inner\" } }";
    }
    text += "], \"k7\": \"top\" }";
    // Taken before the decode, so that the maps it makes can be counted below.
    const int maps = DS_CountMaps();
    const double m = Real("json_decode", {Str(text.c_str())});
    ASSERT_GE(m, 0);
    EXPECT_EQ(At(m, "k7"), "top");
    const std::string rows = At(m, "rows");
    ASSERT_EQ(rows.substr(0, 5), "list:");
    CDS_List* list = DS_Registry.lists.Get(std::stoi(rows.substr(5)));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 3);
    for (int row = 0; row < 3; ++row) {
        const double r = list->GetElement(row)->val;
        // The 600 numbered names and "sub".
        EXPECT_EQ(DS_MapGetById(int(r))->Size(), 601);
        for (int k : {0, 7, 255, 256, 599})
            EXPECT_EQ(At(r, ("k" + std::to_string(k)).c_str()), std::to_string(row * 1000 + k)) << row << " " << k;
        const std::string sub = At(r, "sub");
        ASSERT_EQ(sub.substr(0, 4), "map:");
        EXPECT_EQ(At(std::stoi(sub.substr(4)), "k7"), "inner");
    }
    // Its walk is that of a map given the same names one by one.
    CDS_Map same;
    // One pass more than there are numbered names: the last adds "sub", in the place it has in the
    // text. The values do not matter, as only names are compared.
    for (int k = 0; k <= 600; ++k) {
        RValue key, value = RValue_Real(k);
        RValue_MakeString(&key, k < 600 ? ("k" + std::to_string(k)).c_str() : "sub");
        same.Add(&key, &value);
        RValue_Free(&key);
    }
    // Joins the names in the order the map visits them, so a difference in order fails as well as
    // a difference in names.
    auto walk = [](const CDS_Map* map) {
        std::string names;
        map->ForEach([&](CDS_MapEntry* e) { names += std::string(Value_StringOrEmpty(&e->m_key)) + " "; });
        return names;
    };
    EXPECT_EQ(walk(DS_MapGetById(int(list->GetElement(1)->val))), walk(&same));
    // One outer map, three rows and three "sub" maps make seven. The local map was never
    // registered and does not count.
    EXPECT_EQ(DS_CountMaps(), maps + 7);
    Do("ds_map_destroy", {Num(m)});
    // Ownership is followed all the way down: the outer map owns the list, the list its rows, and
    // each row its "sub".
    EXPECT_EQ(DS_CountMaps(), maps);
}

TEST_F(JsonMapTest, EncodeGolden)
{
    const double m = Real("ds_map_create", {});
    Do("ds_map_add", {Num(m), Str("a"), Num(1)});
    EXPECT_EQ(Text("json_encode", {Num(m)}), "{ \"a\": 1.000000 }");

    const double inner = Real("ds_map_create", {});
    Do("ds_map_add", {Num(inner), Str("path"), Str("a/b \"q\"\n")});
    const double list = Real("ds_list_create", {});
    // 4294967297 is 2^32 + 1 and comes out below as 1: an Int64 is written with its low 32 bits
    // only. A real is written with six decimals, and undefined as null.
    Do("ds_list_add", {Num(list), Num(2), RValue_Int64(4294967297LL), RValue_Bool(true), RValue_Undefined()});
    const double outer = Real("ds_map_create", {});
    Do("ds_map_add_map", {Num(outer), Str("m"), Num(inner)});
    const double holder = Real("ds_map_create", {});
    Do("ds_map_add_list", {Num(holder), Str("l"), Num(list)});
    EXPECT_EQ(Text("json_encode", {Num(outer)}), "{ \"m\": { \"path\": \"a\\/b \\\"q\\\"\\n\" } }");
    EXPECT_EQ(Text("json_encode", {Num(holder)}), "{ \"l\": [ 2.000000, 1, true, null ] }");
    // A map that does not exist gives an empty text, unlike an empty map, which gives "{ }".
    EXPECT_EQ(Text("json_encode", {Num(99)}), "");

    const double empty = Real("ds_map_create", {});
    EXPECT_EQ(Text("json_encode", {Num(empty)}), "{ }");
    // A map value marked as a map whose map is gone encodes as null.
    Do("ds_map_destroy", {Num(inner)});
    EXPECT_EQ(Text("json_encode", {Num(outer)}), "{ \"m\": null }");
}

// Numbers are written as "%lf" writes them, rounding, signs and sizes alike.
TEST_F(JsonMapTest, EncodeWritesNumbersAsPrintfDoes)
{
    // Chosen around the sixth decimal, the last one written: values too small to show, values near
    // half a unit of it (5e-7, 2.5e-6), and 999999.9999995, where rounding up would carry through
    // every digit.
    const double values[] = {0.0,     -0.0,         1.0,        -1.5,          0.1,     1e-7,      5e-7,
                             2.5e-6,  0.0000015,    123456.0000005, 999999.9999995, 1e14 + 0.5, 1e15, -3e17,
                             1e300,   4294967297.0, 1.0 / 3.0,  -2.0 / 3.0};
    for (double v : values) {
        const double m = Real("ds_map_create", {});
        Do("ds_map_add", {Num(m), Str("v"), Num(v)});
        // Large enough for 1e300, which takes 301 digits before the point.
        char expected[512];
        std::snprintf(expected, sizeof expected, "{ \"v\": %lf }", v);
        // json-c's own buffer bounds what it writes of longer texts.
        if (std::strlen(expected) < 128) {
            // Of the values above, only 1e300 is too long to get here.
            EXPECT_EQ(Text("json_encode", {Num(m)}), expected) << v;
        }
    }
}

// json_encode writes its text itself: it must be json-c's own text of the tree
// the map converts to, for every kind of value, escape, number json-c writes
// itself, keys sharing one text, and nesting past the cap.
TEST_F(JsonMapTest, EncodeIsJsonCsTextOfTheSameTree)
{
    const double m = Real("ds_map_create", {});
    Do("ds_map_add", {Num(m), Str("ctl \x01\x1f\x7f \b\f\r\t/\\\" caf\xC3\xA9"), Str("v \x02 \xE2\x82\xAC </tag>")});
    // The number 1 and the text "1" are two keys in the map but one name in JSON, so the encoder
    // must settle the clash as the json-c tree does.
    Do("ds_map_add", {Num(m), Num(1), Str("number one")});
    Do("ds_map_add", {Num(m), Str("1"), Str("text one")});
    Do("ds_map_add", {Num(m), Num(2.5), RValue_Bool(false)});
    // Includes NaN and the infinities, for which JSON has no number form, so json-c's own spelling
    // decides.
    const double numbers[] = {1e300, -1e300, NAN, INFINITY, -INFINITY, 1e15, -0.0, 0.1};
    const double list = Real("ds_list_create", {});
    for (double v : numbers)
        Do("ds_list_add", {Num(list), Num(v)});
    int here = 0;
    Do("ds_list_add", {Num(list), RValue_Int32(-7), RValue_Ptr(nullptr), RValue_Ptr(&here), RValue_Undefined()});
    Do("ds_map_add_list", {Num(m), Str("numbers"), Num(list)});
    Do("ds_map_add_list", {Num(m), Str("no elements"), Num(Real("ds_list_create", {}))});
    Do("ds_map_add_map", {Num(m), Str("no members"), Num(Real("ds_map_create", {}))});
    RValue array = RValue_Undefined(), one = Num(1), text = Str("a/b");
    RValue_ArraySetElement(&array, &one, 0);
    // Setting index 3 right after index 0 leaves a gap, so unset elements are encoded too.
    RValue_ArraySetElement(&array, &text, 3);
    Do("ds_map_add", {Num(m), Str("array"), array});
    // Each pass wraps the previous list in a new one, 300 levels around an empty list. The mark on
    // element 0 makes it a nested list; without it the id would be written as a plain number and
    // the nesting would end at once.
    double deep = Real("ds_list_create", {});
    for (int i = 0; i < 300; ++i) {
        const double outer = Real("ds_list_create", {});
        Do("ds_list_add", {Num(outer), Num(deep)});
        Do("ds_list_mark_as_list", {Num(outer), Num(0)});
        deep = outer;
    }
    Do("ds_map_add_list", {Num(m), Str("deep"), Num(deep)});

    json_object* tree = Json_MapToObject(int(m));
    ASSERT_NE(tree, nullptr);
    // Copied into a string of its own, because json-c keeps this text with the tree and frees it
    // when the tree is put.
    const std::string expected = host::json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED);
    host::json_object_put(tree);
    EXPECT_EQ(Text("json_encode", {Num(m)}), expected);
    std::string saved;
    // The second way to the text, into a string the caller supplies, must agree with the built-in.
    ASSERT_TRUE(Json_MapToText(int(m), saved));
    EXPECT_EQ(saved, expected);
    for (RValue* v : {&array, &one, &text})
        RValue_Free(v);
}

TEST_F(JsonMapTest, StructsEncodeAsObjectsOfTheirMembers)
{
    // { name: "x", inner: { v: 2 }, list: [1, "a"] }, the list an engine array.
    RValue inner, s;
    JS_NewPlainObject(&inner);
    JS_NewPlainObject(&s);
    RValue two = Num(2), name = Str("x"), one = Num(1), a = Str("a"), list = RValue_Undefined();
    JS_SetMember(inner.pObj, "v", &two, JS_FLAGS_MEMBER);
    RValue_ArraySetElement(&list, &one, 0);
    RValue_ArraySetElement(&list, &a, 1);
    // The encoded text lists the members in the order they are set here.
    JS_SetMember(s.pObj, "name", &name, JS_FLAGS_MEMBER);
    JS_SetMember(s.pObj, "inner", &inner, JS_FLAGS_MEMBER);
    JS_SetMember(s.pObj, "list", &list, JS_FLAGS_MEMBER);
    const double m = Real("ds_map_create", {});
    ArgList args;
    args.Add(Num(m)).Add(Str("s")).Add(s);
    RValue added = CallList("ds_map_add", args);
    RValue_Free(&added);
    EXPECT_EQ(Text("json_encode", {Num(m)}),
              "{ \"s\": { \"name\": \"x\", \"inner\": { \"v\": 2.000000 }, \"list\": [ 1.000000, \"a\" ] } }");

    // A struct whose array holds the struct again ends, written as null at the bottom.
    RValue_ArraySetElement(JS_FindOwnCell(s.pObj, "list"), &s, 2);
    const std::string cyclic = Text("json_encode", {Num(m)});
    EXPECT_NE(cyclic.find("null"), std::string::npos);
    for (RValue* v : {&name, &a, &list})
        RValue_Free(v);
}

TEST_F(JsonMapTest, MapBuiltins)
{
    // The optional argument is the number of buckets; without it a map gets 256.
    const double m = Real("ds_map_create", {Num(16)});
    EXPECT_EQ(DS_MapGetById(int(m))->BucketCount(), 16);
    EXPECT_EQ(DS_MapGetById(int(Real("ds_map_create", {})))->BucketCount(), 256);
    EXPECT_EQ(Real("ds_map_add", {Num(m), Str("k"), Num(1)}), 1);
    // Adding never overwrites: it returns 0 and the first value stays.
    EXPECT_EQ(Real("ds_map_add", {Num(m), Str("k"), Num(2)}), 0);
    EXPECT_EQ(At(m, "k"), "1");
    // The result tells whether the key was there before: 0 means it was added, 1 that a value was
    // replaced.
    EXPECT_EQ(Real("ds_map_replace", {Num(m), Str("new"), Num(3)}), 0);
    EXPECT_EQ(Real("ds_map_replace", {Num(m), Str("new"), Num(4)}), 1);
    EXPECT_EQ(Real("ds_map_size", {Num(m)}), 2);
    EXPECT_EQ(Real("ds_map_exists", {Num(m), Str("new")}), 1);

    const double list = Real("ds_list_create", {});
    // ds_map_add_list refuses an Int32 id, while ds_map_replace_list below takes the same one. Its
    // 0 for "added" also shows that the refused call stored nothing.
    EXPECT_EQ(Real("ds_map_add_list", {Num(m), Str("l"), RValue_Int32(int(list))}), 0);
    EXPECT_NE(TakeError().find("Invalid list index for value"), std::string::npos);
    EXPECT_EQ(Real("ds_map_replace_list", {Num(m), Str("l"), RValue_Int32(int(list))}), 0) << "added";
    EXPECT_EQ(At(m, "l"), "list:" + std::to_string(int(list)));

    const double child = Real("ds_map_create", {});
    EXPECT_EQ(Real("ds_map_add_map", {Num(m), Str("c"), Num(child)}), 1);
    EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("c")}), child) << "a plain real, without the mark";
    EXPECT_EQ(Real("ds_map_add_map", {Num(m), Str("self"), Num(m)}), 0) << "a map never owns itself";
    Do("ds_map_replace_map", {Num(m), Str("self"), Num(m)});
    EXPECT_NE(TakeError().find("Unable to use same map for replace"), std::string::npos);

    // Returns the value it was given even when the map does not exist, along with the error.
    RValue pre = Call("ds_map_set_pre", {Num(99), Str("k"), Str("v")});
    EXPECT_EQ(std::string(Value_StringOrEmpty(&pre)), "v");
    RValue_Free(&pre);
    EXPECT_NE(TakeError().find("Data structure with index does not exist."), std::string::npos);

    // A walk visits every key once.
    size_t seen = 0;
    RValue k = Call("ds_map_find_first", {Num(m)});
    while (k.Kind() != RValueKind::Undefined) {
        ++seen;
        ArgList args;
        args.Add(Num(m));
        args.values.emplace_back();
        std::memcpy(static_cast<void*>(&args.values.back()), &k, sizeof k);  // taken over, released by the call
        RValue next = CallList("ds_map_find_next", args);
        // Moved bit by bit, without releasing the old key: the call already did that, and a second
        // release would be one too many.
        std::memcpy(static_cast<void*>(&k), &next, sizeof k);
    }
    EXPECT_EQ(seen, size_t(Real("ds_map_size", {Num(m)})));
}

// A stored file is an 80-character key in lower-case hexadecimal followed by the map's JSON text
// in base64. Loading compares the key first and gives -1 when it does not match.
TEST_F(JsonMapTest, MachineBoundFiles)
{
    const double m = Real("ds_map_create", {});
    Do("ds_map_add", {Num(m), Str("level"), Num(12)});
    Do("ds_map_add", {Num(m), Str("name"), Str("Ada")});
    EXPECT_EQ(Real("ds_map_secure_save", {Num(m), Str("progress.dat")}), 0);
    const std::string stored = ReadFile(save + "/progress.dat");
    char* key = DS_SecureMachineKey();
    EXPECT_EQ(stored.substr(0, 80), key);
    // The key is a fresh array that the caller must delete.
    delete[] key;
    EXPECT_EQ(stored.substr(0, 80).find_first_not_of("0123456789abcdef"), std::string::npos);

    const double loaded = Real("ds_map_secure_load", {Str("progress.dat")});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(At(loaded, "level"), "12");
    EXPECT_EQ(At(loaded, "name"), "Ada");

    // Another machine's key (one character changed) loads nothing.
    std::string other = stored;
    // The new character always differs from the old one and is still a hexadecimal digit, so only
    // the comparison with this machine's key can refuse the file.
    other[10] = other[10] == 'a' ? 'b' : 'a';
    WriteFile(save + "/other.dat", other);
    EXPECT_EQ(Real("ds_map_secure_load", {Str("other.dat")}), -1);
    // Forty characters are only half a key, so the length must be checked before anything is
    // compared or decoded.
    WriteFile(save + "/short.dat", stored.substr(0, 40));
    EXPECT_EQ(Real("ds_map_secure_load", {Str("short.dat")}), -1);
    EXPECT_EQ(Real("ds_map_secure_load", {Str("missing.dat")}), -1);

    // An empty map (and a missing one) store "{ }" and its NUL.
    EXPECT_EQ(Real("ds_map_secure_save", {Num(77), Str("empty.dat")}), 0);
    // In base64 the three characters "{ }" give "eyB9", and the closing NUL gives "AA==".
    EXPECT_EQ(ReadFile(save + "/empty.dat").substr(80), "eyB9AA==");
    EXPECT_EQ(Real("ds_map_secure_save", {Num(m), Str("../outside.dat")}), -1) << "a refused name says so";

    // Sixteen bytes are fewer than the map's text needs, so the save has to make the buffer grow.
    const double b = Real("buffer_create", {Num(16), Num(eBuffer_Grow), Num(1)});
    EXPECT_EQ(Real("ds_map_secure_save_buffer", {Num(m), Num(b)}), 0);
    // Back to the start, so that the load reads what the save has just written.
    Do("buffer_seek", {Num(b), Num(0), Num(0)});
    const double fromBuffer = Real("ds_map_secure_load_buffer", {Num(b)});
    ASSERT_GE(fromBuffer, 0);
    EXPECT_EQ(At(fromBuffer, "name"), "Ada");
    EXPECT_EQ(Real("ds_map_secure_save_buffer", {Num(m), Num(55)}), -1);
    EXPECT_NE(TakeError().find("Illegal Buffer Index 55"), std::string::npos);
}

// The functions native code uses to fill a map by id, without going through a built-in call. They
// report a missing map with the same error as the built-ins.
TEST_F(JsonMapTest, NativeFillers)
{
    const double m = Real("ds_map_create", {});
    DS_MapAddReal(int(m), "r", 1.5);
    DS_MapAddInt(int(m), "i", 3);
    DS_MapAddString(int(m), "s", "text");
    DS_MapAddRealDirect(int(m), "d", 2);
    EXPECT_EQ(At(m, "r"), "1.5");
    EXPECT_EQ(At(m, "i"), "3");
    EXPECT_EQ(At(m, "s"), "text");
    EXPECT_EQ(At(m, "d"), "2");
    DS_MapAddReal(99, "r", 1);
    EXPECT_NE(TakeError().find("Data structure with index does not exist."), std::string::npos);
    // Clearing removes the entries but keeps the map registered, so its id still answers
    // ds_map_size.
    DS_MapClearById(int(m));
    EXPECT_EQ(Real("ds_map_size", {Num(m)}), 0);
}

}  // namespace
