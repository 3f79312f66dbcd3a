#include "Run/Run_GameSave.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Console.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Views.h"
#include "IO/IO_Main.h"
#include "IO/LoadSave.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Internal.h"
#include "Variable/Variable_Target.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The queued load: the id of the buffer to read (-1: none), and of a buffer a
// file load made (-1: none), which is freed after loading. The queue keeps the
// id, not the buffer: game code may delete a buffer it queued before the frame
// comes, and the lookup then finds nothing instead of a freed buffer.
struct GameSaveState
{
    int queued = -1;
    int fileLoad = -1;
    std::string pendingName;
};
GameSaveState g_Save;

// ---- reading -----------------------------------------------------------------

struct Reader
{
    IBuffer* b;
    bool S32(int32_t& n) { return IBuffer_ReadInt32(b, &n); }
    bool Flag(bool& f)
    {
        int32_t n = 0;
        if (!S32(n)) return false;
        f = n != 0;
        return true;
    }
    bool F64(double& d) { return IBuffer_ReadNumber(b, eBuffer_F64, &d); }
    bool Text(std::string& out)
    {
        char* t = b->ReadString();
        if (t == nullptr) return false;
        out = t;
        MemoryManager::Free(t);
        return true;
    }
};

struct SavedEngineState
{
    int32_t gameId = 0, room = -1, newRoomCode = -1, transitionKind = 0, score = 0;
    bool showScore = false, captionChanged = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1, frameCounter = 0;
    bool drawEvents = true;

    bool Read(Reader& r)
    {
        int32_t mark = 0;
        if (!r.S32(mark) || mark != kSavedGameMark) return false;
        return r.S32(gameId) && r.S32(room) && r.S32(newRoomCode) && r.S32(transitionKind) && r.S32(score) &&
               r.Flag(showScore) && r.Flag(captionChanged) && r.Text(captionScore) && r.S32(lives) &&
               r.Flag(showLives) && r.Text(captionLives) && r.F64(health) && r.Flag(showHealth) &&
               r.Text(captionHealth) && r.S32(cursorSprite) && r.S32(frameCounter) && r.Flag(drawEvents);
    }
};

// Every block of a saved game, read and checked before anything is applied.
struct SavedGame
{
    SavedEngineState engine;
    SavedGlobals globals;
    SavedCameras cameras;
    int32_t nextInstanceId = 0, nextTileId = 0;
    std::vector<CRoom*> rooms;  // null: the slot was empty
    std::vector<VirtualKeySlot> virtualKeys;

    SavedGame() = default;
    SavedGame(const SavedGame&) = delete;
    SavedGame& operator=(const SavedGame&) = delete;
    ~SavedGame()
    {
        // Rooms not handed over: their instances were never entered anywhere.
        for (CRoom* room : rooms)
            delete room;
    }
};

// The stored-room count a save may claim: far beyond any game's rooms, short
// of a count that would only allocate.
constexpr int32_t kMaxStoredRooms = 1 << 16;

bool ReadRooms(Reader& r, SavedGame& g)
{
    int32_t n = 0;
    if (!r.S32(n) || n < 0 || n > kMaxStoredRooms || !r.S32(g.nextInstanceId) || !r.S32(g.nextTileId)) return false;
    for (int32_t i = 0; i < n; ++i) {
        bool present = false;
        if (!r.Flag(present)) return false;
        g.rooms.push_back(nullptr);
        if (!present) continue;
        g.rooms.back() = new CRoom();
        if (!g.rooms.back()->Deserialise(r.b, false)) return false;
    }
    return true;
}

// A room the loaded game can be in: one of the running game's rooms, or a
// slot the save itself fills.
bool RoomAvailable(const SavedGame& g, int32_t index)
{
    if (index < 0) return false;
    if (Room_Exists(index)) return true;
    return size_t(index) < g.rooms.size() && g.rooms[size_t(index)] != nullptr;
}

