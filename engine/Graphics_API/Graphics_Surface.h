// Surfaces: off-screen pictures the game draws into and then draws, copies,
// saves or reads back. A surface is a render-target texture of the texture
// table with an id of its own. The render-target stack that surface_set_target
// and surface_reset_target push and pop saves the viewport, the view (the
// active camera's in the newer model) and the bound targets. The application
// surface, into which the room is drawn each frame, is an ordinary surface
// whose id and recorded size are also kept here.
#pragma once

#include "Graphics_API/Graphics_Matrix.h"

#include <cstdint>

// The application surface's id while there is none.
constexpr int32_t kNoAppSurface = int32_t(0xFEEEDEADu);
constexpr int kSurfaceStackSize = 17;

struct SurfaceEntry
{
    int32_t id = -1;
    int32_t texture = -1;  // texture id; -1 while released
    int32_t width = 0, height = 0;
};

struct SurfaceStackEntry
{
    int32_t vpX = 0, vpY = 0, vpW = 0, vpH = 0;
    float viewX = -1, viewY = -1, viewW = -1, viewH = -1, viewAngle = -1;
    Matrix44 view, projection;  // the active camera's (newer model)
    bool cameraCase = false;
    uint8_t ortho = 0;
    int32_t targets[4] = {-1, -1, -1, -1};
};

struct SurfaceState
{
    int32_t nextId = 0;
    int32_t appSurface = kNoAppSurface;
    int32_t appWidth = -1, appHeight = -1;  // the application surface's recorded size
    int32_t targets[4] = {-1, -1, -1, -1};
    SurfaceStackEntry stack[kSurfaceStackSize];
    int32_t depth = 0;
    bool depthDisabled = false;  // surface_depth_disable
    // The viewport last given to Graphics_SetDeviceViewport by the surface code.
    int32_t vpX = 0, vpY = 0, vpW = 0, vpH = 0;
};
extern SurfaceState Surface_State;

// Table.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t format);
bool Surface_Exists(int32_t id);
SurfaceEntry* Surface_Get(int32_t id);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_IsOnStack(int32_t id);
bool Surface_ReleaseTexture(int32_t id);
void Surface_Free(int32_t id, bool force);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
void Surface_FreeAll();
// Forgets every surface and the stack (start of a game and tests).
void Surface_Reset();
int32_t Surface_Count();

// Drawing; false (nothing drawn) for an unknown surface. Colours 0x00BBGGRR, angles degrees.
bool Surface_Draw(int32_t id, float x, float y);
bool Surface_DrawExt(int32_t id, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha);
bool Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha);
bool Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                      uint32_t colour, float alpha);
bool Surface_DrawTiled(int32_t id, float x, float y, float xs, float ys, bool across, bool down, float left, float top,
                       float width, float height, uint32_t colour, float alpha);
bool Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

// Targets.
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_PopTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);
// Pops the stack back to the level given (after reporting an unbalanced stack).
void Surface_PopToDepth(int32_t depth);
// Copies a region of a texture 1:1 to (x, y) of the current target.
void Surface_BlitRegion(int32_t target, int32_t x, int32_t y, int32_t sourceTexture, int32_t sx, int32_t sy,
                        int32_t width, int32_t height);
