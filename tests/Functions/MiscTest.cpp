// The misc family through the gateway: debug output, debug commands, game
// speed, extension options, events and alarms, registration switches, and
// variable access by name.
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Misc.h"
#include "FunctionsFixture.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Run/TimingSource.h"
#include "Runner/Runner_CommandLine.h"
#include "Variable/Variable_BuiltIn.h"

#include <string>

namespace {

// The tap is a plain function, so what it catches goes into globals. g_output joins everything
// written to the output console, while g_pieces keeps each write apart so that the splitting of
// long texts can be checked.
std::string g_output;
std::vector<std::string> g_pieces;
std::string g_debugOutput;

// Sorts text by the console it was written to and drops what other consoles get.
void Tap(const tagIConsole* console, const char* text, void*)
{
    if (console == g_pOutputConsole) {
        g_output += text;
        g_pieces.push_back(text);
    } else if (console == g_pDebugConsole) {
        g_debugOutput += text;
    }
}

// Empties the captured text and sets the tap for each test, then registers the misc rows.
// Registration reads the global switches at that moment, so a test that needs other switches must
// clear the rows and register again.
struct MiscTest : FunctionsFixture
{
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        g_output.clear();
        g_pieces.clear();
        g_debugOutput.clear();
        Console_SetTap(Tap, nullptr);
        InitFunctions_Misc();
    }
    void TearDown() override
    {
        // The tap goes first, so nothing written during the rest of the teardown is captured.
        Console_SetTap(nullptr, nullptr);
        // Tests here change the speed of the global timer, so it is put back to 0.
        g_GameTimer.SetFps(0);
        FunctionsFixture::TearDown();
    }
};

