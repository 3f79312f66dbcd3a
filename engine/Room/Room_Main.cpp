#include "Room/Room_Main.h"

#include "Base/Common.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Console.h"
#include "Graphics/Graphics_Support.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Read.h"
#include "Runner/Runner_Reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

CRoom* Run_Room = nullptr;
GUI_SizeState g_GUISizeState;

void Run_SetCurrentRoom(CRoom* room) { Run_Room = room; }

namespace {

std::vector<CRoom*> g_Rooms;
// The names of the rooms by index. The first g_DataRoomNames are those of the
// game data's rooms, the same texts as the rooms' own names (in the game
// data); the names of rooms made later are copies kept here.
std::vector<const char*> g_RoomNames;
size_t g_DataRoomNames = 0;
std::vector<int32_t> g_RoomOrder;

void FreeRoomNames()
{
    for (size_t i = g_DataRoomNames; i < g_RoomNames.size(); ++i)
        std::free(const_cast<char*>(g_RoomNames[i]));
    g_RoomNames.clear();
    g_DataRoomNames = 0;
}

void DeleteRoom(CRoom* room)
{
    if (room == nullptr) return;
    room->Clear();
    delete room;
}

int AppendNewName()
{
    int n = static_cast<int>(g_RoomNames.size());
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", n);
    g_RoomNames.push_back(Text_Copy(name));
    return n;
}

}  // namespace

void Room_Init()
{
    // The rooms of an earlier pass are not consulted again; they are let go and
    // the lists restart.
    for (CRoom* r : g_Rooms)
        delete r;
    FreeRoomNames();
    g_Rooms.clear();
    g_RoomOrder.clear();
    g_GUISizeState = GUI_SizeState{};
}

bool Room_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    ChunkReader chunk(gameData, gameSize, "ROOM", payload, length);
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 0x58)) return false;
    // Rooms loaded by an earlier pass of this process are let go first.
    for (CRoom* r : g_Rooms)
        delete r;
    FreeRoomNames();
    g_Rooms.assign(table.count, nullptr);
    g_RoomNames.assign(table.count, nullptr);
    g_DataRoomNames = table.count;
    // Making a room restarts the collision tree; once is the same as once a room.
    bool treeRestarted = false;
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t off = table.offsets[i];
        if (off == 0) continue;
        if (!treeRestarted) {
            CollisionTree_Rebuild(1);
            treeRestarted = true;
        }
        auto* room = new CRoom(CRoom::ForLoading::Tag);
        g_Rooms[i] = room;
        if (off % 4 != 0 || !room->LoadFromChunk(gameData + off, gameData, gameSize)) {
            g_pDebugConsole->Output("chunk ROOM: room %u is malformed\n", i);
            return false;
        }
        g_RoomNames[i] = room->m_pName;
    }
    // Cameras made from now on never take the room data's camera slots.
    g_CameraManager.MarkDataCamerasLoaded();
    return true;
}

bool RoomOrder_Read(const uint8_t* header, uint32_t headerLength)
{
    GameDataView v(const_cast<uint8_t*>(header), headerLength, "GEN8");
    uint32_t first = 0;
    if (!v.U32(0, first)) return false;
    const int format = static_cast<int>((first >> 8) & 0xFF);
    uint32_t at = 0;
    if (format < 8)
        at = 0x24;
    else if (format <= 9)
        at = 0x64;
    else if (format == 10)
        at = 0x68;
    else if (format == 11)
        at = 0x70;
    else if (format == 12)
        at = 0x78;
    else if (format == 13)
        at = 0x7C;
    else
        at = 0x80;
    int32_t count = 0;
    if (!v.I32(at, count) || count < 0 || !v.Has(uint64_t(at) + 4, uint64_t(count) * 4)) {
        g_pDebugConsole->Output("The room order of the header is malformed\n");
        return false;
    }
    g_RoomOrder.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i)
        v.I32(uint64_t(at) + 4 + uint64_t(i) * 4, g_RoomOrder[static_cast<size_t>(i)]);
    return true;
}

bool Room_Prepare()
{
    // The game starts in the first room of the order: a file whose order names
    // a room it does not hold could only run frames with no room at all.
    const int first = RoomOrder_First();
    if (RoomOrder_Count() > 0 && !Room_Exists(first)) {
        g_pDebugConsole->Output("Room %d, the first of the room order, does not exist\n", first);
        return false;
    }
    // Instances of objects the file does not hold are a damaged reference: said
    // once per room, with the first such object and how many there are. Files
    // seldom leave holes in their object list, so most rooms are answered by
    // the range of objects their records name.
    int held = 0;
    while (held < Object_Count() && Object_Exists(held))
        ++held;
    for (size_t i = 0; i < g_Rooms.size(); ++i) {
        const CRoom* room = g_Rooms[i];
        if (room == nullptr) continue;
        int firstObject = 0;
        const int missing = room->CountMissingObjects(&firstObject, held);
        if (missing > 0)
            g_pDebugConsole->Output("Room %s places %d instance(s) of objects that do not exist (the first: object %d)\n",
                                    room->m_pName != nullptr ? room->m_pName : "", missing, firstObject);
    }
    return true;
}

