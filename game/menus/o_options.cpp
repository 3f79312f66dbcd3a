// The settings screen o_options of the title room: the rows of the settings
// table as a list that scrolls diagonally under a fixed highlight bar, with
// the selected row's description in a band at the top. Every change is written
// to the settings file at once; some rows act at once or open another screen.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>
#include <string>

namespace {

// Runs a settings list over the global setting table, where column 0 holds a row's name, column 1
// its description, column 2 the number of the column now chosen, and columns 3 onward the choices.
// Create copies the display order onto the instance, and Step and Draw turn the cursor into a
// table row through that copy. Step works in a fixed order: value changes, cursor moves, the
// effect of a changed row, the gamepad text, then the back key. Leaving goes through
// instance_destroy, which runs the Destroy event and so clears the input.
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin audio_master_gain("audio_master_gain");
const kit::Builtin url_open_ext("url_open_ext");
const kit::Builtin gamepad_is_connected("gamepad_is_connected");
const kit::Builtin gamepad_get_description("gamepad_get_description");
const kit::Builtin gamepad_button_count("gamepad_button_count");
const kit::Builtin string_("string");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_circle_colour("draw_circle_colour");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");

// Its own variables.
const kit::Var cursor("cursor");
const kit::Var customorder("customorder");
const kit::Var inbtw("inbtw");
const kit::Var shiftx("shiftx");
const kit::Var starty("starty");
const kit::Var startx("startx");
const kit::Var nameloc("nameloc");
const kit::Var settloc("settloc");
const kit::Var c_("c");
// Built-in variables.
const kit::Var alarm("alarm");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var visible("visible");
const kit::Var room_width("room_width");
const kit::Var room_height("room_height");
// Globals and the controller's.
const kit::Var setting("setting");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var padid("padid");
const kit::Var paused("paused");
const kit::Var l_back("l_back");
const kit::Var l_sd9("l_sd9");
const kit::Var l_sd13("l_sd13");

using kit::Real;

constexpr double kBlack = 0, kWhite = 16777215, kGrey = 8421504;
// Negative, so it cannot clash with a table row; Cell answers 0 for it, as for any row out of
// range.
constexpr int kSeparator = -4;
// The entries in display order: rows of the settings table, -4 a blank line.
constexpr int kOrder[] = {23, 5, 10, 6, 3, -4, 2, 0, 1, 8, 21, -4, 4, 7, 11, 15, -4, 13, 9, 12, 14, -4, 16, 19, 17, 18};
constexpr int kEntries = sizeof kOrder / sizeof kOrder[0];

// The build's web pages: the maker's store page, website and social-network
// page, and the game's own store page.
const char* Page(int row)
{
    // The rows listed here must match the web page cases in Step. Any other row gives null, which
    // must not reach kit::Str.
    switch (row) {
    case 16: return "https://store.example.com/developer/velocara-team";
    case 19: return "https://velocara.example.com";
    case 17: return "https://social.example.com/velocara";
    case 18: return "https://store.example.com/app/velocara";
    default: return nullptr;
    }
}

// These numbers go straight to scr_keycheck and scr_assignedkey, so they have to agree with the
// numbering those scripts use.
enum Action { Left = 0, Right = 1, Up = 2, Down = 3, Confirm = 7, Cancel = 8, Pause = 9 };

// Step asks with mode 1 to act on a key, Draw with mode 0 to nudge the selected value.
bool Key(CInstance* self, CInstance* other, int action, int mode)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(mode), Real(0)}));
}
kit::Value Global(const kit::Var& v)
{
    // A global that does not exist yet reads as 0 instead of being dereferenced as null.
    const RValue* p = v.Global();
    return p ? kit::Value::Copy(*p) : kit::Value(0.0);
}
kit::Value Text(const char* s) { return kit::Value::Take(kit::Str(s)); }

// Element [row, col] of the settings table (0 when absent).
kit::Value Cell(int row, int col)
{
    const RValue* a = setting.Global();
    if (a == nullptr || a->Kind() != RValueKind::Array || a->pRefArray == nullptr) return kit::Value(0.0);
    const RefArray* r = a->pRefArray;
    // Rows differ in length, so the column is checked against its own row and not against a common
    // width.
    if (row < 0 || row >= r->m_rowCount || col < 0 || col >= r->m_pRows[row].m_length) return kit::Value(0.0);
    return kit::Value::Copy(r->m_pRows[row].m_pItems[col]);
}

