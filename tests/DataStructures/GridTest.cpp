// Grids: regions and disks at the edges, cell operations, statistics, copies
// between regions, and the grid built-ins.
#include "DsFixture.h"
#include "Support/Support_Data_Structures.h"

namespace {

using Grid = DsFixture;

// The cells a visit reaches, as "x,y " in visit order.
template <typename Visit> std::string Cells(Visit visit)
{
    std::string s;
    visit([&](int x, int y) {
        s += std::to_string(x) + "," + std::to_string(y) + " ";
        // Answering true lets the visit go on to the next cell.
        return true;
    });
    return s;
}

// Corners may come in either order, and cells are visited column by column, from top to bottom. A
// region partly outside is cut to the grid, but one wholly outside yields nothing instead of being
// pushed onto the nearest edge: columns -5 to -1 reach no cell, and neither does column 4 of a
// grid 4 wide.
TEST_F(Grid, RegionsAreNormalisedAndClipped)
{
    CDS_Grid g(4, 3);
    struct Case
    {
        int x1, y1, x2, y2;
        const char* cells;
    } cases[] = {
        {0, 0, 1, 1, "0,0 0,1 1,0 1,1 "},
        {1, 1, 0, 0, "0,0 0,1 1,0 1,1 "},
        {3, 2, 9, 9, "3,2 "},
        {-5, 1, -1, 2, ""},
        {-5, -5, 0, 0, "0,0 "},
        {4, 0, 6, 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cells([&](auto f) { g.VisitRegion(c.x1, c.y1, c.x2, c.y2, f); }), c.cells)
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
}

// A cell belongs to the disk when its integer coordinates lie no farther from the centre than the
// radius. From (0.5, 0.5) the nearest cells are about 0.71 away, so radius 0.5 holds none, while
// radius 0 on a cell holds that cell. The square of 1e300 is beyond the range of a double, yet the
// whole grid must still be reached.
TEST_F(Grid, DisksHoldTheCellsWithinTheRadius)
{
    CDS_Grid g(3, 3);
    struct Case
    {
        double x, y, r;
        const char* cells;
    } cases[] = {
        {0.5, 0.5, 0.5, ""},
        {1, 1, 1, "0,1 1,0 1,1 1,2 2,1 "},
        {0, 0, 1, "0,0 0,1 1,0 "},
        {2, 2, 0, "2,2 "},
        {1, 1, -1, ""},
        {-3, -3, 1, ""},
        {1, 1, 1e300, "0,0 0,1 0,2 1,0 1,1 1,2 2,0 2,1 2,2 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cells([&](auto f) { g.VisitDisk(c.x, c.y, c.r, f); }), c.cells) << c.x << "," << c.y << "," << c.r;
}

// Adding joins two texts and sums two numbers, even of different kinds; with one text and one
// number the new value replaces the cell. Multiplying leaves a text cell unchanged.
TEST_F(Grid, CellOperations)
{
    struct Case
    {
        int op;
        RValue cell, value;
        const char* after;
    } cases[] = {
        {DS_GRID_ADD, Str("a"), Str("b"), "\"ab\""},   {DS_GRID_ADD, Str("a"), Num(5), "5"},
        {DS_GRID_ADD, Num(3), Str("b"), "\"b\""},      {DS_GRID_ADD, Num(3), RValue_Int32(4), "7"},
        {DS_GRID_MULTIPLY, Str("a"), Num(2), "\"a\""}, {DS_GRID_MULTIPLY, Num(3), Num(2), "6"},
        {DS_GRID_SET, Str("a"), Num(2), "2"},
    };
    // The loop variable is not const because the operation changes the cell, and both values of a
    // case have to be freed here: Take frees the cell, RValue_Free the operand.
    for (Case& c : cases) {
        DS_ApplyCellOp(c.op, &c.cell, &c.value);
        EXPECT_EQ(Take(c.cell), c.after);
        RValue_Free(&c.value);
    }
    // Joined texts have no length limit.
    RValue cell = Str(std::string(1000, 'x')), add = Str(std::string(1000, 'y'));
    DS_ApplyCellOp(DS_GRID_ADD, &cell, &add);
    EXPECT_EQ(std::strlen(Value_StringOrEmpty(&cell)), 2000u);
    RValue_Free(&cell);
    RValue_Free(&add);
}

TEST_F(Grid, GridRegionsCopyWithinOneGridAndClip)
{
    CDS_Grid g(4, 1);
    for (int x = 0; x < 4; ++x) {
        RValue v = Str(std::string(1, char('a' + x)));
        g.SetCell(x, 0, &v);
        // The grid keeps its own hold on the text, so the local value can be freed at once.
        RValue_Free(&v);
    }
    // Source and target overlap: columns 0 to 2 of "abcd" go to 1 to 3. Copying from left to right
    // without care would read cells already overwritten and give "aaaa".
    g.ApplyGridRegion(DS_GRID_SET, &g, 0, 0, 2, 0, 1, 0);
    std::string row;
    for (int x = 0; x < 4; ++x)
        row += Value_StringOrEmpty(g.Cell(x, 0));
    EXPECT_EQ(row, "aabc");
    // Columns 2 and 3 of "aabc" aim at -1 and 0, so "b" is dropped and only "c" lands.
    g.ApplyGridRegion(DS_GRID_SET, &g, 2, 0, 3, 0, -1, 0);  // lands cut at the left edge
    row.clear();
    for (int x = 0; x < 4; ++x)
        row += Value_StringOrEmpty(g.Cell(x, 0));
    EXPECT_EQ(row, "cabc");
}

// The rows 1 2 3 and 11 12 13 lose their third column, and the added row reads 0.
TEST_F(Grid, ResizeKeepsTheOverlap)
{
    CDS_Grid g(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const RValue v = RValue_Real(1 + x + 10 * y);
            g.SetCell(x, y, &v);
        }
    g.Resize(2, 3);
    std::string s;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            s += std::to_string(int(g.Cell(x, y)->val)) + " ";
    EXPECT_EQ(s, "1 2 11 12 0 0 ");
    EXPECT_FALSE(g.Resize(-1, 2));
    // 65536 times 65536 is 2^32, which does not fit a 32-bit cell count. A refused resize leaves
    // the size as it was.
    EXPECT_FALSE(g.Resize(1 << 16, 1 << 16));
    EXPECT_EQ(g.Width(), 2);
}

TEST_F(Grid, BuiltinsThroughTheGateway)
{
    const double id = Real("ds_grid_create", {Num(3), Num(2)});
    EXPECT_EQ(Real("ds_grid_width", {Num(id)}), 3);
    EXPECT_EQ(Real("ds_grid_height", {Num(id)}), 2);
    EXPECT_EQ(Get("ds_grid_get", {Num(id), Num(2), Num(1)}), "0");
    EXPECT_EQ(Get("ds_grid_get", {Num(id), Num(3), Num(0)}), "undefined");
    // The registry was emptied in SetUp, so the first grid has id 0. Reads and writes outside the
    // grid are reported with the same wording.
    EXPECT_EQ(TakeOutput(), "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n");
    Call("ds_grid_add", {Num(id), Num(-1), Num(0), Num(1)});
    EXPECT_EQ(TakeOutput(), "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n");

    Call("ds_grid_set", {Num(id), Num(0), Num(0), Num(4)});
    // The post form answers the value from before the write, the pre form the one just written.
    EXPECT_EQ(Get("ds_grid_set_post", {Num(id), Num(0), Num(0), Num(9)}), "4");
    EXPECT_EQ(Get("ds_grid_set_pre", {Num(id), Num(1), Num(0), Num(2)}), "2");
    Call("ds_grid_set", {Num(id), Num(2), Num(0), Str("z")});
    // The text in column 2 is left out of both the total and the count: (9 + 2) / 2 = 5.5.
    EXPECT_EQ(Real("ds_grid_get_mean", {Num(id), Num(0), Num(0), Num(2), Num(0)}), 5.5);
    EXPECT_EQ(Get("ds_grid_get_max", {Num(id), Num(0), Num(0), Num(1), Num(1)}), "9");
    EXPECT_EQ(Get("ds_grid_get_max", {Num(id), Num(-9), Num(0), Num(-5), Num(1)}), "undefined");
    EXPECT_EQ(Get("ds_grid_get_min", {Num(id), Num(0), Num(0), Num(2), Num(0)}), "2");
    EXPECT_EQ(TakeOutput(), "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
    // Radius 1 around the corner covers (0,0), (1,0) and (0,1): 9 + 2 + 0 = 11.
    EXPECT_EQ(Real("ds_grid_get_disk_sum", {Num(id), Num(0), Num(0), Num(1)}), 11);
    EXPECT_EQ(Real("ds_grid_value_x", {Num(id), Num(0), Num(0), Num(2), Num(1), Str("z")}), 2);
    EXPECT_EQ(Real("ds_grid_value_disk_exists", {Num(id), Num(0), Num(0), Num(0.5), Num(9)}), 1);
    // The region is cut to the three cells of row 1, each going from 0 to 3, so the sum is 9.
    Call("ds_grid_add_region", {Num(id), Num(0), Num(1), Num(9), Num(1), Num(3)});
    EXPECT_EQ(Real("ds_grid_get_sum", {Num(id), Num(0), Num(1), Num(2), Num(1)}), 9);

    Call("ds_grid_sort", {Num(id), Num(0), Num(0)});  // descending by column 0: row 0 (9) stays first
    EXPECT_EQ(Real("ds_grid_get", {Num(id), Num(0), Num(0)}), 9);
    // Ascending order moves the row that starts with 3 above the one that starts with 9.
    Call("ds_grid_sort", {Num(id), Num(0), Num(1)});
    EXPECT_EQ(Real("ds_grid_get", {Num(id), Num(0), Num(0)}), 3);
    Call("ds_grid_sort", {Num(id), Num(5), Num(1)});  // no such column: nothing
    EXPECT_EQ(TakeError(), "");

    Call("ds_grid_destroy", {Num(id)});
    Call("ds_grid_destroy", {Num(id)});
    EXPECT_EQ(TakeError(), "Data structure with index does not exist.");
}

TEST_F(Grid, BadSizesAreRefusedAndUncheckedAccessStaysInside)
{
    EXPECT_EQ(Real("ds_grid_create", {Num(-1), Num(5)}), -1);
    EXPECT_NE(TakeError(), "");
    // 70000 times 70000 is 4.9 billion cells, more than 32 bits can count.
    EXPECT_EQ(Real("ds_grid_create", {Num(70000), Num(70000)}), -1);
    EXPECT_NE(TakeError(), "");
    // No cells, but rows and columns that every walk over the grid would count through.
    EXPECT_EQ(Real("ds_grid_create", {Num(2147483647), Num(0)}), -1);
    EXPECT_NE(TakeError(), "");
    EXPECT_EQ(Real("ds_grid_create", {Num(0), Num(2147483647)}), -1);
    EXPECT_NE(TakeError(), "");
    // The same as text: a 12-byte header may not promise 2^31 columns.
    CDS_Grid text(1, 1);
    EXPECT_FALSE(text.ReadFromString("5A020000FFFFFF7F00000000", false));
    EXPECT_FALSE(text.ReadFromString("5A02000000000000FFFFFF7F", false));
    EXPECT_EQ(text.Width(), 1) << "a refused text leaves the grid as it was";
    EXPECT_TRUE(text.ReadFromString("5A0200000300000000000000", false)) << "three columns of no rows";
    EXPECT_EQ(text.Width(), 3);
    EXPECT_EQ(text.Height(), 0);
    const double id = Real("ds_grid_create", {Num(2), Num(2)});
    TakeOutput();  // the reports above
    // Unchecked mode silences the reports but not the bounds: column 5, row -3 and the unused id 7
    // must still touch nothing, while access inside the grid works as before.
    DS_SetCheckedMode(false);
    Call("ds_grid_set", {Num(id), Num(5), Num(0), Num(1)});
    Call("ds_grid_set", {Num(7), Num(0), Num(0), Num(1)});
    EXPECT_EQ(Get("ds_grid_get", {Num(id), Num(0), Num(-3)}), "undefined");
    Call("ds_grid_set", {Num(id), Num(1), Num(1), Num(6)});
    EXPECT_EQ(Real("ds_grid_get", {Num(id), Num(1), Num(1)}), 6);
    EXPECT_EQ(TakeOutput(), "");
    EXPECT_EQ(TakeError(), "");
    // The last read shows that reports come back once checking is on again.
    DS_SetCheckedMode(true);
    Call("ds_grid_get", {Num(id), Num(2), Num(2)});
    EXPECT_NE(TakeOutput(), "");
}

// Mean and sum treat text differently: the mean skips "z", while the sum tries to read it as a
// number and raises an error. Cell 0 is never set and counts as 0.
TEST_F(Grid, RegionSumReadsEveryCellAsANumber)
{
    CDS_Grid g(3, 1);
    RValue v = Str("z");
    g.SetCell(2, 0, &v);
    RValue_Free(&v);
    const RValue two = RValue_Real(2);
    g.SetCell(1, 0, &two);
    RValue out = RValue_Undefined();
    g.GetMean(&out, 0, 0, 2, 0);
    EXPECT_EQ(out.val, 1);  // 0 and 2; the text does not count
    g.GetSum(&out, 0, 0, 2, 0);
    EXPECT_NE(TakeError(), "");  // "z" is no number
}

}  // namespace
