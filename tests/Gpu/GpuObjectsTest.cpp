// The software device's objects: which textures can be made, region writes,
// copies and read-back, clears, handles that went stale, and device loss.
#include "host/gpu/Gpu.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace host;

namespace {

class GpuObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Gpu_Select(true);
        dev = &Gpu_Device();
        ASSERT_TRUE(dev->CreateDevice());
    }
    void TearDown() override { dev->DestroyDevice(); }

    GpuHandle Texture(int32_t w, int32_t h, uint32_t bind = kGpuBindShaderResource | kGpuBindRenderTarget)
    {
        GpuTextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.bind = bind;
        return dev->CreateTexture(desc);
    }
    std::vector<uint32_t> Read(GpuHandle t, GpuRect r)
    {
        std::vector<uint32_t> out(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top), 0xDEADBEEF);
        EXPECT_TRUE(dev->ReadTexture(t, 0, r, out.data(), (r.right - r.left) * 4));
        return out;
    }

    IGpuDevice* dev = nullptr;
};

TEST_F(GpuObjects, TextureDescriptionsAreChecked)
{
    struct Case
    {
        int32_t w, h, levels;
        GpuFormat format;
        uint32_t bind;
        bool ok;
    } cases[] = {
        {1, 1, 1, GpuFormat::RGBA8, kGpuBindShaderResource, true},
        {16384, 1, 15, GpuFormat::RGBA8, kGpuBindShaderResource, true},
        {16385, 1, 1, GpuFormat::RGBA8, kGpuBindShaderResource, false},
        {0, 4, 1, GpuFormat::RGBA8, kGpuBindShaderResource, false},
        {8, -1, 1, GpuFormat::RGBA8, kGpuBindShaderResource, false},
        {8, 4, 4, GpuFormat::RGBA8, kGpuBindShaderResource, true},   // 8x4, 4x2, 2x1, 1x1
        {8, 4, 5, GpuFormat::RGBA8, kGpuBindShaderResource, false},  // one level too many
        {8, 4, 0, GpuFormat::RGBA8, kGpuBindShaderResource, false},
        {8, 8, 1, GpuFormat::B5G6R5, kGpuBindShaderResource, true},
        {8, 8, 1, GpuFormat::B5G6R5, kGpuBindRenderTarget, false},
        {8, 8, 1, GpuFormat::D24S8, kGpuBindDepthStencil, true},
        {8, 8, 1, GpuFormat::D24S8, kGpuBindShaderResource, false},
        {8, 8, 1, GpuFormat::RGBA8, kGpuBindDepthStencil, false},
        {8, 8, 1, GpuFormat::RGBA8, 0, false},
        {8, 8, 1, GpuFormat::RGBA8, 64, false},
        {8, 8, 1, static_cast<GpuFormat>(9), kGpuBindShaderResource, false},
    };
    for (const Case& c : cases) {
        GpuTextureDesc desc{c.w, c.h, c.levels, c.format, c.bind};
        GpuHandle t = dev->CreateTexture(desc);
        EXPECT_EQ(t != kGpuNone, c.ok) << c.w << "x" << c.h << " levels " << c.levels << " bind " << c.bind;
        dev->Release(t);
    }
}

// Texels made ready elsewhere become a texture as they are; anything but one
// RGBA8 level of their own size is refused, and the texels are taken either way.
TEST_F(GpuObjects, ATextureTakesTexelsMadeElsewhere)
{
    auto texels = [](int32_t w, int32_t h) {
        GpuTexels t;
        t.width = w;
        t.height = h;
        t.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (size_t i = 0; i < t.pixels.size(); ++i)
            t.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
        return t;
    };
    struct Case
    {
        const char* name;
        GpuTextureDesc desc;
        int32_t w, h;
        bool ok;
    } cases[] = {
        {"one level", {3, 2, 1, GpuFormat::RGBA8, kGpuBindShaderResource}, 3, 2, true},
        {"mapped block", {256, 256, 1, GpuFormat::RGBA8, kGpuBindShaderResource}, 256, 256, true},
        {"another size", {2, 3, 1, GpuFormat::RGBA8, kGpuBindShaderResource}, 3, 2, false},
        {"mip levels", {4, 4, 2, GpuFormat::RGBA8, kGpuBindShaderResource}, 4, 4, false},
        {"packed", {4, 4, 1, GpuFormat::B5G6R5, kGpuBindShaderResource}, 4, 4, false},
        {"too large", {16385, 1, 1, GpuFormat::RGBA8, kGpuBindShaderResource}, 16385, 1, false},
    };
    for (const Case& c : cases) {
        GpuTexels given = texels(c.w, c.h);
        const std::vector<uint32_t> expected(given.pixels.begin(), given.pixels.end());
        const GpuHandle t = dev->CreateTextureFrom(c.desc, std::move(given));
        EXPECT_TRUE(given.pixels.empty()) << c.name;
        ASSERT_EQ(t != kGpuNone, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(Read(t, {0, 0, c.w, c.h}), expected) << c.name;
        }
        dev->Release(t);
    }
}

