// The start and end of the game and of rooms, and the main loop's start.
#include "Base/Common.h"
#include "Base/Globals.h"
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/Profiler.h"
#include "Extension/Extension_Main.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Views.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/GPUState.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Internal.h"
#include "Run/TimingSource.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Sound/Audio.h"

#include "host/clock/Clock.h"

#include <cstdlib>

int32_t NewRoomCode = kRoomChangeNone;
RunRoomState Run_Rooms;
RunHostStandIn Run_Host;
RunEventContext Run_EventContext;

namespace {

// An object without collision marks of its own takes the in-the-tree mark
// when an ancestor has one.
void ObjectMarkTreeFromAncestors(CInstance* instance)
{
    CObject* object = instance->m_pObject;
    if (!object || (object->m_flags & (kObjCollisionPair | kObjInCollisionTree)) != 0) return;
    for (CObject* p = object->m_parent; p && p != object; p = p->m_parent) {
        if ((p->m_flags & (kObjCollisionPair | kObjInCollisionTree)) != 0) {
            object->m_flags |= kObjInCollisionTree;
            return;
        }
    }
}

constexpr int kCursorNone = -1;
constexpr int kCursorDefault = 0;

void DeleteRoom(CRoom* room)
{
    if (!room) return;
    // Clearing performs the clean-up events of the instances left in the room,
    // then deletes them with its layers.
    room->Clear();
    delete room;
}

void DestroyCarried()
{
    for (CInstance* i : Run_Rooms.carried)
        delete i;
    Run_Rooms.carried.clear();
    Run_Rooms.carriedLayers.clear();
}

}  // namespace

uint8_t Run_GetRunState() { return g_RunState; }
void Run_SetRunState(uint8_t state) { g_RunState = state; }

CRoom* Run_GetCurrentRoom() { return Run_Room; }
int Run_GetRoomIndex() { return Run_Rooms.index; }
int Run_GetPreviousRoomIndex() { return Run_Rooms.previousIndex; }
int64_t Run_GetFrameDelta() { return Run_Counters.frameDelta; }
int Run_GetFps() { return Run_TickState.fps; }
double Run_GetFpsReal() { return DebugOverlay_Stats().current; }
double Run_GetGameSpeed() { return g_GameTimer.GetFps(); }
void Run_SetGameSpeed(double fps) { g_GameTimer.SetFps(fps); }

bool Run_HasRoom() { return Run_Room != nullptr; }

int32_t Run_RoomSpeedRepaired()
{
    if (!Run_Room) return 60;
    if (Run_Room->m_speed <= 0) Run_Room->m_speed = 1;
    return Run_Room->m_speed;
}

void Run_Start()
{
    Run_Tap("Run_Start");
    // A quit taken from the queue during the start-up stands: the pass ends
    // without starting the game.
    if (g_QuitSeen) {
        g_RunState = 0;
        return;
    }
    if (g_RunState == 0) {
        g_RunState = 1;
        if (g_Switches.profileDump)
            Profiler::Init(g_Switches.profileDumpFile.c_str(), g_Switches.profileDumpCount);
        else
            Profiler::Init(nullptr, 0);
        Run_StartGame();
    }
    // Nor does the start of the first room undo a quit taken while it ran.
    if (g_QuitSeen) {
        g_RunState = 0;
        return;
    }
    g_RunState = 1;
    g_GameState.debuggerPaused = false;
    Run_BeginMainLoop();
    if (Run_Host.waitForDebugger) {
        g_GameState.debuggerPaused = true;
        g_pOutputConsole->Output("...Waiting for debugger to connect...\n");
    }
}

void Run_BeginMainLoop()
{
    RunTickState& t = Run_TickState;
    t.frameStart = Timing_Time();
    t.secondStart = t.frameStart;
    t.frameCount = 0;
    // The precise sleep keeps the message queue drained while it spins.
    Timing_SetSpinHook(&ProcessMessages);
    ProcessMessages();
    g_pOutputConsole->Output("**********************************.\n");
    g_pOutputConsole->Output("Entering main loop.\n");
    g_pOutputConsole->Output("**********************************.\n");
    Run_Rooms.lastFrameTime = Timing_Time();
}

