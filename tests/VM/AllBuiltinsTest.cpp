// Every registered built-in called with no arguments, from bytecode and from
// the compiled-code gateway, inside a started game whose save area, home and
// display are a temporary folder and nothing. A routine that reads an argument
// its caller did not pass gets an undefined value; under the sanitizers a
// read past the values, or a crash on what it found there, fails the run.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Code/VM_Exec.h"
#include "Run/Run.h"
#include "VMFixture.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct TempHome
{
    std::string path;
    std::string oldHome, oldData;
    bool hadHome = false, hadData = false, hadDisplay = false;
    std::string oldDisplay;
    TempHome()
    {
        std::string patternText = TestTempPath("velocara_allbuiltins_XXXXXX");
        char* pattern = patternText.data();
        path = mkdtemp(pattern);
        Save("HOME", &oldHome, &hadHome);
        Save("XDG_DATA_HOME", &oldData, &hadData);
        Save("DISPLAY", &oldDisplay, &hadDisplay);
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
        unsetenv("DISPLAY");
    }
    ~TempHome()
    {
        Restore("HOME", oldHome, hadHome);
        Restore("XDG_DATA_HOME", oldData, hadData);
        Restore("DISPLAY", oldDisplay, hadDisplay);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    static void Save(const char* name, std::string* value, bool* had)
    {
        const char* v = getenv(name);
        *had = v != nullptr;
        if (v != nullptr) *value = v;
    }
    static void Restore(const char* name, const std::string& value, bool had)
    {
        had ? setenv(name, value.c_str(), 1) : unsetenv(name);
    }
};

constexpr uint32_t kOneType = 1u << 31;
constexpr uint32_t kHasOperand = 1u << 30;

struct AllBuiltinsTest : VMFixture
{
    TempHome home;

    void Settle()
    {
        g_bQuittingAfterError = false;
        g_bErrorOccurred = false;
        NewRoomCode = -1;
        if (VM_State.thrown.pending) {
            RValue_Free(VM_State.thrown.value);
            delete VM_State.thrown.value;
            VM_State.thrown = VMPendingThrow{};
        }
    }
};

TEST_F(AllBuiltinsTest, EveryRowCalledWithNoArgumentsStaysInsideItsValues)
{
    ASSERT_TRUE(Load(".script main\n  exit\n", 0));
    ASSERT_GT(g_BuiltinFunctionCount, 1000);
    CInstance* self = new CInstance(0, 0, 100001, 0, false);
    g_bErrorsSuppressed = true;
    int called = 0;
    // What the rows print stays on stderr: a sanitizer report must reach the log.
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(i);
        ASSERT_NE(row, nullptr);
        if (row->routine == nullptr) continue;
        SCOPED_TRACE(row->name);
        // call <row> 0; popz.v; exit
        const uint32_t words[] = {(25u << 24) | (2u << 16) | kHasOperand | kOneType, uint32_t(i),
                                  (30u << 24) | (5u << 16) | kOneType, (29u << 24) | kOneType | (2u << 16)};
        CCode* code = VM_NewCode(row->name, words, 4, 0, 0);
        RValue result = RValue_Undefined();
        VM_ExecuteCode(code, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
        RValue_Free(&result);
        delete code;
        Settle();
        // The gateway compiled code calls through.
        RValue direct = RValue_Undefined();
        VM_CallBuiltin(self, self, direct, 0, i, nullptr);
        RValue_Free(&direct);
        Settle();
        ++called;
    }
    g_bErrorsSuppressed = false;
    EXPECT_GT(called, 1000);
    delete self;
}

// Built-ins whose arguments are positions, sizes or handles, given the ends of
// the int range as game code can: nothing may overflow (the undefined-behaviour
// checks stop the run on a signed overflow) and nothing may crash.
TEST_F(AllBuiltinsTest, ExtremeArgumentsDoNotOverflow)
{
    ASSERT_TRUE(Load(".script main\n  exit\n", 0));
    constexpr double lo = -2147483648.0, hi = 2147483647.0;
    const struct
    {
        const char* name;
        std::vector<double> args;
    } calls[] = {
        {"virtual_key_add", {hi, hi, hi, hi, 65}},
        {"virtual_key_add", {lo, lo, lo, lo, 65}},
        {"virtual_key_delete", {lo}},
        {"virtual_key_show", {lo}},
        {"virtual_key_hide", {lo}},
        {"virtual_key_show", {hi}},
        {"display_mouse_set", {lo, lo}},
        {"display_mouse_set", {hi, hi}},
        {"draw_highscore", {lo, lo, hi, hi}},
        {"draw_highscore", {hi, hi, lo, lo}},
        {"screen_save_part", {lo, lo, lo, lo}},
    };
    g_bErrorsSuppressed = true;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        int index = -1;
        ASSERT_TRUE(Function_Find(c.name, &index));
        std::vector<RValue> values;
        for (double a : c.args)
            values.push_back(RValue_Real(a));
        if (std::string(c.name) == "screen_save_part") {
            values.insert(values.begin(), RValue_Undefined());
            RValue_MakeString(&values[0], "part.png");
        }
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        RValue result = RValue_Undefined();
        VM_CallBuiltin(nullptr, nullptr, result, int(pointers.size()), index, pointers.data());
        RValue_Free(&result);
        for (RValue& v : values)
            RValue_Free(&v);
        Settle();
    }
    g_bErrorsSuppressed = false;
}

}  // namespace
