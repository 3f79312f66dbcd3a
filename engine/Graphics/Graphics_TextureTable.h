// The texture table and the textured-quad drawing of textures and
// texture-page entries.
//
// Every image the engine draws lives on a texture of the table and is named by
// its texture id, the index of its slot; a freed id is handed out again.
// Texture-page entries (sprite frames, backgrounds, glyph sheets) name the id
// of their page. Game code receives textures as handles: a texture id, or an
// entry of a checked handle table for a texture-page entry (never an address).
#pragma once

#include "Graphics/Graphics_Texture.h"

#include <cstddef>
#include <cstdint>

class CBitmap32;
struct DeviceTexture;

// One slot of the texture table.
struct TextureEntry
{
    DeviceTexture* texture = nullptr;
    int16_t width = 0, height = 0;                // the image's size as its creator gave it
    float texelWidth = 1.0f, texelHeight = 1.0f;  // 1 / the device texture's size
    bool inUse = false;
};

int32_t Texture_AllocSlot();
int32_t Texture_AddDeviceTexture(DeviceTexture* texture, int32_t width, int32_t height);
// 32-bit pixels when size is width x height x 4, else "RAW " or PNG data.
int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const uint8_t* data, size_t size);
int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap);
// A page of the game data: "RAW " or PNG data decoded when first drawn; with
// scalable set, PNG pages are reduced by the global texture scale.
int32_t Texture_LoadImage(const uint8_t* data, size_t size, bool scalable);
bool Texture_Exists(int32_t id);
void Texture_Free(int32_t id);
TextureEntry* Texture_GetEntry(int32_t id);
DeviceTexture* Texture_GetDeviceTexture(int32_t id);
// The part of the device texture the image covers (1.0 for a bad id).
float Texture_GetUVWidth(int32_t id);
float Texture_GetUVHeight(int32_t id);
TextureEntry* Texture_Preload(int32_t id);
TextureEntry* Texture_SetPriority(int32_t id, int32_t priority);
int32_t Texture_SlotCount();
void Texture_FreeAll();
// Frees every texture whose image lies in the loaded game data, and forgets the
// entry handles: called while that data is still loaded, before it is replaced.
void Texture_FreeGameDataTextures();
// The scale by which scalable PNG pages are reduced (1, 2, 4, ...).
int32_t Texture_GetGlobalScale();
void Texture_SetGlobalScale(int32_t scale);

// Game-code handles. A texture id travels as itself; a texture-page entry as
// kTextureEntryHandleBase + its index in the handle table. Resolving checks
// the handle: a number that names no live texture or entry gives false.
constexpr int32_t kTextureEntryHandleBase = 0x40000000;
int32_t TextureHandle_FromEntry(TexturePageEntry* entry);
// Either *entry is set (a page entry) or *id (a texture id, possibly -1).
bool TextureHandle_Resolve(int32_t handle, TexturePageEntry** entry, int32_t* id);
// Forgets every entry handle (before the game data goes).
void TextureHandle_Reset();

// Textured quads. Colours are 0x00BBGGRR, alphas 0..1, angles radians.
// Each answers false (and draws nothing) for a bad id, a null entry or an
// entry whose page is not a live texture.
bool Texture_Draw(int32_t id, float x, float y);
bool TexturePageEntry_Draw(TexturePageEntry* entry, float x, float y);
bool Texture_DrawExt(int32_t id, float ox, float oy, float x, float y, float xs, float ys, float angle, uint32_t colour,
                     float alpha);
bool TexturePageEntry_DrawExt(TexturePageEntry* entry, float ox, float oy, float x, float y, float xs, float ys,
                              float angle, uint32_t colour, float alpha);
bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xs,
                      float ys, float angle, uint32_t colour, float alpha);
bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xs, float ys, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xs,
                         float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                  float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, float alpha);
// Many unturned parts of one texture-page entry (the glyphs of a line of
// text), each drawn exactly as TexturePageEntry_DrawGeneral draws it at angle
// 0 with the alpha given to Begin; the page is looked up once, in Begin.
class EntryPartDrawer
{
public:
    // False (and Draw draws nothing) when the entry's page is not a live texture.
    bool Begin(TexturePageEntry* entry, float alpha);
    // Colours 0x00BBGGRR, top-left, top-right, bottom-right, bottom-left.
    bool Draw(float left, float top, float width, float height, float x, float y, float xs, float ys, uint32_t c1,
              uint32_t c2, uint32_t c3, uint32_t c4) const;

private:
    TexturePageEntry* m_entry = nullptr;
    TextureEntry* m_page = nullptr;
    uint32_t m_alpha = 0;  // the alpha byte, in place
};
bool TexturePageEntry_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha);
bool Texture_DrawTiled(int32_t id, float ox, float oy, float x, float y, float xs, float ys, bool across, bool down,
                       float left, float top, float width, float height, uint32_t colour, float alpha);
bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float ox, float oy, float x, float y, float xs, float ys,
                                bool across, bool down, uint32_t colour, float alpha);
