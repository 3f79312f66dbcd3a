// Variable names, the built-in variable table and its rows, access by target and globals.
#include "Code/Code_Interface.h"
#include "Code/Code_Script.h"
#include "Debug/Console.h"
#include "ObjectsFixture.h"
#include "Option/Option_Main.h"

#include "host/clock/Clock.h"

#include <cmath>
#include <string>

namespace {
using VariableTest = ObjectsFixture;

RValue Num(double d) { return RValue_Real(d); }
RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

// Anything other than a Number becomes NaN, which compares unequal to every expected value. A row
// that returns the wrong kind therefore fails the check instead of passing by accident.
double ReadNumber(CInstance* self, const char* name, int index = ARRAY_INDEX_NONE)
{
    RValue v = ObjectsFixture::Read(self, name, index);
    double d = v.Kind() == RValueKind::Number ? v.val : std::nan("");
    RValue_Free(&v);
    return d;
}

std::string ReadText(CInstance* self, const char* name)
{
    RValue v = ObjectsFixture::Read(self, name);
    std::string s = RValue_StringPtr(&v) ? RValue_StringPtr(&v) : "<none>";
    RValue_Free(&v);
    return s;
}

// A row's id is its position in the table, so inserting or moving a row shifts the ids after it.
// Instance rows fill 0 to 85, global rows begin at 86, and the sixteen argument rows run from 88
// to 88 + 15 = 103.
TEST_F(VariableTest, RowIdsFollowRegistrationOrder)
{
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("y"), 1);
    EXPECT_EQ(Variable_BuiltIn_Find("layer"), 85);
    EXPECT_EQ(Variable_BuiltIn_Find("argument_relative"), 86);
    EXPECT_EQ(g_BuiltinVariableFirstGlobal, 86);
    EXPECT_EQ(Variable_BuiltIn_Find("argument0"), 88);
    EXPECT_EQ(Variable_BuiltIn_Find("argument15"), 103);
    EXPECT_EQ(Variable_BuiltIn_Find("font_texture_page_size"), 86 + 119);
    EXPECT_EQ(Variable_BuiltIn_Find("no_such_variable"), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(0), "x");
    // Ids on either side of the valid range, -1 and the row count itself, give a fixed text, so
    // the name can be printed without a check first.
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(g_BuiltinVariableCount), "<unknown built-in variable>");
    EXPECT_TRUE(Variable_IsBuiltinGlobalName("score"));
    EXPECT_FALSE(Variable_IsBuiltinGlobalName("x"));

    // The operating-system rows follow the global rows directly, read-only.
    const char* osRows[] = {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"};
    // The six rows take 206 to 211, right after font_texture_page_size at 205, which brings the
    // total to 212. A write must be refused and return false for each.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(osRows[k]);
        EXPECT_EQ(Variable_BuiltIn_Find(osRows[k]), 86 + 120 + k);
        EXPECT_FALSE(Write(nullptr, osRows[k], Num(7)));
    }
    EXPECT_EQ(g_BuiltinVariableCount, 86 + 126);
    EXPECT_EQ(ReadNumber(nullptr, "os_type"), 0.0);
    EXPECT_EQ(ReadNumber(nullptr, "os_device"), -1.0);
    EXPECT_EQ(ReadNumber(nullptr, "os_browser"), -1.0);
    EXPECT_GE(ReadNumber(nullptr, "os_version"), 65536.0) << "the running kernel's major and minor";
}

TEST_F(VariableTest, TheTableHoldsAtMostFiveHundredRows)
{
    // This makes three more names than there are free rows. They are all built before the first
    // add, so the vector no longer moves and the pointers passed in stay valid through the checks.
    std::vector<std::string> names;
    for (int i = g_BuiltinVariableCount; i < BUILTIN_VARIABLE_MAX + 3; ++i)
        names.push_back("extra_" + std::to_string(i));
    for (const std::string& n : names)
        Variable_BuiltIn_Add(n.c_str(), nullptr, nullptr);
    // Adds past the end are dropped: the count stops at the maximum and the last name is not
    // found.
    EXPECT_EQ(g_BuiltinVariableCount, BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(Variable_BuiltIn_Find(names.back().c_str()), -1);
}

TEST_F(VariableTest, ANewStartFindsTheTableAsTheFirstStartDid)
{
    // Remembered before the table is filled, to compare with the state after the restart.
    const int rows = g_BuiltinVariableCount;
    const int xRow = Variable_BuiltIn_Find("x");
    ASSERT_GE(xRow, 0);
    // A game that adds rows up to the table's end, then the next start.
    std::vector<std::string> names;
    for (int i = rows; i < BUILTIN_VARIABLE_MAX; ++i)
        names.push_back("extra_" + std::to_string(i));
    for (const std::string& n : names)
        Variable_BuiltIn_Add(n.c_str(), nullptr, nullptr);
    ASSERT_EQ(g_BuiltinVariableCount, BUILTIN_VARIABLE_MAX);
    // Stands for the game ending and starting again in the same process. Init alone is not the
    // case under test: the tables are freed first, and no row added by the previous game may
    // survive.
    Variable_FreeTables();
    Variable_BuiltIn_Init();

    EXPECT_EQ(g_BuiltinVariableCount, rows);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), xRow);
    EXPECT_EQ(Variable_BuiltIn_Find(names.front().c_str()), -1);
    EXPECT_EQ(Variable_BuiltIn_Find(names.back().c_str()), -1);
    // A correct count is not enough. The unused rows themselves must be cleared, or a stale name,
    // getter or setter would reappear as soon as the count grows over it.
    for (int i = rows; i < BUILTIN_VARIABLE_MAX; ++i) {
        EXPECT_EQ(g_BuiltinVariables[i].name, nullptr) << i;
        EXPECT_EQ(g_BuiltinVariables[i].getter, nullptr) << i;
        EXPECT_EQ(g_BuiltinVariables[i].setter, nullptr) << i;
        EXPECT_FALSE(g_BuiltinVariables[i].canSet) << i;
    }
    // The rows added again take the places they had.
    Variable_BuiltIn_Add(names.front().c_str(), nullptr, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Find(names.front().c_str()), rows);
    EXPECT_STREQ(Variable_BuiltIn_GetName(rows), names.front().c_str());
}

