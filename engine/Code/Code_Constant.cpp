/*
 * Keeps the table of named script constants and turns a name into its value. Rows are appended to
 * parallel arrays that share one row number, while a hash index maps each name to its newest row.
 * Built-ins come from a list evaluated at compile time and borrow their names; game and extension
 * constants arrive as text, are checked and converted, and own copies of theirs. Lookups by exact
 * name ask the asset tables before the constants. The built-ins are registered first, the model is
 * settled next, and only then are further constants defined, because changing the model empties
 * the whole table.
 */
#include "Code/Code_Constant.h"

#include "Background/Background_Main.h"
#include "Code/Code_NameIndex.h"
#include "Code/Code_Script.h"
#include "Code/Code_TextBlock.h"
#include "Code/RValue.h"
#include "Font/Font_Main.h"
#include "Function/Function_OS.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Object/Object_Main.h"
#include "Path/Path_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_FileM.h"
#include "Timeline/Timeline_Main.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Row i of this array, of s_values and of s_ownsName describe the same constant. The pointers are
// not const because owned names are later freed, but no name is written to after its row is added.
char** s_names = nullptr;
// Raw memory at and above s_count, so a new row is constructed in place rather than assigned.
RValue* s_values = nullptr;
// Whether a row's name is its own copy (freed with the table) or a built-in's
// name, which lives as long as the program.
bool* s_ownsName = nullptr;
// Rows in use, which is also the number the next row gets. Rows are never removed singly, so a row
// number stays valid until Constant_Clear.
int32_t s_count = 0;
// Slots in s_names, s_values and s_ownsName: the built-ins reserve their rows
// at once, later rows grow the table by half again at a time.
int32_t s_capacity = 0;
// Each name to its latest row (a later constant of a name hides an earlier
// one); the index points at the rows' names.
NameIndex s_index;

// Which registration an entry of the built-in list takes part in; Constant_RegisterBuiltins
// compares it with its newModel argument and passes over the entries that don't match.
enum Model
{
    // Registered for either model.
    kAlways,
    // Skipped unless newModel is true, as ev_gesture is.
    kNewModel,
    // Skipped when newModel is true, as os_psp is.
    kOlderModel,
};

// One entry of the list as it is written: a literal name, read only by the
// compiler.
struct ListedConstant
{
    // Points at a string literal during compilation. The program itself uses the copy of the name
    // in kBuiltinNames, so this pointer must not be carried into the run-time rows.
    const char* name;
    double value;
    Model model;

    // Taking a reference to a char array rather than a pointer keeps run-time strings out, and
    // consteval forces each entry to be built during compilation. N is only there to let literals
    // of different lengths bind.
    template <size_t N>
    consteval ListedConstant(const char (&literal)[N], double v, Model m) : name(literal), value(v), model(m)
    {
    }
};

