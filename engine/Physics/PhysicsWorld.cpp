// The physics world: creation, the frame's step, instances synced from their
// bodies, collision categories and the overlap test.
#include "Physics/Physics_Internal.h"

#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Debug/Profiler.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Option/Option_Main.h"
#include "Run/Run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The worlds that exist now: Init adds each one and the destructor takes it out.
std::vector<const CPhysicsWorld*> g_worlds;

}  // namespace

// Goes up by one in the destructor of each world, so a changed value shows that some world has
// gone in between.
uint32_t g_PhysicsWorldsEnded = 0;

bool Physics_Finite(float v) { return std::isfinite(v); }
bool Physics_Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// Compares addresses only and never reads through the pointer, so it can be asked about a world
// that may already be deleted.
bool Physics_WorldAlive(const CPhysicsWorld* world)
{
    return world != nullptr && std::find(g_worlds.begin(), g_worlds.end(), world) != g_worlds.end();
}

// The library's filter for the engine's 32-bit words: the same non-zero group
// decides alone, otherwise each mask must hold the other's category bit.
class PhysicsContactFilter : public b2ContactFilter
{
public:
    // A shared positive group collides and a shared negative one does not, whatever the masks say.
    // Otherwise both directions must agree: category 1 with mask 2 meets category 2 with mask 1,
    // but a fixture whose category is 0 meets nothing by this path.
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        const int16_t ga = a->GetFilterData().groupIndex, gb = b->GetFilterData().groupIndex;
        if (ga == gb && ga != 0) return ga > 0;
        return (Physics_FixtureMask(a) & Physics_FixtureCategory(b)) != 0 &&
               (Physics_FixtureMask(b) & Physics_FixtureCategory(a)) != 0;
    }
};

// Copies contacts into the world's stack; nothing reacts during the step.
class PhysicsContactListener : public b2ContactListener
{
public:
    explicit PhysicsContactListener(CPhysicsWorld* w) : world(w) {}
    // The library does not solve contacts with sensors, so PostSolve never reports them and they
    // are recorded when they begin. Solid contacts are left to PostSolve, which reports them in
    // every step that solves them.
    void BeginContact(b2Contact* contact) override
    {
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world->RecordContact(contact);
    }
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { world->RecordContact(contact); }
    CPhysicsWorld* world;
};

// Packs the category into the low and the mask into the high 32 bits of the fixture's user data,
// so uintptr_t must be 64 bits wide. CreateBody packs the same way for new fixtures. Refilter
// makes the library judge existing contacts again by the new words.
void Physics_SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask)
{
    fixture->GetUserData().pointer = uintptr_t(uint64_t(category) | (uint64_t(mask) << 32));
    fixture->Refilter();
}

CPhysicsWorld* Physics_CurrentWorld() { return Run_Room != nullptr ? Run_Room->m_pPhysicsWorldObj : nullptr; }

// The scale is metres per room unit and must be positive and finite, as SyncInstances divides by
// it; Physics_RoomCreateWorld checks it before coming here.
CPhysicsWorld::CPhysicsWorld(float s, int32_t speed) : updateSpeed(speed), scale(s)
{
    world = new b2World(b2Vec2(0.0f, 10.0f));
    Init();
}

// Takes over the settings and gravity only. Bodies, categories and particles are not copied: the
// new world starts with an empty particle system.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : updateSpeed(source.updateSpeed), iterations(source.iterations), scale(source.scale)
{
    world = new b2World(source.world->GetGravity());
    Init();
}

// Shared by both constructors and called after the b2World is made, as it attaches the listener
// and filter to it.
void CPhysicsWorld::Init()
{
    contactCapacity = 10;
    contacts = new PhysicsContactRecord[size_t(contactCapacity)];
    paused = false;
    currentContact = nullptr;
    groupTable.clear();
    listener = new PhysicsContactListener(this);
    world->SetContactListener(listener);
    filter = new PhysicsContactFilter();
    world->SetContactFilter(filter);
    for (PhysicsCategory& c : categories)
        c = PhysicsCategory{};
    debugRender = nullptr;  // made on first debug draw (PhysicsDebug.cpp)
    g_worlds.push_back(this);
}

