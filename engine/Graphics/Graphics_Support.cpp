// Cameras and the camera manager.
#include "Graphics/Graphics_Support.h"

#include "Buffer/IBuffer.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns rectangles of a room into view and projection matrices, keeps the cameras that hold them
// in a slot table, and hands the result to the renderer. A room view loaded as data is at first
// only a reservation in its slot; the first lookup of its id makes the camera. Camera_RoomStart
// gives a fresh room its own copies, Update moves a camera by script or target, Apply passes it on
// for drawing, and Camera_RoomEnd removes the copies not kept. The table, the reservations and the
// search hints share slot numbers, so they have to change together.
CCameraManager g_CameraManager;
CameraState Camera_State;

namespace {

constexpr float kPiF = 3.14159265358979f;

// Gives the combined matrices a defined start, all zero, until Rederive first fills them.
Matrix44 Zero()
{
    Matrix44 m;
    for (float& f : m.m)
        f = 0.0f;
    return m;
}

bool IsZero(float f) { return f == 0.0f; }  // a NaN is not 0

void LookAt(Matrix44& view, float cx, float cy, float eyeZ, float angleDegrees)
{
    // The angle is negated before it tilts the up vector: 0 degrees gives up (0, 1, 0) and 90
    // degrees gives (-1, 0, 0).
    const float a = -angleDegrees * kDegreesToRadians;
    const float eye[3] = {cx, cy, eyeZ};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    Matrix_BuildLookAt(view, eye, at, up);
}

// The instance a camera follows: the first live instance of an object, or the
// instance with that id; null when none is live.
CInstance* FindTarget(int target)
{
    // Negative targets mean none and must stop here, before the object branch, which takes
    // everything below 100000.
    if (target < 0) return nullptr;
    if (target < 100000) {
        CObject* object = Object_Get(target);
        if (object == nullptr) return nullptr;
        for (ObjectInstanceNode* n = object->m_instances.first; n != nullptr; n = n->next) {
            CInstance* i = n->instance;
            if (i != nullptr && i->IsActive()) return i;
        }
        return nullptr;
    }
    CInstance* i = InstanceIdTable_Find(target);
    return i != nullptr && i->IsActive() ? i : nullptr;
}

// The camera-script runner: the event object names the camera while it runs.
void RunScript(int script, int cameraId)
{
    if (script == -1) return;
    // The placeholder exists only from RoomStart until RoomEnd or FreeAll; at other times camera
    // scripts are skipped without an error.
    CInstance* self = g_CameraManager.Placeholder();
    if (self == nullptr) return;
    // The former event object is put back afterwards, so a script run in the middle of another
    // event leaves that event's state as it was.
    const int saved = Object_EventState.currentObject;
    Object_EventState.currentObject = cameraId;
    RValue result;
    Script_Execute(script, self, self, 0, &result, nullptr);
    RValue_Free(&result);
    Object_EventState.currentObject = saved;
}

}  // namespace

// Follows a target inside a room: the rule shared by cameras and legacy views.
void Camera_FollowRect(float& x, float& y, float width, float height, float borderX, float borderY, float speedX,
                       float speedY, CInstance* target)
{
    // The target is dereferenced at once, so callers must have ruled out null.
    if (target->m_flags & INSTANCE_BBOX_DIRTY) target->ComputeBoundingBox();
    const float ix = std::floor(target->m_x), iy = std::floor(target->m_y);
    auto axis = [](float pos, float size, float border, float i) {
        // Borders that meet or overlap leave no free zone, so the view centres on the target.
        // Otherwise it moves just enough to restore the border: with pos 0, size 320, border 100
        // and the target at 250, 250 + 100 passes 320 and the view goes to 30.
        if (2.0f * border >= size) return i - size / 2.0f;
        if (pos > i - border) return i - border;
        if (i + border > pos + size) return i + border - size;
        return pos;
    };
    float nx = axis(x, width, borderX, ix);
    float ny = axis(y, height, borderY, iy);
    if (Run_Room != nullptr) {
        nx = std::max(0.0f, nx);
        // The far edge is tested after the near one and wins: a view 320 wide in a room 200 wide
        // ends at -120, not at 0.
        if (nx + width > float(Run_Room->m_width)) nx = float(Run_Room->m_width) - width;
        ny = std::max(0.0f, ny);
        if (ny + height > float(Run_Room->m_height)) ny = float(Run_Room->m_height) - height;
    }
    auto limit = [](float pos, float next, float speed) {
        // A negative speed jumps straight to the goal, and 0 holds the view still. From 10 towards
        // 30 at speed 4, the result is 14.
        if (speed < 0.0f) return next;
        if (pos > next && pos - next > speed) next = pos - speed;
        if (next > pos && next - pos > speed) next = pos + speed;
        return next;
    };
    x = limit(x, nx, speedX);
    y = limit(y, ny, speedY);
}

