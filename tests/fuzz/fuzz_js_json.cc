// libFuzzer target: any text given to JSON.parse must become script values or
// raise a SyntaxError, never crash, hang or grow memory without bound. A text
// that parses is written again with JSON.stringify, and that text must parse.
//
// Built and run like fuzz_vm (see its opening comment):
//   cmake --build build/fuzz --target fuzz_js_json
//   mkdir -p build/fuzz/json && printf '{"a":[1,{"b":"\\u00e9"}]}' > build/fuzz/json/seed
//   build/fuzz/fuzz_js_json build/fuzz/json -max_total_time=300
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

Harness* g_harness = nullptr;
RValue g_parse;
RValue g_stringify;
int g_runs = 0;

int Call(RValue* fn, RValue* arg, RValue* out)
{
    RValue self = RValue_Undefined();
    *out = RValue_Undefined();
    return JS_CallValue(&self, out, fn, 1, arg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    std::vector<uint8_t> image;
    std::string error;
    if (!datawin::AssembleGame(".script nothing\n  exit\n", &image, &error, INFO_OBJECT_RUNTIME)) return 0;
    g_harness = new Harness();
    if (!g_harness->StartGame(image, {"-noaudio"})) return 0;
    RValue json;
    JS_GetPropertyOf(g_pGlobal, &json, "JSON");
    if (json.Kind() != RValueKind::Object) return 0;
    JS_GetPropertyOf(json.pObj, &g_parse, "parse");
    JS_GetPropertyOf(json.pObj, &g_stringify, "stringify");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_parse.Kind() != RValueKind::Object || size > 65536) return 0;
    g_bErrorsSuppressed = true;
    std::string text(reinterpret_cast<const char*>(data), size);
    RValue input;
    RValue_InitUnset(&input);
    RValue_MakeString(&input, text.c_str());
    RValue value;
    Call(&g_parse, &input, &value);
    RValue_Free(&input);
    const bool parsed = !JS_Exception.exceptionPending;
    JS_ResetExceptions();
    if (parsed) {
        RValue written;
        Call(&g_stringify, &value, &written);
        if (written.Kind() != RValueKind::String) std::abort();
        RValue again;
        Call(&g_parse, &written, &again);
        // Texts the writer makes always read back.
        if (JS_Exception.exceptionPending) std::abort();
        RValue_Free(&again);
        RValue_Free(&written);
    }
    RValue_Free(&value);
    JS_ResetExceptions();
    // The values made belong to nothing: the collector takes them back.
    if (++g_runs % 64 == 0) {
        GC_MarkAndSweep(nullptr);
        GC_WaitForThread();
    }
    return 0;
}