// The order matters: instances let go of their bodies while the b2World still exists, and the
// filter is deleted after the b2World, which holds a pointer to it until then.
CPhysicsWorld::~CPhysicsWorld()
{
    for (PhysicsParticleGroup*& g : groupTable) {
        if (g != nullptr) {
            // The particles are marked first, since releasing a live group clears the owners and
            // so the means of finding its particles.
            particles.DestroyGroupParticles(g);
            particles.ReleaseGroup(g);
        }
        g = nullptr;
    }
    // Detached before it is deleted, so that the b2World is not left with a pointer to a freed
    // listener while bodies are being destroyed.
    world->SetContactListener(nullptr);
    delete listener;
    listener = nullptr;
    // The release walks the lists of the current room, so it is of use only while that room owns
    // this world.
    if (Physics_CurrentWorld() == this) ReleaseInstanceBodies();
    // Bodies of instances outside the current room still point here: cut them
    // loose so that their instances' later release does not reach this world.
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        if (CInstance* inst = Physics_BodyInstance(b)) {
            auto* po = static_cast<CPhysicsObject*>(inst->PhysicsObject());
            if (po != nullptr && po->body == b) {
                // DestroyBody does nothing for an object without a body, so b stays in the list
                // and the loop can still ask it for the next one. The body itself goes with the
                // b2World.
                po->body = nullptr;
                delete po;
                inst->SetPhysicsObject(nullptr);
            }
        }
    }
    PhysicsJoint_ForgetWorld(this);
    g_worlds.erase(std::remove(g_worlds.begin(), g_worlds.end(), this), g_worlds.end());
    ++g_PhysicsWorldsEnded;
    delete world;
    world = nullptr;
    delete filter;
    PhysicsDebugRender_Delete(debugRender);
    delete[] contacts;
}

// Sleeping bodies are not simulated and would hang where they are under a new gravity, so dynamic
// ones are woken. Setting gravity to zero wakes nothing, as it gives a resting body no reason to
// move.
void CPhysicsWorld::SetGravity(float x, float y)
{
    world->SetGravity(b2Vec2(x, y));
    if (x == 0.0f && y == 0.0f) return;  // a NaN is not zero: it wakes
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

// Moves instances along their paths and carries their static and kinematic bodies with them.
// Dynamic bodies are not placed by this; they belong to the solver, and SyncInstances later writes
// their position back over the instance's.
void CPhysicsWorld::UpdatePaths()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    for (CInstance* i = room->m_Active.head; i != nullptr;) {
        // Read before the path event runs, as game code in the event may change the list around
        // this instance.
        CInstance* next = i->m_pNext;
        PathTimelineState* pt = i->PathTimeline();
        if (i->IsActive() && pt != nullptr && pt->pathIndex >= 0) {
            auto* po = static_cast<CPhysicsObject*>(i->PhysicsObject());
            const bool moveBody = po != nullptr && po->body != nullptr && po->body->GetType() != b2_dynamicBody;
            if (i->UpdatePath()) PerformEventInstance(i, i, ev_other, 8);
            // The event may have deleted or replaced the physics object, so the pointer is
            // compared with the instance's present one before it is used.
            if (moveBody && i->PhysicsObject() == po && po->body != nullptr)
                po->SetPosition(i->m_x * scale, i->m_y * scale);
        }
        i = next;
    }
}

// Runs before the steps of a frame: bodies of destroyed instances go, so that they take no part in
// the simulation, and the others note where they started.
void CPhysicsWorld::PrepareStep()
{
    for (b2Body* b = world->GetBodyList(); b != nullptr;) {
        b2Body* next = b->GetNext();
        if (CInstance* inst = Physics_BodyInstance(b)) {
            auto* po = static_cast<CPhysicsObject*>(inst->PhysicsObject());
            if ((inst->m_flags & INSTANCE_DESTROYED) && po != nullptr) {
                // Releasing may destroy joints but only this body: the next stays valid.
                delete po;
                inst->SetPhysicsObject(nullptr);
            } else if (po != nullptr) {
                po->previousPosition = b->GetPosition();
            }
        }
        b = next;
    }
}

