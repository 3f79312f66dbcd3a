// Touch gestures: the touch histories, the gesture objects and their events.
#include "IO/IO_Gesture.h"

#include "Code/Instance.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_OS.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

// The code below compares the distances in here with inches, the times with microseconds and the
// flick speed with inches per second, and takes the angles in degrees.
GestureSettings Gesture_Settings;

namespace {

constexpr int kRingSamples = 64;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.2957763671875f;
// When both fingers have moved, StartPinches wants their motions to lie within this many degrees
// of exactly opposite.
constexpr float kOppositeMotionAngle = 45.0f;
constexpr float kPi = 3.14159265358979f;

struct TouchSample
{
    int64_t time = 0;      // µs
    int32_t x = 0, y = 0;  // window pixels
    float inchX = 0.0f, inchY = 0.0f;
    float velocityX = 0.0f, velocityY = 0.0f;  // inches per second
};

// One touch from press to release. After the release it stays in the list, marked finished, for
// the rest of that step, so that a two-finger gesture can still read the last positions for its
// end event; UpdateTracks drops it in the next step.
struct TouchTrack
{
    int32_t device = 0;
    int32_t id = 0;
    // The press itself. It is kept outside the ring because the ring overwrites its oldest sample
    // once 64 are held, while StartPinches measures motion from here.
    TouchSample first;
    std::array<TouchSample, kRingSamples> ring;
    int count = 0;  // samples held, newest at (write - 1)
    int write = 0;
    bool finished = false;
    int64_t finishTime = 0;

    // The k-th newest sample (0 the latest); k must be below count.
    const TouchSample& Sample(int k) const { return ring[(write - 1 - k + 2 * kRingSamples) % kRingSamples]; }
    const TouchSample& Latest() const { return Sample(0); }

    void Add(TouchSample s)
    {
        if (count > 0) {
            const TouchSample& previous = Latest();
            const float seconds = static_cast<float>(s.time - previous.time) / 1e6f;
            // Two samples with the same time would divide by zero; the velocity then stays 0.
            if (seconds > 0.0f) {
                s.velocityX = (s.inchX - previous.inchX) / seconds;
                s.velocityY = (s.inchY - previous.inchY) / seconds;
            }
        }
        ring[write] = s;
        write = (write + 1) % kRingSamples;
        if (count < kRingSamples) ++count;
    }
};

struct GestureEventRecord
{
    int32_t type = 0;  // the local subtype
    int32_t map = -1;
    uint64_t mapSerial = 0;  // the map's serial: a handler may destroy it, and its id be taken again
    // Ids rather than pointers: a handler may destroy an instance before its turn, and Dispatch
    // looks each id up again.
    std::vector<int32_t> targets;
};

class CGesture;

struct GestureState
{
    std::vector<std::unique_ptr<TouchTrack>> tracks;
    std::vector<std::unique_ptr<CGesture>> gestures;
    std::vector<GestureEventRecord> events;
    // Track ids rise with each press while a device number returns, so a gesture holding an old id
    // cannot take a later touch of the same device for its own.
    int32_t nextTrackId = 0;
    int32_t nextGestureId = 0;
};
GestureState s_state;

// The fallback of 96 keeps the divisions by the density valid when the system reports none.
float DpiX()
{
    const float d = OS_GetDPIX();
    return d > 0.0f ? d : 96.0f;
}

float DpiY()
{
    const float d = OS_GetDPIY();
    return d > 0.0f ? d : 96.0f;
}

// A device counts as a finger on the screen while its button 1 is down.
bool Held(int device) { return IO_ButtonDown(1, device); }

TouchSample SampleOf(int device, int64_t now)
{
    TouchSample s;
    s.time = now;
    s.x = Pointer_GetRawX(device);
    s.y = Pointer_GetRawY(device);
    s.inchX = static_cast<float>(s.x) / DpiX();
    s.inchY = static_cast<float>(s.y) / DpiY();
    return s;
}

TouchTrack* FindTrack(int32_t id)
{
    for (auto& t : s_state.tracks)
        if (t->id == id) return t.get();
    return nullptr;
}

float Seconds(int64_t us) { return static_cast<float>(us) / 1e6f; }

void RoomPoint(int view, float x, float y, float& roomX, float& roomY)
{
    int rx = 0, ry = 0;
    // A view of -1 means that none was found, and the point is then mapped to the room directly.
    // Fractions of a pixel are cut off before the mapping, which matters for two-finger midpoints.
    if (view >= 0)
        Window_MapPointToView(view, static_cast<int>(x), static_cast<int>(y), rx, ry);
    else
        Window_MapPointToRoom(static_cast<int>(x), static_cast<int>(y), rx, ry);
    roomX = static_cast<float>(rx);
    roomY = static_cast<float>(ry);
}

void GuiPoint(float x, float y, float& guiX, float& guiY) { Window_MapPointToGUI(x, y, guiX, guiY); }

int NewMap() { return DS_MapCreateFromPairs(0); }

void Put(int map, const char* key, double value) { DS_MapAddRealPair(map, key, value); }

void Queue(int type, int map, const std::vector<int32_t>& targets)
{
    // The targets are copied, so the record outlives the gesture that queued it. The record also
    // takes over the map, which FreeEvents destroys.
    s_state.events.push_back({type, map, DS_MapSerialById(map), targets});
}

// The angle of the vector (dx, dy): 0 points down the screen, growing counter-clockwise as seen.
float AngleOf(float dx, float dy)
{
    const float length = std::sqrt(dx * dx + dy * dy);
    // The length must not be 0, which the callers check first. Rounding can push the quotient just
    // past 1, where acos has no result, hence the clamp. (0, 1) gives 0 and (1, 0) gives pi / 2;
    // (-1, 0) also starts as pi / 2 and is mirrored below to 3 pi / 2.
    float a = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
    if (dx < 0.0f) a = 2.0f * kPi - a;
    return a;
}

// Brings a difference of two angles to the short way round: from 350 to 10 degrees the plain
// difference is -340, which becomes +20.
float Wrap(float a)
{
    while (a > kPi)
        a -= 2.0f * kPi;
    while (a < -kPi)
        a += 2.0f * kPi;
    return a;
}

// ---- Gestures ---------------------------------------------------------------------------

class CGesture
{
public:
    explicit CGesture(int type, int64_t now)
        : id(s_state.nextGestureId++), type(type), startTime(now), lastUpdateTime(now)
    {
    }
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    // StartOneFinger asks this of every gesture, so a held device gets a new one-finger gesture
    // only when no other gesture uses it.
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTouch(int32_t) const { return false; }
    virtual int GetTouchCount() const { return 1; }

