// The particle system of a physics world: soft-body and fluid particles with
// their groups. The rigid-body library has none, so this is the engine's own:
// small and deterministic (the same calls give the same buffers on every run).
// Particles live in parallel arrays addressed by index; destroyed particles
// are removed, and later indices move down, at the start of the next step.
#pragma once

#include <box2d/b2_math.h>
#include <cstdint>
#include <memory>
#include <vector>

// The bits of a particle's flags word that the solver acts on. A word of 0 is
// a plain fluid particle.
constexpr uint32_t kParticleZombie = 1u << 1;         // removed at the next step
constexpr uint32_t kParticleWall = 1u << 2;           // stays where it is
constexpr uint32_t kParticleSpring = 1u << 3;         // keeps its distance to its group's neighbours
constexpr uint32_t kParticleElastic = 1u << 4;        // the same, stiffly, so its group keeps its shape
constexpr uint32_t kParticleViscous = 1u << 5;        // moves with its neighbours
constexpr uint32_t kParticlePowder = 1u << 6;         // pushes apart without damping, as grains do
constexpr uint32_t kParticleTensile = 1u << 7;        // draws its neighbours in: a surface that holds
constexpr uint32_t kParticleColourMixing = 1u << 8;   // takes on its neighbours' colours
constexpr uint32_t kParticleBarrier = 1u << 10;       // a wall for the other particles, though it moves
constexpr uint32_t kParticleRepulsive = 1u << 13;     // pushes its neighbours away twice as hard
// Group flags: a rigid group moves as one body.
constexpr uint32_t kParticleGroupRigid = 1u << 1;

class b2World;

struct PhysicsParticleColour
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct PhysicsParticleDef
{
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};  // metres
    b2Vec2 velocity{0.0f, 0.0f};  // metres per second
    PhysicsParticleColour colour;
    int32_t category = 0;
};

// The shape a group is filled with, in the group's own frame.
struct PhysicsParticleShape
{
    enum Kind { None, Circle, Polygon } kind = None;
    float radius = 0.0f;  // circle
    int count = 0;        // polygon vertices
    b2Vec2 vertices[8];
};

struct PhysicsParticleGroupDef
{
    uint32_t particleFlags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    PhysicsParticleShape shape;
    bool destroyAutomatically = true;
    int32_t category = 0;
};

struct PhysicsParticleGroup
{
    int first = 0;
    int count = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    float strength = 1.0f;
    int32_t category = 0;
    // Set when its last particle went: the system no longer holds it, but the
    // world's group table may still name it until the game lets go.
    bool removed = false;
};

class PhysicsParticleSystem
{
public:
    int Count() const { return int(flags.size()); }
    // The index of the new particle, or -1 when the maximum count is reached.
    int Create(const PhysicsParticleDef& def);
    // Marks one particle for removal; an index outside the particles is ignored.
    void Destroy(int index);
    // Marks every particle inside the shape placed by the transform; returns how many.
    int DestroyInShape(const PhysicsParticleShape& shape, const b2Transform& xf);
    // Fills the group's shape at the particle spacing; null when it gives no particle.
    PhysicsParticleGroup* CreateGroup(const PhysicsParticleGroupDef& def);
    void DestroyGroupParticles(PhysicsParticleGroup* group);
    // Moves b's particles next to a's and makes them a's; b is released.
    void JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
    // Frees a group object that no table names any more.
    void ReleaseGroup(PhysicsParticleGroup* group);

    float ParticleMass() const;
    float GroupMass(const PhysicsParticleGroup* g) const;
    float GroupInertia(const PhysicsParticleGroup* g) const;
    b2Vec2 GroupCentre(const PhysicsParticleGroup* g) const;
    b2Vec2 GroupVelocity(const PhysicsParticleGroup* g) const;
    float GroupAngularVelocity(const PhysicsParticleGroup* g) const;

    // One step of dt seconds: removal of destroyed particles, gravity, the
    // forces between neighbours their flags ask for, rigid groups, then
    // motion, with the fixtures of bodies (when given) as solid ground that
    // particles push on.
    void Step(float dt, b2Vec2 gravity, b2World* bodies = nullptr);

    std::vector<uint32_t> flags;
    std::vector<b2Vec2> positions;
    std::vector<b2Vec2> velocities;
    std::vector<PhysicsParticleColour> colours;
    std::vector<int32_t> categories;
    std::vector<PhysicsParticleGroup*> owners;  // null for a particle made alone
    // Where each particle lay when its group was made: the shape that spring
    // and elastic particles keep.
    std::vector<b2Vec2> restPositions;

    int maxCount = 0;  // 0: no limit
    float radius = 1.0f;
    float density = 1.0f;
    float gravityScale = 1.0f;
    float damping = 1.0f;

private:
    void RemoveZombies();
    void MoveRigidGroups();
    void KeepGroupShapes(float dt);
    void MeetBodies(float dt, b2World* bodies);
    int Append(const PhysicsParticleDef& def, PhysicsParticleGroup* owner);
    std::vector<std::unique_ptr<PhysicsParticleGroup>> m_groups;
    std::vector<int> m_cellOrder;  // particle indices sorted by grid cell (scratch)
    std::vector<int64_t> m_cellKeys;
    std::vector<int64_t> m_sortedKeys;
};

// True when the point (shape frame) lies inside the shape.
bool PhysicsParticleShape_Contains(const PhysicsParticleShape& shape, b2Vec2 p);
// Sets a polygon from points as its convex hull, clockwise in room terms (at
// most 8 points); fewer than three distinct points give a box of half extents 1.
void PhysicsParticleShape_SetPolygon(PhysicsParticleShape& shape, const b2Vec2* points, int count);
