// The engine's particle system (see PhysicsParticles.h).
#include "Physics/PhysicsParticles.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>

namespace {

// Particles are laid out at three quarters of a diameter apart, close enough
// to touch, so that a filled shape holds together.
constexpr float kStride = 0.75f;
// How strongly overlapping particles push apart, per step, as a share of the overlap.
constexpr float kPressure = 0.05f;
// The shares of a neighbour's pull that the other flags ask for, per step.
constexpr float kSpring = 0.1f;
// With a group strength of 1, an elastic particle covers 80 percent of the gap to its goal in one
// step, where a spring particle covers 10 percent.
constexpr float kElastic = 0.8f;
// Shared between the two particles of a pair: at full overlap each takes an eighth of their
// velocity difference, so the pair loses a quarter of it per step.
constexpr float kViscosity = 0.25f;
constexpr float kTension = 0.2f;
// Halved again between the two colours of a pair, so one step moves a channel by at most a quarter
// of the difference.
constexpr float kColourMixing = 0.5f;

// Ordered by row, then column, so that a row's cells lie together.
int64_t CellKey(int32_t cx, int32_t cy) { return (int64_t(cy) << 32) | int64_t(int64_t(cx) + 0x80000000LL); }
// Undoes the bias that CellKey adds to the column. The bias makes negative columns sort before
// positive ones: column -1 is stored as 0x7FFFFFFF and column 0 as 0x80000000.
int32_t CellX(int64_t key) { return int32_t((key & 0xFFFFFFFFLL) - 0x80000000LL); }
int32_t CellY(int64_t key) { return int32_t(key >> 32); }

// The z part of the 3D cross product: positive when b lies on the side of a that a quarter turn
// from +x to +y leads to, zero when they are parallel.
float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

}  // namespace

// The point must already be in the shape's own frame. The boundary counts as inside for both
// kinds, and a shape of kind None or a polygon of fewer than three vertices contains nothing.
bool PhysicsParticleShape_Contains(const PhysicsParticleShape& shape, b2Vec2 p)
{
    if (shape.kind == PhysicsParticleShape::Circle) return p.LengthSquared() <= shape.radius * shape.radius;
    if (shape.kind != PhysicsParticleShape::Polygon || shape.count < 3) return false;
    // The hull runs one way round: inside is on the same side of every edge.
    bool anyPositive = false, anyNegative = false;
    for (int i = 0; i < shape.count; ++i) {
        const b2Vec2 a = shape.vertices[i];
        const b2Vec2 b = shape.vertices[(i + 1) % shape.count];
        // The sign tells the side of the edge a to b. Zero, a point on the edge's line, sets
        // neither flag, so it never rules a point out by itself; testing for mixed signs makes the
        // result independent of the winding.
        const float c = Cross(b - a, p - a);
        if (c > 0.0f) anyPositive = true;
        if (c < 0.0f) anyNegative = true;
    }
    return !(anyPositive && anyNegative);
}

// Points past the eighth are ignored and non-finite ones dropped, then the hull is built in an
// order that gives positive cross products at its corners, the same winding as the fallback box.
void PhysicsParticleShape_SetPolygon(PhysicsParticleShape& shape, const b2Vec2* points, int count)
{
    shape.kind = PhysicsParticleShape::Polygon;
    count = std::min(count, 8);
    // Gift wrapping from the lowest-x point; finite points only.
    std::vector<b2Vec2> ps;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) ps.push_back(points[i]);
    std::vector<b2Vec2> hull;
    if (ps.size() >= 3) {
        // The lowest x, with the lowest y on a tie, is sure to be a corner of the hull, so the
        // walk can start there and stop when it comes back.
        size_t start = 0;
        for (size_t i = 1; i < ps.size(); ++i)
            if (ps[i].x < ps[start].x || (ps[i].x == ps[start].x && ps[i].y < ps[start].y)) start = i;
        size_t current = start;
        do {
            hull.push_back(ps[current]);
            size_t next = (current + 1) % ps.size();
            for (size_t j = 0; j < ps.size(); ++j) {
                if (j == current) continue;
                // A negative product means j lies outside the candidate edge and replaces it. On a
                // tie the farther point wins, which drops points in the middle of a straight side
                // and steps over a duplicate of the current point.
                const float c = Cross(ps[next] - ps[current], ps[j] - ps[current]);
                if (c < 0.0f || (c == 0.0f && (ps[j] - ps[current]).LengthSquared() >
                                                  (ps[next] - ps[current]).LengthSquared()))
                    next = j;
            }
            current = next;
        } while (current != start && hull.size() <= ps.size());
    }
    // Points on one line end here: for (0,0), (1,0), (2,0) the walk goes from the first to the
    // last and back, leaving a hull of two.
    if (hull.size() < 3 || hull.size() > 8) {
        // Too few distinct points for an area: the unit box the layer falls back on.
        shape.count = 4;
        shape.vertices[0] = b2Vec2(-1.0f, -1.0f);
        shape.vertices[1] = b2Vec2(1.0f, -1.0f);
        shape.vertices[2] = b2Vec2(1.0f, 1.0f);
        shape.vertices[3] = b2Vec2(-1.0f, 1.0f);
        return;
    }
    shape.count = int(hull.size());
    for (int i = 0; i < shape.count; ++i)
        shape.vertices[i] = hull[size_t(i)];
}

