// A small game built with the data file writer, whose compiled functions are
// written with the game kit, run through the object, event, script, timeline
// and gateway code. The frame is not used: instances are made directly and
// placed in the current room's list.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Object/Object_Passes.h"
#include "Object/Object_RunLink.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Form.h"
#include "Timeline/Timeline_Main.h"
#include "game/kit/Kit.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ---- What the game's code did, in order ------------------------------------
std::vector<std::string> g_log;
// Pointers are kept and compared but not followed, since some are the global object passed as an
// instance.
std::vector<CInstance*> g_selves;
// Trace frames as "name:line", innermost first, taken at the moment of the error.
std::vector<std::string> g_traceAtError;

void Log(const std::string& s) { g_log.push_back(s); }

// Must be given a real instance or null: it reads m_id, which the global object passed as self
// does not have.
std::string NameOf(CInstance* inst) { return inst == nullptr ? "null" : "i" + std::to_string(inst->m_id); }

// ---- Built-ins the test registers --------------------------------------------
void bi_log_event(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A call without arguments, or with one that is not a string, logs "?" so that the entry still
    // shows up in the order.
    const char* text = argc > 0 ? RValue_StringPtr(&args[0]) : nullptr;
    Log(std::string(text != nullptr ? text : "?") + "@" + NameOf(self));
    result = RValue_Real(argc);
}

void bi_raise(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Walks from the running function out to its callers. It is done before the error is raised,
    // because by the time the test can look the frames are gone again.
    for (TraceFrame* f = g_pTraceHead; f != nullptr; f = f->pPrev)
        g_traceAtError.push_back(std::string(f->pName) + ":" + std::to_string(f->line));
    Error_Runtime("something failed");
}

void bi_make_text(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, "made"); }
// Leaves the result alone on purpose: the gateway test uses it to see what the gateway itself puts
// there.
void bi_nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Holds a name whose index is filled in later, by the fixture's loop over the link's references or
// by the loader. Do() must not be called before that.
kit::Builtin log_event("log_event");
kit::Builtin raise_error("raise_error");

RValue Text(const char* s)
{
    // The string belongs to the returned value, so whoever keeps the value must free it, as the
    // gateway test does.
    RValue v;
    RValue_MakeString(&v, s);
    return v;
}

// ---- The game's compiled functions ------------------------------------------
RValue& tsl_Script_scr_fail(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    // The guard adds a frame for as long as the function runs, and Line() sets the line that frame
    // shows. An error raised below is therefore recorded as "tsl_Script_scr_fail:4".
    kit::TraceGuard trace("tsl_Script_scr_fail");
    // Set first, so that the caller has a defined result even if the error cuts the function
    // short.
    result = RValue_Real(0);
    trace.Line(4);
    raise_error.Do(self, other, {});
    return result;
}

RValue& tsl_Script_scr_init(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_init");
    result = RValue_Real(0);
    g_selves.push_back(self);
    return result;
}

RValue& tsl_Script_scr_moment(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_scr_moment");
    result = RValue_Real(0);
    // Logs the event type in force while the script runs, which shows how a timeline moment calls
    // it.
    log_event.Do(self, other, {Text(("script moment " + std::to_string(Object_EventState.currentType)).c_str())});
    return result;
}

void tsl_GlobalScript_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_GlobalScript_0", 2);
    RValue result;
    // Called directly with no arguments, not through the gateway, so this function owns the result
    // and frees it.
    tsl_Script_scr_init(self, other, result, 0, nullptr);
    RValue_Free(&result);
}

void tsl_Object_o_parent_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_parent_Create_0");
    // The logged number is the object whose handler is running, not the object of self: a child
    // that inherits this handler also logs 0.
    log_event.Do(self, other,
                 {Text(("parent create, event_object " + std::to_string(Object_EventState.currentObject)).c_str())});
}

void tsl_Object_o_parent_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_parent_Step_0");
    log_event.Do(self, other, {Text("parent step")});
}

void tsl_Object_o_parent_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_parent_Draw_0");
    log_event.Do(self, other, {Text("parent draw")});
}

void tsl_Object_o_parent_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_parent_Alarm_0");
    log_event.Do(self, other, {Text("alarm 0")});
}

void tsl_Object_o_parent_Alarm_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_parent_Alarm_1");
    log_event.Do(self, other, {Text("alarm 1")});
}

void tsl_Object_o_child_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_child_Step_0");
    trace.Line(1);
    // Runs the parent's step handler on the same self before the line below, so "parent step" is
    // logged ahead of "child step".
    Direct_EventInherited(self, other);
    trace.Line(2);
    log_event.Do(self, other, {Text("child step")});
}

void tsl_Object_o_child_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_child_Draw_0");
    // No inherited call here, so a child's draw replaces the parent's completely.
    log_event.Do(self, other, {Text("child draw")});
}

int g_recursions = 0;
void tsl_Object_o_deep_Other_10(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_deep_Other_10");
    ++g_recursions;
    // Performs the very event it is handling. Nothing in this function ends the chain; it relies
    // on PerformEvent() refusing to go past its depth limit.
    PerformEvent(self, other, self->m_objectIndex, ev_other, ev_user0);
}

void tsl_Object_o_runner_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_runner_Step_0");
    trace.Line(9);
    RValue result;
    tsl_Script_scr_fail(self, other, result, 0, nullptr);
    RValue_Free(&result);
}

void tsl_Object_o_watch_Other_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_watch_Other_0");
    log_event.Do(self, other, {Text("outside room")});
}

void tsl_Object_o_watch_Other_40(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_watch_Other_40");
    log_event.Do(self, other, {Text("outside view 0")});
}

void tsl_Timeline_tl_main_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Timeline_tl_main_0");
    log_event.Do(self, other, {Text("moment 0")});
}

void tsl_Timeline_tl_main_1(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Timeline_tl_main_1");
    log_event.Do(self, other, {Text("moment 1")});
}

// The game's own list of compiled functions: a function's code index is its place here.
kit::LinkTables& Game()
{
    // Built on first use and kept until the program ends, so code indices stay the same between
    // building a data image and linking it. Scripts and events need different row kinds because
    // their signatures differ. Moving a row is harmless as long as indices are looked up by name
    // through Code().
    static kit::LinkTables tables({
        kit::ScriptRow("tsl_Script_scr_fail", tsl_Script_scr_fail),
        kit::ScriptRow("tsl_Script_scr_init", tsl_Script_scr_init),
        kit::ScriptRow("tsl_Script_scr_moment", tsl_Script_scr_moment),
        kit::EventRow("tsl_Object_o_parent_Create_0", tsl_Object_o_parent_Create_0),
        kit::EventRow("tsl_Object_o_parent_Step_0", tsl_Object_o_parent_Step_0),
        kit::EventRow("tsl_Object_o_parent_Draw_0", tsl_Object_o_parent_Draw_0),
        kit::EventRow("tsl_Object_o_parent_Alarm_0", tsl_Object_o_parent_Alarm_0),
        kit::EventRow("tsl_Object_o_parent_Alarm_1", tsl_Object_o_parent_Alarm_1),
        kit::EventRow("tsl_Object_o_child_Step_0", tsl_Object_o_child_Step_0),
        kit::EventRow("tsl_Object_o_child_Draw_0", tsl_Object_o_child_Draw_0),
        kit::EventRow("tsl_Object_o_deep_Other_10", tsl_Object_o_deep_Other_10),
        kit::EventRow("tsl_Object_o_runner_Step_0", tsl_Object_o_runner_Step_0),
        kit::EventRow("tsl_Timeline_tl_main_0", tsl_Timeline_tl_main_0),
        kit::EventRow("tsl_Timeline_tl_main_1", tsl_Timeline_tl_main_1),
        kit::EventRow("tsl_GlobalScript_0", tsl_GlobalScript_0),
        kit::EventRow("tsl_Object_o_watch_Other_0", tsl_Object_o_watch_Other_0),
        kit::EventRow("tsl_Object_o_watch_Other_40", tsl_Object_o_watch_Other_40),
    });
    return tables;
}

