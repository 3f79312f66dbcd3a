/*
 * Keeps the program's fonts in one table, where a font's index is its handle. Fonts enter from the
 * game data's font chunk, from a font file or from a sprite's frames; the last two are appended at
 * run time under generated names. Deleting a font empties its slot without moving the others, so
 * indices stay valid and lookups must expect null entries. Loading a chunk or shutting down
 * discards the whole table. Two settings, antialiasing and texture page size, are held here for
 * fonts added from files.
 */
#include "Font/Font_Main.h"

#include "Base/Common.h"
#include "Debug/Console.h"
#include "Font/Font_Internal.h"
#include "Graphics/Graphics_Texture.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Two parallel arrays indexed by font number. Slots below count are in use or were emptied by
// deletion, and those from count to capacity are spare. The table owns both: fonts are released
// with delete and names with free.
struct FontTable
{
    int count = 0;
    int capacity = 0;
    CFontTS** fonts = nullptr;
    char** names = nullptr;
};

FontTable g_Fonts;
bool g_AddAntialiased = true;

// Sets both tables to exactly n slots; new slots are empty.
void ResizeTables(int n)
{
    // Room for at least one entry is always requested, because a zero-size realloc may return null
    // and would be taken for running out of memory.
    auto* fonts =
        static_cast<CFontTS**>(std::realloc(g_Fonts.fonts, sizeof(CFontTS*) * static_cast<size_t>(n > 0 ? n : 1)));
    auto* names = static_cast<char**>(std::realloc(g_Fonts.names, sizeof(char*) * static_cast<size_t>(n > 0 ? n : 1)));
    if (fonts == nullptr || names == nullptr) std::abort();
    for (int i = g_Fonts.capacity; i < n; ++i) {
        fonts[i] = nullptr;
        names[i] = nullptr;
    }
    g_Fonts.fonts = fonts;
    g_Fonts.names = names;
    g_Fonts.capacity = n;
}

