// The ship minimaps: a dark panel with one picture piece per ship room and a
// label per level room, the room last saved in drawn bright and blinking.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>

namespace {

// Lays out four ship maps from fixed offsets around a centre point and draws them through the
// shared menu scripts. The map script puts down the panel first, then hands pieces and labels to
// their own scripts, so later calls paint over earlier ones. Piece colours come from comparing a
// room number with the global saveroom, and the blink from the calling instance's append. Labels
// read the global hiscore to pick their marker. Labels also change the engine's font and text
// alignment, and put only the alignment back.
const kit::Builtin merge_colour("merge_colour");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_rectangle_colour("draw_rectangle_colour");
const kit::Builtin draw_triangle_colour("draw_triangle_colour");
const kit::Builtin draw_text_colour("draw_text_colour");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");

const kit::Var saveroom("saveroom");
const kit::Var hiscore("hiscore");
const kit::Var flag("flag");
const kit::Var append_("append");

using kit::Real;

double Bg(CInstance* self, CInstance* other)
{
    return kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
}
// While saveroom has no value no room counts as current, so every piece gets the dim colour.
bool Current(double room)
{
    const RValue* p = saveroom.Global();
    return p != nullptr && kit::Equal(RValue_ToReal(p), room);
}
// The piece colour; the current piece blinks with the caller's `append` when asked.
double PieceColour(CInstance* self, CInstance* other, double room, bool blink)
{
    const double bg = Bg(self, other);
    if (Current(room)) {
        if (!blink) return bg;
        // The blink has no timer here: it follows append on the calling instance, full colour
        // while that is a single space and a quarter darker otherwise.
        const kit::Value glyph = append_.Get(self);
        if (glyph.IsString() && glyph.Text() == " ") return bg;
        return merge_colour.Real(self, other, {Real(bg), Real(0), Real(0.25)});
    }
    // Other rooms go halfway to black, darker than either phase of the current one.
    return merge_colour.Real(self, other, {Real(bg), Real(0), Real(0.5)});
}

// The fixed arguments ask for a filled black rectangle at alpha 0.7, with the given icon frame at
// its centre.
void Panel(CInstance* self, CInstance* other, double x, double y, double w, double h, double icon)
{
    kit::CallScript(tsl_Script_draw_relativerect, self, other,
                    {Real(x), Real(y), Real(w), Real(h), Real(0), Real(icon), Real(0), Real(0.7)});
}
void Piece(CInstance* self, CInstance* other, double x, double y, int sprite, double frame, double room)
{
    kit::CallScript(tsl_Script_draw_mapspr, self, other, {Real(x), Real(y), Real(sprite), Real(frame), Real(room)});
}
// The offset is passed on only when asked for; the label script takes a missing fifth argument as
// 0.
void Label(CInstance* self, CInstance* other, double x, double y, double length, double room, double offset = 0,
           bool withOffset = false)
{
    if (withOffset)
        kit::CallScript(tsl_Script_draw_mapscore, self, other, {Real(x), Real(y), Real(length), Real(room), Real(offset)});
    else
        kit::CallScript(tsl_Script_draw_mapscore, self, other, {Real(x), Real(y), Real(length), Real(room)});
}

}  // namespace

