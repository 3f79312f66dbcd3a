// Touch gestures from a scripted mouse (device 0) and a touch point (device
// 1): a one-room game whose object covers the room and logs every gesture
// event it gets, with the values of its event_data map, frame by frame.
#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "IO/IO_Gesture.h"
#include "Object/Object_Event.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

kit::Builtin ds_map_find_value("ds_map_find_value");

// The gesture built-ins exist only in games of the newer model, so they are
// called by name here rather than bound when the game loads.
double Call(const char* name, std::initializer_list<double> args = {})
{
    int index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    RValue values[4];
    RValue* pointers[4];
    int argc = 0;
    for (double a : args) {
        const RValue v = RValue_Real(a);
        std::memcpy(static_cast<void*>(&values[argc]), &v, sizeof(RValue));
        pointers[argc] = &values[argc];
        ++argc;
    }
    RValue result;
    VM_CallBuiltin(nullptr, nullptr, result, argc, index, pointers);
    // The setters give nothing back.
    const double d = result.Kind() == RValueKind::Number ? RValue_ToReal(&result) : 0.0;
    RValue_Free(&result);
    return d;
}

RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

double MapValue(const char* key)
{
    RValue r = ds_map_find_value.Call(nullptr, nullptr, {RValue_Real(Event_GetEventDataMap()), Str(key)});
    const double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
}

const char* const kNames[] = {"tap",          "double tap",  "drag start", "dragging",  "drag end",
                              "flick",        "pinch start", "pinch in",   "pinch out", "pinch end",
                              "rotate start", "rotating",    "rotate end"};

// One handler per subtype: its name and the values that tell the events apart.
template <int Subtype> void Logged(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_touch_Gesture");
    std::string line = kNames[Subtype];
    char text[64];
    if (Subtype == ev_gesture_tap) {
        std::snprintf(text, sizeof text, " %g", MapValue("tapcount"));
        line += text;
    } else if (Subtype <= ev_gesture_flick) {
        std::snprintf(text, sizeof text, " %g,%g", MapValue("rawposX"), MapValue("rawposY"));
        line += text;
        if (Subtype == ev_gesture_drag_end) line += MapValue("isflick") == 1 ? " flick" : " no flick";
    } else if (Subtype <= ev_gesture_pinch_end) {
        std::snprintf(text, sizeof text, " %.2f", MapValue("relativescale"));
        line += text;
    } else {
        std::snprintf(text, sizeof text, " %.1f", MapValue("relativeangle"));
        line += text;
    }
    g_log.push_back(line);
}

void GlobalTap(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_touch_Gesture_64");
    g_log.push_back("global tap");
}

void tsl_Object_o_touch_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_touch_Create_0");
    self->m_bbox = InstanceBBox{0, 0, 639, 479};
}

#define ROW(sub) kit::EventRow("ev_13_" #sub, Logged<sub>)

kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_touch_Create_0", tsl_Object_o_touch_Create_0),
        ROW(0),
        ROW(1),
        ROW(2),
        ROW(3),
        ROW(4),
        ROW(5),
        ROW(6),
        ROW(7),
        ROW(8),
        ROW(9),
        ROW(10),
        ROW(11),
        ROW(12),
        kit::EventRow("ev_13_64", GlobalTap),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

