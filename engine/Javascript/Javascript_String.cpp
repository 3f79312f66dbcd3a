// String objects: the wrapper, the String function and the methods of
// String.prototype that count in UTF-16 code units.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_Interface.h"
#include "Function/Function_Internal.h"
#include "host/libs/Utf8proc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

RValue ObjectValue(KTObjectBase* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Object);
    return v;
}

// The receiver's text: a String object's primitive, or the receiver converted.
bool ThisText(CInstance* self, std::string* out)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    if (o == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    if (JS_ClassIs(o, "String")) {
        RValue* cell = JS_FindOwnCell(o, "[[PrimitiveValue]]");
        *out = cell != nullptr ? Value_StringOrEmpty(cell) : "";
        return true;
    }
    RValue v = ObjectValue(o);
    RValue text;
    RValue_InitUnset(&text);
    const int status = F_JS_ToString(&text, &v);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    *out = status == 0 ? Value_StringOrEmpty(&text) : "";
    RValue_Free(&text);
    return status == 0;
}

std::string Utf16ToUtf8(const uint16_t* units, int from, int to)
{
    std::string out;
    for (int i = from; i < to; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < to && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (cp == 0) cp = 0xFFFD;  // texts end at a zero byte: keep the rest reachable
        Utf8_Append(out, cp);
    }
    return out;
}

void SetText(RValue& result, const std::string& s) { RValue_SetString(&result, s.c_str()); }

int IntegerArg(int argc, RValue* args, int index, int fallback, int length)
{
    if (index >= argc || args[index].Kind() == RValueKind::Undefined) return fallback;
    const double d = F_JS_ToInteger(&args[index]);
    if (d < -double(length) - 1) return -length - 1;
    if (d > double(length) + 1) return length + 1;
    return int(d);
}

BUILTIN(String_Call)
{
    if (argc < 1) {
        SetText(result, "");
        return;
    }
    RValue text;
    RValue_InitUnset(&text);
    if (F_JS_ToString(&text, &args[0]) == 0) {
        RValue_Free(&result);
        std::memcpy(static_cast<void*>(&result), &text, sizeof text);
        return;
    }
    RValue_Free(&text);
}

void String_Construct(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    std::string s;
    if (argc >= 1) JS_StringArg(args, argc, 0, &s);
    JS_MakeStringObject(result, s.c_str());
}

BUILTIN(String_FromCharCode)
{
    std::vector<uint16_t> units;
    for (int i = 0; i < argc; ++i) {
        RValue n;
        if (F_JS_ToUint32(&n, &args[i]) != 0) return;
        units.push_back(uint16_t(uint32_t(n.val) & 0xFFFF));
    }
    SetText(result, Utf16ToUtf8(units.data(), 0, int(units.size())));
}

BUILTIN(StringProto_ToString)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    if (!JS_ClassIs(o, "String")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    std::string s;
    ThisText(self, &s);
    SetText(result, s);
}

BUILTIN(StringProto_CharAt)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    C_UTF16String u(s.c_str());
    const int pos = IntegerArg(argc, args, 0, 0, u.length);
    SetText(result, pos >= 0 && pos < u.length ? Utf16ToUtf8(u.units, pos, pos + 1) : "");
}

BUILTIN(StringProto_CharCodeAt)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    C_UTF16String u(s.c_str());
    const int pos = IntegerArg(argc, args, 0, 0, u.length);
    Result_Real(result, pos >= 0 && pos < u.length ? double(u.units[pos]) : std::nan(""));
}

BUILTIN(StringProto_IndexOf)
{
    std::string s;
    std::string needle;
    if (!ThisText(self, &s) || JS_StringArg(args, argc, 0, &needle) != 0) return;
    C_UTF16String u(s.c_str());
    C_UTF16String n(needle.c_str());
    const int start = std::clamp(IntegerArg(argc, args, 1, 0, u.length), 0, u.length);
    Result_Real(result, u.IndexOf(n, start));
}

BUILTIN(StringProto_LastIndexOf)
{
    std::string s;
    std::string needle;
    if (!ThisText(self, &s) || JS_StringArg(args, argc, 0, &needle) != 0) return;
    C_UTF16String u(s.c_str());
    C_UTF16String n(needle.c_str());
    int start = std::clamp(IntegerArg(argc, args, 1, u.length, u.length), 0, u.length);
    int found = -1;
    for (int p = std::min(start, u.length - n.length); p >= 0; --p)
        if (n.length == 0 || std::memcmp(u.units + p, n.units, size_t(n.length) * 2) == 0) {
            found = p;
            break;
        }
    Result_Real(result, found);
}

