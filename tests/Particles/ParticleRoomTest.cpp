// Particle systems inside whole frames of a game run in this process: the
// frame steps every automatic system and the room drawing draws it at its
// layer's depth; persistent effect systems outlive the room's layers.
#include "Functions/FunctionsFixture.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Particle/Particle_Internal.h"
#include "support/Golden.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Assets.h"
#include "tools/datawin/DataWin_Chunks.h"

#include <gtest/gtest.h>

namespace {

datawin::LayerAsset Layer(datawin::LayerAsset::Kind kind, const char* name, int depth, uint32_t colour = 0)
{
    datawin::LayerAsset l;
    l.kind = kind;
    l.name = name;
    l.depth = depth;
    l.colour = colour;
    return l;
}

// A 64 x 48 room: a blue box on the "Back" layer (depth 100) and a green disc
// on the "Front" layer (depth -100), overlapping in the middle.
std::vector<uint8_t> Image()
{
    using namespace datawin;
    AssetSet set;
    set.sprites = {{"spr_box", 24, 24, 0, 0, {{"box", 0xFFE07828u, 0xFF5A3010u}}},
                   {"spr_disc", 20, 20, 0, 0, {{"disc", 0xFF30C060u, 0xFF106020u}}},
                   {"spr_frames", 6, 6, 3, 3, {{"box", 0xFF0000FFu}, {"box", 0xFF00FF00u}, {"box", 0xFFFF0000u}}}};
    RoomAsset room;
    room.name = "rm_particles";
    room.width = 64;
    room.height = 48;
    LayerAsset bg = Layer(LayerAsset::Kind::Background, "Colour", 1000, 0xFF281810u);
    LayerAsset back = Layer(LayerAsset::Kind::Assets, "Back", 100);
    back.placed = {{"spr_box", 8, 12}};
    LayerAsset front = Layer(LayerAsset::Kind::Assets, "Front", -100);
    front.placed = {{"spr_disc", 36, 14}};
    room.layers = {bg, back, front};
    set.rooms = {room};

    DataWin w;
    Header h;
    h.gameName = "ParticleRoomTest";
    h.width = 64;
    h.height = 48;
    h.roomOrder = {0};
    AddHeader(w, h);
    AddOptions(w, Options());
    AddAssets(w, set);
    AddEmptyOtherChunks(w);
    return w.Build();
}

double Real(const char* name, std::initializer_list<double> args)
{
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(RValue_Real(d));
    RValue r = FunctionsFixture::CallValues(name, values);
    const double d = r.val;
    RValue_Free(&r);
    return d;
}

}  // namespace

// between_sprites.png: a streak of small white squares moving right, stepped and
// drawn by the frame on a layer at depth 0: over the blue box (depth 100) and
// under the green disc (depth -100).
TEST(ParticleRoom, SystemDrawnAtItsDepthBetweenTwoSprites)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image())) << h.Output();
    const double ps = Real("part_system_create", {});
    const double pt = Real("part_type_create", {});
    Real("part_type_shape", {pt, 2});
    Real("part_type_size", {pt, 0.08, 0.08, 0, 0});
    Real("part_type_speed", {pt, 1, 1, 0, 0});
    Real("part_type_life", {pt, 1000, 1000});
    const double em = Real("part_emitter_create", {ps});
    Real("part_emitter_region", {ps, em, 4, 4, 24, 24, 0, 0});
    Real("part_emitter_stream", {ps, em, pt, 1});
    // Each frame the stream adds one particle and every particle moves one pixel right.
    ASSERT_EQ(h.RunFrames(8), 8);
    EXPECT_EQ(Real("part_particles_count", {ps}), 8);
    Real("part_emitter_stream", {ps, em, pt, 0});
    // Spaced out: every third frame a particle, for 54 frames.
    for (int k = 0; k < 18; ++k) {
        Real("part_emitter_burst", {ps, em, pt, 1});
        ASSERT_EQ(h.RunFrames(3), 3);
    }
    EXPECT_EQ(Real("part_particles_count", {ps}), 26);
    const std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(0, 0, 64, 48);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Particles/golden/between_sprites.png", VELOCARA_BINARY_DIR,
                             pixels.data(), 64, 48));

    // Off: no longer stepped by the frame, nor drawn by its layer.
    Real("part_system_automatic_update", {ps, 0});
    const float x = ParticleSystem_Get(int(ps))->particles.back().x;
    ASSERT_EQ(h.RunFrames(2), 2);
    EXPECT_EQ(ParticleSystem_Get(int(ps))->particles.back().x, x);
}

TEST(ParticleRoom, EffectsAreClearedWhenTheRoomRestarts)
{
    Harness h;
    ASSERT_TRUE(h.StartGame(Image())) << h.Output();
    Real("effect_create_above", {4, 32, 24, 1, 0xFFFFFF});
    Real("effect_create_below", {0, 32, 24, 1, 0xFFFFFF});
    const int above = Effect_AboveSystem(), below = Effect_BelowSystem();
    ASSERT_GE(above, 0);
    ASSERT_EQ(h.RunFrames(1), 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 11);
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 21);
    Real("room_restart", {});
    ASSERT_EQ(h.RunFrames(2), 2);
    // The systems outlive the room (persistent) but their particles do not.
    EXPECT_TRUE(ParticleSystem_Exists(above));
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
    EXPECT_NE(ParticleSystem_GetLayer(above), -1);
}