// Arguments are the map's centre and the ship number. A ship other than 1 to 4 draws nothing and
// still returns 0.
RValue& tsl_Script_draw_map(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_map");
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    const double ship = kit::ArgReal(argc, args, 2);
    // Offsets count from the map's centre. A negative length sends the label's line upwards and a
    // positive one downwards.
    auto L = [&](double dx, double dy, double len, double room) { Label(self, other, x + dx, y + dy, len, room); };
    auto LO = [&](double dx, double dy, double len, double room, double off) {
        Label(self, other, x + dx, y + dy, len, room, off, true);
    };
    if (kit::Equal(ship, 1)) {
        Panel(self, other, x, y, 120, 50, 2);
        Piece(self, other, x, y, spr::spr_marks, 0, 8);
        L(-30, -7, -20, 11);
        L(-2, -12, -50, 13);
        L(27, -20, -15, 12);
        Piece(self, other, x, y, spr::spr_marks, 1, 9);
        L(-30, 6, 20, 14);
        L(-2, 11, 50, 15);
        L(27, 19, 10, 16);
        Piece(self, other, x, y, spr::spr_marks, 2, 10);
    } else if (kit::Equal(ship, 2)) {
        Panel(self, other, x, y, 110, 90, 3);
        // Frame and room number rise together, frames 0 to 3 standing for rooms 17 to 20. All
        // pieces share one position, so their arrangement comes from the sprite's frames.
        for (int f = 0; f < 4; ++f) Piece(self, other, x, y, spr::spr_shipicons, f, 17 + f);
        L(-22, 38, 20, 26);
        Piece(self, other, x, y, spr::spr_shipicons, 4, 21);
        L(22, 38, 20, 27);
        L(-31, -7, -68, 23);
        L(30, -7, -68, 24);
        L(-49, -37, -22, 22);
        L(48, -37, -22, 25);
    } else if (kit::Equal(ship, 3)) {
        Panel(self, other, x, y, 100, 100, 4);
        for (int f = 0; f < 4; ++f) Piece(self, other, x, y, spr::spr_chaptericons, f, 28 + f);
        L(-9, -11, -40, 32);
        L(11, -11, -53, 33);
        // The last number moves only the name: here it sits 12 pixels left of its line, while
        // marker and line stay at -16.
        LO(-16, 16, 48, 39, -12);
        LO(-23, 9, 41, 34, -10);
        LO(-8, 9, 70, 35, -3);
        L(7, 4, 90, 36);
        LO(17, -2, -49, 38, 13);
        LO(27, 4, 47, 37, 1);
    } else if (kit::Equal(ship, 4)) {
        Panel(self, other, x, y, 150, 150, 5);
        for (int f = 0; f < 3; ++f) Piece(self, other, x, y, spr::spr_buttons, f, 40 + f);
        LO(-34, -10, -66, 43, -15);
        L(-20, -25, -76, 44);
        LO(-10, -8, -81, 45, 10);
        LO(-10, 11, 65, 48, -10);
        L(10, -8, -66, 46);
        LO(10, 11, 78, 47, 10);
        // Room 49 gets its label only once entry 0, 11 of the global flag is 1.
        if (kit::Equal(kit::RealAt(flag.Global(), 0, 11), 1)) L(0, 3, 97, 49);
    }
    return kit::Return(result, 0);
}

// Arguments come as x, y, sprite, frame and room, and are reordered here because the engine wants
// sprite and frame first.
RValue& tsl_Script_draw_mapspr(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_mapspr");
    const double colour = PieceColour(self, other, kit::ArgReal(argc, args, 4), true);
    draw_sprite_ext.Do(self, other,
                       {kit::Value::Copy(kit::Arg(argc, args, 2)).Arg(), kit::Value::Copy(kit::Arg(argc, args, 3)).Arg(),
                        kit::Value::Copy(kit::Arg(argc, args, 0)).Arg(), kit::Value::Copy(kit::Arg(argc, args, 1)).Arg(),
                        Real(1), Real(1), Real(0), Real(colour), Real(1)});
    return kit::Return(result, 0);
}

