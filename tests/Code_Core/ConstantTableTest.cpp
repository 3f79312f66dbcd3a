/*
 * Checks the global table of named constants: what the built-in list holds for each model, how
 * names are looked up, and how a game's own constants are checked and added. The table outlives a
 * single test, so the fixture empties it after each one, and a test registers the built-ins itself
 * when it needs them. Numbers are read through the fixture's Lookup, which fails the test for a
 * value of another kind.
 */
#include "Code/Code_Constant.h"
#include "Code/RValue.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct ConstantTable : ::testing::Test
{
    // Tests that expect exact counts, such as the zero after refused definitions, rely on starting
    // with an empty table.
    void TearDown() override { Constant_Clear(); }

    static double Lookup(const char* name, bool* found = nullptr)
    {
        // Starting from undefined means the kind check below passes only if Constant_Lookup writes
        // a number, even for a name it does not find; that number is -1, as the test of clearing
        // shows.
        RValue v = RValue_Undefined();
        const bool ok = Constant_Lookup(name, &v);
        if (found != nullptr) *found = ok;
        EXPECT_EQ(v.Kind(), RValueKind::Number) << name;
        return v.val;
    }
};

TEST_F(ConstantTable, BuiltinsByModel)
{
    Constant_RegisterBuiltins(false);
    EXPECT_EQ(Constant_Count(), 545);  // 513 less the 35 of the newer model only, and 67 of the platform family
    bool found = true;
    Lookup("ev_pre_create", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(Lookup("os_psp"), 2);
    Constant_Clear();

    Constant_RegisterBuiltins(true);
    // Of the 513 shared entries only os_psp drops out, so 513 - 1 + 90 = 602.
    EXPECT_EQ(Constant_Count(), 602);  // os_psp is for the older model only; 90 of the platform family
    EXPECT_EQ(Lookup("ev_pre_create"), 14);
    EXPECT_EQ(Lookup("ev_global_gesture_rotate_end"), 76);
    Lookup("os_psp", &found);
    EXPECT_FALSE(found);
}

TEST_F(ConstantTable, ValuesOfTheBuiltinList)
{
    Constant_RegisterBuiltins(true);
    struct Case
    {
        const char* name;
        double value;
    };
    // Colours hold red in the low byte: c_orange is 4235519 = 0x40A0FF, so red 255, green 160,
    // blue 64.
    const Case cases[] = {
        {"self", -1},
        {"other", -2},
        {"noone", -4},
        {"local", -7},
        {"c_red", 255},
        {"c_orange", 4235519},
        {"c_silver", 12632256},
        {"bm_zero", 1},
        {"bm_src_alpha_sat", 11},
        {"vk_left", 37},
        {"vk_ralt", 165},
        {"gp_axisrv", 32788},
        {"ev_clean_up", 12},
        {"ev_cleanup", 12},
        {"ev_user15", 25},
        {"ev_system_event", 75},
        {"cr_size_all", -22},
        {"pt_shape_snow", 13},
        {"os_tvos", 20},
        {"phy_joint_frequency", 18},
        {"audio_3d", 2},
        {"ugc_match_ControllerBindings", 11},
        {"buffer_surface_copy", 0},
        {"buffer_text", 13},
        {"timezone_utc", 1},
        {"matrix_world", 2},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(Lookup(c.name, &found), c.value) << c.name;
        EXPECT_TRUE(found) << c.name;
    }
    // pi is the single-precision value widened.
    EXPECT_EQ(Lookup("pi"), static_cast<double>(3.14159265358979f));
    // The nearest float is about 3.14159274, so this fails if the table ever holds the full
    // double.
    EXPECT_NE(Lookup("pi"), 3.141592653589793);
}

TEST_F(ConstantTable, LaterDefinitionWinsAndCaseFreeLookup)
{
    Constant_RegisterBuiltins(true);
    Constant_AddReal("c_red", 7);
    EXPECT_EQ(Lookup("c_red"), 7);
    {
        // A game constant's name is the table's own copy, not the caller's text.
        std::string name = "c_red";
        Constant_AddReal(name.c_str(), 9);
        // Same length as the old name, so the characters are overwritten in place and a table that
        // kept the pointer would no longer find c_red.
        name.assign("xxxxx");
    }
    EXPECT_EQ(Lookup("c_red"), 9);
    // A redefinition is appended rather than replacing the old entry, so the newest one sits at
    // the last index.
    EXPECT_STREQ(Constant_GetName(Constant_Count() - 1), "c_red");
    const RValue* key = Constant_FindNoCase("VK_LEFT");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->val, 37);
    EXPECT_EQ(Constant_FindNoCase("vk_nothing"), nullptr);
}

TEST_F(ConstantTable, GameConstantsAreCheckedAndTrimmed)
{
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Constant_Define("1abc", "3"));
    EXPECT_FALSE(Constant_Define("a b", "3"));
    EXPECT_FALSE(Constant_Define("", "3"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The two spaces before "is" belong to the expected message.
    EXPECT_NE(err.find("Constant name 1abc  is not valid."), std::string::npos);
    EXPECT_EQ(Constant_Count(), 0);

    EXPECT_TRUE(Constant_Define("  MAX_LIVES\t", " 5 "));
    EXPECT_EQ(Lookup("MAX_LIVES"), 5);
    // A leading $ marks hexadecimal: $ff is 255.
    EXPECT_TRUE(Constant_Define("HEX_MASK", "$ff"));
    EXPECT_EQ(Lookup("HEX_MASK"), 255);
    EXPECT_TRUE(Constant_Define("GREETING", "hello there"));
    // Read without the Lookup helper, which accepts numbers only.
    RValue v = RValue_Undefined();
    EXPECT_TRUE(Constant_Lookup("GREETING", &v));
    ASSERT_EQ(v.Kind(), RValueKind::String);
    EXPECT_STREQ(RValue_StringPtr(&v), "hello there");
    RValue_Free(&v);

    const char* names[] = {"A_ONE", "bad name", "A_TWO"};
    const char* values[] = {"1", "2", "3"};
    ::testing::internal::CaptureStderr();
    // The space in the second name makes it fail; A_ONE, already added, is not rolled back.
    EXPECT_FALSE(Code_Constant_Prepare(names, values, 3));
    ::testing::internal::GetCapturedStderr();
    bool found = false;
    EXPECT_EQ(Lookup("A_ONE", &found), 1);
    Lookup("A_TWO", &found);
    EXPECT_FALSE(found);  // preparation stops at the first failure
}

TEST_F(ConstantTable, ClearForgetsEverything)
{
    Constant_RegisterBuiltins(true);
    Constant_Clear();
    bool found = true;
    EXPECT_EQ(Lookup("c_red", &found), -1);
    EXPECT_FALSE(found);
    EXPECT_EQ(Constant_Count(), 0);
}

// A plain TEST, since checking a name does not touch the table.
TEST(ConstantNames, Validity)
{
    EXPECT_TRUE(Constant_IsValidName("_a1"));
    EXPECT_TRUE(Constant_IsValidName("Z"));
    EXPECT_FALSE(Constant_IsValidName("1abc"));
    EXPECT_FALSE(Constant_IsValidName("a-b"));
    EXPECT_FALSE(Constant_IsValidName(""));
    EXPECT_FALSE(Constant_IsValidName(nullptr));
}

}  // namespace
