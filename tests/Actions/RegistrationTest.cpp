// The action family's rows: every name in its order with its argument count,
// a routine behind each, and the routines that several names share.
#include "Code/Code_Function.h"
#include "Function/Function_Action.h"
#include "Functions/FunctionsFixture.h"

#include <string>
#include <vector>

namespace {

// The position of a row in kRows is the index its name must have, so a row added in the middle
// moves all later ones.
struct Expected
{
    const char* name;
    int argc;
};

// clang-format off
const Expected kRows[] = {
    {"action_path_old", 3}, {"action_set_sprite", 2}, {"action_draw_font", 1}, {"action_draw_font_old", 6},
    {"action_fill_color", 1}, {"action_fill_colour", 1}, {"action_line_color", 1}, {"action_line_colour", 1},
    {"action_highscore", 0}, {"action_set_relative", 1}, {"action_move", 2}, {"action_set_motion", 2},
    {"action_set_hspeed", 1}, {"action_set_vspeed", 1}, {"action_set_gravity", 2}, {"action_set_friction", 1},
    {"action_move_point", 3}, {"action_move_to", 2}, {"action_move_start", 0}, {"action_move_random", 2},
    {"action_snap", 2}, {"action_wrap", 1}, {"action_reverse_xdir", 0}, {"action_reverse_ydir", 0},
    {"action_move_contact", 3}, {"action_bounce", 2}, {"action_path", 4}, {"action_path_end", 0},
    {"action_path_position", 1}, {"action_path_speed", 1}, {"action_linear_step", 4}, {"action_potential_step", 4},
    {"action_kill_object", 0}, {"action_create_object", 3}, {"action_create_object_motion", 5},
    {"action_create_object_random", 6}, {"action_change_object", 2}, {"action_kill_position", 2},
    {"action_sprite_set", 3}, {"action_sprite_transform", 4}, {"action_sprite_color", 2}, {"action_sprite_colour", 2},
    {"action_sound", 2}, {"action_end_sound", 1}, {"action_if_sound", 1}, {"action_another_room", 1},
    {"action_current_room", 0}, {"action_previous_room", 0}, {"action_next_room", 0}, {"action_if_previous_room", 0},
    {"action_if_next_room", 0}, {"action_set_alarm", 2}, {"action_sleep", 2}, {"action_set_timeline", 2},
    {"action_set_timeline_position", 1}, {"action_set_timeline_speed", 1}, {"action_timeline_set", 4},
    {"action_timeline_start", 0}, {"action_timeline_pause", 0}, {"action_timeline_stop", 0}, {"action_message", 1},
    {"action_show_info", 0}, {"action_show_video", 3}, {"action_end_game", 0}, {"action_restart_game", 0},
    {"action_save_game", 1}, {"action_load_game", 1}, {"action_replace_sprite", 3}, {"action_replace_sound", 2},
    {"action_replace_background", 2}, {"action_if_empty", 3}, {"action_if_collision", 3}, {"action_if", 1},
    {"action_if_number", 3}, {"action_if_object", 3}, {"action_if_question", 1}, {"action_if_dice", 1},
    {"action_if_mouse", 1}, {"action_if_aligned", 2}, {"action_execute_script", 6}, {"action_inherited", 0},
    {"action_if_variable", 3}, {"action_draw_variable", 3}, {"action_set_score", 1}, {"action_if_score", 2},
    {"action_draw_score", 3}, {"action_highscore_show", 11}, {"action_highscore_clear", 0}, {"action_set_life", 1},
    {"action_if_life", 2}, {"action_draw_life", 3}, {"action_draw_life_images", 3}, {"action_set_health", 1},
    {"action_if_health", 2}, {"action_draw_health", 6}, {"action_set_caption", 6}, {"action_partsyst_create", 1},
    {"action_partsyst_destroy", 0}, {"action_partsyst_clear", 0}, {"action_parttype_create_old", 6},
    {"action_parttype_create", 6}, {"action_parttype_color", 6}, {"action_parttype_colour", 6},
    {"action_parttype_life", 3}, {"action_parttype_speed", 6}, {"action_parttype_gravity", 3},
    {"action_parttype_secondary", 5}, {"action_partemit_create", 6}, {"action_partemit_destroy", 1},
    {"action_partemit_burst", 3}, {"action_partemit_stream", 3}, {"action_cd_play", 2}, {"action_cd_stop", 0},
    {"action_cd_pause", 0}, {"action_cd_resume", 0}, {"action_cd_present", 0}, {"action_cd_playing", 0},
    {"action_set_cursor", 2}, {"action_webpage", 1}, {"action_draw_sprite", 4}, {"action_draw_background", 4},
    {"action_draw_text", 3}, {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5},
    {"action_draw_gradient_hor", 6}, {"action_draw_gradient_vert", 6}, {"action_draw_ellipse", 5},
    {"action_draw_ellipse_gradient", 6}, {"action_draw_line", 4}, {"action_draw_arrow", 5}, {"action_color", 1},
    {"action_colour", 1}, {"action_font", 2}, {"action_fullscreen", 1}, {"action_snapshot", 1}, {"action_effect", 6},
};
// clang-format on

class ActionRegistration : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        // The base comes first. The tests count on the table then holding the action rows alone,
        // starting at index 0.
        FunctionsFixture::SetUp();
        InitFunctions_Action();
    }
    // Goes from name to index and from index to routine. GoogleTest's ASSERT macros cannot be used
    // in a function that returns a value, so an unknown name is reported here and the lookup goes
    // on.
    static BuiltinFunction Routine(const char* name)
    {
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        BuiltinFunction routine = nullptr;
        Function_GetByIndex(index, nullptr, &routine, nullptr);
        return routine;
    }
};