void Run_StartGame()
{
    Run_Tap("Run_StartGame");
    if (g_GameInfo.newerModel) {
        Draw_State.colour = g_OptionsDrawColour;
        g_GameTimer.SetFps(g_GameInfo.gameSpeed);
    }

    Random_SetSeed(0);
    ObjectLists_Build();
    g_GameState.score = 0.0;
    g_GameState.lives = -1.0;
    g_GameState.cursorSprite = -1;
    Run_Counters.frameCounter = 0;
    g_GameState.transitionKind = 0;

    if (!Extension_RunInitFunctions()) return;

    Window_SetCursor(Options_Get(OPT_SHOW_CURSOR) ? kCursorDefault : kCursorNone);
    Graphics_SetTextureInterpolation((g_GameInfo.infoFlags & INFO_INTERPOLATE) != 0);

    RunRoomState& r = Run_Rooms;
    for (CRoom* room : r.stored)
        DeleteRoom(room);
    r.stored.assign(size_t(std::max<int32_t>(Room_Count(), 0)), nullptr);
    DestroyCarried();

    if (!Run_Host.waitForDebugger) {
        const int32_t first = RoomOrder_First();
        NewRoomCode = first;
        if (first >= 0) {
            Run_StartRoom(first, true);
            if (NewRoomCode >= 0) {
                const int32_t next = NewRoomCode;
                Run_EndRoom(false);
                Run_StartRoom(next, false);
            }
        } else {
            // A game without rooms has nothing to start.
            NewRoomCode = kRoomChangeNone;
        }
    }
}

void SwitchRoom(int32_t index)
{
    Run_Tap("SwitchRoom");
    if (index < 0) {
        // Not a room and not one of the game-level codes: drop the request
        // rather than start a room that cannot exist.
        g_pDebugConsole->Output("Ignoring room change to %d: no such room\n", index);
        NewRoomCode = kRoomChangeNone;
        return;
    }
    if (Debug_QueuesMessages())
        Debug_QueueMessage(2, "Room switch from %s to %s", Room_GetName(Run_Rooms.index), Room_GetName(index));
    Run_EndRoom(false);
    Run_StartRoom(index, false);
}

