// A room's physics world over the rigid-body library, with the engine records
// that go with it: an instance's body (CPhysicsObject), fixture templates
// (CPhysicsFixture), the joint table, the contact stack and the debug views.
// Units: rooms speak pixels and degrees, the library metres and radians; the
// world's scale (metres per pixel) converts lengths on the way in and out.
//
// The library's collision filter has 16-bit words, so the 32-bit category and
// mask of a fixture ride in its user data and a contact filter applies them.
// Its assertions are compiled out or fatal, so every call that would assert is
// checked first and refused (or given a safe value) here.
#pragma once

#include "Physics/PhysicsParticles.h"

#include <box2d/box2d.h>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class CInstance;
class CPhysicsWorld;

constexpr float kPhysicsPi = 3.1415927f;

// Joint kinds as game code sees them (the rope is the library's distance joint
// with a maximum length).
enum PhysicsJointKind : int32_t
{
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

struct PhysicsJoint
{
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    // The spring as game code gave it; the library keeps stiffness and damping.
    float frequency = 0.0f;
    float dampingRatio = 0.0f;

    float GetValue(int32_t selector) const;
    void SetValue(int32_t selector, float value);
    void EnableMotor(bool enable);
};

PhysicsJoint* PhysicsJoint_Find(int32_t id);
PhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint);
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);

// A fixture template: a shape with material and body settings, bound to any
// number of instances. Points are metres in body coordinates.
class CPhysicsFixture
{
public:
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    std::vector<b2Vec2> points;
    int pointCapacity = 0;
    bool hasPointList = false;
    bool kinematic = false;
    bool chainLoop = false;
    int32_t id = 0;
    // Shape kind as the library numbers it (circle 0, edge 1, polygon 2,
    // chain 3), -1 for none; the shape itself is built at binding time.
    int shapeKind = -1;
    float radius = 0.0f;
    b2Vec2 box{0.0f, 0.0f};  // polygon without a point list: half extents
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool sensor = false;
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    int16_t group = 0;

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    bool AddPoint(float x, float y);
    bool CheckConvex() const;
    // Builds the library shape for one binding into `storage`; null when the
    // template has no usable shape (errors reported as the layer says).
    b2Shape* BuildShape(CInstance* instance, b2CircleShape& circle, b2EdgeShape& edge, b2PolygonShape& polygon,
                        b2ChainShape& chain);

private:
    void ClearShape();
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);

// An instance's body and the fixtures bound to it.
class CPhysicsObject
{
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offsetX, float offsetY);
    ~CPhysicsObject();

    int32_t AddFixture(b2Fixture* fixture);
    bool RemoveFixture(int32_t id);
    b2Fixture* Fixture(int32_t id) const;
    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 point, b2Vec2 force);
    void ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetLinearVelocity(float x, float y);
    void SetAngularVelocity(float degreesPerSecond);
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetMassProperties(float mass, float cx, float cy, float inertia);
    void DebugDraw(float factor) const;

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX, offsetY;     // pixels, body frame
    b2Vec2 previousPosition;    // metres
    int32_t category;
    int32_t nextFixtureId = 0;
    std::map<int32_t, b2Fixture*> fixtures;
};

struct PhysicsWorldManifold
{
    int pointCount = 0;
    b2Vec2 normal{0.0f, 0.0f};
    b2Vec2 points[2];
};

// One touching pair's record for the frame: the manifold of each library step
// that reported it, up to eight. The first is kept in the record, the others
// (only sub-steps and continuous collision add any) in a run of seven in the
// world's overflow store, so that a pile's thousands of records stay a cache
// line each.
struct PhysicsContactRecord
{
    int manifoldCount = 0;
    int32_t more = -1;  // where the run of later manifolds starts in the overflow store
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    PhysicsWorldManifold first;
};
constexpr int kPhysicsContactManifolds = 8;

// Where each fixture pair's record sits in the contact stack while it fills:
// open addressing in a power-of-two table, emptied at once by a new stamp, so
// a step's thousands of contacts cost no allocation once the table has grown.
class PhysicsContactIndex
{
public:
    // The pair's record, or -1 after taking `index` as its record: one walk
    // of the slots for what Find then Insert would do.
    int32_t FindOrInsert(const b2Fixture* a, const b2Fixture* b, int32_t index)
    {
        if (size_t(m_used + 1) * 2 > m_slots.size()) Grow();
        for (size_t i = Home(a, b);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.stamp != m_stamp) {
                s = Slot{a, b, index, m_stamp};
                ++m_used;
                return -1;
            }
            if (s.a == a && s.b == b) return s.index;
        }
    }
    // Adds a pair not in the index.
    void Insert(const b2Fixture* a, const b2Fixture* b, int32_t index)
    {
        if (size_t(m_used + 1) * 2 > m_slots.size()) Grow();
        for (size_t i = Home(a, b);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.stamp != m_stamp) {
                s = Slot{a, b, index, m_stamp};
                ++m_used;
                return;
            }
        }
    }
    void Clear()
    {
        if (m_used == 0) return;
        m_used = 0;
        if (++m_stamp == 0) {  // the stamps wrapped: every slot is made empty again
            for (Slot& s : m_slots)
                s.stamp = 0;
            m_stamp = 1;
        }
    }
    bool Empty() const { return m_used == 0; }

