// Sound: what the runner shell calls before the module exists.
#pragma once

bool Sound_Prepare();

void SoundTick();
void Audio_StopAll();

// The index of the sound (older sound functions) or audio asset with that name, or -1.
int Sound_FindByName(const char* name);
int Audio_FindByName(const char* name);
