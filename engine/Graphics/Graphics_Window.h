// The game window as game code sees it: caption, colour, cursor, size and
// position requests, tracking limits and the full-screen request, and the
// mappings between window client pixels, the room (through the screen views
// the room drawing publishes each frame) and the GUI layer. Requests that
// change the display only arm the display-reset countdown; the tick carries
// them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kScreenViews = 32;

// Where one view of the room appeared in the window during the last frame.
struct ScreenView
{
    bool active = false;
    float viewX = 0.0f, viewY = 0.0f, viewW = 0.0f, viewH = 0.0f;  // room rectangle shown
    float portX = 0.0f, portY = 0.0f, portW = 0.0f, portH = 0.0f;  // application-surface pixels
    float angle = 0.0f;                                            // degrees
    int32_t surface = -1;                                          // -1: the screen
    int32_t camera = -1;
};

struct WindowState
{
    std::string caption;  // UTF-8
    bool captionSet = false;
    uint32_t colour = 0xFF000000u;                                         // 0xAABBGGRR, alpha forced to 0xFF
    int32_t cursor = 0;                                                    // the last cursor constant given
    int32_t cursorShape = 0;                                               // index into the cursor table; 1 is none
    int32_t minWidth = -1, minHeight = -1, maxWidth = -1, maxHeight = -1;  // 0 or below: none
    bool active = true;                                                    // the window is the active window
    bool focus = true;                                                     // the window has the keyboard focus
    bool focusLostMark = false;   // a focus loss for the platform step to report
    bool sizing = false;          // the user drags the border
    bool ignoreFirstSize = true;  // the size message of the window's creation
    bool childGame = false;       // launched by another game: Alt+F4 ends it

    // Application surface, as the room drawing publishes it.
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    bool surfaceInUse = true;
    bool surfaceEnableRequest = true;
    bool keepAspect = false;

    // Screen views and the port scale of the last view update.
    ScreenView views[kScreenViews];
    float portScaleX = 1.0f, portScaleY = 1.0f;

    // Window client pixels to GUI coordinates (row-major, translation in 12 and 13).
    float guiMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
extern WindowState Window_State;

// Forgets every setting (start-up and tests).
void Window_ResetState();

// ---- Window operations -----------------------------------------------------------
void Window_SetCaption(const char* text, bool force = false);
const char* Window_GetCaption();  // null before the first set
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
void Window_SetCursor(int cursor);
int Window_GetCursor();
void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
void Window_SetSize(int width, int height);
void Window_SetPosition(int x, int y);
void Window_SetRectangle(int x, int y, int width, int height);
void Window_Center();
int Window_GetWidth();
int Window_GetHeight();
int Window_GetX();
int Window_GetY();
int Window_GetBaseWidth();
int Window_GetBaseHeight();
void Window_SetMinWidth(int value);
void Window_SetMinHeight(int value);
void Window_SetMaxWidth(int value);
void Window_SetMaxHeight(int value);
int Window_GetMouseX();
int Window_GetMouseY();
void Window_SetMousePos(int x, int y);
bool Window_HasFocus();
void Window_MarkFocusLost();

// ---- Coordinates ------------------------------------------------------------------
// The back buffer's size (the window's client size until the renderer exists).
void Window_GetBackBufferSize(int& width, int& height);
void Window_GetAppSurfaceRect(int& left, int& top, int& right, int& bottom);
// window_get_visible_rects: for every monitor in the system's order, 8 numbers:
// the part of the rectangle (x1, y1)-(x2, y2) on it (all 0 when they do not
// overlap) and the monitor's own desktop rectangle (left, top, right, bottom).
// The answer is the number of monitors.
int Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>& out);
void ScreenView_Register(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                         float viewW, float viewH, float angle, int surface, int camera);
void ScreenView_Unregister(int index);
void ScreenView_ResetAll();
// Each mapping writes its outputs on every path.
void Window_MapPointToView(int view, int x, int y, int& roomX, int& roomY);
void Window_MapRoomPointToWindow(int view, float x, float y, int& windowX, int& windowY);
void Window_MapPointToRoom(int x, int y, int& roomX, int& roomY);
int Window_FindViewAt(int x, int y);
void Window_GetMouseRoom(int& x, int& y, int device);
float Window_GetMouseRoomX(int device);
float Window_GetMouseRoomY(int device);
int Window_GetViewMouseX(int view);
int Window_GetViewMouseY(int view);
void Window_MapPointToGUI(float x, float y, float& guiX, float& guiY);
int Pointer_GetRawX(int device);
int Pointer_GetRawY(int device);
