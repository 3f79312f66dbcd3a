// One frame: the event phases in their fixed order, deferred work after each,
// and the early return when a room change is requested.
#include "Code/Code_GC.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Debug/DebugOverlay.h"
#include "Debug/Profiler.h"
#include "Function/Function_OS.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics_API/GPUState.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "Networking/Networking.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Object/Object_Passes.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Physics/Physics.h"
#include "Run/Run.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Internal.h"
#include "Run/TimingSource.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Steam/Steam_Main.h"

#include "host/clock/Clock.h"

RunCounters Run_Counters;

namespace {

RunPhaseTap s_tap = nullptr;
void* s_tapUser = nullptr;

void RemoveMarkedInstances()
{
    if (Run_Room) Run_Room->RemoveMarkedInstances();
}

// Whether an object has an animation-end handler, its own or inherited, for
// the prepare pass: the answer for the last object asked is kept, since an
// object's instances mostly stand together. No game code runs between two
// questions unless the pass performs an event, which forgets the answer.
class AnimationEndLookup
{
public:
    bool Has(int objectIndex)
    {
        if (!m_known || objectIndex != m_object) {
            const CObject* object = Object_Get(objectIndex);
            m_has = object != nullptr && object->HasAnimationEndEvent();
            m_object = objectIndex;
            m_known = true;
        }
        return m_has;
    }
    void Forget() { m_known = false; }

private:
    int m_object = 0;
    bool m_known = false;
    bool m_has = false;
};

// Advances the image of an instance that has a sprite index; true when it
// wrapped past either end of the animation.
bool AdvanceSpriteImage(CInstance& i)
{
    // The sprite is looked up once for the playback speed and the frame count.
    const CSprite* sprite = Sprite_Get(i.m_spriteIndex);
    if (g_GameInfo.newerModel && sprite != nullptr) {
        const SpritePlayback playback = Sprite_GetPlayback(i.m_spriteIndex);
        if (playback.speedType == 1) {
            i.m_imageIndex += i.m_imageSpeed * playback.speed;
        } else {
            const double fps = g_GameTimer.GetFps();
            if (fps != 0.0) i.m_imageIndex += float(double(i.m_imageSpeed * playback.speed) / fps);
        }
    } else {
        i.m_imageIndex += i.m_imageSpeed;
    }
    const float number = sprite != nullptr ? float(sprite->m_frameCount) : 0.0f;
    if (i.m_imageIndex >= number) {
        i.m_imageIndex -= number;
        return true;
    }
    if (i.m_imageIndex < 0.0f) {
        i.m_imageIndex += number;
        return true;
    }
    return false;
}

// Advances the instance's image by its speed; true when it wrapped past
// either end of the animation. Without a sprite there are no frames: the
// image wraps every step, unless its index is NaN.
inline bool AdvanceImage(CInstance& i)
{
    if (i.m_spriteIndex >= 0) return AdvanceSpriteImage(i);
    const float index = i.m_imageIndex + i.m_imageSpeed;
    i.m_imageIndex = index;
    return index == index;
}

// The prepare pass's work on one instance: its previous position, its path's
// previous position and the advance of its image; true when the image wrapped.
inline bool PrepareInstance(CInstance& i, bool records, bool& anyPath)
{
    i.m_xprevious = i.m_x;
    i.m_yprevious = i.m_y;
    if (records) {
        if (PathTimelineState* pt = i.PathTimeline()) {
            pt->pathPositionPrevious = pt->pathPosition;
            if (pt->pathIndex >= 0) anyPath = true;
        }
    }
    return AdvanceImage(i);
}

// Runs of more objects than this in the active list are not kept.
constexpr size_t kPrepareObjectRuns = 256;
// How many instances ahead the prepare pass asks for.
constexpr size_t kPrepareAhead = 16;

// Whether the last walk from the head still gives the active list, and no
// instance in it has an animation-end handler to run: the pass then runs no
// game code, so in what order it meets the instances cannot be seen.
bool PrepareOrderHolds(const InstanceList& list)
{
    const RunRoomState& rooms = Run_Rooms;
    if (rooms.prepareList != &list || rooms.prepareChanges != Instance_State.listChanges ||
        rooms.prepareOrder.size() != static_cast<size_t>(list.count))
        return false;
    AnimationEndLookup animationEnd;
    for (int object : rooms.prepareObjects)
        if (animationEnd.Has(object)) return false;
    return true;
}

// The prepare pass: previous positions, the path's previous position and the
// animation advance of every instance, with the animation-end event where an
// instance's image wrapped; notes whether any instance runs a timeline or
// follows a path.
void PrepareInstances(bool& anyTimeline, bool& anyPath)
{
    anyTimeline = false;
    anyPath = false;
    if (!Run_Room) return;
    RunRoomState& rooms = Run_Rooms;
    const InstanceList& list = Run_Room->m_Active;
    // The path record stands outside the fields this pass reads of every
    // instance: look only while some instance has one. Only an event the pass
    // performs can make one.
    bool records = Instance_Counts.pathTimelineRecords != 0;
    uint32_t flagsSeen = 0;

    if (PrepareOrderHolds(list)) {
        // From the tail: the frame's last passes met those instances last, so
        // their lines are the likeliest to be in the cache still, and the
        // step pass that follows finds the head's there in turn.
        std::vector<CInstance*>& order = rooms.prepareOrder;
        for (size_t k = order.size(); k-- > 0;) {
            if (k >= kPrepareAhead) __builtin_prefetch(&order[k - kPrepareAhead]->m_pNext);
            CInstance& i = *order[k];
            PrepareInstance(i, records, anyPath);
            flagsSeen |= i.m_flags;
        }
        anyTimeline = (flagsSeen & INSTANCE_TIMELINE_RUNNING) != 0;
        return;
    }

    // From the head, in the list's order, keeping that order for the next
    // frame. The last walk's instances may be gone: their addresses are only
    // asked for ahead of time, never read through.
    std::vector<CInstance*>& order = rooms.prepareOrder;
    std::vector<int>& objects = rooms.prepareObjects;
    objects.clear();
    const uint64_t changesBefore = Instance_State.listChanges;
    const size_t known = order.size();
    // Room for the list as it stands and an eighth more, at once: doubling as
    // the walk goes would leave up to twice the room a busy room needs.
    if (order.capacity() < size_t(list.count)) order.reserve(size_t(list.count) + size_t(list.count) / 8);
    uintptr_t hotLine = 0;  // where an instance's record reads from the start of it
    if (list.head != nullptr)
        hotLine = reinterpret_cast<uintptr_t>(&list.head->m_pNext) - reinterpret_cast<uintptr_t>(list.head);
    AnimationEndLookup animationEnd;
    bool objectsKept = true;
    int lastObject = 0;
    size_t met = 0;
    for (CInstance* i = list.head; i;) {
        CInstance* next = i->m_pNext;
        if (met + kPrepareAhead < known)
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(order[met + kPrepareAhead]) + hotLine));
        if (met < known)
            order[met] = i;
        else
            order.push_back(i);
        ++met;
        if (objects.empty() || i->m_objectIndex != lastObject) {
            lastObject = i->m_objectIndex;
            if (objects.size() < kPrepareObjectRuns)
                objects.push_back(lastObject);
            else
                objectsKept = false;
        }
        if (PrepareInstance(*i, records, anyPath) && animationEnd.Has(i->m_objectIndex)) {
            PerformEventInstance(i, i, ev_other, 7);
            animationEnd.Forget();
            records = Instance_Counts.pathTimelineRecords != 0;
        }
        flagsSeen |= i->m_flags;
        i = next;
    }
    order.resize(met);
    const bool holds = objectsKept && changesBefore == Instance_State.listChanges;
    rooms.prepareList = holds ? &list : nullptr;
    rooms.prepareChanges = Instance_State.listChanges;
    anyTimeline = (flagsSeen & INSTANCE_TIMELINE_RUNNING) != 0;
}

