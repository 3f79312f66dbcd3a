// The HUD's drawing helpers that the pause pages use: score text, a text
// outline, a centred box with an icon, a slanted panel and a map piece tinted
// by whether it is the saved room.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns positional script arguments into engine drawing calls. Each drawing script unpacks its
// numbers and then paints, partly through Box and Triangle, which repeat one colour for all
// corners so that shapes come out flat. The engine's draw alpha and colour are shared with whoever
// calls: the outline and the slanted panel read the values they change first and put them back,
// while the centred box leaves alpha at 1. The map piece picks its tint from the global saveroom
// and the calling instance's append. The score script draws nothing and only gives back text.
const kit::Builtin draw_get_colour("draw_get_colour");
const kit::Builtin draw_get_alpha("draw_get_alpha");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_triangle_colour("draw_triangle_colour");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");

const kit::Var saveroom("saveroom");
const kit::Var append("append");

using kit::Real;

constexpr int kIconSprite = 110;

double Background(CInstance* self, CInstance* other)
{
    return kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
}
// An amount of 0 gives a and 1 gives b, so a channel of 200 merged towards 0 by 0.25 becomes 150.
double Merge(CInstance* self, CInstance* other, double a, double b, double amount)
{
    return merge_colour.Real(self, other, {Real(a), Real(b), Real(amount)});
}
void Box(CInstance* self, CInstance* other, double x1, double y1, double x2, double y2, double colour, bool outline)
{
    draw_rectangle_colour.Do(self, other,
                             {Real(x1), Real(y1), Real(x2), Real(y2), Real(colour), Real(colour), Real(colour),
                              Real(colour), Real(outline ? 1 : 0)});
}
void Triangle(CInstance* self, CInstance* other, double x1, double y1, double x2, double y2, double x3, double y3,
              double colour)
{
    draw_triangle_colour.Do(self, other,
                            {Real(x1), Real(y1), Real(x2), Real(y2), Real(x3), Real(y3), Real(colour), Real(colour),
                             Real(colour), Real(0)});
}

}  // namespace

// A value of -1 means there is no score and gives a dash before any formatting. The optional
// second argument is the number of decimals, 2 when left out: 12.345 with 1 gives 12.3.
RValue& tsl_Script_str_score(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_str_score");
    const double value = kit::ArgReal(argc, args, 0);
    if (kit::Equal(value, -1)) return kit::Return(result, kit::Value::Take(kit::Str("-")));
    int decimals = argc >= 2 ? int(kit::ArgReal(argc, args, 1)) : 2;
    if (decimals < 0) decimals = 0;
    if (decimals > 10) decimals = 10;
    // The largest double has 309 digits before the point; with a sign, the point and ten decimals
    // that makes 321 characters, so the buffer holds every result. Raising the limit of 10
    // decimals eats into that room.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return kit::Return(result, kit::Value::Take(kit::Str(text)));
}

// Draws the text eight times, one pixel off in each direction, and never at the centre, so the
// caller has to draw the text itself on top afterwards. Arguments 3 and 4, colour and alpha, are
// optional; without them the current settings apply.
RValue& tsl_Script_scr_drawtxtoutline(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_drawtxtoutline");
    kit::Return(result, 0);
    // Both settings must be read before the optional arguments overwrite them, or there would be
    // nothing to restore at the end.
    const double colour = draw_get_colour.Real(self, other, {});
    const double alpha = draw_get_alpha.Real(self, other, {});
    if (argc >= 4) draw_set_colour.Do(self, other, {kit::Arg(argc, args, 3)});
    if (argc >= 5) draw_set_alpha.Do(self, other, {kit::Arg(argc, args, 4)});
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    // Converted once, before the loop, so that the eight draws share one string in which each #
    // has become a line break.
    kit::Value text = kit::Call(string_hash_to_newline, self, other, {kit::Arg(argc, args, 2)});
    static constexpr int kOffsets[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& o : kOffsets)
        draw_text.Do(self, other, {Real(x + o[0]), Real(y + o[1]), text.Arg()});
    draw_set_colour.Do(self, other, {Real(colour)});
    draw_set_alpha.Do(self, other, {Real(alpha)});
    return result;
}

