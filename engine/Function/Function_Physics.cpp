// The physics family (InitFunctions_Physics): the world, fixture templates,
// bodies, joints, debug views and particles of the current room's world, in
// room units (pixels, degrees) at this boundary.
#include "Physics/Physics.h"
#include "Physics/PhysicsBuiltins.h"
#include "Physics/PhysicsModule.h"
#include "Physics/PhysicsWorld.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Buffer/Buffer_Manager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Implements the script calls for physics worlds, fixtures, bodies, joints and particles as thin
// wrappers that find their target, convert units and forward to the world or body. Helpers such as
// World, Fixture, Body and JointBodies report a failed lookup themselves, and the caller then just
// stops. Many lengths are multiplied by the world's scale here, which is why giving a fixture its
// dimensions needs a world first; others are passed on in room units for the world to handle. One
// list, PHYSICS_BUILTINS, feeds both the registration and the routine table at the end.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";

void Report(const char* text) { Error_ReportRuntime(text, false); }

// W: the current room's world, or null with the message.
CPhysicsWorld* World()
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) Report(kNoWorld);
    return w;
}

// The particle rows name themselves in the message.
CPhysicsWorld* ParticleWorld(const char* name)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) Report((std::string(name) + "() " + kNoWorld).c_str());
    return w;
}

// The fixture id is argument 0 in each routine that uses this, so the fixture's own values start
// at argument 1.
CPhysicsFixture* Fixture(RValue* args)
{
    CPhysicsFixture* f = PhysicsFixture_Find(KTGetInt32(args, 0));
    if (f == nullptr) Report("The physics fixture does not exist");
    return f;
}

// The object alone is not enough: without a b2 body behind it the instance counts as having no
// physics, so callers may use po->body once this returns non-null.
CPhysicsObject* Body(CInstance* self)
{
    CPhysicsObject* po = self != nullptr ? static_cast<CPhysicsObject*>(self->PhysicsObject()) : nullptr;
    if (po == nullptr || po->body == nullptr) {
        Report("The instance does not have an associated physics representation");
        return nullptr;
    }
    return po;
}

// The newer model has one speed for the whole game, the older one a speed per room. With the older
// model and no current room the result is 0.
int32_t UpdateSpeedForRoom()
{
    return g_GameInfo.newerModel ? int32_t(Run_GetGameSpeed()) : (Run_Room != nullptr ? Run_Room->m_speed : 0);
}

// ---- world and debug views ----

BUILTIN(F_WorldCreate)
{
    if (Run_Room == nullptr) return Report("No room is available to create a physics world for");
    const float scale = KTGetFloat(args, 0);
    // Every length in the world is multiplied by the scale and divided by it
    // on the way out: none, a negative one or not a number would make them all
    // meaningless, so the world keeps the one it has (or is not made).
    if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(1.0f / scale))
        return Report("physics_world_create() The scale must be a positive number");
    // A second call keeps the same world and changes only its scale and update speed. Lengths
    // already stored in it are not converted here, so bodies and shapes made earlier keep the
    // numbers from the old scale.
    if (CPhysicsWorld* w = Run_Room->m_pPhysicsWorldObj) {
        w->scale = scale;
        w->updateSpeed = UpdateSpeedForRoom();
        return;
    }
    Run_Room->m_pPhysicsWorldObj = new CPhysicsWorld(scale, UpdateSpeedForRoom());
}

BUILTIN(F_WorldGravity)
{
    // The room is tested first so that a missing room gets its own message and not the one about a
    // missing world.
    if (Run_Room == nullptr) return Report("No room is available to create a physics world for");
    // Both components are passed as given; unlike positions they are not multiplied by the scale
    // here.
    if (CPhysicsWorld* w = World()) w->SetGravity(KTGetFloat(args, 0), KTGetFloat(args, 1));
}

BUILTIN(F_WorldUpdateSpeed)
{
    if (Run_Room == nullptr) return Report("No room is available to create a physics world for");
    if (CPhysicsWorld* w = World()) w->updateSpeed = KTGetInt32(args, 0);
}

BUILTIN(F_WorldUpdateIterations)
{
    if (Run_Room == nullptr) return Report("No room is available to create a physics world for");
    if (CPhysicsWorld* w = World()) w->iterations = KTGetInt32(args, 0);
}

BUILTIN(F_PauseEnable)
{
    // Asks for the world directly and not through World(), because the message here carries the
    // function's name.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) return Report("physics_pause_enable() The current room does not have a physics world representation");
    w->paused = KTGetBool(args, 0);
}

BUILTIN(F_WorldDrawDebug)
{
    if (CPhysicsWorld* w = World()) w->DrawDebug(KTGetUint32(args, 0));
}