// A text of up to 1024 characters goes out in one write with its newline; a longer one is cut into
// writes of 1023, and the newline joins the last. For 1025 characters that is 1023, then 2 and the
// newline, 3. For 3000 it is 1023, 1023, then 954 and the newline, 955.
TEST_F(MiscTest, ShowDebugMessageTextsAndPieces)
{
    const struct
    {
        RValue value;
        std::vector<size_t> pieces;
        std::string start;
    } cases[] = {
        {RValue_Real(3), {2}, "3\n"},
        {RValue_Real(3.5), {5}, "3.50\n"},
        {Str(std::string(1024, 'a')), {1025}, "aa"},
        {Str(std::string(1025, 'b')), {1023, 3}, "bb"},
        {Str(std::string(2047, 'c')), {1023, 1023, 2}, "cc"},
        {Str(std::string(3000, 'd')), {1023, 1023, 955}, "dd"},
    };
    for (const auto& c : cases) {
        g_output.clear();
        g_pieces.clear();
        RValue r = Call("show_debug_message", {c.value});
        EXPECT_EQ(r.Kind(), RValueKind::Undefined);
        // Must be an ASSERT: the loop below indexes g_pieces by the expected count.
        ASSERT_EQ(g_pieces.size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(g_pieces[i].size(), c.pieces[i]);
        EXPECT_EQ(g_output.substr(0, c.start.size()), c.start);
        EXPECT_EQ(g_output.back(), '\n');
    }
    for (const auto& c : cases)
        RValue_Free(const_cast<RValue*>(&c.value));
}

// Commands are recognised by their first characters, so text after them doesn't matter, and an
// unknown command is ignored without an error.
TEST_F(MiscTest, DebugCommandsMatchTheirLeadingCharacters)
{
    // Starts from true so that the first command has a visible effect.
    GC_State.threadedOption = true;
    Call("debug_event", {Str("MultithreadGCOffNow")});
    EXPECT_FALSE(GC_State.threadedOption);
    Call("debug_event", {Str("MultithreadGCOn")});
    EXPECT_TRUE(GC_State.threadedOption);
    Call("debug_event", {Str("MultithreadGCOf")});  // 15 characters decide
    EXPECT_FALSE(GC_State.threadedOption);
    Call("debug_event", {Str("OutputDebugOn")});
    EXPECT_TRUE(Console_GetOutputDebug());
    Call("debug_event", {Str("OutputDebugOff")});
    EXPECT_FALSE(Console_GetOutputDebug());
    Call("debug_event", {Str("DumpMe whatever")});
    Call("debug_event", {Str("nothing at all")});
    EXPECT_EQ(TakeError(), "");

    Call("show_debug_overlay", {Num(1)});
    // The overlay shares its flag word with other bits, so the one with value 2 is masked out.
    EXPECT_EQ(DebugOverlay_Flags & 2, 2);
    Call("show_debug_overlay", {Num(0)});
    EXPECT_EQ(DebugOverlay_Flags & 2, 0);
}

TEST_F(MiscTest, ResourceCountsAreTheOccupiedSlots)
{
    // The fixture registers the misc rows alone; the ds_ functions used here need their own.
    InitFunctions_DataStructures();
    RValue lists[3] = {Call("ds_list_create", {}), Call("ds_list_create", {}), Call("ds_list_create", {})};
    RValue map = Call("ds_map_create", {});
    // Destroying the middle list leaves a gap between two live ones. The report must say 2, the
    // lists in use, and not 3, the slots handed out.
    Call("ds_list_destroy", {lists[1]});
    Call("debug_event", {Str("ResourceCounts")});
    EXPECT_NE(g_debugOutput.find("Resource Counts\nDS Lists: 2\nDS Maps: 1\nDS Queues: 0\n"), std::string::npos)
        << g_debugOutput;
    // Every registry has its line, in order, after the data structures.
    size_t at = 0;
    for (const char* name : {"MP Grids: ", "Instances: ", "Sprites: ", "Surfaces: ", "Paths: ", "Buffers: ", "Fonts: ",
                             "Rooms: ", "Timelines: ", "Audio Emitters: ", "Particle Systems: ", "Particle Types: ",
                             "Particle Emitters: "}) {
        // Each search starts where the last name was found, so a line out of order isn't found.
        // The ASSERT stops the loop before npos could be used as a start.
        at = g_debugOutput.find(name, at);
        ASSERT_NE(at, std::string::npos) << name;
    }
    Call("ds_list_destroy", {lists[0]});
    Call("ds_list_destroy", {lists[2]});
    Call("ds_map_destroy", {map});
}

// Type 0 is frames per second and type 1 is microseconds per frame, and each is derived from the
// other: 1000000 / 60 gives 16666.67, and 20000 microseconds give 50 frames.
TEST_F(MiscTest, GameSpeedInBothUnits)
{
    Call("game_set_speed", {Num(60), Num(0)});
    EXPECT_EQ(Real("game_get_speed", {Num(0), Num(0)}), 60);
    EXPECT_EQ(Real("game_get_speed", {Num(1), Num(0)}), 16666.666666666668);
    Call("game_set_speed", {Num(20000), Num(1)});
    EXPECT_EQ(Real("game_get_speed", {Num(0), Num(0)}), 50);
    Call("game_set_speed", {Num(30), Num(7)});  // another type changes nothing
    EXPECT_EQ(Real("game_get_speed", {Num(0), Num(0)}), 50);
    Call("game_set_speed", {Num(-1), Num(0)});
    EXPECT_EQ(TakeError(), "game_set_speed() - game time can't run backwards");
    // A negative speed is refused with an error that doesn't end the game, and the earlier 50
    // stays.
    EXPECT_FALSE(g_bQuittingAfterError);
    EXPECT_EQ(Real("game_get_speed", {Num(0), Num(0)}), 50);
    Call("game_set_speed", {Num(0), Num(1)});
    EXPECT_EQ(Real("game_get_speed", {Num(0), Num(0)}), 0);
    // At speed 0 there is no frame length, and the answer is 0 instead of a division by zero.
    EXPECT_EQ(Real("game_get_speed", {Num(1), Num(0)}), 0);
}

// Each failure returns an empty string with its own message: too few parameters, an unknown
// extension, or an option without a value. The calls before Options_KeepIni run with no extension
// listed.
TEST_F(MiscTest, ExtensionOptionsReportWhatIsMissing)
{
    EXPECT_EQ(Text("extension_get_string", {Str("ext")}), "");
    EXPECT_EQ(TakeError(), "extension_get_string() - should be passed two parameters");
    EXPECT_EQ(Text("extension_get_string", {Str("ext"), Str("key")}), "");
    EXPECT_EQ(TakeError(), "extension_get_string() - Extension not found, extension name not listed with options");
    EXPECT_FALSE(g_bQuittingAfterError);

    OptionsIni ini;
    // The parser must drop the spaces around "=" and the quotes. The lookups below also show that
    // upper and lower case don't matter in section and key names.
    ini.Parse("[General]\nkey=no\n[MyExt]\nApiKey = \"abc 123\"\nEmpty=\n");
    Options_KeepIni(ini);
    EXPECT_EQ(Text("extension_get_string", {Str("myext"), Str("apikey")}), "abc 123");
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Text("extension_get_string", {Str("MyExt"), Str("Missing")}), "<none>");
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Text("extension_get_string", {Str("MyExt"), Str("Empty")}), "");
    EXPECT_EQ(TakeError(), "extension_get_string() - Option name not found, option name not listed with options");
    EXPECT_EQ(Text("extension_get_string", {Str("Other"), Str("key")}), "");
    EXPECT_EQ(TakeError(), "extension_get_string() - Extension not found, extension name not listed with options");
    // The kept options are global, so an empty set replaces them for the tests that follow.
    Options_KeepIni(OptionsIni());
}

