// DrawRoom: the frame's draw phase.
#include "Graphics/Graphics_DrawRoom.h"

#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/Profiler.h"
#include "Graphics/Graphics_AppSurface.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Views.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/VertexBuilderM.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>

// Keeps the application surface's switches and any waiting resize from one frame to the next;
// PrepareAppSurface acts on them at the start of a frame.
DrawRoomState DrawRoom_State;

namespace {

bool Drawable(const CInstance* i)
{
    return (i->m_flags & INSTANCE_VISIBLE) && !(i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

void BackBufferSize(int& w, int& h) { Window_GetBackBufferSize(w, h); }

// The rectangle is brought up to date before it is read, so the viewport and the camera or view
// must already be set when this is called.
CullRect CurrentCullRect()
{
    Graphics_UpdateCullRect();
    const GraphicsViewState& v = Graphics_View;
    return CullRect{v.cullLeft, v.cullTop, v.cullRight, v.cullBottom};
}

// Sets the cull and the visible rectangle to the same values, so that code testing either one
// agrees during the event or pass that follows.
void SetCullRect(const CullRect& r)
{
    GraphicsViewState& v = Graphics_View;
    v.cullLeft = r.left;
    v.cullTop = r.top;
    v.cullRight = r.right;
    v.cullBottom = r.bottom;
    v.visibleLeft = r.left;
    v.visibleTop = r.top;
    v.visibleRight = r.right;
    v.visibleBottom = r.bottom;
    Graphics_InvalidateCullRect();
}

// A layer's shader is current while the layer draws; a layer without one (-1)
// or with one that does not exist draws with what is current. True when a
// shader was set, for Layer_ResetShader.
bool Layer_SetShader(const CLayer* layer)
{
    if (layer->m_shader == -1 || !Shader_Exists(layer->m_shader)) return false;
    Shader_Select(layer->m_shader);
    return true;
}

void Layer_ResetShader(bool wasSet)
{
    if (wasSet) Shader_Reset();
}

// A forced depth replaces the layer's own for every layer and is written straight to the view
// state.
void SetLayerDepth(const CLayer* layer)
{
    if (g_LayerForceDrawDepth)
        Graphics_View.drawDepth = float(g_LayerForcedDepth);
    else
        Graphics_SetDrawDepth(float(layer->m_depth));
}

// The previous drawing instance is put back afterwards, so an event that leads to another
// instance's event still finds itself current when that one returns.
void PerformOn(CInstance* i, int type, int subtype)
{
    CInstance* saved = Room_GetDrawingInstance();
    Room_SetDrawingInstance(i);
    PerformEventInstance(i, i, type, subtype);
    Room_SetDrawingInstance(saved);
}

bool HasEvent(const CInstance* i, int type, int subtype)
{
    return i->m_pObject != nullptr && i->m_pObject->HasEvent(type, subtype);
}

// The general walk of a draw event over the layers: the leading instance
// elements of each visible layer, deepest layer first.
void WalkLayers(CRoom* room, int type, int subtype, bool setDepth, bool clearFirst, bool& cleared)
{
    for (CLayer* layer = room->m_pLayersTail; layer != nullptr; layer = layer->m_pPrev) {
        if (!layer->m_visible) continue;
        const bool shader = Layer_SetShader(layer);
        Layer_RunScript(layer->m_id, layer->m_beginScript, type, subtype);
        if (setDepth) SetLayerDepth(layer);
        for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext) {
            // Leaves only the element loop, so the layer's end script and shader reset still run.
            if (e->m_type != eLayerElementType_Instance) break;
            CInstance* i = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
            if (i == nullptr) continue;
            // The first deactivated instance ends the walk of this layer, whereas one that is
            // merely hidden or lacks the event is skipped.
            if (i->m_flags & INSTANCE_DEACTIVATED) break;
            if (!Drawable(i) || !HasEvent(i, type, subtype)) continue;
            // The clear waits for the first instance that really draws, and happens once for the
            // whole walk. If none does, cleared stays false and the caller knows that the clear is
            // still owed.
            if (clearFirst && !cleared) {
                Graphics_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 1);
                cleared = true;
            }
            PerformOn(i, type, subtype);
        }
        Layer_RunScript(layer->m_id, layer->m_endScript, type, subtype);
        Layer_ResetShader(shader);
    }
}

// Runs one draw event for the whole room by the cheapest way that gives the same order: the active
// list for a room without layers, a single instance when only one can respond, or the full walk of
// the layers. The result says whether the clear asked for with clearFirst has taken place.
bool PerformEvent(const CullRect& rect, int type, int subtype, bool setDepth, bool clearFirst)
{
    SetCullRect(rect);
    CRoom* room = Run_Room;
    bool cleared = false;
    if (room == nullptr) return false;
    if (room->m_layerCount <= 0) {
        // Without layers the active list itself gives the order, walked from its tail.
        for (CInstance* i = room->m_Active.tail; i != nullptr; i = i->m_pPrev) {
            if (!Drawable(i) || !HasEvent(i, type, subtype)) continue;
            if (clearFirst && !cleared) {
                Graphics_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 1);
                cleared = true;
            }
            PerformOn(i, type, subtype);
        }
        return cleared;
    }
    const ObjectEventList* list = ObjectLists_Get(type, subtype);
    // With no object listening for the event the layers are not visited, so their scripts do not
    // run for it either.
    if (list == nullptr || list->count == 0) return false;
    // One instance of the only object with the event, and no layer scripts: that instance alone.
    if (Layer_GetScriptInstance() == nullptr) {
        // Finds the first listed object that has instances. If there is none, no instance can
        // respond and the walk is saved.
        CObject* first = nullptr;
        for (int k = 0; k < list->count; ++k) {
            CObject* o = Object_Get(list->objects[k]);
            if (o != nullptr && o->m_instances.count > 0) {
                first = o;
                break;
            }
        }
        if (first == nullptr) return false;
        // Both counts must be 1: with a second object or instance the drawing order matters, and
        // only the walk over the layers gives it.
        if (list->count == 1 && first->m_instances.count == 1 && first->m_instances.first != nullptr) {
            CInstance* i = first->m_instances.first->instance;
            CLayer* layer = i != nullptr ? Layer_FindById(room, i->m_layerId) : nullptr;
            if (layer == nullptr || !layer->m_visible) return false;
            const bool shader = Layer_SetShader(layer);
            Layer_RunScript(layer->m_id, layer->m_beginScript, type, subtype);
            if (!(i->m_flags & INSTANCE_DEACTIVATED)) {
                if (Drawable(i) && HasEvent(i, type, subtype)) {
                    if (setDepth) SetLayerDepth(layer);
                    if (clearFirst) {
                        Graphics_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 1);
                        cleared = true;
                    }
                    PerformOn(i, type, subtype);
                }
                Layer_RunScript(layer->m_id, layer->m_endScript, type, subtype);
            }
            // Also after a deactivated instance: the layer's shader must not
            // stay current for what is drawn next.
            Layer_ResetShader(shader);
            return cleared;
        }
    }
    WalkLayers(room, type, subtype, setDepth, clearFirst, cleared);
    return cleared;
}