int Entry(CInstance* self, int i)
{
    // An array filled with a single index is read back as row 0 of a two-dimensional one, hence
    // the 0 here and in Count.
    const double v = kit::RealAt(customorder.On(self), 0, i);
    return int(v);
}
// Blanks are counted too, so this is 26 for kOrder and the last cursor position is 25.
int Count(CInstance* self) { return kit::Length(customorder.On(self), 0); }

void Open(CInstance* self, CInstance* other, int object)
{
    // The new screen is created while this instance still exists. The caller should return
    // straight afterwards, since instance_destroy does not stop the running event.
    kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(object)});
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    instance_destroy.Do(self, other, {});
}

kit::Value KeyName(CInstance* self, CInstance* other, int action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}

}  // namespace

void tsl_Object_o_options_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_options_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_options_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_options_Create_0");
    cursor.Set(self, 0);
    paused.SetOn(obj::o_hevendor, 0);
    trace.Line(3);
    for (int i = 0; i < kEntries; ++i) kit::Put(kit::At(customorder.On(self), i), kOrder[i]);
    trace.Line(4);
    // The description of row 9 names the key assigned to Confirm, so it is put together each time
    // the screen is created and not kept as fixed text.
    kit::Put(kit::At(setting.Global(), 9, 1),
             kit::CallScript(tsl_Script_scr_stringtogether, self, other, {Global(l_sd9).Arg(), KeyName(self, other, Confirm).Arg()}));
}

void tsl_Object_o_options_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_options_Alarm_0");
    // Reached one step after row 9 was changed. The input is cleared by the Destroy event that
    // instance_destroy sets off, so no call for it is needed here.
    kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_keymap)});
    instance_destroy.Do(self, other, {});
}

