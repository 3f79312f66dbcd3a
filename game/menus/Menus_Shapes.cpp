// The drawing vocabulary that the HUD, the banners, the menus, the difficulty
// selection, the minimaps and the world tooltips share: outlined text, banner
// shapes, centred rectangles and the difficulty button. They draw in the
// caller's draw event and keep no state of their own.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>

namespace {

// Provides drawing scripts that build on one another: the difficulty button draws its outlines
// through the outline script and then lays white text over them. Positions are mostly centres,
// with the edges worked out from half the width and height. Alpha, font and alignment belong to
// the engine and outlast a call. The banner shape restores alpha, the rectangle leaves it at 1,
// and the button leaves its own font and alignment set, so callers should set what they need
// before drawing more text.
const kit::Builtin draw_get_colour("draw_get_colour");
const kit::Builtin draw_get_alpha("draw_get_alpha");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_text_ext_colour("draw_text_ext_colour");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_triangle_colour("draw_triangle_colour");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");

const kit::Var os_type("os_type");
const kit::Var l_presstoplay("l_presstoplay");

using kit::Real;

constexpr int kOsLinux = 6;
constexpr double kBlack = 0;
constexpr double kWhite = 16777215;

// A global's value, 0 when the game never gave it one.
const RValue& GlobalOr0(const kit::Var& v)
{
    // Static, because the function returns a reference that must stay valid after it ends.
    static const RValue zero = RValue_Real(0);
    const RValue* p = v.Global();
    return p ? *p : zero;
}

// Turns each # of the text into a line break, as the engine's older text drawing did.
kit::Value HashToNewline(CInstance* self, CInstance* other, const RValue& text)
{
    return kit::Call(string_hash_to_newline, self, other, {kit::Value::Copy(text).Arg()});
}

// The eight one-pixel shifts of the outline, in drawing order.
constexpr int kOutline[8][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};

// Passes only four arguments, so the outline script falls back to no wrapping, the font's own line
// spacing and the current alpha.
void Outline(CInstance* self, CInstance* other, double x, double y, const RValue& text, double colour)
{
    kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                    {Real(x), Real(y), kit::Value::Copy(text).Arg(), Real(colour)});
}

}  // namespace

// Arguments after the text are colour, wrap width, alpha and line spacing, each optional. Colour
// and alpha fall back to the current draw settings, which are read but never changed, so nothing
// needs restoring.
RValue& tsl_Script_scr_drawtxtoutline(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_drawtxtoutline");
    const double x = kit::ArgReal(argc, args, 0);
    const double y = kit::ArgReal(argc, args, 1);
    const kit::Value text = HashToNewline(self, other, kit::Arg(argc, args, 2));
    const double colour = argc > 3 ? kit::ArgReal(argc, args, 3) : draw_get_colour.Real(self, other, {});
    const double width = argc > 4 ? kit::ArgReal(argc, args, 4) : -1;
    const double alpha = argc > 5 ? kit::ArgReal(argc, args, 5) : draw_get_alpha.Real(self, other, {});
    const double sep = argc > 6 ? kit::ArgReal(argc, args, 6) : -1;
    trace.Line(2);
    // The engine takes line spacing before width, the reverse of this script's own argument order.
    for (const auto& d : kOutline)
        draw_text_ext_colour.Do(self, other,
                                {Real(x + d[0]), Real(y + d[1]), text.Arg(), Real(sep), Real(width), Real(colour),
                                 Real(colour), Real(colour), Real(colour), Real(alpha)});
    return kit::Return(result, 0);
}

