// The matrix, frustum, matrix-stack and light built-ins through the gateway:
// matrices as one-row arrays, their fatal and non-fatal reports, the stack's
// bounds, frustum culling, and the light tables with the renderer's light block.
#include "Code/RefArray.h"
#include "DrawingFixture.h"
#include "Function/Function_3D.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/VertexBuilderM.h"

#include <cmath>

namespace {

// Runs built-ins by their script names and checks what a script would get back, plus the renderer
// state behind it. Arguments go in as RValues through R and Array, results come back as plain
// doubles through Num and Rows, and failures are read through Report after the call that caused
// them. The matrix stack, the frustum planes and the light tables keep their contents between
// calls, so the order of calls within a test matters.
class MatrixLightBuiltins : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The size is set before the base SetUp so that the base already finds it.
        width = 32;
        height = 32;
        DrawingTest::SetUp();
        g_GameInfo.newerModel = true;
        InitFunctions_3D();
        // Drops whatever setup reported, so the first Report in a test speaks of that test's own
        // calls.
        FunctionsFixture::ForgetErrors();
    }

    static RValue Call(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Call(name, args);
    }
    static double Num(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        // A result that is not a number becomes -12345, which no test expects, so a wrong kind
        // fails the comparison instead of passing as 0. The value is read before the RValue is
        // freed.
        const double d = r.Kind() == RValueKind::Number ? r.val : -12345;
        RValue_Free(&r);
        return d;
    }
    // An undefined result, a null array or one without rows gives an empty vector, which is how
    // the tests recognise a refused call. The caller keeps ownership of the RValue.
    static std::vector<double> Row(const RValue& r)
    {
        std::vector<double> out;
        if (r.Kind() == RValueKind::Array && r.pRefArray != nullptr && r.pRefArray->m_rowCount > 0) {
            const RefArrayRow& row = r.pRefArray->m_pRows[0];
            for (int32_t i = 0; i < row.m_length; ++i)
                out.push_back(row.m_pItems[i].val);
        }
        return out;
    }
    // The first row of an array result as numbers; empty for any other result.
    static std::vector<double> Rows(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        std::vector<double> out = Row(r);
        RValue_Free(&r);
        return out;
    }
    // Starts undefined and becomes an array with the first element set, so an empty list would
    // stay undefined rather than give an empty array.
    static RValue Array(const std::vector<double>& values)
    {
        RValue a = RValue_Undefined();
        for (int32_t i = 0; i < int32_t(values.size()); ++i) {
            const RValue v = RValue_Real(values[size_t(i)]);
            RValue_ArraySetElement(&a, &v, i);
        }
        return a;
    }
    static std::vector<double> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
    static std::vector<double> Translation(double x, double y, double z)
    {
        std::vector<double> m = Identity();
        // A point is a row vector multiplied from the left, so the offsets sit in the last row,
        // elements 12 to 14.
        m[12] = x, m[13] = y, m[14] = z;
        return m;
    }
    static RValue R(double d) { return RValue_Real(d); }
    // The last report's message and whether it ended the game.
    static std::pair<std::string, bool> Report()
    {
        // The exit code is read before the message is taken, so taking the message cannot affect
        // the flag that is returned.
        const bool fatal = g_ExitCode != 0;
        return {FunctionsFixture::TakeError(), fatal};
    }
};

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 1e-5)
{
    // A size mismatch leaves this helper before the loop, so an empty result fails cleanly instead
    // of being indexed. The calling test still goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

}  // namespace

