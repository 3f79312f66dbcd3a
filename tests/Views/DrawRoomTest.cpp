// The draw phase of whole games run in this process: the draw events in their
// order, once per view where they belong; rooms drawn through one and two
// views; the application surface letterboxed on the back buffer; and an
// unmatched surface_set_target in a draw event.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "game/kit/Kit.h"
#include "support/Golden.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Assets.h"
#include "tools/datawin/DataWin_Chunks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
std::function<void()> g_onDraw;

void Log(const char* what) { g_log.push_back(std::string(what) + "@" + std::to_string(g_GameState.viewCurrent)); }

#define DRAW_EVENT(fn, text)                                                                                           \
    void fn(CInstance*, CInstance*)                                                                                    \
    {                                                                                                                  \
        kit::TraceGuard trace(#fn);                                                                                    \
        Log(text);                                                                                                     \
    }
DRAW_EVENT(tsl_Object_o_watch_Draw_76, "pre")
DRAW_EVENT(tsl_Object_o_watch_Draw_72, "begin")
DRAW_EVENT(tsl_Object_o_watch_Draw_73, "end")
DRAW_EVENT(tsl_Object_o_watch_Draw_77, "post")
DRAW_EVENT(tsl_Object_o_watch_Draw_74, "gui begin")
DRAW_EVENT(tsl_Object_o_watch_Draw_64, "gui")
DRAW_EVENT(tsl_Object_o_watch_Draw_75, "gui end")

void tsl_Object_o_watch_Draw_0(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_watch_Draw_0");
    Log("draw");
    if (g_onDraw) g_onDraw();
}

kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_watch_Draw_76", tsl_Object_o_watch_Draw_76),
        kit::EventRow("tsl_Object_o_watch_Draw_72", tsl_Object_o_watch_Draw_72),
        kit::EventRow("tsl_Object_o_watch_Draw_0", tsl_Object_o_watch_Draw_0),
        kit::EventRow("tsl_Object_o_watch_Draw_73", tsl_Object_o_watch_Draw_73),
        kit::EventRow("tsl_Object_o_watch_Draw_77", tsl_Object_o_watch_Draw_77),
        kit::EventRow("tsl_Object_o_watch_Draw_74", tsl_Object_o_watch_Draw_74),
        kit::EventRow("tsl_Object_o_watch_Draw_64", tsl_Object_o_watch_Draw_64),
        kit::EventRow("tsl_Object_o_watch_Draw_75", tsl_Object_o_watch_Draw_75),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

int Code(const char* name) { return Game().IndexOf(name); }

datawin::LayerAsset Layer(datawin::LayerAsset::Kind kind, const char* name, int depth, uint32_t colour = 0)
{
    datawin::LayerAsset l;
    l.kind = kind;
    l.name = name;
    l.depth = depth;
    l.colour = colour;
    return l;
}

// A 160 x 120 room: a checked background colour, a tile map with a frame and a
// ledge, a decoration sprite behind the instances and a crate in front of them.
datawin::AssetSet Scene(bool watcher)
{
    using namespace datawin;
    AssetSet set;
    set.sprites = {{"spr_block", 16, 16, 0, 0, {{"box", 0xFF2878E8u, 0xFF10305Au}}},
                   {"spr_ball", 12, 12, 6, 6, {{"disc", 0xFFD0D0D8u, 0xFF404048u}}},
                   {"spr_post", 8, 24, 4, 24, {{"stripes", 0xFF30C060u, 0xFF106020u}}}};
    set.tilesets = {{"ts_wall", 8, 8, {{"box", 0xFF6A5A50u, 0xFF3A302Cu}, {"diamond", 0xFF3CA0E0u, 0}}}};
    set.objects = {{"o_block", "spr_block", 0, true, {}}, {"o_ball", "spr_ball", 0, true, {}}};
    if (watcher) {
        ObjectAsset w{"o_watch", "", 0, true, {}};
        for (int sub : {76, 72, 0, 73, 77, 74, 64, 75}) {
            const std::string fn = "tsl_Object_o_watch_Draw_" + std::to_string(sub);
            w.events.push_back({ev_draw, sub, Code(fn.c_str())});
        }
        set.objects.push_back(w);
    }
    RoomAsset room;
    room.name = "rm_scene";
    room.width = 160;
    room.height = 120;
    room.colour = 0x402010;
    LayerAsset bg = Layer(LayerAsset::Kind::Background, "Back", 1000, 0xFF3A2418u);
    LayerAsset tiles = Layer(LayerAsset::Kind::Tiles, "Tiles", 500);
    tiles.tileset = "ts_wall";
    tiles.key = {{'#', 1}, {'o', 2 | (1u << 30)}};
    tiles.rows = {"####################", "#..................#", "#..................#", "#..................#",
                  "#..................#", "#.........oooo.....#", "#..................#", "#..................#",
                  "#..................#", "#..................#", "#..................#", "#..................#",
                  "#..................#", "#..................#", "####################"};
    LayerAsset behind = Layer(LayerAsset::Kind::Assets, "Behind", 100);
    behind.placed = {{"spr_post", 40, 104}, {"spr_post", 120, 104}};
    LayerAsset instances = Layer(LayerAsset::Kind::Instances, "Instances", 0);
    instances.placed = {{"o_block", 24, 88}, {"o_ball", 80, 60}, {"o_block", 128, 24}};
    if (watcher) instances.placed.push_back({"o_watch", 0, 0});
    LayerAsset front = Layer(LayerAsset::Kind::Assets, "Front", -100);
    front.placed = {{"spr_ball", 84, 64}};
    room.layers = {bg, tiles, behind, instances, front};
    set.rooms = {room};
    return set;
}

std::vector<uint8_t> Image(const datawin::AssetSet& set, int width, int height, uint32_t flags,
                           const std::function<void(datawin::RoomAsset&)>& roomSetup = {})
{
    using namespace datawin;
    AssetSet s = set;
    if (roomSetup) roomSetup(s.rooms[0]);
    DataWin w;
    Header h;
    h.gameName = "DrawRoomTest";
    h.width = width;
    h.height = height;
    h.infoFlags = flags;
    h.roomOrder = {0};
    AddHeader(w, h);
    AddOptions(w, Options());
    AddAssets(w, s);
    AddEmptyOtherChunks(w);
    return w.Build();
}

class DrawRoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        g_onDraw = nullptr;
        CompiledGameLink_SetSource(GameLink);
    }
    void TearDown() override
    {
        g_onDraw = nullptr;
        CompiledGameLink_SetSource(nullptr);
    }

    static ::testing::AssertionResult Screen(const char* golden, int w, int h)
    {
        const std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(0, 0, w, h);
        if (pixels.empty()) return ::testing::AssertionFailure() << "nothing read back";
        return Golden_Check(std::string(VELOCARA_SOURCE_DIR "/tests/Views/golden/") + golden, VELOCARA_BINARY_DIR,
                            pixels.data(), w, h);
    }
};

