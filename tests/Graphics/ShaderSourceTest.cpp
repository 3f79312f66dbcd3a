// Game shaders from a data file's GLSL ES texts, on the OpenGL device: loaded
// from a SHDR chunk made with tools/datawin, chosen and fed through the shader
// built-ins as game code calls them, and drawn (a colour invert and a tint set
// by a uniform) against a golden image. The software device refuses the same
// records as it always has.
#include "support/Golden.h"

#include "Base/Globals.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics/Graphics_Layers.h"
#include "Graphics_API/Graphics_API_Load.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Object/Object_Event.h"
#include "GraphicsFixture.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "tools/datawin/DataWin_Shader.h"

#include <initializer_list>

namespace {

constexpr const char* kVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform mat4 ts_Matrices[5];
void main()
{
    gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
)";

constexpr const char* kInvert = R"(precision mediump float;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D ts_BaseTexture;
void main()
{
    vec4 c = v_vColour * texture2D(ts_BaseTexture, v_vTexcoord);
    gl_FragColor = vec4(1.0 - c.rgb, c.a);
}
)";

constexpr const char* kTint = R"(precision mediump float;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D ts_BaseTexture;
uniform vec4 u_tint;
void main()
{
    gl_FragColor = v_vColour * texture2D(ts_BaseTexture, v_vTexcoord) * u_tint;
}
)";

constexpr const char* kBroken = "void main() { gl_FragColor = nothing; }\n";

datawin::Shader Record(const char* name, const char* vertex, const char* pixel)
{
    datawin::Shader s;
    s.name = name;
    s.type = 1;
    s.programs[0] = vertex;
    s.programs[1] = pixel;
    s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return s;
}

class ShaderSource : public GraphicsTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        hardware = GetParam();
        GraphicsTest::SetUp();
        if (IsSkipped()) return;
        Function_Clear();
        Shader_RegisterBuiltins();
        datawin::DataWin w;
        datawin::AddShaders(w, {Record("sh_invert", kVertex, kInvert), Record("sh_tint", kVertex, kTint),
                                Record("sh_broken", kVertex, kBroken)});
        m_image = w.Build();
        // FORM, its size, then the one chunk: tag, length, payload.
        uint32_t length = 0;
        std::memcpy(&length, &m_image[12], 4);
        ChunkReader chunk(m_image.data(), uint32_t(m_image.size()), "SHDR", 16u, length);
        ASSERT_TRUE(Shader_LoadAll(chunk));
        ASSERT_TRUE(Graphics_BeginFrame());
        WarmUpBatch();
        Graphics_Clear(0xFF402010u, 1.0f, 0, 3);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            Graphics_EndFrame(false);
            Shader_FreeAll();
            Function_Clear();
        }
        GraphicsTest::TearDown();
    }

    static double Call(const char* name, std::initializer_list<RValue> args)
    {
        // The list's values are this call's own: taken over by their bits, released after it.
        std::vector<RValue> values(args.size());
        size_t at = 0;
        for (const RValue& a : args)
            std::memcpy(static_cast<void*>(&values[at++]), &a, sizeof(RValue));
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        RValue result;
        result.kind = static_cast<uint32_t>(RValueKind::Undefined);
        VM_CallBuiltin(nullptr, nullptr, result, int(values.size()), index, pointers.data());
        for (RValue& v : values)
            RValue_Free(&v);
        const double number = result.Kind() == RValueKind::Number ? result.val : 0.0;
        RValue_Free(&result);
        return number;
    }
    static RValue N(double d) { return RValue_Real(d); }
    static RValue S(const char* text)
    {
        RValue v;
        RValue_MakeString(&v, text);
        return v;
    }

    void Quad(DeviceTexture* texture, float x, float y, float w, float h)
    {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
        const float c[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 6; ++i)
            v[i] = VertexTextured{c[i][0], c[i][1], 0xFFFFFFFFu, x + c[i][0] * w, y + c[i][1] * h, 0};
    }

    // The last error's message, cleared; errors report and return as while a game runs.
    static std::string TakeError()
    {
        std::string message = g_bErrorOccurred ? Error_GetLastMessage() : "";
        Error_Reset();
        NewRoomCode = -1;
        g_ExitCode = 0;
        g_bGameRunning = true;
        g_bHeadless = true;
        return message;
    }

    std::vector<uint8_t> m_image;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Devices, ShaderSource, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Software"; });

