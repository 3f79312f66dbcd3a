// Every registered action_ row, called through the gateway with typical
// arguments on a small room, and its effect on self, the room, the game-wide
// values, the frame's pixels or the recorded particle calls. A registered
// action missing from the table, or a name in it that is not registered,
// fails the test.
#include "ActionsFixture.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Window.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Score.h"

#include <functional>
#include <set>

namespace {

// Frame pixels are 0xAABBGGRR, so 0xFF00FF00 is opaque green: alpha FF, blue 00, green FF, red 00.
// The colours passed to the actions have no alpha byte and are written 0xBBGGRR, so 255 is red and
// 0xFF0000 is blue.
constexpr uint32_t kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu, kLime = 0xFF00FF00u;

// One argument of a row, a number or a text. The constructors are implicit so that a row can mix
// both in a plain brace list such as {4, 4, "S:"}. A non-null text decides the kind, and the test
// loop looks at nothing else.
struct Arg
{
    Arg(double d) : number(d) {}
    // Needed beside the double constructor: a literal 0 converts equally well to double and to a
    // null pointer, so without an exact int match an argument written as 0 would be ambiguous.
    Arg(int i) : number(i) {}
    // Keeps the pointer without copying the characters, so the text must outlive the table, as
    // string literals do. A null pointer here would be passed on as the number 0.
    Arg(const char* t) : text(t) {}
    double number = 0;
    const char* text = nullptr;
};

// One action call and what is expected of it. The loop in the test runs before, calls the action
// by name with args, then hands the result to check.
struct Row
{
    const char* name;
    // Passed on in this order, each converted to a script value just before the call.
    std::vector<Arg> args;
    std::function<void(ActionsTest&)> before;  // may be empty
    // The result is freed as soon as this returns, so a check must not keep a pointer into it,
    // such as the string it holds.
    std::function<void(ActionsTest&, const RValue& result)> check;
};

using T = ActionsTest;

// The pixels that differ from the cleared frame.
int64_t Drawn(T& t) { return int64_t(t.width) * t.height - t.Count(T::kBackground); }

// The event handler below is a plain function that captures nothing, so it reports through this
// global. The action_inherited row clears it before the call and reads it afterwards.
bool g_inheritedRan = false;
void ParentOther10(CInstance*, CInstance*) { g_inheritedRan = true; }

std::string Error() { return FunctionsFixture::TakeError(); }

// Compares the whole list, order included: a call too many fails as surely as a missing one. Setup
// that makes particle calls must therefore clear the record first, as WithSystem does.
void ExpectCalls(const std::vector<std::string>& expected) { EXPECT_EQ(g_ActionCalls, expected); }

// Colours of the frame are 0xAABBGGRR.
bool Reddish(uint32_t c) { return (c & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) < 0x40; }
// Red is the low byte and blue is bits 16 to 23. 0xFFFF0000 passes with blue 0xFF and red 0. The
// loose limits accept pixels a little way into a gradient, where the end colour is already
// slightly mixed; green is not looked at.
bool Bluish(uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x40; }

// A one-pixel line lands on the row of its y or the one below.
bool WhiteNear(T& t, int x, int y) { return t.At(x, y) == kWhite || t.At(x, y + 1) == kWhite; }

// Compares the kind alone, since an undefined result has no value worth reading.
void ExpectUndefined(const RValue& r) { EXPECT_EQ(r.Kind(), RValueKind::Undefined); }
// Conditions answer with a plain number, 0 or 1, so the kind is checked as well as the value; a
// result of another kind fails even if its val happens to match.
void ExpectTruth(const RValue& r, double v)
{
    EXPECT_EQ(r.Kind(), RValueKind::Number);
    EXPECT_EQ(r.val, v);
}

// Takes the fixture it does not use so that it fits Row::before and can be named in a row
// directly. The runner's Draw_Reset undoes the colour after the row.
void White(T&) { Draw_SetColour(0xFFFFFF); }

// The action particle system made, and its calls forgotten.
void WithSystem(T& t)
{
    // Goes through the real action, so the state holds the recorder's system handle, 7, which the
    // rows using this setup expect as the first argument of their system and emitter calls.
    t.Do("action_partsyst_create", {T::N(0)});
    // Drops the three calls made by the creation; otherwise they would stand in front of the row's
    // own calls and ExpectCalls would fail.
    g_ActionCalls.clear();
}

// The table, built on the first call and shared afterwards. It outlives any one fixture, so the
// callbacks receive the fixture as a parameter instead of capturing it.
const std::vector<Row>& Rows()
{
    // The check for rows that must have no effect: an undefined result, self still at its starting
    // x of 100 and a frame with no pixel changed. It does not look at other state, so a row that
    // could alter something else needs its own check.
    auto unchanged = [](T& t, const RValue& r) {
        ExpectUndefined(r);
        EXPECT_EQ(t.self->m_x, 100);
        EXPECT_EQ(Drawn(t), 0);
    };
    static const std::vector<Row> rows = {
        // The rows kept only for older action sets do nothing.
        {"action_path_old", {0, 1, 0}, {}, unchanged},
        {"action_draw_font", {0}, {}, unchanged},
        {"action_draw_font_old", {"Arial", 12, 0, 0, 0, 0}, {}, unchanged},
        {"action_fill_color", {255}, {}, unchanged},
        {"action_fill_colour", {255}, {}, unchanged},
        {"action_line_color", {255}, {}, unchanged},
        {"action_line_colour", {255}, {}, unchanged},
        {"action_highscore", {}, {}, unchanged},
        {"action_set_relative", {1}, {}, [](T&, const RValue&) { EXPECT_TRUE(Object_EventState.argumentRelative); }},
        // Motion.
        {"action_move", {"000001000", 3}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->m_direction, 0);
             EXPECT_EQ(t.self->m_speed, 3);
         }},
        {"action_set_motion", {90, 2}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->m_vspeed, -2); }},
        {"action_set_hspeed", {3}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->m_hspeed, 3); }},
        {"action_set_vspeed", {-2}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->m_vspeed, -2); }},
        {"action_set_gravity", {180, 0.5}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->GravityDirection(), 180);
             EXPECT_EQ(float(t.self->Gravity()), 0.5f);
         }},
        {"action_set_friction", {0.25}, {}, [](T& t, const RValue&) { EXPECT_EQ(float(t.self->Friction()), 0.25f); }},
        {"action_move_point", {200, 100, 4}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->m_hspeed, 4); }},
        {"action_move_to", {10, 20}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->m_x, 10);
             EXPECT_EQ(t.self->m_y, 20);
         }},
        {"action_move_start", {}, [](T& t) { t.self->SetPosition(50, 60); },
         [](T& t, const RValue&) { EXPECT_EQ(t.self->m_x, 100); }},
        {"action_move_random", {16, 16}, {}, [](T& t, const RValue&) {
             // The target is random, so only its properties are tested: both coordinates are
             // multiples of 16 and x does not pass 632.
             EXPECT_EQ(int(t.self->m_x) % 16, 0);
             EXPECT_EQ(int(t.self->m_y) % 16, 0);
             EXPECT_LE(t.self->m_x, 632);
         }},
        {"action_snap", {32, 32}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->m_x, 96); }},
        {"action_wrap", {0}, [](T& t) {
             // Self starts beyond the left edge and moves further left. The check expects x 628, a
             // shift of 648 from -20, so a clamp to the edge would not pass.
             t.self->SetPosition(-20, 100);
             t.self->SetHSpeed(-1);
         },
         [](T& t, const RValue&) { EXPECT_EQ(t.self->m_x, 628); }},
        {"action_reverse_xdir", {}, [](T& t) { t.self->SetHSpeed(2); },
         [](T& t, const RValue&) { EXPECT_EQ(t.self->m_hspeed, -2); }},
        {"action_reverse_ydir", {}, [](T& t) { t.self->SetVSpeed(2); },
         [](T& t, const RValue&) { EXPECT_EQ(t.self->m_vspeed, -2); }},
        {"action_move_contact", {0, 100, 0}, [](T& t) { t.Spawn(t.wall, 130, 100); },
         [](T& t, const RValue&) { EXPECT_EQ(t.self->m_x, 122); }},
        {"action_bounce", {0, 0}, [](T& t) {
             // Self is eight pixels wide and covers columns 100 to 107. Its speed of 4 would bring
             // it to 104 to 111, into the wall at 110, so the bounce has to turn hspeed 4 into -4.
             t.Spawn(t.wall, 110, 100);
             t.self->SetHSpeed(4);
         },
         [](T& t, const RValue&) { EXPECT_EQ(t.self->m_hspeed, -4); }},
        // Paths and steps.
        {"action_path", {0, 2, 0, 1}, [](T&) {
             // The row passes path index 0 and the check expects it back, so the path added here
             // has to be the first one.
             CPath* path = Path_Get(Path_Add());
             path->AddPoint(0, 0, 100);
             path->AddPoint(50, 0, 100);
         },
         [](T& t, const RValue&) {
             // ASSERT leaves the lambda on failure, which keeps the lines below from reading
             // through a null pointer.
             ASSERT_NE(t.self->PathTimeline(), nullptr);
             EXPECT_EQ(int(t.self->PathTimeline()->pathIndex), 0);
             EXPECT_EQ(t.self->PathTimeline()->pathSpeed, 2);
         }},
        {"action_path_end", {}, [](T& t) { t.self->SetPathIndex(3); },
         [](T& t, const RValue&) { EXPECT_EQ(int(t.self->PathTimeline()->pathIndex), -1); }},
        {"action_path_position", {0.5}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->PathTimeline()->pathPosition, 0.5f);
         }},
        {"action_path_speed", {3}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->PathTimeline()->pathSpeed, 3); }},
        {"action_linear_step", {200, 100, 5, 0}, {}, [](T& t, const RValue& r) {
             // The step moves self but gives no answer to the script. From 100 towards 200 by 5
             // lands exactly on 105.
             ExpectUndefined(r);
             EXPECT_EQ(t.self->m_x, 105);
         }},
        {"action_potential_step", {200, 100, 5, 0}, {}, [](T& t, const RValue& r) {
             ExpectUndefined(r);
             // Only progress towards the target is required, not an exact position as for the
             // linear step.
             EXPECT_GT(t.self->m_x, 100);
         }},
        // Instances.
        {"action_kill_object", {}, {}, [](T& t, const RValue&) {
             // Destroying marks the instance and leaves the object in memory, which is why self
             // can still be read here.
             EXPECT_TRUE(t.self->m_flags & INSTANCE_DESTROYED);
         }},
        {"action_create_object", {1, 10, 20}, {}, [](T&, const RValue& r) {
             ExpectUndefined(r);
             // The instance was made at (10, 20); looking two pixels further in, at (12, 22),
             // finds it by its area rather than by its exact corner.
             CInstance* made = Command_InstancePosition(12, 22, -3, nullptr);
             ASSERT_NE(made, nullptr);
             EXPECT_TRUE(made->m_flags & INSTANCE_CREATED);
         }},
        {"action_create_object_motion", {1, 10, 20, 3, 90}, {}, [](T&, const RValue&) {
             CInstance* made = Command_InstancePosition(12, 22, -3, nullptr);
             ASSERT_NE(made, nullptr);
             // Direction 90 points up and y grows downwards, so a speed of 3 becomes a vertical
             // speed of -3.
             EXPECT_EQ(made->m_vspeed, -3);
         }},
        {"action_create_object_random", {-1, 1, -1, 40, 10, 20}, {}, [](T&, const RValue&) {
             // The choice is random, yet the row demands exactly one instance of object 1 on every
             // run, so the other candidates beside it, -1 and 40, must never win.
             EXPECT_EQ(Command_InstanceNumber(1), 1);
         }},
        {"action_change_object", {1, 0}, {}, [](T& t, const RValue&) {
             // The action only notes the change; the new object index appears once the pending
             // change is applied, so this call has to come before the check.
             t.self->ApplyObjectChange();
             EXPECT_EQ(t.self->m_objectIndex, 1);
         }},
        {"action_kill_position", {104, 104}, {}, [](T& t, const RValue&) {
             EXPECT_TRUE(t.self->m_flags & INSTANCE_DESTROYED);
         }},
        {"action_inherited", {}, [](T& t) {
             // Two objects without parents are made and then linked, with the handler on the
             // parent alone. The flag can therefore only be set if the action climbs from the
             // child to its parent.
             const int parent = t.AddObject(-1), child = t.AddObject(-1);
             Object_Get(child)->m_parentIndex = parent;
             t.AddEvent(parent, ev_other, 10, ParentOther10);
             // Pretends that the child's event is running. The action has no argument naming the
             // event, so it must take the object, type and number from this state.
             Object_EventState.currentObject = child;
             Object_EventState.currentType = ev_other;
             Object_EventState.currentNumber = 10;
             g_inheritedRan = false;
         },
         [](T&, const RValue&) {
             EXPECT_TRUE(g_inheritedRan);
             // The loop resets only argumentRelative, so the whole state is put back here;
             // otherwise later rows would run as if still inside the child's event.
             Object_EventState = ObjectEventState();
         }},
        // Sprite settings.
        {"action_set_sprite", {0, 2}, {}, [](T& t, const RValue&) {
             // The single scale argument, 2, must reach both axes.
             EXPECT_EQ(t.self->m_spriteIndex, 0);
             EXPECT_EQ(t.self->m_imageXScale, 2);
             EXPECT_EQ(t.self->m_imageYScale, 2);
         }},
        {"action_sprite_set", {0, 0, 0.5}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->m_imageSpeed, 0.5f); }},
        {"action_sprite_transform", {2, 3, 45, 3}, {}, [](T& t, const RValue&) {
             // The last argument, 3, mirrors both axes: the scales 2 and 3 arrive as -2 and -3,
             // while the angle of 45 is kept as given.
             EXPECT_EQ(t.self->m_imageXScale, -2);
             EXPECT_EQ(t.self->m_imageYScale, -3);
             EXPECT_EQ(t.self->m_imageAngle, 45);
         }},
        {"action_sprite_color", {255, 0.5}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->m_imageBlend, 255u);
             EXPECT_EQ(t.self->m_imageAlpha, 0.5f);
             // A blend or alpha other than plain white at full strength rules out the simple
             // drawing path. The next row tests the opposite: white with alpha 1 sets the flag
             // again, even after a red blend.
             EXPECT_FALSE(t.self->m_flags & INSTANCE_SIMPLE_DRAW);
         }},
        {"action_sprite_colour", {0xFFFFFF, 1}, [](T& t) { t.self->m_imageBlend = 255; },
         [](T& t, const RValue&) { EXPECT_TRUE(t.self->m_flags & INSTANCE_SIMPLE_DRAW); }},
        // Sound (the legacy table is empty here).
        {"action_sound", {5, 0}, {}, [](T&, const RValue&) {
             EXPECT_EQ(Error(), "Trying to play non-existing sound.");
         }},
        {"action_end_sound", {5}, {}, [](T&, const RValue&) {
             EXPECT_EQ(Error(), "Trying to stop non-existing sound.");
         }},
        {"action_if_sound", {5}, {}, [](T&, const RValue& r) {
             // Asking about a missing sound is a valid question answered with 0 and no error,
             // unlike playing or stopping it in the two rows above.
             ExpectTruth(r, 0);
             EXPECT_EQ(Error(), "");
         }},
        // Rooms: three rooms in order 0, 1, 2, the game in room 1.
        {"action_another_room", {2}, {}, [](T&, const RValue&) { EXPECT_EQ(NewRoomCode, 2); }},
        {"action_current_room", {}, {}, [](T&, const RValue&) { EXPECT_EQ(NewRoomCode, 1); }},
        {"action_previous_room", {}, {}, [](T&, const RValue&) { EXPECT_EQ(NewRoomCode, 0); }},
        {"action_next_room", {}, {}, [](T&, const RValue&) { EXPECT_EQ(NewRoomCode, 2); }},
        {"action_if_previous_room", {}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if_next_room", {}, [](T&) { Run_Rooms.index = 2; }, [](T&, const RValue& r) { ExpectTruth(r, 0); }},
        // Alarms, sleeping and timelines.
        {"action_set_alarm", {10, 3}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.self->GetAlarm(3), 10); }},
        {"action_sleep", {2, 0}, {}, [](T&, const RValue& r) { ExpectUndefined(r); }},
        {"action_set_timeline", {3, 5}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->PathTimeline()->timelineIndex, 3);
             EXPECT_EQ(t.self->PathTimeline()->timelinePosition, 5);
             // Setting a timeline also starts it, without a separate action_timeline_start.
             EXPECT_TRUE(t.self->m_flags & INSTANCE_TIMELINE_RUNNING);
         }},
        {"action_set_timeline_position", {7}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->PathTimeline()->timelinePosition, 7);
         }},
        {"action_set_timeline_speed", {2}, {}, [](T& t, const RValue&) {
             EXPECT_EQ(t.self->PathTimeline()->timelineSpeed, 2);
         }},
        {"action_timeline_set", {3, 1, 1, 1}, [](T& t) { t.self->m_flags |= INSTANCE_TIMELINE_RUNNING; },
         [](T& t, const RValue&) {
             // The setup turns running on so that clearing it can be seen. The third argument, 1,
             // leaves the timeline stopped and the fourth turns looping on.
             EXPECT_FALSE(t.self->m_flags & INSTANCE_TIMELINE_RUNNING);
             EXPECT_TRUE(t.self->m_flags & INSTANCE_TIMELINE_LOOP);
         }},
        {"action_timeline_start", {}, {}, [](T& t, const RValue&) {
             EXPECT_TRUE(t.self->m_flags & INSTANCE_TIMELINE_RUNNING);
         }},
        {"action_timeline_pause", {}, [](T& t) { t.self->m_flags |= INSTANCE_TIMELINE_RUNNING; },
         [](T& t, const RValue&) { EXPECT_FALSE(t.self->m_flags & INSTANCE_TIMELINE_RUNNING); }},
        {"action_timeline_stop", {}, [](T& t) {
             // A position of 9 makes the rewind to 0 visible. That rewind is what sets stopping
             // apart from pausing, whose row checks the running flag alone.
             t.self->GetPathTimeline()->timelinePosition = 9;
             t.self->m_flags |= INSTANCE_TIMELINE_RUNNING;
         },
         [](T& t, const RValue&) {
             EXPECT_EQ(t.self->PathTimeline()->timelinePosition, 0);
             EXPECT_FALSE(t.self->m_flags & INSTANCE_TIMELINE_RUNNING);
         }},
        // System: the headless message box writes to standard error.
        {"action_message", {"one#two"}, [](T&) { ::testing::internal::CaptureStderr(); },
         [](T&, const RValue&) {
             // Ends the capture begun in the row's setup. The two must stay paired, since
             // googletest allows one capture of standard error at a time. The # of the message has
             // to come out as a line break.
             EXPECT_NE(::testing::internal::GetCapturedStderr().find("one\ntwo"), std::string::npos);
         }},
        {"action_show_info", {}, {}, unchanged},
        {"action_show_video", {"intro.mp4", 0, 0}, {}, [](T&, const RValue&) { EXPECT_EQ(Error(), ""); }},
        {"action_end_game", {}, {}, [](T&, const RValue&) {
             // The action only requests the end through the pending room code, so the test goes on
             // running. The loop clears the code before the next row.
             EXPECT_EQ(NewRoomCode, kRoomChangeEndGame);
             EXPECT_EQ(g_ExitCode, 0);
         }},
        {"action_restart_game", {}, {}, [](T&, const RValue&) { EXPECT_EQ(NewRoomCode, kRoomChangeRestart); }},
        {"action_save_game", {"act.sav"}, {}, [](T& t, const RValue&) {
             EXPECT_TRUE(std::filesystem::exists(t.saveFolder + "/act.sav"));
         }},
        {"action_load_game", {"act.sav"}, [](T& t) { t.Do("action_save_game", {T::S("act.sav")}); },
         [](T& t, const RValue&) {
             // Loading is deferred as well: the call records the file name and the game state is
             // not replaced yet. The setup saves the file itself, so the row does not lean on the
             // save row before it.
             EXPECT_STREQ(Game_PendingLoadFileName(), "act.sav");
             EXPECT_EQ(t.output.find("Game load failed"), std::string::npos) << t.output;
             // Forgets the pending load, which would otherwise stay behind for the rows that
             // follow.
             Game_ResetSaveState();
         }},
        {"action_replace_sprite", {0, "http://example.com/a.png", 1}, {}, [](T&, const RValue&) {
             // A web address is handled like any other file name here and fails as a missing file.
             EXPECT_EQ(Error(), "File does not exist.");
             ExpectCalls({});
         }},
        {"action_replace_sound", {3, "a.wav"}, {}, [](T&, const RValue&) {
             EXPECT_EQ(Error(), "Trying to replace non-existing resource.");
         }},
        {"action_replace_background", {3, "a.png"}, {}, [](T&, const RValue&) {
             EXPECT_EQ(Error(), "Trying to replace non-existing resource.");
         }},
        // Tests.
        {"action_if_empty", {0, 0, 1}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if_collision", {104, 100, 1}, [](T& t) { t.Spawn(t.wall, 110, 100); },
         [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if", {"text"}, {}, [](T&, const RValue& r) {
             // The value comes back as it was given, a string and not a truth number. The ASSERT
             // stops before the text is read from a result of another kind.
             ASSERT_EQ(r.Kind(), RValueKind::String);
             EXPECT_STREQ(RValue_StringPtr(&r), "text");
         }},
        {"action_if_number", {0, 1, 0}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if_object", {1, 125, 100}, [](T& t) { t.Spawn(t.wall, 130, 100); },
         [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if_question", {"Really?"}, {}, [](T&, const RValue& r) { ExpectTruth(r, 0); }},
        {"action_if_dice", {1}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if_mouse", {0}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_if_aligned", {10, 10}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_execute_script", {99, 1, 2, 3, 4, 5}, {}, [](T&, const RValue& r) { ExpectUndefined(r); }},
        {"action_if_variable", {1, 1.000001, 0}, {}, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        // Score, lives and health, with their displays.
        {"action_draw_variable", {"1#2", 4, 4}, White, [](T& t, const RValue&) { EXPECT_GT(Drawn(t), 0); }},
        {"action_set_score", {25}, {}, [](T&, const RValue&) { EXPECT_EQ(g_GameState.score, 25); }},
        {"action_if_score", {25, 0}, [](T&) { g_GameState.score = 25; },
         [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_draw_score", {4, 4, "S:"}, White, [](T& t, const RValue&) { EXPECT_GT(Drawn(t), 0); }},
        {"action_highscore_show", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, [](T& t) {
             // This row needs more setup than the colour, so it calls White itself instead of
             // naming it as its setup.
             White(t);
             HighScore_Add("ace", 50);
             t.m_room->m_width = t.m_room->m_height = 240;  // the table's box starts at (20, 20)
         },
         [](T& t, const RValue&) { EXPECT_GT(Drawn(t), 0); }},
        {"action_highscore_clear", {}, [](T&) { HighScore_Add("ace", 50); },
         [](T&, const RValue&) { EXPECT_EQ(HighScore_GetValue(1), 0); }},
        {"action_set_life", {3}, {}, [](T&, const RValue&) { EXPECT_EQ(g_GameState.lives, 3); }},
        {"action_if_life", {3, 0}, [](T&) { g_GameState.lives = 3; }, [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_draw_life", {4, 4, "L:"}, White, [](T& t, const RValue&) { EXPECT_GT(Drawn(t), 0); }},
        {"action_draw_life_images", {0, 0, 0}, [](T&) { g_GameState.lives = 3; }, [](T& t, const RValue&) {
             // Three lives draw three eight-pixel sprites side by side over columns 0 to 23.
             // Column 20 is inside the third and column 25 is past the end, so both a missing and
             // an extra image fail.
             EXPECT_EQ(t.At(20, 4), kGreen);
             EXPECT_EQ(t.At(25, 4), T::kBackground);
         }},
        {"action_set_health", {50}, {}, [](T&, const RValue&) { EXPECT_EQ(g_GameState.health, 50); }},
        {"action_if_health", {50, 0}, [](T&) { g_GameState.health = 50; },
         [](T&, const RValue& r) { ExpectTruth(r, 1); }},
        {"action_draw_health", {0, 0, 40, 8, 1, 0}, {}, [](T& t, const RValue&) { EXPECT_EQ(t.At(20, 4), kLime); }},
        {"action_set_caption", {1, "Points: ", 1, "Ships: ", 0, "Shield: "}, {}, [](T&, const RValue&) {
             EXPECT_TRUE(g_GameState.showLives);
             // Health is switched off by its 0, yet its caption is stored all the same, as the
             // last line here checks.
             EXPECT_FALSE(g_GameState.showHealth);
             EXPECT_EQ(g_GameState.captionLives, "Ships: ");
             EXPECT_EQ(g_GameState.captionHealth, "Shield: ");
         }},
        // Particles, through the particle built-ins (recorded here).
        {"action_partsyst_create", {10}, {}, [](T&, const RValue&) {
             ExpectCalls({"part_system_create()", "part_system_clear(7)", "part_system_depth(7,10)"});
             // -1 marks a slot with no particle type or emitter behind it.
             EXPECT_EQ(Action_Particles.types[15], -1);
             EXPECT_EQ(Action_Particles.emitters[0], -1);
         }},
        {"action_partsyst_destroy", {}, WithSystem, [](T&, const RValue&) {
             ExpectCalls({"part_system_destroy(7)"});
             EXPECT_EQ(Action_Particles.system, -1);
         }},
        {"action_partsyst_clear", {}, WithSystem, [](T&, const RValue&) { ExpectCalls({"part_particles_clear(7)"}); }},
        {"action_parttype_create_old", {2, 1, 0.5, 1, 255, 65280}, WithSystem, [](T&, const RValue&) {
             // Handle 8 is what the recorder gives for the new type. The script's own number, 2,
             // is only a slot in Action_Particles.types and never appears in the calls.
             ExpectCalls({"part_type_create()", "part_type_shape(8,1)", "part_type_size(8,0.5,1,0,0)",
                          "part_type_colour2(8,255,65280)"});
             EXPECT_EQ(Action_Particles.types[2], 8);
         }},
        {"action_parttype_create", {0, 1, 0, 0.5, 1, 0.25}, WithSystem, [](T&, const RValue&) {
             // Shape and sprite are both set, in that order. The last argument, 0.25, is the
             // growth and lands in the fourth place of part_type_size.
             ExpectCalls({"part_type_create()", "part_type_shape(8,1)", "part_type_sprite(8,0,1,0,0)",
                          "part_type_size(8,0.5,1,0.25,0)"});
         }},
        {"action_parttype_color", {0, 1, 255, 65280, 1, 0}, WithSystem, [](T&, const RValue&) {
             // The second argument picks the colour call: 1 gives part_type_colour2, while 0, in
             // the next row, gives part_type_colour_mix. The alpha call is the same for both.
             ExpectCalls({"part_type_create()", "part_type_colour2(8,255,65280)", "part_type_alpha2(8,1,0)"});
         }},
        {"action_parttype_colour", {0, 0, 255, 65280, 1, 0}, WithSystem, [](T&, const RValue&) {
             ExpectCalls({"part_type_create()", "part_type_colour_mix(8,255,65280)", "part_type_alpha2(8,1,0)"});
         }},
        {"action_parttype_life", {0, 10, 20}, WithSystem, [](T&, const RValue&) {
             // The slot is empty at the start of the row, so the type is created on first use
             // before its life is set. The other rows that set up a type show the same leading
             // call.
             ExpectCalls({"part_type_create()", "part_type_life(8,10,20)"});
         }},
        {"action_parttype_speed", {0, 1, 2, 0, 360, 0.5}, WithSystem, [](T&, const RValue&) {
             // The last argument is a friction and is passed on as a speed change with the sign
             // turned: 0.5 becomes -0.5.
             ExpectCalls({"part_type_create()", "part_type_speed(8,1,2,-0.5,0)", "part_type_direction(8,0,360,0,0)"});
         }},
        {"action_parttype_gravity", {0, 0.25, 270}, WithSystem, [](T&, const RValue&) {
             ExpectCalls({"part_type_create()", "part_type_gravity(8,0.25,270)"});
         }},
        {"action_parttype_secondary", {0, 1, 2, 1, 3}, WithSystem, [](T&, const RValue&) {
             // Only slot 0, the type being changed, is created. The secondary type in slot 1 does
             // not exist, so its handle goes out as -1, behind the counts 2 and 3.
             ExpectCalls({"part_type_create()", "part_type_step(8,2,-1)", "part_type_death(8,3,-1)"});
         }},
        {"action_partemit_create", {0, 1, 0, 10, 0, 20}, WithSystem, [](T&, const RValue&) {
             // The shape, given second by the script, moves behind the four bounds: 1, 0, 10, 0,
             // 20 becomes 0, 10, 0, 20, 1.
             ExpectCalls({"part_emitter_create(7)", "part_emitter_region(7,8,0,10,0,20,1,0)"});
         }},
        {"action_partemit_destroy", {0}, [](T& t) {
             WithSystem(t);
             // Handle 4 differs from the 7 and 8 given out by the recorder, so seeing it in the
             // call proves that it was looked up in the slot.
             Action_Particles.emitters[0] = 4;
         },
         [](T&, const RValue&) { ExpectCalls({"part_emitter_destroy(7,4)"}); }},
        {"action_partemit_burst", {0, 1, 10}, [](T& t) {
             WithSystem(t);
             // Slots and handles differ on purpose: the arguments 0 and 1 must come out as 4 and
             // 5, while the count of 10 passes through unchanged.
             Action_Particles.emitters[0] = 4;
             Action_Particles.types[1] = 5;
         },
         [](T&, const RValue&) { ExpectCalls({"part_emitter_burst(7,4,5,10)"}); }},
        {"action_partemit_stream", {0, 1, 3}, [](T& t) {
             WithSystem(t);
             Action_Particles.emitters[0] = 4;
             Action_Particles.types[1] = 5;
         },
         [](T&, const RValue&) { ExpectCalls({"part_emitter_stream(7,4,5,3)"}); }},
        // CD audio: the drive never holds a disc.
        {"action_cd_play", {1, 2}, {}, [](T&, const RValue& r) { ExpectUndefined(r); }},
        {"action_cd_stop", {}, {}, unchanged},
        {"action_cd_pause", {}, {}, unchanged},
        {"action_cd_resume", {}, {}, unchanged},
        {"action_cd_present", {}, {}, [](T&, const RValue& r) { ExpectTruth(r, 0); }},
        {"action_cd_playing", {}, {}, [](T&, const RValue& r) { ExpectTruth(r, 0); }},
        {"action_set_cursor", {0, 0}, {}, [](T&, const RValue&) {
             // The cursor sprite and the window's own cursor are separate settings, and the action
             // has to change both.
             EXPECT_EQ(g_GameState.cursorSprite, 0);
             EXPECT_EQ(Window_GetCursor(), -1);
         }},
        {"action_webpage", {}, {}, [](T&, const RValue&) { EXPECT_EQ(Error(), "Failed to open the webpage."); }},
        // Drawing.
        {"action_draw_sprite", {0, 10, 10, 0}, {}, [](T& t, const RValue&) {
             // Drawn at 10, the eight-pixel sprite covers 10 to 17, so (17, 17) is its last pixel
             // and column 18 is already background.
             EXPECT_EQ(t.At(17, 17), kGreen);
             EXPECT_EQ(t.At(18, 17), T::kBackground);
         }},
        {"action_draw_background", {0, 4, 4, 1}, [](T&) { g_GameInfo.newerModel = true; }, [](T& t, const RValue&) {
             // The loop does not restore g_GameInfo, so the flag set for this row is cleared here,
             // ahead of the expectation.
             g_GameInfo.newerModel = false;
             EXPECT_EQ(Drawn(t), int64_t(t.width) * t.height);  // tiled over the whole frame
         }},
        {"action_draw_text", {"Hi", 4, 4}, White, [](T& t, const RValue&) { EXPECT_GT(Drawn(t), 0); }},
        {"action_draw_text_transformed", {"Hi", 4, 4, 2, 2, 0}, White,
         [](T& t, const RValue&) { EXPECT_GT(Drawn(t), 0); }},
        {"action_draw_rectangle", {2, 2, 20, 20, 0}, White,
         [](T& t, const RValue&) { EXPECT_EQ(t.At(10, 10), kWhite); }},
        {"action_draw_gradient_hor", {0, 0, 40, 10, 255, 0xFF0000}, {}, [](T& t, const RValue&) {
             // Red runs into blue from left to right. The third sample, lower down in the same
             // column as the first, shows that the colour does not change with y.
             EXPECT_TRUE(Reddish(t.At(1, 5)));
             EXPECT_TRUE(Bluish(t.At(39, 5)));
             EXPECT_TRUE(Reddish(t.At(1, 9)));
         }},
        {"action_draw_gradient_vert", {0, 0, 40, 40, 255, 0xFF0000}, {}, [](T& t, const RValue&) {
             // The two samples at y 1 lie at opposite sides and are both red, so the colour
             // changes with y alone.
             EXPECT_TRUE(Reddish(t.At(1, 1)));
             EXPECT_TRUE(Reddish(t.At(39, 1)));
             EXPECT_TRUE(Bluish(t.At(20, 39)));
         }},
        {"action_draw_ellipse", {0, 0, 40, 40, 0}, White, [](T& t, const RValue&) {
             EXPECT_EQ(t.At(20, 20), kWhite);
             // The corner point is about 27 pixels from the centre at (20, 20), outside the radius
             // of 20, so a filled rectangle would fail here.
             EXPECT_EQ(t.At(1, 1), T::kBackground);
         }},
        {"action_draw_ellipse_gradient", {0, 0, 40, 40, 255, 0xFF0000}, {}, [](T& t, const RValue&) {
             EXPECT_TRUE(Reddish(t.At(20, 20)));  // red at the centre, blue at the edge
             EXPECT_TRUE(Bluish(t.At(20, 1)));
             EXPECT_EQ(t.At(1, 1), T::kBackground);
         }},
        {"action_draw_line", {0, 5, 40, 5}, White, [](T& t, const RValue&) { EXPECT_TRUE(WhiteNear(t, 20, 5)); }},
        {"action_draw_arrow", {0, 20, 40, 20, 8}, White, [](T& t, const RValue&) {
             EXPECT_TRUE(WhiteNear(t, 20, 20));
             // A shaft one pixel thick gives about 40 pixels, so passing 50 takes the tip as well.
             EXPECT_GT(Drawn(t), 50);  // the shaft and the tip
         }},
        {"action_color", {255}, {}, [](T&, const RValue&) {
             EXPECT_EQ(FunctionsFixture::Real("draw_get_colour", {}), 255);
         }},
        {"action_colour", {0xFF0000}, {}, [](T&, const RValue&) {
             EXPECT_EQ(FunctionsFixture::Real("draw_get_colour", {}), 0xFF0000);
         }},
        {"action_font", {-1, 1}, {}, [](T&, const RValue&) {
             // Only the alignment, the second argument, is checked.
             EXPECT_EQ(FunctionsFixture::Real("draw_get_halign", {}), 1);
         }},
        {"action_fullscreen", {2}, {}, [](T&, const RValue&) { EXPECT_TRUE(Display_State.fullscreenWanted); }},
        {"action_snapshot", {""}, {}, [](T&, const RValue&) {
             EXPECT_EQ(Error(), "Trying to save screen to empty image file name.");
         }},
        {"action_effect", {2, 10, 20, 1, 255, 1}, {}, [](T&, const RValue&) {
             // The last argument, 1, selects the variant that draws below and is not passed on;
             // the other five go through in order.
             ExpectCalls({"effect_create_below(2,10,20,1,255)"});
         }},
    };
    return rows;
}

// Runs the rows one after another in a single test. Each pass resets the shared state, runs the
// row's setup, calls the action, checks and cleans up. The names collected on the way are then
// compared with the registered functions.
TEST_F(ActionsTest, EveryActionRowActsOnTheRoom)
{
    // Three rooms in order, the game in the middle one.
    for (int k = 0; k < 3; ++k)
        Room_Add();
    // With the game at place 1 there is a room on either side, so the previous-room and next-room
    // rows both have somewhere to go.
    const int32_t order[] = {0, 1, 2};
    RoomOrder_Set(order, 3);

    std::set<std::string> inTable;
    for (const Row& row : Rows()) {
        // Adds the row's name to any failure below, including those inside the shared check
        // helpers, whose own lines do not tell which action failed.
        SCOPED_TRACE(row.name);
        // insert reports false for a name already present, so a doubled row fails but still runs.
        EXPECT_TRUE(inTable.insert(row.name).second) << "twice in the table";
        NewRoom();
        // Set again for each row because the action_if_next_room row moves the game to the last
        // room.
        Run_Rooms.index = 1;
        NewRoomCode = kRoomChangeNone;
        Actions_ResetRecorders();
        g_GameState = GameStateValues();
        HighScore_Reset();
        // Drawn counts the pixels that differ from this colour, so the frame has to be cleared
        // before the setup and the action run.
        Graphics_Clear(kBackground, 1.0f, 0, 3);
        // Comes after the resets, which would otherwise wipe what the setup prepares, such as a
        // score of 25.
        if (row.before) row.before(*this);
        ArgList values;
        for (const Arg& a : row.args)
            values.Add(a.text != nullptr ? S(a.text) : N(a.number));
        RValue result = Act(row.name, values);
        row.check(*this, result);
        // The result may own a string, as in the action_if row, so it is released, but only after
        // the check has read it.
        RValue_Free(&result);
        // The action_set_relative row leaves this on, and later actions would then take their
        // arguments as offsets.
        Object_EventState.argumentRelative = false;
        FunctionsFixture::ForgetErrors();
        Draw_Reset();
        Window_ResetState();
        Action_Particles = ActionParticleState();
        // Set separately so that the next row starts with no particle system, whatever the default
        // state holds.
        Action_Particles.system = -1;
    }
    // Every registered action is in the table.
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(i);
        // Seven is the length of "action_", so the comparison covers the prefix alone and
        // functions outside the action family are passed over.
        if (std::strncmp(row->name, "action_", 7) == 0) {
            EXPECT_TRUE(inTable.count(row->name)) << row->name;
        }
    }
    // Releases the rooms added at the top, so that tests running later in the same process do not
    // find them.
    Room_FreeAll();
}

}  // namespace