// In registration order. pi is the single-precision value widened to a double.
consteval auto BuiltinList()
{
    // to_array deduces the length, so an entry can be added without a count to update. Order
    // matters where a name occurs twice, as audio_mono does: both entries get rows and the later
    // one answers lookups. Values may repeat freely because nothing searches by value; bm_add and
    // bm_zero are both 1. In a colour the low byte is red: c_orange, 4235519, is 0x40A0FF, so red
    // 255, green 160 and blue 64.
    return std::to_array<ListedConstant>({
        // Instance keywords, truth values and pi
        {"self", -1, kAlways},
        {"other", -2, kAlways},
        {"all", -3, kAlways},
        {"noone", -4, kAlways},
        {"global", -5, kAlways},
        {"local", -7, kAlways},
        {"true", 1, kAlways},
        {"false", 0, kAlways},
        {"pi", 3.1415927410125732, kAlways},
        // Primitive kinds
        {"pr_pointlist", 1, kAlways},
        {"pr_linelist", 2, kAlways},
        {"pr_linestrip", 3, kAlways},
        {"pr_trianglelist", 4, kAlways},
        {"pr_trianglestrip", 5, kAlways},
        {"pr_trianglefan", 6, kAlways},
        // Colours (0x00BBGGRR)
        {"c_aqua", 16776960, kAlways},
        {"c_black", 0, kAlways},
        {"c_blue", 16711680, kAlways},
        {"c_dkgray", 4210752, kAlways},
        {"c_fuchsia", 16711935, kAlways},
        {"c_gray", 8421504, kAlways},
        {"c_green", 32768, kAlways},
        {"c_lime", 65280, kAlways},
        {"c_ltgray", 12632256, kAlways},
        {"c_maroon", 128, kAlways},
        {"c_navy", 8388608, kAlways},
        {"c_olive", 32896, kAlways},
        {"c_purple", 8388736, kAlways},
        {"c_red", 255, kAlways},
        {"c_silver", 12632256, kAlways},
        {"c_teal", 8421376, kAlways},
        {"c_white", 16777215, kAlways},
        {"c_yellow", 65535, kAlways},
        {"c_orange", 4235519, kAlways},
        // Blend modes and blend factors
        {"bm_normal", 0, kAlways},
        {"bm_add", 1, kAlways},
        {"bm_max", 2, kAlways},
        {"bm_subtract", 3, kAlways},
        {"bm_zero", 1, kAlways},
        {"bm_one", 2, kAlways},
        {"bm_src_color", 3, kAlways},
        {"bm_src_colour", 3, kAlways},
        {"bm_inv_src_color", 4, kAlways},
        {"bm_inv_src_colour", 4, kAlways},
        {"bm_src_alpha", 5, kAlways},
        {"bm_inv_src_alpha", 6, kAlways},
        {"bm_dest_alpha", 7, kAlways},
        {"bm_inv_dest_alpha", 8, kAlways},
        {"bm_dest_color", 9, kAlways},
        {"bm_dest_colour", 9, kAlways},
        {"bm_inv_dest_colour", 10, kAlways},
        {"bm_src_alpha_sat", 11, kAlways},
        // Texture filters
        {"tf_point", 0, kNewModel},
        {"tf_linear", 1, kNewModel},
        {"tf_anisotropic", 2, kNewModel},
        // Mipmapping
        {"mip_off", 0, kNewModel},
        {"mip_on", 1, kNewModel},
        {"mip_markedonly", 2, kNewModel},
        // Audio falloff models, audio systems and channel layouts (first registration)
        {"audio_falloff_none", 0, kAlways},
        {"audio_falloff_inverse_distance", 1, kAlways},
        {"audio_falloff_inverse_distance_clamped", 2, kAlways},
        {"audio_falloff_linear_distance", 3, kAlways},
        {"audio_falloff_linear_distance_clamped", 4, kAlways},
        {"audio_falloff_exponent_distance", 5, kAlways},
        {"audio_falloff_exponent_distance_clamped", 6, kAlways},
        {"audio_old_system", 0, kAlways},
        {"audio_new_system", 1, kAlways},
        {"audio_mono", 0, kAlways},
        {"audio_stereo", 1, kAlways},
        {"audio_3d", 2, kAlways},
        // Text alignment
        {"fa_left", 0, kAlways},
        {"fa_center", 1, kAlways},
        {"fa_right", 2, kAlways},
        {"fa_top", 0, kAlways},
        {"fa_middle", 1, kAlways},
        {"fa_bottom", 2, kAlways},
        // Mouse buttons
        {"mb_any", -1, kAlways},
        {"mb_none", 0, kAlways},
        {"mb_left", 1, kAlways},
        {"mb_right", 2, kAlways},
        {"mb_middle", 3, kAlways},
        // Virtual keys
        {"vk_nokey", 0, kAlways},
        {"vk_anykey", 1, kAlways},
        {"vk_enter", 13, kAlways},
        {"vk_return", 13, kAlways},
        {"vk_shift", 16, kAlways},
        {"vk_control", 17, kAlways},
        {"vk_alt", 18, kAlways},
        {"vk_escape", 27, kAlways},
        {"vk_space", 32, kAlways},
        {"vk_backspace", 8, kAlways},
        {"vk_tab", 9, kAlways},
        {"vk_pause", 19, kAlways},
        {"vk_printscreen", 44, kAlways},
        {"vk_left", 37, kAlways},
        {"vk_right", 39, kAlways},
        {"vk_up", 38, kAlways},
        {"vk_down", 40, kAlways},
        {"vk_home", 36, kAlways},
        {"vk_end", 35, kAlways},
        {"vk_delete", 46, kAlways},
        {"vk_insert", 45, kAlways},
        {"vk_pageup", 33, kAlways},
        {"vk_pagedown", 34, kAlways},
        {"vk_f1", 112, kAlways},
        {"vk_f2", 113, kAlways},
        {"vk_f3", 114, kAlways},
        {"vk_f4", 115, kAlways},
        {"vk_f5", 116, kAlways},
        {"vk_f6", 117, kAlways},
        {"vk_f7", 118, kAlways},
        {"vk_f8", 119, kAlways},
        {"vk_f9", 120, kAlways},
        {"vk_f10", 121, kAlways},
        {"vk_f11", 122, kAlways},
        {"vk_f12", 123, kAlways},
        {"vk_numpad0", 96, kAlways},
        {"vk_numpad1", 97, kAlways},
        {"vk_numpad2", 98, kAlways},
        {"vk_numpad3", 99, kAlways},
        {"vk_numpad4", 100, kAlways},
        {"vk_numpad5", 101, kAlways},
        {"vk_numpad6", 102, kAlways},
        {"vk_numpad7", 103, kAlways},
        {"vk_numpad8", 104, kAlways},
        {"vk_numpad9", 105, kAlways},
        {"vk_divide", 111, kAlways},
        {"vk_multiply", 106, kAlways},
        {"vk_subtract", 109, kAlways},
        {"vk_add", 107, kAlways},
        {"vk_decimal", 110, kAlways},
        {"vk_lshift", 160, kAlways},
        {"vk_lcontrol", 162, kAlways},
        {"vk_lalt", 164, kAlways},
        {"vk_rshift", 161, kAlways},
        {"vk_rcontrol", 163, kAlways},
        {"vk_ralt", 165, kAlways},
        // Gamepad buttons and axes
        {"gp_face1", 32769, kAlways},
        {"gp_face2", 32770, kAlways},
        {"gp_face3", 32771, kAlways},
        {"gp_face4", 32772, kAlways},
        {"gp_shoulderl", 32773, kAlways},
        {"gp_shoulderr", 32774, kAlways},
        {"gp_shoulderlb", 32775, kAlways},
        {"gp_shoulderrb", 32776, kAlways},
        {"gp_select", 32777, kAlways},
        {"gp_start", 32778, kAlways},
        {"gp_stickl", 32779, kAlways},
        {"gp_stickr", 32780, kAlways},
        {"gp_padu", 32781, kAlways},
        {"gp_padd", 32782, kAlways},
        {"gp_padl", 32783, kAlways},
        {"gp_padr", 32784, kAlways},
        {"gp_axislh", 32785, kAlways},
        {"gp_axislv", 32786, kAlways},
        {"gp_axisrh", 32787, kAlways},
        {"gp_axisrv", 32788, kAlways},
        // Event types
        {"ev_create", 0, kAlways},
        {"ev_destroy", 1, kAlways},
        {"ev_clean_up", 12, kAlways},
        {"ev_step", 3, kAlways},
        {"ev_alarm", 2, kAlways},
        {"ev_keyboard", 5, kAlways},
        {"ev_mouse", 6, kAlways},
        {"ev_collision", 4, kAlways},
        {"ev_other", 7, kAlways},
        {"ev_draw", 8, kAlways},
        {"ev_keypress", 9, kAlways},
        {"ev_keyrelease", 10, kAlways},
        {"ev_trigger", 11, kAlways},
        {"ev_cleanup", 12, kNewModel},
        {"ev_gesture", 13, kNewModel},
        {"ev_pre_create", 14, kNewModel},
        // Mouse event subtypes
        {"ev_left_button", 0, kAlways},
        {"ev_right_button", 1, kAlways},
        {"ev_middle_button", 2, kAlways},
        {"ev_no_button", 3, kAlways},
        {"ev_left_press", 4, kAlways},
        {"ev_right_press", 5, kAlways},
        {"ev_middle_press", 6, kAlways},
        {"ev_left_release", 7, kAlways},
        {"ev_right_release", 8, kAlways},
        {"ev_middle_release", 9, kAlways},
        {"ev_mouse_enter", 10, kAlways},
        {"ev_mouse_leave", 11, kAlways},
        {"ev_global_press", 12, kAlways},
        {"ev_global_release", 13, kAlways},
        // Joystick event subtypes
        {"ev_joystick1_left", 16, kAlways},
        {"ev_joystick1_right", 17, kAlways},
        {"ev_joystick1_up", 18, kAlways},
        {"ev_joystick1_down", 19, kAlways},
        {"ev_joystick1_button1", 21, kAlways},
        {"ev_joystick1_button2", 22, kAlways},
        {"ev_joystick1_button3", 23, kAlways},
        {"ev_joystick1_button4", 24, kAlways},
        {"ev_joystick1_button5", 25, kAlways},
        {"ev_joystick1_button6", 26, kAlways},
        {"ev_joystick1_button7", 27, kAlways},
        {"ev_joystick1_button8", 28, kAlways},
        {"ev_joystick2_left", 31, kAlways},
        {"ev_joystick2_right", 32, kAlways},
        {"ev_joystick2_up", 33, kAlways},
        {"ev_joystick2_down", 34, kAlways},
        {"ev_joystick2_button1", 36, kAlways},
        {"ev_joystick2_button2", 37, kAlways},
        {"ev_joystick2_button3", 38, kAlways},
        {"ev_joystick2_button4", 39, kAlways},
        {"ev_joystick2_button5", 40, kAlways},
        {"ev_joystick2_button6", 41, kAlways},
        {"ev_joystick2_button7", 42, kAlways},
        {"ev_joystick2_button8", 43, kAlways},
        // Global mouse and wheel event subtypes
        {"ev_global_left_button", 50, kAlways},
        {"ev_global_right_button", 51, kAlways},
        {"ev_global_middle_button", 52, kAlways},
        {"ev_global_left_press", 53, kAlways},
        {"ev_global_right_press", 54, kAlways},
        {"ev_global_middle_press", 55, kAlways},
        {"ev_global_left_release", 56, kAlways},
        {"ev_global_right_release", 57, kAlways},
        {"ev_global_middle_release", 58, kAlways},
        {"ev_mouse_wheel_up", 60, kAlways},
        {"ev_mouse_wheel_down", 61, kAlways},
        // Other event subtypes
        {"ev_outside", 0, kAlways},
        {"ev_boundary", 1, kAlways},
        {"ev_game_start", 2, kAlways},
        {"ev_game_end", 3, kAlways},
        {"ev_room_start", 4, kAlways},
        {"ev_room_end", 5, kAlways},
        {"ev_no_more_lives", 6, kAlways},
        {"ev_animation_end", 7, kAlways},
        {"ev_end_of_path", 8, kAlways},
        {"ev_no_more_health", 9, kAlways},
        {"ev_user0", 10, kAlways},
        {"ev_user1", 11, kAlways},
        {"ev_user2", 12, kAlways},
        {"ev_user3", 13, kAlways},
        {"ev_user4", 14, kAlways},
        {"ev_user5", 15, kAlways},
        {"ev_user6", 16, kAlways},
        {"ev_user7", 17, kAlways},
        {"ev_user8", 18, kAlways},
        {"ev_user9", 19, kAlways},
        {"ev_user10", 20, kAlways},
        {"ev_user11", 21, kAlways},
        {"ev_user12", 22, kAlways},
        {"ev_user13", 23, kAlways},
        {"ev_user14", 24, kAlways},
        {"ev_user15", 25, kAlways},
        {"ev_close_button", 30, kAlways},
        // Step event subtypes
        {"ev_step_normal", 0, kAlways},
        {"ev_step_begin", 1, kAlways},
        {"ev_step_end", 2, kAlways},
        // Gesture event subtypes
        {"ev_gesture_tap", 0, kNewModel},
        {"ev_gesture_double_tap", 1, kNewModel},
        {"ev_gesture_drag_start", 2, kNewModel},
        {"ev_gesture_dragging", 3, kNewModel},
        {"ev_gesture_drag_end", 4, kNewModel},
        {"ev_gesture_flick", 5, kNewModel},
        {"ev_gesture_pinch_start", 6, kNewModel},
        {"ev_gesture_pinch_in", 7, kNewModel},
        {"ev_gesture_pinch_out", 8, kNewModel},
        {"ev_gesture_pinch_end", 9, kNewModel},
        {"ev_gesture_rotate_start", 10, kNewModel},
        {"ev_gesture_rotating", 11, kNewModel},
        {"ev_gesture_rotate_end", 12, kNewModel},
        {"ev_global_gesture_tap", 64, kNewModel},
        {"ev_global_gesture_double_tap", 65, kNewModel},
        {"ev_global_gesture_drag_start", 66, kNewModel},
        {"ev_global_gesture_dragging", 67, kNewModel},
        {"ev_global_gesture_drag_end", 68, kNewModel},
        {"ev_global_gesture_flick", 69, kNewModel},
        {"ev_global_gesture_pinch_start", 70, kNewModel},
        {"ev_global_gesture_pinch_in", 71, kNewModel},
        {"ev_global_gesture_pinch_out", 72, kNewModel},
        {"ev_global_gesture_pinch_end", 73, kNewModel},
        {"ev_global_gesture_rotate_start", 74, kNewModel},
        {"ev_global_gesture_rotating", 75, kNewModel},
        {"ev_global_gesture_rotate_end", 76, kNewModel},
        // Asynchronous event subtypes
        {"ev_async", 62, kAlways},
        {"ev_dialog", 63, kAlways},
        {"ev_gui", 64, kAlways},
        {"ev_cloud", 67, kAlways},
        {"ev_networking", 68, kAlways},
        {"ev_steam", 69, kAlways},
        {"ev_social", 70, kAlways},
        {"ev_push_notification", 71, kAlways},
        {"ev_save_load", 72, kAlways},
        {"ev_audio_recording", 73, kAlways},
        {"ev_audio_playback", 74, kAlways},
        {"ev_system_event", 75, kAlways},
        // Argument types of external functions
        {"ty_real", 0, kAlways},
        {"ty_string", 1, kAlways},
        // Calling conventions of external functions
        {"dll_cdecl", 0, kAlways},
        {"dll_stdcall", 1, kAlways},
        // File attributes
        {"fa_readonly", 1, kAlways},
        {"fa_hidden", 2, kAlways},
        {"fa_sysfile", 4, kAlways},
        {"fa_volumeid", 8, kAlways},
        {"fa_directory", 16, kAlways},
        {"fa_archive", 32, kAlways},
        // Cursors
        {"cr_default", 0, kAlways},
        {"cr_none", -1, kAlways},
        {"cr_arrow", -2, kAlways},
        {"cr_cross", -3, kAlways},
        {"cr_beam", -4, kAlways},
        {"cr_size_nesw", -6, kAlways},
        {"cr_size_ns", -7, kAlways},
        {"cr_size_nwse", -8, kAlways},
        {"cr_size_we", -9, kAlways},
        {"cr_uparrow", -10, kAlways},
        {"cr_hourglass", -11, kAlways},
        {"cr_drag", -12, kAlways},
        {"cr_nodrop", -13, kAlways},
        {"cr_hsplit", -14, kAlways},
        {"cr_vsplit", -15, kAlways},
        {"cr_multidrag", -16, kAlways},
        {"cr_sqlwait", -17, kAlways},
        {"cr_no", -18, kAlways},
        {"cr_appstart", -19, kAlways},
        {"cr_help", -20, kAlways},
        {"cr_handpoint", -21, kAlways},
        {"cr_size_all", -22, kAlways},
        // Particle shapes
        {"pt_shape_pixel", 0, kAlways},
        {"pt_shape_disk", 1, kAlways},
        {"pt_shape_square", 2, kAlways},
        {"pt_shape_line", 3, kAlways},
        {"pt_shape_star", 4, kAlways},
        {"pt_shape_circle", 5, kAlways},
        {"pt_shape_ring", 6, kAlways},
        {"pt_shape_sphere", 7, kAlways},
        {"pt_shape_flare", 8, kAlways},
        {"pt_shape_spark", 9, kAlways},
        {"pt_shape_explosion", 10, kAlways},
        {"pt_shape_cloud", 11, kAlways},
        {"pt_shape_smoke", 12, kAlways},
        {"pt_shape_snow", 13, kAlways},
        // Particle emitter distributions, shapes, forces, deflections and changes
        {"ps_distr_linear", 0, kAlways},
        {"ps_distr_gaussian", 1, kAlways},
        {"ps_distr_invgaussian", 2, kAlways},
        {"ps_shape_rectangle", 0, kAlways},
        {"ps_shape_ellipse", 1, kAlways},
        {"ps_shape_diamond", 2, kAlways},
        {"ps_shape_line", 3, kAlways},
        {"ps_force_constant", 0, kAlways},
        {"ps_force_linear", 1, kAlways},
        {"ps_force_quadratic", 2, kAlways},
        {"ps_deflect_vertical", 0, kAlways},
        {"ps_deflect_horizontal", 1, kAlways},
        {"ps_change_all", 0, kAlways},
        {"ps_change_shape", 1, kAlways},
        {"ps_change_motion", 2, kAlways},
        // Effect kinds
        {"ef_explosion", 0, kAlways},
        {"ef_ring", 1, kAlways},
        {"ef_ellipse", 2, kAlways},
        {"ef_firework", 3, kAlways},
        {"ef_smoke", 4, kAlways},
        {"ef_smokeup", 5, kAlways},
        {"ef_star", 6, kAlways},
        {"ef_spark", 7, kAlways},
        {"ef_flare", 8, kAlways},
        {"ef_cloud", 9, kAlways},
        {"ef_rain", 10, kAlways},
        {"ef_snow", 11, kAlways},
        // Display orientations
        {"display_landscape", 0, kAlways},
        {"display_portrait", 1, kAlways},
        {"display_landscape_flipped", 2, kAlways},
        {"display_portrait_flipped", 3, kAlways},
        // Operating systems
        {"os_unknown", -1, kAlways},
        {"os_win32", 0, kAlways},
        {"os_windows", 0, kAlways},
        {"os_macosx", 1, kAlways},
        {"os_psp", 2, kOlderModel},
        {"os_ios", 3, kAlways},
        {"os_android", 4, kAlways},
        {"os_symbian", 5, kAlways},
        {"os_linux", 6, kAlways},
        {"os_winphone", 7, kAlways},
        {"os_tizen", 8, kAlways},
        {"os_win8native", 9, kAlways},
        {"os_wiiu", 10, kAlways},
        {"os_3ds", 11, kAlways},
        {"os_psvita", 12, kAlways},
        {"os_bb10", 13, kAlways},
        {"os_ps4", 14, kAlways},
        {"os_xboxone", 15, kAlways},
        {"os_ps3", 16, kAlways},
        {"os_xbox360", 17, kAlways},
        {"os_uwp", 18, kAlways},
        {"os_tvos", 20, kAlways},
        // Physics joint properties and debug-render flags
        {"phy_joint_anchor_1_x", 0, kAlways},
        {"phy_joint_anchor_1_y", 1, kAlways},
        {"phy_joint_anchor_2_x", 2, kAlways},
        {"phy_joint_anchor_2_y", 3, kAlways},
        {"phy_joint_reaction_force_x", 4, kAlways},
        {"phy_joint_reaction_force_y", 5, kAlways},
        {"phy_joint_reaction_torque", 6, kAlways},
        {"phy_joint_angle", 8, kAlways},
        {"phy_joint_motor_speed", 7, kAlways},
        {"phy_joint_motor_torque", 9, kAlways},
        {"phy_joint_max_motor_torque", 10, kAlways},
        {"phy_joint_translation", 11, kAlways},
        {"phy_joint_speed", 12, kAlways},
        {"phy_joint_motor_force", 13, kAlways},
        {"phy_joint_max_motor_force", 14, kAlways},
        {"phy_joint_length_1", 15, kAlways},
        {"phy_joint_length_2", 16, kAlways},
        {"phy_joint_damping_ratio", 17, kAlways},
        {"phy_joint_frequency", 18, kAlways},
        {"phy_debug_render_shapes", 1, kAlways},
        {"phy_debug_render_joints", 2, kAlways},
        {"phy_debug_render_coms", 4, kAlways},
        {"phy_debug_render_aabb", 8, kAlways},
        {"phy_debug_render_obb", 16, kAlways},
        {"phy_debug_render_core_shapes", 32, kAlways},
        {"phy_debug_render_collision_pairs", 64, kAlways},
        // Audio constants (second registration, same values)
        {"audio_falloff_none", 0, kAlways},
        {"audio_falloff_inverse_distance", 1, kAlways},
        {"audio_falloff_inverse_distance_clamped", 2, kAlways},
        {"audio_falloff_linear_distance", 3, kAlways},
        {"audio_falloff_linear_distance_clamped", 4, kAlways},
        {"audio_falloff_exponent_distance", 5, kAlways},
        {"audio_falloff_exponent_distance_clamped", 6, kAlways},
        {"audio_old_system", 0, kAlways},
        {"audio_new_system", 1, kAlways},
        {"audio_mono", 0, kAlways},
        {"audio_stereo", 1, kAlways},
        {"audio_3d", 2, kAlways},
        // Matrix kinds
        {"matrix_view", 0, kAlways},
        {"matrix_projection", 1, kAlways},
        {"matrix_world", 2, kAlways},
        // Store overlay pages
        {"ov_friends", 0, kAlways},
        {"ov_community", 1, kAlways},
        {"ov_players", 2, kAlways},
        {"ov_settings", 3, kAlways},
        {"ov_gamegroup", 4, kAlways},
        {"ov_achievements", 5, kAlways},
        // Leaderboard sort and display kinds
        {"lb_sort_none", 0, kAlways},
        {"lb_sort_ascending", 1, kAlways},
        {"lb_sort_descending", 2, kAlways},
        {"lb_disp_none", 0, kAlways},
        {"lb_disp_numeric", 1, kAlways},
        {"lb_disp_time_sec", 2, kAlways},
        {"lb_disp_time_ms", 3, kAlways},
        // Workshop item results, file types, visibility, queries, sort orders, lists and match kinds
        {"ugc_result_success", 1, kAlways},
        {"ugc_filetype_community", 0, kAlways},
        {"ugc_filetype_microtrans", 1, kAlways},
        {"ugc_visibility_public", 0, kAlways},
        {"ugc_visibility_friends_only", 1, kAlways},
        {"ugc_visibility_private", 2, kAlways},
        {"ugc_query_RankedByVote", 0, kAlways},
        {"ugc_query_RankedByPublicationDate", 1, kAlways},
        {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2, kAlways},
        {"ugc_query_RankedByTrend", 3, kAlways},
        {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4, kAlways},
        {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5, kAlways},
        {"ugc_query_RankedByNumTimesReported", 6, kAlways},
        {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7, kAlways},
        {"ugc_query_NotYetRated", 8, kAlways},
        {"ugc_query_RankedByTotalVotesAsc", 9, kAlways},
        {"ugc_query_RankedByVotesUp", 10, kAlways},
        {"ugc_query_RankedByTextSearch", 11, kAlways},
        {"ugc_sortorder_CreationOrderDesc", 0, kAlways},
        {"ugc_sortorder_CreationOrderAsc", 1, kAlways},
        {"ugc_sortorder_TitleAsc", 2, kAlways},
        {"ugc_sortorder_LastUpdatedDesc", 3, kAlways},
        {"ugc_sortorder_SubscriptionDateDesc", 4, kAlways},
        {"ugc_sortorder_VoteScoreDesc", 5, kAlways},
        {"ugc_sortorder_ForModeration", 6, kAlways},
        {"ugc_list_Published", 0, kAlways},
        {"ugc_list_VotedOn", 1, kAlways},
        {"ugc_list_VotedUp", 2, kAlways},
        {"ugc_list_VotedDown", 3, kAlways},
        {"ugc_list_WillVoteLater", 4, kAlways},
        {"ugc_list_Favorited", 5, kAlways},
        {"ugc_list_Subscribed", 6, kAlways},
        {"ugc_list_UsedOrPlayed", 7, kAlways},
        {"ugc_list_Followed", 8, kAlways},
        {"ugc_match_Items", 0, kAlways},
        {"ugc_match_Items_Mtx", 1, kAlways},
        {"ugc_match_Items_ReadyToUse", 2, kAlways},
        {"ugc_match_Collections", 3, kAlways},
        {"ugc_match_Artwork", 4, kAlways},
        {"ugc_match_Videos", 5, kAlways},
        {"ugc_match_Screenshots", 6, kAlways},
        {"ugc_match_AllGuides", 7, kAlways},
        {"ugc_match_WebGuides", 8, kAlways},
        {"ugc_match_IntegratedGuides", 9, kAlways},
        {"ugc_match_UsableInGame", 10, kAlways},
        {"ugc_match_ControllerBindings", 11, kAlways},
        // Time zones
        {"timezone_local", 0, kAlways},
        {"timezone_utc", 1, kAlways},
        // Buffer kinds, data types, seek bases and surface copy
        {"buffer_fixed", 0, kAlways},
        {"buffer_grow", 1, kAlways},
        {"buffer_wrap", 2, kAlways},
        {"buffer_fast", 3, kAlways},
        {"buffer_vbuffer", 4, kAlways},
        {"buffer_u8", 1, kAlways},
        {"buffer_s8", 2, kAlways},
        {"buffer_u16", 3, kAlways},
        {"buffer_s16", 4, kAlways},
        {"buffer_u32", 5, kAlways},
        {"buffer_s32", 6, kAlways},
        {"buffer_f16", 7, kAlways},
        {"buffer_f32", 8, kAlways},
        {"buffer_f64", 9, kAlways},
        {"buffer_bool", 10, kAlways},
        {"buffer_string", 11, kAlways},
        {"buffer_u64", 12, kAlways},
        {"buffer_text", 13, kAlways},
        {"buffer_seek_start", 0, kAlways},
        {"buffer_seek_relative", 1, kAlways},
        {"buffer_seek_end", 2, kAlways},
        {"buffer_surface_copy", 0, kAlways},
    });
}

