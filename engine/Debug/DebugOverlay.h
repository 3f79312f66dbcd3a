// The debug overlay's data: the frame's time bars and the frame statistics.
// Its drawing (DebugOverlay_Draw.cpp) is done by the renderer's end of frame,
// over the finished frame, in back-buffer pixels.
#pragma once

#include <cstdint>

constexpr int kTimeBarMaxMarks = 1024;

struct TimeBarMark
{
    int64_t start;
    int64_t end;      // -1 while open
    uint32_t colour;  // 0xAARRGGBB
    const char* name;
};

// Starts a frame: no open marks, frame start = now, then opens "Total".
void TimeBar_Reset();
// Opens a mark (resets first when no frame is started); nothing when the
// frame already holds 1,024 marks.
void TimeBar_Begin(uint32_t colour, const char* name);
// Closes the innermost open mark.
void TimeBar_End();

int TimeBar_Count();
const TimeBarMark* TimeBar_Get(int index);
bool TimeBar_FrameStarted();
int64_t TimeBar_FrameStart();

// The overlay's flags word: 0x1 menu open, 0x2 time bars and frame rate shown,
// 0x8 the menu's switches shown, 0x10 audio information, 0x20 second audio panel.
extern int32_t DebugOverlay_Flags;

struct DebugOverlayStats
{
    double current;  // the current frame rate (`fps_real`)
    double minimum;
    double maximum;
    double average;  // running average, after the first 100 frames
    int64_t frames;
};
const DebugOverlayStats& DebugOverlay_Stats();

// At display set-up: bar scale and no open marks.
void DebugOverlay_Init();
// At the end of every drawn frame: closes the frame's marks and updates the
// statistics. `outsideUs` is the time the renderer spent outside the marks.
void DebugOverlay_Frame(int64_t outsideUs = 0);

// Drawing. Colours are 0xAARRGGBB. Begin2D saves the matrices and pushes the
// GPU state, End2D restores both; every drawer below runs between them.
void DebugOverlay_Begin2D();
void DebugOverlay_End2D();
void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour);
// Draws up to maxChars characters (all for -1); a tab moves to the next
// multiple of 64. Returns the width drawn.
int DebugOverlay_DrawText(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                          int maxChars);
// The text with a one-pixel outline; returns its width + 2.
int DebugOverlay_Printf(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_PrintAt(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugOverlay_PrintCentred(float y, int width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_TextWidth(const char* text, int maxChars);
int DebugOverlay_LineHeight();
// The overlay over the finished frame (flags 0x2 and 0x1): the time bars with
// the frame rate and the renderer's two counters, and the menu.
void DebugOverlay_Draw(int counterA, int counterB);
// Releases the overlay font's texture (display reset, shutdown and tests).
void DebugOverlay_FreeFont();
