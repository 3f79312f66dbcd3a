// A room with a physics world, objects and instances, and the physics family
// registered: built-ins are called through the gateway as game code calls
// them, with the calling instance as self.
#pragma once

#include "Collisions/CollisionFixture.h"
#include "Functions/FunctionsFixture.h"
#include "Physics/Physics.h"
#include "Physics/PhysicsWorld.h"
#include "Run/Run.h"

#include <initializer_list>
#include <string>

class PhysicsTest : public CollisionFixture
{
public:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        Function_Clear();
        Physics_Shutdown();
        InitFunctions_Physics();
        FunctionsFixture::ForgetErrors();
        m_room->m_speed = 60;
        Call("physics_world_create", {0.1});
        world = m_room->m_pPhysicsWorldObj;
        ASSERT_NE(world, nullptr);
        world->updateSpeed = 60;
    }
    void TearDown() override
    {
        Physics_RoomDeleteWorld(m_room);
        Physics_Shutdown();
        Function_Clear();
        CollisionFixture::TearDown();
    }

    // A built-in with real arguments; the result as a number (undefined: NaN).
    static double Call(const char* name, std::initializer_list<double> args, CInstance* self = nullptr)
    {
        std::vector<RValue> values;
        for (double d : args)
            values.push_back(RValue_Real(d));
        RValue r = FunctionsFixture::CallValues(name, values, self);
        const double d = r.Kind() == RValueKind::Number ? r.val : std::nan("");
        RValue_Free(&r);
        return d;
    }
    static std::string TakeError() { return FunctionsFixture::TakeError(); }

    // A fixture template: a box of half extents (w, h) pixels, or a circle of radius w when h is 0.
    static int Template(float w, float h, float density, float restitution = 0.0f, float friction = 0.2f)
    {
        const int f = int(Call("physics_fixture_create", {}));
        if (h == 0)
            Call("physics_fixture_set_circle_shape", {double(f), w});
        else
            Call("physics_fixture_set_box_shape", {double(f), w, h});
        Call("physics_fixture_set_density", {double(f), density});
        Call("physics_fixture_set_restitution", {double(f), restitution});
        Call("physics_fixture_set_friction", {double(f), friction});
        return f;
    }

    // An instance of the object at (x, y) with the template bound to it.
    CInstance* Body(int object, float x, float y, int fixture)
    {
        CInstance* i = Spawn(object, x, y);
        Call("physics_fixture_bind", {double(fixture), -1}, i);
        return i;
    }

    static CPhysicsObject* Po(CInstance* i) { return static_cast<CPhysicsObject*>(i->PhysicsObject()); }

    // Frames of the world at the room speed.
    void Frames(int n)
    {
        for (int k = 0; k < n; ++k)
            Physics_UpdateRoom(m_room, false);
    }

    CPhysicsWorld* world = nullptr;
};
