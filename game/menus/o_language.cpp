// The language chooser o_language, opened from the settings screen: three
// entries (follow the system, English, Dutch). Confirming writes the choice to
// "languageset.ini" and restarts the game, whose start loads the texts again;
// a back press returns to the settings screen. The chooser never loads texts
// itself, so until the restart it keeps the language it was opened in.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// Shows a three-row table of language names and ids and stores the chosen id for the next start.
// Create fills customorder with the name in column 0 and the id in column 1, then puts the cursor
// on the stored choice. Step moves the cursor, writes the id under it on confirm, or closes the
// screen; Draw reads the same table and cursor. The global lang is only read here, so the
// highlighted row can differ from the row marked as stored.
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin ini_open("ini_open");
const kit::Builtin ini_write_string("ini_write_string");
const kit::Builtin ini_close("ini_close");
const kit::Builtin audio_stop_sound("audio_stop_sound");
const kit::Builtin game_restart("game_restart");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");

const kit::Var cursor("cursor");
const kit::Var customorder("customorder");
const kit::Var inbtw("inbtw");
const kit::Var starty("starty");
const kit::Var startx("startx");
const kit::Var c_("c");
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var room_width("room_width");
const kit::Var paused("paused");
const kit::Var lang_("lang");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var oldtrack1("oldtrack1");
const kit::Var oldtrack2("oldtrack2");

using kit::Real;

constexpr double kBlack = 0, kWhite = 16777215, kGrey = 8421504;
constexpr int kRows = 3;
// Ids in row order, matching the names that Create puts in column 0. A new language needs a larger
// kRows, an id here and a name there.
constexpr const char* kIds[kRows] = {"def", "en", "nl"};

enum Action { Up = 2, Down = 3, Confirm = 7, Cancel = 8, Pause = 9 };

// True only for a fresh press (mode 1), so holding a key does not run the cursor through the list.
bool Pressed(CInstance* self, CInstance* other, int action)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(1), Real(0)}));
}

kit::Value Global(const kit::Var& v)
{
    const RValue* p = v.Global();
    return p ? kit::Value::Copy(*p) : kit::Value(0.0);
}

// Column col of entry row (an empty text when absent).
kit::Value Cell(CInstance* self, int row, int col)
{
    const RValue* a = customorder.On(self);
    if (a == nullptr || a->Kind() != RValueKind::Array || a->pRefArray == nullptr) return kit::Value::Take(kit::Str(""));
    const RefArray* r = a->pRefArray;
    // The row is checked before its length is read, since m_pRows[row] is valid only for an
    // existing row.
    if (row < 0 || row >= r->m_rowCount || col < 0 || col >= r->m_pRows[row].m_length)
        return kit::Value::Take(kit::Str(""));
    return kit::Value::Copy(r->m_pRows[row].m_pItems[col]);
}

// Counts the rows actually in the table, or 0 when the variable holds no array. Step wraps the
// cursor by this count and Draw lists that many rows.
int Rows(CInstance* self)
{
    const RValue* a = customorder.On(self);
    if (a == nullptr || a->Kind() != RValueKind::Array || a->pRefArray == nullptr) return 0;
    return a->pRefArray->m_rowCount;
}

// Whether entry row's id is the stored choice (compared exactly, case included).
bool IsSaved(CInstance* self, int row)
{
    const kit::Value saved = Global(lang_);
    const kit::Value id = Cell(self, row, 1);
    // A missing global comes back as the number 0, so the string tests make it match no row
    // instead of comparing it as text.
    return saved.IsString() && id.IsString() && saved.Text() == id.Text();
}

}  // namespace

void tsl_Object_o_language_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_language_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_language_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_language_Create_0");
    cursor.Set(self, 0);
    trace.Line(2);
    paused.SetOn(obj::o_hevendor, 0);
    trace.Line(3);
    // Only this name is a localised text; the two languages are named in their own language, so
    // that their readers can find them.
    kit::Put(kit::At(customorder.On(self), 0, 0), Global(lang::l_systemdefault));
    kit::Put(kit::At(customorder.On(self), 1, 0), kit::Value::Take(kit::Str("English")));
    kit::Put(kit::At(customorder.On(self), 2, 0), kit::Value::Take(kit::Str("Nederlands")));
    for (int i = 0; i < kRows; ++i) kit::Put(kit::At(customorder.On(self), i, 1), kit::Value::Take(kit::Str(kIds[i])));
    trace.Line(4);
    const int n = Rows(self);
    // Row 0 is skipped because the cursor already stands there, so "def" or an unknown id leaves
    // it at 0, while "nl" moves it to 2. The table has to be filled before this search.
    for (int i = 1; i != n; ++i)
        if (IsSaved(self, i)) {
            cursor.Set(self, i);
            break;
        }
}

