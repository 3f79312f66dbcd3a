// Particle systems: the system table, creating particles, the step, and the
// emitters' bursts and streams. Drawing is Particle_Draw.cpp, the newer
// model's layer bookkeeping Particle_Layers.cpp.
#include "Particle/Particle_Internal.h"

#include "Base/Common.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Graphics_API/Colour.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;

// A uniform draw between min and max; the minimum when the range is empty.
float Uniform(float min, float max)
{
    const float range = max - min;
    // Written as a negated test so that a NaN range also gives the minimum.
    if (!(range > 0.0f)) return min;
    return float(double(min) + Random_Real(double(range)));
}

// Cosine and sine of an angle in degrees. Whole quarter turns give exact
// values, so that motion along an axis stays on it and opposite motions
// cancel exactly.
void CosSin(float degrees, float& c, float& s)
{
    // The limit keeps the cast within 32 bits; larger angles and NaN go to the general formula
    // below.
    if (std::fabs(degrees) < 1.0e9f) {
        const int32_t whole = int32_t(degrees);
        if (float(whole) == degrees && whole % 90 == 0) {
            static constexpr float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
            // Adding 4 brings negative quarters into 0..3: -90 gives -1, then 3, which is cosine 0
            // and sine -1.
            const int k = ((whole / 90) % 4 + 4) % 4;
            c = kCos[k];
            s = kSin[k];
            return;
        }
    }
    const float r = degrees * kDegToRad;
    c = std::cos(r);
    s = std::sin(r);
}

uint32_t NewColour(const CParticleType& t)
{
    switch (t.colourMode) {
    case 3: {
        const float r = Uniform(float(int32_t(t.colours[0])), float(int32_t(t.colours[1])));
        const float g = Uniform(float(int32_t(t.colours[2])), float(int32_t(t.colours[3])));
        const float b = Uniform(float(int32_t(t.colours[4])), float(int32_t(t.colours[5])));
        uint8_t bytes[3];
        // The cast to a byte keeps the low eight bits, so a drawn value of 300 ends up as 44.
        Colour_SetBytes(bytes, uint8_t(Particle_TruncInt(r)), uint8_t(Particle_TruncInt(g)), uint8_t(Particle_TruncInt(b)));
        return Colour_FromBytes(bytes);
    }
    case 4: {
        const float h = Uniform(float(int32_t(t.colours[0])), float(int32_t(t.colours[1])));
        const float s = Uniform(float(int32_t(t.colours[2])), float(int32_t(t.colours[3])));
        const float v = Uniform(float(int32_t(t.colours[4])), float(int32_t(t.colours[5])));
        HSV hsv;
        HSV_Set(&hsv, h, s, v);
        return Colour_FromHSV(hsv);
    }
    case 5:
        return Colour_Merge(t.colours[0], t.colours[1], float(Random_Real(1.0)));
    default:
        // Modes 1 and 2 start from the first colour too; Age blends them onwards from the first
        // step.
        return t.colours[0];
    }
}

// Reserves room for more particles, up to the system's limit but never below what is needed.
// Filled one at a time, and with reserve giving exactly what is asked, the capacity goes 100, 200,
// 300, 450, 675: from 300 on, the half-again rule is the larger one.
void GrowFor(CParticleSystem& s, size_t more)
{
    const size_t need = s.particles.size() + more;
    if (need <= s.particles.capacity()) return;
    // Steps of 100, but never less than half again, so that a system filled
    // one particle at a time does not copy its table on every hundredth.
    size_t grown = (need + 99) / 100 * 100;
    grown = std::max(grown, s.particles.capacity() + s.particles.capacity() / 2);
    s.particles.reserve(std::min(grown, std::max(need, kParticleSystemMaxParticles)));
}

