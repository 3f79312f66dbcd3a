// The legacy 3D and 3D model built-ins through the gateway, as a game of the
// older API calls them: a lit scene with depth and a model drawn on the
// software device (golden images), how long primitives are cut into pieces,
// the shapes' geometry, the model's text forms in files and buffers, and bad
// arguments (bad model indexes, non-numbers, huge counts) that must not crash.
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/RefArray.h"
#include "DrawingFixture.h"
#include "Function/Function_3D.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Graphics_API/GraphicsRecorder.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Primitive3D.h"
#include "IO/LoadSave.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdlib.h>

namespace {

// Runs the older d3d_ and d3d_model_ built-ins by name and checks them at three depths: recorded
// triangles, cached state and finished images. Immediate primitives are caught by a Recording that
// stands in Primitive3D_State, while models keep recorders of their own, one for each texture
// argument they were drawn with. Model files go to a temporary save folder made for each test. The
// remaining tests feed wrong indexes, non-numbers and damaged text, where the calls must come back
// and leave other data alone.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets up the older model on a 64 x 64 frame, with the buffer built-ins registered and a private
// save folder. Its helpers shorten calls by name, take errors, and draw into a depth surface for
// the golden images.
class Legacy3D : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 64;
        height = 64;
        DrawingTest::SetUp();
        std::string patternText = TestTempPath("velocara-model-XXXXXX");
        char* pattern = patternText.data();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer. The path it returns is the new folder's name.
        root = mkdtemp(pattern);
        save = root + "/save";
        std::filesystem::create_directories(save);
        g_GameFile = root + "/data.win";
        // The cached bundle and save folders are replaced and the file layer reset, so that files
        // are looked up under this test's root and not in an earlier one.
        Runner_ForgetBundleDirectory();
        Runner_SetSaveDirectoryCache(save + "/");
        LoadSave_Reset();
        // Must come before InitFunctions_3D, which registers the d3d_ rows for the older model
        // only.
        g_GameInfo.newerModel = false;
        InitFunctions_3D();
        Buffer_RegisterBuiltins();
        FunctionsFixture::ForgetErrors();
    }
    void TearDown() override
    {
        // What the test made is released first, then the paths are forgotten, and only after that
        // is the folder deleted. The base TearDown comes last because it ends the frame and clears
        // the function table.
        Surface_Reset();
        Primitive3D_Reset();
        Model_FreeAll();
        Buffer_Reset();
        LoadSave_Reset();
        Runner_SetSaveDirectoryCache("");
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        std::filesystem::remove_all(root);
        DrawingTest::TearDown();
    }

    static double N(const char* name, std::initializer_list<double> args = {}) { return Real(name, args); }
    static void S(const char* name, double model, const char* text)
    {
        RValue r = FunctionsFixture::Call(name, {RValue_Real(model), FunctionsFixture::Str(text)});
        RValue_Free(&r);
    }
    // As S, but returns the number the built-in answers, or -12345 when the result is not a
    // number.
    static double SR(const char* name, double model, const char* text)
    {
        RValue r = FunctionsFixture::Call(name, {RValue_Real(model), FunctionsFixture::Str(text)});
        const double d = r.Kind() == RValueKind::Number ? r.val : -12345;
        RValue_Free(&r);
        return d;
    }
    // Returns the error text and whether the error was fatal, which is read from a nonzero
    // g_ExitCode. Both are cleared on the way, so each Report covers only the calls since the last
    // one.
    static std::pair<std::string, bool> Report()
    {
        const bool fatal = g_ExitCode != 0;
        g_ExitCode = 0;
        return {FunctionsFixture::TakeError(), fatal};
    }

    // A camera looking down at the origin from the front, in 3D mode.
    static void Camera()
    {
        N("d3d_start");
        // The eye is at (0, -90, 70) looking at the origin with z up, a 45 degree field of view,
        // square aspect, and depths from 1 to 1000.
        N("d3d_set_projection_ext", {0, -90, 70, 0, 0, 0, 0, 0, 1, 45, 1, 1, 1000});
    }

    // Draws onto a surface of the frame's size, which has a depth buffer as
    // the application surface has, and compares it with the golden image.
    void BeginDepthScene()
    {
        scene = Surface_Create(width, height, -1);
        ASSERT_GE(scene, 0);
        ASSERT_TRUE(Surface_SetTarget(0, scene));
        Graphics_Clear(kBackground, 1.0f, 0, 3);
    }
    ::testing::AssertionResult CheckScene(const char* name)
    {
        // Queued vertices have to be flushed while the scene is still the target; after the pop
        // they would land elsewhere.
        VertexBuilder_Flush();
        Surface_PopTarget();
        const std::vector<uint32_t> pixels =
            Pixels(DeviceTexture_Handle(Texture_GetDeviceTexture(Surface_GetTexture(scene))), width, height);
        // No tolerance is passed here, unlike in Check, as these scenes are drawn on the software
        // device alone.
        return Golden_Check(std::string(VELOCARA_SOURCE_DIR) + goldenFolder + name, VELOCARA_BINARY_DIR,
                            pixels.data(), width, height);
    }

    // Records through the gateway into a recorder of the test's own.
    struct Recording
    {
        GraphicsRecorder recorder;
        // The shared state points into this object for its lifetime, and the destructor clears the
        // pointer. Keep a Recording in a scope of its own, and don't nest two: the inner one would
        // end the outer one's recording.
        Recording() { Primitive3D_State.recorder = &recorder; }
        ~Recording() { Primitive3D_State.recorder = nullptr; }
        size_t Triangles() const { return recorder.m_triangles.vertices.size() / 3; }
    };

    // The recorder a model kept for a texture argument, after a draw.
    static GraphicsRecorder* Kept(int32_t model, int32_t texture)
    {
        // The pointer stays owned by the model, so it is good only as long as the model keeps that
        // recorder. No draw with this texture argument gives null.
        for (auto& r : Model_Get(model)->m_recorders)
            if (r->m_textureArgument == texture) return r.get();
        return nullptr;
    }

    std::string root, save;
    int32_t scene = -1;
};

}  // namespace