TEST_F(MiscTest, RowsDependOnTheStoreSwitchAndTheNewerMode)
{
    int id = -1;
    EXPECT_TRUE(Function_Find("external_call", &id));
    EXPECT_TRUE(Function_Find("external_define8", &id));
    EXPECT_EQ(Function_GetRow(id)->argc, 3);
    EXPECT_NE(Function_GetRow(id)->routine, nullptr);
    EXPECT_FALSE(Function_Find("gif_save", &id));

    // The rows from SetUp were chosen under the old switches, so they are dropped before
    // registering again.
    Function_Clear();
    g_Switches.steam = true;
    g_GameInfo.newerModel = true;
    InitFunctions_Misc();
    // The rows are fixed once registered, so the switches can go back before the lookups.
    g_Switches.steam = false;
    g_GameInfo.newerModel = false;
    EXPECT_FALSE(Function_Find("external_call", &id));
    EXPECT_TRUE(Function_Find("gif_save", &id));
    EXPECT_TRUE(Function_Find("date_get_timezone", &id));
}

// ---- Events and alarms on an instance ------------------------------------------------------

std::vector<std::string> g_events;
// The handlers leave a mark in g_events, which shows which event ran and how often.
void UserEvent3(CInstance*, CInstance*) { g_events.push_back("user 3"); }
void ParentStep(CInstance*, CInstance*) { g_events.push_back("parent step"); }

// Builds two objects, a parent with a step event and a child with event 13 of ev_other, and one
// instance of the child. The events reach the handlers through the index of a row in the table of
// compiled functions.
struct EventsMiscTest : MiscTest
{
    // The order matters: AddEvent passes 0 for UserEvent3 and 1 for ParentStep. The null row ends
    // the table and isn't in the count of 2.
    CompiledFunctionEntry rows[3] = {{"tsl_Object_o_child_Other_13", UserEvent3, nullptr},
                                     {"tsl_Object_o_parent_Step_0", ParentStep, nullptr},
                                     {nullptr, nullptr, nullptr}};
    CInstance* inst = nullptr;

    void SetUp() override
    {
        MiscTest::SetUp();
        g_events.clear();
        Code_SetCompiledFunctions(rows, 2);
        Object_Init();
        auto* parent = new CObject(0);
        AddEvent(parent, ev_step, 0, 1, 0);
        Object_Insert(0, parent);
        auto* child = new CObject(1);
        // The link to the parent is held twice, as an index and as a pointer, and both are set
        // here.
        child->m_parentIndex = 0;
        child->m_parent = parent;
        AddEvent(child, ev_other, 13, 0, 1);
        Object_Insert(1, child);
        Object_SetCount(2);
        inst = new CInstance(0, 0, 100001, 1, false);
    }
    void TearDown() override
    {
        // Undone in reverse: the instance before its object, and the objects before the table
        // their code refers to.
        delete inst;
        Object_Shutdown();
        Code_SetCompiledFunctions(nullptr, 0);
        MiscTest::TearDown();
    }
    // Stores the event under a key made of type and number. code is the row in the function table,
    // and owner is the object that defines the event.
    static void AddEvent(CObject* o, int type, int number, int code, int owner)
    {
        auto* ev = new CEvent;
        ev->m_owner = owner;
        ev->m_code = new CCode(code, 0);
        o->m_events[Event_Key(type, number)] = ev;
    }
};

