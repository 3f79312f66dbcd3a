// Instances of game objects: the record with its defaults, the id table, the
// room's depth-ordered list, the pending change lists and the saved record.
#pragma once

#include "Code/Code_Object.h"

#include <cstddef>
#include <cstdint>
#include <new>

class CObject;
class CCode;
class IBuffer;
struct CRoom;

// CInstance::m_flags
constexpr uint32_t INSTANCE_DESTROYED = 0x1;
constexpr uint32_t INSTANCE_DEACTIVATED = 0x2;
constexpr uint32_t INSTANCE_CREATED = 0x4;
constexpr uint32_t INSTANCE_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_SOLID = 0x20;
constexpr uint32_t INSTANCE_PERSISTENT = 0x40;
constexpr uint32_t INSTANCE_DESTROY_PERFORMED = 0x80;
constexpr uint32_t INSTANCE_SKIP_ROOM_START = 0x100;
constexpr uint32_t INSTANCE_PRECISE = 0x200;
constexpr uint32_t INSTANCE_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTANCE_OUTSIDE_ROOM = 0x2000;
constexpr uint32_t INSTANCE_SIMPLE_DRAW = 0x4000;
constexpr uint32_t INSTANCE_IN_TREE = 0x8000;

constexpr int INSTANCE_ALARM_COUNT = 12;

// Counts kept as instances change, so that the frame need not walk the room
// to learn them. They count live instances, so no reset sets them back.
struct InstanceCounts
{
    // Instances with INSTANCE_DESTROYED set, in whatever list or none.
    int64_t markedDestroyed = 0;
    // Motion values that can move an instance in the motion pass, over every
    // instance record in existence: speed components, gravity and friction
    // that are not zero (NaN counts), and path records whose path index is not
    // negative. While it is zero the motion pass would leave every instance as
    // it is, so the frame skips it.
    int64_t motionValues = 0;
    // Instances that hold a path and timeline record. While it is zero the
    // frame's prepare pass need not read any instance's record pointer.
    int64_t pathTimelineRecords = 0;
};
extern InstanceCounts Instance_Counts;

// A float read and written as a plain float; whether it is zero moves
// Instance_Counts.motionValues, so every write (game code, save restore,
// copies) keeps the count right without a setter to remember.
class MotionValue
{
public:
    MotionValue() = default;
    explicit MotionValue(float v) : m_v(v) { Instance_Counts.motionValues += Moves(v); }
    MotionValue(const MotionValue& other) : MotionValue(other.m_v) {}
    ~MotionValue() { Instance_Counts.motionValues -= Moves(m_v); }
    MotionValue& operator=(const MotionValue& other) { return *this = other.m_v; }
    MotionValue& operator=(float v)
    {
        Instance_Counts.motionValues += Moves(v) - Moves(m_v);
        m_v = v;
        return *this;
    }
    MotionValue& operator+=(float v) { return *this = m_v + v; }
    MotionValue& operator-=(float v) { return *this = m_v - v; }
    operator float() const { return m_v; }

private:
    static int64_t Moves(float v) { return v != 0.0f ? 1 : 0; }
    float m_v = 0.0f;
};

// A path index read and written as a plain int; a path index that is not
// negative counts in Instance_Counts.motionValues.
class PathIndexValue
{
public:
    PathIndexValue() = default;
    PathIndexValue(int v) : m_v(v) { Instance_Counts.motionValues += Moves(v); }
    PathIndexValue(const PathIndexValue& other) : PathIndexValue(other.m_v) {}
    ~PathIndexValue() { Instance_Counts.motionValues -= Moves(m_v); }
    PathIndexValue& operator=(const PathIndexValue& other) { return *this = other.m_v; }
    PathIndexValue& operator=(int v)
    {
        Instance_Counts.motionValues += Moves(v) - Moves(m_v);
        m_v = v;
        return *this;
    }
    operator int() const { return m_v; }

private:
    static int64_t Moves(int v) { return v >= 0 ? 1 : 0; }
    int m_v = -1;
};

// An instance's flag word. It reads and writes as a plain uint32_t; setting or
// clearing INSTANCE_DESTROYED moves Instance_Counts.markedDestroyed, so the
// frame's sweep of destroyed instances costs nothing when there are none.
class InstanceFlags
{
public:
    InstanceFlags() = default;
    InstanceFlags(const InstanceFlags&) = default;
    InstanceFlags& operator=(const InstanceFlags& other) { return *this = other.m_bits; }
    InstanceFlags& operator=(uint32_t bits)
    {
        Instance_Counts.markedDestroyed +=
            static_cast<int64_t>(bits & INSTANCE_DESTROYED) - static_cast<int64_t>(m_bits & INSTANCE_DESTROYED);
        m_bits = bits;
        return *this;
    }
    InstanceFlags& operator|=(uint32_t bits) { return *this = m_bits | bits; }
    InstanceFlags& operator&=(uint32_t bits) { return *this = m_bits & bits; }
    InstanceFlags& operator^=(uint32_t bits) { return *this = m_bits ^ bits; }
    operator uint32_t() const { return m_bits; }

private:
    uint32_t m_bits = 0;
};

