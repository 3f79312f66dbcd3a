// Fonts rasterised through FreeType: fonts added from files, with their glyph
// cache, and the built-in default font's sheet.
#include "Base/Common.h"
#include "Debug/Console.h"
#include "Font/Font_Internal.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_AssetFile.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"

#include "host/fs/Fs.h"
#include "host/libs/FreeType.h"

#include <algorithm>
#include <cstring>

namespace {

// The colour bits are already white, so CopyBitmap only has to OR a coverage value into the top
// byte to make a finished pixel.
constexpr uint32_t kEmptyPixel = 0x00FFFFFFu;  // white, transparent
// Font files larger than this are refused rather than read whole.
constexpr uint64_t kMaxFontFile = 64u << 20;
const char* const kBuiltinFace = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

FT_Library g_Library = nullptr;
bool g_LibraryFailed = false;

// Turns a 26.6 fixed-point length into whole pixels, rounding up: 64 gives 1 and 65 gives 2.
// Negative lengths also move towards positive infinity, so -10 gives 0.
int32_t Round26(FT_Pos v) { return int32_t((v + 63) >> 6); }

// Packs a glyph as raw bytes, the form in which SetOwnedGlyphs takes its records. Only the
// fixed-size struct is copied, with no kerning pairs after it.
std::vector<uint8_t> Record(const FontGlyph& g)
{
    std::vector<uint8_t> bytes(sizeof g);
    std::memcpy(bytes.data(), &g, sizeof g);
    return bytes;
}

// Copies a rendered bitmap into the pixels at (x, y), white with the coverage
// as alpha, clipped to the clip rectangle (cell) and the texture.
void CopyBitmap(const FT_Bitmap& b, uint32_t* pixels, int32_t stride, int32_t textureHeight, int32_t x, int32_t y,
                int32_t clipW, int32_t clipH)
{
    // A glyph without ink, such as a space, can have no buffer at all. The pitch is a signed byte
    // count, so rows are reached by stepping the pointer and not by multiplying the width.
    const auto* row = b.buffer;
    if (row == nullptr) return;
    const int32_t pitch = b.pitch;
    for (int32_t r = 0; r < int32_t(b.rows); ++r, row += pitch) {
        // Rows past the bottom end the loop, while rows above the texture are skipped one by one
        // so that the source pointer keeps pace. Columns have no such lower check, so x must not
        // be negative.
        if (r >= clipH || y + r >= textureHeight) break;
        if (y + r < 0) continue;
        uint32_t* out = pixels + size_t(y + r) * size_t(stride);
        for (int32_t col = 0; col < int32_t(b.width); ++col) {
            if (col >= clipW || x + col >= stride) break;
            uint32_t a;
            switch (b.pixel_mode) {
            case FT_PIXEL_MODE_MONO:
                // Eight pixels share a byte, leftmost in the highest bit: column 10 reads byte 1
                // with mask 0x20.
                a = (row[col >> 3] & (0x80 >> (col & 7))) ? 255u : 0u;
                break;
            case FT_PIXEL_MODE_GRAY:
            case FT_PIXEL_MODE_LCD:
            case FT_PIXEL_MODE_LCD_V:
                a = row[col];
                break;
            case FT_PIXEL_MODE_GRAY2:
                a = ((row[col >> 2] >> (6 - 2 * (col & 3))) & 3u) * 63u;
                break;
            case FT_PIXEL_MODE_GRAY4:
                a = ((row[col >> 1] >> (4 - 4 * (col & 1))) & 15u) * 7u;
                break;
            default:
                return;
            }
            // Coverage 128 becomes 0x80FFFFFF. The pixel is replaced and not blended with what was
            // there.
            out[x + col] = kEmptyPixel | std::min(a, 255u) << 24;
        }
    }
}

}  // namespace

