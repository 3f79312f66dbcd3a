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

// A particle's flags word bit that keeps it where it is (the wall kind).
constexpr uint32_t kParticleWall = 1u << 2;
// The engine's mark for a particle waiting to be removed.
constexpr uint32_t kParticleZombie = 1u << 1;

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

    // One step of dt seconds: removal of destroyed particles, gravity,
    // pressure between overlapping particles, damping, then motion.
    void Step(float dt, b2Vec2 gravity);

    std::vector<uint32_t> flags;
    std::vector<b2Vec2> positions;
    std::vector<b2Vec2> velocities;
    std::vector<PhysicsParticleColour> colours;
    std::vector<int32_t> categories;
    std::vector<PhysicsParticleGroup*> owners;  // null for a particle made alone

    int maxCount = 0;  // 0: no limit
    float radius = 1.0f;
    float density = 1.0f;
    float gravityScale = 1.0f;
    float damping = 1.0f;

private:
    void RemoveZombies();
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
