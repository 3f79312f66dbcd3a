// The object runtime's RegExp and String methods against well-kept peers, in
// one run, the sides taking turns: each RegExp case against PCRE2 called
// directly on the same pattern and subjects (its interpreter, as the runtime
// uses its regular-expression library's), each String case against Lua 5.4's
// string library running the same loop in Lua. The engine's methods are read
// once and called through the call bridge with the string as self, as compiled
// code calls a method, collecting their garbage as they go. Each side's best round counts; "x_pcre2" and "x_lua"
// are the engine's time over its peer's (lower is faster).
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

// Runs the same work on the engine and on a peer in turn, and reports the engine's cost per
// operation and its ratio to the peer. Each case builds its texts, wraps them as runtime values,
// reads a method once, and hands Report two lambdas that do equal work and return whether it
// succeeded. One Engine, started on first use, serves every case, so it must be up before a
// runtime value is made. The collection count is shared across cases as well. The macro below has
// to precede pcre2.h, which takes its code unit width from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
#include <memory>
#include <pcre2.h>
#include <string>
#include <vector>

namespace {

// Timed rounds per side. Report also runs each side once beforehand to check its result, so a side
// normally runs eight times in a case.
constexpr int kRounds = 7;

// Thread processor time, which the other processes of a shared machine disturb least.
double Seconds(const std::function<void()>& fn)
{
    // This clock counts the calling thread alone, so work done on another thread would not be
    // included in the figure.
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    // The nanosecond part may be negative and still come out right: from 1.9 s to 2.1 s is 1 +
    // (-0.8) = 0.2.
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// ---- The texts ------------------------------------------------------------------

// Lines of about 60 bytes; every other one holds "<digits>-<digits>" and an address.
std::vector<std::string> Lines(int count)
{
    std::vector<std::string> lines;
    char buf[128];
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0)
            std::snprintf(buf, sizeof buf, "order %d shipped to desk %d-%d by clerk%d@office.org today", i, i % 97,
                          i % 13, i % 31);
        else
            std::snprintf(buf, sizeof buf, "note %d: nothing was shipped and nobody wrote about it", i);
        lines.emplace_back(buf);
    }
    return lines;
}

// About `bytes` of comma-separated words and numbers.
std::string Csv(size_t bytes)
{
    static const char* const kWords[] = {"red", "green", "Blue", "amber", "violet", "grey", "Teal", "white"};
    std::string text;
    // The size is tested before each piece is added, so the text is at least `bytes` long and may
    // run over by part of a piece. It never ends in a separator.
    for (int i = 0; text.size() < bytes; ++i) {
        // Each fifth separator has no space, which gives the split pattern both forms to handle.
        // The text begins "red0, green, Blue, amber21, violet,grey, Teal42".
        if (i) text += i % 5 ? ", " : ",";
        text += kWords[i % 8];
        if (i % 3 == 0) text += std::to_string(i * 7);
    }
    return text;
}

// ---- The engine's side ----------------------------------------------------------------

const char* kGame = ".script nothing\n  exit\n";

// Assembles and starts a game whose only script does nothing, which brings up the runtime that the
// cases call into. `ok` stays false if a step fails, and the cases then skip themselves instead of
// calling the runtime.
struct Engine
{
    Harness harness;
    bool ok = false;
    // Index of the built-in that NewRegExp calls to construct an object; it is looked up once
    // here.
    int newIndex = -1;

    Engine()
    {
        std::vector<uint8_t> image;
        std::string error;
        if (!datawin::AssembleGame(kGame, &image, &error, INFO_OBJECT_RUNTIME)) {
            std::fprintf(stderr, "assemble: %s\n", error.c_str());
            return;
        }
        // The chain stops at the first failure, so the lookup and the global object are only tried
        // once the game has started.
        ok = harness.StartGame(image, {"-noaudio"}) && Function_Find("@@new@@", &newIndex) && g_pGlobal != nullptr;
    }
};

