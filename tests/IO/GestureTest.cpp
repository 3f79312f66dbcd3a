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
#include "tools/datawin/DataWin_Sprite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

kit::Builtin ds_map_find_value("ds_map_find_value");
kit::Builtin ds_map_size("ds_map_size");
kit::Builtin ds_map_destroy("ds_map_destroy");
kit::Builtin ds_map_create("ds_map_create");
kit::Builtin ds_map_add("ds_map_add");
kit::Builtin ds_exists("ds_exists");
// A handler of this event line destroys the event's map and makes a map of
// its own, which takes the freed id (-1 while no test asks for it).
std::string g_replaceIn;
double g_replacedMap = -1, g_ownMap = -1;
// The number of keys in the last map each kind of event carried.
std::map<std::string, double> g_keys;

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

// One handler per subtype, local and global: its name and the values of the
// event's map that tell the events apart.
template <int Subtype, bool Global> void Logged(CInstance*, CInstance*)
{
    kit::TraceGuard trace(Global ? "tsl_Object_o_touch_GlobalGesture" : "tsl_Object_o_touch_Gesture");
    std::string line = Global ? "global " : "";
    line += kNames[Subtype];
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
    RValue size = ds_map_size.Call(nullptr, nullptr, {RValue_Real(Event_GetEventDataMap())});
    g_keys[kNames[Subtype]] = RValue_ToReal(&size);
    RValue_Free(&size);
    if (line.rfind(g_replaceIn, 0) == 0 && !g_replaceIn.empty()) {
        g_replacedMap = Event_GetEventDataMap();
        RValue none = ds_map_destroy.Call(nullptr, nullptr, {RValue_Real(g_replacedMap)});
        RValue own = ds_map_create.Call(nullptr, nullptr, {});
        g_ownMap = RValue_ToReal(&own);
        RValue added = ds_map_add.Call(nullptr, nullptr, {own, Str("mine"), RValue_Real(7)});
        RValue_Free(&none);
        RValue_Free(&added);
    }
    g_log.push_back(line);
}

void tsl_Object_o_touch_Create_0(CInstance*, CInstance*) { kit::TraceGuard trace("tsl_Object_o_touch_Create_0"); }

#define ROW(sub) kit::EventRow("ev_13_" #sub, Logged<sub, false>), kit::EventRow("ev_13_" #sub "_g", Logged<sub, true>)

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
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

std::vector<uint8_t> TouchGame(int model = 2)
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
            h.model = model;
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "SPRT") {
            // Local gesture events go to the instances whose shape is under the
            // point, so the object's sprite covers the room.
            Sprite s;
            s.name = "spr_touch";
            s.width = 640;
            s.height = 480;
            s.right = 639;
            s.bottom = 479;
            s.bboxMode = 2;
            s.collisionKind = 0;
            s.frames = {Mark{}};
            AddSprites(w, {s}, model >= 2);
        } else if (tag == "OBJT") {
            Object o;
            o.name = "o_touch";
            o.sprite = 0;
            o.visible = false;  // the sprite has no picture, only its box
            o.events = {{ev_create, 0, Game().IndexOf("tsl_Object_o_touch_Create_0")}};
            for (int i = 0; i < Game().Count(); ++i) {
                // "ev_13_5" is the local subtype 5, "ev_13_5_g" its global one.
                const char* name = Game().Rows()[i].name;
                int type = 0, sub = 0;
                if (std::sscanf(name, "ev_%d_%d", &type, &sub) == 2) {
                    if (std::strstr(name, "_g") != nullptr) sub += kGestureGlobalOffset;
                    o.events.push_back({type, sub, i});
                }
            }
            AddObjects(w, {o});
        } else if (tag == "ROOM") {
            AddRooms(w, {RoomWithOneInstance("rm_touch")});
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
        g_keys.clear();
        g_replaceIn.clear();
        g_replacedMap = g_ownMap = -1;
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

// The lines of the local and global events whose name starts with prefix.
std::vector<std::string> Only(const std::vector<std::string>& frame, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& e : frame)
        if (e.rfind(prefix, 0) == 0 || e.rfind("global " + prefix, 0) == 0) out.push_back(e);
    return out;
}

TEST_F(GestureTest, ClickGivesOneTap)
{
    EXPECT_EQ(Mouse(100, 100, true), Log{});
    EXPECT_EQ(Mouse(100, 100, false), (Log{"tap 1", "global tap 1"}));
    // The map lives only while the events are performed; a tap's has the 20
    // keys of a one-finger gesture and "tapcount".
    EXPECT_EQ(Event_GetEventDataMap(), -1);
    EXPECT_EQ(g_keys["tap"], 21);
    // Nothing more once the double-tap time has run out.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Mouse(100, 100, false), Log{});
}

