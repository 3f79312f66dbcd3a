// The built-ins the compiled game binds by name when it loads, and the rows of
// the function table without a routine, checked on the table of a running game
// (every family registered in its place, in the newer model the game uses).
#include "Code/Code_Function.h"
#include "ResourceGame.h"

#include <fstream>
#include <set>
#include <string>

namespace {

// Rows registered for their names whose families are not built yet: none
// now; a family registered before its routines exist is listed here.
// clang-format off
const std::set<std::string> kRowsOfFamiliesNotBuilt = {
};
// clang-format on

std::vector<std::string> GameBuiltins()
{
    std::ifstream in(VELOCARA_SOURCE_DIR "/game/data/engine_builtins.txt");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') names.push_back(line);
    return names;
}

// The first row of the name (what a lookup by name finds), or null.
const BuiltinFunctionRow* FirstRow(const std::string& name)
{
    for (int i = 0; i < g_BuiltinFunctionCount; ++i)
        if (name == Function_GetRow(i)->name) return Function_GetRow(i);
    return nullptr;
}

}  // namespace

TEST_F(ResourceGame, EveryBuiltinTheGameCallsHasARoutine)
{
    const std::vector<std::string> names = GameBuiltins();
    ASSERT_GT(names.size(), 200u);
    std::set<std::string> seen;
    for (const std::string& name : names) {
        EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
        const BuiltinFunctionRow* row = FirstRow(name);
        EXPECT_NE(row, nullptr) << name << " is not registered";
        if (row != nullptr) {
            EXPECT_NE(row->routine, nullptr) << name << " has no routine";
        }
    }
}

TEST_F(ResourceGame, OnlyFamiliesNotBuiltHaveRowsWithoutARoutine)
{
    std::set<std::string> withoutRoutine;
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(i);
        if (row->routine != nullptr) continue;
        withoutRoutine.insert(row->name);
        EXPECT_TRUE(kRowsOfFamiliesNotBuilt.count(row->name) != 0)
            << row->name << " is registered without a routine";
    }
    // Each row listed as not built is still a row without a routine: a family
    // that gets built leaves the list.
    for (const std::string& name : kRowsOfFamiliesNotBuilt)
        EXPECT_TRUE(withoutRoutine.count(name) != 0) << name << " is no longer a row without a routine";
    // A call of a row without a routine reports, it does not crash.
    Function_Register("test_row_without_routine", nullptr, 0);
    RValue r = Call("test_row_without_routine", {});
    RValue_Free(&r);
    EXPECT_EQ(TakeError().rfind("Unable to call built-in function", 0), 0u);
}

TEST_F(ResourceGame, NoBuiltinIsRegisteredTwice)
{
    // A second row of a name is never found by name: two families claiming
    // one name would leave one of them unreachable.
    std::set<std::string> names;
    for (int i = 0; i < g_BuiltinFunctionCount; ++i)
        EXPECT_TRUE(names.insert(Function_GetRow(i)->name).second) << Function_GetRow(i)->name;
}