// Writes every body's place back to its instance, static and sleeping ones too, so an x or y set
// on the instance alone lasts only until the next sync.
void CPhysicsWorld::SyncInstances()
{
    const float inv = 1.0f / scale;
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* inst = Physics_BodyInstance(b);
        if (inst == nullptr) continue;
        auto* po = static_cast<CPhysicsObject*>(inst->PhysicsObject());
        const float a = b->GetAngle();
        const b2Vec2 p = b->GetPosition();
        float rx = 0.0f, ry = 0.0f;
        if (po != nullptr && (po->offsetX != 0.0f || po->offsetY != 0.0f)) {
            // The offset is in room units and turns with the body. CreateBody subtracts the same
            // rotated offset when it places the body, so the instance comes back to where it was.
            rx = po->offsetX * std::cos(a) - po->offsetY * std::sin(a);
            ry = po->offsetX * std::sin(a) + po->offsetY * std::cos(a);
        }
        inst->m_x = p.x * inv + rx;
        inst->m_y = p.y * inv + ry;
        // Image angles are in degrees and run the other way round from the body's radians: a body
        // angle of pi / 2 gives -90.
        inst->SetImageAngle(a * -180.0f / kPhysicsPi);
        inst->m_flags |= INSTANCE_BBOX_DIRTY;
        // Position and angle have changed behind the instance's back, so both its bounding box and
        // its place in the collision tree must be worked out again.
        CollisionTree_MarkDirty(inst);
    }
}

// Paths are followed even in a paused world; the bodies, the syncing and the contacts stop.
// lastSteps is cleared first, so after a paused or refused update it is empty.
void CPhysicsWorld::Update(int32_t frameRate, bool anyPath)
{
    lastSteps.clear();
    if (frameRate <= 0) return;
    if (anyPath) UpdatePaths();
    if (paused) return;
    ProfileScope section(kProfileStage, kStagePhysicsWorldUpdate);
    PrepareStep();
    if (updateSpeed > 0) {
        const float dt = 1.0f / float(updateSpeed);
        const int32_t it = std::max(iterations, 1);
        // Splits the frame into whole steps and a shorter last one that add up to 1 / frameRate.
        // An update speed of 60 at 40 frames gives r = 1.5: one step of 1/60 and one of 1/120. At
        // 120 frames it is a single step of 1/120.
        for (float r = float(updateSpeed) / float(frameRate); r > 0.0f; r -= 1.0f) {
            const float step = r > 1.0f ? dt : r * dt;
            filtersApplied = false;  // the step empties the library's move buffer
            world->Step(step, it, it);
            // Particles move after the bodies and meet them at their new places; the impulses they
            // give change the bodies' positions only from the next world step on.
            particles.Step(step, world->GetGravity(), world);
            lastSteps.push_back(step);
        }
    }
    world->ClearForces();
    // Instances are brought up to date before the contacts are dispatched, so that code run for a
    // contact sees the positions after the step.
    SyncInstances();
    DispatchContacts();
}

// Returns the id of the new fixture, or -1 when there is no fixture, instance or shape, or the
// b2World is locked in the middle of a step. The first call for an instance makes its body; later
// ones add fixtures to it.
int32_t CPhysicsWorld::CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY)
{
    if (fixture == nullptr || instance == nullptr) return -1;
    b2CircleShape circle;
    b2EdgeShape edge;
    b2PolygonShape polygon;
    b2ChainShape chain;
    b2Shape* shape = fixture->BuildShape(instance, circle, edge, polygon, chain);
    if (shape == nullptr) {
        char text[512];
        std::snprintf(text, sizeof text, "No fixture shape data present for %s\n", Object_GetName(instance->m_objectIndex));
        Error_Show(text, true);
        return -1;
    }
    if (world->IsLocked()) return -1;
    const int32_t index = GetCollisionCategory(instance->m_objectIndex);
    if (index != -1) {
        fixture->categoryBits = categories[index].bit;
        fixture->maskBits = categories[index].mask;
    } else {
        // An object without collision pairs gets empty words, so that only a shared positive group
        // can make it collide.
        fixture->categoryBits = 0;
        fixture->maskBits = 0;
    }
    // A positive density decides first: a fixture marked kinematic still makes a dynamic body if
    // it has one.
    const b2BodyType type = fixture->density > 0.0f ? b2_dynamicBody
                            : fixture->kinematic    ? b2_kinematicBody
                                                    : b2_staticBody;
    b2FixtureDef fd;
    // The library clones the shape in CreateFixture, so the shapes on this stack frame need not
    // outlive the call.
    fd.shape = shape;
    fd.friction = fixture->friction;
    fd.restitution = fixture->restitution;
    fd.density = std::max(fixture->density, 0.0f);
    fd.isSensor = fixture->sensor;
    fd.filter.groupIndex = fixture->group;
    fd.userData.pointer = uintptr_t(uint64_t(fixture->categoryBits) | (uint64_t(fixture->maskBits) << 32));

    auto* po = static_cast<CPhysicsObject*>(instance->PhysicsObject());
    if (po != nullptr && po->body != nullptr) {
        // The type may change only while the body has no fixture; after that the first fixture's
        // choice stands. Position, angle and damping of an existing body are left alone here.
        if (po->body->GetFixtureList() == nullptr) po->body->SetType(type);
        return po->AddFixture(po->body->CreateFixture(&fd));
    }
    b2BodyDef bd;
    bd.type = type;
    // Degrees to radians with the sense of rotation reversed, the inverse of the conversion in
    // SyncInstances.
    const float a = -instance->m_imageAngle * kPhysicsPi / 180.0f;
    bd.angle = std::isfinite(a) ? a : 0.0f;
    bd.linearDamping = fixture->linearDamping;
    bd.angularDamping = fixture->angularDamping;
    bd.awake = fixture->awake;
    // The way back from body to instance that PrepareStep, SyncInstances and the destructor depend
    // on.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    float rx = 0.0f, ry = 0.0f;
    if (offsetX != 0.0f || offsetY != 0.0f) {
        rx = offsetX * std::cos(bd.angle) - offsetY * std::sin(bd.angle);
        ry = offsetX * std::sin(bd.angle) + offsetY * std::cos(bd.angle);
    }
    bd.position.Set((instance->m_x - rx) * scale, (instance->m_y - ry) * scale);
    if (!Physics_Finite(bd.position)) bd.position.SetZero();
    b2Body* body = world->CreateBody(&bd);
    b2Fixture* f = body->CreateFixture(&fd);
    po = new CPhysicsObject(this, body, index, offsetX, offsetY);
    instance->SetPhysicsObject(po);
    const int32_t id = po->AddFixture(f);
    // Finding the category may have widened the masks of categories that other bodies already use,
    // so their fixtures need the new words too.
    ApplyCollisionFilters();
    return id;
}