    int32_t id;
    int32_t type;  // 0 undecided, 1 tap, 2 double tap, 3 drag, 4 pinch, 5 rotate
    std::vector<int32_t> targets;
    // Gesture_ProcessFrame removes a gesture only at -1, after the step's events have been
    // dispatched.
    int32_t state = 0;  // -2 new, 0 started, 1 and 2 running, -1 finished
    int64_t startTime;
    int64_t lastUpdateTime;
};

// May run while Gesture_ProcessFrame walks the list. The vector can move its pointers then, but
// the gestures themselves stay where they are.
void Add(std::unique_ptr<CGesture> g) { s_state.gestures.push_back(std::move(g)); }

// Follows one device by its raw position and keeps three points: where the gesture started, where
// the finger is and where it was one update earlier. The subclasses hand over to each other by
// adding a successor and setting their own state to -1, passing the start point and the view
// along.
class CSingleFingerGesture : public CGesture
{
public:
    CSingleFingerGesture(int type, int64_t now, int device, int x, int y, int startX, int startY)
        : CGesture(type, now), device(device), currentX(x), currentY(y), previousX(x), previousY(y), startX(startX),
          startY(startY)
    {
    }
    bool UsesDevice(int d) const override { return d == device; }

    // Called only while the finger is held. On the step of the release the positions and deltas
    // therefore still describe the last held step.
    void UpdateMotion(int64_t now)
    {
        previousX = currentX;
        previousY = currentY;
        currentX = Pointer_GetRawX(device);
        currentY = Pointer_GetRawY(device);
        deltaX = currentX - previousX;
        deltaY = currentY - previousY;
        if (now > lastUpdateTime)
            speed = Gesture_Distance(static_cast<float>(deltaX), static_cast<float>(deltaY)) /
                    Seconds(now - lastUpdateTime);
        // The first view found is kept, so a gesture that crosses into another view goes on
        // reporting in the coordinates of the first.
        if (view == -1) view = Window_FindViewAt(currentX, currentY);
    }

    // The map of a one-finger event at (x, y) coming from (px, py).
    int MakeEvent(int x, int y, int px, int py) const
    {
        // The new map belongs to nobody until it is given to Queue, so each caller has to queue
        // it.
        const int map = NewMap();
        float roomX, roomY, roomPX, roomPY, guiX, guiY, guiPX, guiPY, roomSX, roomSY, guiSX, guiSY;
        RoomPoint(view, float(x), float(y), roomX, roomY);
        RoomPoint(view, float(px), float(py), roomPX, roomPY);
        RoomPoint(view, float(startX), float(startY), roomSX, roomSY);
        GuiPoint(float(x), float(y), guiX, guiY);
        GuiPoint(float(px), float(py), guiPX, guiPY);
        GuiPoint(float(startX), float(startY), guiSX, guiSY);
        Put(map, "gesture", id);
        Put(map, "touch", device);
        Put(map, "posX", roomX);
        Put(map, "posY", roomY);
        Put(map, "rawposX", x);
        Put(map, "rawposY", y);
        Put(map, "guiposX", guiX);
        Put(map, "guiposY", guiY);
        // The differences are taken after the mapping, so diffX is in room units, rawdiffX in
        // window pixels and guidiffX in GUI units.
        Put(map, "diffX", roomX - roomPX);
        Put(map, "diffY", roomY - roomPY);
        Put(map, "rawdiffX", x - px);
        Put(map, "rawdiffY", y - py);
        Put(map, "guidiffX", guiX - guiPX);
        Put(map, "guidiffY", guiY - guiPY);
        Put(map, "rawstartposX", startX);
        Put(map, "rawstartposY", startY);
        Put(map, "guistartposX", guiSX);
        Put(map, "guistartposY", guiSY);
        Put(map, "viewstartposX", roomSX);
        Put(map, "viewstartposY", roomSY);
        return map;
    }