// Draws a box with a pointed slant on either side. Arguments 4 and 5 are the left slant's reach
// and the height of its tip, 6 and 7 the right one's. A tip height of 1 is the bottom edge, -1 the
// top edge, and 0 draws no slant.
RValue& tsl_Script_draw_pgramn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_pgramn");
    // Flooring also applies to the tip heights, so 0.5 becomes 0 and drops the slant, while -0.5
    // becomes -1.
    auto whole = [&](int i) { return std::floor(kit::ArgReal(argc, args, i)); };
    const double x = whole(0), y = whole(1);
    // Rounded down to an even number so that half the width is whole: 101 gives 100 and halves of
    // 50.
    const double w = std::floor(whole(2) / 2) * 2, h = whole(3);
    const double lw = whole(4), lf = whole(5), rw = whole(6), rf = whole(7);
    const double colour = kit::ArgReal(argc, args, 8);
    const double alpha = kit::ArgReal(argc, args, 9);
    const double hw = w / 2, hh = h / 2;
    trace.Line(1);
    // Read before the shape's own alpha is set, since the last step puts this value back.
    const double kept = draw_get_alpha.Real(self, other, {});
    double ox = 0, oy = 0;
    // On Linux the box moves one pixel left and parts of the left slants two pixels down; the
    // right slants use neither shift.
    if (kit::Equal(os_type.Real(self), kOsLinux)) {
        ox = -1;
        oy = 2;
    }
    draw_set_alpha.Do(self, other, {Real(alpha)});
    trace.Line(4);
    draw_rectangle_colour.Do(self, other,
                             {Real(x - hw + ox), Real(y - hh), Real(x + hw + ox), Real(y + hh), Real(colour),
                              Real(colour), Real(colour), Real(colour), Real(0)});
    auto triangle = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        draw_triangle_colour.Do(self, other,
                                {Real(x1), Real(y1), Real(x2), Real(y2), Real(x3), Real(y3), Real(colour), Real(colour),
                                 Real(colour), Real(0)});
    };
    trace.Line(5);
    // With the centre at 0, 0, width 100, height 20, reach 10 and tip height 1, the corners off
    // Linux are -61, 10, then -51, -10 and -51, 10. The base stands one pixel outside the box's
    // left edge at -50.
    if (kit::Greater(lf, 0))
        triangle(x - hw - lw - 1, y + hh * lf, x - hw - 1, y - hh, x - hw - 1, y + hh + oy);
    if (kit::Less(lf, 0))
        triangle(x - hw - lw - 1, y + hh * lf - 1 + oy, x - hw - 1, y - hh - 1 + oy, x - hw - 1, y + hh + oy);
    trace.Line(7);
    // The right base lies on the box's edge itself: the same numbers give 50, -10, then 50, 10 and
    // a tip at 60, 10.
    if (kit::Greater(rf, 0)) triangle(x + hw, y - hh, x + hw, y + hh, x + hw + rw, y + hh * rf);
    if (kit::Less(rf, 0)) triangle(x + hw, y - hh - 1, x + hw, y + hh, x + hw + rw, y + hh * rf - 1);
    draw_set_alpha.Do(self, other, {Real(kept)});
    return kit::Return(result, 0);
}

// Draws a rectangle around a centre point, with an optional icon in the background colour.
// Argument 7 is the alpha of the rectangle alone, so a panel at 0.7 still gets a solid icon.
RValue& tsl_Script_draw_relativerect(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_relativerect");
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    const double w = kit::ArgReal(argc, args, 2), h = kit::ArgReal(argc, args, 3);
    const double outline = kit::ArgReal(argc, args, 4);
    const double frame = kit::ArgReal(argc, args, 5);
    const double colour = kit::ArgReal(argc, args, 6);
    draw_set_alpha.Do(self, other, {kit::Value::Copy(kit::Arg(argc, args, 7)).Arg()});
    trace.Line(2);
    draw_rectangle_colour.Do(self, other,
                             {Real(x - w / 2), Real(y - h / 2), Real(x + w / 2), Real(y + h / 2), Real(colour),
                              Real(colour), Real(colour), Real(colour), Real(outline)});
    // The icon is drawn opaque: the caller's alpha is not restored.
    draw_set_alpha.Do(self, other, {Real(1)});
    trace.Line(4);
    // Frame -1 means no icon, and the background colour is then not asked for either.
    if (!kit::Equal(frame, -1)) {
        const double bg = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
        draw_sprite_ext.Do(self, other,
                           {Real(spr::spr_mapicons), Real(frame), Real(x), Real(y), Real(1), Real(1), Real(0), Real(bg),
                            Real(draw_get_alpha.Real(self, other, {}))});
    }
    return kit::Return(result, 0);
}