// Rooms without layers: instances, legacy tiles and particle systems merged by
// depth, deepest first.
void DrawLegacy(const CullRect& rect)
{
    CRoom* room = Run_Room;
    CInstance* i = room->m_Active.tail;
    int32_t t = 0;
    // Depths at or below this mean no particle system is left to draw.
    constexpr float kNoParticles = -100000000.0f;
    float particleDepth = ParticleSystem_MaxDepth();
    auto nextInstance = [&]() {
        while (i != nullptr && !Drawable(i))
            i = i->m_pPrev;
    };
    // A negative scale puts x2 left of x, hence the min and max: x = 100, width 32 and xscale -1
    // cover 68 to 100. Tiles that only touch the rectangle's edge count as visible.
    auto tileVisible = [&](const RoomTile& tile) {
        const float x2 = tile.x + float(tile.width) * tile.xscale, y2 = tile.y + float(tile.height) * tile.yscale;
        return tile.visible && Sprite_Exists(tile.background) && float(rect.right) >= std::min(tile.x, x2) &&
               float(rect.bottom) >= std::min(tile.y, y2) && std::max(tile.x, x2) >= float(rect.left) &&
               std::max(tile.y, y2) >= float(rect.top);
    };
    auto nextTile = [&]() {
        while (t < room->m_tileCount && !tileVisible(room->m_pTiles[t]))
            ++t;
    };
    nextInstance();
    nextTile();
    while (i != nullptr || t < room->m_tileCount || particleDepth > kNoParticles) {
        const bool tileLeft = t < room->m_tileCount;
        // On equal depths an instance goes before particles, and particles go before a tile.
        const bool takeParticles = particleDepth > kNoParticles && (i == nullptr || particleDepth > i->m_depth) &&
                                   (!tileLeft || particleDepth >= room->m_pTiles[t].depth);
        // An instance also goes before a tile of the same depth.
        const bool takeInstance = i != nullptr && (!tileLeft || i->m_depth >= room->m_pTiles[t].depth);
        if (takeParticles) {
            // Only the depth handed to the graphics state is capped at 11000; the merge goes on
            // comparing the real depths, so the order among deeper items is kept.
            Graphics_SetDrawDepth(std::min(particleDepth, 11000.0f));
            ParticleSystem_DrawAtDepth(particleDepth);
            // Moves strictly downwards, so each particle depth is drawn once and the loop comes to
            // an end.
            particleDepth = ParticleSystem_NextDepthBelow(particleDepth);
        } else if (takeInstance) {
            Graphics_SetDrawDepth(std::min(i->m_depth, 11000.0f));
            CInstance* current = i;
            // The walk steps past the instance before its event runs, so it no longer needs that
            // instance's links. nextInstance() comes after the event, so that it also skips an
            // instance the event has just hidden, deactivated or destroyed.
            i = i->m_pPrev;
            // A draw event replaces the default drawing; the sprite is drawn only for an instance
            // without one.
            if (HasEvent(current, ev_draw, 0))
                PerformOn(current, ev_draw, 0);
            else if (CSprite* s = Sprite_Get(current->m_spriteIndex)) {
                if (current->m_flags & INSTANCE_SIMPLE_DRAW)
                    s->DrawInstanceSimple(current);
                else
                    s->DrawInstance(current);
            }
            nextInstance();
        } else {
            const RoomTile& tile = room->m_pTiles[t++];
            Graphics_SetDrawDepth(std::min(tile.depth, 11000.0f));
            if (CSprite* s = Sprite_Get(tile.background))
                s->DrawPart(0, float(tile.left), float(tile.top), float(tile.width), float(tile.height), tile.x, tile.y,
                            tile.xscale, tile.yscale, uint32_t(tile.blend), tile.alpha);
            nextTile();
        }
    }
}

