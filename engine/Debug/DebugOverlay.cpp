/*
 * Records the timed marks of a frame and turns the frame's length into rate figures. Marks lie in
 * one array in opening order, while a stack of their indices lets them nest and close innermost
 * first. A frame runs from TimeBar_Reset, which opens the total as mark 0, to DebugOverlay_Frame,
 * which updates the statistics and clears s_started; the marks stay readable until the next reset.
 */
#include "Debug/DebugOverlay.h"

#include "host/clock/Clock.h"

namespace {

constexpr float kBarScale = 66666.664f;  // µs across the full width

TimeBarMark s_marks[kTimeBarMaxMarks];
int s_count = 0;
int s_open[kTimeBarMaxMarks];
int s_openCount = 0;
bool s_started = false;
int64_t s_frameStart = 0;
float s_barScale = kBarScale;
DebugOverlayStats s_stats{};

}  // namespace

int32_t DebugOverlay_Flags = 0;

void TimeBar_Reset()
{
    s_openCount = 0;
    // Must be set before TimeBar_Begin is called below, which would otherwise call back here
    // without end.
    s_started = true;
    s_frameStart = Timing_Time();
    s_count = 0;
    TimeBar_Begin(0xFF000080u, "Total");
}

void TimeBar_Begin(uint32_t colour, const char* name)
{
    if (!s_started) TimeBar_Reset();
    if (s_count >= kTimeBarMaxMarks) return;
    TimeBarMark& mark = s_marks[s_count];
    mark.start = Timing_Time();
    mark.end = -1;
    mark.colour = colour;
    mark.name = name;
    s_open[s_openCount++] = s_count;
    ++s_count;
}

void TimeBar_End()
{
    if (s_openCount <= 0) return;
    s_marks[s_open[--s_openCount]].end = Timing_Time();
}

int TimeBar_Count() { return s_count; }

const TimeBarMark* TimeBar_Get(int index) { return index >= 0 && index < s_count ? &s_marks[index] : nullptr; }

bool TimeBar_FrameStarted() { return s_started; }

int64_t TimeBar_FrameStart() { return s_frameStart; }

const DebugOverlayStats& DebugOverlay_Stats() { return s_stats; }

void DebugOverlay_Init()
{
    s_barScale = kBarScale;
    s_openCount = 0;
    // A new display made new textures: the font is made again on first use.
    DebugOverlay_FreeFont();
}

void DebugOverlay_Frame(int64_t outsideUs)
{
    if (!s_started) TimeBar_Reset();
    TimeBar_End();
    const TimeBarMark& total = s_marks[0];
    const int64_t frameTime = (total.end >= 0 ? total.end : Timing_Time()) - total.start;

    ++s_stats.frames;
    if (s_stats.frames > 100) {
        const int64_t span = frameTime + outsideUs;
        if (span > 0) {
            const double rate = 1000000.0 / double(span);
            if (s_stats.frames == 101) {
                s_stats.minimum = s_stats.maximum = s_stats.average = rate;
            } else {
                if (rate < s_stats.minimum) s_stats.minimum = rate;
                if (rate > s_stats.maximum) s_stats.maximum = rate;
                // Halves the weight of older frames each time rather than taking a true mean: 60
                // followed by 30 gives 45, and another 30 gives 37.5.
                s_stats.average = (rate + s_stats.average) / 2.0;
            }
        }
    }
    if (frameTime > 0) s_stats.current = 1000000.0 / double(frameTime);
    s_started = false;
}
