// The bracket of every rendered frame: Graphics_BeginFrame makes the frame
// target current; Graphics_EndFrame flushes the last batch, copies the frame
// target to the back buffer, paces the frame against the display (or leaves
// that to the tick's own sleep) and presents.
#pragma once

#include <cstdint>

constexpr int kVBlankRing = 60;

// The pacing record. The tick reads vsync, timingMethod, frameWaitInUse,
// refreshRate and vsyncPacingAllowed, and writes presentInterval (vertical
// blanks per frame) and targetFps each tick.
struct RendererPacing
{
    bool vsync = false;
    int32_t timingMethod = 0;         // display_set_timing_method; kTimingMethodSleep is "sleep"
    bool frameWaitInUse = false;      // waiting for the vertical blank proved unusable: sleep-based timing
    double refreshRate = 60.0;        // Hz, used for pacing
    bool vsyncPacingAllowed = false;  // on once a device presents
    int32_t presentInterval = 0;
    int32_t targetFps = 60;
    double dwmRefreshRate = 60.0;  // the display's reported rate
    bool lastTimeSet = false;
    int64_t lastTime = 0;  // µs
    int64_t drift = 0;     // µs, within one refresh period
    int64_t waits[kVBlankRing] = {};
    int32_t writeIndex = 0, readIndex = 0, longWaits = 0;
    int64_t presentWait = 0;  // µs spent pacing in the last present
    bool showWindowPending = true;
    int32_t frameBegun = 0;
};
constexpr int32_t kTimingMethodSleep = 1;
extern RendererPacing Renderer_PacingState;

// False without a device.
bool Graphics_BeginFrame();
bool Graphics_EndFrame(bool present);
bool Display_PresentFrame();
bool Display_ShowWindowOnce();
void Display_BlitScreenTexture();
void Display_Present();
// Paces one frame; true when it did not wait.
bool Display_WaitForFrame();
void Display_SetVsync(bool on);
