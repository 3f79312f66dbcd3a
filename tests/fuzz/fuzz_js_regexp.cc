// libFuzzer target: any pattern, flag text and subject given to RegExp, exec,
// test and String.prototype.replace must compile or raise a SyntaxError, and
// match without crashing or hanging (backtracking is bounded). The input is
// split at its first two zero bytes into pattern, flags and subject.
//
// Built and run like fuzz_vm (see its opening comment):
//   cmake --build build/fuzz --target fuzz_js_regexp
//   mkdir -p build/fuzz/regexp && printf '(a|b)+c\0g\0xaabcx' > build/fuzz/regexp/seed
//   build/fuzz/fuzz_js_regexp build/fuzz/regexp -max_total_time=300
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

Harness* g_harness = nullptr;
RValue g_regexp;
int g_runs = 0;

RValue Text(const std::string& s)
{
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, s.c_str());
    return v;
}

void CallMethod(RValue* self, const char* name, int argc, RValue* args)
{
    RValue boxed;
    RValue_InitUnset(&boxed);
    if (F_JS_ToObject(&boxed, self) != 0) return;
    RValue method;
    JS_GetValue(boxed.pObj, &method, name);
    RValue_Free(&boxed);
    RValue result = RValue_Undefined();
    JS_CallValue(self, &result, &method, argc, args);
    RValue_Free(&result);
    RValue_Free(&method);
    JS_ResetExceptions();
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
    JS_GetPropertyOf(g_pGlobal, &g_regexp, "RegExp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_regexp.Kind() != RValueKind::Object || size > 1024) return 0;
    g_bErrorsSuppressed = true;
    std::string all(reinterpret_cast<const char*>(data), size);
    const size_t a = all.find('\0');
    const size_t b = a == std::string::npos ? std::string::npos : all.find('\0', a + 1);
    const std::string pattern = all.substr(0, a);
    const std::string flags = a == std::string::npos ? "" : all.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    const std::string subject = b == std::string::npos ? "" : all.substr(b + 1);

    RValue args[2] = {Text(pattern), Text(flags)};
    RValue re = RValue_Undefined();
    auto* ctor = static_cast<CScriptRef*>(g_regexp.pObj);
    ctor->m_constructHook(&re, ctor, nullptr, 2, args);
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
    const bool made = !JS_Exception.exceptionPending && re.Kind() == RValueKind::Object;
    JS_ResetExceptions();
    if (made) {
        RValue s = Text(subject);
        CallMethod(&re, "exec", 1, &s);
        CallMethod(&re, "test", 1, &s);
        CallMethod(&re, "exec", 1, &s);
        RValue replaceArgs[2] = {re, Text("[$&|$1|$`|$'|$$|$12]")};
        CallMethod(&s, "replace", 2, replaceArgs);
        RValue_Free(&replaceArgs[1]);
        RValue_Free(&s);
    }
    RValue_Free(&re);
    if (++g_runs % 64 == 0) {
        GC_MarkAndSweep(nullptr);
        GC_WaitForThread();
    }
    return 0;
}