datawin::RoomViewSlot View(int x, int y, int w, int h, int px, int py, int pw, int ph)
{
    datawin::RoomViewSlot v;
    v.visible = true;
    v.viewX = x;
    v.viewY = y;
    v.viewW = w;
    v.viewH = h;
    v.portX = px;
    v.portY = py;
    v.portW = pw;
    v.portH = ph;
    return v;
}

}  // namespace

TEST_F(DrawRoomTest, DrawEventsRunInTheirOrderOncePerViewWhereTheyBelong)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image(Scene(true), 160, 120, 0, [](datawin::RoomAsset& r) {
        r.enableViews = true;
        r.views = {View(0, 0, 80, 120, 0, 0, 80, 120), View(80, 0, 80, 120, 80, 0, 80, 120)};
    }))) << h.Output();
    g_log.clear();
    ASSERT_EQ(h.RunFrames(1), 1);
    const std::vector<std::string> expected = {"pre@0", "begin@0", "draw@0",      "end@0", "begin@1",  "draw@1",
                                               "end@1", "post@0",  "gui begin@0", "gui@0", "gui end@0"};
    EXPECT_EQ(g_log, expected);
}

// one_view.png: the scene's room (160 x 120) seen through one view of its middle
// (40, 30, 80 x 60) stretched over the whole 160 x 120 window: the tile map's
// rotated diamonds, the ball between the post behind it and the ball in front.
TEST_F(DrawRoomTest, RoomThroughOneView)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image(Scene(false), 160, 120, 0, [](datawin::RoomAsset& r) {
        r.enableViews = true;
        r.views = {View(40, 30, 80, 60, 0, 0, 160, 120)};
    }))) << h.Output();
    ASSERT_EQ(h.RunFrames(2), 2);
    EXPECT_TRUE(Screen("one_view.png", 160, 120));
}

