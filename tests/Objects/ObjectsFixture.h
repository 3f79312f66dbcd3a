// A room with objects and instances, the built-in variable table and the name tables.
#pragma once

#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Each test starts with a fresh room, object list and variable tables, all reached through
// globals, and TearDown undoes them. Instances made by Spawn belong to the fixture, so a test must
// not delete them.
class ObjectsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_InstanceVariableCount = 8;
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        Object_Init();
        m_room = new CRoom();
        Run_Room = m_room;
        Error_Reset();
        g_bGameRunning = true;  // errors report and return instead of ending the process
    }

    void TearDown() override
    {
        // An instance is taken out of both room lists and the id table before it is deleted, as
        // those hold plain pointers to it. A test may have deactivated it, so both lists are
        // tried. This needs the room, which therefore goes later.
        for (CInstance* i : m_instances) {
            m_room->m_Active.Remove(i);
            m_room->m_Deactive.Remove(i);
            InstanceIdTable_Delete(i->m_id);
            delete i;
        }
        m_instances.clear();
        Run_Room = nullptr;
        delete m_room;
        Object_Shutdown();
        Variable_FreeTables();
        Code_Variable_Free();
        Error_Reset();
    }

    // A new object; parent -1 for none.
    int AddObject(int parent = -1)
    {
        int index = Object_Add();
        if (parent >= 0) {
            CObject* o = Object_Get(index);
            // The parent link is kept three ways, as index, as pointer and as an entry in the
            // parent's child list, and all of them must agree.
            o->m_parentIndex = parent;
            o->m_parent = Object_Get(parent);
            o->m_parent->AddChild(o);
        }
        return index;
    }

    CInstance* Spawn(int objectIndex, float depth = 0.0f)
    {
        // Ids count up from 100000, and the position (10, 20) is relied on by tests that check an
        // instance was left untouched.
        auto* i = new CInstance(10.0f, 20.0f, m_nextId++, objectIndex, true);
        i->m_depth = depth;
        InstanceIdTable_Insert(i->m_id, i);
        m_room->m_Active.InsertByDepth(i);
        m_instances.push_back(i);
        return i;
    }

public:
    // Reads a built-in row by name.
    static RValue Read(CInstance* self, const char* name, int index = ARRAY_INDEX_NONE)
    {
        // The caller owns the result and must free it when it may hold a string.
        RValue out;
        Variable_GetValue(self, Variable_BuiltIn_Find(name), index, &out);
        return out;
    }

    // Takes over the value: it is freed here after the call, so a caller can pass a temporary
    // string and must not free it again.
    static bool Write(CInstance* self, const char* name, RValue value, int index = ARRAY_INDEX_NONE)
    {
        bool ok = Variable_SetValue(self, Variable_BuiltIn_Find(name), index, &value);
        RValue_Free(&value);
        return ok;
    }

protected:
    static std::string LastError() { return Error_GetLastMessage(); }
    // Clears the last error so the next report is seen (a fatal one stops later reports).
    static void ForgetErrors()
    {
        Error_Reset();
        g_bGameRunning = true;
    }

    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
    int m_nextId = 100000;
};