int Code(const char* name)
{
    // A misspelt name fails the test here with the name shown, instead of putting -1 into the
    // image unnoticed.
    const int index = Game().IndexOf(name);
    EXPECT_GE(index, 0) << name;
    return index;
}

enum
{
    // These are the places in the vector that BuildGame() fills, so both must change together. The
    // 0 of kParent also appears in the expected log text "event_object 0".
    kParent = 0,
    kChild = 1,
    kDeep = 2,
    kRunner = 3,
    kWatch = 4
};

// Must run before the references are resolved: ahead of the loop over builtinRefs in the fixture,
// and ahead of LoadGameData() in the loader tests.
void RegisterBuiltins()
{
    Function_Register("log_event", bi_log_event, -1);
    Function_Register("raise_error", bi_raise, 0);
    Function_Register("make_text", bi_make_text, 0);
    Function_Register("nothing", bi_nothing, -1);
}

// The test game's data file; with allChunks every chunk the loader knows is present.
std::vector<uint8_t> BuildGame(bool allChunks)
{
    namespace dw = datawin;
    dw::DataWin w;
    // Adds a chunk if the test game has content for that tag and returns false if not, which lets
    // the full image fill the gap with an empty chunk.
    auto addOurs = [&](const std::string& tag) {
        if (tag == "GEN8") {
            dw::Header header;
            header.roomOrder = {0};
            dw::AddHeader(w, header);
        } else if (tag == "SCPT") {
            dw::AddScripts(w, {{"scr_fail", Code("tsl_Script_scr_fail")},
                               {"scr_init", Code("tsl_Script_scr_init")},
                               {"scr_moment", Code("tsl_Script_scr_moment")}});
        } else if (tag == "GLOB") {
            dw::AddCodeList(w, "GLOB", {Code("tsl_GlobalScript_0")});
        } else if (tag == "OBJT") {
            std::vector<dw::Object> objects(5);
            objects[kParent].name = "o_parent";
            objects[kParent].events = {{ev_create, 0, Code("tsl_Object_o_parent_Create_0")},
                                       {ev_step, 0, Code("tsl_Object_o_parent_Step_0")},
                                       {ev_draw, 0, Code("tsl_Object_o_parent_Draw_0")},
                                       {ev_alarm, 0, Code("tsl_Object_o_parent_Alarm_0")},
                                       {ev_alarm, 1, Code("tsl_Object_o_parent_Alarm_1")}};
            // Has just a step and a draw of its own. Its create and alarm handlers have to come
            // from the parent when the objects are linked.
            objects[kChild].name = "o_child";
            objects[kChild].parent = kParent;
            objects[kChild].events = {{ev_step, 0, Code("tsl_Object_o_child_Step_0")},
                                      {ev_draw, 0, Code("tsl_Object_o_child_Draw_0")}};
            objects[kDeep].name = "o_deep";
            objects[kDeep].events = {{ev_other, ev_user0, Code("tsl_Object_o_deep_Other_10")}};
            objects[kRunner].name = "o_runner";
            objects[kRunner].events = {{ev_step, 0, Code("tsl_Object_o_runner_Step_0")}};
            objects[kWatch].name = "o_watch";
            // Subtype 0 is the outside room event and subtype 40 the outside view event for view
            // 0.
            objects[kWatch].events = {{ev_other, 0, Code("tsl_Object_o_watch_Other_0")},
                                      {ev_other, 40, Code("tsl_Object_o_watch_Other_40")}};
            dw::AddObjects(w, objects);
        } else if (tag == "TMLN") {
            dw::AddTimelines(
                w, {{false, "tl_main", {{0, Code("tsl_Timeline_tl_main_0")}, {1, Code("tsl_Timeline_tl_main_1")}}}});
        } else {
            return false;
        }
        return true;
    };
    if (allChunks) {
        for (const std::string& tag : dw::KnownTags())
            if (!addOurs(tag)) dw::AddEmpty(w, tag);
    } else {
        // The fixture loads its chunks by hand, so the small image is enough; these tags are all
        // ones addOurs() knows, and its return value does not matter.
        for (const char* tag : {"GEN8", "SCPT", "GLOB", "OBJT", "TMLN"})
            addOurs(tag);
    }
    return w.Build();
}

// ---- Loading the image ----------------------------------------------------
struct ChunkAt
{
    // Offset of the chunk's data from the start of the image, just after its tag and length.
    uint32_t payload = 0;
    uint32_t length = 0;
};

ChunkAt FindChunk(const std::vector<uint8_t>& image, const char* tag)
{
    // The image opens with an 8-byte header of its own, so the first chunk starts at 8.
    uint32_t pos = 8;
    while (pos + 8 <= image.size()) {
        uint32_t length;
        memcpy(&length, image.data() + pos + 4, 4);
        if (memcmp(image.data() + pos, tag, 4) == 0) return ChunkAt{pos + 8, length};
        // A chunk is a 4-byte tag, a 4-byte length and its data. From position 8 with a length of
        // 100, the next one is at 8 + 8 + 100 = 116.
        pos += 8 + length;
    }
    // A missing tag gives offset 0 and length 0, not an error.
    return ChunkAt{};
}

std::string g_console;
// Appends without ever clearing, so a test that searches for a message should empty g_console
// first.
void Tap(const tagIConsole*, const char* text, void*) { g_console += text; }

class EventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the loading starts, so that what the loaders say is at hand when one of the
        // assertions below fails.
        Console_SetTap(Tap, nullptr);
        g_console.clear();
        Error_Reset();
        g_bGameRunning = true;
        // Set by hand because the fixture does not read the header chunk from the image.
        g_GameInfo.version = 15;
        RegisterBuiltins();

        CompiledGameLink link;
        Game().Fill(&link);
        Code_SetCompiledFunctions(link.functions, link.functionCount);
        // The list ends with a null pointer. Each entry gets the index of the built-in with its
        // name, and an unknown name stops the set-up here rather than at the first call.
        for (BuiltinRefEntry** ref = link.builtinRefs; *ref != nullptr; ++ref)
            ASSERT_TRUE(Function_Find((*ref)->name, &(*ref)->index)) << (*ref)->name;

        m_image = BuildGame(false);

        // Only the places are looked up here. The loaders also receive the whole image and its
        // size, since offsets stored inside a chunk count from the start of the image.
        ChunkAt scpt = FindChunk(m_image, "SCPT");
        ChunkAt glob = FindChunk(m_image, "GLOB");
        ChunkAt objt = FindChunk(m_image, "OBJT");
        ChunkAt tmln = FindChunk(m_image, "TMLN");
        uint8_t* data = m_image.data();
        const auto size = static_cast<uint32_t>(m_image.size());
        ASSERT_TRUE(Script_LoadChunk(data + scpt.payload, scpt.length, data, size));
        for (int i = 0; i < Script_Count(); ++i)
            ASSERT_TRUE(Script_Get(i)->Compile());
        // Hands over the list of global code without running it; that happens in Script_Prepare().
        Script_SetGlobalInitList(data + glob.payload, glob.length);
        ASSERT_TRUE(Object_LoadChunk(data + objt.payload, objt.length, data, size)) << g_console;
        ASSERT_TRUE(TimeLine_LoadChunk(data + tmln.payload, tmln.length, data, size));
        // Reads the handlers of the loaded objects, so it has to come after Object_LoadChunk().
        ObjectLists_Build();
        m_room = new CRoom;
        Run_SetCurrentRoom(m_room);
        // -1 means that no room change is pending. A pending one would hold back the events that
        // the tests perform.
        Events_SetNewRoomCode(-1);
    }

    void TearDown() override
    {
        // Instances go first, while the objects whose lists they are entered in still exist.
        for (CInstance* inst : m_instances)
            delete inst;
        Run_SetCurrentRoom(nullptr);
        // The room's list still points at the instances deleted above, so it is replaced by an
        // empty one before the room is destroyed.
        m_room->m_Active = InstanceList{};
        delete m_room;
        ObjectLists_Free();
        Object_Shutdown();
        TimeLine_FreeAll();
        Script_FreeAll();
        Code_SetCompiledFunctions(nullptr, 0);
        Console_SetTap(nullptr, nullptr);
    }

    // A live instance of an object (entered in its object's lists), placed in the current room's list.
    CInstance* Make(int objectIndex)
    {
        // Ids count up from 100001 in the order of creation, so they are unique within a test and
        // known in advance.
        auto* inst = new CInstance(0, 0, 100001 + static_cast<int>(m_instances.size()), objectIndex, true);
        // Entered in creation order as far as depths are equal, which the `with` test relies on
        // for its expected order.
        m_room->m_Active.InsertByDepth(inst);
        m_instances.push_back(inst);
        return inst;
    }

    // A member and not a local of SetUp(), so that the bytes given to the loaders stay in place
    // for the whole test.
    std::vector<uint8_t> m_image;
    CRoom* m_room = nullptr;
    // Owns what Make() returns. A test must not delete these itself, as TearDown() does.
    std::vector<CInstance*> m_instances;
};

TEST_F(EventsTest, ChildInheritsReplacesAndCallsInheritedFirst)
{
    CInstance* child = Make(kChild);
    g_log.clear();
    PerformEventInstance(child, child, ev_create, 0);
    PerformEventInstance(child, child, ev_step, 0);
    PerformEventInstance(child, child, ev_draw, 0);
    const std::string self = "@" + NameOf(child);
    // Create comes from the parent, so event_object is 0 although self is the child. Step shows
    // the inherited call first, and draw shows the child's handler alone.
    EXPECT_EQ(g_log, (std::vector<std::string>{"parent create, event_object 0" + self, "parent step" + self,
                                               "child step" + self, "child draw" + self}));
    // Once the events are over, the state is back to what it is outside events: depth 0 and no
    // current object.
    EXPECT_EQ(Object_EventState.depth, 0);
    EXPECT_EQ(Object_EventState.currentObject, -1);

    // The per-event lists hold the child for the handlers it inherits.
    const ObjectEventList* creates = ObjectLists_Get(ev_create, 0);
    ASSERT_NE(creates, nullptr);
    EXPECT_EQ(std::vector<int>(creates->objects, creates->objects + creates->count),
              (std::vector<int>{kParent, kChild}));
}

TEST_F(EventsTest, RebuiltListsHoldEachObjectOnce)
{
    // Returns a copy, because the lists are rebuilt and freed while earlier results are still
    // compared. A missing list counts as empty.
    const auto objects = [](int type, int subtype) {
        const ObjectEventList* list = ObjectLists_Get(type, subtype);
        return list == nullptr ? std::vector<int>{} : std::vector<int>(list->objects, list->objects + list->count);
    };
    const std::vector<int> creates = objects(ev_create, 0);
    const std::vector<int> steps = objects(ev_step, 0);
    // Without these two checks the comparisons below could pass on empty lists.
    ASSERT_FALSE(creates.empty());
    ASSERT_FALSE(steps.empty());
    // A second build (a restart keeps the objects) starts every list afresh.
    ObjectLists_Build();
    EXPECT_EQ(objects(ev_create, 0), creates);
    EXPECT_EQ(objects(ev_step, 0), steps);
    // Freed, the lists are empty; built again, they are as they were.
    ObjectLists_Free();
    EXPECT_TRUE(objects(ev_create, 0).empty());
    EXPECT_TRUE(objects(ev_step, 0).empty());
    ObjectLists_Build();
    EXPECT_EQ(objects(ev_create, 0), creates);
    EXPECT_EQ(objects(ev_step, 0), steps);
    EXPECT_TRUE(objects(ev_keyboard, 37).empty());
}

TEST_F(EventsTest, EachListableEventHasAListOfItsOwn)
{
    const auto objects = [](int type, int subtype) {
        const ObjectEventList* list = ObjectLists_Get(type, subtype);
        return list == nullptr ? std::vector<int>{} : std::vector<int>(list->objects, list->objects + list->count);
    };
    // The first and last subtype each type lists, beside its neighbours in the
    // table: a list must not be found under another type's or subtype's place.
    const std::pair<int, int> added[] = {
        {ev_destroy, 0},    {ev_alarm, 11},       {ev_alarm, 12},  {ev_step, 16},     {ev_keyboard, 0},
        {ev_keyboard, 128}, {ev_mouse, 1},        {ev_mouse, 128}, {ev_other, 128},   {ev_draw, 77},
        {ev_keypress, 0},   {ev_keyrelease, 128}, {ev_gesture, 0}, {ev_gesture, 128}, {ev_pre_create, 0},
    };
    CObject* parent = Object_Get(kParent);
    ASSERT_NE(parent, nullptr);
    for (const auto& [type, subtype] : added) {
        // The slot must be free: storing over a loaded handler would lose it, and the clean-up at
        // the end would then erase an event of the game.
        ASSERT_EQ(parent->m_events.count(Event_Key(type, subtype)), 0u) << type << "/" << subtype;
        auto* handler = new CEvent;
        // The handler has an owner but no code. It is there to be listed and is not performed.
        handler->m_owner = kParent;
        parent->m_events[Event_Key(type, subtype)] = handler;
    }
    // Past the last listed subtype of a type: no list is built.
    for (const auto& [type, subtype] : {std::pair{ev_alarm, 13}, std::pair{ev_draw, 78}, std::pair{ev_trigger, 0}}) {
        auto* handler = new CEvent;
        handler->m_owner = kParent;
        parent->m_events[Event_Key(type, subtype)] = handler;
    }
    // The added handlers went into the parent after loading, so the child has not inherited them
    // and each new list holds the parent alone.
    ObjectLists_Build();
    for (const auto& [type, subtype] : added)
        EXPECT_EQ(objects(type, subtype), std::vector<int>{kParent}) << type << "/" << subtype;
    const std::pair<int, int> empty[] = {
        {ev_alarm, 10},     {ev_alarm, 13},     {ev_step, 15},      {ev_collision, 0}, {ev_keyboard, 1},
        {ev_keyboard, 127}, {ev_mouse, 0},      {ev_mouse, 2},      {ev_other, 127},   {ev_draw, 76},
        {ev_draw, 78},      {ev_keypress, 1},   {ev_keypress, 128}, {ev_trigger, 0},   {ev_gesture, 1},
        {ev_gesture, 127},  {ev_pre_create, 1}, {ev_keyboard, 255}, {ev_cleanup, 255},
    };
    for (const auto& [type, subtype] : empty) {
        // A place inside the table without handlers gives a list with count 0, even for subtypes
        // that are not listed, such as alarm 13. Null is kept for places outside: subtype 256,
        // negative numbers and type 15.
        const ObjectEventList* list = ObjectLists_Get(type, subtype);
        ASSERT_NE(list, nullptr) << type << "/" << subtype;
        EXPECT_EQ(list->count, 0) << type << "/" << subtype;
    }
    // Outside the table there is no list at all.
    EXPECT_EQ(ObjectLists_Get(ev_keyboard, 256), nullptr);
    EXPECT_EQ(ObjectLists_Get(ev_draw, -1), nullptr);
    EXPECT_EQ(ObjectLists_Get(15, 0), nullptr);
    EXPECT_EQ(ObjectLists_Get(-1, 0), nullptr);

    // Freed and built again without the added handlers, the table holds none of them.
    for (const auto& [type, subtype] : added) {
        // The test made these handlers, so it deletes them and erases their entries. The lists are
        // then freed and rebuilt, since they were made while the handlers existed.
        delete parent->m_events[Event_Key(type, subtype)];
        parent->m_events.erase(Event_Key(type, subtype));
    }
    for (const auto& [type, subtype] : {std::pair{ev_alarm, 13}, std::pair{ev_draw, 78}, std::pair{ev_trigger, 0}}) {
        delete parent->m_events[Event_Key(type, subtype)];
        parent->m_events.erase(Event_Key(type, subtype));
    }
    ObjectLists_Free();
    ObjectLists_Build();
    for (const auto& [type, subtype] : added)
        EXPECT_TRUE(objects(type, subtype).empty()) << type << "/" << subtype;
    // The game's own create list is the same as before the handlers came and went.
    EXPECT_EQ(objects(ev_create, 0), (std::vector<int>{kParent, kChild}));
}

