// Device textures: padding to powers of two, lazy device objects, "RAW "
// images, CPU mip levels, stage binding and the render-target stack.
#include "GraphicsFixture.h"
#include "Graphics_API/PNG_Main.h"
#include "tools/datawin/DataWin_Image.h"

#include <cstring>
#include <memory>

namespace {

using Textures = GraphicsTest;

std::vector<uint8_t> RawImage(uint32_t width, uint32_t height, uint32_t type, size_t pixelBytes, uint8_t fill)
{
    std::vector<uint8_t> data(16 + pixelBytes, fill);
    const uint32_t header[4] = {0x20574152u, width, height, type};
    std::memcpy(data.data(), header, 16);
    return data;
}

}  // namespace

TEST_F(Textures, PixelsArePaddedToPowersOfTwoWithTheEdgesRepeated)
{
    std::vector<uint32_t> pixels(100 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[size_t(y) * 100 + size_t(x)] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    TextureInfo info;
    DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels.data(), 100, 60, &info);
    EXPECT_EQ(info.width, 128);
    EXPECT_EQ(info.height, 64);
    EXPECT_EQ(info.bitsPerPixel, 32);
    auto at = [&](int x, int y) { return t->pixels[size_t(y) * 128 + size_t(x)]; };
    EXPECT_EQ(at(100, 10), at(99, 10));  // column 100 repeats column 99
    EXPECT_EQ(at(10, 60), at(10, 59));   // row 60 repeats row 59
    EXPECT_EQ(at(100, 60), pixels.back());
    EXPECT_EQ(at(101, 10), 0u);  // the rest stays zero

    // The device copy is made when first bound, from the padded pixels.
    EXPECT_EQ(DeviceTexture_Handle(t), host::kGpuNone);
    Graphics_SetStageTexture(1, t);
    ASSERT_NE(DeviceTexture_Handle(t), host::kGpuNone);
    std::vector<uint32_t> device = Pixels(DeviceTexture_Handle(t), 128, 64);
    EXPECT_EQ(device, t->pixels);
    DeviceTexture_Free(t);
}

TEST_F(Textures, RoundSizeStaysWithinTheLargestTexture)
{
    const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {2, 2}, {3, 4}, {100, 128}, {16384, 16384}, {20000, 16384}};
    for (const auto& [size, rounded] : cases)
        EXPECT_EQ(DeviceTexture_RoundSize(size), rounded) << size;
}

TEST_F(Textures, RawImagesAndTheirFaults)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool made;               // device objects made when bound
        const char* console;     // debug-console text, or ""
        const char* messageBox;  // text on standard error, or ""
    };
    const Case cases[] = {
        {"32-bit", RawImage(4, 2, 0, 4 * 2 * 4, 0x7F), true, "", ""},
        {"16-bit", RawImage(4, 2, 1, 4 * 2 * 2, 0x7F), true, "", ""},
        {"shorter than its header says", RawImage(64, 64, 0, 10, 0), false, "shorter than their size says", ""},
        {"too large", RawImage(20000, 4, 0, 8, 0), false, "",
         "Attempting to create a texture of size 20000 x 4 in SetupD3DTexture, this is bigger than the maximum "
         "allowable dimension (16384)"},
    };
    for (const Case& c : cases) {
        output.clear();
        TextureInfo info;
        DeviceTexture* t = DeviceTexture_CreateFromImage(c.data.data(), c.data.size(), &info, true);
        ASSERT_NE(t, nullptr) << c.name;
        testing::internal::CaptureStderr();
        Graphics_SetStageTexture(0, t);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(DeviceTexture_Handle(t) != host::kGpuNone, c.made) << c.name;
        // A texture without objects binds as none (the white texture).
        EXPECT_EQ(Graphics_GetStageTexture(0) == t, c.made) << c.name;
        EXPECT_NE(output.find(c.console), std::string::npos) << c.name << ": " << output;
        EXPECT_NE(err.find(c.messageBox), std::string::npos) << c.name << ": " << err;
        Graphics_SetStageTexture(0, nullptr);
        t->source = nullptr;  // the test owns the data
        DeviceTexture_Free(t);
    }
    EXPECT_EQ(DeviceTexture_CreateFromImage(nullptr, 0, nullptr, true), nullptr);
    const uint8_t junk[20] = {1, 2, 3};
    EXPECT_EQ(DeviceTexture_CreateFromImage(junk, sizeof junk, nullptr, true), nullptr);
}

