// The surface table, surface drawing and the render-target stack.
#include "Graphics_API/Graphics_Surface.h"

#include "Code/Code_Error.h"
#include "Graphics/Graphics_AppSurface.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"

#include <map>
#include <memory>

SurfaceState Surface_State;

namespace {

// Keyed by id; records owned by the table.
std::map<int32_t, std::unique_ptr<SurfaceEntry>>& Table()
{
    // Built on first use. Each record has its own heap block, so a pointer from Surface_Get stays
    // good while other surfaces come and go, until its own id is erased.
    static std::map<int32_t, std::unique_ptr<SurfaceEntry>> table;
    return table;
}

int32_t CreateRenderTarget(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > Graphics_GetMaxTextureSize() || height > Graphics_GetMaxTextureSize())
        return -1;
    // The depth setting is read when the target is made, so changing it later does not alter
    // surfaces that already have a texture.
    const uint32_t flags = DTC_RENDER_TARGET | (Surface_State.depthDisabled ? 0u : DTC_DEPTH);
    DeviceTexture* t = DeviceTexture_Create(width, height, 0, flags, TEXFMT_RGBA8);
    // Without a device the texture is still registered, but with no device resources and no clear.
    // Surface_SetTarget prepares a texture before it binds it.
    if (Display_HasDevice()) {
        SetupD3DTexture(t, 0);
        if (t->resources == nullptr) {
            DeviceTexture_Free(t);
            return -1;
        }
        // A new target starts transparent black.
        Graphics_PushRenderTargets();
        // Bound between a push and a pop, so that creating a surface in the middle of drawing
        // leaves the game's own targets bound.
        Graphics_SetRenderTarget(0, t);
        Graphics_Clear(0, 1.0f, 0, 3);
        Graphics_PopRenderTargets();
    }
    return Texture_AddDeviceTexture(t, width, height);
}

DeviceTexture* DeviceOf(const SurfaceEntry* e)
{
    // Null covers both an unknown surface and one whose texture has been released, where the id is
    // -1.
    return e != nullptr && e->texture >= 0 ? Texture_GetDeviceTexture(e->texture) : nullptr;
}

bool IsCurrentTarget(int32_t id)
{
    // All four slots count, so a surface bound as a secondary target is found as well.
    for (int32_t t : Surface_State.targets)
        if (t == id) return true;
    return false;
}

void SetView(const SurfaceStackEntry& e)
{
    if (e.cameraCase) {
        // The saved values go to the camera active now, or else the default one. With neither, the
        // code falls through to the plain 2D view.
        CCamera* c = g_CameraManager.GetActiveCamera();
        if (c == nullptr) c = Camera_GetDefault();
        if (c != nullptr) {
            Camera_SetupRect(e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle, c);
            // The saved matrices are set after the rectangle, so that they are the ones in place
            // when the camera is applied.
            c->SetViewMatrix(e.view);
            c->SetProjMatrix(e.projection);
            c->Apply();
            return;
        }
    }
    Graphics_SetView2D(e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle);
}

}  // namespace

int32_t Surface_Create(int32_t width, int32_t height, int32_t id)
{
    auto& table = Table();
    SurfaceState& s = Surface_State;
    // A negative id asks for a new surface. With nextId 3 and ids 3 and 4 taken, the new id is 5
    // and nextId becomes 6. An id of 0 or more must already have a record, which then gets a new
    // texture; an unknown one gives -1.
    if (id < 0) {
        id = s.nextId;
        while (table.count(id))
            ++id;
        table[id] = std::make_unique<SurfaceEntry>();
        table[id]->id = id;
        s.nextId = id + 1;
    } else if (!table.count(id)) {
        return -1;
    }
    const int32_t texture = CreateRenderTarget(width, height);
    if (texture < 0) {
        // Failure removes the record for an existing id as well, so after a failed re-creation the
        // id no longer exists. The application surface is then recorded as 1 x 1.
        table.erase(id);
        if (id == s.appSurface) s.appWidth = s.appHeight = 1;
        return -1;
    }
    SurfaceEntry& e = *table[id];
    // The old texture id is overwritten, not freed. A caller that passes an existing id has to
    // release its texture first, as Surface_Resize does.
    e.texture = texture;
    e.width = width;
    e.height = height;
    if (id == s.appSurface) {
        s.appWidth = width;
        s.appHeight = height;
    }
    return id;
}

int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t)
{
    // This device has only the 32-bit format: the special kinds are made as that.
    return Surface_Create(width, height, id);
}

bool Surface_Exists(int32_t id) { return Table().count(id) != 0; }

SurfaceEntry* Surface_Get(int32_t id)
{
    auto it = Table().find(id);
    return it != Table().end() ? it->second.get() : nullptr;
}

