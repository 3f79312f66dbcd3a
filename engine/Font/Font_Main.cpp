#include "Font/Font_Main.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Debug/Console.h"
#include "Room/Room_Read.h"
#include "Sprite/Sprite_Pending.h"

namespace {

struct FontTable
{
    int count = 0;
    int capacity = 0;
    CFontTS** fonts = nullptr;
    char** names = nullptr;
};

FontTable g_Fonts;
int g_FontFormat = 17;
FT_Library g_FreeType = nullptr;

char* CopyText(const char* s)
{
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c == nullptr) std::abort();
    std::memcpy(c, s, n);
    return c;
}

// Sets both tables to exactly n slots; new slots are empty.
void ResizeTables(int n)
{
    auto* fonts = static_cast<CFontTS**>(std::realloc(g_Fonts.fonts, sizeof(CFontTS*) * static_cast<size_t>(n > 0 ? n : 1)));
    auto* names = static_cast<char**>(std::realloc(g_Fonts.names, sizeof(char*) * static_cast<size_t>(n > 0 ? n : 1)));
    if (fonts == nullptr || names == nullptr) std::abort();
    for (int i = g_Fonts.capacity; i < n; ++i)
    {
        fonts[i] = nullptr;
        names[i] = nullptr;
    }
    g_Fonts.fonts = fonts;
    g_Fonts.names = names;
    g_Fonts.capacity = n;
}

void FreeTables()
{
    for (int i = 0; i < g_Fonts.count; ++i)
    {
        delete g_Fonts.fonts[i];
        std::free(g_Fonts.names[i]);
    }
    std::free(g_Fonts.fonts);
    std::free(g_Fonts.names);
    g_Fonts = FontTable{};
}

// A new slot at the end: grows both tables by 5 entries when full.
int AppendSlot()
{
    if (g_Fonts.count >= g_Fonts.capacity) ResizeTables(g_Fonts.capacity + 5);
    int index = g_Fonts.count++;
    g_Fonts.fonts[index] = nullptr;
    g_Fonts.names[index] = nullptr;
    return index;
}

void NameNewFont(int index)
{
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_Fonts.names[index] = CopyText(name);
}

// Appends the UTF-8 form of a code point.
void Utf8_WriteChar(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

CFontTS* MakeSpriteFont(int sprite, const char* characters, bool proportional, int separation)
{
    auto* font = new CFontTS();
    font->m_fromSprite = sprite;
    font->m_pCharacters = CopyText(characters != nullptr ? characters : "");
    font->m_proportional = proportional;
    font->m_separation = separation;
    return font;
}

std::string SpriteCharacters(int sprite, int first)
{
    std::string text;
    int frames = Sprite_GetFrameCount(sprite);
    for (int i = 0; i < frames; ++i) Utf8_WriteChar(text, static_cast<uint32_t>(first + i));
    return text;
}

}  // namespace

CFontTS::~CFontTS() { Clear(); }

void CFontTS::Clear()
{
    std::free(m_pFontName);
    std::free(m_ppGlyphs);
    std::free(m_pSourceFile);
    std::free(m_pCharacters);
    m_pFontName = nullptr;
    m_ppGlyphs = nullptr;
    m_pSourceFile = nullptr;
    m_pCharacters = nullptr;
    m_pTPE = nullptr;
    m_texWidth = m_texHeight = 0;
    m_size = 0.0f;
    m_yOffset = 0;
    m_bold = m_italic = false;
    m_first = m_last = 0;
    m_charset = 0;
    m_antialias = 0;
    m_scaleX = m_scaleY = 1.0f;
    m_glyphCount = 0;
    m_maxGlyphHeight = 0;
    m_fromSprite = -1;
    m_proportional = false;
    m_separation = 0;
}

bool CFontTS::LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize)
{
    Clear();
    GameDataView v{gameData, gameSize};
    if (!v.Contains(record)) return false;
    const uint64_t r = v.OffsetOf(record);

    const char* fontName = nullptr;
    uint32_t sizeWord, bold, italic, rangeWord, tpe;
    int32_t last;
    float sx, sy;
    if (!v.String(r + 0x04, fontName) || !v.U32(r + 0x08, sizeWord) || !v.U32(r + 0x0C, bold) ||
        !v.U32(r + 0x10, italic) || !v.U32(r + 0x14, rangeWord) || !v.I32(r + 0x18, last) ||
        !v.U32(r + 0x1C, tpe) || !v.F32(r + 0x20, sx) || !v.F32(r + 0x24, sy))
        return false;

    if (tpe != 0)
    {
        // TPAG entry: x, y, w, h, ... (16-bit); the texture area is the fourth
        // pair's width and height as the drawing code reads it.
        int16_t w, h;
        if (!v.I16(uint64_t(tpe) + 4, w) || !v.I16(uint64_t(tpe) + 6, h)) return false;
        m_pTPE = gameData + tpe;
        m_texWidth = static_cast<uint16_t>(w);
        m_texHeight = static_cast<uint16_t>(h);
    }

    const bool newFormat = g_FontFormat >= 17;
    if (newFormat && static_cast<int32_t>(sizeWord) < 0)
    {
        float f;
        std::memcpy(&f, &sizeWord, 4);
        m_size = std::fabs(f);
    }
    else
        m_size = static_cast<float>(static_cast<int32_t>(sizeWord));

    uint64_t glyphCountAt = r + 0x28;
    if (newFormat)
    {
        if (!v.I32(r + 0x28, m_yOffset)) return false;
        glyphCountAt = r + 0x2C;
    }
    m_bold = bold != 0;
    m_italic = italic != 0;
    m_first = static_cast<int32_t>(rangeWord & 0xFFFF);
    if ((rangeWord >> 16) & 0xFF) m_charset = static_cast<int32_t>((rangeWord >> 16) & 0xFF);
    if ((rangeWord >> 24) & 0xFF) m_antialias = static_cast<int32_t>(((rangeWord >> 24) & 0xFF) - 1);
    m_last = last;
    m_scaleX = sx;
    m_scaleY = sy;

    int32_t n;
    if (!v.I32(glyphCountAt, n) || n < 0 || !v.Has(glyphCountAt + 4, uint64_t(n) * 4)) return false;
    m_glyphCount = n;
    m_ppGlyphs = static_cast<const uint8_t**>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(uint8_t*)));
    if (m_ppGlyphs == nullptr) std::abort();
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t off;
        int16_t height;
        if (!v.U32(glyphCountAt + 4 + uint64_t(i) * 4, off) || !v.Has(off, 14) || !v.I16(uint64_t(off) + 8, height))
            return false;
        m_ppGlyphs[i] = gameData + off;
        if (height > m_maxGlyphHeight) m_maxGlyphHeight = height;
    }
    m_pFontName = CopyText(fontName != nullptr ? fontName : "");
    return true;
}