TEST_F(EventsTest, WithOverAllVisitsTheRoomFromLastToFirst)
{
    CInstance* a = Make(kParent);
    CInstance* b = Make(kChild);
    CInstance* c = Make(kDeep);
    CInstance* dead = Make(kDeep);
    // Still in the room's list but marked as destroyed, so `with` must pass it over: the count is
    // 3, not 4.
    dead->m_flags |= INSTANCE_DESTROYED;
    CInstance* self = a;
    CInstance* other = nullptr;
    std::vector<CInstance*> seen;
    std::vector<CInstance*> others;
    {
        // Takes self and other by reference and changes them as it goes. Each Next() puts the next
        // instance in self and the original self in other; both have their old values back after
        // the block.
        kit::With w(self, other, -3);
        EXPECT_EQ(w.Count(), 3);
        while (w.Next()) {
            seen.push_back(self);
            others.push_back(other);
        }
    }
    EXPECT_EQ(seen, (std::vector<CInstance*>{c, b, a}));
    EXPECT_EQ(others, (std::vector<CInstance*>{a, a, a}));
    EXPECT_EQ(self, a);
    EXPECT_EQ(other, nullptr);

    // An object target includes instances of descendants; noone runs nothing.
    seen.clear();
    for (kit::With w(self, other, kParent); w.Next();)
        seen.push_back(self);
    EXPECT_EQ(seen, (std::vector<CInstance*>{b, a}));
    {
        // The count is -1 and not 0 for this target, so code that tests for an empty `with` cannot
        // compare with 0 alone.
        kit::With w(self, other, -4);
        EXPECT_EQ(w.Count(), -1);
        EXPECT_FALSE(w.Next());
    }
    EXPECT_EQ(self, a);

    // Other swaps self and other for the body and restores both.
    other = b;
    // With self a and other b, the body runs once with the two exchanged.
    for (kit::With w(self, other, -2); w.Next();) {
        EXPECT_EQ(self, b);
        EXPECT_EQ(other, a);
    }
    EXPECT_EQ(self, a);
    EXPECT_EQ(other, b);
}

TEST_F(EventsTest, AlarmsFireOnTheRightPass)
{
    CInstance* inst = Make(kParent);
    // A value of 3 goes 3, 2, 1 and fires on the third pass. The alarm set to 0 does not fire, yet
    // it too ends at -1.
    inst->SetAlarm(0, 3);
    inst->SetAlarm(1, 0);
    g_log.clear();
    std::vector<size_t> firedAfter;
    for (int pass = 1; pass <= 5; ++pass) {
        Run_ProcessAlarms();
        // Records the log's size after each pass; {0, 0, 1, 1, 1} means one entry, added on pass 3
        // and not repeated.
        firedAfter.push_back(g_log.size());
    }
    EXPECT_EQ(firedAfter, (std::vector<size_t>{0, 0, 1, 1, 1}));
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "alarm 0@" + NameOf(inst));
    EXPECT_EQ(inst->GetAlarm(0), -1);
    EXPECT_EQ(inst->GetAlarm(1), -1);
}

TEST_F(EventsTest, TimelineRunsItsMomentsAndLoops)
{
    CInstance* inst = Make(kParent);
    inst->GetPathTimeline()->timelineIndex = 0;
    // Both flags are needed here: one to make the timeline advance, the other to make it start
    // over at the end.
    inst->m_flags |= INSTANCE_TIMELINE_RUNNING | INSTANCE_TIMELINE_LOOP;
    g_log.clear();
    Run_ProcessTimeLines();
    EXPECT_EQ(g_log, (std::vector<std::string>{"moment 0@" + NameOf(inst)}));
    // The second pass runs moment 1, the last one, and puts the position back to 0 in the same
    // pass, so the third pass runs moment 0 with no idle pass between.
    Run_ProcessTimeLines();
    EXPECT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[1], "moment 1@" + NameOf(inst));
    // Past the last moment the looping timeline starts again.
    EXPECT_FLOAT_EQ(inst->PathTimeline()->timelinePosition, 0.0f);
    Run_ProcessTimeLines();
    EXPECT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[2], "moment 0@" + NameOf(inst));

    // A script moment runs as event type 100000.
    CTimeLine* tl = TimeLine_Get(0);
    tl->AddScriptMoment(5, Script_FindByName("scr_moment"));
    g_log.clear();
    // Performs a moment by its index, which FindMoment() gives for time 5. The timeline's position
    // plays no part in this call.
    TimeLine_PerformMoment(inst, inst, 0, tl->FindMoment(5));
    EXPECT_EQ(g_log, (std::vector<std::string>{"script moment 100000@" + NameOf(inst)}));
}

TEST_F(EventsTest, RecursionStopsAtDepth32)
{
    CInstance* inst = Make(kDeep);
    // The counter is global, so it is cleared before the chain starts.
    g_recursions = 0;
    PerformEventInstance(inst, inst, ev_other, ev_user0);
    // The handler runs 32 times; the next nested call is refused with the console message. The
    // depth must then unwind to 0, or later events would start with part of the limit used up.
    EXPECT_EQ(g_recursions, 32);
    EXPECT_EQ(Object_EventState.depth, 0);
    EXPECT_NE(
        g_console.find("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"),
        std::string::npos);
}

TEST_F(EventsTest, ErrorInAScriptCalledFromAStepEventSeesBothFunctions)
{
    // Does nothing but exist: the step pass finds it through its object's lists.
    CInstance* inst = Make(kRunner);
    g_traceAtError.clear();
    Run_ProcessStepEvents(ev_step_normal);
    EXPECT_EQ(g_traceAtError, (std::vector<std::string>{"tsl_Script_scr_fail:4", "tsl_Object_o_runner_Step_0:9"}));
    // An error leaves the functions before their ends, and the trace must still be empty
    // afterwards. A frame left behind would point into a stack that is gone.
    EXPECT_EQ(g_pTraceHead, nullptr);
    EXPECT_NE(g_console.find("something failed"), std::string::npos);
    (void)inst;
}