// The view's camera in the newer model, looked up again after every script
// (a script may destroy it).
CCamera* ViewCamera(const RoomView* v) { return g_CameraManager.GetCamera(v->cameraId); }

// Draws the room once as seen by one view, either into the view's own surface or into its port on
// the current target. The port is given in unscaled units: at a scale of 0.5 a port 640 wide at x
// 100 becomes 320 wide at x 50.
void DrawView(int index, RoomView* v, float portScaleX, float portScaleY)
{
    ProfileScope section(kProfileStage, kStageDrawTheRoom);
    const bool newer = g_GameInfo.newerModel;
    bool viewSurface = false;
    if (v->reserved != -1 && Surface_Exists(v->reserved)) {
        // Vertices already waiting belong to the old target and must be drawn before it changes.
        VertexBuilder_Flush();
        if (newer) g_CameraManager.SetActive(v->cameraId);
        // If the surface cannot be bound, viewSurface stays false and the view falls back to its
        // port.
        if (Surface_SetTarget(0, v->reserved)) {
            viewSurface = true;
            Graphics_SetViewport(0, 0, Surface_GetWidth(v->reserved), Surface_GetHeight(v->reserved));
        }
    }
    if (!viewSurface)
        Graphics_SetViewport(int32_t(float(v->portX) * portScaleX), int32_t(float(v->portY) * portScaleY),
                             int32_t(float(v->portW) * portScaleX), int32_t(float(v->portH) * portScaleY));
    if (newer) {
        g_CameraManager.SetActive(v->cameraId);
        if (CCamera* c = ViewCamera(v)) {
            c->RunBeginScript();
            // The script may have made another camera active or destroyed this one, so the choice
            // is repeated and the camera looked up again before it is applied.
            g_CameraManager.SetActive(v->cameraId);
            if (CCamera* again = ViewCamera(v)) again->Apply();
        }
    } else {
        Graphics_SetView2D(v->viewX, v->viewY, v->viewW, v->viewH, v->angle);
    }
    (void)index;
    // The cull rectangle is worked out only now, since it follows from the viewport and view set
    // above.
    DrawTheRoom(CurrentCullRect());
    if (viewSurface) Surface_PopTarget();
    // Drawing the room runs game code, so the scales are set again to the values this view was
    // given.
    Window_State.portScaleX = portScaleX;
    Window_State.portScaleY = portScaleY;
    if (newer) {
        // The end script belongs to whichever camera is active after drawing, which need not be
        // the view's own if an event changed it.
        if (CCamera* c = g_CameraManager.GetActiveCamera()) c->RunEndScript();
        g_CameraManager.SetActive(-1);
    }
}

