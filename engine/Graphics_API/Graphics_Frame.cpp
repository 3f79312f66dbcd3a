/*
 * Opens and closes each frame, copies the frame target to the back buffer, presents it and paces
 * the loop. Graphics_BeginFrame binds the frame target; Graphics_EndFrame draws the overlay,
 * flushes, and then either presents or just waits. Display_Present normally calls
 * Display_WaitForFrame, which sleeps through part of the frame and then waits for the vertical
 * blank. If that wait fails or proves unreliable, frameWaitInUse makes later presents skip it.
 * Renderer_PacingState carries the timing from frame to frame.
 */
#include "Graphics_API/Graphics_Frame.h"

#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Runner/Main.h"

#include "host/clock/Clock.h"
#include "host/window/Window.h"

#include <algorithm>
#include <cmath>

RendererPacing Renderer_PacingState;

namespace {

// In the tick whose countdown is at 1, presenting and waiting are skipped, as the swap chain is
// about to change.
bool ResetDueThisTick() { return Renderer_DisplayResetRequest.countdown == 1; }

// Equal indexes mean an empty ring; the old entries stay but are no longer read.
void EmptyRing()
{
    RendererPacing& p = Renderer_PacingState;
    p.writeIndex = p.readIndex = p.longWaits = 0;
}

void UpdateRefreshRate()
{
    RendererPacing& p = Renderer_PacingState;
    host::GpuDisplayMode mode;
    if (!host::Gpu_Device().GetDisplayMode(mode) || mode.refreshRate <= 0) return;
    const double f = double(mode.refreshRate);
    p.dwmRefreshRate = f;
    // Differences up to 1% are taken as the same rate, so 60 against 59.94 is no jump, while 144
    // against 60 is adopted. The minimum below then lets the rate drift down slightly but not up.
    if (std::max(f / p.refreshRate, p.refreshRate / f) > 1.01) p.refreshRate = f;
    p.refreshRate = std::min(p.refreshRate, p.dwmRefreshRate);
}

}  // namespace

bool Graphics_BeginFrame()
{
    if (!Display_HasDevice()) return false;
    RendererPacing& p = Renderer_PacingState;
    // A second call within the same frame must not reset the textures and target again.
    if (!p.frameBegun) {
        Graphics_ResetStageTextures();
        Graphics_SetRenderTarget(0, Graphics_GetFrameTarget());
        p.frameBegun = 1;
        TimeBar_Reset();
    }
    return true;
}

bool Graphics_EndFrame(bool present)
{
    if (!Display_HasDevice()) return false;
    RendererPacing& p = Renderer_PacingState;
    const bool begun = p.frameBegun != 0;
    if (begun) {
        // The overlay goes over the finished frame, before it is shown.
        DebugOverlay_Draw(int(VertexBuilder_State.stats.drawCalls), int(VertexBuilder_State.stats.verticesFrame));
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        p.frameBegun = 0;
    }
    int64_t handed = 0;
    if (present) {
        const int64_t start = Timing_Time();
        Display_PresentFrame();
        // The time spent waiting is taken out, so the overlay gets the cost of the presenting work
        // and not the idle time.
        handed = Timing_Time() - start - p.presentWait;
    } else {
        Display_WaitForFrame();
    }
    if (begun) DebugOverlay_Frame(handed);
    return true;
}

bool Display_PresentFrame()
{
    Display_ShowWindowOnce();
    Display_BlitScreenTexture();
    Display_Present();
    UpdateRefreshRate();
    return true;
}

bool Display_ShowWindowOnce()
{
    RendererPacing& p = Renderer_PacingState;
    if (!p.showWindowPending) return false;
    // The window is shown when it is made; what is left is to let it settle.
    const int times = (Display_State.initFlags & DISPLAY_SHOW_ONCE) ? 1 : 10;
    for (int i = 0; i < times; ++i)
        ProcessMessages();
    p.showWindowPending = false;
    return true;
}

void Display_BlitScreenTexture()
{
    DisplayState& d = Display_State;
    DeviceTexture* frame = Graphics_GetFrameTarget();
    Graphics_PushRenderTargets();
    for (int32_t slot = 0; slot < kRenderTargetSlots; ++slot)
        Graphics_SetRenderTarget(slot, nullptr);

    Matrix44 saved[3];
    Graphics_GetMatrix(kMatrixWorld, saved[0]);
    Graphics_GetMatrix(kMatrixView, saved[1]);
    Graphics_GetMatrix(kMatrixProjection, saved[2]);
    const Matrix44 identity;
    Graphics_SetMatrices(&identity, &identity, &identity);

    // Blending is set outside the saved block: off before the save and on after the restore, so it
    // ends enabled whatever it was before.
    StateManager_SetBlendEnable(false);
    StateManager_SaveBlock();
    StateManager_SetColourWriteMask(15);
    StateManager_SetAlphaTestEnable(false);
    StateManager_SetCullMode(0);
    StateManager_SetDepthEnable(false);
    Graphics_SetDeviceViewport(0, 0, d.backBufferWidth, d.backBufferHeight);

    if (frame != nullptr) {
        // With identity matrices the corners at -1 and 1 cover the whole viewport. The texture's v
        // runs the other way from y, so v 1 goes with y -1.
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLESTRIP, frame, VF_TEXTURED, 4));
        v[0] = VertexTextured{0, 1, 0xFFFFFFFFu, -1, -1, 0};
        v[1] = VertexTextured{0, 0, 0xFFFFFFFFu, -1, 1, 0};
        v[2] = VertexTextured{1, 1, 0xFFFFFFFFu, 1, -1, 0};
        v[3] = VertexTextured{1, 0, 0xFFFFFFFFu, 1, 1, 0};
        // The quad must be drawn before the matrices and states below are put back.
        VertexBuilder_Flush();
    }

    Graphics_SetMatrices(&saved[0], &saved[1], &saved[2]);
    StateManager_RestoreBlock();
    StateManager_SetBlendEnable(true);
    Graphics_SetDeviceViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    Graphics_PopRenderTargets();
}