// Every parallel array grows by one entry here, so a new per-particle array must be added here as
// well as in RemoveZombies and JoinGroups. Particles marked for removal still count towards
// maxCount until the next step drops them.
int PhysicsParticleSystem::Append(const PhysicsParticleDef& def, PhysicsParticleGroup* owner)
{
    if (maxCount > 0 && Count() >= maxCount) return -1;
    flags.push_back(def.flags);
    positions.push_back(def.position);
    velocities.push_back(def.velocity);
    colours.push_back(def.colour);
    categories.push_back(def.category);
    owners.push_back(owner);
    restPositions.push_back(def.position);
    return Count() - 1;
}

int PhysicsParticleSystem::Create(const PhysicsParticleDef& def) { return Append(def, nullptr); }

// Only sets the mark: the arrays keep their size and order, so indices held by callers stay valid
// until the next Step.
void PhysicsParticleSystem::Destroy(int index)
{
    if (index < 0 || index >= Count()) return;
    flags[size_t(index)] |= kParticleZombie;
}

// Each position is taken back through the inverse of the transform and tested in the shape's
// frame. Particles already marked are passed over, so the result counts only newly marked ones.
int PhysicsParticleSystem::DestroyInShape(const PhysicsParticleShape& shape, const b2Transform& xf)
{
    int n = 0;
    for (int i = 0; i < Count(); ++i) {
        if (flags[size_t(i)] & kParticleZombie) continue;
        if (PhysicsParticleShape_Contains(shape, b2MulT(xf, positions[size_t(i)]))) {
            flags[size_t(i)] |= kParticleZombie;
            ++n;
        }
    }
    return n;
}

// Lays a square grid over the shape's bounds and adds a particle at each grid point inside it. The
// particles are appended in one run, which gives the group the contiguous block from first to
// first + count that the other group methods loop over.
PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def)
{
    const PhysicsParticleShape& shape = def.shape;
    if (shape.kind == PhysicsParticleShape::None) return nullptr;
    b2Vec2 lower, upper;
    if (shape.kind == PhysicsParticleShape::Circle) {
        lower = b2Vec2(-shape.radius, -shape.radius);
        upper = b2Vec2(shape.radius, shape.radius);
    } else {
        if (shape.count < 3) return nullptr;
        lower = upper = shape.vertices[0];
        for (int i = 1; i < shape.count; ++i) {
            lower = b2Min(lower, shape.vertices[i]);
            upper = b2Max(upper, shape.vertices[i]);
        }
    }
    const float stride = kStride * 2.0f * radius;
    // Written as a negated comparison so that a NaN radius is refused along with zero and negative
    // ones; a zero stride would keep the loops below from ever advancing.
    if (!(stride > 0.0f) || !std::isfinite(stride)) return nullptr;
    // A shape too large to fill would exhaust memory before the particle limit.
    const double cells = double((upper.x - lower.x) / stride + 1) * double((upper.y - lower.y) / stride + 1);
    // The estimate is made in double before anything is allocated. A circle of radius 10 with
    // particles of radius 1 has a stride of 1.5 and gives about 14.3 by 14.3, or 205 cells, far
    // below the limit.
    if (!std::isfinite(cells) || cells > 4.0e6) return nullptr;

    auto group = std::make_unique<PhysicsParticleGroup>();
    group->first = Count();
    group->groupFlags = def.groupFlags;
    group->position = def.position;
    group->angle = def.angle;
    group->strength = def.strength;
    group->category = def.category;
    const b2Transform xf(def.position, b2Rot(def.angle));
    // Starting on a multiple of the stride lines the grid up with the group's origin whatever the
    // bounds are: a lower bound of -10 with stride 1.5 starts at -10.5.
    for (float y = std::floor(lower.y / stride) * stride; y < upper.y; y += stride) {
        for (float x = std::floor(lower.x / stride) * stride; x < upper.x; x += stride) {
            const b2Vec2 local(x, y);
            if (!PhysicsParticleShape_Contains(shape, local)) continue;
            PhysicsParticleDef p;
            p.flags = def.particleFlags;
            p.position = b2Mul(xf, local);
            // The offset from the group's origin is already turned into the world frame, so the
            // spin adds the right velocity for a group created at an angle.
            p.velocity = def.linearVelocity + b2Cross(def.angularVelocity, p.position - def.position);
            p.colour = def.colour;
            p.category = def.category;
            // Leaves only the current row. The later rows fail at their first inside point, as the
            // system is still full, and the group keeps the particles that did fit.
            if (Append(p, group.get()) < 0) break;
            ++group->count;
        }
    }
    // No particle names the group in this case, so letting the unique_ptr free it here leaves no
    // stale owner behind.
    if (group->count == 0) return nullptr;
    m_groups.push_back(std::move(group));
    return m_groups.back().get();
}

