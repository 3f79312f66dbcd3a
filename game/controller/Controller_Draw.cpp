// The controller's Draw End: while paused, the level behind the pause screen
// is held still (what the engine and the objects' own events advanced this
// frame is taken back), the page keys turn the pages and the pause screen is
// drawn: a backdrop, the title and one of three pages (the main page, the
// completion overview and the minimaps). The debug overlay comes last in
// every frame.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// The Draw End event reads the rectangle of view 0 and, while the game is paused, turns the page,
// undoes one frame of the level's motion, draws the backdrop and title and then the chosen page on
// top. Pages receive the view's corner in room coordinates and place everything by offsets from
// it. Font, alignment, colour and alpha are engine-wide drawing state, so the order of calls
// matters and several functions restore a setting for the code that follows. The pages read the
// same global tables of ships, times and flags. The debug overlay runs last, paused or not.
const kit::Builtin alarm_get("alarm_get");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_circle("draw_circle");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_("string");
const kit::Builtin round_("round");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin keyboard_check("keyboard_check");
const kit::Builtin audio_get_name("audio_get_name");
const kit::Builtin audio_sound_get_gain("audio_sound_get_gain");
const kit::Builtin audio_system("audio_system");
const kit::Builtin display_get_width("display_get_width");
const kit::Builtin display_get_height("display_get_height");
const kit::Builtin window_get_width("window_get_width");
const kit::Builtin window_get_height("window_get_height");
const kit::Builtin os_get_language("os_get_language");
const kit::Builtin os_get_region("os_get_region");
const kit::Builtin gamepad_get_device_count("gamepad_get_device_count");
const kit::Builtin gamepad_get_description("gamepad_get_description");

// The controller's.
const kit::Var paused("paused");
// 0 is the main page, 1 the completion overview and 2 the minimaps; the page keys wrap it within
// that range.
const kit::Var pausemenuscreen("pausemenuscreen");
// Above 0 it moves the whole pause screen down by 5 px.
const kit::Var eschold("eschold");
// A string used as a two-phase clock: a single space is one phase, anything else the other. The
// main page moves its arrows and labels by it.
const kit::Var append("append");
const kit::Var slowflash("slowflash");
// Built-in variables.
const kit::Var image_index("image_index");
const kit::Var image_speed("image_speed");
const kit::Var sprite_index("sprite_index");
const kit::Var depth("depth");
const kit::Var room("room");
const kit::Var mouse_lastbutton("mouse_lastbutton");
const kit::Var mouse_x("mouse_x");
const kit::Var mouse_y("mouse_y");
const kit::Var fps("fps");
const kit::Var fps_real("fps_real");
const kit::Var instance_count("instance_count");
// Others'.
const kit::Var active("active");
const kit::Var life("life");
const kit::Var s_("s");
const kit::Var debugmode("debugmode");
// Flags sit in row 0 and are used here to decide which ships and maps are shown.
const kit::Var flag("flag");
// One row for each ship: cell 0 is the name, cells 1 to 3 are total times to beat, and the room
// indices start at cell 4.
const kit::Var ss("ss");
// The row is a room index and columns 0 to 3 are the values shown side by side on the completion
// page.
const kit::Var hiscore("hiscore");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var oldtrack1("oldtrack1");
const kit::Var oldtrack2("oldtrack2");

using kit::Real;
using kit::Str;

// All three colour channels are equal in each of these, so the order of red and blue in the number
// makes no difference.
constexpr double kBlack = 0, kWhite = 16777215, kGrey = 8421504;
constexpr int fa_left = 0, fa_center = 1, fa_right = 2, fa_top = 0, fa_bottom = 2;
constexpr int kMenuMoveSound = 24;
constexpr int kArrowSprite = 171, kEmblemSprite = 223, kCrownSprite = 100, kRoomsMapSprite = 111;
constexpr int mb_right = 2, mb_middle = 3;
// Virtual key codes, as keyboard_check expects them.
constexpr int kVkF11 = 122, kVkF12 = 123;