// two_views.png: the whole room in the left half of a 160 x 60 window (half
// size) and its top-right quarter in the right half (at full size), each view
// with its own camera.
TEST_F(DrawRoomTest, RoomThroughTwoViews)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image(Scene(false), 160, 60, 0, [](datawin::RoomAsset& r) {
        r.enableViews = true;
        r.views = {View(0, 0, 160, 120, 0, 0, 80, 60), View(80, 0, 80, 60, 80, 0, 80, 60)};
    }))) << h.Output();
    ASSERT_EQ(h.RunFrames(2), 2);
    EXPECT_TRUE(Screen("two_views.png", 160, 60));
}

// letterbox.png: the room drawn without views into a 120 x 90 application
// surface, shown in a 160 x 90 window that keeps the aspect ratio: black bars
// of 20 pixels left and right.
TEST_F(DrawRoomTest, ApplicationSurfaceKeepsItsAspectOnTheBackBuffer)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image(Scene(false), 160, 90, INFO_KEEP_ASPECT))) << h.Output();
    ASSERT_EQ(h.RunFrames(1), 1);
    AppSurface_RequestResize(120, 90);
    ASSERT_EQ(h.RunFrames(2), 2);
    EXPECT_EQ(Surface_GetWidth(Surface_State.appSurface), 120);
    EXPECT_TRUE(Screen("letterbox.png", 160, 90));
}

TEST_F(DrawRoomTest, AnUnmatchedSurfaceTargetIsReportedAndLaterFramesDrawNormally)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image(Scene(true), 160, 120, 0))) << h.Output();
    const int surface = Surface_Create(16, 16, -1);
    ASSERT_GE(surface, 0);
    g_onDraw = [surface] { Surface_SetTarget(0, surface); };
    ASSERT_EQ(h.RunFrames(1), 1);
    EXPECT_NE(h.Output().find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos)
        << h.Output();
    EXPECT_EQ(Surface_State.depth, 0);
    // The next frames draw the room to the back buffer again, GUI events included.
    g_onDraw = nullptr;
    g_log.clear();
    ASSERT_EQ(h.RunFrames(1), 1);
    EXPECT_EQ(g_log.back(), "gui end@0");
    EXPECT_EQ(Surface_State.depth, 0);
}

// Instances placed on one instance layer of the room description draw by
// their objects' depths, whatever order they are listed in: each depth gets
// an instance layer of its own, as depth-sorted rooms need (a hero listed
// before the door it stands at is drawn in front of it).
TEST_F(DrawRoomTest, PlacedInstancesDrawByTheirObjectsDepthsWhateverTheirListOrder)
{
    using datawin::AssetSet;
    using datawin::LayerAsset;
    using datawin::RoomAsset;
    AssetSet set;
    set.sprites = {{"spr_front", 16, 16, 0, 0, {{"box", 0xFF20C040u, 0xFF20C040u}}},
                   {"spr_back", 32, 32, 0, 0, {{"box", 0xFFC02020u, 0xFFC02020u}}},
                   {"spr_floor", 64, 64, 0, 0, {{"box", 0xFF2020C0u, 0xFF2020C0u}}}};
    set.objects = {{"o_front", "spr_front", -2, true, {}},
                   {"o_back", "spr_back", -1, true, {}},
                   {"o_floor", "spr_floor", 0, true, {}}};
    RoomAsset room;
    room.name = "rm_depths";
    room.width = 64;
    room.height = 64;
    LayerAsset instances = Layer(LayerAsset::Kind::Instances, "Instances", 0);
    instances.placed = {{"o_front", 8, 8}, {"o_back", 0, 0}, {"o_floor", 0, 0}};
    room.layers = {instances};
    set.rooms = {room};
    Harness h;
    ASSERT_TRUE(h.StartGame(Image(set, 64, 64, 0))) << h.Output();
    ASSERT_EQ(h.RunFrames(1), 1);
    const std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(0, 0, 64, 64);
    ASSERT_EQ(pixels.size(), size_t(64 * 64));
    const auto rgb = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)] & 0xFFFFFFu; };
    const uint32_t front = rgb(12, 12), back = rgb(28, 28), floor = rgb(48, 48);
    EXPECT_NE(front, back) << "the depth -2 instance is drawn over the depth -1 one it was listed before";
    EXPECT_NE(back, floor) << "the depth -1 instance is drawn over the depth 0 one listed after it";
    EXPECT_EQ(front, rgb(8, 8));
    EXPECT_EQ(back, rgb(0, 0));
}