// Marks the block only; the group itself turns to removed when RemoveZombies finds it without
// particles.
void PhysicsParticleSystem::DestroyGroupParticles(PhysicsParticleGroup* group)
{
    if (group == nullptr || group->removed) return;
    for (int i = group->first; i < group->first + group->count; ++i)
        flags[size_t(i)] |= kParticleZombie;
}

// Builds a new order of old indices and applies it to the arrays, so that the joined group is
// again one block. Other particles keep their relative order, but their indices may shift, so
// indices held from before are stale.
void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b)
{
    if (a == nullptr || b == nullptr || a == b || a->removed || b->removed) return;
    // Keep a group's particles together: move b's block to just after a's.
    const size_t n = size_t(Count());
    std::vector<size_t> order;
    order.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (owners[i] == b) continue;
        order.push_back(i);
        // True at the last particle of a's block, where b's are inserted. With owners a, a, x, b,
        // b the order becomes 0, 1, 3, 4, 2.
        if (owners[i] == a && (i + 1 == n || owners[i + 1] != a))
            for (size_t j = size_t(b->first); j < size_t(b->first + b->count); ++j)
                order.push_back(j);
    }
    auto permute = [&](auto& v) {
        auto copy = v;
        for (size_t k = 0; k < n; ++k)
            v[k] = copy[order[k]];
    };
    permute(flags);
    permute(positions);
    permute(velocities);
    permute(colours);
    permute(categories);
    // The joined group keeps the shape it has now.
    restPositions = positions;
    // Ownership changes hands before the owners are permuted, while order still refers to the old
    // indices.
    for (size_t i = 0; i < n; ++i)
        if (owners[order[i]] == b) owners[order[i]] = a;
    permute(owners);
    a->count += b->count;
    // The emptied group object stays in m_groups, marked as removed, until ReleaseGroup frees it,
    // since a table may still hold its address.
    b->count = 0;
    b->removed = true;
    // Blocks behind the moved particles may have shifted, so first and count are worked out again
    // for all live groups from the owners.
    for (auto& g : m_groups)
        if (!g->removed) g->count = 0;
    for (size_t i = 0; i < n; ++i) {
        PhysicsParticleGroup* g = owners[i];
        if (g == nullptr) continue;
        if (g->count == 0) g->first = int(i);
        ++g->count;
    }
}

// After this call the pointer is dead. A group already marked as removed needs no pass over the
// owners, since it reaches that state only once no particle names it.
void PhysicsParticleSystem::ReleaseGroup(PhysicsParticleGroup* group)
{
    if (group == nullptr) return;
    if (!group->removed) {
        // The table let go of a live group: its particles stay as loose ones.
        for (auto& o : owners)
            if (o == group) o = nullptr;
    }
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        if (it->get() == group) {
            m_groups.erase(it);
            return;
        }
}

