/*
 * Builds the graphics device and its swap chain, rebuilds them after a size change, a full-screen
 * switch or a device loss, and releases them at shutdown. Start-up runs Graphics_Init,
 * Display_Init, Display_CreateDevice and Display_CreateSwapChain in that order; a reset goes
 * through Display_ApplyWindowMode, a loss through Display_RecreateDevice, and both come back to
 * Display_CreateSwapChain. They share Display_State, whose device flag guards the device calls,
 * and Renderer_DisplayResetRequest, which carries a wanted size until a swap chain has been made
 * for it. The rest keeps the drawing size and viewport and answers questions about the display
 * mode.
 */
#include "Graphics_API/Graphics_DisplayM.h"

#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/ShaderM.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBufferM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"
#include "Support/Support_FileM.h"

#include "host/window/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

DisplayState Display_State;
RendererDisplayReset Renderer_DisplayResetRequest;

namespace {

constexpr const char* kModule = "Files/Graphics_API/Graphics_DisplayM";

// Ok gives 0 and the other results give negative codes, the form Display_CheckHResult tests for; a
// result outside the switch becomes the general failure.
int32_t ResultCode(host::GpuResult r)
{
    switch (r) {
    case host::GpuResult::Ok:
        return 0;
    case host::GpuResult::DeviceRemoved:
        return kDxgiErrorDeviceRemoved;
    case host::GpuResult::DeviceReset:
        return kDxgiErrorDeviceReset;
    case host::GpuResult::InvalidCall:
        return kDxgiErrorInvalidCall;
    }
    return kHResultFail;
}

// Without a window the answer is 640 by 480.
void ScreenSizeOf(host::IHostWindow* window, int32_t& width, int32_t& height)
{
    int w = 640, h = 480;
    if (window != nullptr) window->GetScreenSize(w, h);
    width = w;
    height = h;
}

// Both sides must be above zero, so the idle value of -1, -1 and a half-filled request count as no
// request.
bool PendingSize()
{
    const RendererDisplayReset& r = Renderer_DisplayResetRequest;
    return r.width > 0 && r.height > 0;
}

void ClearPendingSize()
{
    Renderer_DisplayResetRequest.width = -1;
    Renderer_DisplayResetRequest.height = -1;
}

void ClearAll() { Graphics_Clear(0xFF000000u, 1.0f, 0, 3); }

}  // namespace

bool Display_HasDevice() { return Display_State.device; }
bool Display_InterpolationDefault() { return Display_State.interpolationDefault; }

host::GpuHandle Display_BackBuffer() { return Display_State.device ? host::Gpu_Device().BackBuffer() : host::kGpuNone; }

// Failure codes have the top bit set and so are negative as int32_t. Once a removed device has
// been reported, lossReported silences later failures until Display_CreateDevice clears it, so one
// loss does not produce a run of message boxes.
void Display_CheckHResult(int32_t hr, const char* call, const char* file, int32_t line)
{
    DisplayState& d = Display_State;
    if (hr >= 0 || d.lossReported) return;
    const char* name = file != nullptr ? file : "";
    // Finds the last separator of either kind. The name then starts at the separator itself, so
    // "Files/Graphics_API/Graphics_DisplayM" is shown as "/Graphics_DisplayM".
    const char* slash = std::strrchr(name, '/');
    const char* back = std::strrchr(name, '\\');
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    if (slash != nullptr) name = slash;
    char text[1024];
    int n = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                          unsigned(hr), call != nullptr ? call : "", line, name);
    if (hr == kDxgiErrorDeviceRemoved) {
        d.lossReported = true;
        const int32_t reason = ResultCode(host::Gpu_Device().RemovedReason());
        // snprintf returns the length the text needed, not what it wrote, so the reason is
        // appended only when the first part fitted whole.
        if (n > 0 && size_t(n) < sizeof text)
            std::snprintf(text + n, sizeof text - size_t(n), "\nDevice lost - reason: 0x%x\n", unsigned(reason));
        // A removal whose reason is again plain removal goes to the console alone; a more specific
        // reason falls through to the message box.
        if (reason == kDxgiErrorDeviceRemoved) {
            g_pDebugConsole->Output("%s", text);
            return;
        }
    }
    ++d.messageBoxes;
    Support_ShowMessageBox(text);
}

// Start-up, reset, shutdown