BUILTIN(StringProto_Substring)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    C_UTF16String u(s.c_str());
    int a = std::clamp(IntegerArg(argc, args, 0, 0, u.length), 0, u.length);
    int b = std::clamp(IntegerArg(argc, args, 1, u.length, u.length), 0, u.length);
    if (a > b) std::swap(a, b);
    SetText(result, Utf16ToUtf8(u.units, a, b));
}

BUILTIN(StringProto_Slice)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    C_UTF16String u(s.c_str());
    auto clampEnd = [&](int v) { return v < 0 ? std::max(u.length + v, 0) : std::min(v, u.length); };
    const int a = clampEnd(IntegerArg(argc, args, 0, 0, u.length));
    const int b = clampEnd(IntegerArg(argc, args, 1, u.length, u.length));
    SetText(result, a < b ? Utf16ToUtf8(u.units, a, b) : "");
}

BUILTIN(StringProto_Substr)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    C_UTF16String u(s.c_str());
    int a = IntegerArg(argc, args, 0, 0, u.length);
    if (a < 0) a = std::max(u.length + a, 0);
    a = std::min(a, u.length);
    const int n = std::clamp(IntegerArg(argc, args, 1, u.length - a, u.length), 0, u.length - a);
    SetText(result, Utf16ToUtf8(u.units, a, a + n));
}

template <bool Upper> void ChangeCase(RValue& result, CInstance* self)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    std::string out;
    Utf8Reader r(s.c_str());
    // Unicode's simple case mappings; without the table only ASCII letters change.
    const bool table = host::Utf8proc_Load();
    for (uint32_t cp; (cp = r.Next()) != 0;) {
        if (table && cp <= 0x10FFFF)
            cp = uint32_t(Upper ? host::utf8proc_toupper(utf8proc_int32_t(cp)) : host::utf8proc_tolower(utf8proc_int32_t(cp)));
        else if (cp < 0x80)
            cp = Upper ? uint32_t(std::toupper(int(cp))) : uint32_t(std::tolower(int(cp)));
        Utf8_Append(out, cp);
    }
    SetText(result, out);
}

BUILTIN(StringProto_ToUpperCase) { ChangeCase<true>(result, self); }
BUILTIN(StringProto_ToLowerCase) { ChangeCase<false>(result, self); }

BUILTIN(StringProto_Concat)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    for (int i = 0; i < argc; ++i) {
        std::string more;
        if (JS_StringArg(args, argc, i, &more) != 0) return;
        s += more;
    }
    SetText(result, s);
}

// The limit of split: no limit (-1) unless given; 2^31 and more act as none.
bool SplitLimit(int argc, RValue* args, int* limit)
{
    *limit = -1;
    if (argc < 2 || args[1].Kind() == RValueKind::Undefined) return true;
    RValue n;
    RValue_InitUnset(&n);
    const int status = F_JS_ToUint32(&n, &args[1]);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return false;
    *limit = int32_t(uint32_t(n.val));
    return true;
}

BUILTIN(StringProto_Split)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    KTObjectBase* out = JS_CreateArray(&result, 0);
    auto add = [&](const std::string& piece) {
        RValue v;
        RValue_InitUnset(&v);
        RValue_MakeString(&v, piece.c_str());
        ArrayStore_Set(out, ArrayStore_Length(out), &v, JS_FLAGS_METHOD);
        RValue_Free(&v);
    };
    int limit = -1;
    if (!SplitLimit(argc, args, &limit)) return;
    if (argc < 1 || args[0].Kind() == RValueKind::Undefined) {
        add(s);
        return;
    }
    const bool pattern = args[0].Kind() == RValueKind::Object && args[0].pObj != nullptr &&
                         JS_ClassIs(args[0].pObj, "RegExp");
    std::string sep;
    if (!pattern && JS_StringArg(args, argc, 0, &sep) != 0) return;
    if (limit == 0) return;
    if (pattern) {
        JS_SplitByPattern(out, args[0].pObj, s, limit);
        return;
    }
    // Texts are cut in bytes; an empty separator cuts between whole characters,
    // so that a character of several bytes is never broken into pieces.
    const size_t n = s.size();
    if (n == 0) {
        if (!sep.empty()) add(s);
        return;
    }
    auto full = [&] { return limit >= 0 && ArrayStore_Length(out) >= limit; };
    if (sep.empty()) {
        Utf8Reader reader(s.c_str());
        size_t from = 0;
        while (reader.Next() != 0) {
            const auto to = size_t(reader.position - reader.start);
            add(s.substr(from, to - from));
            if (full()) return;
            from = to;
        }
        if (from < n) add(s.substr(from));
        return;
    }
    size_t p = 0;
    for (size_t q = 0; q < n;) {
        if (s.compare(q, sep.size(), sep) == 0 && q + sep.size() != p) {
            add(s.substr(p, q - p));
            if (full()) return;
            p = q = q + sep.size();
        } else {
            ++q;
        }
    }
    add(s.substr(p));
}