void Run_StartRoom(int32_t index, bool startingGame)
{
    Run_Tap("Run_StartRoom");
    RunRoomState& r = Run_Rooms;
    NewRoomCode = kRoomChangeNone;
    if (startingGame) IO_Clear();
    CRoom* master = Room_Peek(index);
    // The stored-room table grows only for a room the game has: a number from
    // nowhere must not size it.
    if (master != nullptr && size_t(index) >= r.stored.size()) r.stored.resize(size_t(index) + 1, nullptr);
    Layer_ResetRoomState();
    r.previousIndex = r.index;
    r.index = index;

    CRoom* stored = index >= 0 && size_t(index) < r.stored.size() ? r.stored[size_t(index)] : nullptr;
    if (!stored && !master) {
        // Nothing to play: room_goto checks its index, so only a damaged room
        // order or a bad saved game gets here.
        g_pDebugConsole->Output("Room %d does not exist\n", index);
        Run_SetCurrentRoom(nullptr);
        return;
    }

    const bool resumed = stored != nullptr;
    CRoom* room = stored;
    if (resumed) {
        Run_SetCurrentRoom(room);
        for (CInstance* i = room->m_Active.head; i; i = i->m_pNext) {
            if (i->m_pObject) i->m_pObject->AddInstance(i);
            InstanceIdTable_Insert(i->m_id, i);
            i->m_flags &= ~INSTANCE_IN_TREE;
            CollisionTree_AddInstance(i);
        }
        for (CInstance* i = room->m_Deactive.head; i; i = i->m_pNext)
            i->m_flags &= ~INSTANCE_IN_TREE;
        CollisionTree_Rebuild(0);
    } else {
        room = new CRoom();
        r.stored[size_t(index)] = room;
        if (!room->StartFromRecord(master)) g_pDebugConsole->Output("chunk ROOM: room %d is malformed\n", index);
        Run_SetCurrentRoom(room);
    }
    if (CollisionTree_Get() == nullptr) CollisionTree_Rebuild(0);

    Room_BindLayerElements(room);
    Camera_RoomStart(room, !resumed);
    Room_SetRenderSize(room);
    ParticleSystem_RoomStartLayers();
    Effect_Clear();

    // The persistent instances carried from the last room.
    const bool newer = g_GameInfo.newerModel;
    for (size_t k = 0; k < r.carried.size(); ++k) {
        CInstance* carried = r.carried[k];
        const std::string& layerName = r.carriedLayers[k];
        int layerId = -1;
        CLayer* layer = nullptr;
        if (!layerName.empty()) {
            layer = Layer_FindByName(room, layerName.c_str());
            if (!layer) layer = Layer_Create(room, int(carried->m_depth), layerName.c_str());
            if (layer) layerId = layer->m_id;
        }
        CInstance* same = InstanceIdTable_Find(carried->m_id);
        if (same) {
            if (newer) {
                Layer_RemoveInstance(room, same);
                same->m_depth = carried->m_depth;
            }
            same->CopyFrom(carried, true);
            same->RecreatePhysicsBody(room);
            same->m_flags |= INSTANCE_SKIP_ROOM_START;
            same->m_flags &= ~INSTANCE_ON_LAYER;
            same->m_layerId = layerId;
            if (layer) {
                Layer_AddInstanceToLayer(room, layer, same);
                same->m_depth = float(layer->m_depth);
            }
            same->m_flags &= ~INSTANCE_IN_TREE;
        } else {
            auto* inst = new CInstance(carried->m_x, carried->m_y, carried->m_id, carried->m_objectIndex, false);
            if (newer) inst->m_depth = carried->m_depth;
            inst->CopyFrom(carried, true);
            inst->RecreatePhysicsBody(room);
            room->m_Active.InsertByDepth(inst);
            InstanceIdTable_Insert(inst->m_id, inst);
            // The copy took the old room's layer flag; it is on no layer of this room yet.
            inst->m_flags &= ~INSTANCE_ON_LAYER;
            inst->m_layerId = layerId;
            if (layer) Layer_AddInstanceToLayer(room, layer, inst);
            inst->m_flags |= INSTANCE_SKIP_ROOM_START;
            ObjectMarkTreeFromAncestors(inst);
        }
        delete carried;
    }
    r.carried.clear();
    r.carriedLayers.clear();

    if (!resumed) {
        for (int32_t k = 0; k < room->m_startInstanceCount; ++k) {
            CInstance* inst = InstanceIdTable_Find(room->m_pStartInstanceIds[k]);
            if (!inst) continue;
            if (inst->m_flags & INSTANCE_SKIP_ROOM_START) {
                inst->m_flags &= ~INSTANCE_SKIP_ROOM_START;
                continue;
            }
            if (inst->m_flags & INSTANCE_DESTROYED) continue;
            PerformEventObject(inst, inst, inst->m_objectIndex, ev_pre_create, 0);
            if (CCode* code = inst->PreCreationCode()) Code_ExecuteReportError(inst, inst, code, nullptr, 0);
            PerformEventObject(inst, inst, inst->m_objectIndex, ev_create, 0);
            if (CCode* code = inst->CreationCode()) Code_ExecuteReportError(inst, inst, code, nullptr, 0);
            inst->m_flags |= INSTANCE_CREATED;
        }
        std::free(room->m_pStartInstanceIds);
        room->m_pStartInstanceIds = nullptr;
        room->m_startInstanceCount = 0;
    }

    room->RemoveMarkedInstances();

    if (startingGame) {
        PerformEventAll(ev_other, 2);
        if (Run_Room) Run_Room->RemoveMarkedInstances();
    }

    if (!resumed && room == Run_Room && room->m_pCreationCode) {
        const RunEventContext saved = Run_EventContext;
        Run_EventContext = RunEventContext{-1, -2, -1};
        if (GameInfo_ObjectRuntime() && g_pGlobal != nullptr) {
            // With the object runtime the room's code runs on the global object.
            auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
            Code_ExecuteReportError(global, global, room->m_pCreationCode, nullptr, 0);
        } else {
            // Otherwise on a blank instance of its own, gone afterwards.
            CInstance blank(0.0f, 0.0f, 0, -1, false);
            GC_SetCodeDummy(&blank);
            Code_ExecuteReportError(&blank, &blank, room->m_pCreationCode, nullptr, 0);
            GC_SetCodeDummy(nullptr);
        }
        // A headless run is a check that the game starts: it ends once the first
        // room's own code has run.
        if (Runner_IsHeadless()) Runner_ExitProcess(g_ExitCode);
        Run_EventContext = saved;
    }

    PerformEventAll(ev_other, 4);
    if (Run_Room) Run_Room->RemoveMarkedInstances();
    r.roomStarted = true;
}