    // Still a press in place: the drag time has not run out and the frame moved little.
    bool StillPressing(int64_t now) const
    {
        // deltaX and deltaY are the motion of the last step, not the way from the start. A slow
        // slide therefore stays a press until the drag time runs out, while one quick step ends it
        // at once.
        return now - startTime <= Gesture_Settings.dragTime &&
               Gesture_Distance(float(deltaX), float(deltaY)) <= Gesture_Settings.dragDistance;
    }

    void MakeDrag(int64_t now, int x, int y);
    void MakeDoubleTap(int64_t now);

    int32_t device;
    int32_t view = -1;
    int32_t currentX, currentY, previousX, previousY, startX, startY;
    int32_t deltaX = 0, deltaY = 0;
    float speed = 0.0f;
};

// Queues a start, then one dragging event for each step in which the finger moved, then an end and
// possibly a flick.
class CGestureDrag final : public CSingleFingerGesture
{
public:
    using CSingleFingerGesture::CSingleFingerGesture;

    void Update(int64_t now) override
    {
        if (state == 0) {
            // The targets are chosen once, at the start point, and gathered over all four drag
            // events. An instance grabbed here keeps receiving the drag after the finger has left
            // it; Dispatch later skips those that lack the particular event.
            Gesture_CollectTargets(ev_gesture, ev_gesture_drag_start, startX, startY, targets, false);
            for (int sub : {ev_gesture_dragging, ev_gesture_drag_end, ev_gesture_flick})
                Gesture_CollectTargets(ev_gesture, sub, startX, startY, targets, true);
            Queue(ev_gesture_drag_start, MakeEvent(startX, startY, startX, startY), targets);
            state = 1;
            return;
        }
        if (Held(device)) {
            UpdateMotion(now);
            // A resting finger queues nothing, but this update has made previous equal to current,
            // so a release after a rest has no speed and is no flick.
            if (currentX == previousX && currentY == previousY) return;
            Queue(ev_gesture_dragging, MakeEvent(currentX, currentY, previousX, previousY), targets);
            return;
        }
        const int map = MakeEvent(currentX, currentY, previousX, previousY);
        // lastUpdateTime is still the time of the previous step, because Gesture_ProcessFrame sets
        // it after Update returns.
        const float seconds = Seconds(now - lastUpdateTime);
        float flickSpeed = 0.0f;
        if (seconds > 0.0f) {
            // The speed is cut to whole pixels per second before it becomes inches: 24 pixels in
            // 0.125 s are 192 pixels per second, or 2 inches per second at 96 dots per inch.
            const float vx = std::trunc(float(currentX - previousX) / seconds);
            const float vy = std::trunc(float(currentY - previousY) / seconds);
            flickSpeed = std::sqrt((vy / DpiY()) * (vy / DpiY()) + (vx / DpiX()) * (vx / DpiX()));
        }
        const bool flick = flickSpeed > Gesture_Settings.flickSpeed;
        Put(map, "isflick", flick ? 1 : 0);
        Queue(ev_gesture_drag_end, map, targets);
        if (flick) {
            std::vector<int32_t> flickTargets = targets;
            // A flick also reaches the instances under the point of release, in addition to the
            // targets of the drag.
            Gesture_CollectTargets(ev_gesture, ev_gesture_flick, currentX, currentY, flickTargets, true);
            Queue(ev_gesture_flick, MakeEvent(currentX, currentY, previousX, previousY), flickTargets);
        }
        state = -1;
    }
};

// Begins when a short press is lifted and waits for a further press. With tapCount set it reports
// each tap at once and numbers it; otherwise it holds the tap back until a double tap is ruled
// out.
class CGestureTap : public CSingleFingerGesture
{
public:
    using CSingleFingerGesture::CSingleFingerGesture;

    void Update(int64_t now) override
    {
        const bool held = Held(device);
        if (held) UpdateMotion(now);
        if (Gesture_Settings.tapCount)
            UpdateCounting(now, held);
        else
            UpdateSingle(now, held);
    }

    int32_t tapCount = 0;

protected:
    void QueueTap(int count, int x, int y, int px, int py)
    {
        const int map = MakeEvent(x, y, px, py);
        Put(map, "tapcount", count);
        // Targets are looked up afresh for each tap, at its own position, since a series of taps
        // may find other instances there.
        std::vector<int32_t> at;
        Gesture_CollectTargets(ev_gesture, ev_gesture_tap, x, y, at, false);
        Queue(ev_gesture_tap, map, at);
    }

private:
    // State 0 reports the first tap, state 1 waits for a press and state 2 for its release. Three
    // quick taps go 0, 1, 2, 1, 2, 1 and report the counts 1, 2 and 3; a CGestureDoubleTap made at
    // the second press runs alongside.
    void UpdateCounting(int64_t now, bool held)
    {
        if (state == 0) {
            tapCount = 1;
            QueueTap(1, currentX, currentY, previousX, previousY);
            startTime = now;
            state = 1;
        } else if (state == 1) {
            // startTime is set again at every change of state, so the limit runs from the latest
            // release and not from the first tap.
            if (now - startTime > Gesture_Settings.doubleTapTime) {
                state = -1;
            } else if (held) {
                // Measured from the start of the first press, which does not move as the taps go
                // on. A press too far away ends the series, and StartOneFinger gives that press a
                // gesture of its own later in the same step.
                if (Gesture_Distance(float(currentX - startX), float(currentY - startY)) <
                    Gesture_Settings.doubleTapDistance) {
                    startTime = now;
                    state = 2;
                    // Only the second press makes a double tap; the third and later ones just
                    // raise the count.
                    if (tapCount == 1) MakeDoubleTap(now);
                } else {
                    state = -1;
                }
            }
        } else if (state == 2) {
            if (held) {
                // A press held too long or moved too far is no tap. It becomes a drag, and the
                // series ends without counting it.
                if (StillPressing(now)) return;
                MakeDrag(now, startX, startY);
                state = -1;
                return;
            }
            ++tapCount;
            QueueTap(tapCount, currentX, currentY, previousX, previousY);
            startTime = now;
            state = 1;
        }
    }