TEST_F(EventsTest, GlobalScriptsRunOnceWithTheGlobalObjectAsSelf)
{
    KTObjectBase global(4, KTOBJECT_KIND_UNSET);
    // Points at a local object, so it has to be cleared before the test returns.
    g_pGlobal = &global;
    g_selves.clear();
    ASSERT_TRUE(Script_Prepare());
    ASSERT_EQ(g_selves.size(), 1u);
    // Compared as plain addresses, because the global object is not a CInstance although the
    // compiled code receives it as one.
    EXPECT_EQ(static_cast<void*>(g_selves[0]), static_cast<void*>(&global));
    g_pGlobal = nullptr;
}

TEST_F(EventsTest, GameEndCodeRunsWithTheGlobalObject)
{
    KTObjectBase global(4, KTOBJECT_KIND_UNSET);
    g_pGlobal = &global;
    // The list is a 32-bit count followed by that many code indices, here one.
    const int32_t list[] = {1, Code("tsl_GlobalScript_0")};
    Script_SetGameEndList(reinterpret_cast<const uint8_t*>(list), sizeof list);
    EXPECT_EQ(Script_GameEndCount(), 1);
    g_selves.clear();
    Script_RunGameEnd();
    EXPECT_EQ(g_selves, (std::vector<CInstance*>{reinterpret_cast<CInstance*>(&global)}));
    // A count larger than the payload is cut to what the payload holds.
    const int32_t damaged[] = {1000, Code("tsl_GlobalScript_0")};
    Script_SetGameEndList(reinterpret_cast<const uint8_t*>(damaged), sizeof damaged);
    EXPECT_EQ(Script_GameEndCount(), 1);
    // Lets go of the local array before it goes out of scope.
    Script_SetGameEndList(nullptr, 0);
    g_pGlobal = nullptr;
}

TEST_F(EventsTest, RoomChangeHoldsBackStepButNotPersistentCreate)
{
    CInstance* plain = Make(kParent);
    CInstance* keeper = Make(kParent);
    // Persistent instances go along to the next room, so their create event must run even while
    // the change is pending. The plain instance gets neither event, and the step is held back for
    // both.
    keeper->m_flags |= INSTANCE_PERSISTENT;
    Events_SetNewRoomCode(3);
    g_log.clear();
    PerformEventInstance(plain, plain, ev_create, 0);
    PerformEventInstance(plain, plain, ev_step, 0);
    PerformEventInstance(keeper, keeper, ev_create, 0);
    PerformEventInstance(keeper, keeper, ev_step, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"parent create, event_object 0@" + NameOf(keeper)}));
    // The pending change is global state and would hold back the events of later tests.
    Events_SetNewRoomCode(-1);
}

TEST_F(EventsTest, OutsideRoomFiresOncePerExitAndViewsTestPositions)
{
    m_room->m_width = 100;
    m_room->m_height = 100;
    // Views have to be switched on for the room and visible themselves before the outside view
    // event is considered. View 0 covers 0 to 50 in a room of 100, so x = 60 is outside the view
    // but inside the room.
    m_room->m_enableViews = true;
    m_room->m_pViews[0]->visible = true;
    m_room->m_pViews[0]->viewX = 0;
    m_room->m_pViews[0]->viewY = 0;
    m_room->m_pViews[0]->viewW = 50;
    m_room->m_pViews[0]->viewH = 50;
    CInstance* inst = Make(kWatch);
    struct Step
    {
        float x;
        std::vector<std::string> events;
    };
    // Both kinds of entry end with the same instance name, so a step's list shows just the events
    // and their order.
    const std::string at = "@" + NameOf(inst);
    const std::vector<Step> steps = {
        {10, {}},
        {60, {"outside view 0" + at}},
        {150, {"outside room" + at, "outside view 0" + at}},
        {160, {"outside view 0" + at}},
        {20, {}},
        {-5, {"outside room" + at, "outside view 0" + at}},
    };
    for (const Step& step : steps) {
        // The steps depend on one another. At 150 the instance leaves the room and the event
        // fires; at 160 it is still out and the event does not repeat; 20 brings it back, so -5
        // counts as a new exit. The view event has no such memory and fires on each pass spent
        // outside.
        inst->m_x = step.x;
        inst->m_y = 10;
        g_log.clear();
        Run_ProcessOtherEvents();
        EXPECT_EQ(g_log, step.events) << "x = " << step.x;
    }
}

// ---- The gateway -----------------------------------------------------------
TEST_F(EventsTest, GatewayFreesTheOldResultAndDispatchesByIdRange)
{
    int makeText = -1, nothing = -1, logEvent = -1;
    ASSERT_TRUE(Function_Find("make_text", &makeText));
    ASSERT_TRUE(Function_Find("nothing", &nothing));
    ASSERT_TRUE(Function_Find("log_event", &logEvent));
    CInstance* inst = Make(kParent);

    RValue result;
    VM_CallBuiltin(inst, inst, result, 0, makeText, nullptr);
    EXPECT_STREQ(RValue_StringPtr(&result), "made");
    VM_CallBuiltin(inst, inst, result, 0, nothing, nullptr);  // the old string is released
    // The built-in wrote nothing, so Undefined was put there by the gateway before the call.
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);

    RValue arg = Text("hello");
    // The gateway takes an array of pointers to values, while a built-in receives the values side
    // by side; the gateway does the conversion.
    RValue* args[] = {&arg};
    g_log.clear();
    VM_CallBuiltin(inst, inst, result, 1, logEvent, args);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hello@" + NameOf(inst)}));
    EXPECT_STREQ(RValue_StringPtr(&arg), "hello");  // the caller's value is untouched

    // A reference resolved to a script runs the script; one resolved to an
    // extension function goes to the extensions; neither touches the table.
    g_selves.clear();
    // Ids are split by range: the script's index is added to the script base. scr_init sets its
    // result to 0, hence the number kind below.
    VM_CallBuiltin(inst, inst, result, 0, kFunctionScriptIdBase + Script_FindByName("scr_init"), nullptr);
    EXPECT_EQ(g_selves, (std::vector<CInstance*>{inst}));
    EXPECT_EQ(result.Kind(), RValueKind::Number);
    // Nothing provides extension function 7 here, so the result is left Undefined, and the number
    // from the script call before is gone.
    VM_CallBuiltin(inst, inst, result, 1, kFunctionExtensionIdBase + 7, args);
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
    // An index past the table is reported instead of read.
    VM_CallBuiltin(inst, inst, result, 0, g_BuiltinFunctionCount + 10, nullptr);
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
    EXPECT_NE(g_console.find("Unable to call built-in function"), std::string::npos);
    // The gateway does not free the caller's arguments, so the test does.
    RValue_Free(&arg);
    RValue_Free(&result);
}