private:
    struct Slot
    {
        const b2Fixture* a = nullptr;
        const b2Fixture* b = nullptr;
        int32_t index = -1;
        uint32_t stamp = 0;
    };
    size_t Home(const b2Fixture* a, const b2Fixture* b) const
    {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(a)) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(reinterpret_cast<uintptr_t>(b)) + (h >> 29);
        h *= 0xBF58476D1CE4E5B9ull;
        return size_t(h >> 32) & m_mask;
    }
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 256 : old.size() * 2, Slot{});
        m_mask = m_slots.size() - 1;
        const uint32_t stamp = m_stamp;
        m_stamp = 1;
        m_used = 0;
        for (const Slot& s : old)
            if (s.stamp == stamp) Insert(s.a, s.b, s.index);
    }
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    uint32_t m_stamp = 1;
    int32_t m_used = 0;
};

struct PhysicsCategory
{
    int32_t objectIndex = -1;
    uint32_t bit = 0;
    uint32_t mask = 0;
};

class PhysicsContactListener;
class PhysicsContactFilter;
class PhysicsDebugRender;

class CPhysicsWorld
{
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    explicit CPhysicsWorld(const CPhysicsWorld& source);
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    ~CPhysicsWorld();

    void SetGravity(float x, float y);
    void Update(int32_t frameRate, bool anyPath);
    int32_t CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    void DestroyBody(CPhysicsObject* object);
    void ReleaseInstanceBodies();
    int32_t GetCollisionCategory(int32_t object);
    int32_t AssignCollisionCategory(int32_t object);
    int32_t ResolveCategoryObject(int32_t object, int32_t partners);
    void ApplyCollisionFilters();
    bool TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle);

    // Contacts.
    void RecordContact(b2Contact* contact);
    bool PopContact(PhysicsContactRecord& out);
    void DispatchContacts();
    void ClearFixtureContacts(const b2Fixture* fixture);
    int32_t GetContactPointCount(CInstance* instance) const;
    bool GetContactNormal(CInstance* instance, int32_t index, float& x, float& y) const;
    bool GetContactPoint(CInstance* instance, int32_t index, float& x, float& y) const;

    // Joints (positions in pixels, angles as each one's row says).
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool limit, float maxTorque, float speed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax, float ay,
                                 float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                 bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float g1x, float g1y, float g2x, float g2y,
                              float l1x, float l1y, float l2x, float l2y, float ratio, bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax, float ay, bool motor,
                             float maxTorque, float speed, float frequency, float dampingRatio, bool collide);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceDegrees,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, PhysicsJoint* j1, PhysicsJoint* j2, float ratio);
    bool DeleteJoint(int32_t id);
    int32_t Register(const b2JointDef& def, int32_t kind, float frequency = 0.0f, float dampingRatio = 0.0f);

    void DrawDebug(uint32_t flags);

    // Particles (room units at this boundary).
    int CreateParticle(uint32_t flags, float x, float y, float xv, float yv, int32_t colour, float alpha,
                       int32_t category);
    int DeleteParticlesInShape(const PhysicsParticleShape& shape, b2Transform xf);
    void BeginParticleGroup(uint32_t particleFlags, uint32_t groupFlags, float x, float y, float angle, float xv,
                            float yv, float angularVelocity, int32_t colour, float alpha, float strength,
                            int32_t category);
    void SetParticleGroupBox(float w, float h);
    void SetParticleGroupCircle(float r);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    int32_t FindFreeGroupSlot();
    PhysicsParticleGroup* Group(int32_t id) const;
    void DeleteParticleGroup(int32_t id);
    void JoinParticleGroups(int32_t a, int32_t b);
    // Writes the chosen fields of particles [first, end) at the buffer's position.
    void WriteParticleData(int32_t bufferId, uint32_t dataFlags, int first, int end);
    // Quads of a sprite frame at the matching particles; returns the batches sent.
    int DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale,
                          float yscale, float angle, int32_t colour, float alpha);

    // The contact stack: records [0, contactCount), storage doubled as it fills.
    PhysicsContactRecord* contacts = nullptr;
    int32_t contactCount = 0;
    int32_t contactCapacity = 0;
    PhysicsContactIndex contactIndex;
    // The records' later manifolds, emptied once the stack has been dispatched.
    std::vector<PhysicsWorldManifold> contactOverflow;
    // A record's manifold i (i below its manifoldCount).
    const PhysicsWorldManifold& ContactManifold(const PhysicsContactRecord& r, int i) const
    {
        return i == 0 ? r.first : contactOverflow[size_t(r.more + i - 1)];
    }
    const PhysicsContactRecord* currentContact = nullptr;
    b2World* world = nullptr;
    PhysicsParticleSystem particles;
    PhysicsParticleGroupDef pendingGroup;
    bool pendingPolygonOpen = false;
    std::vector<PhysicsParticleGroup*> groupTable;
    PhysicsDebugRender* debugRender = nullptr;
    PhysicsContactListener* listener = nullptr;
    PhysicsContactFilter* filter = nullptr;
    int32_t updateSpeed = 0;
    int32_t iterations = 10;
    float scale = 0.1f;
    bool paused = false;
    PhysicsCategory categories[32];
    // Set once ApplyCollisionFilters has refiltered every bound fixture since
    // the library's last step, with the categories it applied: until the next
    // step every such fixture's proxy waits in the library's move buffer, so
    // another pass over unchanged categories would only queue each again.
    bool filtersApplied = false;
    PhysicsCategory appliedCategories[32];
    // Library steps taken, with their lengths, by the last update (tests read them).
    std::vector<float> lastSteps;

private:
    void Init();
    void PrepareStep();
    void SyncInstances();
    void UpdatePaths();
};

// The world of the current room, or null.
CPhysicsWorld* Physics_CurrentWorld();
// Packs a fixture's 32-bit category and mask into its user data word.
void Physics_SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask);
