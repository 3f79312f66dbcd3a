// The gesture settings built-ins: a setter and a getter per threshold.
#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Function/Function_Internal.h"
#include "IO/IO_Gesture.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds as whole microseconds. A value the count cannot hold is clamped to
// its range (not a number gives 0) rather than converted out of range.
int64_t Micros(double seconds)
{
    // The result truncates toward zero, so 0.5 becomes 500000 and 0.0000015 becomes 1. Negative
    // times are kept as negative counts.
    const double us = seconds * 1000000.0;
    // This test has to come before the clamp: every comparison with a NaN is false, so std::clamp
    // would hand it back unchanged and the cast to an integer would be undefined.
    if (std::isnan(us)) return 0;
    // The largest int64_t, 2^63 - 1, has no exact double and rounds up to 2^63, which the cast
    // cannot hold. A limit a little below 9.223e18 avoids that.
    constexpr double kLimit = 9.2e18;  // just inside the 64-bit range
    return static_cast<int64_t>(std::clamp(us, -kLimit, kLimit));
}

// Script code gives times in seconds while the settings keep microseconds, so the time setters go
// through Micros and their getters through Seconds. A new time setting needs both conversions.
BUILTIN(bi_gesture_drag_time) { Gesture_Settings.dragTime = Micros(KTGetReal(args, 0)); }
// Distances, speeds and angles are stored as given, with no range check here. They are held as
// float, so 0.1 reads back as roughly 0.1000000015 and should not be compared exactly.
BUILTIN(bi_gesture_drag_distance) { Gesture_Settings.dragDistance = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_flick_speed) { Gesture_Settings.flickSpeed = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_double_tap_time) { Gesture_Settings.doubleTapTime = Micros(KTGetReal(args, 0)); }
BUILTIN(bi_gesture_double_tap_distance) { Gesture_Settings.doubleTapDistance = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_pinch_distance) { Gesture_Settings.pinchDistance = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_pinch_angle_towards) { Gesture_Settings.pinchAngleTowards = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_pinch_angle_away) { Gesture_Settings.pinchAngleAway = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_rotate_time) { Gesture_Settings.rotateTime = Micros(KTGetReal(args, 0)); }
BUILTIN(bi_gesture_rotate_angle) { Gesture_Settings.rotateAngle = KTGetFloat(args, 0); }
BUILTIN(bi_gesture_tap_count) { Gesture_Settings.tapCount = KTGetBool(args, 0); }

// Inverse of Micros: 160000 gives 0.16. Whatever fraction of a microsecond Micros dropped does not
// come back.
double Seconds(int64_t us) { return static_cast<double>(us) / 1000000.0; }

BUILTIN(bi_gesture_get_drag_time) { Result_Real(result, Seconds(Gesture_Settings.dragTime)); }
BUILTIN(bi_gesture_get_drag_distance) { Result_Real(result, Gesture_Settings.dragDistance); }
BUILTIN(bi_gesture_get_flick_speed) { Result_Real(result, Gesture_Settings.flickSpeed); }
BUILTIN(bi_gesture_get_double_tap_time) { Result_Real(result, Seconds(Gesture_Settings.doubleTapTime)); }
BUILTIN(bi_gesture_get_double_tap_distance) { Result_Real(result, Gesture_Settings.doubleTapDistance); }
BUILTIN(bi_gesture_get_pinch_distance) { Result_Real(result, Gesture_Settings.pinchDistance); }
BUILTIN(bi_gesture_get_pinch_angle_towards) { Result_Real(result, Gesture_Settings.pinchAngleTowards); }
BUILTIN(bi_gesture_get_pinch_angle_away) { Result_Real(result, Gesture_Settings.pinchAngleAway); }
BUILTIN(bi_gesture_get_rotate_time) { Result_Real(result, Seconds(Gesture_Settings.rotateTime)); }
BUILTIN(bi_gesture_get_rotate_angle) { Result_Real(result, Gesture_Settings.rotateAngle); }
// The flag is returned as the number 1 or 0, not as a boolean value.
BUILTIN(bi_gesture_get_tap_count) { Result_Real(result, Gesture_Settings.tapCount ? 1 : 0); }

}  // namespace

// Ties each script name to its handler. The handlers have internal linkage, so this function is
// the way they become reachable from outside the file.
void Gesture_RegisterBuiltins()
{
    // The last number matches the arguments a handler reads: the setters take index 0 of args and
    // are registered with 1.
    FUNCTION_REGISTER("gesture_drag_time", bi_gesture_drag_time, 1);
    FUNCTION_REGISTER("gesture_drag_distance", bi_gesture_drag_distance, 1);
    FUNCTION_REGISTER("gesture_flick_speed", bi_gesture_flick_speed, 1);
    FUNCTION_REGISTER("gesture_double_tap_time", bi_gesture_double_tap_time, 1);
    FUNCTION_REGISTER("gesture_double_tap_distance", bi_gesture_double_tap_distance, 1);
    FUNCTION_REGISTER("gesture_pinch_distance", bi_gesture_pinch_distance, 1);
    FUNCTION_REGISTER("gesture_pinch_angle_towards", bi_gesture_pinch_angle_towards, 1);
    FUNCTION_REGISTER("gesture_pinch_angle_away", bi_gesture_pinch_angle_away, 1);
    FUNCTION_REGISTER("gesture_rotate_time", bi_gesture_rotate_time, 1);
    FUNCTION_REGISTER("gesture_rotate_angle", bi_gesture_rotate_angle, 1);
    FUNCTION_REGISTER("gesture_tap_count", bi_gesture_tap_count, 1);
    // The getters never touch args, hence the 0.
    FUNCTION_REGISTER("gesture_get_drag_time", bi_gesture_get_drag_time, 0);
    FUNCTION_REGISTER("gesture_get_drag_distance", bi_gesture_get_drag_distance, 0);
    FUNCTION_REGISTER("gesture_get_flick_speed", bi_gesture_get_flick_speed, 0);
    FUNCTION_REGISTER("gesture_get_double_tap_time", bi_gesture_get_double_tap_time, 0);
    FUNCTION_REGISTER("gesture_get_double_tap_distance", bi_gesture_get_double_tap_distance, 0);
    FUNCTION_REGISTER("gesture_get_pinch_distance", bi_gesture_get_pinch_distance, 0);
    FUNCTION_REGISTER("gesture_get_pinch_angle_towards", bi_gesture_get_pinch_angle_towards, 0);
    FUNCTION_REGISTER("gesture_get_pinch_angle_away", bi_gesture_get_pinch_angle_away, 0);
    FUNCTION_REGISTER("gesture_get_rotate_time", bi_gesture_get_rotate_time, 0);
    FUNCTION_REGISTER("gesture_get_rotate_angle", bi_gesture_get_rotate_angle, 0);
    FUNCTION_REGISTER("gesture_get_tap_count", bi_gesture_get_tap_count, 0);
}