// While the b2World is locked nothing happens and the object keeps its body. The fixtures'
// contacts are cleared first, because the fixtures are freed together with the body.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (object == nullptr || object->body == nullptr || world->IsLocked()) return;
    // Stacked contacts naming the body's fixtures are dropped before they dangle.
    for (b2Fixture* f = object->body->GetFixtureList(); f != nullptr; f = f->GetNext())
        ClearFixtureContacts(f);
    world->DestroyBody(object->body);
    object->body = nullptr;
}

// Goes through both active and deactivated instances, as the latter keep their bodies. Objects
// that belong to another world are passed over.
void CPhysicsWorld::ReleaseInstanceBodies()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    for (InstanceList* list : {&room->m_Active, &room->m_Deactive}) {
        for (CInstance* i = list->head; i != nullptr; i = i->m_pNext) {
            auto* po = static_cast<CPhysicsObject*>(i->PhysicsObject());
            if (po == nullptr || po->world != this) continue;
            delete po;
            i->SetPhysicsObject(nullptr);
        }
    }
}

// Climbs to the highest ancestor reached while each parent has as many collision pairs as the
// object asked about. A child with 2 partners under a parent with 2 shares the parent's category,
// which saves one of the 32 bits.
int32_t CPhysicsWorld::ResolveCategoryObject(int32_t object, int32_t partners)
{
    int32_t current = object;
    // The limit ends the climb if the parent links form a loop.
    for (int guard = 0; guard < 10000; ++guard) {
        CObject* o = Object_Get(current);
        if (o == nullptr || o->m_parentIndex < 0 || Object_Get(o->m_parentIndex) == nullptr) break;
        const int32_t parent = o->m_parentIndex;
        int32_t count = 0;
        for (int k = 0; k < g_CollisionPairCount; ++k) {
            const CollisionPair& p = g_CollisionPairs[k];
            if ((p.i == parent && p.j != -1) || (p.j == parent && p.i != -1)) ++count;
        }
        if (count != partners) break;
        current = parent;
    }
    return current;
}

// An object keeps the slot it was first given. Slot i owns bit i, so slot 5 has the bit 32; a slot
// with object index -1 is free. When all 32 are taken, an error is reported and -1 returned.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t object)
{
    for (int i = 0; i < 32; ++i)
        if (categories[i].objectIndex == object) return i;
    for (int i = 0; i < 32; ++i) {
        if (categories[i].objectIndex == -1) {
            categories[i] = PhysicsCategory{object, 1u << i, 0};
            return i;
        }
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                  "overheads where possible.",
                  Object_GetName(object));
    Error_ReportRuntime(text, false);
    return -1;
}

