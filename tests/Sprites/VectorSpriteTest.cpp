// Vector sprites: records of the SPRT chunk and vector sprite files made with
// tools/datawin, drawn on the software device through the drawing built-ins
// (fills, gradients, bitmap fills, colour transforms and stencil clipping,
// compared with a golden image), the shape built-ins, the reader's edge cases
// and damaged data, which is refused with a clear message.
#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Function/Function_Graphics.h"
#include "Graphics/GraphicsFixture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "IO/LoadSave.h"
#include "Runner/Main.h"
#include "SpriteFixture.h"
#include "Sprite/Sprite_Vector.h"
#include "support/Golden.h"
#include "tools/datawin/DataWin_Vector.h"
#include "support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFF00FFFFu;
constexpr uint32_t kClear = 0xFF402010u;
constexpr float kPx = 20.0f;  // twentieths of a pixel

datawin::VectorShapeItem Shape(int32_t id, datawin::VectorFillStyle fill, std::vector<datawin::VectorShapePart> parts,
                               std::vector<uint32_t> lines = {})
{
    datawin::VectorShapeItem item;
    item.id = id;
    datawin::VectorShapeSubshape sub;
    sub.fills = {fill};
    sub.lines = std::move(lines);
    sub.parts = std::move(parts);
    item.subshapes = {sub};
    return item;
}

datawin::VectorFillStyle Solid(uint32_t colour)
{
    datawin::VectorFillStyle f;
    f.colour = colour;
    return f;
}

datawin::VectorPlacedObject Place(int32_t item, int32_t depth, float x, float y, float scale = 1)
{
    datawin::VectorPlacedObject o;
    o.item = item;
    o.depth = depth;
    o.matrix.m[0] = o.matrix.m[4] = scale;
    o.matrix.m[2] = x * kPx;
    o.matrix.m[5] = y * kPx;
    return o;
}

// The scene of the golden image: a red square; a gradient clipped to a small
// square by a clip object of depth 4; a green triangle with a yellow line over
// it at depth 5, no longer clipped; a bitmap fill tiled twice; a square whose
// colour transform turns red into magenta.
datawin::VectorShapeData Scene()
{
    datawin::VectorShapeData d;
    d.items.push_back(Shape(10, Solid(kRed), {datawin::VectorSquarePart(0, 0, 10 * kPx, 0)}));
    datawin::VectorFillStyle gradient;
    gradient.kind = 2;
    gradient.matrix.m[0] = 32768.0f / (16 * kPx);
    gradient.matrix.m[2] = -16384.0f;
    gradient.stops = {{0, kRed}, {255, kBlue}};
    d.items.push_back(Shape(11, gradient, {datawin::VectorSquarePart(0, 0, 16 * kPx, 0)}));
    datawin::VectorShapePart triangle;
    triangle.fillStyle = 0;
    triangle.lineStyle = 0;
    triangle.fillPoints = {0, 0, 16 * kPx, 16 * kPx, 0, 16 * kPx};
    triangle.fillTriangles = {0, 1, 2};
    triangle.linePoints = {0, 7 * kPx, 16 * kPx, 7 * kPx, 16 * kPx, 9 * kPx, 0, 9 * kPx};
    triangle.lineTriangles = {0, 1, 2, 0, 2, 3};
    d.items.push_back(Shape(12, Solid(kGreen), {triangle}, {kYellow}));
    datawin::VectorShapeItem bitmap;
    bitmap.kind = 2;
    bitmap.id = 20;
    bitmap.bitmapType = 6;
    bitmap.width = bitmap.height = 2;
    for (uint32_t c : {kRed, kGreen, kBlue, kWhite})
        for (int i = 0; i < 4; ++i)
            bitmap.data.push_back(uint8_t(c >> (8 * i)));
    d.items.push_back(bitmap);
    datawin::VectorFillStyle bitmapFill;
    bitmapFill.kind = 3;
    bitmapFill.bitmapId = 20;
    bitmapFill.matrix.m[0] = bitmapFill.matrix.m[4] = 1.0f / (4 * kPx);  // a texel every 4 pixels
    d.items.push_back(Shape(13, bitmapFill, {datawin::VectorSquarePart(0, 0, 16 * kPx, 0)}));

    datawin::VectorFrameRecord f;
    f.objects.push_back(Place(0, 1, 2, 2));
    datawin::VectorPlacedObject clip = Place(0, 2, 24, 4, 0.8f);
    clip.clipDepth = 4;
    f.objects.push_back(clip);
    f.objects.push_back(Place(1, 3, 20, 2));
    f.objects.push_back(Place(2, 5, 40, 2));
    f.objects.push_back(Place(4, 6, 2, 24));
    datawin::VectorPlacedObject tinted = Place(0, 7, 24, 26);
    tinted.colourMul[1] = 0;
    tinted.colourAdd[2] = 255;
    f.objects.push_back(tinted);
    d.frames = {f};
    d.right = 64 * kPx;
    d.bottom = 48 * kPx;
    return d;
}