// Reads a property of view 0 by the numbers of tsl_Script___view_get: 0 is x, 1 is y, 2 is width
// and 3 is height.
double View(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}
double Background(CInstance* self, CInstance* other)
{
    return kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
}
bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
void Font(CInstance* self, CInstance* other, int font) { draw_set_font.Do(self, other, {Real(font)}); }
void HAlign(CInstance* self, CInstance* other, int a) { draw_set_halign.Do(self, other, {Real(a)}); }
void VAlign(CInstance* self, CInstance* other, int a) { draw_set_valign.Do(self, other, {Real(a)}); }
void Colour(CInstance* self, CInstance* other, double c) { draw_set_colour.Do(self, other, {Real(c)}); }
// A "#" in the text becomes a line break, which is why strings in this code join their lines with
// it. The converted text is kept in a local until draw_text has used it.
void Text(CInstance* self, CInstance* other, double x, double y, const RValue& text)
{
    kit::Value lines = kit::Call(string_hash_to_newline, self, other, {text});
    draw_text.Do(self, other, {Real(x), Real(y), lines.Arg()});
}
void Text(CInstance* self, CInstance* other, double x, double y, const std::string& text)
{
    kit::Value v = kit::Value::Take(Str(text));
    Text(self, other, x, y, *v);
}
std::string String(CInstance* self, CInstance* other, const RValue& v)
{
    // A string is used as it is, and one with a null pointer becomes empty, since std::string must
    // not be built from null. Other kinds go through the engine's own conversion.
    if (v.Kind() == RValueKind::String) return RValue_StringPtr(&v) ? RValue_StringPtr(&v) : "";
    kit::Value s = kit::Call(string_, self, other, {v});
    return std::string(s.Text());
}
std::string String(CInstance* self, CInstance* other, double d) { return String(self, other, RValue_Real(d)); }
// Read from the global on each call, so a text replaced during play shows up the next time it is
// drawn.
kit::Value Lang(const kit::Var& v) { return kit::Value::Copy(*v.Global()); }
// The name of the first key of an action on the device in use.
kit::Value KeyName(CInstance* self, CInstance* other, int action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}

// Each instance of an object, by `with`.
template <typename F> void Each(CInstance* self, CInstance* other, int object, F&& f)
{
    // The loop moves these two from instance to instance. They are copies, so the caller's self
    // and other stay as they were.
    CInstance* s = self;
    CInstance* o = other;
    for (kit::With w(s, o, object); w.Next();)
        f(s, o);
}

// The level holds still behind the pause screen: one frame's animation,
// alarm countdown and dot fade are taken back.
void Freeze(CInstance* self, CInstance* other)
{
    for (int object : {int(obj::o_saw), int(obj::o_boostparent), int(obj::o_boostdown), int(obj::o_boostl),
                       int(obj::o_boostu)}) {
        if (!Exists(self, other, object)) continue;
        Each(self, other, object, [](CInstance* s, CInstance*) {
            // The animation advances by image_speed each frame, so the same amount is taken off: 4
            // became 4.5 at speed 0.5 and goes back to 4.
            image_index.Set(s, image_index.Real(s) - image_speed.Real(s));
        });
    }
    // Builds the action for one alarm number. The number is captured by value because the inner
    // function runs after this one has returned.
    const auto alarmBack = [](int n) {
        return [n](CInstance* s, CInstance* o) {
            const double left = alarm_get.Real(s, o, {Real(n)});
            // An alarm at -1 is not running and must be left alone, because adding one would write
            // 0 into it. A running one that went from 30 to 29 is put back to 30.
            if (!kit::Equal(left, -1)) alarm_set.Do(s, o, {Real(n), Real(left + 1)});
        };
    };
    if (Exists(self, other, obj::o_platform)) Each(self, other, obj::o_platform, alarmBack(0));
    if (Exists(self, other, obj::o_hero)) {
        const int hero = obj::o_hero;
        // The hero's animation is held only while the sprite shown is one of entries 3 to 5 of its
        // own sprite table. For its other sprites nothing is taken back here.
        kit::Value table = s_.Of(hero);
        const double shown = sprite_index.Of(hero).Real();
        bool held = false;
        for (int k = 3; k <= 5; ++k)
            held = held || kit::Equal(shown, kit::RealAt(table.Ptr(), 0, k));
        if (held) image_index.SetOn(hero, image_index.Of(hero).Real() - image_speed.Of(hero).Real());
    }
    if (Exists(self, other, obj::o_checkpoint))
        Each(self, other, obj::o_checkpoint, [](CInstance* s, CInstance*) {
            // Only checkpoints that are not active are held, and by a fixed 1 instead of
            // image_speed.
            if (kit::Equal(active.Real(s), 0)) image_index.Set(s, image_index.Real(s) - 1);
        });
    if (Exists(self, other, obj::o_dot))
        Each(self, other, obj::o_dot, [](CInstance* s, CInstance*) {
            // Both changes must be reversed together, or a dot would keep its life but drift in
            // depth during a long pause.
            life.Set(s, life.Real(s) + 1);
            depth.Set(s, depth.Real(s) - 1);
        });
    // No existence test is needed: a with over an object without instances makes no pass.
    Each(self, other, obj::o_grindrail, alarmBack(11));
}