// ---- Legacy 3D primitives and shapes ----------------------------------------------------------

TEST_F(Legacy3D, LitShapesWithDepth)
{
    BeginDepthScene();
    Camera();
    N("d3d_light_define_ambient", {0x303030});
    N("d3d_light_define_direction", {0, -1, 1, -1.5, 0xFFFFFF});
    N("d3d_light_enable", {0, 1});
    N("d3d_set_lighting", {1});
    N("d3d_set_culling", {0});
    N("draw_set_colour", {0x2020E0});
    N("d3d_draw_block", {-30, -10, 0, -5, 15, 25, -1, 1, 1});
    N("draw_set_colour", {0x20E020});
    N("d3d_draw_cylinder", {-15, -20, 0, 10, 5, 30, -1, 1, 1, 1, 16});
    N("draw_set_colour", {0xE02020});
    N("d3d_draw_ellipsoid", {5, -15, 0, 35, 15, 30, -1, 1, 1, 16});
    N("draw_set_colour", {0xFFFFFF});
    // The floor is drawn last but lies under the shapes as the camera sees them, so only the depth
    // test keeps it from painting over them.
    N("d3d_draw_floor", {-40, -40, 0, 40, 40, 0, -1, 1, 1});
    EXPECT_TRUE(CheckScene("d3d_lit_shapes.png"));
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}

