// The game family through the gateway, as game code calls it, and the
// command cores beneath it.
#include "Base/Common.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "CollisionFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Game.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_Internal.h"

#include "host/clock/Clock.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Runs the game's built-in functions by name on instances placed by hand, then checks the answer,
// the state of the instances and the last reported error. Call and CallValue turn plain numbers
// into RValues and go through VM_CallBuiltin, so the registered names and argument order are
// tested along with the commands. Some tests repeat their checks with the collision tree on and
// off and expect the same answers. Those that loop mark their instances destroyed and remove them
// at the end of a pass, so the next pass doesn't meet leftovers.
class Commands : public CollisionFixture
{
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        // The table is emptied before the game family registers, so a test finds just the names
        // that InitFunctions_Game enters.
        Function_Clear();
        InitFunctions_Game();
    }
    void TearDown() override
    {
        Function_Clear();
        // Drops the lists and grids that tests leave behind, so they need not destroy their own.
        DS_Reset();
        CollisionFixture::TearDown();
    }

    // Gives the number alone, so the kind of the result is lost. Tests that must tell Undefined or
    // Bool from a real call CallValue instead.
    static double Call(const char* name, std::initializer_list<double> args, CInstance* self = nullptr)
    {
        RValue r = CallValue(name, args, self);
        // The number is copied out before the result is freed.
        const double d = r.val;
        RValue_Free(&r);
        return d;
    }
    static RValue CallValue(const char* name, const std::vector<double>& args, CInstance* self = nullptr)
    {
        int index = -1;
        // An ASSERT can't be used in a function that returns a value, so a name that isn't found
        // is recorded as a failure and the call still goes ahead.
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_Real(a));
        // The pointers are taken in a second loop, once values has stopped growing: a push_back
        // may move the elements and leave earlier pointers dangling.
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        RValue result;
        // The same instance serves as self and other. It is null for calls that don't depend on a
        // calling instance.
        VM_CallBuiltin(self, self, result, int(values.size()), index, pointers.data());
        return result;
    }
};

