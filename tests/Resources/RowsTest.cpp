// Every row of the resource family: registered in the running game with its
// argument count, and safe to call with arguments of any kind or none at all
// (a wrong kind is the argument reader's error, never a crash).
#include "Code/Code_Function.h"
#include "Function/Function_Resource.h"
#include "Option/Option_Main.h"
#include "ResourceGame.h"
#include "Runner/Runner_CommandLine.h"

#include <string>
#include <vector>

namespace {

// One expected registration. The same entry serves two tests: one compares it with the registry,
// the other uses argc to decide how many arguments to build for the call, so a wrong count here
// changes both.
struct Row
{
    const char* name;
    // The value -1 stands for a variable number of arguments, as script_execute has it. It is
    // compared with the registry as it is, but it can't be used as a loop bound, so the calling
    // test replaces it with 3.
    int argc;
};

// Rows of the newer model; the last three are those of the older one only.
// clang-format off
const Row kRows[] = {
    {"texture_is_ready", 1}, {"texture_prefetch", 1}, {"texture_flush", 1}, {"texturegroup_get_textures", 1},
    {"texturegroup_get_sprites", 1}, {"texturegroup_get_fonts", 1}, {"texturegroup_get_tilesets", 1},
    {"texture_debug_messages", 1}, {"asset_get_index", 1}, {"asset_get_type", 1}, {"font_exists", 1},
    {"font_get_name", 1}, {"font_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1}, {"font_get_bold", 1},
    {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1}, {"font_add", 6}, {"font_add_sprite", 4},
    {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5}, {"font_replace_sprite_ext", 5}, {"font_delete", 1},
    {"font_add_enable_aa", 1}, {"font_add_get_enable_aa", 0}, {"font_set_dynamic_texture_size", 1},
    {"font_get_dynamic_texture_size", 0}, {"path_exists", 1}, {"path_get_name", 1}, {"path_name", 1},
    {"path_get_length", 1}, {"path_get_time", 2}, {"path_get_kind", 1}, {"path_get_closed", 1},
    {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2}, {"path_get_point_y", 2},
    {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2}, {"path_get_speed", 2}, {"path_set_kind", 2},
    {"path_set_closed", 2}, {"path_set_precision", 2}, {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2},
    {"path_append", 2}, {"path_delete", 1}, {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point",
    5}, {"path_delete_point", 2}, {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip",
    1}, {"path_rotate", 2}, {"path_rescale", 3}, {"path_shift", 3}, {"object_exists", 1}, {"object_get_name", 1},
    {"object_name", 1}, {"object_get_sprite", 1}, {"object_get_mask", 1}, {"object_get_parent", 1},
    {"object_get_solid", 1}, {"object_get_visible", 1}, {"object_get_persistent", 1}, {"object_get_physics", 1},
    {"object_is_ancestor", 2}, {"object_set_sprite", 2}, {"object_set_mask", 2}, {"object_set_solid", 2},
    {"object_set_visible", 2}, {"object_set_persistent", 2}, {"object_set_collisions", 2}, {"object_set_parent", 2},
    {"object_add", 0}, {"object_delete", 1}, {"object_event_clear", 3}, {"object_event_add", 4}, {"room_exists", 1},
    {"room_get_name", 1}, {"room_name", 1}, {"room_set_width", 2}, {"room_set_height", 2}, {"room_set_caption", 2},
    {"room_set_persistent", 2}, {"room_set_code", 2}, {"room_set_background_colour", 3},
    {"room_set_background_color", 3}, {"room_set_background", 12}, {"room_set_viewport", 7}, {"room_get_viewport",
    2}, {"room_get_camera", 2}, {"room_set_camera", 3}, {"room_set_view_enabled", 2}, {"room_add", 0},
    {"room_duplicate", 1}, {"room_assign", 2}, {"room_instance_add", 4}, {"room_instance_clear", 1},
    {"room_tile_add", 9}, {"room_tile_add_ext", 12}, {"room_tile_clear", 1}, {"script_exists", 1},
    {"script_get_name", 1}, {"script_get_text", 1}, {"script_execute", -1}, {"timeline_exists", 1},
    {"timeline_get_name", 1}, {"timeline_name", 1}, {"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_clear",
    1}, {"timeline_moment_clear", 2}, {"timeline_moment_add_script", 3}, {"timeline_moment_add", 3},
    {"timeline_size", 1}, {"timeline_max_moment", 1}, {"sound_exists", 1}, {"sound_get_name", 1}, {"sound_name", 1},
    {"sound_get_kind", 1}, {"sound_get_preload", 1}, {"sound_add", 3}, {"sound_replace", 4}, {"sound_delete", 1},
    {"audio_delete", 1}, {"sound_discard", 1}, {"sound_restore", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1},
    {"sprite_name", 1}, {"sprite_get_number", 1}, {"sprite_get_width", 1}, {"sprite_get_height", 1},
    {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1}, {"sprite_get_bbox_left", 1},
    {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1}, {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise",
    1}, {"sprite_get_transparent", 1}, {"sprite_get_smooth", 1}, {"sprite_get_preload", 1}, {"sprite_get_tpe", 2},
    {"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5}, {"sprite_set_precise", 2},
    {"sprite_collision_mask", 9}, {"sprite_set_speed", 3}, {"sprite_get_speed_type", 1}, {"sprite_get_speed", 1},
    {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2}, {"sprite_assign", 2},
    {"sprite_save", 3}, {"sprite_save_strip", 2}, {"sprite_add_sprite", 1}, {"sprite_replace_sprite", 2},
    {"sprite_prefetch", 1}, {"sprite_flush", 1}, {"sprite_prefetch_multi", 1}, {"sprite_flush_multi", 1},
    {"background_exists", 1}, {"background_get_name", 1}, {"background_name", 1}, {"background_get_width", 1},
    {"background_get_height", 1}, {"background_get_transparent", 1}, {"background_get_smooth", 1},
    {"background_get_preload", 1}, {"background_create_colour", 3}, {"background_create_color", 3},
    {"background_create_gradient", 5}, {"background_create_from_screen", 6}, {"background_create_from_surface", 7},
    {"background_add", 3}, {"background_assign", 2}, {"background_duplicate", 1}, {"background_delete", 1},
    {"background_set_alpha_from_background", 2}, {"background_save", 2}, {"background_prefetch", 1},
    {"background_flush", 1}, {"background_prefetch_multi", 1}, {"background_flush_multi", 1},
    {"background_add_background", 1}, {"background_replace_background", 2},
};
// These are kept out of kRows because they are looked up after a second registration with
// newerModel off, while kRows is walked on the registry that the running game filled.
const Row kOlderModelRows[] = {{"object_get_depth", 1}, {"object_set_depth", 2}, {"room_set_view", 16}};
// clang-format on

}  // namespace

// The check takes two steps, from name to index and from index to row. The ASSERT lines stop at
// the first name that can't be resolved, since there is no row to read then, while the EXPECT
// lines let one run list all the wrong counts.
TEST_F(ResourceGame, EveryRowIsRegisteredWithItsArgumentCount)
{
    for (const Row& row : kRows) {
        int index = -1;
        ASSERT_TRUE(Function_Find(row.name, &index)) << row.name;
        const BuiltinFunctionRow* r = Function_GetRow(index);
        ASSERT_NE(r, nullptr) << row.name;
        EXPECT_EQ(r->argc, row.argc) << row.name;
        // A row can have the right name and count and still have nothing to call, so the routine
        // pointer is checked as well.
        EXPECT_NE(r->routine, nullptr) << row.name;
    }
}

// This compares registry indexes, so it fails when rows are registered in another order even if
// all of them are present. Some names here, such as sprite_set_alpha_from_sprite and
// background_replace, aren't in kRows and are looked up by this test alone.
TEST_F(ResourceGame, TheSpriteRowsComeBeforeTheBackgroundRowsEachInItsFamily)
{
    const auto row = [](const char* name) {
        int index = -1;
        // A missing name has to be reported here, because the starting value -1 is lower than a
        // real index and could satisfy the "less than" checks below. It is an EXPECT because the
        // lambda returns a value, which the ASSERT macros don't allow.
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        return index;
    };
    EXPECT_LT(row("sprite_set_alpha_from_sprite"), row("sprite_set_cache_size"));
    EXPECT_LT(row("sprite_collision_mask"), row("sprite_set_alpha_from_sprite"));
    EXPECT_LT(row("sprite_flush_multi"), row("background_exists"));
    // This is stricter than the checks above: the two rows must be neighbours, so a row registered
    // between them fails the test.
    EXPECT_EQ(row("background_replace"), row("background_add") + 1);
}

// Registers the resource family a second time inside the running game. The assets stay loaded, so
// the older rows can be called on them, but until the end of the test the registry holds just what
// InitFunctions_Resource puts there.
TEST_F(ResourceGame, TheOlderModelRegistersItsOwnRows)
{
    Function_Clear();
    // The flag has to change before the registration call, because the set of registered rows
    // depends on it. Clearing first makes sure that rows of the newer model aren't still found
    // below.
    g_GameInfo.newerModel = false;
    InitFunctions_Resource();
    int index = -1;
    for (const Row& row : kOlderModelRows) {
        ASSERT_TRUE(Function_Find(row.name, &index)) << row.name;
        EXPECT_EQ(Function_GetRow(index)->argc, row.argc) << row.name;
    }
    // These names are all in kRows too, so the two tests together show that the model flag decides
    // whether they exist.
    for (const char* newer :
         {"sprite_set_speed", "sprite_get_speed_type", "sprite_get_speed", "texture_is_ready", "texture_prefetch",
          "texture_flush", "texturegroup_get_textures", "texturegroup_get_sprites", "texturegroup_get_fonts",
          "texturegroup_get_tilesets", "texture_debug_messages", "room_set_viewport", "room_get_viewport",
          "room_get_camera", "room_set_camera"})
        EXPECT_FALSE(Function_Find(newer, &index)) << newer;
    // The older rows work on the game's assets.
    Call("object_set_depth", {Num(kObjB), Num(-40)});
    // Reading back -40 shows that the setter reached the object and that negative depths are kept.
    // Object 99 doesn't exist, as the game's objects are 0 to 2, and gives -1, so a depth of -1
    // can't be told from a missing object by the result alone.
    EXPECT_EQ(Real("object_get_depth", {Num(kObjB)}), -40);
    EXPECT_EQ(Real("object_get_depth", {Num(99)}), -1);
    // All sixteen arguments are passed, but nothing is read back: the call just has to return.
    Call("room_set_view", {Num(kRoomA), Num(2), Num(1), Num(5), Num(6), Num(50), Num(60), Num(1), Num(2), Num(30),
                           Num(40), Num(8), Num(9), Num(-1), Num(-1), Num(kObjA)});
    // The newer model is put back in the same order, flag first and registration after it, so that
    // TearDown runs with the flag and the full set of built-ins that the start-up had set.
    g_GameInfo.newerModel = true;
    Function_Clear();
    InitTSLFunctions();
}

// Calls each row of kRows with five kinds of argument, and for each kind once without arguments
// and once with the full count. Nothing is reset between the calls, so later ones also run on
// whatever earlier ones added, changed or deleted.
TEST_F(ResourceGame, EveryRowSurvivesArgumentsOfAnyKind)
{
    struct Form
    {
        const char* label;
        // A plain function pointer is enough because the lambdas below capture nothing. The
        // position is passed in so that a form could vary its values by argument, though the
        // present forms ignore it.
        RValue (*make)(int position);
    };
    // The numbers 1 and 0 are indexes of real assets such as the two sprites, so those calls get
    // past the existence checks. The value -7.5 is both negative and fractional, and the text "1"
    // is a string that looks like a number.
    const Form forms[] = {
        {"numbers", [](int) { return RValue_Real(1); }},
        {"zeros", [](int) { return RValue_Real(0); }},
        {"negative", [](int) { return RValue_Real(-7.5); }},
        {"texts", [](int) { return FunctionsFixture::Str("1"); }},
        {"undefined", [](int) { return RValue_Undefined(); }},
    };
    for (const Form& form : forms) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.name) + " with " + form.label);
            // A row with argc 6 is called with 0 and then 6 arguments, and script_execute, with
            // -1, gets 0 and then 3. A row that takes none, such as path_add, simply runs twice
            // with an empty list.
            for (int count : {0, row.argc < 0 ? 3 : row.argc}) {
                ArgList list;
                // The value is made anew for each position, so two string arguments of one call
                // don't come from a single RValue.
                for (int i = 0; i < count; ++i)
                    list.Add(form.make(i));
                RValue r = FunctionsFixture::CallList(row.name, list);
                // Some rows return arrays or strings, so each result is released before the next
                // call.
                RValue_Free(&r);
                // The error text is dropped on purpose, since an error is an accepted outcome
                // here. Taking it also clears it, so it isn't carried into the next call.
                TakeError();
            }
        }
    }
    // The assets still answer afterwards (a sprite assigned to itself stays
    // whole); the shutdown then frees what the calls made, once each.
    EXPECT_EQ(Real("sprite_get_width", {Num(kSprA)}), 16);
    EXPECT_EQ(Real("sprite_get_number", {Num(kSprA)}), 2);
}