TEST_F(Legacy3D, ImmediatePrimitivesTakeTheDrawColourOrTheirOwn)
{
    Camera();
    N("draw_set_colour", {0x00FF00});
    N("d3d_primitive_begin", {PR_TRIANGLELIST});
    N("d3d_vertex", {-30, 0, 0});
    N("d3d_vertex", {-10, 0, 30});
    N("d3d_vertex", {-10, 0, 0});
    N("d3d_vertex_colour", {10, 0, 0, 0x0000FF, 1});
    N("d3d_vertex_colour", {10, 0, 30, 0x0000FF, 1});
    N("d3d_vertex_colour", {30, 0, 0, 0x0000FF, 1});
    // Read before d3d_primitive_end, while the vertices are still collected. Bit 0 of the colour,
    // the lowest bit of red, marks whether a vertex brought its own colour; that mark costs at
    // most one step of red.
    EXPECT_EQ(Primitive3D_State.vertices[0].colour, 0xFF00FF00u & ~1u) << "draw colour, bit 0 clear";
    EXPECT_EQ(Primitive3D_State.vertices[3].colour, 0xFF0000FFu) << "own colour, bit 0 set";
    N("d3d_primitive_end");
    const std::vector<uint32_t> pixels = FramePixels();
    int64_t green = 0, red = 0;
    for (uint32_t p : pixels) {
        green += (p & 0xFFFFFF) == 0x00FE00 || (p & 0xFFFFFF) == 0x00FF00;
        red += (p & 0xFFFFFF) == 0x0000FF;
    }
    EXPECT_GT(green, 20);
    EXPECT_GT(red, 20);
}

// Sends primitives too long for one piece and counts what was recorded. A strip of n vertices
// makes n - 2 triangles, so 2500 give 2498. Each cut must carry over the vertices that the next
// piece still needs, or the count falls short.
TEST_F(Legacy3D, LongPrimitivesAreCutWithoutGaps)
{
    struct Case
    {
        int32_t kind;
        int32_t vertices;
        size_t triangles;  // what the whole primitive makes
    } cases[] = {
        {PR_TRIANGLESTRIP, 2500, 2498},
        {PR_TRIANGLELIST, 1002, 334},
        {PR_TRIANGLEFAN, 2100, 2098},
    };
    for (const Case& c : cases) {
        Recording rec;
        N("d3d_primitive_begin", {double(c.kind)});
        for (int32_t i = 0; i < c.vertices; ++i)
            N("d3d_vertex", {double(i), double(i % 2), 0});
        N("d3d_primitive_end");
        EXPECT_EQ(rec.Triangles(), c.triangles) << "kind " << c.kind;
        // A strip keeps its winding across the cuts: each recorded triangle is
        // the strip's own, every one counter-clockwise alike.
        if (c.kind == PR_TRIANGLESTRIP) {
            const auto& v = rec.recorder.m_triangles.vertices;
            for (size_t t = 0; t < v.size(); t += 3) {
                // The sign of this cross product tells which way round a triangle goes. Points
                // (0,0), (1,1), (2,0) give 1 x 0 - 1 x 2 = -2. Every second triangle of a strip
                // naturally runs the other way and gives +2 unless its order is reversed, so a cut
                // at the wrong parity would fail here.
                const float cross = (v[t + 1].x - v[t].x) * (v[t + 2].y - v[t].y) -
                                    (v[t + 1].y - v[t].y) * (v[t + 2].x - v[t].x);
                ASSERT_LT(cross, 0) << "triangle " << t / 3;
            }
        }
    }
    {
        Recording rec;
        N("d3d_primitive_begin", {PR_LINESTRIP});
        for (int32_t i = 0; i < 1500; ++i)
            N("d3d_vertex", {double(i), 0, 0});
        N("d3d_primitive_end");
        // 1500 points make 1499 segments, each recorded with two vertices of its own.
        EXPECT_EQ(rec.recorder.m_lines.vertices.size(), 2u * 1499);
    }
}

