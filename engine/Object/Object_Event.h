// Event handlers and performing events: the road by which every event reaches
// game code.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class CCode;
class DataReader;
struct ObjectInstanceList;

enum EventType : int
{
    ev_create = 0,
    ev_destroy = 1,
    ev_alarm = 2,
    ev_step = 3,
    ev_collision = 4,
    ev_keyboard = 5,
    ev_mouse = 6,
    ev_other = 7,
    ev_draw = 8,
    ev_keypress = 9,
    ev_keyrelease = 10,
    ev_trigger = 11,
    ev_cleanup = 12,
    ev_gesture = 13,
    ev_pre_create = 14,
};
constexpr int ev_step_normal = 0;
constexpr int ev_step_begin = 1;
constexpr int ev_step_end = 2;
constexpr int ev_user0 = 10;
constexpr int ev_gui = 64;
constexpr int kTimelineEventType = 100000;
constexpr int kEventDepthLimit = 32;

// One handler of an object, or one moment of a timeline.
class CEvent
{
public:
    CEvent() = default;
    ~CEvent();  // deletes the event's code entry, which is its own
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    // Reads the action list at file offset `at`; only the first action counts.
    bool LoadFromChunk(DataReader& r, uint32_t at);
    // The same, told whether the game has code (Code_GameHasCode), for a
    // loader that asks once for many handlers.
    bool LoadFromChunk(DataReader& r, uint32_t at, bool withCode);
    // Lets go of a handler its object owns: one of the object table's blocks
    // (a loaded object's) only gives up its code and stays until the table
    // goes, any other is deleted.
    static void Dispose(CEvent* ev);
    bool Execute(CInstance* self, CInstance* other);
    bool Check() const { return true; }
    void Clear() {}

    CCode* m_code = nullptr;
    int m_owner = -1;
    bool m_inBlock = false;  // one of the object table's blocks holds it
};

struct ObjectEventState
{
    // The innermost running event (saved and restored around every perform).
    int currentObject = -1;
    int currentType = -1;
    int currentNumber = -1;
    // Performs in progress.
    int depth = 0;
    // `argument_relative` of the action built-ins; cleared while an event's code runs.
    bool argumentRelative = false;
    // `event_data`: the map of the gesture event being performed, -1 otherwise.
    int eventDataMap = -1;
};
extern ObjectEventState Object_EventState;

inline int Event_GetEventDataMap() { return Object_EventState.eventDataMap; }

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int subtype);
void PerformEventObject(CInstance* self, CInstance* other, int objectIndex, int type, int subtype);
void PerformEventInstance(CInstance* instance, CInstance* other, int type, int subtype);
// As PerformEventObject, with the handler already found in the object's map
// (null: nothing runs); for passes that find it once for all of an object's instances.
void PerformEventFound(CInstance* self, CInstance* other, CEvent* ev, int type, int subtype);
void PerformEventAll(int type, int subtype);

// What a perform saves before its handler runs and puts back after it: the
// running event, `argument_relative`, the code record and the instance that
// errors name.
struct SavedRunningEvent
{
    int object, type, number;
    bool relative;
    CCode* code;
    CInstance* self;

    static SavedRunningEvent Take();
    void Restore() const;
};

// A run of collision events performed one after another, as a physics
// world's contacts are: each Perform does what PerformEventFound(self, other,
// ev, ev_collision, subtype) does. What every perform saves, sets and restores
// around its handler (the running event, the code record, the nesting level)
// is saved once for the run and restored when it ends; a compiled handler is
// called directly. Nothing between two performs of a run may read those.
class CollisionEventRun
{
public:
    CollisionEventRun();
    ~CollisionEventRun();
    CollisionEventRun(const CollisionEventRun&) = delete;
    CollisionEventRun& operator=(const CollisionEventRun&) = delete;
    void Perform(CInstance* self, CInstance* other, CEvent* ev, int subtype);

private:
    SavedRunningEvent m_saved;
    bool m_wholeRoad;  // the nesting limit is reached: every perform reports it as a perform does
};

// Moves on whenever the handlers an object's map finds may change: an entry
// added or dropped, an object added, reset or deleted. What remembers a found
// handler (CollisionEventCache) keeps it only while this stays the same.
extern uint32_t g_ObjectEventsStamp;

// The collision handlers of objects for others' instances, for a run of many
// collisions (a physics world's contacts, two events each): each (object,
// other object) pair is looked up in the object's map once, then answered
// from here while no map has changed (g_ObjectEventsStamp). Null: the object
// has no handler, of its own or inherited, for the other.
class CollisionEventCache
{
public:
    CEvent* Find(int object, int other)
    {
        const Entry& e = m_entries[Slot(object, other)];
        if (e.object == object && e.other == other && e.stamp == g_ObjectEventsStamp) return e.event;
        return Fill(object, other);
    }

private:
    static unsigned Slot(int object, int other)
    {
        return (static_cast<unsigned>(object) * 31u + static_cast<unsigned>(other)) & (kEntries - 1);
    }
    // Looks the pair up in the object's map and keeps the answer.
    CEvent* Fill(int object, int other);
    struct Entry
    {
        int object = -1;
        int other = -1;
        CEvent* event = nullptr;
        uint32_t stamp = 0;
    };
    // An entry never filled stands for object -1, which has no handlers: its
    // null is the true answer whatever the stamp.
    static constexpr int kEntries = 64;
    Entry m_entries[kEntries];
};
// Performs the handler `ev` of object `objectIndex` (as found in its map; null:
// nothing runs) for every live instance in `instances` not newer than `stamp`,
// each as its own self and other, in list order: what PerformEventFound would
// do one instance at a time. An instance changed to another object since the
// list was made runs its new object's handler. What is the same for every
// instance (the running event, the code record) is set once for the walk, and
// a compiled handler is called directly: a pass over a busy room spends its
// time here.
void PerformEventForInstances(const ObjectInstanceList& instances, int objectIndex, CEvent* ev, int type, int subtype,
                              int64_t stamp);
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int timelineIndex, int momentIndex);

// The compiled code's direct `event_inherited`: runs the parent object's handler
// of the current event for (self, other).
void Direct_EventInherited(CInstance* self, CInstance* other);