// The static is built on the first call and kept until the process ends. A failed start is
// therefore not tried again, and later cases see the same `ok`.
Engine& E()
{
    static Engine engine;
    return engine;
}

// The engine's side collects its garbage (the receivers' wrappers) every
// 50,000 calls, inside its time, so that it runs in memory it has used before
// as a game does; Lua's collector runs in its loop.
constexpr int kCallsPerCollection = 50000;
// The argument is ignored: the static count runs on from round to round and case to case. At 2,000
// calls a round, a collection falls once in 25 rounds, while BM_StringCharCodeAt passes 50,000
// calls within three rounds.
void Collect(int)
{
    static int calls = 0;
    if (++calls % kCallsPerCollection == 0) GC_MarkAndSweep(nullptr);
}

// A value the holder frees.
struct Value
{
    RValue v;
    // Starting as undefined gives the destructor a valid value to free even when nothing is ever
    // stored.
    Value() { v = RValue_Undefined(); }
    explicit Value(const std::string& text)
    {
        RValue_InitUnset(&v);
        // Only a pointer is passed, with no length, so the text must not contain a zero byte.
        RValue_MakeString(&v, text.c_str());
    }
    // Because the value is freed here, copying is deleted below; two holders of one value would
    // free it twice.
    ~Value() { RValue_Free(&v); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

// new RegExp(source, flags).
void NewRegExp(Value* out, const char* source, const char* flags)
{
    // The constructor is looked up on the global object by name, as a script would find it.
    // Callers pass a freshly made `out`.
    Value ctor, src{source}, fl{flags};
    JS_GetPropertyOf(g_pGlobal, &ctor.v, "RegExp");
    // The constructor goes first, followed by its own arguments, so the count passed is 3 for two
    // real arguments.
    RValue* args[3] = {&ctor.v, &src.v, &fl.v};
    VM_CallBuiltin(nullptr, nullptr, out->v, 3, E().newIndex, args);
    // Each case stores its pattern under this same member name, so the global object refers to the
    // latest one only.
    JS_SetMember(g_pGlobal, "benchPattern", &out->v, JS_FLAGS_MEMBER);  // kept from the collector
}

// The method `name` that a string's methods are read from.
void StringMethod(Value* out, const char* name)
{
    // Any string will do here: it is turned into an object just to reach the method, which the
    // cases then call with their own text as self.
    Value text{std::string("x")};
    RValue object;
    RValue_InitUnset(&object);
    // If the conversion fails, `out` is left as the caller made it.
    if (F_JS_ToObject(&object, &text.v) == 0) JS_GetValue(object.pObj, &out->v, name);
    RValue_Free(&object);
}

// `object` must already hold an object, since pObj is read without a check of the kind.
void ObjectMethod(Value* out, const RValue& object, const char* name) { JS_GetValue(object.pObj, &out->v, name); }

// self.method(args...), the result dropped; false when the call failed.
bool CallOn(const RValue& self, Value& method, int argc, RValue* args, double* numeric = nullptr)
{
    // The bridge takes a pointer it may write through, so it gets a copy of the struct. The copy
    // is not freed here, because the caller's Value still owns the contents.
    RValue s = self;
    RValue result = RValue_Undefined();
    const int status = JS_CallValue(&s, &result, &method.v, argc, args);
    // The number has to be read before the result is freed. A result of another kind is reported
    // as -1.
    if (numeric != nullptr) *numeric = result.Kind() == RValueKind::Number ? result.val : -1;
    RValue_Free(&result);
    return status == 0;
}

// ---- The peers ---------------------------------------------------------------------------

struct Pcre2
{
    // Both pointers stay null when the pattern does not compile. The free functions accept null,
    // and pcre2_match then returns a negative error, which the cases count as no match.
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    explicit Pcre2(const char* pattern, uint32_t options = 0)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error, &offset,
                             nullptr);
        // Sizing the block from the pattern gives one offset pair for the whole match and one for
        // each group, so a pattern with two groups has three pairs.
        if (code != nullptr) data = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    ~Pcre2()
    {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    Pcre2(const Pcre2&) = delete;
    Pcre2& operator=(const Pcre2&) = delete;
    // Returns a positive count on a match and a negative code for no match or an error. `start` is
    // a byte offset into `s`, and the offsets reported are also counted from the beginning of `s`,
    // not from `start`.
    int Match(const std::string& s, size_t start)
    {
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, 0, data, nullptr);
    }
    // Pairs of start and end offsets, the whole match first. The array belongs to `data`, so the
    // next Match overwrites it.
    PCRE2_SIZE* Ovector() const { return pcre2_get_ovector_pointer(data); }
};

// Owns a Lua state loaded with the loop functions. The repetition happens inside Lua, so crossing
// from C++ is paid once per run and not once per call.
struct Lua
{
    lua_State* L = luaL_newstate();
    Lua()
    {
        luaL_openlibs(L);
        // Each loop keeps its library function in a local, which avoids a table lookup per call,
        // and sums the results so that each one is used. find_loop adds the position found, so a
        // missing needle raises an error and makes Run return false. gsub returns two values, but
        // the length operator takes the first, the new text. split adds the rest after the last
        // separator, so a text without one gives a single piece.
        static const char* kLoops = R"(
function find_loop(s, needle, n)
  local find, c = string.find, 0
  for i = 1, n do c = c + find(s, needle, 1, true) end
  return c
end
function sub_loop(s, a, b, n)
  local sub, c = string.sub, 0
  for i = 1, n do c = c + #sub(s, a, b) end
  return c
end
function upper_loop(s, n)
  local upper, c = string.upper, 0
  for i = 1, n do c = c + #upper(s) end
  return c
end
function lower_loop(s, n)
  local lower, c = string.lower, 0
  for i = 1, n do c = c + #lower(s) end
  return c
end
function split(s, sep)
  local out, at, find, sub = {}, 1, string.find, string.sub
  while true do
    local i = find(s, sep, at, true)
    if not i then out[#out + 1] = sub(s, at); return out end
    out[#out + 1] = sub(s, at, i - 1)
    at = i + #sep
  end
end
function split_loop(s, sep, n)
  local c = 0
  for i = 1, n do c = c + #split(s, sep) end
  return c
end
function replace_loop(s, needle, with, n)
  local gsub, c = string.gsub, 0
  for i = 1, n do c = c + #gsub(s, needle, with, 1) end
  return c
end
function byte_loop(s, n)
  local byte, c = string.byte, 0
  for r = 1, n do
    for i = 1, #s do c = c + byte(s, i) end
  end
  return c
end
)";
        if (luaL_dostring(L, kLoops) != LUA_OK) {
            // The message belongs to the Lua state, so it must be printed before the state is
            // closed.
            std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
            lua_close(L);
            L = nullptr;
        }
    }
    ~Lua()
    {
        if (L != nullptr) lua_close(L);
    }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;

    // Calls the global function with string and number arguments.
    bool Run(const char* function, std::initializer_list<const std::string*> texts, std::initializer_list<double> numbers)
    {
        // The function is pushed first, then the texts, then the numbers. The Lua functions must
        // therefore declare their string parameters before their numeric ones.
        lua_getglobal(L, function);
        // Lua makes its own copy of each text, once per run and inside the measured time.
        for (const std::string* t : texts)
            lua_pushlstring(L, t->data(), t->size());
        // These arrive as floats, yet the loops still count in integers, since Lua 5.4 looks only
        // at the start and the step for that. string.sub accepts 101.0 because it has an exact
        // integer value.
        for (double d : numbers)
            lua_pushnumber(L, d);
        const bool ok = lua_pcall(L, int(texts.size() + numbers.size()), 1, 0) == LUA_OK;
        // Success leaves one result and failure leaves one error message, so a single pop restores
        // the stack in both cases.
        lua_pop(L, 1);
        return ok;
    }
};

// Rounds in turn; the best of each side counts.
void Report(benchmark::State& state, const std::function<bool()>& engine, const std::function<bool()>& peer,
            const char* ratioName, double operations)
{
    if (!E().ok) {
        state.SkipWithError("the object runtime did not start");
        return;
    }
    // This pass is where the two sides' return values are checked. It also warms both up before
    // the rounds below, which supply the counters.
    for (auto _ : state) {
        if (!engine() || !peer()) {
            state.SkipWithError("a side failed");
            return;
        }
    }
    // Starting at 1e9 seconds means that the first round always replaces the value.
    double te = 1e9, tp = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // The sides alternate within a round, so a slow spell of the machine tends to touch both.
        // Taking the minimum then drops the disturbed rounds.
        te = std::min(te, Seconds([&] { engine(); }));
        tp = std::min(tp, Seconds([&] { peer(); }));
    }
    // `operations` must equal the work done by one call of the lambda. A best round of 2 ms over
    // 2,000 calls gives 0.002 * 1e9 / 2000 = 1,000 ns.
    state.counters["engine_ns"] = te * 1e9 / operations;
    state.counters["peer_ns"] = tp * 1e9 / operations;
    // The operation count cancels out here, so the ratio depends only on the two times; 1.5 means
    // the engine took half as long again.
    state.counters[ratioName] = te / tp;
}

// ---- RegExp against PCRE2 ---------------------------------------------------------------

struct LineSet
{
    std::vector<std::string> text = Lines(1000);
    // Held through pointers because a Value can be neither copied nor moved, which a growing
    // vector would require. Wrapping the lines here keeps the making of strings out of the
    // measured time.
    std::vector<std::unique_ptr<Value>> values;
    LineSet()
    {
        for (const std::string& s : text)
            values.push_back(std::make_unique<Value>(s));
    }
};

// re.test(line) over 1,000 lines, half of which match.
void BM_RegExpTest(benchmark::State& state)
{
    // This has to come before the locals below, since LineSet and NewRegExp create runtime values.
    if (!E().ok) return state.SkipWithError("the object runtime did not start");
    LineSet lines;
    Value re, test;
    NewRegExp(&re, "\\d+-\\d+", "");
    ObjectMethod(&test, re.v, "test");
    Pcre2 peer("\\d+-\\d+");
    int hits = 0, peerHits = 0;
    Report(
        state,
        [&] {
            hits = 0;
            int call = 0;
            for (auto& line : lines.values) {
                // Collecting inside the lambda puts the cost into the engine's time.
                Collect(call++);
                RValue result = RValue_Undefined();
                RValue self = re.v;
                if (JS_CallValue(&self, &result, &test.v, 1, &line->v) != 0) return false;
                // The result is read before it is freed. The bridge is called directly here,
                // without CallOn, because the answer itself has to be counted.
                hits += result.val != 0;
                RValue_Free(&result);
            }
            // The 500 even lines of 1,000 hold the digits and hyphen. A side that finds another
            // number fails the case, so a fast but wrong answer is not reported.
            return hits == 500;
        },
        [&] {
            peerHits = 0;
            for (const std::string& s : lines.text)
                peerHits += peer.Match(s, 0) > 0;
            return peerHits == 500;
        },
        "x_pcre2", double(lines.text.size()));
}

// re.exec(line) with two groups over 1,000 lines: the match array and its texts.
void BM_RegExpExecGroups(benchmark::State& state)
{
    if (!E().ok) return state.SkipWithError("the object runtime did not start");
    LineSet lines;
    Value re, exec;
    NewRegExp(&re, "(\\w+)@(\\w+)\\.org", "");
    ObjectMethod(&exec, re.v, "exec");
    Pcre2 peer("(\\w+)@(\\w+)\\.org");
    Report(
        state,
        [&] {
            int call = 0;
            for (auto& line : lines.values) {
                Collect(call++);
                RValue result = RValue_Undefined();
                RValue self = re.v;
                if (JS_CallValue(&self, &result, &exec.v, 1, &line->v) != 0) return false;
                RValue_Free(&result);
            }
            return true;
        },
        [&] {
            size_t bytes = 0;
            for (const std::string& s : lines.text) {
                // The odd lines have no address and leave no texts to copy.
                if (peer.Match(s, 0) <= 0) continue;
                const PCRE2_SIZE* o = peer.Ovector();
                for (int g = 0; g < 3; ++g)
                    bytes += std::string(s, o[2 * g], o[2 * g + 1] - o[2 * g]).size();
            }
            // Keeps the compiler from dropping the copies, whose total is otherwise unused.
            benchmark::DoNotOptimize(bytes);
            return true;
        },
        "x_pcre2", double(lines.text.size()));
}

// text.replace(/\d+/g, "#") on 16 KB.
void BM_RegExpReplaceAll(benchmark::State& state)
{
    if (!E().ok) return state.SkipWithError("the object runtime did not start");
    const std::string text = Csv(16 << 10);
    Value subject{text}, re, replace, with{std::string("#")};
    NewRegExp(&re, "\\d+", "g");
    StringMethod(&replace, "replace");
    Pcre2 peer("\\d+");
    // A match has at least one digit and becomes a single "#", so the result cannot be longer than
    // the text. The extra unit is for the terminating zero that pcre2_substitute writes.
    std::vector<PCRE2_UCHAR> out(text.size() + 1);
    Report(
        state,
        [&] {
            RValue args[2] = {re.v, with.v};
            return CallOn(subject.v, replace, 2, args);
        },
        [&] {
            // The length goes in as the buffer's capacity and comes back as the result's length,
            // so it must be set afresh on every run.
            PCRE2_SIZE length = out.size();
            // The return value is the number of replacements, so the test fails both on an error
            // and when nothing was replaced.
            return pcre2_substitute(peer.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL, peer.data, nullptr, reinterpret_cast<PCRE2_SPTR>("#"),
                                    1, out.data(), &length) > 0;
        },
        "x_pcre2", 1);
}

// text.split(/\s*,\s*/) on 16 KB, into an array of about 2,500 strings.
void BM_RegExpSplit(benchmark::State& state)
{
    if (!E().ok) return state.SkipWithError("the object runtime did not start");
    const std::string text = Csv(16 << 10);
    Value subject{text}, re, split;
    NewRegExp(&re, "\\s*,\\s*", "");
    StringMethod(&split, "split");
    Pcre2 peer("\\s*,\\s*");
    Report(
        state,
        [&] { return CallOn(subject.v, split, 1, &re.v); },
        [&] {
            std::vector<std::string> pieces;
            size_t at = 0;
            // For "red0, green" the first match covers offsets 4 to 6: the piece is the 4 bytes
            // from 0, and the search resumes at 6. A match always includes a comma, so `at` always
            // advances.
            while (peer.Match(text, at) > 0) {
                const PCRE2_SIZE* o = peer.Ovector();
                pieces.emplace_back(text, at, o[0] - at);
                at = o[1];
            }
            // The text after the last separator is a piece of its own, as in the engine's array.
            pieces.emplace_back(text, at);
            return pieces.size() > 1000;
        },
        "x_pcre2", 1);
}

// text.match(/[a-z]+\d+/gi) on 16 KB: every match's text in an array.
void BM_RegExpMatchAll(benchmark::State& state)
{
    if (!E().ok) return state.SkipWithError("the object runtime did not start");
    const std::string text = Csv(16 << 10);
    Value subject{text}, re, match;
    NewRegExp(&re, "[a-z]+\\d+", "gi");
    StringMethod(&match, "match");
    // The "i" flag becomes an option here, needed for words such as "Teal42" to match from their
    // capital. The "g" flag has no option; the loop below does its work.
    Pcre2 peer("[a-z]+\\d+", PCRE2_CASELESS);
    Report(
        state,
        [&] { return CallOn(subject.v, match, 1, &re.v); },
        [&] {
            std::vector<std::string> found;
            size_t at = 0;
            while (peer.Match(text, at) > 0) {
                const PCRE2_SIZE* o = peer.Ovector();
                found.emplace_back(text, o[0], o[1] - o[0]);
                // Moving one past an empty match would keep the loop from standing still. This
                // pattern needs a letter and a digit, so the first branch is the one taken.
                at = o[1] > o[0] ? o[1] : o[1] + 1;
            }
            return found.size() > 100;
        },
        "x_pcre2", 1);
}

// text.search(/zq\d/) on 16 KB that holds no match.
void BM_RegExpSearchMiss(benchmark::State& state)
{
    if (!E().ok) return state.SkipWithError("the object runtime did not start");
    const std::string text = Csv(16 << 10);
    Value subject{text}, re, search;
    NewRegExp(&re, "zq\\d", "");
    StringMethod(&search, "search");
    Pcre2 peer("zq\\d");
    Report(
        state,
        [&] {
            double at = 0;
            // None of the words in the text contains a "z", so the expected answer is -1 and the
            // whole text has to be searched.
            return CallOn(subject.v, search, 1, &re.v, &at) && at == -1;
        },
        [&] { return peer.Match(text, 0) == PCRE2_ERROR_NOMATCH; },
        "x_pcre2", 1);
}

// ---- String against Lua 5.4 -------------------------------------------------------------

constexpr int kCalls = 2000;

// The members are initialised in the order declared, and that order matters: the runtime starts
// first, then `text` is built, and `subject` is made from it.
struct StringCase
{
    bool started = E().ok;  // the runtime first: the values below are its own
    std::string text = Csv(1024);
    Value subject{text};
    Lua lua;
};

// s.indexOf(needle) for a needle near the end of 1 KB, against string.find(s, needle, 1, true).
void BM_StringIndexOf(benchmark::State& state)
{
    StringCase c;
    // Cutting the needle out of the text guarantees that it is found, which find_loop needs. It is
    // 12 bytes long and begins 40 bytes before the end.
    const std::string found = c.text.substr(c.text.size() - 40, 12);
    Value method, arg{found};
    StringMethod(&method, "indexOf");
    Report(
        state,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                // The call gets its own copy of the struct, so `arg` stays as it was for the next
                // call. The copy is not freed, since `arg` owns the text.
                RValue a = arg.v;
                if (!CallOn(c.subject.v, method, 1, &a)) return false;
                Collect(i);
            }
            return true;
        },
        [&] { return c.lua.Run("find_loop", {&c.text, &found}, {kCalls}); }, "x_lua", kCalls);
}