// An instance's path and timeline state, made on first use.
struct PathTimelineState
{
    PathIndexValue pathIndex;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;
    float pathScale = 0.0f;
    float pathOrientation = 0.0f;
    int pathEndAction = 0;
    float pathXStart = 0.0f;
    float pathYStart = 0.0f;
    int timelineIndex = -1;
    float timelinePrevPosition = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

// An instance's pointer to its path and timeline record. It reads and writes
// as a plain pointer; whether it is null moves
// Instance_Counts.pathTimelineRecords, so that every way of setting it counts.
class PathTimelinePointer
{
public:
    PathTimelinePointer() = default;
    PathTimelinePointer(const PathTimelinePointer&) = delete;
    ~PathTimelinePointer() { Instance_Counts.pathTimelineRecords -= Held(m_p); }
    PathTimelinePointer& operator=(const PathTimelinePointer&) = delete;
    PathTimelinePointer& operator=(PathTimelineState* p)
    {
        Instance_Counts.pathTimelineRecords += Held(p) - Held(m_p);
        m_p = p;
        return *this;
    }
    operator PathTimelineState*() const { return m_p; }
    PathTimelineState* operator->() const { return m_p; }

private:
    static int64_t Held(const PathTimelineState* p) { return p != nullptr ? 1 : 0; }
    PathTimelineState* m_p = nullptr;
};

// Membership of an intrusive list; unlinked, it points at itself.
struct CInstanceLink
{
    CInstanceLink* next;
    CInstanceLink* prev;
    void* list;

    CInstanceLink() : next(this), prev(this), list(nullptr) {}
    bool IsLinked() const { return next != this; }
};

struct InstanceBBox
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What few instances need, made on the first write of a value other than the
// default: the object left while a change of object is pending, the room's
// creation codes, the physics body, the skeleton pose, the path and timeline
// record, the alarms, friction and gravity, and the collision tree's list
// links. A plain instance has none, so its record stays four cache lines.
struct InstanceRare
{
    InstanceRare()
    {
        for (int& alarm : alarms)
            alarm = -1;
    }
    CObject* previousObject = nullptr;
    CCode* preCreationCode = nullptr;
    CCode* creationCode = nullptr;
    void* physicsObject = nullptr;
    void* skeleton = nullptr;
    PathTimelinePointer pathTimeline;
    int alarms[INSTANCE_ALARM_COUNT];
    MotionValue friction;
    MotionValue gravity;
    float gravityDirection = 270.0f;
    CInstanceLink collisionLink;
    CInstanceLink treeRefreshLink;
};

class CInstance final : public KTObjectBase
{
public:
    CInstance(float x, float y, int id, int objectIndex, bool addToObjectList);
    ~CInstance() override;

    void SetObject(int objectIndex, bool addToObjectList);
    void ChangeObject(int objectIndex);
    void ApplyObjectChange();
    void SetDeactivated(bool deactivated);
    void CopyFrom(CInstance* source, bool addToObjectList);
    // False when a variable holds a value without a saved form (the record is then incomplete).
    bool Serialise(IBuffer* buffer);
    // The whole record is read and checked first: false when the data ended early
    // or was malformed, or names an unknown object, unknown flags or a negative
    // id; the instance is then unchanged. The id table follows a registered
    // instance's new id.
    bool Deserialise(IBuffer* buffer, bool addToObjectList);

    // -1 (not set) for an index out of range.
    int GetAlarm(int index) const;
    void SetAlarm(int index, int value);
    // One step of an alarm that is set: counts it down, true when it reaches 0.
    bool CountDownAlarm(int index);

    PathTimelineState* PathTimeline() const
    {
        return m_pRare != nullptr ? static_cast<PathTimelineState*>(m_pRare->pathTimeline) : nullptr;
    }
    PathTimelineState* GetPathTimeline();  // made when missing
    void DropPathTimeline();
    void SetPathIndex(int index);
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetPathSpeed(float speed);
    void SetPathScale(float scale);
    void SetPathOrientation(float orientation);
    void SetPathEndAction(int action);
    void SetPathXStart(float x);
    void SetPathYStart(float y);
    void SetTimelineIndex(int index);

