// The kit's reference lists: file-scope references stay listed for good, scoped
// ones take themselves out, and a link record holds a snapshot of both lists.
#include "Code/CompiledGameLink.h"

#include "Code/Code_NameKey.h"
#include "Code/Code_Variable.h"
#include "game/kit/Kit.h"
#include "game/kit/Value.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const kit::Builtin fileScopeBuiltin("kit_test_file_scope_builtin");
const kit::Var fileScopeVar("kit_test_file_scope_var");

template <typename Entry> std::vector<std::string> Names(Entry** rows)
{
    std::vector<std::string> names;
    for (Entry** row = rows; *row != nullptr; ++row)
        names.emplace_back((*row)->name);
    return names;
}

void Script(CInstance*, CInstance*) {}

TEST(KitReferences, FileScopeReferencesAreListedOnce)
{
    CompiledGameLink link;
    kit::LinkTables tables({kit::EventRow("tsl_GlobalScript_0", Script)});
    tables.Fill(&link);
    const std::vector<std::string> builtins = Names(link.builtinRefs);
    const std::vector<std::string> variables = Names(link.variableRefs);
    EXPECT_EQ(std::count(builtins.begin(), builtins.end(), "kit_test_file_scope_builtin"), 1);
    EXPECT_EQ(std::count(variables.begin(), variables.end(), "kit_test_file_scope_var"), 1);
    EXPECT_EQ(link.functionCount, 1);
    EXPECT_STREQ(link.functions[0].name, "tsl_GlobalScript_0");
    EXPECT_EQ(link.functions[1].name, nullptr);
}

TEST(KitReferences, ScopedReferencesAreListedWhileTheyLive)
{
    CompiledGameLink before;
    kit::LinkTables tables({});
    tables.Fill(&before);
    const std::vector<std::string> builtins = Names(before.builtinRefs);
    const std::vector<std::string> variables = Names(before.variableRefs);
    {
        const kit::ScopedBuiltin first("kit_test_scoped_first");
        const kit::ScopedVar var("kit_test_scoped_var");
        const kit::ScopedBuiltin second("kit_test_scoped_second");
        EXPECT_EQ(first.Name(), std::string("kit_test_scoped_first"));
        EXPECT_EQ(var.Id(), -1);  // bound only by a load
        CompiledGameLink link;
        tables.Fill(&link);
        std::vector<std::string> expected = builtins;
        expected.insert(expected.end(), {"kit_test_scoped_first", "kit_test_scoped_second"});
        EXPECT_EQ(Names(link.builtinRefs), expected);
        expected = variables;
        expected.push_back("kit_test_scoped_var");
        EXPECT_EQ(Names(link.variableRefs), expected);
        {
            // One going from the middle of the list leaves the others in order.
            const kit::ScopedBuiltin third("kit_test_scoped_third");
        }
        CompiledGameLink again;
        tables.Fill(&again);
        EXPECT_EQ(Names(again.builtinRefs).size(), builtins.size() + 2);
    }
    CompiledGameLink after;
    tables.Fill(&after);
    EXPECT_EQ(Names(after.builtinRefs), builtins);
    EXPECT_EQ(Names(after.variableRefs), variables);
}

// A record of a static table points at the table itself.
TEST(KitReferences, AStaticTableIsTheRecordsOwn)
{
    static constexpr CompiledFunctionEntry kRows[] = {
        kit::EventRow("tsl_GlobalScript_0", Script),
        kit::EventRow("tsl_GlobalScript_1", Script),
        CompiledFunctionEntry{nullptr, nullptr, nullptr},
    };
    kit::LinkTables tables(kit::LinkTables::StaticRows{}, kRows);
    CompiledGameLink link;
    tables.Fill(&link);
    EXPECT_EQ(link.functions, kRows);
    EXPECT_EQ(link.functionCount, 2);
    EXPECT_EQ(tables.IndexOf("tsl_GlobalScript_1"), 1);
    EXPECT_EQ(tables.IndexOf("tsl_GlobalScript_2"), -1);
}