TEST_F(GestureTest, AHandlerThatReplacesTheEventMapKeepsItsOwnMap)
{
    g_replaceIn = "global tap";
    Mouse(100, 100, true);
    EXPECT_EQ(Mouse(100, 100, false), (Log{"tap 1", "global tap 1"}));
    ASSERT_GE(g_replacedMap, 0);
    ASSERT_EQ(g_ownMap, g_replacedMap) << "the game's map took the freed id";
    // The next step frees the last step's event maps: the one the handler
    // destroyed is gone already, and the game's map under its id stays.
    Mouse(100, 100, false);
    auto exists = [] {
        RValue r = ds_exists.Call(nullptr, nullptr, {RValue_Real(g_ownMap), RValue_Real(1)});
        const bool yes = RValue_ToReal(&r) == 1;
        RValue_Free(&r);
        return yes;
    };
    EXPECT_TRUE(exists());
    RValue mine = ds_map_find_value.Call(nullptr, nullptr, {RValue_Real(g_ownMap), Str("mine")});
    EXPECT_EQ(RValue_ToReal(&mine), 7);
    RValue_Free(&mine);
    for (int i = 0; i < 8; ++i)
        Mouse(100, 100, false);
    EXPECT_TRUE(exists());
}

TEST_F(GestureTest, SecondClickNearAndSoonGivesTapCountTwoThenDoubleTap)
{
    Mouse(100, 100, true);
    EXPECT_EQ(Mouse(100, 100, false), (Log{"tap 1", "global tap 1"}));
    EXPECT_EQ(Mouse(102, 101, true), Log{});
    EXPECT_EQ(Mouse(102, 101, false),
              (Log{"tap 2", "global tap 2", "double tap 102,101", "global double tap 102,101"}));
    EXPECT_EQ(g_keys["double tap"], 20);
    for (int i = 0; i < 8; ++i)
        Mouse(100, 100, false);

    // Beyond the double-tap distance, or after the double-tap time, the second
    // click is a new single tap.
    struct Case
    {
        int dx;
        int waitFrames;  // released frames between the clicks
    };
    const int beyond = Pixels(Gesture_Settings.doubleTapDistance * 1.5f);
    const int waitPast = static_cast<int>(Gesture_Settings.doubleTapTime / kFrame) + 1;
    for (const Case c : {Case{beyond, 0}, Case{0, waitPast}}) {
        Mouse(100, 100, true);
        Mouse(100, 100, false);
        for (int i = 0; i < c.waitFrames; ++i)
            Mouse(100, 100, false);
        EXPECT_EQ(Mouse(100 + c.dx, 100, true), Log{}) << c.dx;
        Log second;
        for (int i = 0; i < 8; ++i)
            for (const std::string& e : Mouse(100 + c.dx, 100, false))
                second.push_back(e);
        EXPECT_EQ(second, (Log{"tap 1", "global tap 1"})) << c.dx << " " << c.waitFrames;
    }
}

TEST_F(GestureTest, WithoutTapCountingTheTapWaitsForTheDoubleTapTime)
{
    Call("gesture_tap_count", {0});
    EXPECT_EQ(Call("gesture_get_tap_count"), 0);
    Mouse(100, 100, true);
    // 100 ms of double-tap time at 20 ms a frame: the tap comes once it has passed.
    Log seen;
    int frames = 0;
    while (seen.empty() && frames < 10) {
        seen = Mouse(100, 100, false);
        ++frames;
    }
    EXPECT_EQ(seen, (Log{"tap 1", "global tap 1"}));
    EXPECT_EQ(frames, 7);
}

TEST_F(GestureTest, HoldingStillStartsADragAndAFastReleaseFlicks)
{
    // Holds the mouse still at (50, 60) until something happens, at most 20 frames.
    auto holdUntilEvent = [&](int& frames) {
        Log log;
        frames = 0;
        while (log.empty() && frames < 20) {
            log = Mouse(50, 60, true);
            ++frames;
        }
        return log;
    };
    int frames = 0;
    // At the press point, in the first frame more than the drag time (160 ms)
    // after the press.
    EXPECT_EQ(holdUntilEvent(frames), (Log{"drag start 50,60", "global drag start 50,60"}));
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(Mouse(70, 60, true), (Log{"dragging 70,60", "global dragging 70,60"}));
    EXPECT_EQ(Mouse(70, 60, true), Log{});  // no movement, no event
    const std::string far = std::to_string(70 + Pixels(3.0f)) + ",60";
    EXPECT_EQ(Mouse(70 + Pixels(3.0f), 60, true), (Log{"dragging " + far, "global dragging " + far}));
    EXPECT_EQ(Mouse(70 + Pixels(3.0f), 60, false),
              (Log{"drag end " + far + " flick", "global drag end " + far + " flick", "flick " + far,
                   "global flick " + far}));
    // Drag end adds "isflick" to the 20 keys.
    EXPECT_EQ(g_keys,
              (std::map<std::string, double>{{"drag start", 20}, {"dragging", 20}, {"drag end", 21}, {"flick", 20}}));

    // A slow release (an inch a second, under the flick speed) is no flick.
    Mouse(50, 60, false);
    EXPECT_EQ(holdUntilEvent(frames), (Log{"drag start 50,60", "global drag start 50,60"}));
    const int slow = 50 + Pixels(0.02f);
    Mouse(slow, 60, true);
    const std::string at = std::to_string(slow) + ",60";
    EXPECT_EQ(Mouse(slow, 60, false), (Log{"drag end " + at + " no flick", "global drag end " + at + " no flick"}));
}