// Large blocks given back are used again for the next block of their size,
// which reads as zero like a fresh one, whichever of its pages were written.
TEST_F(GpuObjects, BlocksUsedAgainReadAsZero)
{
    // Mapped sizes (in words) of their own, so that each starts as a fresh block:
    // written whole, or one page in three.
    const std::pair<size_t, size_t> cases[] = {{300 * 1024, 1}, {301 * 1024, 3 * 1024}};
    for (const auto& [count, stride] : cases) {
        auto* first = static_cast<uint32_t*>(GpuZeroedAlloc(count, sizeof(uint32_t)));
        ASSERT_NE(first, nullptr);
        for (size_t i = 0; i < count; i += stride)
            first[i] = 0xDEADBEEFu;
        GpuZeroedFree(first, count, sizeof(uint32_t));
        auto* again = static_cast<uint32_t*>(GpuZeroedAlloc(count, sizeof(uint32_t)));
        ASSERT_NE(again, nullptr);
        size_t nonZero = 0;
        for (size_t i = 0; i < count; ++i)
            nonZero += again[i] != 0;
        EXPECT_EQ(nonZero, 0u) << "every " << stride << " words written";
        GpuZeroedFree(again, count, sizeof(uint32_t));
    }
    // A render target cleared and released: the next one of its size starts at zero.
    GpuHandle target = Texture(640, 360);
    const float red[4] = {1, 0, 0, 1};
    dev->ClearRenderTarget(target, red);
    EXPECT_EQ(Read(target, {0, 0, 1, 1}), std::vector<uint32_t>{0xFF0000FFu});
    dev->Release(target);
    target = Texture(640, 360);
    EXPECT_EQ(Read(target, {639, 359, 640, 360}), std::vector<uint32_t>{0u});
    EXPECT_EQ(Read(target, {0, 0, 1, 1}), std::vector<uint32_t>{0u});
    // Written in part, and copied from, before any read: the rest is zero too.
    dev->ClearRenderTarget(target, red);
    dev->Release(target);
    target = Texture(640, 360);
    const uint32_t one = 0x12345678u;
    const GpuRect pixel{320, 180, 321, 181};
    ASSERT_TRUE(dev->UpdateTexture(target, 0, &pixel, &one, 4));
    EXPECT_EQ(Read(target, {319, 180, 322, 181}), (std::vector<uint32_t>{0u, one, 0u}));
    dev->ClearRenderTarget(target, red);
    dev->Release(target);
    target = Texture(640, 360);
    GpuHandle small = Texture(2, 1);
    const GpuRect corner{638, 359, 640, 360};
    ASSERT_TRUE(dev->CopyTexture(small, 0, 0, target, &corner));
    EXPECT_EQ(Read(small, {0, 0, 2, 1}), (std::vector<uint32_t>{0u, 0u}));
    dev->Release(small);
    dev->Release(target);
}

// An image written in bands onto a block used before (whose first read would
// otherwise find it cleared to zero) reads as its bands wherever they lie, in
// whatever order they came, and as zero everywhere else.
TEST_F(GpuObjects, BandsWrittenOntoAUsedBlockReadAsWrittenAndTheRestAsZero)
{
    constexpr int32_t kW = 640, kH = 360;
    struct Band
    {
        int32_t left, top, right, bottom;
        bool refused = false;  // given rows too short for it: nothing is written
    };
    struct Case
    {
        const char* name;
        std::vector<Band> bands;
    };
    const Case cases[] = {
        {"from the top to the bottom", {{0, 0, kW, 100}, {0, 100, kW, 200}, {0, 200, kW, kH}}},
        {"from the top, stopping half way", {{0, 0, kW, 100}, {0, 100, kW, 150}}},
        {"with a gap", {{0, 0, kW, 100}, {0, 150, kW, 200}}},
        {"the second band first", {{0, 100, kW, 200}, {0, 0, kW, 100}}},
        {"narrower than the image", {{0, 0, kW / 2, 100}, {0, 100, kW, 200}}},
        {"written again within what is written", {{0, 0, kW, 100}, {0, 40, kW, 60}, {0, 100, kW, kH}}},
        {"reaching back above the last band", {{0, 0, kW, 100}, {0, 50, kW, 250}}},
        {"a band refused", {{0, 0, kW, 100}, {0, 100, kW, 200, true}}},
        {"the whole image refused, then its first band", {{0, 0, kW, kH, true}, {0, 0, kW, 100}}},
    };
    const float red[4] = {1, 0, 0, 1};
    for (const Case& c : cases) {
        // A target of this size drawn into and let go leaves its block to the next texture.
        GpuHandle used = Texture(kW, kH);
        dev->ClearRenderTarget(used, red);
        ASSERT_EQ(Read(used, {0, 0, 1, 1}), std::vector<uint32_t>{0xFF0000FFu}) << c.name;
        dev->Release(used);
        GpuHandle t = Texture(kW, kH, kGpuBindShaderResource);
        std::vector<uint32_t> expected(static_cast<size_t>(kW) * kH, 0u);
        for (size_t b = 0; b < c.bands.size(); ++b) {
            const Band& band = c.bands[b];
            const uint32_t value = 0xFF000000u | static_cast<uint32_t>(b + 1);
            const int32_t w = band.right - band.left;
            const std::vector<uint32_t> pixels(static_cast<size_t>(w) * (band.bottom - band.top), value);
            const GpuRect region{band.left, band.top, band.right, band.bottom};
            const uint32_t pitch = static_cast<uint32_t>(w) * 4 - (band.refused ? 4 : 0);
            ASSERT_EQ(dev->UpdateTexture(t, 0, &region, pixels.data(), pitch), !band.refused) << c.name;
            if (band.refused) continue;
            for (int32_t y = band.top; y < band.bottom; ++y)
                std::fill_n(&expected[static_cast<size_t>(y) * kW + band.left], w, value);
        }
        EXPECT_EQ(Read(t, {0, 0, kW, kH}), expected) << c.name;
        dev->Release(t);
    }
}

