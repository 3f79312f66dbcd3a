// The surface built-ins and the screen capture built-ins.
#include "Function/Function_Surface.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/TexturesM.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <algorithm>

namespace {

// Takes the top byte of the current draw colour as opacity from 0 to 1, so 0x80 gives 128 / 255,
// about 0.5. The drawing forms without an alpha argument use it together with white, so the draw
// colour's alpha applies but its red, green and blue do not.
float DrawAlpha() { return float(Draw_State.colour >> 24) / 255.0f; }

int32_t Id(RValue* args, int i) { return KTGetInt32(args, i); }

// Tests an id and reports the error itself, so a caller only has to stop when it gets false and
// must not report again.
bool Known(int32_t id)
{
    if (Surface_Exists(id)) return true;
    Error_ReportRuntime("Trying to use non-existing surface.", false);
    return false;
}

BUILTIN(F_SurfaceCreate)
{
    const int32_t w = KTGetInt32(args, 0), h = KTGetInt32(args, 1);
    // Set before the size check so that the early return below still answers -1, the same as no
    // surface.
    Result_Real(result, -1.0);
    if (w == 0 || h == 0) {
        Error_Runtime("Can't create a surface with either a width or height of 0");
        // With errors suppressed the call goes on, and the result is then whatever Surface_Create
        // answers for the zero size.
        if (!g_bErrorsSuppressed) return;
    }
    const int32_t id = Surface_Create(w, h, -1);
    // Negative ids mean that nothing was created, so only a real surface is logged.
    if (id >= 0 && Debug_QueuesMessages()) Debug_QueueMessage(4, "Create %ix%i surface (id %i)", w, h, id);
    Result_Real(result, id);
}

BUILTIN(F_SurfaceCreateSpecial)
{
    const int32_t w = KTGetInt32(args, 0), h = KTGetInt32(args, 1);
    // There is no size check here as in F_SurfaceCreate; the third script argument is handed on
    // unchanged and the returned id, negative on failure, is the result.
    const int32_t id = Surface_CreateSpecial(w, h, -1, KTGetInt32(args, 2));
    if (id >= 0 && Debug_QueuesMessages()) Debug_QueueMessage(4, "Create %ix%i surface (id %i)", w, h, id);
    Result_Real(result, id);
}

BUILTIN(F_SurfaceCreateExt)
{
    // Reads none of its arguments: each call reports the error and answers -1, which scripts can
    // treat like a failed creation.
    Error_ReportRuntime("surface_create_ext() not supported", false);
    Result_Real(result, -1.0);
}

BUILTIN(F_SurfaceFree)
{
    const int32_t id = Id(args, 0);
    // A failed creation answers -1, so freeing such an id is quietly ignored instead of being an
    // error.
    if (id < 0) return;
    // A surface still on the target stack would be needed again by drawing or by a later pop, so
    // it is kept and the script must reset the target first.
    if (Surface_IsOnStack(id)) {
        Error_Show("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                   "surface stack.",
                   false);
        return;
    }
    Surface_Free(id, false);
    if (Debug_QueuesMessages()) Debug_QueueMessage(4, "Free surface (id %i)", id);
}

BUILTIN(F_SurfaceExists) { Result_Real(result, Surface_Exists(Id(args, 0)) ? 1.0 : 0.0); }
BUILTIN(F_SurfaceGetWidth) { Result_Real(result, Surface_GetWidth(Id(args, 0))); }
BUILTIN(F_SurfaceGetHeight) { Result_Real(result, Surface_GetHeight(Id(args, 0))); }

BUILTIN(F_SurfaceGetTexture)
{
    // The assignment below overwrites the whole value, so whatever the result held has to be
    // released first.
    RValue_Free(&result);
    // The texture id travels as a pointer value, not as a number. Going through uint32_t stops
    // sign extension: an id of -1 becomes 0xFFFFFFFF even where pointers have 64 bits.
    result = RValue_Ptr(reinterpret_cast<void*>(uintptr_t(uint32_t(Surface_GetTexture(Id(args, 0))))));
}

// Uses target slot 0. Each successful set has to be matched by a surface_reset_target, which pops
// the stack.
BUILTIN(F_SurfaceSetTarget) { Result_Real(result, Surface_SetTarget(0, Id(args, 0)) ? 1.0 : 0.0); }
// The slot comes first here, so the surface id is argument 1 and not argument 0.
BUILTIN(F_SurfaceSetTargetExt) { Result_Real(result, Surface_SetTarget(KTGetInt32(args, 0), Id(args, 1)) ? 1.0 : 0.0); }
BUILTIN(F_SurfaceResetTarget) { Result_Real(result, Surface_PopTarget() ? 1.0 : 0.0); }
BUILTIN(F_SurfaceGetTarget) { Result_Real(result, Surface_GetTarget()); }
BUILTIN(F_SurfaceGetTargetExt) { Result_Real(result, Surface_GetTargetExt(KTGetInt32(args, 0))); }

// Answers 1 once a resize is done or, for the application surface, requested. On every failure the
// function returns without touching the result.
BUILTIN(F_SurfaceResize)
{
    const int32_t id = Id(args, 0), w = KTGetInt32(args, 1), h = KTGetInt32(args, 2);
    // Both sides must lie in 1 to 8192 inclusive, so 8192 passes and 8193 is refused. The test
    // comes first so that it covers the application surface too.
    if (w < 1 || h < 1 || w > 8192 || h > 8192) {
        Error_ReportRuntime("Invalid surface dimensions", false);
        return;
    }
    // The application surface is never resized directly here: the new size is handed to
    // AppSurface_RequestResize. This branch has to stay ahead of the existence test, which it does
    // not depend on.
    if (id == Surface_State.appSurface) {
        AppSurface_RequestResize(w, h);
        Result_Real(result, 1.0);
        return;
    }
    if (!Surface_Exists(id)) {
        Error_ReportRuntime("Surface does not exist", false);
        return;
    }
    if (!Surface_Resize(id, w, h)) return;
    Result_Real(result, 1.0);
    if (Debug_QueuesMessages()) Debug_QueueMessage(4, "Resize surface to %ix%i (id %i)", w, h, id);
}

// Only stores the flag in the shared surface state, where surface_get_depth_disable reads it back;
// no result is set.
BUILTIN(F_SurfaceDepthDisable) { Surface_State.depthDisabled = KTGetBool(args, 0); }
BUILTIN(F_SurfaceGetDepthDisable) { Result_Real(result, Surface_State.depthDisabled ? 1.0 : 0.0); }

// Reads a single pixel as a 1 by 1 block. Since 0 is also a valid pixel, ok tells a real 0 from a
// missing surface or a read that gave nothing.
uint32_t Pixel(int32_t id, int32_t x, int32_t y, bool& ok)
{
    ok = false;
    const SurfaceEntry* e = Surface_Get(id);
    if (e == nullptr) return 0;
    const std::vector<uint32_t> p = Texture_ReadPixels(e->texture, x, y, 1, 1);
    ok = p.size() == 1;
    return ok ? p[0] : 0;
}

BUILTIN(F_SurfaceGetPixel)
{
    const int32_t id = Id(args, 0);
    if (!Known(id)) {
        Result_Real(result, 0.0);
        return;
    }
    bool ok;
    // Drops the top byte, so 0xFF336699 is answered as 0x336699. A failed read needs no test of ok
    // because Pixel then returns 0.
    Result_Real(result, double(Pixel(id, KTGetInt32(args, 1), KTGetInt32(args, 2), ok) & 0xFFFFFFu));
}

BUILTIN(F_SurfaceGetPixelExt)
{
    const int32_t id = Id(args, 0);
    // Unlike surface_getpixel, an unknown surface leaves the result as it was; 0 is set only after
    // this test.
    if (!Known(id)) return;
    Result_Real(result, 0.0);
    bool ok;
    const uint32_t p = Pixel(id, KTGetInt32(args, 1), KTGetInt32(args, 2), ok);
    // Keeps all 32 bits. The value is unsigned, so 0xFFFFFFFF becomes 4294967295 and not -1, and a
    // double holds it exactly.
    if (ok) Result_Real(result, double(p));
}

// Draws a rectangle of the source's texture into the destination by making the destination the
// target for a moment. Both ids are checked before any state changes, and target and render state
// are put back in the reverse order of their setting.
void Copy(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t left, int32_t top, int32_t w, int32_t h)
{
    if (!Surface_Exists(destination) || !Surface_Exists(source)) {
        Error_ReportRuntime("Trying to use non-existing surface.", false);
        return;
    }
    // Nothing has been pushed yet, so a refused target can return without undoing anything.
    if (!Surface_SetTarget(0, destination)) return;
    CGPUState::PushState();
    // A copy replaces the destination's pixels; it neither blends nor tests depth.
    CGPUState::SetRenderState(RS_ZENABLE, 0);
    CGPUState::SetRenderState(RS_ALPHABLENDENABLE, 0);
    Surface_BlitRegion(destination, x, y, Surface_GetTexture(source), left, top, w, h);
    // Must run before the target is popped, and on every path after PushState, or the disabled
    // depth and blending would leak into later drawing.
    CGPUState::PopState();
    Surface_PopTarget();
}

BUILTIN(F_SurfaceCopy)
{
    // The whole source is copied, from its corner 0, 0 at its full size; Copy does the checking of
    // both ids.
    const int32_t source = Id(args, 3);
    Copy(Id(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), source, 0, 0, Surface_GetWidth(source),
         Surface_GetHeight(source));
}

BUILTIN(F_SurfaceCopyPart)
{
    // Script order is destination, x, y, source, then the source's left, top, width and height,
    // which is also the order of Copy's parameters.
    Copy(Id(args, 0), KTGetInt32(args, 1), KTGetInt32(args, 2), Id(args, 3), KTGetInt32(args, 4), KTGetInt32(args, 5),
         KTGetInt32(args, 6), KTGetInt32(args, 7));
}

// Shared by both surface save built-ins. The pixels go out as read, alpha included, whereas the
// screen captures are made opaque first.
void SavePart(int32_t id, const char* name, int32_t left, int32_t top, int32_t w, int32_t h)
{
    if (!Known(id)) return;
    const std::vector<uint32_t> p = Texture_ReadPixels(Surface_GetTexture(id), left, top, w, h);
    // The writer is given no buffer length, so w and h must be those the pixels were read with. An
    // empty read writes no file and reports nothing.
    if (!p.empty()) write_png_file(name, p.data(), w, h);
}

BUILTIN(F_SurfaceSave)
{
    const int32_t id = Id(args, 0);
    SavePart(id, KTGetString(args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

BUILTIN(F_SurfaceSavePart)
{
    SavePart(Id(args, 0), KTGetString(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetInt32(args, 4),
             KTGetInt32(args, 5));
}

// The success flag of Screen_Save is dropped, so a script gets no answer about a failed capture.
BUILTIN(F_ScreenSave) { Screen_Save(KTGetString(args, 0)); }

BUILTIN(F_ScreenSavePart)
{
    // 64-bit sums: a negative corner far out must not wrap the size round.
    int64_t x = KTGetInt32(args, 1), y = KTGetInt32(args, 2), w = KTGetInt32(args, 3), h = KTGetInt32(args, 4);
    // Cuts off the part left of the screen and keeps the right edge in place: x = -10 with w = 100
    // becomes x = 0 with w = 90. The same is done for y and h below.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    int cw, ch;
    Window_GetBackBufferSize(cw, ch);
    // Uses the corrected corner, so this must follow the steps above. With a buffer 800 wide, x =
    // 750 and w = 100 leave 50; an x beyond 800 gives a negative width, which the next test
    // rejects.
    w = std::min<int64_t>(w, cw - x);
    h = std::min<int64_t>(h, ch - y);
    if (w <= 0 || h <= 0) return;
    std::vector<uint32_t> p = Graphics_ReadScreenPixels(int32_t(x), int32_t(y), int32_t(w), int32_t(h));
    if (p.empty()) return;
    // Sets the alpha before writing, so that the image file does not take over whatever alpha the
    // back buffer held.
    Pixels_SetOpaque(p.data(), int32_t(w), int32_t(h));
    write_png_file(KTGetString(args, 0), p.data(), int32_t(w), int32_t(h));
}

// The drawing forms.
BUILTIN(F_DrawSurface)
{
    const int32_t id = Id(args, 0);
    if (Known(id))
        Surface_DrawExt(id, KTGetFloat(args, 1), KTGetFloat(args, 2), 1.0f, 1.0f, 0.0f, 0xFFFFFF, DrawAlpha());
}

BUILTIN(F_DrawSurfaceExt)
{
    const int32_t id = Id(args, 0);
    if (Known(id))
        Surface_DrawExt(id, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
                        KTGetFloat(args, 5), uint32_t(KTGetInt32(args, 6)), KTGetFloat(args, 7));
}

// Arguments 1 to 9 are passed on as floats, 10 to 13 are four separate colours and 14 is the
// alpha, which makes this the longest argument list in the table below.
BUILTIN(F_DrawSurfaceGeneral)
{
    const int32_t id = Id(args, 0);
    if (Known(id))
        Surface_DrawGeneral(id, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
                            KTGetFloat(args, 5), KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8),
                            KTGetFloat(args, 9), uint32_t(KTGetInt32(args, 10)), uint32_t(KTGetInt32(args, 11)),
                            uint32_t(KTGetInt32(args, 12)), uint32_t(KTGetInt32(args, 13)), KTGetFloat(args, 14));
}

BUILTIN(F_DrawSurfacePart)
{
    // Fixed scales of 1, white and the draw alpha stand in for the arguments that only the
    // extended form takes.
    Surface_DrawPart(Id(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
                     KTGetFloat(args, 5), KTGetFloat(args, 6), 1.0f, 1.0f, 0xFFFFFF, DrawAlpha());
}

BUILTIN(F_DrawSurfacePartExt)
{
    Surface_DrawPart(Id(args, 0), KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
                     KTGetFloat(args, 5), KTGetFloat(args, 6), KTGetFloat(args, 7), KTGetFloat(args, 8),
                     uint32_t(KTGetInt32(args, 9)), KTGetFloat(args, 10));
}

BUILTIN(F_DrawSurfaceStretched)
{
    const int32_t id = Id(args, 0);
    if (Known(id))
        Surface_DrawStretched(id, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
                              0xFFFFFF, DrawAlpha());
}

BUILTIN(F_DrawSurfaceStretchedExt)
{
    const int32_t id = Id(args, 0);
    if (Known(id))
        Surface_DrawStretched(id, KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetFloat(args, 4),
                              uint32_t(KTGetInt32(args, 5)), KTGetFloat(args, 6));
}

// Common part of both tiled forms: the position is arguments 1 and 2 in either, while scale,
// colour and alpha come from the caller because only the extended form has them as arguments.
void Tiled(RValue* args, float xs, float ys, uint32_t colour, float alpha)
{
    const int32_t id = Id(args, 0);
    if (!Known(id)) return;
    // The area to tile is the current room from 0, 0, for example 640 by 480. With no room running
    // it is 0 by 0.
    const float rw = Run_Room != nullptr ? float(Run_Room->m_width) : 0.0f;
    const float rh = Run_Room != nullptr ? float(Run_Room->m_height) : 0.0f;
    Surface_DrawTiled(id, KTGetFloat(args, 1), KTGetFloat(args, 2), xs, ys, true, true, 0.0f, 0.0f, rw, rh, colour,
                      alpha);
}

BUILTIN(F_DrawSurfaceTiled) { Tiled(args, 1.0f, 1.0f, 0xFFFFFF, DrawAlpha()); }
BUILTIN(F_DrawSurfaceTiledExt)
{
    Tiled(args, KTGetFloat(args, 3), KTGetFloat(args, 4), uint32_t(KTGetInt32(args, 5)), KTGetFloat(args, 6));
}

}  // namespace

// Captures the rectangle that the application surface takes up in the window, not the whole back
// buffer. Answers false when no pixels could be read, else the writer's own result.
bool Screen_Save(const char* name)
{
    int left, top, right, bottom;
    Window_GetAppSurfaceRect(left, top, right, bottom);
    // The edges are positions, so the size is their difference: left 100 and right 740 give a
    // width of 640.
    const int32_t w = right - left, h = bottom - top;
    std::vector<uint32_t> p = Graphics_ReadScreenPixels(left, top, w, h);
    if (p.empty()) return false;
    Pixels_SetOpaque(p.data(), w, h);
    return write_png_file(name, p.data(), w, h);
}

void Surface_RegisterBuiltins()
{
    using Row = BuiltinSpec;
    // Each row holds the script name, the function and its argument count. The count in a thunk
    // must equal the row's and cover the highest index read: draw_surface_general reads up to
    // args[14], hence 15. The rows without a thunk belong to functions that read no arguments.
    static const Row rows[] = {
        {"surface_create", Function_PaddedThunk<F_SurfaceCreate, 2>, 2},
        {"surface_create_special", Function_PaddedThunk<F_SurfaceCreateSpecial, 3>, 3},
        {"surface_create_ext", F_SurfaceCreateExt, 3},
        {"surface_free", Function_PaddedThunk<F_SurfaceFree, 1>, 1},
        {"surface_exists", Function_PaddedThunk<F_SurfaceExists, 1>, 1},
        {"surface_get_width", Function_PaddedThunk<F_SurfaceGetWidth, 1>, 1},
        {"surface_get_height", Function_PaddedThunk<F_SurfaceGetHeight, 1>, 1},
        {"surface_get_texture", Function_PaddedThunk<F_SurfaceGetTexture, 1>, 1},
        {"surface_set_target", Function_PaddedThunk<F_SurfaceSetTarget, 1>, 1},
        {"surface_set_target_ext", Function_PaddedThunk<F_SurfaceSetTargetExt, 2>, 2},
        {"surface_reset_target", F_SurfaceResetTarget, 0},
        {"surface_get_target", F_SurfaceGetTarget, 0},
        {"surface_get_target_ext", Function_PaddedThunk<F_SurfaceGetTargetExt, 1>, 1},
        {"surface_resize", Function_PaddedThunk<F_SurfaceResize, 3>, 3},
        {"surface_depth_disable", Function_PaddedThunk<F_SurfaceDepthDisable, 1>, 1},
        {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
        {"surface_getpixel", Function_PaddedThunk<F_SurfaceGetPixel, 3>, 3},
        {"surface_getpixel_ext", Function_PaddedThunk<F_SurfaceGetPixelExt, 3>, 3},
        {"surface_copy", Function_PaddedThunk<F_SurfaceCopy, 4>, 4},
        {"surface_copy_part", Function_PaddedThunk<F_SurfaceCopyPart, 8>, 8},
        {"surface_save", Function_PaddedThunk<F_SurfaceSave, 2>, 2},
        {"surface_save_part", Function_PaddedThunk<F_SurfaceSavePart, 6>, 6},
        {"screen_save", Function_PaddedThunk<F_ScreenSave, 1>, 1},
        {"screen_save_part", Function_PaddedThunk<F_ScreenSavePart, 5>, 5},
        {"draw_surface", Function_PaddedThunk<F_DrawSurface, 3>, 3},
        {"draw_surface_ext", Function_PaddedThunk<F_DrawSurfaceExt, 8>, 8},
        {"draw_surface_general", Function_PaddedThunk<F_DrawSurfaceGeneral, 15>, 15},
        {"draw_surface_part", Function_PaddedThunk<F_DrawSurfacePart, 7>, 7},
        {"draw_surface_part_ext", Function_PaddedThunk<F_DrawSurfacePartExt, 11>, 11},
        {"draw_surface_stretched", Function_PaddedThunk<F_DrawSurfaceStretched, 5>, 5},
        {"draw_surface_stretched_ext", Function_PaddedThunk<F_DrawSurfaceStretchedExt, 7>, 7},
        {"draw_surface_tiled", Function_PaddedThunk<F_DrawSurfaceTiled, 3>, 3},
        {"draw_surface_tiled_ext", Function_PaddedThunk<F_DrawSurfaceTiledExt, 7>, 7},
    };
    Function_RegisterRows(rows);
}
