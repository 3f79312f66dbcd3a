// The layer, element, tile-map and tile data built-ins, called through the
// gateway as game code calls them, on a running room and on a room that is
// not running.
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Functions/FunctionsFixture.h"
#include "RoomsFixture.h"

#include <string>
#include <vector>

namespace {

// Text that Tap gathers from the debug console. It lives at file level because the tap is a plain
// function with no object behind it, so SetUp clears it and TakeConsole empties it. An expectation
// therefore sees just what was printed since the last take.
std::string g_console;
void Tap(const tagIConsole* console, const char* text, void*)
{
    // Text for a console other than the debug one is dropped, since the tests compare the gathered
    // text letter by letter and stray output would break them.
    if (console == g_pDebugConsole) g_console += text;
}

// Copies the numbers out of the first row of an array value, so the caller can free the value and
// keep the result. It reads val without checking the kind of the items, so it suits arrays of
// reals.
std::vector<double> Reals(const RValue& v)
{
    std::vector<double> out;
    // A value that is not an array, has no array behind it or has no rows gives an empty list. The
    // list alone can't tell these cases from a real empty array, which is why Array checks the
    // kind as well.
    if (v.Kind() != RValueKind::Array || v.pRefArray == nullptr || v.pRefArray->m_rowCount == 0) return out;
    const RefArrayRow& row = v.pRefArray->m_pRows[0];
    for (int i = 0; i < row.m_length; ++i)
        out.push_back(row.m_pItems[i].val);
    return out;
}

// Runs the built-ins by name against a fresh room that stands as the running one. Failures show up
// in two separate places: text on the debug console, read with TakeConsole, and errors raised by a
// built-in, read with TakeError. A test has to look in the right one, as the built-ins differ in
// which they use.
class LayerBuiltinsTest : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        g_GameInfo.version = 15;
        g_GameInfo.newerModel = true;
        Room_Init();
        Background_FreeAll();
        Layer_RegisterBuiltins();
        room = new CRoom();
        // With the target room at -1, the built-ins act on Run_Room, so tests can also reach the
        // same layers directly through room.
        Run_Room = room;
        g_console.clear();
        // The tap goes in last, so nothing printed while setting up ends up in a test's console
        // text.
        Console_SetTap(Tap, nullptr);
    }
    void TearDown() override
    {
        // The values reset here are global and are changed by some of the tests: target room,
        // forced depth and global tile mask. Left as they are, they would alter the results of
        // whichever test runs next.
        Console_SetTap(nullptr, nullptr);
        Layer_SetTargetRoom(-1);
        g_LayerForceDrawDepth = false;
        g_LayerForcedDepth = 0;
        g_TilemapGlobalMask = 0x7FFFFFFF;
        // The global pointer is cleared before the room is deleted, so nothing in the rest of the
        // teardown can reach a deleted room through it.
        Run_Room = nullptr;
        room->Clear();
        delete room;
        // Rooms added with Room_Add, such as the one that is not running, are separate from the
        // fixture's own room and need this call.
        Room_FreeAll();
        Background_Shutdown();
        // The script test expects that no script instance exists until a layer is given a script,
        // so one made by an earlier test has to go.
        Layer_DeleteScriptInstance();
        FunctionsFixture::TearDown();
    }

    static double R(const char* name, std::initializer_list<RValue> args) { return Real(name, args); }
    // A built-in whose result stays undefined.
    static void Do(const char* name, std::initializer_list<RValue> args)
    {
        // The call is made even when the kind is wrong, and the result is freed either way,
        // because EXPECT_EQ does not leave the function.
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), RValueKind::Undefined) << name;
        RValue_Free(&r);
    }
    static std::vector<double> Array(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        // The numbers are copied out before RValue_Free, after which the array must not be read.
        std::vector<double> out = Reals(r);
        EXPECT_EQ(r.Kind(), RValueKind::Array) << name;
        RValue_Free(&r);
        return out;
    }
    // A tile set of `count` 16 x 16 tiles.
    static int TileSet(int count)
    {
        // Adds a background and marks it as a tile set. Valid tile indices run from 0 to count -
        // 1, so count itself is the first one refused. The 16-pixel size is what the pixel tests
        // divide by.
        const int index = Background_Add();
        CBackground* b = Background_Get(index);
        b->m_isTileset = true;
        b->m_tileWidth = 16;
        b->m_tileHeight = 16;
        b->m_tileCount = count;
        return index;
    }
    std::string TakeConsole()
    {
        // Returns the text and empties the store in one step, so a message is matched once and a
        // later check for an empty string means nothing new was printed.
        std::string s = g_console;
        g_console.clear();
        return s;
    }

    CRoom* room = nullptr;
};

}  // namespace