CInstance* Camera_FindTarget(int target) { return FindTarget(target); }

// ---------------------------------------------------------------------------
// CCamera

CCamera::CCamera() : m_viewProj(Zero()), m_invViewProj(Zero()) {}

void CCamera::Rederive()
{
    // Both the product and the 2D flag depend on m_view and m_proj, so every setter ends here once
    // its own matrix and inverse are in place.
    Matrix_Multiply(m_viewProj, m_view, m_proj);
    m_invViewProj = m_viewProj;
    Matrix_Invert(m_invViewProj);
    const float* p = m_proj.m;
    const float* v = m_view.m;
    // Points are row vectors, so these elements are what would mix x with y in the projection, let
    // depth shift x or y, let x or y change depth, or bring in a perspective divide. One nonzero
    // element is enough to make the camera not 2D.
    m_2D = IsZero(p[1]) && IsZero(p[2]) && IsZero(p[4]) && IsZero(p[6]) && IsZero(p[8]) && IsZero(p[9]) &&
           IsZero(p[11]) && IsZero(v[2]) && IsZero(v[6]);
}

// The rectangle fields are not touched. A later Rebuild works from them and replaces this matrix,
// keeping only its kind, ortho or perspective, as told by element 11.
void CCamera::SetProjMatrix(const Matrix44& m)
{
    m_proj = m;
    m_invProj = m;
    Matrix_Invert(m_invProj);
    Rederive();
}

void CCamera::SetViewMatrix(const Matrix44& m)
{
    m_view = m;
    m_invView = m;
    Matrix_Invert(m_invView);
    Rederive();
}

void CCamera::SetMatrices(const Matrix44& view, const Matrix44& proj)
{
    m_view = view;
    m_invView = view;
    Matrix_Invert(m_invView);
    m_proj = proj;
    m_invProj = proj;
    Matrix_Invert(m_invProj);
    Rederive();
}

// Width, height and angle come from the fields, so these must be set before the call; only the
// centre is passed in.
void CCamera::BuildOrtho(float cx, float cy)
{
    Matrix44 view, proj;
    // The eye stands 16000 in front of the plane z = 0 and the depth range is 32000 long, so that
    // plane lies in the middle and z from -16000 to 16000 fits.
    LookAt(view, cx, cy, -16000.0f, m_angle);
    Matrix_BuildOrtho(proj, m_viewW, m_viewH, 0.0f, 32000.0f);
    SetMatrices(view, proj);
    m_dirty = false;
}

void CCamera::BuildPerspective(float cx, float cy)
{
    Matrix44 view, proj;
    // The eye stands one view width away from z = 0, and the projection is 1 wide at distance 1. A
    // 640 by 480 view therefore spans 1 by 0.75 there and 640 by 480 on the room plane. The width
    // divides, so it must not be 0.
    LookAt(view, cx, cy, -m_viewW, m_angle);
    Matrix_BuildPerspective(proj, 1.0f, -(m_viewH / m_viewW), 1.0f, 32000.0f);
    SetMatrices(view, proj);
    m_dirty = false;
}

void CCamera::Rebuild()
{
    const float cx = m_viewX + m_viewW / 2.0f, cy = m_viewY + m_viewH / 2.0f;
    if (m_proj.m[11] != 0.0f)
        BuildPerspective(cx, cy);
    else
        BuildOrtho(cx, cy);
}