TEST_F(GpuObjects, RegionWritesAreCutAndReadBack)
{
    GpuHandle t = Texture(4, 3);
    std::vector<uint32_t> block = {1, 2, 3, 4, 5, 6};  // 3 x 2, rows 12 bytes apart
    GpuRect region{2, 1, 5, 3};                        // one column hangs off the right edge
    ASSERT_TRUE(dev->UpdateTexture(t, 0, &region, block.data(), 12));
    EXPECT_EQ(Read(t, {0, 0, 4, 3}), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 4, 5}));
    // Bad calls: a level that does not exist, a pitch too short, a read outside the texture.
    EXPECT_FALSE(dev->UpdateTexture(t, 1, nullptr, block.data(), 16));
    EXPECT_FALSE(dev->UpdateTexture(t, 0, nullptr, block.data(), 8));
    uint32_t one = 0;
    EXPECT_FALSE(dev->ReadTexture(t, 0, {3, 0, 5, 1}, &one, 8));
    EXPECT_FALSE(dev->ReadTexture(t, 0, {1, 1, 1, 2}, &one, 4));
}

TEST_F(GpuObjects, CopiesAreCutToBothTextures)
{
    GpuHandle src = Texture(3, 2);
    GpuHandle dst = Texture(3, 2);
    std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(dev->UpdateTexture(src, 0, nullptr, pixels.data(), 12));
    GpuRect from{0, 0, 2, 2};
    ASSERT_TRUE(dev->CopyTexture(dst, 2, -1, src, &from));  // only source pixel (0,1) lands, at (2,0)
    EXPECT_EQ(Read(dst, {0, 0, 3, 2}), (std::vector<uint32_t>{0, 0, 4, 0, 0, 0}));
    ASSERT_TRUE(dev->CopyTexture(src, 1, 0, src, nullptr));  // onto itself, overlapping
    EXPECT_EQ(Read(src, {0, 0, 3, 2}), (std::vector<uint32_t>{1, 1, 2, 4, 4, 5}));
    GpuTextureDesc packed{2, 2, 1, GpuFormat::B5G6R5, kGpuBindShaderResource};
    EXPECT_FALSE(dev->CopyTexture(dst, 0, 0, dev->CreateTexture(packed), nullptr));  // formats differ
}

TEST_F(GpuObjects, ClearsFillTheTargetOrARectangle)
{
    GpuHandle t = Texture(3, 2);
    const float red[4] = {1, 0, 0, 1};
    const float half[4] = {0, 0.5f, 2.0f, -1.0f};  // channels are cut to 0 .. 1
    dev->ClearRenderTarget(t, red);
    GpuRect r{1, 1, 9, 9};
    dev->ClearRenderTarget(t, half, &r);
    EXPECT_EQ(Read(t, {0, 0, 3, 2}),
              (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0x00FF8000, 0x00FF8000}));
}

