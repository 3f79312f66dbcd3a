// The background table: one background record and one name per background
// index, filled from the BGND chunk and extended at run time. With the newer
// model a background is also a tile set.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
struct TexturePageEntry;

// A background image: a texture-page entry of the game data, or (made at run
// time) a bitmap of its own with a texture and an owned page entry.
class CBackground
{
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // record points into the game data; false for a malformed record.
    bool LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize);
    void Assign(const CBackground* source);
    void ReleaseTexture() { FreeTexture(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // An image file (save area, then the game's folder): PNG, JPEG or GIF by
    // signature. Always true: a file that cannot be read or decoded leaves the
    // background without an image (texture -1), with a console message.
    bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool DecodeImage(const char* name, const uint8_t* data, size_t size, bool transparent, bool smooth, bool preload,
                     bool keepAlpha);
    // Decoded pixels (red first). A size over the maximum texture size gives a
    // red placeholder of the largest size allowed, with a console message.
    void CreateFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool transparent, bool smooth,
                          bool preload, bool keepAlpha);
    void CreateFromColour(int32_t width, int32_t height, uint32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind, bool preload);
    // Both backgrounds need bitmaps of their own; false (with a message) otherwise.
    bool SetAlphaFrom(const CBackground& other);
    void RebuildTexture();
    void FreeTexture();
    void MakePageEntry();
    // Gives a background that draws from a page entry only a bitmap of its
    // own, read back from the page (at the page's scale), with its own texture
    // and an owned entry at the shared entry's drawn size. False when it has a
    // bitmap already or the page cannot be read.
    bool MakeBitmapFromPage();
    // The page entry's texture handle, else the texture id.
    int32_t GetTexture() const;
    TexturePageEntry* Entry() const;

    // Drawing; colours 0x00BBGGRR, alphas 0..1, angles degrees. False when
    // there is nothing to draw.
    bool Draw(float x, float y) const;
    bool DrawExt(float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha) const;
    bool DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const;
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xs, float ys,
                  uint32_t colour, float alpha) const;
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xs, float ys,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;

    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false, m_smooth = false, m_preload = false;
    const uint8_t* m_pTPE = nullptr;
    // Tile set (newer model, tile-set format 2 or more).
    bool m_isTileset = false;
    int32_t m_tileWidth = 0, m_tileHeight = 0;
    int32_t m_hborder = 0, m_vborder = 0;
    int32_t m_tilesPerRow = 0;
    int32_t m_framesPerTile = 0;
    int32_t m_tileCount = 0;
    int64_t m_frameTime = 0;
    const uint32_t* m_pTileTable = nullptr;  // in the game data
    // Run-time images.
    CBitmap32* m_pBitmap = nullptr;
    int32_t m_textureId = -1;
    TexturePageEntry* m_pOwnedTPE = nullptr;  // m_pTPE points at it when set

private:
    void Adopt(CBitmap32* bitmap);
};

void Background_FreeAll();
bool Background_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
void Background_InitTextures();
int Background_Add();
// Backgrounds from image files (the save area, then the game's folder).
// background_add: a new background from an image file; -1 (and no new slot)
// when the file is missing; a file that cannot be decoded gives a background
// without an image. A name beginning "http://" or
// "https://" is a download: the slot exists at once and its image-loaded
// event (60) reports the outcome.
int Background_AddFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
// The image's own alpha, background not keyed out; files only.
int Background_AddAlpha(const char* name, bool preload);
// Loads into an existing slot (an empty one gets a background first); false,
// with the slot's image kept, when the file is missing, and false at once for
// a download; a file that cannot be decoded leaves the slot without an image.
bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
void Background_AddEmpty();
bool Background_Assign(int destination, int source);
int Background_Duplicate(int index);
bool Background_Delete(int index);
CBackground* Background_Get(int index);
bool Background_Exists(int index);
int Background_FindByName(const char* name);
const char* Background_GetName(int index);
int Background_Count();
void Background_FreeItems();
void Background_Shutdown();
