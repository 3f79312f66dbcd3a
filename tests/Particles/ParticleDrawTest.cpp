// Drawing particle systems on the software device: every built-in shape, a
// stream under gravity changing colour over its life, additive blending, the
// two draw orders, sprite particles, and one batch for a system of one shape.
#include "ParticleFixture.h"
#include "Runner/Runner_Reader.h"
#include "tools/datawin/DataWin_Texture.h"

namespace {

class ParticleDraw : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        ps = Int("part_system_create", {});
        pt = Int("part_type_create", {});
    }
    int ps = -1, pt = -1;
};

class ShapesDraw : public ParticleDraw
{
protected:
    void SetUp() override
    {
        width = 252;
        height = 72;
        ParticleDraw::SetUp();
    }
};

class StreamDraw : public ParticleDraw
{
protected:
    void SetUp() override
    {
        width = 96;
        height = 72;
        ParticleDraw::SetUp();
    }
};

class SmallDraw : public ParticleDraw
{
protected:
    void SetUp() override
    {
        width = 64;
        height = 48;
        ParticleDraw::SetUp();
    }
};

}  // namespace

// shapes.png: a burst of three particles of each shape, one shape a cell of
// 36 x 36, in shape order (pixel, disk, square, line, star, circle, ring on
// top; sphere, flare, spark, explosion, cloud, smoke, snow below), each shape
// its own colour, turned by a random orientation.
TEST_F(ShapesDraw, BurstOfEachShape)
{
    const uint32_t colours[] = {0xFFFFFF, 0x4040FF, 0x40FF40, 0xFF4040, 0x40FFFF, 0xFF40FF, 0xFFFF40,
                                0x80C0FF, 0xC0FF80, 0xFF80C0, 0x2080FF, 0xE0E0E0, 0xA0A0A0, 0xFFE0C0};
    const int em = Int("part_emitter_create", {double(ps)});
    for (int shape = 0; shape < kParticleShapeCount; ++shape) {
        const int type = Int("part_type_create", {});
        Do("part_type_shape", {double(type), double(shape)});
        Do("part_type_size", {double(type), 0.35, 0.45, 0, 0});
        Do("part_type_orientation", {double(type), 0, 360, 0, 0, 0});
        Do("part_type_colour1", {double(type), double(colours[shape])});
        Do("part_type_alpha1", {double(type), 0.9});
        const double cx = 18 + 36 * (shape % 7), cy = 18 + 36 * (shape / 7);
        Do("part_emitter_region", {double(ps), double(em), cx - 5, cx + 5, cy - 5, cy + 5, 1, 0});
        Do("part_emitter_burst", {double(ps), double(em), double(type), 3});
    }
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 42);
    Do("part_system_drawit", {double(ps)});
    EXPECT_TRUE(Check("shapes.png"));
}

// stream.png: a stream from the lower left, thrown up and to the right and
// pulled down by gravity, going from yellow through orange to red and fading
// over its life of 40 steps.
TEST_F(StreamDraw, StreamWithGravityAndColourOverLife)
{
    Do("part_type_shape", {double(pt), 1});
    Do("part_type_size", {double(pt), 0.06, 0.1, 0, 0});
    Do("part_type_speed", {double(pt), 2.2, 2.8, 0, 0});
    Do("part_type_direction", {double(pt), 55, 70, 0, 0});
    Do("part_type_gravity", {double(pt), 0.12, 270});
    Do("part_type_life", {double(pt), 40, 40});
    Do("part_type_colour3", {double(pt), 0x00FFFF, 0x0080FF, 0x0000FF});
    Do("part_type_alpha2", {double(pt), 1, 0.3});
    const int em = Int("part_emitter_create", {double(ps)});
    Do("part_emitter_region", {double(ps), double(em), 6, 10, 64, 66, 0, 0});
    Do("part_emitter_stream", {double(ps), double(em), double(pt), 2});
    for (int k = 0; k < 45; ++k)
        Do("part_system_update", {double(ps)});
    EXPECT_EQ(Real("part_particles_count", {double(ps)}), 80);  // two a step, forty steps each
    Do("part_system_drawit", {double(ps)});
    EXPECT_TRUE(Check("stream.png"));
}

// additive.png: red, green and blue disks overlapping with additive blending
// on the dark background: yellow, cyan, magenta where two meet, white in the middle.
TEST_F(SmallDraw, AdditiveBlending)
{
    Do("part_type_shape", {double(pt), 1});
    Do("part_type_size", {double(pt), 0.4, 0.4, 0, 0});
    Do("part_type_blend", {double(pt), 1});
    Do("part_particles_create_colour", {double(ps), 26, 20, double(pt), 0x0000FF, 1});
    Do("part_particles_create_colour", {double(ps), 38, 20, double(pt), 0x00FF00, 1});
    Do("part_particles_create_color", {double(ps), 32, 30, double(pt), 0xFF0000, 1});
    Do("part_system_drawit", {double(ps)});
    EXPECT_TRUE(Check("additive.png"));
    EXPECT_EQ(At(32, 24), 0xFFFFFFFFu);
    // The blend mode is back to normal after the system.
    EXPECT_EQ(CGPUState::GetRenderState(6), 5u);
    EXPECT_EQ(CGPUState::GetRenderState(7), 6u);
}