TEST_F(LayerBuiltinsTest, RegistersTheWholeFamilyInItsOrder)
{
    // Emptying the table first makes the row numbers below count from 0 for this family alone.
    // Otherwise the rows of functions registered earlier would shift them.
    Function_Clear();
    Layer_RegisterBuiltins();
    ASSERT_EQ(g_BuiltinFunctionCount, 156);
    // Rows sampled along the table, including the first (0) and the last (155, for 156 entries). A
    // function added, dropped or moved between two samples shifts a later name and fails here.
    const struct
    {
        int row;
        const char* name;
        int argc;
    } probes[] = {{0, "layer_get_id", 1},
                  {3, "layer_create", 2},
                  {38, "layer_background_get_id", 1},
                  {89, "instance_activate_layer", 1},
                  {100, "tileset_get_texture", 1},
                  {108, "tilemap_set_width", 1},
                  {124, "tile_set_empty", 1},
                  {155, "layer_instance_get_instance", 1}};
    for (const auto& p : probes) {
        EXPECT_STREQ(g_pBuiltinFunctions[p.row].name, p.name);
        EXPECT_EQ(g_pBuiltinFunctions[p.row].argc, p.argc) << p.name;
        EXPECT_NE(g_pBuiltinFunctions[p.row].routine, nullptr) << p.name;
    }
    int sprite = -1, change = -1;
    ASSERT_TRUE(Function_Find("layer_background_sprite", &sprite));
    ASSERT_TRUE(Function_Find("layer_background_change", &change));
    // Two names share one routine, so a change made for one of them changes the other.
    EXPECT_EQ(g_pBuiltinFunctions[sprite].routine, g_pBuiltinFunctions[change].routine);
}

TEST_F(LayerBuiltinsTest, LayersAreMadeNamedFoundAndListed)
{
    // Tells the id counter that the data used ids up to 25, so the next layer gets 26. The unnamed
    // layers are then called after their ids in hexadecimal: 26 is 1a and 27 is 1b.
    Layer_NoteDataLayerId(25);
    const double a = R("layer_create", {Num(100)});
    const double b = R("layer_create", {Num(100)});
    EXPECT_EQ(a, 26);
    EXPECT_EQ(b, 27);
    EXPECT_EQ(Text("layer_get_name", {Num(a)}), "_layer_1a");
    EXPECT_EQ(Text("layer_get_name", {Num(b)}), "_layer_1b");
    // The two names differ in case alone. This one gets id 28 at depth 50 and the next id 29 at
    // depth 150, so a lookup that ignores case has two candidates and the smaller depth must win.
    const double front = R("layer_create", {Num(50), Str("Back")});
    R("layer_create", {Num(150), Str("back")});
    // The engine's own layer for instances placed by depth is never listed.
    Layer_CreateDynamic(room, 100);
    // The order is by depth, not by id: 28 at 50, then 26 and 27 at 100 in order of creation, then
    // 29 at 150. The dynamic layer took id 30 and sits at depth 100 too, yet is missing from both
    // lists.
    EXPECT_EQ(Array("layer_get_all", {}), (std::vector<double>{front, a, b, 29}));
    EXPECT_EQ(Array("layer_get_id_at_depth", {Num(100)}), (std::vector<double>{a, b}));
    // When no layer has the depth, the result is an array holding the single value -1, not an
    // empty array.
    EXPECT_EQ(Array("layer_get_id_at_depth", {Num(7)}), (std::vector<double>{-1}));

    // A name lookup finds the first of the depth order, ignoring case; the
    // number 5 is the name "5" for layer_get_id and the id 5 elsewhere.
    EXPECT_EQ(R("layer_get_id", {Str("BACK")}), front);
    // This layer has the name "26" but the id 31, while another layer has the id 26. The number 26
    // therefore means layer 31 to layer_get_id and the layer at depth 100 to layer_get_depth,
    // which would answer 0 if it went by name.
    R("layer_create", {Num(0), Str("26")});
    EXPECT_EQ(R("layer_get_id", {Num(26)}), 31);
    EXPECT_EQ(R("layer_get_depth", {Num(26)}), 100);
    EXPECT_EQ(R("layer_get_depth", {Num(999)}), -1);
    EXPECT_EQ(TakeConsole(), "layer_get_depth() - layer not found in current room\n");
    // Here an unknown id gives a number instead of a string, and nothing is printed, unlike
    // layer_get_depth just above.
    EXPECT_EQ(R("layer_get_name", {Num(999)}), -1);
    EXPECT_EQ(TakeConsole(), "");
}

