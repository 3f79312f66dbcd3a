// The window module and the window procedure: a real SDL window (the
// offscreen video driver) fed with SDL events, and the coordinate mappings,
// cursor, size and full-screen requests on the null window, called through
// the built-in gateway as game code calls them.
#include "host/window/Window.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Function/Function_Display.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Misc.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Calls a built-in by name through the gateway.
// The arguments are this call's own values: taken over by their bits and
// released after the call.
RValue Call(const char* name, std::initializer_list<RValue> list = {})
{
    int index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    RValue values[8];
    RValue* pointers[8];
    int argc = 0;
    for (const RValue& a : list) {
        std::memcpy(static_cast<void*>(&values[argc]), &a, sizeof(RValue));
        pointers[argc] = &values[argc];
        ++argc;
    }
    RValue result;
    VM_CallBuiltin(nullptr, nullptr, result, argc, index, pointers);
    for (int i = 0; i < argc; ++i)
        RValue_Free(&values[i]);
    return result;
}

double Real(const char* name, std::initializer_list<RValue> args = {})
{
    RValue r = Call(name, args);
    const double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
}

std::string Text(const char* name, std::initializer_list<RValue> args = {})
{
    RValue r = Call(name, args);
    const char* s = RValue_StringPtr(&r);
    std::string out = s ? s : "";
    RValue_Free(&r);
    return out;
}

RValue Str(const char* s)
{
    RValue v;
    RValue_MakeString(&v, s);
    return v;
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Function_Clear();
        InitFunctions_Interaction();
        Display_RegisterBuiltins();
        Pointer_RegisterBuiltins();
        host::Window_Select(true);
        host::Window_ClearQueue();
        Runner_MarkMainThread();
        Options_Reset();
        g_GameInfo = GameInfo();
        Window_ResetState();
        ScreenView_ResetAll();
        Renderer_DisplayResetRequest = RendererDisplayReset{};
        Display_State = DisplayState{};
        IO_Reset();
        g_Switches.playback = g_Switches.recording = false;
        IO_Init();
        IO_Update();  // the first frame discards what came before it
        host::WindowCreateParams p;
        p.width = 640;
        p.height = 480;
        host::Window_Host().Create(p);
    }
    void TearDown() override
    {
        if (Run_Room) {
            Run_Room->Clear();
            delete Run_Room;
            Run_Room = nullptr;
        }
        IO_Stop();
        Function_Clear();
        host::Window_Select(true);
    }
    void SetBackBuffer(int w, int h) { host::Window_Host().SetClientSize(w, h); }
    // A room of the given size whose view v is visible and draws to the screen.
    void MakeRoom(int w, int h, std::initializer_list<int> views = {})
    {
        Run_Room = new CRoom;
        Run_Room->m_width = w;
        Run_Room->m_height = h;
        for (int v : views)
            Run_Room->m_pViews[v]->visible = true;
    }
};

