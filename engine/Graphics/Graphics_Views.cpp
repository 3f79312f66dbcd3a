// Views: following their targets each frame, the port scale, the render size,
// and the camera and view built-ins.
#include "Graphics/Graphics_Views.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/TexturesM.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The application-surface size the ports are stretched over (the back buffer's when it is off).
void AppSize(float& w, float& h)
{
    const SurfaceState& s = Surface_State;
    // The test is made on each call, so the size switches to the back buffer's as soon as the
    // surface is gone.
    if (Surface_Exists(s.appSurface)) {
        w = float(s.appWidth);
        h = float(s.appHeight);
        return;
    }
    int bw, bh;
    Window_GetBackBufferSize(bw, bh);
    w = float(bw);
    h = float(bh);
}

}  // namespace

// Works in two passes over the eight view slots. The first lets cameras and views follow their
// targets; the second registers the visible views on the screen and gathers the union of their
// ports for the port scale. The passes must stay in this order, because registration hands over
// the view rectangles as the following left them.
void Views_Update()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    // With views off, screen views left from an earlier frame or room must not remain registered.
    // The port scale is not touched on this path.
    if (!room->m_enableViews) {
        for (int i = 0; i < 8; ++i)
            ScreenView_Unregister(i);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        RoomView* v = room->m_pViews[i];
        if (v == nullptr || !v->visible) continue;
        // In the newer model the camera does its own following in Update, and a view without a
        // camera does not fall back to followObject. The older model moves the rectangle stored in
        // the view itself, and only when a target is found.
        if (g_GameInfo.newerModel) {
            // The index is set just for the length of the update, so that code run from it can
            // tell which view it serves; afterwards it returns to 0.
            g_GameState.viewCurrent = i;
            if (CCamera* c = g_CameraManager.GetCamera(v->cameraId)) c->Update();
            g_GameState.viewCurrent = 0;
        } else if (CInstance* target = Camera_FindTarget(v->followObject)) {
            Camera_FollowRect(v->viewX, v->viewY, v->viewW, v->viewH, float(v->hborder), float(v->vborder),
                              float(v->hspeed), float(v->vspeed), target);
        }
    }
    // The start values are inverted on purpose: any ordinary port replaces them, and if no view is
    // visible maxX stays below minX, which the scale code below recognises.
    float minX = 999999.0f, maxX = -999999.0f, minY = 999999.0f, maxY = -999999.0f;
    for (int i = 0; i < 8; ++i) {
        // Unregistering comes before the visibility test, so a view hidden since the last frame
        // drops out as well.
        ScreenView_Unregister(i);
        const RoomView* v = room->m_pViews[i];
        if (v == nullptr || !v->visible) continue;
        minX = std::min(minX, float(v->portX));
        maxX = std::max(maxX, float(v->portX + v->portW));
        minY = std::min(minY, float(v->portY));
        maxY = std::max(maxY, float(v->portY + v->portH));
        ScreenView_Register(i, float(v->portX), float(v->portY), float(v->portW), float(v->portH), v->viewX, v->viewY,
                            v->viewW, v->viewH, v->angle, v->reserved, v->cameraId);
    }
    float w, h;
    AppSize(w, h);
    // Ports whose union has no width or height (or no visible port at all) keep the scale 1.
    const float sx = w / (maxX - minX), sy = h / (maxY - minY);
    // Two ports at x 0 and 640, each 640 wide, have a union of 1280; on a surface 1920 wide the
    // scale is 1920 / 1280 = 1.5. With no visible port the division gives a finite negative
    // number, so the finite test alone would let it through and the comparison is needed too.
    Window_State.portScaleX = std::isfinite(sx) && maxX > minX ? sx : 1.0f;
    Window_State.portScaleY = std::isfinite(sy) && maxY > minY ? sy : 1.0f;
}

// Finds the size a room wants to be rendered at. With views on it is the farthest right and bottom
// port edge measured from the origin, not the width of the union as in Views_Update: a single port
// at x 100 that is 400 wide gives 500. A null room gives 0 x 0, which Room_SetRenderSize takes as
// no request.
void Views_RenderSize(const CRoom* room, int32_t& width, int32_t& height)
{
    width = height = 0;
    if (room == nullptr) return;
    if (room->m_enableViews) {
        for (const RoomView* v : room->m_pViews) {
            if (v == nullptr || !v->visible) continue;
            width = std::max(width, v->portX + v->portW);
            height = std::max(height, v->portY + v->portH);
        }
        // The floor of 8 covers rooms whose views are all hidden, where both sizes would otherwise
        // be 0. It does not apply to the room's own size in the other branch.
        width = std::max(width, 8);
        height = std::max(height, 8);
    } else {
        width = room->m_width;
        height = room->m_height;
    }
    // The cap comes last so that it holds for both branches.
    width = std::min(width, Graphics_GetMaxTextureSize());
    height = std::min(height, Graphics_GetMaxTextureSize());
}