// Red as a fill drawn in white comes out: each channel is scaled by 255 / 256.
bool Reddish(uint32_t p) { return (p & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) < 0x20 && ((p >> 16) & 0xFF) < 0x20; }

class VectorSprites : public GraphicsTest
{
protected:
    void SetUp() override
    {
        width = 64;
        height = 48;
        GraphicsTest::SetUp();
        g_GameInfo.newerModel = true;
        Sprite_FreeAll();
        ASSERT_TRUE(Graphics_BeginFrame());
        WarmUpBatch();
        std::string patternText = TestTempPath("velocara-vector-XXXXXX");
        char* pattern = patternText.data();
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/save");
        g_GameFile = root + "/data.win";
        Runner_ForgetBundleDirectory();
        Runner_SetSaveDirectoryCache(root + "/save/");
        LoadSave_Reset();
        InitFunctions_Graphics();
    }
    void TearDown() override
    {
        if (scene >= 0) Surface_PopTarget();
        Graphics_EndFrame(false);
        Sprite_FreeAll();
        Surface_Reset();
        Texture_FreeAll();
        TextureHandle_Reset();
        LoadSave_Reset();
        Runner_SetSaveDirectoryCache("");
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        std::filesystem::remove_all(root);
        Function_Clear();
        GraphicsTest::TearDown();
    }

    // Loads one vector sprite record of the body given (the vector version
    // word, then the data); false with the chunk's message in error.
    bool LoadRecord(const std::vector<uint8_t>& body)
    {
        datawin::DataWin w;
        datawin::Sprite s;
        s.name = "spr_vector";
        s.extended = true;
        s.kind = 1;
        s.body = body;
        datawin::AddSprites(w, {s}, true);
        file = w.Build();
        datawin::ChunkLocation where;
        if (!datawin::FindChunk(file, "SPRT", &where)) return false;
        ChunkReader chunk(file.data(), uint32_t(file.size()), "SPRT", where.payload, where.length);
        const bool ok = Sprite_LoadChunk(chunk);
        error = chunk.Error();
        return ok;
    }

    // Draws onto a surface with a depth-stencil buffer, as the application surface has.
    void BeginScene()
    {
        scene = Surface_Create(width, height, -1);
        ASSERT_GE(scene, 0);
        ASSERT_TRUE(Surface_SetTarget(0, scene));
        Graphics_Clear(kClear, 1.0f, 0, 3);
    }
    std::vector<uint32_t> ScenePixels()
    {
        VertexBuilder_Flush();
        return Pixels(DeviceTexture_Handle(Texture_GetDeviceTexture(Surface_GetTexture(scene))), width, height);
    }
    ::testing::AssertionResult CheckScene(const char* name)
    {
        const std::vector<uint32_t> pixels = ScenePixels();
        return Golden_Check(std::string(VELOCARA_SOURCE_DIR "/tests/Sprites/golden/") + name, VELOCARA_BINARY_DIR,
                            pixels.data(), width, height);
    }

