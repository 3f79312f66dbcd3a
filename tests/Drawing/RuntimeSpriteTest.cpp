// Sprites and backgrounds made while the game runs, through the built-ins as
// game code calls them: image files of every kind the decoders take, strips,
// files that are missing, damaged or too large, downloads (which this build
// cannot make), copies, merges and deletion.
#include "Background/Background_Main.h"
#include "DrawingFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Networking/Http_Queue.h"
#include "Networking/LoopbackHttp.h"
#include "Runner/Main.h"
#include "Sprite/Sprite_Main.h"
#include "tools/datawin/DataWin_Image.h"

#include <filesystem>
#include <zlib.h>
#include <fstream>
#include <unistd.h>

namespace {

class RuntimeSprites : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 64;
        height = 48;
        DrawingTest::SetUp();
        InitFunctions_Resource();
        Surface_RegisterBuiltins();
        Surface_Reset();
        folder = std::filesystem::temp_directory_path() / ("velocara-rtsprite-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "save");
        Runner_SetSaveDirectoryCache((folder / "save").string() + "/");
        g_GameFile = (folder / "data.win").string();
        Runner_ForgetBundleDirectory();
        Sprite_FreeAll();
        Background_FreeAll();
        Http_Reset();
    }
    void TearDown() override
    {
        Http_Reset();
        Sprite_FreeAll();
        Background_FreeAll();
        Surface_Reset();
        Runner_SetSaveDirectoryCache("");
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        std::filesystem::remove_all(folder);
        DrawingTest::TearDown();
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static double Call(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Real(name, args);
    }
    // A built-in whose result is undefined.
    static void Run(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = FunctionsFixture::Call(name, args);
        RValue_Free(&r);
    }
    static RValue S(const char* text) { return FunctionsFixture::Str(text); }
    static RValue N(double d) { return RValue_Real(d); }
    // sprite_add (name, frames, remove background, smooth, origin x, origin y).
    static double Add(const char* name, double frames = 1, double removeBackground = 0)
    {
        return Call("sprite_add", {S(name), N(frames), N(removeBackground), N(0), N(0), N(0)});
    }

    std::filesystem::path folder;
};

// A 96 x 32 strip: three 32 x 32 frames, red, green and blue, each with a
// white pixel at its top-left corner.
datawin::Image Strip()
{
    datawin::Image image(96, 32, 0xFF0000FFu);
    image.FillRect(32, 0, 32, 32, 0xFF00FF00u);
    image.FillRect(64, 0, 32, 32, 0xFFFF0000u);
    for (int f = 0; f < 3; ++f)
        image.FillRect(f * 32, 0, 1, 1, 0xFFFFFFFFu);
    return image;
}

datawin::GifFrame GifPicture()
{
    datawin::GifFrame gif;
    gif.screenWidth = gif.width = 4;
    gif.screenHeight = gif.height = 2;
    gif.palette = {0x0000FF, 0x00FF00};
    gif.indexes = {0, 0, 1, 1, 0, 0, 1, 1};
    return gif;
}

// A 16 x 16 page as the game data's pages are: a 4 x 4 red area at (2, 2)
// with a white top-left pixel, trimmed by 1 from a 6 x 6 image; and a 4 x 4
// green area at (8, 8) with a blue top-left pixel, the half-size copy of a
// 12 x 12 image trimmed by 2.
constexpr uint32_t kPageRed = 0xFF0000FFu, kPageGreen = 0xFF00FF00u, kPageBlue = 0xFFFF0000u;
std::vector<uint32_t> DataPage()
{
    std::vector<uint32_t> page(16 * 16, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            page[size_t(y + 2) * 16 + size_t(x + 2)] = x == 0 && y == 0 ? 0xFFFFFFFFu : kPageRed;
            page[size_t(y + 8) * 16 + size_t(x + 8)] = x == 0 && y == 0 ? kPageBlue : kPageGreen;
        }
    return page;
}

}  // namespace

DRAWING_ON_BOTH_DEVICES(RuntimeSprites);

