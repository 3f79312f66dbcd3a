#include "Object/Object_Event.h"

#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Script.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Debug/Profiler.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Object/Object_RunLink.h"
#include "Run/Run.h"
#include "Runner/Runner_Reader.h"
#include "Timeline/Timeline_Main.h"

ObjectEventState Object_EventState;

CEvent::~CEvent() { delete m_code; }

void CEvent::Dispose(CEvent* ev)
{
    if (ev == nullptr) return;
    if (!ev->m_inBlock) {
        delete ev;
        return;
    }
    delete ev->m_code;
    ev->m_code = nullptr;
}

bool CEvent::LoadFromChunk(DataReader& r, uint32_t at) { return LoadFromChunk(r, at, Code_GameHasCode()); }

bool CEvent::LoadFromChunk(DataReader& r, uint32_t at, bool withCode)
{
    delete m_code;
    m_code = nullptr;
    const uint32_t count = r.U32(at);
    if (count == 0 || !r.Ok()) return r.Ok();
    const uint32_t action = r.U32(at + 4);
    const int32_t codeIndex = r.I32(action + 32);
    if (!r.Ok()) return false;
    if (withCode) m_code = new CCode(codeIndex, 0);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    const bool relative = Object_EventState.argumentRelative;
    Object_EventState.argumentRelative = false;
    const bool result = Code_ExecuteReportError(self, other, m_code, nullptr, 0);
    Object_EventState.argumentRelative = relative;
    return result;
}

namespace {

void RunEvent(CInstance* self, CInstance* other, CEvent* ev, int type, int subtype)
{
    if (++Object_EventState.depth > kEventDepthLimit) {
        Error_ReportRuntime(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        --Object_EventState.depth;
        return;
    }
    const int savedObject = Object_EventState.currentObject;
    const int savedType = Object_EventState.currentType;
    const int savedNumber = Object_EventState.currentNumber;
    Object_EventState.currentObject = ev->m_owner;
    Object_EventState.currentType = type;
    Object_EventState.currentNumber = subtype;
    ev->Execute(self, other);
    --Object_EventState.depth;
    Object_EventState.currentObject = savedObject;
    Object_EventState.currentType = savedType;
    Object_EventState.currentNumber = savedNumber;
}

}  // namespace

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int subtype)
{
    CObject* object = Object_Get(objectIndex);
    if (object == nullptr) return;
    CEvent* ev = object->FindEvent(type, subtype);
    if (ev == nullptr) return;
    RunEvent(self, other, ev, type, subtype);
}

namespace {

bool GateAllows(CInstance* self, int type)
{
    if (type == ev_cleanup) return !g_bErrorPending;
    if (NewRoomCode == kRoomChangeNone) return true;  // as Events_RoomChangePending, without the call
    const bool persistent = (self != nullptr && (self->m_flags & INSTANCE_PERSISTENT) != 0) || Events_RoomPersistent();
    if (!persistent) return false;
    return type == ev_create || type == ev_pre_create || type == ev_destroy || type == ev_alarm || type == ev_other;
}

}  // namespace

void PerformEventObject(CInstance* self, CInstance* other, int objectIndex, int type, int subtype)
{
    if (GateAllows(self, type)) PerformEvent(self, other, objectIndex, type, subtype);
}

void PerformEventFound(CInstance* self, CInstance* other, CEvent* ev, int type, int subtype)
{
    if (ev == nullptr || !GateAllows(self, type)) return;
    // A compiled handler is called here, with what RunEvent, CEvent::Execute
    // and Code_Execute would set around it set once: a physics world's
    // contacts perform two of these each, thousands a frame. The profiler's
    // sections, bytecode and the nesting limit take the whole road.
    CCode* const code = ev->m_code;
    const TSLEventFunction function =
        code != nullptr && code->m_compiled != nullptr ? code->m_compiled->function : nullptr;
    ObjectEventState& state = Object_EventState;
    if (function == nullptr || g_bProfilingActive || state.depth >= kEventDepthLimit) {
        RunEvent(self, other, ev, type, subtype);
        return;
    }
    const SavedRunningEvent saved = SavedRunningEvent::Take();
    ++state.depth;
    state.currentObject = ev->m_owner;
    state.currentType = type;
    state.currentNumber = subtype;
    state.argumentRelative = false;
    if (g_CodeRunningEnabled) {
        g_bErrorPending = false;
        g_pCurrentCode = code;
        g_pCurrentSelfForErrors = self;
        function(self, other);
    }
    --state.depth;
    saved.Restore();
}

