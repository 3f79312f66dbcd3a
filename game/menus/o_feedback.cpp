// The sign-up form o_feedback of a game event: the visitor types an e-mail
// address, Enter appends it to "LunderhallMails.txt" in the save area and
// thanks them, and the game continues in the saved room through a wipe.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// Collects one line of typed text, appends it to a file and then leaves through a transition. The
// platform's keyboard_string is both the input buffer and the text shown, and alarm 0 doubles as
// the state: while it runs the caret blinks and typing is open, and at -1 the entry is stored and
// Draw keeps the thanks on screen. Enter stops alarm 0 and starts alarm 1, which closes the form.
// Closing by alarm or by Escape ends in Destroy, which creates the transition.
const kit::Builtin file_text_open_append("file_text_open_append");
const kit::Builtin file_text_write_string("file_text_write_string");
const kit::Builtin file_text_close("file_text_close");
const kit::Builtin show_debug_message("show_debug_message");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");

// The caret glyph drawn behind the text: "|" or a blank while typing, empty once an entry is
// stored.
const kit::Var append_("append");
const kit::Var a_("a");
const kit::Var target("target");
const kit::Var alarm("alarm");
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var keyboard_string("keyboard_string");
const kit::Var working_directory("working_directory");
const kit::Var saveroom("saveroom");

using kit::Real;

constexpr const char* kFile = "LunderhallMails.txt";
constexpr const char* kThanks = "Thanks!";
constexpr const char* kPrompt = "If you would like to recive an email when the game releases, enter it here.";

// Reads one slot of the built-in alarm array. The result is freed after its number has been taken
// out.
double Alarm(CInstance* self, int n)
{
    RValue out;
    Variable_GetValue(self, alarm.Id(), n, &out);
    const double a = RValue_ToReal(&out);
    RValue_Free(&out);
    return a;
}
void SetAlarm(CInstance* self, int n, double v) { Variable_SetValue(self, alarm.Id(), n, kit::Value(v).Ptr()); }
kit::Value Text(const char* s) { return kit::Value::Take(kit::Str(s)); }
double View(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}

}  // namespace

void tsl_Object_o_feedback_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_feedback_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_Create_0");
    append_.Set(self, Text("|"));
    SetAlarm(self, 0, 15);
    // keyboard_string is shared by the whole game, so keys typed before the form opened would
    // otherwise show up as part of the entry.
    keyboard_string.Set(self, Text(""));
}

void tsl_Object_o_feedback_Alarm_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_Alarm_0");
    const kit::Value glyph = append_.Get(self);
    append_.Set(self, Text(glyph.Text() == "|" ? " " : "|"));
    // An alarm runs out once, so it is armed again for the next blink. Without this it would rest
    // at -1, which Draw takes as the sign that an entry was stored.
    SetAlarm(self, 0, 15);
}

void tsl_Object_o_feedback_KeyPress_13(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_KeyPress_13");
    const kit::Value typed = keyboard_string.Get(self);
    // An empty entry is not stored. The thanks text is refused as well, since it replaces the
    // entry after saving and a second Enter would append it to the file.
    if (typed.Text().empty() || typed.Text() == kThanks) return;
    trace.Line(1);
    const double file = file_text_open_append.Real(self, other, {kit::Str(kFile)});
    // A file that cannot be opened stores nothing: the form says so on the
    // console and keeps the text, rather than thanking for an entry it lost.
    if (file < 0) {
        show_debug_message.Do(self, other, {kit::Str(std::string("Could not open ") + kFile + " to add the entry")});
        return;
    }
    // No line end is written; the leading "#" is what separates entries. Storing "one" and then
    // "two" leaves "#one#two" in the file.
    file_text_write_string.Do(self, other, {Real(file), kit::Str("#" + std::string(typed.Text()))});
    file_text_close.Do(self, other, {Real(file)});
    trace.Line(2);
    show_debug_message.Do(self, other, {working_directory.Get(self).Arg()});
    // Stops the blinking and marks the form as finished for Draw.
    SetAlarm(self, 0, -1);
    append_.Set(self, Text(""));
    // Leaves the thanks on screen for 60 steps before Alarm_1 closes the form.
    SetAlarm(self, 1, 60);
    keyboard_string.Set(self, Text(kThanks));
}

void tsl_Object_o_feedback_KeyPress_27(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_KeyPress_27");
    instance_destroy.Do(self, other, {});
}

void tsl_Object_o_feedback_Alarm_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_Alarm_1");
    instance_destroy.Do(self, other, {});
}

void tsl_Object_o_feedback_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_Destroy_0");
    // The transition has to exist first, because its target is set on the instance through the
    // returned id.
    const double id = kit::ScriptReal(tsl_Script_instance_create, self, other,
                                      {x_.Get(self).Arg(), y_.Get(self).Arg(), Real(obj::o_transition)});
    a_.Set(self, id);
    const RValue* room = saveroom.Global();
    // Without a saved room the visitor is sent to Beginning_Barracks.
    target.SetOn(int(id), room ? kit::Value::Copy(*room) : kit::Value(double(rm::Beginning_Barracks)));
}

void tsl_Object_o_feedback_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_feedback_Draw_0");
    const double vx = View(self, other, 0), vy = View(self, other, 1), vw = View(self, other, 2),
                 vh = View(self, other, 3);
    // Overwrites whatever was typed after saving, so the thanks stays readable until the form
    // closes.
    if (kit::Equal(Alarm(self, 0), -1)) keyboard_string.Set(self, Text(kThanks));
    trace.Line(2);
    // Right and bottom alignment: the text keeps its right edge and wrapped rows grow upwards,
    // away from the bar below.
    draw_set_halign.Do(self, other, {Real(2)});
    draw_set_valign.Do(self, other, {Real(2)});
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
    draw_text_ext.Do(self, other,
                     {Real(vx + vw - 10), Real(vy + vh - 55),
                      kit::Call(string_hash_to_newline, self, other, {keyboard_string.Get(self).Arg()}).Arg(), Real(-1),
                      Real(vw - 20)});
    // The caret's right edge lies 5 pixels beyond the text's. In a view 480 wide starting at 0
    // they are at 475 and 470, so the caret follows the text without measuring it.
    draw_text_ext.Do(self, other,
                     {Real(vx + vw - 5), Real(vy + vh - 55),
                      kit::Call(string_hash_to_newline, self, other, {append_.Get(self).Arg()}).Arg(), Real(-1),
                      Real(vw - 20)});
    trace.Line(3);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_alpha.Do(self, other, {Real(0.6)});
    draw_rectangle_colour.Do(self, other,
                             {Real(0), Real(vy + vh - 53), Real(vw), Real(vy + vh), Real(0), Real(0), Real(0), Real(0),
                              Real(0)});
    // Alpha is shared drawing state; left at 0.6 it would make later drawing translucent too.
    draw_set_alpha.Do(self, other, {Real(1)});
    draw_text_colour.Do(self, other,
                        {Real(vx + vw - 10), Real(vy + vh - 5), kit::Str(kPrompt), Real(16777215), Real(16777215),
                         Real(16777215), Real(16777215), Real(1)});
    // Puts alignment and font back, as they too would carry over into whatever is drawn next.
    draw_set_halign.Do(self, other, {Real(0)});
    draw_set_valign.Do(self, other, {Real(0)});
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
}
