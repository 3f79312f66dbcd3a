// The SPRT chunk, kept until the sprite module reads its records.
#pragma once

#include "Runner/Runner_Reader.h"

extern KeptChunk g_SpriteChunk;

// Empties the sprite table before a load.
void Sprite_FreeAll();
// Checks the sprite offset table and keeps it.
bool Sprite_LoadChunk(ChunkReader& chunk);
