// The window module: what game code may change about the main window, and
// the mappings between window, room, view and GUI coordinates.
#include "Graphics/Graphics_Window.h"

#include "Graphics/Graphics_Support.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include "host/window/Window.h"

#include <algorithm>
#include <cmath>

// Shared by the whole module: the window operations store settings here, ScreenView_Register fills
// the views, and the coordinate mappings read both. The display side of a request lives in
// Display_State and Renderer_DisplayResetRequest instead.
WindowState Window_State;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Cursor constants -22..0 to cursor-table indexes (1 is no cursor).
constexpr int kCursorTable[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Toward zero, held inside the int range (a NaN gives 0): a camera's matrix may
// send a point anywhere.
int TruncClamped(double v)
{
    // A NaN is the one value unequal to itself. It has to leave here, because std::clamp would
    // hand it on to the integer cast.
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Arms the display reset for a resize: a pending full-screen switch (1) stays,
// anything above 10 is left alone, every other value restarts at 10.
void ArmResize()
{
    int32_t& c = Renderer_DisplayResetRequest.countdown;
    // With 1 pending, writing 10 would put off the switch Window_SetFullscreen asked for. A
    // countdown of 0 or 4 becomes 10, one of 25 stays 25.
    if (c == 1 || c > 10) return;
    c = 10;
}

struct SurfacePixel
{
    int x = 0, y = 0;
};

void SurfaceSize(int& sw, int& sh)
{
    const WindowState& w = Window_State;
    // Without a usable surface size the back buffer stands in, so WindowToSurface never scales by
    // a size of zero or less taken from the surface fields.
    if (w.surfaceInUse && w.surfaceWidth > 0 && w.surfaceHeight > 0) {
        sw = w.surfaceWidth;
        sh = w.surfaceHeight;
    } else {
        Window_GetBackBufferSize(sw, sh);
    }
}

// A window point in application-surface pixels; 0 along an axis whose size or
// port scale is zero.
SurfacePixel WindowToSurface(int x, int y)
{
    int left, top, right, bottom;
    Window_GetAppSurfaceRect(left, top, right, bottom);
    int ww, wh;
    Window_GetBackBufferSize(ww, wh);
    int sw, sh;
    SurfaceSize(sw, sh);
    const float px = Window_State.portScaleX;
    const float py = Window_State.portScaleY;
    SurfacePixel p;
    // The borders on both sides are equal, so twice the left one is taken off. With a 1000x600
    // back buffer and a 400x300 surface kept in aspect, left is 100 and spanX 800; at port scale
    // 1, window x 500 gives 400 / 800 * 400 = 200, the middle of the surface. A point in the
    // border comes out negative or beyond the surface size, not clamped.
    const float spanX = static_cast<float>(ww - 2 * left);
    const float spanY = static_cast<float>(wh - 2 * top);
    if (spanX != 0.0f && px != 0.0f)
        p.x = static_cast<int>(static_cast<float>(sw) / spanX / px * static_cast<float>(x - left));
    if (spanY != 0.0f && py != 0.0f)
        p.y = static_cast<int>(static_cast<float>(sh) / spanY / py * static_cast<float>(y - top));
    return p;
}

const RoomView* RoomViewOf(int v)
{
    CRoom* room = Run_Room;
    // A room has 8 view slots while kScreenViews is 32, so screen views 8 to 31 have no room view
    // and never pass QualifyingView, even when active.
    if (room == nullptr || v < 0 || v >= 8) return nullptr;
    return room->m_pViews[v];
}

// A screen view through which window points reach the room: active, its room
// view visible and drawing to the screen.
bool QualifyingView(int v)
{
    if (!Window_State.views[v].active) return false;
    const RoomView* rv = RoomViewOf(v);
    return rv != nullptr && rv->visible && rv->reserved == -1;
}

}  // namespace

// Everything goes back to the defaults in the struct: no active views, port scale 1, identity GUI
// matrix. Display_State, the pending display reset and the host window are not touched.
void Window_ResetState() { Window_State = WindowState{}; }

// ---------------------------------------------------------------------------
// Window operations

void Window_SetCaption(const char* text, bool)
{
    Window_State.caption = text != nullptr ? text : "";
    // Set for a null text too, so Window_GetCaption then answers an empty string and not null.
    Window_State.captionSet = true;
    host::Window_Host().SetCaption(Window_State.caption);
}

// The pointer looks into Window_State.caption: copy the text if it must outlast the next
// Window_SetCaption or Window_ResetState.
const char* Window_GetCaption() { return Window_State.captionSet ? Window_State.caption.c_str() : nullptr; }

// The top byte of the argument is dropped and replaced by 0xFF; Window_GetColour strips it again,
// so callers get back just the low 24 bits they gave.
void Window_SetColour(uint32_t colour) { Window_State.colour = (colour & 0xFFFFFFu) | 0xFF000000u; }
uint32_t Window_GetColour() { return Window_State.colour & 0xFFFFFFu; }

void Window_SetCursor(int cursor)
{
    // Stored before the range check, so Window_GetCursor returns even a constant outside -22..0,
    // while the shape on screen stays as it was.
    Window_State.cursor = cursor;
    if (cursor < -22 || cursor > 0) return;
    // The constant is negated to index the table: -1 reads entry 1, which is shape 1 (no cursor),
    // and -22 reads the last entry, 14.
    const int shape = kCursorTable[-cursor];
    // With the cursor hidden by the game's options the constant is only recorded.
    if (!Options_Get(OPT_SHOW_CURSOR)) return;
    Window_State.cursorShape = shape;
    host::Window_Host().SetCursorShape(shape);
}

int Window_GetCursor() { return Window_State.cursor; }

void Window_SetFullscreen(bool on)
{
    DisplayState& d = Display_State;
    // Asking twice for the same mode must do nothing: a second "on" would overwrite the saved
    // restore size with the size in use by then.
    if (on == d.fullscreenWanted) return;
    // Taken before the flags change, while the back buffer still has its windowed size, so there
    // is a size to come back to.
    if (on) Window_GetBackBufferSize(d.restoreWidth, d.restoreHeight);
    d.fullscreenWanted = on;
    d.fullscreenActive = on;
    // Overrides any longer countdown from a resize. The flags above change at once but the host
    // window only at the reset, which is why Window_SetPosition asks the host as well.
    Renderer_DisplayResetRequest.countdown = 1;
}

bool Window_GetFullscreen() { return Display_State.fullscreenWanted; }

void Window_SetSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // The display reset takes the pending size, in full screen as the windowed size.
    Renderer_DisplayResetRequest.width = width;
    Renderer_DisplayResetRequest.height = height;
    if (Display_State.fullscreenWanted) return;
    // Compared with the live client size, so asking for the present size arms no reset, though the
    // request fields above have been written.
    if (width != Window_GetWidth() || height != Window_GetHeight()) ArmResize();
}