int32_t Surface_GetWidth(int32_t id)
{
    // The application surface answers from its recorded size without a table lookup, so it gives a
    // size even after its record is gone. Other unknown ids give -1.
    if (id == Surface_State.appSurface) return Surface_State.appWidth;
    const SurfaceEntry* e = Surface_Get(id);
    return e != nullptr ? e->width : -1;
}

int32_t Surface_GetHeight(int32_t id)
{
    if (id == Surface_State.appSurface) return Surface_State.appHeight;
    const SurfaceEntry* e = Surface_Get(id);
    return e != nullptr ? e->height : -1;
}

int32_t Surface_GetTexture(int32_t id)
{
    const SurfaceEntry* e = Surface_Get(id);
    return e != nullptr ? e->texture : -1;
}

int32_t Surface_Count() { return int32_t(Table().size()); }

bool Surface_IsOnStack(int32_t id)
{
    if (IsCurrentTarget(id)) return true;
    // The saved levels count too: a surface covered by a later target is bound again when that
    // target is popped.
    for (int32_t i = 0; i < Surface_State.depth; ++i)
        for (int32_t t : Surface_State.stack[i].targets)
            if (t == id) return true;
    return false;
}

namespace {

// Frees the texture but keeps the record. Surface_Free then erases that record, while
// Surface_ReleaseTexture leaves it for a later Surface_Create with the same id.
SurfaceEntry* DetachTexture(int32_t id)
{
    SurfaceEntry* e = Surface_Get(id);
    if (e == nullptr) return nullptr;
    // The target is popped before the texture is freed, so that the texture is not freed while it
    // is still bound.
    if (IsCurrentTarget(id)) Surface_PopTarget();
    if (e->texture >= 0) Texture_Free(e->texture);
    e->texture = -1;
    return e;
}

}  // namespace

bool Surface_ReleaseTexture(int32_t id)
{
    VertexBuilder_Flush();
    SurfaceEntry* e = DetachTexture(id);
    if (e == nullptr) return false;
    e->width = e->height = 0;
    if (id == Surface_State.appSurface) Surface_State.appWidth = Surface_State.appHeight = 1;
    return true;
}

void Surface_Free(int32_t id, bool force)
{
    // The application surface is kept unless force is given. This refusal, like an unknown id,
    // passes without a report.
    if (id == Surface_State.appSurface && !force) return;
    if (!Surface_Exists(id)) return;
    VertexBuilder_Flush();
    DetachTexture(id);
    Table().erase(id);
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    if (!Surface_Exists(id)) return false;
    if (Surface_IsOnStack(id)) {
        Error_Runtime("Surface in use via surface_set_target(). It can not be resized until it has been removed from "
                      "the surface stack.");
        return false;
    }
    // The texture is released first and then made anew under the same id. The old picture is not
    // carried over, and if the new target cannot be made the id is lost and the result is false.
    Surface_ReleaseTexture(id);
    return Surface_Create(width, height, id) == id;
}

void Surface_FreeAll()
{
    auto& table = Table();
    VertexBuilder_Flush();
    for (auto& [id, e] : table) {
        // The loop changes the records but erases none, so the iteration stays valid; the table is
        // emptied after it. Setting the texture to -1 keeps a pop in a later round from finding a
        // freed id.
        if (IsCurrentTarget(id)) Surface_PopTarget();
        if (e->texture >= 0) Texture_Free(e->texture);
        e->texture = -1;
    }
    table.clear();
    // nextId is left alone here, so new surfaces carry on with fresh ids. Surface_Reset puts it
    // back to 0.
    Surface_State.appSurface = kNoAppSurface;
}

void Surface_Reset()
{
    auto& table = Table();
    // Unlike Surface_FreeAll, this neither flushes nor pops: the stack, the targets and the
    // application surface id simply go back to their defaults.
    for (auto& [id, e] : table)
        if (e->texture >= 0) Texture_Free(e->texture);
    table.clear();
    Surface_State = SurfaceState{};
}

// ---------------------------------------------------------------------------
// Drawing

bool Surface_Draw(int32_t id, float x, float y)
{
    const SurfaceEntry* e = Surface_Get(id);
    return e != nullptr && Texture_Draw(e->texture, x, y);
}

bool Surface_DrawExt(int32_t id, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    const SurfaceEntry* e = Surface_Get(id);
    // The angle comes in degrees and the texture code takes radians, so 90 is passed on as about
    // 1.571.
    return e != nullptr &&
           Texture_DrawExt(e->texture, 0.0f, 0.0f, x, y, xs, ys, angle * kDegreesToRadians, colour, alpha);
}

