// String objects: the wrapper, the String function and the methods of
// String.prototype that count in UTF-16 code units.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Variable.h"
#include "Function/Function_Internal.h"
#include "host/libs/Utf8proc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

KTObjectBase* NewStringShell(RValue* out);
void NoteLentText(KTObjectBase* receiver);
void FillStringObject(KTObjectBase* o, const char* text, bool indexMembers, const RValue* shared = nullptr);
C_UTF16String* AttachUtf16(KTObjectBase* o, const char* text);
int Utf16Length(const char* text);

JSMemberName g_primitiveName{"[[PrimitiveValue]]"};
JSMemberName g_receiverName{"[[Receiver]]"};

// The text the lent receiver was last given, with what was counted of it then.
// While the receiver's primitive holds that record, the record is alive and its
// text cannot change (appending in place needs no other holder), so the counts
// stand for as long as the cell holds it.
struct LentText
{
    const RefString* record = nullptr;
    const char* text = nullptr;
    int32_t bytes = 0;
    bool ascii = false;

    bool Holds(const RValue* cell) const
    {
        return record != nullptr && cell != nullptr && cell->Kind() == RValueKind::String &&
               cell->pRefString == record && record->m_pText == text && record->m_length == bytes;
    }
};
LentText g_lent;

// The receiver's text, read in place: a String object's primitive, or the
// receiver converted. The text is held while the method runs, since converting
// an argument can run code that lends the receiver another text.
class ThisText
{
public:
    ThisText(const ThisText&) = delete;
    ThisText& operator=(const ThisText&) = delete;
    ~ThisText() { RValue_Free(&held_); }

    explicit ThisText(CInstance* self)
    {
        RValue_InitUnset(&held_);
        auto* o = reinterpret_cast<KTObjectBase*>(self);
        if (o == nullptr) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        if (JS_ClassIs(o, "String")) {
            ok_ = true;
            const RValue* cell = JS_FindOwnCellNamed(o, g_primitiveName);
            if (cell == nullptr) return;
            held_ = *cell;
            if (g_lent.Holds(cell)) {
                text_ = g_lent.text;
                bytes_ = size_t(g_lent.bytes);
                ascii_ = g_lent.ascii ? 1 : 0;
                return;
            }
            text_ = Value_StringOrEmpty(&held_);
            bytes_ = std::strlen(text_);
            return;
        }
        RValue v = JS_ObjectValue(o);
        const int status = F_JS_ToString(&held_, &v);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        ok_ = status == 0;
        if (!ok_) return;
        text_ = Value_StringOrEmpty(&held_);
        bytes_ = std::strlen(text_);
    }

    bool ok() const { return ok_; }
    // The text up to its first zero, as a copy of it would be.
    std::string_view view() const { return {text_, bytes_}; }
    const char* c_str() const { return text_; }  // zero-terminated at size()
    size_t size() const { return bytes_; }
    std::string str() const { return std::string(text_, bytes_); }
    bool ascii()
    {
        if (ascii_ < 0) ascii_ = Utf8_IsAscii(text_, bytes_) ? 1 : 0;
        return ascii_ == 1;
    }

private:
    RValue held_;
    const char* text_ = "";
    size_t bytes_ = 0;
    int ascii_ = -1;
    bool ok_ = false;
};

// The receiver's text as a copy, for the methods that change or keep it.
bool ThisTextCopy(CInstance* self, std::string* out)
{
    ThisText t(self);
    *out = t.str();
    return t.ok();
}

// A text of ASCII alone counts one UTF-16 unit per byte, so the methods
// below index and cut its bytes directly.
bool IsAscii(const std::string& s) { return Utf8_IsAscii(s.data(), s.size()); }