TEST_F(LayerBuiltinsTest, ArgumentCountsAndDefaults)
{
    struct Case
    {
        const char* name;
        int argc;
        double result;
        const char* error;
    };
    // The value returned on a wrong count differs between built-ins: -1, 0 or -4. The error text
    // is compared to the letter, including the quoted name for layer_tile_alpha, the name
    // tilemap_tile_get_index given for tile_get_index and the line end after the tilemap_set text.
    const Case cases[] = {
        {"layer_get_depth", 0, -1, "layer_get_depth() - wrong number of arguments"},
        {"layer_get_visible", 2, 0, "layer_get_visible() - wrong number of arguments"},
        {"layer_depth", 1, -1, "layer_depth() - wrong number of parameters"},
        {"layer_get_name", 0, -1, "layer_get_name() - takes a layer name or ID"},
        {"layer_get_all", 1, -1, "layer_get_all() - doesn't take any arguments"},
        {"layer_create", 0, -1, "layer_create() - must have at least 1 argument"},
        {"layer_get_element_type", 2, -1, "layer_get_element_type() - takes a single parameter"},
        {"layer_instance_get_instance", 0, -4, "layer_instance_get_instance() - wrong number of arguments"},
        {"layer_background_sprite", 1, -1, "layer_background_sprite() - wrong number of arguments"},
        {"layer_background_get_visible", 0, -1, "layer_background_get_visible() - wrong number of arguments"},
        {"layer_tile_alpha", 1, -1, "\"layer_tile_alpha\"() - wrong number of arguments"},
        {"layer_tile_region", 2, -1, "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_exists", 3, 0, "layer_tile_exists() - takes one or two parameters"},
        {"tile_get_index", 2, -1, "tilemap_tile_get_index() - wrong number of arguments"},
        {"tile_set_index", 1, -1, "tile_set_index() - wrong number of arguments"},
        {"tilemap_set", 2, 0, "tilemap_set() - wrong number of arguments\n"},
    };
    for (const Case& c : cases) {
        // The round brackets make argc copies of the real 1, and an argc of 0 makes an empty list.
        // The values don't matter, because the count alone has to decide the outcome.
        std::vector<RValue> args(size_t(c.argc), RValue_Real(1));
        RValue r = CallValues(c.name, args);
        EXPECT_EQ(r.val, c.result) << c.name;
        RValue_Free(&r);
        EXPECT_EQ(TakeError(), c.error) << c.name;
    }
    // Without a count check.
    EXPECT_EQ(R("tilemap_get_global_mask", {Num(1), Num(2)}), 2147483647.0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(LayerBuiltinsTest, DepthVisibilityOffsetsScriptsAndForcedDepth)
{
    const double l = R("layer_create", {Num(100)});
    // The instance goes into both the room's active list and the id table, because
    // layer_add_instance is handed the number 100100 and not a pointer.
    auto* i = new CInstance(0, 0, 100100, 0, false);
    room->m_Active.InsertByDepth(i);
    InstanceIdTable_Insert(i->m_id, i);
    R("layer_add_instance", {Num(l), Num(100100)});
    EXPECT_EQ(R("layer_has_instance", {Num(l), Num(100100)}), 1);
    EXPECT_EQ(R("layer_has_instance", {Num(l), Num(100101)}), -1);  // -1, not 0
    EXPECT_EQ(TakeConsole(), "layer_has_instance() - could not find specified instance\n");

    // The same depth queues nothing; a new one moves the layer and queues its instance once.
    R("layer_depth", {Num(l), Num(100)});
    EXPECT_FALSE(Instance_State.changeDepth.Contains(i));
    R("layer_depth", {Num(l), Num(-5)});
    // The new depth reaches the instance at once, while the queue holds the instance for work done
    // later. Setting the depth the layer already has must skip both.
    EXPECT_EQ(i->m_depth, -5.0f);
    EXPECT_TRUE(Instance_State.changeDepth.Contains(i));
    EXPECT_EQ(R("layer_get_depth", {Num(l)}), -5);

    // A visibility of 0.3 reads as false, so a fraction is not simply true for being other than
    // zero.
    R("layer_set_visible", {Num(l), Num(0.3)});
    EXPECT_EQ(R("layer_get_visible", {Num(l)}), 0);
    R("layer_x", {Num(l), Num(2.5)});
    R("layer_vspeed", {Num(l), Num(-1)});
    EXPECT_EQ(R("layer_get_x", {Num(l)}), 2.5);
    EXPECT_EQ(R("layer_get_vspeed", {Num(l)}), -1);
    // For a layer that does not exist, the offset getter answers 0, where the depth getter answers
    // -1.
    EXPECT_EQ(R("layer_get_x", {Num(999)}), 0);

    EXPECT_EQ(Layer_GetScriptInstance(), nullptr);
    // Setting script -1 means no script and must not create the script instance. The first real
    // script number, 4 in the next call, does create it.
    R("layer_script_begin", {Num(l), Num(-1)});
    EXPECT_EQ(Layer_GetScriptInstance(), nullptr);
    R("layer_script_end", {Num(l), Num(4)});
    EXPECT_NE(Layer_GetScriptInstance(), nullptr);
    EXPECT_EQ(R("layer_get_script_end", {Num(l)}), 4);

    // The forced depth is held within -16000 to 16000, so 20000 becomes 16000 and -20000 becomes
    // -16000.
    Do("layer_force_draw_depth", {Num(1), Num(20000)});
    EXPECT_EQ(R("layer_get_forced_depth", {}), 16000);
    Do("layer_force_draw_depth", {Num(1), Num(-20000)});
    EXPECT_EQ(R("layer_get_forced_depth", {}), -16000);
    EXPECT_EQ(R("layer_is_draw_depth_forced", {}), 1);

    R("layer_destroy", {Num(l)});
    EXPECT_EQ(R("layer_exists", {Num(l)}), 0);
    // The queue is global and TearDown does not touch it, so it is emptied here before the room
    // and its instance go.
    Instance_State.changeDepth.Clear();
}

TEST_F(LayerBuiltinsTest, ActivationWalksStopAtTheFirstInstanceAlreadyInTheState)
{
    const double l = R("layer_create", {Num(0)});
    CLayer* layer = Layer_FindById(room, int(l));
    std::vector<CInstance*> insts;
    for (int k = 0; k < 3; ++k) {
        auto* i = new CInstance(0, 0, 100200 + k, 0, false);
        // Each instance is put in the active list and the id table before it joins the layer, as
        // the game would have it.
        room->m_Active.InsertByDepth(i);
        InstanceIdTable_Insert(i->m_id, i);
        Layer_AddInstanceToLayer(room, layer, i);
        insts.push_back(i);
    }
    // All three instances are active at this point and all three deactivated before the next call,
    // so each walk finds its instances in the opposite state and reaches the last one.
    R("instance_deactivate_layer", {Num(l)});
    for (CInstance* i : insts)
        EXPECT_NE(i->m_flags & INSTANCE_DEACTIVATED, 0u);
    // Before the deferred pass runs, activating brings every one back.
    R("instance_activate_layer", {Num(l)});
    for (CInstance* i : insts)
        EXPECT_EQ(i->m_flags & INSTANCE_DEACTIVATED, 0u);
    // The count is three, not six: an instance deactivated and then activated again is in the
    // queue once. The queue is global, so it is cleared by hand afterwards.
    EXPECT_EQ(Instance_State.activateDeactivate.count, 3);
    Instance_State.activateDeactivate.Clear();
}

TEST_F(LayerBuiltinsTest, TargetRoomThatIsNotRunningTakesInstanceIds)
{
    // This room is in the room table but is not Run_Room, so the calls below act on a room that is
    // not running.
    const int other = Room_Add();
    Do("layer_set_target_room", {Num(other)});
    const double l = R("layer_create", {Num(10), Str("Things")});
    EXPECT_EQ(Layer_FindById(Room_Get(other), int(l))->m_depth, 10);
    EXPECT_EQ(Layer_FindById(room, int(l)), nullptr);
    // No instance with the id 100777 has been made. A room that is not running takes the bare id,
    // so the call still adds an element.
    R("layer_add_instance", {Num(l), Num(100777)});
    R("layer_add_instance", {Num(l), Num(100777)});
    // The same id again: the earlier element went first.
    EXPECT_EQ(Array("layer_get_all_elements", {Num(l)}).size(), 1u);

    // An index that names no room acts on the running room; the index is kept.
    Do("layer_set_target_room", {Num(55)});
    // The getter returns the index as it was given, although it names no room. The layer lookup
    // after it fails because it searches the running room, and "Things" is in the other one.
    EXPECT_EQ(R("layer_get_target_room", {}), 55);
    EXPECT_EQ(R("layer_exists", {Str("Things")}), 0);
    Do("layer_reset_target_room", {});
    EXPECT_EQ(R("layer_get_target_room", {}), -1);
}

TEST_F(LayerBuiltinsTest, ElementsOfEachFamily)
{
    const double l = R("layer_create", {Num(0), Str("Assets")});
    const double bg = R("layer_background_create", {Num(l), Num(3)});
    const double sp = R("layer_sprite_create", {Num(l), Num(10), Num(20), Num(4)});
    // After the layer come the position (1, 2) and the tile's background 5, then the region 6, 7,
    // 8, 9, which layer_tile_get_region gives back in the same order.
    const double tl = R("layer_tile_create", {Num(l), Num(1), Num(2), Num(5), Num(6), Num(7), Num(8), Num(9)});
    EXPECT_EQ(R("layer_get_element_type", {Num(bg)}), eLayerElementType_Background);
    EXPECT_EQ(R("layer_get_element_layer", {Num(tl)}), l);

    struct Case
    {
        const char* name;
        double element;
        double result;
    };
    // The default blend has all 32 bits set in each family. The background getter reads them as a
    // signed number, -1, while the sprite and tile getters read them as unsigned, 4294967295.
    const Case getters[] = {
        {"layer_background_get_blend", bg, -1},
        {"layer_sprite_get_blend", sp, 4294967295.0},
        {"layer_tile_get_blend", tl, 4294967295.0},
        {"layer_background_get_sprite", bg, 3},
        {"layer_background_get_speed", bg, 1},
        {"layer_sprite_get_x", sp, 10},
        {"layer_sprite_get_sprite", sp, 4},
        {"layer_tile_get_visible", tl, 1},
        // A getter given another family's element answers its own default.
        {"layer_sprite_get_xscale", bg, 1},
        {"layer_background_get_visible", sp, 1},
        {"layer_background_get_index", tl, -1},
        {"layer_tile_get_alpha", sp, 0},
    };
    for (const Case& c : getters)
        EXPECT_EQ(R(c.name, {Num(c.element)}), c.result) << c.name;
    EXPECT_EQ(Array("layer_tile_get_region", {Num(tl)}), (std::vector<double>{6, 7, 8, 9}));

    // Bool readings differ: 0.3 shows a tile and hides a background.
    R("layer_tile_visible", {Num(tl), Num(0.3)});
    R("layer_background_visible", {Num(bg), Num(0.3)});
    EXPECT_EQ(R("layer_tile_get_visible", {Num(tl)}), 1);
    EXPECT_EQ(R("layer_background_get_visible", {Num(bg)}), 0);
    // The blend keeps the low 32 bits of the number, so -2 reads back as 2^32 - 2, or 4294967294.
    R("layer_tile_blend", {Num(tl), Num(-2)});
    EXPECT_EQ(R("layer_tile_get_blend", {Num(tl)}), 4294967294.0);
    R("layer_tile_blend", {Num(tl), Num(1e300)});  // no 64-bit value: no bits kept
    EXPECT_EQ(R("layer_tile_get_blend", {Num(tl)}), 0);

    // With one argument any element counts, so a sprite passes as a tile. With a layer given as
    // well, the kind must match, and the same sprite is refused.
    EXPECT_EQ(R("layer_tile_exists", {Num(sp)}), 1);
    EXPECT_EQ(R("layer_tile_exists", {Num(l), Num(sp)}), 0);
    EXPECT_EQ(R("layer_sprite_exists", {Num(l), Num(sp)}), 1);
    EXPECT_EQ(R("layer_background_get_id", {Num(l)}), -1);  // unnamed element

    // Any destroy removes any kind; a layer made by layer_create stays empty.
    R("layer_sprite_destroy", {Num(bg)});
    R("layer_tile_destroy", {Num(sp)});
    R("layer_background_destroy", {Num(tl)});
    EXPECT_EQ(Array("layer_get_all_elements", {Num(l)}), std::vector<double>{});
    EXPECT_EQ(R("layer_exists", {Num(l)}), 1);

    // A dynamic layer goes with its last element.
    CLayer* dyn = Layer_CreateDynamic(room, 40);
    const double dynSprite = R("layer_sprite_create", {Num(dyn->m_id), Num(0), Num(0), Num(0)});
    // The id is copied while the layer still exists, since removing its last element also removes
    // the layer and dyn must not be read after that.
    const int dynId = dyn->m_id;
    R("layer_sprite_destroy", {Num(dynSprite)});
    EXPECT_EQ(Layer_FindById(room, dynId), nullptr);

    R("layer_sprite_create", {Num(999), Num(0), Num(0), Num(0)});
    EXPECT_EQ(TakeConsole(), "layer_sprite_create() - could not find specified layer in current room\n");
}

TEST_F(LayerBuiltinsTest, TileMapWrittenAndReadBackCellByCell)
{
    // The largest index written below is 4 * 7 + 6 = 34, so 200 tiles keep the index check out of
    // the way.
    const int set = TileSet(200);
    const double l = R("layer_create", {Num(0)});
    const double m = R("layer_tilemap_create", {Num(l), Num(0), Num(0), Num(set), Num(7), Num(5)});
    ASSERT_GE(m, 0);
    EXPECT_EQ(R("tilemap_get_width", {Num(m)}), 7);
    // The three parts of a word use separate bits: the index lies in the low 19, y starts at bit
    // 19 and odd columns set 0x10000000. For x = 1, y = 2 the word is 15 | 0x10000000 | 0x100000,
    // or 0x1010000F.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Index, the uninterpreted bits and the flag bits all come back.
            const double word = double((y * 7 + x) | (x & 1 ? 0x10000000 : 0) | (y << 19));
            EXPECT_EQ(Real("tilemap_set", {Num(m), Num(word), Num(x), Num(y)}), 1) << x << "," << y;
        }
    // Reading starts after all 35 cells are written, so a wrong row length, which would make cells
    // overwrite one another, shows up as a mismatch.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(R("tilemap_get", {Num(m), Num(x), Num(y)}),
                      double((y * 7 + x) | (x & 1 ? 0x10000000 : 0) | (y << 19)));
    // Column 7 is the first one outside a map 7 wide. Reading outside the map gives -1 and prints
    // nothing.
    EXPECT_EQ(R("tilemap_get", {Num(m), Num(7), Num(0)}), -1);
    EXPECT_EQ(R("tilemap_get", {Num(m), Num(0), Num(-1)}), -1);
    EXPECT_EQ(TakeConsole(), "");

    // Resizing keeps the overlap.
    R("tilemap_set_width", {Num(m), Num(2)});
    // A height of 0 is raised to 1, so the map never loses its last row. The cell at (1, 0) lies
    // inside both the old and the new size and keeps its index and flag.
    R("tilemap_set_height", {Num(m), Num(0)});
    EXPECT_EQ(R("tilemap_get_width", {Num(m)}), 2);
    EXPECT_EQ(R("tilemap_get_height", {Num(m)}), 1);
    EXPECT_EQ(R("tilemap_get", {Num(m), Num(1), Num(0)}), double(1 | 0x10000000));
}

