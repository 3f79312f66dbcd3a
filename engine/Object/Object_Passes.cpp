/*
 * Runs a frame's event passes over the room's instances: steps, alarms, timelines, room and view
 * bounds, and asynchronous events. The timeline pass walks the room's active list; the others go
 * from the list of objects registered for an event to the instances of each object. Every pass but
 * the asynchronous ones first takes a stamp from a shared counter. The alarm, timeline and bounds
 * passes compare it with the instance's own stamp to leave out instances newer than the pass,
 * while the step pass hands it on with the handler. Boxes are brought up to date just before they
 * are tested.
 */
#include "Object/Object_Passes.h"

#include "Code/Instance.h"
#include "Networking/Http_Queue.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Object/Object_RunLink.h"
#include "Timeline/Timeline_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Calls act(instance) for every instance of every object in the list (type,
// subtype), in list order; act may remove the instance from its object's list.
template <typename Act> void ForEachInListedObjects(int type, int subtype, Act&& act)
{
    const ObjectEventList* list = ObjectLists_Get(type, subtype);
    if (list == nullptr) return;
    for (int k = 0; k < list->count; ++k) {
        CObject* o = Object_Get(list->objects[k]);
        if (o == nullptr) continue;
        // The successor is read before act runs, because act may unlink the current node.
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = o->m_instances.first; node != nullptr; node = next) {
            next = node->next;
            if (node->instance != nullptr) act(node->instance);
        }
    }
}

// As above, only the live instances not newer than the pass.
template <typename Act> void ForEachListed(int type, int subtype, int64_t stamp, Act&& act)
{
    ForEachInListedObjects(type, subtype, [&](CInstance* inst) {
        // Tested right before each call, so an instance that an earlier handler of the same pass
        // deactivated is skipped.
        if (inst->IsActive() && inst->m_stepStamp <= stamp) act(inst);
    });
}

// Returns the counter's old value and moves it on. If a pass gets 7 the counter becomes 8, so an
// instance stamped 8 meanwhile is too new for this pass but takes part in the next, which gets 8.
int64_t TakeStamp() { return Instance_State.stepStamp++; }

bool HasSpriteOrMask(CInstance* inst);

}  // namespace

void Run_ProcessStepEvents(int subtype)
{
    // Taken before the list is looked up, so the counter moves on even when no object handles the
    // event.
    const int64_t stamp = TakeStamp();
    const ObjectEventList* list = ObjectLists_Get(ev_step, subtype);
    if (list == nullptr) return;
    for (int k = 0; k < list->count; ++k) {
        const int index = list->objects[k];
        CObject* o = Object_Get(index);
        // An object with no instance has nothing to step: its handler is not
        // looked up (most listed objects have none in a room, and the lookup
        // is a miss in memory not touched since the last frame).
        if (o == nullptr || o->m_instances.first == nullptr) continue;
        // Handler maps change only while the game loads, so the object's
        // handler is found once for all its instances.
        PerformEventForInstances(o->m_instances, index, o->FindEvent(ev_step, subtype), ev_step, subtype, stamp);
    }
}

void Run_ProcessAlarms()
{
    // One stamp serves all alarms: an instance too new for alarm 0 is also passed over for the
    // higher alarms of this frame.
    const int64_t stamp = TakeStamp();
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) {
        // The countdown itself happens in this loop, so this pass counts alarm i down only for
        // instances of objects listed for that alarm's event.
        ForEachListed(ev_alarm, i, stamp, [&](CInstance* inst) {
            if (inst->CountDownAlarm(i)) PerformEventInstance(inst, inst, ev_alarm, i);
        });
    }
}