// The engine words checked against what the running game holds: the current
// room and a pending room change must name a room there is (a change may also
// be one of the game-level codes), or the next frame would start a room from
// nothing, sized by a number the file made up.
bool EngineStateFits(const SavedGame& g)
{
    const int32_t code = g.engine.newRoomCode;
    const bool codeFits = code == kRoomChangeNone || code == kRoomChangeEndGame || code == kRoomChangeRestart ||
                          code == kRoomChangeLoadGame || code == kRoomChangeQuit || RoomAvailable(g, code);
    return codeFits && RoomAvailable(g, g.engine.room);
}

bool ReadGame(IBuffer* buffer, SavedGame& g)
{
    Reader r{buffer};
    // Staged instances report their damage through the runtime error, which
    // must not end the running game: the failure is reported once, below.
    const bool suppressed = g_bErrorsSuppressed;
    const bool pending = g_bErrorPending;
    const bool listChanged = Instance_State.listChanged;
    const bool activeChanged = Instance_State.activeListChanged;
    g_bErrorsSuppressed = true;
    const bool ok = g.engine.Read(r) && Variable_ReadGlobals(buffer, &g.globals) &&
                    CameraManager_ReadSaved(buffer, &g.cameras) && ReadRooms(r, g) &&
                    VirtualKey_ReadSaved(buffer, &g.virtualKeys) && EngineStateFits(g);
    g_bErrorsSuppressed = suppressed;
    g_bErrorPending = pending;
    Instance_State.listChanged = listChanged;
    Instance_State.activeListChanged = activeChanged;
    return ok;
}

// ---- applying ----------------------------------------------------------------

void ApplyEngineState(const SavedEngineState& e)
{
    g_GameInfo.gameId = e.gameId;
    Run_Rooms.index = e.room;
    NewRoomCode = e.newRoomCode;
    g_GameState.transitionKind = e.transitionKind;
    g_GameState.score = e.score;
    g_GameState.showScore = e.showScore;
    g_GameState.scoreCaptionChanged = e.captionChanged;
    g_GameState.captionScore = e.captionScore;
    g_GameState.lives = e.lives;
    g_GameState.showLives = e.showLives;
    g_GameState.captionLives = e.captionLives;
    g_GameState.health = e.health;
    g_GameState.showHealth = e.showHealth;
    g_GameState.captionHealth = e.captionHealth;
    g_GameState.cursorSprite = e.cursorSprite;
    Run_Counters.frameCounter = e.frameCounter;
    g_GameState.drawingEnabled = e.drawEvents;
}

void DeleteStoredRoom(CRoom* room)
{
    if (room == nullptr) return;
    // The cameras the camera block restored stay: no view of a room going away names one.
    if (g_GameInfo.newerModel)
        for (RoomView* v : room->m_pViews)
            if (v != nullptr) v->cameraId = -1;
    room->Clear();
    delete room;
}

void ApplyRooms(SavedGame& g)
{
    // The objects' instance lists are emptied first: each instance deleted
    // after that finds nothing to unlink, where deleting first would walk its
    // object's whole list once per instance.
    Object_ClearInstanceLists();
    if (CRoom* current = Run_Room) {
        current->DeleteActiveInstances();
        current->DeleteDeactivatedInstances();
    }
    InstanceIdTable_Clear(1);
    // No room is current while the old ones go: their clean-up events must not
    // reach a room that is being deleted.
    Run_SetCurrentRoom(nullptr);

    Room_SetLastInstanceId(g.nextInstanceId);
    Room_SetLastTileId(g.nextTileId);
    std::vector<CRoom*>& stored = Run_Rooms.stored;
    // Slots past the saved count go too (the table shrinks to it).
    for (size_t i = 0; i < stored.size(); ++i) {
        DeleteStoredRoom(stored[i]);
        stored[i] = nullptr;
    }
    stored.assign(g.rooms.begin(), g.rooms.end());
    g.rooms.clear();

    const int32_t index = Run_Rooms.index;
    CRoom* room = index >= 0 && size_t(index) < stored.size() ? stored[size_t(index)] : nullptr;
    Run_SetCurrentRoom(room);
    if (room == nullptr) return;
    Room_SetRenderSize(room);

    for (InstanceList* list : {&room->m_Active, &room->m_Deactive})
        for (CInstance* i = list->head; i != nullptr; i = i->m_pNext) {
            if (InstanceIdTable_Find(i->m_id) != nullptr) continue;
            InstanceIdTable_Insert(i->m_id, i);
            if (list == &room->m_Active) {
                if (i->m_pObject != nullptr) i->m_pObject->AddInstance(i);
                CollisionTree_AddInstance(i);
            }
        }
    // Every element set up and every instance on its layer, as at room start.
    Room_BindLayerElements(room);
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        if (l->m_beginScript != -1 || l->m_endScript != -1) Layer_EnsureScriptInstance();
    CollisionTree_Rebuild(0);
}

