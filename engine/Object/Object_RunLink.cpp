#include "Object/Object_RunLink.h"

// Temporary stand-in for the frame's current room and NewRoomCode.
namespace {
EventsStandInRoom* g_eventsRoom = nullptr;
int g_eventsNewRoomCode = -1;
}  // namespace

CInstance* Events_RoomFirstInstance() { return g_eventsRoom != nullptr ? g_eventsRoom->first : nullptr; }
CInstance* Events_RoomFirstDeactivated() { return g_eventsRoom != nullptr ? g_eventsRoom->firstDeactivated : nullptr; }
bool Events_HaveRoom() { return g_eventsRoom != nullptr; }
bool Events_RoomPersistent() { return g_eventsRoom != nullptr && g_eventsRoom->persistent; }
int Events_RoomWidth() { return g_eventsRoom != nullptr ? g_eventsRoom->width : 0; }
int Events_RoomHeight() { return g_eventsRoom != nullptr ? g_eventsRoom->height : 0; }
bool Events_RoomChangePending() { return g_eventsNewRoomCode != -1; }
void Events_SetStandInRoom(EventsStandInRoom* room) { g_eventsRoom = room; }
void Events_SetNewRoomCode(int code) { g_eventsNewRoomCode = code; }
