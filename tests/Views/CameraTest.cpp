// Cameras: following a target (borders, room edges, speed), slots and ids,
// the 2D test, and the camera and view built-ins called through the gateway;
// the views' port scale and render size.
#include "Buffer/IBuffer.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Functions/FunctionsFixture.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Views.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class Cameras : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        g_GameInfo.newerModel = true;
        Camera_Reset();
        Camera_CreateDefault();
        Variable_BuiltIn_Init();
        Camera_RegisterBuiltins();
        room.m_width = 200;
        room.m_height = 200;
        Run_Room = &room;
        target = new CInstance(0.0f, 0.0f, 0, -1, false);
    }
    void TearDown() override
    {
        delete target;
        Run_Room = nullptr;
        Camera_Reset();
        Surface_Reset();
        Window_ResetState();
        Variable_FreeTables();
        g_GameInfo.newerModel = false;
        FunctionsFixture::TearDown();
    }

    // A camera following `target`, its view at (x, y, w, h).
    CCamera* Follower(float x, float y, float w, float h, float border, float speed)
    {
        CCamera* c = g_CameraManager.Create();
        c->m_viewX = x;
        c->m_viewY = y;
        c->m_viewW = w;
        c->m_viewH = h;
        c->m_borderX = c->m_borderY = border;
        c->m_speedX = c->m_speedY = speed;
        c->m_target = 100000;  // an instance id; the test calls the rule directly
        c->Rebuild();
        return c;
    }
    void Follow(CCamera* c)
    {
        Camera_FollowRect(c->m_viewX, c->m_viewY, c->m_viewW, c->m_viewH, c->m_borderX, c->m_borderY, c->m_speedX,
                          c->m_speedY, target);
    }

    CRoom room;
    CInstance* target = nullptr;
};

TEST_F(Cameras, FollowingKeepsBordersRoomEdgesAndSpeed)
{
    room.m_width = room.m_height = 1000;
    // Border 100 and width 200: the target stays exactly centred.
    CCamera* centred = Follower(0, 0, 200, 200, 100, -1);
    target->m_x = 437.0f;
    target->m_y = 321.6f;
    Follow(centred);
    EXPECT_FLOAT_EQ(centred->m_viewX, 337.0f);
    EXPECT_FLOAT_EQ(centred->m_viewY, 221.0f);

    // Speed 4: a target that jumps 100 units moves the view 4 units per update.
    CCamera* slow = Follower(0, 0, 200, 200, 32, 4);
    target->m_x = 300.0f;
    target->m_y = 100.0f;
    Follow(slow);
    EXPECT_FLOAT_EQ(slow->m_viewX, 4.0f);
    Follow(slow);
    EXPECT_FLOAT_EQ(slow->m_viewX, 8.0f);
    EXPECT_FLOAT_EQ(slow->m_viewY, 0.0f);

    // A view wider than the room ends at a negative position.
    room.m_width = 200;
    CCamera* wide = Follower(0, 0, 300, 100, 10, -1);
    target->m_x = 50.0f;
    Follow(wide);
    EXPECT_FLOAT_EQ(wide->m_viewX, -100.0f);
}

TEST_F(Cameras, IdsAreSlotsAndFreedSlotsAreTakenAgain)
{
    const int first = g_CameraManager.Create()->m_id;  // the default camera is 0
    EXPECT_EQ(first, 1);
    for (int i = 0; i < 3; ++i)
        g_CameraManager.Create();
    g_CameraManager.Remove(3);
    EXPECT_EQ(g_CameraManager.GetCamera(3), nullptr);
    EXPECT_EQ(g_CameraManager.Create()->m_id, 3);
    // Cameras made after the room data never take the data's slots.
    g_CameraManager.MarkDataCamerasLoaded();
    g_CameraManager.Remove(2);
    EXPECT_EQ(g_CameraManager.Create()->m_id, 5);
    // Freed above the search start, the lowest free slot comes first, whichever went first.
    for (int i = 0; i < 3; ++i)
        g_CameraManager.Create();  // 6, 7, 8
    g_CameraManager.Remove(8);
    g_CameraManager.Remove(6);
    EXPECT_EQ(g_CameraManager.Create()->m_id, 6);
    EXPECT_EQ(g_CameraManager.Create()->m_id, 8);
    EXPECT_EQ(g_CameraManager.Create()->m_id, 9);
    g_CameraManager.AddAt(new CCamera(), -1);
    EXPECT_NE(g_CameraManager.GetCamera(10), nullptr);
}