// Collects the object's partners, finds the slot for it or its ancestor, and links that slot with
// the partners' slots. Without partners it returns -1 and uses up no slot.
int32_t CPhysicsWorld::GetCollisionCategory(int32_t object)
{
    std::vector<int32_t> partners;
    for (int k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& p = g_CollisionPairs[k];
        if (p.i == object && p.j != -1) partners.push_back(p.j);
        else if (p.j == object && p.i != -1) partners.push_back(p.i);
    }
    if (partners.empty()) return -1;
    const int32_t key = ResolveCategoryObject(object, int32_t(partners.size()));
    const int32_t index = AssignCollisionCategory(key);
    if (index == -1) return -1;
    for (int32_t p : partners) {
        for (PhysicsCategory& e : categories) {
            if (e.objectIndex != p) continue;
            // Both masks are set, since the filter needs both sides to agree. A partner that has
            // no slot yet is passed over; the link can be made from its side, when its own call
            // lists this slot's object.
            categories[index].mask |= e.bit;
            e.mask |= categories[index].bit;
        }
    }
    return index;
}

void CPhysicsWorld::ApplyCollisionFilters()
{
    // Making a thousand bodies in one frame would otherwise refilter the world
    // a thousand times and queue half a million proxies for the next step's
    // pair search; the contacts it finds, and their order, are the same.
    const auto same = [](const PhysicsCategory& x, const PhysicsCategory& y) {
        return x.objectIndex == y.objectIndex && x.bit == y.bit && x.mask == y.mask;
    };
    // Skips the pass when the categories equal those last applied and no step has run since.
    // Update clears filtersApplied before each step.
    if (filtersApplied && std::equal(std::begin(categories), std::end(categories), std::begin(appliedCategories), same))
        return;
    filtersApplied = true;
    std::copy(std::begin(categories), std::end(categories), std::begin(appliedCategories));
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* inst = Physics_BodyInstance(b);
        auto* po = inst != nullptr ? static_cast<CPhysicsObject*>(inst->PhysicsObject()) : nullptr;
        // Bodies without a category keep the empty words they were created with.
        if (po == nullptr || po->category < 0 || po->category >= 32) continue;
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext())
            Physics_SetFixtureFilter(f, categories[po->category].bit, categories[po->category].mask);
    }
}

// Tests the instance's fixtures as if its body stood at x, y and angle, in world units and
// radians, against the other's where they are now. Neither body moves. A missing body or a
// non-finite value gives false; the instances must not be null.
bool CPhysicsWorld::TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle)
{
    auto* a = static_cast<CPhysicsObject*>(instance->PhysicsObject());
    auto* b = static_cast<CPhysicsObject*>(other->PhysicsObject());
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr) return false;
    if (!Physics_Finite(x) || !Physics_Finite(y) || !Physics_Finite(angle)) return false;
    const b2Transform xf(b2Vec2(x, y), b2Rot(angle));
    for (b2Fixture* fa = a->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (b2Fixture* fb = b->body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xf, b->body->GetTransform())) return true;
    return false;
}

// ---- the services instances and the room call ----

void Physics_DestroyInstanceBody(CInstance* instance)
{
    auto* po = static_cast<CPhysicsObject*>(instance->PhysicsObject());
    // Unlinked before the delete, so that the instance never names a freed object.
    instance->SetPhysicsObject(nullptr);
    if (po == nullptr) return;
    if (!Physics_WorldAlive(po->world)) po->body = nullptr;  // the world took its bodies with it
    delete po;
}

