// RegExp objects (compiled and matched by PCRE), the exec step shared with the
// String pattern methods, the replacement builder, and String's match,
// replace and search.
#include "Javascript/Javascript_Object.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Javascript/Javascript_Pcre.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Set by JS_InitRegExp and cleared by JS_ResetRegExp. Construct links new objects to it, and
// StringProto_Match takes its "exec" method from it.
KTObjectBase* g_RegExpPrototype = nullptr;

// Goes through c_str, so the value ends at the first zero byte of s. The callers here free the
// returned value once it has been stored or passed on.
RValue StringValue(const std::string& s)
{
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, s.c_str());
    v.flags = 0;
    return v;
}

bool ReadBool(KTObjectBase* o, const char* name)
{
    RValue v;
    JS_GetValue(o, &v, name);
    // A property that does not exist reads as Unset and counts as false, without asking
    // JS_ToBoolean.
    const bool b = v.Kind() != RValueKind::Unset && JS_ToBoolean(&v);
    RValue_Free(&v);
    return b;
}

void PutNumber(KTObjectBase* o, const char* name, double d, bool doThrow)
{
    RValue v = RValue_Real(d);
    JS_PutProperty(o, &v, name, doThrow);
}

// Builds a RegExp object into result; false with an exception pending on failure.
bool Construct(RValue* result, int argc, RValue* args)
{
    RValue undefined = RValue_Undefined();
    const RValue* pattern = argc >= 1 ? &args[0] : &undefined;
    const RValue* flags = argc >= 2 ? &args[1] : &undefined;
    std::string source;
    std::string flagText;
    // Copying a RegExp rebuilds its flag letters from the three properties, so both branches share
    // the flag parsing and compilation below. Separate flags are refused here unless they are
    // undefined.
    if (pattern->Kind() == RValueKind::Object && JS_ClassIs(pattern->pObj, "RegExp")) {
        if (flags->Kind() != RValueKind::Undefined) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return false;
        }
        RValue s;
        JS_GetValue(pattern->pObj, &s, "source");
        source = s.Kind() == RValueKind::String ? Value_StringOrEmpty(&s) : "";
        RValue_Free(&s);
        if (ReadBool(pattern->pObj, "global")) flagText += 'g';
        if (ReadBool(pattern->pObj, "ignoreCase")) flagText += 'i';
        if (ReadBool(pattern->pObj, "multiline")) flagText += 'm';
    } else {
        if (pattern->Kind() != RValueKind::Undefined) {
            RValue s;
            RValue_InitUnset(&s);
            const int status = F_JS_ToString(&s, pattern);
            if (status != 0) {
                RValue_Free(&s);
                // Status 1 is a plain conversion failure, so the exception is raised here. Other
                // failures return without raising a second one.
                if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
                return false;
            }
            source = Value_StringOrEmpty(&s);
            RValue_Free(&s);
        }
        if (flags->Kind() != RValueKind::Undefined) {
            RValue s;
            RValue_InitUnset(&s);
            const int status = F_JS_ToString(&s, flags);
            if (status != 0) {
                RValue_Free(&s);
                if (status == 1) JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
                return false;
            }
            flagText = Value_StringOrEmpty(&s);
            RValue_Free(&s);
        }
    }
    bool global = false;
    bool ignoreCase = false;
    bool multiline = false;
    for (char c : flagText) {
        // An unknown letter gives a null pointer and a repeated one finds its flag already set;
        // both are syntax errors. "gi" passes, while "gig" fails at its third letter.
        bool* f = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
        if (f == nullptr || *f) {
            JS_ThrowSyntaxError("malformed flags in RegExp");
            return false;
        }
        *f = true;
    }
    // Both arguments have been copied into local strings by now, so releasing the old result
    // cannot disturb the text being compiled.
    RValue_Free(result);
    KTObjectBase* o = JS_NewPlainObject(result);
    o->SetClassName("RegExp");
    JS_SetPrototype(o, g_RegExpPrototype);
    int options = pcre_adapter::kJavascriptCompat;
    if (ignoreCase) options |= pcre_adapter::kCaseless;
    if (multiline) options |= pcre_adapter::kMultiline;
    std::string error;
    // A pattern with a zero byte inside cannot be given to PCRE whole: it is cut there.
    pcre_adapter::Compiled c = pcre_adapter::Compile(source.c_str(), options, &error);
    if (c.pattern == nullptr) {
        JS_ThrowSyntaxError(error.c_str());
        return false;
    }
    // From here the object owns both blocks, and c must not be used to free them. SelfRegExp and
    // the matching code read them back as OwnedBlock1 and OwnedBlock2.
    o->Extra()->ownedBlock1 = c.pattern;
    o->Extra()->ownedBlock2 = c.study;
    RValue src = StringValue(source);
    JS_SetMember(o, "source", &src, 0);
    RValue_Free(&src);
    RValue g = RValue_Bool(global);
    JS_SetMember(o, "global", &g, 0);
    RValue i = RValue_Bool(ignoreCase);
    JS_SetMember(o, "ignoreCase", &i, 0);
    RValue m = RValue_Bool(multiline);
    JS_SetMember(o, "multiline", &m, 0);
    RValue last = RValue_Real(0);
    // This is the one property created writable, because exec and the global String methods store
    // a new position in it through PutNumber.
    JS_SetMember(o, "lastIndex", &last, RVALUE_FLAG_WRITABLE);
    return true;
}

