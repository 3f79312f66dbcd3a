// Sound: the older sound table, not built yet (the legacy sound functions replace this).
#pragma once

// The index of the sound with that name in the older sound table, or -1.
int Sound_FindByName(const char* name);