// Resetting the table at the end leaves null arrays and zero counts, which ResizeTables can grow
// again from nothing.
void FreeTables()
{
    for (int i = 0; i < g_Fonts.count; ++i) {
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

// The name comes from the slot number, so slot 7 is called "__newfont7".
void NameNewFont(int index)
{
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_Fonts.names[index] = Text_Copy(name);
}

// Appends the UTF-8 form of a code point.
void Utf8_WriteChar(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: 0xE9 becomes 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

CFontTS* MakeSpriteFont(int sprite, const char* characters, bool proportional, int separation)
{
    auto* font = new CFontTS();
    font->CreateFromSprite(sprite, characters, proportional, separation);
    return font;
}

// Builds the character list for a sprite whose frames follow consecutive code points: first = 48
// with ten frames gives "0123456789".
std::string SpriteCharacters(int sprite, int first)
{
    std::string text;
    int frames = Sprite_GetFrameCount(sprite);
    for (int i = 0; i < frames; ++i)
        Utf8_WriteChar(text, static_cast<uint32_t>(first + i));
    return text;
}

int Font_Format() { return g_GameInfo.version; }

// The glyph-sheet size for fonts added at run time.
int g_TexturePageSize = 1024;

}  // namespace

// Fills the font from a record in the game data. Glyphs and the texture page entry are used in
// place, not copied, so the game data must outlive the font. A false return can leave the font
// partly filled, and Font_LoadChunk then deletes it.
bool CFontTS::LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize)
{
    Clear();
    DataReader v(const_cast<uint8_t*>(gameData), gameSize, "FONT");
    if (record < gameData || record >= gameData + gameSize) return false;
    // Offsets in the record count from the start of the game data, so the record's own position is
    // turned into one too.
    const uint32_t r = static_cast<uint32_t>(record - gameData);

    const char* fontName = v.StringAt(r + 0x04);
    const uint32_t sizeWord = v.U32(r + 0x08);
    const uint32_t bold = v.U32(r + 0x0C);
    const uint32_t italic = v.U32(r + 0x10);
    const uint32_t rangeWord = v.U32(r + 0x14);
    const int32_t last = v.I32(r + 0x18);
    const uint32_t tpe = v.U32(r + 0x1C);
    const float sx = v.F32(r + 0x20);
    const float sy = v.F32(r + 0x24);
    if (!v.Ok()) return false;

    if (tpe != 0) {
        // The texture page entry (eleven 16-bit fields) must lie in the block;
        // its 16-bit width and height give the texture area.
        if (!v.CheckRange(tpe, 1, 22)) return false;
        const uint16_t w = v.U16(tpe + 4);
        const uint16_t h = v.U16(tpe + 6);
        if (!v.Ok()) return false;
        // The entry is read through a pointer to 16-bit fields, so it must start on an even
        // offset.
        if (tpe % 2 != 0) return false;
        m_pTPE = reinterpret_cast<const TexturePageEntry*>(gameData + tpe);
        m_texWidth = w;
        m_texHeight = h;
    }

    const bool newFormat = Font_Format() >= 17;
    // In this format a set sign bit means the word holds a negated float: 0xC1400000 is -12.0 and
    // gives size 12. Any other word is a plain integer size.
    if (newFormat && static_cast<int32_t>(sizeWord) < 0) {
        float f;
        std::memcpy(&f, &sizeWord, 4);
        m_size = std::fabs(f);
    } else
        m_size = static_cast<float>(static_cast<int32_t>(sizeWord));

    // From version 17 a vertical offset sits at 0x28 and pushes the glyph count to 0x2C.
    uint32_t glyphCountAt = r + 0x28;
    if (newFormat) {
        m_yOffset = v.I32(r + 0x28);
        glyphCountAt = r + 0x2C;
    }
    m_bold = bold != 0;
    m_italic = italic != 0;
    // One word packs three values, and a zero in either upper byte keeps the current setting. For
    // example, 0x04010020 gives first 32, charset 1 and antialias 3, the last being stored plus
    // one.
    m_first = static_cast<int32_t>(rangeWord & 0xFFFF);
    if ((rangeWord >> 16) & 0xFF) m_charset = static_cast<int32_t>((rangeWord >> 16) & 0xFF);
    if ((rangeWord >> 24) & 0xFF) m_antialias = static_cast<int32_t>(((rangeWord >> 24) & 0xFF) - 1);
    m_last = last;
    m_scaleX = sx;
    m_scaleY = sy;

    const uint32_t n = v.U32(glyphCountAt);
    // The whole offset table must fit in the data before n is used to size the allocation.
    if (!v.Ok() || !v.CheckRange(glyphCountAt + 4, n, 4)) return false;
    ForgetGlyphRows();
    m_glyphCount = static_cast<int32_t>(n);
    // Zeroed memory means that if a bad glyph ends the loop early, the remaining entries are null.
    m_ppGlyphs = static_cast<FontGlyph**>(std::calloc(n > 0 ? n : 1, sizeof(FontGlyph*)));
    if (m_ppGlyphs == nullptr) std::abort();
    // The glyph offsets lie in the data (their range was checked). A glyph
    // record is read in place: it must be 16-bit aligned and lie, with its
    // kerning pairs, inside the data.
    int32_t tallest = m_maxGlyphHeight;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t off;
        std::memcpy(&off, gameData + glyphCountAt + 4 + uint64_t(i) * 4, 4);
        // A record is 16 bytes plus 4 for each kerning pair, so three pairs need 28. The sums are
        // done in 64 bits so that a huge offset cannot wrap round and pass.
        if (off % 2 != 0 || uint64_t(off) + 16 > gameSize) return false;
        const auto* glyph = reinterpret_cast<const FontGlyph*>(gameData + off);
        const int16_t kerning = glyph->kerningCount;
        if (kerning < 0 || uint64_t(off) + 16 + uint64_t(kerning) * 4 > gameSize) return false;
        m_ppGlyphs[i] = const_cast<FontGlyph*>(glyph);
        tallest = std::max<int32_t>(tallest, glyph->height);
    }
    m_maxGlyphHeight = tallest;
    m_pFontName = Text_Copy(fontName != nullptr ? fontName : "");
    return true;
}