// The view is shifted by half the window because mouse positions count from its top left corner:
// in a window of 800 by 600 the mouse at (400, 300) ends up at the centre, (0, 0).
void DrawCursor(int bw, int bh)
{
    CSprite* s = Sprite_Get(g_GameState.cursorSprite);
    if (s == nullptr) return;
    Matrix44 view;
    Matrix_BuildTranslation(view, -float(bw) / 2.0f, -float(bh) / 2.0f, 16000.0f);
    Graphics_SetMatrix(kMatrixView, view);
    // The cursor is never culled: the cull rectangle becomes the whole window for it.
    SetCullRect(CullRect{-1000000, -1000000, 1000000, 1000000});
    s->DrawExt(float(Run_Counters.frameCounter), float(IO_GetMouseX(0)), float(IO_GetMouseY(0)), 1.0f, 1.0f, 0.0f,
               0xFFFFFF, 1.0f);
}

// Chooses, creates, resizes or frees the application surface for this frame.
void PrepareAppSurface()
{
    DrawRoomState& d = DrawRoom_State;
    SurfaceState& s = Surface_State;
    int bw, bh;
    BackBufferSize(bw, bh);
    if (d.app.enabled) {
        // Switched on since the last frame: the saved size takes the place of the back buffer size
        // that was kept while it was off.
        if (!d.app.wasEnabled && d.app.savedWidth > 0) {
            s.appWidth = d.app.savedWidth;
            s.appHeight = d.app.savedHeight;
        }
        if (!Surface_Exists(s.appSurface)) {
            // With no size chosen yet, the game's own size is used, and the back buffer's where
            // that is missing.
            if (s.appWidth <= 0 || s.appHeight <= 0) {
                s.appWidth = g_GameInfo.width > 0 ? g_GameInfo.width : bw;
                s.appHeight = g_GameInfo.height > 0 ? g_GameInfo.height : bh;
            }
            s.appSurface = kNoAppSurface;
            const int32_t id = Surface_Create(s.appWidth, s.appHeight, -1);
            // A failed creation leaves no surface for this frame; the check above then tries again
            // on the next one.
            s.appSurface = id >= 0 ? id : kNoAppSurface;
            if (id >= 0) {
                // The size is read back so that the recorded one is what the surface really has.
                s.appWidth = Surface_GetWidth(id);
                s.appHeight = Surface_GetHeight(id);
            }
        }
        // The request stays pending until there is a surface to resize.
        if (d.app.resizePending && Surface_Exists(s.appSurface)) {
            d.app.resizePending = false;
            Surface_Resize(s.appSurface, d.app.pendingWidth, d.app.pendingHeight);
            s.appWidth = d.app.pendingWidth;
            s.appHeight = d.app.pendingHeight;
        }
    } else {
        // Without the surface the room is drawn straight to the window, so the sizes reported
        // follow the back buffer.
        s.appWidth = bw;
        s.appHeight = bh;
        if (Surface_Exists(s.appSurface)) Surface_Free(s.appSurface, true);
        s.appSurface = kNoAppSurface;
    }
    d.app.wasEnabled = d.app.enabled;
    g_GameState.appSurface = Surface_Exists(s.appSurface) ? s.appSurface : -1;
    g_GameState.appSurfaceWidth = s.appWidth;
    g_GameState.appSurfaceHeight = s.appHeight;
    Window_State.surfaceInUse = AppSurface_InUse();
    Window_State.surfaceWidth = s.appWidth;
    Window_State.surfaceHeight = s.appHeight;
    Window_State.keepAspect = Display_State.keepAspect;
}