// A copy of a sprite or background of the game data reads its image back from
// the texture page, so that the edits that need bitmaps of its own work on it.
// game_data_copies.png: the 6 x 6 sprite (red, its top-left pixel white, a
// transparent border) at (2, 2) and its copy at (12, 2); the 12 x 12
// background drawn from its half-size page copy (green, a blue 2 x 2 corner,
// a transparent border of 2) at (30, 2) and its copy at (46, 2).
TEST_P(RuntimeSpritesOnDevices, CopiesOfGameDataImagesOwnTheirBitmaps)
{
    const std::vector<uint32_t> pixels = DataPage();
    const int32_t page =
        Texture_CreateFromPixels(16, 16, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
    ASSERT_GE(page, 0);
    TexturePageEntry frame{2, 2, 4, 4, 1, 1, 4, 4, 6, 6, int16_t(page)};
    TexturePageEntry half{8, 8, 4, 4, 2, 2, 8, 8, 12, 12, int16_t(page)};

    const int32_t source = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(source);
    s->m_frameCount = 1;
    s->m_width = s->m_height = 6;
    s->m_entries.push_back(&frame);
    // The automatic box of a sprite without bitmaps reads the frames back.
    s->ComputeBoundingBox();
    EXPECT_EQ(s->m_bbox.left, 1);
    EXPECT_EQ(s->m_bbox.top, 1);
    EXPECT_EQ(s->m_bbox.right, 4);
    EXPECT_EQ(s->m_bbox.bottom, 4);

    const double copy = Call("sprite_duplicate", {N(source)});
    ASSERT_GE(copy, 0);
    CSprite* c = Sprite_Get(int32_t(copy));
    ASSERT_TRUE(c->HoldsFrameBitmaps());
    ASSERT_EQ(c->m_bitmaps.size(), 1u);
    EXPECT_EQ(c->m_bitmaps[0].GetWidth(), 6);
    EXPECT_EQ(c->m_bitmaps[0].Pixel(0, 0), 0u);
    EXPECT_EQ(c->m_bitmaps[0].Pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(c->m_bitmaps[0].Pixel(4, 4), kPageRed);
    EXPECT_NE(c->GetFrameEntry(0), &frame);
    EXPECT_NE(c->GetFrameEntry(0)->texture, page);
    EXPECT_EQ(s->GetFrameEntry(0), &frame);  // the source is unchanged

    // The copy draws as the source does.
    Do("draw_sprite", {double(source), 0, 2, 2});
    Do("draw_sprite", {copy, 0, 12, 2});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(At(12 + x, 2 + y), At(2 + x, 2 + y)) << x << "," << y;
    EXPECT_EQ(At(3, 3), 0xFFFFFFFFu);
    // The edits that need bitmaps of its own work on it.
    FunctionsFixture::ForgetErrors();
    Run("sprite_merge", {N(copy), N(copy)});
    Run("sprite_set_alpha_from_sprite", {N(copy), N(copy)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    EXPECT_EQ(c->m_frameCount, 2);
    EXPECT_EQ(c->m_bitmaps[1].Pixel(1, 1), 0xFFFFFFFFu);  // white keeps its alpha, red loses some
    EXPECT_LT(c->m_bitmaps[1].Pixel(4, 4) >> 24, 0xFFu);

    // A background whose page holds a half-size copy gets a half-size bitmap,
    // drawn at the full size.
    const int bg = Background_Add();
    CBackground* b = Background_Get(bg);
    b->m_pTPE = reinterpret_cast<const uint8_t*>(&half);
    b->m_width = b->m_height = 12;
    const double bcopy = Call("background_duplicate", {N(bg)});
    ASSERT_GE(bcopy, 0);
    CBackground* d = Background_Get(int(bcopy));
    ASSERT_NE(d->m_pBitmap, nullptr);
    EXPECT_EQ(d->m_pBitmap->GetWidth(), 6);
    EXPECT_EQ(d->m_pBitmap->GetHeight(), 6);
    EXPECT_EQ(d->m_pBitmap->Pixel(0, 0), 0u);
    EXPECT_EQ(d->m_pBitmap->Pixel(1, 1), kPageBlue);
    EXPECT_EQ(d->m_pBitmap->Pixel(4, 4), kPageGreen);
    ASSERT_NE(d->m_pOwnedTPE, nullptr);
    EXPECT_EQ(d->m_pOwnedTPE->cropWidth, 12);
    EXPECT_EQ(d->m_pOwnedTPE->fullHeight, 12);
    EXPECT_GE(d->m_textureId, 0);
    Do("draw_background", {double(bg), 30, 2});
    Do("draw_background", {bcopy, 46, 2});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(At(46 + x, 2 + y), At(30 + x, 2 + y)) << x << "," << y;
    EXPECT_EQ(At(32, 4), kPageBlue);
    EXPECT_TRUE(Check("game_data_copies.png"));
    output.clear();
    Run("background_set_alpha_from_background", {N(bcopy), N(bcopy)});
    EXPECT_EQ(output.find("Both bitmaps need to be duplicated first"), std::string::npos) << output;
    EXPECT_LT(d->m_pBitmap->Pixel(4, 4) >> 24, 0xFFu);
}

// A block of the screen that lies partly outside it is cut to what is inside.
TEST_F(RuntimeSprites, ScreenGrabsAreCutToTheScreen)
{
    Graphics_Clear(0xFF00FF00u, 1, 0, 3);
    const double sprite = Call("sprite_create_from_screen", {N(56), N(40), N(16), N(16), N(0), N(0), N(0), N(0)});
    ASSERT_GE(sprite, 0);
    EXPECT_EQ(Sprite_Get(int32_t(sprite))->m_width, 8);
    EXPECT_EQ(Sprite_Get(int32_t(sprite))->m_height, 8);
    EXPECT_EQ(Sprite_Get(int32_t(sprite))->m_bitmaps[0].Pixel(7, 7), 0xFF00FF00u);
    const double background =
        Call("background_create_from_screen", {N(-4), N(44), N(10), N(10), N(0), N(0)});
    ASSERT_GE(background, 0);
    EXPECT_EQ(Background_Get(int(background))->GetWidth(), 10);  // from x 0
    EXPECT_EQ(Background_Get(int(background))->GetHeight(), 4);
    // Nothing inside: no image.
    const double outside = Call("background_create_from_screen", {N(64), N(0), N(4), N(4), N(0), N(0)});
    EXPECT_EQ(Background_Get(int(outside))->GetWidth(), 0);
}

TEST_F(RuntimeSprites, StripsOfEveryImageKindBecomeFrames)
{
    Write("strip.png", datawin::EncodePNG(Strip()));
    Write("strip.jpg", datawin::EncodeJPEG(Strip()));
    Write("picture.gif", datawin::EncodeGIF(GifPicture()));
    const struct
    {
        const char* file;
        double frames;
        int count, width, height;
    } cases[] = {
        {"strip.png", 3, 3, 32, 32},   {"strip.png", 0, 1, 96, 32}, {"strip.png", -4, 1, 96, 32},
        {"strip.jpg", 3, 3, 32, 32},   {"picture.gif", 2, 2, 2, 2}, {"strip.png", 97, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const int before = Sprite_Count();
        const double index = Add(c.file, c.frames);
        if (c.count < 0) {
            EXPECT_EQ(index, -1) << c.file << " " << c.frames;
            EXPECT_EQ(Sprite_Count(), before);
            continue;
        }
        ASSERT_GE(index, 0) << c.file;
        const CSprite* s = Sprite_Get(int32_t(index));
        EXPECT_EQ(s->m_frameCount, c.count) << c.file << " " << c.frames;
        EXPECT_EQ(s->m_width, c.width) << c.file;
        EXPECT_EQ(s->m_height, c.height) << c.file;
        EXPECT_EQ(s->m_runtimeTextures.size(), size_t(c.count));
        EXPECT_EQ(Sprite_GetName(int32_t(index)), "__newsprite" + std::to_string(int(index)));
    }
    // The frames of the PNG strip, drawn side by side.
    const int strip = 0;
    for (int f = 0; f < 3; ++f)
        Do("draw_sprite", {double(strip), double(f), 2.0 + f * 20, 4});
    EXPECT_EQ(At(2, 4), 0xFFFFFFFFu);
    EXPECT_EQ(At(3, 5), 0xFF0000FFu);
    EXPECT_EQ(At(23, 5), 0xFF00FF00u);
    EXPECT_EQ(At(43, 5), 0xFFFF0000u);
}

TEST_F(RuntimeSprites, FilesThatFailGiveMinusOneAndLeaveNoSlot)
{
    std::vector<uint8_t> truncated = datawin::EncodePNG(Strip());
    truncated.resize(truncated.size() / 2);
    Write("truncated.png", truncated);
    std::vector<uint8_t> truncatedJpeg = datawin::EncodeJPEG(Strip());
    truncatedJpeg.resize(truncatedJpeg.size() / 3);
    Write("truncated.jpg", truncatedJpeg);
    Write("empty.png", {});
    Write("picture.bmp", datawin::EncodeBMP(Strip()));
    Write("vector.kts", {1, 2, 3, 4});
    // A PNG header that declares 1000 x 1000 pixels on a device of 64-pixel
    // textures: refused before any decoding.
    Textures_State.maxTextureSize = 64;
    std::vector<uint8_t> huge = datawin::EncodePNG(datawin::Image(2, 2, 0xFFFFFFFFu));
    const uint8_t side[4] = {0x00, 0x00, 0x03, 0xE8};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));  // the header chunk's own check
    for (int i = 0; i < 4; ++i)
        huge[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
    Write("huge.png", huge);
    // A GIF screen of 65535 x 65535.
    std::vector<uint8_t> hugeGif = datawin::EncodeGIF(GifPicture());
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
    Write("huge.gif", hugeGif);
    // A GIF of 72 bytes whose screen is 8203 x 4098 around a frame of 2 x 2:
    // refused at once rather than made, bled and bounded for seconds.
    datawin::GifFrame speck;
    speck.screenWidth = 8203;
    speck.screenHeight = 4098;
    speck.width = speck.height = 2;
    speck.palette = {0x0000FF, 0x00FF00};
    speck.indexes = {0, 1, 1, 0};
    Write("speck.gif", datawin::EncodeGIF(speck));
    const int before = Sprite_Count();
    for (const char* name : {"missing.png", "truncated.png", "truncated.jpg", "empty.png", "picture.bmp", "vector.kts",
                             "huge.png", "huge.gif", "speck.gif", "", "../outside.png", "/etc/passwd"})
        EXPECT_EQ(Add(name), -1) << name;
    EXPECT_EQ(Sprite_Count(), before);
    EXPECT_NE(output.find("Sprite frame of 1000 x 1000 pixels exceeds maximum texture size of 64"), std::string::npos)
        << output;
    // A frame larger than the largest texture is refused too.
    Write("wide.png", datawin::EncodePNG(datawin::Image(65, 2, 0xFFFFFFFFu)));
    EXPECT_EQ(Add("wide.png"), -1);
    EXPECT_EQ(Add("wide.png", 2), before);  // two frames of 32 fit
}

TEST_F(RuntimeSprites, JpegSignatureThatIsNotJpegIsTriedAsPng)
{
    std::vector<uint8_t> png = datawin::EncodePNG(Strip());
    std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF};
    bytes.insert(bytes.end(), png.begin(), png.end());
    Write("fake.jpg", bytes);
    output.clear();
    EXPECT_EQ(Add("fake.jpg"), -1);
    EXPECT_NE(output.find("PNG"), std::string::npos) << output;
}

TEST_F(RuntimeSprites, DeleteReplaceDuplicateAndMerge)
{
    Write("strip.png", datawin::EncodePNG(Strip()));
    const double a = Add("strip.png", 3);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(Call("sprite_delete", {N(a)}), 1);
    EXPECT_EQ(Call("sprite_delete", {N(a)}), -1);  // the second time: missing
    EXPECT_EQ(Call("sprite_delete", {N(-1)}), -1);
    EXPECT_EQ(Call("sprite_delete", {N(1e12)}), -1);
    EXPECT_FALSE(Sprite_Exists(int32_t(a)));
    // A deleted sprite is missing to sprite_replace.
    EXPECT_EQ(Call("sprite_replace", {N(a), S("strip.png"), N(1), N(0), N(0), N(0), N(0)}), -1);

    const double b = Add("strip.png", 3);
    EXPECT_EQ(Call("sprite_replace", {N(b), S("missing.png"), N(1), N(0), N(0), N(0), N(0)}), 0);
    EXPECT_EQ(Sprite_Get(int32_t(b))->m_frameCount, 3);  // kept
    EXPECT_EQ(Call("sprite_replace", {N(b), S("strip.png"), N(1), N(0), N(0), N(5), N(6)}), 1);
    EXPECT_EQ(Sprite_Get(int32_t(b))->m_frameCount, 1);
    EXPECT_EQ(Sprite_Get(int32_t(b))->m_originX, 5);

    // A copy draws with textures of its own, after the original is gone.
    const double copy = Call("sprite_duplicate", {N(b)});
    ASSERT_GE(copy, 0);
    EXPECT_NE(Sprite_Get(int32_t(copy))->m_runtimeTextures[0], Sprite_Get(int32_t(b))->m_runtimeTextures[0]);
    Run("sprite_merge", {N(copy), N(b)});
    EXPECT_EQ(Sprite_Get(int32_t(copy))->m_frameCount, 2);
    Run("sprite_merge", {N(copy), N(copy)});  // with itself: its frames doubled
    EXPECT_EQ(Sprite_Get(int32_t(copy))->m_frameCount, 4);
    EXPECT_EQ(Call("sprite_delete", {N(b)}), 1);
    Do("draw_sprite", {copy, 0, 10, 10});
    EXPECT_EQ(At(5, 4), 0xFFFFFFFFu);  // the corner pixel at (10 - 5, 10 - 6)
    EXPECT_EQ(At(6, 5), 0xFF0000FFu);

    FunctionsFixture::ForgetErrors();
    Run("sprite_merge", {N(copy), N(b)});
    EXPECT_NE(FunctionsFixture::TakeError().find("Cannot merge to or from non-existing sprite"), std::string::npos);
    // A sprite without bitmaps of its own (as the game data's are) cannot be merged into.
    const int empty = Sprite_AddEmpty();
    Sprite_Get(empty)->m_frameCount = 1;
    Sprite_Get(empty)->m_entries.push_back(nullptr);
    Run("sprite_merge", {N(empty), N(copy)});
    EXPECT_NE(FunctionsFixture::TakeError().find("requires the destination sprite to have been duplicated"),
              std::string::npos);
    Run("sprite_merge", {N(copy), N(empty)});
    EXPECT_NE(FunctionsFixture::TakeError().find("requires the source sprite to have been duplicated"),
              std::string::npos);
    EXPECT_EQ(Sprite_Get(int32_t(copy))->m_frameCount, 4);
}

TEST_F(RuntimeSprites, UrlSourcesAreFetchedThroughTheHttpClient)
{
    // A server on 127.0.0.1 serves the strip; any other path is a 404.
    LoopbackHttp server;
    const std::vector<uint8_t> png = datawin::EncodePNG(Strip());
    server.On("/strip.png", [&](const LoopbackHttp::Request&, int fd) {
        LoopbackHttp::Write(fd, LoopbackHttp::Answer(200, "OK", std::string(png.begin(), png.end())));
    });
    auto drain = [](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Http_QueueLength() > 0 && std::chrono::steady_clock::now() < end) {
            Http_DrainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Http_QueueLength() == 0;
    };
    const double index = Add(server.Url("/strip.png").c_str(), 3);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(Sprite_Exists(int32_t(index)));
    EXPECT_EQ(Sprite_GetName(int32_t(index)), "__newsprite" + std::to_string(int(index)));
    EXPECT_EQ(Sprite_Get(int32_t(index))->m_frameCount, 0) << "empty until the image has arrived";
    ASSERT_TRUE(drain(5000));
    EXPECT_EQ(Sprite_Get(int32_t(index))->m_frameCount, 3);
    EXPECT_EQ(Sprite_Get(int32_t(index))->m_width, 32);

    const double missing = Add(server.Url("/none.png").c_str(), 1);
    ASSERT_TRUE(drain(5000));
    EXPECT_EQ(Sprite_Get(int32_t(missing))->m_frameCount, 0) << "a 404 leaves the slot empty";

    const double background = FunctionsFixture::Real("background_add", {S(server.Url("/strip.png").c_str()), N(0), N(0)});
    EXPECT_GE(background, 0);
    ASSERT_TRUE(drain(5000));
    ASSERT_NE(Background_Get(int(background))->m_pBitmap, nullptr);
}

TEST_F(RuntimeSprites, SurfaceCapturesAndSaves)
{
    const double surface = Real("surface_create", {8, 4});
    ASSERT_GE(surface, 0);
    Do("surface_set_target", {surface});
    Do("draw_clear_alpha", {0x00FF00, 1});
    Do("surface_reset_target", {});
    const double s = Real("sprite_create_from_surface", {surface, 0, 0, 8, 4, 0, 0, 1, 2});
    ASSERT_GE(s, 0);
    const CSprite* sprite = Sprite_Get(int32_t(s));
    EXPECT_EQ(sprite->m_width, 8);
    EXPECT_EQ(sprite->m_originY, 2);
    EXPECT_EQ(sprite->m_bitmaps[0].Pixel(3, 3), 0xFF00FF00u);
    // An impossible region still answers a new, empty sprite.
    const double none = Real("sprite_create_from_surface", {surface, 0, 0, 1e6, 1e6, 0, 0, 0, 0});
    ASSERT_GE(none, 0);
    EXPECT_EQ(Sprite_Get(int32_t(none))->m_frameCount, 0);
    Do("sprite_add_from_surface", {s, surface, 0, 0, 4, 4, 0, 0});
    EXPECT_EQ(Sprite_Get(int32_t(s))->m_frameCount, 2);
    EXPECT_EQ(Sprite_Get(int32_t(s))->m_bitmaps[1].GetWidth(), 8);

    Run("sprite_save_strip", {N(s), S("strip_out.png")});
    Run("sprite_save", {N(s), N(0), S("frame_out.png")});
    EXPECT_TRUE(std::filesystem::exists(folder / "save" / "frame_out.png"));
    const double back = Add("strip_out.png", 2);
    ASSERT_GE(back, 0);
    EXPECT_EQ(Sprite_Get(int32_t(back))->m_width, 8);
    EXPECT_EQ(Sprite_Get(int32_t(back))->m_bitmaps[0].Pixel(0, 0), 0xFF00FF00u);
    Do("surface_free", {surface});
}

TEST_F(RuntimeSprites, BackgroundsFromFilesReplaceAndKeepOnFailure)
{
    datawin::Image picture(6, 4, 0xFF0000FFu);
    Write("picture.png", datawin::EncodePNG(picture));
    EXPECT_EQ(FunctionsFixture::Real("background_add", {S("missing.png"), N(0), N(0)}), -1);
    EXPECT_EQ(Background_Count(), 0);
    const double b = FunctionsFixture::Real("background_add", {S("picture.png"), N(0), N(0)});
    ASSERT_EQ(b, 0);
    EXPECT_EQ(FunctionsFixture::Real("background_replace", {N(b), S("missing.png"), N(0), N(0)}), 0);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 6);  // kept
    EXPECT_EQ(FunctionsFixture::Real("background_replace", {N(-1), S("picture.png"), N(0), N(0)}), 0);
    EXPECT_NE(FunctionsFixture::TakeError().find("Trying to replace non-existing background."), std::string::npos);
    EXPECT_EQ(Background_AddAlpha("picture.png", false), 1);
    EXPECT_TRUE(Background_ReplaceAlpha(1, "picture.png", true));
    EXPECT_FALSE(Background_ReplaceAlpha(7, "picture.png", true));

    // background_add keeps the image's alpha unless the background is keyed out.
    Write("half.png", datawin::EncodePNG(datawin::Image(4, 4, 0x800000FFu)));
    const double kept = FunctionsFixture::Real("background_add", {S("half.png"), N(0), N(0)});
    ASSERT_GE(kept, 0);
    EXPECT_EQ(Background_Get(int(kept))->m_pBitmap->Pixel(1, 1), 0x800000FFu);
    const double keyed = FunctionsFixture::Real("background_add", {S("half.png"), N(1), N(0)});
    ASSERT_GE(keyed, 0);
    EXPECT_EQ(Background_Get(int(keyed))->m_pBitmap->Pixel(1, 1) >> 24, 0u);  // the keyed colour is everywhere
}