    RValue Call(const char* name, std::vector<RValue> args)
    {
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue_Real(0);
        VM_CallBuiltin(nullptr, nullptr, result, int(args.size()), index, pointers.data());
        for (RValue& a : args)  // the copies hold references of their own
            RValue_Free(&a);
        return result;
    }
    static std::vector<RValue> Reals(std::initializer_list<double> values)
    {
        std::vector<RValue> out;
        for (double v : values)
            out.push_back(RValue_Real(v));
        return out;
    }

    std::string root, error;
    std::vector<uint8_t> file;
    int32_t scene = -1;
};

}  // namespace

// vector_sprite.png: the scene of Scene() drawn by draw_sprite at (0, 0); the
// red square again by draw_shape, turned 30 degrees and tinted, at (50, 36).
TEST_F(VectorSprites, FillsGradientsBitmapsAndClipsThroughTheBuiltins)
{
    ASSERT_TRUE(LoadRecord(datawin::VectorBody(Scene()))) << error;
    const CSprite* s = Sprite_Get(0);
    ASSERT_EQ(s->m_kind, kSpriteVector);
    EXPECT_EQ(s->m_frameCount, 1);
    EXPECT_EQ(s->m_width, 64);
    EXPECT_EQ(s->m_height, 48);
    BeginScene();
    Call("draw_sprite", Reals({0, 0, 0, 0}));
    Call("draw_shape", Reals({0, 10, 0, 0, 50, 34, 0.8, 0.8, 30, 0xFFFFFF, 0xFFFFFF, 1}));
    EXPECT_TRUE(CheckScene("vector_sprite.png"));
    // The clip held the gradient to its square: outside it, the clear colour.
    const std::vector<uint32_t> pixels = ScenePixels();
    EXPECT_EQ(pixels[size_t(3 * width + 21)], kClear);
    EXPECT_EQ(output.find("Trying"), std::string::npos) << output;
}

TEST_F(VectorSprites, CollisionShapeAndTheOtherShapeBuiltins)
{
    ASSERT_TRUE(LoadRecord(datawin::VectorBody(Scene()))) << error;
    struct Case
    {
        double id, x, y, angle, scale, px, py;
        bool hit;
    } cases[] = {
        {10, 100, 100, 0, 1, 105, 105, true},    // inside the 10-pixel square
        {10, 100, 100, 0, 1, 111, 105, false},   // past its right edge
        {10, 100, 100, 0, 2, 115, 115, true},    // scaled twice
        {10, 100, 100, 90, 1, 105, 95, true},    // turned 90 degrees: it lies above
        {10, 100, 100, 90, 1, 105, 105, false},  //   and no longer below
        {20, 100, 100, 0, 1, 100, 100, false},   // a bitmap item is no shape
        {99, 100, 100, 0, 1, 100, 100, false},   // no such item
    };
    for (const Case& c : cases) {
        RValue r = Call("collision_shape", Reals({0, c.id, c.x, c.y, c.angle, c.scale, c.scale, c.px, c.py}));
        EXPECT_EQ(r.Kind(), RValueKind::Bool);
        EXPECT_EQ(r.val != 0, c.hit) << c.id << " " << c.angle << " " << c.px << "," << c.py;
    }
    // draw_shape_string draws nothing; a missing sprite is reported by all three.
    BeginScene();
    std::vector<RValue> args = Reals({0, 0, 0, 1, 1, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 1});
    RValue text;
    RValue_MakeString(&text, "text");
    args[2] = text;
    RValue r = Call("draw_shape_string", args);
    RValue_Free(&args[2]);
    RValue_Free(&text);
    for (uint32_t p : ScenePixels())
        ASSERT_EQ(p, kClear);
    for (const char* name : {"draw_shape", "collision_shape"}) {
        output.clear();
        r = Call(name, Reals({7, 10, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}));
        EXPECT_NE(output.find("Trying to draw non-existing sprite."), std::string::npos) << name;
    }
    // The shape clip stack: a clip shape, a shape it clips, then -2 removes it.
    r = Call("draw_shape", Reals({0, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}));
    r = Call("draw_shape", Reals({0, 10, 1, 5, 10, 10, 0.5, 0.5, 0, 0xFFFFFF, 0xFFFFFF, 1}));
    r = Call("draw_shape", Reals({0, 11, 2, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 0xFFFFFF, 1}));
    r = Call("draw_shape", Reals({0, -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}));
    const std::vector<uint32_t> pixels = ScenePixels();
    EXPECT_NE(pixels[size_t(12 * width + 12)], kClear) << "inside the clip";
    EXPECT_EQ(pixels[size_t(20 * width + 20)], kClear) << "outside the clip";
    EXPECT_EQ(CGPUState::GetRenderState(RS_STENCILENABLE), 0u);
}