// The list's names in one block, and a row for each name (in the same order)
// with its value and NameHash: neither holds a pointer, so the loader writes
// nothing in them and they stay in read-only data.
constexpr auto kBuiltinNames = MakeTextBlock([] {
    // The list has to be constexpr here, since its size is used as a template argument on the next
    // line.
    constexpr auto list = BuiltinList();
    std::array<const char*, list.size()> names{};
    for (size_t i = 0; i < list.size(); ++i)
        names[i] = list[i].name;
    // The names leave in list order, which is what lets kBuiltinNames[i] and kBuiltinConstants[i]
    // be paired by position alone. Filtering or sorting one side without the other would give
    // names the wrong values.
    return names;
});

// What remains of a list entry for the running program. The name is left out and found by position
// in kBuiltinNames, so a row has no address in it.
struct BuiltinConstant
{
    double value;
    // Computed by the compiler, so that registering the list hashes no text. It has to equal what
    // NameHash gives for the same name at run time, or a lookup would miss the row.
    uint32_t hash;  // the name's NameHash
    Model model;
};
// Eight bytes of value followed by two four-byte fields make 16, twice a double. A new field, or a
// wider hash, would break this and make every row of the list larger.
static_assert(sizeof(BuiltinConstant) == 2 * sizeof(double));