TEST_F(ActionRegistration, EveryNameInOrderWithItsArgumentCountAndARoutine)
{
    constexpr int kCount = int(std::size(kRows));
    // The literal catches a row that was dropped from kRows and from the registration alike, which
    // a comparison of the two sizes would let through.
    ASSERT_EQ(kCount, 136);
    // The sizes are asserted and not just expected, because the loop dereferences the row of every
    // index below kCount without a null check.
    ASSERT_EQ(g_BuiltinFunctionCount, kCount);
    for (int i = 0; i < kCount; ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(i);
        // Compares the characters; the two tables hold different pointers to equal names.
        EXPECT_STREQ(row->name, kRows[i].name) << i;
        EXPECT_EQ(row->argc, kRows[i].argc) << kRows[i].name;
        EXPECT_NE(row->routine, nullptr) << kRows[i].name;
    }
}

TEST_F(ActionRegistration, SharedRoutines)
{
    // These are three of the five spelling pairs. The other two, action_fill_color and
    // action_line_color with their second spellings, are among the empty rows below.
    EXPECT_EQ(Routine("action_sprite_color"), Routine("action_sprite_colour"));
    EXPECT_EQ(Routine("action_parttype_color"), Routine("action_parttype_colour"));
    EXPECT_EQ(Routine("action_color"), Routine("action_colour"));
    // One empty routine for the rows kept from older action sets, and no other row uses it.
    const BuiltinFunction empty = Routine("action_path_old");
    const std::vector<std::string> emptyRows = {"action_path_old",    "action_draw_font",   "action_draw_font_old",
                                                "action_fill_color",  "action_fill_colour", "action_line_color",
                                                "action_line_colour", "action_highscore"};
    int sharing = 0;
    // The comparison adds 1 for a row with the empty routine and 0 for any other, over the whole
    // table.
    for (const Expected& row : kRows)
        sharing += Routine(row.name) == empty;
    // The count says how many rows share the routine and the loop below says which. Together they
    // mean exactly the eight listed names: a ninth row would raise the count, and a wrong one
    // would fail by name.
    EXPECT_EQ(sharing, int(emptyRows.size()));
    for (const std::string& name : emptyRows) {
        EXPECT_EQ(Routine(name.c_str()), empty) << name;
        // All eight get the same three arguments although their registered counts run from 0
        // (action_highscore) to 6 (action_draw_font_old), and none may answer a value.
        RValue r = Call(name.c_str(), {Num(1), Num(2), Num(3)});
        EXPECT_EQ(r.Kind(), RValueKind::Undefined) << name;
    }
}

// The particle slots start at 0 (not -1) and the action system at -1.
TEST_F(ActionRegistration, RegistrationForgetsTheActionParticleSystem)
{
    // SetUp has already registered the family once, so this is a second registration. The values 4
    // and -1 differ from what it must leave behind, so a field it skipped would show.
    Action_Particles.system = 4;
    Action_Particles.types[3] = -1;
    InitFunctions_Action();
    EXPECT_EQ(Action_Particles.system, -1);
    // Goes through all the slots, so that a reset of the first one alone would not pass; the slot
    // changed above is number 3.
    for (int k = 0; k < kActionParticleSlots; ++k) {
        EXPECT_EQ(Action_Particles.types[k], 0);
        EXPECT_EQ(Action_Particles.emitters[k], 0);
    }
}

}  // namespace