// What each device makes of the records: the OpenGL device compiles the two
// good ones and refuses the broken pixel program; the software device refuses all.
TEST_P(ShaderSource, EachDeviceCompilesWhatItCan)
{
    struct Row
    {
        int index;
        bool compiledOnGl;
    };
    for (Row r : {Row{0, true}, Row{1, true}, Row{2, false}}) {
        const bool compiled = hardware && r.compiledOnGl;
        EXPECT_EQ(Call("shader_is_compiled", {N(r.index)}), compiled ? 1.0 : 0.0) << r.index;
        const CShader* shader = Shader_Get(r.index);
        ASSERT_NE(shader, nullptr);
        if (!compiled) {
            ASSERT_TRUE(shader->error.has_value());
            // The GLSL ES pair goes to the OpenGL device only; elsewhere the record has no program pair.
            if (hardware) {
                EXPECT_EQ(*shader->error, "Pixel shader not compatible with this device");
                EXPECT_EQ(shader->errorKind, 1);
            }
        }
        EXPECT_EQ(Call("shader_get_uniform", {N(r.index), S("u_tint")}) >= 0, hardware && r.index == 1);
    }
    EXPECT_EQ(Call("shader_get_sampler_index", {N(0), S("ts_BaseTexture")}), hardware ? 0.0 : -1.0);
    EXPECT_EQ(Call("shaders_are_supported", {}), 1.0);
}

// shader_invert_tint.png: a red-and-white checker drawn three times: plain
// (top left), through the invert shader (top right: cyan and black), and
// through the tint shader with u_tint (1, 0.5, 0, 1) set by a uniform call
// (bottom: red and orange).
TEST_P(ShaderSource, InvertAndTintDrawnFromTheDataFile)
{
    if (!hardware) GTEST_SKIP() << "the software device runs no shaders";
    uint32_t checker[16];
    for (int i = 0; i < 16; ++i)
        checker[i] = ((i % 4 + i / 4) % 2) ? 0xFFFFFFFFu : 0xFF0000FFu;
    DeviceTexture* page = DeviceTexture_CreateFromPixels(checker, 4, 4, nullptr);
    Quad(page, 2, 2, 12, 12);
    Call("shader_set", {N(0)});
    EXPECT_EQ(Call("shader_current", {}), 0.0);
    Quad(page, 18, 2, 12, 12);
    Call("shader_set", {N(1)});
    const double tint = Call("shader_get_uniform", {N(1), S("u_tint")});
    Call("shader_set_uniform_f", {N(tint), N(1.0), N(0.5), N(0.0), N(1.0)});
    Quad(page, 2, 18, 28, 12);
    Call("shader_reset", {N(0)});
    EXPECT_EQ(Call("shader_current", {}), -1.0);
    const std::vector<uint32_t> pixels = FramePixels();
    // Exact colours: texels are point sampled and every factor is 0, 0.5 or 1.
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Graphics/golden/shader_invert_tint.png", VELOCARA_BINARY_DIR,
                             pixels.data(), width, height, 1));
    DeviceTexture_Free(page);
}

// The current-shader protocol and the built-ins' answers to bad arguments.
TEST_P(ShaderSource, SelectingResettingAndBadHandles)
{
    ::testing::internal::CaptureStderr();  // headless reports go to stderr
    TakeError();
    Call("shader_set", {N(99)});
    EXPECT_EQ(TakeError(), "Illegal shader handle");
    EXPECT_EQ(Call("shader_current", {}), -1.0);
    Call("shader_get_name", {N(5)});
    EXPECT_EQ(TakeError(), "Illegal shader index 5");
    EXPECT_EQ(Call("shader_is_compiled", {N(-2)}), 0.0);
    EXPECT_EQ(TakeError(), "Illegal shader handle");
    EXPECT_EQ(Call("texture_get_texel_width", {N(12345)}), 1.0);

    if (hardware) {
        // Choosing the shader that is already current keeps the open batch.
        Call("shader_set", {N(1)});
        EXPECT_EQ(Shader_Current.baseTextureSlot, 0);
        Quad(nullptr, 0, 0, 4, 4);
        Call("shader_set", {N(1)});
        EXPECT_NE(VertexBuilder_State.kind, -1);
        // Five numbers after the handle: four are written.
        const double tint = Call("shader_get_uniform", {N(1), S("u_tint")});
        Call("shader_set_uniform_f", {N(tint), N(1), N(2), N(3), N(4), N(5)});
        const DeviceShader* sh = DeviceShader_Get(Shader_Get(1)->program);
        ASSERT_NE(sh, nullptr);
        const DeviceShaderUniform& u = sh->uniforms[size_t(tint)];
        float written[4];
        std::memcpy(written, sh->buffers[0].shadow.data() + u.offset, 16);
        EXPECT_EQ(written[0], 1.0f);
        EXPECT_EQ(written[3], 4.0f);
        EXPECT_EQ(u.size, 16u);
        // The engine's matrices reached the program's block when it was chosen.
        const int32_t matrices = Shader_Get(1)->uniforms[1];
        ASSERT_GE(matrices, 0);
        EXPECT_EQ(sh->uniforms[size_t(matrices)].size, 5u * 64u);
    }
    Call("shader_set", {N(-1)});
    EXPECT_EQ(Call("shader_current", {}), -1.0);
    EXPECT_EQ(Shader_Current.current, nullptr);
    EXPECT_EQ(Shader_Current.baseTextureSlot, 0);
    EXPECT_EQ(TakeError(), "");
    ::testing::internal::GetCapturedStderr();
}