// How many of n new particles the system has room for.
int32_t Fitting(const CParticleSystem& s, int32_t n)
{
    // The inner minimum keeps the unsigned subtraction from wrapping should the table ever hold
    // more than the limit.
    const size_t free = kParticleSystemMaxParticles - std::min(s.particles.size(), kParticleSystemMaxParticles);
    if (n <= 0) return 0;
    if (size_t(n) <= free) return n;
    g_pDebugConsole->Output("part_particles_create :: particle system is full (%d particles)\n",
                            int32_t(kParticleSystemMaxParticles));
    return int32_t(free);
}

void AppendParticle(CParticleSystem& s, float x, float y, int32_t type, const CParticleType& t)
{
    if (s.particles.size() == s.particles.capacity()) GrowFor(s, 1);
    CParticle p;
    p.alive = true;
    p.type = type;
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.speed = Uniform(t.speedMin, t.speedMax);
    p.direction = Uniform(t.directionMin, t.directionMax);
    p.directionStale = false;
    p.orientation = Uniform(t.orientationMin, t.orientationMax);
    // The draw is real and then cut towards zero, so 11.9 gives a life of 11 steps.
    p.life = Particle_TruncInt(Uniform(float(t.lifeMin), float(t.lifeMax)));
    p.age = 0;
    p.colour = NewColour(t);
    p.alpha = t.alpha1;
    p.size = Uniform(t.sizeMin, t.sizeMax);
    p.startFrame = t.randomFrame ? int32_t(Random_Int(10000)) : 0;
    // The seed shifts the phase of the wiggles, so that particles made together do not all swing
    // in step.
    p.wiggleSeed = int32_t(Random_Int(100000));
    // Direction is not stale here, so the unit vector must be made to match it before the particle
    // is stored.
    CosSin(p.direction, p.directionCos, p.directionSin);
    s.particles.push_back(p);
}

// Step and death spawning: n particles, or for a negative n one with a chance
// of one in |n|.
void Spawn(int32_t system, float x, float y, int32_t type, int32_t n)
{
    if (n > 0) {
        ParticleSystem_CreateParticles(system, x, y, type, n);
    } else if (n < 0) {
        // For n = -4 the draw is scaled to 0..4 and truncated, so it is 0 for draws below 0.25.
        // Negating as a double also copes with the lowest 32-bit value, which has no positive
        // counterpart.
        if (int64_t(Random_Real(1.0) * -double(n)) == 0) ParticleSystem_CreateParticles(system, x, y, type, 1);
    }
}

// Takes a vector with y down and gives degrees with y up: (1, -1) gives 45, (1, 1) gives 315, and
// straight down gives 270. The zero vector gives 0.
float DirectionOfVector(float vx, float vy)
{
    float direction;
    if (vx == 0.0f) {
        direction = vy > 0.0f ? 270.0f : (vy < 0.0f ? 90.0f : 0.0f);
    } else {
        const float a = float(std::atan2(vy, vx) * 180.0f / 3.1415927f);
        direction = a > 0.0f ? 360.0f - a : -a;
    }
    // A tiny positive angle can make 360 - a round to 360 itself; this brings it back to 0.
    return direction - std::floor(direction / 360.0f) * 360.0f;
}

// Particle_VectorToMotion: the particle takes the direction and speed of the
// motion (vx, vy), y down. The angle is left for later (see CParticle) unless
// it is one the vector alone cannot give back.
void VectorToMotion(CParticle& p, float vx, float vy)
{
    p.speed = std::sqrt(vx * vx + vy * vy);
    // A vertical motion gets its exact quarter turn here. A zero or infinite speed must not reach
    // the division below, which could not give a unit vector.
    if (vx == 0.0f || !(p.speed > 0.0f) || !std::isfinite(p.speed)) {
        p.direction = DirectionOfVector(vx, vy);
        p.directionStale = false;
        CosSin(p.direction, p.directionCos, p.directionSin);
        return;
    }
    const float inverse = 1.0f / p.speed;
    p.directionCos = vx * inverse;
    // The sign turns y down into y up: the motion (3, 4) has speed 5, cosine 0.6 and sine -0.8.
    p.directionSin = -vy * inverse;
    p.directionStale = true;
}