TEST_F(MatrixLightBuiltins, MatrixBuildTranslatesRotatesAndScales)
{
    ExpectNear(Rows("matrix_build_identity"), Identity());
    ExpectNear(Rows("matrix_build", {R(10), R(20), R(30), R(0), R(0), R(0), R(1), R(1), R(1)}),
               Translation(10, 20, 30));

    RValue z90 = Call("matrix_build", {R(0), R(0), R(0), R(0), R(0), R(90), R(1), R(1), R(1)});
    const std::vector<double> m = Row(z90);
    ASSERT_EQ(m.size(), 16u);
    // The cosine of 90 degrees need not come out as exactly zero in floating point, hence a
    // tolerance here, while the sine terms are expected exactly.
    EXPECT_NEAR(m[0], 0, 1e-6);
    EXPECT_EQ(m[1], -1);
    EXPECT_EQ(m[4], 1);
    EXPECT_NEAR(m[5], 0, 1e-6);
    // (1, 0, 0) picks out the first matrix row, (0, -1, 0), so a positive z angle turns +x towards
    // -y.
    ExpectNear(Rows("matrix_transform_vertex", {z90, R(1), R(0), R(0)}), {0, -1, 0});

    // Scale runs along the columns after the rotation: x scale 2 doubles x.
    RValue scaled = Call("matrix_build", {R(5), R(0), R(0), R(0), R(0), R(0), R(2), R(3), R(4)});
    // The offset is added after scaling: x is 1 * 2 + 5 = 7. Scaling the offset too would give 12.
    ExpectNear(Rows("matrix_transform_vertex", {scaled, R(1), R(1), R(1)}), {7, 3, 4});

    // Eight arguments, one short of the nine needed: the call gives undefined and the report ends
    // the game.
    EXPECT_EQ(Call("matrix_build", {R(0), R(0), R(0), R(0), R(0), R(0), R(1), R(1)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal argument count or type"), true));
}

TEST_F(MatrixLightBuiltins, ProjectionsRefuseZeroSizes)
{
    // For valid input just the shape is checked: 16 numbers, not their values.
    EXPECT_EQ(Rows("matrix_build_projection_ortho", {R(320), R(240), R(1), R(100)}).size(), 16u);
    EXPECT_EQ(Rows("matrix_build_projection_perspective", {R(1), R(1), R(1), R(100)}).size(), 16u);
    EXPECT_EQ(Rows("matrix_build_projection_perspective_fov", {R(60), R(1.5), R(1), R(100)}).size(), 16u);
    EXPECT_EQ(Rows("matrix_build_lookat", {R(0), R(0), R(-10), R(0), R(0), R(0), R(0), R(1), R(0)}).size(), 16u);

    EXPECT_TRUE(Rows("matrix_build_projection_perspective", {R(0), R(1), R(1), R(100)}).empty());
    EXPECT_EQ(Report(),
              std::make_pair(std::string("matrix_build_projection_perspective() - can't have width or height of zero"),
                             true));
    EXPECT_TRUE(Rows("matrix_build_projection_perspective_fov", {R(60), R(0), R(1), R(100)}).empty());
    EXPECT_EQ(Report(),
              std::make_pair(
                  std::string("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"), true));
}

TEST_F(MatrixLightBuiltins, MatrixGetAndSetReachTheRenderer)
{
    Call("matrix_set", {R(2), Array(Translation(3, 4, 5))});
    EXPECT_EQ(Report().first, "");
    Matrix44 world;
    // Matrix type 2 in the script is the renderer's world matrix, so the value is read there as
    // well as through matrix_get.
    Graphics_GetMatrix(kMatrixWorld, world);
    EXPECT_EQ(world[12], 3);
    EXPECT_EQ(world[14], 5);
    EXPECT_TRUE(Graphics_View.cullStale);
    ExpectNear(Rows("matrix_get", {R(2)}), Translation(3, 4, 5));

    // Type 3 is the first past the accepted 0 to 2; -1 below tests the other end.
    EXPECT_TRUE(Rows("matrix_get", {R(3)}).empty());
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal matrix type"), true));
    // One element short of 16, to show that a nearly complete matrix is refused as well.
    std::vector<double> short15 = Identity();
    short15.pop_back();
    Call("matrix_set", {R(1), Array(short15)});
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal matrix"), true));
    Call("matrix_set", {R(-1), Array(Identity())});
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal matrix type"), true));
    Graphics_GetMatrix(kMatrixWorld, world);
    EXPECT_EQ(world[12], 3);  // nothing changed after a report
}

TEST_F(MatrixLightBuiltins, MatrixMultiplyAppliesTheFirstFirst)
{
    RValue t = Array(Translation(10, 0, 0));
    RValue z90 = Call("matrix_build", {R(0), R(0), R(0), R(0), R(0), R(90), R(1), R(1), R(1)});
    // In the other order the origin would stay put under the turn and end at (10, 0, 0), so the
    // result tells the two orders apart.
    RValue product = Call("matrix_multiply", {t, z90});
    // (0, 0, 0) moved to (10, 0, 0), then turned about z to (0, -10, 0).
    ExpectNear(Rows("matrix_transform_vertex", {product, R(0), R(0), R(0)}), {0, -10, 0});

    EXPECT_EQ(Call("matrix_multiply", {Array(Identity())}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Report().first, "Illegal argument count expected 2 got 1");
    EXPECT_EQ(Call("matrix_multiply", {Array(Identity()), R(3)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Report().first, "Illegal argument type expected array");
    EXPECT_EQ(Call("matrix_multiply", {Array(Identity()), Array({1, 2, 3})}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Report().first, "Illegal matrix expected array with 16 elements");

    // A short row is reported, never read past.
    EXPECT_TRUE(Rows("matrix_transform_vertex", {Array({1, 2}), R(1), R(1), R(1)}).empty());
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal matrix"), true));
    // A value that is no array gets a different message from an array of the wrong length.
    EXPECT_TRUE(Rows("matrix_transform_vertex", {R(1), R(1), R(1), R(1)}).empty());
    EXPECT_EQ(Report(), std::make_pair(std::string("Illegal argument type"), true));
}

TEST_F(MatrixLightBuiltins, MatrixStackPushesOnItsBaseAndResetsBelowIt)
{
    Call("matrix_stack_clear", {});
    EXPECT_EQ(Num("matrix_stack_is_empty"), 1);
    Call("matrix_stack_push", {});
    EXPECT_EQ(Num("matrix_stack_is_empty"), 0);
    Call("matrix_stack_clear", {});

    // A pushed T on a base S gives T x S: translate first, then scale.
    std::vector<double> s = Identity();
    s[0] = 2, s[5] = 2, s[10] = 2;
    Call("matrix_stack_set", {Array(s)});
    Call("matrix_stack_push", {Array(Translation(1, 0, 0))});
    RValue top = Call("matrix_stack_top", {});
    // The origin moves to (1, 0, 0) and is then doubled to (2, 0, 0). Scaling first would leave it
    // at (1, 0, 0).
    ExpectNear(Rows("matrix_transform_vertex", {top, R(0), R(0), R(0)}), {2, 0, 0});

    // Popping below the base leaves the identity, even over a replaced base.
    Call("matrix_stack_pop", {});
    // The first pop removes the pushed product and uncovers the base S; this second one goes below
    // it and resets the stack.
    Call("matrix_stack_pop", {});
    EXPECT_EQ(Num("matrix_stack_is_empty"), 1);
    ExpectNear(Rows("matrix_stack_top"), Identity());

    // Fifty pushes fit above the base without a report; the next one is fatal.
    for (int i = 0; i < 50; ++i)
        Call("matrix_stack_push", {});
    EXPECT_EQ(Report().first, "");
    Call("matrix_stack_push", {});
    EXPECT_EQ(Report(), std::make_pair(std::string("matrix_stack_push() - stack is full"), true));
    Call("matrix_stack_clear", {});

    // The stack was just cleared, so a failed call that still pushed would show in the emptiness
    // check at the end. A value that is no array is reported without ending the game, while an
    // array of the wrong length ends it.
    Call("matrix_stack_push", {R(1)});
    EXPECT_EQ(Report(), std::make_pair(std::string("matrix_stack_push() - argument must be matrix"), false));
    Call("matrix_stack_push", {Array({1, 2, 3})});
    EXPECT_EQ(Report(), std::make_pair(std::string("matrix_stack_multiply() - matrix not valid"), true));
    Call("matrix_stack_set", {R(1)});
    EXPECT_EQ(Report(), std::make_pair(std::string("matrix_stack_set() - expects matrix"), false));
    Call("matrix_stack_set", {Array({1, 2, 3})});
    EXPECT_EQ(Report(), std::make_pair(std::string("matrix_stack_set() - Illegal matrix"), true));
    EXPECT_EQ(Num("matrix_stack_is_empty"), 1);  // none of them pushed
}

TEST_F(MatrixLightBuiltins, FrustumCullsSpheresOutsideTheView)
{
    // Before any build every plane is zero: only a negative radius is outside.
    EXPECT_EQ(Num("frustum_test_sphere", {R(1e6), R(0), R(0), R(0)}), 1);
    // A zero plane gives distance 0 for this centre, which lies below the negated radius, 1, so
    // the sphere counts as outside.
    EXPECT_EQ(Num("frustum_test_sphere", {R(0), R(0), R(0), R(-1)}), 0);

    // The eye sits at the origin looking along +z with +y up. View is type 0 and projection type
    // 1, and both must be set before frustum_build derives the planes from them.
    Call("matrix_set", {R(0), Call("matrix_build_lookat", {R(0), R(0), R(0), R(0), R(0), R(1), R(0), R(1), R(0)})});
    Call("matrix_set", {R(1), Call("matrix_build_projection_perspective_fov", {R(90), R(1), R(1), R(100)})});
    EXPECT_EQ(Num("frustum_build"), 0);
    EXPECT_EQ(Report().first, "");
    struct Case
    {
        double x, y, z, r, inside;
    };
    // With a 90 degree view and aspect 1 the half-width equals the depth, so at z 50 the view ends
    // at x 50, far short of 200. The near plane is at 1: a sphere at 0.5 with radius 0.1 reaches
    // just 0.6. The far plane is at 100, and the sphere at 150 with radius 10 starts at 140.
    const Case cases[] = {
        {0, 0, 50, 1, 1},     // straight ahead
        {0, 0, -5, 1, 0},     // behind the eye, beyond its radius
        {0, 0, -5, 10, 1},    // behind, but reaching in
        {0, 0, 0.5, 0.1, 0},  // before the near plane
        {0, 0, 150, 10, 0},   // beyond the far plane
        {200, 0, 50, 1, 0},   // far to the side
        {0, 200, 50, 1, 0},   // far above
    };
    for (const Case& c : cases)
        EXPECT_EQ(Num("frustum_test_sphere", {R(c.x), R(c.y), R(c.z), R(c.r)}), c.inside)
            << c.x << ", " << c.y << ", " << c.z << " r " << c.r;
    // Comparisons with a NaN are false, so no plane can rule the sphere out.
    EXPECT_EQ(Num("frustum_test_sphere", {R(NAN), R(0), R(0), R(0)}), 1);  // a NaN is not outside
}

TEST_F(MatrixLightBuiltins, LightsFillTheTablesAndTheRenderersBlock)
{
    EXPECT_EQ(Num("draw_light_get_ambient"), 4294967295.0);
    Call("draw_light_define_direction", {R(2), R(0), R(0), R(-10), R(0xFFFFFF)});
    // The row holds the enabled flag, kind, x, y, z, range and colour. The direction (0, 0, -10)
    // is normalised to (0, 0, -1) and stored negated, hence z 1. The colour 0xFFFFFF comes back as
    // 0xFFFFFFFF, its top byte filled in.
    EXPECT_EQ(Rows("draw_light_get", {R(2)}), (std::vector<double>{0, 0, 0, 0, 1, 1, 4294967295.0}));
    // The renderer's block takes the unit direction itself, not negated.
    const StateLight& block = StateManager_State.lights[2];
    EXPECT_EQ(block.kind, 0);
    EXPECT_EQ(block.z, -1.0f);
    EXPECT_TRUE(StateManager_State.dirty & SM_DIRTY_LIGHTS);

    Call("draw_light_define_point", {R(1), R(10), R(20), R(30), R(100), R(255)});
    Call("draw_light_enable", {R(1), R(1)});
    // Defining a light does not switch it on; the leading 1 comes from draw_light_enable. The
    // colour is 0xFF0000FF, the given 255 with the top byte set.
    EXPECT_EQ(Rows("draw_light_get", {R(1)}), (std::vector<double>{1, 1, 10, 20, 30, 100, 4278190335.0}));
    EXPECT_TRUE(StateManager_State.lights[1].enabled);
    EXPECT_EQ(StateManager_State.lights[1].range, 100.0f);

    // A point light over a directional one clears its direction.
    Call("draw_light_define_point", {R(2), R(1), R(2), R(3), R(4), R(0)});
    // The kind goes from 0 to 1 and the flag stays 0, since light 2 was never enabled.
    EXPECT_EQ(Rows("draw_light_get", {R(2)}), (std::vector<double>{0, 1, 1, 2, 3, 4, 4278190080.0}));

    // A zero direction gives non-numbers in both places.
    Call("draw_light_define_direction", {R(3), R(0), R(0), R(0), R(0)});
    EXPECT_TRUE(std::isnan(Rows("draw_light_get", {R(3)})[2]));
    EXPECT_TRUE(std::isnan(StateManager_State.lights[3].x));

    Call("draw_light_define_ambient", {R(0x102030)});
    // Unlike a light's colour, the ambient colour comes back exactly as given, without a filled
    // top byte.
    EXPECT_EQ(Num("draw_light_get_ambient"), double(0x102030));
    EXPECT_EQ(Num("draw_get_lighting"), 0);
    Call("draw_set_lighting", {R(1)});
    EXPECT_EQ(Num("draw_get_lighting"), 1);
    // The switch is checked twice, through the script's getter and in the render state it drives.
    EXPECT_EQ(CGPUState::GetRenderState(RS_LIGHTING), 1u);
    Call("draw_set_lighting", {R(0)});
    EXPECT_EQ(CGPUState::GetRenderState(RS_LIGHTING), 0u);
}

// Both ends of the range are tried, and none of these reports ends the game. draw_light_get words
// its own messages, with a separate one for a call without arguments.
TEST_F(MatrixLightBuiltins, LightIndicesOutsideTheTableAreReported)
{
    const std::string range = "Light index out of range - must be between 0 and 7 (inclusive)";
    Call("draw_light_define_direction", {R(8), R(0), R(0), R(1), R(0)});
    EXPECT_EQ(Report(), std::make_pair(range, false));
    Call("draw_light_define_point", {R(-1), R(0), R(0), R(1), R(1), R(0)});
    EXPECT_EQ(Report(), std::make_pair(range, false));
    Call("draw_light_enable", {R(9), R(1)});
    EXPECT_EQ(Report(), std::make_pair(range, false));
    EXPECT_TRUE(Rows("draw_light_get", {R(8)}).empty());
    EXPECT_EQ(Report(), std::make_pair(std::string("draw_light_get() - light index out of range"), false));
    EXPECT_TRUE(Rows("draw_light_get", {}).empty());
    EXPECT_EQ(
        Report(),
        std::make_pair(std::string("draw_light_get() - wrong number of arguments - should take light index"), false));
}
