// Colour arithmetic and the draw-state built-ins, called through the gateway.
#include "Graphics_API/Colour.h"

#include "DrawingFixture.h"

#include <cmath>

namespace {

using Colours = DrawingTest;

}  // namespace

// Checks the packed colour maths and the draw-state built-ins, partly by calling the Colour
// functions directly and partly by name through Real and Do. A colour holds red in its low byte,
// green above it, blue in bits 16 to 23 and alpha on top, and the expected values rest on that
// layout. The draw state is shared between calls, so within a test the order of setters and
// getters matters.
TEST_F(Colours, HsvOfThePrimariesAndRoundTrips)
{
    struct Case
    {
        uint32_t colour;
        float hue, saturation, value;
    };
    // Hue runs over 0 to 255 for a whole turn, so a third of a turn is 85 (green) and a sixth is
    // 42.5 (yellow, red plus green). Greys have no hue or saturation and read 0 for both.
    const Case cases[] = {
        {0x0000FF, 0, 255, 255}, {0x00FF00, 85, 255, 255}, {0xFF0000, 170, 255, 255},   {0x000000, 0, 0, 0},
        {0xFFFFFF, 0, 0, 255},   {0x808080, 0, 0, 128},    {0x00FFFF, 42.5f, 255, 255},
    };
    for (const Case& c : cases) {
        HSV hsv;
        Colour_ToHSV(&hsv, c.colour);
        EXPECT_NEAR(hsv.hue, c.hue, 0.01) << std::hex << c.colour;
        EXPECT_NEAR(hsv.saturation, c.saturation, 0.01) << std::hex << c.colour;
        EXPECT_NEAR(hsv.value, c.value, 0.01) << std::hex << c.colour;
        EXPECT_EQ(Colour_FromHSV(hsv), c.colour) << std::hex << c.colour;
    }
    // Hue 255 is a whole turn: red.
    HSV red;
    HSV_Set(&red, 255, 255, 255);
    EXPECT_EQ(Colour_FromHSV(red), 0x0000FFu);
    HSV clamped;
    // Each component is held to 0..255: -20 becomes 0, while 300 and 1000 become 255.
    HSV_Set(&clamped, -20, 300, 1000);
    EXPECT_EQ(clamped.hue, 0);
    EXPECT_EQ(clamped.saturation, 255);
    EXPECT_EQ(clamped.value, 255);

    // Through the built-ins: the hue of make_colour_hsv(100, 255, 255) is within
    // one unit of 100, and a fraction is kept.
    const double colour = Real("make_colour_hsv", {100, 255, 255});
    // 100 / 42.5 is 2.353, so green is 255 and blue about 0.353 x 255 = 90. One step of blue moves
    // the hue by a sixth, which keeps the loss from whole bytes well inside the tolerance.
    const double hue = Real("colour_get_hue", {colour});
    EXPECT_NEAR(hue, 100, 1.0);
    EXPECT_EQ(Real("color_get_saturation", {colour}), 255);
    EXPECT_EQ(Real("colour_get_value", {colour}), 255);
}

TEST_F(Colours, MakeMergeAndChannels)
{
    EXPECT_EQ(Real("make_colour_rgb", {256, 0, 0}), 256);  // neither clamped nor masked
    EXPECT_EQ(Real("make_color_rgb", {-1, 0, 0}), -1);
    EXPECT_EQ(Real("make_colour", {0x11, 0x22, 0x33}), 0x332211);
    // -1 has all bits set, so its low byte reads 255.
    EXPECT_EQ(Real("colour_get_red", {-1}), 255);
    EXPECT_EQ(Real("colour_get_blue", {double(0x7F123456)}), 0x12);
    EXPECT_EQ(Real("color_get_green", {0x00AB00}), 0xAB);
    EXPECT_EQ(Real("merge_colour", {0x000000, 0xFFFFFF, 0.5}), 0x808080);  // 127.5 goes to the even 128
    // Red is 255 x 0.75 = 191.25, giving 0xBF, and blue is 63.75, which rounds up to 0x40 where
    // cutting would give 0x3F.
    EXPECT_EQ(Real("merge_color", {0x0000FF, 0xFF0000, 0.25}), 0x4000BF);
    EXPECT_EQ(Colour_MergeRounded(0, 0xFFFFFF, 0.5f), 0x808080u);
    // The factor is held to 0..1, and the result replaces the old top byte instead of scaling it:
    // 0xFF becomes 0 for -1.
    EXPECT_EQ(Colour_ApplyAlpha(0x123456, 2.0f), 0xFF123456u);
    EXPECT_EQ(Colour_ApplyAlpha(0xFF123456, -1.0f), 0x00123456u);
    uint8_t bytes[3];
    Colour_SetBytes(bytes, 1, 2, 3);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(Colour_FromBytes(bytes), 0x030201u);
}