void tsl_Object_o_options_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_options_Step_0");
    // Value changes and cursor moves wait while the key remapping screen is on its way.
    const bool idle = [&] {
        RValue out;
        Variable_GetValue(self, alarm.Id(), 0, &out);
        const double a = RValue_ToReal(&out);
        RValue_Free(&out);
        // GameMaker holds a stopped alarm at -1. The test is made once at the top, so an alarm set
        // further down takes effect from the next step.
        return kit::Equal(a, -1);
    }();
    bool changed = false;
    // Reads the cursor anew at each call, so after a move it gives the row moved to.
    auto row = [&] { return Entry(self, int(cursor.Real(self))); };
    // Steps the chosen column of the current row and wraps within 3 to length - 1. With length 6
    // the choices are columns 3 to 5: from 5 a step right gives 6 and wraps to 3, from 3 a step
    // left gives 2 and wraps to 5. A row with one choice (length 4) stays on 3 but still sets
    // changed, which is how the rows that open something are triggered.
    auto change = [&](int step) {
        const int r = row();
        const int length = kit::Length(setting.Global(), r);
        double v = Cell(r, 2).Real() + step;
        if (step < 0 && kit::Equal(v, 2)) v = length - 1;
        if (step > 0 && kit::Equal(v, length)) v = 3;
        kit::Put(kit::At(setting.Global(), r, 2), v);
        changed = true;
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuselect), Real(1)});
        // Saving has to follow the write to the table above, or the file would be given the old
        // value.
        kit::CallScript(tsl_Script_scr_savesettings, self, other, {});
    };
    trace.Line(2);
    if (Key(self, other, Left, 1) && idle) change(-1);
    trace.Line(3);
    // Confirm counts as a step to the right, so it both advances a value and sets off the rows
    // that act at once.
    if ((Key(self, other, Right, 1) || Key(self, other, Confirm, 1)) && idle) change(+1);
    const int n = Count(self);
    trace.Line(4);
    if (Key(self, other, Up, 1) && idle) {
        int c = int(cursor.Real(self)) - 1;
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
        // The wrap comes before the blank test, so the entry tested is one that exists. From 0 the
        // cursor goes to 25; from 6 it reaches the blank at 5 and lands on 4.
        if (c == -1) c = n - 1;
        if (Entry(self, c) == kSeparator) c -= 1;
        cursor.Set(self, c);
    }
    trace.Line(5);
    if (Key(self, other, Down, 1) && idle) {
        int c = int(cursor.Real(self)) + 1;
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
        // Mirrors the upward move: 25 goes to 26 and wraps to 0, while 4 reaches the blank at 5
        // and lands on 6.
        if (c == n) c = 0;
        if (Entry(self, c) == kSeparator) c += 1;
        cursor.Set(self, c);
    }
    trace.Line(6);
    // The effect is that of the row under the cursor once it has moved: a
    // change pressed together with a move acts for the row moved to.
    if (changed) {
        const int r = row();
        switch (r) {
        case 3: kit::CallScript(tsl_Script_scr_scalechange, self, other, {Real(0)}); break;
        // Column 3 is silence and each further column adds a fifth: column 5 gives 0.4 and column
        // 8 gives full gain, 1.
        case 5: audio_master_gain.Do(self, other, {Real((Cell(5, 2).Real() - 3) * 0.2)}); break;
        // The key remapping screen is opened by the alarm event instead of through Open. Until it
        // fires, idle is false and the list stands still.
        case 9: Variable_SetValue(self, alarm.Id(), 0, kit::Value(1.0).Ptr()); break;
        case 10:
            kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                            {Global(track1).Arg(), Global(track2).Arg(), Real(1), Real(250)});
            break;
        // These three rows return at once, because the instance has just been destroyed and the
        // back key code below would otherwise still run for it.
        case 12: Open(self, other, obj::o_credits); return;
        case 14: Open(self, other, obj::o_soundtest); return;
        case 23: Open(self, other, obj::o_language); return;
        case 16:
        case 19:
        case 17:
        case 18: url_open_ext.Do(self, other, {kit::Str(Page(r)), kit::Str("_blank")}); break;
        default: break;
        }
    }
    trace.Line(7);
    // The question marks stay when no gamepad is connected, so the description still has something
    // to show in both places.
    kit::Value pad = Text("???"), buttons = Text("???");
    const kit::Value id = Global(padid);
    if (kit::Truth(gamepad_is_connected.Real(self, other, {id.Arg()}))) {
        pad = kit::Call(gamepad_get_description, self, other, {id.Arg()});
        buttons = kit::Call(string_, self, other, {kit::Call(gamepad_button_count, self, other, {id.Arg()}).Arg()});
    }
    // Rebuilt in each step while row 13 is selected, so plugging in or removing a gamepad shows
    // without leaving the row.
    if (row() == 13)
        kit::Put(kit::At(setting.Global(), 13, 1),
                 kit::CallScript(tsl_Script_scr_stringtogether, self, other, {Global(l_sd13).Arg(), pad.Arg(), buttons.Arg()}));
    trace.Line(8);
    if ((Key(self, other, Pause, 1) || Key(self, other, Cancel, 1)) && !kit::Less(image_index.Real(self), 2)) {
        // The main menu is made visible just on this way out; the rows that open another screen
        // leave it as it is.
        visible.SetOn(obj::o_mainmenu, 1);
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuback)});
        instance_destroy.Do(self, other, {});
    }
    // The back key waits for the opening frames (the first two steps), so the
    // press that closed the screen this one came back from does not close it
    // too; then the animation holds, or its frames would cycle back under 2
    // and lose every other press.
    if (!kit::Less(image_index.Real(self), 2)) image_speed.Set(self, 0);
}