namespace {

// Moves one timeline on by a step: performs the moments covered, then adds the speed unless a
// moment has set the position itself. The caller guarantees a path and timeline record and at
// least one moment, which the lookup of the last moment's time relies on.
void AdvanceTimeline(CInstance* inst, CTimeLine* tl, int timelineIndex)
{
    PathTimelineState* pt = inst->PathTimeline();
    // Position, speed and loop flag are copied before any moment runs, so a moment that changes
    // the speed or the flag affects the next step, not this one.
    const float p = pt->timelinePosition;
    const float s = pt->timelineSpeed;
    const float q = pt->timelinePrevPosition;
    const bool looping = (inst->m_flags & INSTANCE_TIMELINE_LOOP) != 0;
    const int n = tl->GetMomentCount();
    const float lastStep = static_cast<float>(tl->GetMomentTime(n - 1));

    // Runs moments [from, to) upwards or (to, from] downwards; false when the
    // instance's record vanished or the moments changed the position.
    auto changed = [&]() { return inst->PathTimeline() == nullptr || inst->PathTimeline()->timelinePosition != p; };
    // At speed 0 only a position set by other code causes moments to run. With moments at 0, 10
    // and 20, a previous position of 5 and a position of 12, the moment at 10 runs.
    if (s == 0.0f) {
        const int from = tl->FirstAtOrAfter(q);
        const int to = tl->FirstAtOrAfter(p);
        for (int m = from; m < to; ++m)
            TimeLine_PerformMoment(inst, inst, timelineIndex, m);
        if (inst->PathTimeline() == nullptr) return;
        // Fetched again after the moments, since they may have dropped or replaced the record.
        pt = inst->PathTimeline();
        // Stores the position this step started from, so if a moment has just set a new one, the
        // next step at speed 0 covers the stretch from here to there.
        pt->timelinePrevPosition = p;
        if (looping && pt->timelinePosition > lastStep) pt->timelinePosition = 0.0f;
        return;
    }
    if (s > 0.0f) {
        // The range includes p and excludes p + s, so consecutive steps neither skip nor repeat a
        // moment. With moments at 0, 10 and 20, position 9 and speed 2 run the moment at 10 and
        // end at 11.
        const int from = tl->FirstAtOrAfter(p);
        const int to = tl->FirstAtOrAfter(p + s);
        for (int m = from; m < to; ++m)
            TimeLine_PerformMoment(inst, inst, timelineIndex, m);
        if (inst->PathTimeline() == nullptr) return;
        // Assigning the position the value it already had counts as no change, and the speed is
        // still added.
        const bool moved = changed();
        pt = inst->PathTimeline();
        if (!moved) pt->timelinePosition = p + s;
        pt->timelinePrevPosition = p;
        // The comparison is strict because a position equal to the last moment's time has not run
        // that moment yet. With the last moment at 20, a step from 18 by 2 stops at 20, and the
        // next one runs the moment, reaches 22 and wraps to 0; the excess is dropped.
        if (looping && pt->timelinePosition > lastStep) pt->timelinePosition = 0.0f;
        return;
    }
    const int from = tl->LastAtOrBefore(p);
    const int to = tl->FirstAtOrAfter(p + s);
    for (int m = from; m > to; --m)
        TimeLine_PerformMoment(inst, inst, timelineIndex, m);
    if (inst->PathTimeline() == nullptr) return;
    const bool moved = changed();
    pt = inst->PathTimeline();
    if (!moved) pt->timelinePosition = p + s;
    pt->timelinePrevPosition = p;
    if (looping && pt->timelinePosition < 0.0f) pt->timelinePosition = lastStep;
}

}  // namespace

void Run_ProcessTimeLines()
{
    const int64_t stamp = TakeStamp();
    CInstance* next = nullptr;
    for (CInstance* inst = Events_RoomFirstInstance(); inst != nullptr; inst = next) {
        // Read before the moments run, since they may take the instance out of the list.
        next = inst->m_pNext;
        if (!inst->IsActive() || inst->m_stepStamp > stamp || (inst->m_flags & INSTANCE_TIMELINE_RUNNING) == 0)
            continue;
        PathTimelineState* pt = inst->PathTimeline();
        if (pt == nullptr || pt->timelineIndex < 0) continue;
        CTimeLine* tl = TimeLine_Get(pt->timelineIndex);
        // An empty timeline has no last moment to read a time from, so it must not reach
        // AdvanceTimeline.
        if (tl == nullptr || tl->GetMomentCount() == 0) continue;
        AdvanceTimeline(inst, tl, pt->timelineIndex);
    }
}

namespace {

// Has to be called before m_bbox is read, as the box is recomputed only on demand.
void RefreshBox(CInstance* inst)
{
    if ((inst->m_flags & INSTANCE_BBOX_DIRTY) != 0) inst->ComputeBoundingBox();
}

// Whether the instance's box comes from a sprite or mask (existence of the
// index is checked by the box computation itself).
bool HasSpriteOrMask(CInstance* inst) { return inst->m_spriteIndex >= 0 || inst->m_maskIndex >= 0; }

}  // namespace

