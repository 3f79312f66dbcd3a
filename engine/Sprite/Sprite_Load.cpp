// The SPRT chunk, kept until the sprite module reads its records.
#include "Sprite/Sprite_Load.h"

KeptChunk g_SpriteChunk;

void Sprite_FreeAll() { g_SpriteChunk = KeptChunk(); }

bool Sprite_LoadChunk(ChunkReader& chunk) { return KeepAssetChunk(chunk, g_SpriteChunk); }
