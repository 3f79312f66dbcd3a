// JSON through the gateway against json-c itself, in one run: json_decode of a
// document of about 1 MB (objects in a list, each with text, numbers, a flag
// and a nested list) against json-c parsing the same text, and json_encode of
// the decoded map against json-c writing the parsed tree. The engine's decode
// is json-c's parse plus the maps and lists it builds, so the ratios ("x_jsonc",
// engine time over json-c's) measure what the engine adds; the goal for the
// decode is under 1.3.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Json.h"
#include "Room/Room_Class.h"
#include "host/libs/Json.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>

namespace {

// About 1 MB of text: 6,000 records of some 170 bytes.
std::string Document()
{
    std::string text = "{\"name\":\"bench\",\"version\":3,\"items\":[";
    char buf[256];
    for (int i = 0; i < 6000; ++i) {
        std::snprintf(buf, sizeof buf,
                      "%s{\"id\":%d,\"label\":\"item number %d\",\"x\":%d.25,\"y\":%d.5,\"alive\":%s,"
                      "\"tags\":[\"red\",\"blue\",%d],\"extra\":{\"hp\":%d,\"note\":\"n%d\"}}",
                      i ? "," : "", i, i, i % 1280, i % 720, i % 3 ? "true" : "false", i % 7, 100 - i % 100, i);
        text += buf;
    }
    text += "]}";
    return text;
}

struct Setup
{
    int decode = -1, encode = -1, mapDestroy = -1;
    std::string text;
    bool ok = false;

    Setup()
    {
        g_bGameRunning = true;
        InitFunctions_DataStructures();
        Json_RegisterBuiltins();
        Function_Find("json_decode", &decode);
        Function_Find("json_encode", &encode);
        Function_Find("ds_map_destroy", &mapDestroy);
        text = Document();
        ok = decode >= 0 && encode >= 0 && mapDestroy >= 0 && host::Json_Load();
    }
};

Setup& S()
{
    static Setup setup;
    return setup;
}

RValue Call(int index, std::initializer_list<RValue*> args)
{
    RValue result;
    result.kind = uint32_t(RValueKind::Undefined);
    RValue* a[4];
    int n = 0;
    for (RValue* v : args)
        a[n++] = v;
    VM_CallBuiltin(nullptr, nullptr, result, n, index, a);
    return result;
}

// Thread processor time, which the other processes of a shared machine disturb least.
template <typename Fn> double Seconds(Fn&& fn)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

json_object* PeerParse(const std::string& text)
{
    json_tokener* tok = host::json_tokener_new();
    json_object* object = host::json_tokener_parse_ex(tok, text.c_str(), int(text.size()));
    host::json_tokener_free(tok);
    return object;
}

// The decoded map's id (the caller destroys it). The text is a string value
// already, as a game's is when it read a file, just as the peer's text is.
RValue EngineDecode(RValue& text) { return Call(S().decode, {&text}); }

void DestroyMap(RValue& id)
{
    RValue r = Call(S().mapDestroy, {&id});
    RValue_Free(&r);
    RValue_Free(&id);
}

// Rounds taken in turn, the best of each side counting.
constexpr int kRounds = 15;

void BM_JsonDecode1MB(benchmark::State& state)
{
    Setup& s = S();
    if (!s.ok) {
        state.SkipWithError("json-c or the json_ built-ins are missing");
        return;
    }
    RValue text;
    RValue_MakeString(&text, s.text.c_str());
    for (auto _ : state) {
        RValue id = EngineDecode(text);
        DestroyMap(id);
    }
    double te = 1e9, tp = 1e9, tf = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        RValue id;
        te = std::min(te, Seconds([&] { id = EngineDecode(text); }));
        if (id.val < 0) {
            RValue_Free(&text);
            state.SkipWithError("json_decode refused the document");
            return;
        }
        DestroyMap(id);
        json_object* parsed = nullptr;
        tp = std::min(tp, Seconds([&] { parsed = PeerParse(s.text); }));
        tf = std::min(tf, Seconds([&] { host::json_object_put(parsed); }));
    }
    RValue_Free(&text);
    state.counters["bytes"] = double(s.text.size());
    state.counters["engine_ms"] = te * 1e3;
    state.counters["jsonc_ms"] = tp * 1e3;
    // Freeing json-c's tree, which the peer's figure leaves out (the engine's
    // equivalent is ds_map_destroy, left out of its figure too).
    state.counters["jsonc_free_ms"] = tf * 1e3;
    state.counters["x_jsonc"] = te / tp;
}

void BM_JsonEncode1MB(benchmark::State& state)
{
    Setup& s = S();
    if (!s.ok) {
        state.SkipWithError("json-c or the json_ built-ins are missing");
        return;
    }
    RValue text;
    RValue_MakeString(&text, s.text.c_str());
    RValue id = EngineDecode(text);
    RValue_Free(&text);
    json_object* parsed = PeerParse(s.text);
    size_t engineBytes = 0, peerBytes = 0;
    for (auto _ : state) {
        RValue text = Call(s.encode, {&id});
        RValue_Free(&text);
    }
    double te = 1e9, tp = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        te = std::min(te, Seconds([&] {
                          RValue text = Call(s.encode, {&id});
                          engineBytes = text.Kind() == RValueKind::String ? std::string(Value_StringOrEmpty(&text)).size() : 0;
                          RValue_Free(&text);
                      }));
        // The engine writes with spaces; so does the peer. json-c writes the
        // whole tree again on every call (into the buffer the object keeps).
        tp = std::min(tp, Seconds([&] {
                          peerBytes = std::string(host::json_object_to_json_string_ext(parsed, JSON_C_TO_STRING_SPACED)).size();
                      }));
    }
    host::json_object_put(parsed);
    DestroyMap(id);
    state.counters["engine_bytes"] = double(engineBytes);
    state.counters["jsonc_bytes"] = double(peerBytes);
    state.counters["engine_ms"] = te * 1e3;
    state.counters["jsonc_ms"] = tp * 1e3;
    state.counters["x_jsonc"] = te / tp;
}

BENCHMARK(BM_JsonDecode1MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JsonEncode1MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