// Starts the library on the first call and hands out the same handle afterwards. A failure is
// remembered, so later calls return null at once without trying or logging again.
FT_Library Font_FreeType()
{
    if (g_Library == nullptr && !g_LibraryFailed) {
        // A missing library reads as FreeType's "cannot open resource".
        const FT_Error err = host::FreeType_Load() ? host::FT_Init_FreeType(&g_Library) : FT_Err_Cannot_Open_Resource;
        if (err != 0) {
            g_pDebugConsole->Output("Error while initialising FreeType %d\n", int(err));
            g_Library = nullptr;
            g_LibraryFailed = true;
        }
    }
    return g_Library;
}

// Measures the cells, makes a blank texture and links its cells into the list that RenderGlyph
// recycles. The face must already have its size set, because the cell dimensions come from its
// scaled metrics. The face is stored before anything can fail, so after a false return Free still
// closes it.
bool GlyphCache::Init(int32_t textureWidth, int32_t textureHeight, void* ftFace, int32_t wanted)
{
    auto* f = static_cast<FT_Face>(ftFace);
    face = ftFace;
    cellWidth = Round26(f->size->metrics.max_advance);
    cellHeight = Round26(f->size->metrics.height);
    ascender = Round26(f->size->metrics.ascender);
    spacingX = spacingY = 2;
    width = std::max(textureWidth, 1);
    height = std::max(textureHeight, 1);
    // Counts cells with their two-pixel gaps inside a margin: a width of 256 and cells of 14 give
    // 252 / 16 = 15 across.
    const int64_t across = std::max<int64_t>((width - 4) / (cellWidth + spacingX), 0);
    const int64_t down = std::max<int64_t>((height - 4) / (cellHeight + spacingY), 0);
    // At least one cell is made even when none is wanted or the count above is zero, so head and
    // tail are set whenever Init succeeds.
    slotCount = int32_t(std::max<int64_t>(std::min<int64_t>(wanted, across * down), 1));
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), kEmptyPixel);
    textureId =
        Texture_CreateFromPixels(width, height, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
    texture = Texture_GetDeviceTexture(textureId);
    if (texture == nullptr) return false;
    int32_t x = 2, y = 2;
    GlyphCacheSlot* previous = nullptr;
    for (int32_t i = 0; i < slotCount; ++i) {
        auto* slot = new GlyphCacheSlot();
        slot->x = x;
        slot->y = y;
        slot->previous = previous;
        if (previous != nullptr)
            previous->next = slot;
        else
            head = slot;
        previous = slot;
        x += cellWidth + spacingX;
        // A cell may start wherever it still ends inside the texture. With width 256 and cells of
        // 14, x = 242 is accepted, so a row can hold 16 cells where the count above assumed 15.
        if (x > width - cellWidth) {
            x = 2;
            y += cellHeight + spacingY;
        }
    }
    tail = previous;
    return true;
}