// The backdrop in the room's colour and the title: how to resume and how to leave.
void BackdropAndTitle(CInstance* self, CInstance* other, double Y, double W, double H)
{
    // The x is read from the view again instead of being passed in, so the backdrop and title stay
    // put when a page turn shifts the page sideways. Only the vertical nudge in Y reaches them.
    const double V = View(self, other, 0);
    kit::CallScript(tsl_Script_draw_relativerect, self, other,
                    {Real(V + W / 2), Real(Y + 30), Real(W + 30), Real(2 * H), Real(0), Real(-1),
                     Real(Background(self, other)), Real(0.9)});
    HAlign(self, other, fa_center);
    Font(self, other, fnt::fnt_small);
    // The overworld has its own wording, chosen by whether its controlling object exists in the
    // room.
    kit::Value titleText = Exists(self, other, obj::o_overworld) ? Lang(lang::l_pausemenuow) : Lang(lang::l_pausemenulvl);
    kit::Value key = KeyName(self, other, 9);
    // The name of the same key is handed over twice because the title tells about it in two
    // places.
    kit::Value title =
        kit::CallScript(tsl_Script_scr_stringtogether, self, other, {titleText.Arg(), key.Arg(), key.Arg()});
    const double P = View(self, other, 0) + View(self, other, 2) / 2;
    // The outline goes under the white text drawn next. It is left out while slowflash is true, so
    // the outline blinks and the text itself stays.
    if (!kit::Truth(slowflash.Real(self)))
        kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(P), Real(Y + 20), title.Arg(), Real(kBlack)});
    kit::Value lines = kit::Call(string_hash_to_newline, self, other, {title.Arg()});
    // Four equal corner colours give a flat white, whatever draw colour is currently set.
    draw_text_colour.Do(self, other,
                        {Real(P), Real(Y + 20), lines.Arg(), Real(kWhite), Real(kWhite), Real(kWhite), Real(kWhite),
                         Real(1)});
    // Needed by the main page, whose first label is drawn without setting an alignment of its own.
    HAlign(self, other, fa_left);
}

std::string Hint(CInstance* self, CInstance* other, int action)
{
    kit::Value key = KeyName(self, other, action);
    return "[" + String(self, other, *key) + "]";
}

void MainPage(CInstance* self, CInstance* other, double X, double Y, double W, double H)
{
    Font(self, other, fnt::fnt_small);
    const double bg = Background(self, other);
    // The tint is the room's colour taken 40 percent of the way to black, so a channel of 200
    // becomes 120 and the emblem stays a shade of the backdrop.
    draw_sprite_ext.Do(self, other,
                       {Real(kEmblemSprite), Real(0), Real(X + W / 2 - 12), Real(Y + H / 2 - 12), Real(1), Real(1),
                        Real(0), Real(merge_colour.Real(self, other, {Real(bg), Real(0), Real(0.4)})), Real(1)});
    // The type is tested before the text is read, so a value that is no string simply counts as
    // the resting phase.
    const kit::Value phase = append.Get(self);
    const double b = phase.IsString() && phase.Text() == " " ? 1.5 : 0;
    // Sprites move by whole pixels: 1.5 rounds to 2, while the labels below move by twice the
    // unrounded value, 3 px.
    const double Rb = round_.Real(self, other, {Real(b)});
    Font(self, other, fnt::fnt_main);
    Colour(self, other, kBlack);
    VAlign(self, other, fa_top);
    draw_sprite.Do(self, other, {Real(kArrowSprite), Real(1), Real(X + 565), Real(Y + 228)});
    // The x scale of -1 mirrors the sprite to point left. In the moving phase both arrows go
    // inwards, this one to the right and the other to the left.
    draw_sprite_ext.Do(self, other,
                       {Real(kArrowSprite), Real(0), Real(X + 20 + Rb), Real(Y + H - 20), Real(-1), Real(1), Real(0),
                        Real(kWhite), Real(1)});
    Text(self, other, X + 30 + 2 * b, Y + H - 37, *Lang(lang::l_completion));
    Font(self, other, fnt::fnt_small);
    Text(self, other, X + 30 + 2 * b, Y + H - 47, Hint(self, other, 0));
    draw_sprite_ext.Do(self, other,
                       {Real(kArrowSprite), Real(0), Real(X + W - 20 - Rb), Real(Y + H - 20), Real(1), Real(1),
                        Real(0), Real(kWhite), Real(1)});
    // From here text is anchored at its right end, so labels of any length in any language keep
    // their distance from the right edge.
    HAlign(self, other, fa_right);
    Font(self, other, fnt::fnt_main);
    Text(self, other, X + W - 30 - 2 * b, Y + H - 37, *Lang(lang::l_minimaps));
    Font(self, other, fnt::fnt_small);
    // The right hint rests 2 px further out and returns to its anchor in the moving phase, so it
    // also travels inwards, by 2 px.
    const double c = b == 0 ? 2 : 0;
    Text(self, other, X + W - 30 + c, Y + H - 47, Hint(self, other, 1));
}