SavedRunningEvent SavedRunningEvent::Take()
{
    const ObjectEventState& state = Object_EventState;
    return {state.currentObject, state.currentType, state.currentNumber, state.argumentRelative,
            g_pCurrentCode,      g_pCurrentSelfForErrors};
}

void SavedRunningEvent::Restore() const
{
    ObjectEventState& state = Object_EventState;
    state.currentObject = object;
    state.currentType = type;
    state.currentNumber = number;
    state.argumentRelative = relative;
    g_pCurrentCode = code;
    g_pCurrentSelfForErrors = self;
}

CollisionEventRun::CollisionEventRun()
{
    ObjectEventState& state = Object_EventState;
    m_saved = SavedRunningEvent::Take();
    m_wholeRoad = state.depth >= kEventDepthLimit;
    // The handlers run one level deeper than the run, as a perform would run them.
    ++state.depth;
}

CollisionEventRun::~CollisionEventRun()
{
    --Object_EventState.depth;
    m_saved.Restore();
}

void CollisionEventRun::Perform(CInstance* self, CInstance* other, CEvent* ev, int subtype)
{
    if (ev == nullptr) return;
    CCode* const code = ev->m_code;
    const TSLEventFunction function =
        code != nullptr && code->m_compiled != nullptr ? code->m_compiled->function : nullptr;
    ObjectEventState& state = Object_EventState;
    // A pending room change lets no collision through; bytecode, the
    // profiler's sections and the nesting limit take the whole road.
    if (function == nullptr || m_wholeRoad || g_bProfilingActive || NewRoomCode != kRoomChangeNone) {
        --state.depth;
        PerformEventFound(self, other, ev, ev_collision, subtype);
        ++state.depth;
        return;
    }
    state.currentObject = ev->m_owner;
    state.currentType = ev_collision;
    state.currentNumber = subtype;
    state.argumentRelative = false;
    if (!g_CodeRunningEnabled) return;
    g_bErrorPending = false;
    g_pCurrentCode = code;
    g_pCurrentSelfForErrors = self;
    function(self, other);
}

CEvent* CollisionEventCache::Fill(int object, int other)
{
    Entry& e = m_entries[Slot(object, other)];
    const CObject* o = Object_Get(object);
    e = Entry{object, other, o != nullptr ? o->FindEvent(ev_collision, other) : nullptr, g_ObjectEventsStamp};
    return e.event;
}

void PerformEventInstance(CInstance* instance, CInstance* other, int type, int subtype)
{
    if (instance == nullptr) return;
    PerformEventObject(instance, other, instance->m_objectIndex, type, subtype);
}

