// The relative flag on and off for the motion, coordinate and setting
// actions, and the edge cases of motion, instances, sprites, timelines and
// alarms.
#include "ActionsFixture.h"
#include "Run/Run_Command.h"

#include <functional>

namespace {

using T = ActionsTest;

// Lets a row mix Numbers and texts in one list; a text that is not null marks a String. The int
// constructor is needed because a literal 0 would otherwise fit double and const char* equally
// well and not compile.
struct Arg
{
    Arg(double d) : number(d) {}
    Arg(int i) : number(i) {}
    Arg(const char* t) : text(t) {}
    double number = 0;
    const char* text = nullptr;
};

// One action with its expected outcome for both states of the flag. The action runs once for each,
// from the same starting state.
struct RelativeRow
{
    const char* name;
    std::vector<Arg> args;
    std::function<void(T&)> before;  // may be empty
    // Used when the action answers no Number. The question rows give -1 here, which is neither of
    // their expected values, so a question that failed to answer is noticed.
    std::function<double(T&)> read;
    double absolute, relative;  // what read gives with the flag off and on
};

// self starts at (100, 100), and most relative results follow from that. action_move_point with
// (100, 0) looks straight up, direction 90, when absolute; relative, the target is (200, 100) and
// the direction 0. The wall at (130, 100) is met by the offset (30, 0) and missed by the point
// (30, 0). action_kill_position with (4, 4) reaches self at (104, 104) when relative.
TEST_F(ActionsTest, RelativeFlagAddsSelfsPositionAndTheCurrentValue)
{
    // Where an action changes two fields, read packs both into one number. Gravity is strength *
    // 1000 + direction: 1090 is 1 and 90, while 1860 is 0.5 + 1 = 1.5 and a direction of 360 that
    // is not wrapped to 0. A position is x * 1000 + y: the linear step of 5 goes up to (100, 95),
    // which gives 100095, or right to (105, 100), which gives 105100. Motion is hspeed * 10 +
    // vspeed, so 18 is 2 and -2.
    const std::vector<RelativeRow> rows = {
        {"action_set_hspeed",
         {2},
         [](T& t) { t.self->SetHSpeed(3); },
         [](T& t) { return double(t.self->m_hspeed); },
         2,
         5},
        {"action_set_vspeed",
         {2},
         [](T& t) { t.self->SetVSpeed(-1); },
         [](T& t) { return double(t.self->m_vspeed); },
         2,
         1},
        {"action_set_friction",
         {0.5},
         [](T& t) { t.self->SetFriction(0.25f); },
         [](T& t) { return double(t.self->Friction()); },
         0.5,
         0.75},
        {"action_set_gravity",
         {90, 1},
         [](T& t) { t.self->SetGravity(0.5f); },
         [](T& t) { return double(t.self->Gravity()) * 1000 + t.self->GravityDirection(); },
         1090,
         1860},
        // Relative motion adds a vector: 2 to the right on 2 upward.
        {"action_set_motion",
         {0, 2},
         [](T& t) { t.self->SetVSpeed(-2); },
         [](T& t) { return double(t.self->m_hspeed) * 10 + t.self->m_vspeed; },
         20,
         18},
        {"action_move",
         {"000001000", 2},
         [](T& t) { t.self->SetSpeed(2); },
         [](T& t) { return double(t.self->m_speed); },
         2,
         4},
        {"action_move_to", {10, 20}, {}, [](T& t) { return double(t.self->m_x) * 1000 + t.self->m_y; }, 10020, 110120},
        {"action_move_point", {100, 0, 1}, {}, [](T& t) { return double(t.self->m_direction); }, 90, 0},
        {"action_linear_step",
         {100, 0, 5, 0},
         {},
         [](T& t) { return double(t.self->m_x) * 1000 + t.self->m_y; },
         100095,
         105100},
        {"action_kill_position",
         {4, 4},
         {},
         [](T& t) { return double(t.self->m_flags & INSTANCE_DESTROYED); },
         0,
         INSTANCE_DESTROYED},
        {"action_create_object",
         {1, 10, 20},
         {},
         [](T&) { return double(Command_InstanceNumber(1) != 0 && Command_PositionMeeting(112, 122, 1)); },
         0,
         1},
        {"action_if_object", {1, 30, 0}, [](T& t) { t.Spawn(t.wall, 130, 100); }, [](T&) { return -1.0; }, 0, 1},
        {"action_if_empty", {30, 0, 1}, [](T& t) { t.Spawn(t.wall, 130, 100); }, [](T&) { return -1.0; }, 1, 0},
        {"action_if_collision", {30, 0, 0}, [](T& t) { t.Spawn(t.wall, 130, 100); }, [](T&) { return -1.0; }, 0, 1},
        {"action_set_score", {5}, [](T&) { g_GameState.score = 10; }, [](T&) { return g_GameState.score; }, 5, 15},
        {"action_set_life", {1}, [](T&) { g_GameState.lives = 2; }, [](T&) { return g_GameState.lives; }, 1, 3},
        {"action_set_health", {-10}, {}, [](T&) { return g_GameState.health; }, -10, 90},
        {"action_set_alarm",
         {10, 0},
         [](T& t) { t.self->SetAlarm(0, 5); },
         [](T& t) { return double(t.self->GetAlarm(0)); },
         10,
         15},
        // A stopped alarm (-1) is not counted from.
        {"action_set_alarm",
         {10, 0},
         [](T& t) { t.self->SetAlarm(0, -1); },
         [](T& t) { return double(t.self->GetAlarm(0)); },
         10,
         10},
        // Without a path and timeline record the timeline counts from -1, the path from 0.
        {"action_set_timeline_position",
         {5},
         {},
         [](T& t) { return double(t.self->PathTimeline()->timelinePosition); },
         5,
         4},
        {"action_set_timeline_speed",
         {2},
         {},
         [](T& t) { return double(t.self->PathTimeline()->timelineSpeed); },
         2,
         1},
        {"action_path_speed", {2}, {}, [](T& t) { return double(t.self->PathTimeline()->pathSpeed); }, 2, 2},
        {"action_path_position",
         {0.25},
         [](T& t) { t.self->SetPathPosition(0.5f); },
         [](T& t) { return double(t.self->PathTimeline()->pathPosition); },
         0.25,
         0.75},
    };
    for (const RelativeRow& row : rows) {
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (relative ? " relative" : " absolute"));
            NewRoom();
            // Without fresh values the second run would build on the first: health would go from
            // -10 to -20 instead of from 100 to 90.
            g_GameState = GameStateValues();
            if (row.before) row.before(*this);
            ArgList args;
            for (const Arg& a : row.args)
                args.Add(a.text != nullptr ? S(a.text) : N(a.number));
            Relative(relative);
            RValue result = Act(row.name, args);
            // The flag outlives the action that used it, so it is taken off again before anything
            // else runs.
            Relative(false);
            const double got = result.Kind() == RValueKind::Number ? result.val : row.read(*this);
            // The fractions used are halves and quarters, which float holds exactly, so nothing is
            // lost when a value passes through a float field.
            EXPECT_DOUBLE_EQ(got, relative ? row.relative : row.absolute);
            RValue_Free(&result);
            FunctionsFixture::ForgetErrors();
        }
    }
}