void Window_SetPosition(int x, int y)
{
    DisplayState& d = Display_State;
    if (d.fullscreenWanted) return;
    // Leaving full screen waits for the display reset; until then the window is
    // still full screen and would not move.
    if (host::Window_Host().IsFullscreen()) {
        // Only the latest position is kept: a second call before the reset replaces the first.
        d.positionPending = true;
        d.pendingX = x;
        d.pendingY = y;
        return;
    }
    // A direct move drops a position stored earlier, so the older one is not left pending behind
    // the newer.
    d.positionPending = false;
    host::Window_Host().SetClientPosition(x, y);
}

void Window_SetRectangle(int x, int y, int width, int height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    // Set whatever became of the two calls above, also when full screen or a size of zero or less
    // made them return early.
    Display_State.keepWindowPlacement = true;
}

void Window_Center()
{
    if (Display_State.fullscreenWanted) return;
    host::IHostWindow& window = host::Window_Host();
    int w, h;
    window.GetClientSize(w, h);
    // Centres the client area, without counting the window's border: 800x600 on a 1920x1080 output
    // goes to (560, 240). A client area wider than the output gets a negative x.
    window.SetClientPosition((Display_GetOutputWidth() - w) / 2, (Display_GetOutputHeight() - h) / 2);
}

int Window_GetWidth()
{
    // Read live from the host, so a size requested through Window_SetSize shows here only once the
    // window has really changed.
    int w, h;
    host::Window_Host().GetClientSize(w, h);
    return w;
}

