#include "Code/Code_Function.h"
#include "Code/RValue.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

void RoutineA(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(1); }
void RoutineB(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(2); }

struct FunctionTable : ::testing::Test
{
    void TearDown() override { Function_Clear(); }
};

TEST_F(FunctionTable, RegisterFindAndReplaceTheFirstRow)
{
    Function_Register("draw_self", RoutineA, 0);
    Function_Register("point_distance", RoutineA, 4);
    Function_Register("draw_self", RoutineB, 0);  // a second row of the same name
    int id = 99;
    EXPECT_TRUE(Function_Find("draw_self", &id));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(Function_Find("point_distance", &id));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(Function_Find("Draw_Self", &id));  // case matters
    EXPECT_EQ(id, -1);

    Function_Replace("draw_self", RoutineB);
    Function_Replace("no_such_function", RoutineB);  // ignored
    const BuiltinFunctionRow* row = nullptr;
    BuiltinFunction routine = nullptr;
    int argc = 7;
    Function_GetByIndex(0, &row, &routine, &argc);
    EXPECT_EQ(routine, &RoutineB);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(row->extra, -1);
    Function_GetByIndex(2, &row, &routine, &argc);
    EXPECT_EQ(routine, &RoutineB);
    Function_GetByIndex(1, &row, &routine, &argc);
    EXPECT_EQ(routine, &RoutineA);
    EXPECT_EQ(argc, 4);
    // Indexes outside the table leave the outputs alone.
    Function_GetByIndex(3, &row, &routine, &argc);
    Function_GetByIndex(-1, &row, &routine, &argc);
    EXPECT_EQ(routine, &RoutineA);
    EXPECT_EQ(Function_GetRow(3), nullptr);
}

TEST_F(FunctionTable, EmptyOrMissingNameGivesFalse)
{
    int id = 5;
    EXPECT_FALSE(Function_Find("", &id));
    EXPECT_EQ(id, -1);
    id = 5;
    EXPECT_FALSE(Function_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
}

TEST_F(FunctionTable, FirstBlockOfTwoThousandFiveHundredSixtyRowsThenGrowthByFiveHundredKeepsEveryIndex)
{
    for (int i = 0; i < 2560; ++i)
        Function_Register(("fn_" + std::to_string(i)).c_str(), i % 2 ? RoutineA : RoutineB, i);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 2560);
    Function_Register("fn_2560", RoutineA, -1);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 3060);
    EXPECT_EQ(g_BuiltinFunctionCount, 2561);
    for (int i = 0; i <= 2560; ++i) {
        int id = -1;
        ASSERT_TRUE(Function_Find(("fn_" + std::to_string(i)).c_str(), &id));
        EXPECT_EQ(id, i);
    }
    // The grown block's new rows start cleared.
    EXPECT_EQ(g_pBuiltinFunctions[2561].name, nullptr);
    EXPECT_EQ(g_pBuiltinFunctions[3059].routine, nullptr);
    EXPECT_EQ(Function_GetRow(2560)->argc, -1);
    Function_Clear();
    EXPECT_EQ(g_BuiltinFunctionCount, 0);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 0);
}

// Rows are entered in the name index as they are registered while it has room,
// and the index catches up on the next lookup once the rows outgrow it; either
// way a name finds its first row, also across a lookup made halfway through the
// registrations and across a second fill after the table is cleared.
TEST_F(FunctionTable, EveryNameFindsItsFirstRowWhetherEnteredAtOnceOrCaughtUpLater)
{
    const int kRows = 4500;  // past the first block and past the index's first size
    for (int fill = 0; fill < 2; ++fill) {
        for (int i = 0; i < kRows; ++i) {
            // Every seventh row repeats the name of the row before it.
            const int named = i % 7 == 6 ? i - 1 : i;
            Function_Register(("fn_" + std::to_string(named)).c_str(), RoutineA, i);
            if (i == 1000) Function_Replace("fn_5", RoutineB);  // a lookup halfway through
        }
        ASSERT_EQ(g_BuiltinFunctionCount, kRows);
        for (int i = 0; i < kRows; ++i) {
            if (i % 7 == 6) continue;
            int id = -1;
            ASSERT_TRUE(Function_Find(("fn_" + std::to_string(i)).c_str(), &id)) << fill << " " << i;
            EXPECT_EQ(id, i);
            EXPECT_EQ(Function_GetRow(i)->argc, i);
        }
        int id = 0;
        EXPECT_FALSE(Function_Find("fn_6", &id));
        EXPECT_EQ(Function_GetRow(5)->routine, &RoutineB);
        EXPECT_EQ(Function_GetRow(6)->routine, &RoutineA);  // the repeat keeps its own routine
        Function_Clear();
    }
}