void Font_Init()
{
    // FreeType is started by the first font that needs it (Font_FreeType).
    FreeTables();
}

// Replaces the whole table with the chunk's fonts. The asset table is read first, so a bad one
// leaves the current fonts in place. A malformed font stops the load and keeps those read before
// it.
bool Font_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    ChunkReader chunk(gameData, gameSize, "FONT", payload, length);
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 0x2C)) return false;
    FreeTables();
    ResizeTables(static_cast<int>(table.count));
    g_Fonts.count = static_cast<int>(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t off = table.offsets[i];
        // A zero offset is a gap: its slot stays empty so that later fonts keep their numbers.
        if (off == 0) continue;
        const char* name = chunk.StringAt(off);
        auto* font = new CFontTS();
        if (!chunk.Ok() || !font->LoadFromChunk(gameData + off, gameData, gameSize)) {
            delete font;
            g_pDebugConsole->Output("chunk FONT: font %u is malformed\n", i);
            return false;
        }
        std::free(g_Fonts.names[i]);
        g_Fonts.fonts[i] = font;
        g_Fonts.names[i] = Text_Copy(name != nullptr ? name : "");
    }
    return true;
}

// Adds a font file in a new slot with the current antialias setting. The slot is filled and its
// index returned whether or not the load succeeded.
int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last)
{
    int index = AppendSlot();
    auto* font = new CFontTS();
    font->LoadFreeType(fileName, static_cast<float>(size), bold, italic, first, last, g_AddAntialiased);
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

// Builds the new font before deleting the old one. The index and the name stay as they were.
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

// Empties the slot but leaves count alone. AppendSlot never looks for gaps, so the number is not
// handed out again until the table is rebuilt.
bool Font_Delete(int index)
{
    if (!Font_Exists(index)) return false;
    delete g_Fonts.fonts[index];
    g_Fonts.fonts[index] = nullptr;
    std::free(g_Fonts.names[index]);
    g_Fonts.names[index] = nullptr;
    return true;
}

// Matches exactly, including case, and skips emptied slots. If names repeat, the lowest index
// wins.
int Font_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_Fonts.count; ++i)
        if (g_Fonts.fonts[i] != nullptr && g_Fonts.names[i] != nullptr && std::strcmp(g_Fonts.names[i], name) == 0)
            return i;
    return -1;
}

// The returned text belongs to the table and is freed when the font is deleted, so callers must
// not free it or keep it beyond that.
const char* Font_GetName(int index)
{
    if (index < 0 || index >= g_Fonts.count || g_Fonts.names[index] == nullptr) return "<undefined>";
    return g_Fonts.names[index];
}

int Font_Count() { return g_Fonts.count; }

// Counts only filled slots: after three additions and one deletion this gives 2 while Font_Count
// gives 3.
int Font_CountUsed()
{
    int n = 0;
    for (int i = 0; i < g_Fonts.count; ++i)
        n += g_Fonts.fonts[i] != nullptr;
    return n;
}
int Font_Capacity() { return g_Fonts.capacity; }

void Font_Shutdown()
{
    // Textures are released while the font objects still exist, since Font_Init deletes them.
    for (int i = 0; i < g_Fonts.count; ++i)
        if (g_Fonts.fonts[i] != nullptr) g_Fonts.fonts[i]->ReleaseTexture();
    Font_Init();
}

int Font_GetTexturePageSize() { return g_TexturePageSize; }
// Read when Font_Add runs, so fonts already in the table keep the setting they were made with.
void Font_SetAntialias(bool on) { g_AddAntialiased = on; }
bool Font_GetAntialias() { return g_AddAntialiased; }
// Takes effect for fonts loaded from files afterwards. LoadFreeType treats anything below 16 as 16
// and may halve a larger size to suit the font.
void Font_SetTexturePageSize(int size) { g_TexturePageSize = size; }