int Window_GetHeight()
{
    int w, h;
    host::Window_Host().GetClientSize(w, h);
    return h;
}

int Window_GetX()
{
    int x, y;
    host::Window_Host().GetClientPosition(x, y);
    return x;
}

int Window_GetY()
{
    int x, y;
    host::Window_Host().GetClientPosition(x, y);
    return y;
}

int Window_GetBaseWidth() { return Display_State.lastWindowedWidth; }
int Window_GetBaseHeight() { return Display_State.lastWindowedHeight; }

namespace {
// The host takes the four limits in one call, so each setter below changes its own field and sends
// all of them again.
void ApplyLimits()
{
    const WindowState& w = Window_State;
    host::Window_Host().SetSizeLimits(w.minWidth, w.minHeight, w.maxWidth, w.maxHeight);
}
}  // namespace

void Window_SetMinWidth(int value)
{
    Window_State.minWidth = value;
    ApplyLimits();
}
void Window_SetMinHeight(int value)
{
    Window_State.minHeight = value;
    ApplyLimits();
}
void Window_SetMaxWidth(int value)
{
    Window_State.maxWidth = value;
    ApplyLimits();
}
void Window_SetMaxHeight(int value)
{
    Window_State.maxHeight = value;
    ApplyLimits();
}

int Window_GetMouseX() { return IO_GetMouseX(0); }
int Window_GetMouseY() { return IO_GetMouseY(0); }

void Window_SetMousePos(int x, int y)
{
    // An inactive window must not pull the mouse away from whatever the user is working in.
    if (!Window_State.active) return;
    host::Window_Host().WarpMouse(x, y);
}

// Both the recorded flag and the host's live answer must agree; either one alone can report the
// loss of focus.
bool Window_HasFocus() { return Window_State.focus && host::Window_Host().HasFocus(); }

void Window_MarkFocusLost() { Window_State.focusLostMark = true; }

// ---------------------------------------------------------------------------
// Coordinates

void Window_GetBackBufferSize(int& width, int& height)
{
    width = height = 0;
    if (Display_HasDevice()) {
        width = Display_State.backBufferWidth;
        height = Display_State.backBufferHeight;
    } else {
        host::Window_Host().GetClientSize(width, height);
    }
}

void Window_GetAppSurfaceRect(int& left, int& top, int& right, int& bottom)
{
    int W, H;
    Window_GetBackBufferSize(W, H);
    left = top = 0;
    right = W;
    bottom = H;
    const WindowState& w = Window_State;
    // Without aspect keeping, or without a valid surface size, the rectangle stays the full back
    // buffer and the borders are 0.
    if (!w.surfaceInUse || !w.keepAspect || w.surfaceWidth <= 0 || w.surfaceHeight <= 0) return;
    const float sw = static_cast<float>(w.surfaceWidth);
    const float sh = static_cast<float>(w.surfaceHeight);
    const float a = sw / sh;
    // The window is taller than the surface's shape, so the bars go above and below. An 800x800
    // back buffer with a 400x300 surface gives s = 600, top 100 and bottom 700.
    if (static_cast<float>(H) > static_cast<float>(W) / a) {
        const float s = (sh / sw) * static_cast<float>(W);
        top = static_cast<int>((static_cast<float>(H) - s) * 0.5f);
        bottom = static_cast<int>(static_cast<float>(top) + s);
    } else {
        // Here the bars go left and right: 1000x600 with the same surface gives s = 800, left 100
        // and right 900.
        const float s = static_cast<float>(H) * a;
        left = static_cast<int>((static_cast<float>(W) - s) * 0.5f);
        right = static_cast<int>(static_cast<float>(left) + s);
    }
}