TEST_F(Commands, PlaceMeetingLeavesThePositionAndBoxAsTheyWere)
{
    // The pass with the tree off has to give the same answers without its help.
    for (const bool tree : {true, false}) {
        SetTree(tree);
        const int wall = AddObject(AddBlock(16, 16), true);
        const int player = AddObject(AddBlock(8, 8));
        CInstance* w = Spawn(wall, 100, 100);
        CInstance* p = Spawn(player, 50, 50);
        p->ComputeBoundingBox();
        const InstanceBBox box = p->m_bbox;
        // At (95, 95) the 8 pixel player covers 95 to 102 and overlaps the wall, which starts at
        // 100. At (60, 60) it ends at 67 and misses.
        EXPECT_EQ(Call("place_meeting", {95, 95, double(wall)}, p), 1) << tree;
        EXPECT_EQ(Call("place_meeting", {60, 60, double(wall)}, p), 0) << tree;
        // Target -3 names no object and still finds the wall, while -4 as a target matches
        // nothing.
        EXPECT_EQ(Call("instance_place", {95, 95, -3}, p), w->m_id) << tree;
        EXPECT_EQ(Call("place_meeting", {95, 95, -4}, p), 0) << tree;
        EXPECT_EQ(p->m_x, 50);
        EXPECT_EQ(p->m_y, 50);
        // The box is refreshed before it is read, so the check holds for the box the instance uses
        // next, even if the trial left it marked as out of date.
        p->RefreshBoundingBox();
        EXPECT_EQ(p->m_bbox.left, box.left);
        EXPECT_EQ(p->m_bbox.bottom, box.bottom);
        EXPECT_EQ(Call("place_free", {95, 95}, p), 0) << tree;
        EXPECT_EQ(Call("place_free", {10, 10}, p), 1) << tree;
        EXPECT_EQ(Call("place_empty", {95, 95}, p), 0) << tree;
        // Without this the first pass's wall would still stand at (100, 100), and the -3 query of
        // the second pass could answer with its id. Don't use w or p after the removal.
        w->m_flags |= INSTANCE_DESTROYED;
        p->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

// A trial placement must leave the tree entry where the instance stands:
// later queries through the tree find it there and not at the trial place.
TEST_F(Commands, ATrialPlacementLeavesTheTreeEntryWhereTheInstanceStands)
{
    struct Trial
    {
        const char* name;
        bool targetsTheProbe;  // place_meeting's third argument: the probe's id
    };
    for (const Trial& trial : {Trial{"place_meeting", true}, Trial{"instance_place", true}, Trial{"place_free", false},
                               Trial{"place_empty", false}}) {
        const int wall = AddObject(AddBlock(16, 16), true);
        const int probe = AddObject(AddBlock(8, 8));
        CInstance* w = Spawn(wall, 100, 100);
        CInstance* p = Spawn(probe, 300, 300);
        // Enter the walls in the tree, then move one on trial, far off and back.
        EXPECT_EQ(Call("collision_rectangle", {100, 100, 101, 101, double(wall), 0, 0}), w->m_id) << trial.name;
        // The trial puts the wall at (200, 100), far from the probe at (300, 300). The functions
        // that take a target get the probe's id, and the other two take a position alone.
        if (trial.targetsTheProbe)
            Call(trial.name, {200, 100, double(p->m_id)}, w);
        else
            Call(trial.name, {200, 100}, w);
        // Pending tree updates are applied now, so an entry queued for the trial place would show
        // up in the queries that follow.
        CollisionTree_FlushDirty();
        EXPECT_EQ(Call("collision_rectangle", {100, 100, 101, 101, double(wall), 0, 0}), w->m_id) << trial.name;
        EXPECT_EQ(Call("collision_rectangle", {200, 100, 201, 101, double(wall), 0, 0}), -4) << trial.name;
        // A query from another instance must find the wall too: the probe at (110, 110) overlaps
        // its pixels 100 to 115.
        EXPECT_EQ(Call("place_meeting", {110, 110, double(wall)}, p), 1) << trial.name;
        w->m_flags |= INSTANCE_DESTROYED;
        p->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

// Asked of one instance by its id, place_meeting walks the target; asked of
// its object, it searches the collision tree. Both must agree on every trial
// place, however the mover is scaled or turned and wherever its fractions fall.
TEST_F(Commands, PlaceMeetingByIdAgreesWithTheTreeAroundEveryEdge)
{
    const int wall = AddObject(AddBlock(16, 16), true);
    // The origin is in the middle of the block, so the poses below turn and mirror the mover about
    // its centre.
    const int mover = AddObject(AddBlock(8, 8, 4, 4));
    // Fractional positions make the rounding of box edges matter. On whole numbers the two ways of
    // searching could agree by luck.
    CInstance* w = Spawn(wall, 100.3f, 100.7f);
    struct Pose
    {
        float xscale, yscale, angle;
    };
    for (const Pose pose : {Pose{1, 1, 0}, Pose{1.5f, -0.75f, 0}, Pose{1, 1, 30}, Pose{-2, 1, 135}}) {
        CInstance* m = Spawn(mover, 20.1f, 20.6f);
        m->SetImageXScale(pose.xscale);
        m->SetImageYScale(pose.yscale);
        m->SetImageAngle(pose.angle);
        m->RefreshBoundingBox();
        int hits = 0, misses = 0;
        // The sweep starts about 20 pixels left of the wall and ends about 14 beyond it: 10 rows
        // of 143 places for each pose. The small x step lands on many different fractions around
        // both side edges.
        for (float y = 86.35f; y < 126; y += 4.3f) {
            for (float x = 80.05f; x < 130; x += 0.35f) {
                const double byTree = Call("place_meeting", {x, y, double(wall)}, m);
                const double byId = Call("place_meeting", {x, y, double(w->m_id)}, m);
                // ASSERT ends the test at the first place where the two disagree, rather than
                // reporting hundreds of them.
                ASSERT_EQ(byTree, byId) << "at " << x << ", " << y << " angle " << pose.angle;
                (byTree != 0 ? hits : misses)++;
            }
        }
        // Agreement alone proves little if the sweep never touches the wall or never leaves it, so
        // both answers must occur.
        EXPECT_GT(hits, 0) << pose.angle;
        EXPECT_GT(misses, 0) << pose.angle;
        m->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

TEST_F(Commands, CollisionQueriesFindWhatTheShapesCross)
{
    for (const bool tree : {true, false}) {
        SetTree(tree);
        const int block = AddObject(AddBlock(10, 10));
        CInstance* a = Spawn(block, 0, 0);
        CInstance* b = Spawn(block, 100, 0);
        EXPECT_EQ(Call("collision_point", {5, 5, double(block), 0, 0}), a->m_id) << tree;
        EXPECT_EQ(Call("collision_rectangle", {95, -5, 200, 5, double(block), 0, 0}), b->m_id) << tree;
        // The blocks cover x from 0 to 9 and from 100 to 109, so an upright line at 50 passes
        // between them.
        EXPECT_EQ(Call("collision_line", {50, -20, 50, 20, double(block), 0, 0}), -4) << tree;
        EXPECT_EQ(Call("collision_line", {-50, 5, 50, 5, double(block), 0, 0}), a->m_id) << tree;
        EXPECT_EQ(Call("collision_circle", {5, 5, 3, -3, 0, 1}, a), -4) << tree;  // not me
        // The last argument decides whether the caller counts: with 1 it is left out, as above,
        // and with 0 it finds itself.
        EXPECT_EQ(Call("collision_circle", {5, 5, 3, -3, 0, 0}, a), a->m_id) << tree;
        // The ellipse is given by its bounding box: centre (105, 5) and half axes of 15, which
        // takes in b and stays far from a.
        EXPECT_EQ(Call("collision_ellipse", {90, -10, 120, 20, -3, 0, 0}), b->m_id) << tree;
        EXPECT_EQ(Call("instance_position", {104, 4, -3}), b->m_id) << tree;
        a->m_flags |= INSTANCE_DESTROYED;
        b->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

// The ids a list holds, in order.
static std::vector<double> ListIds(int list)
{
    std::vector<double> ids;
    CDS_List* l = DS_Registry.lists.Get(list);
    // The null test is part of the loop condition, so a list that doesn't exist gives an empty
    // result, the same as an empty list.
    for (int k = 0; l != nullptr && k < l->Size(); ++k)
        ids.push_back(l->GetElement(k)->val);
    return ids;
}

TEST_F(Commands, ListFormsAppendEveryFindNearestFirstWhenOrdered)
{
    for (const bool tree : {true, false}) {
        SetTree(tree);
        const int block = AddObject(AddBlock(10, 10));
        CInstance* a = Spawn(block, 0, 0);
        CInstance* b = Spawn(block, 100, 0);
        CInstance* c = Spawn(block, 200, 0);
        const double A = a->m_id, B = b->m_id, C = c->m_id, obj = block;
        const int list = DS_ListCreate();
        // A value already in the list shows that the finds are added after it. The returned count
        // covers the finds alone: 3, though the list then holds 4.
        const RValue kept = RValue_Real(-7);
        DS_Registry.lists.Get(list)->Add(&kept);

        // The rectangle's centre (105, 5) is nearest b, then c, then a.
        EXPECT_EQ(Call("collision_rectangle_list", {-5, -5, 215, 15, obj, 0, 0, double(list), 1}), 3) << tree;
        // Measured to the instances' positions, the distances from (105, 5) are about 7.1 for b,
        // 95.1 for c and 105.1 for a.
        EXPECT_EQ(ListIds(list), (std::vector<double>{-7, B, C, A})) << tree;

        // Each row gives the ids in the order expected, and their number is the expected return
        // value. The circle about (205, 5) with radius 100 reaches left to x = 105, so it takes in
        // c and touches b, but not a.
        const struct
        {
            const char* name;
            std::vector<double> args;  // without the list and ordered arguments
            std::vector<double> ordered;
        } cases[] = {
            {"collision_point_list", {105, 5, obj, 0, 0}, {B}},
            {"collision_circle_list", {205, 5, 100, obj, 0, 0}, {C, B}},
            {"collision_ellipse_list", {-5, -5, 115, 15, obj, 0, 0}, {B, A}},  // centre (55, 5)
            {"collision_line_list", {250, 5, -50, 5, obj, 0, 0}, {C, B, A}},  // from its first end
            {"instance_position_list", {5, 5, -3}, {A}},
            {"instance_place_list", {195, 0, obj}, {C}},  // self (b) moved to 195
            {"collision_point_list", {500, 500, obj, 0, 0}, {}},
        };
        for (const auto& k : cases) {
            // The functions append, so finds from the case before would otherwise stay in front.
            DS_Registry.lists.Get(list)->Clear();
            std::vector<double> args = k.args;
            // The list and the ordered flag come last in each of these functions, so they are
            // added here and not in the table.
            args.push_back(list);
            args.push_back(1);
            // Every case is called from b. The rows that end in 0 don't leave out the caller, so b
            // can appear in its own answer. In instance_place_list, b tried at 195 covers 195 to
            // 204 and meets c at 200.
            RValue r = CallValue(k.name, args, b);
            EXPECT_EQ(r.val, double(k.ordered.size())) << k.name << tree;
            EXPECT_EQ(ListIds(list), k.ordered) << k.name << tree;
            RValue_Free(&r);
        }
        DS_ListDestroyById(list);
        for (CInstance* i : {a, b, c})
            i->m_flags |= INSTANCE_DESTROYED;
        m_room->RemoveMarkedInstances();
    }
}

TEST_F(Commands, AListFormWithAMissingListReportsAndAppendsNothing)
{
    const int block = AddObject(AddBlock(10, 10));
    Spawn(block, 0, 0);
    // Making and destroying a list gives an id that is certain to be out of use. The block stands
    // under the queried point, so there is something to append.
    const int list = DS_ListCreate();
    DS_ListDestroyById(list);
    Error_Reset();
    RValue r = CallValue("collision_point_list", {5, 5, double(block), 0, 0, double(list), 0});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_STREQ(Error_GetLastMessage(), "Data structure with index does not exist.");
    // The failed call must not bring a list into being under the old id.
    EXPECT_EQ(DS_Registry.lists.Get(list), nullptr);
}

TEST_F(Commands, MotionGridToDataStructureGrid)
{
    const int grid = int(Call("mp_grid_create", {0, 0, 3, 2, 10, 10}));
    Call("mp_grid_add_cell", {double(grid), 2, 1});
    const int ds = DS_GridCreate(3, 2);
    Call("mp_grid_to_ds_grid", {double(grid), double(ds)});
    const CDS_Grid* out = DS_Registry.grids.Get(ds);
    // A blocked cell is copied as -1 and a free one as 0. Checking all six cells also shows that x
    // and y aren't swapped.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out->Cell(x, y)->val, x == 2 && y == 1 ? -1 : 0) << x << "," << y;

    // The first case has the same six cells with width and height exchanged, so comparing totals
    // would not catch it. The others name a motion grid and a data grid that this test never made.
    const struct
    {
        double grid, ds;
        const char* error;
    } errors[] = {
        {double(grid), double(DS_GridCreate(2, 3)), "Error, grid sizes do not match (mp_grid_to_ds_grid) "},
        {double(grid + 1), double(ds), "Invalid source or destination grid"},
        {double(grid), 99, "Invalid source or destination grid"},
    };
    for (const auto& e : errors) {
        // The last two cases expect the same text, so without a reset the message of one could
        // satisfy the other.
        Error_Reset();
        Call("mp_grid_to_ds_grid", {e.grid, e.ds});
        EXPECT_STREQ(Error_GetLastMessage(), e.error) << e.grid << " " << e.ds;
    }
}

TEST_F(Commands, NearestAndFurthestTakeTheFirstOnTies)
{
    const int thing = AddObject();
    CInstance* a = Spawn(thing, 10, 0);
    CInstance* b = Spawn(thing, -10, 0);
    CInstance* c = Spawn(thing, 0, 50);
    // a and b are both 10 away, and a was created first.
    EXPECT_EQ(Call("instance_nearest", {0, 0, double(thing)}), a->m_id);
    EXPECT_EQ(Call("instance_nearest", {-9, 0, -3}), b->m_id);
    // The target is matched as an object here. The id of a live instance finds nothing.
    EXPECT_EQ(Call("instance_nearest", {0, 0, double(a->m_id)}), -4);
    // From (0, 40) a and b are both about 41.2 away and c only 10, so the tie again goes to a.
    EXPECT_EQ(Call("instance_furthest", {0, 40, double(thing)}), a->m_id);
    EXPECT_EQ(Call("instance_number", {double(thing)}), 3);
    EXPECT_EQ(Call("instance_number", {-1}, a), 1);
    // Counting starts at 0 in creation order, so with three instances index 3 is already past the
    // end.
    EXPECT_EQ(Call("instance_find", {double(thing), 1}), b->m_id);
    EXPECT_EQ(Call("instance_find", {double(thing), 3}), -4);
    EXPECT_EQ(Call("instance_exists", {double(b->m_id)}), 1);
    b->SetDeactivated(true);
    EXPECT_EQ(Call("instance_find", {double(thing), 1}), c->m_id);  // the deactivated one is skipped
    EXPECT_EQ(Call("instance_exists", {double(b->m_id)}), 0);
    EXPECT_EQ(Call("instance_number", {double(thing)}), 2);
}

TEST_F(Commands, MoveCommands)
{
    const int wall = AddObject(AddBlock(10, 100), true);
    const int mover = AddObject(AddBlock(10, 10));
    Spawn(wall, 200, 0);
    CInstance* m = Spawn(mover, 100, 20);
    // A distance of 0 sets no limit instead of forbidding the move: the 10 pixel mover goes on to
    // x = 190, where it touches the wall at 200.
    Call("move_contact_solid", {0, 0}, m);
    EXPECT_EQ(m->m_x, 190);
    m->SetPosition(100, 20);
    Call("move_contact_solid", {0, 3.5}, m);  // at most 4 pixels
    EXPECT_EQ(m->m_x, 104);
    // A huge distance: from far outside the room the wall still stops it; away
    // from everything it goes as far as a float position can step, at once.
    for (const char* name : {"move_contact_solid", "move_contact_all"}) {
        SCOPED_TRACE(name);
        m->SetPosition(-5000, 20);
        Call(name, {0, 2.0e9}, m);
        EXPECT_EQ(m->m_x, 190);
        m->SetPosition(100, 20);
        Call(name, {180, 2147483647.0}, m);
        // A float has 24 significant bits. From 2^24 = 16777216 on, neighbouring values are 2
        // apart, so taking 1 away rounds back to the same number and the motion can go no further.
        EXPECT_EQ(m->m_x, -16777216.0f) << "where adding -1 no longer changes x";
        EXPECT_EQ(m->m_y, 20);
        m->SetPosition(100, 20);
        Call(name, {std::nan(""), 2.0e9}, m);
        EXPECT_EQ(m->m_x, 100) << "a direction that is no number goes nowhere";
    }
    // Distances past 2^31 and no room to bound the way (the tests used to run
    // a pixel at a time, some 16 million of them): the wall still stops the
    // mover, a far wall too, and elsewhere it ends where float steps stop.
    CRoom* room = Run_Room;
    // Spawn works through m_room, so instances can still be made while Run_Room is null. It must
    // be put back before move_wrap, which wraps by the room's size.
    Run_Room = nullptr;
    for (const char* name : {"move_contact_solid", "move_contact_all"}) {
        SCOPED_TRACE(name);
        m->SetPosition(100, 20);
        Call(name, {0, 2147483648.0}, m);
        EXPECT_EQ(m->m_x, 190);
        m->SetPosition(100, 20);
        // 9.3e18 is more than 2^63, so the distance doesn't fit in a signed 64-bit integer either.
        // Direction 90 is up, which makes y fall.
        Call(name, {90, 9.3e18}, m);
        EXPECT_EQ(m->m_x, 100);
        EXPECT_EQ(m->m_y, -16777216.0f);
        m->SetPosition(100, 20);
        // On a diagonal both coordinates have to reach their float limit.
        Call(name, {45, 2147483648.0}, m);
        EXPECT_EQ(m->m_x, 16777216.0f);
        EXPECT_EQ(m->m_y, -16777216.0f);
    }
    Spawn(wall, 3000000, 0);
    // The start at 300 is already past the near wall, which ends at 209, so only the far one can
    // stop the mover: 3000000 - 10 = 2999990.
    m->SetPosition(300, 20);
    Call("move_contact_all", {0, 2147483648.0}, m);
    EXPECT_EQ(m->m_x, 2999990);
    Run_Room = room;
    // At 195 the mover covers 195 to 204 and is inside the wall. Going left, the first free place
    // is 190.
    m->SetPosition(195, 20);
    Call("move_outside_solid", {180, 0}, m);
    EXPECT_EQ(m->m_x, 190);

    // Advanced bounce off a wall on the right turns the instance round.
    m->SetPosition(188, 20);
    // No step has run to record the previous position, so it is set by hand for the bounce. At
    // speed 5 the move from 188 would enter the wall.
    m->m_xprevious = 188;
    m->m_yprevious = 20;
    m->SetSpeed(5);
    m->SetDirection(0);
    Call("move_bounce_solid", {1}, m);
    // Adding 360 before fmod brings a negative direction into range, so -180 and 180 compare
    // alike.
    EXPECT_NEAR(std::fmod(m->m_direction + 360, 360), 180, 10);
    // Plain bounce: the horizontal speed turns.
    m->SetPosition(188, 20);
    m->SetHSpeed(5);
    m->SetVSpeed(0);
    Call("move_bounce_solid", {0}, m);
    EXPECT_EQ(m->m_hspeed, -5);

    m->SetPosition(-1, 20);
    // Wrapping shifts by the room's width of 640: -1 becomes 639, and 641 becomes 1 below.
    Call("move_wrap", {1, 0, 0}, m);
    EXPECT_EQ(m->m_x, 639);
    m->SetPosition(641, 20);
    Call("move_wrap", {1, 0, 0}, m);
    EXPECT_EQ(m->m_x, 1);
    m->SetPosition(37, 50);
    Call("move_snap", {16, 16}, m);
    EXPECT_EQ(m->m_x, 32);
    EXPECT_EQ(m->m_y, 48);
    EXPECT_EQ(Call("place_snapped", {16, 16}, m), 1);
    // Being snapped allows a small error: 0.0005 off the grid still counts, 0.01 does not.
    m->SetPosition(32, 48.0005f);
    EXPECT_EQ(Call("place_snapped", {16, 16}, m), 1);
    m->SetPosition(32, 48.01f);
    EXPECT_EQ(Call("place_snapped", {16, 16}, m), 0);
    // A snap of 0 sets no grid, so the same position that just failed now passes.
    EXPECT_EQ(Call("place_snapped", {0, 0}, m), 1);
    Call("move_towards_point", {32, 148, 2}, m);
    EXPECT_FLOAT_EQ(m->m_vspeed, 2);
    EXPECT_EQ(m->m_direction, 270);
}

TEST_F(Commands, MoveRandomLandsOnTheSnapGridOrStays)
{
    const int mover = AddObject(AddBlock(4, 4));
    CInstance* m = Spawn(mover, 3, 3);
    // Each draw is checked against the grid and not for a certain place, so the test doesn't
    // depend on the random sequence. The start at (3, 3) is off the grid, so the first pass also
    // shows that the mover moved.
    for (int k = 0; k < 20; ++k) {
        Call("move_random", {32, 32}, m);
        EXPECT_EQ(std::fmod(m->m_x, 32.0f), 0);
        EXPECT_EQ(std::fmod(m->m_y, 32.0f), 0);
    }
    // An empty range gives its lower bound: Random_Int(0) is 0, not a division by zero.
    EXPECT_EQ(Random_Int(0), 0u);
    // A room covered by a solid block leaves it where it was.
    Spawn(AddObject(AddBlock(700, 500), true), -10, -10);
    // The block covers -10 to 689 and -10 to 489, more than the 640 x 480 room, so no random place
    // is free.
    m->SetPosition(5, 5);
    Call("move_random", {0, 0}, m);
    EXPECT_EQ(m->m_x, 5);
    EXPECT_EQ(m->m_y, 5);
}

TEST_F(Commands, DistancesAndShapeTests)
{
    const int block = AddObject(AddBlock(10, 10));
    CInstance* a = Spawn(block, 0, 0);
    CInstance* b = Spawn(AddObject(AddBlock(10, 10)), 30, 40);
    EXPECT_EQ(Call("distance_to_point", {5, 5}, a), 0);
    // The box ends at its last pixel, 9 and not 10, so the gap is 12 - 9 = 3. The y of 9 is still
    // within it.
    EXPECT_EQ(Call("distance_to_point", {12, 9}, a), 3);
    // The same rule gives gaps of 30 - 9 = 21 and 40 - 9 = 31.
    EXPECT_NEAR(Call("distance_to_object", {double(b->m_objectIndex)}, a), std::sqrt(21.0 * 21 + 31 * 31), 1e-4);
    EXPECT_EQ(Call("distance_to_object", {double(block)}, a), 1000000);  // only itself
    // Boxes near the two ends of int (positions a saved game may hold): the
    // gap, 2^32 wide, is measured without overflowing; the farthest answer is 10^6.
    a->SetPosition(-2.0e9f, -2.0e9f);
    b->SetPosition(2.0e9f, 2.0e9f);
    EXPECT_EQ(Call("distance_to_object", {double(b->m_objectIndex)}, a), 1000000);
    // a goes back to the origin because position_meeting at the end looks for it under (5, 5).
    a->SetPosition(0, 0);
    b->SetPosition(30, 40);
    // The rectangle tests answer 1 when the first shape lies inside the second, 2 when they
    // overlap in part and 0 when they are apart. Equal rectangles give 1, and sharing only the
    // edge x = 10 gives 2. The two crossing bars also give 2, although neither has a corner inside
    // the other.
    const struct
    {
        const char* name;
        // Call takes an initializer_list, which can't be made from a vector, so the table keeps
        // its arguments in that type.
        std::initializer_list<double> args;
        double expected;
    } cases[] = {
        {"point_in_rectangle", {0, 0, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {11, 0, 0, 0, 10, 10}, 0},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},  // on the edge B-C
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},
        {"rectangle_in_rectangle", {4, -10, 6, 20, -10, 4, 20, 6}, 2},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        // The right edge touches the triangle's leftmost corner: touching separates.
        {"rectangle_in_triangle", {-10, 0, 0, 4, 0, 5, 10, 0, 10, 10}, 0},
        {"rectangle_in_triangle", {-1, -1, 1, 1, 0, 0, 10, 0, 0, 10}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name;
    RValue meeting = CallValue("position_meeting", {5, 5, double(block)});
    EXPECT_EQ(meeting.Kind(), RValueKind::Bool);
    EXPECT_EQ(meeting.val, 1);
    EXPECT_EQ(Call("position_empty", {500, 500}), 1);
}

TEST_F(Commands, RoomNextAndPreviousStopAtTheEndsOfTheOrder)
{
    for (int k = 0; k < 3; ++k) {
        const int r = Room_Add();
        // The order below uses these room numbers, so the test stops if Room_Add hands out others.
        ASSERT_EQ(r, k);
    }
    // The order differs from the numbering, so an answer of room + 1 would be caught: after 0
    // comes 2.
    const int32_t order[] = {0, 2, 1};
    RoomOrder_Set(order, 3);
    EXPECT_EQ(Call("room_next", {0}), 2);
    EXPECT_EQ(Call("room_next", {1}), -1);  // the last of the order
    EXPECT_EQ(Call("room_previous", {0}), -1);
    EXPECT_EQ(Call("room_previous", {1}), 2);
    EXPECT_EQ(Call("room_next", {7}), -1);
    EXPECT_EQ(Call("transition_exists", {0}), -1);
    Call("room_goto", {2});
    // room_goto only records the room asked for. An unknown room records a quit instead and
    // reports an error.
    EXPECT_EQ(NewRoomCode, 2);
    Call("room_goto", {9});
    EXPECT_EQ(NewRoomCode, kRoomChangeQuit);
    EXPECT_NE(std::string(Error_GetLastMessage()).find("Unexisting room number: 9"), std::string::npos);
}

TEST_F(Commands, MotionPlanningBuiltins)
{
    const int grid = int(Call("mp_grid_create", {0, 0, 4, 4, 10, 10}));
    Call("mp_grid_add_cell", {double(grid), 1, 1});
    EXPECT_EQ(Call("mp_grid_get_cell", {double(grid), 1, 1}), -1);
    Call("mp_grid_clear_cell", {double(grid), 1, 1});
    EXPECT_EQ(Call("mp_grid_get_cell", {double(grid), 1, 1}), 0);
    // With cells of 10 pixels, x from 0 to 39 and y from 0 to 9 cover the four cells of the top
    // row.
    Call("mp_grid_add_rectangle", {double(grid), 0, 0, 39, 9});
    EXPECT_EQ(Call("mp_grid_get_cell", {double(grid), 3, 0}), -1);
    Call("mp_grid_destroy", {double(grid)});
    // Reading a destroyed grid answers -1 for any cell asked here, even (3, 3), which was never
    // blocked. So -1 can mean a blocked cell or no grid.
    EXPECT_EQ(Call("mp_grid_get_cell", {double(grid), 3, 0}), -1);
    EXPECT_EQ(Call("mp_grid_get_cell", {double(grid), 3, 3}), -1);
    // A missing path reports and leaves the result undefined.
    CInstance* m = Spawn(AddObject(), 0, 0);
    RValue r = CallValue("mp_linear_path", {42, 10, 10, 2, 0}, m);
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_STREQ(Error_GetLastMessage(), "Trying to assign to a non-existing path.");
}

TEST_F(Commands, DestroyRunsTheEventsOnceAndChangeCountsAtOnce)
{
    const int thing = AddObject(AddBlock(4, 4));
    const int other = AddObject();
    CInstance* a = Spawn(thing, 0, 0);
    CInstance* b = Spawn(thing, 50, 0);
    CInstance* c = Spawn(thing, 100, 100);
    Call("instance_change", {double(other), 0}, a);
    EXPECT_EQ(Call("instance_number", {double(other)}), 1);  // counted in the same step
    Call("instance_destroy", {}, b);
    EXPECT_TRUE(b->m_flags & INSTANCE_DESTROYED);
    EXPECT_TRUE(b->m_flags & INSTANCE_DESTROY_PERFORMED);
    // b is only marked so far and its memory is still there to read, but the queries already leave
    // it out.
    EXPECT_EQ(Call("instance_exists", {double(b->m_id)}), 0);
    // c covers 100 to 103 both ways, so the point hits it. a, at the origin, must stay.
    Call("position_destroy", {101, 101});
    EXPECT_TRUE(c->m_flags & INSTANCE_DESTROYED);
    EXPECT_FALSE(a->m_flags & INSTANCE_DESTROYED);
}

TEST_F(Commands, MotionFollowsPathsAndObjectChangesMadeByGameCode)
{
    const int thing = AddObject();
    const int other = AddObject();
    const int path = Path_Add();
    Path_Get(path)->SetClosed(false);
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(1000, 0, 100);
    CInstance* a = Spawn(thing, 0, 0);
    CInstance* still = Spawn(thing, 300, 300);
    // The count is compared with this starting value, not with zero, so the test doesn't depend on
    // what spawning adds.
    const int64_t before = Instance_Counts.motionValues;

    Call("path_start", {double(path), 10, 0, 1}, a);
    EXPECT_GT(Instance_Counts.motionValues, before);
    Run_UpdateMotion(false);
    const float x1 = a->m_x;
    EXPECT_GT(x1, 0.0f);
    Call("instance_change", {double(other), 0}, a);
    // The change of object is carried through to the engine's lists here. The next motion update
    // must still find a and move it on along its path.
    Run_ProcessObjectChanges();
    Run_UpdateMotion(false);
    EXPECT_GT(a->m_x, x1);

    // Off the path and brought to rest, nothing counts any more.
    Call("path_end", {}, a);
    // The speed is set through the built-in variable, as game code would do it, so that route has
    // to keep the motion count right as well.
    RValue rest = RValue_Real(0);
    EXPECT_TRUE(Variable_SetValue(a, Variable_BuiltIn_Find("speed"), ARRAY_INDEX_NONE, &rest));
    EXPECT_EQ(Instance_Counts.motionValues, before);
    const float x2 = a->m_x;
    Run_UpdateMotion(false);
    EXPECT_EQ(a->m_x, x2);
    EXPECT_EQ(still->m_x, 300.0f);
    Path_FreeAll();
}

TEST_F(Commands, DeactivationHidesInstancesAtOnce)
{
    const int thing = AddObject(AddBlock(10, 10));
    CInstance* a = Spawn(thing, 0, 0);
    CInstance* b = Spawn(thing, 300, 300);
    Call("instance_deactivate_all", {1}, a);
    EXPECT_FALSE(a->m_flags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(b->m_flags & INSTANCE_DEACTIVATED);
    EXPECT_EQ(Call("instance_exists", {double(b->m_id)}, a), 0);
    // The region is a corner with a width and height: 250 to 350 both ways, which holds b at 300.
    Call("instance_activate_region", {250, 250, 100, 100, 1});
    EXPECT_FALSE(b->m_flags & INSTANCE_DEACTIVATED);
    Call("instance_deactivate_region", {-50, -50, 100, 100, 0, 0});  // outside the region
    EXPECT_TRUE(b->m_flags & INSTANCE_DEACTIVATED);
    EXPECT_FALSE(a->m_flags & INSTANCE_DEACTIVATED);
    // Activating by object must reach instances that are deactivated at that moment, although
    // instance_exists no longer sees them.
    Call("instance_activate_object", {double(thing)});
    EXPECT_FALSE(b->m_flags & INSTANCE_DEACTIVATED);
}

TEST_F(Commands, SleepFormsItsMicrosecondsIn64Bits)
{
    // Time is read from this test clock, which starts at 0, so the times below can be compared
    // with exact values.
    TestClock clock(0);
    Clock_Install(&clock);
    Call("sleep", {0});
    EXPECT_EQ(Timing_Time(), 0);
    // 3,000,000 ms overflow 32 bits as microseconds; the sleep is capped at 3 s.
    Call("sleep", {3000000});
    EXPECT_GE(Timing_Time(), 3000000);
    // The clock is a local variable, so it is taken out before it goes out of scope. The checks
    // above are EXPECTs, which don't return early, so this line is still reached when one fails.
    Clock_Install(nullptr);
}

}  // namespace

namespace {

TEST_F(Commands, ACopyIsANewInstanceOfTheSameObjectWithATreeEntryOfItsOwn)
{
    const int wall = AddObject(AddBlock(8, 8), true);
    CInstance* a = Spawn(wall, 40, 40);
    const double id = Call("instance_copy", {0}, a);
    CInstance* copy = InstanceIdTable_Find(int(id));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->m_x, 40);
    EXPECT_EQ(Call("instance_number", {double(wall)}), 2);
    EXPECT_EQ(CollisionTree_Get()->Count(), 2);
    // The original moves away, so only the copy can block (42, 42). If the two shared one tree
    // entry, it would have moved to 300 and the place would look free.
    a->SetPosition(300, 300);
    CInstance* probe = Spawn(AddObject(AddBlock(2, 2)), 0, 0);
    EXPECT_EQ(Call("place_free", {42, 42}, probe), 0);  // the copy still stands there
}

}  // namespace

namespace {

// The event functions are plain functions with no state of their own, so they record their calls
// here. The test clears it before creating the instance.
std::vector<std::string> g_order;
void PreCreate(CInstance* self, CInstance*) { g_order.push_back("pre_create@" + std::to_string(self->m_id)); }
void Create(CInstance* self, CInstance*) { g_order.push_back("create@" + std::to_string(self->m_id)); }

TEST_F(Commands, ACreatedInstanceGetsItsPreCreateThenItsCreateEvent)
{
    const int thing = AddObject();
    AddEvent(thing, ev_pre_create, 0, PreCreate);
    AddEvent(thing, ev_create, 0, Create);
    g_order.clear();
    const double id = Call("instance_create_depth", {5, 6, -10, double(thing)});
    const std::string i = std::to_string(int(id));
    // The id in each entry shows that both events ran once, on the new instance and in this order.
    EXPECT_EQ(g_order, (std::vector<std::string>{"pre_create@" + i, "create@" + i}));
    CInstance* made = InstanceIdTable_Find(int(id));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->m_flags & INSTANCE_CREATED);
    EXPECT_EQ(made->m_depth, -10);
    // An unknown object gives -1, not the -4 that searches return when they find nothing.
    EXPECT_EQ(Call("instance_create_depth", {0, 0, 0, 999}), -1);
    EXPECT_NE(std::string(Error_GetLastMessage()).find("Creating instance for non-existing object: 999"),
              std::string::npos);
}

TEST_F(Commands, GoingPastTheLastRoomEndsTheGameWithAFatalError)
{
    Room_Add();
    Room_Add();
    const int32_t order[] = {0, 1};
    RoomOrder_Set(order, 2);
    // No room is really entered in this test. The index alone tells the function which room the
    // game is in.
    Run_Rooms.index = 0;
    Call("room_goto_next", {});
    EXPECT_EQ(NewRoomCode, 1);
    Run_Rooms.index = 1;
    Call("room_goto_next", {});
    EXPECT_EQ(NewRoomCode, kRoomChangeQuit);
    EXPECT_STREQ(Error_GetLastMessage(), "Moving to next room after the last room.");
    // The message from going past the last room is cleared, so the final check reads the one from
    // room_goto_previous.
    Error_Reset();
    Run_Rooms.index = 0;
    Call("room_goto_previous", {});
    EXPECT_EQ(NewRoomCode, kRoomChangeQuit);
    EXPECT_STREQ(Error_GetLastMessage(), "Moving to previous room before the first room.");
}

}  // namespace