std::string Timer(CInstance* self, CInstance* other, double seconds)
{
    kit::Value t = kit::CallScript(tsl_Script_scr_numbertotimer, self, other, {Real(seconds)});
    return std::string(t.Text());
}

// The sound of a layer and its gain, or an empty name when there is none.
std::string Layer(CInstance* self, CInstance* other, const kit::Var& track)
{
    // What comes back is checked to be a string before its text is read; otherwise the first of
    // the two lines stays empty and the gain is still shown.
    kit::Value name = kit::Call(audio_get_name, self, other, {*track.Global()});
    const std::string shown = name.IsString() ? std::string(name.Text()) : std::string();
    return shown + "#" + String(self, other, *kit::Call(audio_sound_get_gain, self, other, {*track.Global()}));
}

}  // namespace

void tsl_Object_o_hevendor_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_hevendor_Draw_73");
    trace.Line(1);
    // Not constant, because the nudge and the page turns below shift them. They are read from the
    // view anew each frame, so no shift ever adds up.
    double X = View(self, other, 0), Y = View(self, other, 1);
    const double W = View(self, other, 2), H = View(self, other, 3);
    trace.Line(2);
    if (eschold.Real(self) > 0) Y += 5;
    trace.Line(3);
    if (kit::Truth(paused.Real(self))) {
        // Action 0 goes forward and action 1 back. If both fire in one frame, the page ends where
        // it was and the two sideways shifts cancel out.
        if (kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(0), Real(1), Real(0)}))) {
            pausemenuscreen.Set(self, pausemenuscreen.Real(self) + 1);
            kit::CallScript(tsl_Script_scr_sound, self, other, {Real(kMenuMoveSound)});
            // Going forward from page 2 gives 3, which wraps to 0.
            if (kit::Equal(pausemenuscreen.Real(self), 3)) pausemenuscreen.Set(self, 0);
            // The page is drawn 35 px to the side in a frame where the key check succeeds and
            // returns to its place in the next frame without one.
            X -= 35;
        }
        if (kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(1), Real(1), Real(0)}))) {
            pausemenuscreen.Set(self, pausemenuscreen.Real(self) - 1);
            kit::CallScript(tsl_Script_scr_sound, self, other, {Real(kMenuMoveSound)});
            // Going back from page 0 gives -1, which wraps to 2.
            if (kit::Equal(pausemenuscreen.Real(self), -1)) pausemenuscreen.Set(self, 2);
            X += 35;
        }
        Freeze(self, other);
        // Drawn before the page, since later drawing covers earlier drawing.
        BackdropAndTitle(self, other, Y, W, H);
    }
    trace.Line(5);
    if (kit::Truth(paused.Real(self))) {
        // Read after the keys were handled, so the new page already appears in the frame of the
        // key press.
        const double page = pausemenuscreen.Real(self);
        if (kit::Equal(page, 0))
            MainPage(self, other, X, Y, W, H);
        else if (kit::Equal(page, 1))
            kit::CallScript(tsl_Script_controller_draw_scorecard, self, other, {Real(X), Real(Y)});
        else if (kit::Equal(page, 2))
            kit::CallScript(tsl_Script_controller_draw_minimaps, self, other, {Real(X), Real(Y)});
        trace.Line(6);
        if (kit::Equal(mouse_lastbutton.Real(self), mb_middle) && kit::Truth(RValue_ToReal(debugmode.Global()))) {
            Font(self, other, fnt::fnt_small);
            const double mx = mouse_x.Real(self), my = mouse_y.Real(self);
            // The offsets are relative to the page's corner, so they can be used directly as the
            // layout numbers in the page code. With the mouse at (300, 140) and the corner at
            // (100, 40), it shows 200 above 100.
            const std::string where = String(self, other, mx - X) + "#" + String(self, other, my - Y);
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(mx), Real(my), Str(where), Real(kWhite)});
            Text(self, other, mx, my, where);
        }
    }
    trace.Line(7);
    // Outside the test for the pause, and after everything else, so the overlay also works during
    // play and lies on top.
    kit::CallScript(tsl_Script_controller_draw_debug, self, other, {});
}