    void UpdateSingle(int64_t now, bool held)
    {
        // No second press came in time, so the tap that was held back is reported now. startTime
        // is the moment of the release, when this gesture was made.
        if (now - startTime > Gesture_Settings.doubleTapTime) {
            QueueTap(1, currentX, currentY, previousX, previousY);
            state = -1;
            return;
        }
        if (!held) return;
        // A press near the first becomes a double tap and the single tap is not reported. A press
        // elsewhere settles the first tap at once.
        if (Gesture_Distance(float(currentX - startX), float(currentY - startY)) < Gesture_Settings.doubleTapDistance)
            MakeDoubleTap(now);
        else
            QueueTap(1, currentX, currentY, previousX, previousY);
        state = -1;
    }
};

// Made at the second press and reported at its release, provided that press stays short and still.
class CGestureDoubleTap final : public CGestureTap
{
public:
    using CGestureTap::CGestureTap;

    void Update(int64_t now) override
    {
        if (Held(device)) {
            UpdateMotion(now);
            if (StillPressing(now)) return;
            // In counting mode the CGestureTap that made this gesture is still running and makes
            // the drag itself; doing it here as well would start two drags for one finger.
            if (!Gesture_Settings.tapCount) {
                MakeDrag(now, startX, startY);
                // The first tap was held back in case it became a double tap.
                QueueTap(1, startX, startY, startX, startY);
            }
            state = -1;
            return;
        }
        const int map = MakeEvent(currentX, currentY, previousX, previousY);
        std::vector<int32_t> at;
        Gesture_CollectTargets(ev_gesture, ev_gesture_double_tap, currentX, currentY, at, false);
        Queue(ev_gesture_double_tap, map, at);
        state = -1;
    }
};

// What each new press begins as. A release while it is still a press makes it a tap; a long hold
// or a quick motion makes it a drag.
class CGestureUnknown final : public CSingleFingerGesture
{
public:
    using CSingleFingerGesture::CSingleFingerGesture;

    void Update(int64_t now) override
    {
        if (Held(device)) {
            UpdateMotion(now);
            if (StillPressing(now)) return;
            MakeDrag(now, startX, startY);
        } else {
            // The tap starts its clock at the release but keeps the original start point, from
            // which the distance of the next press is measured.
            auto tap = std::make_unique<CGestureTap>(1, now, device, currentX, currentY, startX, startY);
            tap->view = view;
            // The constructor sets previous to the current point; these two lines restore the last
            // motion, so the differences in the tap event are not always 0.
            tap->previousX = previousX;
            tap->previousY = previousY;
            Add(std::move(tap));
        }
        state = -1;
    }
};

void CSingleFingerGesture::MakeDrag(int64_t now, int x, int y)
{
    // Start and current position are both the press point, not where the finger is now. The first
    // dragging event thus covers the whole way from there, including motion made before the drag
    // was recognised.
    auto drag = std::make_unique<CGestureDrag>(3, now, device, x, y, x, y);
    drag->view = view;
    Add(std::move(drag));
}

void CSingleFingerGesture::MakeDoubleTap(int64_t now)
{
    // The double tap starts at the second press, so a drag that grows out of it begins there too.
    auto doubleTap = std::make_unique<CGestureDoubleTap>(2, now, device, currentX, currentY, currentX, currentY);
    doubleTap->view = view;
    Add(std::move(doubleTap));
}

// ---- Two fingers ------------------------------------------------------------------------

class CTwoFingerGesture : public CGesture
{
public:
    CTwoFingerGesture(int type, int64_t now, int32_t track1, int32_t track2)
        : CGesture(type, now), track1(track1), track2(track2)
    {
    }
    // While a pinch or rotation lives, this keeps StartOneFinger from giving its two devices new
    // gestures.
    bool UsesDevice(int device) const override
    {
        const TouchTrack* a = FindTrack(track1);
        const TouchTrack* b = FindTrack(track2);
        return (a != nullptr && a->device == device) || (b != nullptr && b->device == device);
    }
    bool UsesTouch(int32_t id) const override { return id == track1 || id == track2; }
    int GetTouchCount() const override { return 2; }

protected:
    // Both tracks, or false when either is gone or finished.
    bool Tracks(TouchTrack*& a, TouchTrack*& b) const
    {
        // Both pointers are set even when the result is false, and either may be null then.
        a = FindTrack(track1);
        b = FindTrack(track2);
        return a != nullptr && b != nullptr && !a->finished && !b->finished && a->count > 0 && b->count > 0;
    }