// Draws one difficulty button: an icon, the button over it, a small upper text and two texts on a
// lower row. Arguments 6 and 7 shift the texts but not the sprites. The sprites use the current
// alpha, while the white texts are always opaque.
RValue& tsl_Script_scr_drawdiffbtn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_drawdiffbtn");
    const double colour = kit::ArgReal(argc, args, 0);
    double x = kit::ArgReal(argc, args, 1);
    const double y = kit::ArgReal(argc, args, 2);
    const RValue& left = kit::Arg(argc, args, 3);
    const RValue& upper = kit::Arg(argc, args, 4);
    const RValue& right = kit::Arg(argc, args, 5);
    const double offx = kit::ArgReal(argc, args, 6), offy = kit::ArgReal(argc, args, 7);
    const double icon = kit::ArgReal(argc, args, 8);
    // The last argument is 0 for the highlighted button; any other value draws the plain one.
    const bool highlighted = kit::Equal(kit::ArgReal(argc, args, 9), 0);
    trace.Line(1);
    // Done before the text origin is worked out, so sprites and texts move together: x 200 with an
    // offset of 5 puts the texts' origin at 215 instead of 205.
    if (highlighted) x += 10;
    const double tx = x + offx, ty = y + offy;
    draw_set_halign.Do(self, other, {Real(1)});
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
    trace.Line(3);
    const double alpha = draw_get_alpha.Real(self, other, {});
    draw_sprite_ext.Do(self, other,
                       {Real(spr::spr_diffmodes), Real(icon), Real(x), Real(y), Real(1), Real(1), Real(0), Real(colour),
                        Real(alpha)});
    draw_sprite_ext.Do(self, other,
                       {Real(spr::spr_diffbutton), Real(0), Real(x), Real(y), Real(1), Real(1), Real(0), Real(colour),
                        Real(alpha)});
    trace.Line(4);
    // Outlines go down before the white texts, and each uses the font its text will use, or the
    // two would not line up.
    if (highlighted) {
        draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
        // The line spacing of 28 and the missing wrap width must match the white text drawn below,
        // otherwise the outlines of a text with several lines drift away from it.
        kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                        {Real(tx - 85), Real(ty + 2), kit::Value::Copy(upper).Arg(), Real(kBlack), Real(-1), Real(1),
                         Real(28)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
        Outline(self, other, tx - 150, ty + 19, left, kBlack);
        Outline(self, other, tx - 20, ty + 19, right, kBlack);
    }
    trace.Line(5);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    // The engine call does not convert # itself, unlike the outline script, so the text is
    // converted here.
    draw_text_ext_colour.Do(self, other,
                            {Real(tx - 85), Real(ty + 2), HashToNewline(self, other, upper).Arg(), Real(28), Real(-1),
                             Real(kWhite), Real(kWhite), Real(kWhite), Real(kWhite), Real(1)});
    trace.Line(6);
    draw_set_font.Do(self, other, {Real(fnt::fnt_main)});
    // Both lower texts differ only in x, centred 150 and 20 pixels left of the text origin.
    for (const auto& [px, text] : {std::pair<double, const RValue*>{tx - 150, &left}, {tx - 20, &right}})
        draw_text_colour.Do(self, other,
                            {Real(px), Real(ty + 19), HashToNewline(self, other, *text).Arg(), Real(kWhite),
                             Real(kWhite), Real(kWhite), Real(kWhite), Real(1)});
    trace.Line(7);
    if (highlighted) {
        // The prompt follows the best time on the button's own row: below
        // the button it stood over the next button's description.
        draw_set_halign.Do(self, other, {Real(0)});
        draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
        // Left alignment makes the prompt run rightwards from its x, where the texts above are
        // centred on theirs. The wording joins the global l_presstoplay, or 0 when that is unset,
        // with the result of the key script.
        kit::Value key = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(7), Real(-1)});
        kit::Value prompt = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                            {kit::Value::Copy(GlobalOr0(l_presstoplay)).Arg(), key.Arg()});
        Outline(self, other, tx + 10, ty + 22, *prompt, kBlack);
        draw_text_colour.Do(self, other,
                            {Real(tx + 10), Real(ty + 22), HashToNewline(self, other, *prompt).Arg(), Real(kWhite),
                             Real(kWhite), Real(kWhite), Real(kWhite), Real(1)});
        // A highlighted button leaves the alignment at right and the font at fnt_small; a plain
        // one leaves centre and fnt_main.
        draw_set_halign.Do(self, other, {Real(2)});
    }
    return kit::Return(result, 0);
}

// Kept for the calls that still name it: it draws nothing.
RValue& tsl_Script_draw_pgram(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_draw_pgram");
    return kit::Return(result, 0);
}