// A PNG page reaches the device a band of rows at a time, or whole when it was
// decoded ahead; every row lands where it belongs, and an image found damaged
// part way leaves no device texture and is reported when first used, the same
// either way.
TEST_F(Textures, PngPagesReachTheDeviceRowForRow)
{
    // 100 rows: several bands and a short last one.
    const datawin::Image image = datawin::PatternImage(40, 100);
    const std::vector<uint8_t> plain = datawin::EncodePNG(image);
    std::vector<uint8_t> cut = plain;
    cut.resize(cut.size() / 2);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool made;
    };
    const Case cases[] = {
        {"in bands", plain, true},
        {"interlaced", datawin::EncodePNG(image, datawin::PngKind::Rgba8, true), true},
        {"cut off part way", cut, false},
    };
    int32_t w = 0, h = 0;
    uint8_t* whole = PNG_DecodeToRGBA(plain.data(), plain.size(), &w, &h, 1);
    ASSERT_NE(whole, nullptr);
    const std::vector<uint32_t> expected(reinterpret_cast<const uint32_t*>(whole),
                                         reinterpret_cast<const uint32_t*>(whole) + size_t(w) * size_t(h));
    PNG_FreeDecoded(whole);
    for (const bool ahead : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (ahead ? ", decoded ahead" : "");
            output.clear();
            DeviceTexture* t = DeviceTexture_CreateFromImage(c.data.data(), c.data.size(), nullptr, false);
            ASSERT_NE(t, nullptr) << name;
            if (ahead) {
                DeviceTexture_DecodeAhead();
                ASSERT_NE(t->decodeAhead, nullptr) << name;
            }
            Graphics_SetStageTexture(0, t);
            EXPECT_EQ(t->decodeAhead, nullptr) << name;
            ASSERT_EQ(DeviceTexture_Handle(t) != host::kGpuNone, c.made) << name;
            if (c.made) {
                EXPECT_EQ(Pixels(DeviceTexture_Handle(t), 40, 100), expected) << name;
                EXPECT_EQ(output, "") << name;
            } else {
                EXPECT_EQ(t->resources, nullptr) << name;
                EXPECT_EQ(output, "ReadPNG :: a PNG error occured\n") << name;
            }
            Graphics_SetStageTexture(0, nullptr);
            t->source = nullptr;  // the test owns the data
            DeviceTexture_Free(t);
        }
    }
}

// Pages decoded ahead wait for their first use, which takes them; a texture
// freed first, or a stop, drops what was decoded (or waits for a decode under
// way), and a page whose decode was dropped decodes at first use as always.
TEST_F(Textures, PagesDecodedAheadAreTakenOnceOrDropped)
{
    const std::vector<uint8_t> png = datawin::EncodePNG(datawin::PatternImage(64, 64));
    std::vector<DeviceTexture*> pages;
    for (int i = 0; i < 8; ++i)
        pages.push_back(DeviceTexture_CreateFromImage(png.data(), png.size(), nullptr, false));
    DeviceTexture* raw = DeviceTexture_CreateFromPixels(std::vector<uint32_t>(16, 0xFFu).data(), 4, 4, nullptr);
    output.clear();
    DeviceTexture_DecodeAhead();
    for (DeviceTexture* t : pages)
        EXPECT_NE(t->decodeAhead, nullptr);
    EXPECT_EQ(raw->decodeAhead, nullptr);  // only images are decoded
    // Freed at once: queued, under way or done, its decode goes with it.
    DeviceTexture_Free(pages.back());
    pages.pop_back();
    Graphics_SetStageTexture(0, pages[0]);
    EXPECT_EQ(pages[0]->decodeAhead, nullptr);
    const std::vector<uint32_t> first = Pixels(DeviceTexture_Handle(pages[0]), 64, 64);
    DeviceTexture_StopDecodingAhead();
    for (DeviceTexture* t : pages) {
        EXPECT_EQ(t->decodeAhead, nullptr);
        Graphics_SetStageTexture(0, t);
        ASSERT_NE(DeviceTexture_Handle(t), host::kGpuNone);
        EXPECT_EQ(Pixels(DeviceTexture_Handle(t), 64, 64), first);
    }
    // A page made on the device already is not decoded again.
    DeviceTexture_DecodeAhead();
    for (DeviceTexture* t : pages)
        EXPECT_EQ(t->decodeAhead, nullptr);
    EXPECT_EQ(output, "");
    Graphics_SetStageTexture(0, nullptr);
    for (DeviceTexture* t : pages) {
        t->source = nullptr;  // the test owns the data
        DeviceTexture_Free(t);
    }
    DeviceTexture_Free(raw);
}