    // The keys both kinds share, then the midpoint under the names given.
    int MakeMap(const TouchTrack* a, const TouchTrack* b, const char* const midKeys[6]) const
    {
        const int map = NewMap();
        Put(map, "gesture", id);
        Put(map, "touch1", a != nullptr ? a->device : -1);
        Put(map, "touch2", b != nullptr ? b->device : -1);
        const TouchTrack* both[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            const TouchTrack* t = both[i];
            // A track that is gone reports device -1 and the position 0, 0; one that finished in
            // this step still has its last position.
            const float x = t != nullptr && t->count > 0 ? float(t->Latest().x) : 0.0f;
            const float y = t != nullptr && t->count > 0 ? float(t->Latest().y) : 0.0f;
            float roomX, roomY, guiX, guiY;
            RoomPoint(view, x, y, roomX, roomY);
            GuiPoint(x, y, guiX, guiY);
            const std::string n = std::to_string(i + 1);
            Put(map, ("posX" + n).c_str(), roomX);
            Put(map, ("posY" + n).c_str(), roomY);
            Put(map, ("rawposX" + n).c_str(), x);
            Put(map, ("rawposY" + n).c_str(), y);
            Put(map, ("guiposX" + n).c_str(), guiX);
            Put(map, ("guiposY" + n).c_str(), guiY);
        }
        float roomX, roomY, guiX, guiY;
        // The midpoint is the one stored by the last call of Midpoint, so an end event repeats the
        // last live midpoint.
        RoomPoint(view, midX, midY, roomX, roomY);
        GuiPoint(midX, midY, guiX, guiY);
        Put(map, midKeys[0], roomX);
        Put(map, midKeys[1], roomY);
        Put(map, midKeys[2], midX);
        Put(map, midKeys[3], midY);
        Put(map, midKeys[4], guiX);
        Put(map, midKeys[5], guiY);
        return map;
    }

    void Midpoint(const TouchTrack* a, const TouchTrack* b)
    {
        midX = (float(a->Latest().x) + float(b->Latest().x)) * 0.5f;
        midY = (float(a->Latest().y) + float(b->Latest().y)) * 0.5f;
    }

    static bool Moved(const TouchTrack* t)
    {
        // Compares the last two samples only; a touch with a single sample has not moved.
        return t->count > 1 && (t->Sample(0).x != t->Sample(1).x || t->Sample(0).y != t->Sample(1).y);
    }

    int32_t track1, track2;
    int32_t view = -1;
    float midX = 0.0f, midY = 0.0f;
};

// MakeMap writes by index, so the order must stay room, raw window and GUI, x before y in each
// pair.
const char* const kMidpointKeys[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                      "rawmidpointY", "guimidpointX", "guimidpointY"};
const char* const kPivotKeys[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};

float InchDistance(const TouchTrack* a, const TouchTrack* b)
{
    const float dx = b->Latest().inchX - a->Latest().inchX;
    const float dy = b->Latest().inchY - a->Latest().inchY;
    return std::sqrt(dx * dx + dy * dy);
}

class CGesturePinch final : public CTwoFingerGesture
{
public:
    using CTwoFingerGesture::CTwoFingerGesture;

    void Update(int64_t) override
    {
        TouchTrack *a, *b;
        const bool live = Tracks(a, b);
        if (state == 0) {
            // StartPinches runs after the updates, so this first one comes a step later. If a
            // finger has been lifted in between, the gesture ends without any event.
            if (!live) {
                state = -1;
                return;
            }
            Midpoint(a, b);
            // As with a drag, the targets of all four pinch events are gathered once, here under
            // the first midpoint, and serve until the end.
            Gesture_CollectTargets(ev_gesture, ev_gesture_pinch_in, int(midX), int(midY), targets, false);
            for (int sub : {ev_gesture_pinch_out, ev_gesture_pinch_start, ev_gesture_pinch_end})
                Gesture_CollectTargets(ev_gesture, sub, int(midX), int(midY), targets, true);
            startDistance = lastDistance = InchDistance(a, b);
            // Must precede the first map, which converts its positions through the view.
            view = Window_FindViewAt(int(midX), int(midY));
            QueueScaled(ev_gesture_pinch_start, a, b, 1.0f, 1.0f);
            state = 1;
            return;
        }
        if (!live) {
            QueueScaled(ev_gesture_pinch_end, FindTrack(track1), FindTrack(track2), 1.0f, 1.0f);
            state = -1;
            return;
        }
        if (!Moved(a) && !Moved(b)) return;
        Midpoint(a, b);
        const float d = InchDistance(a, b);
        // The absolute scale refers to the start, the relative one to the last change. Fingers 2,
        // 3 and then 4 inches apart give 1.5 for both at first, then about 1.33 relative and 2
        // absolute.
        const float absolute = startDistance > 0.0f ? d / startDistance : 1.0f;
        if (!(lastDistance > 0.0f)) return;
        const float relative = d / lastDistance;
        lastDistance = d;
        // Fingers that move together keep their distance, the ratio is 1 and no event is queued.
        if (relative > 1.0f)
            QueueScaled(ev_gesture_pinch_out, a, b, relative, absolute);
        else if (relative < 1.0f)
            QueueScaled(ev_gesture_pinch_in, a, b, relative, absolute);
    }

private:
    void QueueScaled(int type, const TouchTrack* a, const TouchTrack* b, float relative, float absolute)
    {
        const int map = MakeMap(a, b, kMidpointKeys);
        Put(map, "relativescale", relative);
        Put(map, "absolutescale", absolute);
        Queue(type, map, targets);
    }