TEST_F(WindowTest, SdlWindowDeliversKeysAndMouseAsVirtualKeysAndRoomPositions)
{
    // SDL's offscreen driver needs no display; the driver the caller named comes back after.
    const char* before = std::getenv("SDL_VIDEODRIVER");
    struct Restore
    {
        std::string driver;
        bool had;
        ~Restore()
        {
            host::Window_Select(true);
            if (had)
                setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
            else
                unsetenv("SDL_VIDEODRIVER");
        }
    } restore{before ? before : "", before != nullptr};
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!host::Window_SelectSdl()) GTEST_SKIP() << "no SDL offscreen video driver: " << SDL_GetError();
    g_GameInfo.width = 320;
    g_GameInfo.height = 200;
    g_GameInfo.caption = "Caf\xC3\xA9";
    // A window made for OpenGL loads the GL library, which SDL unloads again with the
    // window; Mesa leaves allocations behind in it that the leak checker would report.
    // This test is about input: the window of the software device serves.
    g_Switches.software = true;
    Window_Create(g_GameInfo.width, g_GameInfo.height);
    g_Switches.software = false;
    ASSERT_TRUE(host::Window_Host().Exists());
    int w = 0, h = 0;
    host::Window_Host().GetClientSize(w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(host::Window_Host().GetCaption(), "Caf\xC3\xA9");
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(host::Window_Host().NativeHandle())), "Caf\xC3\xA9");

    // The room is twice the window's size and has no views.
    MakeRoom(640, 400);
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    push(key);
    key.key.keysym.sym = SDLK_RALT;
    push(key);
    key.key.keysym.sym = SDLK_F5;
    push(key);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "\xC3\xA9!");
    push(text);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    motion.motion.y = 50;
    push(motion);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 100;
    button.button.y = 50;
    push(button);
    ProcessMessages();
    IO_Update();

    EXPECT_EQ(Real("keyboard_check", {RValue_Real('A')}), 1);
    EXPECT_EQ(Real("keyboard_check", {RValue_Real(0x12)}), 1);  // vk_alt
    EXPECT_EQ(Real("keyboard_check", {RValue_Real(0xA5)}), 1);  // vk_ralt
    EXPECT_EQ(Real("keyboard_check", {RValue_Real(0xA4)}), 0);  // vk_lalt
    EXPECT_EQ(Real("keyboard_check", {RValue_Real(0x74)}), 1);  // vk_f5
    EXPECT_EQ(IO_GetKeyboardString(), "\xC3\xA9!");
    EXPECT_EQ(Real("mouse_check_button_pressed", {RValue_Real(2)}), 1);
    EXPECT_EQ(Real("window_mouse_get_x"), 100);
    EXPECT_EQ(Real("window_mouse_get_y"), 50);
    EXPECT_EQ(Real("window_views_mouse_get_x"), 200);
    EXPECT_EQ(Real("window_views_mouse_get_y"), 100);
    EXPECT_EQ(Real("device_mouse_x", {RValue_Real(0)}), 200);

    // Focus loss clears the keyboard.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(focus);
    ProcessMessages();
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {RValue_Real('A')}), 0);
}

TEST_F(WindowTest, ApplicationSurfaceRectangleKeepsTheAspect)
{
    struct Case
    {
        int w, h;
        bool keep;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {1000, 600, true, 100, 0, 900, 600},
        {800, 800, true, 0, 100, 800, 700},
        {1000, 600, false, 0, 0, 1000, 600},
        {0, 0, true, 0, 0, 0, 0},
    };
    Window_State.surfaceWidth = 400;
    Window_State.surfaceHeight = 300;
    for (const Case& c : cases) {
        SetBackBuffer(c.w, c.h);
        Window_State.keepAspect = c.keep;
        int l = -9, t = -9, r = -9, b = -9;
        Window_GetAppSurfaceRect(l, t, r, b);
        EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({c.left, c.top, c.right, c.bottom}))
            << c.w << "x" << c.h;
    }
}

TEST_F(WindowTest, MappingsAlwaysWriteAndNeverDivideByZero)
{
    Window_State.surfaceWidth = 640;
    Window_State.surfaceHeight = 480;
    ScreenView_Register(0, 0, 0, 0, 0, 0, 0, 320, 240, 0, -1, -1);  // a port of no size
    ScreenView_Register(1, 0, 0, 640, 480, 0, 0, 0, 0, 0, -1, -1);  // a view of no size
    struct Case
    {
        int view;
        const char* what;
    };
    const Case cases[] = {{0, "zero-size port"}, {1, "zero-size view"}, {5, "inactive"}, {40, "out of range"}};
    for (const Case& c : cases) {
        int x = -12345, y = -12345;
        Window_MapPointToView(c.view, 30, 40, x, y);
        EXPECT_NE(x, -12345) << c.what;
        EXPECT_NE(y, -12345) << c.what;
        int wx = -12345, wy = -12345;
        Window_MapRoomPointToWindow(c.view, 30.4f, 40.6f, wx, wy);
        EXPECT_NE(wx, -12345) << c.what;
        EXPECT_NE(wy, -12345) << c.what;
    }
    // A window with no size and a port scale of zero still maps.
    SetBackBuffer(0, 0);
    Window_State.portScaleX = 0.0f;
    MakeRoom(640, 480, {0});
    int x = -1, y = -1;
    Window_MapPointToRoom(10, 10, x, y);
    EXPECT_EQ(x, 10);  // the port has no size: the point stays as it is
    EXPECT_EQ(y, 10);
    ScreenView_Register(0, 0, 0, 640, 480, 0, 0, 320, 240, 0, -1, -1);
    Window_MapPointToView(0, 10, 10, x, y);
    EXPECT_EQ(x, 0);  // no window size to scale by
    EXPECT_EQ(y, 0);
    // The GUI mappings of a device that does not exist leave the result undefined.
    RValue r = Call("device_mouse_x_to_gui", {RValue_Real(10)});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real("device_mouse_raw_x", {RValue_Real(10)}), 0);
    EXPECT_EQ(Real("device_mouse_x", {RValue_Real(10)}), 0);
}

