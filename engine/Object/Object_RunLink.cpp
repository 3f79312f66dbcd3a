#include "Object/Object_RunLink.h"

#include "Code/Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"

CInstance* Events_RoomFirstInstance() { return Run_Room != nullptr ? Run_Room->m_Active.head : nullptr; }
CInstance* Events_RoomFirstDeactivated() { return Run_Room != nullptr ? Run_Room->m_Deactive.head : nullptr; }
bool Events_HaveRoom() { return Run_Room != nullptr; }
bool Events_RoomPersistent() { return Run_Room != nullptr && Run_Room->m_persistent; }
int Events_RoomWidth() { return Run_Room != nullptr ? Run_Room->m_width : 0; }
int Events_RoomHeight() { return Run_Room != nullptr ? Run_Room->m_height : 0; }
bool Events_RoomChangePending() { return NewRoomCode != kRoomChangeNone; }
void Events_SetNewRoomCode(int code) { NewRoomCode = code; }

bool Events_RoomNewerModel() { return Room_IsNewerModel(); }
bool Events_RoomViewsEnabled() { return Run_Room != nullptr && Run_Room->m_enableViews; }

bool Events_RoomViewVisible(int k)
{
    return Run_Room != nullptr && k >= 0 && k < 8 && Run_Room->m_pViews[k] != nullptr && Run_Room->m_pViews[k]->visible;
}

void Events_RoomView(int k, float* x, float* y, float* w, float* h, float* angle)
{
    const RoomView* v = Events_RoomViewVisible(k) ? Run_Room->m_pViews[k] : nullptr;
    *x = v != nullptr ? v->viewX : 0.0f;
    *y = v != nullptr ? v->viewY : 0.0f;
    *w = v != nullptr ? v->viewW : 0.0f;
    *h = v != nullptr ? v->viewH : 0.0f;
    *angle = v != nullptr ? v->angle : 0.0f;
}

// Cameras are not built yet, so no view has one.
bool Events_ViewCameraCorners(int, double[4][2]) { return false; }
