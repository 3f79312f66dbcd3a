// Pieces shared by the physics world's source files only.
#pragma once

#include "Physics/PhysicsWorld.h"

// The library's filter words are 16 bits; the engine's 32-bit category and
// mask live in the fixture's user data word (category low, mask high).
// (The library's user-data getters are not const.)
inline uint32_t Physics_FixtureCategory(const b2Fixture* f)
{
    return uint32_t(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}
inline uint32_t Physics_FixtureMask(const b2Fixture* f)
{
    return uint32_t(uint64_t(const_cast<b2Fixture*>(f)->GetUserData().pointer) >> 32);
}

inline CInstance* Physics_BodyInstance(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// True when the world may take bodies and joints now (not inside a step).
inline bool Physics_Unlocked(const CPhysicsWorld* w) { return w != nullptr && w->world != nullptr && !w->world->IsLocked(); }

bool Physics_Finite(float v);
bool Physics_Finite(b2Vec2 v);
// The live worlds, so that a body's release can tell whether its world still exists.
bool Physics_WorldAlive(const CPhysicsWorld* world);
// Worlds ended so far (it only grows): while it stands still, every world alive before still is.
extern uint32_t g_PhysicsWorldsEnded;
// The joint records of a world, dropped without touching the library (the
// world's own deletion destroys its joints).
void PhysicsJoint_ForgetWorld(const CPhysicsWorld* world);
void PhysicsDebugRender_Delete(PhysicsDebugRender* render);
void PhysicsFixture_Reset();
void PhysicsJoint_Reset();