// Each instance row written and read back (value read differs where the row converts).
TEST_F(VariableTest, InstanceRowsRoundTrip)
{
    struct Case
    {
        const char* name;
        // The value written, and below it the value expected back. They differ where the row
        // rounds, cuts off, clamps or turns the number into a boolean.
        double write;
        double read;
        int index;
    };
    // The pairs record how each row converts. An alarm cuts off its fraction (7.9 gives 7), while
    // mask_index rounds (2.6 gives 3). The flag rows give 0 or 1: solid 0.4 reads 0 and visible
    // 2.0 reads 1. Path positions are clamped to 0..1, so 1.5 reads 1 and -2 reads 0.
    const Case cases[] = {
        {"x", 12.5, 12.5, ARRAY_INDEX_NONE},
        {"y", -3.25, -3.25, ARRAY_INDEX_NONE},
        {"xprevious", 1.5, 1.5, ARRAY_INDEX_NONE},
        {"yprevious", 2.5, 2.5, ARRAY_INDEX_NONE},
        {"xstart", 3.5, 3.5, ARRAY_INDEX_NONE},
        {"ystart", 4.5, 4.5, ARRAY_INDEX_NONE},
        {"hspeed", 2.0, 2.0, ARRAY_INDEX_NONE},
        {"vspeed", -1.0, -1.0, ARRAY_INDEX_NONE},
        {"direction", 90.0, 90.0, ARRAY_INDEX_NONE},
        {"speed", 4.0, 4.0, ARRAY_INDEX_NONE},
        {"friction", 0.5, 0.5, ARRAY_INDEX_NONE},
        {"gravity", 0.25, 0.25, ARRAY_INDEX_NONE},
        {"gravity_direction", 180.0, 180.0, ARRAY_INDEX_NONE},
        {"alarm", 7.9, 7.0, 4},
        {"alarm", 5.0, 5.0, 40},  // outside 0..11 is alarm 0
        {"solid", 1.0, 1.0, ARRAY_INDEX_NONE},
        {"solid", 0.4, 0.0, ARRAY_INDEX_NONE},
        {"visible", 0.0, 0.0, ARRAY_INDEX_NONE},
        {"visible", 2.0, 1.0, ARRAY_INDEX_NONE},
        {"persistent", 1.0, 1.0, ARRAY_INDEX_NONE},
        {"depth", -40.0, -40.0, ARRAY_INDEX_NONE},
        {"sprite_index", 3.0, 3.0, ARRAY_INDEX_NONE},
        {"image_index", 2.5, 2.5, ARRAY_INDEX_NONE},
        {"image_xscale", 2.0, 2.0, ARRAY_INDEX_NONE},
        {"image_yscale", -1.0, -1.0, ARRAY_INDEX_NONE},
        {"image_angle", 45.0, 45.0, ARRAY_INDEX_NONE},
        {"image_alpha", 0.5, 0.5, ARRAY_INDEX_NONE},
        {"image_blend", 255.0, 255.0, ARRAY_INDEX_NONE},
        {"image_speed", 0.25, 0.25, ARRAY_INDEX_NONE},
        {"mask_index", 2.6, 3.0, ARRAY_INDEX_NONE},
        {"path_position", 1.5, 1.0, ARRAY_INDEX_NONE},
        {"path_positionprevious", -2.0, 0.0, ARRAY_INDEX_NONE},
        {"path_speed", 3.0, 3.0, ARRAY_INDEX_NONE},
        {"path_scale", 2.0, 2.0, ARRAY_INDEX_NONE},
        {"path_orientation", 30.0, 30.0, ARRAY_INDEX_NONE},
        {"path_endaction", 2.5, 2.0, ARRAY_INDEX_NONE},
        {"timeline_index", 4.0, 4.0, ARRAY_INDEX_NONE},
        {"timeline_position", 6.0, 6.0, ARRAY_INDEX_NONE},
        {"timeline_speed", 0.5, 0.5, ARRAY_INDEX_NONE},
        {"timeline_running", 1.0, 1.0, ARRAY_INDEX_NONE},
        {"timeline_loop", 0.2, 0.0, ARRAY_INDEX_NONE},
    };
    // All cases share one instance, and each row is read straight after its own write. That
    // matters because some rows act on the same motion, such as hspeed, vspeed, direction and
    // speed, so a later case may change what an earlier one set.
    CInstance* i = Spawn(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Write(i, c.name, Num(c.write), c.index));
        EXPECT_EQ(ReadNumber(i, c.name, c.index), c.read);
    }
    // Reading back through index 40 would also succeed if the value had been stored elsewhere.
    // This looks at the alarms directly: the write to 40 landed in alarm 0, and alarm 4 still
    // holds its 7.
    EXPECT_EQ(i->GetAlarm(0), 5);
    EXPECT_EQ(i->GetAlarm(4), 7);
    EXPECT_TRUE(i->m_flags & INSTANCE_BBOX_DIRTY);
}