// The angle, brought up to date.
float& Direction(CParticle& p)
{
    if (p.directionStale) {
        p.direction = DirectionOfVector(p.directionCos, -p.directionSin);
        p.directionStale = false;
    }
    // A caller that changes the angle through this reference must recompute the cosine and sine,
    // as Move does after adding the increment.
    return p.direction;
}

float LifeColourAmount(const CParticle& p) { return p.life < 1 ? 1.0f : float(p.age) / float(p.life); }

// Ages every particle and spawns the step and death particles; the dead stay
// in the table, marked, for the pass that moves the living.
void AgeAndSpawn(int32_t system)
{
    // Spawning appends to this system's table (possibly moving it): index, and
    // look the system up again after each spawn.
    CParticleSystem* s = ParticleSystem_Get(system);
    // The size is read again on each turn, so particles spawned in this loop are themselves aged,
    // and may spawn, within the same step.
    for (size_t k = 0; k < s->particles.size(); ++k) {
        CParticle& p = s->particles[k];
        ++p.age;
        const CParticleType* t = ParticleType_Get(p.type);
        // A dying particle spawns its death particles and skips its step particles, so a life of 1
        // never reaches the step spawn. The ban on spawning its own type applies to step spawning,
        // not to death spawning.
        if (p.age >= p.life) {
            p.alive = false;
            if (t != nullptr && t->deathCount != 0) Spawn(system, p.x, p.y, t->deathType, t->deathCount);
        } else if (t != nullptr && t->stepCount != 0) {
            if (t->stepType == p.type)
                Error_ReportRuntime("Error: a particle cannot spawn another of the same type", false);
            else
                Spawn(system, p.x, p.y, t->stepType, t->stepCount);
        }
        s = ParticleSystem_Get(system);
        if (s == nullptr) return;
    }
}

// What the move needs of a type, worked out once for a run of its particles.
struct TypeRun
{
    int32_t index = -1;
    const CParticleType* type = nullptr;
    float gravityX = 0, gravityY = 0;  // the gravity's motion a step, y up
};

// Applies the increments, then gravity, then moves the particle. Needs run.type to be set, and the
// gravity figures in the run to belong to that type. The wiggles bend this step's motion without
// being stored, so speed and direction do not drift because of them.
void Move(CParticle& p, const TypeRun& run)
{
    const CParticleType& t = *run.type;
    p.xprevious = p.x;
    p.yprevious = p.y;
    // Held at zero, so a negative increment brings the particle to rest instead of turning it
    // round.
    p.speed = std::max(0.0f, p.speed + t.speedIncrement);
    if (t.directionIncrement != 0.0f) {
        Direction(p) += t.directionIncrement;
        CosSin(p.direction, p.directionCos, p.directionSin);
    }
    p.orientation += t.orientationIncrement;
    const bool wiggles = t.directionWiggle != 0.0f || t.speedWiggle != 0.0f;
    if (t.gravityAmount != 0.0f) {
        const float vx = p.directionCos * p.speed + run.gravityX;
        // Both terms are negated because the stored sine and gravityY have y up while positions
        // have y down. A particle at rest under gravity 0.5 towards 270 has gravityY -0.5, so vy
        // is 0.5 and it moves down.
        const float vy = -p.directionSin * p.speed - run.gravityY;
        VectorToMotion(p, vx, vy);
        if (!wiggles) {
            // The new direction and speed give back this very vector.
            p.x += vx;
            p.y += vy;
            return;
        }
    }
    if (!wiggles) {
        p.x += p.directionCos * p.speed;
        p.y -= p.directionSin * p.speed;
        return;
    }
    float c = p.directionCos, s = p.directionSin, sp = p.speed;
    // The phase runs over 24 steps and is scaled to 0..4, so the added angle goes from minus the
    // full wiggle at phase 0, through zero at 6, to plus the full wiggle at 12, and back.
    if (t.directionWiggle != 0.0f)
        CosSin(Direction(p) + t.directionWiggle * Particle_Wave(Particle_Phase(p, 3, 24) / 6.0f), c, s);
    // The speed's wave takes 20 steps instead of 24. The sum is not held at zero, so a wiggle
    // larger than the speed moves the particle backwards for part of the wave.
    if (t.speedWiggle != 0.0f) sp += t.speedWiggle * Particle_Wave(Particle_Phase(p, 4, 20) / 5.0f);
    p.x += c * sp;
    p.y -= s * sp;
}

