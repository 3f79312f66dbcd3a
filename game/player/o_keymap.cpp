// The key remapping screen o_keymap: one row per input action 0 to 8 with
// the names of its bindings. Confirm starts editing the selected action;
// every fresh key or gamepad button press then adds or removes a binding,
// and the pause action finishes. F12 puts back the default table.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include "Object/Object_Event.h"

#include <string>

namespace {

const kit::Builtin keyboard_check_pressed("keyboard_check_pressed");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin string_("string");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_width("string_width");
const kit::Builtin string_height_ext("string_height_ext");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_text_ext_colour("draw_text_ext_colour");

const kit::Var keyboard_key("keyboard_key");
const kit::Var cursor("cursor");
// 0 while browsing the rows, 1 while editing the selected one. Step_0 switches it, and both Step_0
// and Draw_0 choose their behaviour by it.
const kit::Var focus("focus");
const kit::Var error_("error");
// Set by Flash and put back to 0 by the next draw while editing, so the outline lasts for one
// drawn frame.
const kit::Var errorflash("errorflash");
const kit::Var kname("kname");
const kit::Var se("se");
const kit::Var j_("j");
const kit::Var startx("startx");
const kit::Var shiftx("shiftx");
const kit::Var starty("starty");
const kit::Var inbtw("inbtw");
const kit::Var nameloc("nameloc");
const kit::Var settloc("settloc");
const kit::Var c_("c");
// The room's colour when the screen opened, given back when it closes.
const kit::Var roomcolour("roomcolour");
const kit::Var clr("clr");
const kit::Var alarm("alarm");
const kit::Var room_width("room_width");
const kit::Var paused("paused");
// Global binding table: the row is the action, the columns are its bindings. Keyboard keys are
// stored as their positive codes, gamepad buttons as negative ones, and 0 is an empty slot that
// readers must skip.
const kit::Var key("key");
// Gamepad button history, one row per button. A button set in column 0 but not in column 1 counts
// as freshly pressed.
const kit::Var jhis("jhis");
const kit::Var joy("joy");

using kit::Real;

// Stands for "no gamepad button this step". It has to stay outside the codes Step_0 can produce,
// which run from -1 to -33, and must differ from 0, the empty slot.
constexpr double kNothing = -999;
constexpr double kF12 = 123;
constexpr double kWhite = 16777215, kGrey = 8421504, kBlack = 0;
constexpr int kRows = 9;
// The most bindings an action may hold.
constexpr int kMostKeys = 10;

// The order is the action number: cursor, table row and label share one index. Step_0 relies on
// the same numbering when it asks for 2 and 3 to move, 7 to confirm and 8 to cancel. Action 9,
// which ends editing, has no row here.
const kit::Var* const kLabels[kRows] = {&lang::l_control_left,  &lang::l_control_right,  &lang::l_control_up,
                                        &lang::l_control_down,  &lang::l_control_jump,   &lang::l_control_crouch,
                                        &lang::l_control_restart, &lang::l_control_confirm, &lang::l_control_cancel};

bool Asked(CInstance* self, CInstance* other, int action)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(1), Real(0)}));
}
void Sound(CInstance* self, CInstance* other, int sound, double pitch)
{
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(sound), Real(pitch)});
}
void Save(CInstance* self, CInstance* other) { kit::CallScript(tsl_Script_scr_savesettings, self, other, {}); }
void Clear(CInstance* self, CInstance* other) { kit::CallScript(tsl_Script_scr_inputclear, self, other, {}); }
kit::Value KeyName(CInstance* self, CInstance* other, double code)
{
    return kit::CallScript(tsl_Script_key_to_string, self, other, {Real(code)});
}
kit::Value Assigned(CInstance* self, CInstance* other, int action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}
kit::Value Global(const kit::Var& v) { return kit::Value::Copy(*v.Global()); }
// Yields the number 0 instead of reading outside the array when the labels are not there or the
// index is out of range.
kit::Value Label(CInstance* self, int i)
{
    RValue* labels = kname.On(self);
    if (labels == nullptr || i < 0 || i >= kit::Length(labels, 0)) return kit::Value(0);
    return kit::Value::Copy(*kit::At(labels, i));
}
// A message on the editing line, drawn once more with an outline.
void Flash(CInstance* self, kit::Value message)
{
    error_.Set(self, std::move(message));
    errorflash.Set(self, 1);
}
// Leaves errorflash alone, so this text gets no outline of its own. Capture passes an empty text
// after a successful change to wipe the previous message.
void SetError(CInstance* self, const char* text) { error_.Set(self, kit::Value::Take(kit::Str(text))); }
double Cell(int row, int col) { return kit::RealAt(key.Global(), row, col); }
// Capture also calls this with col equal to the row's length, to add a column at the end.
void SetCell(int row, int col, double code) { kit::Put(kit::At(key.Global(), row, col), code); }