// UTF-16 units as UTF-8: pairs join, a high surrogate not followed by a low
// one is dropped (or written alone when it is the last unit), a lone low one
// is written alone, and a unit 0 ends the text.
std::string Utf16ToUtf8(const uint16_t* units, int from, int to)
{
    std::string out;
    bool held = false;
    uint32_t high = 0;
    for (int i = from; i < to; ++i) {
        const uint32_t u = units[i];
        if (held) {
            held = false;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                Utf8_Append(out, 0x10000 + (high - 0xD800) * 1024 + (u - 0xDC00));
                continue;
            }
        }
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < to) {
            held = true;
            high = u;
            continue;
        }
        Utf8_Append(out, u);
    }
    return out;
}

// The UTF-16 unit at a unit index of a UTF-8 text; 0 past the end or before the start.
uint16_t Utf16_UnitAt(const char* text, int index)
{
    if (index < 0) return 0;
    Utf8Reader r(text);
    int at = 0;
    for (uint32_t cp; (cp = r.Next()) != 0;) {
        if (cp < 0x10000) {
            if (at == index) return uint16_t(cp);
            ++at;
            continue;
        }
        const uint32_t v = cp - 0x10000;
        if (at == index) return uint16_t(0xD800 + ((v >> 10) & 0x3FF));
        if (at + 1 == index) return uint16_t(0xDC00 + (v & 0x3FF));
        at += 2;
    }
    return 0;
}

// The text of one unit, as fromCharCode makes it: 0 gives the empty text.
std::string UnitText(uint16_t unit) { return Utf16ToUtf8(&unit, 0, 1); }

void SetText(RValue& result, const std::string& s) { RValue_SetString(&result, s.c_str()); }
void SetText(RValue& result, std::string_view s)
{
    RValue_Free(&result);
    RValue_MakeStringOfLength(&result, s.data(), s.size());
}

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
    if (argc < 1 || args[0].Kind() == RValueKind::Unset) {
        SetText(result, std::string_view());
        return;
    }
    RValue text;
    RValue_InitUnset(&text);
    const int status = F_JS_ToString(&text, &args[0]);
    if (status == 0) {
        RValue_Free(&result);
        std::memcpy(static_cast<void*>(&result), &text, sizeof text);
        return;
    }
    RValue_Free(&text);
    if (status == 1) JS_ThrowTypeError("NoMessage");
}

void String_Construct(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    // The object first: a failed conversion leaves it without members.
    KTObjectBase* o = NewStringShell(result);
    std::string s;
    if (argc >= 1) {
        RValue text;
        RValue_InitUnset(&text);
        const int status = F_JS_ToString(&text, &args[0]);
        if (status == 0) s = Value_StringOrEmpty(&text);
        RValue_Free(&text);
        if (status == 1) JS_ThrowTypeError("Could not convert argument to a string in new String");
        if (status != 0) return;
    }
    FillStringObject(o, s.c_str(), true);
}

