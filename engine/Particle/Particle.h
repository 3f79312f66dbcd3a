// Particles: the global type table, the particle systems with their particles
// and emitters, the effect presets, the built-in shape textures and the
// particle built-in family. Indices handed to game code are table slots;
// every operation ignores an index outside its table or a free slot.
// Random numbers come from the engine's one generator (Random_Int and
// Random_Real) in a fixed order, so a seeded game replays the same particles.
#pragma once

#include <cstdint>

// ---- Types ---------------------------------------------------------------------
constexpr int32_t kParticleShapeCount = 14;  // pt_shape_pixel .. pt_shape_snow

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
void ParticleType_Clear(int32_t index);
void ParticleType_DestroyAll();
int32_t ParticleType_Count();

void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t count, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t count, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetColour1(int32_t index, uint32_t colour);
void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3);
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax);
void ParticleType_SetColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax);
void ParticleType_SetAlpha1(int32_t index, float alpha);
void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha3);
void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t index, bool additive);

// The built-in shape textures (start-up, "Part Create Textures") and the
// embedded images of the game data that replace them (after the EMBI chunk).
void Particle_CreateShapeTextures();
void Particle_BindShapeImages();
// The 64 x 64 shape image as RGBA8 words (red in the low byte), for shape 0..13.
void Particle_RenderShape(int32_t shape, uint32_t* pixels);

// ---- Systems -------------------------------------------------------------------
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t system);
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_SetDrawOrder(int32_t system, bool oldestFirst);
void ParticleSystem_SetDepth(int32_t system, float depth);
float ParticleSystem_GetDepth(int32_t system);
void ParticleSystem_SetPosition(int32_t system, float x, float y);
void ParticleSystem_SetAutomaticUpdate(int32_t system, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t system, bool on);
void ParticleSystem_Update(int32_t system);
void ParticleSystem_UpdateAll();
void ParticleSystem_Draw(int32_t system);
void ParticleSystem_DrawIfAutomatic(int32_t system);
void ParticleSystem_DrawAtDepth(float depth);
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepthBelow(float depth);
constexpr float kParticleNoDepth = -1000000000.0f;
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t system);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t n);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
int32_t ParticleSystem_Count();
// The number of emitters in use across every particle system.
int32_t ParticleEmitter_CountUsed();

// Newer-model layer bookkeeping: room end and room start, and the depth queue
// that the frame empties after each event group.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStartLayers();
void ParticleSystem_ApplyDepth(int32_t system);
void ParticleSystem_ApplyQueuedDepths();

// ---- Emitters ------------------------------------------------------------------
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t count);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n);

// ---- Effects -------------------------------------------------------------------
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
void Effect_Init();
void Effect_Clear();
float Effect_SpeedFactor();
// The two effect systems (-1 until made).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();

// ---- Whole engine ----------------------------------------------------------------
void Particle_Reset();     // destroys all types and systems (before a game starts)
void Particle_Shutdown();  // and the shape textures (engine shutdown)
void Particle_RegisterBuiltins();