void PerformEventForInstances(const ObjectInstanceList& instances, int objectIndex, CEvent* ev, int type, int subtype,
                              int64_t stamp)
{
    auto eligible = [stamp](const CInstance* inst) {
        return inst != nullptr && inst->IsActive() && inst->m_stepStamp <= stamp;
    };
    // The whole road: the found handler, or the instance's own when it has
    // changed to another object.
    auto performWhole = [&](CInstance* inst) {
        if (inst->m_objectIndex == objectIndex)
            PerformEventFound(inst, inst, ev, type, subtype);
        else
            PerformEventInstance(inst, inst, type, subtype);
    };
    // Each instance by the whole road when the handler is not compiled code,
    // when the cleanup gate applies, or when the nesting limit would refuse it.
    CCode* code = ev != nullptr ? ev->m_code : nullptr;
    const TSLEventFunction function =
        code != nullptr && code->m_compiled != nullptr ? code->m_compiled->function : nullptr;
    ObjectInstanceNode* next = nullptr;
    if (function == nullptr || type == ev_cleanup || Object_EventState.depth >= kEventDepthLimit) {
        for (ObjectInstanceNode* node = instances.first; node != nullptr; node = next) {
            next = node->next;
            CInstance* inst = node->instance;
            if (eligible(inst)) performWhole(inst);
        }
        return;
    }

    // Every perform restores what it changed, so between two handlers these
    // hold the walk's values; the whole road taken for one instance saves and
    // restores them around itself as well.
    ObjectEventState& state = Object_EventState;
    const SavedRunningEvent saved = SavedRunningEvent::Take();
    state.currentObject = ev->m_owner;
    state.currentType = type;
    state.currentNumber = subtype;
    g_pCurrentCode = code;
    // The handlers run one level deeper than the walk, as a perform would run
    // them; the whole road counts its own level.
    ++state.depth;
    for (ObjectInstanceNode* node = instances.first; node != nullptr; node = next) {
        next = node->next;
        CInstance* inst = node->instance;
        // The nodes stand together, so the record two handlers on is known
        // already: asked for now, it has arrived by the time it is reached.
        if (next != nullptr && next->next != nullptr) {
            if (const CInstance* later = next->next->instance) __builtin_prefetch(&later->m_pNext);
        }
        if (!eligible(inst)) continue;
        // A pending room change lets only some events through, and a changed
        // instance has another handler: both take the whole road.
        if (inst->m_objectIndex != objectIndex || NewRoomCode != kRoomChangeNone) {
            --state.depth;
            performWhole(inst);
            ++state.depth;
            continue;
        }
        if (!g_CodeRunningEnabled) continue;
        state.argumentRelative = false;
        g_bErrorPending = false;
        g_pCurrentSelfForErrors = inst;
        function(inst, inst);
    }
    --state.depth;
    saved.Restore();
}

void PerformEventAll(int type, int subtype)
{
    if (!Events_HaveRoom() || Events_RoomChangePending()) return;
    CInstance* next = nullptr;
    for (CInstance* inst = Events_RoomFirstInstance(); inst != nullptr; inst = next) {
        next = inst->m_pNext;
        if (!inst->IsActive()) continue;
        if (GateAllows(inst, type)) PerformEvent(inst, inst, inst->m_objectIndex, type, subtype);
    }
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int timelineIndex, int momentIndex)
{
    if (Events_RoomChangePending()) return;
    CTimeLine* tl = TimeLine_Get(timelineIndex);
    if (tl == nullptr) return;
    const uintptr_t word = tl->GetMomentEvent(momentIndex);
    if (word == 0) return;
    const int savedObject = Object_EventState.currentObject;
    const int savedType = Object_EventState.currentType;
    const int savedNumber = Object_EventState.currentNumber;
    Object_EventState.currentObject = timelineIndex;
    Object_EventState.currentType = kTimelineEventType;
    Object_EventState.currentNumber = tl->GetMomentTime(momentIndex);
    if ((word & 1) != 0) {
        Script_ExecuteNoResult(static_cast<int>(static_cast<intptr_t>(word) >> 1), self, other);
    } else {
        reinterpret_cast<CEvent*>(word)->Execute(self, other);
    }
    Object_EventState.currentObject = savedObject;
    Object_EventState.currentType = savedType;
    Object_EventState.currentNumber = savedNumber;
}

void Direct_EventInherited(CInstance* self, CInstance* other)
{
    CObject* owner = Object_Get(Object_EventState.currentObject);
    if (owner == nullptr || owner->m_parentIndex < 0) return;
    PerformEvent(self, other, owner->m_parentIndex, Object_EventState.currentType, Object_EventState.currentNumber);
}