std::vector<uint8_t> TouchGame()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "TouchGame";
            h.width = 640;
            h.height = 480;
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "OBJT") {
            Object o;
            o.name = "o_touch";
            o.events = {{ev_create, 0, Game().IndexOf("tsl_Object_o_touch_Create_0")}};
            for (int i = 0; i < Game().Count(); ++i) {
                int type = 0, sub = 0;
                if (std::sscanf(Game().Rows()[i].name, "ev_%d_%d", &type, &sub) == 2)
                    o.events.push_back({type, sub, i});
            }
            AddObjects(w, {o});
        } else if (tag == "ROOM") {
            Room r;
            r.name = "rm_touch";
            r.width = 640;
            r.height = 480;
            r.instances = {{0, 0, 0, 100001}};
            RoomLayer layer;
            layer.name = "Instances";
            layer.id = 1;
            layer.instances = {100001};
            r.layers = {layer};
            AddRooms(w, {r});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

class GestureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        CompiledGameLink_SetSource(GameLink);
        ASSERT_TRUE(h.StartGame(TouchGame())) << h.Output();
        h.SetFrameCost(kFrame);
        h.RunFrames(1);
        g_log.clear();
    }
    void TearDown() override
    {
        h.Stop();
        CompiledGameLink_SetSource(nullptr);
    }
    // One frame with the mouse at (x, y), the left button held or not.
    std::vector<std::string> Mouse(int x, int y, bool held, std::pair<int, int> touch = {-1, -1})
    {
        HarnessInput in;
        in.mouseX = x;
        in.mouseY = y;
        if (held) in.buttonsDown = {1};
        if (touch.first >= 0) in.touches[1] = touch;
        g_log.clear();
        h.Input(0) = in;
        h.RunFrames(1);
        return g_log;
    }
    using Log = std::vector<std::string>;

    static constexpr int64_t kFrame = 20000;  // µs of work per frame
    Harness h;
};

// Pixels of a distance in inches on this screen.
int Pixels(float inches) { return static_cast<int>(inches / Gesture_Distance(1.0f, 0.0f) + 0.5f); }

TEST_F(GestureTest, ClickGivesOneTap)
{
    EXPECT_EQ(Mouse(100, 100, true), Log{});
    EXPECT_EQ(Mouse(100, 100, false), (Log{"tap 1", "global tap"}));
    // Nothing more once the double-tap time has run out.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Mouse(100, 100, false), Log{});
}

TEST_F(GestureTest, SecondClickNearbyGivesTapCountTwoThenDoubleTap)
{
    Mouse(100, 100, true);
    EXPECT_EQ(Mouse(100, 100, false), (Log{"tap 1", "global tap"}));
    EXPECT_EQ(Mouse(102, 101, true), Log{});
    EXPECT_EQ(Mouse(102, 101, false), (Log{"tap 2", "global tap", "double tap 102,101"}));

    // Far from the first press it is a new tap, not a double tap.
    for (int i = 0; i < 8; ++i)
        Mouse(100, 100, false);
    Mouse(100, 100, true);
    Mouse(100, 100, false);
    const int far = 100 + Pixels(0.3f);
    EXPECT_EQ(Mouse(far, 100, true), Log{});
    Log second;
    for (int i = 0; i < 3; ++i)
        for (const std::string& e : Mouse(far, 100, false))
            second.push_back(e);
    EXPECT_EQ(second, (Log{"tap 1", "global tap"}));
}

TEST_F(GestureTest, WithoutTapCountingTheTapWaitsForTheDoubleTapTime)
{
    Call("gesture_tap_count", {0});
    Mouse(100, 100, true);
    // 100 ms of double-tap time at 20 ms a frame: the tap comes once it has passed.
    Log seen;
    int frames = 0;
    while (seen.empty() && frames < 10) {
        seen = Mouse(100, 100, false);
        ++frames;
    }
    EXPECT_EQ(seen, (Log{"tap 1", "global tap"}));
    EXPECT_GE(frames, 5);
}

TEST_F(GestureTest, HoldingStillStartsADragAndAFastReleaseFlicks)
{
    Log log;
    int frames = 0;
    while (log.empty() && frames < 20) {
        log = Mouse(50, 60, true);
        ++frames;
    }
    // Past the drag time (160 ms at 20 ms a frame), at the press point.
    EXPECT_EQ(log, (Log{"drag start 50,60"}));
    EXPECT_GE(frames, 8);
    EXPECT_EQ(Mouse(70, 60, true), (Log{"dragging 70,60"}));
    EXPECT_EQ(Mouse(70, 60, true), Log{});  // no movement, no event
    const int far = 70 + Pixels(3.0f);
    EXPECT_EQ(Mouse(far, 60, true), (Log{"dragging " + std::to_string(far) + ",60"}));
    EXPECT_EQ(Mouse(far, 60, false),
              (Log{"drag end " + std::to_string(far) + ",60 flick", "flick " + std::to_string(far) + ",60"}));

    // A slow release is no flick.
    while (Mouse(50, 60, true).empty()) {
    }
    Mouse(52, 60, true);
    EXPECT_EQ(Mouse(52, 60, false), (Log{"drag end 52,60 no flick"}));
}