void ScreenView_Register(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                         float viewW, float viewH, float angle, int surface, int camera)
{
    // An index outside the table is ignored without notice. A valid one overwrites the whole slot,
    // so nothing from an earlier frame survives in it.
    if (index < 0 || index >= kScreenViews) return;
    ScreenView& v = Window_State.views[index];
    v.active = true;
    v.portX = portX;
    v.portY = portY;
    v.portW = portW;
    v.portH = portH;
    v.viewX = viewX;
    v.viewY = viewY;
    v.viewW = viewW;
    v.viewH = viewH;
    v.angle = angle;
    v.surface = surface;
    v.camera = camera;
}

void ScreenView_Unregister(int index)
{
    // Only the flag is cleared; the old rectangles stay in the slot, so readers must check active
    // first.
    if (index >= 0 && index < kScreenViews) Window_State.views[index].active = false;
}

void ScreenView_ResetAll()
{
    for (ScreenView& v : Window_State.views)
        v.active = false;
    // Resetting the views also turns the application surface back on, both as a request and as the
    // state the mappings read.
    Window_State.surfaceEnableRequest = true;
    Window_State.surfaceInUse = true;
}

void Window_MapPointToView(int view, int x, int y, int& roomX, int& roomY)
{
    // Callers always get a value: the window point itself when no view maps it.
    roomX = x;
    roomY = y;
    if (view < 0 || view >= kScreenViews) return;
    const ScreenView& v = Window_State.views[view];
    // The port size is a divisor in both branches below, so an empty port leaves the window point
    // as the answer.
    if (!v.active || v.portW == 0.0f || v.portH == 0.0f) return;
    const SurfacePixel s = WindowToSurface(x, y);
    const int px = s.x - static_cast<int>(v.portX);
    const int py = s.y - static_cast<int>(v.portY);
    if (g_GameInfo.newerModel) {
        // Through the view's camera: port pixels to clip space to the room. A view
        // without a camera keeps the port point.
        roomX = px;
        roomY = py;
        CCamera* c = g_CameraManager.GetCamera(v.camera);
        if (c == nullptr) return;
        // A camera moved since it was last applied maps with where it is now.
        if (c->IsDirty()) c->Rebuild();
        // Port pixels become -1..1 across the port: in a port 640 wide, px 0 gives -1 and px 320
        // gives 0.
        const float cx = float(px) / v.portW * 2.0f - 1.0f, cy = float(py) / v.portH * 2.0f - 1.0f;
        const float* m = c->m_invViewProj.m;
        // The point is taken at depth 0 with no division by w. Adding 0.5 before the truncation
        // rounds positive coordinates to the nearest: 10.6 gives 11.
        roomX = TruncClamped(cx * m[0] + cy * m[4] + m[12] + 0.5f);
        roomY = TruncClamped(cx * m[1] + cy * m[5] + m[13] + 0.5f);
        return;
    }
    // Scales from port to view size: a port 320 wide showing 640 room units turns px 100 into 200.
    const double rx = static_cast<double>(px) * v.viewW / v.portW;
    const double ry = static_cast<double>(py) * v.viewH / v.portH;
    if (std::fabs(v.angle) < 0.0001f) {
        roomX = RoundEven(v.viewX + rx);
        roomY = RoundEven(v.viewY + ry);
        return;
    }
    // The view's rotation is undone about its centre, hence the negated angle. For a 200x200 view
    // at (0, 0) turned 90 degrees, the unrotated point (150, 100) has dx 50 and dy 0 and ends at
    // (100, 150).
    const double t = -static_cast<double>(v.angle) * kPi / 180.0;
    const double dx = rx - v.viewW / 2.0, dy = ry - v.viewH / 2.0;
    const double cx = v.viewX + v.viewW / 2.0, cy = v.viewY + v.viewH / 2.0;
    roomX = RoundEven(cx + std::cos(t) * dx + std::sin(t) * dy);
    roomY = RoundEven(cy - std::sin(t) * dx + std::cos(t) * dy);
}