// One capture while editing: the binding is added to the selected action,
// or taken off it when it is listed there already.
void Capture(CInstance* self, CInstance* other, double newkey)
{
    // A gamepad button found by Step_0 wins over the keyboard when both are pressed in the same
    // step.
    if (kit::Equal(newkey, kNothing)) newkey = keyboard_key.Real(self);
    // 0 marks an empty slot of the table: it is no key to bind.
    if (kit::Equal(newkey, 0)) return;
    // F12 resets the whole table while browsing, so it is refused as a binding.
    if (kit::Equal(newkey, kF12)) {
        Flash(self, kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                    {Global(lang::l_keymap_cantmap).Arg(), KeyName(self, other, newkey).Arg()}));
        return;
    }
    // Bindings must be unique within a group of actions, not across the table: movement 0 to 3,
    // jump and crouch 4 to 5, menu actions 6 to 8. A key bound to jump (4) may also serve confirm
    // (7), but is refused for crouch (5). Step_0 keeps the cursor within 0 to 8, so one of the
    // three ranges applies.
    const int row = int(cursor.Real(self));
    int first = 0, last = kit::Height(key.Global());
    if (row >= 0 && row <= 3) first = 0, last = 3;
    if (row >= 4 && row <= 5) first = 4, last = 5;
    if (row >= 6 && row <= 8) first = 6, last = 8;
    se.Set(self, last);
    for (int i = first; i <= last; ++i) {
        const int length = kit::Length(key.Global(), i);
        for (int j = 0; j < length; ++j) {
            j_.Set(self, j);
            // A match in the selected row itself is no conflict: it means the binding is to be
            // taken off further down. A conflict returns before the table has been touched.
            if (kit::Equal(Cell(i, j), newkey) && i != row) {
                Flash(self, kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                            {Global(lang::l_keymap_alreadymapped).Arg(),
                                             KeyName(self, other, newkey).Arg(), Label(self, i).Arg()}));
                return;
            }
        }
    }
    // From the column of the key on, every entry moves one column left.
    bool unset = false;
    // Counts the real bindings, zeros left out. Each cell is read before the shift writes to it,
    // so the count is the one from before the removal.
    int count = 0;
    const int length = kit::Length(key.Global(), row);
    for (int i = 0; i < length; ++i) {
        if (!kit::Equal(Cell(row, i), 0)) ++count;
        // Removing 65 from {37, 65, 74}: column 1 matches and takes 74, column 2 is last and keeps
        // its 74 for now, and the clearing below turns the row into {37, 74, 0}. The row keeps its
        // length.
        if (kit::Equal(newkey, Cell(row, i)) || unset) {
            unset = true;
            // The last column has no right neighbour to copy, so it is left for the code after the
            // loop to fill.
            if (i != length - 1) SetCell(row, i, Cell(row, i + 1));
        }
    }
    if (unset) {
        // An action may not lose its last binding. With {65, 0} the count is 1, so 65 is refused
        // and written back, which gives {0, 65}. With two or more bindings the freed last column
        // becomes 0.
        if (count != 1) {
            SetCell(row, length - 1, 0);
            SetError(self, "");
            Sound(self, other, snd::snd_menumove, 0.8);
        } else {
            // The only binding stays, now at the end of the row.
            SetCell(row, length - 1, newkey);
            Flash(self, kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                        {Global(lang::l_keymap_cantunmap).Arg(), KeyName(self, other, newkey).Arg()}));
        }
        return;
    }
    // Reached when the key is not yet in the row. Zeros don't use up the limit: with 9 real
    // bindings a tenth is accepted, with 10 the press is refused and the row stays as it was.
    if (count < kMostKeys) {
        // Goes behind the last column, past any zeros left by removals: adding 66 to {65, 0} gives
        // {65, 0, 66}.
        SetCell(row, length, newkey);
        SetError(self, "");
        // Pitched above the 0.8 of a removal, so the two changes can be told apart by ear.
        Sound(self, other, snd::snd_menumove, 1.2);
    } else {
        Flash(self, Global(lang::l_keymap_overload));
    }
}

}  // namespace

