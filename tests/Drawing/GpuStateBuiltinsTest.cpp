// The GPU state built-ins through the gateway: setters and getters over the
// state cache, the array forms, the state stack and its map form, the
// flushes, and what blending turned off does to a drawn cover.
#include "Code/RefArray.h"
#include "DrawingFixture.h"
#include "Function/Function_3D.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"

#include <bit>

namespace {

// Sets and reads GPU state by built-in name on a 48 x 24 frame, then compares the getters with the
// state cache or the drawn pixels. SetUp adds the 3D rows of the newer model to what the base
// fixture registers. The helpers turn call results into plain numbers and free them, so the tests
// can compare values directly. Error messages are collected on the side and taken by Error, while
// console lines arrive in output. Tests on the OnDevices form also run on the OpenGL device.
class GpuStateBuiltins : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The size has to be set before the base SetUp, which starts the frame.
        width = 48;
        height = 24;
        DrawingTest::SetUp();
        // The flag decides which rows InitFunctions_3D registers, so it must be set first. The
        // base TearDown puts g_GameInfo back to its defaults.
        g_GameInfo.newerModel = true;
        InitFunctions_3D();
        DS_Reset();
        // The base forgot errors before these rows were registered, so it is done again here to
        // let the tests expect an empty error text.
        FunctionsFixture::ForgetErrors();
    }
    void TearDown() override
    {
        // Maps and surfaces go first, while the texture and handle tables they may refer to still
        // stand; the base TearDown empties those.
        DS_Reset();
        Surface_Reset();
        DrawingTest::TearDown();
    }

    static RValue Call(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Call(name, args);
    }
    // Calls a built-in and reduces its result to a number. A result of another kind gives -12345,
    // which no expectation uses, so a wrong kind shows up as a mismatch.
    static double Num(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        const double d = r.Kind() == RValueKind::Number ? r.val : -12345;
        RValue_Free(&r);
        return d;
    }
    // The first row of an array result as numbers; empty for any other result.
    static std::vector<double> Row(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        std::vector<double> out;
        // Kind, array pointer and row count are tested in that order before row 0 is touched, so
        // an empty array or another kind leaves the vector empty.
        if (r.Kind() == RValueKind::Array && r.pRefArray != nullptr && r.pRefArray->m_rowCount > 0) {
            const RefArrayRow& row = r.pRefArray->m_pRows[0];
            for (int32_t i = 0; i < row.m_length; ++i)
                out.push_back(row.m_pItems[i].val);
        }
        RValue_Free(&r);
        return out;
    }
    // Builds a one-row array argument. The value starts undefined and becomes an array at its
    // first element, so an empty list would give undefined and not an empty array.
    static RValue Array(std::initializer_list<double> values)
    {
        RValue a = RValue_Undefined();
        int32_t i = 0;
        for (double d : values) {
            const RValue v = RValue_Real(d);
            RValue_ArraySetElement(&a, &v, i++);
        }
        return a;
    }
    static RValue R(double d) { return RValue_Real(d); }
    // Takes the pending error text and clears it, so a second call tells only of what happened in
    // between.
    static std::string Error() { return FunctionsFixture::TakeError(); }
};

}  // namespace

// Makes GpuStateBuiltinsOnDevices for the TEST_P below; the TEST_F tests stay on the software
// device.
DRAWING_ON_BOTH_DEVICES(GpuStateBuiltins);


