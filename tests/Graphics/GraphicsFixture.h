// A renderer on the null window and the null device, started as the runner
// starts it, and put back to its initial state afterwards.
#pragma once

#include "Debug/Console.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/ShaderM.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Puts every renderer record back to its start-up value (the device included).
inline void Graphics_TestReset()
{
    Graphics_Shutdown();
    for (DeviceTexture* t = Textures_State.head; t != nullptr;) {
        DeviceTexture* next = t->next;
        delete t->resources;
        delete t;
        t = next;
    }
    Textures_State = TexturesState();
    VertexBuilder_State = VertexBuilderState();
    StateManager_State = StateManagerState();
    Display_State = DisplayState();
    Renderer_DisplayResetRequest = RendererDisplayReset();
    Renderer_PacingState = RendererPacing();
    Graphics_View = GraphicsViewState();
    Graphics_Flags = GraphicsStateFlags();
    Graphics_Flags.mode3D = 0;
    CGPUState::ResetDefaults();
}

// How far a picture on the OpenGL device may stray from the software device's
// golden in any channel: it multiplies texels by vertex colours, filters and
// blends in its own arithmetic, rounding each step (at most three: modulate,
// blend, fog) on its own terms where the software device rounds x / 255 to
// nearest. Geometry is not covered: both devices must light the same pixels.
constexpr int kGraphicsHardwareTolerance = 3;

class GraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Graphics_TestReset();
        host::Window_Select(true);
        host::WindowCreateParams params;
        params.width = width;
        params.height = height;
        host::Window_Host().Create(params);
        if (hardware) {
            // Offscreen OpenGL (llvmpipe where there is no GPU); a machine without any skips.
            std::string reason;
            if (!host::Gpu_SelectHardware(true, reason)) GTEST_SKIP() << "no OpenGL device here: " << reason;
        } else {
            host::Gpu_Select(true);
        }
        Console_SetTap(&GraphicsTest::Tap, this);
        ASSERT_TRUE(Graphics_Init(&host::Window_Host(), width, height, 0));
    }

    void TearDown() override
    {
        Console_SetTap(nullptr, nullptr);
        Graphics_TestReset();
        host::Window_Host().Destroy();
        if (hardware) host::Gpu_Select(true);
    }

    static void Tap(const tagIConsole*, const char* text, void* user)
    {
        static_cast<GraphicsTest*>(user)->output += text;
    }

    // The pixels of a device texture's level 0.
    std::vector<uint32_t> Pixels(host::GpuHandle texture, int w, int h)
    {
        std::vector<uint32_t> out(size_t(w) * size_t(h));
        host::Gpu_Device().ReadTexture(texture, 0, host::GpuRect{0, 0, w, h}, out.data(), uint32_t(w) * 4);
        return out;
    }

    // The frame target after the frame's batch is drawn.
    std::vector<uint32_t> FramePixels()
    {
        VertexBuilder_Flush();
        return Pixels(DeviceTexture_Handle(Graphics_GetFrameTarget()), width, height);
    }

    // The batch memory grows each time a batch runs full; one big batch that ran
    // full leaves room enough for the small batches of a test.
    void WarmUpBatch()
    {
        for (int i = 0; i < 2; ++i)  // degenerate triangles: nothing is drawn
            std::memset(VertexBuilder_Reserve(PR_TRIANGLELIST, nullptr, VF_TEXTURED, 1000), 0, 1000 * 24);
        VertexBuilder_Flush();
    }

    int64_t DrawCalls() const { return VertexBuilder_State.stats.totalDrawCalls; }

    int width = 32;
    int height = 32;
    bool hardware = false;  // draw on the OpenGL device (set before SetUp)
    std::string output;
};