void tsl_Object_o_options_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_options_Draw_0");
    const double rw = room_width.Real(self), rh = room_height.Real(self);
    const int c = int(cursor.Real(self));
    // The start point moves against the cursor, which keeps the selected row in place: entry i
    // lies at y = 176 + 27 * (i - c) and x = rw / 2 + 30 - 10 * (i - c). With c = 2, sy is 122 and
    // entry 2 lands on 176 again, while entry 3 sits 27 lower and 10 further left.
    const double gap = 27, shift = -10, sy = 176 - c * gap, sx = rw / 2 + 30 - c * shift, nloc = -10, sloc = 10;
    inbtw.Set(self, gap);
    shiftx.Set(self, shift);
    starty.Set(self, sy);
    startx.Set(self, sx);
    nameloc.Set(self, nloc);
    settloc.Set(self, sloc);
    c_.Set(self, kGrey);
    trace.Line(2);
    // The cursor terms cancel out, so the bar runs from y = 179 to 206 whatever the cursor is.
    draw_rectangle_colour.Do(self, other,
                             {Real(0), Real(sy + gap * c + 3), Real(rw), Real(sy + gap * (c + 1) + 3), Real(kGrey),
                              Real(kGrey), Real(kGrey), Real(kGrey), Real(0)});
    draw_set_valign.Do(self, other, {Real(0)});
    draw_set_colour.Do(self, other, {Real(kBlack)});
    trace.Line(4);
    const int n = Count(self);
    for (int i = 0; i < n; ++i) {
        const int r = Entry(self, i);
        // Skips the drawing but not the index, which leaves an empty line of the full 27 pixels.
        if (r == kSeparator) continue;
        // Names are right-aligned and values left-aligned, ending and starting 10 pixels either
        // side of a shared slanting axis.
        draw_set_halign.Do(self, other, {Real(2)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
        draw_text.Do(self, other,
                     {Real(sx + shift * i + nloc), Real(sy + gap * i - 2),
                      kit::Call(string_hash_to_newline, self, other, {Cell(r, 0).Arg()}).Arg()});
        draw_set_halign.Do(self, other, {Real(0)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_menu)});
        // The selected value leans 10 pixels towards the key: left for Left, right for Right or
        // Confirm. Both directions together give 0, and then the white outline is left out too.
        double o = 0;
        if (i == c)
            o = -10 * (Key(self, other, Left, 0) ? 1 : 0) +
                (Key(self, other, Right, 0) || Key(self, other, Confirm, 0) ? 10 : 0);
        // Column 2 holds a column number, not a choice counted from 0, so it can be used as the
        // index directly.
        const kit::Value label = Cell(r, int(Cell(r, 2).Real()));
        const double lx = sx + shift * i + sloc + o, ly = sy + gap * i;
        if (!kit::Equal(o, 0))
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(lx), Real(ly), label.Arg(), Real(kWhite)});
        draw_text.Do(self, other, {Real(lx), Real(ly), kit::Call(string_hash_to_newline, self, other, {label.Arg()}).Arg()});
    }
    trace.Line(5);
    kit::CallScript(tsl_Script_draw_relativerect, self, other,
                    {Real(rw / 2), Real(44), Real(rw), Real(88), Real(0), Real(-1), Real(kBlack), Real(0.7)});
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_halign.Do(self, other, {Real(0)});
    draw_set_valign.Do(self, other, {Real(2)});
    draw_set_colour.Do(self, other, {Real(kWhite)});
    trace.Line(7);
    const std::string back = "[" + std::string(KeyName(self, other, Pause).Text()) + "] " + std::string(Global(l_back).Text());
    draw_text.Do(self, other,
                 {Real(10), Real(14), kit::Call(string_hash_to_newline, self, other, {kit::Str(back)}).Arg()});
    trace.Line(8);
    draw_set_halign.Do(self, other, {Real(1)});
    // The alignment is still bottom here, so a description that wraps grows upwards from y = 88
    // and stays in the band. The -1 asks for the font's own line spacing.
    draw_text_ext.Do(self, other,
                     {Real(rw * 0.5), Real(88),
                      kit::Call(string_hash_to_newline, self, other, {Cell(Entry(self, c), 1).Arg()}).Arg(), Real(-1),
                      Real(rw - 50)});
    draw_set_colour.Do(self, other, {Real(kBlack)});
    trace.Line(10);
    const double h = 150;
    kit::CallScript(tsl_Script_draw_relativerect, self, other,
                    {Real(rw - 30), Real(rh * 0.75), Real(5), Real(h), Real(0), Real(-1), Real(kBlack), Real(0.7)});
    // The marker moves down a 150 pixel track in proportion to the cursor, blanks included. The
    // 1.0 keeps the division out of integers: of 26 entries, cursor 12 gives 13 / 26 * 150 = 75,
    // half way, and cursor 25 gives 150, the end.
    const double my = std::round(rh * 0.75 - h / 2 + (c + 1.0) / n * h) - 5;
    draw_circle_colour.Do(self, other, {Real(rw - 30 - 1), Real(my), Real(5), Real(kWhite), Real(kWhite), Real(0)});
}

void tsl_Object_o_options_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_options_Destroy_0");
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
}
