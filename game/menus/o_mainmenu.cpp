// The title screen's menu o_mainmenu: Quit, the three save slots and Settings
// in one row of icons. Moving onto a slot loads it so that its label shows its
// progress; confirm starts it through a room wipe, ends the game or opens the
// options; holding restart and then confirm deletes a slot's file. The same
// object carries the typed codes of the hidden modes, the demo mode and the
// debug start.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// Runs a five-entry menu whose cursor, labels and file marks share one index: 0 quits, 1 to 3 are
// save slots and 4 opens the settings. Create checks the slot files, loads the current slot and
// fills the labels. Step then handles movement, confirm, the delete gesture, its release and the
// typed codes in that order, and Draw shows the result. A game starts by creating a transition
// whose target is the global saveroom, so loading or setting that room has to come first. While a
// transition exists or the menu is hidden, movement and confirm are ignored.
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin file_exists("file_exists");
const kit::Builtin file_delete("file_delete");
const kit::Builtin game_end("game_end");
const kit::Builtin window_set_cursor("window_set_cursor");
const kit::Builtin string_("string");
const kit::Builtin string_lower("string_lower");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_width_ext("string_width_ext");
const kit::Builtin keyboard_check("keyboard_check");
const kit::Builtin keyboard_check_pressed("keyboard_check_pressed");
const kit::Builtin randomize("randomize");
const kit::Builtin irandom_range("irandom_range");
const kit::Builtin irandom("irandom");
const kit::Builtin random_range("random_range");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_get_alpha("draw_get_alpha");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin draw_line_width("draw_line_width");

// Its own variables.
const kit::Var fileexists("fileexists");
// An index from 0 to 4; menu uses the same numbering, and fileexists uses it for 1 to 3.
const kit::Var cursor("cursor");
const kit::Var menu("menu");
// The full length of the delete gesture in steps; deletecountdown runs down from it and is reset
// to it.
const kit::Var deletestart("deletestart");
const kit::Var deletecountdown("deletecountdown");
const kit::Var alph("alph");
// What Draw adds to alph each time. At 0 the settings tip stays invisible for good.
const kit::Var alphinc("alphinc");
const kit::Var floatiness("floatiness");
const kit::Var demostring("demostring");
// Has the same name as g_slot below but is used on the instance, while g_slot is used as the
// global.
const kit::Var slot_("slot");
const kit::Var a_("a");
const kit::Var target("target");
// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var xstart("xstart");
const kit::Var ystart("ystart");
const kit::Var visible("visible");
const kit::Var alarm("alarm");
const kit::Var room_width("room_width");
const kit::Var keyboard_string("keyboard_string");
// Globals.
const kit::Var g_slot("slot");
const kit::Var saveroom("saveroom");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var permadeath("permadeath");
const kit::Var demomode("demomode");
const kit::Var debugmode("debugmode");
const kit::Var fartmode("fartmode");
const kit::Var invincible("invincible");
const kit::Var flag("flag");
const kit::Var hiscore("hiscore");
const kit::Var charray("charray");
const kit::Var l_quit("l_quit");
const kit::Var l_settings("l_settings");
const kit::Var l_delete("l_delete");
const kit::Var l_filedeleted("l_filedeleted");
const kit::Var l_settingspopup("l_settingspopup");
// The controller's.
const kit::Var slowflash("slowflash");

using kit::Real;

constexpr int kEntries = 5;
constexpr double kSpacing = 36;
constexpr double kBlack = 0, kWhite = 16777215, kGrey115 = 7566195;
constexpr int vk_tab = 9, vk_control = 17, vk_p = 80, vk_q = 81, vk_r = 82, vk_t = 84;
// Flags are numbered 0 to 21; the debug start sets the last two by number, so the count has to
// cover them.
constexpr int kFlags = 22;

const char* const kReady = "Press a button to start!";

