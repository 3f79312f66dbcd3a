// Scenery and props in a room of their own: covers, floating decorations and
// the scratch freeze, the orbit scenes, cogs, the map drawer and the props
// with behaviour. Built in the debug room with instance_create, as rooms place them.
#include "Game/HeroFixture.h"
#include "support/Golden.h"

#include <cmath>

namespace {

using herotest::HeroLevel;
using kit::Real;

class Scenery : public HeroLevel
{
protected:
    // Variables of one instance by id, the game's own and the built-in ones.
    static double V(int id, const char* name)
    {
        RValue out;
        if (!Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &out)) return 0;
        return kit::Value::Take(std::move(out)).Real();
    }
    static void Set(int id, const char* name, double d)
    {
        kit::Value v(d);
        Variable_SetValueOnTargets(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, v.Ptr());
    }
    static std::string Text(int id, const char* name)
    {
        RValue out;
        if (!Variable_GetValueOfTarget(id, Code_Variable_FindOrAddName(name), ARRAY_INDEX_NONE, &out)) return "";
        return std::string(kit::Value::Take(std::move(out)).Text());
    }
    void SetFlag(int i, double v) { kit::Put(kit::At(GlobalFlag(), i), v); }
    RValue* GlobalFlag() { return kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE); }
    void Pause(bool on) { Set(int(g.InstanceReal(obj::o_hevendor, "id")), "paused", on ? 1 : 0); }
    // The frame just drawn, cut to a rectangle.
    // scaled: read the picture at the game's size when the window was scaled up
    // (the title menu scales it once the settings have been applied).
    std::vector<uint32_t> Cut(int x0, int y0, int w, int h, bool scaled = false)
    {
        int fw = 0, fh = 0;
        const std::vector<uint32_t> all = scaled ? g.ScaledPixels(&fw, &fh) : g.Pixels(&fw, &fh);
        std::vector<uint32_t> out;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                out.push_back(all[size_t(y) * size_t(fw) + size_t(x)] | 0xFF000000u);
        return out;
    }
    uint32_t Pixel(int x, int y)
    {
        int fw = 0, fh = 0;
        const std::vector<uint32_t> all = g.Pixels(&fw, &fh);
        return all[size_t(y) * size_t(fw) + size_t(x)] & 0xFFFFFFu;
    }
    double Background() { return kit::ScriptReal(tsl_Script___background_get_colour, Controller(), Controller(), {}); }
};

// A plain cover over a block and a cog: every pixel of its quad is the room's
// background colour, transparent or not beneath; a block drawn nearer stays on top.
TEST_F(Scenery, ACoverReplacesWhatLiesBeneathWithTheBackgroundColour)
{
    // Far behind (depth 100): a large cog picture and a block row.
    Set(Make(40, 40, obj::o_bigplanet), "sprite_index", spr::spr_coglarge);
    for (int i = 0; i < 4; ++i)
        Set(Make(20 + 10 * i, 50, obj::o_platform), "depth", 100);
    const int cover = Make(20, 20, obj::o_cover);
    Set(cover, "image_xscale", 1.5);
    Make(60, 30, obj::o_platform);  // depth 0: drawn over the cover (depth 20)
    g.Frames(1);
    EXPECT_DOUBLE_EQ(V(cover, "image_speed"), 0);
    const uint32_t bg = uint32_t(Background()) & 0xFFFFFFu;
    EXPECT_EQ(Pixel(25, 25), bg);
    EXPECT_EQ(Pixel(55, 50), bg);  // the block row beneath is hidden
    EXPECT_NE(Pixel(62, 32), bg);  // the nearer block is drawn over the cover
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/scenery_cover.png", VELOCARA_BINARY_DIR,
                             Cut(0, 0, 100, 100).data(), 100, 100));
}

// o_darkercover draws through its parent's events: the grey sprite times the
// tint, opaque, even over its own transparent pixels.
TEST_F(Scenery, DarkCoversDrawAShadeOfTheBackground)
{
    const int dark = Make(10, 10, obj::o_darkercover);
    g.Frames(1);
    EXPECT_DOUBLE_EQ(V(dark, "image_speed"), 0);
    const uint32_t bg = uint32_t(Background()) & 0xFFFFFFu;
    const uint32_t px = Pixel(20, 20);
    EXPECT_NE(px, bg);
    for (int shift : {0, 8, 16})
        EXPECT_EQ((px >> shift) & 0xFF, ((bg >> shift) & 0xFF) * 0xA0 / 0xFF) << shift;
}