// A page used while its decode ahead is still running waits for it while it
// moves on, or (when it stalls) decodes the image itself; either way it gets
// the right pixels, and freeing the page waits for whatever still reads its
// image, so the image may go right after.
TEST_F(Textures, PagesUsedWhileTheirDecodeRunsGetTheirPixelsAndFreeSafely)
{
    const datawin::Image image = datawin::PatternImage(512, 512);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> png = datawin::EncodePNG(image);
    uint8_t* whole = PNG_DecodeToRGBA(png.data(), png.size(), &w, &h, 1);
    ASSERT_NE(whole, nullptr);
    const std::vector<uint32_t> expected(reinterpret_cast<const uint32_t*>(whole),
                                         reinterpret_cast<const uint32_t*>(whole) + size_t(w) * size_t(h));
    PNG_FreeDecoded(whole);
    output.clear();
    // A decode counts as stalled at once in the last rounds, so that first uses
    // leave decodes under way to their workers.
    for (int round = 0; round < 4; ++round) {
        DeviceTexture_SetDecodeStallWindow(std::chrono::microseconds(round < 2 ? 250 : 0));
        std::vector<std::unique_ptr<std::vector<uint8_t>>> sources;
        std::vector<DeviceTexture*> pages;
        for (int i = 0; i < 6; ++i) {
            sources.push_back(std::make_unique<std::vector<uint8_t>>(png));
            pages.push_back(DeviceTexture_CreateFromImage(sources.back()->data(), png.size(), nullptr, false));
        }
        DeviceTexture_DecodeAhead();
        // The last pages first: some still queued, some under way.
        for (int i = 5; i >= 0; --i) {
            DeviceTexture* t = pages[size_t(i)];
            Graphics_SetStageTexture(0, t);
            EXPECT_EQ(t->decodeAhead, nullptr);
            ASSERT_NE(DeviceTexture_Handle(t), host::kGpuNone);
            EXPECT_EQ(Pixels(DeviceTexture_Handle(t), 512, 512), expected) << "page " << i;
            Graphics_SetStageTexture(0, nullptr);
            t->source = nullptr;  // the test owns the data
            DeviceTexture_Free(t);
            sources[size_t(i)].reset();
        }
    }
    DeviceTexture_SetDecodeStallWindow(std::chrono::microseconds(250));
    DeviceTexture_StopDecodingAhead();
    EXPECT_EQ(output, "");
}