// A file-scope reference carries the compiler's hash of its name, which the
// load takes instead of hashing the text; a scoped one (any name) carries none.
TEST(KitReferences, AFileScopeReferenceCarriesItsNamesHash)
{
    CompiledGameLink link;
    kit::LinkTables tables({});
    const kit::ScopedVar scoped("kit_test_scoped_hash");
    tables.Fill(&link);
    int checked = 0;
    for (VariableRefEntry** row = link.variableRefs; *row != nullptr; ++row) {
        if (std::string((*row)->name) == "kit_test_file_scope_var") {
            EXPECT_EQ((*row)->hash, NameHash("kit_test_file_scope_var"));
            ++checked;
        }
        if (std::string((*row)->name) == "kit_test_scoped_hash") {
            EXPECT_EQ((*row)->hash, 0u);
            ++checked;
        }
    }
    for (BuiltinRefEntry** row = link.builtinRefs; *row != nullptr; ++row) {
        if (std::string((*row)->name) == "kit_test_file_scope_builtin") {
            EXPECT_EQ((*row)->hash, NameHash("kit_test_file_scope_builtin"));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
}

// Rows of one name bind to one id whether the compiler hashed the name or not
// and whatever text (at whatever address) they point at; new names take ids
// in the order of their first rows.
TEST(KitReferences, RowsOfOneNameBindToOneIdInTheOrderOfTheirFirstRows)
{
    Code_Variable_Free();
    Code_Variable_SetDataFormat(14);  // where an added name reads back by its id
    static const char kLiteralSpeed[] = "kit_bind_speed";
    std::string copiedSpeed = kLiteralSpeed;  // the same text elsewhere, no hash
    std::string copiedLives = "kit_bind_lives";
    VariableRefEntry literal{kLiteralSpeed, -1, NameHash(kLiteralSpeed)};
    VariableRefEntry lives{copiedLives.c_str(), -1};
    VariableRefEntry copy{copiedSpeed.c_str(), -1};
    VariableRefEntry livesLiteral{"kit_bind_lives", -1, NameHash("kit_bind_lives")};
    VariableRefEntry again{kLiteralSpeed, -1, NameHash(kLiteralSpeed)};
    VariableRefEntry* rows[] = {&literal, &lives, &copy, &livesLiteral, &again, nullptr};
    CompiledGameLink link{};
    link.variableRefs = rows;
    char message[128];
    ASSERT_TRUE(CompiledGameLink_Bind(&link, message, sizeof message));
    EXPECT_EQ(literal.id, VARIABLE_SLOT_BASE + 0);
    EXPECT_EQ(lives.id, VARIABLE_SLOT_BASE + 1);
    EXPECT_EQ(copy.id, literal.id);
    EXPECT_EQ(livesLiteral.id, lives.id);
    EXPECT_EQ(again.id, literal.id);
    // A name without a hash was copied: its row's text may change or go.
    copiedLives.assign("overwritten");
    copiedSpeed.assign("overwritten");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARSCOPE_SELF, lives.id), "kit_bind_lives");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARSCOPE_SELF, literal.id), "kit_bind_speed");
    EXPECT_EQ(Code_Variable_FindOrAddName("kit_bind_lives"), lives.id);
    EXPECT_EQ(Code_Variable_FindOrAddName("kit_bind_new"), VARIABLE_SLOT_BASE + 2);
    Code_Variable_Free();
    Code_Variable_SetDataFormat(17);
}

#ifndef NDEBUG
// A plain reference anywhere but at file scope would stay listed after it went.
TEST(KitReferencesDeathTest, APlainReferenceOutsideFileScopeStopsTheProgram)
{
    EXPECT_DEATH({ const kit::Var local("kit_test_local"); }, "kit::Var \"kit_test_local\" is not a file-scope object");
    EXPECT_DEATH({ const kit::Builtin local("kit_test_local_builtin"); }, "kit::ScopedBuiltin");
}
#endif

}  // namespace