    float startDistance = 0.0f;
    float lastDistance = 0.0f;
};

// Works like the pinch but follows the direction from the first finger to the second.
class CGestureRotate final : public CTwoFingerGesture
{
public:
    using CTwoFingerGesture::CTwoFingerGesture;

    void Update(int64_t) override
    {
        TouchTrack *a, *b;
        const bool live = Tracks(a, b);
        if (state == 0) {
            if (!live) {
                state = -1;
                return;
            }
            Midpoint(a, b);
            Gesture_CollectTargets(ev_gesture, ev_gesture_rotating, int(midX), int(midY), targets, false);
            for (int sub : {ev_gesture_rotate_start, ev_gesture_rotate_end})
                Gesture_CollectTargets(ev_gesture, sub, int(midX), int(midY), targets, true);
            lastAngle = AngleBetween(a, b);
            accumulated = 0.0f;
            view = Window_FindViewAt(int(midX), int(midY));
            QueueAngles(ev_gesture_rotate_start, a, b, 0.0f);
            state = 1;
            return;
        }
        if (!live) {
            QueueAngles(ev_gesture_rotate_end, FindTrack(track1), FindTrack(track2), 0.0f);
            state = -1;
            return;
        }
        const float dx = b->Latest().inchX - a->Latest().inchX;
        const float dy = b->Latest().inchY - a->Latest().inchY;
        // Fingers on the same spot have no direction, and AngleOf would divide by zero. The last
        // angle stays in place until they part.
        if (!(std::sqrt(dx * dx + dy * dy) > 1.1878912e-24f)) return;
        const float angle = AngleOf(dx, dy);
        if (angle == lastAngle) return;
        Midpoint(a, b);
        // Angles jump between 0 and 2 pi when the line passes straight down; Wrap turns that jump
        // into the small step it was. The sum is not wrapped, so two full turns give an absolute
        // angle of 720 degrees.
        const float change = Wrap(angle - lastAngle);
        accumulated += change;
        lastAngle = angle;
        QueueAngles(ev_gesture_rotating, a, b, change);
    }

private:
    static float AngleBetween(const TouchTrack* a, const TouchTrack* b)
    {
        const float dx = b->Latest().inchX - a->Latest().inchX;
        const float dy = b->Latest().inchY - a->Latest().inchY;
        return std::sqrt(dx * dx + dy * dy) > 1.1878912e-24f ? AngleOf(dx, dy) : 0.0f;
    }

    void QueueAngles(int type, const TouchTrack* a, const TouchTrack* b, float change)
    {
        const int map = MakeMap(a, b, kPivotKeys);
        Put(map, "relativeangle", change * kRadToDeg);
        Put(map, "absoluteangle", accumulated * kRadToDeg);
        Queue(type, map, targets);
    }