BUILTIN(F_DrawDebug)
{
    CPhysicsWorld* w = World();
    if (w == nullptr || self == nullptr) return;
    // The inverse scale turns world lengths back into pixels: a scale of 0.1 gives a factor of 10.
    // An instance without physics draws nothing and reports no error.
    if (auto* po = static_cast<CPhysicsObject*>(self->PhysicsObject())) po->DebugDraw(1.0f / w->scale);
}

// ---- fixture templates ----

BUILTIN(F_FixtureCreate) { Result_Real(result, PhysicsFixture_Create()->id); }
BUILTIN(F_FixtureDelete) { PhysicsFixture_Delete(KTGetInt32(args, 0)); }

BUILTIN(F_FixtureCircle)
{
    CPhysicsFixture* f = Fixture(args);
    if (f == nullptr) return;
    // The radius is stored in world units at the scale of this moment, so 32 pixels at a scale of
    // 0.1 are kept as 3.2. Changing the world's scale afterwards does not touch the fixture.
    if (CPhysicsWorld* w = World()) f->SetCircleShape(KTGetFloat(args, 1) * w->scale);
}

BUILTIN(F_FixtureBox)
{
    CPhysicsFixture* f = Fixture(args);
    if (f == nullptr) return;
    if (CPhysicsWorld* w = World()) f->SetBoxShape(KTGetFloat(args, 1) * w->scale, KTGetFloat(args, 2) * w->scale);
}

BUILTIN(F_FixtureEdge)
{
    CPhysicsFixture* f = Fixture(args);
    if (f == nullptr) return;
    if (CPhysicsWorld* w = World())
        f->SetEdgeShape(KTGetFloat(args, 1) * w->scale, KTGetFloat(args, 2) * w->scale, KTGetFloat(args, 3) * w->scale,
                        KTGetFloat(args, 4) * w->scale);
}

BUILTIN(F_FixturePolygon)
{
    // No lengths are given yet, so no world is needed. The corners follow through
    // F_FixtureAddPoint, which does need one.
    if (CPhysicsFixture* f = Fixture(args)) f->SetPolygonShape();
}

BUILTIN(F_FixtureChain)
{
    if (CPhysicsFixture* f = Fixture(args)) f->SetChainShape(KTGetBool(args, 1));
}

BUILTIN(F_FixtureAddPoint)
{
    CPhysicsFixture* f = Fixture(args);
    if (f == nullptr) return;
    CPhysicsWorld* w = World();
    if (w == nullptr) return;
    // AddPoint decides whether the point fits the current shape. A refusal is only reported, so
    // the shape must have been chosen before the points are added.
    if (!f->AddPoint(KTGetFloat(args, 1) * w->scale, KTGetFloat(args, 2) * w->scale))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// The statement runs only when the fixture was found and may use f and args. Commas in it must
// stay inside parentheses, or the preprocessor would split it into further arguments.
#define FIXTURE_SETTER(name, statement)                                                                                \
    BUILTIN(name)                                                                                                      \
    {                                                                                                                  \
        if (CPhysicsFixture* f = Fixture(args)) statement;                                                             \
    }
// Negative friction is stored as 0, and fmax turns a NaN into 0 as well. The group is narrowed to
// 16 bits, the width of a Box2D group index, so values should stay within -32768 to 32767. The
// kinematic setter takes no value: it can only switch the flag on.
FIXTURE_SETTER(F_FixtureDensity, f->density = KTGetFloat(args, 1))
FIXTURE_SETTER(F_FixtureRestitution, f->restitution = KTGetFloat(args, 1))
FIXTURE_SETTER(F_FixtureFriction, f->friction = std::fmax(KTGetFloat(args, 1), 0.0f))
FIXTURE_SETTER(F_FixtureGroup, f->group = int16_t(KTGetInt32(args, 1)))
FIXTURE_SETTER(F_FixtureSensor, f->sensor = KTGetBool(args, 1))
FIXTURE_SETTER(F_FixtureLinearDamping, f->linearDamping = KTGetFloat(args, 1))
FIXTURE_SETTER(F_FixtureAngularDamping, f->angularDamping = KTGetFloat(args, 1))
FIXTURE_SETTER(F_FixtureAwake, f->awake = KTGetBool(args, 1))
FIXTURE_SETTER(F_FixtureKinematic, f->kinematic = true)
#undef FIXTURE_SETTER

int32_t BindFixture(CInstance* self, CInstance* other, RValue* args, bool offsets)
{
    CPhysicsFixture* f = Fixture(args);
    if (f == nullptr) return -1;
    // Looked up directly because binding has its own message for a missing world.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Report("Cannot bind a fixture if no physics world exists for the current room");
        return -1;
    }
    // Only the extended form carries arguments 2 and 3, so they must not be read for the plain
    // one. The offsets go to CreateBody without being scaled here.
    const float ox = offsets ? KTGetFloat(args, 2) : 0.0f, oy = offsets ? KTGetFloat(args, 3) : 0.0f;
    int32_t result = -1;
    // The targets are gathered before the first body is made, so the iterator is finished by the
    // time CreateBody starts changing instances.
    std::vector<CInstance*> targets;
    for (CInstanceIterator it(KTGetInt32(args, 1), self, other, false); CInstance* i = it.Current(); it.Next())
        if (i->IsActive()) targets.push_back(i);
    // Each active target gets a body, but only the last result is returned: with three matches it
    // is the third one's. With no active match it stays -1.
    for (CInstance* i : targets)
        result = w->CreateBody(f, i, ox, oy);
    return result;
}