TEST_F(Scenery, CogsTurnOneDegreePerStepEvenWhilePaused)
{
    struct Case { int object; double turn; };
    const Case cases[] = {{obj::o_cogmed, 1}, {obj::o_cogmedcount, -1}, {obj::o_coglarge, -1},
                          {obj::o_coglargetilt, -1}, {obj::o_smallcog, 1}};
    std::vector<int> ids;
    std::vector<double> start;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(Make(60 + 80 * i, 120, cases[i].object));
        start.push_back(V(ids.back(), "image_angle"));
    }
    // A small cog starts a whole sixth turn past its placed angle.
    EXPECT_NEAR(std::fmod(start[4], 60), 0, 1e-9);
    EXPECT_LE(start[4], 300);
    Pause(true);
    g.Frames(10);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(V(ids[i], "image_angle"), start[i] + 10 * cases[i].turn, 1e-9) << i;
    Pause(false);
    // The set after 360 - 10 further steps stands as it was placed: the golden.
    g.Frames(350);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(V(ids[i], "image_angle"), start[i] + 360 * cases[i].turn, 1e-9) << i;
    for (int i = 0; i < 5; ++i)
        Set(ids[i], "image_angle", 20.0 * i);  // a fixed pose for the picture
    g.Frames(1);
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Game/golden/scenery_cogs.png", VELOCARA_BINARY_DIR,
                             Cut(20, 80, 440, 80, true).data(), 440, 80));
}

TEST_F(Scenery, DecorationsDriftAsATriangleWaveAndDrawAtWholePixels)
{
    const int deco = Make(100, 100, obj::o_deco2);
    EXPECT_NEAR(V(deco, "image_alpha"), 0.9, 1e-6);
    EXPECT_DOUBLE_EQ(V(deco, "gofaster"), 1);
    EXPECT_LE(std::fabs(V(deco, "spd")), 0.15);
    // From the lowest start speed the first draw moves up by 0.142.
    Set(deco, "spd", -0.15);
    Set(deco, "y", 100);
    g.Frames(1);
    EXPECT_NEAR(V(deco, "y"), 100 - 0.142, 1e-4);
    // Pushing past the top: clamped to exactly 0.15 in that draw, then falling.
    Set(deco, "spd", 0.145);
    Set(deco, "y", 100);
    g.Frames(1);
    EXPECT_NEAR(V(deco, "spd"), 0.15, 1e-12);
    EXPECT_DOUBLE_EQ(V(deco, "gofaster"), 0);
    EXPECT_NEAR(V(deco, "y"), 100.15, 1e-4);
    g.Frames(1);
    EXPECT_NEAR(V(deco, "spd"), 0.142, 1e-9);
    // The mirror case at the bottom.
    Set(deco, "spd", -0.145);
    g.Frames(1);
    EXPECT_NEAR(V(deco, "spd"), -0.15, 1e-12);
    EXPECT_DOUBLE_EQ(V(deco, "gofaster"), 1);
}

TEST_F(Scenery, TheScratchFreezesDecorationsOnlyInItsStoryState)
{
    const int deco = Make(100, 100, obj::o_deco4);
    const int cog = Make(200, 100, obj::o_cogmed);
    EXPECT_NEAR(V(deco, "image_speed"), 0.25, 1e-6);
    // Another story state: gone at once, no steam.
    SetFlag(8, 1);
    SetFlag(12, 1);
    Make(50, 50, obj::o_scratch);
    EXPECT_EQ(g.InstanceCount(obj::o_scratch), 0);
    EXPECT_EQ(g.InstanceCount(obj::o_pipesteam), 0);
    SetFlag(12, 0);
    Make(50, 50, obj::o_scratch);
    EXPECT_EQ(g.InstanceCount(obj::o_scratch), 1);
    EXPECT_EQ(g.InstanceCount(obj::o_pipesteam), 1);
    for (int i = 0; i < 40; ++i) {
        g.Frames(1);
        EXPECT_DOUBLE_EQ(V(deco, "image_index"), 0);
        EXPECT_DOUBLE_EQ(V(deco, "image_alpha"), 0.5);
        EXPECT_LE(std::fabs(V(deco, "y") - 100), 0.15 + 1e-4);
    }
    EXPECT_NE(V(cog, "image_alpha"), 0.5);
}