// Calling RegExp as a function builds a new object just as "new" does. Construct's return value
// can be dropped because a failure has already left its exception pending.
BUILTIN(RegExp_Call) { Construct(&result, argc, args); }

void RegExp_ConstructHook(RValue* result, KTObjectBase*, KTObjectBase*, int argc, RValue* args)
{
    Construct(result, argc, args);
}

KTObjectBase* SelfRegExp(CInstance* self)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    // The class name alone is not enough: the prototype made in JS_InitRegExp is also of class
    // "RegExp" but has no compiled pattern to run.
    if (!JS_ClassIs(o, "RegExp") || o->OwnedBlock1() == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return o;
}

// The subject of exec and test, read in place: a String argument's own text
// (up to a zero inside, as a copy of it would be), else the argument converted
// into the held value.
class Subject
{
public:
    // Copying is forbidden because text_ may point into held_, and two copies would both free the
    // same value.
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
    ~Subject() { RValue_Free(&held_); }

    Subject(int argc, RValue* args)
    {
        RValue_InitUnset(&held_);
        if (argc >= 1 && args[0].Kind() == RValueKind::String) {
            const char* t = Value_StringOrEmpty(&args[0]);
            // The view borrows the caller's argument, so args[0] has to stay alive and unchanged
            // while this Subject is in use.
            text_ = std::string_view(t, std::strlen(t));
            ok_ = true;
            return;
        }
        RValue undefined = RValue_Undefined();
        // A missing argument is converted like an explicit undefined, so exec() and
        // exec(undefined) search the same text.
        const int status = F_JS_ToString(&held_, argc >= 1 ? &args[0] : &undefined);
        if (status != 0) {
            if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            return;
        }
        const char* t = Value_StringOrEmpty(&held_);
        text_ = std::string_view(t, std::strlen(t));
        ok_ = true;
    }

    // When this is false the conversion failed and text() is empty; exec and test then return at
    // once and leave result alone.
    bool ok() const { return ok_; }
    std::string_view text() const { return text_; }

private:
    RValue held_;
    std::string_view text_;
    bool ok_ = false;
};

int LastIndex(KTObjectBase* o)
{
    RValue v;
    JS_GetValue(o, &v, "lastIndex");
    // A missing lastIndex, or one that cannot be converted, means starting from 0. A negative
    // number is passed on as it is, and Search then reports no match.
    int i = 0;
    if (v.Kind() != RValueKind::Unset) {
        RValue n;
        if (F_JS_ToInt32(&n, &v) == 0) i = int(n.val);
    }
    RValue_Free(&v);
    return i;
}

// Whether the pattern holds "\G", the one assertion that reads where the
// attempt starts: only then can an attempt from a later start find what an
// attempt from an earlier one did not.
bool ReadsStartOffset(KTObjectBase* o)
{
    RValue source;
    JS_GetValue(o, &source, "source");
    // This is a plain text test, so an escaped backslash followed by 'G' also counts. Such a false
    // hit merely costs speed, since Search then tries each start in turn.
    const bool reads = source.Kind() == RValueKind::String && std::strstr(Value_StringOrEmpty(&source), "\\G") != nullptr;
    RValue_Free(&source);
    return reads;
}

