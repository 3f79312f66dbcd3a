// Textured quads of trimmed texture-page entries and sprites drawn through the
// drawing built-ins as game code calls them, onto the software device and
// compared with golden images in tests/Sprites/golden.
#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Graphics.h"
#include "Graphics/GraphicsFixture.h"
#include "Graphics/Graphics_Layers.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Room/Room_Layers.h"
#include "SpriteFixture.h"
#include "support/Golden.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kClear = 0xFF402010u;

// A 16 x 16 page holding one 8 x 8 image at (4, 4): a white frame with a red
// top-left quarter, a green top-right one and a blue bottom row. As a texture-
// page entry it is trimmed by 3 pixels on the left and 2 at the top of a 14 x 12
// image.
std::vector<uint32_t> PagePixels()
{
    std::vector<uint32_t> page(16 * 16, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t c = kWhite;
            if (y < 4) c = x < 4 ? kRed : kGreen;
            if (y == 7) c = kBlue;
            page[size_t(y + 4) * 16 + size_t(x + 4)] = c;
        }
    return page;
}

class SpriteDraw : public GraphicsTest
{
protected:
    void SetUp() override
    {
        width = 64;
        height = 56;
        GraphicsTest::SetUp();
        g_GameInfo.newerModel = true;
        Sprite_FreeAll();
        ASSERT_TRUE(Graphics_BeginFrame());
        WarmUpBatch();
        Graphics_Clear(kClear, 1.0f, 0, 3);

        const std::vector<uint32_t> pixels = PagePixels();
        page = Texture_CreateFromPixels(16, 16, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
        ASSERT_EQ(page, 0);
        entry = TexturePageEntry{4, 4, 8, 8, 3, 2, 8, 8, 14, 12, int16_t(page)};
    }
    void TearDown() override
    {
        Graphics_EndFrame(false);
        Sprite_FreeAll();
        Texture_FreeAll();
        TextureHandle_Reset();
        GraphicsTest::TearDown();
    }

    ::testing::AssertionResult Check(const char* name)
    {
        const std::vector<uint32_t> pixels = FramePixels();
        return Golden_Check(std::string(VELOCARA_SOURCE_DIR "/tests/Sprites/golden/") + name, VELOCARA_BINARY_DIR,
                            pixels.data(), width, height);
    }
    uint32_t At(int x, int y)
    {
        const std::vector<uint32_t> pixels = FramePixels();
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }

    // Calls a built-in through the gateway, as compiled game code does.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue_Real(0);
        VM_CallBuiltin(self, self, result, int(args.size()), index, pointers.data());
        return result;
    }

    int32_t page = -1;
    TexturePageEntry entry{};
};

std::vector<RValue> Reals(std::initializer_list<double> values)
{
    std::vector<RValue> out;
    for (double v : values)
        out.push_back(RValue_Real(v));
    return out;
}

}  // namespace