bool Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    const SurfaceEntry* e = Surface_Get(id);
    // Sizes are tested before the division below. A released surface has width and height 0 and is
    // refused here.
    if (e == nullptr || w <= 0.0f || h <= 0.0f || e->width <= 0 || e->height <= 0) return false;
    // The wanted size becomes a scale: a surface 64 wide drawn 160 wide gets 2.5.
    return Texture_DrawExt(e->texture, 0.0f, 0.0f, x, y, w / float(e->width), h / float(e->height), 0.0f, colour,
                           alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                      uint32_t colour, float alpha)
{
    const SurfaceEntry* e = Surface_Get(id);
    // This is the one drawing function here that reports an unknown surface; the others just
    // return false.
    if (e == nullptr) {
        Error_ReportRuntime("Trying to use non-existing surface.", false);
        return false;
    }
    return Texture_DrawPart(e->texture, left, top, w, h, x, y, xs, ys, 0.0f, colour, alpha);
}

bool Surface_DrawTiled(int32_t id, float x, float y, float xs, float ys, bool across, bool down, float left, float top,
                       float width, float height, uint32_t colour, float alpha)
{
    const SurfaceEntry* e = Surface_Get(id);
    return e != nullptr && Texture_DrawTiled(e->texture, 0.0f, 0.0f, x, y, xs, ys, across, down, left, top, width,
                                             height, colour, alpha);
}

bool Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const SurfaceEntry* e = Surface_Get(id);
    return e != nullptr && Texture_DrawGeneral(e->texture, left, top, w, h, x, y, xs, ys, angle * kDegreesToRadians, c1,
                                               c2, c3, c4, alpha);
}

// ---------------------------------------------------------------------------
// Targets

