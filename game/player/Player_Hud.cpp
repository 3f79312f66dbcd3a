// The level's heads-up display: the restart hint of an idle hero, the demo
// mode's idle fade-out, the held keys, the level timer with the best time,
// the replay bar, the end-of-level captions, the record line and the global
// timer. It is drawn in room coordinates so that GIF captures include it.
#include "game/player/Player_Hud.h"

#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include <cmath>
#include <string>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_get_alpha("draw_get_alpha");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin string_width("string_width");
const kit::Builtin string_height("string_height");
const kit::Builtin string_format("string_format");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin camera_get_view_width("camera_get_view_width");
const kit::Builtin camera_get_view_height("camera_get_view_height");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var background_colour("background_colour");
const kit::Var view("view");
const kit::Var demo("demo");
const kit::Var lastmoved("lastmoved");
const kit::Var tplaymode("tplaymode");
const kit::Var stepssincestart("stepssincestart");
const kit::Var gamespeed("gamespeed");
const kit::Var treplay("treplay");
const kit::Var pausebeforereplay("pausebeforereplay");
const kit::Var timeranim("timeranim");
const kit::Var complete("complete");
const kit::Var a_("a");
const kit::Var target("target");
const kit::Var setting("setting");
const kit::Var demomode("demomode");
const kit::Var difficulty("difficulty");
const kit::Var prevhigh("prevhigh");
const kit::Var messagestring("messagestring");
const kit::Var lineanim("lineanim");
const kit::Var globaltime("globaltime");
const kit::Var gifID("gifID");

using kit::Real;

constexpr double kBlack = 0, kWhite = 16777215;
// These are GameMaker's own alignment numbers. Horizontal and vertical values overlap, so kCentre
// and kMiddle are both 1 and must go to the matching setter.
constexpr double kLeft = 0, kCentre = 1, kTop = 0, kMiddle = 1, kBottom = 2;

double G(const kit::Var& v) { return RValue_ToReal(v.Global()); }
// Column 2 of a settings row holds its current value. The display reads row 0 for the timer's
// place, row 4 for the held keys and row 11 for the global timer.
double Setting(int row) { return kit::RealAt(setting.Global(), row, 2); }
// Gives a global as a value that can be passed on with Arg(). A temporary made this way lives
// until the end of the full expression, so it may be used inside a call's argument list but its
// Arg() must not be kept afterwards.
kit::Value Global(const kit::Var& v) { return kit::Value::Copy(*v.Global()); }
bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
// A time as the display writes it: two decimals, no padding.
kit::Value Time(CInstance* self, CInstance* other, double seconds)
{
    // Minutes are not split off: 75.5 seconds reads "75.50".
    return kit::Call(string_format, self, other, {Real(seconds), Real(-1), Real(2)});
}
kit::Value Key(CInstance* self, CInstance* other, int action)
{
    return kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(action), Real(-1)});
}
// This and the three helpers below change drawing state that stays set until the next change. Each
// section of the display therefore sets what it needs, and moving a section can change how later
// ones look.
void Font(CInstance* self, CInstance* other, int font) { draw_set_font.Do(self, other, {Real(font)}); }
void HAlign(CInstance* self, CInstance* other, double a) { draw_set_halign.Do(self, other, {Real(a)}); }
void VAlign(CInstance* self, CInstance* other, double a) { draw_set_valign.Do(self, other, {Real(a)}); }
void Colour(CInstance* self, CInstance* other, double c) { draw_set_colour.Do(self, other, {Real(c)}); }

}  // namespace

