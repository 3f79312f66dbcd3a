// A small room on the software device with the action family registered in
// the function table: self is an instance of an object with an 8 x 8 sprite,
// and actions are called through the gateway with self as compiled game code
// calls them. Built-ins that the actions reach by name and whose families are
// not part of this fixture (particles, effects, resource replacement) are
// replaced by recorders that log each call.
#pragma once

#include "Code/Code_Conversion.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Drawing/DrawingFixture.h"
#include "Function/Function_Action.h"
#include "Function/Function_Game.h"
#include "Function/Function_Interaction.h"
#include "IO/LoadSave.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Internal.h"
#include "Runner/Main.h"
#include "Runner/Runner_Reset.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One logged call of a recorder: "name(a,b,...)" with the numbers as %g.
extern std::vector<std::string> g_ActionCalls;
// Registers recorders under the names of the particle, effect and resource
// replacement built-ins. The creating ones answer 7, 8, 9, ... in turn.
void Actions_RegisterRecorders();
// Forgets the logged calls; the next created index is 7 again.
void Actions_ResetRecorders();

class ActionsTest : public DrawingTest
{
public:
    void SetUp() override
    {
        width = 64;
        height = 64;
        goldenFolder = "/tests/Actions/golden/";
        Engine_Reset();
        g_InstanceVariableCount = 8;
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        Object_Init();
        Sprite_FreeAll();
        std::string patternText = TestTempPath("velocara-actions-XXXXXX");
        char* pattern = patternText.data();
        saveFolder = mkdtemp(pattern);
        Runner_SetSaveDirectoryCache(saveFolder + "/");
        LoadSave_Reset();
        DrawingTest::SetUp();
        InitFunctions_Game();
        InitFunctions_Interaction();
        InitFunctions_Action();
        Actions_RegisterRecorders();
        g_ActionCalls.clear();
        g_GameState = GameStateValues();
        Object_EventState.argumentRelative = false;
        block = AddBlock(8, 8, 0xFF00FF00u);
        thing = AddObject(block);
        wall = AddObject(block, true);
        NewRoom();
    }

    void TearDown() override
    {
        Object_EventState.argumentRelative = false;
        Run_Room = nullptr;
        delete m_room;
        m_room = nullptr;
        Sprite_FreeAll();
        DrawingTest::TearDown();
        Engine_Reset();
        Variable_FreeTables();
        Code_Variable_Free();
        Error_Reset();
        LoadSave_Reset();
        Runner_SetSaveDirectoryCache("");
        std::filesystem::remove_all(saveFolder);
    }

    // A fresh 640 x 480 room holding only self, an instance of `thing` at (100, 100).
    void NewRoom()
    {
        Run_Room = nullptr;
        delete m_room;
        m_room = new CRoom();
        m_room->m_width = 640;
        m_room->m_height = 480;
        Run_Room = m_room;
        CollisionTree_Reset();
        self = Spawn(thing, 100, 100);
    }

    // A sprite of one frame, w x h pixels of one colour, ready to draw.
    static int AddBlock(int w, int h, uint32_t colour)
    {
        const int index = Sprite_AddEmpty();
        CSprite* s = Sprite_Get(index);
        const std::vector<uint32_t> pixels(size_t(w) * size_t(h), colour);
        std::vector<CBitmap32> frames;
        frames.emplace_back(reinterpret_cast<const uint8_t*>(pixels.data()), w, h);
        s->m_precise = false;
        s->SetFrameBitmaps(std::move(frames));
        s->CreateRuntimeTextures();
        s->BuildOwnedEntries();
        return index;
    }

    static int AddObject(int sprite, bool solid = false)
    {
        const int index = Object_Add();
        CObject* o = Object_Get(index);
        o->m_spriteIndex = sprite;
        if (solid) o->m_flags |= kObjSolid;
        ObjectLists_Build();
        return index;
    }

    CInstance* Spawn(int object, float x, float y) { return m_room->CreateInstance(x, y, object); }

    // Gives the object an event handler that runs fn.
    void AddEvent(int object, int type, int subtype, TSLEventFunction fn)
    {
        m_rows.push_back(std::make_unique<CompiledFunctionEntry>(CompiledFunctionEntry{"event", fn, nullptr}));
        // The event owns its code entry, as one loaded from the file does.
        auto* code = new CCode(-1, 0);
        code->m_compiled = m_rows.back().get();
        auto* event = new CEvent();
        event->m_code = code;
        event->m_owner = object;
        Object_Get(object)->m_events[Event_Key(type, subtype)] = event;
        ObjectLists_Build();
    }

    // Calls an action through the gateway with self. The arguments are the
    // call's own and are released after it; the result is the caller's.
    RValue Act(const char* name, std::initializer_list<RValue> args)
    {
        return FunctionsFixture::Call(name, args, self);
    }
    RValue Act(const char* name, ArgList& args) { return FunctionsFixture::CallList(name, args, self); }
    void Do(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Act(name, args);
        RValue_Free(&r);
    }
    double Ask(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Act(name, args);
        EXPECT_EQ(r.Kind(), RValueKind::Number) << name;
        const double d = r.val;
        RValue_Free(&r);
        return d;
    }
    static RValue N(double d) { return RValue_Real(d); }
    static RValue S(const char* text) { return FunctionsFixture::Str(text); }
    static void Relative(bool on) { Object_EventState.argumentRelative = on; }

    using DrawingTest::At;
    using DrawingTest::Count;
    using DrawingTest::kBackground;
    using GraphicsTest::height;
    using GraphicsTest::output;
    using GraphicsTest::width;

    std::string saveFolder;
    CRoom* m_room = nullptr;
    CInstance* self = nullptr;
    int block = -1, thing = -1, wall = -1;
    std::vector<std::unique_ptr<CompiledFunctionEntry>> m_rows;
};