constexpr auto kBuiltinConstants = [] {
    // Evaluated a second time from the same function as the names, so both tables have the same
    // length and order.
    constexpr auto list = BuiltinList();
    std::array<BuiltinConstant, list.size()> rows{};
    for (size_t i = 0; i < list.size(); ++i) {
        const char* name = list[i].name;
        // The length is passed explicitly and measured with TextLength, because the standard does
        // not promise that std::strlen can be used in a constant expression.
        rows[i] = {list[i].value, NameHash(name, TextLength(name)), list[i].model};
    }
    return rows;
}();

// Gives a constant a name of its own, so the caller's text may go away afterwards. Returns null
// when the allocation fails; otherwise the block belongs to the caller until AddRow accepts it as
// an owned name, and is released with MemoryManager::Free. The name itself must not be null.
char* CopyName(const char* name)
{
    // The extra byte is for the terminator, which the memcpy below carries along with the text.
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, name, n);
    return copy;
}

// Counts the space and all control characters below it as blank, tabs and line ends included. The
// parameter is unsigned so that bytes from 128 up, such as those of UTF-8 text, don't turn
// negative and pass as blanks.
bool IsBlank(unsigned char c) { return c <= 32; }

// The value a game or extension constant's text stands for: a number when the
// whole text reads as one, otherwise the text itself.
RValue ValueOfText(const char* text)
{
    RValue v;
    // A constant with no text at all is the number 0. Code_Constant_Prepare relies on this when it
    // is given no array of values.
    if (text == nullptr) {
        v.val = 0.0;
        v.kind = uint32_t(RValueKind::Number);
        return v;
    }
    // Trimming is done on a copy, because the untouched text is still needed if it turns out not
    // to be a number.
    std::string trimmed(text);
    // The end is trimmed first, one character at a time; the blanks at the front are only counted,
    // then erased in one go so the rest of the text moves once.
    while (!trimmed.empty() && IsBlank(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    size_t start = 0;
    while (start < trimmed.size() && IsBlank(static_cast<unsigned char>(trimmed[start])))
        ++start;
    trimmed.erase(0, start);
    if (!trimmed.empty()) {
        // Each parser below stores here where it stopped reading, which is how the test after them
        // tells a whole number from a number with something behind it.
        char* end = nullptr;
        double d;
        // Hexadecimal with a dollar prefix: "$FF" skips the sign and reads 255. A lone "$" has no
        // digits, so it goes to strtod, which reads nothing, and the text ends up as a string.
        if (trimmed.size() > 1 && trimmed[0] == '$') {
            // The digits are read as a 64-bit integer and then widened to a double, which is exact
            // up to 2 to the power 53 and rounded above that.
            d = static_cast<double>(std::strtoull(trimmed.c_str() + 1, &end, 16));
        } else if (trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
            // The prefix is skipped by hand and base 16 given outright, so "0x10" reads 16. A bare
            // "0x" is too short for this branch; strtod reads its zero and stops at the x, which
            // leaves it a string.
            d = static_cast<double>(std::strtoull(trimmed.c_str() + 2, &end, 16));
        } else {
            // Decimal text, with a sign, fraction or exponent if present: "-4.5" gives -4.5 and
            // "1e3" gives 1000.
            d = std::strtod(trimmed.c_str(), &end);
        }
        // Accepted only if the parser reached the terminator: "12px" stops at the p and stays
        // text. The first character must not be a letter because strtod also reads words such as
        // "nan" and "infinity", which would otherwise turn a constant spelled that way into a
        // number.
        if (end != nullptr && *end == '\0' && !std::isalpha(static_cast<unsigned char>(trimmed[0]))) {
            v.val = d;
            v.kind = uint32_t(RValueKind::Number);
            return v;
        }
    }
    // The two words become 1 and 0, in lower case only; "True" goes on to be a string. The
    // comparison uses the trimmed copy, so blanks around the word don't matter.
    if (trimmed == "true" || trimmed == "false") {
        v.val = trimmed == "true" ? 1.0 : 0.0;
        v.kind = uint32_t(RValueKind::Number);
        return v;
    }
    v.v64 = 0;
    v.flags = 0;
    // The string is made from the original text, not the trimmed copy, so blanks at either end are
    // part of the constant: " hi " keeps both of its spaces. Text made of blanks alone also comes
    // here.
    RValue_MakeString(&v, text);
    return v;
}

// An asset table as asset_get_index asks it: its lookup (taking the name's
// NameHash where the table's own index hashes the same way) and, where the
// lookup can only find a row below a count, that count: an empty table is
// then passed over without the name being looked for (a table of built-ins is
// checked against the assets, which are not loaded yet at start-up).
struct AssetTable
{
    // A result of 0 or more is the asset's index within its own table; a negative one means the
    // name is not there, and the next table is asked.
    int (*find)(const char* name, uint32_t hash);
    // It serves only to rule a table out, never to bound an index, so a table whose lookup can
    // succeed while its count is 0 has to leave this null.
    int (*count)();  // null: always asked
};

// The asset tables, in the order asset_get_index asks them.
const AssetTable kAssetTables[] = {
    {[](const char* name, uint32_t) { return int(Sprite_FindByName(name)); }, [] { return int(Sprite_Count()); }},
    {[](const char* name, uint32_t) { return Sound_FindByName(name); }, nullptr},
    {[](const char* name, uint32_t) { return Object_FindByName(name); }, nullptr},
    {[](const char* name, uint32_t) { return Audio_FindByName(name); }, [] { return int(Audio_GetSoundNameCount()); }},
    {[](const char* name, uint32_t) { return Background_FindByName(name); }, Background_Count},
    {[](const char* name, uint32_t) { return Path_FindByName(name); }, Path_Count},
    {[](const char* name, uint32_t) { return Font_FindByName(name); }, Font_Count},
    {[](const char* name, uint32_t) { return TimeLine_FindByName(name); }, TimeLine_Count},
    {[](const char* name, uint32_t hash) { return Script_FindByName(name, hash); }, Script_Count},
    {[](const char* name, uint32_t) { return Room_FindByName(name); }, Room_Count},
    {[](const char* name, uint32_t) { return Shader_FindByName(name); }, nullptr},
};
// Taken from the array, so that the fixed array in AssetTables has room for every table even when
// none can be passed over.
constexpr size_t kAssetTableCount = std::size(kAssetTables);

// The tables a name could be found in now, in asking order: those without a
// count and those whose count is not 0. Nothing a constant's registration
// does adds an asset, so one list serves a whole batch of names.
struct AssetTables
{
    // Pointers into kAssetTables, which lasts as long as the program. Only the first `count` are
    // set; the others are left uninitialised and must not be read.
    const AssetTable* tables[kAssetTableCount];
    // Must start at 0, because the constructor uses it as the position to write to as it collects
    // tables.
    size_t count = 0;

    // Asks each count once, at construction. The object is therefore a snapshot, to be used
    // briefly and dropped: a table that was empty at that moment stays passed over even if assets
    // are loaded into it later.
    AssetTables()
    {
        for (const AssetTable& table : kAssetTables)
            if (table.count == nullptr || table.count() > 0) tables[count++] = &table;
    }

    // Returns the index from the first table that knows the name, or -1. The index doesn't say
    // which table it came from: a sprite at 3 and a room at 3 both give 3, and if they share a
    // name the sprite's index is the answer because sprites are asked first.
    int Find(const char* name, uint32_t hash) const
    {
        for (size_t i = 0; i < count; ++i) {
            const int index = tables[i]->find(name, hash);
            if (index >= 0) return index;
        }
        return -1;
    }
};

// Takes a fresh snapshot for each call, so a single lookup sees the assets loaded up to now. For
// many names in a row, one AssetTables object kept by the caller avoids asking the counts again.
int FindAsset(const char* name, uint32_t hash) { return AssetTables().Find(name, hash); }

}  // namespace

namespace {

// One of the table's arrays grown to `capacity` rows. A row is read only below
// the count and written whole as it is added, so a first block is not cleared.
template <typename T> bool Grow(T*& rows, int32_t capacity)
{
    // The multiplication is done in size_t, so the byte count doesn't overflow the 32-bit row
    // count type.
    const size_t size = sizeof(T) * static_cast<size_t>(capacity);
    // The first block and later growth take different calls. Growing may move the array, so
    // pointers to rows handed out earlier, by Constant_GetValue for example, must not be kept
    // across an addition.
    void* grown = rows == nullptr ? MemoryManager::Alloc(size, __FILE__, __LINE__, false)
                                  : MemoryManager::ReAlloc(rows, size, __FILE__, __LINE__);
    // Leaves `rows` as it was, so the table goes on with the block it already had.
    if (grown == nullptr) return false;
    rows = static_cast<T*>(grown);
    return true;
}

// Room for `capacity` rows in all; false when memory runs out (the table is
// then unchanged in size).
bool Reserve(int32_t capacity)
{
    // Never shrinks, so asking for less than there is costs nothing and succeeds.
    if (capacity <= s_capacity) return true;
    // If the second or third array fails, those before it are already larger. That does no harm:
    // s_capacity still holds the old figure, which all three can hold, and a later attempt grows
    // them again.
    if (!Grow(s_names, capacity) || !Grow(s_values, capacity) || !Grow(s_ownsName, capacity)) return false;
    s_capacity = capacity;
    // The index is sized along with the rows, and only once the arrays have all succeeded.
    s_index.Reserve(static_cast<size_t>(capacity));
    return true;
}

// Appends a row whose name is `name` itself (whose NameHash is `hash`);
// `owned` rows free it with the table.
bool AddRow(char* name, uint32_t hash, bool owned, const RValue& value)
{
    // Starts at 64 rows and then adds half: 64, 96, 144, 216. On failure nothing has been stored
    // and the name still belongs to the caller, which is why Constant_Add frees its copy then.
    if (s_count == s_capacity && !Reserve(s_capacity < 64 ? 64 : s_capacity + s_capacity / 2)) return false;
    s_names[s_count] = name;
    s_ownsName[s_count] = owned;
    // Copy-constructed in place, since the slot is uninitialised memory; an assignment would treat
    // whatever bytes are there as an old value.
    new (&s_values[s_count]) RValue(value);
    // The index is given the row's own name pointer, so that text must stay alive and unchanged
    // while the row exists. If the name is already known, the index now leads to this row, and the
    // older one can still be reached by number.
    s_index.Set(name, hash, s_count);
    // Raised last, when name, ownership and value are all in place, since everything below the
    // count is taken to be complete.
    ++s_count;
    return true;
}

// Wraps a plain double as a script number with its flags cleared, the form in which built-ins are
// stored.
RValue NumberValue(double value)
{
    RValue v;
    v.val = value;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Number);
    return v;
}

}  // namespace

