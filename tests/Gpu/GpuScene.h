// A small scene kit for the device's pixel tests: a target, a 2D projection in
// pixels, and helpers that draw vertex lists with chosen states.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <vector>

// Draws vertex lists into an RGBA8 texture through the device interface and reads the result back
// as 32-bit pixels. Setup makes the device, the target, plain states and one vertex buffer; the
// helpers then adjust what is bound, Draw uploads its list to the start of that buffer and draws
// it, and Pixels reads the target. A scene that could not get hardware returns before Setup with a
// null device pointer, so a test must look at skipped before it calls a helper that draws.
struct Vert24
{  // the textured vertex: texcoord, colour, position
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct Vert16
{  // the colour vertex: position, colour
    float x, y, z;
    uint32_t colour;
};

struct Vert36
{  // the 3D vertex: position, normal, colour, texcoord
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

class GpuScene
{
public:
    // On the OpenGL device when hardware is set; skipped (with the reason) where none can be made.
    GpuScene(int width, int height, bool hardware = false) : width(width), height(height), hardware(hardware)
    {
        if (hardware) {
            if (!host::Gpu_SelectHardware(true, reason)) {
                skipped = true;
                host::Gpu_Select(true);
                return;
            }
        } else {
            host::Gpu_Select(true);
        }
        Setup(host::Gpu_Device());
    }
    // On a device of the test's own.
    GpuScene(host::IGpuDevice& device, int width, int height) : width(width), height(height) { Setup(device); }
    // The scene does not own the device object: it calls DestroyDevice on it but does not delete
    // it. dev is null when the scene was skipped.
    ~GpuScene()
    {
        if (dev) dev->DestroyDevice();
        if (hardware) host::Gpu_Select(true);
    }

    void Setup(host::IGpuDevice& device)
    {
        dev = &device;
        dev->CreateDevice();
        host::GpuTextureDesc desc{width, height, 1, host::GpuFormat::RGBA8,
                                  host::kGpuBindShaderResource | host::kGpuBindRenderTarget};
        target = dev->CreateTexture(desc);
        dev->SetRenderTargets(&target, 1, host::kGpuNone);
        dev->SetViewport({0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1});
        SetPixelProjection();
        host::GpuRasterizerDesc raster;
        // The projection turns y over and with it the winding, so with culling off a list draws
        // whichever way its corners run.
        raster.cull = host::GpuCull::None;
        dev->SetRasterizerState(dev->CreateRasterizerState(raster));
        host::GpuDepthStencilDesc ds;
        ds.depthEnable = false;
        dev->SetDepthStencilState(dev->CreateDepthStencilState(ds), 0);
        // 1,048,576 bytes, written from offset 0 by each Draw, so one list can hold at most 43,690
        // Vert24, 65,536 Vert16 or 29,127 Vert36.
        buffer = dev->CreateBuffer(1 << 20);
    }

    // World-view-projection that maps pixel coordinates to the target (or to
    // a viewport of the size given).
    void SetPixelProjection() { SetPixelProjection(float(width), float(height)); }
    // Clip x is 2x/w - 1 and clip y is 1 - 2y/h, so y runs down from the top edge. With w = 32, x
    // = 0 gives -1, x = 8 gives -0.5 and x = 32 gives 1.
    void SetPixelProjection(float w, float h)
    {
        host::GpuMatrixConstants m{};
        for (float* mat : {m.world, m.worldView, m.worldViewProjection})
            mat[0] = mat[5] = mat[10] = mat[15] = 1;
        m.worldViewProjection[0] = 2.0f / w;
        m.worldViewProjection[5] = -2.0f / h;
        m.worldViewProjection[12] = -1.0f;
        m.worldViewProjection[13] = 1.0f;
        dev->SetConstants(host::GpuConstantSlot::Matrices, &m, sizeof m);
    }

