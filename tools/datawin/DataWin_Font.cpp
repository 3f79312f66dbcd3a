/*
 * Writes the FONT chunk and makes a font's glyphs and sheet from a font file. RasteriseFont
 * renders each character to a cell of its own, looks for the smallest sheet that holds the cells,
 * and then copies the pixels to the sheet and the cell positions to the font. AddFonts writes such
 * a font, or one filled in by hand, and links it to a texture entry. A rasterised font needs its
 * sheet's entry in font.entry before AddFonts runs, because the link is taken from there.
 */
#include "tools/datawin/DataWin_Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ft2build.h>
#include <iterator>
#include FT_FREETYPE_H

namespace datawin {

Chunk& AddFonts(DataWin& w, const std::vector<Font>& fonts, uint8_t version)
{
    Chunk& c = w.Add("FONT");
    c.Align(4);
    Table table = c.BeginTable(static_cast<uint32_t>(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        const Font& f = fonts[i];
        // An empty font gets no record and its slot is not set, so the fonts after it keep their
        // indexes.
        if (f.empty) continue;
        const uint32_t at = c.Size();
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        uint32_t sizeWord;
        // A whole size is an integer in every version. From 17 on, 10.5 is written as the bits of
        // -10.5f, 0xC1280000; before that it is cut to 10.
        if (version >= 17 && f.size != std::floor(f.size)) {
            float neg = -std::fabs(f.size);
            std::memcpy(&sizeWord, &neg, 4);
        } else {
            sizeWord = static_cast<uint32_t>(static_cast<int32_t>(f.size));
        }
        c.Str(f.name).Str(f.fontName).U32(sizeWord).U32(f.bold).U32(f.italic).U32(f.rangeWord).I32(f.last);
        // The zero keeps the place of the texture entry reference, the eighth word of the record,
        // which is patched at + 0x1C further down.
        c.U32(0).F32(f.xscale).F32(f.yscale);
        if (version >= 17) c.I32(f.yOffset);
        c.U32(static_cast<uint32_t>(f.glyphs.size()));
        // The offset words come before the glyphs but are filled in one by one, since a glyph's
        // length depends on its kerning pairs.
        const uint32_t slots = c.Size();
        c.Zeros(f.glyphs.size() * 4);
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            c.PatchRef(slots + static_cast<uint32_t>(g) * 4, c.Here());
            const Glyph& gl = f.glyphs[g];
            c.U16(gl.character).U16(gl.x).U16(gl.y).U16(gl.width).U16(gl.height).I16(gl.advance).I16(gl.offset);
            c.I16(int16_t(gl.kerning.size()));
            for (const auto& [other, amount] : gl.kerning)
                c.U16(other).I16(amount);
            c.Align(4);
        }
        // A given entry wins over texWidth and texHeight. An entry made here follows the glyphs:
        // eleven 16-bit values, 22 bytes, padded to 24. With neither, the reference stays 0.
        if (f.entry.chunk >= 0) {
            c.PatchRef(at + 0x1C, f.entry);
        } else if (f.texWidth != 0 || f.texHeight != 0) {
            c.PatchRef(at + 0x1C, c.Here());
            c.U16(0).U16(0).U16(f.texWidth).U16(f.texHeight).U16(0).U16(0).U16(f.texWidth).U16(f.texHeight);
            c.U16(f.texWidth).U16(f.texHeight).U16(0).Align(4);
        }
    }
    return c;
}

bool RasteriseFont(const std::string& path, float size, uint32_t first, uint32_t last, Font& font, Image& sheet,
                   std::string* error, int32_t maxSide, const std::vector<uint32_t>& extra)
{
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = path + ": " + what;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be read");
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Glyph::character has 16 bits, which sets the upper limit.
    if (last < first || last > 0xFFFF) return fail("bad character range");
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fail("FreeType cannot start");
    FT_Face face = nullptr;
    bool ok = false;
    // The face reads from the file vector for as long as it is open, so the vector must outlive
    // FT_Done_Face. The size is in 64ths of a point: 12 becomes 768, or 16 pixels at 96 dpi.
    if (FT_New_Memory_Face(library, file.data(), FT_Long(file.size()), 0, &face) == 0 &&
        FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64.0f), 96, 96) == 0 &&
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        const int32_t ascender = int32_t((face->size->metrics.ascender + 63) >> 6);
        struct Cell
        {
            Glyph glyph;
            Image image;
            int32_t top = 0;
        };
        std::vector<Cell> cells;
        std::vector<uint32_t> characters;
        for (uint32_t c = first; c <= last; ++c)
            characters.push_back(c);
        // Extras up to last are dropped, so none repeats a character of the range.
        for (const uint32_t c : extra)
            if (c > last && c <= 0xFFFF) characters.push_back(c);
        for (const uint32_t c : characters) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            // Index 0 means that the face has no such character; it is left out, except for the
            // space.
            if (index == 0 && c != ' ') continue;
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            const FT_GlyphSlot s = face->glyph;
            const FT_Bitmap& b = s->bitmap;
            Cell cell;
            cell.glyph.character = uint16_t(c);
            cell.glyph.width = uint16_t(b.width);
            // Cells run from the line's top: the rows above the glyph are part of it.
            cell.top = std::max(0, ascender - s->bitmap_top);
            cell.glyph.height = uint16_t(std::max<int32_t>(cell.top + int32_t(b.rows), 1));
            cell.glyph.advance = int16_t((s->advance.x + 63) >> 6);
            cell.glyph.offset = int16_t(s->bitmap_left);
            cell.image = Image(int32_t(b.width), int32_t(b.rows), 0x00FFFFFFu);
            for (uint32_t y = 0; y < b.rows; ++y)
                for (uint32_t x = 0; x < b.width; ++x)
                    cell.image.Set(int32_t(x), int32_t(y), 0x00FFFFFFu | uint32_t(b.buffer[y * b.pitch + x]) << 24);
            cells.push_back(std::move(cell));
        }
        // Shelf packing: rows of cells, two pixels apart, as wide as the first
        // power of two they fit in (as square as that allows); the sheet ends
        // below the last row, so that the page it goes on holds no empty rows.
        for (int32_t side = 64; side <= maxSide && !ok; side *= 2) {
            int32_t x = 2, y = 2, rowHeight = 0;
            bool fits = true;
            // Each side is tried from an empty sheet, so positions from a failed try are
            // overwritten. At side 64, cells 20 wide go to x 2 and 24; a third at 46 would need 68
            // and starts a new row.
            for (Cell& cell : cells) {
                const int32_t w = cell.glyph.width, h = cell.glyph.height;
                if (x + w + 2 > side) {
                    x = 2;
                    y += rowHeight + 2;
                    rowHeight = 0;
                }
                if (y + h + 2 > side || w + 4 > side) {
                    fits = false;
                    break;
                }
                cell.glyph.x = uint16_t(x);
                cell.glyph.y = uint16_t(y);
                x += w + 2;
                rowHeight = std::max(rowHeight, h);
            }
            if (!fits) continue;
            sheet = Image(side, std::min(side, y + rowHeight + 2), 0x00FFFFFFu);
            font.glyphs.clear();
            // The sheet and the font's glyphs are touched only once a side fits, so a failed call
            // leaves both as they were. The rows above a glyph, cell.top of them, keep the
            // transparent fill.
            for (const Cell& cell : cells) {
                for (int32_t yy = 0; yy < cell.image.height; ++yy)
                    for (int32_t xx = 0; xx < cell.image.width; ++xx)
                        sheet.Set(cell.glyph.x + xx, cell.glyph.y + cell.top + yy, cell.image.Get(xx, yy));
                font.glyphs.push_back(cell.glyph);
            }
            ok = true;
        }
        if (!ok && error != nullptr) *error = path + ": the glyphs do not fit a sheet of " + std::to_string(maxSide);
    } else if (error != nullptr) {
        *error = path + ": FreeType cannot open it at that size";
    }
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) return false;
    font.size = size;
    // The names and the style flags stay as the caller set them. A first character of 32 gives
    // 0x03010020.
    font.rangeWord = first | 1u << 16 | 3u << 24;  // character set 1, anti-aliasing 2
    font.last = int32_t(last);
    return true;
}

}  // namespace datawin
