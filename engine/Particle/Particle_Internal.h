// The particle records and the module's state, shared by the files of this
// folder only.
#pragma once

#include "Particle/Particle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DeviceTexture;
struct TexturePageEntry;

struct CParticleType
{
    int32_t sprite = -1;
    bool animate = true;
    bool stretch = false;
    bool randomFrame = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathCount = 0;
    int32_t stepType = 0, stepCount = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = 0;  // 0 one, 1 two, 2 three colours, 3 RGB, 4 HSV, 5 mix
    uint32_t colours[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

// One particle; positions are relative to the system's position.
//
// The direction of motion is also kept as its unit vector (cosine, and sine
// with y up), which is what moving needs. Gravity changes the motion as a
// vector; the angle in degrees is then worked out only when something asks for
// it (a direction increment, a wiggle, a relative orientation): until then
// `directionStale` is set and `direction` holds an older value.
struct CParticle
{
    bool alive;
    bool directionStale;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xprevious, yprevious;
    float speed;
    float direction;
    float directionCos, directionSin;
    float orientation;
    uint32_t colour;
    float alpha;
    float size;
    int32_t startFrame;
    int32_t wiggleSeed;
};

struct CParticleEmitter
{
    bool inUse = false;
    int32_t streamCount = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0;  // ps_distr_linear, _gaussian, _invgaussian
    int32_t shape = 0;         // ps_shape_rectangle, _ellipse, _diamond, _line
    int32_t streamType = 0;
};

struct CParticleSystem
{
    // Kept in creation order; the capacity grows in steps of 100.
    std::vector<CParticle> particles;
    std::vector<CParticleEmitter> emitters;
    bool oldestFirst = true;
    float depth = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
    int32_t elementId = -1;  // its layer element (newer model)
    bool destroyAtRoomEnd = false;
};

struct ParticleState
{
    std::vector<std::unique_ptr<CParticleType>> types;      // null: free slot
    std::vector<std::unique_ptr<CParticleSystem>> systems;  // null: free slot
    std::vector<int32_t> depthQueue;                        // distinct system indices
    std::vector<std::string> layerNames;                    // per system slot, room end to room start
    std::vector<bool> layerNamed;                           // whether layerNames[k] holds a name
    // Each shape's texture is made the first time a particle of that shape is
    // drawn (most games draw few of the fourteen, many none), once the start-up
    // has asked for them.
    DeviceTexture* shapeTextures[kParticleShapeCount] = {};
    bool shapesWanted = false;
    bool shapeTried[kParticleShapeCount] = {};
    TexturePageEntry* shapeImages[kParticleShapeCount] = {};
    // The built-in image table set up at start-up when the program had none;
    // a shape's pixels are drawn into it just before its texture is made.
    std::vector<uint8_t> builtinTable;
    bool shapeDrawn[kParticleShapeCount] = {};
    // Effects.
    int32_t effectBelow = -1, effectAbove = -1;
    bool effectTypesMade = false;
    int32_t effectTypes[34] = {};
};
extern ParticleState Particle_State;

CParticleType* ParticleType_Get(int32_t index);
// The device texture of built-in shape 0..13, made on first use; null when
// the start-up has not asked for the shapes or the device refused it.
DeviceTexture* Particle_ShapeTexture(int32_t shape);
CParticleSystem* ParticleSystem_Get(int32_t system);

// The particle's direction in degrees, 0 to 360 once motion has changed it.
float Particle_Direction(const CParticle& p);

// The triangle wave of the wiggles: t runs 0..4.
inline float Particle_Wave(float t) { return t <= 2.0f ? t - 1.0f : 3.0f - t; }
// The wave's phase for a particle: (age + k x seed) mod m, without overflow
// for the longest lives.
inline float Particle_Phase(const CParticle& p, int64_t k, int64_t m)
{
    return float((int64_t(p.age) + k * int64_t(p.wiggleSeed)) % m);
}
// A real truncated to an integer, held within the 32-bit range (NaN gives 0).
inline int32_t Particle_TruncInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(v);
}
// The most particles one system holds: requests beyond it make only as many
// as fit, so that game code cannot ask for more memory than the machine has.
constexpr size_t kParticleSystemMaxParticles = 1000000;