TEST_F(GpuStateBuiltins, BlendModesReadBackAsTheirModeOrMinusOne)
{
    EXPECT_EQ(Num("gpu_get_blendmode"), 0);  // the reset state is bm_normal
    EXPECT_EQ(Num("gpu_set_blendmode", {R(1)}), -1);
    EXPECT_EQ(Num("gpu_get_blendmode"), 1);
    // Mode 1 stands for the factors 5 and 2. Without separate alpha the alpha pair repeats the
    // colour pair, and the switch stays off.
    EXPECT_EQ(Row("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 2, 5, 2}));
    EXPECT_EQ(CGPUState::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 0u);
    Num("gpu_set_blendmode", {R(2)});
    EXPECT_EQ(Num("gpu_get_blendmode"), 2);
    Num("gpu_set_blendmode", {R(3)});
    EXPECT_EQ(Num("gpu_get_blendmode"), 3);
    EXPECT_EQ(Row("gpu_get_blendmode_ext"), (std::vector<double>{1, 4}));
    Num("gpu_set_blendmode", {R(7)});  // unknown modes are bm_normal
    EXPECT_EQ(Num("gpu_get_blendmode"), 0);

    // 5 and 6 are the factors of bm_normal, but the alpha pair 2, 2 differs, so no single mode
    // describes the state and the getter answers -1.
    Num("gpu_set_blendmode_ext_sepalpha", {R(5), R(6), R(2), R(2)});
    EXPECT_EQ(Num("gpu_get_blendmode"), -1);
    EXPECT_EQ(CGPUState::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 1u);
    EXPECT_EQ(Num("gpu_get_blendmode_srcalpha"), 2);
    EXPECT_EQ(Num("gpu_get_blendmode_destalpha"), 2);

    // An array of three gives its first two to the _ext form, which clears the separate-alpha switch.
    Num("gpu_set_blendmode_ext", {Array({9, 10, 11})});
    EXPECT_EQ(Row("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{9, 10, 9, 10}));
    EXPECT_EQ(CGPUState::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 0u);
    EXPECT_EQ(Num("gpu_get_blendmode_src"), 9);
    EXPECT_EQ(Num("gpu_get_blendmode_dest"), 10);
    EXPECT_EQ(Error(), "");
}

// Calls setters and getters with argument lists they refuse. Each must report its exact text, and
// the state set before the loop must still read the same after it.
TEST_F(GpuStateBuiltins, WrongCountsAndArraysReportAndChangeNothing)
{
    struct Case
    {
        const char* name;
        std::vector<double> args;  // -1000 stands for a three-element array
        const char* message;
    };
    // The first text holds a form feed, and its literal is split after \x0c because the following
    // a is a hex digit and would join the escape. A lone number where an array may stand, as in
    // {5}, is reported as an invalid array, not as a wrong count. An array of three is too short
    // for the setters that need four values.
    const Case cases[] = {
        {"gpu_set_blendenable",
         {},
         "gpu_set_blendenable() - wrong number of parameters (takes a single true\x0c"
         "alse parameter)"},
        {"gpu_set_alphatestref",
         {1, 2},
         "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
        {"gpu_set_zfunc", {}, "gpu_set_zfunc() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext", {1, 2, 3}, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext", {5}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_colourwriteenable", {-1000}, "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
        {"gpu_set_fog", {-1000}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_fog",
         {1, 2},
         "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_texfilter_ext",
         {1},
         "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
        {"gpu_get_alphatestenable", {1}, "gpu_get_alphatestenable() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", {1}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"gpu_set_state", {3}, "gpu_set_state() - ds_map index is invalid"},
    };
    // Fog gets values unlike the defaults, so a refused gpu_set_fog that still wrote something
    // would show in the comparison after the loop.
    Num("gpu_set_fog", {R(1), R(255), R(10), R(20)});
    const std::vector<double> fog = Row("gpu_get_fog");
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double d : c.args)
            values.push_back(d == -1000 ? Array({1, 2, 3}) : RValue_Real(d));
        RValue r = FunctionsFixture::CallValues(c.name, values);
        RValue_Free(&r);
        // Taking the error also empties it, so each case is judged on its own message.
        EXPECT_EQ(Error(), c.message) << c.name;
    }
    EXPECT_EQ(Row("gpu_get_fog"), fog);
    EXPECT_EQ(Num("gpu_get_blendenable"), 1);
    // A getter given an argument reports and answers a fixed default, 0 here and -1 for the blend
    // mode. The bare Error calls drop those messages.
    EXPECT_EQ(Num("gpu_get_alphatestenable", {R(1)}), 0);  // the default result
    Error();
    EXPECT_EQ(Num("gpu_get_blendmode", {R(1)}), -1);
    Error();
}

TEST_F(GpuStateBuiltins, FogColourWriteAndAlphaTest)
{
    Num("gpu_set_fog", {R(1), R(255), R(10), R(20)});
    // 4278190335 is 0xFF0000FF: the colour 255 with its alpha byte made opaque.
    EXPECT_EQ(Row("gpu_get_fog"), (std::vector<double>{1, 4278190335.0, 10, 20}));
    // Fog turned off keeps its colour and distances.
    Num("gpu_set_fog", {Array({0, 0x00FF00, 1, 2})});
    EXPECT_EQ(Row("gpu_get_fog"), (std::vector<double>{0, 4278190335.0, 10, 20}));

    // Each argument counts as true or false, so 5 means on. Red is bit 0 and blue bit 2, giving
    // the mask 1 + 4 = 5, and the getter returns 1 for blue, not the 5 passed in.
    Num("gpu_set_colourwriteenable", {R(1), R(0), R(5), R(0)});
    EXPECT_EQ(CGPUState::GetRenderState(RS_COLORWRITEENABLE), 5u);
    EXPECT_EQ(Row("gpu_get_colourwriteenable"), (std::vector<double>{1, 0, 1, 0}));
    // The other spelling works on the same mask, and one array of four does the work of four
    // arguments.
    Num("gpu_set_colorwriteenable", {Array({0, 1, 0, 1})});
    EXPECT_EQ(Row("gpu_get_colorwriteenable"), (std::vector<double>{0, 1, 0, 1}));

    Num("gpu_set_alphatestenable", {R(0.6)});  // a real above 0.5 is true
    Num("gpu_set_alphatestref", {R(300)});     // kept as given
    Num("gpu_set_alphatestfunc", {R(7)});
    EXPECT_EQ(Num("gpu_get_alphatestenable"), 1);
    EXPECT_EQ(Num("gpu_get_alphatestref"), 300);
    EXPECT_EQ(Num("gpu_get_alphatestfunc"), 7);
    Num("gpu_set_ztestenable", {R(1)});
    Num("gpu_set_zwriteenable", {R(0)});
    Num("gpu_set_zfunc", {R(6)});
    Num("gpu_set_cullmode", {R(2)});
    EXPECT_EQ(Num("gpu_get_ztestenable"), 1);
    EXPECT_EQ(Num("gpu_get_zwriteenable"), 0);
    EXPECT_EQ(Num("gpu_get_zfunc"), 6);
    EXPECT_EQ(Num("gpu_get_cullmode"), 2);
    EXPECT_EQ(Error(), "");
}

// Plain setters write all the stages, while the _ext forms take a stage first and write that one
// alone. The checks read back both ways to show that one stage can differ from the rest.
TEST_F(GpuStateBuiltins, SamplerStatesPerStage)
{
    Num("gpu_set_texrepeat", {R(0)});
    // Repeat off is stored as address mode 1 in every stage, not just in the first.
    for (int stage = 0; stage < kTextureStages; ++stage)
        EXPECT_EQ(CGPUState::GetSamplerState(stage, SS_ADDRESSU), 1u) << stage;
    EXPECT_EQ(Num("gpu_get_texrepeat"), 0);
    Num("gpu_set_tex_repeat_ext", {R(3), R(1)});
    EXPECT_EQ(Num("gpu_get_texrepeat_ext", {R(3)}), 1);
    Num("gpu_set_tex_filter", {R(0)});
    EXPECT_EQ(Num("gpu_get_tex_filter"), 0);
    Num("gpu_set_texfilter_ext", {R(5), R(1)});
    EXPECT_EQ(Num("gpu_get_texfilter_ext", {R(5)}), 1);

    // Written to all stages and read at stage 7; the negative fraction must come back as a real,
    // not cut to a whole number.
    Num("gpu_set_tex_mip_bias", {R(-1.5)});
    EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {R(7)}), -1.5);
    Num("gpu_set_tex_max_mip_ext", {R(2), R(3.25)});
    EXPECT_EQ(Num("gpu_get_tex_max_mip_ext", {R(2)}), 3.25);
    // Stage 2 was given 3.25, yet the plain getter still reads 16, so the _ext setter left the
    // stage it reads alone.
    EXPECT_EQ(Num("gpu_get_tex_max_mip"), 16);
    Num("gpu_set_tex_min_mip", {R(0.5)});
    EXPECT_EQ(Num("gpu_get_tex_min_mip"), 0.5);
    Num("gpu_set_tex_mip_filter_ext", {R(1), R(2)});
    EXPECT_EQ(Num("gpu_get_tex_mip_filter_ext", {R(1)}), 2);
    Num("gpu_set_tex_mip_enable", {R(1)});
    EXPECT_EQ(Num("gpu_get_tex_mip_enable"), 1);

    // Anisotropy out of range: a console line, no change; a bad stage: nothing at all.
    output.clear();
    Num("gpu_set_tex_max_aniso", {R(0)});
    EXPECT_NE(output.find("gpu_set_tex_max_aniso() - value must be between 1 and 16"), std::string::npos);
    for (int stage = 0; stage < kTextureStages; ++stage)
        EXPECT_EQ(CGPUState::GetSamplerState(stage, SS_MAXANISO), 16u);
    output.clear();
    // Stage 9 lies outside 0..7, and the call is dropped silently although the value 4 is a valid
    // one.
    Num("gpu_set_tex_max_aniso_ext", {R(9), R(4)});
    EXPECT_EQ(output, "");
    Num("gpu_set_tex_max_aniso_ext", {R(4), R(4)});
    EXPECT_EQ(Num("gpu_get_tex_max_aniso_ext", {R(4)}), 4);
    EXPECT_EQ(Num("gpu_get_tex_max_aniso"), 16);

    // Stages outside 0..7 read as the defaults without a message.
    EXPECT_EQ(Num("gpu_get_texfilter_ext", {R(8)}), 0);
    EXPECT_EQ(Num("gpu_get_tex_max_mip_ext", {R(8)}), -1);
    EXPECT_EQ(Error(), "");
}

TEST_F(GpuStateBuiltins, TheStackAndTheMapFormRoundTrip)
{
    // The filter is read instead of assumed, and 1 - filter then flips it whichever value it had,
    // so the pop has a real change to undo.
    const double filter = Num("gpu_get_texfilter_ext", {R(2)});
    Num("gpu_push_state");
    Num("gpu_set_blendenable", {R(0)});
    Num("gpu_set_blendmode", {R(1)});
    Num("gpu_set_texfilter_ext", {R(2), R(1 - filter)});
    EXPECT_EQ(Num("gpu_get_texfilter_ext", {R(2)}), 1 - filter);
    Num("gpu_pop_state");
    EXPECT_EQ(Num("gpu_get_blendenable"), 1);
    EXPECT_EQ(Num("gpu_get_blendmode"), 0);
    EXPECT_EQ(Num("gpu_get_texfilter_ext", {R(2)}), filter);
    output.clear();
    // This pop has no matching push. It must print the console line and leave the stack usable.
    Num("gpu_pop_state");
    EXPECT_NE(output.find("Attempting to drop below bottom of GPU state stack"), std::string::npos);

    Num("gpu_set_fog", {R(1), R(0x123456), R(2.5), R(40)});
    const int map = int(Num("gpu_get_state"));
    ASSERT_GE(map, 0);
    CDS_Map* m = DS_MapGetById(map);
    ASSERT_NE(m, nullptr);
    // The count covers render keys such as fogstart and sampler keys that end in their stage
    // digit, such as maxmip0. A new state in the map form changes this number.
    EXPECT_EQ(m->Size(), 98);
    // Looks a key up in the map and frees the key string afterwards. A missing key gives -12345,
    // so it can't pass for a stored 0.
    const auto value = [m](const char* name) {
        RValue key = FunctionsFixture::Str(name);
        const CDS_MapEntry* e = m->Find(&key);
        RValue_Free(&key);
        return e != nullptr ? e->m_value.val : -12345.0;
    };
    EXPECT_EQ(value("fogstart"), 2.5);
    // As with the getter, the stored fog colour carries an opaque alpha byte over 0x123456.
    EXPECT_EQ(value("fogcolor"), double(0xFF123456u));
    EXPECT_EQ(value("maxmip0"), 16);
    EXPECT_EQ(value("mipmip7"), 0);
    EXPECT_EQ(value("mipenable7"), 2);

    // Fed back unchanged, it changes nothing.
    GPUStateCache before = GPU_State;
    Num("gpu_set_state", {R(map)});
    EXPECT_EQ(std::memcmp(before.pendingRender, GPU_State.pendingRender, sizeof before.pendingRender), 0);
    EXPECT_EQ(std::memcmp(before.pendingSampler, GPU_State.pendingSampler, sizeof before.pendingSampler), 0);

    // A map of a render key, a sampler key with its stage, and keys matching nothing.
    const int other = DS_MapCreate();
    DS_MapGetById(other)->AddNamedValue("zfunc", 7);
    DS_MapGetById(other)->AddNamedValue("magfilter3", 0);
    DS_MapGetById(other)->AddNamedValue("minfilter99", 0);
    DS_MapGetById(other)->AddNamedValue("nothing", 5);
    before = GPU_State;
    Num("gpu_set_state", {R(other)});
    EXPECT_EQ(Num("gpu_get_zfunc"), 7);
    EXPECT_EQ(CGPUState::GetSamplerState(3, SS_MAGFILTER), 0u);
    // The expected changes are made by hand in the old copy. Sampler states lie stage after stage,
    // so stage 3 starts at 3 x kSamplerStatesPerStage. Equal arrays then prove that nothing else
    // moved.
    before.pendingRender[RS_ZFUNC] = 7;
    before.pendingSampler[3 * kSamplerStatesPerStage + SS_MAGFILTER] = 0;
    EXPECT_EQ(std::memcmp(before.pendingRender, GPU_State.pendingRender, sizeof before.pendingRender), 0);
    EXPECT_EQ(std::memcmp(before.pendingSampler, GPU_State.pendingSampler, sizeof before.pendingSampler), 0);
    EXPECT_EQ(Error(), "");
}

// The two models register different rows. id only receives the index found; the test is about
// whether a name exists at all.
TEST_F(GpuStateBuiltins, RowsOfTheOlderModelAndTheNewer)
{
    int id = -1;
    EXPECT_TRUE(Function_Find("gpu_set_blendenable", &id));
    EXPECT_TRUE(Function_Find("draw_texture_flush", &id));
    EXPECT_FALSE(Function_Find("draw_enable_alphablend", &id));
    EXPECT_EQ(Draw_GetColour(), 0xFFFFFFFFu);  // the newer model starts drawing in opaque white

    // The table is emptied before the flag is changed and the rows registered again; otherwise the
    // newer model's names would still be found.
    Function_Clear();
    g_GameInfo.newerModel = false;
    InitFunctions_3D();
    EXPECT_FALSE(Function_Find("gpu_set_blendenable", &id));
    EXPECT_TRUE(Function_Find("draw_flush", &id));
    Num("draw_enable_alphablend", {R(0)});
    EXPECT_EQ(CGPUState::GetRenderState(RS_ALPHABLENDENABLE), 0u);
}

// cover_blend_off.png: a 16 x 8 cover whose texels run from opaque to clear
// (alpha 255, 192, 128, 64 and 0 in bands) drawn tinted orange at alpha 0.5
// with blending off at (4, 4): texel x tint lands as it is, its alpha
// included, so the clear bands punch holes into the background; the same cover
// drawn with blending on at (26, 4) for comparison.
TEST_P(GpuStateBuiltinsOnDevices, ACoverDrawnWithBlendingOffWritesTexelTimesTint)
{
    const int surface = Surface_Create(16, 8, -1);
    ASSERT_GE(surface, 0);
    std::vector<uint32_t> texels(16 * 8);
    const uint32_t alphas[5] = {255, 192, 128, 64, 0};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t grey = 0x40u + uint32_t(y) * 0x18u;
            // x * 5 / 16 in whole numbers picks the band: columns 0 to 3 are opaque, 4 to 6 have
            // 192, 7 to 9 have 128, 10 to 12 have 64, and 13 to 15 are clear. Red and blue are
            // full, and green holds the row's grey, up to 0x40 + 7 x 0x18 = 0xE8.
            texels[size_t(y) * 16 + size_t(x)] = alphas[x * 5 / 16] << 24 | 0xFFu << 16 | grey << 8 | 0xFFu;
        }
    }
    Graphics_WriteTexturePixels(texels.data(), Texture_GetDeviceTexture(Surface_GetTexture(surface)), 0, 0, 16, 8);

    Num("gpu_set_blendenable", {R(0)});
    ASSERT_TRUE(Surface_DrawExt(surface, 4, 4, 1, 1, 0, 0x0080FF, 0.5f));
    Num("gpu_set_blendenable", {R(1)});
    ASSERT_TRUE(Surface_DrawExt(surface, 26, 4, 1, 1, 0, 0x0080FF, 0.5f));
    EXPECT_TRUE(Check("cover_blend_off.png"));

    // An opaque white texel (row 7: grey 0xE8) times orange at half alpha: the alpha is 255 x 0.5.
    const uint32_t p = At(4, 11);
    EXPECT_EQ(p & 0xFFu, 0xFFu);
    // 127.5 falls between two bytes; the tolerance of 0.6 accepts 127 as well as 128.
    EXPECT_NEAR(double((p >> 24) & 0xFF), 127.5, 0.6);
    // Column 19 - 4 = 15 is in the clear band. Pixel 41 below is the same column of the second
    // cover, 41 - 26 = 15, where blending leaves the background as it was.
    EXPECT_EQ(At(19, 11) >> 24, 0u);     // the clear band is written clear
    EXPECT_EQ(At(41, 11) >> 24, 0xFFu);  // blended over the opaque background
    Surface_Free(surface, true);
}

// The alpha test and the colour write mask set through the built-ins reach
// the device: texels at or under the reference are not drawn, and masked
// channels keep the target's values.
TEST_F(GpuStateBuiltins, AlphaTestAndColourWriteMaskReachTheDevice)
{
    const int surface = Surface_Create(16, 8, -1);
    std::vector<uint32_t> texels(16 * 8);
    const uint32_t alphas[5] = {255, 192, 128, 64, 0};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            texels[size_t(y) * 16 + size_t(x)] = alphas[x * 5 / 16] << 24 | 0x00C0C0C0u;
    Graphics_WriteTexturePixels(texels.data(), Texture_GetDeviceTexture(Surface_GetTexture(surface)), 0, 0, 16, 8);

    // With blending off a drawn texel lands unchanged, so the expected pixels are the texels
    // themselves.
    Num("gpu_set_blendenable", {R(0)});
    Num("gpu_set_alphatestenable", {R(1)});
    // Against a reference of 100 the bands 255, 192 and 128 are drawn, while 64 and 0 leave the
    // background.
    Num("gpu_set_alphatestref", {R(100)});
    ASSERT_TRUE(Surface_Draw(surface, 0, 0));
    Num("gpu_set_alphatestenable", {R(0)});
    // The second copy has the alpha test off and writes red alone. The background 0xFF302010 then
    // becomes 0xFF3020C0: its red byte 0x10 turns to 0xC0, and the alpha stays.
    Num("gpu_set_colourwriteenable", {R(1), R(0), R(0), R(0)});
    ASSERT_TRUE(Surface_Draw(surface, 20, 0));
    Num("gpu_set_colourwriteenable", {R(1), R(1), R(1), R(1)});
    const struct
    {
        int x;
        uint32_t expected;
    } cases[] = {
        {0, 0xFFC0C0C0u},  {5, 0xC0C0C0C0u},  {8, 0x80C0C0C0u},  {11, kBackground},
        {14, kBackground}, {20, 0xFF3020C0u}, {34, 0xFF3020C0u},  // only red written, even where alpha is 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(At(c.x, 3), c.expected) << c.x;
    Surface_Free(surface, true);
}

// A picture made from pixels can be uploaded again after a flush, but a surface's drawn content
// exists nowhere else, so the flush must drop the first and keep the second.
TEST_F(GpuStateBuiltins, TextureFlushKeepsSurfacesAndRebuildsTheRest)
{
    const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    DeviceTexture* picture = DeviceTexture_CreateFromPixels(red, 2, 2, nullptr);
    DeviceTexture_Prepare(picture, false, -1);
    ASSERT_NE(picture->resources, nullptr);
    const int surface = Surface_Create(4, 4, -1);
    DeviceTexture* target = Texture_GetDeviceTexture(Surface_GetTexture(surface));
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    // Green is cleared into the surface so that the read after the flush tests its content and not
    // merely that the texture still exists.
    Draw_Clear(0xFF00FF00u);
    ASSERT_TRUE(Surface_PopTarget());

    EXPECT_EQ(Num("draw_texture_flush"), 0);
    EXPECT_EQ(picture->resources, nullptr);  // made again at its next use
    ASSERT_NE(target->resources, nullptr);
    EXPECT_EQ(Texture_ReadPixels(Surface_GetTexture(surface), 0, 0, 1, 1).at(0), 0xFF00FF00u);
    // Preparing the texture again must bring the resources back from the pixels it was created
    // with.
    DeviceTexture_Prepare(picture, false, -1);
    EXPECT_NE(picture->resources, nullptr);
    EXPECT_EQ(Num("draw_flush"), 0);
    Surface_Free(surface, true);
}