// A room view's camera has the matrices of a camera built fresh over the same
// rectangle (bit for bit), however it was made.
void ExpectMatricesOfAFreshBuild(const CCamera* made, float x, float y, float w, float h)
{
    CCamera fresh;
    fresh.m_viewW = w;
    fresh.m_viewH = h;
    fresh.BuildOrtho(x + w / 2.0f, y + h / 2.0f);
    EXPECT_EQ(std::memcmp(made->m_view.m, fresh.m_view.m, sizeof fresh.m_view.m), 0);
    EXPECT_EQ(std::memcmp(made->m_proj.m, fresh.m_proj.m, sizeof fresh.m_proj.m), 0);
    EXPECT_EQ(std::memcmp(made->m_invViewProj.m, fresh.m_invViewProj.m, sizeof fresh.m_invViewProj.m), 0);
}

TEST_F(Cameras, RoomViewCamerasOfOneRectangleHaveTheMatricesOfAFreshBuild)
{
    struct Rect
    {
        float x, y, w, h;
    };
    // Repeated, changed and repeated again, as rooms list their views.
    const Rect rects[] = {{0, 0, 320, 240}, {0, 0, 320, 240}, {16, 8, 320, 240}, {0, 0, 320, 240}, {0, 0, 64, 48}};
    for (const Rect& r : rects) {
        const CCamera* made = g_CameraManager.CreateFromRoomView(r.x, r.y, r.w, r.h, 4, 5, 6, 7, 3);
        ExpectMatricesOfAFreshBuild(made, r.x, r.y, r.w, r.h);
        EXPECT_EQ(made->m_viewX, r.x);
        EXPECT_EQ(made->m_viewY, r.y);
        EXPECT_EQ(made->m_borderX, 4.0f);
        EXPECT_EQ(made->m_speedY, 7.0f);
        EXPECT_EQ(made->m_target, 3);
        EXPECT_FALSE(made->IsDirty());
    }
}

// A room's copy of a camera has the matrices that setting the source's view
// and projection on a fresh camera derives, bit for bit, whether or not the
// last camera made from a room view has the same view and projection, and
// whatever the source's other matrices hold (a saved camera brings its own).
TEST_F(Cameras, RoomCopiesHaveTheMatricesDerivedFromTheSourcesViewAndProjection)
{
    CCamera* a = g_CameraManager.CreateFromRoomView(0, 0, 320, 240, 0, 0, -1, -1, -1);
    CCamera* b = g_CameraManager.CreateFromRoomView(16, 8, 64, 48, 0, 0, -1, -1, -1);
    CCamera* stale = g_CameraManager.CreateFromRoomView(16, 8, 64, 48, 0, 0, -1, -1, -1);
    stale->m_invViewProj.m[0] = 5.0f;
    stale->m_invView.m[12] = 7.0f;
    stale->m_2D = false;
    CCamera* rotated = g_CameraManager.Create();
    rotated->m_viewW = 100;
    rotated->m_viewH = 50;
    rotated->m_angle = 30;
    rotated->BuildOrtho(50, 25);
    // After b, the last made from a view has b's matrices: a differs, stale and b match.
    for (CCamera* source : {a, b, stale, rotated, a}) {
        const Matrix44 view = source->m_view, proj = source->m_proj;
        const CCamera* copy = g_CameraManager.CopyForRoom(source->m_id);
        ASSERT_NE(copy, nullptr);
        CCamera expected;
        expected.SetViewMatrix(view);
        expected.SetProjMatrix(proj);
        const Matrix44* made[] = {&copy->m_view,   &copy->m_proj,    &copy->m_viewProj,
                                  &copy->m_invProj, &copy->m_invView, &copy->m_invViewProj};
        const Matrix44* wanted[] = {&expected.m_view,   &expected.m_proj,    &expected.m_viewProj,
                                    &expected.m_invProj, &expected.m_invView, &expected.m_invViewProj};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(std::memcmp(made[k]->m, wanted[k]->m, sizeof wanted[k]->m), 0) << source->m_id << "/" << k;
        EXPECT_EQ(copy->Is2D(), expected.Is2D()) << source->m_id;
        EXPECT_EQ(copy->m_viewX, source->m_viewX);
        EXPECT_EQ(copy->m_angle, source->m_angle);
    }
}