// Each particle stands for one grid cell of the spacing used by CreateGroup, so a filled group
// weighs about density times its area. Radius 1 and density 1 give 1.5 * 1.5 = 2.25.
float PhysicsParticleSystem::ParticleMass() const
{
    const float stride = kStride * 2.0f * radius;
    return density * stride * stride;
}

float PhysicsParticleSystem::GroupMass(const PhysicsParticleGroup* g) const { return ParticleMass() * float(g->count); }

// The plain mean of the positions, as all particles weigh the same. An empty group gives the
// origin instead of dividing by zero; the pointer must not be null.
b2Vec2 PhysicsParticleSystem::GroupCentre(const PhysicsParticleGroup* g) const
{
    b2Vec2 c(0.0f, 0.0f);
    if (g->count == 0) return c;
    for (int i = g->first; i < g->first + g->count; ++i)
        c += positions[size_t(i)];
    return (1.0f / float(g->count)) * c;
}

b2Vec2 PhysicsParticleSystem::GroupVelocity(const PhysicsParticleGroup* g) const
{
    b2Vec2 v(0.0f, 0.0f);
    if (g->count == 0) return v;
    for (int i = g->first; i < g->first + g->count; ++i)
        v += velocities[size_t(i)];
    return (1.0f / float(g->count)) * v;
}

// The sum of mass times squared distance from the group's centre, treating each particle as a
// point; a lone particle therefore has an inertia of zero.
float PhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup* g) const
{
    const b2Vec2 c = GroupCentre(g);
    float sum = 0.0f;
    for (int i = g->first; i < g->first + g->count; ++i)
        sum += (positions[size_t(i)] - c).LengthSquared();
    return ParticleMass() * sum;
}

// The angular momentum about the centre divided by the inertia, with the common mass cancelled.
// Particles at (1,0) and (-1,0) moving at (0,2) and (0,-2) give 4 / 2 = 2 radians per second. A
// group with no extent gives 0.
float PhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup* g) const
{
    const b2Vec2 c = GroupCentre(g);
    const b2Vec2 v = GroupVelocity(g);
    float num = 0.0f, den = 0.0f;
    for (int i = g->first; i < g->first + g->count; ++i) {
        const b2Vec2 r = positions[size_t(i)] - c;
        num += Cross(r, velocities[size_t(i)] - v);
        den += r.LengthSquared();
    }
    return den > 0.0f ? num / den : 0.0f;
}

// Compacts all arrays in place. The write index w never passes the read index i, so nothing is
// overwritten before it is read, and the kept order means that each group's block stays
// contiguous.
void PhysicsParticleSystem::RemoveZombies()
{
    size_t w = 0;
    const size_t n = flags.size();
    for (auto& g : m_groups)
        if (!g->removed) g->count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (flags[i] & kParticleZombie) continue;
        flags[w] = flags[i];
        positions[w] = positions[i];
        velocities[w] = velocities[i];
        colours[w] = colours[i];
        categories[w] = categories[i];
        owners[w] = owners[i];
        restPositions[w] = restPositions[i];
        if (PhysicsParticleGroup* g = owners[w]) {
            // The first survivor of a group fixes its new start; the count, zeroed above, doubles
            // as the sign that none has been seen yet.
            if (g->count == 0) g->first = int(w);
            ++g->count;
        }
        ++w;
    }
    flags.resize(w);
    positions.resize(w);
    velocities.resize(w);
    colours.resize(w);
    categories.resize(w);
    owners.resize(w);
    restPositions.resize(w);
    // A group whose last particle went is removed, as destroy-automatically asks.
    for (auto& g : m_groups)
        if (!g->removed && g->count == 0) g->removed = true;
}