TEST_F(GestureTest, SettingsChangeTheThresholds)
{
    // A shorter drag time starts the drag sooner; a flick speed above the
    // release's makes no flick.
    Call("gesture_drag_time", {0.05});
    Call("gesture_flick_speed", {1000});
    int frames = 0;
    Log log;
    while (log.empty() && frames < 20) {
        log = Mouse(50, 60, true);
        ++frames;
    }
    EXPECT_EQ(log, (Log{"drag start 50,60", "global drag start 50,60"}));
    EXPECT_EQ(frames, 4);
    const int x = 50 + Pixels(3.0f);
    Mouse(x, 60, true);
    EXPECT_EQ(Only(Mouse(x, 60, false), "drag end"), (Log{"drag end " + std::to_string(x) + ",60 no flick",
                                                          "global drag end " + std::to_string(x) + ",60 no flick"}));
}

TEST_F(GestureTest, QuickMoveStartsADragBeforeTheDragTime)
{
    Mouse(50, 60, true);
    EXPECT_EQ(Mouse(50 + Pixels(0.5f), 60, true), (Log{"drag start 50,60", "global drag start 50,60"}));
}

TEST_F(GestureTest, LocalEventsGoOnlyToTheInstancesUnderTheStartingPoint)
{
    CInstance* touch = InstanceIdTable_Find(100001);
    ASSERT_NE(touch, nullptr);
    // A drag that starts on the instance keeps it as a target after it moved away.
    Mouse(50, 60, true);
    EXPECT_EQ(Mouse(50 + Pixels(0.5f), 60, true), (Log{"drag start 50,60", "global drag start 50,60"}));
    touch->SetPosition(0, 1000);
    const std::string at = std::to_string(50 + Pixels(1.0f)) + ",60";
    EXPECT_EQ(Mouse(50 + Pixels(1.0f), 60, true), (Log{"dragging " + at, "global dragging " + at}));
    for (int i = 0; i < 8; ++i)
        Mouse(50, 60, false);

    // Away from the instance only the global events arrive.
    Mouse(100, 100, true);
    EXPECT_EQ(Mouse(100, 100, false), (Log{"global tap 1"}));
    for (int i = 0; i < 8; ++i)
        Mouse(100, 100, false);
    Mouse(50, 60, true);
    EXPECT_EQ(Mouse(50 + Pixels(0.5f), 60, true), (Log{"global drag start 50,60"}));
}

TEST_F(GestureTest, TwoPointsMovingApartPinch)
{
    // The mouse stays put while a touch point moves away from it.
    Mouse(100, 200, true, {200, 200});
    const int step = Pixels(0.2f);
    // The frame that sees the points part starts the pinch; its start event comes with the next step.
    EXPECT_EQ(Only(Mouse(100, 200, true, {200 + step, 200}), "pinch"), Log{});
    EXPECT_EQ(Only(Mouse(100, 200, true, {200 + step, 200}), "pinch"),
              (Log{"pinch start 1.00", "global pinch start 1.00"}));
    const double apart = 100.0 + step;
    char out[32], in[32];
    std::snprintf(out, sizeof out, "pinch out %.2f", (apart + step) / apart);
    EXPECT_EQ(Only(Mouse(100, 200, true, {200 + 2 * step, 200}), "pinch"), (Log{out, std::string("global ") + out}));
    EXPECT_EQ(Only(Mouse(100, 200, true, {200 + 2 * step, 200}), "pinch"), Log{});  // nothing moved
    std::snprintf(in, sizeof in, "pinch in %.2f", apart / (apart + step));
    EXPECT_EQ(Only(Mouse(100, 200, true, {200 + step, 200}), "pinch"), (Log{in, std::string("global ") + in}));
    EXPECT_EQ(Only(Mouse(100, 200, true), "pinch"), (Log{"pinch end 1.00", "global pinch end 1.00"}));
    for (const char* kind : {"pinch start", "pinch out", "pinch in", "pinch end"})
        EXPECT_EQ(g_keys[kind], 23) << kind;
}