// Applies the size from Views_RenderSize to the screen. A size that is zero or negative leaves the
// present one in place.
void Room_SetRenderSize(CRoom* room)
{
    int32_t w, h;
    Views_RenderSize(room, w, h);
    if (w <= 0 || h <= 0) return;
    // The screen size is set only on a real change, so rooms of equal size do not cause a resize
    // between them.
    if (w != Window_GetBaseWidth() || h != Window_GetBaseHeight()) Graphics_SetScreenSize(w, h);
}

// ---------------------------------------------------------------------------
// Built-ins

namespace {

// The id comes straight from game code and may name no camera, so callers test the pointer before
// using it.
CCamera* CameraArg(RValue* args) { return g_CameraManager.GetCamera(KTGetInt32(args, 0)); }

// The fixed-count check of the camera built-ins: false (reported, result -1) on another count.
bool Count(RValue& result, int argc, int wanted, const char* name)
{
    // Set even when the count is right. Callers that then find no camera can simply return and
    // game code receives -1; setters return -1 on success too.
    Result_Real(result, -1.0);
    if (argc == wanted) return true;
    Error_Show((std::string(name) + "() - wrong number of arguments").c_str(), false);
    return false;
}

// Reads a game-code array into a matrix, taking the 16 entries of its first row in index order.
// Every check comes before the first write, so a false return leaves out as it was, and the caller
// must not store it.
bool ReadMatrix(RValue* array, const char* name, Matrix44& out)
{
    // Only the low 24 bits of kind are compared, so bits set above them do not make an array fail
    // the test.
    if ((array->kind & 0xFFFFFF) != uint32_t(RValueKind::Array) || array->pRefArray == nullptr ||
        array->pRefArray->m_rowCount < 1 || array->pRefArray->m_pRows == nullptr) {
        Error_ReportRuntime((std::string(name) + "() - array invalid (has it been created properly?)").c_str(), false);
        return false;
    }
    const RefArrayRow& row = array->pRefArray->m_pRows[0];
    if (row.m_length != 16) {
        Error_ReportRuntime((std::string(name) + "() - must be 16 entries in array").c_str(), false);
        return false;
    }
    for (int i = 0; i < 16; ++i)
        out.m[i] = float(RValue_ToReal(&row.m_pItems[i]));
    return true;
}

// Builds a 16-entry array in a separate value and puts it into result at the end, after releasing
// what result held.
void ReturnMatrix(RValue& result, const Matrix44& m)
{
    RValue array;
    array.kind = uint32_t(RValueKind::Undefined);
    // Runs from the top down, so the first write already reaches index 15 and the later ones stay
    // within that length.
    for (int i = 15; i >= 0; --i) {
        RValue v;
        Result_Real(v, double(m.m[i]));
        RValue_ArraySetElement(&array, &v, i);
    }
    RValue_Free(&result);
    result = array;
}

BUILTIN(F_CameraCreate)
{
    Result_Real(result, -1.0);
    if (argc != 0) {
        Error_Show("camera_create() - doesn't take any arguments", false);
        return;
    }
    // Replaces the -1 with the id of the new camera, which game code passes to the other camera
    // functions.
    Result_Real(result, g_CameraManager.Create()->m_id);
}

// The first four arguments give the view rectangle; angle, target, speeds and borders are optional
// and taken strictly in order. A call with six arguments sets angle and target, and leaves both
// speeds at -1 and both borders at 0.
BUILTIN(F_CameraCreateView)
{
    Result_Real(result, -1.0);
    if (argc < 4) {
        Error_Show("camera_create_view() - must have at least 4 arguments", false);
        return;
    }
    CCamera* c = g_CameraManager.Create();
    c->m_viewX = KTGetFloat(args, 0);
    c->m_viewY = KTGetFloat(args, 1);
    c->m_viewW = KTGetFloat(args, 2);
    c->m_viewH = KTGetFloat(args, 3);
    c->m_angle = argc > 4 ? KTGetFloat(args, 4) : 0.0f;
    c->m_target = argc > 5 ? KTGetInt32(args, 5) : -1;
    c->m_speedX = argc > 6 ? KTGetFloat(args, 6) : -1.0f;
    c->m_speedY = argc > 7 ? KTGetFloat(args, 7) : -1.0f;
    c->m_borderX = argc > 8 ? KTGetFloat(args, 8) : 0.0f;
    c->m_borderY = argc > 9 ? KTGetFloat(args, 9) : 0.0f;
    // The matrices are built at once from the centre of the view rather than its corner: a 640 x
    // 480 view at 100, 50 is centred on 420, 290.
    c->BuildOrtho(c->m_viewX + c->m_viewW / 2.0f, c->m_viewY + c->m_viewH / 2.0f);
    Result_Real(result, c->m_id);
}

BUILTIN(F_CameraDestroy)
{
    if (!Count(result, argc, 1, "camera_destroy")) return;
    // The id is passed on without a lookup here, and result keeps the -1 from Count whether or not
    // a camera was removed.
    g_CameraManager.Remove(KTGetInt32(args, 0));
}

BUILTIN(F_CameraApply)
{
    if (!Count(result, argc, 1, "camera_apply")) return;
    if (CCamera* c = CameraArg(args)) c->Apply();
}

BUILTIN(F_CameraGetActive)
{
    CCamera* c = g_CameraManager.GetActiveCamera();
    // With no active camera the answer is -1, the same value game code gets for a failed lookup.
    Result_Real(result, c != nullptr ? c->m_id : -1);
}

BUILTIN(F_CameraGetDefault)
{
    CCamera* c = Camera_GetDefault();
    Result_Real(result, c != nullptr ? c->m_id : -1);
}

// Only the id of an existing camera can become the default; an unknown id leaves the old default
// in place. This function does not go through Count, so it writes nothing to result.
BUILTIN(F_CameraSetDefault)
{
    if (argc < 1) return;
    if (CCamera* c = CameraArg(args)) Camera_State.defaultId = c->m_id;
}

// Shared body of the two matrix setters, with the template flag choosing the matrix and the name
// used in messages. The camera is looked up and the array read in full before anything in the
// camera changes.
template <bool View> void SetMatrix(RValue& result, int argc, RValue* args)
{
    const char* name = View ? "camera_set_view_mat" : "camera_set_proj_mat";
    if (!Count(result, argc, 2, name)) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    Matrix44 m;
    if (!ReadMatrix(&args[1], name, m)) return;
    if (View) {
        // A pending rebuild is run before the matrix is stored. Left pending, it would run at the
        // next read, such as in camera_get_view_mat, and build the view again over the one given
        // here.
        if (c->IsDirty()) c->Rebuild();
        c->SetViewMatrix(m);
    } else {
        c->SetProjMatrix(m);
    }
}
BUILTIN(F_CameraSetViewMat) { SetMatrix<true>(result, argc, args); }
BUILTIN(F_CameraSetProjMat) { SetMatrix<false>(result, argc, args); }

// Setters of one or two fields of a camera.
#define CAMERA_SET1(fn, name, stmt)                                                                                    \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        if (!Count(result, argc, 2, name)) return;                                                                     \
        if (CCamera* c = CameraArg(args)) {                                                                            \
            stmt;                                                                                                      \
        }                                                                                                              \
    }