BUILTIN(F_FixtureBind) { Result_Real(result, BindFixture(self, other, args, false)); }
BUILTIN(F_FixtureBindExt) { Result_Real(result, BindFixture(self, other, args, true)); }

// ---- bodies of the calling instance ----

#define BODY_FORCE(name, method, needWorld)                                                                            \
    BUILTIN(name)                                                                                                      \
    {                                                                                                                  \
        CPhysicsObject* po = Body(self);                                                                               \
        if (po == nullptr) return;                                                                                     \
        CPhysicsWorld* w = World();                                                                                    \
        if (w == nullptr) return;                                                                                      \
        po->method(b2Vec2(KTGetFloat(args, 0) * w->scale, KTGetFloat(args, 1) * w->scale),                             \
                   b2Vec2(KTGetFloat(args, 2), KTGetFloat(args, 3)));                                                  \
    }
// Arguments 0 and 1 are a position and are scaled, while 2 and 3 are the force or impulse and pass
// unchanged. At a scale of 0.1, (100, 50, 3, 0) acts at (10, 5) with (3, 0).
BODY_FORCE(F_ApplyForce, ApplyForce, true)
BODY_FORCE(F_ApplyImpulse, ApplyImpulse, true)
BODY_FORCE(F_ApplyLocalForce, ApplyLocalForce, true)
BODY_FORCE(F_ApplyLocalImpulse, ApplyLocalImpulse, true)
#undef BODY_FORCE

BUILTIN(F_ApplyAngularImpulse)
{
    CPhysicsObject* po = Body(self);
    // The world is only checked for existence here; the impulse itself is not scaled.
    if (po == nullptr || World() == nullptr) return;
    po->ApplyAngularImpulse(KTGetFloat(args, 0));
}

BUILTIN(F_ApplyTorque)
{
    if (CPhysicsObject* po = Body(self)) po->ApplyTorque(KTGetFloat(args, 0));
}

BUILTIN(F_MassProperties)
{
    CPhysicsObject* po = Body(self);
    if (po == nullptr) return;
    CPhysicsWorld* w = World();
    if (w == nullptr) return;
    // Only the two middle values are lengths and take the scale; the first and last pass as given.
    po->SetMassProperties(KTGetFloat(args, 0), KTGetFloat(args, 1) * w->scale, KTGetFloat(args, 2) * w->scale,
                          KTGetFloat(args, 3));
}

// Which picks the value: 0 density, 1 friction, anything else restitution. The result is -1 when
// the instance has no body, and 0 when it has one but the fixture id is not found on it.
template <int Which>
void FixtureValue(RValue& result, CInstance* self, RValue* args)
{
    Result_Real(result, -1);
    CPhysicsObject* po = Body(self);
    if (po == nullptr) return;
    b2Fixture* f = po->Fixture(KTGetInt32(args, 0));
    float v = 0.0f;
    if (f != nullptr) v = Which == 0 ? f->GetDensity() : Which == 1 ? f->GetFriction() : f->GetRestitution();
    Result_Real(result, v);
}
BUILTIN(F_GetDensity) { FixtureValue<0>(result, self, args); }
BUILTIN(F_GetFriction) { FixtureValue<1>(result, self, args); }
BUILTIN(F_GetRestitution) { FixtureValue<2>(result, self, args); }

// Uses the same numbering as FixtureValue. The result becomes 0 once a body is found, even if the
// fixture is missing or the value is refused.
template <int Which>
void SetFixtureValue(RValue& result, CInstance* self, RValue* args)
{
    CPhysicsObject* po = Body(self);
    if (po == nullptr) return;
    Result_Real(result, 0);
    b2Fixture* f = po->Fixture(KTGetInt32(args, 0));
    const float v = KTGetFloat(args, 1);
    // A NaN or infinity would spread through the solver, so such a value leaves the fixture as it
    // was.
    if (f == nullptr || !std::isfinite(v)) return;
    if (Which == 0) {
        f->SetDensity(std::fmax(v, 0.0f));  // the library asserts on a negative density
        // Box2D does not update a body's mass when a fixture's density changes, so the mass has to
        // be recomputed. It may not do so while the world is locked in a step; then only the
        // density is stored.
        if (!po->body->GetWorld()->IsLocked()) po->body->ResetMassData();
    } else if (Which == 1) {
        f->SetFriction(v);
    } else {
        f->SetRestitution(v);
    }
}
BUILTIN(F_SetDensity) { SetFixtureValue<0>(result, self, args); }
BUILTIN(F_SetFriction) { SetFixtureValue<1>(result, self, args); }
BUILTIN(F_SetRestitution) { SetFixtureValue<2>(result, self, args); }