void tsl_Object_o_keymap_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_keymap_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_keymap_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_keymap_Create_0");
    cursor.Set(self, 0);
    paused.SetOn(obj::o_hevendor, 0);
    focus.Set(self, 0);
    errorflash.Set(self, 0);
    // Has to be read before the first draw, which repaints the background. Later it would yield
    // the white or grey of this screen, and Destroy_0 would restore that.
    roomcolour.Set(self, kit::ScriptReal(tsl_Script___background_get_colour, self, self, {}));
    for (int i = 0; i < kRows; ++i)
        kit::Put(kit::At(kname.On(self), i), Global(*kLabels[i]));
    SetError(self, "");
}

void tsl_Object_o_keymap_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_keymap_Step_0");
    // Checked ahead of the capture, so the press that ends editing is not itself taken as a
    // binding. While browsing, the same action closes the screen.
    if (Asked(self, other, 9)) {
        if (kit::Truth(focus.Real(self))) {
            // What scr_savemap returns replaces the table before the settings are saved.
            kit::Put(key.Global(), kit::CallScript(tsl_Script_scr_savemap, self, other, {Global(key).Arg()}));
            focus.Set(self, 0);
            Save(self, other);
            Clear(self, other);
            Sound(self, other, snd::snd_menuback, 1);
        } else {
            instance_destroy.Do(self, other, {});
        }
    }
    trace.Line(2);
    double newkey = kNothing;
    // Read after the pause check, which may just have cleared focus, and before the confirm check,
    // which may set it. The press that starts editing is therefore not captured in the same step.
    const bool editing = kit::Truth(focus.Real(self));
    if (editing && kit::Equal(RValue_ToReal(joy.Global()), 1)) {
        const RValue* history = jhis.Global();
        // The lowest-numbered fresh button wins; others pressed in the same step are ignored.
        for (int b = 0; b <= 32; ++b)
            if (kit::Truth(kit::RealAt(history, b, 0)) && !kit::Truth(kit::RealAt(history, b, 1))) {
                // Button 0 becomes -1 and button 32 becomes -33. The extra 1 keeps button 0 from
                // turning into 0, the empty slot.
                newkey = -b - 1;
                break;
            }
    }
    trace.Line(4);
    // Code 1 asks for any key. The return after the capture keeps a key being bound, an arrow for
    // instance, from acting on the menu as well.
    if (editing && (kit::Truth(keyboard_check_pressed.Real(self, other, {Real(1)})) || !kit::Equal(newkey, kNothing))) {
        Capture(self, other, newkey);
        return;
    }
    trace.Line(5);
    // This check and those below read focus afresh instead of using editing, so once confirm has
    // set it, cancel, movement and F12 are ignored for the rest of the step.
    if (Asked(self, other, 7) && !kit::Truth(focus.Real(self))) {
        focus.Set(self, 1);
        Clear(self, other);
        SetError(self, "");
        Sound(self, other, snd::snd_menuselect, 1);
        Save(self, other);
    }
    if (Asked(self, other, 8) && !kit::Truth(focus.Real(self))) instance_destroy.Do(self, other, {});
    trace.Line(7);
    RValue out;
    // Alarm 0 holds -1 when it is not running; while it runs, the cursor stays put.
    Variable_GetValue(self, alarm.Id(), 0, &out);
    const bool waiting = !kit::Equal(kit::Value::Take(std::move(out)).Real(), -1);
    if (Asked(self, other, 2) && !waiting && !kit::Truth(focus.Real(self))) {
        Sound(self, other, snd::snd_menumove, 1);
        cursor.Set(self, cursor.Real(self) - 1);
        // Wraps from row 0 to row 8, as the move down wraps from 8 to 0. Capture and Draw_0 use
        // the cursor as a row number and depend on this range.
        if (kit::Equal(cursor.Real(self), -1)) cursor.Set(self, kRows - 1);
    }
    if (Asked(self, other, 3) && !waiting && !kit::Truth(focus.Real(self))) {
        Sound(self, other, snd::snd_menumove, 1);
        cursor.Set(self, cursor.Real(self) + 1);
        if (kit::Equal(cursor.Real(self), kRows)) cursor.Set(self, 0);
    }
    trace.Line(9);
    // Asks for the key itself, not for an action, so the reset works whatever the table holds.
    if (kit::Truth(keyboard_check_pressed.Real(self, other, {Real(kF12)})) && !kit::Truth(focus.Real(self))) {
        kit::CallScript(tsl_Script_scr_defaultmap, self, other, {});
        Save(self, other);
        Sound(self, other, snd::snd_resetkeys, 1);
    }
}