TEST_F(Colours, DrawStateReadsBack)
{
    Do("draw_set_alpha", {0.5});
    Do("draw_set_colour", {double(0x7FABCDEF)});
    EXPECT_EQ(Real("draw_get_colour", {}), 0xABCDEF);
    EXPECT_EQ(Draw_GetColour() >> 24, 127u);  // the top byte is the alpha byte
    // Alpha is kept as one byte, so half reads back as 127 / 255, about 0.498.
    EXPECT_DOUBLE_EQ(Real("draw_get_alpha", {}), 127.0 / 255.0);
    Do("draw_set_alpha", {2});
    EXPECT_EQ(Real("draw_get_alpha", {}), 1);
    EXPECT_EQ(Draw_GetColour(), 0xFFABCDEFu);

    Do("draw_set_halign", {5});
    EXPECT_EQ(Real("draw_get_halign", {}), 0);
    Do("draw_set_halign", {2});
    Do("draw_set_valign", {1});
    EXPECT_EQ(Real("draw_get_halign", {}), 2);
    EXPECT_EQ(Real("draw_get_valign", {}), 1);
    Do("draw_set_font", {3});  // no such font
    EXPECT_EQ(Real("draw_get_font", {}), -1);

    EXPECT_EQ(Real("draw_enable_skeleton_blendmodes", {1}), -1);
    EXPECT_EQ(Real("draw_get_enable_skeleton_blendmodes", {}), 1);
    Do("draw_set_swf_aa_level", {3});
    EXPECT_EQ(Real("draw_get_swf_aa_level", {}), 1);
    Do("draw_set_alpha_test", {1});
    Do("draw_set_alpha_test_ref_value", {40});
    EXPECT_EQ(Real("draw_get_alpha_test", {}), 1);
    EXPECT_EQ(Real("draw_get_alpha_test_ref_value", {}), 40);

    // The end of a game puts the text state and the colour back.
    Draw_ResetState();
    EXPECT_EQ(Real("draw_get_halign", {}), 0);
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    EXPECT_EQ(Real("draw_get_alpha", {}), 1);
}

TEST_F(Colours, CornerIdsMarkTheFourCorners)
{
    const uint32_t* plain = Draw_GetCornerColours(0xFFFFFF, 1);
    EXPECT_EQ(plain[0], 0xFFFFFFFFu);
    EXPECT_EQ(plain[3], 0xFFFFFFFFu);
    Do("shader_enable_corner_id", {1});
    // Corner n is coded in two low bits: bit 0 of the colour holds n's low bit and bit 16 its high
    // bit. Corner 1 therefore has bit 0 set and bit 16 clear, 0xFFFEFFFF.
    const uint32_t* ids = Draw_GetCornerColours(0xFFFFFF, 1);
    EXPECT_EQ(ids[0], 0xFFFEFFFEu);
    EXPECT_EQ(ids[1], 0xFFFEFFFFu);
    EXPECT_EQ(ids[2], 0xFFFFFFFEu);
    EXPECT_EQ(ids[3], 0xFFFFFFFFu);
}