// Adds a numeric constant that borrows its name: only the pointer is stored, so the text must
// outlive the table, as a literal does. Use Constant_AddReal for a name held in a temporary
// buffer. A null name adds nothing.
void Constant_AddBuiltin(const char* name, double value)
{
    if (name == nullptr) return;
    // The cast only fits the name to the array's type. Passing false for ownership is what keeps
    // Constant_Clear from freeing text that was never allocated.
    AddRow(const_cast<char*>(name), NameHash(name), false, NumberValue(value));
}

// The same for a name that comes with its hash, which saves hashing it again. The hash must be the
// NameHash of that text, or lookups won't find the row.
void Constant_AddBuiltin(NameKey name, double value)
{
    AddRow(const_cast<char*>(name.text), name.hash, false, NumberValue(value));
}

// Adds those rows whose names mean nothing yet and leaves existing constants and assets in charge
// of theirs. A name occurring twice in the batch is added once, because the first addition is
// already in the index when the second is tested.
void Constant_AddBuiltinsOnce(const BuiltinConstantRow* rows, size_t count)
{
    // What Constant_Lookup asks, the table's own index first: only a name no
    // constant has yet is looked for among the assets, whose tables that could
    // hold a name are found once for the whole batch.
    const AssetTables assets;
    for (size_t i = 0; i < count; ++i) {
        const NameKey& name = rows[i].name;
        // Either a constant or an asset of the name is enough to skip it. Asking the index first
        // is only cheaper: nothing but the existence of the name counts here, so the order can't
        // change the outcome.
        if (s_index.Find(name.text, name.hash) >= 0 || assets.Find(name.text, name.hash) >= 0) continue;
        Constant_AddBuiltin(name, rows[i].value);
    }
}