// s.substring(100, 300), against string.sub(s, 101, 300).
void BM_StringSubstring(benchmark::State& state)
{
    StringCase c;
    Value method;
    StringMethod(&method, "substring");
    Report(
        state,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                // Both sides take the same 200 bytes: substring counts from 0 and leaves out the
                // end, so 100 to 300, while string.sub counts from 1 and includes it, so 101 to
                // 300.
                RValue a[2] = {RValue_Real(100), RValue_Real(300)};
                if (!CallOn(c.subject.v, method, 2, a)) return false;
                Collect(i);
            }
            return true;
        },
        [&] { return c.lua.Run("sub_loop", {&c.text}, {101, 300, kCalls}); }, "x_lua", kCalls);
}

// s.toUpperCase() of 1 KB, against string.upper.
void BM_StringUpperCase(benchmark::State& state)
{
    StringCase c;
    Value method;
    StringMethod(&method, "toUpperCase");
    Report(
        state,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                if (!CallOn(c.subject.v, method, 0, nullptr)) return false;
                Collect(i);
            }
            return true;
        },
        [&] { return c.lua.Run("upper_loop", {&c.text}, {kCalls}); }, "x_lua", kCalls);
}

// s.toLowerCase() of 1 KB, against string.lower.
void BM_StringLowerCase(benchmark::State& state)
{
    StringCase c;
    Value method;
    StringMethod(&method, "toLowerCase");
    Report(
        state,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                if (!CallOn(c.subject.v, method, 0, nullptr)) return false;
                Collect(i);
            }
            return true;
        },
        [&] { return c.lua.Run("lower_loop", {&c.text}, {kCalls}); }, "x_lua", kCalls);
}

