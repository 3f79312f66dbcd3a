// Motion properties, friction and gravity, paths and path following, and the
// motion planners.
#include "CollisionFixture.h"
#include "Motion/Motion_Grid.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"

#include <cmath>

namespace {

using Motion = CollisionFixture;

// Checks that the component setters rebuild speed and direction, and that the speed and direction
// setters rebuild the components. The y axis points down, so a positive vertical speed belongs to
// a direction between 180 and 360.
TEST_F(Motion, SpeedsAndDirectionStayConsistent)
{
    CInstance* i = Spawn(AddObject(), 0, 0);
    i->SetVSpeed(4);
    i->SetHSpeed(3);
    EXPECT_FLOAT_EQ(i->m_speed, 5);
    // For (3, 4) the angle below the x axis is 53.1301 degrees, and counted the other way round
    // that is 360 - 53.1301 = 306.8699.
    EXPECT_NEAR(i->m_direction, 306.8699, 0.0001);

    i->SetSpeed(1);
    i->SetDirection(-90);
    EXPECT_EQ(i->m_direction, -90);  // fmod keeps the sign
    EXPECT_EQ(i->m_hspeed, 0);       // cos -90 snapped to 0
    EXPECT_EQ(i->m_vspeed, 1);

    // A direction within 0.0001 of a whole number is snapped to it.
    i->SetHSpeed(0.000001f);
    // The components (0.000001, -1) lie about 0.00006 degrees away from straight up, which is
    // inside the snapping distance, so the result must be exactly 90.
    i->SetVSpeed(-1);
    EXPECT_EQ(i->m_direction, 90);

    // 765 is reduced by two full turns to 45. The speed is still 1 from the components set before.
    i->SetDirection(720 + 45);
    EXPECT_EQ(i->m_direction, 45);
    i->AddMotion(225, i->m_speed);  // the opposite vector cancels it
    EXPECT_EQ(i->m_speed, 0);
}

// Friction takes its amount off the size of the speed, whatever the sign. A speed smaller than the
// friction must end at 0 and not swing to the other side: 0.5 with friction 1 gives 0, not -0.5.
TEST_F(Motion, FrictionStopsAtZeroAndGravityPulls)
{
    CInstance* i = Spawn(AddObject(), 0, 0);
    const struct
    {
        float speed, friction, after;
    } cases[] = {{0.5f, 1, 0}, {0, 1, 0}, {3, 1, 2}, {-3, 1, -2}, {-0.5f, 1, 0}};
    for (const auto& c : cases) {
        // One instance serves every case, so the speed left by the first case (0) is also the one
        // the second case sets. Writing the field directly guarantees that the setter sees a
        // change.
        i->m_speed = c.speed + 1;  // make the setter act
        i->SetSpeed(c.speed);
        i->SetFriction(c.friction);
        i->ApplyFrictionGravity();
        EXPECT_FLOAT_EQ(i->m_speed, c.after) << c.speed;
    }
    // With friction and speed at 0, gravity is the sole influence left. Two steps of 0.5 towards
    // 270, which is downwards, add up to a vertical speed of 1.
    i->SetFriction(0);
    i->SetSpeed(0);
    i->SetGravity(0.5f);
    i->SetGravityDirection(270);
    i->ApplyFrictionGravity();
    i->ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(i->m_vspeed, 1);
    EXPECT_FLOAT_EQ(i->m_direction, 270);
}

// The flag has to come back as well as go away: it is cleared by a scale of 2, set again by a
// scale of 1, and cleared by an angle although the scale is still 1.
TEST_F(Motion, SimpleDrawingFlagFollowsScalesAndAngle)
{
    CInstance* i = Spawn(AddObject(), 0, 0);
    i->SetImageXScale(2);
    EXPECT_FALSE(i->m_flags & INSTANCE_SIMPLE_DRAW);
    i->SetImageXScale(1);
    EXPECT_TRUE(i->m_flags & INSTANCE_SIMPLE_DRAW);
    i->SetImageAngle(10);
    EXPECT_FALSE(i->m_flags & INSTANCE_SIMPLE_DRAW);
}

// A new path is closed, so two points give three computed ones, the last of them back at the
// start. The length is then 100 out and 100 back.
TEST(PathTest, StraightClosedPathWrapsToItsStart)
{
    CPath p;
    p.AddPoint(0, 0, 100);
    p.AddPoint(100, 0, 100);
    ASSERT_EQ(p.Computed().size(), 3u);
    EXPECT_EQ(p.Computed()[2].x, 0);
    EXPECT_FLOAT_EQ(p.GetLength(), 200);
    // Position 0.75 is 150 of the 200 pixels, which is 50 pixels into the way back, so x is 100 -
    // 50 = 50.
    EXPECT_FLOAT_EQ(p.GetX(0.75f), 50);
    EXPECT_FLOAT_EQ(p.GetY(0.75f), 0);
    EXPECT_FLOAT_EQ(p.GetX(1.0f), 0);
}

TEST(PathTest, SmoothingAndSettings)
{
    CPath p;
    p.SetClosed(false);
    p.SetKind(1);
    p.SetPrecision(0);
    p.AddPoint(0, 0, 100);
    p.AddPoint(100, 100, 50);
    p.AddPoint(200, 0, 100);
    ASSERT_EQ(p.Computed().size(), 2u);  // precision 0: the end points only
    // Changing the precision after the points were added must recompute the curve, so the same
    // path now has more than the two end points.
    p.SetPrecision(4);
    EXPECT_GT(p.Computed().size(), 5u);
    // A control point within 4 pixels of both ends gives just the curve's midpoint.
    CPath tight;
    tight.SetClosed(false);
    tight.SetKind(1);
    tight.AddPoint(0, 0, 100);
    tight.AddPoint(2, 2, 100);
    tight.AddPoint(4, 0, 100);
    // The three computed points are the start, the midpoint and the end. A higher precision must
    // not subdivide a curve this small any further.
    for (int precision = 1; precision <= 8; ++precision) {
        tight.SetPrecision(precision);
        EXPECT_EQ(tight.Computed().size(), 3u) << precision;
    }
    // Settings out of range are corrected, not refused: a precision of 20 becomes 8 and an unknown
    // kind becomes 0. Likewise a control point index of -1 still gives a point, with speed 1, and
    // a path with no points gives speed 100.
    p.SetPrecision(20);
    EXPECT_EQ(p.GetPrecision(), 8);
    p.SetKind(5);
    EXPECT_EQ(p.GetKind(), 0);
    EXPECT_EQ(p.GetControlPoint(-1).speed, 1);
    CPath empty;
    EXPECT_EQ(empty.GetSpeed(0.5f), 100);
    // The speed is interpolated like the position.
    CPath speeds;
    speeds.SetClosed(false);
    speeds.AddPoint(0, 0, 100);
    speeds.AddPoint(100, 0, 50);
    EXPECT_FLOAT_EQ(speeds.GetSpeed(0.5f), 75);
}

// The table is shared by the whole process, so it is emptied first; otherwise the indices would
// not start at 0.
TEST(PathTest, ATableOfPaths)
{
    Path_FreeAll();
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(Path_Add(), k);
    EXPECT_STREQ(Path_GetName(3), "__newpath3");
    EXPECT_FALSE(Path_Assign(3, 3));
    EXPECT_TRUE(Path_Delete(2));
    EXPECT_FALSE(Path_Exists(2));
    EXPECT_STREQ(Path_GetName(2), "<undefined>");
    EXPECT_EQ(Path_Duplicate(2), -1);
    // The deleted slot 2 is not used again. The copy gets the next new index, 10, and a name made
    // from it, and the number in use is 10 - 1 + 1 = 10.
    EXPECT_EQ(Path_Duplicate(1), 10);
    EXPECT_EQ(Path_FindByName("__newpath10"), 10);
    EXPECT_EQ(Path_CountUsed(), 10);
    Path_FreeAll();
}

// UpdatePath returns true on the step that reaches the end of the path. With end action 1 the
// position must then be exactly 0, so that rounding errors do not build up from one round to the
// next.
TEST_F(Motion, FollowingARestartingPathWrapsToExactlyZero)
{
    const int index = Path_Add();
    CPath* p = Path_Get(index);
    p->SetClosed(false);
    p->AddPoint(0, 0, 100);
    p->AddPoint(100, 0, 100);
    CInstance* i = Spawn(AddObject(), 0, 0);
    i->StartPath(index, 4, 1, 0, false, 1);
    // Speed 4 on a path of 100 pixels advances the position by 0.04 a step. After 24 steps it is
    // at about 0.96, and the 25th step reaches the end.
    for (int step = 1; step < 25; ++step) {
        EXPECT_FALSE(i->UpdatePath());
        EXPECT_NEAR(i->PathTimeline()->pathPosition, 0.04 * step, 1e-5);
    }
    EXPECT_TRUE(i->UpdatePath());
    EXPECT_EQ(i->PathTimeline()->pathPosition, 0);
    EXPECT_EQ(i->m_x, 0);
    EXPECT_EQ(i->m_speed, 0);

    // End action 0 stops at the end.
    i->StartPath(index, 50, 1, 0, false, 0);
    // At 50 pixels a step the first update reaches the middle and the second the end. The path
    // index of -1 then says that no path is being followed.
    i->UpdatePath();
    EXPECT_TRUE(i->UpdatePath());
    EXPECT_EQ(i->PathTimeline()->pathIndex, -1);
    EXPECT_EQ(i->m_x, 100);
}

// Repeated points, speed factors of 0 and a scale of 0 each bring a zero length or speed into the
// calculation. A division by one of them would put NaN or infinity into the position, and from
// there into the instance.
TEST_F(Motion, APathScaledToNothingLeavesNoNaN)
{
    const int index = Path_Add();
    CPath* p = Path_Get(index);
    p->AddPoint(0, 0, 0);  // speed factors of 0 too
    p->AddPoint(0, 0, 0);
    p->AddPoint(50, 0, 0);
    EXPECT_TRUE(std::isfinite(p->GetTime()));
    CInstance* i = Spawn(AddObject(), 10, 10);
    i->StartPath(index, 4, 0, 0, true, 1);
    // The path must really have been started, or the updates below would have nothing to do and
    // the checks would pass for the wrong reason.
    ASSERT_EQ(i->PathTimeline()->pathIndex, index);
    for (int step = 0; step < 5; ++step)
        i->UpdatePath();
    EXPECT_TRUE(std::isfinite(i->m_x) && std::isfinite(i->m_y));
    EXPECT_TRUE(std::isfinite(i->PathTimeline()->pathPosition));
    // With scale 0 every point of the path falls on the place where the instance started, so x
    // stays 10.
    EXPECT_EQ(i->m_x, 10);
}

// The grid has 10 x 10 cells of 16 pixels. The route from cell (0,0) to cell (9,0) has to go down
// to the gap in row 9 and up again, without diagonal steps.
TEST_F(Motion, GridSearchFindsTheShortestCellRoute)
{
    const int grid = MotionGrid_Create(0, 0, 10, 10, 16, 16);
    // A wall across column 5 with a gap in row 9.
    for (int y = 0; y < 9; ++y)
        MotionGrid_AddCell(grid, 5, y);
    const int index = Path_Add();
    CPath* path = Path_Get(index);
    ASSERT_TRUE(MotionGrid_FindPath(grid, path, 8, 8, 150, 8, false));
    EXPECT_EQ(path->GetControlPoint(0).x, 8);
    EXPECT_EQ(path->GetControlPoint(path->GetPointCount() - 1).x, 150);
    // The first and last points are left out because they are the exact coordinates asked for: 150
    // is not a cell centre, as 150 % 16 is 6.
    for (int k = 1; k + 1 < path->GetPointCount(); ++k) {
        const PathPoint c = path->GetControlPoint(k);
        EXPECT_EQ(int(c.x) % 16, 8) << k;  // cell centres
        EXPECT_NE(MotionGrid_GetCell(grid, int(c.x) / 16, int(c.y) / 16), -1);
    }
    // The search must leave no marks of its own in the grid. A cell is either free (0) or blocked
    // (-1) afterwards, so that the next search starts from the same grid.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            EXPECT_TRUE(MotionGrid_GetCell(grid, x, y) == 0 || MotionGrid_GetCell(grid, x, y) == -1);

    // A blocked goal or a start outside the grid: false, path untouched.
    const int before = path->GetPointCount();
    // x = 81 lies in the blocked column 5, and x = 160 is the first pixel past the tenth column.
    EXPECT_FALSE(MotionGrid_FindPath(grid, path, 8, 8, 5 * 16 + 1, 8, false));
    EXPECT_FALSE(MotionGrid_FindPath(grid, path, 160, 8, 8, 8, false));
    EXPECT_EQ(path->GetPointCount(), before);

    // Same cell: exactly start then goal.
    ASSERT_TRUE(MotionGrid_FindPath(grid, path, 1, 1, 10, 12, true));
    ASSERT_EQ(path->GetPointCount(), 2);
    EXPECT_EQ(path->GetControlPoint(1).y, 12);

    // Diagonals never cut past a blocked corner.
    MotionGrid_ClearAll(grid);
    MotionGrid_AddCell(grid, 1, 0);
    // The direct diagonal from (0,0) to (1,1) touches the blocked cell (1,0), so the route has to
    // go round by (0,1), whose centre is (8,24).
    ASSERT_TRUE(MotionGrid_FindPath(grid, path, 8, 8, 24, 24, true));
    EXPECT_EQ(path->GetPointCount(), 3);  // start, (0,1) centre, goal
    EXPECT_EQ(path->GetControlPoint(1).x, 8);
    MotionGrid_Destroy(grid);
    EXPECT_EQ(MotionGrid_GetCell(grid, 0, 0), -1);
}

// The result says whether the goal is within one step, not whether the instance moved. The first
// goal is 3 pixels away with a step of 5, so the answer is true although the wall keeps the mover
// in place.
TEST_F(Motion, LinearStepArrivesWithinOneStepEvenWhenTheGoalIsBlocked)
{
    const int wall = AddObject(AddBlock(4, 4), true);
    const int mover = AddObject(AddBlock(2, 2));
    CInstance* m = Spawn(mover, 100, 100);
    Spawn(wall, 103, 99);
    EXPECT_TRUE(Motion_LinearStep(m, 103, 100, 5, -3, false));
    EXPECT_EQ(m->m_x, 100);  // the goal is not free: it stays
    // This goal is 100 pixels away, so the mover takes one step of 5 downwards and has not
    // arrived.
    EXPECT_FALSE(Motion_LinearStep(m, 100, 200, 5, -3, false));
    EXPECT_EQ(m->m_y, 105);
    // Settings of 0 are raised to 1.
    Motion_PotentialSettings(0, 0, 0, false);
    EXPECT_EQ(Motion_Potential.maxTurn, 1);
    EXPECT_EQ(Motion_Potential.increment, 1);
    EXPECT_EQ(Motion_Potential.lookAhead, 1);
    EXPECT_FALSE(Motion_Potential.onTheSpot);
}

// The wall covers y from 68 to about 132 and so stands across the straight way at y = 100. The
// search has to find a way round it, and it gives back the instance's own position when it is
// done.
TEST_F(Motion, PotentialPathGoesAroundAWall)
{
    const int wall = AddObject(AddBlock(8, 64), true);
    CInstance* m = Spawn(AddObject(AddBlock(4, 4)), 50, 100);
    Spawn(wall, 100, 68);
    const int index = Path_Add();
    // The same request with 0.5 in place of the second 4 is refused.
    EXPECT_FALSE(Motion_PotentialPath(m, Path_Get(index), 150, 100, 4, 0.5f, -3, false));
    ASSERT_TRUE(Motion_PotentialPath(m, Path_Get(index), 150, 100, 4, 4, -3, false));
    EXPECT_EQ(m->m_x, 50);  // put back
    const CPath* p = Path_Get(index);
    EXPECT_EQ(p->GetControlPoint(p->GetPointCount() - 1).x, 150);
    // The straight distance is 100, so a longer path shows that it makes a detour.
    EXPECT_GT(p->GetLength(), 100);
}

}  // namespace
