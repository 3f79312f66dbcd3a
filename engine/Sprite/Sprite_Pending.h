// Sprite queries used before the sprite table exists. The sprite subsystem
// replaces these definitions (and deletes Sprite_Pending.cpp) when it lands.
#pragma once

bool Sprite_Exists(int index);
// Frame count of the sprite (0 when it does not exist).
int Sprite_GetFrameCount(int index);
// The sprite's kind (2 = skeleton sprite), -1 when it does not exist.
int Sprite_GetKind(int index);
// Width, height and origin of a sprite; false when it does not exist.
bool Sprite_GetMeasures(int index, int* width, int* height, int* xorigin, int* yorigin);

// How a sprite's animation plays: speed type 1 counts frames per game frame,
// otherwise frames per second.
struct SpritePlayback
{
    int speedType = 0;
    float speed = 1.0f;
};
SpritePlayback Sprite_GetPlayback(int index);

// The index of the sprite with that name, or -1.
int Sprite_FindByName(const char* name);
