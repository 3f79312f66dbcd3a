// The debug overlay's data: the frame's time bars and the frame statistics.
// (Its drawing is done by the renderer's end of frame.)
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
