#include "Object/Object_RunLink.h"

#include "Code/Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

namespace {
// Temporary stand-in for the frame's NewRoomCode until the frame lands.
int g_eventsNewRoomCode = -1;
}  // namespace

CInstance* Events_RoomFirstInstance() { return Run_Room != nullptr ? Run_Room->m_Active.head : nullptr; }
CInstance* Events_RoomFirstDeactivated() { return Run_Room != nullptr ? Run_Room->m_Deactive.head : nullptr; }
bool Events_HaveRoom() { return Run_Room != nullptr; }
bool Events_RoomPersistent() { return Run_Room != nullptr && Run_Room->m_persistent; }
int Events_RoomWidth() { return Run_Room != nullptr ? Run_Room->m_width : 0; }
int Events_RoomHeight() { return Run_Room != nullptr ? Run_Room->m_height : 0; }
bool Events_RoomChangePending() { return g_eventsNewRoomCode != -1; }
void Events_SetNewRoomCode(int code) { g_eventsNewRoomCode = code; }