// Draws a marker, a vertical line and the room's name at the line's end. With y 93 and length -20
// the marker goes to 94, the line runs from 93 to 72 and the name sits above 72; with y 106 and
// length 20 they are 104, 106 to 127, and a name starting at 125.
RValue& tsl_Script_draw_mapscore(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_mapscore");
    // Rounding keeps the one-pixel line and the text on whole pixels when the map's centre is
    // fractional.
    const double x = std::round(kit::ArgReal(argc, args, 0)), y = std::round(kit::ArgReal(argc, args, 1));
    const double len = kit::ArgReal(argc, args, 2);
    const int room = int(kit::ArgReal(argc, args, 3));
    const double offset = argc > 4 ? kit::ArgReal(argc, args, 4) : 0;
    trace.Line(1);
    double frame = 0;
    // One entry other than -1 among the room's first four is enough to switch the marker to frame
    // 1.
    for (int d = 0; d < 4; ++d)
        if (!kit::Equal(kit::RealAt(hiscore.Global(), room, d), -1)) frame = 1;
    draw_sprite.Do(self, other, {Real(spr::spr_levelmarker), Real(frame), Real(x), Real(len > 0 ? y - 2 : y + 1)});
    trace.Line(3);
    // The extra step lengthens the line by one pixel in its own direction; a length of 0 adds
    // none.
    const double sign = len > 0 ? 1 : len < 0 ? -1 : 0;
    draw_rectangle_colour.Do(self, other,
                             {Real(x), Real(y), Real(x), Real(y + len + sign), Real(16777215), Real(16777215),
                              Real(16777215), Real(16777215), Real(0)});
    draw_set_halign.Do(self, other, {Real(1)});
    // An upward label is anchored at its bottom so that the name grows away from the line. A
    // downward one relies on the top alignment that the reset below leaves behind.
    if (len < 0) draw_set_valign.Do(self, other, {Real(2)});
    trace.Line(5);
    draw_set_font.Do(self, other, {Real(fnt::fnt_small)});
    const kit::Value name = kit::Call(room_get_name, self, other, {Real(room)});
    // The black outline has to come before the coloured text, which would otherwise be partly
    // covered. The outline script converts the name's # signs itself, so it gets the raw name.
    kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(x + offset), Real(y + len - 1), name.Arg(), Real(0)});
    const double bg = Bg(self, other);
    draw_text_colour.Do(self, other,
                        {Real(x + offset), Real(y + len - 1), kit::Call(string_hash_to_newline, self, other, {name.Arg()}).Arg(),
                         Real(bg), Real(bg), Real(bg), Real(bg), Real(1)});
    // Back to left and top: without this the next downward label would inherit the bottom anchor
    // of an upward one. The font stays at fnt_small.
    draw_set_halign.Do(self, other, {Real(0)});
    draw_set_valign.Do(self, other, {Real(0)});
    return kit::Return(result, 0);
}

// A rectangle for one room, centred on x and y, in the steady colour. Frame -1 suppresses the
// icon, and the rectangle script leaves the draw alpha at 1.
RValue& tsl_Script_draw_maprect(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_maprect");
    const double colour = PieceColour(self, other, kit::ArgReal(argc, args, 4), false);
    kit::CallScript(tsl_Script_draw_relativerect, self, other,
                    {kit::Value::Copy(kit::Arg(argc, args, 0)).Arg(), kit::Value::Copy(kit::Arg(argc, args, 1)).Arg(),
                     kit::Value::Copy(kit::Arg(argc, args, 2)).Arg(), kit::Value::Copy(kit::Arg(argc, args, 3)).Arg(),
                     Real(0), Real(-1), Real(colour), Real(1)});
    return kit::Return(result, 0);
}

// The right angle sits at x, y and the two legs run by the signed distances in arguments 2 and 3,
// so negative values flip the triangle. It is drawn at whatever alpha is current.
RValue& tsl_Script_draw_maptri(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_draw_maptri");
    const double x = kit::ArgReal(argc, args, 0), y = kit::ArgReal(argc, args, 1);
    const double down = kit::ArgReal(argc, args, 2), right = kit::ArgReal(argc, args, 3);
    const double colour = PieceColour(self, other, kit::ArgReal(argc, args, 4), false);
    draw_triangle_colour.Do(self, other,
                            {Real(x), Real(y), Real(x), Real(y + down), Real(x + right), Real(y), Real(colour),
                             Real(colour), Real(colour), Real(0)});
    return kit::Return(result, 0);
}