// Closes the "Update" bar on every way out of the update phases.
struct UpdateBar
{
    bool open = true;
    void End()
    {
        if (open) TimeBar_End();
        open = false;
    }
    ~UpdateBar() { End(); }
};

// Deferred work after an event phase; true when the frame must stop here.
bool DeferredStop()
{
    Run_ProcessDeferred();
    return NewRoomCode != kRoomChangeNone;
}

}  // namespace

void Run_SetPhaseTap(RunPhaseTap tap, void* user)
{
    s_tap = tap;
    s_tapUser = user;
}

void Run_Tap(const char* phase)
{
    if (s_tap) s_tap(phase, s_tapUser);
}

void Run_Frame()
{
    const int64_t now = Timing_Time();
    Run_Counters.frameDelta = now - Run_Rooms.lastFrameTime;
    Run_Rooms.lastFrameTime = now;

    TimeBar_Begin(0xFF808080u, "Garbage Collector");
    Run_Tap("Garbage Collector");
    GC_FrameStep();
    TimeBar_End();

    Run_Tap("ApplyGPUState");
    CGPUState::ApplyAll();

    Run_Tap("QueuedLoad");
    Game_ProcessQueuedLoad();

    TimeBar_Begin(0xFF00FF00u, "IO&Kito");
    Run_Tap("IO&Kito");
    IO_Update();
    Kito_FrameStep();
    TimeBar_End();

    if (Options_Get(OPT_PAUSE_INACTIVE) && !Run_Host.windowActive) {
        Run_Tap("Paused");
        return;
    }

    TimeBar_Begin(0xFF0000FFu, "Update");
    UpdateBar updateBar;
    Run_Tap("Update");

    if (Run_Counters.guiResizePending) {
        Run_Counters.guiResizePending = 0;
        Run_Tap("GuiResize");
        RemoveMarkedInstances();
        PerformEventAll(8, 65);
        RemoveMarkedInstances();
    }

    bool anyTimeline = false;
    bool anyPath = false;
    Run_Tap("Instances");
    PrepareInstances(anyTimeline, anyPath);

    Run_Tap("Layers");
    if (Run_Room) Run_Room->UpdateLayers();

    Run_Tap("BeginStep");
    {
        ProfileScope section(kProfileStage, kStageHandleStep);
        Run_ProcessStepEvents(1);
    }
    if (DeferredStop()) return;

    Run_Tap("Network");
    Net_Process();
    Steam_Update();
    if (DeferredStop()) return;

    if (anyTimeline) {
        Run_Tap("Timelines");
        Run_ProcessTimeLines();
        if (DeferredStop()) return;
    }

    Run_Tap("Alarms");
    {
        ProfileScope section(kProfileStage, kStageHandleAlarm);
        Run_ProcessAlarms();
    }
    if (DeferredStop()) return;

    Run_Tap("Keyboard");
    IO_KeyboardEvents();
    if (DeferredStop()) return;

    Run_Tap("Joystick");
    IO_JoystickEvents();
    if (DeferredStop()) return;

    Run_Tap("Mouse");
    {
        ProfileScope section(kProfileStage, kStageHandleMouse);
        IO_MouseEvents();
    }
    if (DeferredStop()) return;

    Run_Tap("Step");
    {
        ProfileScope section(kProfileStage, kStageHandleStep);
        Run_ProcessStepEvents(0);
    }
    if (DeferredStop()) return;

    Run_Tap("Motion");
    bool physicsStepped;
    {
        ProfileScope section(kProfileStage, kStageHandleInstanceMovement);
        physicsStepped = Run_UpdateMotion(anyPath);
    }
    if (DeferredStop()) return;

    Run_Tap("Other");
    {
        ProfileScope section(kProfileStage, kStageHandleOther);
        Run_ProcessOtherEvents();
    }
    if (DeferredStop()) return;

    Run_Tap("Async");
    Run_ProcessAsyncEvents();
    if (DeferredStop()) return;

    if (!physicsStepped) {
        Run_Tap("Collision");
        ProfileScope section(kProfileStage, kStageHandleCollision);
        Collision_ProcessEvents();
        if (DeferredStop()) return;
    }

    Run_Tap("EndStep");
    {
        ProfileScope section(kProfileStage, kStageHandleStep);
        Run_ProcessStepEvents(2);
    }
    if (DeferredStop()) return;

    Run_Tap("Particles");
    {
        ProfileScope section(kProfileStage, kStageParticleSystemUpdateAll);
        ParticleSystem_UpdateAll();
    }
    updateBar.End();

    // From here on the frame always completes: a room change requested while
    // drawing does not cut it short.
    TimeBar_Begin(0xFF00FFFFu, "Draw");
    Run_Tap("Draw");
    RemoveMarkedInstances();
    if (g_GameState.drawingEnabled) {
        {
            ProfileScope section(kProfileStage, kStageDrawRoom);
            DrawRoom();
        }
        Run_ProcessDeferred();
    }
    TimeBar_End();

    TimeBar_Begin(0xFF008080u, "Scroll");
    Run_Tap("Scroll");
    if (Run_Room) Run_Room->ScrollBackgrounds();
    Run_ProcessDeferred();
    ++Run_Counters.frameCounter;
    TimeBar_End();
}