TEST_F(GestureTest, QuickMoveStartsADragBeforeTheDragTime)
{
    Mouse(50, 60, true);
    EXPECT_EQ(Mouse(50 + Pixels(0.5f), 60, true), (Log{"drag start 50,60"}));
}

TEST_F(GestureTest, TwoPointsMovingApartPinch)
{
    // The mouse stays put while a touch point moves away from it.
    Mouse(100, 200, true, {200, 200});
    auto keepPinch = [](const Log& frame) {
        Log out;
        for (const std::string& e : frame)
            if (e.rfind("pinch", 0) == 0) out.push_back(e);
        return out;
    };
    const int step = Pixels(0.2f);
    // The frame that sees the points part starts the pinch; its start event comes with the next step.
    EXPECT_EQ(keepPinch(Mouse(100, 200, true, {200 + step, 200})), Log{});
    EXPECT_EQ(keepPinch(Mouse(100, 200, true, {200 + step, 200})), (Log{"pinch start 1.00"}));
    const double apart = 100.0 + step;
    char out[32], in[32];
    std::snprintf(out, sizeof out, "pinch out %.2f", (apart + step) / apart);
    EXPECT_EQ(keepPinch(Mouse(100, 200, true, {200 + 2 * step, 200})), (Log{out}));
    EXPECT_EQ(keepPinch(Mouse(100, 200, true, {200 + 2 * step, 200})), Log{});  // nothing moved
    std::snprintf(in, sizeof in, "pinch in %.2f", apart / (apart + step));
    EXPECT_EQ(keepPinch(Mouse(100, 200, true, {200 + step, 200})), (Log{in}));
    EXPECT_EQ(keepPinch(Mouse(100, 200, true)), (Log{"pinch end 1.00"}));
}

TEST_F(GestureTest, RotationAcrossStraightDownReportsSmallSteps)
{
    // The touch point circles the held mouse, 4 degrees a frame, through straight down (angle 0).
    auto keepRotate = [](const Log& frame) {
        Log out;
        for (const std::string& e : frame)
            if (e.rfind("rotat", 0) == 0 || e.rfind("pinch", 0) == 0) out.push_back(e);
        return out;
    };
    const double kDeg = 3.14159265358979 / 180.0;
    Log rotation;
    for (int degrees = -40; degrees <= 40; degrees += 4) {
        const int x = 300 + static_cast<int>(std::lround(150 * std::sin(degrees * kDeg)));
        const int y = 200 + static_cast<int>(std::lround(150 * std::cos(degrees * kDeg)));
        for (const std::string& e : keepRotate(Mouse(300, 200, true, {x, y})))
            rotation.push_back(e);
    }
    for (const std::string& e : keepRotate(Mouse(300, 200, true)))
        rotation.push_back(e);
    ASSERT_GE(rotation.size(), 10u);
    EXPECT_EQ(rotation.front(), "rotate start 0.0");
    EXPECT_EQ(rotation.back(), "rotate end 0.0");
    for (size_t i = 1; i + 1 < rotation.size(); ++i) {
        float change = 0;
        ASSERT_EQ(std::sscanf(rotation[i].c_str(), "rotating %f", &change), 1) << rotation[i];
        EXPECT_NEAR(std::fabs(change), 4.0f, 0.6f) << rotation[i];
    }
}

TEST_F(GestureTest, MouseAloneNeverPinchesOrRotates)
{
    Log all;
    for (int i = 0; i < 30; ++i)
        for (const std::string& e : Mouse(100 + 7 * i, 100 + 3 * i, true))
            all.push_back(e);
    for (const std::string& e : all)
        EXPECT_TRUE(e.rfind("pinch", 0) != 0 && e.rfind("rotat", 0) != 0) << e;
}

TEST_F(GestureTest, SettingsReadBack)
{
    Call("gesture_double_tap_time", {0.3});
    EXPECT_DOUBLE_EQ(Call("gesture_get_double_tap_time"), 0.3);
    EXPECT_EQ(Gesture_Settings.doubleTapTime, 300000);
}

}  // namespace
