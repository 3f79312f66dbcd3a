// Bounding boxes and the five instance collision tests.
#include "CollisionFixture.h"

#include <cmath>

namespace {

using Bounds = CollisionFixture;

// Checks the pixel boxes that instances get from sprite size, origin, scale and angle, and the
// point, rectangle, ellipse, line and instance tests that use them. Each test makes a sprite, an
// object using it and an instance at a position, then queries the instance. Box edges are whole
// pixels and inclusive, so a sprite 32 wide at x 100 covers 100 to 131. The last argument of a
// collision query chooses between the box alone (false) and the mask pixels (true).
struct BoxCase
{
    const char* what;
    int w, h, ox, oy;
    float x, y, xscale, yscale, angle;
    InstanceBBox expected;
};

TEST_F(Bounds, BoundingBoxFollowsOriginScaleAndAngle)
{
    // The origin is the point placed at x, y: with origin 16, 8 the left edge is 100 - 16 = 84 and
    // the right one 84 + 31 = 115. Mirroring puts the 32 columns left of x, at 68 to 99. Half a
    // turn does so on both axes, giving 68 to 99 and 34 to 49.
    const BoxCase cases[] = {
        {"plain", 32, 16, 0, 0, 100, 50, 1, 1, 0, {100, 50, 131, 65}},
        {"origin at the centre", 32, 16, 16, 8, 100, 50, 1, 1, 0, {84, 42, 115, 57}},
        {"scaled twice", 32, 16, 0, 0, 100, 50, 2, 2, 0, {100, 50, 163, 81}},
        {"mirrored", 32, 16, 0, 0, 100, 50, -1, 1, 0, {68, 50, 99, 65}},
        // A quarter turn: 16 wide and 32 high, standing above the instance's y.
        {"angle 90", 32, 16, 0, 0, 100, 50, 1, 1, 90, {100, 18, 115, 49}},
        {"angle 180", 32, 16, 0, 0, 100, 50, 1, 1, 180, {68, 34, 99, 49}},
    };
    for (const BoxCase& c : cases) {
        const int object = AddObject(AddBlock(c.w, c.h, c.ox, c.oy));
        CInstance* i = Spawn(object, c.x, c.y);
        i->SetImageXScale(c.xscale);
        i->SetImageYScale(c.yscale);
        i->SetImageAngle(c.angle);
        // The box fields are read directly below, so the box has to be computed after the last
        // change of scale or angle.
        i->ComputeBoundingBox();
        EXPECT_EQ(i->m_bbox.left, c.expected.left) << c.what;
        EXPECT_EQ(i->m_bbox.top, c.expected.top) << c.what;
        EXPECT_EQ(i->m_bbox.right, c.expected.right) << c.what;
        EXPECT_EQ(i->m_bbox.bottom, c.expected.bottom) << c.what;
    }
}

TEST_F(Bounds, AnInstanceWithoutSpriteHasAOnePixelBoxAndCollidesWithNothing)
{
    CInstance* bare = Spawn(AddObject(), 10.7f, 20.2f);
    // This block covers 0 to 63 on both axes and so contains the bare instance's pixel; the misses
    // below come from the absent sprite, whichever side asks.
    CInstance* block = Spawn(AddObject(AddBlock(64, 64)), 0, 0);
    bare->ComputeBoundingBox();
    EXPECT_EQ(bare->m_bbox.left, 10);
    EXPECT_EQ(bare->m_bbox.right, 10);
    EXPECT_EQ(bare->m_bbox.top, 20);
    EXPECT_EQ(bare->m_bbox.bottom, 20);
    EXPECT_FALSE(bare->CollisionPoint(10, 20, false));
    EXPECT_FALSE(bare->Collision(block, false));
    EXPECT_FALSE(block->Collision(bare, false));
}

TEST_F(Bounds, PointTestsAreInclusiveOfTheRightAndBottomColumns)
{
    CInstance* i = Spawn(AddObject(AddBlock(8, 8)), 10, 10);  // box 10..17
    // Fractions are dropped, not rounded: 17.9 counts as column 17 and hits, while 9.9 counts as 9
    // and misses. Rounding would reverse both results.
    const struct
    {
        float x, y;
        bool hit;
    } cases[] = {{10, 10, true},  {17, 17, true},    {17.9f, 10, true},
                 {18, 10, false}, {9.9f, 10, false}, {10, 18, false}};
    for (const auto& c : cases)
        EXPECT_EQ(i->CollisionPoint(c.x, c.y, false), c.hit) << c.x << "," << c.y;
}

TEST_F(Bounds, PreciseTestsLookAtTheMaskPixels)
{
    // A hollow square: only its border is solid.
    const int ring = AddSprite({{"####", "#..#", "#..#", "####"}});
    CInstance* i = Spawn(AddObject(ring), 0, 0);
    CInstance* dot = Spawn(AddObject(AddBlock(1, 1)), 1, 1);
    EXPECT_TRUE(i->CollisionPoint(1, 1, false));
    EXPECT_FALSE(i->CollisionPoint(1, 1, true));
    EXPECT_TRUE(i->CollisionPoint(0, 1, true));
    EXPECT_TRUE(i->CollisionRectangle(1, 1, 2, 2, false));
    // Pixels 1 to 2 on both axes are all hollow, so only the box test hits. Widening the rectangle
    // to column 3 reaches the solid border.
    EXPECT_FALSE(i->CollisionRectangle(1, 1, 2, 2, true));
    EXPECT_TRUE(i->CollisionRectangle(1, 1, 3, 2, true));
    EXPECT_FALSE(i->Collision(dot, true));
    EXPECT_TRUE(i->Collision(dot, false));
    // Moves the dot from the hollow onto the solid right border; the next query must use the new
    // position.
    dot->SetPosition(3, 2);
    EXPECT_TRUE(i->Collision(dot, true));
}

TEST_F(Bounds, OrientedBoxesThatOnlyTouchDoNotCollide)
{
    // The origin at 5, 5 is the centre of the square, so turning an instance leaves its centre at
    // its position.
    const int sprite = AddBlock(10, 10, 5, 5);
    Sprite_Get(sprite)->m_rotatedRect = true;
    const int object = AddObject(sprite);
    CInstance* a = Spawn(object, 100, 100);
    CInstance* b = Spawn(object, 100, 100);
    a->SetImageAngle(45);
    b->SetImageAngle(45);
    // Side by side along the turned square's own x axis: their boxes overlap,
    // the squares share one edge.
    const float c = std::cos(45.0f * 3.1415927f / 180.0f);
    b->SetPosition(100 + 10 * c, 100 - 10 * c);
    EXPECT_FALSE(a->Collision(b, false));
    // c is about 0.707, so this shift is 9 units along the turned axis. The sides are 10 long,
    // which leaves the squares overlapping by 1; the shift of 10 above left only a shared edge.
    b->SetPosition(100 + 9 * c, 100 - 9 * c);
    EXPECT_TRUE(a->Collision(b, false));
    // Corner to corner on the diagonal gap the boxes leave.
    b->SetPosition(112, 88);
    // The centres are about 17 apart along the turned axis, more than the side of 10. The upright
    // boxes still overlap, as each reaches about 7 from its centre and the offset is 12 on each
    // axis.
    EXPECT_FALSE(a->Collision(b, false));
}

TEST_F(Bounds, ADegenerateEllipseIsTestedAsARectangle)
{
    CInstance* i = Spawn(AddObject(AddBlock(4, 4)), 10, 10);
    // 10.2 and 10.4 round to the same column: a rectangle one column wide.
    EXPECT_TRUE(i->CollisionEllipse(10.2f, 5, 10.4f, 20, false));
    EXPECT_EQ(i->CollisionEllipse(10.2f, 5, 10.4f, 20, false), i->CollisionRectangle(10.2f, 5, 10.4f, 20, false));
    // A circle whose box overlaps only the instance's corner region misses it.
    EXPECT_FALSE(i->CollisionEllipse(0, 0, 10, 10, false));
    // The nearest corner of the block is 10, 10. The circle around 6, 6 with radius 6 reaches it,
    // at a distance of about 5.7. The one around 5, 5 with radius 5 does not, at about 7.1.
    EXPECT_TRUE(i->CollisionEllipse(0, 0, 12, 12, false));
}

TEST_F(Bounds, EllipseContainsPoint)
{
    // The edge counts as inside: for the box 0 to 10, the point 0, 5 lies exactly one half width
    // from the centre. The corner 0, 0 is one half size away on both axes, and the squares add up
    // to 2, above the limit of 1.
    const struct
    {
        int x1, y1, x2, y2, x, y;
        bool inside;
    } cases[] = {
        {0, 0, 10, 10, 5, 5, true},  {0, 0, 10, 10, 0, 5, true},   {0, 0, 10, 10, 0, 0, false},
        {0, 0, 10, 10, 10, 5, true}, {0, 0, 1, 10, 0, 5, false},  // half width 0: no point
        {0, 0, 10, 1, 5, 0, false},  {-10, -4, 10, 4, 9, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ellipse_ContainsPoint(c.x1, c.y1, c.x2, c.y2, c.x, c.y), c.inside)
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " @ " << c.x << "," << c.y;
}

TEST_F(Bounds, LinesAreClippedToTheBox)
{
    CInstance* i = Spawn(AddObject(AddBlock(10, 10)), 100, 100);
    EXPECT_TRUE(i->CollisionLine(0, 105, 300, 105, false));
    EXPECT_TRUE(i->CollisionLine(300, 95, 0, 115, false));  // reversed ends
    EXPECT_FALSE(i->CollisionLine(0, 0, 300, 90, false));
    // The line ends at column 99, one short of the box, so the infinite line through both points
    // must not be what is tested.
    EXPECT_FALSE(i->CollisionLine(0, 50, 99, 105, false));
    const int hollow = AddSprite({{"##########", "#........#", "#........#", "#........#", "#........#", "#........#",
                                   "#........#", "#........#", "#........#", "##########"}});
    CInstance* h = Spawn(AddObject(hollow), 200, 200);
    // This diagonal stays within the hollow middle, so it hits the box but no mask pixel. The
    // horizontal line after it crosses the solid left and right borders.
    EXPECT_TRUE(h->CollisionLine(202, 202, 207, 207, false));
    EXPECT_FALSE(h->CollisionLine(202, 202, 207, 207, true));
    EXPECT_TRUE(h->CollisionLine(195, 205, 215, 205, true));
}

TEST_F(Bounds, DestroyedInstancesCollideWithNothing)
{
    const int object = AddObject(AddBlock(8, 8));
    CInstance* a = Spawn(object, 0, 0);
    CInstance* b = Spawn(object, 4, 4);
    EXPECT_TRUE(a->Collision(b, true));
    // Only b is marked, yet it must stop colliding both when a asks about it and when it is
    // queried itself, although the blocks still share pixels 4 to 7.
    b->m_flags |= INSTANCE_DESTROYED;
    EXPECT_FALSE(a->Collision(b, true));
    EXPECT_FALSE(b->CollisionPoint(5, 5, false));
    // a is not destroyed and fully overlaps itself, but an instance never collides with itself.
    EXPECT_FALSE(a->Collision(a, false));
}

}  // namespace