void Physics_CreateInstanceBody(CInstance* instance, CRoom* room)
{
    // Does nothing without a room world, a physics object type or a valid sprite.
    if (instance == nullptr || room == nullptr || room->m_pPhysicsWorldObj == nullptr) return;
    CObject* o = instance->m_pObject;
    if (o == nullptr || !o->m_usesPhysics || Sprite_Get(instance->m_spriteIndex) == nullptr) return;
    CPhysicsWorld* w = room->m_pPhysicsWorldObj;
    const char* name = Object_GetName(instance->m_objectIndex);
    char text[512];
    // A temporary template from the object's settings, deleted again after binding.
    CPhysicsFixture* f = PhysicsFixture_Create();
    const float s = w->scale;
    float xs = instance->m_imageXScale, ys = instance->m_imageYScale;
    float ox = 0.0f, oy = 0.0f;
    const float* p = o->m_physicsPoints;
    const int n = o->m_physicsPointCount;
    if (o->m_shape == 0) {
        if (n < 2) {
            std::snprintf(text, sizeof text, "Corrupt shape data for %s\n", name);
            Error_Show(text, false);
        }
        if (std::fabs(xs - ys) >= 1e-4f) {
            std::snprintf(text, sizeof text,
                          "Image scale for physics object using circle collision should not vary across axes: %s\n",
                          name);
            Error_Show(text, false);
            xs = 1.0f;
        }
        // The radius is the third number, which belongs to the second point; hence the check for
        // two points. With fewer, the radius is 0.
        f->SetCircleShape(n >= 2 ? p[2] * s * xs : 0.0f);
        if (n >= 1) {
            // The negated circle centre in room units, not yet scaled: CreateBody subtracts the
            // offset and then scales, which puts the body at the instance's position plus the
            // centre.
            ox = -p[0] * xs;
            oy = -p[1] * xs;
        }
    } else {
        f->SetPolygonShape();
        // Mirroring on one axis reverses the winding of the points. Reading them backwards
        // restores it: with four points the order becomes 3, 2, 1, 0. Mirroring on both axes is a
        // half turn and needs no change.
        const bool reverse = xs * ys < 0.0f;
        for (int k = 0; k < n && k < 8; ++k) {
            const int at = reverse ? n - 1 - k : k;
            f->points.emplace_back(p[at * 2] * s * xs, p[at * 2 + 1] * s * ys);
        }
    }
    f->density = o->m_density;
    f->restitution = o->m_restitution;
    f->friction = std::max(o->m_friction, 0.0f);
    f->group = int16_t(o->m_group);
    f->sensor = o->m_sensor;
    f->linearDamping = o->m_linearDamping;
    f->angularDamping = o->m_angularDamping;
    f->awake = o->m_awake;
    f->kinematic = o->m_kinematic;
    CRoom* previous = Run_Room;
    // The given room is made current for the call, as the physics code looks up the current room
    // and its world through Run_Room, and the previous one is put back after.
    Run_Room = room;
    w->CreateBody(f, instance, ox, oy);
    Run_Room = previous;
    PhysicsFixture_Delete(f->id);
}

// A room that has a world keeps it. A source room's world passes on its settings even if this
// room's own physics setting is off; otherwise the room's settings decide.
void Physics_RoomCreateWorld(CRoom* room, CRoom* source)
{
    if (room == nullptr || room->m_pPhysicsWorldObj != nullptr) return;
    if (source != nullptr && source->m_pPhysicsWorldObj != nullptr) {
        room->m_pPhysicsWorldObj = new CPhysicsWorld(*source->m_pPhysicsWorldObj);
        return;
    }
    if (!room->m_physicsWorld) return;
    const int32_t speed = g_GameInfo.newerModel ? int32_t(Run_GetGameSpeed()) : room->m_speed;
    float scale = room->m_physicsPixelsToMeters;
    // The negated comparison catches NaN as well as zero and negatives. The inverse is checked
    // too, since a tiny positive scale can overflow when SyncInstances divides by it.
    if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(1.0f / scale)) {
        // A data file's scale that would make every length meaningless: the usual one instead.
        Error_ReportRuntime("The room's physics scale must be a positive number; 0.1 is used", false);
        scale = 0.1f;
    }
    room->m_pPhysicsWorldObj = new CPhysicsWorld(scale, speed);
    room->m_pPhysicsWorldObj->SetGravity(float(room->m_physicsGravityX), float(room->m_physicsGravityY));
}

void Physics_RoomDeleteWorld(CRoom* room)
{
    if (room == nullptr || room->m_pPhysicsWorldObj == nullptr) return;
    // The room is current while its world goes, so that the world releases the
    // room's bodies; the link is cleared only after, as the release reads it.
    CRoom* previous = Run_Room;
    Run_Room = room;
    delete room->m_pPhysicsWorldObj;
    room->m_pPhysicsWorldObj = nullptr;
    Run_Room = previous;
}

// Returns whether the room has a world, even if that world is paused. The rate is read afresh each
// frame, while the world keeps the speed it was created with; as long as the two agree, Update
// makes one full step per frame.
bool Physics_UpdateRoom(CRoom* room, bool anyPath)
{
    if (room == nullptr || room->m_pPhysicsWorldObj == nullptr) return false;
    const int32_t rate = g_GameInfo.newerModel ? int32_t(Run_GetGameSpeed()) : room->m_speed;
    room->m_pPhysicsWorldObj->Update(rate, anyPath);
    return true;
}