// Camera model: points map through the camera as it is now (a camera moved
// since it was applied is rebuilt first), room points rounded as trunc(v + 0.5)
// and window points truncated after the division by w.
TEST_F(WindowTest, CameraViewsMapThroughTheCamerasCurrentMatrices)
{
    g_GameInfo.newerModel = true;
    SetBackBuffer(640, 480);
    Window_State.surfaceWidth = 640;
    Window_State.surfaceHeight = 480;
    CCamera* c = g_CameraManager.Create();
    ASSERT_NE(c, nullptr);
    c->m_viewX = -10.3f;
    c->m_viewY = -20.7f;
    c->m_viewW = 640;
    c->m_viewH = 480;
    c->Rebuild();
    ScreenView_Register(0, 0, 0, 640, 480, -10.3f, -20.7f, 640, 480, 0, -1, c->GetID());
    int x = 0, y = 0;
    Window_MapPointToView(0, 0, 0, x, y);
    EXPECT_EQ(x, -9);  // trunc(-10.3 + 0.5)
    EXPECT_EQ(y, -20);
    c->m_viewX = 100;
    c->m_viewY = 100;
    c->m_dirty = true;
    Window_MapPointToView(0, 0, 0, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    int wx = -1, wy = -1;
    Window_MapRoomPointToWindow(0, 100.7f, 100.7f, wx, wy);
    EXPECT_EQ(wx, 0);  // 0.7 truncated
    EXPECT_EQ(wy, 0);
    Window_MapRoomPointToWindow(0, 99.3f, 420.2f, wx, wy);
    EXPECT_EQ(wx, 0);  // -0.7 toward zero
    EXPECT_EQ(wy, 320);
    g_CameraManager.Remove(c->GetID());
}

TEST_F(WindowTest, PointsMapThroughTheTopmostView)
{
    // Older model: view 0 shows the room at (0, 0), view 1 at (1000, 0) twice
    // enlarged; both fill the window, so view 1 wins.
    SetBackBuffer(640, 480);
    Window_State.surfaceWidth = 640;
    Window_State.surfaceHeight = 480;
    MakeRoom(2000, 2000, {0, 1});
    ScreenView_Register(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1, -1);
    ScreenView_Register(1, 0, 0, 640, 480, 1000, 0, 320, 240, 0, -1, -1);
    int x = 0, y = 0;
    Window_MapPointToRoom(100, 60, x, y);
    EXPECT_EQ(x, 1050);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(Window_FindViewAt(100, 60), 1);
    // Rotated by 90 degrees about the view's centre.
    ScreenView_Register(1, 0, 0, 640, 480, 1000, 0, 640, 480, 90, -1, -1);
    Window_MapPointToView(1, 320, 0, x, y);
    EXPECT_EQ(x, 1560);
    EXPECT_EQ(y, 240);
    int wx = 0, wy = 0;
    Window_MapRoomPointToWindow(1, 1560, 240, wx, wy);
    EXPECT_EQ(wx, 320);
    EXPECT_EQ(wy, 0);
    // No room: the point is only shifted by the letterbox.
    Run_Room->Clear();
    delete Run_Room;
    Run_Room = nullptr;
    Window_State.keepAspect = true;
    Window_State.surfaceWidth = 400;
    Window_State.surfaceHeight = 300;
    SetBackBuffer(1000, 600);
    Window_MapPointToRoom(0, 0, x, y);
    EXPECT_EQ(x, -100);
    EXPECT_EQ(y, 0);
}

TEST_F(WindowTest, CursorSizeAndFullScreenRequests)
{
    // The cursor: recorded always, shown only when the options show it.
    Call("window_set_cursor", {RValue_Real(-20)});
    EXPECT_EQ(Window_State.cursorShape, 13);
    Call("window_set_cursor", {RValue_Real(5)});
    EXPECT_EQ(Real("window_get_cursor"), 5);
    EXPECT_EQ(Window_State.cursorShape, 13);
    g_Options.flags &= ~uint64_t(OPT_SHOW_CURSOR);
    Call("window_set_cursor", {RValue_Real(-3)});
    EXPECT_EQ(Real("window_get_cursor"), -3);
    EXPECT_EQ(Window_State.cursorShape, 13);

    struct SizeCase
    {
        int w, h;
        int countdownBefore;
        int countdownAfter;
        int pendingW;
    };
    const SizeCase sizes[] = {
        {0, 100, 0, 0, -1},      // ignored
        {640, 480, 0, 0, 640},   // the current size: recorded, no reset
        {800, 600, 0, 10, 800},  // a resize about ten frames later
        {800, 600, 4, 10, 800},  // a later request restarts the wait
        {800, 600, 1, 1, 800},   // a full-screen switch due next frame stays
    };
    for (const SizeCase& c : sizes) {
        Renderer_DisplayResetRequest.width = -1;
        Renderer_DisplayResetRequest.countdown = c.countdownBefore;
        Call("window_set_size", {RValue_Real(c.w), RValue_Real(c.h)});
        EXPECT_EQ(Renderer_DisplayResetRequest.countdown, c.countdownAfter) << c.w << "x" << c.h;
        EXPECT_EQ(Renderer_DisplayResetRequest.width, c.pendingW) << c.w << "x" << c.h;
    }

    Renderer_DisplayResetRequest.countdown = 0;
    Call("window_set_fullscreen", {RValue_Real(1)});
    EXPECT_EQ(Real("window_get_fullscreen"), 1);
    EXPECT_EQ(Renderer_DisplayResetRequest.countdown, 1);
    Renderer_DisplayResetRequest.countdown = 0;
    Call("window_set_fullscreen", {RValue_Real(1)});
    EXPECT_EQ(Renderer_DisplayResetRequest.countdown, 0) << "a second request arms nothing";
    EXPECT_EQ(Display_State.restoreWidth, 640);
    // In full screen a size is recorded but schedules nothing.
    Call("window_set_size", {RValue_Real(1024), RValue_Real(768)});
    EXPECT_EQ(Renderer_DisplayResetRequest.countdown, 0);
    EXPECT_EQ(Renderer_DisplayResetRequest.width, 1024);
}

TEST_F(WindowTest, CaptionColourAndLimits)
{
    Call("window_set_caption", {Str("Ne\xC3\xAFve \xE2\x98\x85")});
    EXPECT_EQ(Text("window_get_caption"), "Ne\xC3\xAFve \xE2\x98\x85");
    EXPECT_EQ(host::Window_Host().GetCaption(), "Ne\xC3\xAFve \xE2\x98\x85");
    EXPECT_EQ(Window_CaptionText, "Ne\xC3\xAFve \xE2\x98\x85");
    Call("window_set_colour", {RValue_Real(0x12345678)});
    EXPECT_EQ(Real("window_get_colour"), 0x345678);
    EXPECT_EQ(Window_State.colour, 0xFF345678u);
    Call("window_set_max_width", {RValue_Real(800)});
    EXPECT_EQ(Window_State.maxWidth, 800);
    EXPECT_EQ(Real("window_get_visible"), 1);
    Call("window_set_position", {RValue_Real(100), RValue_Real(50)});
    EXPECT_EQ(Real("window_get_x"), 100);
    EXPECT_EQ(Real("window_get_y"), 50);
    EXPECT_EQ(Real("display_get_timing_method"), 1);
    Call("display_set_timing_method", {RValue_Real(2)});
    EXPECT_EQ(Real("display_get_timing_method"), 1);
    Call("display_set_timing_method", {RValue_Real(0)});
    EXPECT_EQ(Real("display_get_timing_method"), 0);
    Call("display_set_timing_method", {RValue_Real(1)});
    // Too few arguments are reported, not read.
    Renderer_DisplayResetRequest.width = -1;
    Call("window_set_size", {RValue_Real(10)});
    EXPECT_EQ(Renderer_DisplayResetRequest.width, -1);
}

TEST_F(WindowTest, InteractionBuiltinsThroughTheGateway)
{
    // A simulated key press returns through the window procedure.
    Call("keyboard_key_press", {RValue_Real('K')});
    EXPECT_EQ(Real("keyboard_check_direct", {RValue_Real('K')}), 0) << "not yet delivered";
    ProcessMessages();
    EXPECT_EQ(Real("keyboard_check_direct", {RValue_Real('K')}), 1);
    EXPECT_EQ(Real("keyboard_check", {RValue_Real('K')}), 0) << "the frame copy changes next frame";
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {RValue_Real('K')}), 1);
    EXPECT_EQ(Real("keyboard_check", {RValue_Real(0)}), 0);
    Call("keyboard_key_release", {RValue_Real('K')});
    ProcessMessages();
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_released", {RValue_Real(1)}), 1);

    Call("keyboard_set_map", {RValue_Real(300), RValue_Real(66)});
    Call("keyboard_set_map", {RValue_Real('A'), RValue_Real('B')});
    EXPECT_EQ(Real("keyboard_get_map", {RValue_Real('A')}), 'B');
    Call("keyboard_unset_map");
    EXPECT_EQ(Real("keyboard_get_map", {RValue_Real(65)}), 65);

    // mouse_clear(-1) clears device 0's three buttons; other devices keep theirs.
    IO_State.frame.buttonDown[0] = IO_State.frame.buttonDown[2] = 1;
    IO_State.frame.buttonDown[3] = 1;  // device 1, left
    Call("mouse_clear", {RValue_Real(-1)});
    EXPECT_EQ(Real("mouse_check_button", {RValue_Real(-1)}), 0);
    EXPECT_TRUE(IO_ButtonDown(1, 1));
    EXPECT_EQ(Real("device_mouse_check_button", {RValue_Real(1), RValue_Real(1)}), 1);

    // Without joysticks every query gives its failure value.
    EXPECT_EQ(Real("joystick_exists", {RValue_Real(1)}), 0);
    EXPECT_EQ(Real("joystick_direction", {RValue_Real(1)}), 101);
    EXPECT_EQ(Real("joystick_pov", {RValue_Real(2)}), -1);
    EXPECT_EQ(Text("joystick_name", {RValue_Real(1)}), "");

    // Waits end when nothing can arrive instead of hanging.
    Call("keyboard_wait");
    Call("mouse_wait");
    // The dialogs are cancelled on the null window and clear the input.
    IO_State.frame.keyDown['Z'] = 1;
    EXPECT_EQ(Text("get_save_filename", {Str("GIF|*.gif"), Str("capture")}), "");
    EXPECT_EQ(Real("keyboard_check", {RValue_Real('Z')}), 0);
    EXPECT_EQ(Text("get_open_filename_ext", {Str(""), Str(""), Str("/tmp"), Str("Open")}), "");
}

}  // namespace