// Marked particles go even when dt is zero, negative or NaN; the rest of the step is then skipped.
// The forces change only velocities, and positions move once at the end.
void PhysicsParticleSystem::Step(float dt, b2Vec2 gravity, b2World* bodies)
{
    RemoveZombies();
    const size_t n = flags.size();
    if (n == 0 || !(dt > 0.0f)) return;
    const b2Vec2 g = (dt * gravityScale) * gravity;
    for (size_t i = 0; i < n; ++i)
        if (!(flags[i] & kParticleWall)) velocities[i] += g;

    // Pairs closer than a diameter, found through a grid of diameter-sized cells.
    const float diameter = 2.0f * radius;
    if (diameter > 0.0f && std::isfinite(diameter)) {
        const float inv = 1.0f / diameter;
        m_cellKeys.resize(n);
        m_cellOrder.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // The clamp keeps a far-off particle's cell within int32 and leaves room for the
            // column and row plus or minus one that the search below forms.
            const float fx = std::clamp(std::floor(positions[i].x * inv), -1.0e9f, 1.0e9f);
            const float fy = std::clamp(std::floor(positions[i].y * inv), -1.0e9f, 1.0e9f);
            m_cellKeys[i] = CellKey(int32_t(fx), int32_t(fy));
            m_cellOrder[i] = int(i);
        }
        // Equal cells keep index order because the sort is stable. The order of the pairs affects
        // the rounding of the sums, so this is part of what makes runs repeat.
        std::stable_sort(m_cellOrder.begin(), m_cellOrder.end(),
                         [&](int a, int b) { return m_cellKeys[size_t(a)] < m_cellKeys[size_t(b)]; });
        std::vector<int64_t>& sortedKeys = m_sortedKeys;
        sortedKeys.resize(n);
        for (size_t k = 0; k < n; ++k)
            sortedKeys[k] = m_cellKeys[size_t(m_cellOrder[k])];
        // A velocity: multiplied by dt it moves each particle by a twentieth of the overlap. With
        // diameter 2 and distance 1.5 the overlap is 0.5, and each one shifts by 0.025 in the
        // step.
        const float push = kPressure * diameter / dt;
        const float rest = kStride * diameter;
        // The impulse is a velocity change along the line from i to j, added to j and subtracted
        // from i. Velocities are updated at once, so later pairs see the result of earlier ones.
        const auto pair = [&](size_t i, size_t j) {
            const b2Vec2 d = positions[j] - positions[i];
            const float dist = d.Length();
            if (dist >= diameter) return;
            // Particles on the same spot have no direction between them, so a fixed one is used,
            // which also avoids a division by zero.
            const b2Vec2 nrm = dist > 1e-6f ? (1.0f / dist) * d : b2Vec2(0.0f, 1.0f);
            const float w = 1.0f - dist / diameter;
            const uint32_t fi = flags[i], fj = flags[j], both = fi & fj, either = fi | fj;
            float pressure = push * w;
            if (either & kParticleRepulsive) pressure *= 2.0f;
            b2Vec2 impulse = pressure * nrm;
            const b2Vec2 relative = velocities[j] - velocities[i];
            const float vn = b2Dot(relative, nrm);
            // Grains push apart without the damping that makes a fluid settle.
            if (vn < 0.0f && !(either & kParticlePowder))
                impulse += (std::min(damping, 1.0f) * w * vn * -0.5f) * nrm;
            // Works on the whole relative velocity, sideways motion included, and needs only one
            // of the two to be viscous.
            if (either & kParticleViscous) impulse -= (kViscosity * w * 0.5f) * relative;
            if ((both & kParticleTensile) && dist > rest) impulse += (kTension * (dist - rest) / dt) * nrm;
            if (both & kParticleColourMixing) {
                PhysicsParticleColour& a = colours[i];
                PhysicsParticleColour& b = colours[j];
                const auto mix = [&](uint8_t& x, uint8_t& y) {
                    // The same whole number is added to one and taken from the other, so a
                    // channel's sum is kept and neither leaves 0 to 255. Values 0 and 200 at w =
                    // 0.5 give a shift of 25: 25 and 175.
                    const int shift = int(float(int(y) - int(x)) * kColourMixing * 0.5f * w);
                    x = uint8_t(int(x) + shift);
                    y = uint8_t(int(y) - shift);
                };
                mix(a.r, b.r);
                mix(a.g, b.g);
                mix(a.b, b.b);
                mix(a.a, b.a);
            }
            const bool wi = fi & (kParticleWall | kParticleBarrier), wj = fj & (kParticleWall | kParticleBarrier);
            const bool fixedI = fi & kParticleWall, fixedJ = fj & kParticleWall;
            // Against a wall or barrier the free particle takes both halves of the impulse. A
            // barrier particle still receives its single share, as it can move; a wall receives
            // none.
            if (!fixedI) velocities[i] -= wj && !wi ? 2.0f * impulse : impulse;
            if (!fixedJ) velocities[j] += wi && !wj ? 2.0f * impulse : impulse;
        };
        // Each pair once: the rest of the particle's own cell and the cell to its
        // right, then the three cells of the next row.
        for (size_t at = 0; at < n; ++at) {
            const size_t i = size_t(m_cellOrder[at]);
            const int64_t key = sortedKeys[at];
            const int32_t cx = CellX(key), cy = CellY(key);
            // The key order puts the cell to the right directly after the particle's own, so one
            // run of sorted keys covers both. Cells to the left and in the row before need no
            // search: their particles have already met this one.
            const int64_t rightEnd = CellKey(cx + 1, cy);
            for (size_t b = at + 1; b < n && sortedKeys[b] <= rightEnd; ++b)
                pair(i, size_t(m_cellOrder[b]));
            const int64_t below = CellKey(cx - 1, cy + 1), belowEnd = CellKey(cx + 1, cy + 1);
            // The next row's keys are all larger than this one's, so the binary search can begin
            // at the particle's own place.
            for (auto it = std::lower_bound(sortedKeys.begin() + std::ptrdiff_t(at), sortedKeys.end(), below);
                 it != sortedKeys.end() && *it <= belowEnd; ++it)
                pair(i, size_t(m_cellOrder[size_t(it - sortedKeys.begin())]));
        }
    }
    KeepGroupShapes(dt);
    MoveRigidGroups();
    // Comes after all other velocity changes, because it predicts each particle's end position
    // from its velocity; a change made later would carry the particle off the surface it was put
    // on.
    if (bodies != nullptr) MeetBodies(dt, bodies);
    for (size_t i = 0; i < n; ++i) {
        if (flags[i] & kParticleWall) {
            velocities[i].SetZero();
            continue;
        }
        positions[i] += dt * velocities[i];
    }
}