TEST_F(FunctionTable, SixtyFourCharacterNamesAreStoredWhole)
{
    const char* longest = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
    ASSERT_EQ(std::string(longest).size(), 64u);
    Function_Register("before", RoutineA, 0);
    Function_Register(longest, RoutineB, 1);
    Function_Register("after", RoutineA, 2);
    int id = -1;
    EXPECT_TRUE(Function_Find(longest, &id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(std::string(Function_GetRow(1)->name), longest);
    EXPECT_TRUE(Function_Find("after", &id));
    EXPECT_EQ(std::string(Function_GetRow(2)->name), "after");

    // A longer name does not fit and is refused rather than cut.
    Function_Register((std::string(longest) + "x").c_str(), RoutineA, 0);
    EXPECT_EQ(g_BuiltinFunctionCount, 3);
}

// A literal's row points at the literal itself; a name given at run time is
// the table's own copy.
TEST_F(FunctionTable, LiteralNamesAreKeptAndOtherNamesCopied)
{
    static constexpr char kLiteral[] = "point_direction";
    Function_Register(NameKey(kLiteral), RoutineA, 4);
    std::string made = "made_at_run_time";
    Function_Register(made.c_str(), RoutineB, 1);
    made.assign("something_else!!");
    EXPECT_EQ(Function_GetRow(0)->name, kLiteral);
    EXPECT_STREQ(Function_GetRow(1)->name, "made_at_run_time");
    int id = -1;
    EXPECT_TRUE(Function_Find("made_at_run_time", &id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(Function_Find("point_direction", &id));
    EXPECT_EQ(id, 0);
}

// A whole table in one call gives the rows the calls one by one would: in
// order, each name finding its first row. (A table's name longer than 64
// characters does not compile.)
TEST_F(FunctionTable, ATableInOneCallGivesTheRowsOfSingleCalls)
{
    static const BuiltinSpec kRows[] = {
        {"abs", RoutineA, 1},
        {"sign", RoutineB, 1},
        {"abs", RoutineB, 2},  // a second row of the same name
        {"round", RoutineA, -1},
    };
    static_assert(sizeof(BuiltinSpec) == 3 * sizeof(void*));
    Function_Register(NameKey("before"), RoutineB, 0);
    Function_RegisterRows(kRows);
    ASSERT_EQ(g_BuiltinFunctionCount, 5);
    const char* names[] = {"before", "abs", "sign", "abs", "round"};
    const int argcs[] = {0, 1, 1, 2, -1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(Function_GetRow(i)->name, names[i]) << i;
        EXPECT_EQ(Function_GetRow(i)->argc, argcs[i]) << i;
        EXPECT_EQ(Function_GetRow(i)->extra, -1) << i;
    }
    EXPECT_EQ(Function_GetRow(3)->routine, &RoutineB);
    int id = -1;
    EXPECT_TRUE(Function_Find("abs", &id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(Function_Find("round", &id));
    EXPECT_EQ(id, 4);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 2560);
}

// A table split into a block of names and its routines registers the rows a
// table of BuiltinSpec rows does, each name pointing into the block (which
// lives as long as the program) and found with the hash the compiler gave it.
TEST_F(FunctionTable, ASplitTableGivesTheRowsOfATableOfSpecs)
{
    static const BuiltinSpec kSpecs[] = {
        {"abs", RoutineA, 1},
        {"sign", RoutineB, 1},
        {"abs", RoutineB, 2},
        {"sixty_four_characters_of_a_name_the_table_takes_whole_at_the_end", RoutineA, -1},
    };
    using Rows = BuiltinTable<decltype([] {
        return std::to_array<BuiltinSpec>({
            {"abs", RoutineA, 1},
            {"sign", RoutineB, 1},
            {"abs", RoutineB, 2},
            {"sixty_four_characters_of_a_name_the_table_takes_whole_at_the_end", RoutineA, -1},
        });
    })>;
    static_assert(Rows::size() == 4);
    Function_RegisterRows(kSpecs);
    Rows::Register();
    ASSERT_EQ(g_BuiltinFunctionCount, 8);
    for (int i = 0; i < 4; ++i) {
        const BuiltinFunctionRow* spec = Function_GetRow(i);
        const BuiltinFunctionRow* split = Function_GetRow(4 + i);
        EXPECT_STREQ(split->name, spec->name) << i;
        EXPECT_EQ(split->name, Rows::kNames[size_t(i)]) << i;
        EXPECT_EQ(split->routine, spec->routine) << i;
        EXPECT_EQ(split->argc, spec->argc) << i;
        EXPECT_EQ(split->extra, -1) << i;
    }
    // The split rows alone: each name finds its first row.
    Function_Clear();
    Rows::Register();
    const struct
    {
        const char* name;
        int row;
    } finds[] = {{"abs", 0}, {"sign", 1}, {"sixty_four_characters_of_a_name_the_table_takes_whole_at_the_end", 3}};
    for (const auto& f : finds) {
        int id = -1;
        EXPECT_TRUE(Function_Find(f.name, &id)) << f.name;
        EXPECT_EQ(id, f.row) << f.name;
    }
}

TEST(FunctionIds, RangesOfScriptsAndExtensions)
{
    EXPECT_EQ(kFunctionScriptIdBase, 100000);
    EXPECT_EQ(kFunctionExtensionIdBase, 500000);
    EXPECT_TRUE(CompiledCodeBuild);
    // In a compiled build script_execute is an ordinary row, not 499999.
    int id = 0;
    EXPECT_FALSE(Function_Find("script_execute", &id));
    Function_Register("script_execute", RoutineA, -1);
    EXPECT_TRUE(Function_Find("script_execute", &id));
    EXPECT_EQ(id, 0);
    Function_Clear();
}

}  // namespace