void Run_EndRoom(bool endingGame)
{
    Run_Tap("Run_EndRoom");
    RunRoomState& r = Run_Rooms;
    CRoom* room = Run_Room;
    if (!room) {
        Instance_State.activateDeactivate.Clear();
        return;
    }

    room->RemoveMarkedInstances();
    const int32_t savedCode = NewRoomCode;
    NewRoomCode = kRoomChangeNone;
    PerformEventAll(ev_other, 5);
    room->RemoveMarkedInstances();
    if (endingGame) {
        room->CleanUpPersistentInstances();
        PerformEventAll(ev_other, 3);
    }
    NewRoomCode = savedCode;

    Camera_RoomEnd(room);
    ParticleSystem_RoomEnd();
    VirtualKey_ClearAll();

    // Carry the persistent instances to the next room.
    r.carried.clear();
    r.carried.reserve(10);
    r.carriedLayers.clear();
    for (CInstance* i = room->m_Active.head; i; i = i->m_pNext) {
        if ((i->m_flags & INSTANCE_PERSISTENT) == 0 || (i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)))
            continue;
        auto* copy = new CInstance(i->m_x, i->m_y, i->m_id, i->m_objectIndex, false);
        copy->CopyFrom(i, false);
        CLayer* layer = Layer_FindById(room, i->m_layerId);
        r.carried.push_back(copy);
        r.carriedLayers.emplace_back(layer && !layer->m_dynamic && layer->m_pName ? layer->m_pName : "");
        i->m_flags |= INSTANCE_DESTROYED;
    }
    room->RemoveMarkedInstances();
    Instance_State.listChanged = true;
    Instance_State.activeListChanged = true;

    if (room->m_persistent) {
        // The room keeps its other instances: they leave the object lists, their
        // layers and the id table until the room is resumed.
        for (CInstance* i = room->m_Active.head; i; i = i->m_pNext) {
            if (i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) continue;
            if (i->m_pObject) i->m_pObject->RemoveInstance(i);
            const int32_t layerId = i->m_layerId;
            Layer_RemoveInstance(room, i);
            i->m_layerId = layerId;
            InstanceIdTable_Delete(i->m_id);
        }
        Room_ResetLayerElements(room);
        CollisionTree_Reset();
    } else {
        Room_ResetLayerElements(room);
        if (r.index >= 0 && size_t(r.index) < r.stored.size() && r.stored[size_t(r.index)] == room) {
            r.stored[size_t(r.index)] = nullptr;
            DeleteRoom(room);
            Run_SetCurrentRoom(nullptr);
        }
    }
    Instance_State.activateDeactivate.Clear();
}

void Run_EndGame()
{
    Run_Tap("Run_EndGame");
    Run_EndRoom(true);
    RunRoomState& r = Run_Rooms;
    for (CRoom*& room : r.stored) {
        DeleteRoom(room);
        room = nullptr;
    }
    Run_SetCurrentRoom(nullptr);
    r.roomStarted = false;
    if (!Extension_RunFinalFunctions()) return;
    Window_SetCursor(kCursorDefault);
    Audio_StopAll(true);
    Draw_ResetState();
    // The reset puts the flags back (no stage repeating) and the cache's own
    // defaults (every sampler wrapping); the next game must start from the
    // states the device's start gave the first, or a restarted game samples
    // every picture wrapping while it reads repeat as off.
    CGPUState::ResetDefaults();
    Graphics_RestoreStates();
    CollisionTree_Reset();
    GC_MarkAndSweep(nullptr);
}

void Run_LoadGame()
{
    Run_Tap("Run_LoadGame");
    NewRoomCode = kRoomChangeNone;
    IO_Clear();
    Game_LoadFromFile(Game_PendingLoadFileName());
}

void Run_FreeCarriedInstances() { DestroyCarried(); }

void Run_Reset()
{
    Run_FreeCarriedInstances();
    Game_ResetSaveState();
    Run_ClearPendingLists();
    Run_Rooms = RunRoomState{};
    Run_TickState = RunTickState{};
    Run_Counters = RunCounters{};
    Run_EventContext = RunEventContext{};
    Run_Host = RunHostStandIn{};
    NewRoomCode = kRoomChangeNone;
    g_RunState = 0;
    g_QuitSeen = 0;
}