// Searches from start; the rc of the first attempt that does not say "no match".
// An attempt tries every start from its own on, so one that finds nothing ends
// the search unless the pattern reads its start.
int Search(KTObjectBase* o, std::string_view text, int start, int* offsets, int count)
{
    const int n = int(text.size());
    // Read only when it matters: reading the pattern's source costs more than most searches.
    int readsStart = -1;
    // The answer is worked out at most once per search: -1 means not asked yet, then 0 or 1 is
    // kept for the later checks.
    auto readsStartOffset = [&] {
        if (readsStart < 0) readsStart = ReadsStartOffset(o) ? 1 : 0;
        return readsStart == 1;
    };
    if (start >= 0) {
        const int candidate = pcre_adapter::FirstCandidate(o->OwnedBlock1(), text.data(), n, start);
        // The jump is dropped for a pattern with "\G", because starting elsewhere would change
        // what that assertion matches. For other patterns -1 ends the search without running PCRE
        // at all.
        if (candidate != start && !readsStartOffset()) {
            if (candidate < 0) return -1;
            start = candidate;
        }
    }
    // i may equal n, so that an empty match at the very end is found: a text of 3 bytes can be
    // tried at 3, but a start of 4 finds nothing.
    for (int i = start; i >= 0 && i <= n; ++i) {
        const int rc =
            pcre_adapter::Exec(o->OwnedBlock1(), o->OwnedBlock2(), text.data(), n, i, offsets, count);
        // PCRE returns 0 when the match succeeded but had more groups than the array can hold. It
        // uses a third of the array as workspace, so count / 3 pairs are filled: 33 for 99 ints,
        // 10 for 30.
        if (rc >= 0) return rc == 0 ? count / 3 : rc;
        if (rc != pcre_adapter::kNoMatch) {
            // Hitting a backtracking limit also comes here: the script sees an ordinary "no
            // match", and the console output is the one sign of the difference.
            g_pDebugConsole->Output("%s", pcre_adapter::ErrorText(rc));
            return -1;
        }
        if (i == start && !readsStartOffset()) return -1;
    }
    return -1;
}

BUILTIN(RegExpProto_Exec)
{
    KTObjectBase* o = SelfRegExp(self);
    if (o == nullptr) return;
    Subject subject(argc, args);
    if (!subject.ok()) return;
    const std::string_view text = subject.text();
    // lastIndex is honoured for global patterns alone; the others start at 0 whatever it holds.
    const int start = ReadBool(o, "global") ? LastIndex(o) : 0;
    int offsets[100];
    const int rc = Search(o, text, start, offsets, 99);
    if (rc < 0) {
        PutNumber(o, "lastIndex", 0, false);
        RValue_Free(&result);
        // Null is written field by field, after the old result has been released, since
        // overwriting it first would lose what it held.
        result.v64 = 0;
        result.flags = 0;
        result.kind = uint32_t(RValueKind::Null);
        return;
    }
    const int groups = pcre_adapter::CaptureCount(o->OwnedBlock1());
    // offsets[1] is the end of the whole match, so the next exec of a global pattern carries on
    // right behind it.
    PutNumber(o, "lastIndex", offsets[1], true);
    KTObjectBase* a = JS_CreateArray(&result, groups + 1);
    RValue index = RValue_Real(offsets[0]);
    JS_SetMember(a, "index", &index, 7);
    RValue input = StringValue(std::string(text));
    JS_SetMember(a, "input", &input, 7);
    RValue_Free(&input);
    ArrayStore_SetLength(a, groups + 1);
    for (int k = 0; k <= groups; ++k) {
        RValue e = RValue_Undefined();
        // Groups can lack text in two ways. For (a)|(b)|(c) on "b", rc is 3: group 1 has offset
        // -1, and group 3 lies beyond rc, where the offsets must not be relied on. Both stay
        // undefined in the array.
        if (k < rc && offsets[2 * k] >= 0)
            RValue_MakeStringOfLength(&e, text.data() + offsets[2 * k], size_t(offsets[2 * k + 1] - offsets[2 * k]));
        ArrayStore_Set(a, k, &e, JS_FLAGS_METHOD);
        RValue_Free(&e);
    }
}

BUILTIN(RegExpProto_Test)
{
    KTObjectBase* o = SelfRegExp(self);
    if (o == nullptr) return;
    Subject subject(argc, args);
    if (!subject.ok()) return;
    const std::string_view text = subject.text();
    const int start = ReadBool(o, "global") ? LastIndex(o) : 0;
    int offsets[30];
    // Just the sign of the outcome matters here, so a pattern with more groups than the ten pairs
    // this array can hold still gives the right answer.
    result = RValue_Bool(Search(o, text, start, offsets, 30) >= 0);
}

