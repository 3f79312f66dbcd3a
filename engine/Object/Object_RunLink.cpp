/*
 * Answers the event code's questions about the current room, its views and their cameras, so that
 * code need not touch the room types itself. Without a room the room queries give null, false or
 * 0, which spares callers a check of their own. The pending room change and the newer-model test
 * do not depend on a room.
 */
#include "Object/Object_RunLink.h"

#include "Code/Instance.h"
#include "Graphics/Graphics_Support.h"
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
    // A hidden or missing view yields zeros, so the outputs are always written.
    const RoomView* v = Events_RoomViewVisible(k) ? Run_Room->m_pViews[k] : nullptr;
    *x = v != nullptr ? v->viewX : 0.0f;
    *y = v != nullptr ? v->viewY : 0.0f;
    *w = v != nullptr ? v->viewW : 0.0f;
    *h = v != nullptr ? v->viewH : 0.0f;
    *angle = v != nullptr ? v->angle : 0.0f;
}

bool Events_ViewCameraCorners(int k, double corners[4][2])
{
    // Visibility is not tested here; on false the corners are left unwritten.
    if (Run_Room == nullptr || k < 0 || k >= 8 || Run_Room->m_pViews[k] == nullptr) return false;
    CCamera* c = g_CameraManager.GetCamera(Run_Room->m_pViews[k]->cameraId);
    if (c == nullptr) return false;
    if (c->IsDirty()) c->Update();
    // The clip-space corners, top-left first and clockwise, back into the room.
    const float clip[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float* m = c->m_invViewProj.m;
    for (int i = 0; i < 4; ++i) {
        const float x = clip[i][0], y = clip[i][1];
        // Multiplies (x, y, 0, 1) by the matrix without dividing by w, which fits projections
        // without perspective.
        corners[i][0] = x * m[0] + y * m[4] + m[12];
        corners[i][1] = x * m[1] + y * m[5] + m[13];
    }
    return true;
}