    // The usual blend: source alpha over what is there.
    void BlendSourceAlpha()
    {
        host::GpuBlendDesc blend;
        blend.enable = true;
        blend.srcColour = blend.srcAlpha = host::GpuBlend::SrcAlpha;
        blend.dstColour = blend.dstAlpha = host::GpuBlend::InvSrcAlpha;
        Blend(blend);
    }

    // The lowest byte is the first channel: 0xFF0000FF becomes {1, 0, 0, 1}, opaque red.
    void Clear(uint32_t rgba)
    {
        float c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = ((rgba >> (8 * i)) & 0xFF) / 255.0f;
        dev->ClearRenderTarget(target, c);
    }

    // Uploads level 0 alone, from rows of w * 4 bytes with no padding, so pixels must hold at
    // least w * h words.
    host::GpuHandle Texture(int w, int h, const std::vector<uint32_t>& pixels, int levels = 1)
    {
        host::GpuTextureDesc desc{w, h, levels, host::GpuFormat::RGBA8, host::kGpuBindShaderResource};
        host::GpuHandle t = dev->CreateTexture(desc);
        dev->UpdateTexture(t, 0, nullptr, pixels.data(), static_cast<uint32_t>(w * 4));
        return t;
    }

    void Sampler(host::GpuFilter filter, host::GpuAddress address = host::GpuAddress::Clamp)
    {
        host::GpuSamplerDesc s;
        s.minFilter = s.magFilter = s.mipFilter = filter;
        s.addressU = s.addressV = address;
        dev->SetSamplerState(0, dev->CreateSamplerState(s));
    }

    void Blend(const host::GpuBlendDesc& desc) { dev->SetBlendState(dev->CreateBlendState(desc), nullptr); }

    template <typename V> void Draw(host::GpuTopology topology, host::GpuProgram program, const std::vector<V>& verts)
    {
        // ASSERT_TRUE returns from Draw, not from the test: a failed upload skips the draw and the
        // test goes on.
        ASSERT_TRUE(dev->UpdateBuffer(buffer, 0, verts.data(), static_cast<uint32_t>(verts.size() * sizeof(V))));
        host::GpuDraw d;
        d.topology = topology;
        d.program = program;
        // The vertex size alone picks the layout, and any size but 24 or 36 counts as 16, so V
        // must be one of the three structs above.
        d.layout = sizeof(V) == 24 ? host::kGpuLayout24 : sizeof(V) == 36 ? host::kGpuLayout36 : host::kGpuLayout16;
        d.buffer = buffer;
        d.vertexCount = static_cast<uint32_t>(verts.size());
        ASSERT_TRUE(dev->Draw(d));
    }

    // A textured axis-aligned quad as two triangles (the engine's sprite shape).
    static std::vector<Vert24> Quad(float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFF, float u0 = 0,
                                    float v0 = 0, float u1 = 1, float v1 = 1)
    {
        return {{u0, v0, colour, x0, y0, 0}, {u1, v0, colour, x1, y0, 0}, {u0, v1, colour, x0, y1, 0},
                {u1, v0, colour, x1, y0, 0}, {u1, v1, colour, x1, y1, 0}, {u0, v1, colour, x0, y1, 0}};
    }
    static std::vector<Vert16> Rect(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        return {{x0, y0, 0, colour}, {x1, y0, 0, colour}, {x0, y1, 0, colour},
                {x1, y0, 0, colour}, {x1, y1, 0, colour}, {x0, y1, 0, colour}};
    }

    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> out(static_cast<size_t>(width) * height);
        // ASSERT_TRUE cannot be used in a function that returns a value, hence EXPECT_TRUE. Pixel
        // (x, y) lands at y * width + x.
        EXPECT_TRUE(dev->ReadTexture(target, 0, {0, 0, width, height}, out.data(), static_cast<uint32_t>(width * 4)));
        return out;
    }

    int width, height;
    bool hardware = false;
    bool skipped = false;
    std::string reason;
    host::IGpuDevice* dev = nullptr;
    host::GpuHandle target = host::kGpuNone;
    host::GpuHandle buffer = host::kGpuNone;
};
