// Particle types: the global type table and its setters. A particle keeps only
// its type's index, so a change here reaches every living particle of the type.
#include "Particle/Particle_Internal.h"

// Holds the table that owns every particle type and the functions that make, look up, change and
// remove them. A type is known by its slot number: creation fills the first empty slot, and
// destroying one type empties its slot without moving the others, so the remaining numbers stay
// valid. Every setter goes through the same lookup and does nothing when the number names no type.
// Setters store their arguments without checking ranges or order.
ParticleState Particle_State;

// Returns a borrowed pointer, or null for a negative index, one past the table, or an emptied
// slot. The table holds owning pointers, so growing it does not move the types themselves;
// destroying the type ends the pointer's life.
CParticleType* ParticleType_Get(int32_t index)
{
    auto& types = Particle_State.types;
    if (index < 0 || size_t(index) >= types.size()) return nullptr;
    return types[size_t(index)].get();
}

int32_t ParticleType_Create()
{
    auto& types = Particle_State.types;
    size_t slot = 0;
    // With slots 0 and 2 in use and 1 emptied, this stops at 1, so a new type can take over the
    // number of a destroyed one. The table grows only when no slot is free.
    while (slot < types.size() && types[slot] != nullptr)
        ++slot;
    if (slot == types.size()) types.emplace_back();
    types[slot] = std::make_unique<CParticleType>();
    return int32_t(slot);
}

void ParticleType_Destroy(int32_t index)
{
    if (ParticleType_Get(index) == nullptr) return;
    // Resetting the pointer leaves an empty slot behind; erasing it would renumber every later
    // type.
    Particle_State.types[size_t(index)].reset();
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }

// Overwrites the type in place, so its index and any pointer to it stay valid.
void ParticleType_Clear(int32_t index)
{
    CParticleType* t = ParticleType_Get(index);
    if (t == nullptr) return;
    // The blend flag is not one of the defaults the clear restores.
    const bool additive = t->additive;
    *t = CParticleType();
    t->additive = additive;
}

// Unlike destroying types one by one, this drops the slots too, so the next type created gets
// index 0.
void ParticleType_DestroyAll()
{
    Particle_State.types.clear();
    // The effect types go with the table; the next effect makes them again.
    Particle_State.effectTypesMade = false;
}

// Counts the filled slots only. After a destroy this can be lower than the highest index in use
// plus one, so it is no bound for a loop over indices.
int32_t ParticleType_Count()
{
    int32_t n = 0;
    for (const auto& t : Particle_State.types)
        n += t != nullptr;
    return n;
}

// Declares t and leaves the calling function when the type does not exist. It needs a parameter
// called index and a function returning void, and must come before any use of t.
#define WITH_TYPE                                                                                                      \
    CParticleType* t = ParticleType_Get(index);                                                                        \
    if (t == nullptr) return

void ParticleType_SetShape(int32_t index, int32_t shape)
{
    WITH_TYPE;
    t->shape = shape;
    // Dropping the sprite makes the order of calls matter: a shape set after a sprite removes it,
    // while setting a sprite leaves the stored shape alone.
    t->sprite = -1;
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random)
{
    WITH_TYPE;
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = random;
}

void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle)
{
    WITH_TYPE;
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncrement = increment;
    t->sizeWiggle = wiggle;
}

void ParticleType_SetScale(int32_t index, float xscale, float yscale)
{
    WITH_TYPE;
    t->xscale = xscale;
    t->yscale = yscale;
}

void ParticleType_SetLife(int32_t index, int32_t min, int32_t max)
{
    WITH_TYPE;
    t->lifeMin = min;
    t->lifeMax = max;
}

void ParticleType_SetStep(int32_t index, int32_t count, int32_t type)
{
    WITH_TYPE;
    t->stepCount = count;
    t->stepType = type;
}

void ParticleType_SetDeath(int32_t index, int32_t count, int32_t type)
{
    WITH_TYPE;
    t->deathCount = count;
    t->deathType = type;
}

void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle)
{
    WITH_TYPE;
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncrement = increment;
    t->speedWiggle = wiggle;
}

void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle)
{
    WITH_TYPE;
    t->directionMin = min;
    t->directionMax = max;
    t->directionIncrement = increment;
    t->directionWiggle = wiggle;
}

void ParticleType_SetGravity(int32_t index, float amount, float direction)
{
    WITH_TYPE;
    t->gravityAmount = amount;
    t->gravityDirection = direction;
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative)
{
    WITH_TYPE;
    t->orientationMin = min;
    t->orientationMax = max;
    t->orientationIncrement = increment;
    t->orientationWiggle = wiggle;
    t->orientationRelative = relative;
}

// The colour setters share one array and record in colourMode how it was filled. Entries a setter
// does not write keep their old values, so after a three-colour call this one leaves entries 1 and
// 2 stale.
void ParticleType_SetColour1(int32_t index, uint32_t colour)
{
    WITH_TYPE;
    t->colourMode = 0;
    t->colours[0] = colour;
}

void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2)
{
    WITH_TYPE;
    t->colourMode = 1;
    t->colours[0] = colour1;
    t->colours[1] = colour2;
}

void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3)
{
    WITH_TYPE;
    t->colourMode = 2;
    t->colours[0] = colour1;
    t->colours[1] = colour2;
    t->colours[2] = colour3;
}

// Fills the same two entries as the two-colour setter; only the mode number tells them apart.
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2)
{
    WITH_TYPE;
    t->colourMode = 5;
    t->colours[0] = colour1;
    t->colours[1] = colour2;
}

namespace {

// Stores three min and max pairs in order, at entries 0 and 1, 2 and 3, 4 and 5. The cast keeps
// the bits, so -1 is held as 4294967295 and comes back only when read as signed.
void SetRanges(CParticleType* t, int32_t mode, const int32_t (&words)[6])
{
    t->colourMode = mode;
    for (int k = 0; k < 6; ++k)
        t->colours[k] = uint32_t(words[k]);
}

}  // namespace

void ParticleType_SetColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax)
{
    WITH_TYPE;
    SetRanges(t, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_SetColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax)
{
    WITH_TYPE;
    SetRanges(t, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

void ParticleType_SetAlpha1(int32_t index, float alpha)
{
    WITH_TYPE;
    t->alpha1 = t->alpha2 = t->alpha3 = alpha;
}

void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha3)
{
    WITH_TYPE;
    t->alpha1 = alpha1;
    t->alpha3 = alpha3;
    // The middle value is the average, so 1 and 0 give 0.5, the same as passing 1, 0.5, 0 to the
    // three-value setter.
    t->alpha2 = (alpha1 + alpha3) / 2.0f;
}

void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3)
{
    WITH_TYPE;
    t->alpha1 = alpha1;
    t->alpha2 = alpha2;
    t->alpha3 = alpha3;
}

// Since clearing a type keeps this flag, passing false here is the way to turn it off on an
// existing type.
void ParticleType_SetBlend(int32_t index, bool additive)
{
    WITH_TYPE;
    t->additive = additive;
}

#undef WITH_TYPE
