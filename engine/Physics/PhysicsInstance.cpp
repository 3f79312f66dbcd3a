// The built-in physics variables of an instance, read from and written to its
// body, and the process-wide tables freed at the end.
#include "Physics/Physics_Internal.h"

#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Physics/Physics.h"

#include <cmath>

namespace {

// The rows in the order of the built-in physics variables.
enum Row
{
    // The numbering starts at 0 and has no gaps, so kSpeed is 17 and kNormalY is 27. Callers pass
    // the row as a plain int, so a name added or moved in the middle renumbers those after it.
    kRotation,
    kPositionX,
    kPositionY,
    kAngularVelocity,
    kLinearVelocityX,
    kLinearVelocityY,
    kSpeedX,
    kSpeedY,
    kAngularDamping,
    kLinearDamping,
    kBullet,
    kFixedRotation,
    kActive,
    kMass,
    kInertia,
    kComX,
    kComY,
    kSpeed,
    kDynamic,
    kKinematic,
    kSleeping,
    kPositionXPrevious,
    kPositionYPrevious,
    kCollisionPoints,
    kCollisionX,
    kCollisionY,
    kNormalX,
    kNormalY,
};

// Gives the instance's physics object only when it can be used: it must exist, have a body and
// belong to a living world. The tests run left to right, so the object is not read before it is
// known to be there.
CPhysicsObject* ObjectOf(CInstance* i)
{
    auto* po = static_cast<CPhysicsObject*>(i->PhysicsObject());
    return po != nullptr && po->body != nullptr && Physics_WorldAlive(po->world) ? po : nullptr;
}

}  // namespace

// Reads one variable into out. When there is no usable body, the row is unknown or the contact
// index finds nothing, it returns early and out keeps whatever the caller had put there.
void Physics_GetInstanceProperty(CInstance* instance, int row, int index, RValue* out)
{
    CPhysicsObject* po = ObjectOf(instance);
    if (po == nullptr) return;
    b2Body* b = po->body;
    // Lengths are divided by the world's scale to get back to room units: with a scale of 0.5, inv
    // is 2 and a body at x = 10 reads as 20.
    const float inv = 1.0f / po->world->scale;
    const float toDeg = 180.0f / kPhysicsPi;
    double v = 0.0;
    CPhysicsWorld* w = Physics_CurrentWorld();
    float x = 0.0f, y = 0.0f;
    switch (row) {
    case kRotation: v = b->GetAngle() * toDeg; break;
    case kPositionX: v = b->GetPosition().x * inv; break;
    case kPositionY: v = b->GetPosition().y * inv; break;
    case kAngularVelocity: v = b->GetAngularVelocity() * toDeg; break;
    case kLinearVelocityX:
    case kSpeedX: v = b->GetLinearVelocity().x * inv; break;
    case kLinearVelocityY:
    case kSpeedY: v = b->GetLinearVelocity().y * inv; break;
    case kAngularDamping: v = b->GetAngularDamping(); break;
    case kLinearDamping: v = b->GetLinearDamping(); break;
    case kBullet: v = b->IsBullet(); break;
    case kFixedRotation: v = b->IsFixedRotation(); break;
    case kActive: v = b->IsEnabled(); break;
    case kMass: v = b->GetMass(); break;
    case kInertia: v = b->GetInertia(); break;
    case kComX: v = b->GetWorldCenter().x * inv; break;
    case kComY: v = b->GetWorldCenter().y * inv; break;
    // The length of the velocity, not a signed speed: (3, 4) at a scale of 0.5 gives 5 * 2 = 10.
    case kSpeed: v = b->GetLinearVelocity().Length() * inv; break;
    case kDynamic: v = b->GetType() == b2_dynamicBody; break;
    case kKinematic: v = b->GetType() == b2_kinematicBody; break;
    case kSleeping: v = !b->IsAwake(); break;
    case kPositionXPrevious: v = po->previousPosition.x * inv; break;
    case kPositionYPrevious: v = po->previousPosition.y * inv; break;
    // Contacts are asked of the current world, which may be absent; the count is then 0.
    case kCollisionPoints: v = w != nullptr ? w->GetContactPointCount(instance) : 0; break;
    case kCollisionX:
    case kCollisionY:
        if (w == nullptr || !w->GetContactPoint(instance, index, x, y)) return;
        v = row == kCollisionX ? x : y;
        break;
    case kNormalX:
    case kNormalY:
        if (w == nullptr || !w->GetContactNormal(instance, index, x, y)) return;
        v = row == kNormalX ? x : y;
        break;
    default: return;
    }
    *out = RValue_Real(v);
}

// Writes one variable and tells whether it was taken. Rows without a case, such as mass, the
// centre of mass and the contact rows, can only be read and give false.
bool Physics_SetInstanceProperty(CInstance* instance, int row, int, double value)
{
    CPhysicsObject* po = ObjectOf(instance);
    if (po == nullptr) return false;
    b2Body* b = po->body;
    const float s = po->world->scale;
    const float f = float(value);
    // Tested after narrowing to float, because a finite double such as 1e300 is too large for one
    // and must not reach the body.
    if (!std::isfinite(f)) return false;
    switch (row) {
    case kRotation: po->SetRotation(f); return true;
    // Position and velocity are set as pairs, so the other component is read back from the body
    // and passed on unchanged.
    case kPositionX: po->SetPosition(f * s, b->GetPosition().y); return true;
    case kPositionY: po->SetPosition(b->GetPosition().x, f * s); return true;
    case kAngularVelocity: po->SetAngularVelocity(f); return true;
    case kLinearVelocityX:
    case kSpeedX: po->SetLinearVelocity(f * s, b->GetLinearVelocity().y); return true;
    case kLinearVelocityY:
    case kSpeedY: po->SetLinearVelocity(b->GetLinearVelocity().x, f * s); return true;
    case kAngularDamping: b->SetAngularDamping(f); return true;
    case kLinearDamping: b->SetLinearDamping(f); return true;
    case kBullet: b->SetBullet(value > 0.5); return true;
    case kFixedRotation: b->SetFixedRotation(value > 0.5); return true;
    case kActive:
        // The library asserts when a body is enabled or disabled while its world is stepping, so
        // the change is refused during a step.
        if (b->GetWorld()->IsLocked()) return false;
        b->SetEnabled(value > 0.5);
        return true;
    default: return false;
    }
}

// The joint table is replaced by an empty one, so joint ids start from 1 again afterwards.
void Physics_Shutdown()
{
    PhysicsFixture_Reset();
    PhysicsJoint_Reset();
}
