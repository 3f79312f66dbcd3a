// The legacy tiles of the running room and their built-ins, called through the
// gateway as the drawing family registers them.
#include "Code/RefArray.h"
#include "Function/Function_Graphics.h"
#include "Functions/FunctionsFixture.h"
#include "RoomsFixture.h"

#include <vector>

namespace {

// Runs the tile built-ins by name on a bare CRoom installed as Run_Room, with one background for
// the tiles to refer to. The tests mix calls through the gateway with direct reads of
// room->m_pTiles, so they check both the returned values and the array behind them. The fixture
// owns the room and must take it out of Run_Room before deleting it.
class TileBuiltinsTest : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        Room_Init();
        Background_FreeAll();
        // Registration follows the base SetUp, and the built-ins can be called by name only after
        // it.
        InitFunctions_Graphics();
        background = Background_Add();
        room = new CRoom();
        Run_Room = room;
    }
    void TearDown() override
    {
        // Cleared first, so that the global never points to a deleted room during the rest of the
        // teardown.
        Run_Room = nullptr;
        room->Clear();
        delete room;
        Room_FreeAll();
        Background_Shutdown();
        FunctionsFixture::TearDown();
    }
    double Add(double x, double y, double depth, double width = 16, double height = 16)
    {
        // tile_add takes the background, then left, top, width and height of the region in it,
        // then x, y and depth. The region always starts at 0, 0 here.
        return Real("tile_add", {Num(background), Num(0), Num(0), Num(width), Num(height), Num(x), Num(y), Num(depth)});
    }
    static std::vector<double> Ids(const RValue& v)
    {
        // Only the first row is read. A value that is not an array, or an array without rows,
        // gives an empty list.
        std::vector<double> out;
        if (v.Kind() != RValueKind::Array || v.pRefArray->m_rowCount == 0) return out;
        for (int i = 0; i < v.pRefArray->m_pRows[0].m_length; ++i)
            out.push_back(v.pRefArray->m_pRows[0].m_pItems[i].val);
        return out;
    }
    std::vector<float> Depths() const
    {
        std::vector<float> d;
        for (int i = 0; i < room->TileCount(); ++i)
            d.push_back(room->m_pTiles[i].depth);
        return d;
    }

    int background = -1;
    CRoom* room = nullptr;
};

}  // namespace