    float lastAngle = 0.0f;
    float accumulated = 0.0f;
};

// ---- The step ---------------------------------------------------------------------------

// Destroys the maps of the last step's events, and only those: a handler may
// have destroyed one and given its id to a map of its own.
void FreeEvents()
{
    for (GestureEventRecord& e : s_state.events)
        if (e.map >= 0) DS_MapDestroyIfSerial(e.map, e.mapSerial);
    s_state.events.clear();
}

// Runs before the gestures are updated, so they see this step's samples and releases. Tracks
// finished in the last step go first, then the rest take a sample or are marked finished, and held
// devices without a track get one.
void UpdateTracks(int64_t now)
{
    auto& tracks = s_state.tracks;
    std::erase_if(tracks, [](const std::unique_ptr<TouchTrack>& t) { return t->finished; });
    for (auto& t : tracks) {
        if (Held(t->device)) {
            t->Add(SampleOf(t->device, now));
        } else {
            t->finished = true;
            t->finishTime = now;
        }
    }
    for (int device = 0; device < kIODevices; ++device) {
        if (!Held(device)) continue;
        bool has = false;
        // A track that finished above did so because its device is not held, so it cannot stand in
        // the way of a new press here.
        for (auto& t : tracks)
            has |= t->device == device;
        if (has) continue;
        auto track = std::make_unique<TouchTrack>();
        track->device = device;
        track->id = s_state.nextTrackId++;
        track->Add(SampleOf(device, now));
        track->first = track->Latest();
        tracks.push_back(std::move(track));
    }
}

// Draws from the same counter as the other input events, so the stamps of both keep one order.
int64_t TakeStamp() { return Instance_State.stepStamp++; }

void Dispatch()
{
    ObjectEventState& es = Object_EventState;
    for (size_t i = 0; i < s_state.events.size(); ++i) {
        // Copied: a handler may start nothing here, but the record list must stay valid.
        const GestureEventRecord record = s_state.events[i];
        // Set for the instance handlers and for the global event below, and put back to -1 before
        // the next record.
        es.eventDataMap = record.map;
        const int64_t stamp = TakeStamp();
        for (int32_t id : record.targets) {
            CInstance* inst = InstanceIdTable_Find(id);
            // The target was chosen earlier; handlers that have run since may have destroyed or
            // deactivated it.
            if (inst == nullptr || !inst->IsActive() || inst->m_stepStamp > stamp || inst->m_pObject == nullptr)
                continue;
            // The target list is shared by several subtypes of one gesture, so an instance that
            // listens only for the end of a drag is also listed for its start and is skipped here.
            if (!inst->m_pObject->HasEvent(ev_gesture, record.type)) continue;
            PerformEventInstance(inst, inst, ev_gesture, record.type);
        }
        Event_PerformAll(ev_gesture, record.type + kGestureGlobalOffset);
        es.eventDataMap = -1;
    }
}

// A pair already taken: the kind asked uses both tracks, or any two-finger gesture uses one of them alone.
template <typename Kind> bool PairTaken(int32_t a, int32_t b)
{
    // With a pinch on tracks 3 and 4, a rotation of 3 and 4 may still start, but a second pinch of
    // that pair may not, and neither kind may pair 3 with 5.
    for (auto& g : s_state.gestures) {
        if (g->GetTouchCount() != 2) continue;
        const bool usesA = g->UsesTouch(a), usesB = g->UsesTouch(b);
        if (usesA && usesB && dynamic_cast<Kind*>(g.get()) != nullptr) return true;
        if (usesA != usesB) return true;
    }
    return false;
}

// Looks at each pair of live touches and starts a pinch when their motion since the press runs
// along the line between them, towards or away from each other. It runs every step, and a pair
// that does not qualify yet is tried again in the next.
void StartPinches(int64_t now)
{
    // A larger cosine means a smaller angle, so the tests below compare cosines and need no acos.
    const float cosTowards = std::cos(Gesture_Settings.pinchAngleTowards * kDegToRad);
    const float cosAway = std::cos(Gesture_Settings.pinchAngleAway * kDegToRad);
    const float cosOpposite = std::cos(kOppositeMotionAngle * kDegToRad);
    auto& tracks = s_state.tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        for (size_t j = i + 1; j < tracks.size(); ++j) {
            TouchTrack* a = tracks[i].get();
            TouchTrack* b = tracks[j].get();
            if (a->finished || b->finished || a->count == 0 || b->count == 0) continue;
            if (PairTaken<CGesturePinch>(a->id, b->id)) continue;
            const float ax = a->Latest().inchX - a->first.inchX, ay = a->Latest().inchY - a->first.inchY;
            const float bx = b->Latest().inchX - b->first.inchX, by = b->Latest().inchY - b->first.inchY;
            const float aLength = std::sqrt(ax * ax + ay * ay), bLength = std::sqrt(bx * bx + by * by);
            // One finger over the minimum distance is enough; the other may rest, as when a thumb
            // stays in place.
            if (!(aLength > Gesture_Settings.pinchDistance) && !(bLength > Gesture_Settings.pinchDistance)) continue;
            float ux = b->Latest().inchX - a->Latest().inchX, uy = b->Latest().inchY - a->Latest().inchY;
            const float uLength = std::sqrt(ux * ux + uy * uy);
            if (!(uLength > 0.0f)) continue;
            ux /= uLength;
            uy /= uLength;
            // A finger that moved less than a thousandth of an inch has no usable direction, and
            // its length may be 0, which the divisions below could not take.
            const bool aStill = aLength < 0.001f, bStill = bLength < 0.001f;
            auto movesTowards = [&](float dx, float dy, float length, float sx, float sy, bool& away) {
                // The cosine of the angle between the finger's motion and the direction to the
                // other finger: 1 is straight at it, -1 straight away from it.
                const float c = (dx * sx + dy * sy) / length;
                away = c < -cosAway;
                return c > cosTowards;
            };
            bool aAway = false, bAway = false;
            const bool aTowards = !aStill && movesTowards(ax, ay, aLength, ux, uy, aAway);
            // The unit vector points from a to b, so it is reversed for b.
            const bool bTowards = !bStill && movesTowards(bx, by, bLength, -ux, -uy, bAway);
            const bool aActs = aTowards || aAway, bActs = bTowards || bAway;
            bool start = false;
            // With one finger at rest the other decides alone. If both moved, (1, 0) against (-1,
            // 0) gives -1, below the limit of about -0.707, and may start a pinch; two fingers
            // sliding the same way give 1 and do not.
            if (aStill)
                start = bActs;
            else if (bStill)
                start = aActs;
            else
                start = (ax * bx + ay * by) / (aLength * bLength) < -cosOpposite && (aActs || bActs);
            // Added to the list at once, so PairTaken refuses a later pair in this loop that
            // shares one of these fingers.
            if (start) Add(std::make_unique<CGesturePinch>(4, now, a->id, b->id));
        }
    }
}