TEST_F(VectorSprites, ReaderEdgeCases)
{
    // A header with the top bit set and 16 in the other bits: 16 bytes of
    // tables, then the version word.
    datawin::VectorShapeData d = Scene();
    std::vector<uint8_t> data = datawin::VectorData(d);
    std::vector<uint8_t> withTables = {0x10, 0, 0, 0x80, 7, 0, 0, 0};
    withTables.insert(withTables.end(), 16, 0xEE);
    withTables.insert(withTables.end(), data.begin() + 8, data.end());
    CSprite sprite;
    std::string why;
    ASSERT_TRUE(sprite.ReadVectorData(withTables.data(), withTables.size(), 3, 4, why)) << why;
    EXPECT_EQ(sprite.m_vector->jpegTables.size(), 16u);
    EXPECT_EQ(sprite.m_vector->items.size(), 5u);
    EXPECT_EQ(sprite.m_originX, 3);
    EXPECT_FALSE(sprite.m_precise) << "no masks, read at run time";

    // A radial gradient from red at 0 to blue at 255: red in the middle, blue
    // 31 texels away and further.
    VectorFill radial;
    radial.kind = 2;
    radial.gradientKind = 1;
    radial.stops = {{0, kRed}, {255, kBlue}};
    CSprite::BuildGradientTexture(radial);
    const std::vector<uint32_t> texels = Texture_ReadPixels(radial.texture, 0, 0, 64, 64);
    ASSERT_EQ(texels.size(), 64u * 64u);
    EXPECT_EQ(texels[31 * 64 + 31], kRed);
    EXPECT_EQ(texels[31 * 64 + 62], kBlue);
    EXPECT_EQ(texels[0], kBlue);
    EXPECT_EQ(CSprite::GradientColour(radial, -5), kRed);
    EXPECT_EQ(CSprite::GradientColour(radial, 300), kBlue);
    Texture_Free(radial.texture);

    // Run-length masks make the sprite precise at run time.
    d.masks = {{0x80 | 63, 0x00 | 63}};  // the top 64 pixels solid, the next 64 not
    d.maskWidth = 16;
    d.maskHeight = 8;
    data = datawin::VectorData(d);
    ASSERT_TRUE(sprite.ReadVectorData(data.data(), data.size(), 0, 0, why)) << why;
    EXPECT_EQ(sprite.m_width, 16);
    EXPECT_TRUE(sprite.m_precise);
    EXPECT_TRUE(sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 1, 1));
    EXPECT_FALSE(sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 1, 6));
}

TEST_F(VectorSprites, TooManyFillPointsSkipOnlyThatPart)
{
    datawin::VectorShapeData d = Scene();
    datawin::VectorShapePart huge;
    huge.fillStyle = 0;
    huge.fillPoints.assign(65537 * 2, 0.0f);
    huge.fillTriangles = {0, 1, 2};
    d.items[0].subshapes[0].parts.insert(d.items[0].subshapes[0].parts.begin(), huge);
    ASSERT_TRUE(LoadRecord(datawin::VectorBody(d))) << error;
    BeginScene();
    Call("draw_sprite", Reals({0, 0, 0, 0}));
    const std::vector<uint32_t> pixels = ScenePixels();
    EXPECT_NE(output.find("SWF subshape has too many verts!!"), std::string::npos);
    EXPECT_TRUE(Reddish(pixels[size_t(5 * width + 5)])) << "the square's own part still draws";
}

