// An instance's body: bound fixtures, forces, velocities and transforms.
#include "Physics/Physics_Internal.h"

#include "Code/Instance.h"

#include <cmath>

// Wraps one library body for an instance and carries the requests made on it. The constructor
// starts previousPosition at the body's present place. Forces, impulses and torques act on dynamic
// bodies only, and non-finite numbers are dropped before they reach the solver. Calls that change
// the body's type, transform, mass or fixtures also need an unlocked world, because the library
// forbids them during a step. Destruction removes the joint records first, then the body.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, int32_t cat, float ox, float oy)
    : world(w), body(b), offsetX(ox), offsetY(oy), previousPosition(b->GetPosition()), category(cat)
{
}

CPhysicsObject::~CPhysicsObject()
{
    // The world is tested for being alive before its lock is read, since it may have ended before
    // this object.
    if (body != nullptr && Physics_WorldAlive(world) && Physics_Unlocked(world)) {
        // The body's joints leave the joint table before the body takes them
        // with it. Deleting one may take a gear over it too, which can be the
        // next joint of this body, so the list is searched afresh each time.
        for (;;) {
            PhysicsJoint* record = nullptr;
            for (b2JointEdge* e = body->GetJointList(); e != nullptr && record == nullptr; e = e->next)
                record = PhysicsJoint_FindByLibraryJoint(e->joint);
            // The loop ends when no joint left on the body has a record, so PhysicsJoint_Delete
            // must take the record out of the table.
            if (record == nullptr) break;
            PhysicsJoint_Delete(world, record->id);
        }
        world->DestroyBody(this);
    }
    fixtures.clear();
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    // The number is used up even when the fixture is not found on this body. In that case nothing
    // is stored and Fixture(id) returns null.
    const int32_t id = nextFixtureId++;
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
        if (f == fixture) fixtures[id] = fixture;
    return id;
}

b2Fixture* CPhysicsObject::Fixture(int32_t id) const
{
    auto it = fixtures.find(id);
    return it != fixtures.end() ? it->second : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    b2Fixture* f = Fixture(id);
    if (f == nullptr || body == nullptr || !Physics_Unlocked(world)) return false;
    // Contact records hold plain fixture pointers. They are nulled before the fixture is
    // destroyed, and DispatchContacts then skips those records.
    world->ClearFixtureContacts(f);
    body->DestroyFixture(f);
    fixtures.erase(id);
    return true;
}

void CPhysicsObject::ApplyForce(b2Vec2 point, b2Vec2 force)
{
    if (body == nullptr || body->GetType() != b2_dynamicBody || !Physics_Finite(point) || !Physics_Finite(force)) return;
    body->ApplyForce(force, point, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 point, b2Vec2 impulse)
{
    if (body == nullptr || body->GetType() != b2_dynamicBody || !Physics_Finite(point) || !Physics_Finite(impulse))
        return;
    body->ApplyLinearImpulse(impulse, point, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 point, b2Vec2 force)
{
    if (body == nullptr) return;
    // The point is turned and moved, the force only turned. For a body at (10, 0) turned by 90
    // degrees, local point (1, 0) becomes (10, 1) and force (1, 0) becomes (0, 1).
    ApplyForce(b2Mul(body->GetTransform(), point), b2Mul(body->GetTransform().q, force));
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse)
{
    if (body == nullptr) return;
    ApplyImpulse(b2Mul(body->GetTransform(), point), b2Mul(body->GetTransform().q, impulse));
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (body == nullptr || body->GetType() != b2_dynamicBody || !Physics_Finite(torque)) return;
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (body == nullptr || body->GetType() != b2_dynamicBody || !Physics_Finite(impulse)) return;
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetLinearVelocity(float x, float y)
{
    if (body == nullptr || !Physics_Finite(b2Vec2(x, y))) return;
    // The library ignores a velocity on a static body, so a non-zero one first makes the body
    // kinematic. If the world is locked the type cannot change and the whole call is dropped. A
    // zero velocity leaves the body static.
    if ((x != 0.0f || y != 0.0f) && body->GetType() == b2_staticBody) {
        if (!Physics_Unlocked(world)) return;
        body->SetType(b2_kinematicBody);
    }
    body->SetLinearVelocity(b2Vec2(x, y));
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degrees)
{
    const float w = degrees * kPhysicsPi / 180.0f;
    if (body == nullptr || !Physics_Finite(w)) return;
    body->SetAngularVelocity(w);
    body->SetAwake(true);
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (body == nullptr || !Physics_Finite(b2Vec2(x, y)) || !Physics_Unlocked(world)) return;
    // This places the body directly, without sweeping through what lies between. The current angle
    // is passed back in because SetTransform sets both.
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    const float a = degrees * kPhysicsPi / 180.0f;
    if (body == nullptr || !Physics_Finite(a) || !Physics_Unlocked(world)) return;
    body->SetTransform(body->GetPosition(), a);
    body->SetAwake(true);
}

void CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia)
{
    if (body == nullptr || !Physics_Unlocked(world) || !Physics_Finite(mass) || !Physics_Finite(b2Vec2(cx, cy)) ||
        !Physics_Finite(inertia))
        return;
    b2MassData md;
    md.mass = mass;
    md.center.Set(cx, cy);
    // The library asserts on a positive rotational inertia at or below what
    // the centre's offset already gives; such a value is treated as none.
    md.I = inertia;
    // With mass 2 and centre (3, 0) the offset accounts for 2 * 9 = 18. An inertia of 10 therefore
    // becomes 0, while 20 is kept.
    if (inertia > 0.0f && inertia - mass * b2Dot(md.center, md.center) <= 0.0f) md.I = 0.0f;
    body->SetMassData(&md);
}