void Age(CParticle& p, const CParticleType& t)
{
    p.size = std::max(0.0f, p.size + t.sizeIncrement);
    if (t.colourMode == 1) {
        p.colour = Colour_Merge(t.colours[0], t.colours[1], std::min(1.0f, LifeColourAmount(p)));
    } else if (t.colourMode == 2) {
        // Runs 0..2 over the life: the first half blends colours 0 and 1, the second half 1 and 2.
        // At age 75 of 100 it is 1.5, halfway between the second and third.
        const float f = std::min(2.0f, 2.0f * LifeColourAmount(p));
        p.colour = f < 1.0f ? Colour_Merge(t.colours[0], t.colours[1], f) : Colour_Merge(t.colours[1], t.colours[2], f - 1);
    }
    // Alpha goes through its three values in the same two halves whatever the colour mode; at age
    // 25 of 100, f is 0.5 and alpha is the mean of alpha1 and alpha2.
    const float f = p.life < 1 ? 1.0f : 2.0f * float(p.age) / float(p.life);
    p.alpha = f < 1.0f ? (1 - f) * t.alpha1 + f * t.alpha2 : (2 - f) * t.alpha2 + (f - 1) * t.alpha3;
}

// Particle_RandomInRange over 0..1.
float RandomUnit(int32_t distribution)
{
    if (distribution != 1 && distribution != 2) return float(Random_Real(1.0));
    float x;
    // Rejection sampling: x is drawn evenly from -3..3 and kept with probability exp(-x²/2), which
    // leaves a bell curve around 0. The loop repeats until a draw is kept.
    do {
        x = float((Random_Real(1.0) - 0.5) * 6.0);
    } while (!(std::exp(-0.5f * x * x) > float(Random_Real(1.0))));
    // Distribution 1 shifts the curve so that x = 0 lands at 0.5, the middle. Distribution 2 wraps
    // the negative half round instead: x = 1 gives about 0.17 and x = -1 about 0.83, so values
    // gather at both ends.
    const float value = distribution == 1 ? x + 3.0f : (x < 0.0f ? x + 6.0f : x);
    return value * 0.16666667f;
}

}  // namespace

float Particle_Direction(const CParticle& p)
{
    // Works the angle out without storing it, since the particle is const; a stale particle stays
    // stale.
    return p.directionStale ? DirectionOfVector(p.directionCos, -p.directionSin) : p.direction;
}

// Gives null for an index out of range and for a free slot. The table holds pointers, so a system
// stays where it is when the table grows, but the pointer dies with the system.
CParticleSystem* ParticleSystem_Get(int32_t system)
{
    auto& systems = Particle_State.systems;
    if (system < 0 || size_t(system) >= systems.size()) return nullptr;
    return systems[size_t(system)].get();
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }

int32_t ParticleSystem_Count()
{
    int32_t n = 0;
    for (const auto& s : Particle_State.systems)
        n += s != nullptr;
    return n;
}

int32_t ParticleEmitter_CountUsed()
{
    int32_t n = 0;
    for (const auto& s : Particle_State.systems)
        if (s != nullptr)
            for (const CParticleEmitter& e : s->emitters)
                n += e.inUse;
    return n;
}

void ParticleSystem_SetDrawOrder(int32_t system, bool oldestFirst)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->oldestFirst = oldestFirst;
}

float ParticleSystem_GetDepth(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    return s != nullptr ? s->depth : 0.0f;
}