// Steps are held to 3..128, and a non-number counts as 3. A cylinder has two triangles for each
// side, so 2 steps give 3 x 2 = 6 and 500 give 128 x 2 = 256. A cap adds one triangle for each
// step. Walls and floors without area record nothing.
TEST_F(Legacy3D, ShapeStepsAreClampedAndRepeatIsRestored)
{
    struct Case
    {
        const char* name;
        // The list only points at its numbers. They live as long as cases because the array is
        // initialised directly from the braces; a Case copied out of the array would not keep them
        // alive.
        std::initializer_list<double> args;
        size_t triangles;
    } cases[] = {
        {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, 2}, 6},       // 3 sides
        {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, 500}, 256},   // 128 sides
        {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 8}, 16 + 16},  // with both caps
        {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, kNaN}, 6},
        {"d3d_draw_cone", {0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 1}, 6 + 3},
        {"d3d_draw_ellipsoid", {0, 0, 0, 10, 10, 10, -1, 1, 1, 4}, 2 * 8},
        {"d3d_draw_block", {0, 0, 0, 10, 10, 10, -1, 1, 1}, 12},
        {"d3d_draw_wall", {5, 5, 0, 5, 5, 10, -1, 1, 1}, 0},
        {"d3d_draw_floor", {0, 0, 3, 0, 10, 3, -1, 1, 1}, 0},
        {"d3d_draw_floor", {0, 0, 0, 10, 10, 0, -1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        // Both settings are tried, since a shape that always left repeat off, or always on, would
        // pass with just one of them.
        for (const bool repeat : {false, true}) {
            Graphics_SetTextureRepeat(repeat);
            Recording rec;
            Do(c.name, c.args);
            EXPECT_EQ(rec.Triangles(), c.triangles) << c.name;
            EXPECT_EQ(Graphics_GetTextureRepeat(), repeat) << c.name;
        }
    }
}

TEST_F(Legacy3D, TransformsFogAndTheWorldStack)
{
    N("d3d_transform_set_translation", {10, 0, 0});
    // The add form is applied after what is already there: the origin moves to (10, 0, 0) first
    // and then turns by 90 degrees to (0, -10, 0). In the other order it would end at (10, 0, 0).
    N("d3d_transform_add_rotation_z", {90});
    RValue r = FunctionsFixture::Call("d3d_transform_vertex", {RValue_Real(0), RValue_Real(0), RValue_Real(0)});
    ASSERT_EQ(r.Kind(), RValueKind::Array);
    const RefArrayRow& row = r.pRefArray->m_pRows[0];
    ASSERT_EQ(row.m_length, 3);
    EXPECT_NEAR(row.m_pItems[0].val, 0, 1e-4);
    EXPECT_NEAR(row.m_pItems[1].val, -10, 1e-4);
    RValue_Free(&r);

    N("d3d_set_fog", {1, 0xFF, 70000, 20});
    // Fog distances are kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(CGPUState::GetRenderStateF(RS_FOGSTART), 4464.0f);

    N("d3d_transform_stack_clear");
    EXPECT_EQ(N("d3d_transform_stack_pop"), 0);
    // The stack takes 51 pushes after a clear; the next one answers 0 instead of growing.
    for (int i = 0; i < 51; ++i)
        ASSERT_EQ(N("d3d_transform_stack_push"), 1) << i;
    EXPECT_EQ(N("d3d_transform_stack_push"), 0);
    EXPECT_EQ(N("d3d_transform_stack_empty"), 0);

    EXPECT_EQ(N("d3d_start"), 1);
    // Starting 3D mode twice is allowed, and a single d3d_end then leaves it, as the depth check
    // below shows.
    EXPECT_EQ(N("d3d_start"), 1);
    EXPECT_EQ(CGPUState::GetRenderState(RS_ZENABLE), 1u);
    EXPECT_EQ(N("d3d_end"), 1);
    N("d3d_set_hidden", {1});
    EXPECT_EQ(CGPUState::GetRenderState(RS_ZENABLE), 0u) << "no depth test outside 3D mode";
}