// The relative flag also moves what the drawing actions draw to self's position.
TEST_F(ActionsTest, RelativeDrawingStartsAtSelf)
{
    self->SetPosition(20, 20);
    Relative(true);
    Do("action_draw_sprite", {N(0), N(0), N(0), N(-1)});
    Do("action_color", {N(0xFFFFFF)});
    Do("action_draw_rectangle", {N(30), N(0), N(35), N(5), N(0)});
    Relative(false);
    // The sprite starts at (20, 20), so (21, 21) is covered and (19, 19) is not. The rectangle
    // from (30, 0) to (35, 5) lands on (50, 20) to (55, 25); (32, 2) is where it would be without
    // the flag.
    EXPECT_EQ(At(21, 21), 0xFF00FF00u);
    EXPECT_EQ(At(19, 19), kBackground);
    EXPECT_EQ(At(52, 22), 0xFFFFFFFFu);
    EXPECT_EQ(At(32, 2), kBackground);
}

TEST_F(ActionsTest, RelativeFlagIsKeptUntilTheNextSet)
{
    // The flag is kept in Object_EventState and not used up by the next action, so code that sets
    // it has to clear it as well.
    Do("action_set_relative", {N(1)});
    EXPECT_EQ(FunctionsFixture::Real("action_if", {N(1)}), 1);  // another action between
    EXPECT_TRUE(Object_EventState.argumentRelative);
    Do("action_set_relative", {N(0.4)});  // a bool: 0.4 is false
    EXPECT_FALSE(Object_EventState.argumentRelative);
}