// Gives the glyph a cell by taking the one at the tail, then draws the character into it and
// uploads that area. The glyph's x and y are set to the cell, and the glyph that held it before
// loses its position. Returns null when there is no cell or no texture.
GlyphCacheSlot* GlyphCache::RenderGlyph(FontGlyph* glyph, int64_t frame, bool antialias)
{
    GlyphCacheSlot* slot = tail;
    if (slot == nullptr || texture == nullptr) return nullptr;
    // The least recently used cell moves to the head.
    if (slot != head) {
        // The tail is not the head here, so slot->previous is not null. A list of one cell needs
        // no relinking and skips this.
        tail = slot->previous;
        tail->next = nullptr;
        slot->previous = nullptr;
        slot->next = head;
        head->previous = slot;
        head = slot;
    }
    if (slot->glyph != nullptr) {
        // Quads of this frame may still sample the old cell.
        if (slot->lastUsed == frame) {
            // This must come before the pixels change below, or text already queued would be drawn
            // with the new glyph's image. A cell last stamped in another frame needs no flush.
            VertexBuilder_Flush();
            ++flushes;
        }
        // A position of -1 is the mark LoadFreeType gives glyphs that have no cell yet, so the
        // evicted glyph returns to that state.
        slot->glyph->x = slot->glyph->y = -1;
    }
    slot->glyph = glyph;
    slot->lastUsed = frame;
    glyph->x = int16_t(slot->x);
    glyph->y = int16_t(slot->y);

    DeviceTexture* t = texture;
    // Without a full set of pixels in memory there is nothing to draw into. The glyph keeps the
    // cell it was just given.
    if (t->pixels.size() != size_t(t->width) * size_t(t->height)) return slot;
    const int32_t stride = t->width;
    // CopyBitmap touches only the pixels its bitmap covers, so parts of a larger earlier glyph
    // would stay visible without this wipe. It also leaves the cell blank if loading or rendering
    // fails.
    for (int32_t r = 0; r < cellHeight && slot->y + r < t->height; ++r)
        for (int32_t c = 0; c < cellWidth && slot->x + c < stride; ++c)
            t->pixels[size_t(slot->y + r) * size_t(stride) + size_t(slot->x + c)] = kEmptyPixel;
    auto* f = static_cast<FT_Face>(face);
    const FT_UInt index = host::FT_Get_Char_Index(f, glyph->character);
    if (host::FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) == 0 &&
        host::FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        // Rows between the top of the line and the top of the glyph. An ascender of 768 and a
        // bearing of 576 give (192 + 63) >> 6 = 3. A glyph that rises above the ascender is held
        // at 0, and the clip height shrinks by the same amount to keep the bitmap inside its cell.
        const int32_t down =
            std::max(0, int32_t((f->size->metrics.ascender - f->glyph->metrics.horiBearingY + 63) >> 6));
        CopyBitmap(f->glyph->bitmap, t->pixels.data(), stride, t->height, slot->x, slot->y + down, cellWidth,
                   cellHeight - down);
    }
    // Runs after a failed render too, so the wiped cell reaches the device texture.
    DeviceTexture_UpdateRegion(t, slot->x, slot->y, cellWidth, cellHeight);
    return slot;
}

// Deletes the cells and closes the face. The face reads the font file from memory, so the owner
// must keep those bytes until this has run. The texture is only forgotten here, and a second call
// finds nothing left to do.
void GlyphCache::Free()
{
    for (GlyphCacheSlot* s = head; s != nullptr;) {
        GlyphCacheSlot* next = s->next;
        delete s;
        s = next;
    }
    head = tail = nullptr;
    slotCount = 0;
    if (face != nullptr) host::FT_Done_Face(static_cast<FT_Face>(face));
    face = nullptr;
    texture = nullptr;
    textureId = -1;
}