// trimmed_entry_forms.png: the trimmed entry drawn plain at (10, 4), scaled 2 at
// (24, 2), its part (the full image's 6 x 6 top-left corner) at (48, 4), turned
// 90 degrees at (4, 44), with four corner colours at (20, 28), through four
// corners at (34, 26) and tiled across the view from (2, 46).
TEST_F(SpriteDraw, TrimmedEntryAtEveryQuadForm)
{
    EXPECT_TRUE(TexturePageEntry_Draw(&entry, 10, 4));
    EXPECT_EQ(At(12, 8), kClear);
    EXPECT_EQ(At(13, 8), kRed);  // drawn at x = 10, the trimmed image starts at 13
    EXPECT_TRUE(TexturePageEntry_DrawExt(&entry, 0, 0, 24, 2, 2, 2, 0, 0xFFFFFF, 1));
    EXPECT_EQ(At(29, 8), kClear);
    EXPECT_EQ(At(30, 8), kRed);  // at scale 2 the left edge is 24 + 2 x 3
    EXPECT_TRUE(TexturePageEntry_DrawPart(&entry, 0, 0, 6, 6, 48, 4, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(TexturePageEntry_DrawExt(&entry, 0, 0, 4, 44, 1, 1, 3.1415927f / 2, 0xFFFFFF, 1));
    EXPECT_TRUE(
        TexturePageEntry_DrawGeneral(&entry, 3, 2, 8, 8, 20, 28, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1));
    EXPECT_TRUE(TexturePageEntry_DrawPos(&entry, 34, 26, 46, 28, 44, 36, 36, 34, 0xFFFFFF, 1));
    Graphics_View.visibleRight = width;
    Graphics_View.visibleBottom = height;
    EXPECT_TRUE(TexturePageEntry_DrawTiled(&entry, 0, 0, 2, 46, 1, 1, true, false, 0xFFFFFF, 1));
    // A part wholly in the trimmed-away margin draws nothing but succeeds.
    EXPECT_TRUE(TexturePageEntry_DrawPart(&entry, 0, 0, 3, 2, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(Check("trimmed_entry_forms.png"));

    // A null entry or one whose page is no texture draws nothing and fails.
    TexturePageEntry orphan = entry;
    orphan.texture = 7;
    EXPECT_FALSE(TexturePageEntry_Draw(&orphan, 0, 0));
    EXPECT_FALSE(TexturePageEntry_Draw(nullptr, 0, 0));
    EXPECT_FALSE(Texture_DrawExt(5, 0, 0, 0, 0, 1, 1, 0, 0, 1));
}

// Tiled draws with positions and scales no tile arithmetic can hold (infinite,
// 1e300 as a float, no number, past 2^31): nothing is drawn and nothing
// overflows; a scale that is no finite number fails the draw.
TEST_F(SpriteDraw, TiledDrawsOfHostilePlacesAndScales)
{
    Graphics_View.visibleRight = width;
    Graphics_View.visibleBottom = height;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float hostile[] = {inf, -inf, nan, float(1e300), 3e38f, -3e38f, 3e9f, -3e9f};
    for (float bad : hostile) {
        SCOPED_TRACE(bad);
        for (int which = 0; which < 4; ++which) {
            float place[4] = {2, 46, 1, 1};
            place[which] = bad;
            const bool scale = which >= 2;
            const bool finite = std::isfinite(bad);
            for (bool across : {false, true}) {
                const bool a = TexturePageEntry_DrawTiled(&entry, 0, 0, place[0], place[1], place[2], place[3], across,
                                                          true, 0xFFFFFF, 1);
                const bool b = Texture_DrawTiled(page, 0, 0, place[0], place[1], place[2], place[3], across, true, 0, 0,
                                                 float(width), float(height), 0xFFFFFF, 1);
                if (scale && !finite) {
                    EXPECT_FALSE(a);
                    EXPECT_FALSE(b);
                }
            }
        }
    }
    // Far regions of the whole-texture form: no tile start is counted to them one by one.
    EXPECT_FALSE(Texture_DrawTiled(page, 0, 0, 0, 0, 1, 1, true, true, 1e9f, 1e9f, 10, 10, 0xFFFFFF, 1));
    EXPECT_TRUE(Texture_DrawTiled(page, 0, 0, 0, 0, 1, 1, true, true, 4e8f, 4e8f, 10, 10, 0xFFFFFF, 1));
}

// sprite_builtins.png: a one-frame sprite of the trimmed entry, origin (7, 6),
// drawn by the built-ins: plain at (10, 10), scaled 2 at (30, 14), turned 90 at
// (54, 12), tinted red at half alpha at (10, 30), the full image's part (3, 2,
// 6, 6) at (20, 36), stretched to 20 x 6 at (40, 30) and with four corner
// colours at (52, 36).
TEST_F(SpriteDraw, SpritesThroughTheBuiltins)
{
    datawin::DataWin w;
    datawin::PageEntry e{4, 4, 8, 8, 3, 2, 8, 8, 14, 12, 0};
    const auto marks = datawin::AddTexturePageEntries(w, {e});
    datawin::Sprite s = SpriteRecord("spr_hero", 14, 12, marks);
    s.originX = 7;
    s.originY = 6;
    datawin::AddSprites(w, {s}, true);
    std::vector<uint8_t> file = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(file, "SPRT", &where));
    ChunkReader chunk(file.data(), uint32_t(file.size()), "SPRT", where.payload, where.length);
    ASSERT_TRUE(Sprite_LoadChunk(chunk)) << chunk.Error();
    InitFunctions_Graphics();

    Call("draw_sprite", Reals({0, 0, 10, 10}));
    Call("draw_sprite_ext", Reals({0, 0, 30, 14, 2, 2, 0, 0xFFFFFF, 1}));
    Call("draw_sprite_ext", Reals({0, 0, 54, 12, 1, 1, 90, 0xFFFFFF, 1}));
    Call("draw_sprite_ext", Reals({0, 0, 10, 30, 1, 1, 0, 0x0000FF, 0.5}));
    Call("draw_sprite_part", Reals({0, 0, 3, 2, 6, 6, 20, 36}));
    Call("draw_sprite_stretched", Reals({0, 0, 40, 30, 20, 6}));
    Call("draw_sprite_general", Reals({0, 0, 3, 2, 8, 8, 52, 36, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1}));
    EXPECT_TRUE(Check("sprite_builtins.png"));

    // A sprite that does not exist is refused with the built-in's message.
    output.clear();
    Call("draw_sprite", Reals({9, 0, 0, 0}));
    EXPECT_NE(output.find("Trying to draw non-existing sprite."), std::string::npos) << output;
}

// A background layer drawn for a view at the ends of int (a saved game holding
// a position of 0x7fffffff puts the camera there): the view's size, 2^32, is
// measured without overflowing.
TEST_F(SpriteDraw, ABackgroundLayerOverAViewAtTheEndsOfInt)
{
    datawin::DataWin w;
    const auto marks = datawin::AddTexturePageEntries(w, {datawin::PageEntry{4, 4, 8, 8, 3, 2, 8, 8, 14, 12, 0}});
    datawin::AddSprites(w, {SpriteRecord("spr_back", 14, 12, marks)}, true);
    std::vector<uint8_t> file = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(file, "SPRT", &where));
    ChunkReader chunk(file.data(), uint32_t(file.size()), "SPRT", where.payload, where.length);
    ASSERT_TRUE(Sprite_LoadChunk(chunk)) << chunk.Error();
    output.clear();
    LayerBackground background{};
    background.visible = true;
    background.spriteIndex = 0;
    background.htiled = background.vtiled = true;
    background.xscale = background.yscale = 1;
    background.blend = 0xFFFFFF;
    background.alpha = 1;
    CLayerBackgroundElement element;
    element.m_pBackground = &background;
    CLayer layer;
    Layer_DrawBackgroundElement(CullRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, &layer, &element);
    EXPECT_EQ(output, "");
}

TEST_F(SpriteDraw, CullingUsesTheRadius)
{
    datawin::DataWin w;
    const auto marks = datawin::AddTexturePageEntries(w, {datawin::PageEntry{4, 4, 8, 8, 3, 2, 8, 8, 14, 12, 0}});
    datawin::Sprite s = SpriteRecord("spr_c", 14, 12, marks);
    s.originX = 7;
    s.originY = 6;
    datawin::AddSprites(w, {s}, true);
    std::vector<uint8_t> file = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(file, "SPRT", &where));
    ChunkReader chunk(file.data(), uint32_t(file.size()), "SPRT", where.payload, where.length);
    ASSERT_TRUE(Sprite_LoadChunk(chunk));
    CSprite* sprite = Sprite_Get(0);
    ASSERT_EQ(sprite->m_cullRadius, 10);
    Graphics_View.cullLeft = 0;
    Graphics_View.cullTop = 0;
    Graphics_View.cullRight = width;
    Graphics_View.cullBottom = height;
    Graphics_View.cullStale = false;
    VertexBuilder_Flush();
    struct Case
    {
        float x, xscale;
        bool drawn;
    };
    for (const Case c : {Case{-11, 1, false}, Case{-10, 1, true}, Case{-21, 2, false}, Case{-20, -2, true}}) {
        const int64_t before = DrawCalls();
        sprite->DrawExt(0, c.x, 20, c.xscale, 1, 0, 0xFFFFFF, 1);
        VertexBuilder_Flush();
        EXPECT_EQ(DrawCalls() - before, c.drawn ? 1 : 0) << c.x << " scale " << c.xscale;
    }
}

TEST_F(SpriteDraw, ZeroSizesDoNotDivide)
{
    TexturePageEntry flat = entry;
    flat.cropWidth = 0;
    flat.fullWidth = 0;
    EXPECT_TRUE(TexturePageEntry_DrawPart(&flat, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(flat.cropWidth, 1);  // drawn as 1 and kept
    EXPECT_FALSE(TexturePageEntry_DrawTiled(&flat, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    CSprite empty;
    empty.m_width = 0;
    empty.DrawStretched(0, 0, 0, 10, 10, 0xFFFFFF, 1);  // no frames, no size: nothing
    EXPECT_FALSE(Texture_DrawTiled(page, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 64, 56, 0xFFFFFF, 1));
}

// A sprite made from bitmaps draws from textures of its own.
TEST_F(SpriteDraw, SpritesOfBitmapsDrawFromTheirOwnTextures)
{
    const std::vector<uint32_t> pixels(4 * 3, kGreen);
    std::vector<CBitmap32> frames;
    frames.emplace_back(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 3);
    CSprite sprite;
    sprite.SetFrameBitmaps(std::move(frames));
    sprite.CreateRuntimeTextures();
    sprite.BuildOwnedEntries();
    ASSERT_EQ(sprite.m_runtimeTextures.size(), 1u);
    const int32_t id = sprite.m_runtimeTextures[0];
    EXPECT_TRUE(Texture_Exists(id));
    EXPECT_FLOAT_EQ(Texture_GetUVWidth(id), 1.0f);    // 4 pixels of a 4-pixel texture
    EXPECT_FLOAT_EQ(Texture_GetUVHeight(id), 0.75f);  // 3 of a 4-pixel one
    sprite.Draw(0, 20, 20);
    EXPECT_EQ(At(23, 22), kGreen);
    EXPECT_EQ(At(24, 22), kClear);
    sprite.Clear();
    EXPECT_FALSE(Texture_Exists(id));
}

TEST_F(SpriteDraw, SamplingBuiltinsSetTheStages)
{
    InitFunctions_Graphics();
    Call("texture_set_interpolation_ext", Reals({2, 1}));
    EXPECT_EQ(CGPUState::GetSamplerState(2, SS_MAGFILTER), 1u);
    EXPECT_EQ(CGPUState::GetSamplerState(1, SS_MAGFILTER), 0u);
    Call("texture_set_interpolation_ext", Reals({8, 1}));  // no stage 8: nothing changes
    Call("texture_set_repeat", Reals({1}));
    EXPECT_EQ(CGPUState::GetSamplerState(7, SS_ADDRESSU), 0u);
    Call("texture_set_repeat_ext", Reals({7, 0}));
    EXPECT_EQ(CGPUState::GetSamplerState(7, SS_ADDRESSU), 1u);
    Call("texture_set_interpolation", Reals({0}));
    EXPECT_EQ(CGPUState::GetSamplerState(2, SS_MAGFILTER), 0u);
}

TEST_F(SpriteDraw, TextureHandlesAreCheckedNumbers)
{
    InitFunctions_Graphics();
    datawin::DataWin w;
    datawin::PageEntry e{4, 4, 8, 8, 3, 2, 8, 8, 14, 12, 0};
    const auto marks = datawin::AddTexturePageEntries(w, {e});
    datawin::AddSprites(w, {SpriteRecord("spr_a", 14, 12, marks)}, true);
    std::vector<uint8_t> file = w.Build();
    datawin::ChunkLocation where;
    ASSERT_TRUE(datawin::FindChunk(file, "SPRT", &where));
    ChunkReader chunk(file.data(), uint32_t(file.size()), "SPRT", where.payload, where.length);
    ASSERT_TRUE(Sprite_LoadChunk(chunk));

    RValue handle = Call("sprite_get_texture", Reals({0, 0}));
    ASSERT_EQ(handle.Kind(), RValueKind::Ptr);
    TexturePageEntry* resolved = nullptr;
    int32_t id = -1;
    ASSERT_TRUE(TextureHandle_Resolve(KTGetPtrOrInt(&handle, 0), &resolved, &id));
    EXPECT_EQ(resolved, Sprite_Get(0)->GetFrameEntry(0));
    // Numbers that name no texture and no entry are refused, never dereferenced.
    EXPECT_FALSE(TextureHandle_Resolve(20000, &resolved, &id));
    EXPECT_FALSE(TextureHandle_Resolve(kTextureEntryHandleBase + 5, &resolved, &id));

    RValue uvs = Call("texture_get_uvs", {handle});
    RValue u0, tx;
    ASSERT_TRUE(RValue_GetElement(&u0, &uvs, 0));
    ASSERT_TRUE(RValue_GetElement(&tx, &uvs, 4));
    EXPECT_DOUBLE_EQ(u0.val, 4.0 / 16.0);
    EXPECT_DOUBLE_EQ(tx.val, 3.0);
    RValue fallback = Call("texture_get_uvs", Reals({20000}));
    RValue right;
    ASSERT_TRUE(RValue_GetElement(&right, &fallback, 2));
    EXPECT_DOUBLE_EQ(right.val, 1.0);
    EXPECT_EQ(Call("texture_exists", Reals({double(page)})).val, 1.0);
    EXPECT_EQ(Call("texture_exists", Reals({20000})).val, 0.0);
    RValue_Free(&uvs);
    RValue_Free(&fallback);
}
