// Sound: what the runner shell calls before the module exists.
#pragma once

bool Sound_Prepare();

void SoundTick();
void Audio_StopAll();