// One unit is one window pixel here, whichever camera model the game uses.
void SetScreenView(int bw, int bh)
{
    Graphics_SetViewport(0, 0, bw, bh);
    if (g_GameInfo.newerModel) {
        Camera_SetupRect(0.0f, 0.0f, float(bw), float(bh), 0.0f, Camera_GetDefault());
        g_CameraManager.m_active = Camera_GetDefault();
    } else {
        Graphics_SetView2D(0.0f, 0.0f, float(bw), float(bh), 0.0f);
    }
}

}  // namespace

// Both tests are needed: the surface may be enabled and yet fail to be created.
bool AppSurface_InUse() { return DrawRoom_State.app.enabled && Surface_Exists(Surface_State.appSurface); }

// Only records the request; the surface itself changes in PrepareAppSurface, at the start of a
// frame. The size in Surface_State changes at once, so code that asks for it already gets the new
// one. Of several requests before that point, the last one counts.
void AppSurface_RequestResize(int32_t width, int32_t height)
{
    DrawRoom_State.app.resizePending = true;
    DrawRoom_State.app.pendingWidth = width;
    DrawRoom_State.app.pendingHeight = height;
    Surface_State.appWidth = width;
    Surface_State.appHeight = height;
}

void DrawRoom_Reset() { DrawRoom_State = DrawRoomState{}; }

// Runs a layer's begin or end script on the shared script instance, which poses as a member of the
// layer meanwhile. The current event's object field carries the layer id. Event fields, flags and
// layer are all put back afterwards, because this can run in the middle of other drawing. A script
// of -1 means none.
void Layer_RunScript(int layerId, int script, int type, int subtype)
{
    if (script == -1) return;
    ObjectEventState& ev = Object_EventState;
    const int so = ev.currentObject, st = ev.currentType, sn = ev.currentNumber;
    ev.currentObject = layerId;
    ev.currentType = type;
    ev.currentNumber = subtype;
    Layer_EnsureScriptInstance();
    CInstance* self = Layer_GetScriptInstance();
    const uint32_t savedFlags = self->m_flags;
    const int savedLayer = self->m_layerId;
    self->m_flags |= INSTANCE_ON_LAYER;
    self->m_layerId = layerId;
    RValue result;
    Script_Execute(script, self, self, 0, &result, nullptr);
    RValue_Free(&result);
    // Looked up again because the script may have removed the instance; the old pointer must not
    // be used after the call.
    if (CInstance* again = Layer_GetScriptInstance()) {
        again->m_flags = savedFlags;
        again->m_layerId = savedLayer;
    }
    ev.currentObject = so;
    ev.currentType = st;
    ev.currentNumber = sn;
}

void Room_PerformDrawEvent(const CullRect& rect, int type, int subtype)
{
    PerformEvent(rect, type, subtype, true, false);
}

// Unlike Room_PerformDrawEvent it leaves the draw depth alone, and it reports whether the clear
// was done.
bool Room_PerformPreDrawEvent(const CullRect& rect, int type, int subtype, bool clearFirst)
{
    return PerformEvent(rect, type, subtype, false, clearFirst);
}

