// The application-surface blit and the GUI layer's coordinate space.
#include "Graphics/Graphics_AppSurface.h"

#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Room/Room_Main.h"

#include <cmath>

namespace {

// Changed only through GUI_SetInPass; GUI_BeginPass leaves it alone, so the caller has to turn it
// on and off.
bool g_GUIPass = false;

// A scale that would divide by zero or is not a number draws at scale 1.
float UsableScale(float s) { return std::isfinite(s) && s != 0.0f ? s : 1.0f; }

}  // namespace

bool GUI_InPass() { return g_GUIPass; }
void GUI_SetInPass(bool on) { g_GUIPass = on; }

void AppSurface_DrawToBackBuffer(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                                 bool rawBlit)
{
    // Vertices queued so far must be drawn under the present states, before a raw blit changes
    // them.
    VertexBuilder_Flush();
    const SurfaceEntry* e = Surface_Get(surface);
    if (e == nullptr || Texture_GetDeviceTexture(e->texture) == nullptr) return;
    if (rawBlit) {
        for (int32_t id : {RS_ZENABLE, RS_ALPHATESTENABLE, RS_CULLMODE, RS_ALPHABLENDENABLE, RS_FOGENABLE, RS_LIGHTING,
                           RS_STENCILENABLE})
            StateManager_SetRenderState(id, 0);
    }
    float ox = 0.0f, oy = 0.0f, w = float(width), h = float(height);
    if (keepAspect && e->width > 0 && e->height > 0) {
        const float sw = float(e->width), sh = float(e->height);
        // The spare room is split evenly into two bars. A 640 x 480 surface in 1920 x 1080 would
        // need a height of 1440 to fill the width, so the second branch applies and gives w = 1440
        // and ox = 240.
        if (float(height) > float(width) * sh / sw) {
            h = float(width) * sh / sw;
            oy = (float(height) - h) / 2.0f;
        } else if (float(width) > float(height) * sw / sh) {
            w = float(height) * sw / sh;
            ox = (float(width) - w) / 2.0f;
        }
    }
    Surface_DrawStretched(surface, float(x) + ox, float(y) + oy, w, h, 0xFFFFFF, 1.0f);
    // The copy must leave the vertex builder before ApplyAll, or it would be drawn with the
    // restored states.
    VertexBuilder_Flush();
    if (rawBlit) CGPUState::ApplyAll();
}

void GUI_BeginPass()
{
    int bw, bh;
    Window_GetBackBufferSize(bw, bh);
    Graphics_SetViewport(0, 0, bw, bh);
    Matrix44 projection;
    Matrix_BuildOrtho(projection, float(bw), -float(bh), 1.0f, 32000.0f);
    Graphics_SetMatrix(kMatrixProjection, projection);
    GUI_SetupView();
}

void GUI_ComputeMatrices(float view[16], float inverse[16], float& sx, float& sy, float& tx, float& ty)
{
    const Matrix44 identity;
    for (int i = 0; i < 16; ++i)
        view[i] = inverse[i] = identity.m[i];
    int bw, bh;
    Window_GetBackBufferSize(bw, bh);
    const GUI_SizeState& g = g_GUISizeState;
    const SurfaceState& s = Surface_State;
    const bool app = Surface_Exists(s.appSurface);
    float guiW = float(g.guiWidth), guiH = float(g.guiHeight);
    // A negative GUI size counts as unset: the application surface's size stands in for it, or the
    // back buffer's when there is no such surface.
    if (g.guiWidth < 0) guiW = app ? float(s.appWidth) : float(bw);
    if (g.guiHeight < 0) guiH = app ? float(s.appHeight) : float(bh);
    int x0, y0, x1, y1;
    Window_GetAppSurfaceRect(x0, y0, x1, y1);
    const float aw = float(x1 - x0), ah = float(y1 - y0);
    if (g.guiMaximise) {
        tx = -std::floor(float(bw) / 2.0f);
        ty = -std::floor(float(bh) / 2.0f);
        if (g.guiLimitX != 2147483648.0) tx += float(g.guiLimitX);
        if (g.guiLimitY != 2147483648.0) ty += float(g.guiLimitY);
        sx = UsableScale(g.guiScaleX);
        sy = UsableScale(g.guiScaleY);
    } else {
        // A GUI size of 0 gives infinity or NaN here, which UsableScale turns into 1. With a
        // rectangle 1920 wide and a GUI width of 640, sx is 3 and tx is -960, so GUI x 0 lands at
        // -960 and 640 at 960.
        sx = UsableScale(aw / guiW);
        sy = UsableScale(ah / guiH);
        tx = -std::floor(aw / 2.0f);
        ty = -std::floor(ah / 2.0f);
    }
    view[0] *= sx;
    view[4] *= sy;
    view[1] *= sx;
    view[5] *= sy;
    view[12] += tx;
    view[13] += ty;
    view[14] += 16000.0f;
    inverse[0] /= sx;
    inverse[5] /= sy;
    // Undoes scale and offset for pixels counted from the window's left edge. With a back buffer
    // 2400 wide, sx = 3 and tx = -960 this gives -80, so pixel 240, where a centred 1920 rectangle
    // starts, maps to GUI x 0.
    inverse[12] += -(float(bw) / 2.0f + tx) / sx;
    inverse[13] += -(float(bh) / 2.0f + ty) / sy;
    inverse[14] += -1.0f;
}

void GUI_SetupView()
{
    float view[16];
    float sx, sy, tx, ty;
    GUI_ComputeMatrices(view, Window_State.guiMatrix, sx, sy, tx, ty);
    Matrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = view[i];
    Graphics_SetMatrix(kMatrixView, m);
    int bw, bh;
    Window_GetBackBufferSize(bw, bh);
    GraphicsViewState& v = Graphics_View;
    // The view transform solved for the screen edges. Rounding down on the left and up on the
    // right keeps units that are partly visible; the scales cannot be 0 after UsableScale.
    v.cullLeft = int32_t(std::floor((-float(bw) / 2.0f - tx) / sx));
    v.cullRight = int32_t(std::ceil((float(bw) / 2.0f - tx) / sx));
    v.cullTop = int32_t(std::floor((-float(bh) / 2.0f - ty) / sy));
    v.cullBottom = int32_t(std::ceil((float(bh) / 2.0f - ty) / sy));
    v.visibleLeft = v.cullLeft;
    v.visibleRight = v.cullRight;
    v.visibleTop = v.cullTop;
    v.visibleBottom = v.cullBottom;
    Graphics_InvalidateCullRect();
}
