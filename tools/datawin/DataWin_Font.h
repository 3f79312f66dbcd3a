// Builder for the FONT chunk, and the rasteriser that makes a font's glyph
// sheet from a TrueType file at build time.
#pragma once

#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

struct Glyph
{
    uint16_t character = 0;
    uint16_t x = 0, y = 0, width = 8, height = 12;
    int16_t advance = 8, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning = {};  // (other character, amount)
};

struct Font
{
    bool empty = false;
    std::string name;
    std::string fontName = "Sans";
    // From format 17 a fractional size is written as float bits with the sign set.
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t rangeWord = 32;  // first character | charset << 16 | (antialias + 1) << 24
    int32_t last = 127;
    uint16_t texWidth = 0, texHeight = 0;  // a texture page entry is written when not 0
    Mark entry;                            // or, when valid, this TPAG entry is the sheet
    float xscale = 1.0f, yscale = 1.0f;
    int32_t yOffset = 0;  // format 17 and later
    std::vector<Glyph> glyphs;
};

Chunk& AddFonts(DataWin& w, const std::vector<Font>& fonts, uint8_t version = 17);

// A font rasterised from a TrueType or OpenType file with FreeType (96 dpi):
// the glyphs of first..last that the face has, each in a cell of the sheet
// with one blank pixel around it (drawn quads reach one pixel past a cell).
// The sheet is white with the coverage as alpha; font.glyphs holds the cells,
// font.size, the range and the names are set; the sheet is still to be put on
// a texture page (font.entry). The extra characters are added after the
// range. False, with a message in *error, when the file cannot be read or
// rasterised, or the glyphs do not fit maxSide.
bool RasteriseFont(const std::string& path, float size, uint32_t first, uint32_t last, Font& font, Image& sheet,
                   std::string* error, int32_t maxSide = 1024, const std::vector<uint32_t>& extra = {});

}  // namespace datawin