BUILTIN(RegExpProto_ToString)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    // The class check is enough here because no matching takes place, so the prototype itself is
    // accepted although it has no compiled pattern.
    if (!JS_ClassIs(o, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue s;
    JS_GetValue(o, &s, "source");
    std::string out = "/";
    out += s.Kind() == RValueKind::String ? Value_StringOrEmpty(&s) : "";
    RValue_Free(&s);
    out += "/";
    // The letters come out in this fixed order: a RegExp made from "ab" with the flags "ig" prints
    // as "/ab/gi".
    if (ReadBool(o, "global")) out += 'g';
    if (ReadBool(o, "ignoreCase")) out += 'i';
    if (ReadBool(o, "multiline")) out += 'm';
    RValue_SetString(&result, out.c_str());
}

// ---- The String pattern methods ------------------------------------------------------

// Offsets of a match's groups: most patterns have few groups, so they are kept
// in place and a global search over a long text makes no allocation per match.
class GroupOffsets
{
public:
    void reserve(size_t n)
    {
        if (n > kInPlace) spilled_.reserve(n);
    }
    void push_back(int v)
    {
        if (n_ < kInPlace) {
            inPlace_[n_] = v;
        } else {
            // The fifth value moves the first four into the vector, so from then on the vector
            // holds the complete list and operator[] can read everything from it.
            if (n_ == kInPlace) spilled_.assign(inPlace_, inPlace_ + kInPlace);
            spilled_.push_back(v);
        }
        ++n_;
    }
    size_t size() const { return n_; }
    // The count decides which store is valid, and there is no range check, so i must be below
    // size().
    int operator[](size_t i) const { return n_ <= kInPlace ? inPlace_[i] : spilled_[i]; }

private:
    static constexpr size_t kInPlace = 4;
    int inPlace_[kInPlace] = {};
    std::vector<int> spilled_;
    size_t n_ = 0;
};

struct MatchRecord
{
    // Both lists run in step, with entry 0 for the whole match and entry k for group k. Offsets
    // are bytes into the searched text.
    GroupOffsets starts;
    GroupOffsets ends;  // -1 for a group without text
};

bool ThisString(CInstance* self, std::string* out)
{
    auto* o = reinterpret_cast<KTObjectBase*>(self);
    if (o == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    RValue v = JS_ObjectValue(o);
    if (JS_ClassIs(o, "String")) {
        // A String object's text is read straight from its internal cell, so no script-defined
        // toString runs for it. Other objects go through F_JS_ToString below, which can fail.
        RValue* cell = JS_FindOwnCell(o, "[[PrimitiveValue]]");
        *out = cell != nullptr ? Value_StringOrEmpty(cell) : "";
        return true;
    }
    RValue s;
    RValue_InitUnset(&s);
    const int status = F_JS_ToString(&s, &v);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    *out = status == 0 ? Value_StringOrEmpty(&s) : "";
    RValue_Free(&s);
    // On failure out has been emptied, and callers must return without producing a result.
    return status == 0;
}

// The pattern argument as a RegExp object (a new one made from text otherwise).
KTObjectBase* PatternArgument(int argc, RValue* args, RValue* holder)
{
    // The result points either at the caller's own RegExp or at a new one held by holder, so
    // holder must remain untouched while the pointer is in use.
    RValue_InitUnset(holder);
    if (argc >= 1 && args[0].Kind() == RValueKind::Object && JS_ClassIs(args[0].pObj, "RegExp")) return args[0].pObj;
    *holder = RValue_Undefined();
    // At most one argument is passed on, so a second argument of match or search is not mistaken
    // for flags. With no argument the pattern is empty and matches at 0.
    if (!Construct(holder, argc >= 1 ? 1 : 0, args)) return nullptr;
    return holder->pObj;
}

// Every match (all of them for a global pattern, else the first) from 0.
std::vector<MatchRecord> AllMatches(KTObjectBase* re, const std::string& text, bool all)
{
    std::vector<MatchRecord> out;
    int pos = 0;
    int offsets[99];
    const int groups = pcre_adapter::CaptureCount(re->OwnedBlock1());
    while (pos <= int(text.size())) {
        const int rc = Search(re, text, pos, offsets, 99);
        if (rc < 0) break;
        MatchRecord m;
        m.starts.reserve(size_t(std::max(rc, groups + 1)));
        m.ends.reserve(size_t(std::max(rc, groups + 1)));
        for (int k = 0; k < rc; ++k) {
            m.starts.push_back(offsets[2 * k]);
            m.ends.push_back(offsets[2 * k + 1]);
        }
        // rc stops at the last group that took part, so the list is padded to groups + 1 entries.
        // The "$" digit rule and the argument list of a replacement function both depend on this
        // size.
        while (int(m.starts.size()) <= groups) {
            m.starts.push_back(-1);
            m.ends.push_back(-1);
        }
        out.push_back(std::move(m));
        if (!all) break;
        // An empty match steps one byte further, or the same place would be found again. For x* on
        // "axb" pos runs 0, 1, 2, 3, 4 and gives "", "x", "", "".
        pos = offsets[1] > offsets[0] ? offsets[1] : offsets[1] + 1;
        // A second stop besides pos: a text of n bytes has no more than n + 1 places where a match
        // can start.
        if (out.size() > text.size() + 1) break;
    }
    // The search keeps its own position in pos and does not read lastIndex; resetting it makes a
    // later exec on the same object start from the beginning.
    if (all) PutNumber(re, "lastIndex", 0, false);
    return out;
}

std::string Group(const std::string& s, const MatchRecord& m, size_t k)
{
    // A missing group and one that took no part both give empty text; a caller that must tell them
    // apart has to look at starts[k] itself.
    if (k >= m.starts.size() || m.starts[k] < 0) return "";
    return s.substr(size_t(m.starts[k]), size_t(m.ends[k] - m.starts[k]));
}

// Appends group k's text (nothing for a group without text).
void AppendGroup(std::string& out, const std::string& s, const MatchRecord& m, size_t k)
{
    if (k < m.starts.size() && m.starts[k] >= 0) out.append(s, size_t(m.starts[k]), size_t(m.ends[k] - m.starts[k]));
}

// The "$" forms of a replacement text for one match.
void ExpandReplacement(std::string& out, const std::string& t, const std::string& s, const MatchRecord& m)
{
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '$') {
            const size_t dollar = t.find('$', i);
            const size_t end = dollar == std::string::npos ? t.size() : dollar;
            out.append(t, i, end - i);
            // The run up to the next dollar is copied in one go, and the loop's own ++i then lands
            // exactly on that dollar.
            i = end - 1;
            continue;
        }
        // A dollar at the very end has nothing to select, so it is kept as text.
        if (i + 1 >= t.size()) {
            out += '$';
            break;
        }
        const char c = t[++i];
        if (c == '$')
            out += '$';
        else if (c == '&')
            AppendGroup(out, s, m, 0);
        else if (c == '`')
            out.append(s, 0, size_t(m.starts[0]));
        else if (c == '\'')
            out.append(s, size_t(m.ends[0]));
        else if (c >= '0' && c <= '9') {
            // With 13 entries "$12" is group 12; with 3 entries it is group 1 followed by a
            // literal "2". "$0" gives the whole match, the same as "$&".
            size_t n = size_t(c - '0');
            // With 10 or more entries two digits always name one entry, present or not.
            if (m.starts.size() >= 10 && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9')
                n = n * 10 + size_t(t[++i] - '0');
            // A number without an entry adds nothing, and its digits are dropped as well.
            if (n < m.starts.size()) AppendGroup(out, s, m, n);
        } else {
            // Any other character after the dollar has no meaning, so both are copied unchanged.
            out += '$';
            out += c;
        }
    }
}

BUILTIN(StringProto_Replace)
{
    std::string s;
    if (!ThisString(self, &s)) return;
    RValue undefined = RValue_Undefined();
    const RValue* replacement = argc >= 2 ? &args[1] : &undefined;
    const bool callable = replacement->Kind() == RValueKind::Object && JS_IsFunctionObject(replacement->pObj);
    std::string t;
    // The replacement is converted to text before any matching, and not at all when it is a
    // function. A failed conversion leaves without touching result.
    if (!callable && JS_StringArg(args, argc, 1, &t) != 0) return;
    std::vector<MatchRecord> matches;
    if (argc >= 1 && args[0].Kind() == RValueKind::Object && JS_ClassIs(args[0].pObj, "RegExp")) {
        matches = AllMatches(args[0].pObj, s, ReadBool(args[0].pObj, "global"));
    } else {
        // A pattern that is not a RegExp is searched for literally, first occurrence only, so the
        // dot in "a.c" is just a dot. The record has a single entry, which means "$1" expands to
        // nothing here.
        std::string needle;
        if (JS_StringArg(args, argc, 0, &needle) != 0) return;
        const size_t at = s.find(needle);
        if (at != std::string::npos) {
            MatchRecord m;
            m.starts.push_back(int(at));
            m.ends.push_back(int(at + needle.size()));
            matches.push_back(std::move(m));
        }
    }
    std::string out;
    out.reserve(s.size());
    size_t cursor = 0;
    for (const MatchRecord& m : matches) {
        // Copies the untouched text between the previous match and this one; cursor is the end of
        // the last match handled.
        out.append(s, cursor, size_t(m.starts[0]) - cursor);
        if (callable) {
            // The values are made in place: a copy into the list would take a second reference.
            std::vector<RValue> call(m.starts.size() + 2);
            // The function receives the whole match, the groups, the offset and the full text: a
            // pattern with two groups gives 3 + 2 = 5 arguments. Groups without text arrive as
            // undefined.
            for (size_t k = 0; k < m.starts.size(); ++k)
                if (m.starts[k] >= 0) {
                    RValue_MakeString(&call[k], Group(s, m, k).c_str());
                } else {
                    call[k] = RValue_Undefined();
                }
            call[m.starts.size()] = RValue_Real(m.starts[0]);
            RValue_MakeString(&call[m.starts.size() + 1], s.c_str());
            RValue global = JS_ObjectValue(g_pGlobal);
            RValue r = RValue_Undefined();
            const int status = JS_CallFunction(&global, &r, replacement->pObj, int(call.size()), call.data());
            // The arguments are released before the status is examined, so the early return for an
            // exception does not leak them.
            for (RValue& v : call)
                RValue_Free(&v);
            if (status == 2) {
                RValue_Free(&r);
                return;
            }
            if (r.Kind() == RValueKind::Undefined) Error_Runtime("unable to add undefined to a string");
            RValue text;
            RValue_InitUnset(&text);
            // The kind is tested again so that an undefined return value is not added as the text
            // "undefined" after the error above.
            if (F_JS_ToString(&text, &r) == 0 && r.Kind() != RValueKind::Undefined) out += Value_StringOrEmpty(&text);
            RValue_Free(&text);
            RValue_Free(&r);
        } else {
            ExpandReplacement(out, t, s, m);
        }
        cursor = size_t(m.ends[0]);
    }
    // Adds what follows the last match. Without any match cursor is still 0, so the result is the
    // whole original text.
    out.append(s, cursor);
    RValue_SetString(&result, out.c_str());
}

BUILTIN(StringProto_Match)
{
    std::string s;
    if (!ThisString(self, &s)) return;
    RValue holder;
    KTObjectBase* re = PatternArgument(argc, args, &holder);
    if (re == nullptr) return;
    // A non-global match hands over to the prototype's exec and so returns its array, with groups,
    // index and input. JS_InitRegExp must have installed that method beforehand.
    if (!ReadBool(re, "global")) {
        RValue text = StringValue(s);
        RValue reValue = JS_ObjectValue(re);
        JS_CallFunction(&reValue, &result, JS_FindOwnCell(g_RegExpPrototype, "exec")->pObj, 1, &text);
        RValue_Free(&text);
        return;
    }
    std::vector<MatchRecord> matches = AllMatches(re, s, true);
    if (matches.empty()) {
        RValue_Free(&result);
        result.v64 = 0;
        result.flags = 0;
        result.kind = uint32_t(RValueKind::Null);
        return;
    }
    KTObjectBase* a = JS_CreateArray(&result, int(matches.size()));
    // A global match lists the whole matches alone; group texts are not included.
    for (size_t i = 0; i < matches.size(); ++i) {
        RValue v = StringValue(Group(s, matches[i], 0));
        ArrayStore_Set(a, int(i), &v, JS_FLAGS_MEMBER);
        RValue_Free(&v);
    }
}

BUILTIN(StringProto_Search)
{
    std::string s;
    if (!ThisString(self, &s)) return;
    RValue holder;
    KTObjectBase* re = PatternArgument(argc, args, &holder);
    if (re == nullptr) return;
    // Asking for the first match keeps lastIndex out of it, even for a global pattern: AllMatches
    // starts at 0 and resets the property just when collecting all matches.
    std::vector<MatchRecord> matches = AllMatches(re, s, false);
    Result_Real(result, matches.empty() ? -1 : matches[0].starts[0]);
}

}  // namespace