void CCamera::Apply()
{
    // Everything below reads the matrices, so a changed rectangle has to be built into them first.
    if (m_dirty) Rebuild();
    float x, y, w, h, angle = 0.0f;
    if (m_proj.m[11] != 0.0f) {
        // A perspective view has no single room rectangle, so the whole room is reported, or 1 by
        // 1 when no room is set.
        x = y = 0.0f;
        w = Run_Room != nullptr ? float(Run_Room->m_width) : 1.0f;
        h = Run_Room != nullptr ? float(Run_Room->m_height) : 1.0f;
    } else {
        const Matrix44& M = m_invViewProj;
        // Clip-space points p mapped as p x M (w = 1).
        auto map = [&M](float px, float py, float out[2]) {
            out[0] = px * M.m[0] + py * M.m[4] + M.m[12];
            out[1] = px * M.m[1] + py * M.m[5] + M.m[13];
        };
        float A[2], B[2], C[2], D[2];
        // The ends of the two middle lines of clip space are taken back into the room. Their
        // distances give the width and height even for a rotated view: the points (-1, 0) and (1,
        // 0) of an unrotated view 640 wide land 640 apart.
        map(-1, 0, A);
        map(1, 0, B);
        map(0, 1, C);
        map(0, -1, D);
        const float wx = B[0] - A[0], wy = B[1] - A[1];
        const float hx = C[0] - D[0], hy = C[1] - D[1];
        const float w2 = wx * wx + wy * wy, h2 = hx * hx + hy * hy;
        // A zero or NaN length becomes 0; with a zero height the angle stays 0 and the division
        // below is skipped.
        w = w2 > 0.0f ? std::sqrt(w2) : 0.0f;
        h = h2 > 0.0f ? std::sqrt(h2) : 0.0f;
        // The last row of the inverse view holds the eye's position, which is the centre of the
        // rectangle; half the size leads to its corner.
        x = m_invView.m[12] - w / 2.0f;
        y = m_invView.m[13] - h / 2.0f;
        if (h > 0.0f) {
            const float ux = hx / h, uy = hy / h;
            // Rounding can push uy slightly past 1, where acos would give NaN, hence the clamp.
            // acos covers only 0 to 180 degrees, and the sign of ux picks the other half: a height
            // vector along (-1, 0) gives 90, turned into 270.
            float a = std::acos(std::clamp(uy, -1.0f, 1.0f));
            if (ux < 0.0f) a = 2.0f * kPiF - a;
            angle = a * 360.0f / (2.0f * kPiF);
        }
    }
    Graphics_SetViewRect(x, y, w, h, angle);
    GraphicsViewState& v = Graphics_View;
    v.viewX = x;
    v.viewY = y;
    v.viewW = w;
    v.viewH = h;
    v.viewAngle = angle;
    Matrix44 flip;
    // Relies on a new Matrix44 being the identity, so that only y changes sign. The flip goes into
    // a local product; m_proj and the inverses used above stay unflipped.
    flip.m[5] = -1.0f;
    Matrix44 proj;
    Matrix_Multiply(proj, m_proj, flip);
    Graphics_SetMatrices(nullptr, &m_view, &proj);
    Graphics_InvalidateCullRect();
}

void CCamera::Update()
{
    // An update script takes the place of following: a camera that has one ignores its target
    // here.
    if (m_updateScript != -1) {
        RunScript(m_updateScript, m_id);
    } else if (m_target >= 0) {
        CInstance* target = FindTarget(m_target);
        if (target != nullptr) {
            Camera_FollowRect(m_viewX, m_viewY, m_viewW, m_viewH, m_borderX, m_borderY, m_speedX, m_speedY, target);
            Rebuild();
        }
    }
    // Catches a rectangle changed by the script or from outside; after following, the flag is
    // already clear.
    if (m_dirty) Rebuild();
}

void CCamera::RunBeginScript() const { RunScript(m_beginScript, m_id); }
void CCamera::RunEndScript() const { RunScript(m_endScript, m_id); }

// Carries over just what describes the picture: matrices, rectangle, angle and the 2D flag. Id,
// target, speeds, borders, scripts and the dirty flag stay as they were. The rectangle cache
// relies on this, because its entries keep their stamp in m_target.
void CCamera::CopyFrom(const CCamera& o)
{
    m_proj = o.m_proj;
    m_view = o.m_view;
    m_viewProj = o.m_viewProj;
    m_invProj = o.m_invProj;
    m_invView = o.m_invView;
    m_invViewProj = o.m_invViewProj;
    m_viewX = o.m_viewX;
    m_viewY = o.m_viewY;
    m_viewW = o.m_viewW;
    m_viewH = o.m_viewH;
    m_angle = o.m_angle;
    m_2D = o.m_2D;
}

// ---------------------------------------------------------------------------
// CCameraManager