TEST_F(Scenery, APlanetCirclesTheSunOnceIn360StepsAndHoldsWhilePaused)
{
    Make(300, 200, obj::o_sun);
    const int planet = Make(400, 200, obj::o_planet);
    const int circle = Make(300, 150, obj::o_decocircle);
    const int still = Make(300, 200, obj::o_planet);
    EXPECT_NEAR(V(planet, "direction"), 0, 2e-3);
    EXPECT_NEAR(V(circle, "direction"), 90, 2e-3);
    const int dots = g.InstanceCount(obj::o_dot);
    g.Frames(1);
    const int afterOne = g.InstanceCount(obj::o_dot);
    EXPECT_EQ(afterOne - dots, 2);  // one after-image per planet per step
    g.Frames(89);
    EXPECT_NEAR(V(planet, "x"), 300, 2e-3);
    EXPECT_NEAR(V(planet, "y"), 100, 2e-3);
    EXPECT_NEAR(V(still, "x"), 300, 2e-3);
    EXPECT_NEAR(V(still, "y"), 200, 2e-3);
    // The circle has moved 9 degrees on its 50 px orbit.
    EXPECT_NEAR(V(circle, "direction"), 99, 2e-3);
    EXPECT_NEAR(std::hypot(V(circle, "x") - 300, V(circle, "y") - 200), 50, 2e-3);
    Pause(true);
    const double px = V(planet, "x"), cx = V(circle, "x"), cy = V(circle, "y");
    g.Frames(20);
    EXPECT_DOUBLE_EQ(V(planet, "x"), px);
    EXPECT_NEAR(V(circle, "direction"), 99, 2e-3);
    EXPECT_NEAR(V(circle, "x"), cx, 2e-3);
    EXPECT_NEAR(V(circle, "y"), cy, 2e-3);
    Pause(false);
    g.Frames(270);
    EXPECT_NEAR(V(planet, "x"), 400, 2e-3);
    EXPECT_NEAR(V(planet, "y"), 200, 2e-3);
}

TEST_F(Scenery, APlanetWithoutASunStopsTheGameWithTheMissingInstanceError)
{
    Make(100, 100, obj::o_planet);
    g.Frames(1);
    EXPECT_NE(g.Output().find("Unable to find any instance for object index"), std::string::npos) << g.Output();
}

TEST_F(Scenery, TheMapDrawerBlinksEveryFifteenSteps)
{
    const int drawer = Make(100, 100, obj::o_mapdrawer);
    EXPECT_DOUBLE_EQ(V(drawer, "shipid"), 0);
    std::string seen;
    for (int i = 0; i < 60; ++i) {
        g.Frames(1);
        seen += Text(drawer, "append");
    }
    EXPECT_EQ(seen, std::string(14, ' ') + std::string(15, '|') + std::string(15, ' ') + std::string(15, '|') + " ");
}

TEST_F(Scenery, PropsWithSmallBehaviours)
{
    // Candles and alarms start on a random frame; candles run either way.
    for (int i = 0; i < 12; ++i) {
        const int candle = Make(10 * i, 10, obj::o_candle);
        EXPECT_NEAR(std::fabs(V(candle, "image_speed")), 0.2, 1e-6);
        const int alarm = Make(10 * i, 30, obj::o_alarm);
        EXPECT_DOUBLE_EQ(V(alarm, "image_speed"), 1);
        EXPECT_TRUE(V(alarm, "image_xscale") == 1 || V(alarm, "image_xscale") == -1);
    }
    EXPECT_DOUBLE_EQ(V(Make(50, 50, obj::o_yingyang), "image_speed"), 0.5);
    // The prison cell stays before the last chapter (the fixture raises every
    // story flag: the last chapter's goes down).
    kit::Put(kit::At(kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE), 12), 0);
    Make(200, 200, obj::o_prisoncell);
    EXPECT_EQ(g.InstanceCount(obj::o_prisoncell), 1);
    // The logo never shows its lit frame on two steps running.
    const int logo = Make(300, 150, obj::o_starfixlogo);
    Set(logo, "sprite_index", spr::spr_deco);  // two frames, held still: the step alone flickers
    Set(logo, "image_speed", 0);
    double last = 0;
    int lit = 0;
    for (int i = 0; i < 400; ++i) {
        g.Frames(1);
        const double f = V(logo, "image_index");
        if (f == 1) {
            ++lit;
            EXPECT_NE(last, 1);
        }
        last = f;
    }
    EXPECT_GT(lit, 0);
}

}  // namespace