// Compares the texts byte by byte, as unsigned values.
BUILTIN(StringProto_LocaleCompare)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    std::string that;
    if (JS_StringArg(args, argc, 0, &that) != 0) return;
    const int c = std::strcmp(s.c_str(), that.c_str());
    result = RValue_Real(c < 0 ? -1 : c > 0 ? 1 : 0);
}

BUILTIN(StringProto_Trim)
{
    std::string s;
    if (!ThisText(self, &s)) return;
    const char* ws = " \t\n\v\f\r";
    const size_t a = s.find_first_not_of(ws);
    const size_t b = s.find_last_not_of(ws);
    SetText(result, a == std::string::npos ? "" : s.substr(a, b - a + 1));
}

}  // namespace

void JS_MakeStringObject(RValue* out, const char* text)
{
    RValue_Free(out);
    KTObjectBase* o = JS_NewPlainObject(out);
    o->SetClassName("String");
    JS_SetPrototype(o, JS_Proto.string);
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, text);
    JS_SetMember(o, "[[PrimitiveValue]]", &v, 0);
    RValue_Free(&v);
    auto* utf16 = new C_UTF16String(text);
    RValue p = RValue_Ptr(utf16);
    p.flags = RVALUE_FLAG_OWNED;
    RValue* cell = o->GetOrCreateMemberByName("[[PrimitiveValue_UTF16]]");
    if (cell != nullptr) {
        RValue_Free(cell);
        std::memcpy(static_cast<void*>(cell), &p, sizeof p);
    } else {
        delete utf16;
    }
    RValue len = RValue_Real(cell != nullptr ? utf16->length : 0);
    JS_SetMember(o, "length", &len, 0);
}

void String_InitPrototype()
{
    RValue protoValue;
    JS_MakeStringObject(&protoValue, "");
    KTObjectBase* proto = protoValue.pObj;
    JS_SetPrototype(proto, JS_Proto.object);
    proto->SetClassName("String");
    JS_Proto.string = proto;
    const struct
    {
        const char* name;
        JSNativeRoutine routine;
        int length;
    } kMethods[] = {
        {"toString", StringProto_ToString, 0},   {"valueOf", StringProto_ToString, 0},
        {"charAt", StringProto_CharAt, 1},       {"charCodeAt", StringProto_CharCodeAt, 1},
        {"concat", StringProto_Concat, 1},       {"indexOf", StringProto_IndexOf, 1},
        {"lastIndexOf", StringProto_LastIndexOf, 1}, {"localeCompare", StringProto_LocaleCompare, 1},
        {"slice", StringProto_Slice, 2},
        {"split", StringProto_Split, 2},         {"substring", StringProto_Substring, 2},
        {"substr", StringProto_Substr, 2},       {"toLowerCase", StringProto_ToLowerCase, 0},
        {"toUpperCase", StringProto_ToUpperCase, 0}, {"trim", StringProto_Trim, 0},
    };
    for (const auto& m : kMethods)
        JS_AddMethod(proto, m.name, m.routine, m.length);
    RValue ctorValue;
    CScriptRef* ctor = JS_NewNativeFunction(&ctorValue, String_Call, 1);
    ctor->m_constructHook = String_Construct;
    JS_SetInternalSlot(ctor, JS_SLOT_0, &protoValue, JS_FLAGS_METHOD);
    JS_SetMember(ctor, "prototype", &protoValue, 0);
    JS_AddMethod(ctor, "fromCharCode", String_FromCharCode, 1);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, "String", &ctorValue, 0);
}