void tsl_Object_o_keymap_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_keymap_Draw_0");
    // In a room 640 wide startx is 130: labels end at 120 and bindings start at 140. Row i lies at
    // 96 + 27 * i, so row 8 is at 312.
    const double width = room_width.Real(self);
    startx.Set(self, width / 2 - 190);
    shiftx.Set(self, 0);
    starty.Set(self, 96);
    inbtw.Set(self, 27);
    nameloc.Set(self, -10);
    settloc.Set(self, 10);
    c_.Set(self, kGrey);
    const double sx = startx.Real(self), dx = shiftx.Real(self), sy = starty.Real(self), gap = inbtw.Real(self);
    const double row = cursor.Real(self), c = c_.Real(self);
    const bool editing = kit::Truth(focus.Real(self));
    kit::CallScript(tsl_Script___background_set_colour, self, other, {Real(editing ? kGrey : kWhite)});
    // Drawn before the texts so that they lie on top. For row 2 the bar runs from 153 to 180.
    draw_rectangle_colour.Do(self, other,
                             {Real(0), Real(sy + gap * row + 3), Real(width), Real(sy + gap * (row + 1) + 3), Real(c),
                              Real(c), Real(c), Real(c), Real(0)});
    trace.Line(4);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_halign.Do(self, other, {Real(1)});
    // Bottom alignment: the y given to textExt is the lower edge, and a wrapped message grows
    // upwards, away from the rows.
    draw_set_valign.Do(self, other, {Real(2)});
    // Turns # into line breaks. The binding lists are measured through it too, so that the
    // measured text matches the drawn one.
    auto hashed = [&](const kit::Value& text) { return kit::Call(string_hash_to_newline, self, other, {text.Arg()}); };
    auto textExt = [&](double y, const kit::Value& text, double colour) {
        draw_text_ext_colour.Do(self, other,
                                {Real(width * 0.5), Real(y), hashed(text).Arg(), Real(-1), Real(width - 20),
                                 Real(colour), Real(colour), Real(colour), Real(colour), Real(1)});
    };
    if (editing) {
        clr.Set(self, kWhite);
        // The outline goes underneath; the plain text is drawn over it at the same place, and
        // stays in later frames.
        if (kit::Truth(errorflash.Real(self))) {
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(width * 0.5), Real(sy - 62), error_.Get(self).Arg(), Real(kWhite), Real(width - 20)});
            errorflash.Set(self, 0);
        }
        textExt(sy - 62, error_.Get(self), kWhite);
        textExt(sy - 12,
                kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                {Global(lang::l_control_help2).Arg(), Assigned(self, other, 9).Arg()}),
                kWhite);
    } else {
        clr.Set(self, kBlack);
        textExt(sy - 12,
                kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                {Global(lang::l_control_help1).Arg(), Assigned(self, other, 7).Arg(),
                                 Assigned(self, other, 8).Arg(), Assigned(self, other, 9).Arg()}),
                kBlack);
    }
    trace.Line(6);
    const double ink = clr.Real(self);
    draw_set_halign.Do(self, other, {Real(0)});
    kit::Value end = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                     {Global(lang::l_control_end).Arg(), Assigned(self, other, 9).Arg()});
    draw_text_colour.Do(self, other,
                        {Real(10), Real(14), hashed(end).Arg(), Real(ink), Real(ink), Real(ink), Real(ink), Real(1)});
    // The rows count from their top edge, unlike the lines above.
    draw_set_valign.Do(self, other, {Real(0)});
    trace.Line(7);
    for (int i = 0; i < kRows; ++i) {
        draw_set_halign.Do(self, other, {Real(2)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_menu)});
        kit::Value label = kit::Call(string_, self, other, {Label(self, i).Arg()});
        draw_text.Do(self, other, {Real(sx + dx * i + nameloc.Real(self)), Real(sy + gap * i), hashed(label).Arg()});
        draw_set_halign.Do(self, other, {Real(0)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
        std::string s;
        const int length = kit::Length(key.Global(), i);
        for (int j = 0; j < length; ++j) {
            j_.Set(self, j);
            const double code = Cell(i, j);
            // Empty slots add neither a name nor a comma: {37, 0, 65} lists two names.
            if (kit::Equal(code, 0)) continue;
            if (!s.empty()) s += ", ";
            kit::Value name = kit::Call(string_, self, other, {KeyName(self, other, code).Arg()});
            s += name.Text();
        }
        kit::Value list = kit::Value::Take(kit::Str(s));
        // The space from the start of the bindings to the right edge of the room, 500 when it is
        // 640 wide.
        const double w = width - sx - settloc.Real(self);
        double yoff = 0, sep = -1;
        // A list too wide for one line switches to the small font and is centred on a point 16
        // below the row's top.
        if (!kit::Less(string_width.Real(self, other, {hashed(list).Arg()}), w)) {
            draw_set_valign.Do(self, other, {Real(1)});
            draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
            yoff = 16;
            // Measured after the font change, since the height depends on the small font. From 40
            // upwards the lines are set 10 apart and the block moves up by 3.
            if (!kit::Less(string_height_ext.Real(self, other, {hashed(list).Arg(), Real(-1), Real(w)}), 40)) {
                sep = 10;
                yoff = 13;
            }
        }
        draw_text_ext.Do(self, other,
                         {Real(sx + dx * i + settloc.Real(self)), Real(sy + gap * i + yoff), hashed(list).Arg(),
                          Real(sep), Real(w)});
        // The head of the loop does not set the vertical alignment. Without this, the label after
        // a long list would be centred on its y instead of hanging from it.
        draw_set_valign.Do(self, other, {Real(0)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_menu)});
    }
}

void tsl_Object_o_keymap_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_keymap_Destroy_0");
    // The draw paints the room white (grey while editing); the title's white
    // icons would vanish into it once the screen is gone.
    kit::CallScript(tsl_Script___background_set_colour, self, other, {Real(roomcolour.Real(self))});
    // Both ways of closing in Step_0 destroy the instance and so end here, which is why saving and
    // the return to the options are not repeated there.
    Save(self, other);
    kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_options)});
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuback)});
    Clear(self, other);
}