// Sprite particles: the frame follows the age, stretched over the life, or
// stays at the start frame.
TEST(ParticleRoom, SpriteParticlesPickTheirFrames)
{
    constexpr double kFrames = 2;  // spr_frames: red, green, blue
    Harness h;
    ASSERT_TRUE(h.StartGame(Image())) << h.Output();
    const double ps = Real("part_system_create", {});
    auto type = [&](double animate, double stretch, double life) {
        const double t = Real("part_type_create", {});
        Real("part_type_sprite", {t, kFrames, animate, stretch, 0});
        Real("part_type_life", {t, life, life});
        return t;
    };
    Real("part_particles_create", {ps, 10, 40, type(1, 0, 100), 1});  // frame = age
    Real("part_particles_create", {ps, 30, 40, type(1, 1, 6), 1});    // frame = 3 x age / 6
    Real("part_particles_create", {ps, 50, 40, type(0, 0, 100), 1});  // always the first
    auto at = [](int x, int y) { return Graphics_ReadScreenPixels(x, y, 1, 1).at(0); };
    const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u;
    ASSERT_EQ(h.RunFrames(1), 1);  // age 1
    EXPECT_EQ(at(10, 40), green);
    EXPECT_EQ(at(30, 40), red);
    EXPECT_EQ(at(50, 40), red);
    ASSERT_EQ(h.RunFrames(1), 1);  // age 2
    EXPECT_EQ(at(10, 40), blue);
    EXPECT_EQ(at(30, 40), green);
    ASSERT_EQ(h.RunFrames(2), 2);  // age 4
    EXPECT_EQ(at(10, 40), green);  // 4 wraps to 1
    EXPECT_EQ(at(30, 40), blue);
    EXPECT_EQ(at(50, 40), red);
}

// The older model's room without layers: instances and particle systems
// merged by depth, deepest first. A box at depth 10, a system at depth 0, a
// disc at depth -10, all overlapping.
TEST(ParticleRoom, OlderModelDrawsSystemsBetweenInstancesByDepth)
{
    using namespace datawin;
    AssetSet set;
    set.sprites = {{"spr_box", 24, 24, 0, 0, {{"box", 0xFFE07828u}}}, {"spr_disc", 20, 20, 0, 0, {{"disc", 0xFF30C060u}}}};
    set.objects = {{"o_box", "spr_box", 10, true, {}}, {"o_disc", "spr_disc", -10, true, {}}};
    RoomAsset room;
    room.name = "rm_old";
    room.width = 64;
    room.height = 48;
    room.colour = 0x102028;
    set.rooms = {room};
    DataWin w;
    Header h;
    h.gameName = "ParticleOlderModel";
    h.width = 64;
    h.height = 48;
    h.roomOrder = {0};
    AddHeader(w, h);
    AddOptions(w, Options());
    AddAssets(w, set);
    AddEmptyOtherChunks(w);
    Harness harness;
    ASSERT_TRUE(harness.StartGame(w.Build())) << harness.Output();
    // The data file writer makes newer-model data; the room has no layers, and
    // from here on the game runs as an older-model game would.
    g_GameInfo.newerModel = false;
    Real("instance_create_depth", {8, 12, 10, 0});
    Real("instance_create_depth", {30, 14, -10, 1});
    const double ps = Real("part_system_create", {});
    const double pt = Real("part_type_create", {});
    Real("part_type_shape", {pt, 2});
    Real("part_type_size", {pt, 0.1, 0.1, 0, 0});
    Real("part_type_life", {pt, 1000, 1000});
    for (double x : {12.0, 24.0, 36.0})
        Real("part_particles_create_colour", {ps, x, 24, pt, 0xFFFFFF, 1});
    auto at = [](int x, int y) { return Graphics_ReadScreenPixels(x, y, 1, 1).at(0); };
    const uint32_t white = 0xFFFFFFFFu, box = 0xFFE07828u, disc = 0xFF30C060u;
    ASSERT_EQ(harness.RunFrames(1), 1);
    EXPECT_EQ(at(12, 24), white);  // over the box
    EXPECT_EQ(at(36, 24), disc);   // under the disc
    EXPECT_EQ(at(10, 14), box);

    // Moved in front of both, then behind both.
    Real("part_system_depth", {ps, -20});
    ASSERT_EQ(harness.RunFrames(1), 1);
    EXPECT_EQ(at(36, 24), white);
    Real("part_system_depth", {ps, 20});
    ASSERT_EQ(harness.RunFrames(1), 1);
    EXPECT_EQ(at(12, 24), box);
    EXPECT_EQ(at(36, 24), disc);
}