bool Surface_SetTarget(int32_t slot, int32_t id)
{
    SurfaceState& s = Surface_State;
    if (slot < 0 || slot > 3) return false;
    // A device is needed only when the binding will change. Queued vertices are flushed first so
    // that they land in the old target.
    if (id != s.targets[slot]) {
        if (!Display_HasDevice()) return false;
        VertexBuilder_Flush();
    }
    SurfaceEntry* e = Surface_Get(id);
    if (e == nullptr) {
        Error_Runtime("Trying to set a surface target that does not exist.");
        return false;
    }
    DeviceTexture* t = DeviceOf(e);
    if (t == nullptr) return false;
    // The texture must have a device handle before anything is saved, so a failure up to this
    // point leaves the stack and the bindings unchanged.
    DeviceTexture_Prepare(t, false, -1);
    if (DeviceTexture_Handle(t) == host::kGpuNone) return false;
    if (s.depth >= kSurfaceStackSize) {
        Error_Runtime("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Slots 1 to 3 push no level of their own. They change the current one and are put back by the
    // pop of the slot 0 level around them, since each entry saves all four slots.
    if (slot > 0) {
        if (id == s.targets[slot]) return true;
        s.targets[slot] = id;
        return Graphics_SetRenderTarget(slot, t);
    }

    // The entry records the state before the switch, that is, what the matching pop has to bring
    // back.
    SurfaceStackEntry& entry = s.stack[s.depth];
    const DisplayViewport& vp = Display_State.viewport;
    entry.vpX = vp.x;
    entry.vpY = vp.y;
    entry.vpW = vp.width;
    entry.vpH = vp.height;
    // In the older model, or with no active camera, the view is taken from Graphics_View and the
    // entry's matrices are not used.
    CCamera* camera = g_GameInfo.newerModel ? g_CameraManager.GetActiveCamera() : nullptr;
    entry.cameraCase = camera != nullptr;
    if (camera != nullptr) {
        entry.viewX = camera->m_viewX;
        entry.viewY = camera->m_viewY;
        entry.viewW = camera->m_viewW;
        entry.viewH = camera->m_viewH;
        entry.viewAngle = camera->m_angle;
        entry.view = camera->m_view;
        entry.projection = camera->m_proj;
    } else {
        const GraphicsViewState& v = Graphics_View;
        entry.viewX = v.viewX;
        entry.viewY = v.viewY;
        entry.viewW = v.viewW;
        entry.viewH = v.viewH;
        entry.viewAngle = v.viewAngle;
    }
    entry.ortho = Graphics_View.orthoProjection;
    for (int i = 0; i < 4; ++i)
        entry.targets[i] = s.targets[i];
    // A level is added even when the surface is already bound, so that each set can be matched by
    // one reset. The device targets are pushed only if slot 0 really changes.
    ++s.depth;

    if (id != s.targets[0]) {
        if (!Graphics_PushRenderTargets()) {
            Error_Runtime(
                "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
            return false;
        }
        if (!Graphics_SetRenderTarget(0, t)) return false;
        // The viewport and the view cover the whole surface, with one unit to a pixel and the
        // origin at its corner.
        Graphics_SetViewport(0, 0, e->width, e->height);
        if (g_GameInfo.newerModel)
            Camera_SetupDefaultRect(0.0f, 0.0f, float(e->width), float(e->height), 0.0f);
        else
            Graphics_SetView2D(0.0f, 0.0f, float(e->width), float(e->height), 0.0f);
        s.targets[0] = id;
        Graphics_InvalidateCullRect();
    }
    return true;
}

bool Surface_PopTarget()
{
    SurfaceState& s = Surface_State;
    if (s.depth <= 0) {
        Error_Runtime("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry& entry = s.stack[s.depth - 1];
    // When no slot differs from the saved ones, as after setting the same surface twice, the
    // device targets, viewport and view are left alone.
    bool changed = false;
    for (int i = 3; i >= 0; --i)
        if (s.targets[i] != entry.targets[i]) changed = true;
    if (changed) {
        if (!Display_HasDevice()) return false;
        VertexBuilder_Flush();
        if (!Graphics_PopRenderTargets()) return false;
    }
    // The level is given up only once the device pop has worked. The entry can still be read
    // afterwards because the stack is a fixed array.
    --s.depth;
    for (int i = 0; i < 4; ++i)
        s.targets[i] = entry.targets[i];
    Graphics_View.orthoProjection = entry.ortho;
    // When the last level is popped inside the GUI pass, the pass is begun again in place of
    // restoring the saved viewport and view.
    if (GUI_InPass() && s.depth == 0) {
        GUI_BeginPass();
        return true;
    }
    if (changed) {
        Graphics_SetViewport(entry.vpX, entry.vpY, entry.vpW, entry.vpH);
        SetView(entry);
        Graphics_InvalidateCullRect();
    }
    return true;
}

void Surface_PopToDepth(int32_t depth)
{
    // A failed pop leaves the depth as it was, so without the break this loop would not end.
    while (Surface_State.depth > depth)
        if (!Surface_PopTarget()) break;
}

int32_t Surface_GetTarget() { return Surface_State.targets[0]; }

// A slot outside 0 to 3 gives -1, the same as a slot with nothing bound.
int32_t Surface_GetTargetExt(int32_t slot) { return slot >= 0 && slot <= 3 ? Surface_State.targets[slot] : -1; }

void Surface_BlitRegion(int32_t target, int32_t x, int32_t y, int32_t sourceTexture, int32_t sx, int32_t sy,
                        int32_t width, int32_t height)
{
    DeviceTexture* source = Texture_GetDeviceTexture(sourceTexture);
    if (source == nullptr || source->width <= 0 || source->height <= 0) return;
    // Flushed before the matrices change, so that earlier vertices are drawn with the matrices
    // they were queued under.
    VertexBuilder_Flush();
    Matrix44 saved[5];
    for (int i = 0; i < 5; ++i)
        Graphics_GetMatrix(i, saved[i]);
    const DisplayViewport vp = Display_State.viewport;
    const float tw = float(Surface_GetWidth(target)), th = float(Surface_GetHeight(target));
    // Room units of the target: y down, origin top-left.
    const Matrix44 identity;
    Matrix44 projection;
    // The negative height turns y downwards and the shift by half the size moves the origin to the
    // corner. For a 320 x 240 target, (0, 0) moves to (-160, -120), which the projection takes to
    // the left and top edges. The depth of 16000 lies about midway in the range.
    Matrix_BuildOrtho(projection, tw, -th, 1.0f, 32000.0f);
    Matrix44 view;
    Matrix_BuildTranslation(view, -tw / 2.0f, -th / 2.0f, 16000.0f);
    Graphics_SetMatrices(&identity, &view, &projection);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, source, VF_TEXTURED, 6));
    if (v != nullptr) {
        // Pixels become fractions of the source texture: with sx 32, width 64 and a source 256
        // wide, u runs from 0.125 to 0.375. The region is not clipped to the source.
        const float u0 = float(sx) / float(source->width), v0 = float(sy) / float(source->height);
        const float u1 = float(sx + width) / float(source->width), v1 = float(sy + height) / float(source->height);
        const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
        const VertexTextured quad[6] = {{u0, v0, 0xFFFFFFFFu, x0, y0, 0}, {u1, v0, 0xFFFFFFFFu, x1, y0, 0},
                                        {u0, v1, 0xFFFFFFFFu, x0, y1, 0}, {u0, v1, 0xFFFFFFFFu, x0, y1, 0},
                                        {u1, v0, 0xFFFFFFFFu, x1, y0, 0}, {u1, v1, 0xFFFFFFFFu, x1, y1, 0}};
        for (int i = 0; i < 6; ++i)
            v[i] = quad[i];
    }
    // The quad has to be drawn while its own matrices are set, so it is flushed before the old
    // ones return. They return even when no vertices could be reserved.
    VertexBuilder_Flush();
    Graphics_SetMatrices(&saved[kMatrixWorld], &saved[kMatrixView], &saved[kMatrixProjection]);
    Graphics_SetViewport(vp.x, vp.y, vp.width, vp.height);
}
