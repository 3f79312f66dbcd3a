// The debug overlay drawn over a frame: its menu and text in the built-in
// font, the time bars, and the virtual keys, on the software device.
#include "Debug/DebugOverlay.h"
#include "DrawingFixture.h"
#include "Debug/Debug_NetworkInterface.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Main.h"

namespace {

class Overlay : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 320;
        height = 120;
        DrawingTest::SetUp();
        DebugOverlay_Flags = 0;
        g_GameInfo.displayName = "Velocara";
        g_Options.versionMajor = 1;
        g_Options.versionMinor = 2;
    }
    void TearDown() override
    {
        DebugOverlay_Flags = 0;
        DebugOverlay_FreeFont();
        VirtualKey_State = VirtualKeyState{};
        g_Options = OptionsState{};
        DrawingTest::TearDown();
    }
};

}  // namespace

DRAWING_ON_BOTH_DEVICES(Overlay);

// overlay_menu.png: the menu with its switches shown over a frame cleared to
// dark blue: the half-black band, the runner and game lines centred, CLOSE at
// the right, the FPS and AUDIO switches at the left; then text in the font
// with an outline at (4, 104).

TEST_P(OverlayOnDevices, MenuAndTextInTheBuiltInFont)
{
    DebugOverlay_Flags = 0x1 | 0x8;
    DebugOverlay_Draw(0, 0);
    DebugOverlay_Begin2D();
    const int w = DebugOverlay_Printf(4, 104, 0xFF000000u, 0xFFFFFF00u, "abc 0123 {~}\t!");
    DebugOverlay_End2D();
    EXPECT_EQ(w, DebugOverlay_TextWidth("abc 0123 {~}\t!", -1) + 2);
    EXPECT_EQ(DebugOverlay_TextWidth("ab\tc", -1), 72) << "a tab goes to the next multiple of 64";
    EXPECT_EQ(DebugOverlay_TextWidth("abcdef", 2), 16);
    EXPECT_TRUE(Check("overlay_menu.png"));
    // The game's matrices are back: a sprite-free rectangle lands where the room says.
    Do("draw_set_colour", {0x00FF00});
    Do("draw_rectangle", {300, 110, 305, 115, 0});
    EXPECT_EQ(At(302, 112), 0xFF00FF00u);
}

TEST_F(Overlay, TimeBarsAndRateOnlyWhenShown)
{
    const std::vector<uint32_t> before = FramePixels();
    TimeBar_Reset();
    TimeBar_Begin(0xFFFF0000u, "Update");
    TimeBar_End();
    DebugOverlay_Draw(3, 4);  // flags clear: nothing
    EXPECT_EQ(FramePixels(), before);
    DebugOverlay_Flags = 0x2;
    DebugOverlay_Draw(3, 4);
    EXPECT_NE(FramePixels(), before);
    EXPECT_EQ(At(0, 15), 0xFFFFFFFFu) << "the frame bar starts at the left edge";
    EXPECT_EQ(At(width / 2, 9), 0xFFFFFFFFu) << "the middle tick";
}

TEST_F(Overlay, NoTimeBarsWhileTheDebuggerHoldsTheGame)
{
    TimeBar_Reset();
    TimeBar_Begin(0xFFFF0000u, "Update");
    TimeBar_End();
    DebugOverlay_Flags = 0x2;
    Debug_Link.paused = true;
    DebugOverlay_Draw(3, 4);
    Debug_Link.paused = false;
    EXPECT_EQ(At(width * 3 / 4, 9), kBackground) << "no ticks";
    EXPECT_EQ(At(2, 18), kBackground) << "no frame bar";
    DebugOverlay_Draw(3, 4);
    EXPECT_EQ(At(width * 3 / 4, 9), 0xFFFFFFFFu);
}