// Both values are written by one comma expression. Its outer parentheses at the point of use are
// required, since a bare comma would split it into extra macro arguments.
#define CAMERA_SET2(fn, name, stmt)                                                                                    \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        if (!Count(result, argc, 3, name)) return;                                                                     \
        if (CCamera* c = CameraArg(args)) {                                                                            \
            stmt;                                                                                                      \
        }                                                                                                              \
    }
// An unknown camera leaves the -1 that Count stored. A field that itself holds -1, such as the
// target of a view camera created without one, reads the same.
#define CAMERA_GET(fn, name, value)                                                                                    \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        if (!Count(result, argc, 1, name)) return;                                                                     \
        if (CCamera* c = CameraArg(args)) Result_Real(result, double(value));                                          \
    }

// Setters of position, size and angle also set m_dirty, because these fields go into the matrices
// and the next reader must rebuild. Scripts, speeds, borders and target do not affect the matrices
// and leave the flag alone. A new setter has to follow the same rule.
CAMERA_SET1(F_CameraSetUpdateScript, "camera_set_update_script", c->m_updateScript = KTGetInt32(args, 1))
CAMERA_SET1(F_CameraSetBeginScript, "camera_set_begin_script", c->m_beginScript = KTGetInt32(args, 1))
CAMERA_SET1(F_CameraSetEndScript, "camera_set_end_script", c->m_endScript = KTGetInt32(args, 1))
CAMERA_SET2(F_CameraSetViewPos, "camera_set_view_pos",
            (c->m_viewX = KTGetFloat(args, 1), c->m_viewY = KTGetFloat(args, 2), c->m_dirty = true))