bool Graphics_Init(host::IHostWindow* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = Display_State;
    int clientW = width, clientH = height;
    if (window != nullptr) window->GetClientSize(clientW, clientH);
    // The drawing size is the smaller of the requested and the client size: 800 asked for in a
    // client area 640 wide gives 640. A client size of 0 is ignored and the request stands.
    d.screenWidth = std::min(width, clientW > 0 ? clientW : width);
    d.screenHeight = std::min(height, clientH > 0 ? clientH : height);

    host::GpuDisplayMode mode;
    // Runs before anything is created, so a refusal leaves nothing to release. If the mode cannot
    // be read, the test is passed over.
    if (host::Gpu_Device().GetDisplayMode(mode) && mode.bitsPerPixel != 16 && mode.bitsPerPixel != 32) {
        Support_ShowMessageBox("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change "
                               "this in your display properties and run again.");
        return false;
    }
    const bool ok = Display_Init(window, width, height, flags);
    Graphics_SetMatrix(kMatrixWorld, Matrix44());
    CGPUState::ResetDefaults();
    Graphics_RestoreStates();
    ClearAll();
    if (d.device) {
        // Vertices still batched belong to the old viewport and have to be drawn before it
        // changes.
        VertexBuilder_Flush();
        d.viewport = DisplayViewport{0, 0, d.backBufferWidth, d.backBufferHeight};
        Graphics_SetDeviceViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    }
    Graphics_SetView2D(0.0f, 0.0f, float(d.backBufferWidth), float(d.backBufferHeight), 0.0f);
    DebugOverlay_Init();
    return ok;
}

bool Display_Init(host::IHostWindow* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = Display_State;
    int32_t w = width, h = height;
    if (flags & DISPLAY_FULLSCREEN) {
        // The swap chain is made at the screen's size, so the requested size is kept here for
        // Display_ApplyWindowMode to return to when full screen ends.
        d.restoreWidth = width;
        d.restoreHeight = height;
        d.fullscreenWanted = d.fullscreenActive = d.windowIsFullscreen = true;
        ScreenSizeOf(window, w, h);
    } else {
        d.fullscreenWanted = d.fullscreenActive = d.windowIsFullscreen = false;
    }
    d.aaLevel = 0;
    Renderer_PacingState.vsync = (flags & DISPLAY_VSYNC) != 0;

    Display_CreateDevice();
    // The swap chain needs the device, and the default objects below need it too. When no device
    // could be made this method still runs to its end and returns true; d.device tells the two
    // outcomes apart.
    Display_CreateSwapChain(window, w, h, flags);

    Graphics_SetMaxTextureSize();
    Graphics_CreateDefaultTextures();
    VertexBuilder_CreateDefaults();
    DeviceShader_RecreateAll();
    // A new device holds none of the earlier state, so each state bit is marked to be sent again.
    StateManager_MarkDirty(0xFFFFFFFFu);
    d.deviceReady = d.device;
    d.interpolationDefault = (flags & DISPLAY_INTERPOLATE) != 0;
    d.keepAspect = (flags & DISPLAY_KEEP_ASPECT) != 0;

    d.aaSupported = 0;
    if (d.device) {
        const uint32_t counts = host::Gpu_Device().MultisampleCounts();
        // Bit n of counts stands for n samples, while aaSupported holds the count itself as a bit.
        // Counts of 0x14 has bits 2 and 4 set, which gives 2 | 4 = 6.
        for (uint32_t n : {2u, 4u, 8u, 16u}) {
            if (counts & (1u << n)) d.aaSupported |= n;
        }
    }
    return true;
}

void Display_CreateDevice()
{
    DisplayState& d = Display_State;
    // Cleared before the attempt, so that a failure of the new device is reported even after an
    // earlier loss.
    d.lossReported = false;
    host::IGpuDevice& gpu = host::Gpu_Device();
    if (!gpu.CreateDevice()) {
        d.device = false;
        Display_CheckHResult(kHResultFail, "", kModule, 230);
        return;
    }
    d.device = true;
    d.featureLevel = gpu.FeatureLevel();
    g_pDebugConsole->Output(gpu.IsHardware() ? "DirectX11: Using hardware device\n" : "DirectX11: Using warp device\n");
}