TEST_F(SmallDraw, DrawOrderOldestOrNewestFirst)
{
    Do("part_type_shape", {double(pt), 2});
    Do("part_type_size", {double(pt), 0.25, 0.25, 0, 0});
    Do("part_particles_create_colour", {double(ps), 32, 24, double(pt), 0x0000FF, 1});
    Do("part_particles_create_colour", {double(ps), 32, 24, double(pt), 0x00FF00, 1});
    Do("part_system_drawit", {double(ps)});
    EXPECT_EQ(At(32, 24), 0xFF00FF00u);  // oldest first: the newest ends on top
    Do("part_system_draw_order", {double(ps), 0});
    Do("part_system_drawit", {double(ps)});
    EXPECT_EQ(At(32, 24), 0xFF0000FFu);

    // The system's position offsets every particle; one shape and blend is one batch.
    Graphics_Clear(kBackground, 1, 0, 3);
    Do("part_system_position", {double(ps), -20, 10});
    const int64_t before = DrawCalls();
    Do("part_system_drawit", {double(ps)});
    VertexBuilder_Flush();
    EXPECT_EQ(DrawCalls() - before, 1);
    EXPECT_EQ(At(12, 34), 0xFF0000FFu);
    EXPECT_EQ(At(32, 24), kBackground);
}

TEST_F(SmallDraw, ParticlesThatCannotBeDrawnAreSkipped)
{
    // A shape out of range, and a life below 1, draw nothing.
    Do("part_type_shape", {double(pt), 14});
    Do("part_type_size", {double(pt), 1, 1, 0, 0});
    Do("part_particles_create", {double(ps), 32, 24, double(pt), 1});
    const int dead = Int("part_type_create", {});
    Do("part_type_life", {double(dead), 0, 0});
    Do("part_type_shape", {double(dead), 2});
    Do("part_particles_create", {double(ps), 32, 24, double(dead), 1});
    Do("part_system_drawit", {double(ps)});
    EXPECT_EQ(Count(kBackground), int64_t(width) * height);
}

// The older model's room drawing asks for the systems' depths, deepest first.
TEST_F(SmallDraw, DepthsOfTheAutomaticSystemsDeepestFirst)
{
    EXPECT_EQ(ParticleSystem_MaxDepth(), 0.0f);  // the fixture's system
    Do("part_system_depth", {double(ps), 10});
    const int near = Int("part_system_create", {});
    Do("part_system_depth", {double(near), 10.005});
    const int low = Int("part_system_create", {});
    Do("part_system_depth", {double(low), -5});
    const int hidden = Int("part_system_create", {});
    Do("part_system_depth", {double(hidden), 50});
    Do("part_system_automatic_draw", {double(hidden), 0});
    EXPECT_FLOAT_EQ(ParticleSystem_MaxDepth(), 10.005f);
    EXPECT_EQ(ParticleSystem_NextDepthBelow(10.005f), -5.0f);  // 10 was drawn with 10.005
    EXPECT_EQ(ParticleSystem_NextDepthBelow(-5.0f), kParticleNoDepth);

    // Drawing at a depth draws the systems within 0.01 of it.
    Do("part_type_shape", {double(pt), 2});
    Do("part_type_size", {double(pt), 0.1, 0.1, 0, 0});
    Do("part_particles_create_colour", {double(ps), 10, 10, double(pt), 0x0000FF, 1});
    Do("part_particles_create_colour", {double(near), 30, 10, double(pt), 0x00FF00, 1});
    Do("part_particles_create_colour", {double(low), 50, 10, double(pt), 0xFF0000, 1});
    ParticleSystem_DrawAtDepth(10);
    EXPECT_EQ(At(10, 10), 0xFF0000FFu);
    EXPECT_EQ(At(30, 10), 0xFF00FF00u);
    EXPECT_EQ(At(50, 10), kBackground);
}

// An embedded image named after a shape's constant takes the shape's place,
// drawn with its origin at (32, 32).
TEST_F(SmallDraw, EmbeddedImageReplacesTheBuiltInShape)
{
    datawin::DataWin w;
    const auto marks = datawin::AddTexturePageEntries(w, {datawin::WholeEntry(0, 0, 0, 16, 16)});
    datawin::AddEmbeddedImages(w, {{"my pt_shape_disk", marks[0]}, {"other", {}}});
    std::vector<uint8_t> bytes = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(bytes, "EMBI", &where));
    ChunkReader chunk(bytes.data(), uint32_t(bytes.size()), "EMBI", where.payload, where.length);
    ASSERT_TRUE(EmbeddedImage_LoadChunk(chunk));
    Particle_BindShapeImages();
    TexturePageEntry* entry = Particle_State.shapeImages[1];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Particle_State.shapeImages[0], nullptr);

    const std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
    entry->texture = int16_t(Texture_CreateFromPixels(16, 16, reinterpret_cast<const uint8_t*>(white.data()),
                                                      white.size() * 4));
    Do("part_type_shape", {double(pt), 1});
    Do("part_particles_create_colour", {double(ps), 40, 40, double(pt), 0x00FF00, 1});
    Do("part_system_drawit", {double(ps)});
    EXPECT_EQ(At(8, 8), 0xFF00FF00u);  // a square: the corner of the disk's box is drawn
    EXPECT_EQ(At(23, 23), 0xFF00FF00u);
    EXPECT_EQ(At(24, 24), kBackground);
    EXPECT_EQ(At(40, 40), kBackground);
    Particle_State.shapeImages[1] = nullptr;  // the entry lives in this test's bytes
}
