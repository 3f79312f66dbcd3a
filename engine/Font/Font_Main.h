// Fonts: the font table (one font and one name per font index, filled from the
// FONT chunk and extended at run time) and the font object CFontTS, a sorted
// table of glyphs, each a cell on one texture with its advance and offset.
//
// Glyphs of a game-data font stay inside the loaded game data and are drawn
// from the font's texture-page entry. A sprite font draws sprite frames. A
// font added from a TrueType or OpenType file rasterises each glyph through
// FreeType the first time it is drawn into a fixed pool of cells on one cache
// texture; the least recently used cell is recycled.
#pragma once

#include <cstdint>
#include <vector>

struct TexturePageEntry;
struct DeviceTexture;

// One glyph; the same layout in the game data and in memory, followed by
// kerningCount pairs (16-bit other character, 16-bit amount), which text
// layout does not apply.
struct FontGlyph
{
    uint16_t character;
    int16_t x, y;   // cell on the sheet; -1, -1 while a file-font glyph is not cached
    int16_t width;  // a sprite font keeps the frame index here
    int16_t height;
    int16_t shift;   // pen advance, before the x scale
    int16_t offset;  // cell's horizontal offset from the pen
    int16_t kerningCount;
};
static_assert(sizeof(FontGlyph) == 16);

struct GlyphCacheSlot
{
    GlyphCacheSlot* next = nullptr;  // towards the tail (least recently used)
    GlyphCacheSlot* previous = nullptr;
    FontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;
    int64_t lastUsed = -1;  // frame number
};

struct GlyphCache
{
    GlyphCacheSlot* head = nullptr;
    GlyphCacheSlot* tail = nullptr;
    DeviceTexture* texture = nullptr;
    int32_t textureId = -1;
    int32_t slotCount = 0;
    void* face = nullptr;  // FT_Face
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t width = 0, height = 0;
    int32_t spacingX = 2, spacingY = 2;
    int32_t ascender = 0;  // pixels, rows above the baseline
    int64_t flushes = 0;   // batch flushes forced by recycling a cell used this frame

    // False when the texture cannot be made.
    bool Init(int32_t textureWidth, int32_t textureHeight, void* ftFace, int32_t wanted);
    // Puts the glyph into the least recently used cell; returns that cell.
    GlyphCacheSlot* RenderGlyph(FontGlyph* glyph, int64_t frame, bool antialias);
    void Free();
};

class CFontTS
{
public:
    CFontTS() { Clear(); }
    virtual ~CFontTS();
    CFontTS(const CFontTS&) = delete;
    CFontTS& operator=(const CFontTS&) = delete;

    void Clear();
    // record points into the game data; false for a malformed record.
    bool LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize);
    // A font from a TrueType or OpenType file (save area, then the game's
    // folder). On any failure the font stays without glyphs (a console message).
    bool LoadFreeType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last,
                      bool antialias);
    // One glyph per sprite frame, for the characters of the UTF-8 map; the font
    // stays empty when the sprite has no frame entries.
    void CreateFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation);
    // A monospaced font rasterised from the system's DejaVu Sans Mono onto a
    // sheet of its own, for the characters first..last; empty when the face
    // cannot be read. pad grows every quad.
    void CreateBuiltin(const char* name, float size, int32_t first, int32_t last, float pad);
    void ReleaseTexture() { FreeTexture(); }
    void FreeTexture();

    // Binary search by character; a missing character falls back to 9647
    // (which may itself be missing). A file font caches the glyph on the way.
    FontGlyph* FindGlyph(uint32_t character);
    int32_t GlyphAdvance(uint32_t character);
    int32_t TextWidth(const uint32_t* text);
    int32_t GetLineHeight() const;
    // The texture handle of the font's sheet: its page entry's, else its texture id.
    int32_t GetTexture() const;
    bool IsSpriteFont() const { return m_fromSprite >= 0; }
    // Whether looking a glyph up may render it into the glyph cache (a font
    // from a file): then each lookup counts, and a line's glyphs are looked up
    // as often and in the order they always were.
    bool GlyphLookupCaches() const { return m_cache.face != nullptr; }

    // One line of 32-bit characters. Colours are 0x00BBGGRR, alphas 0..1,
    // angles degrees; the four corner colours run top-left, top-right,
    // bottom-right, bottom-left over the line's box.
    void Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha);
    void DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformed(float x, float y, const uint32_t* line, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void DrawTransformedColour(float x, float y, const uint32_t* line, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    char* m_pFontName = nullptr;
    const TexturePageEntry* m_pTPE = nullptr;  // the sheet's page entry (game data, or owned), or null
    TexturePageEntry* m_pOwnedTPE = nullptr;
    int32_t m_texWidth = 0, m_texHeight = 0;
    float m_size = 12.0f;
    int32_t m_yOffset = 0;  // the ascender offset
    bool m_bold = false, m_italic = false;
    int32_t m_first = 32, m_last = 128;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_pad = 0.0f;
    int32_t m_glyphCount = 0;
    FontGlyph** m_ppGlyphs = nullptr;    // sorted by character
    // The rows the search answers for characters below 256 and for the
    // missing-glyph character, kept as they are looked up (-2 while not yet)
    // and forgotten whenever the glyph table changes.
    std::vector<int32_t> m_glyphRows;
    int32_t m_missingRow = -2;
    std::vector<uint8_t> m_ownedGlyphs;  // the glyph records of fonts made at run time
    int32_t m_maxGlyphHeight = 0;
    int32_t m_textureId = -1;  // the runtime texture
    // Fonts made at run time.
    char* m_pSourceFile = nullptr;
    std::vector<uint8_t> m_fileData;  // the face reads from it while the font lives
    GlyphCache m_cache;
    std::vector<GlyphCacheSlot*> m_cacheSlots;  // per glyph table row
    int32_t m_fromSprite = -1;
    char* m_pCharacters = nullptr;
    bool m_proportional = false;
    int32_t m_separation = 0;

private:
    // The glyph table row of the character, or -1.
    int32_t SearchGlyph(uint32_t character) const;
    void ForgetGlyphRows();
    // Where a gradient line goes: the pen starts at (x, y) and moves along
    // (cos, -sin) as it advances. Transformed lines turn each glyph's cell with
    // the line by angle (degrees); plain lines (angle 0) place it unturned.
    struct GradientPlacement
    {
        float x, y;
        float xscale, yscale;
        float cos, sin;
        float angle;
        bool transformed;
    };
    void DrawGradientLine(const GradientPlacement& place, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha);
    void SetOwnedGlyphs(const std::vector<std::vector<uint8_t>>& records);
    void DrawGlyphQuad(const FontGlyph& g, float left, float top, float right, float bottom, const uint32_t c[4]);
    DeviceTexture* SheetTexture(float* texelW, float* texelH, float* originX, float* originY, bool* fromEntry) const;
};

void Font_Init();
// The glyph-sheet size for fonts added at run time (1024 by default).
int Font_GetTexturePageSize();
void Font_SetTexturePageSize(int size);
// font_add_enable_aa: file fonts added afterwards render with grey levels.
void Font_SetAntialias(bool on);
bool Font_GetAntialias();
bool Font_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation);
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation);
CFontTS* Font_Get(int index);
bool Font_Exists(int index);
bool Font_Delete(int index);
int Font_FindByName(const char* name);
const char* Font_GetName(int index);
int Font_Count();
// The number of font slots that hold a font.
int Font_CountUsed();
int Font_Capacity();
void Font_Shutdown();
// Number of 32-bit characters before the terminating 0.
int32_t Utf32_StrLen(const uint32_t* text);