// Resizes the swap chain when a back buffer exists and creates one otherwise, then binds the back
// buffer and clears it to black. On failure it returns early, before the pending size is cleared.
void Display_CreateSwapChain(host::IHostWindow* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = Display_State;
    d.window = window;
    // Sizes, window and flags are recorded before the device test, so they are right even without
    // a device and Display_RecreateDevice can pass them in again. The minimum of 1 keeps a
    // zero-sized window from asking for an empty buffer.
    d.backBufferWidth = d.windowWidth = std::max(width, 1);
    d.backBufferHeight = d.windowHeight = std::max(height, 1);
    d.initFlags = flags;
    if (!d.device) return;
    host::IGpuDevice& gpu = host::Gpu_Device();
    if (gpu.BackBuffer() != host::kGpuNone) {
        g_pDebugConsole->Output("Resizing swap chain...");
        d.resizing = true;
        // The back buffer must not be bound while it is resized: Direct3D refuses to resize
        // buffers that are still referenced.
        gpu.SetRenderTargets(nullptr, 0, host::kGpuNone);
        const bool resized = gpu.ResizeSwapChain(d.backBufferWidth, d.backBufferHeight);
        if (window != nullptr) window->SetFullscreen(d.fullscreenWanted);
        d.fullscreenActive = d.fullscreenWanted;
        d.resizing = false;
        if (!resized) {
            const host::GpuResult reason = gpu.RemovedReason();
            if (reason == host::GpuResult::DeviceRemoved) {
                // Display_RecreateDevice calls this method again with the sizes stored above, and
                // that inner call does the binding and clearing, so nothing is left to do here.
                Display_RecreateDevice();
                return;
            }
            Display_CheckHResult(kHResultFail, "g_SwapChain->ResizeBuffers", kModule, 373);
            return;
        }
    } else {
        gpu.SetRenderTargets(nullptr, 0, host::kGpuNone);
        host::GpuDisplayMode mode;
        if (gpu.GetDisplayMode(mode) && mode.width > 0 && mode.height > 0) {
            d.outputWidth = mode.width;
            d.outputHeight = mode.height;
        }
        if (!gpu.CreateSwapChain(d.backBufferWidth, d.backBufferHeight)) {
            Display_CheckHResult(kHResultFail, "pDXGIFactory->CreateSwapChain", kModule, __LINE__);
            return;
        }
        // The swap chain owns full screen: the window follows it.
        if (window != nullptr && window->IsFullscreen() != d.fullscreenWanted)
            window->SetFullscreen(d.fullscreenWanted);
        d.fullscreenActive = d.fullscreenWanted;
    }
    const host::GpuHandle back = gpu.BackBuffer();
    if (back == host::kGpuNone) {
        Display_CheckHResult(kHResultFail, "g_SwapChain->GetBuffer", kModule, __LINE__);
        return;
    }
    Graphics_SetDeviceViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    gpu.SetRenderTargets(&back, 1, host::kGpuNone);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gpu.ClearRenderTarget(back, black);
    // The request counts as met only now. Display_ApplyWindowMode therefore copies the pending
    // size into its own variables before calling this method.
    ClearPendingSize();
}

// Settles the target size first, then changes window and swap chain, and last rebuilds what
// depends on their size. An explicit pending size wins over the size saved for leaving full
// screen, and that wins over the current back buffer size.
bool Display_ApplyWindowMode()
{
    DisplayState& d = Display_State;
    RendererDisplayReset& pending = Renderer_DisplayResetRequest;
    // Gives vertical-blank timing another try, since Display_WaitForFrame may have given it up
    // under the old display set-up.
    Renderer_PacingState.frameWaitInUse = false;

    bool leavingFullscreen = false;
    // Started full screen at 800 by 600 on a 1920 by 1080 screen, the first windowed reset finds
    // 800 by 600 here and makes it the pending size. The saved size is then set to -1, so it is
    // used once.
    if (!d.fullscreenWanted && d.restoreWidth > 0 && d.restoreHeight > 0) {
        if (!PendingSize()) {
            pending.width = d.restoreWidth;
            pending.height = d.restoreHeight;
        }
        d.restoreWidth = d.restoreHeight = -1;
        leavingFullscreen = true;
    }
    const bool hasPending = PendingSize();
    const int32_t targetW = hasPending ? pending.width : d.backBufferWidth;
    const int32_t targetH = hasPending ? pending.height : d.backBufferHeight;
    // With the size unchanged there is no reason to resize the window, which would undo a
    // placement the user gave it.
    if (targetW == d.backBufferWidth && targetH == d.backBufferHeight) d.keepWindowPlacement = true;

    const int32_t oldW = d.backBufferWidth, oldH = d.backBufferHeight;
    int32_t newW = d.backBufferWidth, newH = d.backBufferHeight;
    if (d.fullscreenWanted) {
        d.windowIsFullscreen = true;
        ScreenSizeOf(d.window, newW, newH);
        if (hasPending) {
            // In full screen the pending size does not reach the swap chain, which takes the
            // screen's size; it is remembered as the windowed size.
            d.lastWindowedWidth = pending.width;
            d.lastWindowedHeight = pending.height;
        }
    } else {
        d.windowIsFullscreen = false;
        if (hasPending) {
            newW = pending.width;
            newH = pending.height;
            d.lastWindowedWidth = newW;
            d.lastWindowedHeight = newH;
        }
    }

    if (d.fullscreenWanted) {
        if (!d.keepWindowPlacement) g_pDebugConsole->Output("Resizing fullscreen window...");
        if (d.window != nullptr) d.window->SetFullscreen(true);
        Display_CreateSwapChain(d.window, newW, newH, d.initFlags);
    } else {
        // The window leaves full screen before the swap chain is resized, and gets its client size
        // and then its position afterwards, once it is an ordinary window again.
        if (leavingFullscreen && d.window != nullptr) d.window->SetFullscreen(false);
        Display_CreateSwapChain(d.window, newW, newH, d.initFlags);
        if (!d.keepWindowPlacement && (newW != oldW || newH != oldH || leavingFullscreen)) {
            g_pDebugConsole->Output("Resizing window...");
            if (d.window != nullptr) d.window->SetClientSize(newW, newH);
        }
        if (d.positionPending && d.window != nullptr) d.window->SetClientPosition(d.pendingX, d.pendingY);
    }
    // Both flags hold for one reset; left set, they would affect the next one.
    d.positionPending = false;
    d.keepWindowPlacement = false;
    // Comes after the swap chain, because Display_CreateSwapChain sets windowWidth and
    // windowHeight, the limits Graphics_SetScreenSize clamps to.
    Graphics_CreateFrameTarget();
    Graphics_SetScreenSize(d.backBufferWidth, d.backBufferHeight);
    ClearAll();
    ClearPendingSize();
    return true;
}