CAMERA_SET2(F_CameraSetViewSize, "camera_set_view_size",
            (c->m_viewW = KTGetFloat(args, 1), c->m_viewH = KTGetFloat(args, 2), c->m_dirty = true))
CAMERA_SET2(F_CameraSetViewSpeed, "camera_set_view_speed",
            (c->m_speedX = KTGetFloat(args, 1), c->m_speedY = KTGetFloat(args, 2)))
CAMERA_SET2(F_CameraSetViewBorder, "camera_set_view_border",
            (c->m_borderX = KTGetFloat(args, 1), c->m_borderY = KTGetFloat(args, 2)))
CAMERA_SET1(F_CameraSetViewAngle, "camera_set_view_angle", (c->m_angle = KTGetFloat(args, 1), c->m_dirty = true))
CAMERA_SET1(F_CameraSetViewTarget, "camera_set_view_target", c->m_target = KTGetInt32(args, 1))

BUILTIN(F_CameraGetViewMat)
{
    if (!Count(result, argc, 1, "camera_get_view_mat")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    // Without this, changes made by the setters since the last build would be missing from the
    // returned matrix.
    if (c->IsDirty()) c->Rebuild();
    ReturnMatrix(result, c->m_view);
}

BUILTIN(F_CameraGetProjMat)
{
    if (!Count(result, argc, 1, "camera_get_proj_mat")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    if (c->IsDirty()) c->Rebuild();
    Matrix44 flip, m;
    // Negates the y axis in the matrix handed to game code, while the camera's stored projection
    // stays unchanged. Only one element is written, so the rest of a new Matrix44 has to be the
    // identity.
    flip.m[5] = -1.0f;
    Matrix_Multiply(m, c->m_proj, flip);
    ReturnMatrix(result, m);
}

// These return the fields directly, so a value just set is seen at once, without waiting for a
// rebuild.
CAMERA_GET(F_CameraGetUpdateScript, "camera_get_update_script", c->m_updateScript)
CAMERA_GET(F_CameraGetBeginScript, "camera_get_begin_script", c->m_beginScript)
CAMERA_GET(F_CameraGetEndScript, "camera_get_end_script", c->m_endScript)
CAMERA_GET(F_CameraGetViewX, "camera_get_view_x", c->m_viewX)
CAMERA_GET(F_CameraGetViewY, "camera_get_view_y", c->m_viewY)
CAMERA_GET(F_CameraGetViewWidth, "camera_get_view_width", c->m_viewW)
CAMERA_GET(F_CameraGetViewHeight, "camera_get_view_height", c->m_viewH)
CAMERA_GET(F_CameraGetViewSpeedX, "camera_get_view_speed_x", c->m_speedX)
CAMERA_GET(F_CameraGetViewSpeedY, "camera_get_view_speed_y", c->m_speedY)
CAMERA_GET(F_CameraGetViewBorderX, "camera_get_view_border_x", c->m_borderX)
CAMERA_GET(F_CameraGetViewBorderY, "camera_get_view_border_y", c->m_borderY)
CAMERA_GET(F_CameraGetViewAngle, "camera_get_view_angle", c->m_angle)
CAMERA_GET(F_CameraGetViewTarget, "camera_get_view_target", c->m_target)

// The view built-ins go through the built-in variable of the same name.
template <const char* Name> void ViewGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Looked up by name on every call. If the variable is not known or the view index is missing,
    // result is left as the caller passed it.
    const int id = Variable_BuiltIn_Find(Name);
    if (id < 0 || argc < 1) return;
    RValue_Free(&result);
    // The first argument serves as the array index of the variable, so view_get_xport(2) reads
    // view_xport[2]. The index is not checked here but passed on as given.
    g_BuiltinVariables[id].getter(self, KTGetInt32(args, 0), &result);
}
template <const char* Name> void ViewSet(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    const int id = Variable_BuiltIn_Find(Name);
    // A variable without a setter cannot be written, and the call is then ignored without a
    // message.
    if (id < 0 || argc < 2 || g_BuiltinVariables[id].setter == nullptr) return;
    // The value goes to the setter as the original argument, with no conversion here.
    g_BuiltinVariables[id].setter(self, KTGetInt32(args, 0), &args[1]);
}

// Named arrays are needed because a string literal cannot be a template argument. Each text must
// match the name of a built-in variable exactly, or ViewGet and ViewSet do nothing.
constexpr char kViewCamera[] = "view_camera";
constexpr char kViewVisible[] = "view_visible";
constexpr char kViewXPort[] = "view_xport";
constexpr char kViewYPort[] = "view_yport";
constexpr char kViewWPort[] = "view_wport";
constexpr char kViewHPort[] = "view_hport";
constexpr char kViewSurface[] = "view_surface_id";

}  // namespace