namespace {

[[gnu::noinline]] void GrowReservedViews(std::vector<CCameraManager::ReservedView>& list, size_t size)
{
    list.resize(size);
}

// The slot TakeFreeSlot gives, with room for its reserved view. Loading the
// rooms takes slot after slot: the one after the last taken is the lowest
// free one when it is neither filled nor waiting, and only otherwise is the
// table searched (or grown).
inline int TakeViewSlot(CCameraManager& m)
{
    // The slot must also fit in m_reserved, or the slow path below is taken, which grows that
    // list.
    const int next = std::max(m.m_firstSearch, m.m_takenBelow);
    if (next >= 0 && size_t(next) < m.m_table.size() && size_t(next) < m.m_reserved.size() &&
        m.m_table[size_t(next)] == nullptr && !m.m_reserved[size_t(next)].waiting) {
        // From here on the slot counts as taken, so the caller must mark its reservation as
        // waiting before anything else searches.
        m.m_takenBelow = next + 1;
        return next;
    }
    const int slot = m.TakeFreeSlot();
    // The list grows with the table (seldom), so it is grown out of line.
    if (m.m_reserved.size() <= size_t(slot))
        GrowReservedViews(m.m_reserved, std::max(m.m_table.size(), size_t(slot) + 1));
    return slot;
}

}  // namespace

CCameraManager::~CCameraManager()
{
    for (CCamera* c : m_table)
        delete c;
}

int CCameraManager::TakeFreeSlot()
{
    const int size = int(m_table.size());
    int slot = std::max(std::max(m_firstSearch, m_takenBelow), 0);
    // A reserved slot holds null in the table, so both tests are needed to tell that it is free.
    while (slot < size && (m_table[size_t(slot)] != nullptr || IsReserved(slot)))
        ++slot;
    if (slot >= size) {
        // m_firstSearch can lie past the end, for instance after a smaller saved table was
        // applied: with size 4 and m_firstSearch 10, slot 10 is taken and the table grows to 11.
        slot = std::max(size, m_firstSearch);
        m_table.resize(std::max(size_t(size) * 2, size_t(slot) + 1), nullptr);
    }
    m_takenBelow = slot + 1;
    return slot;
}

CCamera* CCameraManager::Create()
{
    CCamera* c = new CCamera();
    const int slot = TakeFreeSlot();
    m_table[size_t(slot)] = c;
    c->m_id = slot;
    // The new camera is usually asked for next, and this lets the lookup find it at once.
    m_lastFound = slot;
    return c;
}

// The table takes ownership of the camera and later deletes it. A negative slot asks for a free
// one, and a camera already in the slot is deleted.
void CCameraManager::AddAt(CCamera* camera, int slot)
{
    if (camera == nullptr) return;
    if (slot < 0) {
        slot = TakeFreeSlot();
    } else if (size_t(slot) >= m_table.size()) {
        size_t size = m_table.size() * 2;
        // Doubling comes first, and a slot still out of reach gets 16 to spare: with size 8, slot
        // 10 gives 16 entries and slot 40 gives 56.
        if (size <= size_t(slot)) size = size_t(slot) + 16;
        m_table.resize(size, nullptr);
    }
    // Placing a camera again in its own slot must not delete it, hence the pointer comparison.
    if (m_table[size_t(slot)] != nullptr && m_table[size_t(slot)] != camera) Remove(slot);
    // The reservation is cancelled, or MakeReserved would later overwrite this camera's pointer
    // with a new one.
    if (IsReserved(slot)) {
        m_reserved[size_t(slot)].waiting = false;
        --m_reservedCount;
    }
    m_table[size_t(slot)] = camera;
    camera->m_id = slot;
}

// Tries the cheap places first: the last slot found, the slot equal to the id, a reservation, the
// quick slots, then the whole table. A lookup can create a camera, so it may change the manager;
// an unknown id gives null.
CCamera* CCameraManager::GetCamera(int id)
{
    if (id < 0) return nullptr;
    if (m_lastFound >= 0 && size_t(m_lastFound) < m_table.size() && m_table[size_t(m_lastFound)] != nullptr &&
        m_table[size_t(m_lastFound)]->m_id == id)
        return m_table[size_t(m_lastFound)];
    // A camera's id is the slot it was placed in.
    if (size_t(id) < m_table.size() && m_table[size_t(id)] != nullptr && m_table[size_t(id)]->m_id == id)
        return m_table[size_t(id)];
    if (IsReserved(id)) return MakeReservedAt(id);
    for (CCamera* q : m_quick)
        if (q != nullptr && q->m_id == id) return q;
    for (size_t i = 0; i < m_table.size(); ++i) {
        if (m_table[i] != nullptr && m_table[i]->m_id == id) {
            m_lastFound = int(i);
            return m_table[i];
        }
    }
    return nullptr;
}

int CCameraManager::GetIndex(int id)
{
    if (id < 0) return -1;
    if (m_lastFound >= 0 && size_t(m_lastFound) < m_table.size() && m_table[size_t(m_lastFound)] != nullptr &&
        m_table[size_t(m_lastFound)]->m_id == id)
        return m_lastFound;
    // Unlike GetCamera, this answers with a slot number, which for a camera just made from its
    // reservation is the same as its id.
    if (IsReserved(id)) return MakeReservedAt(id)->m_id;
    for (size_t i = 0; i < m_table.size(); ++i) {
        if (m_table[i] != nullptr && m_table[i]->m_id == id) {
            m_lastFound = int(i);
            return int(i);
        }
    }
    return -1;
}