CRoom* Room_Peek(int index)
{
    if (index < 0 || index >= static_cast<int>(g_Rooms.size())) return nullptr;
    return g_Rooms[static_cast<size_t>(index)];
}

CRoom* Room_Get(int index)
{
    CRoom* room = Room_Peek(index);
    // The record was checked whole at load, so this fails only on a data
    // block changed since; the room is then left with what could be made.
    if (room != nullptr && room->BuildPending() && !room->Build())
        g_pDebugConsole->Output("chunk ROOM: room %d is malformed\n", index);
    return room;
}

bool Room_Exists(int index) { return Room_Peek(index) != nullptr; }

const char* Room_GetName(int index)
{
    if (index < 0 || index >= static_cast<int>(g_Rooms.size()) || g_Rooms[static_cast<size_t>(index)] == nullptr ||
        static_cast<size_t>(index) >= g_RoomNames.size() || g_RoomNames[static_cast<size_t>(index)] == nullptr)
        return "<undefined>";
    return g_RoomNames[static_cast<size_t>(index)];
}

int Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_Rooms.size() && i < g_RoomNames.size(); ++i)
        if (g_Rooms[i] != nullptr && g_RoomNames[i] != nullptr && std::strcmp(g_RoomNames[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

int Room_Count() { return static_cast<int>(g_Rooms.size()); }

int Room_CountUsed()
{
    int n = 0;
    for (const CRoom* room : g_Rooms)
        n += room != nullptr;
    return n;
}

int Room_Add()
{
    int n = AppendNewName();
    auto* room = new CRoom();
    room->InitBlankData();
    room->SetName(g_RoomNames.back());
    g_Rooms.resize(static_cast<size_t>(n) + 1, nullptr);
    g_Rooms[static_cast<size_t>(n)] = room;
    return n;
}

int Room_Duplicate(int index)
{
    CRoom* source = Room_Get(index);
    if (source == nullptr) return -1;
    int n = static_cast<int>(g_Rooms.size());
    g_RoomNames.resize(static_cast<size_t>(n), nullptr);
    AppendNewName();
    auto* room = new CRoom();
    room->m_ownsStoredData = true;
    room->SetName(g_RoomNames.back());
    room->CopyFrom(source, false, false);
    g_Rooms.push_back(room);
    return n;
}

bool Room_Assign(int destination, int source)
{
    CRoom* from = Room_Get(source);
    CRoom* old = Room_Peek(destination);
    if (from == nullptr || old == nullptr) return false;
    // The new room gets its own copy of the stored records: sharing them would
    // leave one room reading a list the other has freed. A room record of the
    // registry holds no live instances (they are made when the room starts),
    // so the copy makes none: they would outlive the record that held them.
    auto* room = new CRoom();
    room->m_ownsStoredData = true;
    room->SetName(old->m_pName);
    room->CopyFrom(from, false, false);
    g_Rooms[static_cast<size_t>(destination)] = room;
    DeleteRoom(old);
    return true;
}

int RoomOrder_Count() { return static_cast<int>(g_RoomOrder.size()); }

int RoomOrder_Get(int position)
{
    if (position < 0 || position >= static_cast<int>(g_RoomOrder.size())) return -1;
    return g_RoomOrder[static_cast<size_t>(position)];
}

int RoomOrder_First() { return g_RoomOrder.empty() ? -1 : g_RoomOrder.front(); }
int RoomOrder_Last() { return g_RoomOrder.empty() ? -1 : g_RoomOrder.back(); }

int RoomOrder_Next(int room)
{
    const int count = static_cast<int>(g_RoomOrder.size());
    for (int i = count - 2; i >= 0; --i)
        if (g_RoomOrder[static_cast<size_t>(i)] == room) return g_RoomOrder[static_cast<size_t>(i) + 1];
    return -1;
}

int RoomOrder_Previous(int room)
{
    const int count = static_cast<int>(g_RoomOrder.size());
    for (int i = 1; i < count; ++i)
        if (g_RoomOrder[static_cast<size_t>(i)] == room) return g_RoomOrder[static_cast<size_t>(i) - 1];
    return -1;
}

void RoomOrder_Set(const int32_t* rooms, int count) { g_RoomOrder.assign(rooms, rooms + (count > 0 ? count : 0)); }

void Room_FreeAll()
{
    Run_Room = nullptr;
    for (CRoom*& r : g_Rooms) {
        delete r;
        r = nullptr;
    }
    FreeRoomNames();
    g_Rooms.clear();
    g_RoomOrder.clear();
}

void Room_Reset()
{
    Room_FreeAll();
    Room_Init();
}
