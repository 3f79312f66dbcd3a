// Touch gestures: pointer devices 0..9 (0 is the mouse; a device's left
// button is its touch) turned into tap, double tap, drag, flick, pinch and
// rotate events of type ev_gesture. Each frame's gesture step keeps a short
// history per held device, lets every live gesture decide what happened,
// queues the events with a data map (read through event_data), performs them
// on the instances under the gesture's starting point (local subtypes) and on
// every instance that has the global subtype (local + 64), then starts new
// gestures. Distances are inches of the screen (pixels over its DPI).
#pragma once

#include <cstdint>
#include <vector>

struct GestureSettings
{
    int64_t dragTime = 160000;       // µs
    float dragDistance = 0.1f;       // inches
    float flickSpeed = 2.0f;         // inches per second
    int64_t doubleTapTime = 100000;  // µs
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;  // degrees
    float pinchAngleAway = 45.0f;
    float rotateAngle = 5.0f;
    int64_t rotateTime = 160000;  // µs
    bool tapCount = true;
};
extern GestureSettings Gesture_Settings;

enum : int32_t
{
    ev_gesture_tap = 0,
    ev_gesture_double_tap,
    ev_gesture_drag_start,
    ev_gesture_dragging,
    ev_gesture_drag_end,
    ev_gesture_flick,
    ev_gesture_pinch_start,
    ev_gesture_pinch_in,
    ev_gesture_pinch_out,
    ev_gesture_pinch_end,
    ev_gesture_rotate_start,
    ev_gesture_rotating,
    ev_gesture_rotate_end,
    kGestureGlobalOffset = 64,
};

// The frame's gesture step (the mouse phase runs it first, newer model only).
void Gesture_ProcessFrame();
// Deletes every gesture, touch history and queued event with its map.
void Gesture_Shutdown();
// Shutdown, and the settings and id counters back to their start.
void Gesture_Reset();
// The ids of the eligible instances of the objects that have (type, subtype)
// whose shape contains the window point's room position; without append the
// list is emptied first, with it ids already listed are skipped.
void Gesture_CollectTargets(int type, int subtype, int x, int y, std::vector<int32_t>& list, bool append);
// Inches of a pixel displacement.
float Gesture_Distance(float dx, float dy);
// The 24 settings built-ins (registered by the interaction family, newer model only).
void Gesture_RegisterBuiltins();