// Draws everything the visible layers hold, from the tail of the list forward, where WalkLayers
// handles instances alone. The caller must make sure that Run_Room is not null.
void Room_DrawLayers(const CullRect& rect)
{
    CRoom* room = Run_Room;
    for (CLayer* layer = room->m_pLayersTail; layer != nullptr; layer = layer->m_pPrev) {
        if (!layer->m_visible) continue;
        SetLayerDepth(layer);
        const bool shader = Layer_SetShader(layer);
        Layer_RunScript(layer->m_id, layer->m_beginScript, ev_draw, 0);
        for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext) {
            // A break inside the switch leaves only the switch, so the wish to end the layer has
            // to be carried out through this flag.
            bool stop = false;
            switch (e->m_type) {
            case eLayerElementType_Background:
                Layer_DrawBackgroundElement(rect, layer, e);
                break;
            case eLayerElementType_Instance:
                stop = Layer_DrawInstanceElement(rect, layer, e);
                break;
            case eLayerElementType_OldTilemap:
                Layer_DrawLegacyTileList(rect, layer, e);
                break;
            case eLayerElementType_Sprite:
                Layer_DrawSpriteElement(rect, layer, e);
                break;
            case eLayerElementType_Tilemap:
                Tilemap_Draw(rect, layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f);
                break;
            case eLayerElementType_Tile:
                Layer_DrawTileElement(rect, layer, e);
                break;
            case eLayerElementType_ParticleSystem:
                ParticleSystem_DrawIfAutomatic(static_cast<CLayerParticleElement*>(e)->m_systemIndex);
                break;
            default:
                break;
            }
            if (stop) break;
        }
        Layer_RunScript(layer->m_id, layer->m_endScript, ev_draw, 0);
        Layer_ResetShader(shader);
    }
    // Whatever is still in the batch is drawn while the present target and view are in force.
    VertexBuilder_Flush();
}

// Draws the room once for the current view, with events 72 and 73 before and after its contents.
// It can run several times a frame, once for each visible view.
void DrawTheRoom(const CullRect& rect)
{
    SetCullRect(rect);
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    uint32_t flags = 0, colour = 0;
    if (Graphics_Flags.mode3D || g_GameInfo.newerModel) flags |= 2;
    if (room->m_showColour) {
        flags |= 1;
        colour = uint32_t(room->m_colour) | 0xFF000000u;
    }
    // Bit 1 is the colour; depth and stencil join in whenever anything is cleared. A room that
    // shows its colour passes 7, while one that only needs a depth clear passes 6 and keeps the
    // picture.
    if (flags != 0) Graphics_Clear(colour, 1.0f, 0, flags | 6);
    Room_PerformDrawEvent(rect, ev_draw, 72);
    if (room->m_layerCount > 0) {
        Room_DrawLayers(rect);
    } else {
        // Event 72 may have changed the cull rectangle, so it is set again before the contents are
        // drawn.
        SetCullRect(rect);
        DrawLegacy(rect);
    }
    Room_PerformDrawEvent(rect, ev_draw, 73);
}