void ParticleSystem_SetPosition(int32_t system, float x, float y)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) {
        s->x = x;
        s->y = y;
    }
}

void ParticleSystem_SetAutomaticUpdate(int32_t system, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t system, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->automaticDraw = on;
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        g_pDebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    const CParticleType* t = ParticleType_Get(type);
    if (t == nullptr) {
        g_pDebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    // A zero or negative n makes nothing here; the one-in-|n| meaning of negative counts belongs
    // to Spawn and ParticleEmitter_Burst.
    n = Fitting(*s, n);
    GrowFor(*s, size_t(n));
    for (int32_t k = 0; k < n; ++k)
        AppendParticle(*s, x, y, type, *t);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t n)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    const size_t before = s != nullptr ? s->particles.size() : 0;
    ParticleSystem_CreateParticles(system, x, y, type, n);
    if (s == nullptr) return;
    // New particles are appended, so those from the old size onwards are the ones just made. For
    // types with colour mode 1 or 2 the colour lasts until the next step, when Age blends it anew.
    for (size_t k = before; k < s->particles.size(); ++k)
        s->particles[k].colour = colour;
}

void ParticleSystem_ClearParticles(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) {
        s->particles.clear();
        s->particles.shrink_to_fit();
    }
}

int32_t ParticleSystem_ParticleCount(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    return s != nullptr ? int32_t(s->particles.size()) : 0;
}

// One step: ageing and spawning, then dropping the dead and moving the rest, then the emitter
// streams. Particles spawned by other particles are therefore aged and moved in this same step,
// while streamed ones wait for the next.
void ParticleSystem_Update(int32_t system)
{
    if (ParticleSystem_Get(system) == nullptr) return;
    AgeAndSpawn(system);
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;

    // One pass drops the dead (keeping the order of the living), then moves
    // each living particle and changes its size, colour and alpha: a
    // particle's step reads nothing of the others'. Particles of one type
    // usually come in runs, so the type is looked up once a run.
    TypeRun run;
    // A raw pointer will do because nothing in this loop appends to the table.
    CParticle* table = s->particles.data();
    const size_t n = s->particles.size();
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!table[k].alive) continue;
        // With a living, a dead and a living particle, the third is copied to place 1 and kept
        // ends at 2.
        if (kept != k) table[kept] = table[k];
        CParticle& p = table[kept++];
        if (p.type != run.index) {
            run.index = p.type;
            run.type = ParticleType_Get(p.type);
            // For a type without gravity the previous run's figures stay in place; Move does not
            // read them when gravityAmount is zero.
            if (run.type != nullptr && run.type->gravityAmount != 0.0f) {
                float gc, gs;
                CosSin(run.type->gravityDirection, gc, gs);
                run.gravityX = gc * run.type->gravityAmount;
                run.gravityY = gs * run.type->gravityAmount;
            }
        }
        // A particle whose type is gone stays where it is, but AgeAndSpawn still ages it, so it
        // leaves the table at the end of its life.
        if (run.type != nullptr) {
            Move(p, run);
            Age(p, *run.type);
        }
    }
    s->particles.resize(kept);

    for (size_t k = 0; k < s->emitters.size(); ++k) {
        const CParticleEmitter e = s->emitters[k];
        // A negative stream count is passed on as it is, and the burst treats it as a chance: -5
        // means one particle in about five steps.
        if (e.inUse && e.streamCount != 0) ParticleEmitter_Burst(system, int32_t(k), e.streamType, e.streamCount);
        s = ParticleSystem_Get(system);
        if (s == nullptr) return;
    }
}

void ParticleSystem_UpdateAll()
{
    // A step may create or destroy systems (errors run no game code, but stay safe).
    for (size_t k = 0; k < Particle_State.systems.size(); ++k) {
        const CParticleSystem* s = Particle_State.systems[k].get();
        if (s != nullptr && s->automaticUpdate) ParticleSystem_Update(int32_t(k));
    }
}

