// The OpenGL device's own rules: which renderers count as no hardware, the
// refusal of a software rasteriser unless asked for, and a device loss that
// takes every object with it. Skipped where no OpenGL context can be made.
#include "host/gpu/Gpu.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace host;

namespace {

TEST(GpuHardware, SoftwareRasterisersAreKnownByName)
{
    const std::pair<const char*, bool> names[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer (swrast)", true},
        {"Some Vendor GPU 6600 (LLVM 15.0.6, DRM 3.49)", false},
        {"Mesa DRI hardware renderer", false},
        {"", false},
    };
    for (const auto& [name, software] : names)
        EXPECT_EQ(Gpu_IsSoftwareRenderer(name), software) << name;
}

TEST(GpuHardware, ASoftwareRasteriserIsRefusedUnlessAskedFor)
{
    std::string reason;
    if (!Gpu_SelectHardware(true, reason)) GTEST_SKIP() << "no OpenGL device here: " << reason;
    const std::string renderer = Gpu_Device().Describe();
    EXPECT_TRUE(Gpu_Device().IsHardware());
    EXPECT_TRUE(Gpu_Device().CompilesSourcePrograms());
    Gpu_Select(true);
    std::string refused;
    const bool chosen = Gpu_SelectHardware(false, refused);
    EXPECT_EQ(chosen, !Gpu_IsSoftwareRenderer(renderer)) << renderer;
    if (!chosen) {
        EXPECT_NE(refused.find("software rasteriser"), std::string::npos) << refused;
        EXPECT_FALSE(Gpu_Device().IsHardware());  // the earlier device is kept
    }
    // No OpenGL at all: refused with its reason, the software device kept.
    Gpu_DisableHardware(true);
    EXPECT_FALSE(Gpu_SelectHardware(true, refused));
    EXPECT_EQ(refused, "OpenGL is not available");
    Gpu_DisableHardware(false);
    Gpu_Select(true);
}

TEST(GpuHardware, ALostDeviceTakesItsObjectsAndIsMadeAgain)
{
    std::string reason;
    if (!Gpu_SelectHardware(true, reason)) GTEST_SKIP() << "no OpenGL device here: " << reason;
    IGpuDevice& dev = Gpu_Device();
    ASSERT_TRUE(dev.CreateDevice());
    ASSERT_TRUE(dev.CreateSwapChain(8, 8));
    const uint32_t generation = dev.Generation();
    const GpuHandle texture = dev.CreateTexture({4, 4, 1, GpuFormat::RGBA8, kGpuBindShaderResource});
    ASSERT_NE(texture, kGpuNone);
    EXPECT_EQ(dev.Present(0), GpuResult::Ok);

    dev.LoseDevice(GpuResult::DeviceReset);
    EXPECT_EQ(dev.Present(0), GpuResult::DeviceReset);
    EXPECT_EQ(dev.RemovedReason(), GpuResult::DeviceReset);
    GpuTextureDesc desc;
    EXPECT_FALSE(dev.GetTextureDesc(texture, desc));

    ASSERT_TRUE(dev.CreateDevice());
    EXPECT_GT(dev.Generation(), generation);
    EXPECT_EQ(dev.RemovedReason(), GpuResult::Ok);
    ASSERT_TRUE(dev.CreateSwapChain(8, 8));
    // A texture made now is written and read back whole, top row first.
    const GpuHandle again = dev.CreateTexture({2, 2, 1, GpuFormat::RGBA8, kGpuBindShaderResource});
    const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
    ASSERT_TRUE(dev.UpdateTexture(again, 0, nullptr, pixels, 8));
    std::vector<uint32_t> read(4);
    ASSERT_TRUE(dev.ReadTexture(again, 0, {0, 0, 2, 2}, read.data(), 8));
    EXPECT_EQ(read, std::vector<uint32_t>(pixels, pixels + 4));
    dev.DestroyDevice();
    Gpu_Select(true);
}

}  // namespace