void CCameraManager::Remove(int id)
{
    // A camera still waiting is made by this lookup and then deleted below, which clears its
    // reservation on the way.
    const int slot = GetIndex(id);
    if (slot < 0) return;
    CCamera* c = m_table[size_t(slot)];
    m_table[size_t(slot)] = nullptr;
    // Lowers the search hint so that the emptied slot can be handed out again.
    m_takenBelow = std::min(m_takenBelow, slot);
    // The active pointer, the last-found slot and the quick slots may all refer to this camera, so
    // they are cleared before the delete.
    if (m_active == c) m_active = nullptr;
    if (m_lastFound == slot) m_lastFound = -1;
    for (CCamera*& q : m_quick)
        if (q == c) q = nullptr;
    delete c;
}

void CCameraManager::FreeAll()
{
    for (CCamera*& c : m_table) {
        delete c;
        c = nullptr;
    }
    m_active = nullptr;
    for (CCamera*& q : m_quick)
        q = nullptr;
    delete m_placeholder;
    m_placeholder = nullptr;
    m_lastFound = -1;
    m_firstSearch = 0;
    m_takenBelow = 0;
    m_lastFromViewValid = false;
    DropReserved();
}

// An unknown or negative id leaves no camera active.
void CCameraManager::SetActive(int id) { m_active = GetCamera(id); }

CCamera* CCameraManager::CopyForRoom(int id)
{
    CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    // Create may grow the table; the source pointer stays valid (cameras are not moved).
    CCamera* c = Create();
    c->m_viewX = source->m_viewX;
    c->m_viewY = source->m_viewY;
    c->m_viewW = source->m_viewW;
    c->m_viewH = source->m_viewH;
    c->m_speedX = source->m_speedX;
    c->m_speedY = source->m_speedY;
    c->m_borderX = source->m_borderX;
    c->m_borderY = source->m_borderY;
    c->m_angle = source->m_angle;
    c->m_target = source->m_target;
    c->m_beginScript = source->m_beginScript;
    c->m_endScript = source->m_endScript;
    c->m_updateScript = source->m_updateScript;
    const CCamera& last = m_lastFromView;
    if (m_lastFromViewValid && std::memcmp(last.m_view.m, source->m_view.m, sizeof last.m_view.m) == 0 &&
        std::memcmp(last.m_proj.m, source->m_proj.m, sizeof last.m_proj.m) == 0) {
        // The last camera made from a room view has the same view and
        // projection, bit for bit, and its other matrices were derived from
        // them in the same way: they are copied rather than worked out again
        // (a room's views mostly show one rectangle).
        c->m_view = last.m_view;
        c->m_proj = last.m_proj;
        c->m_invView = last.m_invView;
        c->m_invProj = last.m_invProj;
        c->m_viewProj = last.m_viewProj;
        c->m_invViewProj = last.m_invViewProj;
        c->m_2D = last.m_2D;
    } else {
        // The view goes in with its inverse and the projection then derives the
        // rest once, as setting the view and then the projection would (twice).
        c->m_view = source->m_view;
        c->m_invView = source->m_view;
        Matrix_Invert(c->m_invView);
        c->SetProjMatrix(source->m_proj);
    }
    // A source still waiting for a rebuild hands that on, so the copy rebuilds from its own
    // rectangle when next applied or updated.
    c->m_dirty = source->m_dirty;
    // Marks the camera for removal in RoomEnd, unless m_keep holds it back.
    c->m_copy = true;
    c->m_keep = source->m_keep;
    return c;
}

CCamera* CCameraManager::CreateFromRoomView(float x, float y, float w, float h, int borderX, int borderY, int speedX,
                                            int speedY, int target)
{
    // Reserving and making at once keeps one path for both ways of creating a view camera.
    return MakeReservedAt(ReserveFromRoomView(x, y, w, h, borderX, borderY, speedX, speedY, target));
}

int CCameraManager::ReserveFromRoomView(float x, float y, float w, float h, int borderX, int borderY, int speedX,
                                        int speedY, int target)
{
    const int slot = TakeViewSlot(*this);
    m_reserved[size_t(slot)] = ReservedView{x, y, w, h, borderX, borderY, speedX, speedY, target, true};
    ++m_reservedCount;
    return slot;
}