BUILTIN(F_RemoveFixture)
{
    if (World() == nullptr) return;
    // Stays -1 when no active target has a physics object. Otherwise the last such target decides
    // between 1 for removed and 0 for not found.
    double r = -1;
    // As in BindFixture, the matches are copied first so that removal does not run while the
    // iterator is still walking.
    std::vector<CInstance*> targets;
    for (CInstanceIterator it(KTGetInt32(args, 0), self, other, false); CInstance* i = it.Current(); it.Next())
        if (i->IsActive()) targets.push_back(i);
    const int32_t id = KTGetInt32(args, 1);
    for (CInstance* i : targets)
        if (auto* po = static_cast<CPhysicsObject*>(i->PhysicsObject())) r = po->RemoveFixture(id) ? 1 : 0;
    Result_Real(result, r);
}

BUILTIN(F_TestOverlap)
{
    if (Body(self) == nullptr) return;
    CPhysicsWorld* w = World();
    if (w == nullptr) return;
    const float x = KTGetFloat(args, 0) * w->scale, y = KTGetFloat(args, 1) * w->scale;
    // The script gives degrees and the test wants radians: 90 becomes about 1.571.
    const float angle = KTGetFloat(args, 2) * kPhysicsPi / 180.0f;
    int32_t target = KTGetInt32(args, 3);
    // The keyword -1 is swapped for the caller's own id before the search, so the iterator
    // receives a plain instance id.
    if (target == -1) target = self->m_id;
    double r = 0;
    for (CInstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next()) {
        if (!i->IsActive()) continue;
        // One overlap is enough, so the search stops at the first hit; instances that are not
        // active were skipped above.
        if (w->TestOverlap(self, i, x, y, angle)) {
            r = 1;
            break;
        }
    }
    Result_Real(result, r);
}

// ---- joints ----

CInstance* JointInstance(CInstance* self, CInstance* other, int32_t id)
{
    // -1 means the caller and -2 the other instance. Ids from 100000 up name a single instance,
    // and anything else is handed to the iterator, which gives its first match. A joint therefore
    // links one instance per side, even when an object has many.
    CInstance* found = nullptr;
    if (id == -1)
        found = self;
    else if (id == -2)
        found = other;
    else if (id >= 100000)
        found = Instance_Find(id);
    else
        for (CInstanceIterator it(id, self, other, false); CInstance* i = it.Current(); it.Next()) {
            found = i;
            break;
        }
    if (found == nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, "Unable to find instance: %d", id);
        Report(text);
    }
    return found;
}

// The two instances' bodies and the world, or false with the message.
bool JointBodies(CInstance* self, CInstance* other, RValue* args, const char* name, CPhysicsObject*& a,
                 CPhysicsObject*& b, CPhysicsWorld*& w)
{
    // The outputs may be used only when this returns true; a and b can already hold null or
    // half-usable objects on a false return. The second instance is not looked up when the first
    // is missing, so one error is reported and not two.
    CInstance* ia = JointInstance(self, other, KTGetInt32(args, 0));
    if (ia == nullptr) return false;
    CInstance* ib = JointInstance(self, other, KTGetInt32(args, 1));
    if (ib == nullptr) return false;
    a = static_cast<CPhysicsObject*>(ia->PhysicsObject());
    b = static_cast<CPhysicsObject*>(ib->PhysicsObject());
    // Fetched before the bodies are judged, so the message can name the missing world when there
    // is none, and not blame the instance.
    w = Physics_CurrentWorld();
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr) {
        if (w != nullptr)
            Report((std::string(name) + ": An instance does not have an associated physics representation").c_str());
        else
            Report(kNoWorld);
        return false;
    }
    if (w == nullptr) {
        Report(kNoWorld);
        return false;
    }
    return true;
}

// The result starts at -1, so any early return leaves an invalid joint id. The call text is pasted
// after "w->" and relies on the names a, b and w declared here.
#define JOINT_BUILTIN(fn, label, call)                                                                                 \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        Result_Real(result, -1);                                                                                       \
        CPhysicsObject *a, *b;                                                                                         \
        CPhysicsWorld* w;                                                                                              \
        if (!JointBodies(self, other, args, label, a, b, w)) return;                                                   \
        Result_Real(result, w->call);                                                                                  \
    }