// Lists ships in columns 189 px apart with rows 19 px apart, each ship as a heading followed by
// its rooms, then draws the totals panel at the lower right. x and y are the page's corner,
// including any shift.
RValue& tsl_Script_controller_draw_scorecard(CInstance* self, CInstance* other, RValue& result, int argc,
                                             RValue** args)
{
    kit::TraceGuard trace("tsl_Script_controller_draw_scorecard");
    kit::Return(result, 0);
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    trace.Line(1);
    const double vw = View(self, other, 2), vh = View(self, other, 3);
    const double bg = Background(self, other);
    const double dark = merge_colour.Real(self, other, {Real(kBlack), Real(bg), Real(0.25)});
    // Ships 0 and 1 share the column at 0.25, one below the other; ship 2 gets 1.25 and ship 3
    // gets 2.25. These give offsets of 47.25, 236.25 and 425.25 px.
    double col = 0.25, row = 0;
    trace.Line(2);
    const int ships = kit::Height(ss.Global());
    for (int i = 0; i != ships; ++i) {
        const double CX = 189 * col;
        // A function and not a value, because row is captured by reference and grows while the
        // ship is being drawn: row 0 is y + 75, row 3 is y + 132.
        const auto RY = [&] { return y + 75 + 19 * row; };
        Font(self, other, fnt::fnt_title);
        HAlign(self, other, fa_right);
        kit::Value name = kit::Value::Copy(*kit::At(ss.Global(), i, 0));
        Text(self, other, x + 72 + CX, RY(), String(self, other, *name) + " ");
        Font(self, other, fnt::fnt_small);
        HAlign(self, other, fa_left);
        const int length = kit::Length(ss.Global(), i);
        // The second argument selects what is returned: 1 the number of levels done, 2 the
        // penalty, 0 the total time.
        const double done = kit::ScriptReal(tsl_Script_scr_shiptotaltime, self, other, {Real(i), Real(1)});
        // The first four cells of a row are the name and three times, so a row of 14 cells has 10
        // levels.
        const double levels = length - 4;
        if (kit::Equal(done, levels)) {
            const double penalty = kit::ScriptReal(tsl_Script_scr_shiptotaltime, self, other, {Real(i), Real(2)});
            const double total = kit::ScriptReal(tsl_Script_scr_shiptotaltime, self, other, {Real(i), Real(0)});
            // A penalty is shown after the time, and such a ship gets no crowns however fast it
            // was.
            if (!kit::Equal(penalty, 0)) {
                Text(self, other, x + 72 + CX, RY(), Timer(self, other, total) + " +" + String(self, other, penalty));
            } else {
                Text(self, other, x + 72 + CX, RY(), Timer(self, other, total));
                // Crowns appear only from chapter 6 on. Each of the three times that the total is
                // strictly below adds one, at x + 122, 134 and 146 plus the column's offset.
                if (kit::ScriptReal(tsl_Script_scr_chapternr, self, other, {}) >= 6) {
                    for (int k = 1; k <= 3; ++k)
                        if (kit::Less(total, kit::RealAt(ss.Global(), i, k)))
                            draw_sprite.Do(self, other,
                                           {Real(kCrownSprite), Real(3), Real(x + 110 + 12 * k + CX), Real(RY() + 9)});
                }
            }
        } else {
            Text(self, other, x + 70 + CX, RY(), String(self, other, done) + "/" + String(self, other, levels));
        }
        row += 1;
        // The loop ends only when j equals length, so a ship's row must have at least its four
        // leading cells. With exactly four it lists no rooms.
        for (int j = 4; j != length; ++j) {
            const double level = kit::RealAt(ss.Global(), i, j);
            HAlign(self, other, fa_right);
            kit::Value roomName = kit::Call(room_get_name, self, other, {Real(level)});
            Text(self, other, x + 43 + CX, RY(), *roomName);
            HAlign(self, other, fa_center);
            static constexpr double kCells[] = {63, 98, 133, 168};
            for (int d = 0; d <= 3; ++d) {
                // Columns 1 and 3 are darkened room colour and column 2 is black; black is also
                // restored after each row, ready for the next room name and column 0.
                if (d == 1 || d == 3) Colour(self, other, dark);
                if (d == 2) Colour(self, other, kBlack);
                // The row is the room index stored in the ship's table, not the position j within
                // that table.
                const double h = kit::RealAt(hiscore.Global(), int(level), d);
                kit::Value cell = h < 100 ? kit::CallScript(tsl_Script_str_score, self, other, {Real(h)})
                                          : kit::CallScript(tsl_Script_str_score, self, other, {Real(h), Real(1)});
                Text(self, other, x + kCells[d] + CX, RY(), *cell);
            }
            Colour(self, other, kBlack);
            row += 1;
        }
        const auto locked = [&](int f) { return !(kit::RealAt(flag.Global(), 0, f) > 0.5); };
        // Stops at the first ship whose flag is not set, which hides all later ones. With flag 5
        // unset only ship 0 is listed; with 5 set and 7 unset, ships 0 and 1.
        if ((i == 0 && locked(5)) || (i == 1 && locked(7)) || (i == 2 && locked(10))) break;
        // Ship 0 leaves column and row alone, so that ship 1 continues below it in the same
        // column.
        if (i != 0) {
            col += 1;
            row = 0;
        }
    }
    trace.Line(3);
    Font(self, other, fnt::fnt_main);
    HAlign(self, other, fa_center);
    Text(self, other, x + vw / 2, y + 40, *Lang(lang::l_completion));
    trace.Line(4);
    kit::CallScript(tsl_Script_draw_pgramn, self, other,
                    {Real(x + vw - 125), Real(y + vh - 50), Real(290), Real(100), Real(50), Real(1), Real(0), Real(0),
                     Real(0), Real(1)});
    trace.Line(5);
    Font(self, other, fnt::fnt_small);
    HAlign(self, other, fa_center);
    // The two captions are anchored at their lower edge, so a text that breaks into more lines
    // grows upwards, away from the panel's figures.
    VAlign(self, other, fa_bottom);
    for (const auto& [hx, text] : {std::pair<double, const kit::Var*>{488, &lang::l_totallevels},
                                   std::pair<double, const kit::Var*>{572, &lang::l_cumulative}}) {
        kit::Value t = Lang(*text);
        kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                        {Real(x + hx), Real(y + vh - 102), t.Arg(), Real(kBlack)});
        kit::Value lines = kit::Call(string_hash_to_newline, self, other, {t.Arg()});
        draw_text_colour.Do(self, other,
                            {Real(x + hx), Real(y + vh - 102), lines.Arg(), Real(bg), Real(bg), Real(bg), Real(bg),
                             Real(1)});
    }
    trace.Line(6);
    // The rows below are placed by their top edge, so the bottom anchor of the captions has to be
    // undone first.
    VAlign(self, other, fa_top);
    Colour(self, other, bg);
    // Cells come in pairs, a count at i and its time at i + 1, for i = 0, 2, 4 and 6. Cell 10
    // holds the count that means complete.
    kit::Value totals = kit::CallScript(tsl_Script_scr_totalbeaten, self, other, {Real(-1)});
    Font(self, other, fnt::fnt_menu);
    trace.Line(7);
    const kit::Var* names[] = {&lang::l_diff0, &lang::l_diff1, &lang::l_diff2, &lang::l_diff3};
    // The panel's top is at y + 260 and the menu font's capitals begin 3 px
    // under a line's top, so rows from y + 256 poked above it; from y + 264,
    // 24 px apart, the four rows' letters sit 7 px under its top and 9 px over
    // its bottom.
    for (int i = 0; i <= 6; i += 2) {
        const double TY = y + 264 + 12 * i;
        // Font and colour are set again in each row, because a complete row before it leaves the
        // larger font and white behind.
        Font(self, other, fnt::fnt_menu);
        Colour(self, other, bg);
        HAlign(self, other, fa_right);
        Text(self, other, x + 445, TY, *Lang(*names[i / 2]));
        HAlign(self, other, fa_center);
        const double count = kit::RealAt(totals.Ptr(), 0, i);
        // A complete row shows both its count and its time in the main font and white.
        if (kit::Equal(count, kit::RealAt(totals.Ptr(), 0, 10))) {
            Font(self, other, fnt::fnt_main);
            Colour(self, other, kWhite);
        } else {
            Font(self, other, fnt::fnt_menu);
            Colour(self, other, bg);
        }
        Text(self, other, x + 490, TY, String(self, other, count));
        Text(self, other, x + 575, TY, Timer(self, other, kit::RealAt(totals.Ptr(), 0, i + 1)));
        HAlign(self, other, fa_left);
    }
    trace.Line(8);
    Colour(self, other, kBlack);
    return result;
}

