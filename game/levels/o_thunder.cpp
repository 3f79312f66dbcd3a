// Lightning: a saw-family hazard drawn as crackling bolts over its box, or
// along a bar when one of its scales is 1. Its sprite gives only the deadly
// area, 10 px per unit of scale.
#include "game/levels/Levels_Common.h"

#include <cmath>

namespace {

const kit::Builtin draw_line_colour("draw_line_colour");
const kit::Builtin irandom("irandom");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var image_xscale("image_xscale");
const kit::Var image_yscale("image_yscale");
const kit::Var sprite_width("sprite_width");
const kit::Var sprite_height("sprite_height");
const kit::Var setting("setting");

using kit::Real;

constexpr double kWhite = 16777215, kGrey = 8421504;

void Bolt(CInstance* self, CInstance* other, double x, double y, double horizontal, double count, double length,
          double amplitude)
{
    kit::CallScript(tsl_Script_scr_drawthunder, self, other,
                    {Real(x), Real(y), Real(horizontal), Real(count), Real(length), Real(amplitude)});
}

}  // namespace

// Draws a white and a grey zigzag from the given point, as count joined segments of the given
// length. The third argument picks the axis: 0 runs down, anything else runs right. Sideways
// offsets lie between -2 and amplitude - 2. A count of 0 or less draws nothing.
RValue& tsl_Script_scr_drawthunder(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_drawthunder");
    kit::Return(result, 0);
    const double x0 = kit::ArgReal(argc, args, 0), y0 = kit::ArgReal(argc, args, 1);
    const bool horizontal = !kit::Equal(kit::ArgReal(argc, args, 2), 0);
    const double count = kit::ArgReal(argc, args, 3), length = kit::ArgReal(argc, args, 4);
    const double amplitude = kit::ArgReal(argc, args, 5);
    // Without visual effects the bolts are still zigzags that do not flicker.
    const bool calm = kit::Equal(kit::RealAt(setting.Global(), 21, 2), 3);
    // Takes distances along and across the bolt and maps them to the screen. Along 10 and across 3
    // becomes (x0 + 10, y0 + 3) when horizontal, and (x0 + 3, y0 + 10) when vertical.
    auto line = [&](double a0, double o0, double a1, double o1, double colour) {
        const double px0 = horizontal ? x0 + a0 : x0 + o0, py0 = horizontal ? y0 + o0 : y0 + a0;
        const double px1 = horizontal ? x0 + a1 : x0 + o1, py1 = horizontal ? y0 + o1 : y0 + a1;
        draw_line_colour.Do(self, other, {Real(px0), Real(py0), Real(px1), Real(py1), Real(colour), Real(colour)});
    };
    // Both strands start at the middle offset and return to it in the last segment, so they meet
    // at both ends. In between, each segment starts where the previous one of its colour ended.
    double white = amplitude / 2, grey = amplitude / 2;
    for (double i = 0; kit::Less(i, count); i += 1) {
        const bool odd = !kit::Equal(std::floor(i / 2), i / 2);
        const bool last = !kit::Less(i + 1, count);
        double r = irandom.Real(self, other, {Real(amplitude)});
        // Calm strands swing to opposite sides and cross. With amplitude 10, white starts at
        // offset 3, goes to -2 and then to 8, while grey goes to 8 and then to -2. The last
        // segment's middle value is assigned afterwards and so wins.
        if (calm) r = odd ? amplitude : 0;
        if (last) r = amplitude / 2;
        line(i * length, white - 2, i * length + length, r - 2, kWhite);
        white = r;
        r = irandom.Real(self, other, {Real(amplitude)});
        if (calm) r = odd ? 0 : amplitude;
        if (last) r = amplitude / 2;
        line(i * length, grey - 2, i * length + length, r - 2, kGrey);
        grey = r;
    }
    return result;
}

void tsl_Object_o_thunder_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_thunder_Draw_0");
    const double x = x_.Real(self), y = y_.Real(self);
    const double sx = image_xscale.Real(self), sy = image_yscale.Real(self);
    // Tested first, so a hazard with both scales at 1 gets a vertical bolt. The scale is rounded
    // down to whole 10 px segments: 6.5 draws 60 px. With amplitude 14 the middle offset is 5, the
    // centre of a 10 px wide bar.
    if (kit::Equal(sx, 1)) {
        Bolt(self, other, x, y, 0, std::floor(sy), 10, 14);
    } else if (kit::Equal(sy, 1)) {
        Bolt(self, other, x, y, 1, std::floor(sx), 10, 14);
    } else {
        // A box gets one bolt per edge, each in five segments: a height of 60 gives pieces of 12
        // px. With amplitude 10 the middle offset is 3, so the shift by -3 centres each bolt on
        // its edge and lets the ends meet at the corners.
        const double w = sprite_width.Real(self), h = sprite_height.Real(self);
        Bolt(self, other, x - 3, y, 0, 5, h / 5, 10);
        Bolt(self, other, x, y - 3, 1, 5, w / 5, 10);
        Bolt(self, other, x + w - 3, y, 0, 5, h / 5, 10);
        Bolt(self, other, x, y - 3 + h, 1, 5, w / 5, 10);
    }
}