namespace hero {

// Draws the sections in a fixed order, later ones over earlier ones. They share more than the
// view's corner: Y shifts the timer and the record line, and the opacity set by the idle fade or
// the blink is picked up by the timer, which then restores it to 1.
void DrawHud(CInstance* self, CInstance* other, double L, double T, double C)
{
    kit::TraceGuard trace("tsl_Object_o_hero_Draw_0", 20);
    // A hero in a demo draws no display at all, so none of the counters below advance for it
    // either.
    if (kit::Equal(demo.Real(self), 1)) return;
    const double cam = view.Real(self);
    const double W = camera_get_view_width.Real(self, other, {Real(cam)});
    const double H = camera_get_view_height.Real(self, other, {Real(cam)});
    const double position = Setting(0);
    // Y is the timer's offset from the top of the view, 0 for positions not listed. In a view 240
    // high, position 4 gives 200 and position 5 gives 180. Positions 6 and 7 push the timer far
    // out of view instead of skipping its code.
    double Y = 0;
    if (kit::Equal(position, 4)) Y = H - 40;
    if (kit::Equal(position, 5)) Y = H / 2 + 60;
    if (kit::Equal(position, 6) || kit::Equal(position, 7)) Y = -9000;
    const double x = x_.Real(self), y = y_.Real(self);
    const double mode = tplaymode.Real(self);
    const bool overworld = Exists(self, other, obj::o_overworld);

    trace.Line(23);
    // The hint needs a live run (mode 0) outside the overworld and an idle count of at least 120.
    // It names the keys of actions 6 and 9, restart and pause.
    if (!kit::Less(lastmoved.Real(self), 120) && kit::Equal(mode, 0) && !overworld) {
        kit::Value text = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                          {Global(lang::l_resethelp).Arg(), Key(self, other, 6).Arg(),
                                           Key(self, other, 9).Arg()});
        // Line breaks must be in place before the text is measured, and the font must be set by
        // then too, since width and height are taken with the current font. Otherwise the panel
        // would not fit the text.
        text = kit::Call(string_hash_to_newline, self, other, {text.Arg()});
        Font(self, other, fnt::fnt_small);
        HAlign(self, other, kCentre);
        VAlign(self, other, kTop);
        const double w = string_width.Real(self, other, {text.Arg()});
        const double h = string_height.Real(self, other, {text.Arg()});
        // The panel sits 100 below the hero, or 100 above when the timer is placed just under the
        // middle of the view, where a hint below a centred hero would crowd it.
        const double d = kit::Equal(position, 5) ? -100 : 100;
        kit::CallScript(tsl_Script_draw_pgramn, self, other,
                        {Real(x), Real(y + d), Real(w), Real(h), Real(10), Real(-1), Real(10), Real(1), Real(kBlack),
                         Real(0.75)});
        Colour(self, other, kWhite);
        draw_text.Do(self, other, {Real(x), Real(y + d - 25), text.Arg()});
        Colour(self, other, kBlack);
    }

    trace.Line(24);
    if (!kit::Less(lastmoved.Real(self), 3600) && kit::Truth(G(demomode))) {
        // The fade runs from an idle count of 3600 to 3900: at 3750 f is 0.5, and at 3900 it
        // reaches 1 and the wipe may start. It is not capped and goes on growing while the hero
        // stays idle.
        const double f = (lastmoved.Real(self) - 3600) / 300;
        // Besides the black rectangle, this opacity also reaches the timer, which reads it back
        // with draw_get_alpha.
        draw_set_alpha.Do(self, other, {Real(f)});
        // The last argument, 0, asks for a filled rectangle, not just its border.
        draw_rectangle_colour.Do(self, other,
                                 {Real(L), Real(T), Real(L + W), Real(T + H), Real(kBlack), Real(kBlack), Real(kBlack),
                                  Real(kBlack), Real(0)});
        // One wipe leaves the idle demo; a new one every frame would stack
        // wipes until the room changed.
        if (!kit::Less(f, 1) && !Exists(self, other, obj::o_transition)) {
            const double t = kit::ScriptReal(tsl_Script_instance_create, self, other,
                                             {Real(x), Real(y), Real(obj::o_transition)});
            a_.Set(self, t);
            target.SetOn(int(t), 1);
        }
    }

