// The level objects that move or draw on their own: moving blocks and their
// turn markers, the moving hazards and the spike wall, lightning's bolts and
// the camera focus zone. Each is placed in an empty room beside a hero.
#include "Game/HeroFixture.h"

#include "Code/Code_Function.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace herotest {
namespace {

using kit::Real;

// Game variables the tests name; bound when each test's game loads.
const kit::Var v_paused("paused");
const kit::Var v_setting("setting");

class LevelObjects : public HeroLevel
{
protected:
    void TearDown() override
    {
        for (const auto& [name, routine] : replaced)
            Function_Replace(name.c_str(), routine);
        HeroLevel::TearDown();
    }
    double Of(int id, const char* name)
    {
        return g.InstanceReal(id, name);
    }
    void SetOf(int id, const char* name, double v)
    {
        kit::Value value(v);
        Variable_SetValueOnTargets(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, value.Ptr());
    }
    // A hero standing on a long floor far below the movers, its run started.
    void StartedHero()
    {
        Floor(0, 340, 64);
        Hero(20, 325);
        Step();
        Step({vk_right});  // the run starts with the first move
    }
    void Replace(const char* name, BuiltinFunction routine)
    {
        int index = -1;
        ASSERT_TRUE(Function_Find(name, &index));
        const BuiltinFunctionRow* row = nullptr;
        BuiltinFunction original = nullptr;
        int argc = 0;
        Function_GetByIndex(index, &row, &original, &argc);
        if (!replaced.count(name)) replaced[name] = original;
        Function_Replace(name, routine);
    }
    // The red pixels of row y of the frame in [from, to): a reset line's.
    int RedIn(int y, int from, int to)
    {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels = g.Pixels(&w, &h);
        int red = 0;
        for (int x = from; x < to && x < w && y < h; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
            const int r = int(p & 0xFF), gr = int((p >> 8) & 0xFF), b = int((p >> 16) & 0xFF);
            if (r > 100 && gr < 70 && b < 70) ++red;
        }
        return red;
    }
    std::map<std::string, BuiltinFunction> replaced;
};

// Lines drawn by draw_line_colour: x1, y1, x2, y2, colour.
std::vector<std::array<double, 5>> g_lines;
void RecordLine(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    std::array<double, 5> l{};
    for (int i = 0; i < 5 && i < argc; ++i)
        l[i] = RValue_ToReal(&args[i]);
    g_lines.push_back(l);
    r = RValue_Real(0);
}

TEST_F(LevelObjects, AMovingBlockWaitsForTheRunThenTurnsOneStepBeforeAMarker)
{
    Floor(0, 340, 64);
    Hero(20, 325);
    const int block = Make(200, 100, obj::o_platmove21r);
    Make(250, 100, obj::o_turnaround);
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(Of(block, "x"), 200) << "still before the hero's first counted step";
    EXPECT_EQ(Of(block, "sprite_index"), spr::spr_platmove21h);
    Step({vk_right});  // the run starts with the first move
    double most = 0;
    for (int i = 0; i < 40; ++i) {
        Step();
        most = std::max(most, Of(block, "x"));
    }
    EXPECT_EQ(most, 230) << "the 20 px block stops short of the marker at 250";
    EXPECT_EQ(Of(block, "hdir"), -1);
    EXPECT_EQ(Of(block, "xflip"), 1) << "drawn mirrored on its way left";
    EXPECT_EQ(Of(block, "x"), 230 - (40 - 30)) << "one pixel a step, back from the turn";
}

TEST_F(LevelObjects, TurnMarkersStackReversalThenATurnAndMovingHazardsIgnoreTurns)
{
    StartedHero();
    // Right into a turnaround, with a right-turn marker just behind: reversed
    // to the left, then in the same step turned clockwise to up.
    const int block = Make(100, 100, obj::o_platmove21r);
    Make(120, 100, obj::o_turnaround);
    Make(90, 100, obj::o_turnright);
    // A spike moving left through a left-turn marker.
    const int spike = Make(300, 200, obj::o_spikelr);
    Make(280, 200, obj::o_turnleft);
    Step();
    EXPECT_EQ(Of(block, "hdir"), 0);
    EXPECT_EQ(Of(block, "vdir"), -1);
    EXPECT_EQ(Of(block, "yflip"), 1);
    EXPECT_EQ(Of(block, "sprite_index"), spr::spr_platmove21v);
    for (int i = 0; i < 40; ++i)
        Step();
    EXPECT_LT(Of(spike, "x"), 280) << "the spike passed the marker";
    EXPECT_EQ(Of(spike, "hdir"), -0.75);
}

TEST_F(LevelObjects, AMovingBlockCarriesItsRiderAndHoldsStillWhilePaused)
{
    Floor(0, 340, 64);
    const int block = Make(100, 200, obj::o_platmove22r);
    Hero(110, 185);
    for (int i = 0; i < 4; ++i)
        Step();
    Step({vk_right});  // the run starts with the first move
    Step();
    const double gap = H("x") - Of(block, "x");
    const double y = H("y");
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(Of(block, "x"), 111);
    EXPECT_NEAR(H("x") - Of(block, "x"), gap, 1e-9) << "moved with the block";
    EXPECT_NEAR(H("y"), y, 1e-9);
    v_paused.SetOn(obj::o_hevendor, 1);
    Step();
    EXPECT_EQ(Of(block, "x"), 111);
}

TEST_F(LevelObjects, AMovingSawTurnsBackBeforeABlockAndShowsItsNextFrame)
{
    StartedHero();
    const int saw = Make(100, 100, obj::o_sawmoveparent);
    Make(100, 150, obj::o_platform);
    double lowest = 0;
    for (int i = 0; i < 60; ++i) {
        Step();
        lowest = std::max(lowest, Of(saw, "y"));
    }
    EXPECT_LE(lowest + 20, 150) << "never inside the block";
    EXPECT_GT(lowest + 20, 148);
    EXPECT_EQ(Of(saw, "vdir"), -0.75);
    EXPECT_EQ(Of(saw, "image_index"), 1);
}

TEST_F(LevelObjects, TheSpikeWallPassesBlocksTurnsAtAMarkerAndStopsWhenTheLevelIsDone)
{
    StartedHero();
    // Far above the hero: the wall's 500 px column kills what it touches.
    const int wall = Make(0, -700, obj::o_spikewall);
    EXPECT_EQ(Of(wall, "image_yscale"), 50);
    Make(40, -500, obj::o_platform);
    Make(100, -500, obj::o_turnaround);
    double most = 0;
    for (int i = 0; i < 100; ++i) {
        Step();
        most = std::max(most, Of(wall, "x"));
    }
    EXPECT_EQ(most, 90) << "through the block; it turns on the step before it would touch the marker at 100";
    SetH("activecount", H("platcount"));
    Step();
    const double x = Of(wall, "x");
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(Of(wall, "x"), x);
    Make(0, 0, obj::o_transition);
    Step();
    EXPECT_NEAR(Of(wall, "x"), H("x") - 200, 1e-4) << "a wipe pins it behind the hero";
}

TEST_F(LevelObjects, LightningBoltsWithoutEffectsAreFixedZigzags)
{
    Replace("draw_line_colour", RecordLine);
    kit::Put(kit::At(v_setting.Global(), 21, 2), 3);
    g_lines.clear();
    CInstance* c = Controller();
    kit::CallScript(tsl_Script_scr_drawthunder, c, c, {Real(100), Real(50), Real(1), Real(4), Real(10), Real(14)});
    ASSERT_EQ(g_lines.size(), 8u);
    // White and grey alternate piece by piece; offsets are drawn 2 px up.
    const double white[5] = {7, 0, 14, 0, 7}, grey[5] = {7, 14, 0, 14, 7};
    for (int i = 0; i < 4; ++i) {
        const auto& w = g_lines[2 * i];
        const auto& gr = g_lines[2 * i + 1];
        EXPECT_EQ(w[0], 100 + 10 * i);
        EXPECT_EQ(w[2], 110 + 10 * i);
        EXPECT_EQ(w[1], 50 + white[i] - 2) << i;
        EXPECT_EQ(w[3], 50 + white[i + 1] - 2) << i;
        EXPECT_EQ(gr[1], 50 + grey[i] - 2) << i;
        EXPECT_EQ(gr[3], 50 + grey[i + 1] - 2) << i;
        EXPECT_EQ(w[4], 16777215);
        EXPECT_EQ(gr[4], 8421504);
    }
    // Counts: a 3.7-unit bar draws 3 pieces, a box always 4 sides of 5,
    // nothing below one piece.
    struct Case
    {
        double sx, sy;
        size_t lines;
    };
    for (const Case& k : {Case{1, 3.7, 6}, Case{1, 1, 2}, Case{2.5, 4, 40}, Case{0.5, 1, 0}}) {
        const int t = Make(200, 200, obj::o_thunder);
        SetOf(t, "image_xscale", k.sx);
        SetOf(t, "image_yscale", k.sy);
        g_lines.clear();
        CInstance* s = c;
        CInstance* o = c;
        for (kit::With w(s, o, t); w.Next();)
            tsl_Object_o_thunder_Draw_0(s, o);
        EXPECT_EQ(g_lines.size(), k.lines) << k.sx << " x " << k.sy;
        RValue r = GameBuiltin("instance_destroy", {Real(t)});
        RValue_Free(&r);
    }
}

int g_spritesDrawn = 0;
void CountSprite(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    ++g_spritesDrawn;
    r = RValue_Real(0);
}

// An after-image shows on its even steps, unless the player turned the visual
// effects off.
TEST_F(LevelObjects, AfterImagesAreLeftOutWithTheVisualEffectsOff)
{
    Replace("draw_sprite_ext", CountSprite);
    CInstance* c = Controller();
    for (const auto& [option, drawn] : {std::pair{4.0, 1}, std::pair{3.0, 0}}) {
        kit::Put(kit::At(v_setting.Global(), 21, 2), option);
        const int dot = Make(200, 200, obj::o_dot);
        SetOf(dot, "life", 4);
        g_spritesDrawn = 0;
        CInstance* s = c;
        CInstance* o = c;
        for (kit::With w(s, o, dot); w.Next();)
            tsl_Object_o_dot_Draw_0(s, o);
        EXPECT_EQ(g_spritesDrawn, drawn) << "option " << option;
        EXPECT_EQ(Of(dot, "life"), 3);
    }
}

// A big pad pushes as its small parent does, from its whole area: here only
// its far cell overlaps the hero, where a small pad at the same place misses.
TEST_F(LevelObjects, ABigBoostPadPushesFromItsWholeArea)
{
    Make(0, 5000, obj::o_platform);
    Hero(300, 100);
    Step();
    // One step in the air from rest, the run started, with a pad to the left.
    auto push = [&](int pad) {
        SetH("x", 300);
        SetH("y", 100);
        SetH("horspd", 0);
        SetH("verspd", 0);
        SetH("stepssincestart", 5);
        const int id = pad < 0 ? -1 : Make(280, 90, pad);
        Step();
        const std::pair<double, double> speed{H("horspd"), H("verspd")};
        if (id >= 0) {
            RValue r = GameBuiltin("instance_destroy", {Real(id)});
            RValue_Free(&r);
        }
        return speed;
    };
    const auto still = push(-1);
    const struct {
        int pad;
        double dh, dv;
    } cases[] = {{obj::o_boostrbig, 1, 0},  {obj::o_boostlbig, -1, 0},   {obj::o_boostubig, 0, -1},
                 {obj::o_boostdbig, 0, 1},  {obj::o_boostparent, 0, 0}, {obj::o_boostu, 0, 0}};
    for (const auto& c : cases) {
        const auto [h, v] = push(c.pad);
        EXPECT_NEAR(h - still.first, c.dh, 1e-9) << c.pad;
        EXPECT_NEAR(v - still.second, c.dv, 1e-9) << c.pad;
    }
}

TEST_F(LevelObjects, AFocusZoneFramesItsPointPulledASeventhTowardTheHero)
{
    Floor(0, 340, 64);
    // A 400 x 200 zone around (320, 150).
    const int zone = Make(320, 150, obj::o_camfocus);
    SetOf(zone, "image_xscale", 40);
    SetOf(zone, "image_yscale", 20);
    Hero(180, 200);
    Step();
    Step();
    const double cam = GameBuiltinReal("view_get_camera", {Real(0)});
    const double hx = H("x"), hy = H("y");
    EXPECT_EQ(GameBuiltinReal("camera_get_view_x", {Real(cam)}), std::floor(320 - 320 - (320 - hx) / 7));
    EXPECT_EQ(GameBuiltinReal("camera_get_view_y", {Real(cam)}), std::floor(150 - 180 - (150 - hy) / 7));
    EXPECT_NEAR(Of(zone, "spd"), 0, 1e-5) << "its drift is switched off";
    EXPECT_NEAR(Of(zone, "y"), 150, 1e-4);
}

TEST_F(LevelObjects, ALoneResetLineIsDrawnAcrossTheViewAndAPlacedSpanAsPlaced)
{
    // A fall restarts the hero anywhere across the room: a lone line at the
    // room's left edge is drawn to the view's right edge. A row of lines and
    // a stretched line (a pit's) keep the span the map gave them.
    Make(0, 100, obj::o_resetline);
    for (int i = 0; i < 20; ++i)
        Make(200 + 10 * i, 200, obj::o_resetline);
    const int pit = Make(300, 300, obj::o_resetline);
    SetOf(pit, "image_xscale", 6);
    g.Frames(2);
    EXPECT_GT(RedIn(102, 0, 640), 600) << "the lone line";
    EXPECT_GT(RedIn(202, 200, 400), 180) << "the row";
    EXPECT_EQ(RedIn(202, 0, 200) + RedIn(202, 400, 640), 0) << "beside the row";
    EXPECT_GT(RedIn(302, 300, 360), 50) << "the stretched line";
    EXPECT_EQ(RedIn(302, 0, 300) + RedIn(302, 360, 640), 0) << "beside the stretched line";

    // A view that looks past the room's left edge (a level's start) shows the
    // lone line from its own left edge: the fall kills there too.
    const double cam = GameBuiltinReal("view_get_camera", {Real(0)});
    GameBuiltinReal("camera_set_view_pos", {Real(cam), Real(-300), Real(0)});
    g.Frames(1);
    EXPECT_GT(RedIn(102, 0, 300), 280) << "the lone line left of the room";
    EXPECT_GT(RedIn(102, 300, 640), 320) << "the lone line in the room";
}

TEST_F(LevelObjects, ARowOfResetLinesAtTheRoomsEdgesRunsOnPastThem)
{
    // A map's row of line cells from the room's left edge to its right: the
    // ends run on to the view's edges where the view looks past the room; a
    // row inside the room keeps its span.
    const double width = Of(Make(0, 100, obj::o_resetline), "room_width");
    ASSERT_GE(width, 640);
    for (double x = 10; x < width; x += 10)
        Make(x, 100, obj::o_resetline);
    for (int i = 0; i < 10; ++i)
        Make(200 + 10 * i, 200, obj::o_resetline);
    const double cam = GameBuiltinReal("view_get_camera", {Real(0)});
    GameBuiltinReal("camera_set_view_pos", {Real(cam), Real(-300), Real(0)});
    g.Frames(2);
    EXPECT_GT(RedIn(102, 0, 300), 280) << "left of the room";
    EXPECT_GT(RedIn(102, 300, 640), 320) << "in the room";
    EXPECT_EQ(RedIn(202, 0, 500), 0) << "left of the inner row (its cells from 500 on the screen)";
    GameBuiltinReal("camera_set_view_pos", {Real(cam), Real(width - 300), Real(0)});
    g.Frames(2);
    EXPECT_GT(RedIn(102, 300, 640), 320) << "right of the room";
}

}  // namespace
}  // namespace herotest