// Actions of the input layer.
enum Action { Left = 0, Right = 1, Restart = 6, Confirm = 7 };
// Held is true on every step the key is down, the other two on the step where it changes. The
// delete gesture depends on the difference.
enum Mode { Held = 0, Pressed = 1, Released = 2 };

bool Key(CInstance* self, CInstance* other, int action, int mode)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(mode), Real(0)}));
}
// Asks for a key code directly, past the action numbers that Key uses.
bool RawHeld(CInstance* self, CInstance* other, int key) { return kit::Truth(keyboard_check.Real(self, other, {Real(key)})); }

kit::Value Global(const kit::Var& v)
{
    const RValue* p = v.Global();
    return p ? kit::Value::Copy(*p) : kit::Value(0.0);
}
double GlobalReal(const kit::Var& v) { return Global(v).Real(); }

// Element i of an instance's one-dimensional array (0 when there is none).
kit::Value Element(CInstance* self, const kit::Var& array, int i)
{
    const RValue* a = array.On(self);
    if (a == nullptr || a->Kind() != RValueKind::Array || a->pRefArray == nullptr) return kit::Value(0.0);
    const RefArray* r = a->pRefArray;
    // A one-dimensional array lives in row 0, so the row count is checked before that row is
    // touched.
    if (r->m_rowCount < 1 || i < 0 || i >= r->m_pRows[0].m_length) return kit::Value(0.0);
    return kit::Value::Copy(r->m_pRows[0].m_pItems[i]);
}
void SetElement(CInstance* self, const kit::Var& array, int i, kit::Value v) { kit::Put(kit::At(array.On(self), i), std::move(v)); }

// Slot 2 gives "Velocara_Save_2.ini". Checking and deleting both build the name here, so they
// agree on the file.
std::string SlotFile(CInstance* self, CInstance* other, double n)
{
    const kit::Value number = kit::Call(string_, self, other, {Real(n)});
    return "Velocara_Save_" + std::string(number.Text()) + ".ini";
}
bool SlotExists(CInstance* self, CInstance* other, double n)
{
    return kit::Truth(file_exists.Real(self, other, {kit::Str(SlotFile(self, other, n))}));
}
void DeleteSlot(CInstance* self, CInstance* other, double n)
{
    file_delete.Do(self, other, {kit::Str(SlotFile(self, other, n))});
}

bool TransitionExists(CInstance* self, CInstance* other)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(obj::o_transition)}));
}

// A new wipe at (x, y) leading to the saved room.
double StartGame(CInstance* self, CInstance* other, double x, double y)
{
    const double id =
        kit::ScriptReal(tsl_Script_instance_create, self, other, {Real(x), Real(y), Real(obj::o_transition)});
    // The room is read at this moment, so a later change to saveroom does not alter where this
    // transition leads. The target can be set only once the instance exists.
    target.SetOn(int(id), Global(saveroom));
    return id;
}

void Load(CInstance* self, CInstance* other, double n)
{
    kit::CallScript(tsl_Script_scr_loadgame, self, other, {Real(n)});
}
// Called after the slot has been loaded or newly set up, because the label is meant to show that
// slot's progress.
void Relabel(CInstance* self, CInstance* other, int n)
{
    SetElement(self, menu, n, kit::CallScript(tsl_Script_scr_getsavename, self, other, {Real(n)}));
}

// A localised text with its "%0".."%2" filled.
kit::Value Fill(CInstance* self, CInstance* other, const kit::Var& text, const kit::Value& v0)
{
    return kit::CallScript(tsl_Script_scr_stringtogether, self, other, {Global(text).Arg(), v0.Arg()});
}
kit::Value Fill(CInstance* self, CInstance* other, const kit::Var& text, const kit::Value& v0, const kit::Value& v1,
                const kit::Value& v2)
{
    return kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                           {Global(text).Arg(), v0.Arg(), v1.Arg(), v2.Arg()});
}

