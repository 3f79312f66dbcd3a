// Primitive shapes through their built-ins, drawn on the software device.
#include "DrawingFixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

class Primitives : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 96;
        height = 72;
        DrawingTest::SetUp();
    }
};

}  // namespace

DRAWING_ON_BOTH_DEVICES(Primitives);

// shapes.png: top row filled, bottom row outlined, left to right: a rectangle,
// a round rectangle, an ellipse, a triangle (yellow), a rectangle with four
// corner colours, and a circle from green centre to blue edge; between the
// rows an arrow, a 3-pixel line from red to blue, a health bar at 70 and two
// buttons (up and down).

TEST_P(PrimitivesOnDevices, EveryShapeFilledAndOutlined)
{
    Do("draw_set_colour", {0xFFFFFF});
    for (int outline = 0; outline < 2; ++outline) {
        const double y = outline ? 44 : 2;
        Do("draw_rectangle", {2, y, 13, y + 11, double(outline)});
        Do("draw_roundrect", {17, y, 32, y + 13, double(outline)});
        Do("draw_ellipse", {36, y, 51, y + 11, double(outline)});
        Do("draw_triangle_colour", {54, y, 66, y + 12, 54, y + 12, 0x00FFFF, 0x00FFFF, 0x00FFFF, double(outline)});
        Do("draw_rectangle_colour", {69, y, 80, y + 11, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, double(outline)});
        Do("draw_circle_colour", {88, y + 6, 6, 0x00FF00, 0xFF0000, double(outline)});
    }
    Do("draw_arrow", {2, 24, 24, 34, 8});
    Do("draw_line_width_colour", {28, 22, 50, 36, 3, 0x0000FF, 0xFF0000});
    Do("draw_healthbar", {54, 20, 74, 26, 70, 0x404040, 0x0000FF, 0x00FF00, 0, 1, 1});
    Do("draw_set_colour", {0x808000});
    Do("draw_button", {54, 29, 66, 40, 1});
    Do("draw_button", {70, 29, 82, 40, 0});
    // The outlined circle is a line strip whose points, at the circle's exact
    // coordinates, meet a pixel edge at one place, where the devices' line rules
    // part: side by side, the same outline with one pixel moved along it.
    hardwareEdgePixels = 1;
    EXPECT_TRUE(Check("shapes.png"));
}

// circle_precision.png: a filled and an outlined circle of radius 10 at
// precision 4 (squares on their corners) on the left and 64 on the right.
TEST_P(PrimitivesOnDevices, CirclePrecisionFourAndSixtyFour)
{
    Do("draw_set_colour", {0x00FFFF});
    Do("draw_set_circle_precision", {4});
    Do("draw_circle", {12, 12, 10, 0});
    Do("draw_circle", {12, 48, 10, 1});
    Do("draw_set_circle_precision", {64});
    Do("draw_circle", {48, 12, 10, 0});
    Do("draw_circle", {48, 48, 10, 1});
    // As in the shapes above: the 64-point outline meets pixel edges at a few of
    // its points; the OpenGL device's outline has a pixel or two moved there.
    hardwareEdgePixels = 8;
    EXPECT_TRUE(Check("circle_precision.png"));

    // Precision is clamped to 4..64 and rounded down to a multiple of 4.
    for (auto [given, stored] : {std::pair{5, 4}, {63, 60}, {100, 64}, {3, 4}, {30, 28}, {1000, 64}, {-7, 4}}) {
        Do("draw_set_circle_precision", {double(given)});
        EXPECT_EQ(Real("draw_get_circle_precision", {}), stored) << given;
    }
}

TEST_F(Primitives, RectangleCornersAndOutlineFlags)
{
    Do("draw_set_colour", {0xFFFFFF});
    // A rectangle from a point to itself fills exactly that pixel.
    Do("draw_rectangle", {10, 10, 10, 10, 0});
    EXPECT_EQ(Count(kWhite), 1);
    EXPECT_EQ(At(10, 10), kWhite);
    Graphics_Clear(kBackground, 1, 0, 3);
    // Outlined, its strip and corner points all sit on the point (11, 11): one pixel.
    Do("draw_rectangle", {10, 10, 10, 10, 1});
    EXPECT_EQ(Count(kWhite), 1);
    Graphics_Clear(kBackground, 1, 0, 3);

    // Swapped corners draw the same rectangle.
    Do("draw_rectangle", {20, 15, 5, 5, 0});
    const std::vector<uint32_t> swapped = FramePixels();
    Graphics_Clear(kBackground, 1, 0, 3);
    Do("draw_rectangle", {5, 5, 20, 15, 0});
    EXPECT_EQ(FramePixels(), swapped);
    EXPECT_EQ(Count(kWhite), 16 * 11);
    Graphics_Clear(kBackground, 1, 0, 3);

    // An outline flag of 0.25: a bool elsewhere (filled), a real above 0 for
    // the triangle (outlined).
    Do("draw_rectangle", {2, 2, 12, 12, 0.25});
    EXPECT_EQ(At(7, 7), kWhite);
    Graphics_Clear(kBackground, 1, 0, 3);
    Do("draw_triangle", {2, 2, 30, 2, 2, 30, 0.25});
    EXPECT_EQ(At(8, 8), kBackground);
    EXPECT_EQ(At(3, 10), kWhite);
}