// Spring and elastic particles are drawn back towards the shape their group
// was made in, as it best fits where the group is now (moved and turned as a
// whole), elastic ones more stiffly; the group's strength scales the pull.
void PhysicsParticleSystem::KeepGroupShapes(float dt)
{
    for (const auto& g : m_groups) {
        // One particle alone is already at its own centre, so there is nothing to pull it back to.
        if (g->removed || g->count < 2) continue;
        const int first = g->first, end = g->first + g->count;
        bool any = false;
        for (int i = first; i < end && !any; ++i)
            any = flags[size_t(i)] & (kParticleSpring | kParticleElastic);
        if (!any) continue;
        b2Vec2 c(0.0f, 0.0f), c0(0.0f, 0.0f);
        for (int i = first; i < end; ++i) {
            c += positions[size_t(i)];
            c0 += restPositions[size_t(i)];
        }
        c *= 1.0f / float(g->count);
        c0 *= 1.0f / float(g->count);
        float dot = 0.0f, cross = 0.0f;
        for (int i = first; i < end; ++i) {
            const b2Vec2 r = restPositions[size_t(i)] - c0, x = positions[size_t(i)] - c;
            dot += b2Dot(r, x);
            cross += Cross(r, x);
        }
        // The turn that best fits the rest shape onto the present one in the least-squares sense.
        // If every particle has turned by 90 degrees about the centre, dot is 0 and cross is
        // positive, which gives a quarter turn.
        const b2Rot turn(std::atan2(cross, dot));
        for (int i = first; i < end; ++i) {
            const uint32_t f = flags[size_t(i)];
            if (!(f & (kParticleSpring | kParticleElastic)) || (f & kParticleWall)) continue;
            const float k = ((f & kParticleElastic) ? kElastic : kSpring) * g->strength;
            const b2Vec2 goal = c + b2Mul(turn, restPositions[size_t(i)] - c0);
            // Dividing by dt turns the share of the gap into the velocity that covers it in this
            // one step.
            velocities[size_t(i)] += (k / dt) * (goal - positions[size_t(i)]);
        }
    }
}

// A rigid group's particles take the motion of the whole: its mean velocity
// and its turn about its centre.
void PhysicsParticleSystem::MoveRigidGroups()
{
    for (const auto& g : m_groups) {
        if (g->removed || g->count == 0 || !(g->groupFlags & kParticleGroupRigid)) continue;
        const b2Vec2 c = GroupCentre(g.get());
        const b2Vec2 v = GroupVelocity(g.get());
        // All three values are taken before the loop, as it overwrites the velocities they are
        // computed from.
        const float w = GroupAngularVelocity(g.get());
        for (int i = g->first; i < g->first + g->count; ++i)
            if (!(flags[size_t(i)] & kParticleWall)) velocities[size_t(i)] = v + b2Cross(w, positions[size_t(i)] - c);
    }
}