TEST_F(Cameras, RoomViewCamerasReservedAtLoadKeepTheirIdsAndAreMadeWhenAskedFor)
{
    struct View
    {
        float x, y, w, h;
        int border, speed, target;
    };
    const View views[] = {{0, 0, 320, 240, 4, 6, 3}, {16, 8, 320, 240, 1, -1, -1}, {0, 0, 64, 48, 0, 0, 100001}};
    int ids[3];
    for (int i = 0; i < 3; ++i) {
        const View& v = views[i];
        ids[i] =
            g_CameraManager.ReserveFromRoomView(v.x, v.y, v.w, v.h, v.border, v.border, v.speed, v.speed, v.target);
        EXPECT_EQ(ids[i], i + 1);  // in order, after the default camera
    }
    // The reserved slots are taken, and the room data ends after them.
    EXPECT_EQ(g_CameraManager.Create()->m_id, 4);
    g_CameraManager.Remove(4);
    g_CameraManager.MarkDataCamerasLoaded();
    EXPECT_EQ(g_CameraManager.Create()->m_id, 4);

    // Asked for in any order (here through a built-in), each is what making it at load gave.
    EXPECT_EQ(Real("camera_get_view_x", {Num(ids[1])}), 16.0);
    for (int i : {2, 0, 1}) {
        const View& v = views[i];
        const CCamera* made = g_CameraManager.GetCamera(ids[i]);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->m_id, ids[i]);
        ExpectMatricesOfAFreshBuild(made, v.x, v.y, v.w, v.h);
        EXPECT_EQ(made->m_viewY, v.y);
        EXPECT_EQ(made->m_borderY, float(v.border));
        EXPECT_EQ(made->m_speedX, float(v.speed));
        EXPECT_EQ(made->m_target, v.target);
    }

    // A saved table holds the cameras still waiting, and one destroyed unmade is gone.
    g_CameraManager.ReserveFromRoomView(0, 0, 32, 32, 0, 0, 0, 0, -1);  // 5
    g_CameraManager.ReserveFromRoomView(0, 0, 32, 32, 0, 0, 0, 0, -1);  // 6
    g_CameraManager.Remove(6);
    EXPECT_EQ(g_CameraManager.GetCamera(6), nullptr);
    IBuffer buffer(64, eBuffer_Grow, 1);
    CameraManager_Save(&buffer);
    buffer.SetPosition(0);
    SavedCameras saved;
    ASSERT_TRUE(CameraManager_ReadSaved(&buffer, &saved));
    std::vector<int> savedIds;
    for (const CCamera& c : saved.cameras)
        savedIds.push_back(c.m_id);
    EXPECT_EQ(savedIds, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(saved.cameras[5].m_viewW, 32.0f);
}