void Apply(SavedGame& g)
{
    ApplyEngineState(g.engine);
    Variable_ApplyGlobals(&g.globals);
    CameraManager_ApplySaved(&g.cameras);
    ApplyRooms(g);
    VirtualKey_ApplySaved(g.virtualKeys);
}

}  // namespace

bool Game_SaveToBuffer(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    IBuffer_WriteInt32(buffer, kSavedGameMark);
    IBuffer_WriteInt32(buffer, g_GameInfo.gameId);
    IBuffer_WriteInt32(buffer, Run_Rooms.index);
    IBuffer_WriteInt32(buffer, NewRoomCode);
    IBuffer_WriteInt32(buffer, g_GameState.transitionKind);
    IBuffer_WriteInt32(buffer, static_cast<int32_t>(g_GameState.score));
    IBuffer_WriteInt32(buffer, g_GameState.showScore ? 1 : 0);
    IBuffer_WriteInt32(buffer, g_GameState.scoreCaptionChanged ? 1 : 0);
    buffer->WriteString(g_GameState.captionScore.c_str());
    IBuffer_WriteInt32(buffer, static_cast<int32_t>(g_GameState.lives));
    IBuffer_WriteInt32(buffer, g_GameState.showLives ? 1 : 0);
    buffer->WriteString(g_GameState.captionLives.c_str());
    IBuffer_WriteNumber(buffer, eBuffer_F64, g_GameState.health);
    IBuffer_WriteInt32(buffer, g_GameState.showHealth ? 1 : 0);
    buffer->WriteString(g_GameState.captionHealth.c_str());
    IBuffer_WriteInt32(buffer, g_GameState.cursorSprite);
    IBuffer_WriteInt32(buffer, Run_Counters.frameCounter);
    IBuffer_WriteInt32(buffer, g_GameState.drawingEnabled ? 1 : 0);

    bool ok = Variable_SaveGlobals(buffer);
    CameraManager_Save(buffer);

    const std::vector<CRoom*>& stored = Run_Rooms.stored;
    IBuffer_WriteInt32(buffer, static_cast<int32_t>(stored.size()));
    IBuffer_WriteInt32(buffer, Room_GetLastInstanceId());
    IBuffer_WriteInt32(buffer, Room_GetLastTileId());
    for (CRoom* room : stored) {
        IBuffer_WriteInt32(buffer, room != nullptr ? 1 : 0);
        if (room != nullptr) ok = room->Serialise(buffer) && ok;
    }
    VirtualKey_Save(buffer);
    if (Debug_QueuesMessages()) Debug_QueueMessage(2, "Save game");
    return ok;
}