void Display_Present()
{
    RendererPacing& p = Renderer_PacingState;
    p.presentWait = 0;
    if (ResetDueThisTick()) return;
    host::IGpuDevice& gpu = host::Gpu_Device();
    host::GpuResult result;
    if (p.timingMethod == kTimingMethodSleep || p.frameWaitInUse) {
        result = gpu.Present(p.vsync ? 1 : 0);
    } else {
        const int64_t start = Timing_Time();
        Display_WaitForFrame();
        p.presentWait = Timing_Time() - start;
        result = gpu.Present(p.presentInterval == 0 ? 0 : 1);
    }
    switch (result) {
    case host::GpuResult::Ok:
        break;
    case host::GpuResult::DeviceRemoved:
    case host::GpuResult::DeviceReset:
        Display_RecreateDevice();
        break;
    case host::GpuResult::InvalidCall: {
        DisplayState& d = Display_State;
        // Rebuilds the swap chain and frame target only while the window has focus. The one-second
        // sleep keeps repeated failures from rebuilding in a tight loop.
        if (d.window != nullptr && d.window->HasFocus()) {
            Display_CreateSwapChain(d.window, d.backBufferWidth, d.backBufferHeight, d.initFlags);
            Graphics_CreateFrameTarget();
            Timing_SleepMicroseconds(1000000);
        }
        break;
    }
    }
}

// Returns false when it had to wait or a reset is due, and true when the frame was already late or
// no interval is set.
bool Display_WaitForFrame()
{
    RendererPacing& p = Renderer_PacingState;
    const bool hadLast = p.lastTimeSet;
    const int64_t previous = p.lastTime;
    const int64_t now = Timing_Time();
    if (!p.lastTimeSet) {
        p.lastTime = now;
        p.lastTimeSet = true;
    }
    const float refreshPeriod = 1000000.0f / float(p.refreshRate > 0.0 ? p.refreshRate : 60.0);
    const int64_t framePeriod = int64_t(1000000.0f / float(p.targetFps > 0 ? p.targetFps : 60));

    bool result = true;
    if (ResetDueThisTick()) {
        result = false;
    } else if (p.presentInterval <= 0) {
        result = true;
    } else {
        // Time since the last wait ended, corrected by the drift. At 30 frames on a 60 Hz display,
        // with 5000 microseconds used and no drift, the sleep is 33333 - 15000 - 5000 = 13333; the
        // vertical blank wait covers the rest.
        const int64_t x = (now - p.lastTime) - p.drift;
        if (x < framePeriod) {
            const float sleep = float(framePeriod) - 0.9f * refreshPeriod - float(x);
            Timing_SleepMicroseconds(std::clamp<int64_t>(int64_t(sleep), 0, 1000000));
            result = false;
            const int64_t before = Timing_Time();
            if (!host::Gpu_Device().WaitForVerticalBlank()) {
                g_pDebugConsole->Output(
                    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
                p.frameWaitInUse = true;
                EmptyRing();
            } else {
                const int64_t waited = Timing_Time() - before;
                const int64_t longWait = int64_t(1.1f * refreshPeriod);
                const int32_t next = (p.writeIndex + 1) % kVBlankRing;
                // The ring is full when the next write would meet the read index. The oldest wait
                // is dropped, and its share of longWaits with it, so the count covers just the
                // waits still held.
                if (next == p.readIndex) {
                    if (p.waits[p.readIndex] > longWait) --p.longWaits;
                    p.readIndex = (p.readIndex + 1) % kVBlankRing;
                }
                p.waits[p.writeIndex] = waited;
                if (waited > longWait) ++p.longWaits;
                p.writeIndex = next;
                if (p.longWaits >= 10) {
                    g_pDebugConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
                    p.frameWaitInUse = true;
                    EmptyRing();
                }
            }
        }
    }

    const int64_t now2 = Timing_Time();
    p.lastTime = now2;
    if (hadLast) {
        // A frame 1000 microseconds too long lowers the drift by 1000, which makes the next x
        // larger and its sleep shorter. The clamp to one refresh period keeps a long stall from
        // causing a burst of hurried frames.
        p.drift += framePeriod - (now2 - previous);
        const int64_t limit = int64_t(refreshPeriod);
        p.drift = std::clamp(p.drift, -limit, limit);
    }
    return result;
}

void Display_SetVsync(bool on) { Renderer_PacingState.vsync = on; }