TEST_F(VariableTest, InstanceRowEdgeCases)
{
    CInstance* i = Spawn(-1);
    // Path and timeline rows without a record.
    EXPECT_EQ(ReadNumber(i, "timeline_position"), -1.0);
    EXPECT_EQ(ReadNumber(i, "timeline_speed"), -1.0);
    EXPECT_EQ(ReadNumber(i, "path_position"), 0.0);
    EXPECT_EQ(ReadNumber(i, "path_index"), -1.0);
    // Writing one path row is enough to give the instance its record. The timeline row then
    // answers from that record, and its default must be the same -1 that a missing record gives.
    Write(i, "path_speed", Num(2));
    EXPECT_EQ(ReadNumber(i, "timeline_index"), -1.0) << "the record's default";

    // image_single
    Write(i, "image_single", Num(3));
    EXPECT_EQ(i->m_imageSpeed, 0.0f);
    EXPECT_EQ(ReadNumber(i, "image_single"), 3.0);
    Write(i, "image_single", Num(-1));
    EXPECT_EQ(i->m_imageSpeed, 1.0f);
    EXPECT_EQ(ReadNumber(i, "image_single"), -1.0);

    // depth: the pending list holds the instance once, and not for an unchanged depth.
    Instance_State.changeDepth.Clear();
    Write(i, "depth", Num(i->m_depth));
    EXPECT_EQ(Instance_State.changeDepth.count, 0);
    Write(i, "depth", Num(5));
    Write(i, "depth", Num(6));
    EXPECT_EQ(Instance_State.changeDepth.count, 1);

    // Read-only rows refuse writes and keep their value.
    EXPECT_FALSE(Write(i, "id", Num(5)));
    EXPECT_EQ(ReadNumber(i, "id"), i->m_id);
    EXPECT_EQ(ReadNumber(i, "sprite_width"), 0.0) << "no sprite";
    EXPECT_EQ(ReadNumber(i, "layer"), -1.0);
    EXPECT_EQ(ReadNumber(i, "webgl_enabled"), 1.0);

    // Simple drawing follows alpha and blend.
    i->m_flags |= INSTANCE_SIMPLE_DRAW;
    Write(i, "image_alpha", Num(0.5));
    EXPECT_FALSE(i->m_flags & INSTANCE_SIMPLE_DRAW);
    Write(i, "image_alpha", Num(1));
    EXPECT_TRUE(i->m_flags & INSTANCE_SIMPLE_DRAW);

    // Physics rows without physics read undefined and refuse writes with the message.
    RValue phy = Read(i, "phy_mass");
    // Reading and writing differ without physics: the read quietly gives Undefined, while the
    // write fails and reports an error.
    EXPECT_EQ(phy.Kind(), RValueKind::Undefined);
    Run_Room->m_physicsWorld = false;
    EXPECT_FALSE(Write(i, "phy_rotation", Num(1)));
    EXPECT_NE(LastError().find("as physics have not been enabled for this object."), std::string::npos);
}

TEST_F(VariableTest, InstanceRowsNeedAnInstance)
{
    KTObjectBase* global = GlobalObject_Create(4);
    EXPECT_EQ(global->m_kind, OBJECT_KIND_GLOBAL);
    KTObjectBase* strct = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNDEFINED, false);
    // Neither object is a CInstance, so the cast is only a way to hand them in. The accessors have
    // to look at the object's kind before touching instance fields, as those fields do not exist
    // here.
    for (KTObjectBase* notInstance : {global, strct}) {
        CInstance* self = reinterpret_cast<CInstance*>(notInstance);
        RValue out;
        EXPECT_FALSE(Variable_GetValue(self, Variable_BuiltIn_Find("x"), ARRAY_INDEX_NONE, &out));
        // A failed read must not write to the result, so the caller still sees the Unset it
        // started with.
        EXPECT_EQ(out.Kind(), RValueKind::Unset);
        RValue v = Num(3);
        EXPECT_FALSE(Variable_SetValue(self, Variable_BuiltIn_Find("image_alpha"), ARRAY_INDEX_NONE, &v));
    }
    RValue none;
    // No object at all takes the same path as one of the wrong kind: the call returns false.
    EXPECT_FALSE(Variable_GetValue(nullptr, Variable_BuiltIn_Find("id"), ARRAY_INDEX_NONE, &none));
    delete global;
    GlobalObject_Clear();
}

