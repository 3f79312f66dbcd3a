#include "Sprite/Sprite_Pending.h"

// No sprite table yet: no sprite exists.
bool Sprite_Exists(int) { return false; }
int Sprite_GetFrameCount(int) { return 0; }
int Sprite_GetKind(int) { return -1; }
bool Sprite_GetMeasures(int, int*, int*, int*, int*) { return false; }
SpritePlayback Sprite_GetPlayback(int) { return SpritePlayback(); }


int Sprite_FindByName(const char*) { return -1; }