void Run_ProcessDeferred()
{
    ProfileScope section(kProfileStage, kStageUpdateActiveLists);
    if (Instance_State.activateDeactivate.count > 0) {
        if (Run_Room) Run_Room->ProcessActivations();
        Instance_State.activateDeactivate.Clear();
    }
    if (Instance_State.changeObject.count > 0) Run_ProcessObjectChanges();
    if (Instance_State.changeDepth.count > 0) Run_ProcessDepthChanges();
    if (!Run_Rooms.particleDestroys.empty()) Run_ProcessParticleDestroys();
    Run_ProcessParticleDepthChanges();
}

void Run_ProcessParticleDepthChanges() { ParticleSystem_ApplyQueuedDepths(); }

void Run_ProcessObjectChanges()
{
    // Applying a change can queue nothing new on this list, but walk by index
    // so that a list that grows is still walked safely.
    for (int k = 0; k < Instance_State.changeObject.count; ++k)
        Instance_State.changeObject.items[k]->ApplyObjectChange();
    Instance_State.changeObject.Clear();
}

void Run_ProcessDepthChanges()
{
    InstancePendingList& list = Instance_State.changeDepth;
    CRoom* room = Run_Room;
    if (room) {
        if (g_GameInfo.newerModel) {
            for (int k = 0; k < list.count; ++k)
                Layer_InstanceDepthChanged(room, list.items[k]);
        } else {
            for (int k = 0; k < list.count; ++k)
                if ((list.items[k]->m_flags & INSTANCE_DEACTIVATED) == 0) room->m_Active.Remove(list.items[k]);
            for (int k = 0; k < list.count; ++k)
                if ((list.items[k]->m_flags & INSTANCE_DEACTIVATED) == 0) room->m_Active.InsertByDepth(list.items[k]);
        }
    }
    list.Clear();
}

