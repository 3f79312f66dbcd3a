// The SDL2 library, loaded when a backend first needs it rather than by the
// program loader. SDL pulls in some forty libraries (display servers, sound
// servers, input): mapping and relocating them costs more than everything else
// in a headless start-up, which never opens a window or a sound device.
//
// Each SDL function the host calls is a pointer in namespace host with the
// function's own name, so code inside namespace host calls SDL_Foo(...) as
// before and reaches the pointer. Until the library is loaded every pointer
// leads to a stub that loads it first; when it cannot be loaded the stub
// returns a zero value. Backends call Sdl_Load() first and fall back to their
// null form when it fails. With every call going through these pointers the
// program keeps no reference to SDL and the linker drops it from the
// libraries loaded at start (readelf -d velocara lists no libSDL2): a call
// to a function missing from the list below would bring it back.
#pragma once

#include "host/libs/Lazy.h"

#include <SDL.h>

// clang-format off
#define HOST_SDL_FUNCTIONS(X) \
    X(SDL_CaptureMouse) \
    X(SDL_CloseAudioDevice) \
    X(SDL_CreateRGBSurfaceWithFormatFrom) \
    X(SDL_CreateRenderer) \
    X(SDL_CreateSystemCursor) \
    X(SDL_CreateTexture) \
    X(SDL_CreateWindow) \
    X(SDL_DequeueAudio) \
    X(SDL_DestroyRenderer) \
    X(SDL_DestroyTexture) \
    X(SDL_DestroyWindow) \
    X(SDL_FreeCursor) \
    X(SDL_FreeSurface) \
    X(SDL_GameControllerClose) \
    X(SDL_GameControllerGetAttached) \
    X(SDL_GameControllerGetAxis) \
    X(SDL_GameControllerGetButton) \
    X(SDL_GameControllerGetJoystick) \
    X(SDL_GameControllerOpen) \
    X(SDL_GameControllerRumble) \
    X(SDL_GameControllerUpdate) \
    X(SDL_GetAudioDeviceName) \
    X(SDL_GetAudioDeviceStatus) \
    X(SDL_GetClipboardText) \
    X(SDL_GetCurrentDisplayMode) \
    X(SDL_GetDefaultAudioInfo) \
    X(SDL_GetDesktopDisplayMode) \
    X(SDL_GetDisplayBounds) \
    X(SDL_GetDisplayDPI) \
    X(SDL_GetError) \
    X(SDL_GL_CreateContext) \
    X(SDL_GL_DeleteContext) \
    X(SDL_GL_GetDrawableSize) \
    X(SDL_GL_GetProcAddress) \
    X(SDL_GL_MakeCurrent) \
    X(SDL_GL_ResetAttributes) \
    X(SDL_GL_SetAttribute) \
    X(SDL_GL_SetSwapInterval) \
    X(SDL_GL_SwapWindow) \
    X(SDL_GetGlobalMouseState) \
    X(SDL_GetKeyboardState) \
    X(SDL_GetModState) \
    X(SDL_GetMouseState) \
    X(SDL_GetNumVideoDisplays) \
    X(SDL_GetNumAudioDevices) \
    X(SDL_GetQueuedAudioSize) \
    X(SDL_GetRenderer) \
    X(SDL_GetScancodeFromKey) \
    X(SDL_GetWindowDisplayIndex) \
    X(SDL_GetWindowFlags) \
    X(SDL_GetWindowFromID) \
    X(SDL_GetWindowID) \
    X(SDL_GetWindowPosition) \
    X(SDL_GetWindowSize) \
    X(SDL_GetWindowSurface) \
    X(SDL_InitSubSystem) \
    X(SDL_IsGameController) \
    X(SDL_JoystickClose) \
    X(SDL_JoystickGetAttached) \
    X(SDL_JoystickGetAxis) \
    X(SDL_JoystickGetButton) \
    X(SDL_JoystickGetDeviceInstanceID) \
    X(SDL_JoystickGetHat) \
    X(SDL_JoystickGetProduct) \
    X(SDL_JoystickGetVendor) \
    X(SDL_JoystickInstanceID) \
    X(SDL_JoystickName) \
    X(SDL_JoystickNumAxes) \
    X(SDL_JoystickNumButtons) \
    X(SDL_JoystickNumHats) \
    X(SDL_JoystickOpen) \
    X(SDL_JoystickUpdate) \
    X(SDL_LockAudioDevice) \
    X(SDL_LockSurface) \
    X(SDL_NumJoysticks) \
    X(SDL_OpenAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_PollEvent) \
    X(SDL_QuitSubSystem) \
    X(SDL_RaiseWindow) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_RenderPresent) \
    X(SDL_RenderSetVSync) \
    X(SDL_SetClipboardText) \
    X(SDL_SetCursor) \
    X(SDL_SetHint) \
    X(SDL_SetSurfaceBlendMode) \
    X(SDL_SetWindowFullscreen) \
    X(SDL_SetWindowMaximumSize) \
    X(SDL_SetWindowMinimumSize) \
    X(SDL_SetWindowPosition) \
    X(SDL_SetWindowSize) \
    X(SDL_SetWindowTitle) \
    X(SDL_ShowCursor) \
    X(SDL_ShowMessageBox) \
    X(SDL_ShowSimpleMessageBox) \
    X(SDL_ShowWindow) \
    X(SDL_StartTextInput) \
    X(SDL_StopTextInput) \
    X(SDL_TLSCleanup) \
    X(SDL_UnlockAudioDevice) \
    X(SDL_UnlockSurface) \
    X(SDL_UpdateTexture) \
    X(SDL_UpdateWindowSurface) \
    X(SDL_UpdateWindowSurfaceRects) \
    X(SDL_UpperBlit) \
    X(SDL_UpperBlitScaled) \
    X(SDL_WarpMouseInWindow) \
    X(SDL_WasInit) \
    X(SDL_free) \
    X(SDL_memset)

// clang-format on

namespace host {

HOST_SDL_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
// Safe from any thread; the first call blocks until loading is done. Once
// loaded, SDL_InitSubSystem and SDL_QuitSubSystem take one lock, so threads
// may start subsystems at once.
bool Sdl_Load();
// Whether Sdl_Load() has succeeded, without loading anything.
bool Sdl_Loaded();
// Frees what SDL keeps for the calling thread (its error text): a thread SDL
// did not make calls it before it ends, if it may have called SDL.
void Sdl_ThreadEnds();

}  // namespace host
