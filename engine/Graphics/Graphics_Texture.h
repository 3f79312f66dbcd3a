// Texture-page entries (TPAG), the embedded images (EMBI) and the texture
// groups (TGIN) of the game data.
//
// A TexturePageEntry is read in place inside the loaded game data: eleven
// signed 16-bit little-endian fields. Loaders check that each entry lies
// wholly inside the data and on an even offset before handing out a pointer.
#pragma once

#include <cstdint>

class ChunkReader;
class DataReader;

struct TexturePageEntry
{
    int16_t x, y;  // the area on the texture page
    int16_t width, height;
    int16_t trimX, trimY;           // pixels cut away left and top
    int16_t cropWidth, cropHeight;  // the size at which the area is drawn
    int16_t fullWidth, fullHeight;  // the untrimmed image
    int16_t texture;                // page number in the file; texture id once the pages are loaded
};
static_assert(sizeof(TexturePageEntry) == 22, "a texture-page entry is 22 bytes in the game data");

// The entry at a file offset of the loaded data; null for offset 0. An entry
// outside the data or on an odd offset fails the reader (what names the owner).
TexturePageEntry* TexturePageEntry_At(DataReader& data, uint32_t offset, const char* what);

// EMBI: images the engine itself needs, by name.
struct EmbeddedImage
{
    const char* name = nullptr;
    TexturePageEntry* entry = nullptr;
};
// Version 1, a count, then count pairs {name, entry}; false (and the reader
// failed) for another version or a damaged list.
bool EmbeddedImage_LoadChunk(ChunkReader& chunk);
// The first image whose name contains the text (substring) or equals it; null
// for a null name or no match.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
int32_t EmbeddedImage_Count();

// TGIN: texture groups, each a name and lists of texture pages, sprites,
// skeleton sprites, fonts and tile sets.
struct TextureGroup
{
    const char* name = nullptr;
    int32_t textureCount = 0;   // the page list plus the skeleton sprites' atlas pages
    int32_t pageListCount = 0;  // entries of the file's page list (the first members)
    int32_t spriteCount = 0, skeletonCount = 0, fontCount = 0, tilesetCount = 0;
    int32_t* members = nullptr;        // owned: textureCount texture pages (ids once resolved)
    const uint8_t* sprites = nullptr;  // u32 lists in the game data
    const uint8_t* skeletons = nullptr;
    const uint8_t* fonts = nullptr;
    const uint8_t* tilesets = nullptr;
};
// Version at most 1, a count, then count offsets of group records (six
// offsets each); false (and the reader failed) for a later version or a
// damaged record.
bool TextureGroup_LoadChunk(ChunkReader& chunk);
// After the pages are loaded: the members copied from the page lists become
// the texture ids of those pages (pageIds[page], for pages below pageCount).
void TextureGroup_ResolveTextures(const int32_t* pageIds, int32_t pageCount);
TextureGroup* TextureGroup_FindByName(const char* name);
TextureGroup* TextureGroup_FindContaining(int32_t textureId);
int32_t TextureGroup_Count();
// Reads the i-th u32 of one of a group's lists (0 outside the list).
int32_t TextureGroup_ListEntry(const uint8_t* list, int32_t count, int32_t i);
// Forgets the embedded images and the groups (before a load, at shutdown).
void TextureGroup_FreeAll();