TEST_F(Primitives, DegenerateShapesDrawNothing)
{
    Do("draw_set_colour", {0xFFFFFF});
    Do("draw_line_width", {10, 10, 10, 10, 4});
    Do("draw_arrow", {20, 20, 20, 20, 5});
    EXPECT_EQ(Count(kWhite), 0);
    // A health bar of -5 with back and border draws the back and its border only;
    // 150 draws it full.
    Do("draw_healthbar", {2, 2, 41, 9, -5, 0xFFFFFF, 0x0000FF, 0x00FF00, 0, 1, 1});
    EXPECT_EQ(At(20, 5), kWhite);
    Do("draw_healthbar", {2, 20, 41, 27, 150, 0, 0x0000FF, 0x00FF00, 0, 0, 0});
    EXPECT_EQ(At(40, 24), 0xFF00FF00u);
    // The middle colour is the half-way mix of the two ends: red to blue at 50.
    Do("draw_healthbar", {2, 40, 41, 47, 50, 0, 0x0000FF, 0xFF0000, 0, 0, 0});
    EXPECT_EQ(At(10, 44), 0xFF800080u);
}

TEST_F(Primitives, ArrowHeadNeverLongerThanTheLine)
{
    Do("draw_set_colour", {0xFFFFFF});
    Do("draw_arrow", {10, 30, 20, 30, 40});
    // The head is as long as the line: it reaches back to the start.
    EXPECT_EQ(At(12, 29), kWhite);
    EXPECT_EQ(At(12, 33), kWhite);
}

TEST_F(Primitives, UserPrimitivesCountTheirPrimitives)
{
    Do("draw_set_colour", {0xFFFFFF});
    // Seven vertices of a triangle list make two triangles; the seventh is left over.
    Do("draw_primitive_begin", {PR_TRIANGLELIST});
    for (auto [x, y] : {std::pair{2, 2}, {20, 2}, {2, 20}, {30, 30}, {40, 30}, {30, 40}, {60, 60}})
        Do("draw_vertex", {double(x), double(y)});
    Do("draw_primitive_end", {});
    EXPECT_EQ(At(5, 5), kWhite);
    EXPECT_EQ(At(32, 32), kWhite);
    const int64_t drawn = Count(kWhite);

    // A line strip of one vertex draws nothing, nor does an unknown kind.
    Do("draw_primitive_begin", {PR_LINESTRIP});
    Do("draw_vertex", {50, 10});
    Do("draw_primitive_end", {});
    Do("draw_primitive_begin", {9});
    for (int i = 0; i < 6; ++i)
        Do("draw_vertex", {double(50 + i), 10});
    Do("draw_primitive_end", {});
    EXPECT_EQ(Count(kWhite), drawn);

    // 1,200 vertices keep the first 1,001 (points at pixel centres, without
    // the shapes' offset).
    Do("draw_primitive_begin", {PR_POINTLIST});
    for (int i = 0; i < 1200; ++i)
        Do("draw_vertex_colour", {i % 96 + 0.5, 50 + i / 96 + 0.5, 0x00FF00, 1});
    EXPECT_EQ(Draw_State.primitive.count, 1001);
    Do("draw_primitive_end", {});
    EXPECT_EQ(Count(0xFF00FF00u), 1001);
    EXPECT_EQ(At(1000 % 96, 50 + 1000 / 96), 0xFF00FF00u);
    EXPECT_NE(At(1001 % 96, 50 + 1001 / 96), 0xFF00FF00u);
}

TEST_F(Primitives, TexturedPrimitiveAndIllegalTexture)
{
    // A 2 x 2 texture: red, green / blue, white, mapped onto a 20 x 20 square.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    const int32_t id = Texture_CreateFromPixels(2, 2, reinterpret_cast<const uint8_t*>(texels), sizeof texels);
    ASSERT_GE(id, 0);
    Do("draw_set_colour", {0xFFFFFF});
    Do("draw_primitive_begin_texture", {PR_TRIANGLESTRIP, double(id)});
    Do("draw_vertex_texture", {10, 10, 0, 0});
    Do("draw_vertex_texture", {30, 10, 1, 0});
    Do("draw_vertex_texture", {10, 30, 0, 1});
    Do("draw_vertex_texture_colour", {30, 30, 1, 1, 0xFFFFFF, 1});
    Do("draw_primitive_end", {});
    EXPECT_EQ(At(12, 12), 0xFF0000FFu);
    EXPECT_EQ(At(28, 12), 0xFF00FF00u);
    EXPECT_EQ(At(12, 28), 0xFFFF0000u);
    EXPECT_EQ(At(28, 28), 0xFFFFFFFFu);

    // A small number that is no texture stops the game.
    Do("draw_primitive_begin_texture", {PR_TRIANGLELIST, 77});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Illegal texture supplied.");
    // So does a large number that is no live page-entry handle.
    Do("draw_primitive_begin_texture", {PR_TRIANGLELIST, double(kTextureEntryHandleBase + 5)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Illegal texture supplied.");
}

TEST_F(Primitives, ClearsAndTheDrawAlpha)
{
    Do("draw_clear_alpha", {0x0000FF, 1.5});
    EXPECT_EQ(At(0, 0), 0xFF0000FFu);
    Do("draw_clear_alpha", {0x00FF00, 0.5});
    EXPECT_EQ(At(0, 0), 0x7F00FF00u);
    Do("draw_clear", {0xFF0000});
    EXPECT_EQ(At(5, 5), 0xFFFF0000u);  // always opaque

    // Colours given to a shape take the current draw alpha.
    Do("draw_set_alpha", {0.5});
    Do("draw_point_colour", {10, 10, 0xFFFFFF});
    const uint32_t blended = At(10, 10);
    EXPECT_NE(blended, 0xFFFF0000u);
    EXPECT_NE(blended, 0xFFFFFFFFu);
}