void tsl_Object_o_language_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_language_Step_0");
    const int n = Rows(self);
    trace.Line(1);
    if (Pressed(self, other, Confirm)) {
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuselect), Real(1)});
        ini_open.Do(self, other, {kit::Str("languageset.ini")});
        // Column 1 holds the id, so the file gets "nl" and not the displayed name.
        ini_write_string.Do(self, other,
                            {kit::Str("Language"), kit::Str("id"), Cell(self, int(cursor.Real(self)), 1).Arg()});
        // The written value reaches the disk when the file is closed, so this has to come before
        // the restart.
        ini_close.Do(self, other, {});
        // Stops the sounds of all four track globals and sets each to -1, so that no handle of a
        // stopped sound is carried on.
        for (const kit::Var* track : {&oldtrack1, &oldtrack2, &track1, &track2}) {
            if (const RValue* h = track->Global()) audio_stop_sound.Do(self, other, {*h});
            kit::Put(track->Global(), -1);
        }
        game_restart.Do(self, other, {});
    }
    trace.Line(2);
    if (Pressed(self, other, Up)) {
        int c = int(cursor.Real(self)) - 1;
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
        // Wraps from the first row to the last: from 0 the step gives -1, which becomes 2 with
        // three rows.
        if (c == -1) c = n - 1;
        cursor.Set(self, c);
    }
    trace.Line(3);
    if (Pressed(self, other, Down)) {
        int c = int(cursor.Real(self)) + 1;
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove), Real(1)});
        // Wraps the other way, from 2 to 3 and so to 0. Up and Down are handled one after the
        // other, so pressing both in one step leaves the cursor where it was.
        if (c == n) c = 0;
        cursor.Set(self, c);
    }
    trace.Line(4);
    // Only these two keys are held back by the frame count; confirming and moving work from the
    // first step. Leaving this way writes nothing to the file.
    if ((Pressed(self, other, Pause) || Pressed(self, other, Cancel)) && !kit::Less(image_index.Real(self), 2))
        instance_destroy.Do(self, other, {});
    // The back key waits for the opening frames (the first two steps), so the
    // press that closed the screen this one came back from does not close it
    // too; then the animation holds, or its frames would cycle back under 2
    // and lose every other press.
    if (!kit::Less(image_index.Real(self), 2)) image_speed.Set(self, 0);
}

void tsl_Object_o_language_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_language_Draw_0");
    const double rw = room_width.Real(self);
    const double gap = 27, sy = 150, sx = rw / 2 - 50;
    inbtw.Set(self, gap);
    starty.Set(self, sy);
    startx.Set(self, sx);
    c_.Set(self, kGrey);
    const int c = int(cursor.Real(self));
    trace.Line(2);
    // The filled bar behind the selected row, 27 high and 3 lower than the text's top. For row 1
    // it spans 180 to 207 while the name starts at 177. It is drawn before the names so that they
    // stay on top.
    draw_rectangle_colour.Do(self, other,
                             {Real(0), Real(sy + gap * c + 3), Real(rw), Real(sy + gap * (c + 1) + 3), Real(kGrey),
                              Real(kGrey), Real(kGrey), Real(kGrey), Real(0)});
    trace.Line(3);
    // Offset 17 puts the pointer close to the middle of the bar: 194 for row 1, whose bar is
    // centred on 193.5.
    draw_sprite.Do(self, other, {Real(spr::spr_cursor), Real(5), Real(sx - 50), Real(sy + gap * c + 17)});
    trace.Line(4);
    draw_set_valign.Do(self, other, {Real(0)});
    draw_set_colour.Do(self, other, {Real(kBlack)});
    trace.Line(5);
    const int n = Rows(self);
    for (int i = 0; i != n; ++i) {
        draw_set_halign.Do(self, other, {Real(0)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_menu)});
        const kit::Value name = Cell(self, i, 0);
        // The white outline marks the stored language, independently of the bar, which follows the
        // cursor.
        if (IsSaved(self, i))
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(sx), Real(sy + gap * i), name.Arg(), Real(kWhite)});
        draw_text.Do(self, other,
                     {Real(sx), Real(sy + gap * i), kit::Call(string_hash_to_newline, self, other, {name.Arg()}).Arg()});
    }
    trace.Line(6);
    kit::CallScript(tsl_Script_draw_relativerect, self, other,
                    {Real(rw / 2), Real(44), Real(rw), Real(88), Real(0), Real(-1), Real(kBlack), Real(0.7)});
    trace.Line(7);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    draw_set_halign.Do(self, other, {Real(0)});
    // Bottom alignment for both texts in the upper band: the y values 14 and 88 are lower edges,
    // and a help text that wraps grows upwards instead of into the list.
    draw_set_valign.Do(self, other, {Real(2)});
    draw_set_colour.Do(self, other, {Real(kWhite)});
    const kit::Value key = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(Pause), Real(-1)});
    // With a key named "P" and the text "Back" this reads "[P] Back".
    const std::string back = "[" + std::string(key.Text()) + "] " + std::string(Global(lang::l_back).Text());
    draw_text.Do(self, other,
                 {Real(10), Real(14), kit::Call(string_hash_to_newline, self, other, {kit::Str(back)}).Arg()});
    trace.Line(8);
    draw_set_halign.Do(self, other, {Real(1)});
    draw_text_ext.Do(self, other,
                     {Real(rw * 0.5), Real(88),
                      kit::Call(string_hash_to_newline, self, other, {Global(lang::l_languagehelp).Arg()}).Arg(),
                      Real(-1), Real(rw - 50)});
    // The colour is shared drawing state, so the white of the upper texts is not left behind.
    draw_set_colour.Do(self, other, {Real(kBlack)});
}

// Recreates the options menu and asks for the menu music again. Clearing the input comes last,
// after the new menu exists.
void tsl_Object_o_language_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_language_Destroy_0");
    kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_options)});
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuback)});
    kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(snd::a_menu), Real(snd::a_menu)});
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
}