// Each "#" starts a new row when the label is drawn. The keys listed are the ones DebugStart looks
// at.
kit::Value DebugHelp(CInstance* self, CInstance* other)
{
    const kit::Value n = kit::Call(string_, self, other, {Global(g_slot).Arg()});
    return kit::Value::Take(kit::Str("Debug mode on save slot " + std::string(n.Text()) +
                                     "#+ [Ctrl] All flags true#+ [Tab] Random highscores#+[Q] Start game halfway "
                                     "in#+[T] Battle final boss"));
}

// Every story flag set to v (the table grows to its full length).
void AllFlags(double v)
{
    for (int i = 0; i < kFlags; ++i) kit::Put(kit::At(flag.Global(), i), v);
}

// The debug start: straight into a room with prepared story flags.
void DebugStart(CInstance* self, CInstance* other)
{
    kit::Put(saveroom.Global(), rm::DebugRoom);
    kit::Put(savex.Global(), 0);
    kit::Put(savey.Global(), 0);
    if (RawHeld(self, other, vk_tab)) {
        RValue* scores = hiscore.Global();
        for (int i = 0; i < kit::Height(scores); ++i) {
            // A row whose first value is -2 is left untouched.
            if (kit::Equal(kit::RealAt(scores, i, 0), -2)) continue;
            for (int j = 0; j < 4; ++j)
                if (irandom.Real(self, other, {Real(3)}) >= 2)
                    kit::Put(kit::At(scores, i, j), random_range.Real(self, other, {Real(100), Real(500)}));
        }
    }
    const bool q = RawHeld(self, other, vk_q), t = RawHeld(self, other, vk_t);
    // Ctrl alone fills all flags. Q, P or T held with it switches this off, so Q and T start from
    // their own sets.
    if (RawHeld(self, other, vk_control) && !q && !RawHeld(self, other, vk_p) && !t) AllFlags(1);
    if (q) {
        kit::Put(saveroom.Global(), rm::Beginning_WarpRoom);
        // Clears everything first, so that exactly flags 0, 1, 2 and 8 are set whatever the loaded
        // slot contained.
        AllFlags(0);
        for (int i : {0, 1, 2, 8}) kit::Put(kit::At(flag.Global(), i), 1);
    }
    // Tested after Q, so with both held this room and these flags replace the ones set above.
    if (t) {
        kit::Put(saveroom.Global(), rm::RaviDodOV_TheCore);
        AllFlags(1);
        for (int i = 0; i <= 10; ++i) kit::Put(kit::At(flag.Global(), i), 1);
        for (int i : {20, 21}) kit::Put(kit::At(flag.Global(), i), 1);
    }
    for (int n = 1; n <= 4; ++n) kit::Put(kit::At(charray.Global(), n, 0), 1);
    // Comes last because StartGame reads saveroom, which the branches above may have changed.
    StartGame(self, other, x_.Real(self), y_.Real(self));
}

// A throwaway game in slot n: its (normally absent) file is loaded for the
// new-game defaults and removed again, and the wipe leads to the saved room.
void ThrowawayStart(CInstance* self, CInstance* other, double n)
{
    // The load has to come before the removal, and both before the transition, which takes the
    // room the load left in saveroom.
    Load(self, other, n);
    DeleteSlot(self, other, n);
    a_.Set(self, StartGame(self, other, 0, 0));
}

