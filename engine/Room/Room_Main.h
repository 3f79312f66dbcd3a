// The room table (one master room and one name per room index) and the room
// order, the play order of the rooms from the game header.
#pragma once

#include <cstdint>

struct CRoom;

void Room_Init();
// Frees every room (the current one too) and empties the registry and the room order.
void Room_Reset();
// ROOM payload: an asset offset table of ROOM records. gameData/gameSize is the
// whole loaded file block that record offsets refer to. False (with a message
// on the debug console) when the chunk is malformed.
bool Room_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
// Reads the room order from the header (GEN8 payload of headerLength bytes).
bool RoomOrder_Read(const uint8_t* header, uint32_t headerLength);
bool Room_Prepare();

// The room of that index, built first if it still waits (every reader of a
// room's layers, stored instances or tiles comes here); null when there is none.
CRoom* Room_Get(int index);
// The room as it is: a loaded room that still waits has only what its record
// gave at load (name, sizes, flags, backgrounds, views, creation code). For
// the room start, which makes its running copy straight from the record.
CRoom* Room_Peek(int index);
bool Room_Exists(int index);
const char* Room_GetName(int index);
int Room_FindByName(const char* name);
int Room_Count();
// The number of room slots that hold a room.
int Room_CountUsed();
int Room_Add();
int Room_Duplicate(int index);
bool Room_Assign(int destination, int source);

// The room order. First and Last give -1 for an empty order.
int RoomOrder_Count();
int RoomOrder_Get(int position);
int RoomOrder_First();
int RoomOrder_Last();
int RoomOrder_Next(int room);
int RoomOrder_Previous(int room);
// Replaces the order (tests and tools; the loader uses RoomOrder_Read).
void RoomOrder_Set(const int32_t* rooms, int count);

void Room_FreeAll();

// The display state that Room_Init resets (drawing and the GUI size read it).
struct GUI_SizeState
{
    float viewScaleX = 1.0f, viewScaleY = 1.0f;
    int guiWidth = -1, guiHeight = -1;
    bool guiMaximise = false;
    double guiLimitX = 2147483648.0, guiLimitY = 2147483648.0;
    float guiScaleX = 1.0f, guiScaleY = 1.0f;
    bool guiSizeInForce = false;
};
extern GUI_SizeState g_GUISizeState;

// The room being played. The run state sets it at room start; CRoom::Clear and
// the layer code make a room current for a moment.
extern CRoom* Run_Room;
void Run_SetCurrentRoom(CRoom* room);