// A first use waits for a decode under way only while the decode, at the pace
// of its last window, would finish before the first use could decode the whole
// image itself at the fastest pace seen.
TEST_F(Textures, DecodesUnderWayAreAwaitedOnlyWhileTheyWouldFinishSooner)
{
    struct Case
    {
        const char* name;
        uint32_t rowsLeft, width, height, rowsInWindow;
        uint64_t fastest;
        bool awaited;
    };
    const Case cases[] = {
        {"no row in the window", 10, 256, 256, 0, 256 * 100, false},
        {"at full pace", 200, 256, 256, 100, 256 * 100, true},
        {"the first window sets the pace", 250, 256, 256, 6, 256 * 6, true},
        {"slowed, nearly done", 20, 256, 256, 10, 256 * 100, true},
        {"slowed, far from done", 200, 256, 256, 10, 256 * 100, false},
        {"as long either way", 100, 256, 256, 25, 256 * 64, true},
        {"just longer waiting", 101, 256, 256, 25, 256 * 64, false},
        {"the largest image, never faster than a row a window", 16384, 16384, 16384, 1, 16384, true},
        {"the largest image, stalling behind a fast pace", 16000, 16384, 16384, 1, 16384ull * 4096, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceTexture_DecodeWorthAwaiting(c.rowsLeft, c.width, c.height, c.rowsInWindow, c.fastest), c.awaited)
            << c.name;
}

// Pages decode ahead in the order asked for first (the pages the first frames
// draw from), then smallest first, the older first among equals.
TEST_F(Textures, PagesDecodeAheadFirstAsAskedThenSmallestFirst)
{
    // Oldest first: two large pages, a small one, a middling one, two small ones.
    const int32_t sides[][2] = {{512, 512}, {512, 512}, {256, 256}, {256, 512}, {256, 256}, {16, 16}};
    std::vector<DeviceTexture> made(std::size(sides));
    std::vector<DeviceTexture*> pages;
    for (size_t i = 0; i < made.size(); ++i) {
        made[i].width = sides[i][0];
        made[i].height = sides[i][1];
        pages.push_back(&made[i]);
    }
    DeviceTexture elsewhere;
    struct Case
    {
        const char* name;
        std::vector<DeviceTexture*> first;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"none asked for", {}, {5, 2, 4, 3, 0, 1}},
        {"a large page and a middling one", {&made[1], &made[3]}, {1, 3, 5, 2, 4, 0}},
        {"asked twice, or not among the pages", {&elsewhere, &made[4], &made[4], &made[0]}, {4, 0, 5, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<DeviceTexture*> order = pages;
        DeviceTexture_DecodeOrder(order, c.first);
        std::vector<size_t> got;
        for (const DeviceTexture* t : order)
            got.push_back(size_t(t - made.data()));
        EXPECT_EQ(got, c.order) << c.name;
    }
}

TEST_F(Textures, MipLevelsAreMadeOnTheCpuWhenTheSettingAsks)
{
    // 4 x 2: two levels below the first (2 x 1, 1 x 1).
    const uint32_t pixels[8] = {0x00000000, 0x04040404, 0x08080808, 0x0C0C0C0C,
                                0x10101010, 0x14141414, 0x18181818, 0x1C1C1C1C};
    DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels, 4, 2, nullptr);
    struct Case
    {
        int32_t setting;
        bool marked;
        int32_t levels;
    };
    const Case cases[] = {{0, false, 1}, {1, false, 3}, {2, false, 1}, {2, true, 3}, {0, true, 1}};
    for (const Case& c : cases) {
        t->flags = c.marked ? (t->flags | DT_MIPMAP) : (t->flags & ~DT_MIPMAP);
        DeviceTexture_Prepare(t, true, c.setting);
        ASSERT_NE(t->resources, nullptr);
        EXPECT_EQ(t->resources->desc.mipLevels, c.levels) << c.setting << " " << c.marked;
    }
    DeviceTexture_Prepare(t, true, 1);
    uint32_t level1[2], level2[1];
    host::IGpuDevice& gpu = host::Gpu_Device();
    ASSERT_TRUE(gpu.ReadTexture(t->resources->texture, 1, host::GpuRect{0, 0, 2, 1}, level1, 8));
    ASSERT_TRUE(gpu.ReadTexture(t->resources->texture, 2, host::GpuRect{0, 0, 1, 1}, level2, 4));
    EXPECT_EQ(level1[0], 0x0A0A0A0Au);  // (0 + 4 + 16 + 20) / 4
    EXPECT_EQ(level1[1], 0x12121212u);  // (8 + 12 + 24 + 28) / 4
    EXPECT_EQ(level2[0], 0x0E0E0E0Eu);  // the pair's mean
    DeviceTexture_Free(t);
}

TEST_F(Textures, RenderTargetStack)
{
    DeviceTexture* surface = DeviceTexture_Create(8, 8, 0, DTC_RENDER_TARGET, TEXFMT_RGBA8);
    // Level 0 makes no check.
    Graphics_SetStageTexture(0, surface);
    EXPECT_EQ(Graphics_GetStageTexture(0), surface);
    Graphics_SetStageTexture(0, nullptr);

    ASSERT_TRUE(Graphics_PushRenderTargets());
    EXPECT_TRUE(Graphics_SetRenderTarget(0, surface));
    EXPECT_FALSE(Graphics_SetRenderTarget(4, surface));
    EXPECT_FALSE(Graphics_SetRenderTarget(-1, surface));
    output.clear();
    Graphics_SetStageTexture(0, surface);
    EXPECT_EQ(output, "Trying to set texture that is also bound as depth buffer - bailing...\n");
    EXPECT_EQ(Graphics_GetStageTexture(0), nullptr);
    Graphics_SetRenderTarget(0, Graphics_GetFrameTarget());
    Graphics_SetRenderTarget(1, surface);
    output.clear();
    Graphics_SetStageTexture(0, surface);
    EXPECT_EQ(output, "Trying to set texture that is also bound as surface - bailing...\n");

    // A surface that is a current target is not freed.
    testing::internal::CaptureStderr();
    DeviceTexture_Free(surface);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Textures_State.targets[1].colour[1], surface);

    // Levels 0 to 8: seven more pushes fit, the eighth does not.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(Graphics_PushRenderTargets()) << i;
    EXPECT_FALSE(Graphics_PushRenderTargets());
    while (Textures_State.level > 0)
        Graphics_PopRenderTargets();
    EXPECT_TRUE(Graphics_PopRenderTargets());  // at level 0: stays
    DeviceTexture_Free(surface);
    EXPECT_EQ(Textures_State.targets[1].colour[1], nullptr);
}