TEST_F(VariableTest, SlotIdsReadAndWriteThroughTheCommonRoad)
{
    CInstance* i = Spawn(-1);
    RValue v = Num(8);
    // Ids from VARIABLE_SLOT_BASE upwards name slots, and smaller ids name built-in rows. Both go
    // through the same two functions, so base + 5 here means slot 5 of this instance.
    EXPECT_TRUE(Variable_SetValue(i, VARIABLE_SLOT_BASE + 5, ARRAY_INDEX_NONE, &v));
    RValue out;
    EXPECT_TRUE(Variable_GetValue(i, VARIABLE_SLOT_BASE + 5, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 8.0);
    RValue unset;
    // The return value is left unchecked on purpose in this case; what matters is the kind that
    // comes back for a slot nobody has written.
    Variable_GetValue(i, VARIABLE_SLOT_BASE + 6, ARRAY_INDEX_NONE, &unset);
    EXPECT_EQ(unset.Kind(), RValueKind::Unset) << "a never-assigned instance variable";

    KTObjectBase noSlots(0, KTOBJECT_KIND_UNSET);
    // The write reports success although nothing is kept, so a true result does not prove that the
    // value was stored. The check on Members shows that no map was created for it either.
    EXPECT_TRUE(
        Variable_SetValue(reinterpret_cast<CInstance*>(&noSlots), VARIABLE_SLOT_BASE + 5, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(noSlots.Members(), nullptr) << "nothing stored on an object without slots";
}

TEST_F(VariableTest, GlobalRowsRoundTrip)
{
    struct Case
    {
        const char* name;
        double write;
        double read;
        int index;
    };
    // As with the instance rows, the pairs fix each conversion. The score rounds (10.6 gives 11)
    // and so does view_wport (320.6 gives 321), while view_xview and background_x keep their
    // fraction. transition_kind turns 5 into 0, and error_occurred turns 0.6 into 1.
    const Case cases[] = {
        {"score", 10.6, 11.0, ARRAY_INDEX_NONE},
        {"lives", 2.5, 2.0, ARRAY_INDEX_NONE},
        {"health", 55.5, 55.5, ARRAY_INDEX_NONE},
        {"transition_kind", 5.0, 0.0, ARRAY_INDEX_NONE},
        {"room_width", 800.4, 800.0, ARRAY_INDEX_NONE},
        {"room_height", 600.0, 600.0, ARRAY_INDEX_NONE},
        {"room_persistent", 1.0, 1.0, ARRAY_INDEX_NONE},
        {"background_color", 255.0, 255.0, ARRAY_INDEX_NONE},
        {"background_colour", 65280.0, 65280.0, ARRAY_INDEX_NONE},
        {"background_showcolour", 0.0, 0.0, ARRAY_INDEX_NONE},
        {"background_visible", 1.0, 1.0, 3},
        {"background_x", 12.5, 12.5, 9},  // outside 0..7 is slot 0
        {"background_index", 2.0, 2.0, 7},
        {"background_alpha", 0.5, 0.5, 1},
        {"view_enabled", 1.0, 1.0, ARRAY_INDEX_NONE},
        {"view_xview", 32.5, 32.5, 2},
        {"view_wport", 320.6, 321.0, 2},
        {"view_object", 4.0, 4.0, 0},
        {"cursor_sprite", 6.0, 6.0, ARRAY_INDEX_NONE},
        {"show_lives", 1.0, 1.0, ARRAY_INDEX_NONE},
        {"mouse_lastbutton", 2.0, 2.0, ARRAY_INDEX_NONE},
        {"keyboard_lastkey", 65.0, 65.0, ARRAY_INDEX_NONE},
        {"font_texture_page_size", 2048.0, 2048.0, ARRAY_INDEX_NONE},
        {"error_occurred", 0.6, 1.0, ARRAY_INDEX_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Global rows take no instance, so self is null throughout.
        EXPECT_TRUE(Write(nullptr, c.name, Num(c.write), c.index));
        EXPECT_EQ(ReadNumber(nullptr, c.name, c.index), c.read);
    }
    // Confirms in the room itself that the write to index 9 went to background 0, which reading
    // back through the same index could not show.
    EXPECT_EQ(m_room->m_pBackgrounds[0]->x, 12.5f);
    EXPECT_EQ(ReadNumber(nullptr, "background_width", 7), 0.0) << "no such background";

    Write(nullptr, "caption_score", Str("Points: "));
    EXPECT_EQ(ReadText(nullptr, "caption_score"), "Points: ");
    Write(nullptr, "room_caption", Str("Hall"));
    EXPECT_EQ(ReadText(nullptr, "room_caption"), "Hall");
    // The 2000 characters are cut to 1024, so a longer text is shortened and not refused.
    Write(nullptr, "keyboard_string", Str(std::string(2000, 'k').c_str()));
    EXPECT_EQ(ReadText(nullptr, "keyboard_string").size(), 1024u);
    // The two escaped bytes are one character in UTF-8 and must come back unchanged. The letter
    // after them is not a hexadecimal digit, which is what ends the second escape; a letter from a
    // to f there would be read as part of it.
    Write(nullptr, "keyboard_string", Str("h\xC3\xA9llo"));
    EXPECT_EQ(ReadText(nullptr, "keyboard_string"), "h\xC3\xA9llo");
    Write(nullptr, "keyboard_lastchar", Str("Q"));
    EXPECT_EQ(ReadText(nullptr, "keyboard_lastchar"), "Q");
}

// current_time counts milliseconds on the engine's clock, so a test clock moves it.
TEST_F(VariableTest, CurrentTimeFollowsTheEnginesClock)
{
    TestClock clock;
    // The clock has to be installed before Timing_Init, so that the start time is taken from it
    // and current_time begins at 0.
    Clock_Install(&clock);
    Timing_Init();
    EXPECT_EQ(ReadNumber(nullptr, "current_time"), 0.0);
    // The clock advances in microseconds: 2,500,999 of them are 2500.999 milliseconds, and the
    // fraction is cut off, not rounded up to 2501.
    clock.Advance(2500999);
    EXPECT_EQ(ReadNumber(nullptr, "current_time"), 2500.0) << "whole milliseconds";
    // The test clock is a local variable, so it has to be uninstalled before the function returns.
    // The second Timing_Init then takes a new start time from the clock now in use.
    Clock_Install(nullptr);
    Timing_Init();
}

TEST_F(VariableTest, GlobalConstantsAndInstanceList)
{
    RValue nan = Read(nullptr, "NaN");
    // NaN is unequal even to itself, so the stored bits are compared instead. This also pins the
    // sign bit, which std::isnan would ignore.
    EXPECT_EQ((uint64_t)nan.v64, 0xFFF8000000000000ull);
    EXPECT_TRUE(std::isinf(ReadNumber(nullptr, "infinity")));
    EXPECT_EQ(Read(nullptr, "undefined").Kind(), RValueKind::Undefined);
    RValue p = Read(nullptr, "pointer_invalid");
    EXPECT_EQ(p.Kind(), RValueKind::Ptr);
    EXPECT_EQ(p.v64, -1);
    EXPECT_EQ(ReadNumber(nullptr, "secure_mode"), 0.0);

    // Depths are chosen against the order of creation. The instance b with depth 0 comes before a
    // with depth 1, so instance_id follows the room's depth order and not the ids.
    CInstance* a = Spawn(-1, 1);
    CInstance* b = Spawn(-1, 0);
    EXPECT_EQ(ReadNumber(nullptr, "instance_count"), 2.0);
    EXPECT_EQ(ReadNumber(nullptr, "instance_id", 0), b->m_id);
    EXPECT_EQ(ReadNumber(nullptr, "instance_id", 1), a->m_id);
    // Both ends are checked: 2 is one past the last instance and -1 is below the first. Each gives
    // -4 and no error value of its own.
    EXPECT_EQ(ReadNumber(nullptr, "instance_id", 2), -4.0);
    EXPECT_EQ(ReadNumber(nullptr, "instance_id", -1), -4.0);
}

TEST_F(VariableTest, RoomSpeedRefusesValuesThatStopTheRoom)
{
    struct Case
    {
        double value;
        bool accepted;
        int stored;
    };
    // The older model cuts the speed to a whole number before testing it. That is why 0.7 is
    // refused although it is above 0, 30.7 is stored as 30, and 1.0 is the smallest value accepted
    // here.
    const Case older[] = {{0.4, false, 30}, {0.0, false, 30}, {-5.0, false, 30}, {0.7, false, 30},
                          {30.7, true, 30}, {1.0, true, 1},   {59.2, true, 59}};
    g_GameInfo.newerModel = false;
    for (const Case& c : older) {
        SCOPED_TRACE(c.value);
        // Put back for every case, so that a refused write can be recognised by the 30 that is
        // still there, and cleared of the last message for the same reason.
        m_room->m_speed = 30;
        ForgetErrors();
        EXPECT_EQ(Write(nullptr, "room_speed", Num(c.value)), c.accepted);
        EXPECT_EQ(m_room->m_speed, c.stored);
        // Compares two booleans, so it checks both directions: the message appears for a refused
        // value and is absent for an accepted one.
        EXPECT_EQ(LastError() == "Trying to set the room speed to a value <= 0.", !c.accepted);
    }
    // In the newer model the fraction is kept, so 30.7 reads back as 30.7. A value of 0.4 is
    // refused here as well.
    g_GameInfo.newerModel = true;
    EXPECT_TRUE(Write(nullptr, "room_speed", Num(30.7)));
    EXPECT_DOUBLE_EQ(ReadNumber(nullptr, "room_speed"), 30.7);
    EXPECT_FALSE(Write(nullptr, "room_speed", Num(0.4)));
    // This setting is global and the fixture does not reset it, so it would carry over into the
    // tests that follow.
    g_GameInfo.newerModel = false;
}

TEST_F(VariableTest, ArgumentsReadWithinTheFrameAndIgnoreWritesPastIt)
{
    // Stands in for the argument frame of a running script. The frame is a pair of globals,
    // pointer and count, so both are saved here and changed together.
    RValue args[2] = {RValue_Real(1.0), RValue_Real(2.0)};
    RValue* savedValues = g_pArgumentValues;
    int savedCount = g_ArgumentCount;
    g_pArgumentValues = args;
    g_ArgumentCount = 2;

    EXPECT_EQ(ReadNumber(nullptr, "argument1"), 2.0);
    EXPECT_EQ(ReadNumber(nullptr, "argument_count"), 2.0);
    // argument3 lies past the two passed arguments and reads Undefined, whereas the indexed form
    // further down reports an error for the same position.
    EXPECT_EQ(Read(nullptr, "argument3").Kind(), RValueKind::Undefined);
    EXPECT_EQ(ReadNumber(nullptr, "argument", 0), 1.0);

    EXPECT_TRUE(Write(nullptr, "argument0", Num(10)));
    EXPECT_TRUE(Write(nullptr, "argument", Num(20), 1));
    EXPECT_EQ(args[0].val, 10.0);
    EXPECT_EQ(args[1].val, 20.0);
    // Past the passed count there is no place to write: the frame is untouched.
    EXPECT_TRUE(Write(nullptr, "argument5", Num(99)));
    EXPECT_TRUE(Write(nullptr, "argument", Num(99), 7));
    EXPECT_TRUE(Write(nullptr, "argument15", Num(99)));
    EXPECT_EQ(args[0].val, 10.0);
    EXPECT_EQ(args[1].val, 20.0);

    ForgetErrors();
    Read(nullptr, "argument", 3);
    EXPECT_EQ(LastError(), "illegal access of argument, argument is not provided to script");

    // The array is local to this test, so the global pointer must be put back before it goes out
    // of scope, or TearDown and later tests would see a dangling frame.
    g_pArgumentValues = savedValues;
    g_ArgumentCount = savedCount;
}

TEST_F(VariableTest, TargetReadsTheFirstActiveInstanceOfAnObject)
{
    int parent = AddObject();
    int child = AddObject(parent);
    CInstance* p = Spawn(parent);
    CInstance* c = Spawn(child);
    // Different x values show which instance answered. Spawn gives both the same position, so
    // without this the checks could not tell them apart.
    p->m_x = 1.0f;
    c->m_x = 2.0f;
    const int xId = Variable_BuiltIn_Find("x");
    RValue out;
    EXPECT_TRUE(Variable_GetValueOfTarget(parent, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1.0);
    EXPECT_TRUE(Variable_GetValueOfTarget(child, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.0);

    // A deactivated instance is skipped by object index and -3, read by its id.
    p->SetDeactivated(true);
    EXPECT_TRUE(Variable_GetValueOfTarget(parent, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.0) << "the child's instance is the parent's next instance";
    EXPECT_TRUE(Variable_GetValueOfTarget(p->m_id, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1.0);
    EXPECT_TRUE(Variable_GetValueOfTarget(TARGET_ALL, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.0);

    // A destroyed id and an unknown negative target find nothing.
    c->m_flags |= INSTANCE_DESTROYED;
    EXPECT_FALSE(Variable_GetValueOfTarget(c->m_id, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(g_VariableNoInstanceFound);
    EXPECT_FALSE(Variable_GetValueOfTarget(-7, xId, ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(g_VariableNoInstanceFound);
    EXPECT_STREQ(Target_GetObjectName(c->m_id), "<unknown_object>");
}

TEST_F(VariableTest, ReadingABuiltInOfAnObjectWithoutInstancesReportsIt)
{
    int lonely = AddObject();
    RValue out;
    // The plain read only returns false and raises g_VariableNoInstanceFound, leaving it to the
    // caller to report. Variable_GetTargetChecked is the form that turns this into the error
    // message.
    EXPECT_FALSE(Variable_GetValueOfTarget(lonely, Variable_BuiltIn_Find("x"), ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(g_VariableNoInstanceFound);
    Variable_GetTargetChecked(lonely, Variable_BuiltIn_Find("x"), ARRAY_INDEX_NONE, &out);
    char expected[128];
    std::snprintf(expected, sizeof expected, "Unable to find any instance for object index '%d' name '%s'", lonely,
                  Object_GetName(lonely));
    EXPECT_EQ(LastError(), expected);

    // The message has to be cleared first, or the check after the write would be satisfied by the
    // one left from the read.
    ForgetErrors();
    RValue v = Num(1);
    EXPECT_FALSE(Variable_SetValueOnTargets(lonely, Variable_BuiltIn_Find("x"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(LastError(), expected);
    ForgetErrors();
    Variable_SetValueOnTargets(TARGET_ALL, Variable_BuiltIn_Find("x"), ARRAY_INDEX_NONE, &v);
    // For a special target such as -3 there is no object, so the message ends after the number and
    // carries no name.
    EXPECT_EQ(LastError(), "Unable to find any instance for object index '-3'");
}

TEST_F(VariableTest, WritingThroughAnObjectWritesEveryInstanceChildrenIncluded)
{
    int parent = AddObject();
    int child = AddObject(parent);
    int other = AddObject();
    CInstance* p1 = Spawn(parent);
    CInstance* p2 = Spawn(parent);
    CInstance* c1 = Spawn(child);
    CInstance* o1 = Spawn(other);
    // A child instance waiting for an object change is written too.
    CInstance* pending = Spawn(other);
    // The change is still pending when the write below runs, so the instance was created as other
    // but has to be reached through child, and so through parent.
    pending->ChangeObject(child);

    RValue v = Num(77);
    EXPECT_TRUE(Variable_SetValueOnTargets(parent, Variable_BuiltIn_Find("y"), ARRAY_INDEX_NONE, &v));
    // The write walks the object and its children, so four instances get 77. The one of the
    // unrelated object keeps the y of 20 that Spawn gave it.
    for (CInstance* i : {p1, p2, c1, pending})
        EXPECT_EQ(i->m_y, 77.0f);
    EXPECT_EQ(o1->m_y, 20.0f);

    EXPECT_TRUE(Variable_SetSlotOnTargets(parent, 2, ARRAY_INDEX_NONE, &v));
    for (CInstance* i : {p1, p2, c1})
        EXPECT_EQ(i->GetSlotPtr(2)->val, 77.0);
    RValue out;
    // Reading goes to one instance where writing went to all, and asking by the child object shows
    // that the slot write reached it too.
    EXPECT_TRUE(Variable_GetSlotOfTarget(child, 2, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 77.0);
}

TEST_F(VariableTest, GlobalsKeepTheirFlagsAndFallBackToFunctions)
{
    GlobalObject_Create(4);
    // The variable is given slot 1, so its id everywhere below is VARIABLE_SLOT_BASE + 1.
    Code_Variable_Define("lives_left", VARSCOPE_GLOBAL, 1);
    RValue v = Num(3);
    Variable_SetGlobalValue(VARIABLE_SLOT_BASE + 1, ARRAY_INDEX_NONE, &v);
    RValue* slot = g_pGlobal->GetSlotPtr(1);
    // The first write creates the variable and gives it the flags for new ones. The second write
    // must change only the value: the flags set to 1 by hand stay, so a mark put on a global
    // survives assignment.
    EXPECT_EQ(slot->flags, RVALUE_FLAGS_NEW_VARIABLE);
    slot->flags = 1;
    RValue w = Num(4);
    Variable_SetGlobalValue(VARIABLE_SLOT_BASE + 1, ARRAY_INDEX_NONE, &w);
    EXPECT_EQ(slot->flags, 1u);
    RValue out;
    EXPECT_TRUE(Variable_GetGlobalValue(VARIABLE_SLOT_BASE + 1, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 4.0);

    RValue missing;
    // Slot 2 was never written, and reading it must leave the result Unset.
    Variable_GetGlobalValue(VARIABLE_SLOT_BASE + 2, ARRAY_INDEX_NONE, &missing);
    EXPECT_EQ(missing.Kind(), RValueKind::Unset);

    Variable_PrepareGlobalFlags();
    EXPECT_EQ(Variable_GlobalFlagCount(), 10000);
    EXPECT_FALSE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 1));
    Variable_SetGlobalFlag(VARIABLE_SLOT_BASE + 1, true);
    EXPECT_TRUE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 1));
    // There are 10000 flags, for slots 0 to 9999, so base + 10000 is the first one past the end.
    // The id 5 is below the base and names a built-in row. Both must answer false and not index
    // outside the list.
    EXPECT_FALSE(Variable_IsGlobalFlagged(VARIABLE_SLOT_BASE + 10000));
    EXPECT_FALSE(Variable_IsGlobalFlagged(5));
    delete g_pGlobal;
    GlobalObject_Clear();
}

TEST_F(VariableTest, NameListsGrowAtRunTime)
{
    // Starts the lists again with a size of 1, so that adding 40 names has to grow them several
    // times over instead of fitting into the space the fixture reserved.
    Code_Variable_Init(1, 1);
    KTObjectBase* s = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    std::vector<int> ids;
    for (int n = 0; n < 40; ++n) {
        std::string name = "member" + std::to_string(n);
        // FindOrAdd gives the bare slot number, without VARIABLE_SLOT_BASE. The base has to be
        // added before such a number is passed to Code_Variable_GetName, as is done for slot 39
        // below.
        ids.push_back(Code_Variable_FindOrAdd(s, name.c_str()));
        EXPECT_EQ(Code_Variable_FindOrAdd(s, name.c_str()), ids.back()) << "the same name keeps its id";
    }
    for (int n = 0; n < 40; ++n)
        EXPECT_EQ(ids[(size_t)n], n) << "each name at a place of its own";
    EXPECT_GE(Code_Variable_InstanceNameCapacity(), 40);
    EXPECT_EQ(Code_Variable_InstanceNameCount(), 40);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARSCOPE_SELF, VARIABLE_SLOT_BASE + 39), "member39");

    // The global object without the object runtime names its members in the global list.
    KTObjectBase* global = GlobalObject_Create(1);
    // Numbering starts again at 0 although 40 member names exist, which shows that the global list
    // is separate. The count of 10 after the loop confirms it.
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(Code_Variable_FindOrAdd(global, std::string("g").append(std::to_string(n)).c_str()), n);
    EXPECT_EQ(Code_Variable_GlobalNameCount(), 10);
    delete global;
    GlobalObject_Clear();
}

TEST_F(VariableTest, VariableNamesAndScopes)
{
    Code_Variable_Init(8, 8);
    EXPECT_EQ(Code_Variable_Define("score", VARSCOPE_GLOBAL, 3), VARIABLE_SLOT_BASE + 3);
    EXPECT_STREQ(Code_Variable_GlobalName(3), "score");
    // Only slot 3 was defined, yet the count is 4: it is the highest slot used plus one, not the
    // number of names. Slot 4 is therefore just past the end and reads as unknown.
    EXPECT_EQ(Code_Variable_GlobalNameCount(), 4);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARSCOPE_GLOBAL, VARIABLE_SLOT_BASE + 4), "<unknown variable>");
    // An id below the base is a built-in row whatever the scope, so the global and the self scope
    // give the same name for 5.
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARSCOPE_GLOBAL, 5), Variable_BuiltIn_GetName(5));
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARSCOPE_SELF, 5), Variable_BuiltIn_GetName(5));
    EXPECT_EQ(Code_Variable_Define("hp", VARSCOPE_SELF, 2), VARIABLE_SLOT_BASE + 2);
    // With this scope the call looks a name up and ignores the slot number passed. It finds hp
    // among the instance names and score among the defined globals, ahead of the built-in row of
    // that name. Only then comes the built-in table, where x is 0, and a name found nowhere gives
    // -1.
    EXPECT_EQ(Code_Variable_Define("hp", VARSCOPE_GLOBAL_OR_SELF, 0), VARIABLE_SLOT_BASE + 2);
    EXPECT_EQ(Code_Variable_Define("score", VARSCOPE_GLOBAL_OR_SELF, 0), VARIABLE_SLOT_BASE + 3);
    EXPECT_EQ(Code_Variable_Define("x", VARSCOPE_GLOBAL_OR_SELF, 0), 0);
    EXPECT_EQ(Code_Variable_Define("nothing", VARSCOPE_GLOBAL_OR_SELF, 0), -1);
    // These two return the bare slot numbers 2 and 3, unlike Define, which adds the base.
    EXPECT_EQ(Code_Variable_FindId("hp"), 2);
    EXPECT_EQ(Code_Variable_FindGlobal("score"), 3);

    const char* locals[] = {"i", "total"};
    // Local names are stored per script, so slot 1 is "total" only when asked for with this
    // script's name. Another script gets the unknown text for the same id.
    Code_Variable_AddLocals("tsl_Script_scr_sum", 2, locals);
    EXPECT_STREQ(Code_Variable_GetName("tsl_Script_scr_sum", VARSCOPE_LOCAL, VARIABLE_SLOT_BASE + 1), "total");
    EXPECT_STREQ(Code_Variable_GetName("tsl_Script_other", VARSCOPE_LOCAL, VARIABLE_SLOT_BASE + 1),
                 "<unknown variable>");

    // A built-in name gives its row id and adds nothing. A new name gets a slot id, and asking
    // again must return the same one instead of adding it twice.
    EXPECT_EQ(Code_Variable_FindOrAddName("x"), 0);
    int id = Code_Variable_FindOrAddName("older_name");
    EXPECT_EQ(id, VARIABLE_SLOT_BASE);
    EXPECT_EQ(Code_Variable_FindOrAddName("older_name"), id);
    EXPECT_EQ(Code_Variable_FindForDebugger("hp", 1), VARIABLE_SLOT_BASE + 2);
    // The order differs from the lookup by Define above: there the defined global score won, here
    // the built-in row does.
    EXPECT_EQ(Code_Variable_FindForDebugger("score", 1), Variable_BuiltIn_Find("score")) << "built-in names first";
    Code_Variable_Define("points", VARSCOPE_GLOBAL, 5);
    // The second argument decides whether defined globals are searched: points is found with 0 and
    // gives -1 with 1, where instance names such as hp are found.
    EXPECT_EQ(Code_Variable_FindForDebugger("points", 0), VARIABLE_SLOT_BASE + 5);
    EXPECT_EQ(Code_Variable_FindForDebugger("points", 1), -1);
}
}  // namespace
