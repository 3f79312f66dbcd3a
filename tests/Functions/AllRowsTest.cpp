// Every row the maths and misc families register, called through the gateway
// with the argument count the table gives: once with Numbers (1), once with a
// kind no built-in of these families reads (a Ptr). The table names what each
// call reports; a row missing from it, or a name in it that is not
// registered, fails the test.
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "FunctionsFixture.h"
#include "Object/Object_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <map>
#include <string>

namespace {

// What a call reports: a code for the argument readers' type errors of the
// first argument, "-" for nothing, "X" for a row with no routine yet, or the
// exact message.
const std::map<std::string, std::string> kReaderCodes = {
    {"R", "Number (KTGR)"}, {"F", "Number (KTGF)"}, {"I", "Number (KTGI32)"}, {"U", "Number (KTGU32)"},
    {"S", "String (KTGS)"}, {"B", "Number (KTGB)"}, {"6", "Number"},
};

// One registered function and what its two calls report. Entries stand in registration order,
// because the test compares entry i with row i of the function table; a new built-in goes in at
// the same place here as in its family's registration.
struct Row
{
    const char* name;
    // The registered count, compared as it is; -1 marks a function without a fixed count, and the
    // test then passes two arguments. With 0 the list is empty, so both passes make the same call
    // and the two columns must agree.
    int argc;
    // A code or full text for the pass where every argument is the Number 1. Numbers also get
    // through the string readers: ord expects "-" here, although its Ptr column is "S".
    const char* withNumbers;
    // The same for the Ptr pass. A "-" means that the call takes a Ptr without a report, as
    // is_bool and typeof do, or that it has no arguments. A reader code stands for an error on the
    // first argument; array_length_2d accepts the Ptr there and fails on its second, so its entry
    // spells the whole message out.
    const char* withPtr;
};

// Reported by external_define0 to external_define8 when every argument is 1. In the Ptr pass the
// same rows expect the string reader's error for argument 1 instead.
const char* const kDefineFailed = "Error defining an external function.";
// external_define has no fixed count, so it gets two arguments and reports the count itself. Both
// columns hold this text, since the kind of the arguments makes no difference to it.
const char* const kDefineArgs = "Wrong number of arguments to external_define()";
// With 1 for every argument, date_create_datetime and date_create_date are asked for 1 January of
// year 1, far before 1970, and report this. date_create_time has no year to convert and expects no
// report for the same values.
const char* const kCreateFailed = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

// clang-format off
const Row kRows[] = {
    {"is_bool", 1, "-", "-"}, {"is_real", 1, "-", "-"}, {"is_string", 1, "-", "-"}, {"is_array", 1, "-", "-"},
    {"is_undefined", 1, "-", "-"}, {"is_int32", 1, "-", "-"}, {"is_int64", 1, "-", "-"}, {"is_ptr", 1, "-", "-"},
    {"is_vec3", 1, "-", "-"}, {"is_vec4", 1, "-", "-"}, {"is_matrix", 1, "-", "-"}, {"is_nan", 1, "-", "-"},
    {"is_infinity", 1, "-", "-"}, {"typeof", 1, "-", "-"},
    {"array_length_1d", 1, "-", "-"}, {"array_length_2d", 2, "-", "array_length_2d argument 2 incorrect type (ptr) expecting a Number (KTGI32)"}, {"array_height_2d", 1, "-", "-"},
    {"array_get", 2, "array_get :: argument 0 is not an array", "array_get :: argument 0 is not an array"},
    {"array_set", 3, "array_set :: argument 0 is not an array", "array_set :: argument 0 is not an array"},
    {"array_set_pre", 3, "array_set :: argument 0 is not an array", "array_set :: argument 0 is not an array"},
    {"array_set_post", 3, "array_set :: argument 0 is not an array", "array_set :: argument 0 is not an array"},
    {"array_get_2D", 3, "array_get_2D :: argument 0 is not an array", "array_get_2D :: argument 0 is not an array"},
    {"array_set_2D", 4, "array_set_2d :: argument 0 is not an array", "array_set_2d :: argument 0 is not an array"},
    {"array_set_2D_pre", 4, "array_set_2d :: argument 0 is not an array", "array_set_2d :: argument 0 is not an array"},
    {"array_set_2D_post", 4, "array_set_2d :: argument 0 is not an array", "array_set_2d :: argument 0 is not an array"},
    {"array_equals", 2, "array_equals :: argument 0 is not an array", "array_equals :: argument 0 is not an array"},
    {"array_create", -1, "-", "I"},
    {"array_copy", 5, "array_copy :: argument 0 is not an array", "array_copy :: argument 0 is not an array"},
    {"random", 1, "-", "R"}, {"random_range", 2, "-", "R"}, {"irandom", 1, "-", "6"}, {"irandom_range", 2, "-", "6"},
    {"random_use_old_version", 1, "-", "I"}, {"random_set_seed", 1, "-", "U"}, {"random_get_seed", 0, "-", "-"},
    {"randomize", 0, "-", "-"}, {"randomise", 0, "-", "-"},
    {"abs", 1, "-", "R"}, {"round", 1, "-", "R"}, {"floor", 1, "-", "R"}, {"ceil", 1, "-", "R"}, {"sign", 1, "-", "R"},
    {"frac", 1, "-", "R"}, {"sqrt", 1, "-", "R"}, {"sqr", 1, "-", "R"}, {"exp", 1, "-", "R"}, {"ln", 1, "-", "R"},
    {"log2", 1, "-", "R"}, {"log10", 1, "-", "R"},
    {"sin", 1, "-", "F"}, {"cos", 1, "-", "F"}, {"tan", 1, "-", "F"}, {"arcsin", 1, "-", "F"}, {"arccos", 1, "-", "F"},
    {"arctan", 1, "-", "F"}, {"arctan2", 2, "-", "F"}, {"dsin", 1, "-", "F"}, {"dcos", 1, "-", "F"},
    {"dtan", 1, "-", "F"}, {"darcsin", 1, "-", "F"}, {"darccos", 1, "-", "F"}, {"darctan", 1, "-", "F"},
    {"darctan2", 2, "-", "F"}, {"degtorad", 1, "-", "R"}, {"radtodeg", 1, "-", "R"}, {"power", 2, "-", "R"},
    {"logn", 2, "-", "R"}, {"min", -1, "-", "R"}, {"max", -1, "-", "R"}, {"min3", 3, "-", "R"}, {"max3", 3, "-", "R"},
    {"mean", -1, "-", "R"}, {"median", -1, "-", "R"}, {"choose", -1, "-", "-"}, {"clamp", 3, "-", "R"},
    {"lerp", 3, "-", "R"}, {"real", 1, "-", "-"}, {"bool", 1, "-", "bool argument is ptr"}, {"string", 1, "-", "-"},
    {"int64", 1, "-", "-"}, {"ptr", 1, "-", "-"}, {"string_format", 3, "-", "R"}, {"chr", 1, "-", "I"}, {"ansi_char", 1, "-", "I"},
    {"ord", 1, "-", "S"}, {"string_length", 1, "-", "S"}, {"string_pos", 2, "-", "S"}, {"string_copy", 3, "-", "S"},
    {"string_char_at", 2, "-", "S"}, {"string_ord_at", 2, "-", "S"}, {"string_byte_length", 1, "-", "S"},
    {"string_byte_at", 2, "-", "S"}, {"string_set_byte_at", 3, "-", "S"}, {"string_delete", 3, "-", "S"},
    {"string_insert", 3, "-", "S"}, {"string_lower", 1, "-", "S"}, {"string_upper", 1, "-", "S"},
    {"string_repeat", 2, "-", "S"}, {"string_letters", 1, "-", "S"}, {"string_digits", 1, "-", "S"},
    {"string_lettersdigits", 1, "-", "S"}, {"string_replace", 3, "-", "S"}, {"string_replace_all", 3, "-", "S"},
    {"string_count", 2, "-", "S"}, {"string_hash_to_newline", 1, "-", "-"},
    {"point_distance", 4, "-", "F"}, {"point_direction", 4, "-", "F"}, {"lengthdir_x", 2, "-", "F"},
    {"lengthdir_y", 2, "-", "F"}, {"point_distance_3d", 6, "-", "F"}, {"dot_product", 4, "-", "R"},
    {"dot_product_normalised", 4, "-", "F"}, {"dot_product_normalized", 4, "-", "F"}, {"dot_product_3d", 6, "-", "R"},
    {"dot_product_3d_normalised", 6, "-", "F"}, {"dot_product_3d_normalized", 6, "-", "F"},
    {"math_set_epsilon", 1, "-", "R"}, {"math_get_epsilon", 0, "-", "-"}, {"angle_difference", 2, "-", "F"},
    // The misc family.
    {"event_inherited", 0, "-", "-"}, {"event_perform", 2, "-", "I"}, {"event_user", 1, "-", "I"},
    {"event_perform_object", 3, "-", "I"},
    {"external_define", -1, kDefineArgs, kDefineArgs}, {"external_call", -1, "-", "I"}, {"external_free", 1, "-", "S"},
    {"external_define0", 3, kDefineFailed, "S"}, {"external_call0", 1, "-", "I"}, {"external_define1", 4, kDefineFailed, "S"},
    {"external_call1", 2, "-", "I"}, {"external_define2", 5, kDefineFailed, "S"}, {"external_call2", 3, "-", "I"},
    {"external_define3", 6, kDefineFailed, "S"}, {"external_call3", 4, "-", "I"}, {"external_define4", 7, kDefineFailed, "S"},
    {"external_call4", 5, "-", "I"}, {"external_define5", 3, kDefineFailed, "S"}, {"external_call5", 6, "-", "I"},
    {"external_define6", 3, kDefineFailed, "S"}, {"external_call6", 7, "-", "I"}, {"external_define7", 3, kDefineFailed, "S"},
    {"external_call7", 8, "-", "I"}, {"external_define8", 3, kDefineFailed, "S"}, {"external_call8", 9, "-", "I"},
    {"window_handle", 0, "-", "-"}, {"window_device", 0, "-", "-"}, {"show_debug_message", 1, "-", "-"},
    {"show_debug_overlay", 1, "-", "B"}, {"debug_event", 1, "-", "S"}, {"debug_get_callstack", 0, "-", "-"},
    {"set_program_priority", 1, "-", "I"}, {"set_application_title", 1, "-", "S"},
    {"alarm_set", 2, "-", "I"}, {"alarm_get", 1, "-", "I"},
    {"variable_global_exists", 1, "-", "S"}, {"variable_global_get", 1, "-", "S"}, {"variable_global_set", 2, "-", "S"},
    {"variable_instance_exists", 2, "-", "I"}, {"variable_instance_get", 2, "-", "I"},
    {"variable_instance_set", 3, "-", "I"}, {"variable_instance_get_names", 1, "-", "I"},
    {"variable_instance_names_count", 1, "-", "I"},
    {"clipboard_has_text", 0, "-", "-"}, {"clipboard_set_text", 1, "-", "S"}, {"clipboard_get_text", 0, "-", "-"},
    {"date_current_datetime", 0, "-", "-"}, {"date_current_date", 0, "-", "-"}, {"date_current_time", 0, "-", "-"},
    {"date_create_datetime", 6, kCreateFailed, "I"}, {"date_create_date", 3, kCreateFailed, "I"},
    {"date_create_time", 3, "-", "I"}, {"date_valid_datetime", 6, "-", "I"}, {"date_valid_date", 3, "-", "I"},
    {"date_valid_time", 3, "-", "I"}, {"date_inc_year", 2, "-", "R"}, {"date_inc_month", 2, "-", "R"},
    {"date_inc_week", 2, "-", "R"}, {"date_inc_day", 2, "-", "R"}, {"date_inc_hour", 2, "-", "R"},
    {"date_inc_minute", 2, "-", "R"}, {"date_inc_second", 2, "-", "R"}, {"date_get_year", 1, "-", "R"},
    {"date_get_month", 1, "-", "R"}, {"date_get_week", 1, "-", "R"}, {"date_get_day", 1, "-", "R"},
    {"date_get_hour", 1, "-", "R"}, {"date_get_minute", 1, "-", "R"}, {"date_get_second", 1, "-", "R"},
    {"date_get_weekday", 1, "-", "R"}, {"date_get_day_of_year", 1, "-", "R"}, {"date_get_hour_of_year", 1, "-", "R"},
    {"date_get_minute_of_year", 1, "-", "R"}, {"date_get_second_of_year", 1, "-", "R"},
    {"date_year_span", 2, "-", "R"}, {"date_month_span", 2, "-", "R"}, {"date_week_span", 2, "-", "R"},
    {"date_day_span", 2, "-", "R"}, {"date_hour_span", 2, "-", "R"}, {"date_minute_span", 2, "-", "R"},
    {"date_second_span", 2, "-", "R"}, {"date_compare_datetime", 2, "-", "R"}, {"date_compare_date", 2, "-", "I"},
    {"date_compare_time", 2, "-", "R"}, {"date_date_of", 1, "-", "I"}, {"date_time_of", 1, "-", "R"},
    {"date_datetime_string", 1, "-", "R"}, {"date_date_string", 1, "-", "R"}, {"date_time_string", 1, "-", "R"},
    {"date_days_in_month", 1, "-", "R"}, {"date_days_in_year", 1, "-", "R"}, {"date_leap_year", 1, "-", "R"},
    {"date_is_today", 1, "-", "R"}, {"date_set_timezone", 1, "-", "I"}, {"date_get_timezone", 0, "-", "-"},
    {"game_set_speed", 2, "-", "R"}, {"game_get_speed", 2, "-", "I"},
    {"extension_get_string", 2, "extension_get_string() - Extension not found, extension name not listed with options",
     "S"},
};
// clang-format on

std::string Expected(const Row& row, const char* code)
{
    // Turns a table entry into the text TakeError should give. For the row of abs, "-" gives an
    // empty text and "R" gives "abs argument 1 incorrect type (ptr) expecting a Number (KTGR)".
    const std::string c = code;
    // TakeError returns an empty string when nothing was reported, so a silent call and "-"
    // compare equal.
    if (c == "-") return "";
    if (c == "X") return "Unable to call built-in function";
    auto it = kReaderCodes.find(c);
    // The argument number and the kind are fixed in this sentence, so reader codes fit the Ptr
    // pass and a failure on the first argument; an error elsewhere needs its full text in the
    // table.
    if (it != kReaderCodes.end())
        return std::string(row.name) + " argument 1 incorrect type (ptr) expecting a " + it->second;
    return c;
}

// Adds to the common fixture the state misc built-ins can work on: variable tables, built-in
// variables, objects, a global object and one instance that is passed to each call.
struct AllRowsTest : FunctionsFixture
{
    // Owned by the fixture; g_pGlobal points to the same object while a test runs.
    KTObjectBase* global = nullptr;
    CInstance* self = nullptr;
    void SetUp() override
    {
        // The base set-up comes first because it clears the function table; run after the
        // InitFunctions calls, it would empty what they registered.
        FunctionsFixture::SetUp();
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        Object_Init();
        global = new KTObjectBase(4, KTOBJECT_KIND_UNSET);
        g_pGlobal = global;
        self = new CInstance(0, 0, 100001, 0, false);
        // Maths goes in before misc, the order in which kRows lists the two families; swapped
        // calls would make the row by row comparison fail.
        InitFunctions_Math();
        InitFunctions_Misc();
    }
    void TearDown() override
    {
        delete self;
        // Cleared before the delete, so that the global pointer does not refer to a freed object
        // during the shutdown calls below.
        g_pGlobal = nullptr;
        delete global;
        Object_Shutdown();
        Variable_FreeTables();
        Code_Variable_Free();
        Misc_Reset();
        // Last, because it ends the capture of stderr; whatever the shutdown calls above print
        // there is still captured.
        FunctionsFixture::TearDown();
    }
};

TEST_F(AllRowsTest, EveryRowThroughTheGateway)
{
    // The table and the function table hold the same rows, in the same order.
    ASSERT_EQ(int(std::size(kRows)), g_BuiltinFunctionCount);
    // The count check above is an ASSERT and leaves the test on a mismatch, so i is a valid index
    // in both tables here.
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        EXPECT_STREQ(Function_GetRow(i)->name, kRows[i].name);
        EXPECT_EQ(Function_GetRow(i)->argc, kRows[i].argc) << kRows[i].name;
    }
    // All rows run after one SetUp, so a setting that one built-in changes, such as the random
    // seed, stays in force for the rows after it. Between calls the loop clears just the error
    // state.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const int count = row.argc < 0 ? 2 : row.argc;
        for (bool ptr : {false, true}) {
            // Built anew for each pass, since CallValues releases the values it is given.
            std::vector<RValue> values;
            for (int k = 0; k < count; ++k)
                values.push_back(ptr ? RValue_Ptr(nullptr) : RValue_Real(1));
            // The result is freed unseen: this test checks what a call reports, not what it
            // returns.
            RValue result = CallValues(row.name, values, self);
            RValue_Free(&result);
            const std::string expected = Expected(row, ptr ? row.withPtr : row.withNumbers);
            // Taken after each call, even when no error is expected: this clears the report, so
            // that one row's error is not blamed on the next.
            const std::string got = TakeError();
            if (expected == "Unable to call built-in function")
                EXPECT_EQ(got.substr(0, expected.size()), expected) << (ptr ? "ptr" : "numbers") << ": " << got;
            else
                EXPECT_EQ(got, expected) << (ptr ? "ptr" : "numbers");
        }
    }
}

}  // namespace