    // The restart hint may have been skipped, so the vertical alignment is set here for the
    // sections that follow whichever path was taken.
    VAlign(self, other, kTop);
    trace.Line(26);
    if (kit::Equal(Setting(4), 4)) {
        Font(self, other, fnt::fnt_main);
        HAlign(self, other, kLeft);
        // "C" is the down action, which the replay does not record: a played
        // back run never shows it.
        struct Shown
        {
            int action;
            const char* letter;
            double column;
        };
        // Each entry pairs an action number of the key table with its letter and its distance from
        // the view's right edge, so the left key at 80 stands furthest left and the letters are 20
        // apart.
        const Shown keys[4] = {{0, "<", 80}, {1, ">", 60}, {4, "J", 40}, {3, "C", 20}};
        for (const Shown& k : keys) {
            // Kind 0 asks whether the action is held, and the play mode doubles as the input
            // source: 0 reads the live keys and 2 the recorded rows. For other modes the check
            // answers 0 and no letter appears.
            if (!kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(k.action), Real(0), Real(mode)})))
                continue;
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(L + W - k.column), Real(T + 10), kit::Str(k.letter), Real(kWhite)});
            draw_text.Do(self, other, {Real(L + W - k.column), Real(T + 10), kit::Str(k.letter)});
        }
    }

    trace.Line(27);
    // A difficulty of -1 turns the timer off, and with it the replay bar, which is drawn inside
    // this block.
    if (!overworld && !kit::Equal(G(difficulty), -1)) {
        HAlign(self, other, kCentre);
        draw_sprite.Do(self, other, {Real(spr::spr_timerplate), Real(0), Real(L + W / 2), Real(T + Y + 20)});
        if (kit::Equal(stepssincestart.Real(self), 0) && kit::Equal(pausebeforereplay.Real(self), 1)) {
            // Before a run's first step the timer pulses. The value falls by 0.04 per draw and
            // restarts at 1.2 when it reaches 0, a cycle of thirty draws. The part above 1 is
            // drawn as 1, which holds the timer solid for a moment in each cycle.
            double blink = timeranim.Real(self) - 0.04;
            if (!kit::Greater(blink, 0)) blink = 1.2;
            timeranim.Set(self, blink);
            draw_set_alpha.Do(self, other, {Real(blink > 1 ? 1 : blink)});
        }
        const double best = G(prevhigh);
        kit::Value rows = treplay.Get(self);
        const double speed = gamespeed.Real(self);
        // Row 0 is the start of the run and takes no time, so one row is left out: 601 rows at a
        // speed of 60 make 10 seconds.
        const double length = (kit::Height(rows.Ptr()) - 1) / speed;
        // In playback the large timer shows the recording's full length and stands still; the
        // running position is shown in the bar below.
        const double time = kit::Equal(mode, 2) ? length : stepssincestart.Real(self) / speed;
        // draw_text_colour takes its opacity as an argument, so the current one is read here and
        // passed on for the fade and the blink to affect the digits.
        const double alpha = draw_get_alpha.Real(self, other, {});
        Font(self, other, fnt::fnt_title);
        draw_text_colour.Do(self, other,
                            {Real(L + W / 2), Real(T + 10 + Y), Time(self, other, time).Arg(), Real(C), Real(C), Real(C),
                             Real(C), Real(alpha)});
        Font(self, other, fnt::fnt_small);
        // A best time of -1 means there is none, and both the difference and the record are left
        // out.
        if (!kit::Equal(best, -1)) {
            // The difference is negative while the run is still under the best time: 9.5 seconds
            // against a best of 10 shows "-0.50".
            draw_text_colour.Do(self, other,
                                {Real(L + W / 2 - 30), Real(T + 1 + Y), Time(self, other, time - best).Arg(), Real(C),
                                 Real(C), Real(C), Real(C), Real(alpha)});
            // The formatted time is a temporary, so its characters are copied into the string
            // within the same expression, before it is destroyed.
            const std::string hi = " HI " + std::string(Time(self, other, best).Text());
            draw_text_colour.Do(self, other,
                                {Real(L + W / 2 + 30), Real(T + 1 + Y), kit::Str(hi), Real(C), Real(C), Real(C),
                                 Real(C), Real(alpha)});
        }
        HAlign(self, other, kLeft);
        // Ends the effect of the fade or the blink; without this the captions and the clock
        // further down would inherit it.
        draw_set_alpha.Do(self, other, {Real(1)});
        Font(self, other, fnt::fnt_title);
        if (kit::Equal(mode, 2)) {
            // The timer has already been drawn with its offset. Clearing it now affects the record
            // line below, which in playback stands at the top of the view whatever the timer's
            // position.
            Y = 0;
            kit::CallScript(tsl_Script_draw_pgramn, self, other,
                            {Real(L + W - 100), Real(T + H - 23), Real(200), Real(20), Real(20), Real(1), Real(0),
                             Real(0), Real(kBlack), Real(1)});
            // Position and full length side by side, such as "3.20/10.00". Both use the same
            // speed, so they meet on the recording's last row.
            const std::string bar = std::string(Time(self, other, stepssincestart.Real(self) / speed).Text()) + "/" +
                                    std::string(Time(self, other, length).Text());
            // The text stands in the middle of the bar (centred on its row),
            // not from 40 pixels above the view's bottom: there the timer
            // font's digits rose above the bar, where they are drawn in the
            // room's colour on the room.
            VAlign(self, other, kMiddle);
            draw_text_colour.Do(self, other,
                                {Real(L + W - 190), Real(T + H - 23), kit::Str(bar), Real(C), Real(C), Real(C),
                                 Real(C), Real(1)});
            VAlign(self, other, kTop);
        }
    }

    trace.Line(28);
    const double done = complete.Real(self);
    // Captions and the record line appear once the level is complete (1 or 2) and during the whole
    // of a playback, finished or not.
    if (kit::Equal(done, 1) || kit::Equal(done, 2) || kit::Equal(mode, 2)) {
        Font(self, other, fnt::fnt_title);
        // With bottom alignment the captions grow upwards from the given point, so a text of
        // several lines stays clear of the view's lower edge.
        VAlign(self, other, kBottom);
        const double bg = background_colour.Real(self);
        // -4 is GameMaker's "noone". When the object holds a real gifID and exists, the branding
        // lines are drawn and take precedence over the playback message, which shares the lower
        // left corner.
        if (!kit::Equal(gifID.Of(obj::o_hevendor).Real(), -4) && Exists(self, other, obj::o_hevendor)) {
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(L + 5), Real(T + H - 65), kit::Str("Velocara!"), Real(bg), Real(-1), Real(1),
                             Real(35)});
            Colour(self, other, kWhite);
            draw_text_ext.Do(self, other, {Real(L + 5), Real(T + H - 65), kit::Str("Velocara!"), Real(35), Real(-1)});
            Font(self, other, fnt::fnt_small);
            const kit::Var* names[4] = {&lang::l_diff0, &lang::l_diff1, &lang::l_diff2, &lang::l_diff3};
            const double d = G(difficulty);
            // The first name is the fallback, so a difficulty outside 1 to 3, including -1, still
            // gives a valid pointer to read.
            const kit::Var* name = names[0];
            for (int i = 1; i < 4; ++i)
                if (kit::Equal(d, i)) name = names[i];
            kit::Value line = kit::CallScript(
                tsl_Script_scr_stringtogether, self, other,
                {Global(lang::l_recordingbranding).Arg(),
                 kit::Call(room_get_name, self, other, {Real(room.Real(self))}).Arg(), Global(*name).Arg()});
            line = kit::Call(string_hash_to_newline, self, other, {line.Arg()});
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(L + 5), Real(T + H - 5), line.Arg(), Real(bg), Real(-1), Real(1)});
            Colour(self, other, kWhite);
            draw_text_ext.Do(self, other, {Real(L + 5), Real(T + H - 5), line.Arg(), Real(-1), Real(-1)});
        } else if (kit::Equal(mode, 2)) {
            // Rounded once so that the outline and the text over it land on the same whole pixels
            // even when the view's corner is fractional.
            const double px = std::round(L + 5), py = std::round(T + H - 15);
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(px), Real(py), Global(messagestring).Arg(), Real(C), Real(-1), Real(1), Real(25)});
            draw_text_ext.Do(self, other, {Real(px), Real(py), Global(messagestring).Arg(), Real(25), Real(-1)});
        }
        VAlign(self, other, kTop);
        double frame = G(lineanim);
        // Only a completion value of 2 moves the record line's animation, one frame per draw up to
        // frame 5, where it stays. The frame is kept in a global, so it carries on between draws,
        // and for a completion value of 1 or a playback the stored frame is drawn unchanged.
        if (kit::Less(frame, 5) && kit::Equal(done, 2)) {
            frame += 1;
            if (kit::Greater(frame, 5)) frame = 5;
            kit::Put(lineanim.Global(), frame);
        }
        draw_sprite_ext.Do(self, other,
                           {Real(spr::spr_recordline), Real(frame), Real(L + W / 2 - 50), Real(T + 7 + Y), Real(1),
                            Real(1), Real(0), Real(C), Real(1)});
    }

    // The timer section is skipped in the overworld, so the left alignment the clock relies on is
    // set again here.
    HAlign(self, other, kLeft);
    trace.Line(30);
    // The global clock has its own setting and stays in the view's top left corner, unaffected by
    // the timer's position, the play mode or the overworld.
    if (kit::Equal(Setting(11), 4)) {
        draw_sprite.Do(self, other, {Real(spr::spr_globaltimer), Real(0), Real(L), Real(T)});
        Font(self, other, fnt::fnt_title);
        kit::Value clock = kit::CallScript(tsl_Script_scr_numbertotimer, self, other, {Global(globaltime).Arg()});
        draw_text.Do(self, other, {Real(L + 5), Real(T - 3), clock.Arg()});
    }
}

}  // namespace hero