// Compares everything typed so far with the code words. The whole text has to match, so a stray
// letter in front prevents it; Tab empties the buffer for a new try, and case does not matter.
void TypedCodes(CInstance* self, CInstance* other)
{
    if (kit::Truth(keyboard_check_pressed.Real(self, other, {Real(vk_tab)})))
        keyboard_string.Set(self, kit::Value::Take(kit::Str("")));
    const kit::Value typed = kit::Call(string_lower, self, other, {keyboard_string.Get(self).Arg()});
    const std::string_view s = typed.Text();
    // Turns a mode off silently, or on with a sound; a negative sound number means none is played.
    auto toggle = [&](const kit::Var& mode, int sound) {
        if (kit::Equal(GlobalReal(mode), 1)) {
            kit::Put(mode.Global(), 0);
        } else {
            kit::Put(mode.Global(), 1);
            if (sound >= 0) kit::CallScript(tsl_Script_scr_sound, self, other, {Real(sound), Real(1)});
        }
    };
    bool matched = true;
    if (s == "quibberzam") {
        toggle(fartmode, snd::snd_novelty1);
    } else if (s == "wonky") {
        toggle(debugmode, snd::snd_debug);
    } else if (s == "plinkar") {
        if (kit::Equal(GlobalReal(permadeath), 0)) {
            kit::Put(permadeath.Global(), 1);
            // Without a new seed the platform repeats the same random sequence on each run, and
            // the slot number below would repeat with it.
            randomize.Do(self, other, {});
            // The range from 10000 up cannot meet slots 1 to 3, so the file removed by
            // ThrowawayStart is not one of the player's.
            ThrowawayStart(self, other, irandom_range.Real(self, other, {Real(10000), Real(500000)}));
        }
    } else if (s == "brastiv") {
        toggle(invincible, snd::snd_levelcomplete);
    } else if (s == "yurp") {
        toggle(demomode, -1);
    } else {
        matched = false;
    }
    // A match empties the buffer. Otherwise the same word would match again on the next step and
    // switch the mode straight back.
    if (matched) keyboard_string.Set(self, kit::Value::Take(kit::Str("")));
}

}  // namespace

void tsl_Object_o_mainmenu_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_mainmenu_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_Create_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    trace.Line(2);
    bool any = false;
    for (int n = 1; n <= 3; ++n) {
        const bool exists = SlotExists(self, other, n);
        SetElement(self, fileexists, n, kit::Value(exists ? 1.0 : 0.0));
        // Remembers whether at least one slot is in use, which decides below whether the settings
        // tip fades in.
        any = any || exists;
    }
    trace.Line(3);
    Load(self, other, GlobalReal(g_slot));
    x_.Set(self, room_width.Real(self) / 2);
    const double start = GlobalReal(g_slot);
    cursor.Set(self, start);
    trace.Line(5);
    SetElement(self, menu, 0, Global(l_quit));
    // Plain names for now; a slot's own label is fetched only when it is loaded, here for the
    // current slot and in Step when the cursor reaches another.
    for (int n = 1; n <= 3; ++n) SetElement(self, menu, n, kit::Value::Take(kit::Str("Savefile " + std::to_string(n))));
    // The cursor starts on the current slot; any other start (a throwaway
    // game's slot) is put on the first slot, the menu having five entries.
    int c = int(start);
    // The Equal test also refuses a fractional slot, since int would cut 2.5 down to 2. A slot
    // number such as 48213 fails the range and ends up on slot 1.
    if (!(c >= 1 && c <= 3 && kit::Equal(start, c))) {
        c = 1;
        cursor.Set(self, 1);
        kit::Put(g_slot.Global(), 1);
        Load(self, other, 1);
    }
    Relabel(self, other, c);
    SetElement(self, menu, 4, Global(l_settings));
    trace.Line(6);
    kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(snd::a_menu), Real(snd::a_menu)});
    floatiness.Set(self, 0.3);
    // 150 steps, shown to the player as 150 / 30 = 5 seconds.
    deletestart.Set(self, 150);
    deletecountdown.Set(self, 150);
    alph.Set(self, 0);
    // The tip appears only when no slot has a file. Adding 0.05 per Draw makes it fully visible
    // after about 20 draws.
    alphinc.Set(self, any ? 0 : 0.05);
    kit::Put(permadeath.Global(), 0);
    trace.Line(9);
    demostring.Set(self, kit::Value::Take(kit::Str(kReady)));
    // A transition already present means the title was reached through one, so the demo text
    // thanks the player for 240 steps before Alarm_0 puts the usual prompt back.
    if (TransitionExists(self, other)) {
        demostring.Set(self,
                       kit::Value::Take(kit::Str("Thank you for playing!#Want to continue later?#Feel free to take a card!")));
        Variable_SetValue(self, alarm.Id(), 0, kit::Value(240.0).Ptr());
    }
}