void JS_SplitByPattern(KTObjectBase* array, KTObjectBase* re, const std::string& s, int limit)
{
    if (re == nullptr || re->OwnedBlock1() == nullptr) return;
    const int n = int(s.size());
    int k = 0;
    // Stores one piece and returns true once limit pieces are in the array, telling the caller to
    // stop; a negative limit means no bound. A group without text, offset -1, becomes an empty
    // string.
    auto add = [&](int from, int to) {
        RValue v = StringValue(from >= 0 && to > from ? s.substr(size_t(from), size_t(to - from)) : std::string());
        ArrayStore_Set(array, k++, &v, JS_FLAGS_METHOD);
        RValue_Free(&v);
        return limit >= 0 && k >= limit;
    };
    int offsets[100];
    // Empty text gives an empty array if the pattern matches it, else one empty piece. The loop
    // below would not run for it.
    if (n == 0) {
        const int rc = pcre_adapter::Exec(re->OwnedBlock1(), re->OwnedBlock2(), s.data(), 0, 0, offsets, 99);
        if (rc < 0) add(0, 0);
        return;
    }
    int i = 0;
    int p = 0;
    while (i < n) {
        const int rc = pcre_adapter::Exec(re->OwnedBlock1(), re->OwnedBlock2(), s.data(), n, i, offsets, 99);
        if (rc < 0) {
            // Nothing matches from i on (nor, then, from any later start): the rest is the last piece.
            i = n;
        } else if (offsets[1] == p) {
            // The match ends where the current piece begins, so cutting here would yield an empty
            // piece and no progress. Splitting "ab" by an empty pattern steps i to 1, cuts "a"
            // there, and leaves "b" as the last piece.
            ++i;
        } else {
            if (add(p, offsets[0])) return;
            const int groups = rc == 0 ? 33 : rc;
            // Group texts are placed between the pieces and count towards the limit: "a1b" split
            // by (\d) gives "a", "1", "b".
            for (int g = 1; g < groups; ++g)
                if (add(offsets[2 * g], offsets[2 * g + 1])) return;
            i = p = offsets[1];
        }
    }
    // p is the end of the last separator. When the text ends with one, as "a," split by a comma
    // does, this adds an empty final piece.
    add(p, n);
}