// Adds a constant under its own copy of the name, so the caller may release its text at once. A
// name already in the table is not replaced; the new row hides it. With a null name, or when
// memory runs out, the table gains no row.
void Constant_Add(const char* name, const RValue& value)
{
    if (name == nullptr) return;
    char* copy = CopyName(name);
    if (copy == nullptr) return;
    // The copy becomes the table's only when AddRow succeeds. On failure no row refers to it, so
    // it has to be freed here.
    if (!AddRow(copy, NameHash(copy), true, value)) MemoryManager::Free(copy);
}

// For a numeric constant whose name may be short-lived. It goes through Constant_Add and so copies
// the name, where Constant_AddBuiltin would keep the pointer.
void Constant_AddReal(const char* name, double value)
{
    RValue v;
    v.val = value;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Number);
    Constant_Add(name, v);
}

// Accepts an ASCII letter or underscore followed by ASCII letters, digits or underscores. "_hp2"
// passes, "2hp" fails on its first character and "max speed" on the space. Null and empty text are
// refused, so blanks around a name must be trimmed beforehand.
bool Constant_IsValidName(const char* text)
{
    if (text == nullptr || text[0] == '\0') return false;
    // The character functions are defined only for values an unsigned char can hold, so a plain
    // char, which may be negative, is converted before each call.
    const auto first = static_cast<unsigned char>(text[0]);
    // Depending on the locale, isalpha can accept bytes above 127, so these are excluded
    // separately and the rule stays the same on every system.
    if (!(std::isalpha(first) || first == '_') || first >= 128) return false;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 128 || !(std::isalnum(c) || c == '_')) return false;
    }
    return true;
}