void CCameraManager::ReserveFromRoomViews(const ReservedView* views, int count, int32_t* ids)
{
    for (int k = 0; k < count; ++k) {
        const int slot = TakeViewSlot(*this);
        // The reference lasts only for this turn of the loop, as the next TakeViewSlot may grow
        // the list and move its entries.
        ReservedView& r = m_reserved[size_t(slot)];
        r = views[k];
        // Set whatever the caller passed, and before the next search, which would otherwise see
        // the slot as free.
        r.waiting = true;
        ids[k] = slot;
    }
    m_reservedCount += count;
}

// The slot must be waiting; calling this for another slot would spoil the count and could replace
// a live camera.
CCamera* CCameraManager::MakeReservedAt(int slot)
{
    ReservedView& r = m_reserved[size_t(slot)];
    r.waiting = false;
    --m_reservedCount;
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    CCamera* c = new CCamera();
    m_table[size_t(slot)] = c;
    c->m_id = slot;
    c->m_viewX = x;
    c->m_viewY = y;
    c->m_viewW = w;
    c->m_viewH = h;
    c->m_borderX = float(r.borderX);
    c->m_borderY = float(r.borderY);
    c->m_speedX = float(r.speedX);
    c->m_speedY = float(r.speedY);
    c->m_angle = 0.0f;
    c->m_target = r.target;
    const CCamera& last = m_lastFromView;
    // The same inputs give the same matrices, bit for bit.
    if (m_lastFromViewValid && last.m_viewX == x && last.m_viewY == y && last.m_viewW == w && last.m_viewH == h) {
        c->CopyFrom(last);
        c->m_dirty = false;
    } else {
        // Uses the size and angle fields set above, so it cannot move ahead of them.
        c->BuildOrtho(x + w / 2.0f, y + h / 2.0f);
        m_lastFromView.CopyFrom(*c);
        m_lastFromViewValid = true;
    }
    return c;
}

void CCameraManager::RoomStart()
{
    if (m_placeholder == nullptr) m_placeholder = new CInstance(0.0f, 0.0f, 0, -1, false);
    // Slot 0 holds the default camera and slots 1 to 8 the room's views. GetCamera also makes
    // those still waiting, so this is where a started room's cameras come into being if nothing
    // asked for them earlier.
    m_quick[0] = GetCamera(Camera_State.defaultId);
    for (int i = 0; i < 8; ++i) {
        const RoomView* v = Run_Room != nullptr ? Run_Room->m_pViews[i] : nullptr;
        m_quick[i + 1] = v != nullptr ? GetCamera(v->cameraId) : nullptr;
    }
}

void CCameraManager::RoomEnd()
{
    delete m_placeholder;
    m_placeholder = nullptr;
    // Room copies lie from m_firstSearch on, so the cameras loaded as data need no visit. Remove
    // only empties slots and never resizes the table, which keeps this loop valid.
    for (size_t i = size_t(std::max(m_firstSearch, 0)); i < m_table.size(); ++i) {
        CCamera* c = m_table[i];
        if (c != nullptr && c->m_copy && !c->m_keep) Remove(c->m_id);
    }
    for (CCamera*& q : m_quick)
        q = nullptr;
}

void CCameraManager::MakeReserved()
{
    // The count falls with each camera made, so the walk ends at the last one waiting.
    for (size_t i = 0; m_reservedCount > 0 && i < m_reserved.size(); ++i)
        if (m_reserved[i].waiting) MakeReservedAt(int(i));
}

void CCameraManager::DropReserved()
{
    // m_takenBelow is not lowered here; FreeAll and CameraManager_ApplySaved set it to 0
    // themselves, since dropped slots may lie below it.
    m_reserved.clear();
    m_reservedCount = 0;
}

void CCameraManager::MarkDataCamerasLoaded()
{
    // The last slot taken, found from the end: the table doubles as it grows,
    // so the slots past it are at most as many as those before.
    int last = int(m_table.size()) - 1;
    while (last >= 0 && m_table[size_t(last)] == nullptr && !IsReserved(last))
        --last;
    // With 8 slots of which 0 to 4 are taken, last stops at 4 and later searches begin at 5; an
    // empty table gives 0.
    m_firstSearch = last + 1;
}

// ---------------------------------------------------------------------------

void Camera_CreateDefault() { Camera_State.defaultId = g_CameraManager.Create()->m_id; }

// Null until a default camera was created, since the id starts at -1.
CCamera* Camera_GetDefault() { return g_CameraManager.GetCamera(Camera_State.defaultId); }