void tsl_Object_o_mainmenu_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_Alarm_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    demostring.Set(self, kit::Value::Take(kit::Str(kReady)));
}

void tsl_Object_o_mainmenu_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_Step_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    const bool shown = kit::Truth(visible.Real(self));
    trace.Line(2);
    const bool left = Key(self, other, Left, Pressed), right = Key(self, other, Right, Pressed);
    if ((left || right) && shown && !TransitionExists(self, other)) {
        kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menumove)});
        // Changing entries cancels a running delete countdown, so it cannot carry over to another
        // slot.
        deletecountdown.Set(self, deletestart.Real(self));
        int c = int(cursor.Real(self));
        // Wraps at both ends: left from 0 gives -1 and then 4, right from 4 gives 5 and then 0.
        if (left && --c == -1) c = kEntries - 1;
        if (right && ++c == kEntries) c = 0;
        cursor.Set(self, c);
        if (c >= 1 && c <= 3) {
            kit::Put(g_slot.Global(), c);
            // An empty slot is set up as a new game rather than loaded. Either way the globals
            // belong to the selected slot before its label is made and before confirm can start
            // it.
            if (kit::Truth(Element(self, fileexists, c).Real()))
                Load(self, other, c);
            else
                kit::CallScript(tsl_Script_scr_newsave, self, other, {});
            Relabel(self, other, c);
        }
    }
    trace.Line(3);
    if (Key(self, other, Confirm, Pressed) && shown && !TransitionExists(self, other)) {
        const int c = int(cursor.Real(self));
        // In demo mode the cursor does not matter: confirm starts a throwaway game in slot 0,
        // which lies outside the three visible slots.
        if (kit::Truth(GlobalReal(demomode))) {
            slot_.Set(self, 0);
            ThrowawayStart(self, other, 0);
        } else if (c >= 1 && c <= 3) {
            // With restart held, confirm belongs to the delete gesture and must not start the
            // game.
            if (!Key(self, other, Restart, Held)) StartGame(self, other, x_.Real(self), y_.Real(self));
        } else if (c == 4) {
            if (RawHeld(self, other, vk_r) && kit::Truth(GlobalReal(debugmode))) {
                DebugStart(self, other);
            } else {
                kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
                kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_options)});
                // Hiding the menu also disables it: movement, confirm, the countdown and the typed
                // codes all depend on visible.
                visible.Set(self, 0);
                kit::CallScript(tsl_Script_scr_sound, self, other, {Real(snd::snd_menuselect)});
                window_set_cursor.Do(self, other, {Real(0)});
            }
        } else if (c == 0) {
            game_end.Do(self, other, {});
        }
    }
    trace.Line(4);
    if (Key(self, other, Restart, Held)) {
        const int c = int(cursor.Real(self));
        const bool onSlot = c >= 1 && c <= 3;
        // The file mark keeps this prompt away from empty slots, and after a deletion it keeps the
        // "deleted" label from being overwritten on the next step.
        if (onSlot && kit::Truth(Element(self, fileexists, c).Real())) {
            kit::Value confirmKey = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(7), Real(-1)});
            // Steps become seconds at 30 per second. 150 shows as 5 and 145 as 4.83, since
            // string() keeps two decimals.
            kit::Value seconds = kit::Call(string_, self, other, {Real(deletecountdown.Real(self) / 30)});
            SetElement(self, menu, c, Fill(self, other, l_delete, kit::Value(double(c)), confirmKey, seconds));
        }
        // Reads visible again instead of using shown, because the confirm branch above may have
        // hidden the menu in this same step.
        if (kit::Truth(visible.Real(self)) && onSlot) {
            const double startValue = deletestart.Real(self);
            double count = deletecountdown.Real(self);
            if (Key(self, other, Confirm, Held) && kit::Truth(Element(self, fileexists, c).Real())) {
                // At the full count only a fresh press starts the countdown, so a confirm already
                // held when restart goes down does nothing. After the first step (150 to 149) the
                // count differs from the start value and holding is enough.
                if (!kit::Equal(count, startValue) || Key(self, other, Confirm, Pressed)) count -= 1;
            } else {
                // Letting go of confirm, or standing on an empty slot, starts the gesture over.
                count = startValue;
            }
            deletecountdown.Set(self, count);
            if (!kit::Greater(count, 0)) {
                DeleteSlot(self, other, c);
                SetElement(self, menu, c, Fill(self, other, l_filedeleted, kit::Value(double(c))));
                // Marks the slot as empty, so later visits set up a new game and a further hold
                // cannot delete again.
                SetElement(self, fileexists, c, kit::Value(0.0));
                kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
                // A new gesture starts from the full count.
                deletecountdown.Set(self, startValue);
            }
        }
        SetElement(self, menu, 4, kit::Truth(GlobalReal(debugmode)) ? DebugHelp(self, other) : Global(l_settings));
    }
    trace.Line(5);
    // Ends the gesture: the slot is loaded again, its normal label and the settings label replace
    // the prompts, and the count is reset. This also runs after a deletion, which is when the
    // "deleted" text goes away.
    if (Key(self, other, Restart, Released)) {
        const int c = int(cursor.Real(self));
        if (c >= 1 && c <= 3) {
            kit::Put(g_slot.Global(), c);
            Load(self, other, c);
            Relabel(self, other, c);
        }
        SetElement(self, menu, 4, Global(l_settings));
        deletecountdown.Set(self, deletestart.Real(self));
    }
    trace.Line(6);
    if (kit::Truth(visible.Real(self))) TypedCodes(self, other);
}