// Reads the font file, measures every mapped character up to 65535 and prepares a glyph cache. No
// glyph is drawn here: records start without a cell and GlyphCache::RenderGlyph fills one later.
// On failure the result is false and the file bytes are dropped, but the name and settings stay.
bool CFontTS::LoadFreeType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last,
                           bool antialias)
{
    Clear();
    const char* name = fileName != nullptr ? fileName : "";
    m_pFontName = Text_Copy(name);
    m_pSourceFile = Text_Copy(name);
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    // The range is held within 0 to 255 and serves below to size the cache. It does not limit
    // which characters get records.
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_antialias = antialias ? 3 : 0;

    if (!Graphics_ReadAssetFile(name, m_fileData, kMaxFontFile)) {
        g_pDebugConsole->Output("FreeType :: unable to find font file %s\n", name);
        return false;
    }
    FT_Library library = Font_FreeType();
    if (library == nullptr) return false;
    FT_Face face = nullptr;
    // FreeType does not copy the buffer, so m_fileData must stay unchanged for as long as the face
    // is open.
    FT_Error err = host::FT_New_Memory_Face(library, m_fileData.data(), FT_Long(m_fileData.size()), 0, &face);
    if (err != 0) {
        g_pDebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(err),
                                int(err), name);
        m_fileData.clear();
        return false;
    }
    // Captures err by reference, so it reports the code of the call that just failed. The face is
    // closed before its bytes are cleared.
    auto fail = [&](const char* what) {
        g_pDebugConsole->Output("FreeType :: error = %08x(%d) :: %s\n", unsigned(err), int(err), what);
        host::FT_Done_Face(face);
        m_fileData.clear();
        return false;
    };
    // A size that FreeType cannot scale to (0, negative, absurd) fails here.
    const float points = std::clamp(size, 0.0f, 4096.0f);
    // The size is in 64ths of a point at 96 dpi: 12 points are passed as 768 and give 16 pixels.
    if ((err = host::FT_Set_Char_Size(face, 0, FT_F26Dot6(points * 64.0f), 96, 96)) != 0)
        return fail("Unable to set font pixel size");
    if ((err = host::FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0)
        return fail("Unable to select unicode font character map");

    std::vector<uint32_t> characters;
    FT_UInt index = 0;
    // An index of 0 marks the end of the character map. Codes from 65536 up are dropped because a
    // glyph record keeps its character in 16 bits.
    for (FT_ULong c = host::FT_Get_First_Char(face, &index); index != 0; c = host::FT_Get_Next_Char(face, c, &index))
        if (c < 65536) characters.push_back(uint32_t(c));

    std::vector<std::vector<uint8_t>> records;
    records.reserve(characters.size() + 1);
    // A space record leads the list whether or not the face maps character 32, so there is at
    // least one record.
    FontGlyph space{};
    space.character = 32;
    if (host::FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space.shift = int16_t(Round26(face->glyph->advance.x));
    records.push_back(Record(space));
    const FT_Pos ascender = face->size->metrics.ascender;
    // Layout never applies kerning, so no pairs are looked up: asking for every
    // pair of a large face's characters takes minutes.
    for (const uint32_t c : characters) {
        FontGlyph g{};
        g.character = uint16_t(c);
        g.x = g.y = -1;
        if (host::FT_Load_Glyph(face, host::FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g.width = int16_t(Round26(m.width));
            // Height runs from the top of the line to the bottom of the glyph, including the gap
            // RenderGlyph leaves above it. With ascender 12, height 10 and bearing 9 pixels it is
            // 13.
            g.height = int16_t(Round26(ascender + m.height - m.horiBearingY));
            g.shift = int16_t(Round26(m.horiAdvance));
            g.offset = int16_t(Round26(m.horiBearingX));
        }
        if (c == 33)
            g_pOutputConsole->Output("Font character (%04x) glyph=%d width=%d, shift=%d, offset=%d\n", c,
                                     int(host::FT_Get_Char_Index(face, c)), int(g.width), int(g.shift), int(g.offset));
        records.push_back(Record(g));
    }
    SetOwnedGlyphs(records);
    m_maxGlyphHeight = Round26(face->size->metrics.height);

    // The cache texture: the largest power-of-two halving of the page size that
    // still holds well over the glyphs the range asks for.
    int64_t side = std::max(Font_GetTexturePageSize(), 16);
    const int64_t cellArea =
        int64_t(Round26(face->size->metrics.height) + 4) * int64_t(Round26(face->size->metrics.max_advance) + 4);
    int64_t range = int64_t(m_last) - int64_t(m_first);
    // A range of one character or a reversed one says little about use, so the cache is sized for
    // all glyphs instead.
    if (range < 1) range = m_glyphCount;
    const int64_t wanted = std::min<int64_t>(range + 1, m_glyphCount);
    // Halving the side quarters the area, so demanding over four times the wanted cells leaves
    // room for them afterwards. For 95 glyphs at 384 pixels each, 1024 holds 2730 and 512 holds
    // 682, both above 380, so the side ends at 256 with 170.
    if (cellArea > 0)
        while (side > 16 && side * side / cellArea > 4 * wanted)
            side /= 2;
    if (!m_cache.Init(int32_t(side), int32_t(side), face, int32_t(wanted))) {
        // Closes the face first, since it still reads from m_fileData.
        m_cache.Free();
        m_fileData.clear();
        return false;
    }
    m_cacheSlots.assign(size_t(m_glyphCount), nullptr);
    m_textureId = m_cache.textureId;
    return true;
}

// Draws the whole character range once into a fixed sheet, so this font needs no glyph cache and
// the face is closed before returning. If the library or the font file cannot be opened, it logs
// and returns before making any glyphs.
void CFontTS::CreateBuiltin(const char* name, float size, int32_t first, int32_t last, float pad)
{
    Clear();
    m_pFontName = Text_Copy(name);
    m_size = size;
    m_first = first;
    m_last = last;
    m_pad = pad;
    std::vector<uint8_t> file;
    FT_Library library = Font_FreeType();
    FT_Face face = nullptr;
    // The order matters: the file is read only once the library exists, and the face is opened
    // only on bytes that were read.
    if (library == nullptr || host::Fs_Host().ReadFile(kBuiltinFace, file, kMaxFontFile) != host::FsReadStatus::Ok ||
        host::FT_New_Memory_Face(library, file.data(), FT_Long(file.size()), 0, &face) != 0) {
        g_pDebugConsole->Output("The built-in font could not be made from %s\n", kBuiltinFace);
        return;
    }
    host::FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64.0f), 96, 96);
    host::FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const int32_t advance = Round26(face->size->metrics.max_advance);
    const int32_t lineHeight = Round26(face->size->metrics.height);
    const int32_t ascender = Round26(face->size->metrics.ascender);
    // Cells two pixels apart: quads reach one pixel past their cell.
    const int32_t sheetWidth = 256;
    // With an advance of 10, a row holds 254 / 12 = 21 cells. Then 96 characters need 5 rows, and
    // at a line height of 20 they take 2 + 5 * 22 = 112 pixels, so the sheet becomes 128 high.
    const int32_t perRow = std::max(1, (sheetWidth - 2) / (advance + 2));
    const int32_t count = last - first + 1;
    const int32_t rows = (count + perRow - 1) / perRow;
    int32_t sheetHeight = 1;
    while (sheetHeight < 2 + rows * (lineHeight + 2))
        sheetHeight *= 2;
    std::vector<uint32_t> pixels(size_t(sheetWidth) * size_t(sheetHeight), kEmptyPixel);
    std::vector<std::vector<uint8_t>> records;
    for (int32_t i = 0; i < count; ++i) {
        FontGlyph g{};
        g.character = uint16_t(first + i);
        // Cell 22 in that example is column 1 of row 1, at x = 14 and y = 24.
        g.x = int16_t(2 + (i % perRow) * (advance + 2));
        g.y = int16_t(2 + (i / perRow) * (lineHeight + 2));
        g.width = int16_t(advance);
        g.height = int16_t(lineHeight);
        g.shift = int16_t(advance);
        if (host::FT_Load_Char(face, g.character, FT_LOAD_DEFAULT) == 0 &&
            host::FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_GlyphSlot s = face->glyph;
            // The bearings are drawn into the cell, so the record's offset stays 0 and its width
            // is the full advance. An ascender of 16 and a bitmap top of 12 put the glyph 4 rows
            // down.
            const int32_t down = std::max(0, ascender - s->bitmap_top);
            const int32_t across = std::max(0, s->bitmap_left);
            CopyBitmap(s->bitmap, pixels.data(), sheetWidth, sheetHeight, g.x + across, g.y + down, advance - across,
                       lineHeight - down);
        }
        // Added even when the character could not be rendered, which keeps record i matched to
        // character first + i and shows a blank cell.
        records.push_back(Record(g));
    }
    host::FT_Done_Face(face);
    SetOwnedGlyphs(records);
    m_maxGlyphHeight = lineHeight;
    m_textureId = Texture_CreateFromPixels(sheetWidth, sheetHeight, reinterpret_cast<const uint8_t*>(pixels.data()),
                                           pixels.size() * 4);
    if (m_textureId < 0) return;
    // One entry covering the whole sheet. It has its own pointer because m_pTPE can also point
    // into game data, as LoadFromChunk sets it, and that memory is not the font's.
    m_pOwnedTPE = new TexturePageEntry{0,
                                       0,
                                       int16_t(sheetWidth),
                                       int16_t(sheetHeight),
                                       0,
                                       0,
                                       int16_t(sheetWidth),
                                       int16_t(sheetHeight),
                                       int16_t(sheetWidth),
                                       int16_t(sheetHeight),
                                       int16_t(m_textureId)};
    m_pTPE = m_pOwnedTPE;
    m_texWidth = sheetWidth;
    m_texHeight = sheetHeight;
}