void Font_SetFormat(int format) { g_FontFormat = format; }

void Font_Init()
{
    if (g_FreeType == nullptr)
    {
        FT_Error err = FT_Init_FreeType(&g_FreeType);
        if (err != 0)
        {
            g_pDebugConsole->Output("Error while initialising FreeType %d\n", static_cast<int>(err));
            g_FreeType = nullptr;
        }
    }
    FreeTables();
}

bool Font_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    GameDataView v{gameData, gameSize};
    if (!v.Contains(payload) || length < 4 || !v.Has(v.OffsetOf(payload), length))
    {
        g_pDebugConsole->Output("FONT chunk is malformed\n");
        return false;
    }
    const uint64_t p = v.OffsetOf(payload);
    uint32_t count;
    v.U32(p, count);
    if (uint64_t(count) * 4 + 4 > length)
    {
        g_pDebugConsole->Output("FONT chunk is malformed: %u entries do not fit\n", count);
        return false;
    }
    FreeTables();
    ResizeTables(static_cast<int>(count));
    g_Fonts.count = static_cast<int>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t off;
        v.U32(p + 4 + uint64_t(i) * 4, off);
        if (off == 0) continue;
        const char* name = nullptr;
        auto* font = new CFontTS();
        if (!v.String(off, name) || !font->LoadFromChunk(gameData + off, gameData, gameSize))
        {
            delete font;
            g_pDebugConsole->Output("FONT chunk is malformed: font %u\n", i);
            return false;
        }
        std::free(g_Fonts.names[i]);
        g_Fonts.fonts[i] = font;
        g_Fonts.names[i] = CopyText(name != nullptr ? name : "");
    }
    return true;
}

int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last)
{
    int index = AppendSlot();
    auto* font = new CFontTS();
    font->m_pSourceFile = CopyText(fileName != nullptr ? fileName : "");
    font->m_pFontName = CopyText(fileName != nullptr ? fileName : "");
    font->m_size = static_cast<float>(size);
    font->m_bold = bold;
    font->m_italic = italic;
    font->m_first = first;
    font->m_last = last;
    g_Fonts.fonts[index] = font;
    NameNewFont(index);
    return index;
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation)
{
    std::string text = SpriteCharacters(sprite, first);
    return Font_AddSpriteExt(sprite, text.c_str(), proportional, separation);
}

int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation)
{
    int index = AppendSlot();
    g_Fonts.fonts[index] = MakeSpriteFont(sprite, characters, proportional, separation);
    NameNewFont(index);
    return index;
}

bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation)
{
    if (index < 0 || index >= g_Fonts.count) return false;
    std::string text = SpriteCharacters(sprite, first);
    return Font_ReplaceSpriteExt(index, sprite, text.c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation)
{
    if (index < 0 || index >= g_Fonts.count) return false;
    CFontTS* font = MakeSpriteFont(sprite, characters, proportional, separation);
    delete g_Fonts.fonts[index];
    g_Fonts.fonts[index] = font;
    return true;
}

CFontTS* Font_Get(int index)
{
    if (index < 0 || index >= g_Fonts.count) return nullptr;
    return g_Fonts.fonts[index];
}

bool Font_Exists(int index) { return Font_Get(index) != nullptr; }

bool Font_Delete(int index)
{
    if (!Font_Exists(index)) return false;
    delete g_Fonts.fonts[index];
    g_Fonts.fonts[index] = nullptr;
    std::free(g_Fonts.names[index]);
    g_Fonts.names[index] = nullptr;
    return true;
}

int Font_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_Fonts.count; ++i)
        if (g_Fonts.fonts[i] != nullptr && g_Fonts.names[i] != nullptr && std::strcmp(g_Fonts.names[i], name) == 0)
            return i;
    return -1;
}

const char* Font_GetName(int index)
{
    if (index < 0 || index >= g_Fonts.count || g_Fonts.names[index] == nullptr) return "<undefined>";
    return g_Fonts.names[index];
}

int Font_Count() { return g_Fonts.count; }
int Font_Capacity() { return g_Fonts.capacity; }

void Font_Shutdown()
{
    for (int i = 0; i < g_Fonts.count; ++i)
        if (g_Fonts.fonts[i] != nullptr) g_Fonts.fonts[i]->ReleaseTexture();
    Font_Init();
}
