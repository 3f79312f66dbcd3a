// Renderer services the built-in variables read until the renderer exists.
#pragma once

// The supported anti-aliasing sample counts (2, 4, 8, 16), each as its own bit.
int Graphics_GetSupportedAAMask();
// Marks the view culling rectangle for recomputation.
void Graphics_InvalidateCullRect();

#include <cstdint>

// Renderer and room-drawing entry points the frame calls.
// Starts a frame (binds the back buffer); false without a device.
bool Graphics_BeginFrame();
// Ends the frame, presenting when asked.
bool Graphics_EndFrame(bool present);
void Graphics_PrepareReset();
void Graphics_ResetDisplay();
void Graphics_SetTextureInterpolation(bool on);

struct CGPUState
{
    static void ApplyAll();
    static void ResetDefaults();
};

// Values of the renderer that frame pacing reads, and the present interval it writes.
struct RendererPacing
{
    bool vsync = false;
    int32_t timingMethod = 0;      // display_set_timing_method; kTimingMethodSleep is "sleep"
    bool frameWaitInUse = false;   // the renderer's own frame wait is in use
    double refreshRate = 60.0;     // measured display refresh rate
    // On with a device that presents; no device presents frames yet, so the
    // tick's own wait paces them.
    bool vsyncPacingAllowed = false;
    int32_t presentInterval = 0;
};
constexpr int32_t kTimingMethodSleep = 1;
extern RendererPacing Renderer_PacingState;

// The display reset request written by the window procedure.
struct RendererDisplayReset
{
    bool reset = false;
    int32_t width = -1;
    int32_t height = -1;
    int32_t countdown = 0;
};
extern RendererDisplayReset Renderer_DisplayResetRequest;

void DrawRoom();
void Draw_ResetState();

// The current drawing depth and drawing colour with alpha (0xAABBGGRR).
struct DrawState
{
    float depth = 0.0f;
    uint32_t colour = 0xFF000000u;
};
extern DrawState Draw_State;

struct CRoom;
// Sizes the back buffer to the room.
void Room_SetRenderSize(CRoom* room);