bool Game_SaveToFile(const char* name)
{
    const int id = Buffer_Create(131072, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_GetById(id);
    if (buffer == nullptr) return false;
    bool ok = Game_SaveToBuffer(buffer);
    if (!ok) {
        // Nothing is written: the previous save stays whole.
        g_pDebugConsole->Output("WARNING: Game save failed, a value has no saved form\n");
    } else {
        // A temporary name, flushed and renamed: a crash mid-save leaves the previous save whole.
        ok = LoadSave_WriteSaveFile(name, buffer->Data(), static_cast<size_t>(buffer->Position()));
        if (!ok) g_pDebugConsole->Output("WARNING: Game save failed, %s could not be written\n", name ? name : "");
    }
    Buffer_FreeById(id);
    return ok;
}

bool Game_QueueLoadBuffer(int bufferId)
{
    if (g_Save.fileLoad != -1) {
        g_pDebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_GetById(bufferId) == nullptr) {
        g_pDebugConsole->Output("WARNING: No buffer available for %d\n", bufferId);
        return false;
    }
    g_Save.queued = bufferId;
    if (Debug_QueuesMessages()) Debug_QueueMessage(2, "Load game");
    return true;
}

bool Game_LoadFromFile(const char* name)
{
    if (name == nullptr) {
        g_pDebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    g_Save.pendingName = name;
    const std::string path = LoadSave_ResolveExisting(name);
    std::vector<uint8_t> bytes;
    if (path.empty() || !LoadSave_ReadWholeFile(path, bytes)) {
        g_pDebugConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return false;
    }
    const int id = Buffer_Create(static_cast<int>(bytes.size()), eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_GetById(id);
    if (buffer == nullptr) return false;
    buffer->WriteBlock(bytes.data(), 1, static_cast<int64_t>(bytes.size()));
    buffer->Seek(0, 0);
    // A buffer the queue refuses goes at once; one it takes, after the load.
    if (!Game_QueueLoadBuffer(id)) {
        Buffer_FreeById(id);
        return false;
    }
    g_Save.fileLoad = id;
    return true;
}

bool Game_LoadFromBuffer(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    SavedGame saved;
    if (!ReadGame(buffer, saved)) {
        g_pDebugConsole->Output("WARNING: Game load failed, the saved game is damaged or belongs to another game\n");
        return false;
    }
    Apply(saved);
    return true;
}

bool Game_ProcessQueuedLoad()
{
    if (g_Save.queued == -1) return false;
    const int id = g_Save.queued;
    g_Save.queued = -1;
    IBuffer* buffer = Buffer_GetById(id);
    bool ok = false;
    if (buffer == nullptr)
        g_pDebugConsole->Output("WARNING: No buffer available for %d\n", id);
    else
        ok = Game_LoadFromBuffer(buffer);
    if (g_Save.fileLoad != -1) Buffer_FreeById(g_Save.fileLoad);
    g_Save.fileLoad = -1;
    return ok;
}

const char* Game_PendingLoadFileName() { return g_Save.pendingName.empty() ? nullptr : g_Save.pendingName.c_str(); }

void Game_ResetSaveState()
{
    // The buffer table may have been emptied already (shutdown frees every buffer).
    if (g_Save.fileLoad != -1 && Buffer_GetById(g_Save.fileLoad) != nullptr) Buffer_FreeById(g_Save.fileLoad);
    g_Save = GameSaveState{};
}

void F_GameSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc >= 1) Game_SaveToFile(KTGetString(args, 0));
}

void F_GameLoad(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc >= 1) Game_LoadFromFile(KTGetString(args, 0));
}

void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    IBuffer* buffer = Buffer_GetById(KTGetInt32(args, 0));
    if (buffer != nullptr) Game_SaveToBuffer(buffer);
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc >= 1) Game_QueueLoadBuffer(KTGetInt32(args, 0));
}

void Game_RegisterSaveBuiltins()
{
    Function_Register(NameKey("game_load"), F_GameLoad, 1);
    Function_Register(NameKey("game_save"), F_GameSave, 1);
    Function_Register(NameKey("game_save_buffer"), F_GameSaveBuffer, 1);
    Function_Register(NameKey("game_load_buffer"), F_GameLoadBuffer, 1);
}