void Camera_Reset()
{
    g_CameraManager.FreeAll();
    // Leaves a single empty slot, the state a new manager starts in.
    g_CameraManager.m_table.assign(1, nullptr);
    Camera_State = CameraState{};
}

void Camera_SetupRect(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (camera == nullptr) return;
    CameraState& s = Camera_State;
    if (!s.cacheReady) {
        for (CCamera& e : s.cache)
            e.m_target = -1;
        s.cacheReady = true;
    }
    if (!camera->Is2D()) {
        const float cx = x + width / 2.0f, cy = y + height / 2.0f;
        Matrix44 view, proj;
        LookAt(view, cx, cy, -width, angle);
        Matrix_BuildPerspective(proj, 1.0f, -(height / width), 1.0f, 32000.0f);
        camera->SetViewMatrix(view);
        camera->SetProjMatrix(proj);
        camera->Apply();
        // Apply reported the whole room for a perspective camera, so the requested rectangle is
        // set again after it.
        Graphics_SetViewRect(x, y, width, height, angle);
        return;
    }
    const float eps = float(Value_CompareEpsilon);
    const int32_t stamp = Run_Counters.frameCounter;
    for (CCamera& e : s.cache) {
        if (e.m_target == -1) continue;
        // A match within the tolerance is good enough, and the camera then gets the entry's
        // rectangle rather than the exact one asked for.
        if (std::fabs(e.m_viewH - height) <= eps && std::fabs(e.m_viewW - width) <= eps &&
            std::fabs(e.m_viewX - x) <= eps && std::fabs(e.m_viewY - y) <= eps && std::fabs(e.m_angle - angle) <= eps) {
            // Renewing the stamp on each hit keeps rectangles in steady use from being the oldest
            // when an entry must give way.
            e.m_target = stamp;
            camera->CopyFrom(e);
            camera->m_dirty = false;
            camera->Apply();
            return;
        }
    }
    camera->m_viewX = x;
    camera->m_viewY = y;
    camera->m_viewW = width;
    camera->m_viewH = height;
    camera->m_angle = angle;
    camera->BuildOrtho(x + width / 2.0f, y + height / 2.0f);
    camera->Apply();
    CCamera* slot = nullptr;
    for (CCamera& e : s.cache)
        if (e.m_target == -1) {
            slot = &e;
            break;
        }
    if (slot == nullptr) {
        slot = &s.cache[0];
        // With all 16 entries in use, the one with the lowest frame stamp is replaced.
        for (CCamera& e : s.cache)
            if (e.m_target < slot->m_target) slot = &e;
    }
    slot->CopyFrom(*camera);
    slot->m_target = stamp;
}

void Camera_SetupDefaultRect(float x, float y, float width, float height, float angle)
{
    CCamera* c = Camera_GetDefault();
    Camera_SetupRect(x, y, width, height, angle, c);
    // Without a default camera the setup does nothing and the active camera becomes null.
    g_CameraManager.m_active = c;
}

void Camera_RoomStart(CRoom* room, bool freshCopy)
{
    if (!g_GameInfo.newerModel || room == nullptr) return;
    for (RoomView* v : room->m_pViews) {
        if (v == nullptr || !freshCopy) continue;
        CCamera* copy = g_CameraManager.CopyForRoom(v->cameraId);
        // A view whose camera cannot be found gets -1, which later lookups answer with null.
        v->cameraId = copy != nullptr ? copy->m_id : -1;
    }
    // Comes last because the quick slots are filled from the ids just written into the views.
    g_CameraManager.RoomStart();
}

void Camera_RoomEnd(CRoom* room)
{
    if (!g_GameInfo.newerModel || room == nullptr) return;
    for (RoomView* v : room->m_pViews) {
        if (v == nullptr) continue;
        // Must be set before the manager's RoomEnd, which removes the copies without it.
        if (CCamera* c = g_CameraManager.GetCamera(v->cameraId)) c->m_keep = room->m_persistent;
    }
    g_CameraManager.RoomEnd();
}

// ---------------------------------------------------------------------------
// The camera table in saved games

namespace {

void WriteMatrix(IBuffer* b, const Matrix44& m)
{
    for (float f : m.m)
        IBuffer_WriteNumber(b, eBuffer_F32, f);
}

bool ReadFloat(IBuffer* b, float& out)
{
    // On a failed read, out keeps its former value.
    double d = 0.0;
    if (!IBuffer_ReadNumber(b, eBuffer_F32, &d)) return false;
    out = float(d);
    return true;
}

bool ReadMatrix(IBuffer* b, Matrix44& m)
{
    for (float& f : m.m)
        if (!ReadFloat(b, f)) return false;
    return true;
}

// The most slots a saved table may claim: far more than any game makes, and
// small enough that a damaged count cannot make the load allocate without end.
constexpr int32_t kSavedCameraSlotsMax = 1 << 16;

}  // namespace

