// The end of each frame's drawing: the application surface, into which the
// room was drawn, put on the back buffer (letterboxed when the display keeps
// the aspect ratio), and the coordinate space of the GUI layer that is drawn
// over it.
#pragma once

#include <cstdint>

// Draws the application surface into (x, y, width, height) of the current
// target; raw blit turns blending, depth, culling and the other per-pixel
// states off for the copy and puts the cached state back afterwards.
void AppSurface_DrawToBackBuffer(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                                 bool rawBlit);
// The GUI pass: viewport and projection over the back buffer, then the GUI view.
void GUI_BeginPass();
void GUI_SetupView();
// view and inverse (window pixels to GUI units) of the GUI layer, with its scales and offsets.
void GUI_ComputeMatrices(float view[16], float inverse[16], float& sx, float& sy, float& tx, float& ty);
bool GUI_InPass();
void GUI_SetInPass(bool on);