TEST_F(VectorSprites, DamagedRecordsAreRefused)
{
    const std::vector<uint8_t> good = datawin::VectorData(Scene());
    // Cut anywhere, the data are refused with the reader's message and
    // nothing is read past them.
    CSprite sprite;
    for (size_t cut = 0; cut < good.size(); cut += 4) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        std::string why;
        EXPECT_FALSE(sprite.ReadVectorData(part.data(), part.size(), 0, 0, why)) << cut;
        EXPECT_FALSE(why.empty()) << cut;
        EXPECT_EQ(sprite.m_vector, nullptr) << cut;
    }
    struct Case
    {
        const char* what;
        std::function<void(datawin::VectorShapeData&)> damage;
    } cases[] = {
        {"a fill triangle index", [](auto& d) { d.items[0].subshapes[0].parts[0].fillTriangles[1] = 9; }},
        {"a fill triangle index", [](auto& d) { d.items[0].subshapes[0].parts[0].fillTriangles[0] = -1; }},
        {"a line triangle index", [](auto& d) { d.items[2].subshapes[0].parts[0].lineTriangles[2] = 4; }},
    };
    for (const Case& c : cases) {
        datawin::VectorShapeData d = Scene();
        c.damage(d);
        ASSERT_FALSE(LoadRecord(datawin::VectorBody(d))) << c.what;
        EXPECT_NE(error.find("sprite spr_vector: vector data damaged: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
    // Counts far past the data: refused before anything is made for them.
    std::vector<uint8_t> counts = good;
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(&counts[8], &huge, 4);  // the item count
    std::vector<uint8_t> body = {7, 0, 0, 0};
    body.insert(body.end(), counts.begin(), counts.end());
    ASSERT_FALSE(LoadRecord(body));
    EXPECT_NE(error.find("the item count"), std::string::npos) << error;
    // A vector sprite file with damaged data is not added.
    std::ofstream(root + "/save/bad.kts", std::ios::binary).write(reinterpret_cast<const char*>(counts.data()),
                                                                  std::streamsize(counts.size()));
    EXPECT_EQ(Sprite_Add("bad.kts", 1, false, false, false, false, 0, 0), -1);
    EXPECT_NE(output.find("sprite_add: bad.kts: vector data damaged: the item count"), std::string::npos) << output;
}

TEST_F(VectorSprites, VectorSpriteFilesAddSprites)
{
    const std::vector<uint8_t> data = datawin::VectorData(Scene());
    std::ofstream(root + "/save/scene.kts", std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                                    std::streamsize(data.size()));
    const int32_t index = Sprite_Add("scene.kts", 1, false, false, false, false, 5, 6);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_Get(index);
    EXPECT_EQ(s->m_kind, kSpriteVector);
    EXPECT_EQ(s->m_originX, 5);
    EXPECT_EQ(s->m_bbox.right, 64);
    BeginScene();
    Call("draw_sprite_ext", Reals({double(index), 0, 5, 6, 1, 1, 0, 0xFFFFFF, 1}));
    EXPECT_TRUE(Reddish(ScenePixels()[size_t(5 * width + 5)]));
}

TEST_F(VectorSprites, AntialiasingAddsAFadingFringe)
{
    datawin::VectorShapeData d;
    datawin::VectorShapePart square = datawin::VectorSquarePart(0, 0, 20 * kPx, 0);
    square.fillEdgePairs = {0, 1, 1, 2, 2, 3, 3, 0};
    square.fillEdgePoints = {-1, -1, 1, -1, 1, 1, -1, 1};
    d.items.push_back(Shape(10, Solid(kRed), {square}));
    d.frames.resize(1);
    d.frames[0].objects.push_back(Place(0, 1, 0, 0));
    d.right = d.bottom = 20 * kPx;
    ASSERT_TRUE(LoadRecord(datawin::VectorBody(d))) << error;
    BeginScene();
    auto covered = [&] {
        int64_t n = 0;
        for (uint32_t p : ScenePixels())
            n += p != kClear;
        return n;
    };
    Call("draw_sprite_ext", Reals({0, 0, 20, 14, 1, 1, 30, 0xFFFFFF, 1}));
    const int64_t plain = covered();
    Graphics_Clear(kClear, 1.0f, 0, 3);
    Call("draw_enable_swf_aa", Reals({1}));
    Call("draw_set_swf_aa_level", Reals({1}));
    Call("draw_sprite_ext", Reals({0, 0, 20, 14, 1, 1, 30, 0xFFFFFF, 1}));
    const int64_t smooth = covered();
    EXPECT_GT(plain, 300);
    EXPECT_GT(smooth, plain) << "the fringe covers the pixels along the edges";
    EXPECT_LT(smooth, plain + 200);
    Call("draw_enable_swf_aa", Reals({0}));
}

TEST_F(VectorSprites, TiledFramesCoverTheArea)
{
    datawin::VectorShapeData d;
    d.items.push_back(Shape(10, Solid(kRed), {datawin::VectorSquarePart(0, 0, 4 * kPx, 0)}));
    d.frames.resize(1);
    d.frames[0].objects.push_back(Place(0, 1, 0, 0));
    d.right = d.bottom = 8 * kPx;  // a red 4-pixel square in each 8-pixel tile
    ASSERT_TRUE(LoadRecord(datawin::VectorBody(d))) << error;
    BeginScene();
    CSprite* s = Sprite_Get(0);
    s->DrawTiled(0, 2, 3, 1, 1, true, true, 0, 0, float(width), float(height), 0xFFFFFF, 1);
    const std::vector<uint32_t> pixels = ScenePixels();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inSquare = (x - 2 + 8) % 8 < 4 && (y - 3 + 8) % 8 < 4;
            ASSERT_EQ(Reddish(pixels[size_t(y * width + x)]), inSquare) << x << "," << y;
        }
    // A tile far smaller than a pixel over the area draws nothing and returns.
    Graphics_Clear(kClear, 1.0f, 0, 3);
    s->DrawTiled(0, 0, 0, 1e-6f, 1e-6f, true, true, 0, 0, 1e6f, 1e6f, 0xFFFFFF, 1);
    for (uint32_t p : ScenePixels())
        ASSERT_EQ(p, kClear);
}

// Shape data as the fuzzer found it: bounds that are no number (the sprite is
// then 0 by 0), and colour transforms of words at the ends of int (each
// channel is worked out in 64 bits and held to 0..255: a red fill multiplied
// by 2^31-1 stays red, its other channels nothing).
TEST_F(VectorSprites, BoundsThatAreNoNumberAndHugeColourTransforms)
{
    datawin::VectorShapeData d = Scene();
    d.left = d.top = d.right = d.bottom = std::nanf("");
    std::vector<uint8_t> data = datawin::VectorData(d);
    CSprite sprite;
    std::string why;
    ASSERT_TRUE(sprite.ReadVectorData(data.data(), data.size(), 0, 0, why)) << why;
    EXPECT_EQ(sprite.m_width, 0);
    EXPECT_EQ(sprite.m_height, 0);

    // The red square twice: at (2, 2) every colour channel added far below
    // 0 (black, alpha kept), at (30, 20) only multiplied (red).
    d = Scene();
    datawin::VectorPlacedObject black = Place(0, 1, 2, 2), red = Place(0, 2, 30, 20);
    for (int i = 0; i < 4; ++i) {
        black.colourMul[i] = red.colourMul[i] = INT32_MAX;
        black.colourAdd[i] = i == 3 ? 0 : INT32_MIN + 1;
    }
    d.frames[0].objects = {black, red};
    ASSERT_TRUE(LoadRecord(datawin::VectorBody(d))) << error;
    BeginScene();
    Call("draw_sprite", Reals({0, 0, 0, 0}));
    const std::vector<uint32_t> pixels = ScenePixels();
    EXPECT_EQ(pixels[size_t(6 * width + 6)], 0xFF000000u);
    EXPECT_TRUE(Reddish(pixels[size_t(24 * width + 34)]));
}
