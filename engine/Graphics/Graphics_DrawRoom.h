// The draw phase of each frame: the application surface for the frame, every
// enabled view of the current room drawn through its camera (or the whole
// room once when views are off), the draw events in their fixed order, the
// application surface put on the back buffer, then the GUI layer and the
// cursor sprite.
#pragma once

#include "Graphics/Graphics_Layers.h"

#include <cstdint>

// Application-surface settings of the room drawing.
struct AppSurfaceSettings
{
    bool enabled = true;      // application_surface_enable
    bool wasEnabled = true;   // last frame's
    int32_t savedWidth = -1;  // restored when the surface comes back on
    int32_t savedHeight = -1;
    bool resizePending = false;  // surface_resize on the application surface
    int32_t pendingWidth = 0, pendingHeight = 0;
    bool autoDraw = true;  // application_surface_draw_enable
};

struct DrawRoomState
{
    AppSurfaceSettings app;
    int64_t statsMicroseconds = 0;  // time in the clears and the application-surface finish
    bool unbalancedReported = false;
};
extern DrawRoomState DrawRoom_State;

void DrawRoom();
void DrawTheRoom(const CullRect& rect);
void Room_DrawLayers(const CullRect& rect);
void Room_PerformDrawEvent(const CullRect& rect, int type, int subtype);
// The pre-draw walk; with clearFirst the target is cleared to the window colour
// once, just before the first event performed. True when it cleared.
bool Room_PerformPreDrawEvent(const CullRect& rect, int type, int subtype, bool clearFirst);
void Layer_RunScript(int layerId, int script, int type, int subtype);
// The application surface in use this frame.
bool AppSurface_InUse();
// Asks for the application surface's size to change at the next frame.
void AppSurface_RequestResize(int32_t width, int32_t height);
// Forgets the drawing state (start of a game and tests).
void DrawRoom_Reset();