TEST_F(TileBuiltinsTest, IdsAreConsecutiveAndNeverReused)
{
    Room_SetLastTileId(10000000);
    const double first = Add(0, 0, 0);
    const double second = Add(0, 0, 0);
    EXPECT_EQ(first, 10000001);
    EXPECT_EQ(second, 10000002);
    Call("tile_delete", {Num(first)});
    // tile_get_id takes a position, not an id: deleting the first tile moves the second to
    // position 0. A position past the end gives -1, and, like tile_exists on a deleted id, raises
    // no error.
    EXPECT_EQ(Real("tile_get_id", {Num(0)}), second);
    EXPECT_EQ(Real("tile_get_id", {Num(1)}), -1);
    EXPECT_EQ(Real("tile_exists", {Num(first)}), 0);
    EXPECT_EQ(TakeError(), "");
    // The counter goes on from the last id given, although 10000001 is free again.
    EXPECT_EQ(Add(0, 0, 0), 10000003);

    // Unlike tile_exists, a getter on a missing tile raises an error besides returning 0.
    EXPECT_EQ(Real("tile_get_alpha", {Num(first)}), 0);
    EXPECT_EQ(TakeError(), "Tile does not exist.");
    EXPECT_EQ(Real("tile_add", {Num(99), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(TakeError(), "Background does not exist.");

    // Every setter and getter pair through the gateway.
    Call("tile_set_position", {Num(second), Num(3), Num(4)});
    Call("tile_set_region", {Num(second), Num(1), Num(2), Num(5), Num(6)});
    Call("tile_set_scale", {Num(second), Num(2), Num(-1)});
    Call("tile_set_blend", {Num(second), Num(0x123456)});
    // An alpha above 1 is stored as given and read back as 1.5 below.
    Call("tile_set_alpha", {Num(second), Num(1.5)});
    Call("tile_set_visible", {Num(second), Num(0)});
    const struct
    {
        const char* name;
        double value;
    } reads[] = {{"tile_get_x", 3},       {"tile_get_y", 4},       {"tile_get_left", 1},
                 {"tile_get_top", 2},     {"tile_get_width", 5},   {"tile_get_height", 6},
                 {"tile_get_xscale", 2},  {"tile_get_yscale", -1}, {"tile_get_blend", double(0x123456)},
                 {"tile_get_alpha", 1.5}, {"tile_get_visible", 0}, {"tile_get_background", double(background)},
                 {"tile_get_depth", 0}};
    for (const auto& r : reads)
        EXPECT_EQ(Real(r.name, {Num(second)}), r.value) << r.name;
}

TEST_F(TileBuiltinsTest, PointsDepthsAndLayers)
{
    // A negative scale flips the rectangle: x 100, width 16, xscale -1 covers 84 <= x < 100.
    const double flipped = Add(100, 0, 5);
    Call("tile_set_scale", {Num(flipped), Num(-1), Num(1)});
    EXPECT_EQ(Real("tile_layer_find", {Num(5), Num(84), Num(0)}), flipped);
    // The right edge is exclusive: 84 hits and 100 misses.
    EXPECT_EQ(Real("tile_layer_find", {Num(5), Num(100), Num(0)}), -1);
    EXPECT_EQ(Real("tile_layer_find", {Num(6), Num(90), Num(0)}), -1);

    // Two tiles over the point: the nearer centre wins, the first added on a tie.
    const double a = Add(0, 0, 1, 32, 32);
    const double b = Add(8, 8, 1, 32, 32);
    const double c = Add(0, 0, 1, 32, 32);
    EXPECT_EQ(Real("tile_layer_find", {Num(1), Num(30), Num(30)}), b);
    EXPECT_EQ(Real("tile_layer_find", {Num(1), Num(2), Num(2)}), a);
    Call("tile_delete", {Num(a)});
    EXPECT_EQ(Real("tile_layer_find", {Num(1), Num(2), Num(2)}), c);

    RValue none = Call("tile_get_ids_at_depth", {Num(77)});
    // With tiles in the room but none at this depth, the result is an array holding a single 0,
    // not an empty one.
    EXPECT_EQ(Ids(none), std::vector<double>{0});
    RValue_Free(&none);
    RValue all = Call("tile_get_ids", {});
    EXPECT_EQ(Ids(all), (std::vector<double>{flipped, b, c}));
    RValue_Free(&all);

    Add(0, 0, 1000);
    Add(0, 0, 1000);
    Call("tile_layer_depth", {Num(1000), Num(10)});
    Call("tile_layer_hide", {Num(10)});
    for (int i = 0; i < room->TileCount(); ++i)
        EXPECT_EQ(room->m_pTiles[i].visible, room->m_pTiles[i].depth != 10.0f) << i;
    Call("tile_layer_shift", {Num(10), Num(2), Num(3)});
    // The array now holds flipped, b, c and the two tiles moved from depth 1000 to 10, so index 3
    // is the first of the moved pair, shifted from x 0 to 2.
    EXPECT_EQ(room->m_pTiles[3].x, 2.0f);
    Call("tile_layer_delete_at", {Num(1), Num(30), Num(30)});
    // Deleting at a point removes each tile there, not just the nearest: b and c both cover 30, 30
    // at depth 1, which takes the count from 5 to 3.
    EXPECT_EQ(Real("tile_get_count", {}), 3);
    Call("tile_layer_delete", {Num(10)});
    EXPECT_EQ(Real("tile_get_count", {}), 1);
    Call("tile_delete", {Num(flipped)});
    EXPECT_EQ(room->m_pTiles, nullptr);  // the last tile frees the array

    // A room without tiles leaves the id lists undefined.
    RValue empty = Call("tile_get_ids_at_depth", {Num(0)});
    EXPECT_EQ(empty.Kind(), RValueKind::Undefined);
    RValue_Free(&empty);
}

TEST_F(TileBuiltinsTest, SortingAndDeletingByIndex)
{
    RoomTile t;
    for (float d : {10.0f, 20.0f, 10.0f}) {
        t.depth = d;
        room->AddTile(t);
    }
    const int firstTen = room->m_pTiles[0].id, secondTen = room->m_pTiles[2].id;
    room->SortTilesByDepth();
    // Deeper tiles come first, and tiles of equal depth keep the order in which they were added,
    // as the ids below show.
    EXPECT_EQ(Depths(), (std::vector<float>{20, 10, 10}));
    EXPECT_EQ(room->m_pTiles[1].id, firstTen);
    EXPECT_EQ(room->m_pTiles[2].id, secondTen);
    // 3 is one past the last tile; both calls must leave the array alone.
    room->DeleteTileAt(3);
    room->DeleteTileAt(-1);
    EXPECT_EQ(room->TileCount(), 3);

    room->m_pBackgrounds[2]->hspeed = 1.5f;
    room->m_pBackgrounds[2]->vspeed = -2.0f;
    // Each call adds the speed once: two calls move x by 2 * 1.5 and y by 2 * -2.
    room->ScrollBackgrounds();
    room->ScrollBackgrounds();
    EXPECT_EQ(room->m_pBackgrounds[2]->x, 3.0f);
    EXPECT_EQ(room->m_pBackgrounds[2]->y, -4.0f);
}