BUILTIN(String_FromCharCode)
{
    std::vector<uint16_t> units;
    for (int i = 0; i < argc; ++i) {
        RValue n = RValue_Real(0);
        F_JS_ToNumber(&n, &args[i]);
        const double d = n.val;
        uint16_t unit = 0;
        // Modulo 65536 of the integer part; 0, NaN and the infinities give unit 0.
        if (std::isfinite(d) && d != 0 && std::fabs(d) < 9223372036854775808.0)
            unit = uint16_t(uint64_t(int64_t(d)) & 0xFFFF);
        units.push_back(unit);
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
    ThisText s(self);
    SetText(result, s.view());
}

BUILTIN(StringProto_CharAt)
{
    ThisText s(self);
    if (!s.ok()) return;
    const int pos = IntegerArg(argc, args, 0, 0, int(s.size()));
    if (s.ascii()) {
        SetText(result, pos >= 0 && size_t(pos) < s.size() ? s.view().substr(size_t(pos), 1) : std::string_view());
        return;
    }
    SetText(result, UnitText(Utf16_UnitAt(s.c_str(), pos)));
}

BUILTIN(StringProto_CharCodeAt)
{
    ThisText s(self);
    if (!s.ok()) return;
    const int pos = IntegerArg(argc, args, 0, 0, int(s.size()));
    if (s.ascii()) {
        Result_Real(result, pos >= 0 && size_t(pos) < s.size() ? uint8_t(s.c_str()[size_t(pos)]) : 0);
        return;
    }
    Result_Real(result, Utf16_UnitAt(s.c_str(), pos));
}

BUILTIN(StringProto_IndexOf)
{
    ThisText s(self);
    std::string needle;
    if (!s.ok() || JS_StringArg(args, argc, 0, &needle) != 0) return;
    if (s.ascii() && IsAscii(needle)) {
        const int start = std::clamp(IntegerArg(argc, args, 1, 0, int(s.size())), 0, int(s.size()));
        const size_t at = s.view().find(needle, size_t(start));
        Result_Real(result, at == std::string_view::npos ? -1 : double(at));
        return;
    }
    C_UTF16String u(s.c_str());
    C_UTF16String n(needle.c_str());
    const int start = std::clamp(IntegerArg(argc, args, 1, 0, u.length), 0, u.length);
    Result_Real(result, u.IndexOf(n, start));
}

BUILTIN(StringProto_LastIndexOf)
{
    ThisText s(self);
    std::string needle;
    if (!s.ok() || JS_StringArg(args, argc, 0, &needle) != 0) return;
    if (s.ascii() && IsAscii(needle)) {
        const int n = int(s.size());
        const int start = std::clamp(IntegerArg(argc, args, 1, n, n), 0, n);
        const size_t at = s.view().rfind(needle, size_t(start));
        Result_Real(result, at == std::string_view::npos ? -1 : double(at));
        return;
    }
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
    ThisText s(self);
    if (!s.ok()) return;
    if (s.ascii()) {
        const int n = int(s.size());
        int a = std::clamp(IntegerArg(argc, args, 0, 0, n), 0, n);
        int b = std::clamp(IntegerArg(argc, args, 1, n, n), 0, n);
        if (a > b) std::swap(a, b);
        SetText(result, s.view().substr(size_t(a), size_t(b - a)));
        return;
    }
    C_UTF16String u(s.c_str());
    int a = std::clamp(IntegerArg(argc, args, 0, 0, u.length), 0, u.length);
    int b = std::clamp(IntegerArg(argc, args, 1, u.length, u.length), 0, u.length);
    if (a > b) std::swap(a, b);
    SetText(result, Utf16ToUtf8(u.units, a, b));
}

BUILTIN(StringProto_Slice)
{
    ThisText s(self);
    if (!s.ok()) return;
    if (s.ascii()) {
        const int n = int(s.size());
        auto clampEnd = [&](int v) { return v < 0 ? std::max(n + v, 0) : std::min(v, n); };
        const int a = clampEnd(IntegerArg(argc, args, 0, 0, n));
        const int b = clampEnd(IntegerArg(argc, args, 1, n, n));
        SetText(result, a < b ? s.view().substr(size_t(a), size_t(b - a)) : std::string_view());
        return;
    }
    C_UTF16String u(s.c_str());
    auto clampEnd = [&](int v) { return v < 0 ? std::max(u.length + v, 0) : std::min(v, u.length); };
    const int a = clampEnd(IntegerArg(argc, args, 0, 0, u.length));
    const int b = clampEnd(IntegerArg(argc, args, 1, u.length, u.length));
    SetText(result, a < b ? Utf16ToUtf8(u.units, a, b) : "");
}

template <bool Upper> void ChangeCase(RValue& result, CInstance* self)
{
    ThisText s(self);
    if (!s.ok()) return;
    if (s.ascii()) {
        // ASCII letters map to ASCII letters in the table too; written straight
        // into the result's text.
        RValue_Free(&result);
        char* out = RValue_MakeStringSpace(&result, s.size());
        const char* in = s.c_str();
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = in[i];
            out[i] = (Upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) ? char(c ^ 0x20) : c;
        }
        return;
    }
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
    if (!ThisTextCopy(self, &s)) return;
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
    if (!ThisTextCopy(self, &s)) return;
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
    if (!ThisTextCopy(self, &s)) return;
    std::string that;
    if (JS_StringArg(args, argc, 0, &that) != 0) return;
    const int c = std::strcmp(s.c_str(), that.c_str());
    result = RValue_Real(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// The white space trim removes (U+000B is not among it).
bool IsTrimSpace(uint32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

BUILTIN(StringProto_Trim)
{
    std::string s;
    if (!ThisTextCopy(self, &s)) return;
    Utf8Reader r(s.c_str());
    size_t first = std::string::npos;
    size_t end = 0;
    for (;;) {
        const auto at = size_t(r.position - r.start);
        const uint32_t cp = r.Next();
        if (cp == 0) break;
        if (IsTrimSpace(cp)) continue;
        if (first == std::string::npos) first = at;
        end = size_t(r.position - r.start);
    }
    SetText(result, first == std::string::npos ? "" : s.substr(first, end - first));
}

// The get-own-property hook of String objects: their members, and the
// characters at canonical non-negative integer names.
void String_GetOwnProperty(KTObjectBase* object, RValue* out, const char* name)
{
    RValue_InitUnset(out);
    if (name == nullptr) return;
    const int id = Code_Variable_FindId(name);
    if (id >= 0 && object->m_members != nullptr)
        if (RValue* cell = object->m_members->Find(id);
            cell != nullptr && cell->Kind() != RValueKind::Unset && cell->Kind() != RValueKind::Undefined) {
            std::memcpy(static_cast<void*>(out), cell, sizeof(RValue));
            return;
        }
    const double d = JS_StringToNumber(name);
    if (!(std::fabs(d) < 2147483648.0)) return;
    const int index = std::abs(int(d));
    if (JS_NumberToText(index) != name) return;
    *out = RValue_Undefined();
    RValue* units = JS_FindOwnCell(object, "[[PrimitiveValue_UTF16]]");
    RValue* text = JS_FindOwnCell(object, "[[PrimitiveValue]]");
    if (units != nullptr) {
        if (units->Kind() != RValueKind::Ptr || units->ptr == nullptr ||
            index >= static_cast<C_UTF16String*>(units->ptr)->length)
            return;
    } else if (text == nullptr || index >= Utf16Length(Value_StringOrEmpty(text))) {
        return;  // a receiver's: counted from its text (the lookup changes no member)
    }
    RValue character;
    RValue_InitUnset(&character);
    RValue_MakeString(&character,
                      UnitText(Utf16_UnitAt(text != nullptr ? Value_StringOrEmpty(text) : "", index)).c_str());
    JS_SetInternalSlot(object, JS_SLOT_CHARACTER, &character, RVALUE_FLAG_ENUMERABLE);
    RValue_Free(&character);
    std::memcpy(static_cast<void*>(out), JS_InternalSlot(object, JS_SLOT_CHARACTER), sizeof(RValue));
}

// A String object without members yet.
KTObjectBase* NewStringShell(RValue* out)
{
    RValue_Free(out);
    KTObjectBase* o = JS_NewPlainObject(out);
    o->SetClassName("String");
    JS_SetPrototype(o, JS_Proto.string);
    o->Extra()->getOwnProperty = String_GetOwnProperty;
    return o;
}

// The object's UTF-16 form of its text, made and kept.
C_UTF16String* AttachUtf16(KTObjectBase* o, const char* text)
{
    auto* utf16 = new C_UTF16String(text);
    RValue p = RValue_Ptr(utf16);
    p.flags = RVALUE_FLAG_OWNED;
    RValue* cell = o->GetOrCreateMemberByName("[[PrimitiveValue_UTF16]]");
    if (cell == nullptr) {
        delete utf16;
        return nullptr;
    }
    RValue_Free(cell);
    std::memcpy(static_cast<void*>(cell), &p, sizeof p);
    return utf16;
}

// The UTF-16 length of a text, as C_UTF16String counts it.
int Utf16Length(const char* text)
{
    const size_t bytes = std::strlen(text);
    if (Utf8_IsAscii(text, bytes)) return int(bytes);
    Utf8Reader count(text);
    int n = 0;
    for (uint32_t cp; (cp = count.Next()) != 0;)
        n += cp >= 0x10000 ? 2 : 1;
    return n;
}

// The text (the string `shared` when given, else a copy of text), its UTF-16
// form (not for a receiver, whose characters are read from its text), a placeholder
// member per unit (so that the indices are enumerated; the hook gives the
// characters) and "length".
void FillStringObject(KTObjectBase* o, const char* text, bool indexMembers, const RValue* shared)
{
    GCContext_Push(o);
    RValue v;
    RValue_InitUnset(&v);
    if (shared != nullptr)
        v = *shared;
    else
        RValue_MakeString(&v, text);
    v.flags = 0;
    JS_SetMember(o, "[[PrimitiveValue]]", &v, 0);
    RValue_Free(&v);
    int length = 0;
    if (shared != nullptr) {
        length = Utf16Length(text);
    } else {
        C_UTF16String* utf16 = AttachUtf16(o, text);
        length = utf16 != nullptr ? utf16->length : C_UTF16String(text).length;
    }
    if (indexMembers) {
        RValue undefined = RValue_Undefined();
        char name[16];
        for (int i = 0; i < length; ++i) {
            std::snprintf(name, sizeof name, "%d", i);
            JS_SetMember(o, name, &undefined, JS_FLAGS_MEMBER);
        }
    }
    RValue len = RValue_Real(length);
    JS_SetMember(o, "length", &len, 0);
    GCContext_Pop();
}

}  // namespace

void JS_MakeStringObject(RValue* out, const char* text, bool indexMembers)
{
    FillStringObject(NewStringShell(out), text != nullptr ? text : "", indexMembers);
}

namespace {
constexpr int kMaxTextMethods = 32;
JSNativeRoutine g_textMethods[kMaxTextMethods];
int g_textMethodCount = 0;
}  // namespace

void JS_NoteTextMethod(JSNativeRoutine routine)
{
    if (routine == nullptr || JS_IsTextMethod(routine) || g_textMethodCount == kMaxTextMethods) return;
    g_textMethods[g_textMethodCount++] = routine;
}

bool JS_IsTextMethod(JSNativeRoutine routine)
{
    for (int i = 0; i < g_textMethodCount; ++i)
        if (g_textMethods[i] == routine) return true;
    return false;
}

KTObjectBase* JS_LendStringReceiver(const RValue* text)
{
    KTObjectBase* proto = JS_Proto.string;
    if (proto == nullptr) return nullptr;
    // Kept by String.prototype, so the collector keeps it and a new runtime starts without it.
    RValue* cell = JS_FindOwnCellNamed(proto, g_receiverName);
    if (cell == nullptr || cell->Kind() != RValueKind::Object || cell->pObj == nullptr) {
        RValue made;
        RValue_InitUnset(&made);
        JS_MakeStringReceiver(&made, text);
        KTObjectBase* o = made.Kind() == RValueKind::Object ? made.pObj : nullptr;
        if (o != nullptr) {
            JS_SetMember(proto, "[[Receiver]]", &made, 0);
            NoteLentText(o);
        }
        RValue_Free(&made);
        return o;
    }
    KTObjectBase* o = cell->pObj;
    // The same text again (a loop over one string's characters): the receiver
    // holds it already, with its length.
    if (text->Kind() == RValueKind::String && text->pRefString != nullptr &&
        g_lent.Holds(JS_FindOwnCellNamed(o, g_primitiveName)) && text->pRefString == g_lent.record)
        return o;
    const char* chars = Value_StringOrEmpty(text);
    RValue v;
    RValue_InitUnset(&v);
    if (text->Kind() == RValueKind::String && text->pRefString != nullptr && text->pRefString->m_pText != nullptr &&
        std::strlen(chars) == size_t(text->pRefString->m_length))
        v = *text;
    else
        RValue_MakeString(&v, chars);  // cut at a zero inside, as a copy is
    v.flags = 0;
    GCContext_Push(o);
    JS_SetMember(o, "[[PrimitiveValue]]", &v, 0);
    RValue_Free(&v);
    RValue length = RValue_Real(Utf16Length(chars));
    JS_SetMember(o, "length", &length, 0);
    GCContext_Pop();
    NoteLentText(o);
    return o;
}

void JS_MakeStringReceiver(RValue* out, const RValue* text)
{
    const char* chars = Value_StringOrEmpty(text);
    // A string with a zero inside is cut there, as a copy of its text would be.
    const bool whole = text->Kind() == RValueKind::String && text->pRefString != nullptr &&
                       text->pRefString->m_pText != nullptr &&
                       std::strlen(chars) == size_t(text->pRefString->m_length);
    FillStringObject(NewStringShell(out), chars, false, whole ? text : nullptr);
}

namespace {

// Records what the receiver now holds, so that the next lending of the same
// text and the methods reading it need not count it again.
void NoteLentText(KTObjectBase* receiver)
{
    g_lent = LentText{};
    const RValue* cell = JS_FindOwnCellNamed(receiver, g_primitiveName);
    if (cell == nullptr || cell->Kind() != RValueKind::String || cell->pRefString == nullptr ||
        cell->pRefString->m_pText == nullptr)
        return;
    const RefString* record = cell->pRefString;
    // A text with a zero inside reads as cut there; it is never the lent one.
    if (std::strlen(record->m_pText) != size_t(record->m_length)) return;
    g_lent = LentText{record, record->m_pText, record->m_length,
                      Utf8_IsAscii(record->m_pText, size_t(record->m_length))};
}

}  // namespace

void String_InitPrototype()
{
    // A plain object: String.prototype is not itself a String object.
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("[[String]]");
    JS_Proto.string = proto;
    g_lent = LentText{};  // the last runtime's receiver and its text are gone
    GCContext_Push(proto);
    const struct
    {
        const char* name;
        JSNativeRoutine routine;
        int length;
    } kMethods[] = {
        {"toString", StringProto_ToString, 0},
        {"valueOf", StringProto_ToString, 0},
        {"charAt", StringProto_CharAt, 1},
        {"charCodeAt", StringProto_CharCodeAt, 1},
        {"concat", StringProto_Concat, 1},
        {"indexOf", StringProto_IndexOf, 1},
        {"lastIndexOf", StringProto_LastIndexOf, 1},
        {"localeCompare", StringProto_LocaleCompare, 1},
        {"slice", StringProto_Slice, 2},
        {"split", StringProto_Split, 2},
        {"substring", StringProto_Substring, 2},
        {"toLowerCase", StringProto_ToLowerCase, 0},
        {"toLocaleLowerCase", JS_Unimplemented, 0},
        {"toUpperCase", StringProto_ToUpperCase, 0},
        {"toLocaleUpperCase", JS_Unimplemented, 0},
        {"trim", StringProto_Trim, 0},
    };
    for (const auto& m : kMethods) {
        JS_AddMethod(proto, m.name, m.routine, m.length);
        if (m.routine != JS_Unimplemented) JS_NoteTextMethod(m.routine);
    }
    RValue zero = RValue_Real(0);
    JS_SetMember(proto, "length", &zero, 0);
    RValue empty;
    RValue_InitUnset(&empty);
    RValue_MakeString(&empty, "");
    JS_SetMember(proto, "[[PrimitiveValue]]", &empty, 0);
    RValue_Free(&empty);
    RValue ctorValue;
    CScriptRef* ctor = JS_NewNativeFunction(&ctorValue, String_Call, 1);
    ctor->m_constructHook = String_Construct;
    JS_SetInternalSlot(ctor, JS_SLOT_0, &protoValue, 0);
    JS_SetMember(ctor, "prototype", &protoValue, 0);
    RValue fromCharCode;
    JS_NewNativeFunction(&fromCharCode, String_FromCharCode, 1);
    JS_SetMember(ctor, "fromCharCode", &fromCharCode, 0);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, "String", &ctorValue, 0);
    GCContext_Pop();
}