TEST_F(EventsTest, ScriptExecuteFreesItsArguments)
{
    RValue args[2] = {Text("a"), RValue_Real(2)};
    RValue result;
    EXPECT_TRUE(Script_Execute(Script_FindByName("scr_init"), nullptr, nullptr, 2, &result, args));
    // Unlike the gateway, Script_Execute() takes over its arguments. They come back Undefined, so
    // the caller must not expect to read them afterwards.
    EXPECT_EQ(args[0].Kind(), RValueKind::Undefined);
    EXPECT_EQ(args[1].Kind(), RValueKind::Undefined);
    // An index with no script returns false, and its name is a fixed text rather than null.
    EXPECT_FALSE(Script_Execute(99, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_STREQ(Script_GetName(99), "<undefined>");
    RValue_Free(&result);
}

// ---- The same game through the loader ------------------------------------------
std::vector<uint8_t> g_loadedImage;

CompiledGameLink* LoadedGameLink(CompiledGameLink* link)
{
    // The loader calls this to get its link. The link points into g_loadedImage, so the image must
    // be built before RunnerLoadGame() and left unchanged until the game data is freed.
    Game().Fill(link);
    link->dataImage = g_loadedImage.data();
    link->dataImageSize = static_cast<uint32_t>(g_loadedImage.size());
    return link;
}

TEST(LoadedGame, TheLoaderBindsCodeEntriesToTheCompiledFunctions)
{
    g_console.clear();
    Console_SetTap(Tap, nullptr);
    Error_Reset();
    g_bGameRunning = true;
    g_loadedImage = BuildGame(true);
    CompiledGameLink_SetSource(LoadedGameLink);
    ASSERT_TRUE(RunnerLoadGame(nullptr)) << GameData_LastError();
    ASSERT_TRUE(GameData_ReadHeaderChunks(GameData_Data(), GameData_Size())) << GameData_LastError();
    // Comes between the header chunks and LoadGameData(), because the latter resolves the names of
    // the built-ins that the compiled code refers to.
    RegisterBuiltins();
    ASSERT_TRUE(LoadGameData()) << GameData_LastError() << g_console;
    // The fixture's loop over the references is not used here, so a valid index shows that the
    // loader filled it in.
    EXPECT_GE(log_event.Index(), 0);

    // Global initialisation runs once, with the global object as self.
    g_selves.clear();
    ASSERT_TRUE(Script_Prepare());
    ASSERT_EQ(g_selves.size(), 1u);
    // This time the loader made the global object; the test did not.
    EXPECT_EQ(static_cast<void*>(g_selves[0]), static_cast<void*>(g_pGlobal));

    // Events of the loaded objects reach the compiled functions.
    ObjectLists_Build();
    // Not placed in a room: performing an event directly needs the instance and its object, no
    // more.
    auto* child = new CInstance(0, 0, 100001, kChild, true);
    g_log.clear();
    PerformEventInstance(child, child, ev_create, 0);
    PerformEventInstance(child, child, ev_step, 0);
    // Deleted before the objects are shut down, since it is entered in its object's lists.
    delete child;
    EXPECT_EQ(g_log, (std::vector<std::string>{"parent create, event_object 0@i100001", "parent step@i100001",
                                               "child step@i100001"}));
    EXPECT_STREQ(Script_GetName(Script_FindByName("scr_moment")), "scr_moment");
    EXPECT_EQ(TimeLine_FindByName("tl_main"), 0);

    ObjectLists_Free();
    GameData_Free();
    Object_Shutdown();
    Script_FreeAll();
    // Removed so that no later load in this process gets this test's link.
    CompiledGameLink_SetSource(nullptr);
    Console_SetTap(nullptr, nullptr);
}

TEST(LoadedGame, AReferenceToAnUnknownBuiltinFailsTheLoad)
{
    Error_Reset();
    // Adds its name to the references for as long as the object lives, so it must exist before the
    // game is loaded and affects no other test.
    kit::ScopedBuiltin missing("no_such_builtin_anywhere");
    g_loadedImage = BuildGame(true);
    CompiledGameLink_SetSource(LoadedGameLink);
    ASSERT_TRUE(RunnerLoadGame(nullptr)) << GameData_LastError();
    ASSERT_TRUE(GameData_ReadHeaderChunks(GameData_Data(), GameData_Size())) << GameData_LastError();
    RegisterBuiltins();
    // The earlier steps succeed. The unknown name is found when the references are resolved, and
    // the error text names it so that it can be traced.
    EXPECT_FALSE(LoadGameData());
    EXPECT_NE(GameData_LastError().find("no_such_builtin_anywhere"), std::string::npos) << GameData_LastError();
    GameData_Free();
    Object_Shutdown();
    Script_FreeAll();
    CompiledGameLink_SetSource(nullptr);
}

// ---- Loading faults ----------------------------------------------------------
// A data image of a header and these objects.
std::vector<uint8_t> ObjectsImage(const std::vector<datawin::Object>& objects)
{
    // Just the header and object chunks, which is enough because LoadObjects() looks for the
    // object chunk alone.
    datawin::DataWin w;
    datawin::AddHeader(w, datawin::Header{});
    datawin::AddObjects(w, objects);
    return w.Build();
}

// Loads the image's object chunk, as the game's load does.
bool LoadObjects(std::vector<uint8_t>& image)
{
    // The chunk's payload and the whole image are both passed: records are found by offsets from
    // the image's start.
    const ChunkAt objt = FindChunk(image, "OBJT");
    return Object_LoadChunk(image.data() + objt.payload, objt.length, image.data(),
                            static_cast<uint32_t>(image.size()));
}

TEST(ObjectLoad, ParentCycleFailsTheLoadWithAMessage)
{
    g_GameInfo.version = 15;
    g_console.clear();
    Console_SetTap(Tap, nullptr);
    namespace dw = datawin;
    std::vector<dw::Object> objects(3);
    objects[0].name = "o_a";
    // Object 0 names 2 as its parent and 2 names 0, with an empty slot between. Following parents
    // without a check would go round for ever.
    objects[0].parent = 2;
    objects[1].empty = true;
    objects[2].name = "o_b";
    objects[2].parent = 0;
    std::vector<uint8_t> image = ObjectsImage(objects);
    EXPECT_FALSE(LoadObjects(image));
    EXPECT_NE(g_console.find("form a cycle"), std::string::npos) << g_console;
    // Needed after a failed load too, as objects read before the failure may be left.
    Object_Shutdown();
    Console_SetTap(nullptr, nullptr);
}

TEST(ObjectLoad, EmptySlotsAndAddedObjects)
{
    g_GameInfo.version = 15;
    namespace dw = datawin;
    std::vector<dw::Object> objects(3);
    objects[0].name = "o_first";
    objects[1].empty = true;
    objects[2].name = "o_third";
    std::vector<uint8_t> image = ObjectsImage(objects);
    ASSERT_TRUE(LoadObjects(image));
    EXPECT_TRUE(Object_Exists(0));
    // An empty slot keeps its index, so later objects do not move up: o_third stays at 2 and the
    // count is 3.
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_TRUE(Object_Exists(2));
    EXPECT_EQ(Object_Count(), 3);
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_EQ(Object_FindByName("o_third"), 2);
    // A new object goes after the last slot and does not fill the empty one. Its name is made from
    // its index.
    EXPECT_EQ(Object_Add(), 3);
    EXPECT_STREQ(Object_GetName(3), "__newobject3");
    Object_Shutdown();
}

// The loaded objects' handlers and names live in the table's blocks: they
// must behave as heap ones through inheritance, run-time deletes and renames,
// handlers added at run time, and a second load in the same process (the
// address sanitizer sees any leak or use after free).
TEST(ObjectLoad, LoadedHandlersAndNamesOutliveRunTimeChanges)
{
    g_GameInfo.version = 15;
    namespace dw = datawin;
    std::vector<dw::Object> objects(3);
    objects[0].name = "o_base";
    // More handlers than one block holds, and a subtype listed twice (the
    // later record wins).
    for (int k = 0; k < 300; ++k)
        objects[0].events.push_back({ev_other, k, -1});
    // 300 other events and one step make 301 entries, because the repeated step shares its key
    // with the first. The code index -1 stands for no function; these handlers are looked up but
    // not run.
    objects[0].events.push_back({ev_step, 0, -1});
    objects[0].events.push_back({ev_step, 0, -1});
    objects[1].name = "o_kid";
    objects[1].parent = 0;
    objects[1].events = {{ev_create, 0, -1}, {ev_other, 7, -1}};
    objects[2].name = "o_other";
    objects[2].events = {{ev_collision, 0, -1}};
    std::vector<uint8_t> image = ObjectsImage(objects);
    // The second load meets objects that were renamed, deleted and added to by the first pass, and
    // must give the same results.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_TRUE(LoadObjects(image));
        CObject* base = Object_Get(0);
        CObject* kid = Object_Get(1);
        CObject* other = Object_Get(2);
        ASSERT_NE(base, nullptr);
        ASSERT_NE(kid, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(base->m_events.size(), 301u);
        // Steps of 37 take samples from 0 to 296, enough to reach handlers in more than one block.
        for (int k = 0; k < 300; k += 37)
            EXPECT_EQ(base->FindOwnEvent(ev_other, k)->m_owner, 0) << k;
        // Inherited entries point at the parent's records; the child's own stays its own.
        EXPECT_EQ(kid->FindEvent(ev_other, 5), base->FindOwnEvent(ev_other, 5));
        EXPECT_EQ(kid->FindOwnEvent(ev_other, 7)->m_owner, 1);
        // Compares pointers, not contents: inheriting shares the parent's record instead of
        // copying it.
        EXPECT_EQ(kid->FindEvent(ev_step, 0), base->FindOwnEvent(ev_step, 0));
        // The collision with o_base spreads to its child.
        EXPECT_EQ(other->FindEvent(ev_collision, 1), other->FindOwnEvent(ev_collision, 0));
        EXPECT_EQ(Object_FindByName("o_kid"), 1);

        // A handler added at run time is the object's own, from the heap.
        auto* added = new CEvent;
        // The owner is the object itself, which is what sets its own handlers apart from inherited
        // ones when the parent goes away.
        added->m_owner = 1;
        kid->m_events[Event_Key(ev_draw, 0)] = added;
        // A loaded name replaced, then taken away with its object.
        kid->SetName("o_renamed");
        // The old name must stop matching at once, or lookups would find an object by a name it no
        // longer has.
        EXPECT_EQ(Object_FindByName("o_kid"), -1);
        EXPECT_EQ(Object_FindByName("o_renamed"), 1);
        other->SetLoadedName("o_other_again");
        EXPECT_EQ(Object_FindByName("o_other_again"), 2);

        // The child still holds pointers to this object's records. Deleting it has to take those
        // entries out of the child while leaving the child's own ones, both loaded and added.
        Object_Delete(0);
        EXPECT_FALSE(Object_Exists(0));
        EXPECT_EQ(Object_FindByName("o_base"), -1);
        EXPECT_EQ(kid->FindEvent(ev_other, 5), nullptr);
        EXPECT_EQ(kid->FindEvent(ev_step, 0), nullptr);
        EXPECT_EQ(kid->FindOwnEvent(ev_other, 7)->m_owner, 1);
        EXPECT_EQ(kid->FindEvent(ev_draw, 0), added);
        // An object made at run time takes its handlers from the heap.
        const int made = Object_Add();
        // Index 0 is free after the delete but is not used again. The number is 3 in both passes
        // because a load starts the table over.
        EXPECT_STREQ(Object_GetName(made), "__newobject3");
    }
    Object_Shutdown();
}

TEST(ObjectLoad, TruncatedChunkIsRefused)
{
    g_GameInfo.version = 15;
    namespace dw = datawin;
    std::vector<dw::Object> objects(1);
    objects[0].name = "o_only";
    objects[0].events = {{ev_step, 0, 0}};
    std::vector<uint8_t> image = ObjectsImage(objects);
    ChunkAt objt = FindChunk(image, "OBJT");
    // The record's event-type count points far past the file.
    uint32_t record;
    // The chunk's data starts with the object count, then one offset per object, so the first
    // object's offset is 4 bytes in. It counts from the start of the image.
    memcpy(&record, image.data() + objt.payload + 4, 4);
    const uint32_t huge = 0x40000000;
    // 0x40000000 entries of 4 bytes are 2 to the 32nd, which wraps to 0 in 32-bit arithmetic. A
    // bounds check done that way would let the count pass.
    memcpy(image.data() + record + 80, &huge, 4);
    EXPECT_FALSE(LoadObjects(image));
    Object_Shutdown();
}

// An event list that leaves the file refuses the load, whether its offset
// leaves the file (its count cannot be read) or its count runs past it; the
// message says which read failed. The lists before it, empty or not, load.
TEST(ObjectLoad, EventListLeavingTheFileIsRefused)
{
    g_GameInfo.version = 15;
    Console_SetTap(Tap, nullptr);
    namespace dw = datawin;
    struct Case
    {
        const char* what;
        // Picks the slot in the record's table of list offsets that is changed; the table has one
        // slot per event type.
        int type;
        // The list's new offset, this far before the file's end; ~0u: its count is damaged instead.
        uint32_t offsetFromEnd;
    };
    const Case cases[] = {
        {"offset at the end", 5, 0},
        {"offset in the last bytes", 8, 2},
        {"count past the end", 3, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_console.clear();
        std::vector<dw::Object> objects(1);
        objects[0].name = "o_only";
        // The damage is in type 3 or later, so the create list ahead of it is read first and has
        // to be released when the load fails.
        objects[0].events = {{ev_create, 0, -1}, {ev_step, 0, -1}, {ev_step, 1, -1}};
        std::vector<uint8_t> image = ObjectsImage(objects);
        ChunkAt objt = FindChunk(image, "OBJT");
        uint32_t record;
        memcpy(&record, image.data() + objt.payload + 4, 4);
        // The list offsets follow the event-type count, after the physics fields.
        const uint32_t slot = record + 84 + static_cast<uint32_t>(c.type) * 4;
        uint32_t list;
        // For type 5 the slot is 84 + 5 x 4 = 104 bytes into the record. What it holds is the
        // list's offset from the start of the image.
        memcpy(&list, image.data() + slot, 4);
        std::string message;
        if (c.offsetFromEnd != ~0u) {
            // With 0 the list starts at the very end; with 2 it starts inside the file, but two
            // bytes of its 4-byte count lie outside.
            const uint32_t moved = static_cast<uint32_t>(image.size()) - c.offsetFromEnd;
            memcpy(image.data() + slot, &moved, 4);
            message = "32-bit value at offset " + std::to_string(moved) + " (4 bytes) lies outside the data";
        } else {
            const uint32_t huge = 0x40000000;
            memcpy(image.data() + list, &huge, 4);
            // 1073741824 is 0x40000000 in decimal, and the records start 4 bytes into the list,
            // after its count.
            message = "1073741824 records of 4 bytes at offset " + std::to_string(list + 4) + " run past the end";
        }
        EXPECT_FALSE(LoadObjects(image));
        EXPECT_NE(g_console.find(message), std::string::npos) << g_console;
        // Done in each round, so that a refused load leaves nothing for the next case.
        Object_Shutdown();
    }
    Console_SetTap(nullptr, nullptr);
}

TEST(Timelines, MomentSearchesAndEdits)
{
    CTimeLine tl;
    tl.AddScriptMoment(10, 1);
    tl.AddScriptMoment(30, 2);
    // Both searches return an index, not a time. When nothing fits, the forward one gives the
    // count, here 2, and the backward one gives -1.
    EXPECT_EQ(tl.FirstAtOrAfter(10), 0);
    EXPECT_EQ(tl.FirstAtOrAfter(10.5), 1);
    EXPECT_EQ(tl.FirstAtOrAfter(31), 2);
    EXPECT_EQ(tl.LastAtOrBefore(9), -1);
    EXPECT_EQ(tl.LastAtOrBefore(30), 1);
    // Added last but placed by time, so it takes index 1 and the moment at 30 moves to 2.
    tl.AddScriptMoment(20, 5);
    EXPECT_EQ(tl.GetMomentTime(1), 20);
    // A script moment stores its script as index x 2 + 1, so script 5 becomes 11 and the low bit
    // marks it as a script.
    EXPECT_EQ(tl.GetMomentEvent(1), 5u * 2 + 1);
    // No moment is at 25, so nothing is removed. Clearing takes an exact time, not the nearest
    // one.
    tl.ClearMoment(25);
    EXPECT_EQ(tl.GetMomentCount(), 3);
    tl.ClearMoment(10);
    EXPECT_EQ(tl.GetMomentCount(), 2);
    EXPECT_EQ(tl.GetMomentTime(0), 20);
    // Starts from an empty table, so that the four timelines added below take 0 to 3 and the next
    // is 4.
    TimeLine_FreeAll();
    for (int i = 0; i < 4; ++i)
        TimeLine_Add();
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_GetName(4), "__newtimeline4");
    EXPECT_TRUE(TimeLine_Delete(4));
    // A deleted timeline cannot be deleted twice; the second call returns false and the name is
    // already the fixed text.
    EXPECT_FALSE(TimeLine_Delete(4));
    EXPECT_STREQ(TimeLine_GetName(4), "<undefined>");
    TimeLine_FreeAll();
}

}  // namespace

namespace {

// Objects A (0) handles collisions with B (1); B has children B1 (2) and B2 (3);
// B2 declares its own collision with A; C (4) has parent B1.
std::vector<uint8_t> CollisionGame()
{
    namespace dw = datawin;
    // A and B2 are linked from both sides: A handles B, which covers its descendants, and B2
    // handles A. The tests need that overlap to check that the pair is not entered twice.
    dw::DataWin w;
    dw::AddHeader(w, dw::Header{});
    std::vector<dw::Object> o(5);
    o[0].name = "o_a";
    o[0].events = {{ev_collision, 1, 0}};
    o[1].name = "o_b";
    o[2].name = "o_b1";
    o[2].parent = 1;
    o[3].name = "o_b2";
    o[3].parent = 1;
    o[3].events = {{ev_collision, 0, 0}};
    o[4].name = "o_c";
    o[4].parent = 2;
    dw::AddObjects(w, o);
    return w.Build();
}

TEST(ObjectLinks, CollisionHandlersSpreadToDescendantsAndPairsAreUnique)
{
    g_GameInfo.version = 15;
    g_GameInfo.featureMask = ~uint64_t(0);
    std::vector<uint8_t> image = CollisionGame();
    ASSERT_TRUE(LoadObjects(image));
    CObject* a = Object_Get(0);
    CEvent* handler = a->FindEvent(ev_collision, 1);
    ASSERT_NE(handler, nullptr);
    // Object 4 is reached through object 2, so the handler has to spread past direct children. The
    // same record serves all three.
    for (int d : {2, 3, 4})
        EXPECT_EQ(a->FindEvent(ev_collision, d), handler) << d;
    // A child inherits its parent's collision handlers; an own one wins.
    EXPECT_NE(Object_Get(3)->FindEvent(ev_collision, 0), nullptr);
    // Owner 3 shows that this is the handler B2 declares itself.
    EXPECT_EQ(Object_Get(3)->FindEvent(ev_collision, 0)->m_owner, 3);
    EXPECT_TRUE(Object_Get(4)->IsDescendantOf(1));
    EXPECT_FALSE(Object_Get(1)->IsDescendantOf(4));

    ObjectLists_Build();
    int pairsOf0and3 = 0;
    for (int k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& p = g_CollisionPairs[k];
        // A pair may be stored either way round, so both orders are counted.
        if ((p.i == 0 && p.j == 3) || (p.i == 3 && p.j == 0)) ++pairsOf0and3;
    }
    EXPECT_EQ(pairsOf0and3, 1);
    EXPECT_NE(a->m_flags & kObjCollisionPair, 0);
    ObjectLists_Free();
    Object_Shutdown();
}

TEST(ObjectLinks, IteratorFindsInstancesOfDescendantsAndPendingChanges)
{
    g_GameInfo.version = 15;
    std::vector<uint8_t> image = CollisionGame();
    ASSERT_TRUE(LoadObjects(image));
    auto* b1 = new CInstance(0, 0, 100001, 2, true);
    auto* c = new CInstance(0, 0, 100002, 4, true);
    // An instance of another object whose change to B is pending.
    auto* changing = new CInstance(0, 0, 100003, 0, true);
    // Changed by hand: the instance still sits in the lists of object 0 although its index says 1.
    // The list of pending changes is what lets a search for object 1 find it.
    changing->m_objectIndex = 1;
    Instance_State.changeObject.Add(changing);

    std::vector<CInstance*> found;
    for (CInstanceIterator it(1, nullptr, nullptr, false); CInstance* inst = it.Current();) {
        // The instance is fetched first and the iterator moved on before it is used, so the body
        // would not depend on the instance staying in the list.
        it.Next();
        found.push_back(inst);
    }
    // Instances of the descendants come first and the pending one last. Object 1 itself has none
    // of its own.
    EXPECT_EQ(found, (std::vector<CInstance*>{b1, c, changing}));

    // `with` over the object collects them, each once, and visits them backwards.
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<CInstance*> seen;
    for (kit::With w(self, other, 1); w.Next();)
        seen.push_back(self);
    EXPECT_EQ(seen, (std::vector<CInstance*>{changing, c, b1}));

    // Undoes the change before deleting: the pending list must not keep a dead instance, and the
    // index must again match the object whose lists it is entered in.
    Instance_State.changeObject.Remove(changing);
    changing->m_objectIndex = 0;
    delete changing;
    delete c;
    delete b1;
    Object_Shutdown();
}

}  // namespace

namespace {

TEST(Kit, GlobalSlotsAndTolerantComparisons)
{
    KTObjectBase* global = KTObjectBase_Alloc(4, KTOBJECT_KIND_UNSET, true);
    g_pGlobal = global;
    RValue* slot = kit::GlobalSlot(2);
    ASSERT_NE(slot, nullptr);
    *slot = RValue_Real(7);
    // Asks for the slot again instead of using the pointer, which shows that both calls reach the
    // same storage.
    EXPECT_EQ(kit::GlobalSlot(2)->val, 7.0);
    g_pGlobal = nullptr;

    struct Case
    {
        double a, b;
        bool equal, less;
    };
    // The first and third pairs differ slightly as doubles, 0.1 + 0.2 being a little above 0.3.
    // They count as equal, and so as not less, which keeps the two comparisons from both being
    // true.
    for (const Case& c :
         {Case{1.0, 1.0 + 1e-12, true, false}, Case{1.0, 2.0, false, true}, Case{0.3, 0.1 + 0.2, true, false}}) {
        EXPECT_EQ(kit::Equal(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(kit::Less(c.a, c.b), c.less) << c.a << " " << c.b;
    }
    // True starts above one half: 0.5 itself is false, so this is not the test against zero that
    // C++ uses.
    EXPECT_TRUE(kit::Truth(0.51));
    EXPECT_FALSE(kit::Truth(0.5));
}

}  // namespace