void Window_MapRoomPointToWindow(int view, float x, float y, int& windowX, int& windowY)
{
    // The fallback when the view cannot map the point: the room point itself, rounded.
    windowX = RoundEven(x);
    windowY = RoundEven(y);
    if (view < 0 || view >= kScreenViews) return;
    const ScreenView& v = Window_State.views[view];
    if (!v.active || v.viewW == 0.0f || v.viewH == 0.0f) return;
    if (g_GameInfo.newerModel) {
        CCamera* c = g_CameraManager.GetCamera(v.camera);
        if (c == nullptr) return;
        if (c->IsDirty()) c->Rebuild();
        const float* m = c->m_viewProj.m;
        const float w = x * m[3] + y * m[7] + m[15];
        const float cx = x * m[0] + y * m[4] + m[12], cy = x * m[1] + y * m[5] + m[13];
        if (w == 0.0f) return;  // a point on the camera's eye plane has no place in the window
        // After the division by w, -1..1 is spread over the port, so 0 lands on its centre. The
        // clamp is needed because a tiny w can send the point far out of the int range.
        windowX = TruncClamped(v.portX + v.portW * (0.5f + 0.5f * cx / w));
        windowY = TruncClamped(v.portY + v.portH * (0.5f + 0.5f * cy / w));
        return;
    }
    const double rx = (x - v.viewX) * static_cast<double>(v.portW) / v.viewW;
    const double ry = (y - v.viewY) * static_cast<double>(v.portH) / v.viewH;
    if (std::fabs(v.angle) < 0.01f) {
        windowX = RoundEven(v.portX + rx);
        windowY = RoundEven(v.portY + ry);
        return;
    }
    // Same turn as in Window_MapPointToView but with the angle's own sign, about the centre of the
    // port: it takes the offset (0, 50) of that 90 degree example back to (50, 0).
    const double t = static_cast<double>(v.angle) * kPi / 180.0;
    const double dx = rx - v.portW / 2.0, dy = ry - v.portH / 2.0;
    windowX = RoundEven(v.portX + v.portW / 2.0 + std::cos(t) * dx + std::sin(t) * dy);
    windowY = RoundEven(v.portY + v.portH / 2.0 - std::sin(t) * dx + std::cos(t) * dy);
}

namespace {

bool ViewContains(int v, int x, int y, int roomX, int roomY)
{
    const ScreenView& s = Window_State.views[v];
    // With cameras the test is made on the port, since the room point may come from any camera
    // matrix; otherwise the mapped room point is tested against the view rectangle, ignoring its
    // angle. Right and bottom edges are excluded, so two views side by side never both claim a
    // point.
    if (g_GameInfo.newerModel) {
        const SurfacePixel p = WindowToSurface(x, y);
        return s.portX <= p.x && p.x < s.portX + s.portW && s.portY <= p.y && p.y < s.portY + s.portH;
    }
    return s.viewX <= roomX && roomX < s.viewX + s.viewW && s.viewY <= roomY && roomY < s.viewY + s.viewH;
}

bool AnyQualifyingView()
{
    for (int v = kScreenViews - 1; v >= 0; --v)
        if (QualifyingView(v)) return true;
    return false;
}

}  // namespace

void Window_MapPointToRoom(int x, int y, int& roomX, int& roomY)
{
    CRoom* room = Run_Room;
    // With no view to go through, the picture is taken to show the whole room: for a room 1600
    // wide, a span of 800 and a left border of 100, x 500 gives 800. Without a room only the
    // border is taken off.
    if (room == nullptr || !AnyQualifyingView()) {
        int left, top, right, bottom;
        Window_GetAppSurfaceRect(left, top, right, bottom);
        int ww, wh;
        Window_GetBackBufferSize(ww, wh);
        const int spanX = ww - 2 * left;
        const int spanY = wh - 2 * top;
        const double fx = room != nullptr && spanX != 0 ? static_cast<double>(room->m_width) / spanX : 1.0;
        const double fy = room != nullptr && spanY != 0 ? static_cast<double>(room->m_height) / spanY : 1.0;
        roomX = static_cast<int>((x - left) * fx);
        roomY = static_cast<int>((y - top) * fy);
        return;
    }
    roomX = x;
    roomY = y;
    // From the highest index down, so the higher view wins where two overlap. Each pass overwrites
    // the outputs; if no view contains the point, the mapping of the lowest qualifying view
    // remains.
    for (int v = kScreenViews - 1; v >= 0; --v) {
        if (!QualifyingView(v)) continue;
        Window_MapPointToView(v, x, y, roomX, roomY);
        if (ViewContains(v, x, y, roomX, roomY)) return;
    }
}