bool Graphics_ResetDisplay()
{
    Display_ApplyWindowMode();
    ClearAll();
    // The reset has changed targets and viewport, so the render states are put back before drawing
    // goes on.
    if (g_GameInfo.newerModel)
        CGPUState::ApplyAll();
    else
        Graphics_RestoreStates();
    return true;
}

// Applies the pending size to the window and the drawing size but leaves the request standing, so
// a later Display_ApplyWindowMode still resizes the swap chain to it.
void Display_RestoreWindowSize()
{
    const DisplayState& d = Display_State;
    if (d.fullscreenWanted || !PendingSize()) return;
    const RendererDisplayReset& r = Renderer_DisplayResetRequest;
    if (d.window != nullptr) d.window->SetClientSize(r.width, r.height);
    Graphics_SetScreenSize(r.width, r.height);
}

// Objects of the lost device are released before the new one is made, then the defaults and
// shaders are built again in the same order as at start-up.
void Display_RecreateDevice()
{
    DisplayState& d = Display_State;
    Surface_FreeAll();
    Display_ReleaseDeviceObjects();
    Display_CreateDevice();
    Display_CreateSwapChain(d.window, d.backBufferWidth, d.backBufferHeight, d.initFlags);
    Graphics_CreateDefaultTextures();
    VertexBuilder_CreateDefaults();
    DeviceShader_RecreateAll();
    StateManager_MarkDirty(0xFFFFFFFFu);
    d.deviceReady = d.device;
    if (d.device) {
        // The new device starts with the whole viewport.
        const DisplayViewport& vp = d.viewport;
        // Display_CreateSwapChain has just set the whole back buffer as viewport, so the recorded
        // one is sent again. Before any was recorded its sizes are -1 and it is skipped.
        if (vp.width > 0 && vp.height > 0) Graphics_SetDeviceViewport(vp.x, vp.y, vp.width, vp.height);
    }
}

void Display_ReleaseDeviceObjects()
{
    DisplayState& d = Display_State;
    Graphics_FreeDefaultTextures();
    VertexBuilder_ReleaseAll();
    VertexBuffer_ReleaseAllDevice();
    DeviceShader_ReleaseAll();
    DeviceTexture_FlushAll();
    StateManager_ReleaseAll();
    // Clears the stage pointers so that none of them still names a texture of the released device.
    for (int32_t stage = 0; stage < kTextureStages; ++stage)
        Textures_State.stage[stage] = nullptr;
    d.device = false;
    d.deviceReady = false;
}

void Display_Shutdown()
{
    // Read first, because Display_ReleaseDeviceObjects sets the flag to false. The device is
    // destroyed last, after the objects made from it, and a second call does not destroy it again.
    const bool had = Display_State.device;
    if (had) Surface_FreeAll();
    Display_ReleaseDeviceObjects();
    if (had) host::Gpu_Device().DestroyDevice();
}