TEST_F(Legacy3D, BadArgumentsNeverCrash)
{
    Camera();
    // Non-numbers and huge values reach the rasteriser as they are.
    N("d3d_primitive_begin", {PR_TRIANGLELIST});
    N("d3d_vertex_colour", {kNaN, 0, 0, 0xFF, kNaN});
    N("d3d_vertex_normal_texture_colour", {1e30, -1e30, kNaN, kNaN, 0, 0, kNaN, 1e20, 0xFF, 2});
    N("d3d_vertex", {0, kNaN, 1e38});
    EXPECT_EQ(Primitive3D_State.vertices[0].colour >> 24, 0u) << "a non-number alpha is 0";
    N("d3d_primitive_end");
    Do("d3d_draw_block", {kNaN, 0, 0, 1e38, 1e38, kNaN, -1, kNaN, 1e30});
    Do("d3d_draw_ellipsoid", {0, 0, 0, 10, 10, 10, -1, 1, 1, 1e12});
    // A kind outside 1..6 collects (within its buffer) and draws nothing.
    const int64_t before = DrawCalls();
    N("d3d_primitive_begin", {99});
    for (int i = 0; i < 2500; ++i)
        N("d3d_vertex", {0, 0, 0});
    N("d3d_primitive_end");
    FramePixels();
    EXPECT_EQ(DrawCalls(), before);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");

    // A texture that is neither an id, a page entry nor -1.
    N("d3d_primitive_begin_texture", {PR_TRIANGLELIST, 9999});
    // An illegal texture is a fatal error. Report clears the exit code, which lets the cylinder
    // below be judged separately.
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal texture supplied."), true));
    Do("d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, 9999, 1, 1, 1, 8});
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal texture supplied."), true));
    // The cylinder failed on its texture, and even then texture repeat must not be left on.
    EXPECT_FALSE(Graphics_GetTextureRepeat());
}

// ---- Models ---------------------------------------------------------------------------------

TEST_F(Legacy3D, ModelFollowsTheDrawColour)
{
    BeginDepthScene();
    Camera();
    N("d3d_set_culling", {0});
    const double m = N("d3d_model_create");
    Do("d3d_model_block", {m, -8, -8, 0, 8, 8, 16, 1, 1});
    Do("d3d_model_cone", {m, -8, -8, 16, 8, 8, 30, 1, 1, 1, 12});
    // These four vertices bring their own colour, while the block and the cone take the draw
    // colour. In the image the strip must look alike in both copies, and the other shapes must
    // change between the two draws.
    Do("d3d_model_primitive_begin", {m, PR_TRIANGLESTRIP});
    Do("d3d_model_vertex_colour", {m, -30, -30, 0, 0xFFFF00, 1});
    Do("d3d_model_vertex_colour", {m, -30, -20, 0, 0xFFFF00, 1});
    Do("d3d_model_vertex_colour", {m, -20, -30, 0, 0xFFFF00, 1});
    Do("d3d_model_vertex_colour", {m, -20, -20, 0, 0xFFFF00, 1});
    Do("d3d_model_primitive_end", {m});
    N("draw_set_colour", {0x3030F0});
    Do("d3d_model_draw", {m, -18, 0, 0, -1});
    N("draw_set_colour", {0xF03030});
    Do("d3d_model_draw", {m, 18, 0, 0, -1});
    EXPECT_TRUE(CheckScene("d3d_model.png"));
    EXPECT_EQ(Model_Get(0)->m_recorders.size(), 1u) << "one texture, one recorder";
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}

TEST_F(Legacy3D, ModelIdsAndRecorders)
{
    EXPECT_EQ(N("d3d_model_create"), 0);
    EXPECT_EQ(N("d3d_model_create"), 1);
    Do("d3d_model_destroy", {0});
    // Slot 0 was freed by the destroy and is handed out again before a new index is used.
    EXPECT_EQ(N("d3d_model_create"), 0);

    // A strip of 5 records 3 triangles, the middle one turned round.
    Do("d3d_model_primitive_begin", {1, PR_TRIANGLESTRIP});
    for (int i = 0; i < 5; ++i)
        Do("d3d_model_vertex", {1, double(i), double(i % 2), 0});
    Do("d3d_model_primitive_end", {1});
    // Drawing is what turns the model's records into a recorder, so Kept has nothing to find
    // before this call.
    Do("d3d_model_draw", {1, 0, 0, 0, -1});
    const auto& v = Kept(1, -1)->m_triangles.vertices;
    ASSERT_EQ(v.size(), 9u);
    // The second triangle joins points 1, 2 and 3 but is stored as 3, 2, 1, which gives it the
    // same winding as its neighbours.
    EXPECT_EQ(v[3].x, 3);
    EXPECT_EQ(v[5].x, 1);

    // A record added after a draw reaches only recorders made later.
    Do("d3d_model_block", {1, 0, 0, 0, 1, 1, 1, 1, 1});
    Do("d3d_model_draw", {1, 0, 0, 0, -1});
    EXPECT_EQ(Kept(1, -1)->m_triangles.vertices.size(), 9u);
    const int32_t white = Texture_CreateFromPixels(1, 1, reinterpret_cast<const uint8_t*>("\xFF\xFF\xFF\xFF"), 4);
    // A texture argument not used before gets a new recorder, built from all the records: the
    // strip's 9 vertices and the block's 12 triangles, 36 more.
    Do("d3d_model_draw", {1, 0, 0, 0, double(white)});
    EXPECT_EQ(Kept(1, white)->m_triangles.vertices.size(), 9u + 36u);
    EXPECT_EQ(Model_Get(1)->m_recorders.size(), 2u);
}

TEST_F(Legacy3D, ModelOwnColoursStayAndDrawColoursFollow)
{
    const double m = N("d3d_model_create");
    Do("d3d_model_primitive_begin", {m, PR_TRIANGLELIST});
    Do("d3d_model_vertex", {m, 0, 0, 0});
    Do("d3d_model_vertex_colour", {m, 1, 0, 0, 0x0000FF, 1});
    Do("d3d_model_vertex", {m, 0, 1, 0});
    Do("d3d_model_primitive_end", {m});
    N("draw_set_colour", {0x00FF00});
    Do("d3d_model_draw", {m, 0, 0, 0, -1});
    // The draw colour changes after the recorder was made. The second draw must recolour the kept
    // vertices whose bit 0 is clear and leave the one with its own colour, whose bit 0 is set.
    N("draw_set_colour", {0xFF0000});
    Do("d3d_model_draw", {m, 0, 0, 0, -1});
    const auto& v = Kept(0, -1)->m_triangles.vertices;
    EXPECT_EQ(v[0].colour, 0xFFFF0000u & ~1u);
    EXPECT_EQ(v[1].colour, 0xFF0000FFu);
    EXPECT_EQ(v[2].colour, 0xFFFF0000u & ~1u);
}

TEST_F(Legacy3D, ModelFilesAndBuffersRoundTrip)
{
    const double m = N("d3d_model_create");
    Do("d3d_model_vertex_colour", {m, 1, 2, 3, 255, 0.5});
    Do("d3d_model_cylinder", {m, 0, 0, 0, 10, 10, 20, 1, 1, 1, 24});
    S("d3d_model_save", m, "models/one.txt");
    std::ifstream in(save + "/models/one.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The file starts with a fixed 100, then the number of records, then one record to a line led
    // by its kind. Opening the file as binary keeps the \r\n visible to the comparison.
    EXPECT_EQ(text.str().substr(0, 10), "100\r\n2\r\n3 ");
    EXPECT_NE(text.str().find("  255.0000"), std::string::npos) << text.str();

    const double loaded = N("d3d_model_create");
    EXPECT_EQ(SR("d3d_model_load", loaded, "models/one.txt"), 1);
    CModel3D* copy = Model_Get(int32_t(loaded));
    ASSERT_EQ(copy->m_commands.size(), 2u);
    // The colour is written as the real 255.0000 but has to come back as the whole number 255.
    EXPECT_EQ(copy->m_commands[0].values[3].i, 255);
    EXPECT_EQ(copy->m_commands[1].values[9].i, 24);
    Do("d3d_model_draw", {loaded, 0, 0, 0, -1});
    // The side of 24 steps makes 48 triangles and each cap 24. The lone vertex record stands
    // outside a primitive and adds none.
    EXPECT_EQ(Kept(int32_t(loaded), -1)->m_triangles.vertices.size(), 3u * (24 + 48 + 24)) << "side and both caps";

    // The buffer form: NUL-terminated lines, the position back at 0.
    const double buffer = N("buffer_create", {16, 1, 1});
    Do("d3d_model_save_buffer", {m, buffer});
    EXPECT_EQ(Buffer_GetById(int32_t(buffer))->Position(), 0);
    // The string is built up to the first NUL, so it holds the first line alone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_GetById(int32_t(buffer))->Data())), "100\n");
    const double fromBuffer = N("d3d_model_create");
    Do("d3d_model_load_buffer", {fromBuffer, buffer});
    ASSERT_EQ(Model_Get(int32_t(fromBuffer))->m_commands.size(), 2u);
    EXPECT_EQ(Model_Get(int32_t(fromBuffer))->m_commands[1].values[8].i, 1);
    EXPECT_NE(output.find("Calling d3d_model_load_buffer"), std::string::npos);

    // Only the buffer's used part is read: lines left in the tail are not records.
    const double spare = N("buffer_create", {256, 0, 1});
    IBuffer* b = Buffer_GetById(int32_t(spare));
    ASSERT_NE(b, nullptr);
    // The header promises two records but the used part holds one. The second, valid by its form,
    // sits at byte 100, behind the used size, where a reader going by the whole 256 bytes could
    // take it in.
    const std::string written = "100\n2\n2 1 2 3 0 0 0 0 0 0 0\n", stale = "2 7 8 9 0 0 0 0 0 0 0\n";
    std::memcpy(b->Data(), written.data(), written.size());
    std::memcpy(b->Data() + 100, stale.data(), stale.size());
    b->SetUsedSize(int(written.size()));
    const double partial = N("d3d_model_create");
    Do("d3d_model_load_buffer", {partial, spare});
    ASSERT_EQ(Model_Get(int32_t(partial))->m_commands.size(), 1u);
}

TEST_F(Legacy3D, DamagedModelFilesAreReadSafely)
{
    const double m = N("d3d_model_create");
    Do("d3d_model_vertex", {m, 1, 2, 3});
    EXPECT_EQ(SR("d3d_model_load", m, "missing.txt"), 0);
    EXPECT_NE(output.find("d3d_model_load - unable to find file missing.txt"), std::string::npos);
    // The file is found before the model is emptied, so a failed load loses nothing. A file that
    // exists but is damaged does replace the records, as the cases below show.
    EXPECT_EQ(Model_Get(0)->m_commands.size(), 1u) << "a missing file keeps the records";

    struct Case
    {
        const char* text;
        size_t records;
    } cases[] = {
        {"101\n1\n2 1 2 3 0 0 0 0 0 0 0\n", 0},             // wrong first line: the model is emptied
        {"100\n2000000000\n2 1 2 3 0 0 0 0 0 0 0\n", 1},    // a count past the lines there are
        {"100", 0},
        {"", 0},
        {"100\r\n\r\n3\r\n\r\n2 1\r\n\r\nx y\r\n11 0 0 0 1 1 1 1 1 nan 1e300\r\n", 3},
    };
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the load reads it.
        std::ofstream(save + "/bad.txt", std::ios::binary) << c.text;
        EXPECT_EQ(SR("d3d_model_load", m, "bad.txt"), 1) << c.text;
        EXPECT_EQ(Model_Get(0)->m_commands.size(), c.records) << c.text;
        Do("d3d_model_draw", {m, 0, 0, 0, -1});
    }
    // These look at the model as the last case left it. The third record has nan as value 8 and
    // 1e300 as value 9, and the latter is held to the largest 32-bit integer.
    EXPECT_EQ(Model_Get(0)->m_commands[2].values[8].i, 0) << "a non-number is 0";
    EXPECT_EQ(Model_Get(0)->m_commands[2].values[9].i, 0x7FFFFFFF);
}

TEST_F(Legacy3D, BadModelIndexesDoNothing)
{
    N("d3d_model_create");
    // With one model at index 0, the list covers below the range, just past it, far past it, and a
    // value that does not fit 32 bits.
    for (const double bad : {-1.0, 1.0, 99.0, 1e12}) {
        Do("d3d_model_block", {bad, 0, 0, 0, 1, 1, 1, 1, 1});
        Do("d3d_model_vertex", {bad, 0, 0, 0});
        Do("d3d_model_draw", {bad, 0, 0, 0, -1});
        Do("d3d_model_clear", {bad});
        Do("d3d_model_destroy", {bad});
        Do("d3d_model_save_buffer", {bad, 0});
        Do("d3d_model_load_buffer", {bad, 0});
        S("d3d_model_save", bad, "x.txt");
        EXPECT_EQ(SR("d3d_model_load", bad, "x.txt"), 0);
    }
    EXPECT_EQ(Model_Get(0)->m_commands.size(), 0u);
    // Saving a model that does not exist must not even create an empty file.
    EXPECT_FALSE(std::filesystem::exists(save + "/x.txt"));
    // A buffer that does not exist leaves the model as it was.
    Do("d3d_model_vertex", {0, 0, 0, 0});
    // Here the model is valid and the buffer is not. The load has to check the buffer before it
    // empties the model.
    Do("d3d_model_load_buffer", {0, 42});
    Do("d3d_model_save_buffer", {0, 42});
    EXPECT_EQ(Model_Get(0)->m_commands.size(), 1u);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}

TEST_F(Legacy3D, OlderModelRowsAreRegisteredOnceAndSurviveAnyArguments)
{
    // The fixture has already registered some rows; without clearing them first, the full
    // registration would show names twice.
    Function_Clear();
    g_GameInfo.newerModel = false;
    InitTSLFunctions();
    std::set<std::string> names;
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(i);
        EXPECT_TRUE(names.insert(row->name).second) << row->name << " is registered twice";
        // rfind with position 0 matches at the start only, so it tests for the prefix.
        if (std::string(row->name).rfind("d3d_", 0) == 0) rows.emplace_back(row->name, row->argc);
    }
    EXPECT_EQ(rows.size(), 54u + 5u + 28u);
    Camera();
    N("d3d_model_create");
    // The plus sign turns each lambda into a plain function pointer, giving the list one common
    // type. Each maker supplies one sort of value: zero, a negative fraction, a non-number,
    // undefined and a string.
    for (RValue (*make)() : {+[] { return RValue_Real(0); }, +[] { return RValue_Real(-7.5); },
                             +[] { return RValue_Real(kNaN); }, +[] { return RValue_Undefined(); },
                             +[] { return FunctionsFixture::Str("1"); }}) {
        for (const auto& [name, argc] : rows) {
            if (name == "d3d_model_save" || name == "d3d_model_load") continue;  // file names, below
            // Every row runs with no arguments and with its full count, so both the count checks
            // and the conversions of the arguments are reached.
            for (int count : {0, argc}) {
                std::vector<RValue> values;
                values.reserve(size_t(count));  // growing would copy references
                for (int i = 0; i < count; ++i) {
                    RValue v = make();
                    values.push_back(v);  // the copy takes a reference of its own
                    RValue_Free(&v);
                }
                RValue r = FunctionsFixture::CallValues(name.c_str(), values);
                RValue_Free(&r);
                // The call leaves its arguments with the caller, so the copies in the vector are
                // freed here, after the result.
                for (RValue& v : values)
                    RValue_Free(&v);
                // Errors are expected from such arguments. The text and the exit code are dropped
                // after each call, so they don't pile up or mark the run as failed.
                FunctionsFixture::TakeError();
                g_ExitCode = 0;
            }
        }
    }
    S("d3d_model_save", 0, "");
    EXPECT_EQ(SR("d3d_model_load", 0, ""), 0);
    FramePixels();
    FunctionsFixture::TakeError();
    g_ExitCode = 0;
    // The other direction: with the newer model registered afresh, the d3d_ names must be gone
    // while the lights are still reached through draw_light_enable.
    Function_Clear();
    g_GameInfo.newerModel = true;
    InitTSLFunctions();
    int index = -1;
    EXPECT_FALSE(Function_Find("d3d_start", &index)) << "the newer model has no d3d_ rows";
    EXPECT_TRUE(Function_Find("draw_light_enable", &index));
}