// Defines one constant from its name and value, both given as text. Blanks around the name are
// dropped, so " speed " defines speed. An unusable name is reported in a message box and gives
// false, with nothing added.
bool Constant_Define(const char* definition, const char* valueText)
{
    // Constructing a std::string from null is undefined, so a missing name becomes an empty one
    // and is then refused by the name check like any other bad name.
    std::string name = definition != nullptr ? definition : "";
    while (!name.empty() && IsBlank(static_cast<unsigned char>(name.back())))
        name.pop_back();
    size_t start = 0;
    while (start < name.size() && IsBlank(static_cast<unsigned char>(name[start])))
        ++start;
    name.erase(0, start);
    if (!Constant_IsValidName(name.c_str())) {
        char message[1024];
        // snprintf cuts the text off at the buffer's size, so a very long name shortens the
        // message instead of overrunning it.
        std::snprintf(message, sizeof message, "Constant name %s  is not valid.", name.c_str());
        Support_ShowMessageBox(message);
        return false;
    }
    RValue v = ValueOfText(valueText);
    Constant_Add(name.c_str(), v);
    // The table's row was copy-constructed from v, so this local value, which may hold a string,
    // has to be released separately.
    RValue_Free(&v);
    return true;
}

// Defines `count` constants in order and stops at the first bad name. Those defined before it stay
// in the table, so false means partly done rather than undone. Without a values array each
// constant becomes 0, and a count of 0 succeeds without reading either array.
bool Code_Constant_Prepare(const char* const* names, const char* const* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!Constant_Define(names[i], values != nullptr ? values[i] : nullptr)) return false;
    }
    return true;
}

