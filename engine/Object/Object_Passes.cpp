#include "Object/Object_Passes.h"

#include <cmath>

#include "Code/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Object/Object_RunLink.h"
#include "Timeline/Timeline_Main.h"

namespace {

// Calls act(instance) for every live instance, not newer than the pass, of every
// object in the list (type, subtype), in list order.
template <typename Act> void ForEachListed(int type, int subtype, int64_t stamp, Act&& act)
{
    const ObjectEventList* list = ObjectLists_Get(type, subtype);
    if (list == nullptr)
        return;
    for (int k = 0; k < list->count; ++k) {
        CObject* o = Object_Get(list->objects[k]);
        if (o == nullptr)
            continue;
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = o->m_instances.first; node != nullptr; node = next) {
            next = node->next;
            CInstance* inst = node->instance;
            if (inst == nullptr || !inst->IsActive() || inst->m_stepStamp > stamp)
                continue;
            act(inst);
        }
    }
}

int64_t TakeStamp() { return g_StepStamp++; }

bool HasSpriteOrMask(CInstance* inst);

}  // namespace

void Run_ProcessStepEvents(int subtype)
{
    const int64_t stamp = TakeStamp();
    ForEachListed(ev_step, subtype, stamp, [&](CInstance* inst) { PerformEventInstance(inst, inst, ev_step, subtype); });
}

void Run_ProcessAlarms()
{
    const int64_t stamp = TakeStamp();
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) {
        ForEachListed(ev_alarm, i, stamp, [&](CInstance* inst) {
            if (inst->m_alarms[i] < 0)
                return;
            --inst->m_alarms[i];
            if (inst->m_alarms[i] == 0)
                PerformEventInstance(inst, inst, ev_alarm, i);
        });
    }
}

namespace {

void AdvanceTimeline(CInstance* inst, CTimeLine* tl, int timelineIndex)
{
    PathTimelineState* pt = inst->m_pPathTimeline;
    const float p = pt->timelinePosition;
    const float s = pt->timelineSpeed;
    const float q = pt->timelinePrevPosition;
    const bool looping = (inst->m_flags & INSTANCE_TIMELINE_LOOP) != 0;
    const int n = tl->GetMomentCount();
    const float lastStep = static_cast<float>(tl->GetMomentTime(n - 1));

    // Runs moments [from, to) upwards or (to, from] downwards; false when the
    // instance's record vanished or the moments changed the position.
    auto changed = [&]() {
        return inst->m_pPathTimeline == nullptr || inst->m_pPathTimeline->timelinePosition != p;
    };
    if (s == 0.0f) {
        const int from = tl->FirstAtOrAfter(q);
        const int to = tl->FirstAtOrAfter(p);
        for (int m = from; m < to; ++m)
            TimeLine_PerformMoment(inst, inst, timelineIndex, m);
        if (inst->m_pPathTimeline == nullptr)
            return;
        pt = inst->m_pPathTimeline;
        pt->timelinePrevPosition = p;
        if (looping && pt->timelinePosition > lastStep)
            pt->timelinePosition = 0.0f;
        return;
    }
    if (s > 0.0f) {
        const int from = tl->FirstAtOrAfter(p);
        const int to = tl->FirstAtOrAfter(p + s);
        for (int m = from; m < to; ++m)
            TimeLine_PerformMoment(inst, inst, timelineIndex, m);
        if (inst->m_pPathTimeline == nullptr)
            return;
        const bool moved = changed();
        pt = inst->m_pPathTimeline;
        if (!moved)
            pt->timelinePosition = p + s;
        pt->timelinePrevPosition = p;
        if (looping && pt->timelinePosition > lastStep)
            pt->timelinePosition = 0.0f;
        return;
    }
    const int from = tl->LastAtOrBefore(p);
    const int to = tl->FirstAtOrAfter(p + s);
    for (int m = from; m > to; --m)
        TimeLine_PerformMoment(inst, inst, timelineIndex, m);
    if (inst->m_pPathTimeline == nullptr)
        return;
    const bool moved = changed();
    pt = inst->m_pPathTimeline;
    if (!moved)
        pt->timelinePosition = p + s;
    pt->timelinePrevPosition = p;
    if (looping && pt->timelinePosition < 0.0f)
        pt->timelinePosition = lastStep;
}

}  // namespace

void Run_ProcessTimeLines()
{
    const int64_t stamp = TakeStamp();
    CInstance* next = nullptr;
    for (CInstance* inst = Events_RoomFirstInstance(); inst != nullptr; inst = next) {
        next = inst->m_pNext;
        if (!inst->IsActive() || inst->m_stepStamp > stamp || (inst->m_flags & INSTANCE_TIMELINE_RUNNING) == 0)
            continue;
        PathTimelineState* pt = inst->m_pPathTimeline;
        if (pt == nullptr || pt->timelineIndex < 0)
            continue;
        CTimeLine* tl = TimeLine_Get(pt->timelineIndex);
        if (tl == nullptr || tl->GetMomentCount() == 0)
            continue;
        AdvanceTimeline(inst, tl, pt->timelineIndex);
    }
}

namespace {

void RefreshBox(CInstance* inst)
{
    if ((inst->m_flags & INSTANCE_BBOX_DIRTY) != 0)
        inst->ComputeBoundingBox();
}

// Whether the instance's box comes from a sprite or mask (existence of the
// index is checked by the box computation itself).
bool HasSpriteOrMask(CInstance* inst)
{
    return inst->m_spriteIndex >= 0 || inst->m_maskIndex >= 0;
}

}  // namespace

void Run_ProcessOtherEvents()
{
    if (!Events_HaveRoom())
        return;
    const float width = static_cast<float>(Events_RoomWidth());
    const float height = static_cast<float>(Events_RoomHeight());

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
        if ((inst->m_flags & INSTANCE_OUTSIDE_ROOM) == 0)
            PerformEventInstance(inst, inst, ev_other, 0);
        inst->m_flags |= INSTANCE_OUTSIDE_ROOM;
    });

    stamp = TakeStamp();
    ForEachListed(ev_other, 1, stamp, [&](CInstance* inst) {
        bool crossing;
        if (HasSpriteOrMask(inst)) {
            RefreshBox(inst);
            const InstanceBBox& b = inst->m_bbox;
            crossing = b.left < 0 || b.right > width || b.top < 0 || b.bottom > height;
        } else {
            crossing = inst->m_x < 0 || inst->m_x > width || inst->m_y < 0 || inst->m_y > height;
        }
        if (crossing)
            PerformEventInstance(inst, inst, ev_other, 1);
    });
}

void Run_ProcessAsyncEvents()
{
    // The request queue of the networking subsystem completes records here once
    // it exists; nothing is queued before then.
}

void Run_PerformAsyncEvent(int subtype)
{
    const bool accepted = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
    if (!accepted)
        return;
    const ObjectEventList* list = ObjectLists_Get(ev_other, subtype);
    if (list == nullptr)
        return;
    for (int k = 0; k < list->count; ++k) {
        CObject* o = Object_Get(list->objects[k]);
        if (o == nullptr)
            continue;
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = o->m_instances.first; node != nullptr; node = next) {
            next = node->next;
            if (node->instance != nullptr)
                PerformEvent(node->instance, node->instance, node->instance->m_objectIndex, ev_other, subtype);
        }
    }
}