TEST_F(WindowTest, VisibleRectsPerMonitorAndNativeHandles)
{
    // The null window's one monitor is 1920 x 1080 at the origin.
    const struct
    {
        double x1, y1, x2, y2;
        std::vector<double> expected;
    } cases[] = {
        {100, 50, 300, 200, {100, 50, 300, 200, 0, 0, 1920, 1080}},
        {-100, -100, 5000, 40, {0, 0, 1920, 40, 0, 0, 1920, 1080}},
        {2000, 0, 2100, 10, {0, 0, 0, 0, 0, 0, 1920, 1080}},
        {1920, 0, 2000, 10, {0, 0, 0, 0, 0, 0, 1920, 1080}},  // touching is not overlapping
    };
    for (const auto& c : cases) {
        RValue r = Call("window_get_visible_rects",
                        {RValue_Real(c.x1), RValue_Real(c.y1), RValue_Real(c.x2), RValue_Real(c.y2)});
        ASSERT_EQ(r.Kind(), RValueKind::Array);
        std::vector<double> got;
        for (int i = 0; i < 8; ++i) {
            RValue e;
            ASSERT_TRUE(RValue_GetElement(&e, &r, i));
            got.push_back(RValue_ToReal(&e));
            RValue_Free(&e);
        }
        RValue past;
        EXPECT_FALSE(RValue_GetElement(&past, &r, 8)) << "one monitor, eight numbers";
        EXPECT_EQ(got, c.expected) << c.x1 << "," << c.y1;
        RValue_Free(&r);
    }

    Function_Clear();
    InitFunctions_Misc();
    RValue handle = Call("window_handle");
    EXPECT_EQ(handle.Kind(), RValueKind::Ptr);
    EXPECT_NE(handle.ptr, nullptr) << "the window exists";
    RValue device = Call("window_device");
    EXPECT_EQ(device.Kind(), RValueKind::Ptr);
    EXPECT_EQ(device.ptr, nullptr) << "no device was made";
    host::Window_Host().Destroy();
    RValue gone = Call("window_handle");
    EXPECT_EQ(gone.ptr, nullptr);
}