TEST_F(ActionsTest, MoveChoosesOneOfTheMarkedDirections)
{
    // The nine characters mark directions by their place: the first is 225, the fourth 180, the
    // fifth stops and the sixth is 0.
    Do("action_move", {S("000010000"), N(4)});  // only the middle: stop
    EXPECT_EQ(self->m_speed, 0);
    EXPECT_EQ(self->m_direction, 0);

    Do("action_move", {S("100000000"), N(3)});
    EXPECT_EQ(self->m_direction, 225);
    EXPECT_EQ(self->m_speed, 3);

    self->SetSpeed(2);
    Relative(true);
    Do("action_move", {S("100000000"), N(3)});
    Relative(false);
    // Both vectors point to 225, so their lengths simply add: 2 + 3 = 5.
    EXPECT_EQ(self->m_speed, 5);

    // Nine characters without a "1" change nothing; eight are refused.
    Do("action_move", {S("0x0 0a000"), N(7)});
    EXPECT_EQ(self->m_speed, 5);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    Do("action_move", {S("11111111"), N(7)});
    EXPECT_EQ(self->m_speed, 5);
    EXPECT_EQ(FunctionsFixture::TakeError(), "Wrong argument to action_move().");
    Do("action_move", {});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Wrong argument to action_move().");

    // Two marked directions: both come up.
    bool seen[2] = {};
    // If both directions are equally likely, the chance that 64 draws miss one of them is 2 in
    // 2^64.
    for (int k = 0; k < 64; ++k) {
        Do("action_move", {S("000101000"), N(1)});
        // Anything but 0 counts as the second direction here; the next line makes sure that it
        // really is 180.
        seen[self->m_direction == 0 ? 0 : 1] = true;
        EXPECT_TRUE(self->m_direction == 0 || self->m_direction == 180) << self->m_direction;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

// The event routines are plain functions and cannot capture, so they count in globals, which the
// test sets to 0 before use.
int g_destroyEvents = 0;
int g_createdAsOwnOther = 0;
void CountDestroy(CInstance*, CInstance*) { ++g_destroyEvents; }
void CreateSeesItself(CInstance* self, CInstance* other) { g_createdAsOwnOther += self == other; }

TEST_F(ActionsTest, CreatingAndDestroyingInstances)
{
    AddEvent(thing, ev_destroy, 0, CountDestroy);
    AddEvent(thing, ev_create, 0, CreateSeesItself);
    g_destroyEvents = g_createdAsOwnOther = 0;

    // Speed 2 in direction 180 is a horizontal speed of -2. The instance is looked up at (302,
    // 302), a point inside it and not its origin.
    Do("action_create_object_motion", {N(thing), N(300), N(300), N(2), N(180)});
    CInstance* made = Command_InstancePosition(302, 302, thing, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_hspeed, -2);
    EXPECT_EQ(g_createdAsOwnOther, 1);  // the new instance is its own other

    Do("action_create_object", {N(42), N(0), N(0)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Creating instance for non-existing object: 42");
    // None of the objects 40 to 43 exists. Unlike action_create_object, the random choice passes
    // over that without an error.
    Do("action_create_object_random", {N(40), N(41), N(42), N(43), N(0), N(0)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    // -3 stands for all instances: self and the one made above, so neither of the two calls with
    // missing objects added one.
    EXPECT_EQ(Command_InstanceNumber(-3), 2);

    // The same destroy twice in one event performs it once.
    Do("action_kill_object", {});
    Do("action_kill_object", {});
    EXPECT_EQ(g_destroyEvents, 1);
}

TEST_F(ActionsTest, SpriteSettingsKeepWhatTheyAreNotGiven)
{
    self->m_imageIndex = 2;
    self->SetImageXScale(3);
    // An image number of -1 keeps the present image, while the speed is still taken over.
    Do("action_sprite_set", {N(0), N(-1), N(0.5)});
    EXPECT_EQ(self->m_imageIndex, 2);
    EXPECT_EQ(self->m_imageSpeed, 0.5f);
    // A scale of 0 leaves the 3 set above alone.
    Do("action_set_sprite", {N(0), N(0)});
    EXPECT_EQ(self->m_imageXScale, 3);
    Do("action_set_sprite", {N(99), N(1)});
    EXPECT_EQ(FunctionsFixture::TakeError(), "Setting instance to non-existing sprite: 99");
    EXPECT_EQ(self->m_spriteIndex, 0);
}

TEST_F(ActionsTest, WrapOnlyTheDirectionsAsked)
{
    // Beyond the left and top edges and still moving outwards, so that both axes are due for
    // wrapping.
    self->SetPosition(-20, -20);
    self->SetHSpeed(-1);
    self->SetVSpeed(-1);
    // 3 asks for neither axis. After that 0 moves x alone, from -20 to 628, and 2 also reaches y,
    // which goes from -20 to 468.
    Do("action_wrap", {N(3)});
    EXPECT_EQ(self->m_x, -20);
    EXPECT_EQ(self->m_y, -20);
    Do("action_wrap", {N(0)});
    EXPECT_EQ(self->m_x, 628);
    EXPECT_EQ(self->m_y, -20);
    Do("action_wrap", {N(2)});
    EXPECT_EQ(self->m_y, 468);
}

}  // namespace