namespace {

// A view's area in room coordinates: integer bounds and, for a rotated view,
// its corner quadrilateral.
struct ViewArea
{
    int left = 0, top = 0, right = 0, bottom = 0;
    // Also set for every camera of the newer model, turned or not; it really says that quad is to
    // be used.
    bool rotated = false;
    // The corners follow each other around the outline, so i and i + 1 form an edge and i + 2 lies
    // on its inner side.
    double quad[4][2] = {};
};

ViewArea ViewAreaOf(int k)
{
    ViewArea area;
    double corners[4][2];
    if (Events_RoomNewerModel()) {
        // The newer model takes the area from the view's camera; a view without
        // a camera has an empty area at 0.
        if (!Events_ViewCameraCorners(k, corners)) {
            // With all corners at 0 each edge test gives 0, so every instance with a box counts as
            // outside the view and none as on its boundary.
            area.rotated = true;
            return area;
        }
    } else {
        float x, y, w, h, angle;
        Events_RoomView(k, &x, &y, &w, &h, &angle);
        // An unturned view is rounded to whole units, each side on its own: in the default
        // rounding mode x 10.5 and width 100 give 10 and 110.
        if (std::fabs(angle) <= 0.0001f) {
            area.left = static_cast<int>(std::nearbyint(x));
            area.top = static_cast<int>(std::nearbyint(y));
            area.right = static_cast<int>(std::nearbyint(x + w));
            area.bottom = static_cast<int>(std::nearbyint(y + h));
            return area;
        }
        // The corners turn about the view's centre. A 100 by 50 view at the origin with angle 90
        // covers about x 25 to 75 and y -25 to 75.
        const double cx = x + w / 2.0, cy = y + h / 2.0;
        const double rad = -angle * 3.1415927 / 180.0;
        const double c = std::cos(rad), s = std::sin(rad);
        const double local[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        for (int i = 0; i < 4; ++i) {
            const double dx = local[i][0] - cx, dy = local[i][1] - cy;
            corners[i][0] = cx + dx * c - dy * s;
            corners[i][1] = cy + dx * s + dy * c;
        }
    }
    area.rotated = true;
    double minX = corners[0][0], maxX = minX, minY = corners[0][1], maxY = minY;
    for (int i = 0; i < 4; ++i) {
        area.quad[i][0] = corners[i][0];
        area.quad[i][1] = corners[i][1];
        minX = std::min(minX, corners[i][0]);
        maxX = std::max(maxX, corners[i][0]);
        minY = std::min(minY, corners[i][1]);
        maxY = std::max(maxY, corners[i][1]);
    }
    // These bounds only serve as a quick first test. The cast drops the fraction, where the
    // unturned case rounds: 10.7 becomes 10 here and 11 there.
    area.left = static_cast<int>(minX);
    area.top = static_cast<int>(minY);
    area.right = static_cast<int>(maxX);
    area.bottom = static_cast<int>(maxY);
    return area;
}

// Side of point (px, py) against edge i of the quadrilateral, relative to the
// inner side: > 0 inside, 0 on the line, < 0 outside.
double EdgeSide(const ViewArea& a, int i, double px, double py)
{
    const double* p0 = a.quad[i];
    const double* p1 = a.quad[(i + 1) % 4];
    const double* inner = a.quad[(i + 2) % 4];
    const double ex = p1[0] - p0[0], ey = p1[1] - p0[1];
    // A cross product: the distance from the edge's line times the edge's length. For a square
    // from (0, 0) to (10, 10), the point (5, 3) gives 30 against the top edge. The sign of ref
    // shows which way the corners run, so either winding works.
    const double side = ex * (py - p0[1]) - ey * (px - p0[0]);
    const double ref = ex * (inner[1] - p0[1]) - ey * (inner[0] - p0[0]);
    return ref >= 0 ? side : -side;
}

void BoxCorners(const InstanceBBox& b, double out[4][2])
{
    const double c[4][2] = {{double(b.left), double(b.top)},
                            {double(b.right), double(b.top)},
                            {double(b.right), double(b.bottom)},
                            {double(b.left), double(b.bottom)}};
    memcpy(out, c, sizeof c);
}

// Some edge has all four box corners on its outer side or on its line.
bool BoxOutsideSomeEdge(const ViewArea& a, const InstanceBBox& b)
{
    double corners[4][2];
    BoxCorners(b, corners);
    for (int e = 0; e < 4; ++e) {
        // Touching the line counts as outside. The edges of the box itself are not tried here;
        // both callers compare the bounds first, which covers them.
        bool all = true;
        for (auto& q : corners)
            all = all && EdgeSide(a, e, q[0], q[1]) <= 0;
        if (all) return true;
    }
    return false;
}

// A corner lying exactly on an edge does not count. Together with BoxOutsideSomeEdge being false,
// this means the box is partly inside and partly outside.
bool BoxCornerStrictlyOutside(const ViewArea& a, const InstanceBBox& b)
{
    double corners[4][2];
    BoxCorners(b, corners);
    for (int e = 0; e < 4; ++e)
        for (auto& q : corners)
            if (EdgeSide(a, e, q[0], q[1]) < 0) return true;
    return false;
}

bool OutsideView(CInstance* inst, const ViewArea& a)
{
    if (HasSpriteOrMask(inst)) {
        RefreshBox(inst);
        const InstanceBBox& b = inst->m_bbox;
        // Strict, so a box that shares just a border with an unturned view is not outside it.
        if (b.right < a.left || a.right < b.left || b.bottom < a.top || a.bottom < b.top) return true;
        return a.rotated && BoxOutsideSomeEdge(a, b);
    }
    // Without a sprite or mask there is no box, and the position is tested as a point; a point on
    // the border is inside.
    const float x = inst->m_x, y = inst->m_y;
    if (x < a.left || x > a.right || y < a.top || y > a.bottom) return true;
    if (!a.rotated) return false;
    for (int e = 0; e < 4; ++e)
        if (EdgeSide(a, e, x, y) < 0) return true;
    return false;
}

bool OnViewBoundary(CInstance* inst, const ViewArea& a)
{
    if (!HasSpriteOrMask(inst)) return false;
    RefreshBox(inst);
    const InstanceBBox& b = inst->m_bbox;
    if (b.right < a.left || a.right < b.left || b.bottom < a.top || a.bottom < b.top) return false;
    // Only a box strictly within all four sides is clear of the boundary. For a view from 0 to
    // 100, a right side at 99 can be clear, while one at 100 is on the boundary.
    if (!a.rotated) return !(b.right < a.right && a.left < b.left && b.bottom < a.bottom && a.top < b.top);
    return !BoxOutsideSomeEdge(a, b) && BoxCornerStrictlyOutside(a, b);
}

}  // namespace

void Run_ProcessOtherEvents()
{
    if (!Events_HaveRoom()) return;
    const float width = static_cast<float>(Events_RoomWidth());
    const float height = static_cast<float>(Events_RoomHeight());

    // Each event below takes a stamp of its own, so an instance too new for one of them can still
    // take part in the next.
    int64_t stamp = TakeStamp();
    ForEachListed(ev_other, 0, stamp, [&](CInstance* inst) {
        bool inside;
        if (HasSpriteOrMask(inst)) {
            RefreshBox(inst);
            const InstanceBBox& b = inst->m_bbox;
            inside = b.right >= 0 && b.left <= width && b.bottom >= 0 && b.top <= height;
        } else {
            inside = inst->m_x >= 0 && inst->m_x <= width && inst->m_y >= 0 && inst->m_y <= height;
        }
        if (inside) {
            inst->m_flags &= ~INSTANCE_OUTSIDE_ROOM;
            return;
        }
        // The flag makes this event run once per exit: it stays set while the instance is outside
        // and is cleared when a later pass finds it inside.
        if ((inst->m_flags & INSTANCE_OUTSIDE_ROOM) == 0) PerformEventInstance(inst, inst, ev_other, 0);
        inst->m_flags |= INSTANCE_OUTSIDE_ROOM;
    });

    stamp = TakeStamp();
    ForEachListed(ev_other, 1, stamp, [&](CInstance* inst) {
        bool crossing;
        if (HasSpriteOrMask(inst)) {
            RefreshBox(inst);
            const InstanceBBox& b = inst->m_bbox;
            // Also true for a box wholly outside, such as one from -30 to -10. No flag is kept, so
            // the event repeats every frame while this holds.
            crossing = b.left < 0 || b.right > width || b.top < 0 || b.bottom > height;
        } else {
            crossing = inst->m_x < 0 || inst->m_x > width || inst->m_y < 0 || inst->m_y > height;
        }
        if (crossing) PerformEventInstance(inst, inst, ev_other, 1);
    });

    if (!Events_RoomViewsEnabled()) return;
    for (int k = 0; k < 8; ++k) {
        if (!Events_RoomViewVisible(k)) continue;
        // Computed once, so both events of the view use the same area even if a handler moves the
        // view in between.
        const ViewArea area = ViewAreaOf(k);
        stamp = TakeStamp();
        ForEachListed(ev_other, 40 + k, stamp, [&](CInstance* inst) {
            if (OutsideView(inst, area)) PerformEventInstance(inst, inst, ev_other, 40 + k);
        });
        stamp = TakeStamp();
        ForEachListed(ev_other, 50 + k, stamp, [&](CInstance* inst) {
            if (OnViewBoundary(inst, area)) PerformEventInstance(inst, inst, ev_other, 50 + k);
        });
    }
}

void Run_ProcessAsyncEvents() { Http_DrainQueue(); }

void Run_PerformAsyncEvent(int subtype)
{
    // Other subtypes, such as 65, 66 and 68, are dropped without a message.
    const bool accepted = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
    if (!accepted) return;
    // Goes through the unfiltered walk: neither the active state nor the stamp of an instance is
    // checked here.
    ForEachInListedObjects(ev_other, subtype, [subtype](CInstance* inst) {
        PerformEvent(inst, inst, inst->m_objectIndex, ev_other, subtype);
    });
}