void CameraManager_Save(IBuffer* b)
{
    // Waiting cameras are null in the table and would be written as absent slots, so they are made
    // first.
    g_CameraManager.MakeReserved();
    const std::vector<CCamera*>& table = g_CameraManager.m_table;
    IBuffer_WriteInt32(b, int32_t(table.size()));
    for (const CCamera* c : table) {
        IBuffer_WriteInt32(b, c != nullptr ? 1 : 0);
        if (c == nullptr) continue;
        IBuffer_WriteInt32(b, c->m_id);
        // The order of matrices, floats and integers here is the format itself;
        // CameraManager_ReadSaved must follow it step by step.
        for (const Matrix44* m :
             {&c->m_proj, &c->m_view, &c->m_viewProj, &c->m_invProj, &c->m_invView, &c->m_invViewProj})
            WriteMatrix(b, *m);
        for (float f : {c->m_viewX, c->m_viewY, c->m_viewW, c->m_viewH, c->m_speedX, c->m_speedY, c->m_borderX,
                        c->m_borderY, c->m_angle})
            IBuffer_WriteNumber(b, eBuffer_F32, f);
        for (int32_t v : {c->m_target, c->m_beginScript, c->m_endScript, c->m_updateScript, int32_t(c->m_2D ? 1 : 0),
                          int32_t(c->m_dirty ? 1 : 0)})
            IBuffer_WriteInt32(b, v);
    }
}

// Touches only the staged table, so a failure leaves the running cameras alone, though out may
// then hold the cameras read so far.
bool CameraManager_ReadSaved(IBuffer* b, SavedCameras* out)
{
    *out = SavedCameras{};
    int32_t capacity = 0;
    if (!IBuffer_ReadInt32(b, &capacity) || capacity < 0 || capacity > kSavedCameraSlotsMax) return false;
    out->capacity = capacity;
    for (int32_t slot = 0; slot < capacity; ++slot) {
        int32_t present = 0;
        if (!IBuffer_ReadInt32(b, &present)) return false;
        if (present == 0) continue;
        CCamera c;
        // The id is checked against the general limit rather than the capacity, which bounds how
        // far AddAt can grow the table later.
        if (!IBuffer_ReadInt32(b, &c.m_id) || c.m_id < 0 || c.m_id >= kSavedCameraSlotsMax) return false;
        for (Matrix44* m : {&c.m_proj, &c.m_view, &c.m_viewProj, &c.m_invProj, &c.m_invView, &c.m_invViewProj})
            if (!ReadMatrix(b, *m)) return false;
        for (float* f : {&c.m_viewX, &c.m_viewY, &c.m_viewW, &c.m_viewH, &c.m_speedX, &c.m_speedY, &c.m_borderX,
                         &c.m_borderY, &c.m_angle})
            if (!ReadFloat(b, *f)) return false;
        int32_t twoD = 0, dirty = 0;
        for (int32_t* v : {&c.m_target, &c.m_beginScript, &c.m_endScript, &c.m_updateScript, &twoD, &dirty})
            if (!IBuffer_ReadInt32(b, v)) return false;
        c.m_2D = twoD > 0;
        c.m_dirty = dirty > 0;
        out->cameras.push_back(c);
    }
    return true;
}

void CameraManager_ApplySaved(SavedCameras* saved)
{
    CCameraManager& m = g_CameraManager;
    for (CCamera*& c : m.m_table) {
        delete c;
        c = nullptr;
    }
    m.DropReserved();
    m.m_active = nullptr;
    m.m_lastFound = -1;
    m.m_takenBelow = 0;
    for (CCamera*& q : m.m_quick)
        q = nullptr;
    // A null table still clears the cameras; the slots then stay, all empty.
    if (saved == nullptr) return;
    m.m_table.assign(size_t(std::max(saved->capacity, 1)), nullptr);
    for (const CCamera& c : saved->cameras) {
        auto* copy = new CCamera(c);
        // Neither flag is in the saved data, and RoomEnd will therefore not remove these cameras.
        copy->m_copy = copy->m_keep = false;
        // Each camera goes to the slot named by its id. If two share an id, the later one replaces
        // the earlier.
        m.AddAt(copy, c.m_id);
    }
    // The quick slots follow the room the load starts.
}