TEST_F(Cameras, BuiltinsThroughTheGateway)
{
    const double id = Real("camera_create_view", {Num(0), Num(0), Num(320), Num(240)});
    ASSERT_GE(id, 1.0);
    EXPECT_EQ(Real("camera_get_view_speed_x", {Num(id)}), -1.0);
    EXPECT_EQ(Real("camera_get_view_border_y", {Num(id)}), 0.0);
    EXPECT_EQ(Real("camera_get_view_target", {Num(id)}), -1.0);

    RValue m = Call("camera_get_proj_mat", {Num(id)});
    ASSERT_EQ(m.Kind(), RValueKind::Array);
    RValue e0, e5;
    RValue_GetElement(&e0, &m, 0);
    RValue_GetElement(&e5, &m, 5);
    EXPECT_FLOAT_EQ(float(e0.val), 2.0f / 320.0f);
    EXPECT_FLOAT_EQ(float(e5.val), -(2.0f / 240.0f));

    // A perspective projection makes the camera non-2D; applied, it shows the whole room.
    RValue p = Call("camera_get_proj_mat", {Num(id)});
    RValue* slot = RValue_ArrayElementForWrite(&p, 11);
    *slot = RValue_Real(1.0);
    ArgList args;
    args.Add(Num(id)).Add(p);
    RValue r = CallList("camera_set_proj_mat", args);
    RValue_Free(&r);
    CCamera* c = g_CameraManager.GetCamera(int(id));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Is2D());
    Real("camera_apply", {Num(id)});
    EXPECT_EQ(Graphics_View.visibleRight - Graphics_View.visibleLeft, 200);  // the whole room

    // Argument counts are checked with the built-in's own text.
    EXPECT_EQ(Real("camera_get_view_x", {}), -1.0);
    EXPECT_EQ(TakeError(), "camera_get_view_x() - wrong number of arguments");
    EXPECT_EQ(Real("camera_create", {Num(1)}), -1.0);
    EXPECT_EQ(TakeError(), "camera_create() - doesn't take any arguments");

    RValue bad = Num(3);
    ArgList badArgs;
    badArgs.Add(Num(id)).Add(bad);
    r = CallList("camera_set_view_mat", badArgs);
    RValue_Free(&r);
    EXPECT_NE(TakeError().find("camera_set_view_mat() - array invalid (has it been created properly?)"),
              std::string::npos);
    RValue_Free(&m);
}

TEST_F(Cameras, ViewVisibleRoundsAndPortScaleCoversTheApplicationSurface)
{
    room.m_enableViews = true;
    Call("view_set_visible", {Num(0), Num(0.6)});
    EXPECT_TRUE(room.m_pViews[0]->visible);
    Call("view_set_visible", {Num(0), Num(0.4)});
    EXPECT_FALSE(room.m_pViews[0]->visible);
    EXPECT_EQ(Real("view_get_visible", {Num(0)}), 0.0);

    // Two views side by side stretched over a 1280 x 480 application surface.
    for (int i = 0; i < 2; ++i) {
        RoomView& v = *room.m_pViews[i];
        v.visible = true;
        v.portX = 320 * i;
        v.portY = 0;
        v.portW = 320;
        v.portH = 240;
        v.cameraId = -1;
    }
    Surface_State.appSurface = Surface_Create(1, 1, -1);  // no device: recorded only
    Surface_State.appWidth = 1280;
    Surface_State.appHeight = 480;
    Views_Update();
    if (Surface_Exists(Surface_State.appSurface)) {
        EXPECT_FLOAT_EQ(Window_State.portScaleX, 2.0f);
        EXPECT_FLOAT_EQ(Window_State.portScaleY, 2.0f);
    }
    // Ports without width or height scale by 1, not by infinity.
    room.m_pViews[0]->portW = room.m_pViews[1]->portW = 0;
    room.m_pViews[1]->portX = 0;
    Views_Update();
    EXPECT_FLOAT_EQ(Window_State.portScaleX, 1.0f);

    // Views enabled but none visible: the render size is 8 x 8.
    room.m_pViews[0]->visible = room.m_pViews[1]->visible = false;
    int32_t w = 0, h = 0;
    Views_RenderSize(&room, w, h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

}  // namespace