// Runs one frame in a fixed order: the surface is prepared, event 76 draws to the window, the room
// goes to the application surface or the window, event 77 follows, the surface is copied to the
// window, and the GUI events and the cursor come last. State changed for one stage is put back
// before the next.
void DrawRoom()
{
    const bool newer = g_GameInfo.newerModel;
    int bw, bh;
    BackBufferSize(bw, bh);
    // The height of the surface stack at the start, compared later to notice targets that game
    // code set and did not reset.
    const int32_t baseDepth = Surface_State.depth;

    PrepareAppSurface();
    const bool useApp = AppSurface_InUse();
    const uint8_t saved3D = Graphics_Flags.mode3D;
    if (newer) Graphics_Flags.mode3D = 0;

    SetScreenView(bw, bh);
    Window_State.portScaleX = Window_State.portScaleY = 1.0f;

    CRoom* room = Run_Room;
    const CullRect screen{0, 0, bw, bh};
    // An early clear is wanted only with the application surface in use, as the room then covers
    // the window only when that surface is copied.
    const bool clearWanted = room != nullptr && room->m_clearDisplayBuffer && useApp;
    const bool cleared = Room_PerformPreDrawEvent(screen, ev_draw, 76, clearWanted);
    // If no instance drew in event 76, nothing has cleared the window yet, and it is done just
    // before event 77.
    const bool clearLater = clearWanted && !cleared;
    if (newer) Graphics_Flags.mode3D = saved3D;

    // Without a device the surface cannot be bound; the room then goes straight to the frame.
    const bool appTarget = useApp && Surface_SetTarget(0, Surface_State.appSurface);
    Views_Update();
    const float psx = Window_State.portScaleX, psy = Window_State.portScaleY;

    if (room != nullptr) {
        if (room->m_enableViews) {
            if (room->m_clearViewBackgrounds) Graphics_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 1);
            for (int i = 0; i < 8; ++i) {
                // Set before the view is drawn, so that game code run from it sees the right
                // index.
                g_GameState.viewCurrent = i;
                RoomView* v = room->m_pViews[i];
                if (v == nullptr || !v->visible) continue;
                DrawView(i, v, psx, psy);
            }
            VertexBuilder_Flush();
        } else {
            g_GameState.viewCurrent = 0;
            VertexBuilder_Flush();
            const SurfaceState& s = Surface_State;
            // The size follows what was really bound: if binding failed, the room is fitted to the
            // window. The view below spans the whole room, which is therefore stretched to this
            // size.
            const int aw = appTarget ? s.appWidth : bw, ah = appTarget ? s.appHeight : bh;
            Graphics_SetViewport(0, 0, aw, ah);
            if (newer) {
                Camera_SetupRect(0.0f, 0.0f, float(room->m_width), float(room->m_height), 0.0f, Camera_GetDefault());
                g_CameraManager.m_active = Camera_GetDefault();
            } else {
                Graphics_SetView2D(0.0f, 0.0f, float(room->m_width), float(room->m_height), 0.0f);
            }
            DrawTheRoom(CurrentCullRect());
        }
    }
    g_GameState.viewCurrent = 0;

    // Popped only if it was set, or the stack would lose an entry that belongs to someone else.
    if (appTarget) Surface_PopTarget();

    // Taken a second time because the room's events may have switched the 3D mode; event 77 runs
    // with it off.
    const uint8_t saved3DPost = Graphics_Flags.mode3D;
    Graphics_Flags.mode3D = 0;
    Graphics_SetViewport(0, 0, bw, bh);
    Graphics_SetView2D(0.0f, 0.0f, float(bw), float(bh), 0.0f);
    const float savedPsx = Window_State.portScaleX, savedPsy = Window_State.portScaleY;
    Window_State.portScaleX = Window_State.portScaleY = 1.0f;
    if (clearLater) Graphics_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 1);
    Room_PerformDrawEvent(screen, ev_draw, 77);

    // Checked before the surface is copied to the window, since with a target still set the copy
    // would land in the wrong place.
    if (Surface_State.depth != baseDepth) {
        Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        // The frame's picture is lost, but the stack goes back to where the frame
        // began so that the next frames draw normally.
        Surface_PopToDepth(baseDepth);
        Graphics_Flags.mode3D = saved3DPost;
        Graphics_Set3DMode(saved3D != 0);
        return;
    }

    Window_State.portScaleX = savedPsx;
    Window_State.portScaleY = savedPsy;
    if (newer) Graphics_SetDrawDepth(0.0f);
    // With automatic drawing off, the surface is left for game code to draw itself.
    if (DrawRoom_State.app.autoDraw && appTarget)
        AppSurface_DrawToBackBuffer(Surface_State.appSurface, 0, 0, bw, bh, Display_State.keepAspect, true);

    Graphics_Flags.mode3D = saved3DPost;
    Graphics_Set3DMode(false);
    if (!newer) Graphics_SetDrawDepth(0.0f);

    GUI_SetInPass(true);
    GUI_BeginPass();
    // Taken after GUI_BeginPass, so that the rectangle belongs to the GUI's view and not to the
    // room's.
    const CullRect gui = CurrentCullRect();
    Room_PerformDrawEvent(gui, ev_draw, 74);
    Room_PerformDrawEvent(gui, ev_draw, 64);
    Room_PerformDrawEvent(gui, ev_draw, 75);
    GUI_SetInPass(false);

    // Drawn after the GUI so that it lies on top, and flushed before the frame ends.
    DrawCursor(bw, bh);
    VertexBuilder_Flush();
    // The mode returns to what it was when the frame began, not to what an event in between made
    // of it.
    Graphics_Set3DMode(saved3D != 0);
    g_GameState.viewCurrent = 0;
}