// F and B read the args of the routine they stand in. They stay defined to the end of the file,
// because the particle routines use them too.
#define F(k) KTGetFloat(args, k)
#define B(k) KTGetBool(args, k)
// Arguments 0 and 1 were used up by JointBodies, so each joint's own values start at 2. The
// revolute joint's arguments 4 and 5 are angles and are turned into radians here, 45 becoming
// about 0.785. The other numbers pass as given, without the scale.
JOINT_BUILTIN(F_JointDistance, "physics_joint_distance_create", CreateDistanceJoint(a, b, F(2), F(3), F(4), F(5), B(6)))
JOINT_BUILTIN(F_JointRope, "physics_rope_distance_create",
              CreateRopeJoint(a, b, F(2), F(3), F(4), F(5), F(6), B(7)))
JOINT_BUILTIN(F_JointRevolute, "physics_joint_revolute_create",
              CreateRevoluteJoint(a, b, F(2), F(3), F(4) * kPhysicsPi / 180.0f, F(5) * kPhysicsPi / 180.0f, B(6),
                                  F(7), F(8), B(9), B(10)))
JOINT_BUILTIN(F_JointPrismatic, "physics_joint_prismatic_create",
              CreatePrismaticJoint(a, b, F(2), F(3), F(4), F(5), F(6), F(7), B(8), F(9), F(10), B(11), B(12)))
JOINT_BUILTIN(F_JointPulley, "physics_joint_pulley_create",
              CreatePulleyJoint(a, b, F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), B(11)))
JOINT_BUILTIN(F_JointWheel, "physics_joint_wheel_create",
              CreateWheelJoint(a, b, F(2), F(3), F(4), F(5), B(6), F(7), F(8), F(9), F(10), B(11)))
JOINT_BUILTIN(F_JointWeld, "physics_joint_weld_create", CreateWeldJoint(a, b, F(2), F(3), F(4), F(5), F(6), B(7)))
JOINT_BUILTIN(F_JointFriction, "physics_joint_friction_create",
              CreateFrictionJoint(a, b, F(2), F(3), F(4), F(5), B(6)))
#undef JOINT_BUILTIN

BUILTIN(F_JointGear)
{
    // Follows the steps of JointBodies but adds two existing joints, which are looked up only
    // after both bodies have proved usable.
    Result_Real(result, -1);
    CInstance* ia = JointInstance(self, other, KTGetInt32(args, 0));
    if (ia == nullptr) return;
    CInstance* ib = JointInstance(self, other, KTGetInt32(args, 1));
    if (ib == nullptr) return;
    auto* a = static_cast<CPhysicsObject*>(ia->PhysicsObject());
    auto* b = static_cast<CPhysicsObject*>(ib->PhysicsObject());
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr) {
        Report(Physics_CurrentWorld() != nullptr
                   ? "physics_joint_gear_create: An instance does not have an associated physics representation"
                   : kNoWorld);
        return;
    }
    PhysicsJoint* j1 = PhysicsJoint_Find(KTGetInt32(args, 2));
    // The second joint is looked up only if the first was found, so a single message covers either
    // one missing.
    PhysicsJoint* j2 = j1 != nullptr ? PhysicsJoint_Find(KTGetInt32(args, 3)) : nullptr;
    if (j1 == nullptr || j2 == nullptr) return Report("A joint does not exist");
    CPhysicsWorld* w = World();
    if (w == nullptr) return;
    Result_Real(result, w->CreateGearJoint(a, b, j1, j2, F(4)));
}

// Shared by the routines that take a joint id as argument 0. Joints are found by id alone, without
// asking for the current world.
PhysicsJoint* Joint(RValue* args)
{
    PhysicsJoint* j = PhysicsJoint_Find(KTGetInt32(args, 0));
    if (j == nullptr) Report("A joint does not exist");
    return j;
}

BUILTIN(F_JointEnableMotor)
{
    if (PhysicsJoint* j = Joint(args)) j->EnableMotor(B(1));
}

BUILTIN(F_JointGetValue)
{
    // A missing joint is reported and answers 0, which a script cannot tell from a real value of 0
    // by the result alone.
    Result_Real(result, 0);
    if (PhysicsJoint* j = Joint(args)) Result_Real(result, j->GetValue(KTGetInt32(args, 1)));
}

BUILTIN(F_JointSetValue)
{
    if (PhysicsJoint* j = Joint(args)) j->SetValue(KTGetInt32(args, 1), F(2));
}

BUILTIN(F_JointDelete)
{
    // Deletion goes through the world and not through Joint(), so an unknown id raises no message
    // from this routine.
    if (CPhysicsWorld* w = World()) w->DeleteJoint(KTGetInt32(args, 0));
}