// The position is the centre: x 100 with width 50 spans 75 to 125. Argument 4 chooses outline or
// fill, 5 is the icon frame, 6 the colour and 7 the alpha.
RValue& tsl_Script_draw_relativerect(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_relativerect");
    kit::Return(result, 0);
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    const double w = kit::ArgReal(argc, args, 2), h = kit::ArgReal(argc, args, 3);
    draw_set_alpha.Do(self, other, {kit::Arg(argc, args, 7)});
    Box(self, other, x - w / 2, y - h / 2, x + w / 2, y + h / 2, kit::ArgReal(argc, args, 6),
        kit::Truth(kit::ArgReal(argc, args, 4)));
    // The passed alpha covers the box alone, and later drawing by the caller also finds alpha at
    // 1.
    draw_set_alpha.Do(self, other, {Real(1)});
    const double frame = kit::ArgReal(argc, args, 5);
    // Frame -1 means a box without an icon.
    if (!kit::Equal(frame, -1))
        draw_sprite_ext.Do(self, other,
                           {Real(kIconSprite), Real(frame), Real(x), Real(y), Real(1), Real(1), Real(0),
                            Real(Background(self, other)), Real(1)});
    return result;
}

// Draws a box with an optional slant on either side. Arguments 4 and 5 are the left slant's reach
// and direction, 6 and 7 the right one's; only the sign of a direction counts, and 0 leaves that
// side straight.
RValue& tsl_Script_draw_pgramn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_pgramn");
    kit::Return(result, 0);
    const double x = std::floor(kit::ArgReal(argc, args, 0)), y = std::floor(kit::ArgReal(argc, args, 1));
    double w = std::floor(kit::ArgReal(argc, args, 2));
    // An even width keeps both halves whole: 25 becomes 24, so with x at 100 the sides lie at 88
    // and 112.
    w -= std::fmod(w, 2);
    const double h = std::floor(kit::ArgReal(argc, args, 3));
    const double ls = std::floor(kit::ArgReal(argc, args, 4)), ld = std::floor(kit::ArgReal(argc, args, 5));
    const double rs = std::floor(kit::ArgReal(argc, args, 6)), rd = std::floor(kit::ArgReal(argc, args, 7));
    const double colour = kit::ArgReal(argc, args, 8);
    const double alpha = draw_get_alpha.Real(self, other, {});
    draw_set_alpha.Do(self, other, {kit::Arg(argc, args, 9)});
    const double left = x - w / 2, right = x + w / 2, top = y - h / 2, bottom = y + h / 2;
    // The far edges stop one short, at 111 in that example, while the right slant starts at 112.
    Box(self, other, left, top, right - 1, bottom - 1, colour, false);
    // A slant is a right-angled triangle against the box's side, its point at
    // the bottom for a positive direction and at the top for a negative one.
    if (ld > 0) Triangle(self, other, left, top, left, bottom, left - ls, bottom, colour);
    if (ld < 0) Triangle(self, other, left, top, left, bottom, left - ls, top, colour);
    if (rd > 0) Triangle(self, other, right, top, right, bottom, right + rs, bottom, colour);
    if (rd < 0) Triangle(self, other, right, top, right, bottom, right + rs, top, colour);
    draw_set_alpha.Do(self, other, {Real(alpha)});
    return result;
}

RValue& tsl_Script_draw_mapspr(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_mapspr");
    kit::Return(result, 0);
    const double bg = Background(self, other);
    // Any room but the saved one is shown halfway to black.
    double tint = Merge(self, other, bg, 0, 0.5);
    if (kit::Equal(kit::ArgReal(argc, args, 4), RValue_ToReal(saveroom.Global()))) {
        // The saved room alternates with the caller's append: a single space gives the full
        // background colour, anything else a version darkened by a quarter.
        const kit::Value phase = append.Get(self);
        tint = phase.IsString() && phase.Text() == " " ? bg : Merge(self, other, bg, 0, 0.25);
    }
    draw_sprite_ext.Do(self, other,
                       {kit::Arg(argc, args, 2), kit::Arg(argc, args, 3), kit::Arg(argc, args, 0),
                        kit::Arg(argc, args, 1), Real(1), Real(1), Real(0), Real(tint), Real(1)});
    return result;
}
