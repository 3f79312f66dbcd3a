#include "Sound/Sound_Pending.h"

// No sound hardware or sounds yet: nothing to prepare.
bool Sound_Prepare() { return true; }

void SoundTick() {}
void Audio_StopAll() {}