// The runner line ends in "*" when an object of the game has the top bit of
// its flags word set, else in a blank: only the end of that line changes.
// overlay_menu_marked.png: the menu without its switches, the runner line
// ending in "*".
TEST_F(Overlay, VersionLineMarksAnObjectWithTheTopFlagBit)
{
    Object_Reset();
    const int index = Object_Add();
    ASSERT_NE(Object_Get(index), nullptr);
    DebugOverlay_Flags = 0x1;
    DebugOverlay_Draw(0, 0);
    const std::vector<uint32_t> plain = FramePixels();
    Object_Get(index)->m_flags |= int(0x80000000u);
    Graphics_Clear(kBackground, 1, 0, 3);
    DebugOverlay_Draw(0, 0);
    const std::vector<uint32_t> marked = FramePixels();
    int changed = 0, left = width, right = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (plain[size_t(y * width + x)] != marked[size_t(y * width + x)]) {
                ++changed;
                EXPECT_TRUE(y >= 38 && y < 54) << x << "," << y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(changed, 0);
    EXPECT_GT(left, width / 2) << "the mark is at the line's end";
    EXPECT_TRUE(Check("overlay_menu_marked.png"));
    Object_Reset();
}

TEST_F(Overlay, VisibleVirtualKeysAreWhiteRectangles)
{
    VirtualKeySlot shown;
    shown.flags = 3;
    shown.left = 10;
    shown.top = 20;
    shown.right = 30;
    shown.bottom = 50;
    VirtualKeySlot hidden = shown;
    hidden.flags = 1;
    hidden.left = 100;
    hidden.right = 120;
    VirtualKey_State.slots = {shown, hidden};
    VirtualKey_Draw();
    EXPECT_EQ(At(15, 30), 0xFFFFFFFFu);
    EXPECT_EQ(At(9, 30), kBackground);
    EXPECT_EQ(At(30, 30), kBackground) << "right edge exclusive";
    EXPECT_EQ(At(110, 30), kBackground) << "a hidden key is not drawn";
}

TEST_F(Overlay, TapSequencesOpenTheMenuAndItsSwitches)
{
    IO_Reset();
    IO_Init();
    IO_Update();
    // Grid cells are tenths of the 320 x 120 window.
    const auto tap = [](int x, int y) {
        IO_OnMouseMove(x, y);
        IO_OnButtonDown(1, x, y);
        IO_Update();
        DebugOverlay_Draw(0, 0);
        IO_OnButtonUp(1, x, y);
        IO_Update();
        DebugOverlay_Draw(0, 0);
    };
    const int corners[7][2] = {{5, 5}, {315, 5}, {315, 115}, {5, 115}, {5, 5}, {315, 115}, {5, 5}};
    for (int i = 0; i < 6; ++i)
        tap(corners[i][0], corners[i][1]);
    EXPECT_EQ(DebugOverlay_Flags & 0x1, 0) << "not before the seventh tap";
    tap(160, 60);  // off the sequence: it starts over
    for (const auto& c : corners)
        tap(c[0], c[1]);
    EXPECT_EQ(DebugOverlay_Flags & 0x1, 0x1);

    const int switches[8][2] = {{5, 5}, {315, 5}, {5, 5}, {315, 5}, {5, 115}, {315, 115}, {5, 115}, {315, 115}};
    for (const auto& c : switches)
        tap(c[0], c[1]);
    EXPECT_EQ(DebugOverlay_Flags & 0x8, 0x8);
    tap(20, 15);  // the FPS line
    EXPECT_EQ(DebugOverlay_Flags & 0x2, 0x2);
    tap(20, 35);  // the AUDIO line
    EXPECT_EQ(DebugOverlay_Flags & 0x10, 0x10);
    tap(250, 88);  // CLOSE
    EXPECT_EQ(DebugOverlay_Flags & (0x1 | 0x8), 0);
    EXPECT_EQ(DebugOverlay_Flags & 0x2, 0x2) << "the rate stays shown";
    IO_Stop();
    IO_Reset();
}
