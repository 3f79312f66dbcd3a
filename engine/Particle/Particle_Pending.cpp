/*
 * Defines four particle calls with empty bodies, so they do nothing.
 */
#include "Particle/Particle_Pending.h"

void ParticleSystem_UpdateAll() {}
void ParticleSystem_Destroy(int) {}
void ParticleSystem_DestroyRoomSystems() {}
void Effect_ClearAll() {}