RValue& tsl_Script_controller_draw_minimaps(CInstance* self, CInstance* other, RValue& result, int argc,
                                            RValue** args)
{
    kit::TraceGuard trace("tsl_Script_controller_draw_minimaps");
    kit::Return(result, 0);
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    const double vw = View(self, other, 2), vh = View(self, other, 3);
    Font(self, other, fnt::fnt_small);
    VAlign(self, other, fa_top);
    const double u = vw / 12;
    const auto F = [&](int f) { return kit::RealAt(flag.Global(), 0, f); };
    // The fourth map is missing until flag 10 is set, so the others move right by one and a half
    // twelfths of the view to fill the width. At a width of 600, u is 50 and the shift 75.
    const double shift = kit::Equal(F(10), 0) ? 1.5 * u : 0;
    const auto X = [&](double k) { return x + k * u + shift; };
    const double Y = y + vh / 2;
    // All boxes sit at the view's middle height; only the x, the size and the frame number differ.
    const auto box = [&](double px, double w, double h, int frame) {
        kit::CallScript(tsl_Script_draw_relativerect, self, other,
                        {Real(px), Real(Y), Real(w), Real(h), Real(0), Real(frame), Real(0), Real(0.7)});
    };
    box(X(1), 100, 60, 1);
    // Sprite frame i stands for the i-th room counted from Beginning_Barracks, so these three
    // rooms must keep consecutive indices.
    for (int i = 0; i < 3; ++i)
        kit::CallScript(tsl_Script_draw_mapspr, self, other,
                        {Real(X(1)), Real(Y), Real(kRoomsMapSprite), Real(i), Real(rm::Beginning_Barracks + i)});
    const struct
    {
        // Position in twelfths of the view, followed by the flag that reveals the map and the size
        // of the box shown until then.
        double k;
        int flagIndex;
        double w, h;
    } panels[] = {{3.3333, 3, 120, 50}, {5.75, 5, 120, 120}, {8, 7, 100, 100}};
    for (int p = 0; p < 3; ++p) {
        // Map numbers start at 1, so panel 0 draws map 1. Without the flag an empty box keeps the
        // place.
        if (kit::Equal(F(panels[p].flagIndex), 1))
            kit::CallScript(tsl_Script_draw_map, self, other, {Real(X(panels[p].k)), Real(Y), Real(p + 1)});
        else
            box(X(panels[p].k), panels[p].w, panels[p].h, 0);
    }
    // The fourth map has no box as a placeholder: until its flag is set, the shift above closes
    // the gap.
    if (kit::Equal(F(10), 1)) kit::CallScript(tsl_Script_draw_map, self, other, {Real(X(10.5)), Real(Y), Real(4)});
    Font(self, other, fnt::fnt_main);
    HAlign(self, other, fa_center);
    Text(self, other, x + vw / 2, y + 40, *Lang(lang::l_minimaps));
    // Alpha stays in force for later drawing, so it is put back to opaque before the overlay runs.
    draw_set_alpha.Do(self, other, {Real(1)});
    Font(self, other, fnt::fnt_main);
    return result;
}