// ---- particles ----

#define PW(name)                                                                                                       \
    CPhysicsWorld* w = ParticleWorld(name);                                                                            \
    if (w == nullptr) return
#define U(k) KTGetUint32(args, k)
#define I(k) KTGetInt32(args, k)

BUILTIN(F_ParticleCreate)
{
    // The -1 must be written before PW, which returns from the routine when there is no world. PW
    // also declares w, so it can stand only once in a scope, and never as the body of an if.
    Result_Real(result, -1);
    PW("physics_particle_create");
    // The values are handed over in the script's units; nothing is scaled at this point.
    Result_Real(result, w->CreateParticle(U(0), F(1), F(2), F(3), F(4), I(5), F(6), I(7)));
}

BUILTIN(F_ParticleDelete)
{
    PW("physics_particle_delete");
    w->particles.Destroy(I(0));
}

BUILTIN(F_ParticleDeleteCircle)
{
    PW("physics_particle_delete_region_circle");
    PhysicsParticleShape s;
    s.kind = PhysicsParticleShape::Circle;
    // The sign is dropped, so a radius of -20 acts like 20, or 2 world units at a scale of 0.1.
    s.radius = std::fabs(F(2) * w->scale);
    // The circle is described around the origin and the transform moves it to the requested
    // centre. The rotation is zero.
    w->DeleteParticlesInShape(s, b2Transform(b2Vec2(F(0) * w->scale, F(1) * w->scale), b2Rot(0.0f)));
}

BUILTIN(F_ParticleDeleteBox)
{
    PW("physics_particle_delete_region_box");
    // These are half extents: centre (100, 100) with 20 and 10 covers x from 80 to 120 and y from
    // 90 to 110 in room units. Taking the absolute value keeps the corners below in the same order
    // for negative input.
    const float hw = std::fabs(F(2) * w->scale), hh = std::fabs(F(3) * w->scale);
    PhysicsParticleShape s;
    s.kind = PhysicsParticleShape::Polygon;
    s.count = 4;
    s.vertices[0].Set(-hw, -hh);
    s.vertices[1].Set(hw, -hh);
    s.vertices[2].Set(hw, hh);
    s.vertices[3].Set(-hw, hh);
    w->DeleteParticlesInShape(s, b2Transform(b2Vec2(F(0) * w->scale, F(1) * w->scale), b2Rot(0.0f)));
}

