// A room with objects, sprites made from pixel rows and instances, without
// game data: the collision tests, the tree, motion and the commands run on it.
#pragma once

#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Reset.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class CollisionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Engine_Reset();
        g_InstanceVariableCount = 8;
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        Object_Init();
        Sprite_FreeAll();
        SetTree(true);
        m_room = new CRoom();
        m_room->m_width = 640;
        m_room->m_height = 480;
        Run_Room = m_room;
        CollisionTree_Reset();
        g_bGameRunning = true;  // errors report and return
        g_bHeadless = true;
    }

    void TearDown() override
    {
        Run_Room = nullptr;
        delete m_room;  // deletes its instances
        Sprite_FreeAll();
        Engine_Reset();
        Variable_FreeTables();
        Code_Variable_Free();
        Error_Reset();
    }

    static void SetTree(bool on)
    {
        if (on)
            g_Options.flags |= OPT_COLLISION_TREE;
        else
            g_Options.flags &= ~uint64_t(OPT_COLLISION_TREE);
    }

    // A sprite of one frame per picture: '#' solid, '.' clear.
    static int AddSprite(const std::vector<std::vector<std::string>>& frames, int originX = 0, int originY = 0,
                         bool precise = true)
    {
        const int index = Sprite_AddEmpty();
        CSprite* s = Sprite_Get(index);
        std::vector<CBitmap32> bitmaps;
        for (const auto& rows : frames) {
            const auto h = int32_t(rows.size()), w = int32_t(rows[0].size());
            std::vector<uint32_t> words;
            for (const std::string& row : rows)
                for (char c : row)
                    words.push_back(c == '#' ? 0xFFFFFFFFu : 0x00FFFFFFu);
            bitmaps.emplace_back(reinterpret_cast<const uint8_t*>(words.data()), w, h);
        }
        s->m_originX = originX;
        s->m_originY = originY;
        s->m_precise = precise;
        s->SetFrameBitmaps(std::move(bitmaps));
        return index;
    }

    // A solid block of w x h pixels.
    static int AddBlock(int w, int h, int originX = 0, int originY = 0, bool precise = false)
    {
        return AddSprite({std::vector<std::string>(size_t(h), std::string(size_t(w), '#'))}, originX, originY, precise);
    }

    static int AddObject(int sprite = -1, bool solid = false)
    {
        const int index = Object_Add();
        CObject* o = Object_Get(index);
        o->m_spriteIndex = sprite;
        if (solid) o->m_flags |= kObjSolid;
        return index;
    }

    CInstance* Spawn(int object, float x, float y) { return m_room->CreateInstance(x, y, object); }

    // Gives the object a collision event with the other object that runs fn,
    // and builds the pair marks and lists as the game's start does.
    void AddCollisionEvent(int object, int otherObject, TSLEventFunction fn)
    {
        AddEvent(object, ev_collision, otherObject, fn);
    }
    void AddEvent(int object, int type, int subtype, TSLEventFunction fn)
    {
        m_rows.push_back(std::make_unique<CompiledFunctionEntry>(CompiledFunctionEntry{"collision", fn, nullptr}));
        // The event owns its code entry, as one loaded from the file does.
        auto* code = new CCode(-1, 0);
        code->m_compiled = m_rows.back().get();
        auto* event = new CEvent();
        event->m_code = code;
        event->m_owner = object;
        Object_Get(object)->m_events[Event_Key(type, subtype)] = event;
        ObjectLists_Build();
    }

    CRoom* m_room = nullptr;
    std::vector<std::unique_ptr<CompiledFunctionEntry>> m_rows;
};