RValue& tsl_Script_controller_draw_debug(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_draw_debug");
    kit::Return(result, 0);
    const double X = View(self, other, 0), Y = View(self, other, 1);
    const bool debug = kit::Truth(RValue_ToReal(debugmode.Global()));
    const double button = mouse_lastbutton.Real(self);
    if (debug) {
        Font(self, other, fnt::fnt_small);
        HAlign(self, other, fa_right);
        Colour(self, other, kWhite);
        VAlign(self, other, fa_top);
        kit::Value name = kit::Call(room_get_name, self, other, {room.Get(self).Arg()});
        const std::string version = std::string(name.Text()) + " / Velocara! v1.2.0.0";
        // The text is right-aligned, so this is its right end, 2 px inside the view's edge.
        const double vx = View(self, other, 0) + View(self, other, 2) - 2, vy = View(self, other, 1) + 1;
        kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(vx), Real(vy), Str(version), Real(kBlack)});
        draw_text.Do(self, other, {Real(vx), Real(vy), Str(version)});
    }
    // Done with or without debug mode, so each frame leaves left alignment and black behind when
    // no panel below is drawn.
    HAlign(self, other, fa_left);
    Colour(self, other, kBlack);
    if (kit::Truth(paused.Real(self)) && kit::Equal(button, mb_middle) && debug) {
        HAlign(self, other, fa_center);
        const int flags = kit::Length(flag.Global(), 0);
        for (int i = 0; i < flags; ++i) {
            const double fx = X + 20 + 15 * i;
            // The last argument asks for an outline only, so a set flag is a ring and an unset one
            // a filled disc. Circles are 15 px apart, which puts flag 4 at X + 80, with its number
            // beneath.
            draw_circle.Do(self, other,
                           {Real(fx), Real(Y + 40), Real(3),
                            Real(kit::Truth(kit::RealAt(flag.Global(), 0, i)) ? 1 : 0)});
            Text(self, other, fx, Y + 50, String(self, other, i));
        }
    }
    if (debug && (kit::Equal(button, mb_middle) || kit::Truth(keyboard_check.Real(self, other, {Real(kVkF12)})))) {
        Font(self, other, fnt::fnt_small);
        HAlign(self, other, fa_left);
        VAlign(self, other, fa_top);
        Colour(self, other, kGrey);
        // The first number is the offset below the view's top. The four sound entries hold a name
        // and a gain on two lines, hence the steps of 30. All strings are built before the first
        // is drawn.
        const std::pair<double, std::string> lines[] = {
            {20, Layer(self, other, track1)},
            {50, Layer(self, other, track2)},
            {80, Layer(self, other, oldtrack1)},
            {110, Layer(self, other, oldtrack2)},
            {140, "FPS " + String(self, other, fps.Real(self)) + " " +
                      String(self, other, round_.Real(self, other, {Real(fps_real.Real(self))}))},
            {170, "Count " + String(self, other, instance_count.Real(self))},
            {200, "Aud. Sys. " + String(self, other, *kit::Call(audio_system, self, other, {}))},
            {230, "Display " + String(self, other, display_get_width.Real(self, other, {})) + "x" +
                      String(self, other, display_get_height.Real(self, other, {}))},
            {245, "Window " + String(self, other, window_get_width.Real(self, other, {})) + "x" +
                      String(self, other, window_get_height.Real(self, other, {}))},
            {275, "Locale " + String(self, other, *kit::Call(os_get_language, self, other, {})) + "_" +
                      String(self, other, *kit::Call(os_get_region, self, other, {}))},
        };
        for (const auto& [offset, text] : lines)
            Text(self, other, X + 20, Y + offset, text);
        Colour(self, other, kBlack);
    }
    if (debug && (kit::Equal(button, mb_right) || kit::Truth(keyboard_check.Real(self, other, {Real(kVkF11)})))) {
        Font(self, other, fnt::fnt_small);
        HAlign(self, other, fa_left);
        VAlign(self, other, fa_top);
        Colour(self, other, kGrey);
        Text(self, other, X + 20, Y + 20,
             "Gamepad slots: " + String(self, other, gamepad_get_device_count.Real(self, other, {})));
        // The count is asked again on each pass. Slot 0 is drawn at Y + 50 and each further slot
        // 20 px lower, so slot 3 is at Y + 110.
        for (int i = 0; i != int(gamepad_get_device_count.Real(self, other, {})); ++i) {
            kit::Value description = kit::Call(gamepad_get_description, self, other, {Real(i)});
            Text(self, other, X + 20, Y + 50 + 20 * i, String(self, other, i) + ": " + String(self, other, *description));
        }
    }
    return result;
}