    void CreatePhysicsBody(CRoom* room);
    void RecreatePhysicsBody(CRoom* room);

    // Properties and motion (the property setters keep derived state consistent).
    void SetPosition(float x, float y);
    void SetHSpeed(float hspeed);
    void SetVSpeed(float vspeed);
    void SetDirection(float direction);
    void SetSpeed(float speed);
    // Adds a motion vector to the current one.
    void AddMotion(float direction, float speed);
    // Speeds from direction and speed, and direction and speed from the speeds.
    void ComputeComponents();
    void ComputeDirectionSpeed();
    void SetSpriteIndex(int spriteIndex);
    void SetMaskIndex(int maskIndex);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    void SetImageAngle(float angle);
    float GetImageIndex();
    int GetImageNumber();
    // Starts following a path (a negative index stops); relative: from where the instance stands.
    void StartPath(int path, float speed, float scale, float orientation, bool relative, int endAction);

    // Collision shapes: the bounding box, then the oriented box of a rotated
    // rectangle mask, then (precise) the mask's pixels.
    void ComputeBoundingBox(bool updateTree = true);
    // Brings the bounding box up to date when it is marked out of date.
    void RefreshBoundingBox();
    // The mask sprite's index: the mask index, else the sprite index.
    int MaskSpriteIndex() const { return m_maskIndex >= 0 ? m_maskIndex : m_spriteIndex; }
    // Corners (x, y) of the mask's oriented rectangle: left-top, right-top, right-bottom, left-bottom.
    void GetOrientedBox(double corners[8]) const;
    // Whether the point lies in the instance's collision shape (precise: by its mask).
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inscribed in the box.
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool Collision(CInstance* other, bool precise);

    // Motion of one step: friction and gravity, then the path (true at its end).
    void ApplyFrictionGravity();
    bool UpdatePath();
    // Simple-drawing flag from scales, angle, blend and alpha.
    void UpdateSimpleDraw();

