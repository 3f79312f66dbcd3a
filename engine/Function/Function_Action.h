// The action family: the built-ins that the game's visual actions compile to.
// Each works on self and a few game-wide values through the same engine
// operations as the ordinary built-ins, adding the relative flag (written by
// action_set_relative, read by game code as argument_relative) and fixed
// choices where the ordinary built-in takes more arguments.
#pragma once

#include <cstdint>

// Registers every action_ row; also forgets the action particle system and
// fills the particle slots with 0.
void InitFunctions_Action();

// The one particle system the particle actions drive, and the slots through
// which the game names particle types and emitters by small numbers.
constexpr int kActionParticleSlots = 16;
struct ActionParticleState
{
    int32_t system = -1;  // -1: none made yet
    int32_t types[kActionParticleSlots] = {};
    int32_t emitters[kActionParticleSlots] = {};
};
extern ActionParticleState Action_Particles;
