// Particle services the frame calls; pending until particles are built.
#pragma once

void ParticleSystem_UpdateAll();
void ParticleSystem_Destroy(int index);
void ParticleSystem_DestroyRoomSystems();
void Effect_ClearAll();