    bool IsActive() const { return (m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

    // Fields of the rare record; null (alarms -1) until one is set.
    CObject* PreviousObject() const { return m_pRare != nullptr ? m_pRare->previousObject : nullptr; }
    void SetPreviousObject(CObject* object);
    CCode* PreCreationCode() const { return m_pRare != nullptr ? m_pRare->preCreationCode : nullptr; }
    void SetPreCreationCode(CCode* code);
    CCode* CreationCode() const { return m_pRare != nullptr ? m_pRare->creationCode : nullptr; }
    void SetCreationCode(CCode* code);
    void* PhysicsObject() const { return m_pRare != nullptr ? m_pRare->physicsObject : nullptr; }
    void SetPhysicsObject(void* object);
    void* Skeleton() const { return m_pRare != nullptr ? m_pRare->skeleton : nullptr; }
    void SetSkeleton(void* skeleton);
    // Friction and gravity are 0 and the gravity direction 270 until one is set.
    float Friction() const { return m_pRare != nullptr ? float(m_pRare->friction) : 0.0f; }
    void SetFriction(float friction);
    float Gravity() const { return m_pRare != nullptr ? float(m_pRare->gravity) : 0.0f; }
    void SetGravity(float gravity);
    float GravityDirection() const { return m_pRare != nullptr ? m_pRare->gravityDirection : 270.0f; }
    void SetGravityDirection(float direction);
    // The collision tree's list links: null when the instance has none yet,
    // or made on first use.
    CInstanceLink* FindCollisionLinks(bool refresh) const
    {
        if (m_pRare == nullptr) return nullptr;
        return refresh ? &m_pRare->treeRefreshLink : &m_pRare->collisionLink;
    }
    CInstanceLink& CollisionLinks(bool refresh)
    {
        InstanceRare* rare = Rare();
        return refresh ? rare->treeRefreshLink : rare->collisionLink;
    }

    // Records come from blocks of the instance allocator, one line-aligned
    // slot each, rather than one aligned heap block each.
    static void* operator new(std::size_t size, std::align_val_t align);
    static void operator delete(void* p, std::align_val_t align) noexcept;

    // Fields read now and then, enough of them to fill the record up to the
    // cache line that follows (the two ints first: they take what the base
    // object leaves of its last word).
    float m_listDepth = 0.0f;
    int m_collisionPassWord = -1;
    CInstance* m_pPrev = nullptr;
    CObject* m_pObject = nullptr;
    InstanceRare* m_pRare = nullptr;  // through the accessors above; null until needed
    uint64_t m_collisionStamp = 0;
    // What the frame's passes over a busy room read and write of every
    // instance, with the position a step handler works on, fills exactly one
    // cache line, so that a pass touches one line of each record. The record
    // is aligned to a line for it; the line starts here.
    alignas(64) CInstance* m_pNext = nullptr;
    // The step stamp when the instance was made: a pass skips instances made after it began.
    int64_t m_stepStamp = 0;
    InstanceFlags m_flags;  // instance flags (KTObjectBase::m_flags is the object's own)
    int m_objectIndex = 0;
    int m_spriteIndex = -1;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_xstart = 0.0f;
    float m_ystart = 0.0f;
    float m_xprevious = 0.0f;
    float m_yprevious = 0.0f;
    int m_id = 0;
    // The next line: drawing, layer and depth, motion and the bounding box.
    float m_imageXScale = 1.0f;
    float m_imageYScale = 1.0f;
    float m_imageAngle = 0.0f;
    float m_imageAlpha = 1.0f;
    uint32_t m_imageBlend = 0xFFFFFF;
    int m_layerId = -1;
    int m_maskIndex = -1;
    float m_depth = 0.0f;
    float m_direction = 0.0f;
    float m_speed = 0.0f;
    MotionValue m_hspeed;
    MotionValue m_vspeed;
    InstanceBBox m_bbox;

private:
    // The rare record, made when missing.
    InstanceRare* Rare();
};
// offsetof on a class with a base is conditionally supported; GCC and Clang give it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, m_pNext) == 128, "the hot fields take the record's third cache line");
#pragma GCC diagnostic pop
static_assert(sizeof(CInstance) == 256, "the instance record fills four cache lines");

// A room's instance list, ascending by depth; a new instance goes after equal depths.
struct InstanceList
{
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int count = 0;

    void InsertByDepth(CInstance* instance);
    // Appends at the tail, whatever the depth.
    void Append(CInstance* instance);
    bool Remove(CInstance* instance);
};

// A growable list of instance pointers holding each instance at most once.
struct InstancePendingList
{
    CInstance** items = nullptr;
    int count = 0;
    int capacity = 0;

    bool Contains(const CInstance* instance) const;
    // Appends unless already present; true when appended.
    bool Add(CInstance* instance);
    bool Remove(CInstance* instance);
    void Clear();
    void Free();
};

// Whether (x, y) lies in the ellipse inscribed in the integer box. Half sizes
// are integers, so a box under two pixels across holds no point.
bool Ellipse_ContainsPoint(int x1, int y1, int x2, int y2, int x, int y);

// The active and deactivated instance lists of the room being played; null when no room is current.
InstanceList* Instance_RoomActiveList();
InstanceList* Instance_RoomDeactivatedList();

// What the frame keeps about the instances between its phases.
struct InstanceFrameState
{
    // The frame's pending lists: depth changes, object changes, activations.
    InstancePendingList changeDepth;
    InstancePendingList changeObject;
    InstancePendingList activateDeactivate;
    // Raised when an instance's deactivated flag changes (the frame reads and clears them).
    bool listChanged = false;
    bool activeListChanged = false;
    // The collision-pass counter new instances take their stamp from.
    uint64_t collisionPassCounter = 0;
    // The step stamp (read and increased by every event pass).
    int64_t stepStamp = 0;
    // Raised by every change to the links of an instance list and whenever an
    // instance is freed or changes object: a record of a list's order and of
    // its instances' objects taken between two raises still holds.
    uint64_t listChanges = 0;
};
extern InstanceFrameState Instance_State;

// The instance-id table: chained buckets keyed by id & (buckets - 1), 512 at
// first, doubling whenever it holds more instances than buckets.
void InstanceIdTable_Insert(int id, CInstance* instance);
bool InstanceIdTable_Delete(int id);
CInstance* InstanceIdTable_Find(int id);
int InstanceIdTable_Count();
// mode 1 deletes each instance, 2 frees its memory, 3 runs the destructor then frees; 0 only drops nodes.
void InstanceIdTable_Clear(int mode);
// Calls fn for every instance of the table, grouped by id & 511.
void InstanceIdTable_ForEach(void (*fn)(CInstance*, void*), void* user);

// Shutdown: deletes every instance still in the id table.
void Instance_DeleteAll();
// Deletes every instance, frees the pending lists and clears the frame's instance state.
void Instance_Reset();

// The warning a saved game with another instance-variable count gives.
#define INSTANCE_LOAD_MISMATCH_TEXT "WARNING! game_load variable mismatch - unpredictable results!"