void JS_InitRegExp()
{
    RValue protoValue;
    KTObjectBase* proto = JS_NewPlainObject(&protoValue);
    proto->SetClassName("RegExp");
    // Must be set before a script can construct a RegExp, since Construct links each new object to
    // it.
    g_RegExpPrototype = proto;
    JS_AddMethod(proto, "toString", RegExpProto_ToString, 0);
    JS_AddMethod(proto, "exec", RegExpProto_Exec, 1);
    JS_AddMethod(proto, "test", RegExpProto_Test, 1);
    RValue ctorValue;
    CScriptRef* ctor = JS_NewNativeFunction(&ctorValue, RegExp_Call, 2);
    // With this hook both RegExp(...) and new RegExp(...) reach Construct.
    ctor->m_constructHook = RegExp_ConstructHook;
    JS_SetInternalSlot(ctor, JS_SLOT_0, &protoValue, JS_FLAGS_METHOD);
    JS_SetMember(ctor, "prototype", &protoValue, 0);
    JS_SetMember(proto, "constructor", &ctorValue, 0);
    // The global object and the String prototype have to exist before this function runs; if
    // either is null, its part of the setup is skipped without an error.
    if (g_pGlobal != nullptr) JS_SetMember(g_pGlobal, "RegExp", &ctorValue, 0);
    // The String methods that take patterns.
    if (JS_Proto.string != nullptr) {
        JS_AddMethod(JS_Proto.string, "replace", StringProto_Replace, 2);
        JS_AddMethod(JS_Proto.string, "match", StringProto_Match, 1);
        JS_AddMethod(JS_Proto.string, "search", StringProto_Search, 1);
        for (JSNativeRoutine routine : {StringProto_Replace, StringProto_Match, StringProto_Search})
            JS_NoteTextMethod(routine);
    }
}

// Just forgets the pointer and releases nothing. JS_InitRegExp has to run again before new RegExp
// objects are made or match is called.
void JS_ResetRegExp() { g_RegExpPrototype = nullptr; }