// Walks the views in the same order as Window_MapPointToRoom, so both pick the same view, but a
// point outside them all gives -1 here and not a fallback.
int Window_FindViewAt(int x, int y)
{
    if (Run_Room == nullptr) return -1;
    for (int v = kScreenViews - 1; v >= 0; --v) {
        if (!QualifyingView(v)) continue;
        int rx, ry;
        Window_MapPointToView(v, x, y, rx, ry);
        if (ViewContains(v, x, y, rx, ry)) return v;
    }
    return -1;
}

void Window_GetMouseRoom(int& x, int& y, int device)
{
    // An unknown device reads as (0, 0); without a room the raw window position is returned.
    x = y = 0;
    if (device < 0 || device >= kIODevices) return;
    const int wx = IO_GetMouseX(device);
    const int wy = IO_GetMouseY(device);
    if (Run_Room == nullptr) {
        x = wx;
        y = wy;
        return;
    }
    Window_MapPointToRoom(wx, wy, x, y);
}

float Window_GetMouseRoomX(int device)
{
    int x, y;
    Window_GetMouseRoom(x, y, device);
    return static_cast<float>(x);
}

float Window_GetMouseRoomY(int device)
{
    int x, y;
    Window_GetMouseRoom(x, y, device);
    return static_cast<float>(y);
}

int Window_GetViewMouseX(int view)
{
    int x, y;
    // Any registered view will do here, visible in the room or not; if it is not active the window
    // position comes back unchanged.
    Window_MapPointToView(view, IO_GetMouseX(0), IO_GetMouseY(0), x, y);
    return x;
}

int Window_GetViewMouseY(int view)
{
    int x, y;
    Window_MapPointToView(view, IO_GetMouseX(0), IO_GetMouseY(0), x, y);
    return y;
}

void Window_MapPointToGUI(float x, float y, float& guiX, float& guiY)
{
    const float* m = Window_State.guiMatrix;
    // A row vector times the matrix, with the translation in 12 and 13. The default identity
    // matrix returns the point as it came.
    guiX = m[0] * x + m[4] * y + m[12];
    guiY = m[1] * x + m[5] * y + m[13];
}

int Pointer_GetRawX(int device) { return IO_GetMouseX(device); }
int Pointer_GetRawY(int device) { return IO_GetMouseY(device); }

int Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>& out)
{
    out.clear();
    const std::vector<host::MonitorRect> monitors = host::Window_Host().GetMonitorRects();
    for (const host::MonitorRect& m : monitors) {
        const double left = m.left, top = m.top, right = m.right, bottom = m.bottom;
        // Strict comparisons: a rectangle that merely touches a monitor's edge does not overlap
        // it. With monitors at 0..1920 and 1920..3840, a rectangle from 1800 to 2100 is split into
        // 1800..1920 and 1920..2100.
        const bool overlaps = left < x2 && right > x1 && top < y2 && bottom > y1;
        if (overlaps) {
            out.insert(out.end(), {std::max(x1, left), std::max(y1, top), std::min(x2, right), std::min(y2, bottom)});
        } else {
            // Zeros keep the stride at 8, so the numbers for monitor i start at i * 8.
            out.insert(out.end(), {0.0, 0.0, 0.0, 0.0});
        }
        out.insert(out.end(), {left, top, right, bottom});
    }
    return int(monitors.size());
}