void Camera_RegisterBuiltins()
{
    using Row = BuiltinSpec;
    // Each row pairs the name seen by game code with its function and argument count; -1 marks
    // camera_create_view, which accepts a varying number and checks the minimum itself. The array
    // is static, so the rows outlive this call.
    static const Row rows[] = {
        {"camera_create", F_CameraCreate, 0},
        {"camera_create_view", F_CameraCreateView, -1},
        {"camera_destroy", F_CameraDestroy, 1},
        {"camera_apply", F_CameraApply, 1},
        {"camera_get_active", F_CameraGetActive, 0},
        {"camera_get_default", F_CameraGetDefault, 0},
        {"camera_set_default", F_CameraSetDefault, 1},
        {"camera_set_view_mat", F_CameraSetViewMat, 2},
        {"camera_set_proj_mat", F_CameraSetProjMat, 2},
        {"camera_set_update_script", F_CameraSetUpdateScript, 2},
        {"camera_set_begin_script", F_CameraSetBeginScript, 2},
        {"camera_set_end_script", F_CameraSetEndScript, 2},
        {"camera_set_view_pos", F_CameraSetViewPos, 3},
        {"camera_set_view_size", F_CameraSetViewSize, 3},
        {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
        {"camera_set_view_border", F_CameraSetViewBorder, 3},
        {"camera_set_view_angle", F_CameraSetViewAngle, 2},
        {"camera_set_view_target", F_CameraSetViewTarget, 2},
        {"camera_get_view_mat", F_CameraGetViewMat, 1},
        {"camera_get_proj_mat", F_CameraGetProjMat, 1},
        {"camera_get_update_script", F_CameraGetUpdateScript, 1},
        {"camera_get_begin_script", F_CameraGetBeginScript, 1},
        {"camera_get_end_script", F_CameraGetEndScript, 1},
        {"camera_get_view_x", F_CameraGetViewX, 1},
        {"camera_get_view_y", F_CameraGetViewY, 1},
        {"camera_get_view_width", F_CameraGetViewWidth, 1},
        {"camera_get_view_height", F_CameraGetViewHeight, 1},
        {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
        {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
        {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
        {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
        {"camera_get_view_angle", F_CameraGetViewAngle, 1},
        {"camera_get_view_target", F_CameraGetViewTarget, 1},
        {"view_get_camera", ViewGet<kViewCamera>, 1},
        {"view_get_visible", ViewGet<kViewVisible>, 1},
        {"view_get_xport", ViewGet<kViewXPort>, 1},
        {"view_get_yport", ViewGet<kViewYPort>, 1},
        {"view_get_wport", ViewGet<kViewWPort>, 1},
        {"view_get_hport", ViewGet<kViewHPort>, 1},
        {"view_get_surface_id", ViewGet<kViewSurface>, 1},
        {"view_set_camera", ViewSet<kViewCamera>, 2},
        {"view_set_visible", ViewSet<kViewVisible>, 2},
        {"view_set_xport", ViewSet<kViewXPort>, 2},
        {"view_set_yport", ViewSet<kViewYPort>, 2},
        {"view_set_wport", ViewSet<kViewWPort>, 2},
        {"view_set_hport", ViewSet<kViewHPort>, 2},
        {"view_set_surface_id", ViewSet<kViewSurface>, 2},
    };
    Function_RegisterRows(rows);
}