// A matrix set while a shader is current reaches the shader: the invert shader
// draws the quad where the new world matrix puts it, 16 pixels to the right.
TEST_P(ShaderSource, MatricesSetAfterTheShaderReachIt)
{
    if (!hardware) GTEST_SKIP() << "the software device runs no shaders";
    const uint32_t red = 0xFF0000FFu;
    DeviceTexture* page = DeviceTexture_CreateFromPixels(&red, 1, 1, nullptr);
    Call("shader_set", {N(0)});
    Matrix44 moved;
    Matrix_BuildTranslation(moved, 16, 0, 0);
    Graphics_SetMatrix(kMatrixWorld, moved);
    Quad(page, 2, 2, 12, 12);
    VertexBuilder_Flush();
    Graphics_SetMatrix(kMatrixWorld, Matrix44{});
    Call("shader_reset", {N(0)});
    const std::vector<uint32_t> pixels = FramePixels();
    EXPECT_EQ(pixels[size_t(8) * size_t(width) + 8], 0xFF402010u);   // not at the old place
    EXPECT_EQ(pixels[size_t(8) * size_t(width) + 24], 0xFFFFFF00u);  // inverted red, at the new one
    DeviceTexture_Free(page);
}

// layer_shader.png: three layers, each holding a red 8 x 8 sprite, drawn
// deepest first: the back one plain at (2, 2), the middle one through the
// invert shader (cyan) at (12, 2), the front one plain again at (22, 2): the
// layer's shader is reset after its layer.
TEST_P(ShaderSource, LayerShaderDrawsItsLayer)
{
    if (!hardware) GTEST_SKIP() << "the software device runs no shaders";
    std::vector<uint32_t> red(64, 0xFF0000FFu);
    const int32_t page = Texture_CreateFromPixels(8, 8, reinterpret_cast<const uint8_t*>(red.data()), red.size() * 4);
    ASSERT_GE(page, 0);
    TexturePageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    Sprite_FreeAll();
    const int32_t sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(sprite);
    s->m_frameCount = 1;
    s->m_width = s->m_height = 8;
    s->m_entries.push_back(&entry);

    CRoom room;
    CRoom* saved = Run_Room;
    Run_Room = &room;
    struct Row
    {
        int depth;
        int shader;
        float x;
    };
    for (Row r : {Row{100, -1, 2}, Row{0, 0, 12}, Row{-100, -1, 22}}) {
        CLayer* layer = Layer_Create(&room, r.depth, nullptr);
        ASSERT_NE(layer, nullptr);
        layer->m_shader = r.shader;
        auto* e = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
        e->m_spriteIndex = sprite;
        e->m_x = r.x;
        e->m_y = 2;
        Layer_AddElement(&room, layer, e, false);
    }
    Room_DrawLayers(CullRect{0, 0, width, height});
    EXPECT_EQ(Shader_Current.current, nullptr);
    const std::vector<uint32_t> pixels = FramePixels();
    EXPECT_EQ(pixels[size_t(5) * size_t(width) + 5], 0xFF0000FFu);
    EXPECT_EQ(pixels[size_t(5) * size_t(width) + 15], 0xFFFFFF00u);  // inverted red
    EXPECT_EQ(pixels[size_t(5) * size_t(width) + 25], 0xFF0000FFu);
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Graphics/golden/layer_shader.png", VELOCARA_BINARY_DIR,
                             pixels.data(), width, height));
    Layer_DestroyAll(&room);
    Run_Room = saved;
    Sprite_FreeAll();
    Texture_Free(page);
}

// Making a shader current that could not be compiled reports its error as an
// error of that shader, whatever event is running; the event is named again after.
TEST_P(ShaderSource, CompileErrorsNameTheShader)
{
    ::testing::internal::CaptureStderr();  // headless reports go to stderr
    TakeError();
    Object_EventState.currentType = 3;
    Object_EventState.currentNumber = 0;
    Call("shader_set", {N(2)});
    const std::string report = Error_GetLast();
    EXPECT_NE(report.find(" Shader compilation\n\nShaderName: sh_broken\n"), std::string::npos) << report;
    if (hardware) {
        EXPECT_NE(report.find("FATAL ERROR in Fragment Shader compilation"), std::string::npos) << report;
    }
    EXPECT_EQ(Object_EventState.currentType, 3);
    EXPECT_EQ(g_pCompilingShaderName, nullptr);
    Object_EventState.currentType = -1;
    Object_EventState.currentNumber = -1;
    Call("shader_reset", {N(0)});
    TakeError();
    ::testing::internal::GetCapturedStderr();
}