TEST_F(LayerBuiltinsTest, TileMapEdgeCases)
{
    // Five tiles make 4 the last valid index and 5 the first refused.
    const int set = TileSet(5);
    const double l = R("layer_create", {Num(0)});
    R("layer_x", {Num(l), Num(100)});
    const double m = R("layer_tilemap_create", {Num(l), Num(10), Num(0), Num(set), Num(4), Num(3)});

    EXPECT_EQ(R("tilemap_set", {Num(m), Num(5), Num(0), Num(0)}), 0);
    EXPECT_EQ(TakeConsole(), "tilemap_set() - tile index outside tile set size\n");
    EXPECT_EQ(R("tilemap_set", {Num(m), Num(4), Num(0), Num(0)}), 1);
    // Excess bits cleared by the map's mask pass the test; the word is stored whole.
    R("tilemap_set_mask", {Num(m), Num(0x7FFFFFF3)});
    EXPECT_EQ(R("tilemap_set", {Num(m), Num(12), Num(1), Num(0)}), 1);
    EXPECT_EQ(R("tilemap_get", {Num(m), Num(1), Num(0)}), 12);
    EXPECT_EQ(R("tilemap_get_mask", {Num(m)}), double(0x7FFFFFF3));
    R("tilemap_set_mask", {Num(m), Num(0x7FFFFFFF)});
    // A global mask of 0 makes every index 0.
    R("tilemap_set_global_mask", {Num(0)});
    EXPECT_EQ(R("tilemap_set", {Num(m), Num(4000), Num(2), Num(0)}), 1);
    // The global mask is put back at once, because the range checks further down rely on the full
    // index.
    R("tilemap_set_global_mask", {Num(0x7FFFFFFF)});
    // Bit 31 reads back above 2^31.
    R("tilemap_clear", {Num(m), Num(-2147483647.0 - 1)});
    EXPECT_EQ(R("tilemap_get", {Num(m), Num(3), Num(2)}), 2147483648.0);
    R("tilemap_clear", {Num(m), Num(0)});

    // Pixels: the origin is the map's position plus the layer's offset (110, 0);
    // the right edge is outside, one pixel left of it the last column.
    R("tilemap_set", {Num(m), Num(3), Num(3), Num(1)});
    EXPECT_EQ(R("tilemap_get_at_pixel", {Num(m), Num(110 + 64), Num(20)}), -1);
    EXPECT_EQ(R("tilemap_get_at_pixel", {Num(m), Num(110 + 63), Num(20)}), 3);
    EXPECT_EQ(R("tilemap_get_cell_x_at_pixel", {Num(m), Num(110 + 17), Num(0)}), 1);
    EXPECT_EQ(R("tilemap_get_cell_y_at_pixel", {Num(m), Num(110), Num(47.9)}), 2);
    // Half a pixel left of the origin is outside. Dividing -0.5 by 16 and cutting off the fraction
    // would give column 0, so the sign has to be considered before the division is cut.
    EXPECT_EQ(R("tilemap_get_cell_x_at_pixel", {Num(m), Num(109.5), Num(0)}), -1);
    EXPECT_EQ(Real("tilemap_set_at_pixel", {Num(m), Num(2), Num(110), Num(0)}), 1);
    // The refused index leaves the cell alone: the 2 written one call earlier is still there in
    // the check that follows.
    EXPECT_EQ(Real("tilemap_set_at_pixel", {Num(m), Num(5), Num(110), Num(0)}), 0);
    EXPECT_EQ(TakeConsole(), "tilemap_set_at_pixel() - tile index outside tile set count\n");
    EXPECT_EQ(R("tilemap_get", {Num(m), Num(0), Num(0)}), 2);

    // A tile set without tiles of any size holds no point (and divides by nothing).
    Background_Get(set)->m_tileWidth = 0;
    EXPECT_EQ(R("tilemap_get_at_pixel", {Num(m), Num(110), Num(0)}), -1);
    Background_Get(set)->m_tileWidth = 16;

    // Index 77 names no background. Both getters then return -1 and raise an error, in contrast to
    // the missing-layer messages, which go to the console.
    R("tilemap_tileset", {Num(m), Num(77)});
    EXPECT_EQ(R("tilemap_get_tile_width", {Num(m)}), -1);
    EXPECT_EQ(TakeError(), "tilemap_get_tile_width() - could not find tileset for this map");
    EXPECT_EQ(R("tilemap_get_at_pixel", {Num(m), Num(110), Num(0)}), -1);
    EXPECT_EQ(TakeError(), "tilemap_get_at_pixel() - could not find tileset for this map");
    // With no tile set the index is not tested.
    EXPECT_EQ(R("tilemap_set", {Num(m), Num(4000), Num(0), Num(0)}), 1);

    // The tile count is tested here too, and a refusal returns -1. Tile 0 in the second call is in
    // range, so it prints nothing.
    EXPECT_EQ(R("draw_tile", {Num(set), Num(5), Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(TakeConsole(), "draw_tile() - tile index outside tile set count\n");
    R("draw_tile", {Num(set), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(TakeConsole(), "");
}

TEST_F(LayerBuiltinsTest, TileMapSizesAreCheckedIn64Bits)
{
    const double l = R("layer_create", {Num(0)});
    // Products that mislead in 32 bits: 65536 x 65536 is 2^32, which wraps to 0, and 2147483647 x
    // 2 wraps to -2. The last pair has a positive product of 2^32 from two negative sides, so the
    // sides need their own check.
    const double sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {65536, 65536}, {2147483647, 2}, {-65536, -65536}};
    for (const auto& s : sizes) {
        EXPECT_EQ(R("layer_tilemap_create", {Num(l), Num(0), Num(0), Num(0), Num(s[0]), Num(s[1])}), -1)
            << s[0] << "x" << s[1];
        EXPECT_EQ(TakeError(), "layer_tilemap_create() - invalid tilemap size");
    }
    // A refused size must leave no half-made element on the layer.
    EXPECT_EQ(Array("layer_get_all_elements", {Num(l)}), std::vector<double>{});
    const double m = R("layer_tilemap_create", {Num(l), Num(0), Num(0), Num(0), Num(4), Num(4)});
    // 2^30 columns by 4 rows is 2^32 cells, again 0 in 32 bits. The refusal keeps the old width of
    // 4.
    R("tilemap_set_width", {Num(m), Num(1 << 30)});
    EXPECT_EQ(TakeError(), "tilemap_set_width() - tilemap size too large");
    EXPECT_EQ(R("tilemap_get_width", {Num(m)}), 4);
}

TEST_F(LayerBuiltinsTest, TileDataWords)
{
    struct Case
    {
        const char* name;
        double word;
        double arg;  // NaN: a one-argument built-in
        double result;
    };
    // NaN marks a missing second argument, because any ordinary number could be a real one. NaN is
    // unequal even to itself, so the loop must use isnan and not a comparison.
    const double none = std::nan("");
    const double mirror = double(0x10000000);
    // The setters change their own bits and keep the rest: the index is the low 19 bits, mirror
    // 0x10000000, flip 0x20000000 and rotate 0x40000000. A switch turns on above 0.5, so 0.5
    // leaves 3 alone and 0.51 adds the mirror bit. Clearing rotate in -1 gives 0xBFFFFFFF,
    // returned as a signed number. A word with mirror alone still counts as empty.
    const Case cases[] = {
        {"tile_set_index", mirror + 5, 7, mirror + 7},
        {"tile_set_index", 0, double(1 << 19), double(1 << 19)},  // the index is not masked
        {"tile_set_empty", mirror + 5, none, mirror},
        {"tile_set_mirror", 3, 0.5, 3},
        {"tile_set_mirror", 3, 0.51, mirror + 3},
        {"tile_set_flip", double(0x20000000) + 1, 0, 1},
        {"tile_set_rotate", -1, 0, double(int32_t(0xBFFFFFFF))},
        {"tile_get_empty", mirror, none, 1},
        {"tile_get_index", double(0x7FFFFFFF), none, double(0x7FFFF)},
        {"tile_get_mirror", mirror, none, 1},
        {"tile_get_flip", mirror, none, 0},
        {"tile_get_rotate", double(0x40000000), none, 1},
    };
    for (const Case& c : cases) {
        const double r = std::isnan(c.arg) ? R(c.name, {Num(c.word)}) : R(c.name, {Num(c.word), Num(c.arg)});
        EXPECT_EQ(r, c.result) << c.name << " " << c.word;
    }
}
