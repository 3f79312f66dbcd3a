#include "Sound/Sound_Pending.h"

// No sound hardware or sounds yet: nothing to prepare.
bool Sound_Prepare() { return true; }

void SoundTick() {}
void Audio_StopAll() {}

// No sound or audio tables yet: no name is known.
int Sound_FindByName(const char*) { return -1; }
int Audio_FindByName(const char*) { return -1; }
