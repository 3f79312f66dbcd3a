// The display: the device, its swap chain and back buffer, and everything that
// changes them (start-up, window mode and size changes, full screen, device
// loss and recovery, shutdown); the viewport; the OS display mode; and the one
// routine through which every failed device call is reported.
//
// The engine never draws into the back buffer: each frame is drawn into the
// frame target and copied to the back buffer when presented.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>

namespace host {
class IHostWindow;
}

// Failure codes in the form the report shows them.
constexpr int32_t kHResultFail = int32_t(0x80004005u);
constexpr int32_t kDxgiErrorInvalidCall = int32_t(0x887A0001u);
constexpr int32_t kDxgiErrorDeviceRemoved = int32_t(0x887A0005u);
constexpr int32_t kDxgiErrorDeviceReset = int32_t(0x887A0007u);

// DisplayInitFlags.
enum : uint32_t
{
    DISPLAY_FULLSCREEN = 0x1,
    DISPLAY_VSYNC = 0x2,
    DISPLAY_INTERPOLATE = 0x8,
    DISPLAY_KEEP_ASPECT = 0x10,
    DISPLAY_SHOW_ONCE = 0x4000,
};

struct DisplayViewport
{
    int32_t x = -1, y = -1, width = -1, height = -1;
};

struct DisplayState
{
    bool device = false;  // a device exists
    uint32_t featureLevel = 0;
    host::IHostWindow* window = nullptr;
    uint32_t initFlags = 0;
    int32_t backBufferWidth = 640, backBufferHeight = 480;
    int32_t windowWidth = 640, windowHeight = 480;  // the frame target's size
    int32_t screenWidth = 640, screenHeight = 480;  // the application's drawing size
    int32_t outputWidth = 640, outputHeight = 480;
    int32_t restoreWidth = -1, restoreHeight = -1;  // windowed size to restore after full screen
    int32_t lastWindowedWidth = -1, lastWindowedHeight = -1;
    bool fullscreenWanted = false, fullscreenActive = false;
    bool windowIsFullscreen = false;
    bool keepWindowPlacement = false;
    // A place asked for while the window was still full screen: the system keeps
    // a full-screen window where it is, so it is given once the window has left.
    bool positionPending = false;
    int32_t pendingX = 0, pendingY = 0;
    bool resizing = false;
    bool lossReported = false;
    bool deviceReady = false;
    uint32_t aaSupported = 0;  // bits 2, 4, 8, 16
    int32_t aaLevel = 0;
    bool interpolationDefault = false;
    bool keepAspect = false;
    DisplayViewport viewport;
    uint32_t clearColour = 0;  // the colour of the last full clear
    int32_t messageBoxes = 0;  // failures shown in a message box
};
extern DisplayState Display_State;

// The display reset request written by the window code: the size it asks for
// (-1, -1 when none) and the countdown the tick runs down (10 for a resize, 1 for
// a full-screen switch).
struct RendererDisplayReset
{
    bool reset = false;
    int32_t width = -1;
    int32_t height = -1;
    int32_t countdown = 0;
};
extern RendererDisplayReset Renderer_DisplayResetRequest;

bool Display_HasDevice();
bool Display_InterpolationDefault();
host::GpuHandle Display_BackBuffer();
// Nothing for a code that is not negative, or after a loss has been reported.
void Display_CheckHResult(int32_t hr, const char* call, const char* file, int32_t line);

// Start-up, reset, shutdown.
bool Graphics_Init(host::IHostWindow* window, int32_t width, int32_t height, uint32_t flags);
bool Display_Init(host::IHostWindow* window, int32_t width, int32_t height, uint32_t flags);
void Display_CreateDevice();
void Display_CreateSwapChain(host::IHostWindow* window, int32_t width, int32_t height, uint32_t flags);
bool Display_ApplyWindowMode();
bool Graphics_ResetDisplay();
void Display_RestoreWindowSize();
void Display_RecreateDevice();
void Display_ReleaseDeviceObjects();
void Display_Shutdown();
void Graphics_Shutdown();
void Display_OnStartup();
void Display_OnModalDialog();
void Display_OnShutdown();

// Sizes, viewport, multisampling.
void Graphics_SetScreenSize(int32_t width, int32_t height);
void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// The device viewport (depth 0..1) and the scissor rectangle over the same area.
void Graphics_SetDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void Graphics_GetScreenSize(int32_t& width, int32_t& height);
int32_t Display_GetWindowWidth();
int32_t Display_GetWindowHeight();
int32_t Display_GetOutputWidth();
int32_t Display_GetOutputHeight();
void Display_SetAALevel(int32_t samples);
bool Display_ShadersSupported();
// The supported multisample counts, each as its own bit (display_aa).
int Graphics_GetSupportedAAMask();
// Asks for full screen or windowed at the next display reset.
void Display_SetFullscreenWanted(bool on);

// The OS display mode. Changing it is not possible here: the setters report failure.
int32_t Display_GetColourDepth();
int32_t Display_GetFrequency();
bool Display_SetMode(int32_t width, int32_t height, int32_t frequency, int32_t bits);
bool Display_TestMode(int32_t width, int32_t height, int32_t frequency, int32_t bits);
bool Display_SetSize(int32_t width, int32_t height);
bool Display_SetColourDepth(int32_t bits);
bool Display_SetFrequency(int32_t frequency);
