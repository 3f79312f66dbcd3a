// The font table: one font record and one name per font index, filled from
// the FONT chunk and extended at run time.
#pragma once

#include <cstdint>

// A font asset. Loading from the FONT record is here; drawing text and the
// glyph sheets of fonts made from files belong to the drawing code.
class CFontTS
{
public:
    CFontTS() = default;
    ~CFontTS();
    CFontTS(const CFontTS&) = delete;
    CFontTS& operator=(const CFontTS&) = delete;

    void Clear();
    // record points into the game data; false for a malformed record.
    bool LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize);
    void ReleaseTexture() {}

    char* m_pFontName = nullptr;
    const uint8_t* m_pTPE = nullptr;  // texture page entry in the game data, or null
    int32_t m_texWidth = 0, m_texHeight = 0;
    float m_size = 0.0f;
    int32_t m_yOffset = 0;
    bool m_bold = false, m_italic = false;
    int32_t m_first = 0, m_last = 0;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    int32_t m_glyphCount = 0;
    const uint8_t** m_ppGlyphs = nullptr;  // glyph records in the game data
    int32_t m_maxGlyphHeight = 0;
    // Fonts made at run time.
    char* m_pSourceFile = nullptr;
    int32_t m_fromSprite = -1;
    char* m_pCharacters = nullptr;
    bool m_proportional = false;
    int32_t m_separation = 0;
};

void Font_Init();
// The glyph-sheet size for fonts added at run time (1024 by default).
int Font_GetTexturePageSize();
void Font_SetTexturePageSize(int size);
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
int Font_Capacity();
void Font_Shutdown();