// ---- Emitters ---------------------------------------------------------------------

namespace {

// Also returns slots that are not in use, so callers that care must test inUse. The pointer holds
// until the emitter table grows or is cleared.
CParticleEmitter* Emitter(int32_t system, int32_t emitter)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || emitter < 0 || size_t(emitter) >= s->emitters.size()) return nullptr;
    return &s->emitters[size_t(emitter)];
}

}  // namespace

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    size_t slot = 0;
    while (slot < s->emitters.size() && s->emitters[slot].inUse)
        ++slot;
    if (slot == s->emitters.size()) s->emitters.emplace_back();
    // ParticleEmitter_Destroy leaves the old settings in the slot, so a reused one is set back to
    // its defaults here.
    s->emitters[slot] = CParticleEmitter();
    s->emitters[slot].inUse = true;
    return int32_t(slot);
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    // The slot stays in the table, so the numbers of the other emitters do not shift.
    if (CParticleEmitter* e = Emitter(system, emitter)) e->inUse = false;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) {
        s->emitters.clear();
        s->emitters.shrink_to_fit();
    }
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter)
{
    const CParticleEmitter* e = Emitter(system, emitter);
    return e != nullptr && e->inUse;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = Emitter(system, emitter)) {
        // Kept across the reset, so that clearing a destroyed emitter does not bring it back.
        const bool inUse = e->inUse;
        *e = CParticleEmitter();
        e->inUse = inUse;
    }
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution)
{
    CParticleEmitter* e = Emitter(system, emitter);
    if (e == nullptr) return;
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    // Neither value is checked: in ParticleEmitter_Burst an unknown shape acts as a rectangle and
    // an unknown distribution as an even spread.
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t count)
{
    if (ParticleSystem_Get(system) == nullptr) {
        g_pDebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    CParticleEmitter* e = Emitter(system, emitter);
    if (e == nullptr) {
        g_pDebugConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    e->streamType = type;
    e->streamCount = count;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    const CParticleEmitter* found = Emitter(system, emitter);
    if (found == nullptr || !found->inUse) return;
    const CParticleEmitter e = *found;
    if (n < 0) {
        // The lowest 32-bit value cannot be negated without overflow, so the largest positive one
        // stands in for it.
        if (Random_Int(n == INT32_MIN ? INT32_MAX : -n) != 0) return;
        n = 1;
    }
    if (n <= 0) return;
    const CParticleType* t = ParticleType_Get(type);
    if (t == nullptr) {
        g_pDebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    n = Fitting(*s, n);
    GrowFor(*s, size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        float c, b;
        for (;;) {
            c = RandomUnit(e.distribution);
            b = RandomUnit(e.distribution);
            // Drawing both coordinates towards the ends would gather the particles in the corners;
            // making one of them even spreads them along all four edges. A line needs none of
            // this, as it uses a single coordinate.
            if (e.distribution == 2 && e.shape != 3) {
                if (Random_Real(1.0) < 0.5)
                    c = float(Random_Real(1.0));
                else
                    b = float(Random_Real(1.0));
            }
            const float ex = c - 0.5f, fy = b - 0.5f;
            if (e.shape == 1) {
                // Tests a circle of radius 0.5 in the unit square, and draws again outside it:
                // (0.9, 0.9) gives 0.32, above 0.25. The scaling to the region below turns it into
                // an ellipse.
                if (ex * ex + fy * fy <= 0.25f) break;
            } else if (e.shape == 2) {
                if (std::fabs(ex) + std::fabs(fy) <= 0.5f) break;
            } else {
                // One fraction for both axes puts the particle on the line from (xmin, ymin) to
                // (xmax, ymax).
                if (e.shape == 3) b = c;
                break;
            }
        }
        AppendParticle(*s, e.xmin + (e.xmax - e.xmin) * c, e.ymin + (e.ymax - e.ymin) * b, type, *t);
    }
}