TEST_F(GestureTest, PointsMovingLessThanThePinchDistanceDoNotPinch)
{
    Mouse(100, 200, true, {200, 200});
    const int small = Pixels(Gesture_Settings.pinchDistance * 0.5f);
    Log all;
    for (int i = 0; i < 5; ++i)
        for (const std::string& e : Only(Mouse(100, 200, true, {200 + small, 200}), "pinch"))
            all.push_back(e);
    EXPECT_EQ(all, Log{});
}

TEST_F(GestureTest, RotationAcrossStraightDownReportsSmallSteps)
{
    // The touch point circles the held mouse, 4 degrees a frame, through straight down (angle 0).
    const double kDeg = 3.14159265358979 / 180.0;
    Log local, global;
    auto take = [&](const Log& frame) {
        for (const std::string& e : frame) {
            if (e.rfind("rotat", 0) == 0 || e.rfind("pinch", 0) == 0) local.push_back(e);
            if (e.rfind("global rotat", 0) == 0 || e.rfind("global pinch", 0) == 0) global.push_back(e.substr(7));
        }
    };
    for (int degrees = -40; degrees <= 40; degrees += 4) {
        const int x = 300 + static_cast<int>(std::lround(150 * std::sin(degrees * kDeg)));
        const int y = 200 + static_cast<int>(std::lround(150 * std::cos(degrees * kDeg)));
        take(Mouse(300, 200, true, {x, y}));
    }
    take(Mouse(300, 200, true));
    ASSERT_GE(local.size(), 10u);
    EXPECT_EQ(local.front(), "rotate start 0.0");
    EXPECT_EQ(local.back(), "rotate end 0.0");
    for (size_t i = 1; i + 1 < local.size(); ++i) {
        float change = 0;
        ASSERT_EQ(std::sscanf(local[i].c_str(), "rotating %f", &change), 1) << local[i];
        EXPECT_NEAR(std::fabs(change), 4.0f, 0.6f) << local[i];
    }
    EXPECT_EQ(global, local);
    for (const char* kind : {"rotate start", "rotating", "rotate end"})
        EXPECT_EQ(g_keys[kind], 23) << kind;
}

TEST_F(GestureTest, MouseAloneNeverPinchesOrRotates)
{
    Log all;
    for (int i = 0; i < 30; ++i)
        for (const std::string& e : Mouse(100 + 7 * i, 100 + 3 * i, true))
            all.push_back(e);
    for (const std::string& e : all)
        EXPECT_TRUE(Only({e}, "pinch").empty() && Only({e}, "rotat").empty()) << e;
}

TEST_F(GestureTest, EverySettingReadsBackThroughTheGateway)
{
    struct Case
    {
        const char* set;
        const char* get;
        double value;
    };
    const Case cases[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.25},
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.5},
        {"gesture_flick_speed", "gesture_get_flick_speed", 3.5},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.3},
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.25},
        {"gesture_pinch_distance", "gesture_get_pinch_distance", 0.75},
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60},
        {"gesture_rotate_time", "gesture_get_rotate_time", 0.125},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 10},
        {"gesture_tap_count", "gesture_get_tap_count", 0},
    };
    for (const Case& c : cases) {
        Call(c.set, {c.value});
        EXPECT_DOUBLE_EQ(Call(c.get), c.value) << c.get;
    }
    EXPECT_EQ(Gesture_Settings.doubleTapTime, 300000);

    // Times beyond what a microsecond count holds are clamped, not converted
    // out of range; not a number is no time.
    Call("gesture_rotate_time", {1e300});
    EXPECT_GT(Call("gesture_get_rotate_time"), 9e12);
    Call("gesture_drag_time", {-1e300});
    EXPECT_LT(Call("gesture_get_drag_time"), -9e12);
    Call("gesture_double_tap_time", {std::nan("")});
    EXPECT_EQ(Call("gesture_get_double_tap_time"), 0);
}

// An older-model game has neither the gesture step nor its built-ins.
TEST(GestureOlderModel, HasNoGestures)
{
    g_log.clear();
    CompiledGameLink_SetSource(GameLink);
    Harness h;
    ASSERT_TRUE(h.StartGame(TouchGame(1))) << h.Output();
    int index = -1;
    EXPECT_FALSE(Function_Find("gesture_drag_time", &index));
    for (bool held : {true, false, true, false}) {
        HarnessInput in;
        in.mouseX = in.mouseY = 100;
        if (held) in.buttonsDown = {1};
        h.Input(0) = in;
        h.RunFrames(1);
    }
    EXPECT_EQ(g_log, std::vector<std::string>{});
    h.Stop();
    CompiledGameLink_SetSource(nullptr);
}

}  // namespace
