// Cameras: a camera turns a rectangle of the room (position, size, angle)
// into the view and projection the renderer draws with, follows a target
// instance and may run scripts around each view it draws. Cameras exist only
// in the newer model. The manager keeps the table of cameras (a camera's id is
// its slot), nine quick slots (the default camera and the cameras of the
// current room's views) and a small cache of rectangles that repeat every
// frame, which spares rebuilding and inverting their matrices.
#pragma once

#include "Graphics_API/Graphics_Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;

class CCamera
{
public:
    CCamera();

    void SetProjMatrix(const Matrix44& m);
    void SetViewMatrix(const Matrix44& m);
    void BuildOrtho(float cx, float cy);
    void BuildPerspective(float cx, float cy);
    // Ortho or perspective (by projection element 11) at the view centre.
    void Rebuild();
    void Apply();
    void Update();
    void RunBeginScript() const;
    void RunEndScript() const;
    void CopyFrom(const CCamera& other);

    int32_t GetID() const { return m_id; }
    bool Is2D() const { return m_2D; }
    bool IsDirty() const { return m_dirty; }

    Matrix44 m_proj, m_view, m_viewProj, m_invProj, m_invView, m_invViewProj;
    float m_viewX = 0, m_viewY = 0, m_viewW = 0, m_viewH = 0;
    float m_speedX = 0, m_speedY = 0;    // below 0: unlimited
    float m_borderX = 0, m_borderY = 0;  // kept between the target and the view edge
    float m_angle = 0;                   // degrees
    int32_t m_target = -1;               // object index (< 100000) or instance id
    int32_t m_id = -1;
    int32_t m_beginScript = -1, m_endScript = -1, m_updateScript = -1;
    bool m_2D = true;
    bool m_dirty = false;
    bool m_copy = false;  // copied for a running room
    bool m_keep = false;  // a copy that belongs to a persistent room

private:
    void Rederive();
    // Both matrices at once, their products and inverses worked out once.
    void SetMatrices(const Matrix44& view, const Matrix44& proj);
};

constexpr int kCameraQuickSlots = 9;
constexpr int kCameraCacheSize = 16;

class CCameraManager
{
public:
    CCameraManager() = default;
    // The cameras go with the manager (cameras are plain records).
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    CCamera* Create();
    void AddAt(CCamera* camera, int slot);
    CCamera* GetCamera(int id);
    int GetIndex(int id);
    void Remove(int id);
    void FreeAll();
    void SetActive(int id);
    CCamera* GetActiveCamera() const { return m_active; }
    CCamera* CopyForRoom(int id);
    // A camera from a room view of the game data (area, borders, speeds, target).
    CCamera* CreateFromRoomView(float x, float y, float w, float h, int borderX, int borderY, int speedX, int speedY,
                                int target);
    // The same camera, its id taken now and the camera itself made when first
    // asked for: a game loads a view camera for every view of every room, and
    // uses the few of the rooms it starts.
    int ReserveFromRoomView(float x, float y, float w, float h, int borderX, int borderY, int speedX, int speedY,
                            int target);
    // Makes every camera still waiting in its slot (before the table is written out whole).
    void MakeReserved();
    // Forgets the cameras still waiting (their slots become free).
    void DropReserved();
    void RoomStart();
    void RoomEnd();
    // Cameras made from now on never take a slot below the current end of the table.
    void MarkDataCamerasLoaded();
    CInstance* Placeholder() const { return m_placeholder; }
    int Capacity() const { return int(m_table.size()); }
    // The lowest free slot from m_firstSearch on (the table grows when there is none).
    int TakeFreeSlot();

    std::vector<CCamera*> m_table = std::vector<CCamera*>(1, nullptr);
    // Every slot from m_firstSearch up to this one is taken: a search for a
    // free slot starts here, so making each of a room's views' cameras at load
    // does not walk the whole table again. Anything that empties a slot lowers it.
    int m_takenBelow = 0;
    // The last camera made from a room view: rooms repeat the same view
    // rectangles, whose matrices are then copied rather than worked out again.
    CCamera m_lastFromView;
    bool m_lastFromViewValid = false;
    // A room view camera waiting in its slot (the slot is taken; the table holds null there).
    struct ReservedView
    {
        float x = 0, y = 0, w = 0, h = 0;
        int32_t borderX = 0, borderY = 0, speedX = 0, speedY = 0, target = -1;
        bool waiting = false;
    };
    // ReserveFromRoomView for count views at once (a room's), their ids in ids.
    void ReserveFromRoomViews(const ReservedView* views, int count, int32_t* ids);
    std::vector<ReservedView> m_reserved;  // by slot
    int m_reservedCount = 0;
    CCamera* m_active = nullptr;
    CInstance* m_placeholder = nullptr;
    CCamera* m_quick[kCameraQuickSlots] = {};
    int m_firstSearch = 0;
    int m_lastFound = -1;

private:
    bool IsReserved(int slot) const
    {
        return slot >= 0 && std::size_t(slot) < m_reserved.size() && m_reserved[std::size_t(slot)].waiting;
    }
    CCamera* MakeReservedAt(int slot);
};

struct CameraState
{
    int32_t defaultId = -1;
    CCamera cache[kCameraCacheSize];  // target field used as the entry's stamp; -1 free
    bool cacheReady = false;
};

extern CCameraManager g_CameraManager;
extern CameraState Camera_State;

// Game-data load: a default camera, after FreeAll.
void Camera_CreateDefault();
CCamera* Camera_GetDefault();
// Frees every camera and forgets the default camera and the cache.
void Camera_Reset();
void Camera_SetupRect(float x, float y, float width, float height, float angle, CCamera* camera);
void Camera_SetupDefaultRect(float x, float y, float width, float height, float angle);
// Room start and end in the newer model: the views' cameras copied for a freshly
// copied room (a resumed persistent room keeps its own), and dropped at its end.
void Camera_RoomStart(struct CRoom* room, bool freshCopy);
void Camera_RoomEnd(struct CRoom* room);
// The live instance a target names (an object's first, or an instance id); null for none.
CInstance* Camera_FindTarget(int target);
// Moves a view rectangle after its target: borders, the room's edges, then the speeds.
void Camera_FollowRect(float& x, float& y, float width, float height, float borderX, float borderY, float speedX,
                       float speedY, CInstance* target);
// The camera table in saved games: the capacity, then for each slot a presence
// word and the camera. Reading stages the table (false for data that end early
// or claim an impossible size); applying replaces every camera with it.
class IBuffer;
struct SavedCameras
{
    int32_t capacity = 0;
    std::vector<CCamera> cameras;  // each with its id
};
void CameraManager_Save(IBuffer* buffer);
bool CameraManager_ReadSaved(IBuffer* buffer, SavedCameras* out);
void CameraManager_ApplySaved(SavedCameras* saved);

// Registers the camera and view built-ins (once, at start-up).
void Camera_RegisterBuiltins();