TEST_F(EventsMiscTest, UserEventsInheritedEventsAndAlarms)
{
    // User events start at number 10 of ev_other, so event_user(3) runs event 13, the one the
    // child has.
    Call("event_user", {Num(3)}, inst);
    EXPECT_EQ(g_events, (std::vector<std::string>{"user 3"}));
    g_events.clear();
    // Past the last sub-event number: no event, and no overflow on the way.
    Call("event_user", {Num(2147483647.0)}, inst);
    // Adding 10 to 2147483647 would overflow a 32-bit int, so the number has to be checked before
    // the sum.
    EXPECT_TRUE(g_events.empty());
    Call("event_perform", {Num(ev_other), Num(13)}, inst);
    EXPECT_EQ(g_events, (std::vector<std::string>{"user 3"}));
    g_events.clear();
    // In the child's step event, the inherited event is the parent's step.
    Object_EventState.currentObject = 1;
    // event_inherited has no arguments: it takes the running event from this global state and
    // looks for it from the parent of currentObject upward.
    Object_EventState.currentType = ev_step;
    Object_EventState.currentNumber = 0;
    Call("event_inherited", {}, inst);
    EXPECT_EQ(g_events, (std::vector<std::string>{"parent step"}));
    g_events.clear();
    Object_EventState.currentObject = 0;  // the parent has no parent: nothing happens
    Call("event_inherited", {}, inst);
    EXPECT_TRUE(g_events.empty());
    // Put back to -1 so that no event seems to be running afterwards.
    Object_EventState.currentObject = -1;

    Call("alarm_set", {Num(2), Num(30)}, inst);
    EXPECT_EQ(Real("alarm_get", {Num(2)}), -1);  // no self: -1
    RValue a = Call("alarm_get", {Num(2)}, inst);
    EXPECT_EQ(a.val, 30);
    Call("alarm_set", {Num(12), Num(5)}, inst);
    a = Call("alarm_get", {Num(12)}, inst);
    // There is no alarm 12, so the set was dropped and the read gives -1, both without an error.
    EXPECT_EQ(a.val, -1);
    EXPECT_EQ(TakeError(), "");
}

// ---- Variables by name ----------------------------------------------------------------------

struct VariablesTest : MiscTest
{
    KTObjectBase* global = nullptr;
    void SetUp() override
    {
        MiscTest::SetUp();
        // The name tables must exist before the built-in variables and the global object are made;
        // TearDown goes the other way.
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        global = new KTObjectBase(4, KTOBJECT_KIND_UNSET);
        g_pGlobal = global;
    }
    void TearDown() override
    {
        // Cleared before the delete so that g_pGlobal never points to a freed object.
        g_pGlobal = nullptr;
        delete global;
        Variable_FreeTables();
        Code_Variable_Free();
        MiscTest::TearDown();
    }
};

// x is a built-in instance variable, so by-name access to globals treats it as absent: get gives
// undefined, exists gives 0 and set has no effect.
TEST_F(VariablesTest, GlobalsByName)
{
    EXPECT_EQ(Call("variable_global_get", {Str("x")}).Kind(), RValueKind::Undefined);  // an instance variable
    EXPECT_EQ(Call("variable_global_get", {Str("never_used")}).Kind(), RValueKind::Undefined);
    RValue exists = Call("variable_global_exists", {Str("never_used")});
    EXPECT_EQ(exists.Kind(), RValueKind::Bool);
    EXPECT_EQ(exists.val, 0);
    // Asking about an unknown name must not create it, or mere queries would fill the table.
    EXPECT_EQ(Code_Variable_FindGlobal("never_used"), -1);  // nothing added
    EXPECT_EQ(Real("variable_global_exists", {Str("x")}), 0);

    Call("variable_global_set", {Str("lives"), Num(3)});
    EXPECT_EQ(Real("variable_global_exists", {Str("lives")}), 1);
    EXPECT_EQ(Real("variable_global_get", {Str("lives")}), 3);
    Call("variable_global_set", {Str("name"), Str("crew")});
    EXPECT_EQ(Text("variable_global_get", {Str("name")}), "crew");
    Call("variable_global_set", {Str("x"), Num(5)});  // ignored
    EXPECT_EQ(Call("variable_global_get", {Str("x")}).Kind(), RValueKind::Undefined);

    // -5 stands for the global scope, which has names to count; 123456 matches no instance and
    // gives -1.
    EXPECT_GE(Real("variable_instance_names_count", {Num(-5)}), 0);
    EXPECT_EQ(Real("variable_instance_names_count", {Num(123456)}), -1);
    RValue names = Call("variable_instance_get_names", {Num(123456)});
    // Must be an ASSERT, as the next line follows the array pointer. An unknown instance gives an
    // empty array, not undefined.
    ASSERT_EQ(names.Kind(), RValueKind::Array);
    EXPECT_EQ(names.pRefArray->m_rowCount, 0);
    RValue_Free(&names);
    EXPECT_EQ(TakeError(), "");
}

}  // namespace