namespace {

// The fixtures whose boxes a particle's path touches.
class FixtureQuery : public b2QueryCallback
{
public:
    std::vector<b2Fixture*> found;
    // Returning true lets the query go on to the next fixture. Sensors are left out, so particles
    // pass through them.
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!fixture->IsSensor()) found.push_back(fixture);
        return true;
    }
};

}  // namespace

// Each particle that would end its step closer to a fixture than its radius
// is put back on the surface, its motion into the fixture taken away (less
// what the fixture's restitution gives back), and that motion handed to a
// dynamic body as an impulse: particles rest on bodies, pile on them and push them.
void PhysicsParticleSystem::MeetBodies(float dt, b2World* bodies)
{
    const size_t n = flags.size();
    if (!(radius > 0.0f) || !std::isfinite(radius)) return;
    const float mass = ParticleMass();
    FixtureQuery query;
    for (size_t i = 0; i < n; ++i) {
        if (flags[i] & kParticleWall) continue;
        b2Vec2 next = positions[i] + dt * velocities[i];
        if (!next.IsValid()) continue;
        b2AABB box;
        // Covers the whole path of the step plus the radius, so that any fixture the particle
        // could touch on the way is listed.
        box.lowerBound = b2Min(positions[i], next) - b2Vec2(radius, radius);
        box.upperBound = b2Max(positions[i], next) + b2Vec2(radius, radius);
        query.found.clear();
        bodies->QueryAABB(&query, box);
        bool moved = false;
        for (b2Fixture* fixture : query.found) {
            b2Body* body = fixture->GetBody();
            const b2Shape* shape = fixture->GetShape();
            for (int32 child = 0; child < shape->GetChildCount(); ++child) {
                b2DistanceInput in;
                in.proxyA.Set(shape, child);
                in.proxyB.Set(&next, 1, 0.0f);
                in.transformA = body->GetTransform();
                in.transformB.SetIdentity();
                // Measures from the fixture's outer surface, the radius of a circle included. A
                // centre that has reached that surface gives a distance of 0, which the branch
                // below handles.
                in.useRadii = true;
                b2SimplexCache cache;
                cache.count = 0;
                b2DistanceOutput out;
                b2Distance(&out, &cache, &in);
                if (out.distance >= radius) continue;
                b2Vec2 normal = out.pointB - out.pointA;
                if (out.distance > 1e-6f) {
                    normal *= 1.0f / out.distance;
                } else {
                    // Inside the fixture: out the way from its body's centre.
                    normal = next - body->GetWorldCenter();
                    // At the very centre of the body there is no way out to prefer, so the
                    // particle leaves towards negative y, against the default world gravity.
                    if (normal.Normalize() < 1e-6f) normal.Set(0.0f, -1.0f);
                }
                // Later fixtures and children are tested from this corrected place, so in a corner
                // the last contact handled decides the final position.
                next = out.pointA + radius * normal;
                const b2Vec2 surface = body->GetLinearVelocityFromWorldPoint(out.pointA);
                const float vn = b2Dot(velocities[i] - surface, normal);
                if (vn < 0.0f) {
                    // With vn = -4 and restitution 0.5 the change is 6 along the normal, which
                    // leaves the particle moving away at 2 relative to the surface.
                    const b2Vec2 change = (-(1.0f + fixture->GetRestitution()) * vn) * normal;
                    velocities[i] += change;
                    // Friction takes some of the motion along the surface.
                    const b2Vec2 tangent = velocities[i] - surface - b2Dot(velocities[i] - surface, normal) * normal;
                    // At most half of the sliding speed goes per contact, reached with a friction
                    // of 1 or more.
                    velocities[i] -= std::min(fixture->GetFriction(), 1.0f) * 0.5f * tangent;
                    if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(-mass * change, out.pointA, true);
                }
                moved = true;
            }
        }
        // The motion that follows ends on the surface, with the velocity the contact left.
        if (moved) positions[i] = next - dt * velocities[i];
    }
}