// Walks both histories back from the newest sample and adds up the change in the direction between
// the fingers. The sum runs backwards in time, so its sign is opposite to the turn, but only its
// size is used. The answer is false unless the samples reach back past rotateTime, so touches that
// are too recent cannot start a rotation.
bool RotationUnderway(const TouchTrack* a, const TouchTrack* b, int64_t now)
{
    const int64_t oldest = now - Gesture_Settings.rotateTime;
    int i = 0, j = 0;
    float sum = 0.0f, previous = 0.0f;
    bool first = true;
    bool reachedOld = false;
    while (i < a->count && j < b->count) {
        const TouchSample& s1 = a->Sample(i);
        const TouchSample& s2 = b->Sample(j);
        if (s1.time < oldest && s2.time < oldest) {
            reachedOld = true;
            break;
        }
        const float dx = s2.inchX - s1.inchX, dy = s2.inchY - s1.inchY;
        if (std::sqrt(dx * dx + dy * dy) > 0.0f) {
            const float angle = AngleOf(dx, dy);
            if (first) {
                first = false;
            } else {
                const float next = sum + Wrap(angle - previous);
                // The turn changed its direction within the window. Leaving here keeps reachedOld
                // false, so the result is false however large the sum.
                if ((sum > 0.0f && next < 0.0f) || (sum < 0.0f && next > 0.0f)) break;
                sum = next;
            }
            previous = angle;
        }
        // Steps back in the history whose sample is newer, so that the two positions compared stay
        // close in time.
        if (s1.time > s2.time)
            ++i;
        else if (s2.time > s1.time)
            ++j;
        else {
            ++i;
            ++j;
        }
    }
    return reachedOld && std::fabs(sum) > Gesture_Settings.rotateAngle * kDegToRad;
}

void StartRotations(int64_t now)
{
    auto& tracks = s_state.tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        for (size_t j = i + 1; j < tracks.size(); ++j) {
            TouchTrack* a = tracks[i].get();
            TouchTrack* b = tracks[j].get();
            if (a->finished || b->finished || a->count == 0 || b->count == 0) continue;
            // Only a rotation of the same pair blocks it here; a pinch on both fingers does not,
            // so the two can run together.
            if (PairTaken<CGestureRotate>(a->id, b->id)) continue;
            if (RotationUnderway(a, b, now)) Add(std::make_unique<CGestureRotate>(5, now, a->id, b->id));
        }
    }
}

void StartOneFinger(int64_t now)
{
    for (int device = 0; device < kIODevices; ++device) {
        if (!Held(device)) continue;
        bool used = false;
        for (auto& g : s_state.gestures)
            used |= g->UsesDevice(device);
        if (used) continue;
        const int x = Pointer_GetRawX(device), y = Pointer_GetRawY(device);
        // Made after the updates of this step, so its first Update comes in the next one.
        Add(std::make_unique<CGestureUnknown>(0, now, device, x, y, x, y));
    }
}

}  // namespace

// Runs one step of the touch input. The maps of the last step live until here, and the tracks must
// be current before the gestures read them. Gestures only queue events during their updates;
// handlers run in Dispatch, when the walk over the gestures is over. New gestures are started
// last, one-finger ones before pairs.
void Gesture_ProcessFrame()
{
    const int64_t now = Timing_Time();
    FreeEvents();
    UpdateTracks(now);
    // Gestures made during an update are updated in the same step.
    for (size_t i = 0; i < s_state.gestures.size(); ++i) {
        // Taken as a plain pointer because Update may add to the list, which can invalidate a
        // reference into the vector but not the gesture it owns.
        CGesture* g = s_state.gestures[i].get();
        g->Update(now);
        g->lastUpdateTime = now;
    }
    Dispatch();
    // Must come before StartOneFinger: a finished gesture would still claim its device, and a
    // finger still down would have to wait a step for a new one.
    std::erase_if(s_state.gestures, [](const std::unique_ptr<CGesture>& g) { return g->state == -1; });
    StartOneFinger(now);
    StartPinches(now);
    StartRotations(now);
}

// Drops the queued events with their maps, the gestures and the tracks, but keeps the settings and
// the id counters.
void Gesture_Shutdown()
{
    FreeEvents();
    s_state.gestures.clear();
    s_state.tracks.clear();
}

void Gesture_Reset()
{
    // The maps have to be freed before the state is replaced, since its records are what names
    // them.
    Gesture_Shutdown();
    s_state = GestureState{};
    Gesture_Settings = GestureSettings{};
}

// The length in inches of a motion in pixels, with each axis scaled by its own density: 48 pixels
// across at 96 dots per inch are 0.5.
float Gesture_Distance(float dx, float dy)
{
    const float y = dy / DpiY(), x = dx / DpiX();
    return std::sqrt(y * y + x * x);
}

// Lists the active instances under a window point whose objects have the event. With append the
// earlier entries stay and an instance already listed is not added again, so gathering several
// subtypes yields one event per instance.
void Gesture_CollectTargets(int type, int subtype, int x, int y, std::vector<int32_t>& list, bool append)
{
    // Done before the early return below, so without append the list is empty when no object has
    // the event.
    if (!append) list.clear();
    int roomX = 0, roomY = 0;
    Window_MapPointToRoom(x, y, roomX, roomY);
    const int64_t stamp = TakeStamp();
    const ObjectEventList* objects = ObjectLists_Get(type, subtype);
    if (objects == nullptr) return;
    for (int k = 0; k < objects->count; ++k) {
        CObject* o = Object_Get(objects->objects[k]);
        if (o == nullptr) continue;
        for (ObjectInstanceNode* node = o->m_instances.first; node != nullptr; node = node->next) {
            CInstance* inst = node->instance;
            if (inst == nullptr || !inst->IsActive() || inst->m_stepStamp > stamp) continue;
            if (!inst->CollisionPoint(float(roomX), float(roomY), true)) continue;
            if (append && std::find(list.begin(), list.end(), inst->m_id) != list.end()) continue;
            list.push_back(inst->m_id);
        }
    }
}