void Run_ProcessParticleDestroys()
{
    // Take the list first so that the queue is empty whatever the destroy does.
    std::vector<int32_t> queue;
    queue.swap(Run_Rooms.particleDestroys);
    for (int32_t system : queue)
        ParticleSystem_Destroy(system);
}

bool Run_UpdateMotion(bool paths)
{
    CRoom* room = Run_Room;
    ++Run_Counters.motionStep;
    if (!room) return false;
    // A physics room's world moves its instances and reports its own contacts.
    if (Physics_UpdateRoom(room, paths)) return true;
    // With no speed, gravity, friction or path anywhere, every instance's
    // motion below would leave it exactly as it is.
    if (Instance_Counts.motionValues == 0) return false;
    const int64_t step = Instance_State.stepStamp;
    for (CInstance* i = room->m_Active.head; i;) {
        CInstance* next = i->m_pNext;
        if (i->IsActive()) {
            i->ApplyFrictionGravity();
            if (i->UpdatePath() && int64_t(i->m_collisionStamp) <= step) PerformEventInstance(i, i, ev_other, 8);
            i->SetPosition(i->m_x + i->m_hspeed, i->m_y + i->m_vspeed);
        }
        i = next;
    }
    return false;
}

void Run_AdvanceAnimation(CInstance* instance)
{
    if (!instance) return;
    // Instances without a sprite wrap every frame: most objects have no
    // handler for it anywhere in their parent chain, so look before performing.
    if (AdvanceImage(*instance) && AnimationEndLookup().Has(instance->m_objectIndex))
        PerformEventInstance(instance, instance, ev_other, 7);
}

void Run_QueueParticleDestroy(int32_t system) { Run_Rooms.particleDestroys.push_back(system); }

void Run_ForgetInstance(CInstance* instance)
{
    Instance_State.activateDeactivate.Remove(instance);
    Instance_State.changeDepth.Remove(instance);
    Instance_State.changeObject.Remove(instance);
}

void Run_ClearPendingLists()
{
    Instance_State.changeObject.Clear();
    Instance_State.changeDepth.Clear();
}