// A whole-target clear is kept as one value until the pixels are used: every
// later use (a copy from it or onto it, a region write, a partial clear, a
// read) sees the cleared pixels, and the second level keeps its own.
TEST_F(GpuObjects, AWholeClearReachesEveryUseOfTheTarget)
{
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    const uint32_t r = 0xFF0000FF, b = 0xFFFF0000;
    GpuHandle t = Texture(2, 2);
    GpuHandle u = Texture(2, 2);
    dev->ClearRenderTarget(t, red);
    ASSERT_TRUE(dev->CopyTexture(u, 0, 0, t, nullptr));
    EXPECT_EQ(Read(u, {0, 0, 2, 2}), (std::vector<uint32_t>(4, r)));

    dev->ClearRenderTarget(u, blue);
    GpuRect corner{0, 0, 1, 1};
    ASSERT_TRUE(dev->CopyTexture(u, 1, 1, t, &corner));
    EXPECT_EQ(Read(u, {0, 0, 2, 2}), (std::vector<uint32_t>{b, b, b, r}));

    dev->ClearRenderTarget(t, blue);
    const uint32_t one = 7;
    ASSERT_TRUE(dev->UpdateTexture(t, 0, &corner, &one, 4));
    EXPECT_EQ(Read(t, {0, 0, 2, 2}), (std::vector<uint32_t>{7, b, b, b}));

    dev->ClearRenderTarget(t, red);
    GpuRect right{1, 0, 2, 2};
    dev->ClearRenderTarget(t, blue, &right);
    EXPECT_EQ(Read(t, {0, 0, 2, 2}), (std::vector<uint32_t>{r, b, r, b}));

    GpuTextureDesc chain{2, 2, 2, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget};
    GpuHandle m = dev->CreateTexture(chain);
    dev->ClearRenderTarget(m, red);
    uint32_t small = 0xDEADBEEF;
    ASSERT_TRUE(dev->ReadTexture(m, 1, {0, 0, 1, 1}, &small, 4));
    EXPECT_EQ(small, 0u);
    EXPECT_EQ(Read(m, {0, 0, 2, 2}), (std::vector<uint32_t>(4, r)));
}

TEST_F(GpuObjects, PackedTexturesKeepTheirBits)
{
    GpuTextureDesc desc{2, 1, 1, GpuFormat::B5G6R5, kGpuBindShaderResource};
    GpuHandle t = dev->CreateTexture(desc);
    uint16_t pixels[2] = {0xF800, 0x07E0};
    ASSERT_TRUE(dev->UpdateTexture(t, 0, nullptr, pixels, 4));
    uint16_t back[2] = {};
    ASSERT_TRUE(dev->ReadTexture(t, 0, {0, 0, 2, 1}, back, 4));
    EXPECT_EQ(back[0], 0xF800);
    EXPECT_EQ(back[1], 0x07E0);
}

TEST_F(GpuObjects, StaleHandlesAreIgnored)
{
    GpuHandle t = Texture(2, 2);
    dev->Release(t);
    GpuHandle again = Texture(2, 2);  // reuses the slot with a new generation
    EXPECT_NE(again, t);
    GpuTextureDesc desc;
    EXPECT_FALSE(dev->GetTextureDesc(t, desc));
    EXPECT_TRUE(dev->GetTextureDesc(again, desc));
    GpuHandle blend = dev->CreateBlendState(GpuBlendDesc{});
    EXPECT_FALSE(dev->GetTextureDesc(blend, desc));  // a handle of another kind
    uint32_t pixel = 0;
    EXPECT_FALSE(dev->ReadTexture(t, 0, {0, 0, 1, 1}, &pixel, 4));
}

TEST_F(GpuObjects, GameShadersCannotBeMade)
{
    const uint8_t blob[64] = {};
    EXPECT_EQ(dev->CreateShader(blob, sizeof blob), kGpuNone);
}

TEST_F(GpuObjects, ALostDeviceDropsEverythingUntilMadeAgain)
{
    ASSERT_TRUE(dev->CreateSwapChain(8, 8));
    GpuHandle t = Texture(2, 2);
    uint32_t generation = dev->Generation();
    EXPECT_EQ(dev->Present(1), GpuResult::Ok);
    dev->LoseDevice(GpuResult::DeviceReset);
    EXPECT_EQ(dev->Present(1), GpuResult::DeviceReset);
    EXPECT_EQ(dev->RemovedReason(), GpuResult::DeviceReset);
    GpuTextureDesc desc;
    EXPECT_FALSE(dev->GetTextureDesc(t, desc));
    EXPECT_EQ(Texture(2, 2), kGpuNone);
    ASSERT_TRUE(dev->CreateDevice());
    EXPECT_EQ(dev->Generation(), generation + 1);
    EXPECT_EQ(dev->RemovedReason(), GpuResult::Ok);
    EXPECT_EQ(dev->Present(1), GpuResult::InvalidCall);  // no swap chain yet
    ASSERT_TRUE(dev->CreateSwapChain(8, 8));
    EXPECT_EQ(dev->Present(0), GpuResult::Ok);
}

}  // namespace