// Resolves a name exactly, case included. Assets come first: if a sprite and a constant share a
// name, the result is the sprite's index as a number. When nothing matches, it returns false and
// `out` holds the number -1.
bool Constant_Lookup(const char* name, RValue* out)
{
    // The old contents are released before being overwritten, so `out` must already be a valid
    // RValue and not raw memory. This happens even if the name then proves to be null or unknown.
    RValue_Free(out);
    out->flags = 0;
    out->kind = uint32_t(RValueKind::Number);
    // Set before any search, so that each path that returns false leaves the same -1 behind.
    out->val = -1.0;
    if (name == nullptr) return false;
    // Hashed once here and used for both the asset tables and the constants' own index.
    const uint32_t hash = NameHash(name);
    const int asset = FindAsset(name, hash);
    if (asset >= 0) {
        out->val = static_cast<double>(asset);
        return true;
    }
    const int32_t row = s_index.Find(name, hash);
    if (row < 0) return false;
    *out = s_values[row];
    return true;
}

// Finds a constant whatever the case of its letters, so "PI" finds pi. The index can't serve here,
// because it is asked by the hash of the exact spelling, so the names are compared one by one.
// Assets are not considered. The pointer returned leads into the table and holds only until a row
// is added or the table is cleared.
const RValue* Constant_FindNoCase(const char* name)
{
    if (name == nullptr) return nullptr;
    // Runs from the newest row down, so that a later constant hides an earlier one of the same
    // name, just as it does in the index.
    for (int32_t i = s_count - 1; i >= 0; --i)
        if (strcasecmp(s_names[i], name) == 0) return &s_values[i];
    return nullptr;
}

namespace {

// The model whose built-ins the table holds: -1 none, 0 the older, 1 the newer.
int s_builtinModel = -1;

}  // namespace

// Empties the table and returns it to its starting state, ready to be filled again. Pointers
// obtained from Constant_GetName for owned names, and from Constant_GetValue or
// Constant_FindNoCase, are invalid afterwards.
void Constant_Clear()
{
    // With no model recorded, Constant_SelectModel does nothing until the built-ins have been
    // registered again.
    s_builtinModel = -1;
    for (int32_t i = 0; i < s_count; ++i) {
        // Only copies made by CopyName are freed. Built-in names lie in kBuiltinNames or in their
        // caller's static text, and were never allocated from the memory manager.
        if (s_ownsName[i]) MemoryManager::Free(s_names[i]);
        // Values may hold strings, so each is released while its array still exists; freeing the
        // array alone would leave them behind.
        RValue_Free(&s_values[i]);
    }
    MemoryManager::Free(s_names);
    MemoryManager::Free(s_values);
    MemoryManager::Free(s_ownsName);
    // Null pointers together with a capacity of 0 make the next Reserve allocate new blocks
    // instead of resizing the ones just freed.
    s_names = nullptr;
    s_values = nullptr;
    s_ownsName = nullptr;
    s_count = 0;
    s_capacity = 0;
    // The index still points at names freed above, so it has to be emptied before anyone searches
    // it again.
    s_index.Clear();
}

// Appends the built-ins of one model to whatever the table holds. It does not clear first, so a
// second call without Constant_Clear would add a second set of rows; Constant_SelectModel clears
// for that reason.
void Constant_RegisterBuiltins(bool newModel)
{
    // The whole list and the operating system's few: rows for them all at once,
    // so the list's rows are written straight into them.
    const bool room = Reserve(s_count + static_cast<int32_t>(std::size(kBuiltinConstants)) + OS_ConstantCount());
    for (size_t i = 0; i < kBuiltinConstants.size(); ++i) {
        const BuiltinConstant& c = kBuiltinConstants[i];
        // Entries of the other model get no row, so the room reserved above is an upper limit and
        // a row's number need not equal its position in the list.
        if (c.model == kNewModel && !newModel) continue;
        if (c.model == kOlderModel && newModel) continue;
        // A list position, not a row number: i counts skipped entries too, and the names were laid
        // out in the same order as kBuiltinConstants.
        char* name = const_cast<char*>(kBuiltinNames[i]);
        // The single large reservation failed, so each entry goes through AddRow, which tries to
        // grow by smaller steps and leaves out a constant that still doesn't fit.
        if (!room) {
            AddRow(name, c.hash, false, NumberValue(c.value));
            continue;
        }
        // With the room known to be there, the row is written without AddRow's capacity test. The
        // steps must stay the same as AddRow's: name, ownership, value constructed in place, then
        // the index entry.
        const int32_t row = s_count++;
        s_names[row] = name;
        s_ownsName[row] = false;
        new (&s_values[row]) RValue(NumberValue(c.value));
        s_index.Set(name, c.hash, row);
    }
    OS_RegisterConstants(newModel);
    // Recorded at the end, after anything that clears the table, so that Constant_SelectModel can
    // tell whether the rows already fit the model it is asked for.
    s_builtinModel = newModel ? 1 : 0;
}

// Swaps the built-ins for those of the other model when the two differ. It does nothing when none
// are registered or when they already match, so it can be called repeatedly. A real change
// discards every row, so it has to come before Constant_Define and Code_Constant_Prepare.
void Constant_SelectModel(bool newModel)
{
    if (s_builtinModel == -1 || s_builtinModel == (newModel ? 1 : 0)) return;
    // Only the built-ins are in the table this early: the game's and the
    // extensions' constants are defined when the game is prepared.
    Constant_Clear();
    Constant_RegisterBuiltins(newModel);
}

// Counts rows rather than distinct names: a constant registered twice, such as audio_3d, counts
// twice.
int32_t Constant_Count() { return s_count; }

// Null for an index outside the table. Walking from 0 up to Constant_Count gives the names in
// registration order, hidden duplicates included.
const char* Constant_GetName(int index) { return index >= 0 && index < s_count ? s_names[index] : nullptr; }

// Reads the value of exactly this row, even if a later constant of the same name hides it from
// lookups. Null outside the table; the pointer holds only until the table grows or is cleared.
const RValue* Constant_GetValue(int index) { return index >= 0 && index < s_count ? &s_values[index] : nullptr; }