// s.split(",") of 1 KB into about 150 strings, against a Lua split on string.find.
void BM_StringSplit(benchmark::State& state)
{
    StringCase c;
    // Both sides split on the bare comma, so most pieces keep a leading space, unlike in
    // BM_RegExpSplit, whose pattern takes the spaces away.
    const std::string comma = ",";
    Value method, sep{comma};
    StringMethod(&method, "split");
    Report(
        state,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                RValue a = sep.v;
                if (!CallOn(c.subject.v, method, 1, &a)) return false;
                Collect(i);
            }
            return true;
        },
        [&] { return c.lua.Run("split_loop", {&c.text, &comma}, {kCalls}); }, "x_lua", kCalls);
}

// s.replace("violet", "purple") (the first only) of 1 KB, against string.gsub(s, "violet", "purple", 1).
void BM_StringReplaceText(benchmark::State& state)
{
    StringCase c;
    // The first "violet" starts at byte 28, so little is searched and most of the work is building
    // the new text. gsub reads the needle as a pattern; this one has no special characters and
    // matches only itself. A needle such as "a.b" would make the two sides differ.
    const std::string needle = "violet", with = "purple";
    Value method, a0{needle}, a1{with};
    StringMethod(&method, "replace");
    Report(
        state,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                RValue a[2] = {a0.v, a1.v};
                if (!CallOn(c.subject.v, method, 2, a)) return false;
                Collect(i);
            }
            return true;
        },
        [&] { return c.lua.Run("replace_loop", {&c.text, &needle, &with}, {kCalls}); }, "x_lua", kCalls);
}