void Graphics_Shutdown() { Display_Shutdown(); }

void Display_OnStartup() {}
void Display_OnModalDialog() {}
void Display_OnShutdown() {}

// Sizes, viewport, multisampling

void Graphics_SetScreenSize(int32_t width, int32_t height)
{
    DisplayState& d = Display_State;
    // Clamped before the comparison: asking for 1024 in a window 800 wide, when 800 is already
    // set, changes nothing and causes no flush.
    width = std::min(width, d.windowWidth);
    height = std::min(height, d.windowHeight);
    if (width == d.screenWidth && height == d.screenHeight) return;
    d.screenWidth = width;
    d.screenHeight = height;
    if (d.device) {
        VertexBuilder_Flush();
        d.viewport = DisplayViewport{0, 0, width, height};
        Graphics_SetDeviceViewport(0, 0, width, height);
    }
    Graphics_SetView2D(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    DisplayState& d = Display_State;
    if (!d.device) return;
    VertexBuilder_Flush();
    // Recorded so that Display_RecreateDevice can restore it; Graphics_SetDeviceViewport alone
    // leaves no record.
    d.viewport = DisplayViewport{x, y, width, height};
    Graphics_SetDeviceViewport(x, y, width, height);
}

void Graphics_SetDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Display_State.device) return;
    host::IGpuDevice& gpu = host::Gpu_Device();
    host::GpuViewport vp;
    vp.x = float(x);
    vp.y = float(y);
    vp.width = float(width);
    vp.height = float(height);
    gpu.SetViewport(vp);
    // The scissor takes edges, not sizes: x 10 and width 100 give a right edge of 110.
    gpu.SetScissor(host::GpuRect{x, y, x + width, y + height});
}

void Graphics_GetScreenSize(int32_t& width, int32_t& height)
{
    width = Display_State.screenWidth;
    height = Display_State.screenHeight;
}

int32_t Display_GetWindowWidth() { return Display_State.windowWidth; }
int32_t Display_GetWindowHeight() { return Display_State.windowHeight; }
int32_t Display_GetOutputWidth() { return Display_State.outputWidth; }
int32_t Display_GetOutputHeight() { return Display_State.outputHeight; }

void Display_SetAALevel(int32_t samples)
{
    DisplayState& d = Display_State;
    // A count the device lacks turns multisampling off instead of picking a near one: with 2 and 4
    // supported, 8 gives 0.
    d.aaLevel = samples != 0 && (uint32_t(samples) & d.aaSupported) != 0 ? samples : 0;
}

bool Display_ShadersSupported() { return true; }
int Graphics_GetSupportedAAMask() { return int(Display_State.aaSupported); }
void Display_SetFullscreenWanted(bool on) { Display_State.fullscreenWanted = on; }

// The OS display mode

int32_t Display_GetColourDepth()
{
    host::GpuDisplayMode mode;
    return host::Gpu_Device().GetDisplayMode(mode) ? mode.bitsPerPixel : -1;
}

int32_t Display_GetFrequency()
{
    host::GpuDisplayMode mode;
    return host::Gpu_Device().GetDisplayMode(mode) ? mode.refreshRate : -1;
}

namespace {

// The desktop's mode is not the game's to change here (the display is shared
// with every other program): a request succeeds only when it asks for the
// mode the display has, each field above 0 compared, and changes nothing.
bool IsCurrentMode(int32_t width, int32_t height, int32_t frequency, int32_t bits)
{
    host::GpuDisplayMode mode;
    if (!Display_HasDevice() || !host::Gpu_Device().GetDisplayMode(mode)) return false;
    return (width <= 0 || width == mode.width) && (height <= 0 || height == mode.height) &&
           (frequency <= 0 || frequency == mode.refreshRate) && (bits <= 0 || bits == mode.bitsPerPixel);
}

}  // namespace

bool Display_SetMode(int32_t width, int32_t height, int32_t frequency, int32_t bits)
{
    return IsCurrentMode(width, height, frequency, bits);
}
bool Display_TestMode(int32_t width, int32_t height, int32_t frequency, int32_t bits)
{
    return IsCurrentMode(width, height, frequency, bits);
}
// A 0 means "do not compare", so each of these setters tests only its own fields.
bool Display_SetSize(int32_t width, int32_t height) { return IsCurrentMode(width, height, 0, 0); }
bool Display_SetColourDepth(int32_t bits) { return IsCurrentMode(0, 0, 0, bits); }
bool Display_SetFrequency(int32_t frequency) { return IsCurrentMode(0, 0, frequency, 0); }