void tsl_Object_o_mainmenu_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_Draw_0");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    draw_set_colour.Do(self, other, {Real(kBlack)});
    const double x = x_.Real(self);
    // The first icon's place. Five entries 36 apart give x - 90 + 16, so x - 74.
    const double left = x - (kEntries / 2.0) * kSpacing + 16;
    draw_set_halign.Do(self, other, {Real(1)});
    draw_set_valign.Do(self, other, {Real(2)});
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
    trace.Line(3);
    // Demo mode replaces the whole row of icons with one centred text, whose outline blinks with
    // the controller's slowflash.
    if (kit::Truth(GlobalReal(demomode))) {
        const double mid = room_width.Real(self) / 2;
        const kit::Value text = demostring.Get(self);
        if (kit::Truth(slowflash.Of(obj::o_hevendor).Real()))
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(mid), Real(327), text.Arg(), Real(kWhite)});
        draw_text.Do(self, other,
                     {Real(mid), Real(327), kit::Call(string_hash_to_newline, self, other, {text.Arg()}).Arg()});
    } else {
        const int c = int(cursor.Real(self));
        for (int i = 0; i < kEntries; ++i) {
            double p = left + kSpacing * i;
            // Neighbours move aside by one spacing to make room for the doubled icon. With x at
            // 240 and entry 2 selected, the icons stand at 130, 166, 238, 310 and 346.
            if (i < c) p -= kSpacing;
            if (i > c) p += kSpacing;
            const double scale = i == c ? 2 : 1;
            draw_sprite_ext.Do(self, other,
                               {Real(spr::spr_cursor), Real(i), Real(p), Real(327), Real(scale), Real(scale), Real(0),
                                Real(kWhite), Real(1)});
            // Only the selected entry shows its label; it is bottom aligned at 278, so extra rows
            // grow upwards, away from the icons.
            if (i != c) continue;
            const kit::Value label = Element(self, menu, i);
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(p), Real(278), label.Arg(), Real(kGrey115), Real(-1), Real(1), Real(25)});
            draw_text_ext.Do(self, other,
                             {Real(p), Real(278), kit::Call(string_hash_to_newline, self, other, {label.Arg()}).Arg(),
                              Real(25), Real(-1)});
        }
    }
    trace.Line(7);
    const kit::Value tip = Global(l_settingspopup);
    const double w = kit::ScriptReal(tsl_Script___view_get, self, other, {Real(2), Real(0)}) / 2.2;
    const double d = 1, ox = 220, oy = 210;
    double a = alph.Real(self);
    if (a < 1) {
        a += alphinc.Real(self);
        alph.Set(self, a);
    }
    draw_set_alpha.Do(self, other, {Real(a)});
    const double bg = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    // One fifth of the way from black to the room's background, which gives a dark shade of the
    // room's colour.
    const double ink = merge_colour.Real(self, other, {Real(kBlack), Real(bg), Real(0.2)});
    draw_set_colour.Do(self, other, {Real(ink)});
    // Skips the tip while it is fully transparent or when its text is a single space.
    if (!kit::Equal(draw_get_alpha.Real(self, other, {}), 0) && tip.Text() != " ") {
        const double xs = xstart.Real(self), ys = ystart.Real(self);
        // A short diagonal, 21 right and 21 up from the offset point, leading to the line above
        // which the tip is announced.
        draw_line_width.Do(self, other,
                           {Real(xs + ox), Real(ys + oy), Real(xs + ox + 21 * d), Real(ys - 21 + oy), Real(2)});
        // The tip hangs below the end of its line, in the line's colour: set
        // on the line it stood in the selected slot's label (the third
        // slot's reaches over it) and the line ran through its descenders,
        // and in the room's own colour it was grey on grey.
        draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
        draw_set_halign.Do(self, other, {Real(d == 1 ? 0 : 2)});
        draw_set_valign.Do(self, other, {Real(0)});
        const kit::Value lines = kit::Call(string_hash_to_newline, self, other, {tip.Arg()});
        // Measured after the small font is set, since the width depends on the current font.
        const double tw = string_width_ext.Real(self, other, {lines.Arg(), Real(-1), Real(w)});
        // The line grows with the fade: for a text 100 wide its end lies at 73 past the offset
        // point at half alpha and at 123 when fully visible.
        draw_line_width.Do(self, other,
                           {Real(xs + ox + 20 * d), Real(ys - 20 + oy), Real(xs + ox + (23 + tw * a) * d),
                            Real(ys - 20 + oy), Real(3)});
        const double ty = ys - 20 + oy + 4;
        kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                        {Real(xs + ox + 22 * d), Real(ty), tip.Arg(), Real(bg), Real(w), Real(a / 4)});
        draw_set_colour.Do(self, other, {Real(ink)});
        draw_text_ext.Do(self, other, {Real(xs + ox + 22 * d), Real(ty), lines.Arg(), Real(-1), Real(w)});
    }
    // Alpha is shared drawing state, so the tip's fade must not carry over to what is drawn next.
    draw_set_alpha.Do(self, other, {Real(1)});
}

// Nothing is drawn on the GUI layer.
void tsl_Object_o_mainmenu_Draw_64(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_Draw_64");
}

void tsl_Object_o_mainmenu_KeyRelease_123(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_mainmenu_KeyRelease_123");
    kit::CallScript(tsl_Script_action_inherited, self, other, {});
    // While the menu is hidden another screen may be open on top of it, so the key is ignored
    // then. Otherwise this hides the menu just as opening the options does.
    if (!kit::Truth(visible.Real(self))) return;
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_keymap)});
    visible.Set(self, 0);
}