// s.charCodeAt(i) over every byte of 1 KB, against string.byte(s, i).
void BM_StringCharCodeAt(benchmark::State& state)
{
    StringCase c;
    Value method;
    StringMethod(&method, "charCodeAt");
    // The generated text is plain ASCII, so the byte count is also the number of characters that
    // charCodeAt can index.
    const int n = int(c.text.size());
    constexpr int kPasses = 20;
    Report(
        state,
        [&] {
            for (int r = 0; r < kPasses; ++r)
                for (int i = 0; i < n; ++i) {
                    // The index runs from 0 here and from 1 in byte_loop, so both sides read the
                    // same bytes.
                    RValue a = RValue_Real(i);
                    if (!CallOn(c.subject.v, method, 1, &a)) return false;
                    Collect(r * n + i);
                }
            return true;
        },
        [&] { return c.lua.Run("byte_loop", {&c.text}, {kPasses}); }, "x_lua", double(n) * kPasses);
}

// One iteration is enough, because it only makes Report's checking pass; the figures come from the
// rounds that follow. The fixed count also stops the library from repeating the loop to fill its
// minimum time.
BENCHMARK(BM_RegExpTest)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegExpExecGroups)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegExpReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegExpSplit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegExpMatchAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegExpSearchMiss)->Unit(benchmark::kMillisecond)->Iterations(1);
// The String cases use the same Engine as the RegExp cases, and Collect's count carries on from
// whichever cases ran before.
BENCHMARK(BM_StringIndexOf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StringSubstring)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StringUpperCase)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StringLowerCase)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StringSplit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StringReplaceText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StringCharCodeAt)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
