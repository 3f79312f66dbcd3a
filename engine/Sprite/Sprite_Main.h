// The sprite table: every sprite of the game data and every sprite made while
// the game runs has a slot, and the slot index is the sprite's asset index
// everywhere. Names are owned by the table and found through a name map.
#pragma once

#include "Sprite/Sprite_Class.h"

#include <cstdint>
#include <string>

class ChunkReader;

// Queries.
CSprite* Sprite_Get(int32_t index);  // null outside the table or for an empty slot
bool Sprite_Exists(int32_t index);
// The slot's name, or "<undefined>" for a bad index or an empty slot.
const char* Sprite_GetName(int32_t index);
// The slot index of the sprite with that name, or -1.
int32_t Sprite_FindByName(const char* name);
int32_t Sprite_Count();
int32_t Sprite_CountUsed();

// Frame count of the sprite (0 when it does not exist).
int32_t Sprite_GetFrameCount(int32_t index);
// The sprite's kind (2 = skeleton sprite), -1 when it does not exist.
int32_t Sprite_GetKind(int32_t index);
// Width, height and origin of a sprite; false when it does not exist.
bool Sprite_GetMeasures(int32_t index, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin);

// How a sprite's animation plays: speed type 1 counts frames per game frame,
// otherwise frames per second.
struct SpritePlayback
{
    int32_t speedType = 0;
    float speed = 1.0f;
};
SpritePlayback Sprite_GetPlayback(int32_t index);

// Loading and shutdown.
// Reads the SPRT chunk: one sprite per non-empty slot of its offset table. A
// damaged record fails the chunk with a message naming the sprite.
bool Sprite_LoadChunk(ChunkReader& chunk);
// The skeleton sprites of the game data that could not be loaded since the
// last SPRT chunk was read (each reported on the console as it was found), and
// the skeleton kit's error text of the last of them.
int32_t Sprite_SkeletonErrorCount();
const std::string& Sprite_LastSkeletonError();
// Counts one more (the sprite loader calls it for each).
void Sprite_NoteSkeletonError(const char* lastError);
// After the device exists: runtime textures and owned entries of the sprites
// made from bitmaps.
void Sprite_InitTextures();
// Empties the table before a load.
void Sprite_FreeAll();
void Sprite_Shutdown();

// Table operations.
int32_t Sprite_AddEmpty();
// A copy of the sprite in a new slot; -1 for a bad index or an empty slot.
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
bool Sprite_Delete(int32_t index);

// Sprites made from image files while the game runs (Sprite_Runtime.cpp).
// A file name is looked for in the save area, then in the game's folder. A
// name beginning "http://" or "https://" is a download: the slot exists at
// once and its image-loaded event (60) reports the outcome.
// The new index, or -1 with no slot left behind.
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                   int32_t originX, int32_t originY);
int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t originX,
                        int32_t originY);
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t originX, int32_t originY);
bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload,
                         int32_t originX, int32_t originY);
// Flags every instance (active and deactivated) drawing with the sprite for a
// bounding-box refresh and the collision tree's update.
void Sprite_MarkInstancesDirty(int32_t index);
// Drops the last slot when it is the given one (a failed addition).
void Sprite_DropLastSlot(int32_t index);
// An empty slot inside the table receives a new empty sprite (named as a new
// sprite); a slot that holds one is left alone.
void Sprite_EnsureSlot(int32_t index);