BUILTIN(F_ParticleDeletePoly)
{
    PW("physics_particle_delete_region_poly");
    CDS_List* list = DS_FindList(I(0));
    // An unknown or empty list deletes nothing and reports nothing.
    if (list == nullptr || list->Size() == 0) return;
    std::vector<b2Vec2> points;
    // The list holds x and y in turn. Testing k + 1 drops an unpaired last value, so seven entries
    // give three points.
    for (int k = 0; k + 1 < list->Size(); k += 2)
        points.emplace_back(float(RValue_ToReal(list->GetElement(k))) * w->scale,
                            float(RValue_ToReal(list->GetElement(k + 1))) * w->scale);
    PhysicsParticleShape s;
    // Only the first eight points are used, and further ones are ignored.
    PhysicsParticleShape_SetPolygon(s, points.data(), std::min(int(points.size()), 8));
    // The points are already world positions, so the transform neither moves nor turns them.
    w->DeleteParticlesInShape(s, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

BUILTIN(F_ParticleSetFlags)
{
    PW("physics_particle_set_flags");
    const int32_t index = I(0);
    // An index out of range is ignored. The zombie bit keeps its present state whatever the script
    // passes: a marked particle stays marked, and an unmarked one cannot be marked this way.
    if (index >= 0 && index < w->particles.Count())
        w->particles.flags[size_t(index)] = (U(1) & ~kParticleZombie) | (w->particles.flags[size_t(index)] & kParticleZombie);
}

BUILTIN(F_ParticleSetCategoryFlags)
{
    PW("physics_particle_set_category_flags");
    const int32_t category = I(0);
    // The zombie bit is cleared from the request once, and each particle's own bit is put back in
    // the loop, as in F_ParticleSetFlags.
    const uint32_t flags = U(1) & ~kParticleZombie;
    // Category 0 selects every particle, not just those whose category is 0.
    for (size_t i = 0; i < size_t(w->particles.Count()); ++i)
        if (category == 0 || w->particles.categories[i] == category)
            w->particles.flags[i] = flags | (w->particles.flags[i] & kParticleZombie);
}

BUILTIN(F_ParticleDraw)
{
    PW("physics_particles_draw");
    w->DrawParticles(U(0), I(1), I(2), I(3));
}

BUILTIN(F_ParticleDrawExt)
{
    PW("physics_particles_draw");
    // Only argument 6 is converted, from degrees to radians; the rest are passed through
    // unchanged.
    w->DrawParticlesExt(U(0), I(1), I(2), I(3), F(4), F(5), F(6) * kPhysicsPi / 180.0f, I(7), F(8));
}

BUILTIN(F_ParticleCount)
{
    Result_Real(result, -1);
    PW("physics_particle_count");
    Result_Real(result, w->particles.Count());
}

// Reports the error itself, so callers simply skip the write when it returns false.
bool BufferOk(int32_t id)
{
    if (Buffer_GetById(id) != nullptr) return true;
    Report("Illegal Buffer Index");
    return false;
}

BUILTIN(F_ParticleGetData)
{
    Result_Real(result, -1);
    PW("physics_particle_data");
    // The last two values form a half-open range, from 0 up to but not including the particle
    // count.
    if (BufferOk(I(0))) w->WriteParticleData(I(0), U(1), 0, w->particles.Count());
}

BUILTIN(F_ParticleGetDataParticle)
{
    Result_Real(result, -1);
    PW("physics_particle_get_data_particle");
    const int32_t index = I(0);
    // Writes the single particle in the range from index to index + 1. The test against INT32_MAX
    // keeps that addition from overflowing.
    if (BufferOk(I(1)) && index < INT32_MAX) w->WriteParticleData(I(1), U(2), index, index + 1);
}

BUILTIN(F_GroupBegin)
{
    PW("physics_particle_group_begin");
    // Opens a group that the world keeps between calls. A shape routine follows, then F_GroupEnd
    // finishes the group and returns its result, so the order of the script's calls matters.
    w->BeginParticleGroup(U(0), U(1), F(2), F(3), F(4), F(5), F(6), F(7), I(8), F(9), F(10), I(11));
}

BUILTIN(F_GroupCircle)
{
    PW("physics_particle_group_circle");
    w->SetParticleGroupCircle(F(0));
}

BUILTIN(F_GroupBox)
{
    PW("physics_particle_group_box");
    w->SetParticleGroupBox(F(0), F(1));
}

BUILTIN(F_GroupPolygon)
{
    PW("physics_particle_group_polygon");
    // Selects the polygon shape without corners; they are added one at a time by F_GroupAddPoint
    // before the group is ended.
    w->SetParticleGroupPolygon();
}

BUILTIN(F_GroupAddPoint)
{
    PW("physics_particle_group_add_point");
    w->AddParticleGroupPoint(F(0), F(1));
}

BUILTIN(F_GroupEnd)
{
    Result_Real(result, -1);
    PW("physics_particle_group_end");
    // The -1 set above remains only when there is no world; otherwise the script gets whatever
    // EndParticleGroup returns.
    Result_Real(result, w->EndParticleGroup());
}

BUILTIN(F_GroupJoin)
{
    PW("physics_particle_group_join");
    w->JoinParticleGroups(I(0), I(1));
}

BUILTIN(F_GroupDelete)
{
    PW("physics_particle_group_delete");
    w->DeleteParticleGroup(I(0));
}

BUILTIN(F_GroupGetData)
{
    Result_Real(result, -1);
    PW("physics_particle_group_get_data");
    if (!BufferOk(I(1))) return;
    // A group's particles lie side by side, so first and count describe them all: first 10 and
    // count 5 write particles 10 to 14. An unknown group writes nothing.
    if (PhysicsParticleGroup* g = w->Group(I(0))) w->WriteParticleData(I(1), U(2), g->first, g->first + g->count);
}

// Group queries: 0 for an invalid id.
#define GROUP_QUERY(fn, name, expr)                                                                                    \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        Result_Real(result, -1);                                                                                       \
        PW(name);                                                                                                      \
        const PhysicsParticleGroup* g = w->Group(I(0));                                                                \
        Result_Real(result, g != nullptr ? double(expr) : 0.0);                                                        \
    }
// The expression is evaluated only for a group that exists, so it may use g freely. Positions and
// velocities are divided by the scale, 3.2 at 0.1 becoming 32, and angles go from radians to
// degrees. Count, mass, inertia and flags are returned as stored. Without a world the answer is
// -1.
GROUP_QUERY(F_GroupCount, "physics_particle_group_count", g->count)
GROUP_QUERY(F_GroupMass, "physics_particle_group_get_mass", w->particles.GroupMass(g))
GROUP_QUERY(F_GroupInertia, "physics_particle_group_get_inertia", w->particles.GroupInertia(g))
GROUP_QUERY(F_GroupCentreX, "physics_particle_group_get_centre_x", w->particles.GroupCentre(g).x / w->scale)
GROUP_QUERY(F_GroupCentreY, "physics_particle_group_get_centre_y", w->particles.GroupCentre(g).y / w->scale)
GROUP_QUERY(F_GroupVelX, "physics_particle_group_get_vel_x", w->particles.GroupVelocity(g).x / w->scale)
GROUP_QUERY(F_GroupVelY, "physics_particle_group_get_vel_y", w->particles.GroupVelocity(g).y / w->scale)
GROUP_QUERY(F_GroupAngVel, "physics_particle_group_get_ang_vel",
            w->particles.GroupAngularVelocity(g) * 180.0f / kPhysicsPi)
GROUP_QUERY(F_GroupX, "physics_particle_group_get_x", g->position.x / w->scale)
GROUP_QUERY(F_GroupY, "physics_particle_group_get_y", g->position.y / w->scale)
GROUP_QUERY(F_GroupAngle, "physics_particle_group_get_angle", g->angle * 180.0f / kPhysicsPi)
GROUP_QUERY(F_GetGroupFlags, "physics_particle_get_group_flags", int32_t(g->groupFlags))
#undef GROUP_QUERY

BUILTIN(F_SetGroupFlags)
{
    PW("physics_particle_set_group_flags");
    // Replaces the whole flag word, so a script that wants to change one bit must read the old
    // flags first and combine them.
    if (PhysicsParticleGroup* g = w->Group(I(0))) g->groupFlags = U(1);
}

// These answer -1 when the room has no world. The expression may use w, which PW declares.
#define SETTING_GET(fn, name, expr)                                                                                    \
    BUILTIN(fn)                                                                                                        \
    {                                                                                                                  \
        Result_Real(result, -1);                                                                                       \
        PW(name);                                                                                                      \
        Result_Real(result, double(expr));                                                                             \
    }
// Of these settings only the radius is a length, so it alone is divided by the scale; the others
// come back exactly as stored.
SETTING_GET(F_GetMaxCount, "physics_particle_max_count", w->particles.maxCount)
SETTING_GET(F_GetRadius, "physics_particle_radius", w->particles.radius / w->scale)
SETTING_GET(F_ParticleGetDensity, "physics_particle_density", w->particles.density)
SETTING_GET(F_GetDamping, "physics_particle_damping", w->particles.damping)
SETTING_GET(F_GetGravityScale, "physics_particle_gravity_scale", w->particles.gravityScale)
#undef SETTING_GET

BUILTIN(F_SetMaxCount)
{
    PW("physics_particle_set_max_count");
    // A negative limit is stored as 0.
    w->particles.maxCount = std::max(I(0), 0);
}

BUILTIN(F_SetRadius)
{
    PW("physics_particle_set_radius");
    const float r = F(0) * w->scale;
    // The test is made on the scaled value, so a radius that overflows when multiplied is refused
    // too. A refused value leaves the old radius in place.
    if (std::isfinite(r) && r > 0.0f) w->particles.radius = r;  // a radius of none would fill a shape forever
}

BUILTIN(F_SetParticleDensity)
{
    PW("physics_particle_set_density");
    // Zero is refused along with negative and non-finite values, and the earlier density then
    // stays.
    if (std::isfinite(F(0)) && F(0) > 0.0f) w->particles.density = F(0);
}

BUILTIN(F_SetDamping)
{
    PW("physics_particle_set_damping");
    // Unlike density, zero is accepted here.
    if (std::isfinite(F(0)) && F(0) >= 0.0f) w->particles.damping = F(0);
}

BUILTIN(F_SetGravityScale)
{
    PW("physics_particle_set_gravity_scale");
    // Only non-finite values are refused; negative ones are stored as they are.
    if (std::isfinite(F(0))) w->particles.gravityScale = F(0);
}

}  // namespace

#define PHYSICS_REGISTER(name, routine, argc) FUNCTION_REGISTER(name, routine, argc);
// The list macro applies its argument to each row of name, routine and argument count. A new
// function needs a row there to be both registered and present in the table below.
void InitFunctions_Physics() { PHYSICS_BUILTINS(PHYSICS_REGISTER) }
#undef PHYSICS_REGISTER

// Entries follow the rows of the same list that InitFunctions_Physics registers, so position k in
// the table is row k of the list. The array is static and must not be freed, and count must not be
// null.
const BuiltinFunction* Physics_BuiltinRoutines(uint32_t* count)
{
#define PHYSICS_ROUTINE(name, routine, argc) Function_PaddedThunk<routine, (argc)>,
    // Each entry is a separate thunk built from a routine and its argument count, so the count in
    // the list matters here as well as at registration.
    static const BuiltinFunction kRoutines[] = {PHYSICS_BUILTINS(PHYSICS_ROUTINE)};
#undef PHYSICS_ROUTINE
    *count = uint32_t(std::size(kRoutines));
    return kRoutines;
}
